#include "renaming_pass.h"

#include "file_system.h"
#include "name_analysis.h"

namespace nullvor {

std::string WithSeparator(std::string_view folderText) {
  std::string folder(folderText);
  if (folder.empty() || folder.back() != kPathSeparator) folder += kPathSeparator;
  return folder;
}

PassReport RunPass(std::string_view folderText, int DigitCount, const RenameObserver& onEach) {
  PassReport report;
  if (folderText.empty()) return report;
  report.Folder = WithSeparator(folderText);

  Folder folder(report.Folder);
  // Listed whole before the first rename, so a renamed file is never met again.
  NameList names;
  report.ListError = folder.List(names);

  const std::size_t total = names.Count();
  for (std::size_t i = 0; i < total; ++i) {
    if (names.IsDirectory(i)) continue;
    const std::optional<std::string> newName = PaddedName(names.Name(i), DigitCount);
    if (!newName) continue;
    const std::error_code ec = folder.RenameNoReplace(names.CName(i), newName->c_str());
    if (ec) report.Failures.push_back({std::string(names.Name(i)), *newName, ec});
    else ++report.Renamed;
    if (onEach) onEach({names.Name(i), *newName, ec, i + 1, total});
  }
  return report;
}

}  // namespace nullvor
