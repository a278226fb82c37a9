// The real file systems the engine's tests run on, and which suite runs
// on which: one row a mount in kMounts. A suite is a fixture on OnFuse,
// instantiated once over MountsFor(its column).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fuse_mount.h"

namespace nullvor::testing {

// Which suites run on a mount: one bit a suite.
enum Suite : unsigned {
  kOnFuse = 1u << 0,        // the way each rename takes there; a stopped pass or undo finished
  kWithLinks = 1u << 1,     // a concurrent renamer (concurrency_test)
  kWithoutLinks = 1u << 2,  // a concurrent creator, a late writer, a full volume
  kTwoNames = 1u << 3,      // a user's own two names of one file
  kThroughGvfs = 1u << 4,   // gvfs's own promise of the flag
  kNames = 1u << 5,         // how names compare and how long they may be (names_test)
  kIgnoringCase = 1u << 6,  // final sigma where case is ignored beyond ASCII
  kUndo = 1u << 7,          // an undo puts every name back
  kLookalikes = 1u << 8,    // folders named as a side folder is, the user's
  kReadOnly = 1u << 9,      // a read-only mount (remounted: the kernel's own mounts)
  kFlags = 1u << 10,        // files and folders flagged immutable or append-only
};

struct Mount {
  FuseKind kind;
  unsigned suites;
};

// FUSE file systems that lack what the rename prefers: FAT and exFAT
// (neither the no-replace flag nor hard links, as on sticks and SD cards),
// NTFS through ntfs-3g and bindfs (hard links, but no flag); sshfs (links,
// but each name shown as a file of its own, uncounted: the placeholder
// way); names passed on to NTFS, which counts them in UTF-16 units; GNOME's
// view of an SFTP share as its file manager mounts it (the flag, passed on
// to the server as a rename there, never replacing); NTFS as lowntfs-3g
// shows it when told to ignore case (each name in small letters); and the
// kernel's own: ext4 on a loop image, tmpfs.
// clang-format off
inline const Mount kMounts[] = {
    {{"fat", "fusefat mkfs.vfat", Way::Placeholder, 120, true},
     kOnFuse | kWithoutLinks | kNames | kUndo | kLookalikes},
    {{"exfat", "mount.exfat-fuse mkfs.exfat losetup", Way::Placeholder, 3000, true},
     kOnFuse | kWithoutLinks | kNames | kUndo | kLookalikes},
    // ntfs-3g keeps case apart unless told otherwise.
    {{"ntfs", "ntfs-3g mkntfs", Way::Link, 2000, false},
     kOnFuse | kWithLinks | kTwoNames | kNames | kUndo | kLookalikes},
    {{"bindfs", "bindfs", Way::Link, 20000, false},
     kOnFuse | kWithLinks | kTwoNames | kNames | kUndo | kLookalikes},
    {{"sshfs", "sshfs /usr/sbin/sshd ssh-keygen shuf", Way::Placeholder, 1000, false},
     kOnFuse | kWithLinks | kWithoutLinks | kNames | kUndo | kLookalikes},
    {{"bindfs_on_ntfs", "bindfs ntfs-3g mkntfs", Way::Link, 0, false}, kNames},
    {{"sshfs_on_ntfs", "sshfs /usr/sbin/sshd ssh-keygen shuf ntfs-3g mkntfs", Way::Placeholder, 0, false}, kNames},
    {{"gvfs", "gio dbus-daemon ssh-agent ssh-add /usr/libexec/gvfsd-fuse /usr/libexec/gvfsd-sftp /usr/sbin/sshd "
              "ssh-keygen shuf", Way::Flag, 1000, false},
     kOnFuse | kThroughGvfs | kNames | kUndo | kLookalikes},
    {{"ntfs_ignore_case", "lowntfs-3g mkntfs", Way::Link, 0, true}, kIgnoringCase},
    {{"ext4", "mkfs.ext4 chattr", Way::Flag, 0, false},
     kTwoNames | kNames | kUndo | kLookalikes | kReadOnly | kFlags},
    {{"tmpfs", "chattr", Way::Flag, 0, false},
     kTwoNames | kNames | kUndo | kLookalikes | kReadOnly | kFlags},
};
// clang-format on

inline std::vector<FuseKind> MountsFor(Suite suite) {
  std::vector<FuseKind> kinds;
  for (const Mount& m : kMounts)
    if (m.suites & suite) kinds.push_back(m.kind);
  return kinds;
}
inline std::string NameOf(const ::testing::TestParamInfo<FuseKind>& p) { return p.param.name; }

inline bool Make(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  return static_cast<bool>(out.flush());
}

// The folder as a pass's events name it, which an undo is given.
inline std::string PathOf(const std::string& dir) { return std::filesystem::canonical(dir).string() + "/"; }

// A mount of its own for each test.
class OnFuse : public ::testing::TestWithParam<FuseKind> {
 protected:
  void SetUp() override {
    std::string whyNot;
    mount_ = FuseMount::Make(GetParam(), whyNot);
    if (!mount_) GTEST_SKIP() << whyNot;
  }
  // A folder of its own in the mount, for one case.
  std::string NewFolder(const std::string& name) const {
    std::string dir = mount_->dir() + "/" + name;
    std::filesystem::create_directory(dir);
    return dir;
  }
  std::unique_ptr<FuseMount> mount_;
};

class OnFuseWithLinks : public OnFuse {};
class OnFuseWithoutLinks : public OnFuse {};

}  // namespace nullvor::testing
