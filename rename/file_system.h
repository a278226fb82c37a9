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

// One rename that a stopped pass had begun, as the next pass finished it,
// or, for a file that waits where it is, why it cannot go on.
struct ResumedRename {
  std::string Name, NewName;
  std::error_code Error;
  // For a preview: still to come, so the file listed as Name now goes.
  bool Pending = false;
};
// Sees each such rename as it is finished; false stops there.
using ResumeObserver = std::function<bool(const ResumedRename&)>;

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

  // What List found that a stopped pass left behind, dealt with: each
  // rename it left half done is finished (told to `onEach` as it is, with
  // its result), and what it had set aside goes back or away. Renames
  // nothing else; true in `changed` when any name in the folder changed;
  // false when `onEach` stopped it.
  bool ResumeInterrupted(const ResumeObserver& onEach, bool& changed);
  // For a preview: what ResumeInterrupted tells of: as made, the renames a
  // stopped pass left half done and those it made but could not tell of
  // any more; as failed, a file that cannot go back. `comesBack` gets the
  // names files set aside will have again. Changes nothing.
  std::vector<ResumedRename> FinishedBeforeTheStop(std::vector<std::string>& comesBack) const;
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
