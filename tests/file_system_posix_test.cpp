// The no-replace rename on file systems that lack the features it prefers:
// the seam makes one call fail as such a file system does, and a FAT image
// through FUSE shows the whole pass on one for real.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "file_system.h"
#include "posix_syscalls.h"
#include "renaming_pass.h"
#include "as_nobody.h"
#include "fuse_mount.h"
#include "preview_then_pass.h"
#include "stopped_run.h"
#include "stopping.h"
#include "temp_folder.h"
#include "wtf8.h"

namespace nullvor {
namespace {

using testing::PreviewThenPass;
using testing::TempFolder;

// The faked calls act only in the test's own folder, not in the side folder
// the pass works through, unless a row says so.
ino_t folderIno = 0;
bool InFolder(int dir) {
  struct stat st;
  return ::fstat(dir, &st) == 0 && st.st_ino == folderIno;
}

// Errors the faked calls answer with; 0 lets the real call run.
int renameat2Error = 0, linkatError = 0, openatError = 0, renameatError = 0;
bool linksRefusedEverywhere = false;  // in the side folder too, as on FAT
bool sideUnlinkSaysEio = false;       // removes, then says EIO
int linkatCalls = 0;
// Run right after the call succeeded, as another program would act then.
std::function<void()> afterMoveAside, afterPlaceholder;
// Run right after the placeholder's token is written, and right before a rename.
std::function<void()> afterToken, beforeRename;
// Runs just before the pass looks at this name in the folder.
std::string beforeLookAt;
std::function<void()> beforeLook;
// Looks at `lookFailsFor` in the folder fail with EIO, that many times (-1: always).
std::string lookFailsFor;
int lookFailures = 0;

int FakeRenameat2(int a, const char* b, int c, const char* d, unsigned f) {
  if (renameat2Error != 0) return errno = renameat2Error, -1;
  return ::renameat2(a, b, c, d, f);
}
int FakeLinkat(int a, const char* b, int c, const char* d, int f) {
  const bool here = InFolder(c);
  if (here) ++linkatCalls;
  if (linkatError != 0 && (here || linksRefusedEverywhere)) return errno = linkatError, -1;
  return ::linkat(a, b, c, d, f);
}
int FakeOpenat(int a, const char* b, int f, mode_t m) {
  // The side folder's own files are named by a path from the folder.
  const bool placeholder = (f & O_EXCL) && InFolder(a) && std::strchr(b, '/') == nullptr;
  if (openatError != 0 && placeholder) return errno = openatError, -1;
  const int fd = ::openat(a, b, f, m);
  if (fd >= 0 && placeholder && afterPlaceholder) afterPlaceholder();
  return fd;
}
int FakeRenameat(int a, const char* b, int c, const char* d) {
  if (beforeRename && InFolder(c)) std::exchange(beforeRename, nullptr)();
  if (renameatError != 0 && InFolder(a)) return errno = std::exchange(renameatError, 0), -1;
  const int r = ::renameat(a, b, c, d);
  if (r == 0 && InFolder(a) && !InFolder(c) && afterMoveAside) std::exchange(afterMoveAside, nullptr)();
  return r;
}
ssize_t FakeWrite(int fd, const void* data, size_t size) {
  const ssize_t n = ::write(fd, data, size);
  const std::string_view text(static_cast<const char*>(data), size);
  if (n > 0 && afterToken && text.rfind("nullvor placeholder ", 0) == 0) std::exchange(afterToken, nullptr)();
  return n;
}
int FakeUnlinkat(int a, const char* b, int f) {
  if (sideUnlinkSaysEio && !InFolder(a) && ::unlinkat(a, b, f) == 0) return errno = EIO, -1;
  return ::unlinkat(a, b, f);
}
int FakeStatx(int a, const char* b, int f, unsigned m, struct statx* out) {
  if (*b != '\0' && InFolder(a)) {
    if (beforeLook && beforeLookAt == b) std::exchange(beforeLook, nullptr)();
    if (lookFailures != 0 && lookFailsFor == b) {
      if (lookFailures > 0) --lookFailures;
      return errno = EIO, -1;
    }
  }
  return ::statx(a, b, f, m, out);
}

class RenameFallback : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Syscalls();
    Syscalls().renameat2 = FakeRenameat2;
    Syscalls().linkat = FakeLinkat;
    Syscalls().unlinkat = FakeUnlinkat;
    Syscalls().openat = FakeOpenat;
    Syscalls().renameat = FakeRenameat;
    Syscalls().statx = FakeStatx;
    Syscalls().write = FakeWrite;
    renameat2Error = linkatError = openatError = renameatError = linkatCalls = 0;
    linksRefusedEverywhere = sideUnlinkSaysEio = false;
    lookFailures = 0;
    afterMoveAside = afterPlaceholder = beforeLook = afterToken = beforeRename = nullptr;
    struct stat st;
    ASSERT_EQ(::stat(dir_.path().c_str(), &st), 0);
    folderIno = st.st_ino;
  }
  void TearDown() override { Syscalls() = saved_; }

  std::error_code Rename(const std::string& from, const std::string& to) {
    Folder folder(dir_.path());
    return folder.RenameNoReplace(from.c_str(), to.c_str());
  }
  void Empty() {
    for (const std::string& n : dir_.Names()) std::filesystem::remove_all(dir_ / n);
  }

  TempFolder dir_;
  PosixSyscalls saved_;
};

TEST_F(RenameFallback, EachStepRenamesWithoutReplacing) {
  struct Row {
    const char* label;
    int renameat2Error, linkatError;
  };
  for (const Row& row : {Row{"flag refused (EINVAL): link and unlink", EINVAL, 0},
                         Row{"flag refused (ENOSYS): link and unlink", ENOSYS, 0},
                         Row{"flag refused (EOPNOTSUPP): link and unlink", EOPNOTSUPP, 0},
                         Row{"no links either (EPERM): placeholder, then rename", EINVAL, EPERM},
                         Row{"no links either (EOPNOTSUPP): placeholder, then rename", EINVAL, EOPNOTSUPP}}) {
    SCOPED_TRACE(row.label);
    renameat2Error = row.renameat2Error;
    linkatError = row.linkatError;
    linksRefusedEverywhere = true;
    dir_.Write("a", "moving");
    dir_.Write("taken", "stays");

    EXPECT_FALSE(Rename("a", "b"));
    EXPECT_EQ(Rename("b", "taken"), std::errc::file_exists);

    // Nothing is left of the way either: no side folder, no marker.
    EXPECT_EQ(dir_.Names(), (std::set<std::string>{"b", "taken"}));
    EXPECT_EQ(dir_.Read("b"), "moving");
    EXPECT_EQ(dir_.Read("taken"), "stays");
    Empty();
  }
}

TEST_F(RenameFallback, ExistsFromARefusingFileSystemIsFinal) {
  renameat2Error = EEXIST;
  dir_.MakeFile("a");
  EXPECT_EQ(Rename("a", "b"), std::errc::file_exists);
  EXPECT_EQ(linkatCalls, 0);
  EXPECT_EQ(dir_.Names(), std::set<std::string>{"a"});
}

TEST_F(RenameFallback, OtherLinkErrorsAreFinal) {
  renameat2Error = EINVAL;
  linkatError = EMLINK;
  dir_.MakeFile("a");
  EXPECT_EQ(Rename("a", "b"), std::errc::too_many_links);
  EXPECT_EQ(dir_.Names(), std::set<std::string>{"a"});
}

// Where another program acts at each moment of a rename by link: every
// file keeps a name, and the report says what became of the pass's file.
TEST_F(RenameFallback, ByLinkNoFileLosesItsLastName) {
  renameat2Error = EINVAL;
  auto make = [&](const std::string& name, const std::string& content) {
    dir_.Write(".made", content);
    std::filesystem::rename(dir_ / ".made", dir_ / name);
  };
  struct Row {
    const char* label;
    std::function<void()> meddle;  // right after the file went aside
    std::errc expected;            // errc{} for renamed
    std::map<std::string, std::string> after;
  };
  const std::vector<Row> rows = {
      // clang-format off
      {"another file renamed onto the old name: it stays there", [&] { make("a", "theirs"); }, std::errc{},
       {{"a", "theirs"}, {"b", "ours"}}},
      {"the new name taken: the file goes back", [&] { make("b", "theirs"); }, std::errc::file_exists,
       // clang-format on
       {{"a", "ours"}, {"b", "theirs"}}},
      {"both taken: the file waits in the side folder for the next pass",
       [&] {
         make("a", "theirs a");
         make("b", "theirs b");
       },
       // clang-format off
       std::errc::file_exists, {{"a", "theirs a"}, {"b", "theirs b"}}},
      // clang-format on
      {"the last unlink removes, but says EIO", [] { sideUnlinkSaysEio = true; }, std::errc{}, {{"b", "ours"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    dir_.Write("a", "ours");
    afterMoveAside = row.meddle;
    EXPECT_EQ(Rename("a", "b"), row.expected);
    std::map<std::string, std::string> after;
    for (const std::string& n : dir_.Names())
      if (n.rfind(".nullvor-", 0) != 0) after[n] = dir_.Read(n);
    EXPECT_EQ(after, row.after);
    sideUnlinkSaysEio = false;
    // Whatever waits in the side folder, the next pass gives back, never replacing.
    if (row.after.count("a") && row.after.at("a") == "theirs a") {
      std::filesystem::remove(dir_ / "a");
      const PassReport next = RunPass(dir_.path(), 3);
      EXPECT_EQ(dir_.Read("a"), "ours");
      EXPECT_EQ(next.Renamed, 0u);
    }
    Empty();
  }
}

// Two names of one file that no pass of this program made: the user's
// own. They stay, and the new one counts as taken.
TEST_F(RenameFallback, TwoNamesOfOneFileStay) {
  for (const int flagError : {0, EINVAL}) {
    SCOPED_TRACE(flagError ? "flag refused" : "flag taken");
    renameat2Error = flagError;
    dir_.Write("x (1).txt", "the file");
    std::filesystem::create_hard_link(dir_ / "x (1).txt", dir_ / "x (001).txt");

    const PassReport report = testing::PreviewThenPass(dir_.path(), 3);

    EXPECT_EQ(report.Renamed, 0u);
    ASSERT_EQ(report.Failures.size(), 1u);
    EXPECT_EQ(report.Failures[0].Error, std::errc::file_exists);
    EXPECT_EQ(dir_.Names(), (std::set<std::string>{"x (1).txt", "x (001).txt"}));
    Empty();
  }
}

TEST_F(RenameFallback, PlaceholderIsReplacedOnlyWhileItIsUnchanged) {
  renameat2Error = EINVAL;
  linkatError = EPERM;
  linksRefusedEverywhere = true;
  struct Row {
    const char* label;
    std::function<void()> meddle;
    int openatError, renameatError;
    std::errc expected;
    std::set<std::string> names;
    const char* targetHolds;
  };
  // Another program writes over the placeholder in place, keeping its size.
  const std::string theirs = "theirs, every byte, as long as token\n";
  const auto overwrite = [&] {
    std::fstream(dir_ / "b", std::ios::in | std::ios::out | std::ios::binary) << theirs;
  };
  const std::vector<Row> rows = {
      // clang-format off
      {"written over in place after the token, its size kept: read back, it is theirs",
       [&] { afterToken = overwrite; }, 0, 0, std::errc::file_exists, {"a", "b"}, theirs.c_str()},
      {"written over in place, then the rename fails: it stays theirs",
       [&] { beforeRename = overwrite; }, 0, ENOENT, std::errc::no_such_file_or_directory, {"a", "b"}, theirs.c_str()},
      // clang-format on
      // clang-format off
      {"written into by a program that does not create exclusively",
       [&] { std::ofstream(dir_ / "b", std::ios::app) << "theirs"; }, 0, 0, std::errc::file_exists,
       {"a", "b"}, "theirs"},
      // clang-format on
      {"replaced by a file renamed onto it",
       [&] {
         dir_.Write("tmp", "theirs");
         std::filesystem::rename(dir_ / "tmp", dir_ / "b");
       },
       // clang-format off
       0, 0, std::errc::file_exists, {"a", "b"}, "theirs"},
      // clang-format on
      {"cannot be made (EIO): nothing renamed", nullptr, EIO, 0, std::errc::io_error, {"a"}, "<missing>"},
      // clang-format off
      {"rename fails: placeholder removed", nullptr, 0, ENOENT, std::errc::no_such_file_or_directory, {"a"},
       "<missing>"},
      // clang-format on
      // The look just before the rename fails: nothing goes onto a name not known to be ours.
      // clang-format off
      {"last look fails once (EIO): placeholder removed after a second look", [] { lookFailures = 1; }, 0, 0,
       std::errc::io_error, {"a"}, "<missing>"},
      {"last look keeps failing (EIO): placeholder left, not known to be ours", [] { lookFailures = -1; }, 0, 0,
       std::errc::io_error, {"a", "b"}, "<placeholder>"},
      // clang-format on
  };
  lookFailsFor = "b";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    dir_.Write("a", "ours");
    afterPlaceholder = row.meddle;
    openatError = row.openatError;
    renameatError = row.renameatError;
    lookFailures = 0;
    EXPECT_EQ(Rename("a", "b"), row.expected);
    EXPECT_EQ(dir_.Names(), row.names);
    EXPECT_EQ(dir_.Read("a"), "ours");
    if (row.targetHolds == std::string("<placeholder>")) {
      EXPECT_EQ(dir_.Read("b").rfind("nullvor placeholder ", 0), 0u) << dir_.Read("b");
    } else {
      EXPECT_EQ(dir_.Read("b"), row.targetHolds);
    }
    lookFailures = 0;
    Empty();
  }
}

// Reads the real listing, without "." and "..", and fails at call `readdirFailsAt`.
int readdirCalls = 0, readdirFailsAt = -1;
bool readdirThrows = false;
dirent* FailingReaddir(DIR* d) {
  dirent* e;
  do e = ::readdir(d);
  while (e != nullptr && (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0));
  if (readdirCalls++ == readdirFailsAt) {
    if (readdirThrows) throw std::bad_alloc();  // as appending to the list would
    return errno = EIO, nullptr;
  }
  return e;
}

std::size_t OpenDescriptors() {
  std::size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd"); it != std::filesystem::directory_iterator();
       ++it)
    ++n;
  return n;
}

class ListingFails : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Syscalls();
    Syscalls().readdir = FailingReaddir;
    readdirCalls = 0;
    readdirFailsAt = 1;
    readdirThrows = false;
    dir_.MakeFile("a (1)");
    dir_.MakeFile("b (1)");
  }
  void TearDown() override { Syscalls() = saved_; }
  TempFolder dir_;
  PosixSyscalls saved_;
};

TEST_F(ListingFails, AReadErrorEndsTheListingWithWhatWasRead) {
  Folder folder(dir_.path());
  NameList names;
  EXPECT_EQ(folder.List(names), std::errc::io_error);
  ASSERT_EQ(names.Count(), 1u);
  EXPECT_TRUE(dir_.Names().count(std::string(names.Name(0))));

  readdirCalls = 0;
  const PassReport report = RunPass(dir_.path(), 3);
  EXPECT_EQ(report.ListError, std::errc::io_error);
  EXPECT_EQ(report.Total, 1u);
  EXPECT_EQ(report.Renamed, 1u);  // what was listed is still renamed
}

TEST_F(ListingFails, AnExceptionLeavesNoDescriptorOpen) {
  readdirThrows = true;
  Folder folder(dir_.path());
  NameList names;
  const std::size_t before = OpenDescriptors();
  EXPECT_THROW(folder.List(names), std::bad_alloc);
  EXPECT_EQ(OpenDescriptors(), before);
}

// A folder that keeps the case it is given but finds a name under any
// other case beyond ASCII, and keeps final sigma apart from sigma: NTFS as
// Windows shares it, which no file system here shows (lowntfs-3g lists
// every name in small letters). Its lookups come from the names below.
std::map<std::string, std::string> lookupsFoundAs;
int FakeCaseFoldingFstatat(int fd, const char* name, struct stat* st, int flags) {
  const auto found = lookupsFoundAs.find(name);
  return ::fstatat(fd, found != lookupsFoundAs.end() ? found->second.c_str() : name, st, flags);
}

TEST(CaseKeepingFolder, FinalSigmaFirstHidesNotThatItIgnoresCase) {
  // Final sigma is the first letter beyond ASCII of every name, whatever the order of the listing.
  const std::string capitalZhe = "\xcf\x82 \xd0\x96 (1)", smallZhe = "\xcf\x82 \xd0\xb6 (01)";
  lookupsFoundAs = {{"\xcf\x82 \xd0\xb6 (1)", capitalZhe}, {"\xcf\x82 \xd0\x96 (01)", smallZhe}};
  const PosixSyscalls saved = Syscalls();
  Syscalls().fstatat = FakeCaseFoldingFstatat;
  TempFolder dir;
  dir.MakeFile(capitalZhe);
  dir.MakeFile(smallZhe);
  const PassReport preview = RunPass(dir.path(), 3, {}, PassMode::Preview);
  Syscalls() = saved;
  ASSERT_EQ(preview.Failures.size(), 1u) << testing::Described(preview);
  EXPECT_EQ(preview.Failures[0].Error, std::errc::file_exists);
  EXPECT_EQ(preview.Renamed, 1u);
}

bool Make(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  return static_cast<bool>(out.flush());
}

// In a sticky folder only the owner of a file or of the folder, or a
// process with CAP_FOWNER, may rename the file; anyone else gets EPERM. The
// preview is checked as nobody: this binary runs its hidden test under
// setpriv, on folders prepared here as root.
const char kAsNobodyFolder[] = "NULLVOR_AS_NOBODY_FOLDER";

TEST(StickyFolder, DISABLED_PreviewAgreesWithThePassAsNobody) {
  const char* parent = std::getenv(kAsNobodyFolder);
  if (parent == nullptr) GTEST_SKIP() << "run by StickyFolder.PreviewSaysWhatTheKernelRefusesAnotherUser";
  for (const auto& e : std::filesystem::directory_iterator(parent)) PreviewThenPass(e.path().string(), 3);
}

TEST(StickyFolder, PreviewSaysWhatTheKernelRefusesAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand files to other users";
  if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "not installed: setpriv";
  const uid_t nobody = 65534, someoneElse = 65533;
  TempFolder parent;
  std::filesystem::permissions(parent.path(), std::filesystem::perms(0755));
  struct Row {
    std::string folder;
    uid_t folderOwner;
    std::set<std::string> after;
  };
  const std::vector<Row> rows = {
      {"root's", 0, {"mine (001)", "theirs (1)"}},
      {"a third user's", 65532, {"mine (001)", "theirs (1)"}},
      {"nobody's", nobody, {"mine (001)", "theirs (001)"}},  // the folder's owner may
  };
  for (const Row& row : rows) {
    const std::string dir = parent / row.folder;
    std::filesystem::create_directory(dir);
    ASSERT_TRUE(Make(dir + "/mine (1)", "mine") && Make(dir + "/theirs (1)", "theirs"));
    ASSERT_EQ(::chown((dir + "/mine (1)").c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chown((dir + "/theirs (1)").c_str(), someoneElse, someoneElse), 0);
    ASSERT_EQ(::chown(dir.c_str(), row.folderOwner, row.folderOwner), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
  }

  ASSERT_TRUE(testing::PassesAsNobody("StickyFolder.DISABLED_PreviewAgreesWithThePassAsNobody", kAsNobodyFolder,
                                      parent.path()));

  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder);
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(parent / row.folder))
      names.insert(e.path().filename().string());
    EXPECT_EQ(names, row.after);
  }
  // Root may, though it owns neither, by CAP_FOWNER: the file nobody could not rename is renamed now.
  const PassReport asRoot = PreviewThenPass(parent / "a third user's", 3);
  EXPECT_EQ(asRoot.Renamed, 1u);
  EXPECT_TRUE(asRoot.Failures.empty());
}

// Real file systems through FUSE that lack what the rename prefers: FAT and
// exFAT (neither the no-replace flag nor hard links, as on sticks and SD
// cards), NTFS through ntfs-3g and bindfs (hard links, but no flag).
using testing::FuseKind;
using testing::FuseMount;
using testing::Way;

const FuseKind kWithoutLinks[] = {
    {"fat", "fusefat mkfs.vfat", Way::Placeholder, 120, true},
    {"exfat", "mount.exfat-fuse mkfs.exfat losetup", Way::Placeholder, 3000, true},
};
const FuseKind kWithLinks[] = {
    {"ntfs", "ntfs-3g mkntfs", Way::Link, 2000, false},  // ntfs-3g keeps case apart unless told otherwise
    {"bindfs", "bindfs", Way::Link, 20000, false},
};
// Links, but each name shown as a file of its own, uncounted: the placeholder way.
const FuseKind kUncountedLinks[] = {
    {"sshfs", "sshfs /usr/sbin/sshd ssh-keygen shuf", Way::Placeholder, 1000, false},
};
// Passing names on to NTFS, which counts them in UTF-16 units, not bytes.
const FuseKind kOnNtfs[] = {
    {"bindfs_on_ntfs", "bindfs ntfs-3g mkntfs", Way::Link, 0, false},
    {"sshfs_on_ntfs", "sshfs /usr/sbin/sshd ssh-keygen shuf ntfs-3g mkntfs", Way::Placeholder, 0, false},
};
// GNOME's view of an SFTP share, as its file manager mounts it: the flag,
// which gvfs passes on to the server as a rename there, never replacing.
const FuseKind kGvfs[] = {
    {"gvfs",
     "gio dbus-daemon ssh-agent ssh-add /usr/libexec/gvfsd-fuse /usr/libexec/gvfsd-sftp /usr/sbin/sshd "
     "ssh-keygen shuf",
     Way::Flag, 1000, false},
};
// Mounted by the kernel itself: ext4 on a loop image, tmpfs.
const FuseKind kKernel[] = {
    {"ext4", "mkfs.ext4 chattr", Way::Flag, 0, false},
    {"tmpfs", "chattr", Way::Flag, 0, false},
};

// Which of the three ways a rename took, counted as the real calls pass.
int flagRenames = 0, linkRenames = 0, placeholders = 0;
int CountingRenameat2(int a, const char* b, int c, const char* d, unsigned f) {
  const int r = ::renameat2(a, b, c, d, f);
  if (r == 0) ++flagRenames;
  return r;
}
// Counted in the folder only, not in the side folder the pass works through.
int CountingLinkat(int a, const char* b, int c, const char* d, int f) {
  const int r = ::linkat(a, b, c, d, f);
  if (r == 0 && InFolder(c)) ++linkRenames;
  return r;
}
int CountingOpenat(int a, const char* b, int f, mode_t m) {
  const int r = ::openat(a, b, f, m);
  if (r >= 0 && (f & O_EXCL) && InFolder(a) && std::strchr(b, '/') == nullptr) ++placeholders;
  return r;
}

class OnFuse : public ::testing::TestWithParam<FuseKind> {
 protected:
  void SetUp() override {
    std::string whyNot;
    mount_ = FuseMount::Make(GetParam(), whyNot);
    if (!mount_) GTEST_SKIP() << whyNot;
    saved_ = Syscalls();
  }
  void TearDown() override {
    if (mount_) Syscalls() = saved_;
  }
  std::unique_ptr<FuseMount> mount_;
  PosixSyscalls saved_;
};

TEST_P(OnFuse, PassTakesTheBestWayThereAndNeverReplaces) {
  const FuseMount& m = *mount_;
  m.Write("Datei (1).dat", "one");
  m.Write("Datei (2).dat", "two");
  m.Write("a (1).txt", "first");
  m.Write("a (001).txt", "second");
  Syscalls().renameat2 = CountingRenameat2;
  Syscalls().linkat = CountingLinkat;
  Syscalls().openat = CountingOpenat;
  flagRenames = linkRenames = placeholders = 0;
  struct stat st;
  ASSERT_EQ(::stat(m.dir().c_str(), &st), 0);
  folderIno = st.st_ino;

  const PassReport report = RunPass(m.dir(), 3);

  const Way way = GetParam().way;
  EXPECT_EQ(flagRenames, way == Way::Flag ? 2 : 0);
  EXPECT_EQ(linkRenames, way == Way::Link ? 2 : 0);
  EXPECT_EQ(placeholders, way == Way::Placeholder ? 2 : 0);
  EXPECT_FALSE(report.ListError);
  EXPECT_EQ(m.Names(), (std::set<std::string>{"Datei (001).dat", "Datei (002).dat", "a (1).txt", "a (001).txt"}));
  EXPECT_EQ(m.Read("Datei (001).dat"), "one");
  EXPECT_EQ(m.Read("a (1).txt"), "first");
  EXPECT_EQ(m.Read("a (001).txt"), "second");
  EXPECT_EQ(report.Renamed, 2u);
  ASSERT_EQ(report.Failures.size(), 1u);
  EXPECT_EQ(report.Failures[0].Error, std::errc::file_exists);
}

class OnFuseWithLinks : public OnFuse {};
class OnFuseWithoutLinks : public OnFuse {};

// Two names of one file that the user made on purpose: no pass of this
// program left them, so both stay and the new one counts as taken.
class TwoNamesOn : public OnFuse {};

TEST_P(TwoNamesOn, UsersOwnTwoNamesOfOneFileStay) {
  const FuseMount& m = *mount_;
  m.Write("x (1).txt", "the file");
  std::filesystem::create_hard_link(m.dir() + "/x (1).txt", m.dir() + "/x (001).txt");
  const PassReport report = PreviewThenPass(m.dir(), 3);
  EXPECT_EQ(report.Renamed, 0u);
  ASSERT_EQ(report.Failures.size(), 1u);
  EXPECT_EQ(report.Failures[0].Error, std::errc::file_exists);
  EXPECT_EQ(m.Names(), (std::set<std::string>{"x (1).txt", "x (001).txt"}));
  EXPECT_EQ(m.Read("x (1).txt"), "the file");
}

// The folder as a pass's events name it, which an undo is given.
std::string PathOf(const std::string& dir) { return std::filesystem::canonical(dir).string() + "/"; }

// What a stopped run may leave that is not provably its own: a side folder
// tree of folders and at most an empty owner file, made or taken apart in
// the few calls around it. It holds nothing of the user's.
bool IsDebris(const std::string& path) {
  if (std::filesystem::path(path).filename().string().rfind(".nullvor-", 0) != 0) return false;
  for (const auto& e : std::filesystem::recursive_directory_iterator(path))
    if (!e.is_directory() && !(e.path().filename() == "owner" && e.file_size() == 0)) return false;
  return true;
}

// Every plain file under `dir`, side folders too, as its path there, by content.
std::multimap<std::string, std::string> ContentsUnder(const std::string& dir) {
  std::multimap<std::string, std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string path = std::filesystem::relative(e.path(), dir).string();
    if (!e.is_regular_file() || FuseMount::IsFusesOwn(e.path().filename().string())) continue;
    // A side folder's own files are the program's, not the user's.
    if (path.rfind(".nullvor-", 0) == 0 && path.find('/') != path.rfind('/')) continue;
    std::ifstream in(e.path(), std::ios::binary);
    found.emplace(std::string(std::istreambuf_iterator<char>(in), {}), path);
  }
  return found;
}

// A pass, or an undo, stopped at each of its calls in turn, then another
// program acting, then the very next run of the same, as its preview
// foretells. At every stop point: every content present once, the other
// program's too; a content left in a side folder is named by the next run
// where it lies; a side folder left after the next run is named by it,
// never passed over; a content not under its new name is kept from it by
// something else there; each rename told once at most. Over the sweep the
// side folders no run can prove and the renames no record tells of are
// exactly the ones docs/safety.md states: a stop in the calls that make a
// side folder or take it away (3 and 2, on the ways that use one), and on
// the placeholder way the rename whose old name was made again after it.
void StoppedThenRunAgain(const FuseMount& mount, const FuseKind& kind, bool undo) {
  enum class Other {
    Nothing,
    RetakesOldName,
    EmptyFileAtNewName,
    LinksWhatWaits
  };
  struct Row {
    const char* label;
    std::string content;
    bool secondName;
    Other other;
    bool twoFiles = false;  // a second file that pads at the same place
  };
  const std::string from = undo ? "x (001).txt" : "x (1).txt", to = undo ? "x (1).txt" : "x (001).txt";
  const std::string from2 = undo ? "y (001).txt" : "y (1).txt", to2 = undo ? "y (1).txt" : "y (001).txt";
  const bool throughSide = kind.way != Way::Flag;
  for (const Row& row : {Row{"a file", "the file", false, Other::Nothing},
                         Row{"a file whose old name is taken again", "the file", false, Other::RetakesOldName},
                         Row{"a file, then an empty file made at its new name", "the file", false,
                             Other::EmptyFileAtNewName},
                         Row{"a file, then a hard link to what waits in the side folder", "the file", false,
                             Other::LinksWhatWaits},
                         Row{"an empty file", "", false, Other::Nothing},
                         Row{"a file with a second name", "the file", true, Other::Nothing},
                         Row{"two files that pad at the same place", "the file", false, Other::Nothing, true}}) {
    int calls = 0, debris = 0, untold = 0;
    for (int stopAt = 1;; ++stopAt) {
      SCOPED_TRACE(std::string(row.label) + ", stopped at call " + std::to_string(stopAt));
      const std::string dir = mount.dir() + "/" + std::to_string(stopAt);
      const std::string backup = mount.dir() + "/backup-" + std::to_string(stopAt);
      std::filesystem::create_directory(dir);
      ASSERT_TRUE(Make(dir + "/" + from, row.content));
      if (row.twoFiles) {
        ASSERT_TRUE(Make(dir + "/" + from2, "the other"));
      }
      // Made a while ago, as the files a person renames are.
      std::filesystem::last_write_time(dir + "/" + from,
                                       std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
      std::error_code linked;
      if (row.secondName) std::filesystem::create_hard_link(dir + "/" + from, dir + "/keep", linked);
      if (linked) break;  // no hard links here
      UndoSteps steps = {{from, to}};
      if (row.twoFiles) steps.Add(from2, to2);
      auto run = [&](const RenameObserver& onEach, PassMode mode) {
        return undo ? RunUndo(PathOf(dir), steps, onEach, mode) : RunPass(dir, 3, onEach, mode);
      };
      // What each run told of, as a record: "old -> new".
      std::vector<std::string> told;
      const std::string toldByStopped = mount.dir() + "/told-" + std::to_string(stopAt);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        testing::StopAt(stopAt);
        // clang-format off
        const int fd = ::open(toldByStopped.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        run([fd](const RenameEvent& e) {
              const std::string line = std::string(e.Name) + " -> " + std::string(e.NewName) + "\n";
              if (!e.Error && ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(3);
              return true;
            },
            PassMode::Rename);
        // clang-format on
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      std::istringstream toldThen(mount.Read("told-" + std::to_string(stopAt)));
      for (std::string line; std::getline(toldThen, line);) told.push_back(line);
      std::filesystem::remove(toldByStopped);

      // The other program, right after the stop.
      const bool retaken = row.other == Other::RetakesOldName && !std::filesystem::exists(dir + "/" + from);
      if (retaken) {
        ASSERT_TRUE(Make(dir + "/" + from, "new"));
      }
      const bool emptyAtNew = row.other == Other::EmptyFileAtNewName && !std::filesystem::exists(dir + "/" + to);
      if (emptyAtNew) {
        ASSERT_TRUE(Make(dir + "/" + to, ""));
      }
      if (row.other == Other::LinksWhatWaits) {
        std::filesystem::create_directory(backup);
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
          const std::string name = e.path().filename().string();
          if (name.rfind(".nullvor-", 0) != 0 || !e.is_directory()) continue;
          for (const auto& f : std::filesystem::directory_iterator(e.path()))
            if (!f.is_directory())
              std::filesystem::create_hard_link(f.path(), backup + "/" + f.path().filename().string());
        }
      }

      const PassReport preview = run({}, PassMode::Preview);
      const PassReport next = run(
          [&](const RenameEvent& e) {
            if (!e.Error) told.push_back(std::string(e.Name) + " -> " + std::string(e.NewName));
            return true;
          },
          PassMode::Rename);
      EXPECT_EQ(testing::Described(preview), testing::Described(next));
      std::set<std::string> named;
      for (const RenameFailure& f : next.Failures) named.insert(f.Name);

      // Every content once, wherever it is; what lies in a side folder named there.
      const auto contents = ContentsUnder(dir);
      std::vector<std::pair<std::string, std::string>> expected = {{row.content, to}};
      if (row.twoFiles) expected.push_back({"the other", to2});
      if (retaken) expected.push_back({"new", from});
      if (emptyAtNew) expected.push_back({"", to});
      // An empty file the stopped run made at the new name, its token not
      // yet in it, is one more empty content, named as what it may be.
      const bool maybeLeft = std::any_of(next.Failures.begin(), next.Failures.end(),
                                         [](const RenameFailure& f) { return f.Error == MaybeLeftByAStop(); });
      for (const auto& [content, name] : expected) {
        if (content.empty() && !row.content.empty() && !emptyAtNew) continue;
        const bool twice = (row.secondName && content == row.content) || (content.empty() && maybeLeft && !emptyAtNew);
        ASSERT_EQ(contents.count(content), twice ? 2u : 1u)
            << "„" << content << "“ in " << ::testing::PrintToString(contents);
        for (auto [at, end] = contents.equal_range(content); at != end; ++at) {
          const std::string& place = at->second;
          if (place == "keep") continue;
          if (place.rfind(".nullvor-", 0) == 0) {
            EXPECT_TRUE(named.count(place)) << place << " not named: " << testing::Described(next);
          } else if (place != name && content != "new" && !(content.empty() && emptyAtNew)) {
            // Kept from its new name by something else there.
            EXPECT_TRUE(named.count(place) && std::filesystem::exists(dir + "/" + name)) << place;
          }
        }
      }
      // No side folder passed over: each named, or something in it; the unprovable counted.
      for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".nullvor-", 0) != 0) continue;
        // Or kept for the new name it marks, which the next run names.
        const bool spoken = maybeLeft || std::any_of(named.begin(), named.end(), [&](const std::string& n) {
                              return n == name || n.rfind(name + "/", 0) == 0;
                            });
        EXPECT_TRUE(spoken) << name << " left untold: " << testing::Described(next)
                            << ::testing::PrintToString(testing::Tree(e.path().string()));
        if (IsDebris(e.path().string())) ++debris;
      }
      if (row.other == Other::LinksWhatWaits) {
        for (const auto& f : std::filesystem::directory_iterator(backup))
          EXPECT_EQ(mount.Read("backup-" + std::to_string(stopAt) + "/" + f.path().filename().string()), row.content);
      }
      // Each rename told once at most; one made and told by neither run is untold.
      for (const auto& [a, b] : {std::pair{from, to}, std::pair{from2, to2}}) {
        if (b == to2 && !row.twoFiles) continue;
        const std::size_t toldOnce = static_cast<std::size_t>(std::count(told.begin(), told.end(), a + " -> " + b));
        EXPECT_LE(toldOnce, 1u) << ::testing::PrintToString(told);
        const std::string content = b == to ? row.content : "the other";
        const auto at = contents.find(content);
        if (toldOnce == 0 && at != contents.end() && at->second == b && !(content.empty() && (emptyAtNew || maybeLeft)))
          ++untold;
      }
      // A name libfuse still hides for the stopped run can hold the folder
      // up a while; the mount goes at the end anyway.
      std::error_code removed;
      std::filesystem::remove_all(dir, removed);
      std::filesystem::remove_all(backup, removed);
      if (WEXITSTATUS(status) == 0) break;  // the run went to its end: every call was a place to stop
      calls = stopAt;
    }
    if (calls == 0) continue;  // no hard links here
    std::printf(
        "%s, %s, %s: stopped at each of %d calls; %d left a side folder no later run can prove, %d a "
        "rename no record tells of\n",
        kind.name, undo ? "undo" : "pass", row.label, calls, debris, untold);
    EXPECT_EQ(debris, throughSide ? 5 : 0);
    EXPECT_EQ(untold, kind.way == Way::Placeholder && row.other == Other::RetakesOldName ? 1 : 0);
  }
}

TEST_P(OnFuse, NextPassFinishesWhatAStoppedPassLeft) { StoppedThenRunAgain(*mount_, GetParam(), false); }
TEST_P(OnFuse, NextUndoFinishesWhatAStoppedUndoLeft) { StoppedThenRunAgain(*mount_, GetParam(), true); }
// Folders named as a side folder is, made by the user, on every kind of file system.
class LookalikesOn : public OnFuse {};
TEST_P(LookalikesOn, AreNeverTouchedAndAlwaysNamed) { testing::LookalikesStayNamed(mount_->dir()); }

// A pass taken back from what its events told, as the command line's
// records tell them: every name and every byte as before, on each way.
class UndoOn : public OnFuse {};

TEST_P(UndoOn, AnUndoPutsEveryNameBack) {
  const FuseMount& m = *mount_;
  // A clash where case is ignored, and bytes that are no text where the file system takes them.
  for (const std::string n : {"x (1)", "y (12)", "k (1)", "k (001)", "A (1)", "a (01)", "Liste.txt", "\xff (5)"}) {
    if (!Make(m.dir() + "/" + n, n == "x (1)" ? "" : n)) {
      EXPECT_EQ(n, "\xff (5)");
    }
  }
  std::map<std::string, std::string> before;
  for (const std::string& n : m.Names()) before[n] = m.Read(n);
  testing::Renamed renamed;
  std::string folder;
  const PassReport pass = RunPass(m.dir(), 4, [&, record = renamed.Observer()](const RenameEvent& e) {
    folder = e.SystemPath;
    return record(e);
  });
  const UndoSteps steps = renamed.Steps();
  EXPECT_EQ(folder, PathOf(m.dir()));
  EXPECT_EQ(steps.Count(), pass.Renamed);
  ASSERT_GE(pass.Renamed, 4u);
  const PassReport preview = RunUndo(folder, steps, {}, PassMode::Preview);
  const PassReport undo = RunUndo(folder, steps);
  EXPECT_EQ(testing::Described(preview), testing::Described(undo));
  EXPECT_EQ(undo.Renamed, pass.Renamed) << testing::Described(undo);
  std::map<std::string, std::string> after;
  for (const std::string& n : m.Names()) after[n] = m.Read(n);
  EXPECT_EQ(after, before);
}

// A volume with no room left: each rename says so, and the side folder it
// could not make is not left behind (a full fusefat makes the folder and
// answers EPERM all the same).
TEST_P(OnFuseWithoutLinks, AFullVolumeSaysSoAndLeavesNothing) {
  if (GetParam().way != Way::Placeholder || std::string(GetParam().name) == "sshfs")
    GTEST_SKIP() << "its room is the disk of this machine";
  const FuseMount& m = *mount_;
  m.Write("x (1).dat", "one");
  ASSERT_NE(std::system(("dd if=/dev/zero of='" + m.dir() + "/../fill' bs=64k 2>/dev/null").c_str()), -1);
  const PassReport pass = RunPass(m.dir(), 3);
  // exFAT keeps room in a folder's own cluster for a few more entries.
  if (pass.Renamed == 1) {
    EXPECT_EQ(m.Names(), std::set<std::string>{"x (001).dat"});
    return;
  }
  ASSERT_EQ(pass.Failures.size(), 1u) << testing::Described(pass);
  EXPECT_EQ(pass.Failures[0].Error, std::errc::no_space_on_device) << testing::Described(pass);
  EXPECT_EQ(m.Names(), std::set<std::string>{"x (1).dat"});
}

// Another program creates the very names the pass is about to take, as a
// downloader making "name (N)" does: exclusively, just ahead of the pass.
// Whoever gets a name keeps it; no file is replaced.
void ConcurrentCreatorLosesNoFile(const FuseMount& m, const FuseKind& kind) {
  const int kFiles = kind.raceFiles;
  auto target = [](int i) { return "f (" + std::string(5 - std::to_string(i).size(), '0') + std::to_string(i) + ")"; };
  for (int i = 1; i <= kFiles; ++i) m.Write("f (" + std::to_string(i) + ")", "ours " + std::to_string(i));

  std::atomic<std::size_t> done{0};
  std::atomic<bool> stop{false};
  std::vector<char> created(static_cast<std::size_t>(kFiles) + 1, 0);
  std::thread creator([&] {
    const int dir = ::open(m.dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (!stop) {
      const int next = static_cast<int>(done.load()) + 1;  // the listing keeps creation order here
      for (int i = next; i <= std::min(kFiles, next); ++i) {
        if (created[static_cast<std::size_t>(i)]) continue;
        const int fd = ::openat(dir, target(i).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        const std::string content = "theirs " + std::to_string(i);
        if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) ADD_FAILURE();
        ::close(fd);
        created[static_cast<std::size_t>(i)] = 1;
      }
    }
    ::close(dir);
  });
  const PassReport report = RunPass(m.dir(), 5, [&](const RenameEvent& e) {
    done = e.Done;
    return true;
  });
  stop = true;
  creator.join();

  int theirs = 0, replaced = 0, lost = 0;
  for (int i = 1; i <= kFiles; ++i) {
    const std::string id = std::to_string(i), atTarget = m.Read(target(i)), atSource = m.Read("f (" + id + ")");
    if (created[static_cast<std::size_t>(i)]) {
      ++theirs;
      if (atTarget != "theirs " + id) ++replaced;
      if (atSource != "ours " + id && atTarget != "ours " + id) ++lost;
    } else if (atTarget != "ours " + id) {
      ++lost;
    }
  }
  std::printf("%s: %d names created by the other program during the pass, %d of them replaced, %d files lost\n",
              kind.name, theirs, replaced, lost);
  EXPECT_GT(theirs, 0) << "the creator never got a name: the race was not run";
  EXPECT_EQ(replaced, 0);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(report.Renamed + report.Failures.size(), static_cast<std::size_t>(kFiles));
}
TEST_P(OnFuseWithoutLinks, ConcurrentCreatorLosesNoFile) { ConcurrentCreatorLosesNoFile(*mount_, GetParam()); }

// Every regular file under `dir`, sub-folders too, by content.
std::multimap<std::string, std::string> ByContent(const std::string& dir) {
  std::multimap<std::string, std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    found.emplace(std::string(std::istreambuf_iterator<char>(in), {}), e.path().string());
  }
  return found;
}

// Another program opens each placeholder it sees for writing, without
// creating it (as a program that found the name and writes to it does),
// and writes there. Every file of the pass keeps one name; what the other
// writes after the pass's last look at the placeholder is lost, and on
// fusefat, which writes by name, lands in the file renamed there: the
// residual of this way, counted.
TEST_P(OnFuseWithoutLinks, WriterWithoutExclusiveCreateLosesOnlyWhatItWritesLate) {
  const FuseMount& m = *mount_;
  const int kFiles = std::min(GetParam().raceFiles, 300);
  auto target = [](int i) { return "f (" + std::string(5 - std::to_string(i).size(), '0') + std::to_string(i) + ")"; };
  for (int i = 1; i <= kFiles; ++i) m.Write("f (" + std::to_string(i) + ")", "ours " + std::to_string(i));
  std::atomic<std::size_t> done{0};
  std::atomic<bool> stop{false};
  std::vector<char> wrote(static_cast<std::size_t>(kFiles) + 1, 0);
  std::thread writer([&] {
    const int dir = ::open(m.dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (!stop) {
      const int i = static_cast<int>(done.load()) + 1;
      if (i > kFiles || wrote[static_cast<std::size_t>(i)]) continue;
      const int fd = ::openat(dir, target(i).c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) continue;
      // Only into a placeholder: a file renamed there is the user's, and
      // writing into it is that program's own doing.
      char head[20];
      const std::string content = "theirs " + std::to_string(i);
      if (::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
          std::string(head, sizeof head) == "nullvor placeholder " &&
          ::pwrite(fd, content.data(), content.size(), 0) == static_cast<ssize_t>(content.size()))
        wrote[static_cast<std::size_t>(i)] = 1;
      ::close(fd);
    }
    ::close(dir);
  });
  RunPass(m.dir(), 5, [&](const RenameEvent& e) {
    done = e.Done;
    return true;
  });
  stop = true;
  writer.join();
  int written = 0, theirsLost = 0, oursLost = 0, names = 0;
  const auto all = ByContent(m.dir());
  for (int i = 1; i <= kFiles; ++i) {
    const std::string id = std::to_string(i);
    if (all.count("ours " + id) == 0) ++oursLost;
    names += std::filesystem::exists(m.dir() + "/f (" + id + ")") || std::filesystem::exists(m.dir() + "/" + target(i));
    if (!wrote[static_cast<std::size_t>(i)]) continue;
    ++written;
    bool kept = false;
    for (const auto& [content, path] : all) kept |= content.find("theirs " + id) != std::string::npos;
    if (!kept) ++theirsLost;
  }
  std::printf(
      "%s: the other program wrote into %d placeholders of %d files; %d of those writes lost; %d files of "
      "the pass written over by it\n",
      GetParam().name, written, kFiles, theirsLost, oursLost);
  EXPECT_EQ(names, kFiles);
  EXPECT_LE(oursLost, written);
}

// Another program renames its own files onto the very names the pass is
// renaming away, as it goes: each of its files must survive under some
// name, and so must each of the pass's. Only a file it renames onto a name
// before the pass gets there replaces the file there, by its own doing.
void ConcurrentRenamerLosesNoFile(const FuseMount& m, const FuseKind& kind) {
  const int kFiles = kind.raceFiles;
  const std::string theirs = std::filesystem::path(m.dir()).parent_path().string() + "/theirs";
  std::filesystem::create_directory(theirs);
  auto source = [](int i) { return "f (" + std::to_string(i) + ")"; };
  for (int i = 1; i <= kFiles; ++i) {
    m.Write(source(i), "ours " + std::to_string(i));
    std::ofstream(theirs + "/" + std::to_string(i)) << "theirs " << i;
  }

  // The order the pass will take them in: the listing's.
  std::vector<int> order;
  for (const auto& e : std::filesystem::directory_iterator(m.dir())) {
    const std::string name = e.path().filename().string();
    order.push_back(std::stoi(name.substr(3)));
  }
  std::atomic<std::size_t> done{0};
  std::atomic<bool> stop{false};
  std::vector<char> renamed(static_cast<std::size_t>(kFiles) + 1, 0);
  const auto start = std::chrono::steady_clock::now();
  std::thread renamer([&] {
    const int from = ::open(theirs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int to = ::open(m.dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (!stop) {
      // The file the pass takes next.
      const std::size_t next = done.load();
      if (next >= order.size()) continue;
      const int i = order[next];
      if (renamed[static_cast<std::size_t>(i)]) continue;
      // Spread over the time the pass takes a file, as measured so far, so
      // that it lands at every moment of a rename, not only before it.
      const auto now = std::chrono::steady_clock::now();
      // clang-format off
      const long perFile = next == 0 ? 1000 : static_cast<long>((now - start) / std::chrono::microseconds(1)) /
                                                  static_cast<long>(next);
      // clang-format on
      const auto until = now + std::chrono::microseconds(static_cast<long>(i) * 7919 % std::max(perFile, 1L));
      while (std::chrono::steady_clock::now() < until) {
      }
      if (::renameat(from, std::to_string(i).c_str(), to, source(i).c_str()) == 0)
        renamed[static_cast<std::size_t>(i)] = 1;
    }
    ::close(from);
    ::close(to);
  });
  const PassReport report = RunPass(m.dir(), 6, [&](const RenameEvent& e) {
    done = e.Done;
    return true;
  });
  stop = true;
  renamer.join();

  const std::multimap<std::string, std::string> found = ByContent(m.dir());
  int created = 0, replaced = 0, lost = 0, doubled = 0;
  auto tell = [&](const std::string& content) {
    const std::size_t names = found.count(content);
    lost += names == 0;
    doubled += names > 1;
  };
  for (int i = 1; i <= kFiles; ++i) {
    const std::string ours = "ours " + std::to_string(i), their = "theirs " + std::to_string(i);
    if (!renamed[static_cast<std::size_t>(i)]) {
      tell(ours);
      continue;
    }
    ++created;
    tell(their);
    if (found.count(ours) == 0) ++replaced;  // theirs landed first, on ours: the other program's doing
    else tell(ours);
  }
  std::printf(
      "%s: %d files renamed onto the names by the other program during the pass, %d of them replaced "
      "the pass's file before it got there; %d files lost, %d under two names\n",
      kind.name, created, replaced, lost, doubled);
  EXPECT_GT(created, 0) << "the renamer never got a name: the race was not run";
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(doubled, 0);
  EXPECT_EQ(report.Renamed + report.Failures.size(), static_cast<std::size_t>(kFiles));
}
TEST_P(OnFuseWithLinks, ConcurrentRenamerLosesNoFile) { ConcurrentRenamerLosesNoFile(*mount_, GetParam()); }

// Where the flag is passed on to a server, its promise is the server's:
// another program making the new name, or renaming its own file onto the
// old one, at every moment of the pass.
class ThroughGvfs : public OnFuse {};
TEST_P(ThroughGvfs, ConcurrentCreatorLosesNoFile) { ConcurrentCreatorLosesNoFile(*mount_, GetParam()); }
TEST_P(ThroughGvfs, ConcurrentRenamerLosesNoFile) { ConcurrentRenamerLosesNoFile(*mount_, GetParam()); }

// How each file system tells names apart and how long it lets them be;
// the preview must ask the folder, not guess.
class NamesOn : public OnFuse {
 protected:
  // A folder of its own in the mount, for one case.
  std::string NewFolder(const std::string& name) const {
    std::string dir = mount_->dir() + "/" + name;
    std::filesystem::create_directory(dir);
    return dir;
  }
};

TEST_P(NamesOn, PreviewTellsNamesApartAsTheFolderDoes) {
  const bool ignoresCase = GetParam().ignoresCase;
  const std::string dir = NewFolder("case");
  // Listed first where the order is that of creation: a letter beyond the
  // 16-bit range must not decide how the others compare.
  // fusefat takes no name beyond ASCII.
  const bool beyondAscii = Make(dir + "/\xf0\x90\x90\x80 (5)", "Deseret");
  // Every letter, and the signs beside the letters in ASCII, which no
  // case joins.
  ASSERT_TRUE(Make(dir + "/ABCDEFGHIJKLMNOPQRSTUVWXYZ (1)", "upper") &&
              Make(dir + "/abcdefghijklmnopqrstuvwxyz (01)", "lower"));
  ASSERT_TRUE(Make(dir + "/@[ (1)", "before") && Make(dir + "/`{ (01)", "after"));
  if (beyondAscii) {
    ASSERT_TRUE(Make(dir + "/\xc3\x84 (1).txt", "upper") && Make(dir + "/\xc3\xa4 (01).txt", "lower"));
    // Pairs that Unicode's simple mapping joins but exFAT's and NTFS's
    // tables keep apart: dotless i and I, micro sign and Mu, Deseret's two
    // long I (folded per UTF-16 unit, so never).
    for (const char* name : {"k\xc4\xb1\xc5\x9f (1)", "KI\xc5\x9e (01)", "\xc2\xb5 (1)", "\xce\x9c (01)",
                             "\xf0\x90\x90\xa8 (1)", "\xf0\x90\x90\x80 (01)"})
      ASSERT_TRUE(Make(dir + "/" + name, name));
  } else {
    std::printf("%s takes no names beyond ASCII: only the ASCII pair\n", GetParam().name);
  }
  const std::size_t pairs = beyondAscii ? 2 : 1, apart = beyondAscii ? 9 : 2;

  const PassReport pass = PreviewThenPass(dir, 3);
  EXPECT_EQ(pass.Renamed, (ignoresCase ? pairs : 2 * pairs) + apart);
  EXPECT_EQ(pass.Failures.size(), ignoresCase ? pairs : 0u);
  for (const RenameFailure& f : pass.Failures) EXPECT_EQ(f.Error, std::errc::file_exists) << f.Name;

  // Two names of one file differing only in case are two entries where case counts.
  const std::string links = NewFolder("links");
  ASSERT_TRUE(Make(links + "/L (1)", "linked"));
  std::error_code ec;
  std::filesystem::create_hard_link(links + "/L (1)", links + "/l (1)", ec);
  if (ec) return;  // no hard links here
  const PassReport linked = PreviewThenPass(links, 3);
  EXPECT_EQ(linked.Renamed, 2u);
  EXPECT_TRUE(linked.Failures.empty());
}

// Every letter with a case in the 16-bit range, one file each: the
// preview must join exactly the ones this folder joins (exFAT's table
// joins final sigma with sigma and keeps letters newer than itself apart).
TEST_P(NamesOn, EveryLetterComparesAsTheFolderDoes) {
  // Case counts there as on the disk behind it, and 4,600 calls over SSH
  // take most of a minute.
  if (std::string(GetParam().name).rfind("sshfs", 0) == 0) GTEST_SKIP() << "names compared as on ext4, tested there";
  const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  ASSERT_NE(utf8, locale_t{});
  const std::string dir = NewFolder("letters");
  // Listed first where the order is that of creation: a letter the table
  // leaves alone must not make the folder look blind to case beyond ASCII.
  if (!Make(dir + "/\xe1\x83\x90 (9)", "Georgian")) {
    ::freelocale(utf8);
    GTEST_SKIP() << GetParam().name << " takes no names beyond ASCII";
  }
  std::size_t made = 1;
  for (char32_t c = 0x80; c < 0x10000; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    const auto w = static_cast<wint_t>(c);
    if (::towupper_l(w, utf8) == w && ::towlower_l(w, utf8) == w) continue;
    std::string letter;
    AppendWtf8(letter, c);
    // Letters the folder joins get number texts that differ, so that each
    // is a file of its own until the pass pads them to one name.
    std::string name;
    for (std::string zeros; zeros.size() < 8 && (name.empty() || std::filesystem::exists(dir + "/" + name));
         zeros += '0')
      name = letter + " (" + zeros + "1)";
    ASSERT_TRUE(Make(dir + "/" + name, letter)) << name;
    ++made;
  }
  ::freelocale(utf8);
  const PassReport pass = PreviewThenPass(dir, 9);
  EXPECT_EQ(pass.Renamed + pass.Failures.size(), made);
  if (GetParam().ignoresCase) EXPECT_GT(pass.Failures.size(), 500u);
  else EXPECT_EQ(pass.Failures.size(), 0u);
}

TEST_P(NamesOn, PreviewFindsANameTooLongAsTheFileSystemCountsIt) {
  const std::string ae = "\xc3\xa4";
  auto times = [](const std::string& t, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += t;
    return r;
  };
  struct Row {
    const char* label;
    std::string name;
    int digits;
    bool fits;
  };
  const std::vector<Row> rows = {
      {"255 bytes once padded", std::string(247, 'n') + " (1)", 5, true},
      {"256 bytes once padded", std::string(247, 'n') + " (1)", 6, false},
      // Where UTF-16 units count (exFAT, NTFS): 262 bytes, 137 units.
      {"beyond 255 bytes, within 255 characters", times(ae, 126) + " (1).txt", 3, true},
      {"beyond 255 characters once padded", times(ae, 244) + " (1).txt", 6, false},
  };
  // 254 bytes, 129 characters: 256 bytes once padded, which only a file
  // system that counts bytes refuses; either way the reason is the length.
  const std::vector<Row> eitherWay = {{"256 bytes once padded, 131 characters", times(ae, 125) + " (1)", 3, false},
                                      {"257 bytes once padded", std::string(251, 'n') + " (1)", 3, false}};
  // gvfs hears from the SFTP server only that the call failed.
  const std::errc tooLong = GetParam().name == std::string("gvfs") ? std::errc::io_error : std::errc::filename_too_long;
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string dir = NewFolder(std::to_string(n++));
    if (!Make(dir + "/" + row.name, "the file")) {
      std::printf("%s: %s: no such file can be made here\n", GetParam().name, row.label);
      continue;
    }
    const PassReport pass = PreviewThenPass(dir, row.digits);
    EXPECT_EQ(pass.Renamed, row.fits ? 1u : 0u);
    ASSERT_EQ(pass.Failures.size(), row.fits ? 0u : 1u);
    for (const RenameFailure& f : pass.Failures) EXPECT_EQ(f.Error, tooLong);
  }
  for (const Row& row : eitherWay) {
    SCOPED_TRACE(row.label);
    const std::string dir = NewFolder(std::to_string(n++));
    if (!Make(dir + "/" + row.name, "the file")) continue;  // fusefat takes no "ä"
    const PassReport pass = PreviewThenPass(dir, row.digits);
    EXPECT_EQ(pass.Renamed + pass.Failures.size(), 1u);
    for (const RenameFailure& f : pass.Failures) EXPECT_EQ(f.Error, tooLong);
  }
}

// Final sigma: exFAT's table joins it with sigma, mkntfs's keeps it apart.
// As the first letter beyond ASCII the folder lists (NTFS lists by its
// upcased names, so no sigma may come before it), it must not hide how the
// folder compares the other letters: the two zhe are one name where case
// is ignored, and the preview must say so.
void FinalSigmaComparesAsTheFolderDoes(const std::string& dir, const FuseKind& kind) {
  const std::string finalSigma = "\xcf\x82", sigma = "\xcf\x83", capitalZhe = "\xd0\x96", smallZhe = "\xd0\xb6";
  const bool joinsCase = kind.ignoresCase, joinsSigma = kind.name == std::string("exfat");
  struct Row {
    const char* label;
    std::vector<std::string> names;
    std::size_t failures;
  };
  const Row rows[] = {
      {"final sigma listed first", {finalSigma + " (1)", capitalZhe + " (1)", smallZhe + " (01)"}, joinsCase ? 1u : 0u},
      {"final sigma and sigma", {finalSigma + " (1)", sigma + " (01)"}, joinsSigma ? 1u : 0u},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string folder = dir + "/" + std::to_string(n++);
    std::filesystem::create_directory(folder);
    if (!Make(folder + "/" + row.names[0], "final sigma")) GTEST_SKIP() << kind.name << " takes no names beyond ASCII";
    for (std::size_t i = 1; i < row.names.size(); ++i) ASSERT_TRUE(Make(folder + "/" + row.names[i], row.names[i]));
    const PassReport pass = PreviewThenPass(folder, 3);
    EXPECT_EQ(pass.Failures.size(), row.failures) << testing::Described(pass);
    EXPECT_EQ(pass.Renamed + pass.Failures.size(), row.names.size());
  }
}

TEST_P(NamesOn, FinalSigmaComparesAsTheFolderDoes) {
  FinalSigmaComparesAsTheFolderDoes(NewFolder("sigma"), GetParam());
}

class IgnoringCaseOn : public NamesOn {};
TEST_P(IgnoringCaseOn, FinalSigmaComparesAsTheFolderDoes) {
  FinalSigmaComparesAsTheFolderDoes(NewFolder("sigma"), GetParam());
}

// A read-only mount refuses every rename, before it looks at any name.
// Remounted by the kernel's own mounts only.
class ReadOnlyOn : public NamesOn {};

TEST_P(ReadOnlyOn, MountRefusesEveryRenameAlike) {
  const std::string dir = NewFolder("ro");
  ASSERT_TRUE(Make(dir + "/a (1)", "a") && Make(dir + "/a (001)", "taken") &&
              Make(dir + "/" + std::string(249, 'n') + " (1)", "long") && Make(dir + "/b (1)", "b"));
  const std::string mountPoint = std::filesystem::path(mount_->dir()).parent_path().string();
  ASSERT_EQ(std::system(("mount -o remount,ro '" + mountPoint + "'").c_str()), 0);

  const PassReport pass = PreviewThenPass(dir, 6);
  ASSERT_EQ(std::system(("mount -o remount,rw '" + mountPoint + "'").c_str()), 0);

  EXPECT_EQ(pass.Renamed, 0u);
  EXPECT_EQ(pass.Failures.size(), 4u);  // "a (001)" asks for "a (000001)" too
  for (const RenameFailure& f : pass.Failures) EXPECT_EQ(f.Error, std::errc::read_only_file_system) << f.Name;
}

// What the kernel refuses though permissions allow it: files and folders
// flagged immutable or append-only. Root is refused as well.
class FlagsOn : public NamesOn {};

TEST_P(FlagsOn, PreviewSaysWhatTheKernelRefuses) {
  if (!mount_->takesFlags()) GTEST_SKIP() << GetParam().name << " here takes no file flags";
  struct Row {
    const char* label;
    const char* flag;
    bool onFolder;
  };
  int n = 0;
  for (const Row& row : {Row{"immutable file", "+i", false}, Row{"append-only file", "+a", false},
                         Row{"immutable folder", "+i", true}, Row{"append-only folder", "+a", true}}) {
    SCOPED_TRACE(row.label);
    const std::string dir = NewFolder(std::to_string(n++));
    ASSERT_TRUE(Make(dir + "/flagged (1)", "flagged") && Make(dir + "/plain (1)", "plain"));
    const std::string target = row.onFolder ? dir : dir + "/flagged (1)";
    ASSERT_EQ(std::system(("chattr " + std::string(row.flag) + " '" + target + "'").c_str()), 0);

    const PassReport pass = PreviewThenPass(dir, 3);
    EXPECT_EQ(pass.Renamed, row.onFolder ? 0u : 1u);
    ASSERT_EQ(pass.Failures.size(), row.onFolder ? 2u : 1u);
    for (const RenameFailure& f : pass.Failures) EXPECT_EQ(f.Error, std::errc::operation_not_permitted) << f.Name;
  }
}

std::string NameOf(const ::testing::TestParamInfo<FuseKind>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(WithoutLinks, OnFuse, ::testing::ValuesIn(kWithoutLinks), NameOf);
INSTANTIATE_TEST_SUITE_P(WithLinks, OnFuse, ::testing::ValuesIn(kWithLinks), NameOf);
INSTANTIATE_TEST_SUITE_P(FileSystems, OnFuseWithLinks, ::testing::ValuesIn(kWithLinks), NameOf);
INSTANTIATE_TEST_SUITE_P(FileSystems, TwoNamesOn,
                         ::testing::Values(kWithLinks[0], kWithLinks[1], kKernel[0], kKernel[1]), NameOf);
INSTANTIATE_TEST_SUITE_P(FileSystems, OnFuseWithoutLinks, ::testing::ValuesIn(kWithoutLinks), NameOf);
INSTANTIATE_TEST_SUITE_P(UncountedLinks, OnFuse, ::testing::ValuesIn(kUncountedLinks), NameOf);
INSTANTIATE_TEST_SUITE_P(Gvfs, OnFuse, ::testing::ValuesIn(kGvfs), NameOf);
INSTANTIATE_TEST_SUITE_P(Gvfs, ThroughGvfs, ::testing::ValuesIn(kGvfs), NameOf);
INSTANTIATE_TEST_SUITE_P(Gvfs, NamesOn, ::testing::ValuesIn(kGvfs), NameOf);
INSTANTIATE_TEST_SUITE_P(Gvfs, UndoOn, ::testing::ValuesIn(kGvfs), NameOf);
INSTANTIATE_TEST_SUITE_P(Gvfs, LookalikesOn, ::testing::ValuesIn(kGvfs), NameOf);
INSTANTIATE_TEST_SUITE_P(UncountedLinks, OnFuseWithoutLinks, ::testing::ValuesIn(kUncountedLinks), NameOf);
INSTANTIATE_TEST_SUITE_P(UncountedLinks, OnFuseWithLinks, ::testing::ValuesIn(kUncountedLinks), NameOf);
INSTANTIATE_TEST_SUITE_P(Fuse, NamesOn,
                         ::testing::Values(kWithoutLinks[0], kWithoutLinks[1], kWithLinks[0], kWithLinks[1],
                                           kUncountedLinks[0]),
                         NameOf);
INSTANTIATE_TEST_SUITE_P(OnNtfs, NamesOn, ::testing::ValuesIn(kOnNtfs), NameOf);
// NTFS as lowntfs-3g shows it when told to ignore case: each name in small letters.
const FuseKind kNtfsIgnoringCase[] = {{"ntfs_ignore_case", "lowntfs-3g mkntfs", Way::Link, 0, true}};
INSTANTIATE_TEST_SUITE_P(Fuse, IgnoringCaseOn, ::testing::ValuesIn(kNtfsIgnoringCase), NameOf);
INSTANTIATE_TEST_SUITE_P(Kernel, NamesOn, ::testing::ValuesIn(kKernel), NameOf);
INSTANTIATE_TEST_SUITE_P(WithoutLinks, UndoOn, ::testing::ValuesIn(kWithoutLinks), NameOf);
INSTANTIATE_TEST_SUITE_P(WithLinks, UndoOn, ::testing::ValuesIn(kWithLinks), NameOf);
INSTANTIATE_TEST_SUITE_P(UncountedLinks, UndoOn, ::testing::ValuesIn(kUncountedLinks), NameOf);
INSTANTIATE_TEST_SUITE_P(Kernel, UndoOn, ::testing::ValuesIn(kKernel), NameOf);
INSTANTIATE_TEST_SUITE_P(Kernel, ReadOnlyOn, ::testing::ValuesIn(kKernel), NameOf);
INSTANTIATE_TEST_SUITE_P(Kernel, FlagsOn, ::testing::ValuesIn(kKernel), NameOf);
INSTANTIATE_TEST_SUITE_P(Kernel, LookalikesOn, ::testing::ValuesIn(kKernel), NameOf);
INSTANTIATE_TEST_SUITE_P(WithoutLinks, LookalikesOn, ::testing::ValuesIn(kWithoutLinks), NameOf);
INSTANTIATE_TEST_SUITE_P(WithLinks, LookalikesOn, ::testing::ValuesIn(kWithLinks), NameOf);
INSTANTIATE_TEST_SUITE_P(UncountedLinks, LookalikesOn, ::testing::ValuesIn(kUncountedLinks), NameOf);

}  // namespace
}  // namespace nullvor
