// The rename without replacing where the kernel refuses RENAME_NOREPLACE
// (NTFS through ntfs-3g, bindfs, sshfs, FAT and exFAT through FUSE), and
// the recovery of a pass that was stopped dead in the middle of one.
//
// A pass works through a side folder of its own, ".nullvor-XXXX", made in
// the folder at the first such rename, held locked (flock) while it runs
// and removed at its end. Inside it, a marks folder of the same name holds
// the file "owner", written once before anything else goes in: this
// program's first line, who runs the pass (machine, boot, PID namespace,
// process and its start time, the device the folder is on) and a random
// token.
//
// Link way (links counted: ntfs-3g, bindfs), for a file with one name:
//   L1 rename src into the side folder (whatever holds src then)
//   L2 link it from there to dst, which fails where dst is taken
//   L3 unlink its side name
// Placeholder way (no links, or links not counted: FAT, exFAT, sshfs):
//   P1 mark the flight: folders "P<p>.<n>/<dst>" in the marks folder
//      (names alone: fusefat loses writes over written bytes)
//   P2 create dst exclusively and write "nullvor placeholder <token>" in it
//   P3 look at dst: still that file, still that size
//   P4 rename src onto dst, replacing only the placeholder
//   P5 remove the mark
//
// What proves a thing the pass's own is what it is, never its name: the
// side folder by the owner file's content; a placeholder by holding its
// side folder's token; a file in the side folder under its new name by
// being that very file (same device and inode) under a name that pads its
// side name, or is padded by it. What is not proven stays, and the run says
// so where it is a user's file.
//
// Whose a side folder is, and whether its pass still runs, in this order:
// an owner file without this program's content: not ours, left alone; its
// lock held: at work; the same boot and the same device: the lock tells
// for every process on this kernel, whatever its PID namespace, so
// stopped; the same boot, another device (another mount of the folder)
// and the same PID namespace: at work while a process of that number and
// start time lives; the same machine, another boot: stopped; another
// machine: stopped once nothing changed there for ten minutes. Anything
// else cannot be judged: nothing in it is touched, and every file that
// waits in it is reported.
//
// The states a stopped pass leaves, and what the next run does (its
// preview tells the same):
//   side folder without a readable owner (a stop in the three calls that
//     make it, or a user's folder of that name): left alone, untold;
//   a side name, no name in the folder is that file (stop after L1, or a
//     failed L2): linked back to src, never replacing; src taken: it waits
//     there and every run reports it under ".nullvor-XXXX/src";
//   a side name and dst that very file (stop after L2): the side name goes,
//     the rename is told;
//   a side name and src that very file (stop inside a link back): the side
//     name goes;
//   a mark, dst holding our placeholder, src there (stop after P2 or P3):
//     the rename is finished onto it and told;
//   a mark, our placeholder, src gone: the placeholder goes;
//   a mark, dst anything but our placeholder, src gone (stop after P4):
//     the rename is told; an undo of a wrong tell replaces nothing;
//   a mark, src there and dst not our placeholder (stop before P2, an
//     exclusive create lost to another program, or a stop after P4 with src
//     made again since): nothing renamed, nothing removed, nothing told;
//   a mark only: it goes.
// A removal that fails at the end of a pass is reported by that pass; the
// next one tells such a rename a second time, and an undo takes two
// records of one rename in a row as one.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "file_system.h"

namespace nullvor::posix {

// Whether `name` is formed as a side folder's. A form proves nothing.
bool IsSideName(std::string_view name);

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
  // pass made stays that no report names yet, `left` names the side folder.
  std::error_code Finish(std::string& left);

 private:
  std::error_code Open();
  std::error_code Make();
  bool Gone() const;
  void Drop();
  bool MayLink(uid_t fileOwner);
  std::error_code ByLink(const char* src, const char* dst, std::string& leftAt);
  std::error_code ByPlaceholder(const char* src, const char* dst);

  const int fd_;
  int side_ = -1, marks_ = -1;
  std::string name_, token_;
  std::error_code error_;
  bool linksCounted_ = false;
  bool untidy_ = false;  // a side name or a mark that could not go
  int mayLinkAny_ = -1;
  const uid_t me_ = ::geteuid();
};

// Deals with the side folders `sideNames` of the folder `fd` that stopped
// passes left, telling `onEach` of each rename as it is finished or found
// made; false when `onEach` stops it. `changed` tells whether any name in
// the folder changed.
bool ResumeStopped(int fd, const std::vector<std::string>& sideNames, const ResumeObserver& onEach, bool& changed);
// What ResumeStopped would tell, changing nothing; `comesBack` gets the
// names that files waiting in a side folder will have again.
std::vector<ResumedRename> ForeseeStopped(int fd, const std::vector<std::string>& sideNames,
                                          std::vector<std::string>& comesBack);

}  // namespace nullvor::posix
