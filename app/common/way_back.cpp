#include "way_back.h"

#include <algorithm>

namespace nullvor {

void WayBack::Note(const RenameEvent& e) {
  if (e.Error) return;
  if (renames_.empty()) folder_ = std::string(e.SystemPath);
  renames_.emplace_back(std::string(e.NewName), std::string(e.Name));
}

UndoSteps WayBack::Steps() const {
  UndoSteps steps;
  for (auto at = renames_.rbegin(); at != renames_.rend(); ++at) steps.Add(at->first, at->second);  // the last first
  return steps;
}

void WayBack::After(const PassReport& undo) {
  // A file the undo left out is named in its failures by its name now and
  // the old name it was to get back; a stopped undo did not come to the rest.
  std::vector<std::pair<std::string, std::string>> left;
  const std::size_t tried = undo.Stopped ? undo.Done : renames_.size();
  for (std::size_t i = 0; i < renames_.size(); ++i) {
    const std::string& name = renames_[i].first;
    const std::string& oldName = renames_[i].second;
    const bool reached = renames_.size() - i <= tried;  // taken back last first
    const bool failed = std::any_of(undo.Failures.begin(), undo.Failures.end(), [&](const RenameFailure& f) {
      return f.Name == name && f.NewName == oldName;
    });
    if (!reached || failed) left.emplace_back(name, oldName);
  }
  renames_ = std::move(left);
}

}  // namespace nullvor
