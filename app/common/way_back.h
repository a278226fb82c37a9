// What the last pass in a window renamed, so that "Rückgängig" can take it
// back with the engine's undo: held in memory only, for as long as the
// program runs; a new pass replaces it, and what an undo took back goes.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "renaming_pass.h"

namespace nullvor {

class WayBack {
 public:
  // Each file of a pass as it happens, as the pass's observer sees it.
  void Note(const RenameEvent& e);
  bool Empty() const { return renames_.empty(); }
  std::size_t Count() const { return renames_.size(); }
  // The folder renamed in, as the system names it.
  const std::string& SystemPath() const { return folder_; }
  // The undo of what is noted: the last rename first.
  UndoSteps Steps() const;
  // After an undo of Steps(): only the renames it could not take back stay,
  // for another try.
  void After(const PassReport& undo);

 private:
  std::string folder_;
  std::vector<std::pair<std::string, std::string>> renames_;  // new name, old name, as they were made
};

}  // namespace nullvor
