// What the side folder of a stopped run proves, and what the next run does
// with it: whose it is and whether its run still works, which placeholder
// and which second name are the run's own, and what a run leaves and says
// when another program takes its side folder away or a removal fails. The
// states are made here as a stopped run leaves them, on real files; the
// seam makes the kernel refuse the no-replace flag where a run must go
// through a side folder of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "as_nobody.h"
#include "file_system.h"
#include "posix_syscalls.h"
#include "preview_then_pass.h"
#include "renaming_pass.h"
#include "stopped_run.h"
#include "temp_folder.h"

namespace nullvor {
namespace {

using testing::Described;
using testing::MakeStoppedSide;
using testing::MarkFlight;
using testing::PlaceholderOf;
using testing::PreviewThenPass;
using testing::StoppedOwner;
using testing::TempFolder;
using testing::Tree;

const std::string kSide = ".nullvor-abcd";

std::vector<std::string> Told(const PassReport& report, std::vector<std::string> lines = {}) {
  for (const RenameFailure& f : report.Failures) lines.push_back(f.Name + " -> " + f.NewName + ": " + f.Error.message());
  return lines;
}

TEST(SideFolderLookalikes, AreNeverTouched) {
  TempFolder dir;
  testing::LookalikesStay(dir.path());
}

// Whose a side folder is and whether its run still works, judged in ways
// that hold in PID namespaces and containers; what cannot be judged is
// left as it is and reported, never taken for stopped.
TEST(SideFolderOwner, IsJudgedByWhatHoldsAcrossNamespaces) {
  enum class Then {
    Recovered,
    LeftUntold,
    LeftAndReported
  };
  struct Row {
    const char* label;
    std::function<void(StoppedOwner&)> owner;
    Then then;
    bool holdLock = false;
    bool oldTimes = false;
  };
  const std::vector<Row> rows = {
      {"this boot, this device, its lock free: stopped", [](StoppedOwner&) {}, Then::Recovered},
      {"its lock held, though its process is gone", [](StoppedOwner&) {}, Then::LeftUntold, true},
      {"empty machine id, this boot, this device", [](StoppedOwner& o) { o.machine.clear(); }, Then::Recovered},
      {"another mount, this PID namespace, its process lives",
       [](StoppedOwner& o) {
         o.dev = "999:999";
         o.pid = ::getpid();
         o.start = testing::OwnStart();
       },
       Then::LeftUntold},
      {"another mount, this PID namespace, its number another process's now",
       [](StoppedOwner& o) {
         o.dev = "999:999";
         o.pid = ::getpid();
         o.start = 1;
       },
       Then::Recovered},
      {"another mount, another PID namespace",
       [](StoppedOwner& o) {
         o.dev = "999:999";
         o.pidns = "pid:[1]";
         o.pid = 2;
       },
       Then::LeftAndReported},
      {"this machine, another boot", [](StoppedOwner& o) { o.boot = "00000000-0000-0000-0000-000000000000"; },
       Then::Recovered},
      {"no machine id, another boot, untouched for an hour",
       [](StoppedOwner& o) {
         o.machine.clear();
         o.boot = "00000000-0000-0000-0000-000000000000";
       },
       Then::Recovered, false, true},
      {"no machine id, another boot, changed a moment ago",
       [](StoppedOwner& o) {
         o.machine.clear();
         o.boot = "00000000-0000-0000-0000-000000000000";
       },
       Then::LeftAndReported},
      {"written without a token, its process gone",
       [](StoppedOwner& o) {
         o.legacy = testing::FirstLineOf("/etc/machine-id") + " " +
                    testing::FirstLineOf("/proc/sys/kernel/random/boot_id") + " 4000000\n";
       },
       Then::Recovered},
      {"written without a token, its number alive (perhaps in another namespace)",
       [](StoppedOwner& o) {
         o.legacy = testing::FirstLineOf("/etc/machine-id") + " " +
                    testing::FirstLineOf("/proc/sys/kernel/random/boot_id") + " 1\n";
       },
       Then::LeftAndReported},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempFolder dir;
    StoppedOwner owner;
    row.owner(owner);
    const std::string side = MakeStoppedSide(dir.path(), kSide, owner);
    std::ofstream(side + "/z (1)") << "waits";
    if (row.oldTimes) {
      for (const std::string& p : {side + "/" + kSide + "/owner", side + "/" + kSide, side})
        std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
    int lock = -1;
    if (row.holdLock) {
      lock = ::open(side.c_str(), O_RDONLY | O_DIRECTORY);
      ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    }
    const auto before = Tree(dir.path());
    const PassReport pass = PreviewThenPass(dir.path(), 3);
    if (lock >= 0) ::close(lock);
    switch (row.then) {
      case Then::Recovered:
        EXPECT_TRUE(pass.Failures.empty()) << Described(pass);
        EXPECT_EQ(Tree(dir.path()), (std::map<std::string, std::string>{{"z (001)", "waits"}}));
        break;
      case Then::LeftUntold:
        EXPECT_TRUE(pass.Failures.empty()) << Described(pass);
        EXPECT_EQ(Tree(dir.path()), before);
        break;
      case Then::LeftAndReported:
        EXPECT_EQ(Told(pass), (std::vector<std::string>{kSide + "/z (1) -> z (1): " + OfAnotherRun().message()}));
        EXPECT_EQ(Tree(dir.path()), before);
        break;
    }
  }
}

// As another user, a live process is one that kill() may not signal
// (EPERM): never one that is gone. This binary runs its hidden test as
// nobody, against a side folder that names a live root process.
const char kAsNobodyFolder[] = "NULLVOR_SIDE_AS_NOBODY";

TEST(SideFolderOwner, DISABLED_AsNobody) {
  const char* folder = std::getenv(kAsNobodyFolder);
  if (folder == nullptr) GTEST_SKIP() << "run by SideFolderOwner.AnotherUsersLiveRunIsNotTakenForStopped";
  const PassReport pass = RunPass(folder, 3);
  EXPECT_EQ(Told(pass), (std::vector<std::string>{kSide + "/z (1) -> z (1): " + OfAnotherRun().message()}));
}

TEST(SideFolderOwner, AnotherUsersLiveRunIsNotTakenForStopped) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "not installed: setpriv";
  TempFolder dir;
  StoppedOwner owner;
  owner.legacy = owner.machine + " " + owner.boot + " 1\n";  // init: alive, root's
  const std::string side = MakeStoppedSide(dir.path(), kSide, owner);
  std::ofstream(side + "/z (1)") << "waits";
  const auto before = Tree(dir.path());
  ASSERT_EQ(std::system(("chown -R 65534:65534 '" + dir.path() + "'").c_str()), 0);
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  ASSERT_TRUE(testing::PassesAsNobody("SideFolderOwner.DISABLED_AsNobody", kAsNobodyFolder, dir.path()));
  EXPECT_EQ(Tree(dir.path()), before);
}

// The rename in flight on the placeholder way, as a stopped run marked it:
// only a placeholder that holds the run's token is its own; an empty file
// or any other is another program's, and nothing goes onto it or takes
// it away.
TEST(StoppedPlaceholder, OnlyOneWithTheRunsTokenIsTheRunsOwn) {
  struct Row {
    const char* label;
    std::map<std::string, std::string> files;  // in the folder
    std::map<std::string, std::string> after;
    std::vector<std::string> told;
  };
  const StoppedOwner owner;
  const std::string ours = PlaceholderOf(owner.token), fail = ": " + std::make_error_code(std::errc::file_exists).message();
  const std::vector<Row> rows = {
      {"an empty file another program made at the new name",
       {{"x (1)", "one"}, {"x (001)", ""}},
       {{"x (1)", "one"}, {"x (001)", ""}},
       {"x (1) -> x (001)" + fail}},
      {"a placeholder with another token",
       {{"x (1)", "one"}, {"x (001)", PlaceholderOf("fedcba9876543210")}},
       {{"x (1)", "one"}, {"x (001)", PlaceholderOf("fedcba9876543210")}},
       {"x (1) -> x (001)" + fail}},
      {"its placeholder, the file still there: the rename is finished",
       {{"x (1)", "one"}, {"x (001)", ours}},
       {{"x (001)", "one"}},
       {"x (1) -> x (001)"}},
      {"its placeholder, the file gone: the placeholder goes", {{"x (001)", ours}}, {}, {}},
      {"renamed before the stop", {{"x (001)", "one"}}, {{"x (001)", "one"}}, {"x (1) -> x (001)"}},
      {"an empty file renamed before the stop", {{"x (001)", ""}}, {{"x (001)", ""}}, {"x (1) -> x (001)"}},
      {"nothing made yet", {{"x (1)", "one"}}, {{"x (001)", "one"}}, {"x (1) -> x (001)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempFolder dir;
    MakeStoppedSide(dir.path(), kSide, owner);
    MarkFlight(dir.path(), kSide, 3, 2, "x (001)");
    for (const auto& [name, content] : row.files) dir.Write(name, content);
    const PassReport preview = RunPass(dir.path(), 3, {}, PassMode::Preview);
    std::vector<std::string> told;
    const PassReport pass = RunPass(dir.path(), 3, [&](const RenameEvent& e) {
      told.push_back(std::string(e.Name) + " -> " + std::string(e.NewName) +
                     (e.Error ? ": " + e.Error.message() : std::string()));
      return true;
    });
    EXPECT_EQ(Described(preview), Described(pass));
    EXPECT_EQ(told, row.told);
    EXPECT_EQ(Tree(dir.path()), row.after);
  }
}

// A file a stopped run set aside on the link way: its side name goes only
// where the very file is under a name in the folder; a second name
// anywhere else (a hard-link backup) proves nothing, and the file goes
// back to its old name.
TEST(StoppedLinkWay, ASideNameGoesOnlyWhereTheFileIsInTheFolder) {
  struct Row {
    const char* label;
    std::string secondName;  // "" for none; else relative to the folder, or "backup"
    std::map<std::string, std::string> after;
    std::vector<std::string> told;
  };
  const std::vector<Row> rows = {
      {"one name only: it goes back, then is renamed", "", {{"x (001)", "one"}}, {"x (1) -> x (001)"}},
      {"a second name outside the folder", "backup", {{"x (001)", "one"}}, {"x (1) -> x (001)"}},
      {"linked to its new name: told", "x (001)", {{"x (001)", "one"}}, {"x (1) -> x (001)"}},
      {"back under its old name already", "x (1)", {{"x (001)", "one"}}, {"x (1) -> x (001)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempFolder dir, backup;
    const std::string side = MakeStoppedSide(dir.path(), kSide, StoppedOwner{});
    std::ofstream(side + "/x (1)") << "one";
    if (row.secondName == "backup") std::filesystem::create_hard_link(side + "/x (1)", backup / "x (1)");
    else if (!row.secondName.empty()) std::filesystem::create_hard_link(side + "/x (1)", dir / row.secondName);
    std::vector<std::string> told;
    const PassReport pass = RunPass(dir.path(), 3, [&](const RenameEvent& e) {
      told.push_back(std::string(e.Name) + " -> " + std::string(e.NewName) +
                     (e.Error ? ": " + e.Error.message() : std::string()));
      return true;
    });
    EXPECT_EQ(told, row.told);
    EXPECT_EQ(Tree(dir.path()), row.after);
  }
}

// A stopped undo: a marked rename onto its placeholder that never came,
// beside a file that waits in the side folder because its old name was
// taken again. The undo run again finishes that rename as the one step it
// stands for, and its preview says so; later runs no longer tell of it.
TEST(StoppedUndo, ItsHalfDoneRenameStandsForOneStepAndIsToldOnce) {
  TempFolder dir;
  const StoppedOwner owner;
  const std::string side = MakeStoppedSide(dir.path(), kSide, owner);
  std::filesystem::create_directories(side + "/" + kSide + "/P3-2/a (1)");
  dir.Write(kSide + "/z (1)", "waits");
  dir.Write("z (1)", "newcomer");
  dir.Write("a (001)", "the file");
  dir.Write("a (1)", PlaceholderOf(owner.token));
  // A stream of three runs on one name: a pass, its undo, a pass again.
  const std::vector<UndoStep> steps = {{"a (001)", "a (1)"}, {"a (1)", "a (001)"}, {"a (001)", "a (1)"}};
  const std::string folder = std::filesystem::canonical(dir.path()).string() + "/";

  const PassReport preview = RunUndo(folder, steps, {}, PassMode::Preview);
  std::vector<std::string> told;
  const PassReport undo = RunUndo(folder, steps, [&](const RenameEvent& e) {
    told.push_back(std::string(e.Name) + " -> " + std::string(e.NewName) + (e.Error ? ": failed" : ""));
    return true;
  });
  EXPECT_EQ(Described(preview), Described(undo));
  EXPECT_EQ(told, (std::vector<std::string>{kSide + "/z (1) -> z (1): failed", "a (001) -> a (1)", "a (1) -> a (001)",
                                            "a (001) -> a (1)"}));
  EXPECT_EQ(dir.Read("a (1)"), "the file");
  EXPECT_FALSE(std::filesystem::exists(dir / "a (001)"));
  for (int run = 0; run < 2; ++run) {
    const PassReport pass = RunPass(dir.path(), 0);
    EXPECT_EQ(pass.Renamed, 0u) << Described(pass);
    ASSERT_EQ(pass.Failures.size(), 1u) << Described(pass);
    EXPECT_EQ(pass.Failures[0].Name, kSide + "/z (1)");
  }
  EXPECT_EQ(dir.Read(kSide + "/z (1)"), "waits");
}

// The seam: the kernel refuses the no-replace flag in the test's folder,
// so every rename there goes through a side folder; on request links are
// refused too (the placeholder way), and calls in the side folder fail.
ino_t folderIno = 0;
bool InFolder(int dir) {
  struct stat st;
  return ::fstat(dir, &st) == 0 && st.st_ino == folderIno;
}
bool noLinks = false;
int sideUnlinkError = 0, linkError = 0, placeholderError = 0;
int RefusedFlag(int, const char*, int, const char*, unsigned) { return errno = EINVAL, -1; }
int Linkat(int a, const char* b, int c, const char* d, int f) {
  if (noLinks) return errno = EPERM, -1;
  if (linkError != 0 && InFolder(c)) return errno = linkError, -1;
  return ::linkat(a, b, c, d, f);
}
int Unlinkat(int a, const char* b, int f) {
  if (sideUnlinkError != 0 && !InFolder(a) && f == 0 && std::string(b) != "a" && std::string(b) != "b")
    return errno = sideUnlinkError, -1;
  return ::unlinkat(a, b, f);
}
int Openat(int a, const char* b, int f, mode_t m) {
  if (placeholderError != 0 && (f & O_EXCL) && InFolder(a) && std::string(b).find('/') == std::string::npos)
    return errno = placeholderError, -1;
  return ::openat(a, b, f, m);
}

class ThroughASideFolder : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    saved_ = Syscalls();
    Syscalls().renameat2 = RefusedFlag;
    Syscalls().linkat = Linkat;
    Syscalls().unlinkat = Unlinkat;
    Syscalls().openat = Openat;
    noLinks = GetParam();
    sideUnlinkError = linkError = placeholderError = 0;
    struct stat st;
    ASSERT_EQ(::stat(dir_.path().c_str(), &st), 0);
    folderIno = st.st_ino;
  }
  void TearDown() override { Syscalls() = saved_; }
  std::vector<std::string> SideFolders() const {
    std::vector<std::string> found;
    for (const std::string& n : dir_.Names())
      if (n.rfind(".nullvor-", 0) == 0) found.push_back(n);
    return found;
  }
  TempFolder dir_;
  PosixSyscalls saved_;
};

// While a run works, its side folder is locked: the one guard that holds
// where a process id does not (two containers, both pid 1).
TEST_P(ThroughASideFolder, ItIsLockedWhileTheRunWorks) {
  dir_.Write("a (1)", "a");
  dir_.Write("b (1)", "b");
  int looked = 0;
  const PassReport pass = RunPass(dir_.path(), 3, [&](const RenameEvent&) {
    for (const std::string& side : SideFolders()) {
      const int fd = ::open((dir_ / side).c_str(), O_RDONLY | O_DIRECTORY);
      EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << side;
      ::close(fd);
      ++looked;
    }
    return true;
  });
  EXPECT_EQ(looked, 2);
  EXPECT_EQ(pass.Renamed, 2u);
  EXPECT_TRUE(SideFolders().empty());
}

// Another program takes the side folder away in the middle of a run: the
// files after get their true outcome through a new one, and no copy of it
// is left behind wherever it went.
TEST_P(ThroughASideFolder, ASideFolderTakenAwayIsMadeAnew) {
  for (const bool moved : {false, true}) {
    SCOPED_TRACE(moved ? "moved elsewhere, as a sync tool may" : "removed");
    TempFolder elsewhere;
    for (const char* n : {"a (1)", "b (1)", "c (1)"}) dir_.Write(n, n);
    bool once = false;
    const PassReport pass = RunPass(dir_.path(), 3, [&](const RenameEvent&) {
      for (const std::string& side : SideFolders()) {
        if (std::exchange(once, true)) break;
        if (moved) std::filesystem::rename(dir_ / side, elsewhere / "moved-1");
        else std::filesystem::remove_all(dir_ / side);
      }
      return true;
    });
    EXPECT_EQ(pass.Renamed, 3u) << Described(pass);
    EXPECT_TRUE(pass.Failures.empty()) << Described(pass);
    EXPECT_EQ(dir_.Names(), (std::set<std::string>{"a (001)", "b (001)", "c (001)"}));
    EXPECT_TRUE(elsewhere.Names().empty());
    for (const std::string& n : dir_.Names()) std::filesystem::remove(dir_ / n);
  }
}

// A removal that fails at the end of a rename: the run says what it left
// and fails; the next run tells the rename again, and an undo of both
// records takes it back once.
TEST_P(ThroughASideFolder, WhatARunCannotTakeAwayItSays) {
  dir_.Write("x (1)", "one");
  sideUnlinkError = EROFS;
  std::vector<UndoStep> steps;
  auto record = [&](const RenameEvent& e) {
    if (!e.Error) steps.insert(steps.begin(), {std::string(e.NewName), std::string(e.Name)});
    return true;
  };
  const PassReport pass = RunPass(dir_.path(), 3, record);
  EXPECT_EQ(pass.Renamed, 1u);
  ASSERT_EQ(pass.Failures.size(), 1u) << Described(pass);
  EXPECT_EQ(pass.Failures[0].Error, LeftBehind());
  EXPECT_EQ(pass.Failures[0].Name.rfind(".nullvor-", 0), 0u);
  sideUnlinkError = 0;
  const PassReport next = RunPass(dir_.path(), 3, record);
  EXPECT_TRUE(next.Failures.empty()) << Described(next);
  EXPECT_TRUE(SideFolders().empty());
  EXPECT_EQ(dir_.Names(), std::set<std::string>{"x (001)"});
  const PassReport undo = RunUndo(std::filesystem::canonical(dir_.path()).string() + "/", steps);
  EXPECT_EQ(undo.Renamed, 1u);
  EXPECT_TRUE(undo.Failures.empty()) << Described(undo);
  EXPECT_EQ(dir_.Read("x (1)"), "one");
}

// The link fails after the file went aside, and so does every way back:
// the report names the file where it is, never its old name.
TEST_P(ThroughASideFolder, AFileThatCannotGoBackIsReportedWhereItIs) {
  if (GetParam()) GTEST_SKIP() << "the placeholder way sets nothing aside";
  dir_.Write("x (1)", "one");
  linkError = placeholderError = EROFS;
  const PassReport pass = RunPass(dir_.path(), 3);
  ASSERT_EQ(pass.Failures.size(), 1u) << Described(pass);
  const RenameFailure& f = pass.Failures[0];
  EXPECT_EQ(f.Error, std::errc::read_only_file_system);
  EXPECT_EQ(f.Name.rfind(".nullvor-", 0), 0u) << f.Name;
  EXPECT_EQ(dir_.Read(f.Name), "one");
  linkError = placeholderError = 0;
  const PassReport next = RunPass(dir_.path(), 3);
  EXPECT_EQ(next.Renamed, 1u) << Described(next);
  EXPECT_EQ(dir_.Names(), std::set<std::string>{"x (001)"});
}

INSTANTIATE_TEST_SUITE_P(Ways, ThroughASideFolder, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "placeholder" : "link"; });

}  // namespace
}  // namespace nullvor
