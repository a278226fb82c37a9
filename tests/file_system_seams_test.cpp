// The no-replace rename where a file system lacks the features it prefers,
// a listing that fails part way, and a folder that keeps case but ignores
// it: the seam makes one call answer as such a file system does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "fake_calls.h"
#include "file_system.h"
#include "preview_then_pass.h"
#include "renaming_pass.h"
#include "temp_folder.h"
#include "on_file_systems.h"

namespace nullvor {
namespace {

using namespace nullvor::testing;  // the tests' own helpers

class RenameFallback : public ::testing::Test {
 protected:
  // Each faked call acts only in the test's own folder, not in the side
  // folder the pass works through, unless a row says so.
  void SetUp() override {
    calls_.renameat2 = [this](int a, const char* b, int c, const char* d, unsigned f) {
      if (renameat2Error != 0) return errno = renameat2Error, -1;
      return ::renameat2(a, b, c, d, f);
    };
    calls_.linkat = [this](int a, const char* b, int c, const char* d, int f) {
      const bool here = calls_.InFolder(c);
      if (here) ++linkatCalls;
      if (linkatError != 0 && (here || linksRefusedEverywhere)) return errno = linkatError, -1;
      return ::linkat(a, b, c, d, f);
    };
    calls_.openat = [this](int a, const char* b, int f, mode_t m) {
      // An exclusive create of a bare name in the folder: a placeholder.
      const bool placeholder = (f & O_EXCL) && calls_.InFolder(a) && std::strchr(b, '/') == nullptr;
      if (openatError != 0 && placeholder) return errno = openatError, -1;
      const int fd = ::openat(a, b, f, m);
      if (fd >= 0 && placeholder && afterPlaceholder) afterPlaceholder();
      return fd;
    };
    calls_.renameat = [this](int a, const char* b, int c, const char* d) {
      if (beforeRename && calls_.InFolder(c)) std::exchange(beforeRename, nullptr)();
      if (renameatError != 0 && calls_.InFolder(a)) return errno = std::exchange(renameatError, 0), -1;
      const int r = ::renameat(a, b, c, d);
      if (r == 0 && calls_.InFolder(a) && !calls_.InFolder(c) && afterMoveAside)
        std::exchange(afterMoveAside, nullptr)();
      return r;
    };
    calls_.write = [this](int fd, const void* data, size_t size) {
      const ssize_t n = ::write(fd, data, size);
      const std::string_view text(static_cast<const char*>(data), size);
      if (n > 0 && afterToken && text.rfind("nullvor placeholder ", 0) == 0) std::exchange(afterToken, nullptr)();
      return n;
    };
    calls_.unlinkat = [this](int a, const char* b, int f) {
      if (sideUnlinkSaysEio && !calls_.InFolder(a) && ::unlinkat(a, b, f) == 0) return errno = EIO, -1;
      return ::unlinkat(a, b, f);
    };
    calls_.statx = [this](int a, const char* b, int f, unsigned m, struct statx* out) {
      if (*b != '\0' && calls_.InFolder(a)) {
        if (beforeLook && beforeLookAt == b) std::exchange(beforeLook, nullptr)();
        if (lookFailures != 0 && lookFailsFor == b) {
          if (lookFailures > 0) --lookFailures;
          return errno = EIO, -1;
        }
      }
      return ::statx(a, b, f, m, out);
    };
  }

  std::error_code Rename(const std::string& from, const std::string& to) {
    Folder folder(dir_.path());
    return folder.RenameNoReplace(from.c_str(), to.c_str());
  }
  void Empty() {
    for (const std::string& n : dir_.Names()) std::filesystem::remove_all(dir_ / n);
  }

  TempFolder dir_;
  FakeCalls calls_{dir_.path()};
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
      {"the last unlink removes, but says EIO", [this] { sideUnlinkSaysEio = true; }, std::errc{}, {{"b", "ours"}}},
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
      {"last look fails once (EIO): placeholder removed after a second look", [this] { lookFailures = 1; }, 0, 0,
       std::errc::io_error, {"a"}, "<missing>"},
      {"last look keeps failing (EIO): placeholder left, not known to be ours", [this] { lookFailures = -1; }, 0, 0,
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

std::size_t OpenDescriptors() {
  std::size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd"); it != std::filesystem::directory_iterator();
       ++it)
    ++n;
  return n;
}

class ListingFails : public ::testing::Test {
 protected:
  // The real listing, without "." and "..", failing at call `readdirFailsAt`.
  void SetUp() override {
    calls_.readdir = [this](DIR* d) -> dirent* {
      dirent* e;
      do e = ::readdir(d);
      while (e != nullptr && (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0));
      if (readdirCalls++ == readdirFailsAt) {
        if (readdirThrows) throw std::bad_alloc();  // as appending to the list would
        return errno = EIO, nullptr;
      }
      return e;
    };
    dir_.MakeFile("a (1)");
    dir_.MakeFile("b (1)");
  }
  TempFolder dir_;
  FakeCalls calls_{dir_.path()};
  int readdirCalls = 0, readdirFailsAt = 1;
  bool readdirThrows = false;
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
// A folder that keeps the case it is given but finds a name under any
// other case beyond ASCII, and keeps final sigma apart from sigma: NTFS as
// Windows shares it, which no file system here shows (lowntfs-3g lists
// every name in small letters). Its lookups of the other case come from
// the names below.
TEST(CaseKeepingFolder, FinalSigmaFirstHidesNotThatItIgnoresCase) {
  // Final sigma is the first letter beyond ASCII of every name, whatever the order of the listing.
  const std::string capitalZhe = "\xcf\x82 \xd0\x96 (1)", smallZhe = "\xcf\x82 \xd0\xb6 (01)";
  const std::map<std::string, std::string> foundAs = {{"\xcf\x82 \xd0\xb6 (1)", capitalZhe},
                                                      {"\xcf\x82 \xd0\x96 (01)", smallZhe}};
  TempFolder dir;
  dir.MakeFile(capitalZhe);
  dir.MakeFile(smallZhe);
  FakeCalls calls(dir.path());
  calls.fstatat = [&foundAs](int fd, const char* name, struct stat* st, int flags) {
    const auto found = foundAs.find(name);
    return ::fstatat(fd, found != foundAs.end() ? found->second.c_str() : name, st, flags);
  };
  const PassReport preview = RunPass(dir.path(), 3, {}, PassMode::Preview);
  ASSERT_EQ(preview.Failures.size(), 1u) << testing::Described(preview);
  EXPECT_EQ(preview.Failures[0].Error, std::errc::file_exists);
  EXPECT_EQ(preview.Renamed, 1u);
}

}  // namespace
}  // namespace nullvor
