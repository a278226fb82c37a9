// The records `-0` writes, read back for an undo: each file that asked for
// a new name, as three fields ended by NUL: its old path, its new path and
// the reason it kept its name, empty when it was renamed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quoting.h"
#include "renaming_pass.h"

namespace nullvor {

// The renames of one folder to take back, in the order to take them back.
struct UndoFolder {
  std::string Folder;  // as recorded: absolute, ending with the separator
  std::vector<UndoStep> Steps;
};

struct UndoPlan {
  // Folders in the order their last renames were recorded; in each, its
  // renames last first, so that renames made one after the other on the
  // same names come apart again.
  std::vector<UndoFolder> Folders;
  // The first record that is not one of a rename here, counted from 1, and
  // what is wrong with it, in German, to follow "Datensatz N"; 0 when every
  // record is sound.
  std::size_t BadRecord = 0;
  std::string Why;
};

// Every record of `stream` is checked before anything is taken back: it is
// whole; its two paths name files in one folder, absolute paths of this
// system; and one name is the other with its number padded. Records of
// files that kept their names are passed over. Names in `Why` are quoted
// as `quoting` says.
UndoPlan PlanUndo(std::string_view stream, const Quoting& quoting);

}  // namespace nullvor
