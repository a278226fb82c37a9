// What the renaming pass needs of the operating system: one folder, opened
// once, listed whole, and files in it renamed without ever replacing one.
// This is the only place with per-platform code (file_system_*.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace nullvor {

// The bare names of one listing, in the order the file system delivered
// them, as bytes, packed in one buffer: a folder of 100,000 files costs a
// few allocations, not one for each name.
class NameList {
 public:
  void Add(std::string_view name, bool isDirectory);
  std::size_t Count() const { return entries_.size(); }
  std::string_view Name(std::size_t i) const { return {CName(i), entries_[i].size}; }
  // The same name, NUL-terminated for the system calls.
  const char* CName(std::size_t i) const { return bytes_.data() + entries_[i].offset; }
  // A folder, or a link that points to one; such entries are never renamed.
  bool IsDirectory(std::size_t i) const { return entries_[i].isDirectory; }

 private:
  struct Entry {
    std::size_t offset;
    std::uint32_t size;
    bool isDirectory;
  };
  std::string bytes_;
  std::vector<Entry> entries_;
};

// One thing a stopped run left, as the run at hand settles it (or, in a
// preview, will): a rename it had begun, finished or found made; a rename
// an undo takes back first; or, with an Error, what keeps a file or a
// folder where it is, named.
struct ResumedRename {
  std::string Name, NewName;
  std::error_code Error;
  enum class Kind : unsigned char {
    // Renamed from Name to NewName: told, so that the records hold it.
    Made,
    // In a preview: still to come, so the file listed as Name now goes.
    Pending,
    // In an undo: a stopped pass's rename, whose file is under Name now;
    // the undo takes it back first, as a step of its own, told when taken.
    TakeBack,
  } What = Kind::Made;
};
// Sees each such outcome as it comes; false stops there.
using ResumeObserver = std::function<bool(const ResumedRename&)>;

// What settling what stopped runs left changes among the folder's names.
struct Settling {
  // Whether any name in the folder changed, so that it is listed again.
  bool changed = false;
  // In a preview: the names files set aside will have again, and the
  // names that will go (the claims of renames taken back).
  std::vector<std::string> comesBack, goes;
};

// Whether a rename meets the file's own refusal (held open, on Windows)
// before it meets a new name that is taken: the order the preview answers in.
extern const bool kFileRefusesFirst;

class Folder {
 public:
  // Opens `path` for one pass; error() tells whether that worked.
  explicit Folder(const std::string& path);
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  std::error_code error() const { return error_; }

  // The folder opened, as the system names it: absolute, through no link,
  // ending with the separator; empty when it cannot tell.
  std::string Path() const;

  // Every entry but "." and "..". On a failure part way, the names read
  // so far stay in `out`.
  std::error_code List(NameList& out);

  // Renames `from` to `to`, bare names within this folder, in one step
  // that never replaces an existing entry (std::errc::file_exists then)
  // and never copies. Where a failure leaves the file neither under
  // `from` nor `to`, `leftAt` gets where it is, relative to the folder.
  std::error_code RenameNoReplace(const char* from, const char* to, std::string* leftAt = nullptr);
  // After the last rename: takes away what the renames needed. Where
  // something of them stays that no failure names, `left` names it, and
  // the error is LeftBehind().
  std::error_code Finish(std::string& left);

  // For predicting a rename without doing it. One look at a new name:
  // filename_too_long where the file system takes no name that long, else
  // file_exists where an entry holds it now (as the file system compares
  // names); empty where it is free; the file system's own error where the
  // look fails otherwise.
  std::error_code LookUp(const char* name) const;

  // What List found that runs stopped dead left, judged once, then
  // settled, or with `preview` foretold, changing nothing: each rename they
  // left half done finished, or, where `undo` (the run at hand takes
  // renames back), a pass's taken back; what they set aside put back;
  // every file or folder they may have left that cannot be proven theirs
  // named. Each outcome goes to `onEach` as it comes; false when `onEach`
  // stops it there.
  bool FinishStoppedRuns(bool preview, bool undo, const ResumeObserver& onEach, Settling& settling);
  // Whether entries in this folder may be renamed at all.
  std::error_code CheckRenamable() const;
  // What keeps this one file from being renamed, though the folder allows
  // it: a file held open on Windows, an immutable file, a sticky folder.
  std::error_code CheckFileRenamable(const char* name) const;
  // The form under which the file system tells names apart in this folder:
  // the name itself where case counts, a case-folded form where it does not.
  std::string NameKey(std::string_view name) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::error_code error_;
};

}  // namespace nullvor
