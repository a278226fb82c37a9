// The no-replace rename on file systems that lack the features it prefers:
// the seam makes one call fail as such a file system does, and a FAT image
// through FUSE shows the whole pass on one for real.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "file_system.h"
#include "posix_syscalls.h"
#include "renaming_pass.h"
#include "temp_folder.h"

namespace nullvor {
namespace {

using testing::TempFolder;

// Errors the faked calls answer with; 0 lets the real call run.
int renameat2Error = 0, linkatError = 0, unlinkatError = 0;
int linkatCalls = 0;

int FakeRenameat2(int a, const char* b, int c, const char* d, unsigned f) {
  if (renameat2Error != 0) return errno = renameat2Error, -1;
  return ::renameat2(a, b, c, d, f);
}
int FakeLinkat(int a, const char* b, int c, const char* d, int f) {
  ++linkatCalls;
  if (linkatError != 0) return errno = linkatError, -1;
  return ::linkat(a, b, c, d, f);
}
int FakeUnlinkat(int a, const char* b, int f) {
  // Only the first unlink fails: undoing the link must still work.
  if (unlinkatError != 0) return errno = std::exchange(unlinkatError, 0), -1;
  return ::unlinkat(a, b, f);
}

class RenameFallback : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Syscalls();
    Syscalls().renameat2 = FakeRenameat2;
    Syscalls().linkat = FakeLinkat;
    Syscalls().unlinkat = FakeUnlinkat;
    renameat2Error = linkatError = unlinkatError = linkatCalls = 0;
  }
  void TearDown() override { Syscalls() = saved_; }

  std::error_code Rename(const std::string& from, const std::string& to) {
    Folder folder(dir_.path());
    return folder.RenameNoReplace(from.c_str(), to.c_str());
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
                         Row{"no links either (EPERM): check, then rename", EINVAL, EPERM},
                         Row{"no links either (EOPNOTSUPP): check, then rename", EINVAL, EOPNOTSUPP}}) {
    SCOPED_TRACE(row.label);
    renameat2Error = row.renameat2Error;
    linkatError = row.linkatError;
    dir_.Write("a", "moving");
    dir_.Write("taken", "stays");

    EXPECT_FALSE(Rename("a", "b"));
    EXPECT_EQ(Rename("b", "taken"), std::errc::file_exists);

    EXPECT_EQ(dir_.Names(), (std::set<std::string>{"b", "taken"}));
    EXPECT_EQ(dir_.Read("b"), "moving");
    EXPECT_EQ(dir_.Read("taken"), "stays");
    std::filesystem::remove(dir_ / "b");
    std::filesystem::remove(dir_ / "taken");
  }
}

TEST_F(RenameFallback, ExistsFromARefusingFileSystemIsFinal) {
  renameat2Error = EEXIST;
  dir_.MakeFile("a");
  EXPECT_EQ(Rename("a", "b"), std::errc::file_exists);
  EXPECT_EQ(linkatCalls, 0);
  EXPECT_EQ(dir_.Names(), std::set<std::string>{"a"});
}

TEST_F(RenameFallback, FailedUnlinkRemovesTheNewLinkAgain) {
  renameat2Error = EINVAL;
  unlinkatError = EACCES;
  dir_.Write("a", "content");
  EXPECT_EQ(Rename("a", "b"), std::errc::permission_denied);
  EXPECT_EQ(dir_.Names(), std::set<std::string>{"a"});
  EXPECT_EQ(dir_.Read("a"), "content");
}

TEST_F(RenameFallback, OtherLinkErrorsAreFinal) {
  renameat2Error = EINVAL;
  linkatError = EMLINK;
  dir_.MakeFile("a");
  EXPECT_EQ(Rename("a", "b"), std::errc::too_many_links);
  EXPECT_EQ(dir_.Names(), std::set<std::string>{"a"});
}

// A FAT image mounted through FUSE: it refuses both the no-replace flag
// and hard links, as FAT sticks and SD cards do.
class FatThroughFuse : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/dev/fuse"))
      GTEST_SKIP() << "no /dev/fuse on this machine";
    if (std::system("command -v fusefat >/dev/null && command -v mkfs.vfat >/dev/null") != 0)
      GTEST_SKIP() << "fusefat or mkfs.vfat is not installed";
    image_ = work_ / "fat.img";
    mount_ = work_ / "mnt";
    std::filesystem::create_directory(mount_);
    const std::string make = "truncate -s 8M '" + image_ + "' && mkfs.vfat '" + image_ + "' >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string mount = "fusefat -o rw+ '" + image_ + "' '" + mount_ + "' >/dev/null 2>&1";
    if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "this machine does not allow FUSE mounts";
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) std::system(("fusermount -u '" + mount_ + "'").c_str());
  }

  TempFolder work_;
  std::string image_, mount_;
  bool mounted_ = false;
};

TEST_F(FatThroughFuse, PassRenamesWithoutReplacing) {
  auto write = [&](const std::string& name, const std::string& content) {
    std::ofstream(mount_ + "/" + name, std::ios::binary) << content;
  };
  write("Datei (1).dat", "one");
  write("Datei (2).dat", "two");
  write("a (1).txt", "first");
  write("a (001).txt", "second");

  const PassReport report = RunPass(mount_, 3);

  EXPECT_FALSE(report.ListError);
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(mount_))
    names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"Datei (001).dat", "Datei (002).dat", "a (1).txt",
                                          "a (001).txt"}));
  auto read = [&](const std::string& name) {
    std::ifstream in(mount_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read("Datei (001).dat"), "one");
  EXPECT_EQ(read("a (1).txt"), "first");
  EXPECT_EQ(read("a (001).txt"), "second");
  EXPECT_EQ(report.Renamed, 2u);
  ASSERT_EQ(report.Failures.size(), 1u);
  EXPECT_EQ(report.Failures[0].Error, std::errc::file_exists);
}

}  // namespace
}  // namespace nullvor
