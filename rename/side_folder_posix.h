// The side folder: how a rename never replaces where the kernel refuses
// RENAME_NOREPLACE (NTFS through ntfs-3g, bindfs, sshfs, FAT and exFAT
// through FUSE), by one of two ways through a folder of the run's own.
//
// Contract. A run makes its side folder ".nullvor-XXXX" in the folder at
// its first such rename, and removes it at its end. Inside, a marks folder
// of the same name holds the owner file (side_owner_posix.h) and the marks
// (side_marks_posix.h). It is made whole while the run holds the folder's
// own lock (flock on the folder, which every run takes to judge side
// folders too), in this order: the side folder, the marks folder, the
// owner file, written and closed, then the side folder's lock, held until
// the end. So no other run of this machine sees it before it is locked;
// a run stopped in the three calls between the first mkdir and the owner's
// write leaves an empty side folder that no later run can prove (debris).
// While the run works, a beat makes and removes a folder in the marks
// folder every LivenessTimes().beatEvery, so that a run on another machine
// never takes it for stopped, however slow its renames.
//
// Link way (links counted: ntfs-3g, bindfs), for a file with one name that
// belongs to the user running, so that nothing of another user's ever
// waits where that user cannot reach it:
//   L1 rename src into the side folder (whatever holds src then)
//   L2 link it from there to dst, which fails where dst is taken
//   L3 unlink its side name
// Placeholder way (no links, or links not counted: FAT, exFAT, sshfs; and
// every other file):
//   P1 mark the flight
//   P2 claim dst with a placeholder (placeholder_posix.h)
//   P3 look at dst: still that placeholder
//   P4 rename src onto dst, replacing only the placeholder
//   P5 remove the mark
// What a stopped run leaves, and what the next one does with it:
// stopped_run_posix.h.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "posix_common.h"

namespace nullvor::posix {

// Whether `name` begins as a side folder's does. A name proves nothing:
// every such folder is looked at, and only what is proven is acted on.
bool HasSidePrefix(std::string_view name);

// The folder's own lock, which makers and judges of side folders share:
// a side folder is made whole, and judged, under it. Taken within two
// seconds or not at all (another program may hold it); a run of this
// process may take it again inside.
class FolderLock {
 public:
  FolderLock(int folderFd, int& depth);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
  int& depth_;
  bool taken_ = false;
};

class SideFolder {
 public:
  explicit SideFolder(int folderFd) : fd_(folderFd) {}
  ~SideFolder();
  SideFolder(const SideFolder&) = delete;
  SideFolder& operator=(const SideFolder&) = delete;

  // Renames `src` to `dst` in the folder, never replacing. Where the file
  // is left in the side folder, `leftAt` names it there.
  std::error_code Rename(const char* src, const char* dst, std::string& leftAt);
  // Removes the side folder once nothing waits in it; where something the
  // run made stays that no report names yet, `left` names the side folder.
  std::error_code Finish(std::string& left);

  // The time now by the clock that stamps this folder's entries (a
  // server's, on a share): the side folder's own beat, read back; made
  // for it where there is none yet. Empty where it cannot be told.
  std::optional<std::int64_t> ServerNow();
  // Whether `seen` is this run's own side folder.
  bool IsOwn(const struct statx& seen) const;
  // The folder's lock, as FolderLock takes it.
  FolderLock LockFolder() { return FolderLock(fd_, lockDepth_); }

 private:
  std::error_code Open();
  std::error_code Make();
  bool Gone() const;
  void StopBeat();
  void Drop();
  void Beat();
  std::error_code ByLink(const char* src, const char* dst, std::string& leftAt);
  std::error_code ByPlaceholder(const char* src, const char* dst);

  const int fd_;
  Fd side_, marks_;
  std::string name_, token_;
  std::error_code error_;
  bool linksCounted_ = false;
  bool untidy_ = false;  // a side name or a mark that could not go
  int lockDepth_ = 0;
  const uid_t me_ = ::geteuid();
  // The beat, on a thread of its own while the side folder stands.
  std::mutex beatMutex_;
  std::condition_variable beatWake_;
  bool beatStop_ = false;
  std::thread beat_;
};

// Moves `name` out of the side folder `side` back into the folder `dir`,
// never replacing: a link there first, so that the side name goes only
// once it is one more name of the file; a folder onto an empty folder made
// for it; where this file takes no link, by a placeholder with `token`.
// file_exists where the name is taken; then the file stays where it is.
std::error_code PutBack(int dir, int side, const char* name, const std::string& token);

// The name in the folder `dir` that is `file`, set aside as `entry`: one
// that pads `entry` or that `entry` pads. Empty where there is none.
std::string LinkedName(int dir, const std::string& entry, const struct statx& file);

// Removes the side folder `name` of `dir`, held open as `side`, once
// nothing but its marks folder is in it; `waiting` tells that something
// else is, and then it stays whole. The owner goes last, right before the
// two folders, so that a run stopped here leaves what is still known as
// this program's, or as little as can be. False where something could not go.
bool RemoveSideIfDone(int dir, int side, const std::string& name, bool& waiting);

}  // namespace nullvor::posix
