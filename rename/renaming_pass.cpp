#include "renaming_pass.h"

#include <cstdint>
#include <optional>

#include "claimed_names.h"
#include "file_system.h"
#include "name_analysis.h"

namespace nullvor {

std::string WithSeparator(std::string_view folderText) {
  std::string folder(folderText);
  if (folder.empty() || folder.back() != kPathSeparator) folder += kPathSeparator;
  return folder;
}

std::string_view FolderMeant(std::string_view folderText) {
#ifdef _WIN32
  if (folderText.size() >= 2 && folderText.front() == '"' && folderText.back() == '"' &&
      folderText.find('"', 1) == folderText.size() - 1)
    return folderText.substr(1, folderText.size() - 2);
#endif
  return folderText;
}

namespace {

// Answers as the rename would, from the folder as it is now.
class RenamePredictor {
 public:
  RenamePredictor(const Folder& folder, const NameList& names, int DigitCount)
      : folder_(folder),
        renamable_(folder.CheckRenamable()),
        claimed_([this, &names, DigitCount](std::size_t i) {
          return folder_.NameKey(*PaddedName(names.Name(i), DigitCount));
        }) {}

  // For listed name `index`, to be renamed to `newName`.
  std::error_code Predict(std::size_t index, const char* name, const std::string& newName) {
    // A read-only mount refuses every rename before any name is looked at.
    if (renamable_ == std::errc::read_only_file_system) return renamable_;
    const std::error_code onDisk = folder_.LookUp(newName.c_str());
    if (onDisk && onDisk != std::errc::file_exists) return onDisk;  // too long for the file system
    if (kFileRefusesFirst) {
      if (const std::error_code ec = folder_.CheckFileRenamable(name)) return ec;
    }
    // A name freed by an earlier rename is never the target of a later
    // one: a target's number text is already DigitCount long.
    const std::string key = folder_.NameKey(newName);
    const std::uint32_t hash = ClaimedNames::Hash(key);
    if (claimed_.Contains(key, hash) || (onDisk && !folder_.IsHalfRenamed(name, newName.c_str())))
      return std::make_error_code(std::errc::file_exists);
    if (renamable_) return renamable_;
    if (!kFileRefusesFirst) {
      if (const std::error_code ec = folder_.CheckFileRenamable(name)) return ec;
    }
    claimed_.Insert(index, hash);
    return {};
  }

 private:
  const Folder& folder_;
  std::error_code renamable_;
  ClaimedNames claimed_;
};

}  // namespace

PassReport RunPass(std::string_view folderText, int DigitCount, const RenameObserver& onEach,
                   PassMode mode) {
  PassReport report;
  if (folderText.empty()) return report;
  report.Folder = WithSeparator(folderText);

  Folder folder(report.Folder);
  // Listed whole before the first rename, so a renamed file is never met again.
  NameList names;
  report.ListError = folder.List(names);
  if (mode == PassMode::Rename) {
    // What a stopped pass left half done is finished first, as if it were
    // the first file of this pass; the listing is then taken again.
    bool changed = false;
    for (const ResumedRename& r : folder.ResumeInterrupted(changed)) {
      if (r.Error) report.Failures.push_back({r.Name, r.NewName, r.Error});
      else ++report.Renamed;
      if (onEach && !onEach({r.Name, r.NewName, r.Error, 0, names.Count()})) {
        report.Stopped = true;
        report.Total = names.Count();
        return report;
      }
    }
    if (changed) {
      names = NameList();
      report.ListError = folder.List(names);
    }
  }

  std::optional<RenamePredictor> predictor;
  if (mode == PassMode::Preview) predictor.emplace(folder, names, DigitCount);

  const std::size_t total = names.Count();
  report.Total = report.Done = total;
  for (std::size_t i = 0; i < total; ++i) {
    if (names.IsDirectory(i)) continue;
    const std::optional<std::string> newName = PaddedName(names.Name(i), DigitCount);
    if (!newName) continue;
    const std::error_code ec = predictor ? predictor->Predict(i, names.CName(i), *newName)
                                         : folder.RenameNoReplace(names.CName(i), newName->c_str());
    if (ec) report.Failures.push_back({std::string(names.Name(i)), *newName, ec});
    else ++report.Renamed;
    if (onEach && !onEach({names.Name(i), *newName, ec, i + 1, total})) {
      report.Stopped = true;
      report.Done = i + 1;
      break;
    }
  }
  return report;
}

}  // namespace nullvor
