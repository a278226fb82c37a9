// What a stopped run's side folder proves, and what the next run does
// with it: whose it is and whether its run still works, which placeholder,
// mark and second name are the run's own, which way a rename left half
// done is settled, and what a run says of everything it cannot prove. The
// states are made here as a stopped run leaves them, on real files; the
// seam makes the kernel refuse the no-replace flag where a run must go
// through a side folder of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "as_nobody.h"
#include "fake_calls.h"
#include "file_system.h"
#include "fuse_mount.h"
#include "posix_syscalls.h"
#include "preview_then_pass.h"
#include "renaming_pass.h"
#include "side_owner_posix.h"
#include "stopped_run.h"
#include "stopping.h"
#include "temp_folder.h"

namespace nullvor {
namespace {

namespace fs = std::filesystem;
using std::chrono::minutes;
using testing::Described;
using testing::FakeCalls;
using testing::Line;
using testing::MakeStoppedSide;
using testing::MarkFlight;
using testing::PlaceholderOf;
using testing::PreviewThenPass;
using testing::StoppedOwner;
using testing::TempFolder;
using testing::Told;
using testing::Tree;
using testing::Untouched;

const std::string kSide = ".nullvor-abcd";

// Every event a run tells, "name -> new name", with ": why" where it failed.
struct Seen {
  std::vector<std::string> lines;
  RenameObserver Observer() {
    return [this](const RenameEvent& e) {
      lines.push_back(std::string(e.Name) + " -> " + std::string(e.NewName) +
                      (e.Error ? ": " + e.Error.message() : std::string()));
      return true;
    };
  }
};

// The folder as its user sees it: its files, without side folders.
std::map<std::string, std::string> Files(const TempFolder& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& n : dir.Names())
    if (n.rfind(".nullvor-", 0) != 0) files[n] = fs::is_directory(dir / n) ? "<folder>" : dir.Read(n);
  return files;
}
bool HasSideFolder(const TempFolder& dir) {
  for (const std::string& n : dir.Names())
    if (n.rfind(".nullvor-", 0) == 0) return true;
  return false;
}

std::string PathOf(const TempFolder& dir) { return fs::canonical(dir.path()).string() + "/"; }

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SideFolderLookalikes, AreNeverTouchedAndAlwaysNamed) {
  TempFolder dir;
  testing::LookalikesStayNamed(dir.path());
}

// Whose a side folder is and whether its run still works, judged in ways
// that hold in PID namespaces, containers and on other machines; what
// cannot be judged is left as it is and each file in it named, never
// taken for stopped, nor for nobody's.
TEST(SideFolderOwner, IsJudgedByWhatHoldsAcrossNamespacesAndMachines) {
  struct Row {
    const char* label;
    std::function<void(StoppedOwner&)> owner;
    std::error_code named;  // empty: recovered, or left untold with `untold`
    bool holdLock = false;
    minutes age{0}, ownerAge{0};
    bool untold = false;
  };
  const auto anotherMachine = [](StoppedOwner& o) {
    o.machine = testing::kOtherMachine;
    o.boot = testing::kOtherBoot;
  };
  const std::vector<Row> rows = {
      {"this boot, this device, its lock free: stopped", [](StoppedOwner&) {}, {}},
      {"its lock held, though its process is gone", [](StoppedOwner&) {}, {}, true, {}, {}, true},
      {"its lock held, and no owner file at all", [](StoppedOwner& o) { o.text = "-"; }, {}, true, {}, {}, true},
      {"its lock free, and no owner file of this program's", [](StoppedOwner& o) { o.text = "-"; }, NotProvenOurs()},
      {"no machine id, this boot, this device", [](StoppedOwner& o) { o.machine = "-"; }, {}},
      {"another mount, this PID namespace, its process lives",
       [](StoppedOwner& o) {
         o.dev = "999:999";
         o.pid = ::getpid();
         o.start = std::to_string(testing::OwnStart());
       },
       {},
       false,
       {},
       {},
       true},
      {"another mount, this PID namespace, its number another process's now",
       [](StoppedOwner& o) {
         o.dev = "999:999";
         o.pid = ::getpid();
         o.start = "1";
       },
       {}},
      {"another mount, another PID namespace, changed a moment ago",
       [](StoppedOwner& o) {
         o.dev = "999:999";
         o.pidns = "pid:[1]";
       },
       OfAnotherRun()},
      {"another mount, another PID namespace, untouched for eleven minutes",
       [](StoppedOwner& o) {
         o.dev = "999:999";
         o.pidns = "pid:[1]";
       },
       {},
       false,
       minutes(11),
       minutes(11)},
      {"this machine, another boot", [](StoppedOwner& o) { o.boot = testing::kOtherBoot; }, {}},
      {"another machine, untouched for eleven minutes", anotherMachine, {}, false, minutes(11), minutes(11)},
      {"another machine, untouched for five minutes", anotherMachine, OfAnotherRun(), false, minutes(5), minutes(5)},
      {"another machine, its owner file an hour old, its marks folder changed a moment ago", anotherMachine,
       OfAnotherRun(), false, minutes(0), minutes(60)},
      // clang-format off
      {"no boot id where it ran, untouched for an hour", [](StoppedOwner& o) { o.boot = "-"; }, {}, false,
       minutes(60), minutes(60)},
      // clang-format on
      {"no boot id where it ran, changed a moment ago", [](StoppedOwner& o) { o.boot = "-"; }, OfAnotherRun()},
      {"no machine id nor boot id, changed a moment ago",
       [](StoppedOwner& o) {
         o.machine = "-";
         o.boot = "-";
       },
       OfAnotherRun()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempFolder dir;
    StoppedOwner owner;
    row.owner(owner);
    const std::string side = MakeStoppedSide(dir.path(), kSide, owner);
    std::ofstream(side + "/z (1)") << "waits";
    if (row.age.count() > 0 || row.ownerAge.count() > 0) Untouched(side, row.age, row.ownerAge);
    int lock = -1;
    if (row.holdLock) {
      lock = ::open(side.c_str(), O_RDONLY | O_DIRECTORY);
      ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    }
    const auto before = Tree(dir.path());
    const PassReport pass = PreviewThenPass(dir.path(), 3);
    if (lock >= 0) ::close(lock);
    if (row.named) {
      EXPECT_EQ(Told(pass), (std::vector<std::string>{Line(kSide + "/z (1)", "z (1)", row.named)}));
      EXPECT_EQ(Tree(dir.path()), before);
    } else if (row.untold) {
      EXPECT_TRUE(pass.Failures.empty()) << Described(pass);
      EXPECT_EQ(Tree(dir.path()), before);
    } else {
      EXPECT_TRUE(pass.Failures.empty()) << Described(pass);
      EXPECT_EQ(Tree(dir.path()), (std::map<std::string, std::string>{{"z (001)", "waits"}}));
    }
  }
}

// An owner file is the very text this program writes, in a plain file of
// the user's: anything else proves nothing, however close, and a file that
// waits beside it is named, never moved and never passed over in silence.
TEST(SideFolderOwner, AnythingButTheTextItsRunWroteProvesNothing) {
  const StoppedOwner good;
  TempFolder elsewhere;
  const std::string whole = good.Text(elsewhere.path());
  struct Row {
    const char* label;
    std::function<void(const std::string& owner)> damage;
  };
  auto write = [](const std::string& path, const std::string& text) {
    fs::remove(path);
    std::ofstream(path, std::ios::binary) << text;
  };
  const std::vector<Row> rows = {
      {"cut to nothing", [&](const std::string& p) { write(p, ""); }},
      {"cut in half", [&](const std::string& p) { write(p, whole.substr(0, whole.size() / 2)); }},
      {"its last line break cut off", [&](const std::string& p) { write(p, whole.substr(0, whole.size() - 1)); }},
      {"a line more", [&](const std::string& p) { write(p, whole + "more 1\n"); }},
      {"a token one digit short", [&](const std::string& p) { write(p, whole.substr(0, whole.size() - 2) + "\n"); }},
      {"a link to a sound owner file",
       [&](const std::string& p) {
         write(elsewhere / "owner", whole);
         fs::remove(p);
         fs::create_symlink(elsewhere / "owner", p);
       }},
      {"a FIFO",
       [&](const std::string& p) {
         fs::remove(p);
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       }},
      {"a folder",
       [&](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempFolder dir;
    const std::string side = MakeStoppedSide(dir.path(), kSide, good);
    dir.Write(kSide + "/z (1)", "waits");
    row.damage(side + "/" + kSide + "/owner");
    const auto before = Tree(dir.path());
    const PassReport pass = PreviewThenPass(dir.path(), 3);
    EXPECT_EQ(Told(pass), (std::vector<std::string>{Line(kSide + "/z (1)", "z (1)", NotProvenOurs())}));
    EXPECT_EQ(Tree(dir.path()), before);
  }
}

// The rename in flight on the placeholder way, as a stopped run marked it:
// only a placeholder that holds the run's token is its own. An empty file
// or another's placeholder at the new name may be what the stopped run
// left before its token: both names stay, and every run says so.
TEST(StoppedPlaceholder, OnlyOneWithTheRunsTokenIsTheRunsOwn) {
  struct Row {
    const char* label;
    std::map<std::string, std::string> files;  // in the folder
    std::map<std::string, std::string> after;
    std::vector<std::string> told;
    bool sideStays = false;
  };
  const StoppedOwner owner;
  const std::string ours = PlaceholderOf(owner.token), other = PlaceholderOf("fedcba9876543210");
  const std::string maybe = ": " + MaybeLeftByAStop().message();
  const std::string taken = ": " + std::make_error_code(std::errc::file_exists).message();
  const std::vector<Row> rows = {
      {"an empty file at the new name",
       {{"x (1)", "one"}, {"x (001)", ""}},
       {{"x (1)", "one"}, {"x (001)", ""}},
       {"x (1) -> x (001)" + maybe},
       true},
      {"a placeholder with another token",
       {{"x (1)", "one"}, {"x (001)", other}},
       {{"x (1)", "one"}, {"x (001)", other}},
       {"x (1) -> x (001)" + maybe},
       true},
      {"another program's file at the new name",
       {{"x (1)", "one"}, {"x (001)", "theirs"}},
       {{"x (1)", "one"}, {"x (001)", "theirs"}},
       {"x (1) -> x (001)" + taken}},
      {"its placeholder, the file still there: the rename is finished",
       {{"x (1)", "one"}, {"x (001)", ours}},
       {{"x (001)", "one"}},
       {"x (1) -> x (001)"}},
      {"its placeholder, the file gone: the placeholder goes", {{"x (001)", ours}}, {}, {}},
      {"its placeholder, a folder at the old name now: the placeholder goes",
       {{"x (1)", "<folder>"}, {"x (001)", ours}},
       {{"x (1)", "<folder>"}},
       {}},
      {"renamed before the stop", {{"x (001)", "one"}}, {{"x (001)", "one"}}, {"x (1) -> x (001)"}},
      {"an empty file renamed before the stop", {{"x (001)", ""}}, {{"x (001)", ""}}, {"x (1) -> x (001)"}},
      {"nothing made yet", {{"x (1)", "one"}}, {{"x (001)", "one"}}, {"x (1) -> x (001)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempFolder dir;
    MakeStoppedSide(dir.path(), kSide, owner);
    MarkFlight(dir.path(), kSide, 3, 2, "x (001)");
    for (const auto& [name, content] : row.files) {
      if (content == "<folder>") fs::create_directory(dir / name);
      else dir.Write(name, content);
    }
    const PassReport preview = RunPass(dir.path(), 3, {}, PassMode::Preview);
    Seen seen;
    const PassReport pass = RunPass(dir.path(), 3, seen.Observer());
    EXPECT_EQ(Described(preview), Described(pass));
    EXPECT_EQ(seen.lines, row.told);
    EXPECT_EQ(Files(dir), row.after);
    EXPECT_EQ(HasSideFolder(dir), row.sideStays);
    if (row.sideStays) {
      // Said again by every run, until the user has chosen.
      EXPECT_EQ(Told(RunPass(dir.path(), 3)), Told(pass));
      fs::remove(dir / "x (001)");
      const PassReport chosen = RunPass(dir.path(), 3);
      EXPECT_TRUE(chosen.Failures.empty()) << Described(chosen);
      EXPECT_EQ(Files(dir), (std::map<std::string, std::string>{{"x (001)", "one"}}));
      EXPECT_FALSE(HasSideFolder(dir));
    }
  }
}

// Which way a rename left half done goes: the way of the run at hand. An
// undo after a stopped pass takes its rename in flight back, whether the
// pass had claimed the new name only (the claim goes) or made the rename
// (taken back as the undo's first step, told as the undo's own); a pass
// finishes it. On both ways, with records that lack that rename.
TEST(StoppedFlight, TheRunAtHandDecidesWhichWayItGoes) {
  struct Row {
    const char* label;
    std::function<void(const TempFolder&, const StoppedOwner&)> left;
    std::vector<std::string> undoTold;
  };
  const std::vector<Row> rows = {
      {"claimed its new name (placeholder way)",
       [](const TempFolder& dir, const StoppedOwner& o) {
         MarkFlight(dir.path(), kSide, 3, 2, "x (001)");
         dir.Write("x (1)", "one");
         dir.Write("x (001)", PlaceholderOf(o.token));
       },
       {}},
      {"made the rename (placeholder way)",
       [](const TempFolder& dir, const StoppedOwner&) {
         MarkFlight(dir.path(), kSide, 3, 2, "x (001)");
         dir.Write("x (001)", "one");
       },
       {"x (001) -> x (1)"}},
      {"set the file aside (link way)",
       [](const TempFolder& dir, const StoppedOwner&) { dir.Write(kSide + "/x (1)", "one"); },
       {}},
      {"linked it to its new name (link way)",
       [](const TempFolder& dir, const StoppedOwner&) {
         dir.Write(kSide + "/x (1)", "one");
         fs::create_hard_link(dir / (kSide + "/x (1)"), dir / "x (001)");
       },
       {"x (001) -> x (1)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    for (const bool undo : {false, true}) {
      SCOPED_TRACE(undo ? "then an undo" : "then a pass");
      TempFolder dir;
      const StoppedOwner owner;
      MakeStoppedSide(dir.path(), kSide, owner);
      row.left(dir, owner);
      dir.Write("y (001)", "two");  // renamed and recorded before the stop
      const UndoSteps steps = {{"y (001)", "y (1)"}};
      auto run = [&](const RenameObserver& onEach, PassMode mode) {
        return undo ? RunUndo(PathOf(dir), steps, onEach, mode) : RunPass(dir.path(), 3, onEach, mode);
      };
      const PassReport preview = run({}, PassMode::Preview);
      Seen seen;
      const PassReport report = run(seen.Observer(), PassMode::Rename);
      EXPECT_EQ(Described(preview), Described(report));
      EXPECT_TRUE(report.Failures.empty()) << Described(report);
      EXPECT_FALSE(HasSideFolder(dir));
      if (undo) {
        std::vector<std::string> told = row.undoTold;
        told.push_back("y (001) -> y (1)");
        EXPECT_EQ(seen.lines, told);
        EXPECT_EQ(Files(dir), (std::map<std::string, std::string>{{"x (1)", "one"}, {"y (1)", "two"}}));
      } else {
        EXPECT_EQ(Files(dir), (std::map<std::string, std::string>{{"x (001)", "one"}, {"y (001)", "two"}}));
      }
    }
  }
}

// A mark is read strictly, as this program spells the renames it makes: a
// mark that puts in anything but zeros, or names no padding, or is spelled
// otherwise, is no mark, even in the run's own side folder; nothing of the
// folder's is renamed by it, and it goes with the side folder.
TEST(StoppedFlight, AMarkIsReadStrictly) {
  const StoppedOwner owner;
  const std::vector<std::string> marks = {"P0.4/old-report.pdf", "P0.1/.report.pdf", "P03.2/x (001)", "P3.02/x (001)",
                                          "P3.2/x (abc)", "P+3.2/x (001)", "P3.0/x (1)", "Q3.2/x (001)"};
  for (const std::string& mark : marks) {
    SCOPED_TRACE(mark);
    TempFolder dir;
    const std::string side = MakeStoppedSide(dir.path(), kSide, owner);
    fs::create_directories(side + "/" + kSide + "/" + mark);
    const std::string newName = fs::path(mark).filename().string();
    dir.Write(newName, PlaceholderOf(owner.token));
    for (const char* n : {"report.pdf", "x ()", "x (1)", "x (0001)"}) dir.Write(n, n);
    const auto before = Files(dir);
    const PassReport pass = PreviewThenPass(dir.path(), 0);
    EXPECT_TRUE(pass.Failures.empty()) << Described(pass);
    EXPECT_EQ(Files(dir), before);
    EXPECT_FALSE(HasSideFolder(dir));
  }
}

// The name a mark gives may hold anything by now: it is looked at before
// it is opened, and only a plain file is. A FIFO there shows it: a writer
// waiting for a reader goes on only once somebody opens it.
TEST(StoppedFlight, ANameAMarkGivesIsOpenedOnlyAsAPlainFile) {
  TempFolder dir;
  const StoppedOwner owner;
  MakeStoppedSide(dir.path(), kSide, owner);
  MarkFlight(dir.path(), kSide, 3, 2, "x (001)");
  dir.Write("x (1)", "one");
  ASSERT_EQ(::mkfifo((dir / "x (001)").c_str(), 0600), 0);
  std::atomic<bool> ours{false}, openedBeforeUs{false};
  std::atomic<pid_t> writerId{0};
  std::thread writer([&] {
    writerId = static_cast<pid_t>(::syscall(SYS_gettid));
    const int fd = ::open((dir / "x (001)").c_str(), O_WRONLY);
    openedBeforeUs = !ours;
    if (fd >= 0) ::close(fd);
  });
  // Only a writer already waiting in its open can show that the pass opened
  // the FIFO: until the kernel shows it there, the pass waits.
  const auto waitingInOpen = [&] {
    std::string call;
    std::ifstream("/proc/self/task/" + std::to_string(writerId.load()) + "/syscall") >> call;
    return writerId.load() != 0 && call == std::to_string(SYS_openat);
  };
  for (int tries = 0; !waitingInOpen() && tries < 500; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(waitingInOpen());
  const PassReport pass = PreviewThenPass(dir.path(), 3);
  ours = true;
  const int reader = ::open((dir / "x (001)").c_str(), O_RDONLY | O_NONBLOCK);
  writer.join();
  ::close(reader);
  EXPECT_FALSE(openedBeforeUs);
  const std::error_code taken = std::make_error_code(std::errc::file_exists);
  EXPECT_EQ(Told(pass), (std::vector<std::string>{Line("x (1)", "x (001)", taken)}));
}

// A file a stopped run set aside on the link way: its side name goes only
// where the very file is under a name in the folder; a second name
// anywhere else (a hard-link backup) proves nothing, and the file goes
// back to its old name.
TEST(StoppedLinkWay, ASideNameGoesOnlyWhereTheFileIsInTheFolder) {
  struct Row {
    const char* label;
    std::string secondName;  // "" for none; else relative to the folder, or "backup"
    std::vector<std::string> told;
  };
  const std::vector<Row> rows = {
      {"one name only: it goes back, then is renamed", "", {"x (1) -> x (001)"}},
      {"a second name outside the folder", "backup", {"x (1) -> x (001)"}},
      {"linked to its new name: told", "x (001)", {"x (1) -> x (001)"}},
      {"back under its old name already", "x (1)", {"x (1) -> x (001)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempFolder dir, backup;
    const std::string side = MakeStoppedSide(dir.path(), kSide, StoppedOwner{});
    std::ofstream(side + "/x (1)") << "one";
    if (row.secondName == "backup") fs::create_hard_link(side + "/x (1)", backup / "x (1)");
    else if (!row.secondName.empty()) fs::create_hard_link(side + "/x (1)", dir / row.secondName);
    const PassReport preview = RunPass(dir.path(), 3, {}, PassMode::Preview);
    Seen seen;
    const PassReport pass = RunPass(dir.path(), 3, seen.Observer());
    EXPECT_EQ(Described(preview), Described(pass));
    EXPECT_EQ(seen.lines, row.told);
    EXPECT_EQ(Tree(dir.path()), (std::map<std::string, std::string>{{"x (001)", "one"}}));
  }
}

// A stopped undo: a marked rename onto its placeholder that never came,
// beside a file that waits in the side folder because its old name was
// taken again. The undo run again finishes that rename as the one step it
// stands for, and its preview says so; later runs no longer tell of it,
// but still of the file that waits.
TEST(StoppedUndo, ItsHalfDoneRenameStandsForOneStepAndIsToldOnce) {
  TempFolder dir;
  const StoppedOwner owner;
  const std::string side = MakeStoppedSide(dir.path(), kSide, owner);
  fs::create_directories(side + "/" + kSide + "/P3-2/a (1)");
  dir.Write(kSide + "/z (1)", "waits");
  dir.Write("z (1)", "newcomer");
  dir.Write("a (001)", "the file");
  dir.Write("a (1)", PlaceholderOf(owner.token));
  // A stream of three runs on one name: a pass, its undo, a pass again.
  const UndoSteps steps = {{"a (001)", "a (1)"}, {"a (1)", "a (001)"}, {"a (001)", "a (1)"}};

  const PassReport preview = RunUndo(PathOf(dir), steps, {}, PassMode::Preview);
  Seen seen;
  const PassReport undo = RunUndo(PathOf(dir), steps, seen.Observer());
  EXPECT_EQ(Described(preview), Described(undo));
  EXPECT_EQ(seen.lines, (std::vector<std::string>{Line(kSide + "/z (1)", "z (1)", WaitsForItsName()),
                                                  "a (001) -> a (1)", "a (1) -> a (001)", "a (001) -> a (1)"}));
  EXPECT_EQ(dir.Read("a (1)"), "the file");
  EXPECT_FALSE(fs::exists(dir / "a (001)"));
  for (int run = 0; run < 2; ++run) {
    const PassReport pass = RunPass(dir.path(), 0);
    EXPECT_EQ(pass.Renamed, 0u) << Described(pass);
    EXPECT_EQ(Told(pass), (std::vector<std::string>{Line(kSide + "/z (1)", "z (1)", WaitsForItsName())}));
  }
  EXPECT_EQ(dir.Read(kSide + "/z (1)"), "waits");
}

// The kernel refuses the no-replace flag, as FUSE file systems and NTFS do.
int RefusedFlag(int, const char*, int, const char*, unsigned) { return errno = EINVAL, -1; }

// The seam: the kernel refuses the no-replace flag in the test's folder,
// so every rename there goes through a side folder; on request links are
// refused too (the placeholder way), and calls in the side folder fail.
class ThroughASideFolder : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    calls_.renameat2 = RefusedFlag;
    calls_.linkat = [this](int a, const char* b, int c, const char* d, int f) {
      if (noLinks) return errno = EPERM, -1;
      if (linkError != 0 && calls_.InFolder(c)) return errno = linkError, -1;
      return ::linkat(a, b, c, d, f);
    };
    calls_.unlinkat = [this](int a, const char* b, int f) {
      if (sideUnlinkError != 0 && !calls_.InFolder(a) && f == 0 && std::string(b) != "a" && std::string(b) != "b")
        return errno = sideUnlinkError, -1;
      // The side folder itself, as the last step of taking it away.
      if (sideRemoveError != 0 && calls_.InFolder(a) && (f & AT_REMOVEDIR) && std::string(b).rfind(".nullvor-", 0) == 0)
        return errno = sideRemoveError, -1;
      return ::unlinkat(a, b, f);
    };
    calls_.openat = [this](int a, const char* b, int f, mode_t m) {
      if (placeholderError != 0 && (f & O_EXCL) && calls_.InFolder(a) && std::string(b).find('/') == std::string::npos)
        return errno = placeholderError, -1;
      return ::openat(a, b, f, m);
    };
    calls_.flock = [this](int fd, int op) {
      if (op == (LOCK_EX | LOCK_NB) && !calls_.InFolder(fd) && beforeSideLock) std::exchange(beforeSideLock, nullptr)();
      return ::flock(fd, op);
    };
    calls_.mkdirat = [this](int a, const char* b, mode_t m) {
      if (std::string(b) == "beat" && onBeat) onBeat();
      return ::mkdirat(a, b, m);
    };
  }
  void TearDown() override { posix::LivenessTimes() = {}; }
  std::vector<std::string> SideFolders() const {
    std::vector<std::string> found;
    for (const std::string& n : dir_.Names())
      if (n.rfind(".nullvor-", 0) == 0) found.push_back(n);
    return found;
  }
  TempFolder dir_;
  FakeCalls calls_{dir_.path()};
  bool noLinks = GetParam();
  int sideUnlinkError = 0, sideRemoveError = 0, linkError = 0, placeholderError = 0;
  // Runs right before the side folder's lock is taken, and before each beat.
  std::function<void()> beforeSideLock, onBeat;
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

// No other run sees a side folder before its lock is held: one that starts
// in the moment between the owner file's write and the lock waits, then
// finds it at work, touches nothing of it and says nothing; the first run
// goes on undisturbed.
TEST_P(ThroughASideFolder, NoOtherRunSeesItBeforeItIsLocked) {
  for (const char* n : {"a (1)", "b (1)", "c (1)"}) dir_.Write(n, n);
  int toldByOther[2] = {-1, -1};
  pid_t other = -1;
  beforeSideLock = [&] {
    ASSERT_EQ(::pipe(toldByOther), 0);
    other = ::fork();
    if (other == 0) {
      const PassReport second = RunPass(dir_.path(), 0);
      const std::string described = Described(second);
      if (::write(toldByOther[1], described.data(), described.size()) < 0) ::_exit(3);
      ::_exit(0);
    }
    ::close(toldByOther[1]);
    // Long enough for the other run to have judged, were it let in.
    struct pollfd done {
      toldByOther[0], POLLIN, 0
    };
    ::poll(&done, 1, 1000);
  };
  const PassReport first = RunPass(dir_.path(), 3);
  ASSERT_GT(other, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  std::string described;
  char buffer[4096];
  for (ssize_t n; (n = ::read(toldByOther[0], buffer, sizeof buffer)) > 0;)
    described.append(buffer, static_cast<std::size_t>(n));
  ::close(toldByOther[0]);
  EXPECT_EQ(described, "list error: Success; renamed 0\n");
  EXPECT_EQ(first.Renamed, 3u);
  EXPECT_TRUE(first.Failures.empty()) << Described(first);
  EXPECT_EQ(dir_.Names(), (std::set<std::string>{"a (001)", "b (001)", "c (001)"}));
}

// A live run keeps its side folder changing, however long it waits between
// renames (here its observer, as a pipe nobody reads): the beat a run on
// another machine reads.
TEST_P(ThroughASideFolder, ALiveRunBeatsWhileItWaits) {
  posix::LivenessTimes().beatEvery = std::chrono::seconds(1);
  dir_.Write("a (1)", "a");
  dir_.Write("b (1)", "b");
  std::mutex m;
  std::condition_variable beaten;
  int beats = 0;
  onBeat = [&] {
    const std::lock_guard<std::mutex> lock(m);
    ++beats;
    beaten.notify_all();
  };
  bool waited = false;
  const PassReport pass = RunPass(dir_.path(), 3, [&](const RenameEvent&) {
    std::unique_lock<std::mutex> lock(m);
    if (!waited) waited = beaten.wait_for(lock, std::chrono::seconds(10), [&] { return beats >= 2; });
    return true;
  });
  EXPECT_TRUE(waited) << "no beat while the run waited";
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
        if (moved) fs::rename(dir_ / side, elsewhere / "moved-1");
        else fs::remove_all(dir_ / side);
      }
      return true;
    });
    EXPECT_EQ(pass.Renamed, 3u) << Described(pass);
    EXPECT_TRUE(pass.Failures.empty()) << Described(pass);
    EXPECT_EQ(dir_.Names(), (std::set<std::string>{"a (001)", "b (001)", "c (001)"}));
    EXPECT_TRUE(elsewhere.Names().empty());
    for (const std::string& n : dir_.Names()) fs::remove(dir_ / n);
  }
}

// A removal that fails at the end of a rename: the run says what it left
// and fails; the next run tells the rename again, and an undo of both
// records takes it back once.
TEST_P(ThroughASideFolder, WhatARunCannotTakeAwayItSays) {
  dir_.Write("x (1)", "one");
  sideUnlinkError = EROFS;
  testing::Renamed renamed;
  const PassReport pass = RunPass(dir_.path(), 3, renamed.Observer());
  EXPECT_EQ(pass.Renamed, 1u);
  ASSERT_EQ(pass.Failures.size(), 1u) << Described(pass);
  EXPECT_EQ(pass.Failures[0].Error, LeftBehind());
  EXPECT_EQ(pass.Failures[0].Name.rfind(".nullvor-", 0), 0u);
  sideUnlinkError = 0;
  const PassReport next = RunPass(dir_.path(), 3, renamed.Observer());
  EXPECT_TRUE(next.Failures.empty()) << Described(next);
  EXPECT_TRUE(SideFolders().empty());
  EXPECT_EQ(dir_.Names(), std::set<std::string>{"x (001)"});
  const PassReport undo = RunUndo(PathOf(dir_), renamed.Steps());
  EXPECT_EQ(undo.Renamed, 1u);
  EXPECT_TRUE(undo.Failures.empty()) << Described(undo);
  EXPECT_EQ(dir_.Read("x (1)"), "one");
}

// The same for a stopped run's side folder the next run settles: where it
// cannot be taken away, that run says so; what is left of it then (its
// owner file gone before it) no run can prove, and each names it.
TEST_P(ThroughASideFolder, AStoppedRunsSideFolderThatStaysIsNamed) {
  MakeStoppedSide(dir_.path(), kSide, StoppedOwner{});
  sideRemoveError = EIO;
  const PassReport pass = RunPass(dir_.path(), 3);
  EXPECT_EQ(Told(pass), (std::vector<std::string>{Line(kSide, kSide, LeftBehind())}));
  sideRemoveError = 0;
  for (int run = 0; run < 2; ++run) {
    const PassReport next = RunPass(dir_.path(), 3);
    EXPECT_EQ(Told(next), (std::vector<std::string>{Line(kSide, kSide, EmptyLeftover())}));
  }
  EXPECT_EQ(SideFolders(), std::vector<std::string>{kSide});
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

// What depends on who runs is seen only as another user: root, which CI
// is, passes every permission check. This binary runs its hidden test as
// nobody, where the kernel refuses the no-replace flag, over each folder
// under the one named, and leaves what each run named beside it.
const char kAsNobodyFolders[] = "NULLVOR_SIDE_AS_NOBODY";

TEST(SideFoldersAsNobody, DISABLED_EachFolder) {
  const char* parent = std::getenv(kAsNobodyFolders);
  if (parent == nullptr) GTEST_SKIP() << "run by the tests of SideFolderOfAnotherUser";
  FakeCalls calls(parent);
  calls.renameat2 = RefusedFlag;
  for (const auto& e : fs::directory_iterator(parent)) {
    if (!e.is_directory()) continue;
    const std::string folder = e.path().string();
    const PassReport preview = RunPass(folder, 3, {}, PassMode::Preview);
    const PassReport pass = RunPass(folder, 3);
    std::ofstream told(folder + ".told");
    if (Described(preview) != Described(pass)) told << "preview: " << Described(preview);
    for (const std::string& line : Told(pass)) told << line << "\n";
  }
}

class SideFolderOfAnotherUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "not installed: setpriv";
    Own(parent_.path(), 0755);
  }
  static void Own(const std::string& path, mode_t mode, uid_t who = kNobody) {
    ASSERT_EQ(::chown(path.c_str(), who, who), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }
  std::string Folder(const std::string& name) {
    std::string folder = parent_ / name;
    fs::create_directory(folder);
    Own(folder, 0755);
    return folder;
  }
  std::string ToldAsNobody(const std::string& folder) const {
    std::ifstream in(folder + ".told");
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void RunAsNobody() {
    ASSERT_TRUE(testing::PassesAsNobody("SideFoldersAsNobody.DISABLED_EachFolder", kAsNobodyFolders,
                                        parent_.path()));
  }
  static constexpr uid_t kNobody = 65534;
  TempFolder parent_;
};

// Another user's side folder is never obeyed, whatever it says; what it
// may hold of the user's is named, and where it cannot even be read, the
// folder. The user's own is settled; another's file never goes aside where
// its owner could not reach it, nor is linked against the kernel's rule.
TEST_F(SideFolderOfAnotherUser, IsNamedNeverObeyed) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::vector<std::string> told;
    std::map<std::string, std::string> after;  // the folder's files then
  };
  const auto rootsStopped = [&](mode_t mode) {
    return [mode](const std::string& folder) {
      const std::string side = MakeStoppedSide(folder, kSide, StoppedOwner{});
      std::ofstream(side + "/z (1)") << "waits";
      Own(side + "/z (1)", 0644);
      ASSERT_EQ(::chmod(side.c_str(), mode), 0);
    };
  };
  const std::vector<Case> cases = {
      {"stopped run of root, unreadable", rootsStopped(0700), {Line(kSide, kSide, FolderUnreadable())}, {}},
      {"stopped run of root, readable", rootsStopped(0755), {Line(kSide + "/z (1)", "z (1)", OfAnotherUser())}, {}},
      {"stopped run of nobody",
       [](const std::string& folder) {
         const std::string side = MakeStoppedSide(folder, kSide, StoppedOwner{});
         std::ofstream(side + "/z (1)") << "waits";
         ASSERT_EQ(std::system(("chown -R 65534:65534 '" + side + "'").c_str()), 0);
       },
       {},
       {{"z (001)", "waits"}}},
      {"a file of a third user, which nobody may rename but not link",
       [](const std::string& folder) {
         std::ofstream(folder + "/theirs (1)") << "theirs";
         Own(folder + "/theirs (1)", 0644, 65533);
       },
       {},
       {{"theirs (001)", "theirs"}}},
  };
  std::map<std::string, std::map<std::string, std::string>> before;
  for (const Case& c : cases) {
    const std::string folder = Folder(c.name);
    c.make(folder);
    before[c.name] = Tree(folder);
  }
  RunAsNobody();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string told;
    for (const std::string& line : c.told) told += line + "\n";
    EXPECT_EQ(ToldAsNobody(parent_ / c.name), told);
    if (c.after.empty()) {
      EXPECT_EQ(Tree(parent_ / c.name), before[c.name]);
    } else {
      std::map<std::string, std::string> files;
      for (const auto& e : fs::directory_iterator(parent_ / c.name))
        files[e.path().filename().string()] = ReadFile(e.path());
      EXPECT_EQ(files, c.after);
    }
  }
}

// Root's pass in a user's folder, stopped dead at each of its calls: the
// user's file is never where the user cannot reach it, and whatever root's
// run left, the user's next run names; root's next run settles it.
TEST_F(SideFolderOfAnotherUser, RootsRunStoppedInAUsersFolderHidesNothingFromThem) {
  int stops = 0;
  for (int call = 1;; ++call) {
    const std::string folder = Folder(std::to_string(call));
    std::ofstream(folder + "/f (1)") << "f";
    Own(folder + "/f (1)", 0644);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FakeCalls calls(folder);
      calls.renameat2 = RefusedFlag;
      testing::StopAt(call);
      RunPass(folder, 3);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 0) break;
    stops = call;
  }
  ASSERT_GT(stops, 5);
  RunAsNobody();
  FakeCalls calls(parent_.path());
  calls.renameat2 = RefusedFlag;
  for (int call = 1; call <= stops; ++call) {
    SCOPED_TRACE("root's run stopped at call " + std::to_string(call));
    const std::string folder = parent_ / std::to_string(call);
    const std::string told = ToldAsNobody(folder);
    bool inFolder = false, rootsSide = false;
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(".nullvor-", 0) == 0) {
        rootsSide = true;
        EXPECT_NE(told.find(name + " -> " + name + ": " + FolderUnreadable().message()), std::string::npos) << told;
      } else if (e.is_regular_file() && ReadFile(e.path()) == "f") {
        inFolder = true;
      }
    }
    EXPECT_TRUE(inFolder) << told;
    if (!rootsSide) {
      EXPECT_EQ(told.find(".nullvor-"), std::string::npos) << told;
    }
    // What no run can prove, root's too, stays named.
    const PassReport settled = RunPass(folder, 3);
    for (const RenameFailure& f : settled.Failures)
      EXPECT_TRUE(f.Error == EmptyLeftover() || f.Error == MaybeLeftByAStop()) << Described(settled);
    if (settled.Failures.empty()) {
      EXPECT_EQ(ReadFile(folder + "/f (001)"), "f");
    }
  }
}

// A side folder forged by another user who may write the folder (a shared
// one, 1777), with this machine's ids, a mark and a placeholder holding
// its token: root's preview and pass move nothing of root's by it, on a
// file system that takes the flag as on one that does not.
TEST_F(SideFolderOfAnotherUser, AForgedOneMovesNothing) {
  const std::string shared = parent_ / "shared";
  fs::create_directory(shared);
  Own(shared, 01777, 0);
  std::ofstream(shared + "/report.pdf") << "root's report";
  // Made by nobody, in the shared folder.
  TempFolder forge;
  Own(forge.path(), 0755);
  StoppedOwner forged;
  forged.token = "beefbeefbeefbeef";
  for (const auto& [side, mark] :
       {std::pair{".nullvor-beef", "P0.4/old-report.pdf"}, {".nullvor-bee0", "P0.1/.report.pdf"}}) {
    const std::string marks = forge / (std::string(side) + "/" + side);
    fs::create_directories(marks + "/" + mark);
    std::ofstream(marks + "/owner") << forged.Text(shared);
    std::ofstream(forge / fs::path(mark).filename().string()) << PlaceholderOf(forged.token);
  }
  ASSERT_EQ(std::system(("chown -R 65534:65534 '" + forge.path() + "' && setpriv --reuid=65534 --regid=65534 "
                                                                   "--clear-groups find '" +
                         forge.path() + "' -mindepth 1 -maxdepth 1 -exec cp -a {} '" +
                         shared + "' ';'")
                            .c_str()),
            0);
  const auto before = Tree(shared);
  const std::vector<std::string> told = {Line(".nullvor-bee0", ".nullvor-bee0", FolderOfAnotherUser()),
                                         Line(".nullvor-beef", ".nullvor-beef", FolderOfAnotherUser())};
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "the flag refused" : "the flag taken");
    FakeCalls calls(shared);
    if (refused) calls.renameat2 = RefusedFlag;
    const PassReport pass = PreviewThenPass(shared, 3);
    std::vector<std::string> lines = Told(pass);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, told);
    EXPECT_EQ(Tree(shared), before);
  }
}

// Where the boot cannot be read (a sandbox without /proc), a run's owner
// file says so, and its side folder is judged as another machine's: named
// while it may still work, settled once it is idle; never taken for nobody's.
TEST(SideFolderOwner, ARunWithoutABootIdIsJudgedAsAnotherMachines) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  TempFolder dir, unread;
  dir.Write("z (1)", "waits");
  // In a child: no boot id, and stopped dead right after the file went aside.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::ofstream empty(unread / "boot_id");
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount((unread / "boot_id").c_str(), "/proc/sys/kernel/random/boot_id", nullptr, MS_BIND, nullptr) != 0)
      ::_exit(2);
    FakeCalls calls(dir.path());
    calls.renameat2 = RefusedFlag;
    calls.linkat = [&calls](int from, const char* a, int to, const char* b, int flags) -> int {
      if (calls.InFolder(to)) ::_exit(9);
      return ::linkat(from, a, to, b, flags);
    };
    RunPass(dir.path(), 3);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 9) << "no mount namespace here";
  std::string side;
  for (const std::string& n : dir.Names())
    if (n.rfind(".nullvor-", 0) == 0) side = n;
  ASSERT_FALSE(side.empty());
  EXPECT_NE(dir.Read(side + "/" + side + "/owner").find("\nboot -\n"), std::string::npos);
  EXPECT_EQ(Told(PreviewThenPass(dir.path(), 3)),
            (std::vector<std::string>{Line(side + "/z (1)", "z (1)", OfAnotherRun())}));
  Untouched(dir / side, minutes(11), minutes(11));
  const PassReport settled = PreviewThenPass(dir.path(), 3);
  EXPECT_TRUE(settled.Failures.empty()) << Described(settled);
  EXPECT_EQ(Tree(dir.path()), (std::map<std::string, std::string>{{"z (001)", "waits"}}));
}

// Two machines on one share: a run on the first, slow (it waits between
// two renames, as one whose output nobody reads), and the next run on the
// second, which sees the first's side folder through a mount of its own,
// where the first's lock does not show, and a run of another machine in it.
// Past the idle limit it must still find the live run at work, by the beat
// the share's own server stamps, and leave its side folder alone; the first
// run ends as if the second had never looked.
TEST(SideFolderOnTwoMachines, ALiveRunIsNeverTakenForStopped) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  std::string whyNot;
  auto mount = testing::FuseMount::Make(
      {"sshfs", "sshfs /usr/sbin/sshd ssh-keygen shuf", testing::Way::Placeholder, 0, false}, whyNot);
  if (!mount) GTEST_SKIP() << whyNot;
  const std::string other = mount->SecondView();
  ASSERT_FALSE(other.empty());
  for (const char* n : {"a (1)", "b (1)", "c (1)"}) mount->Write(n, n);
  posix::LivenessTimes() = {std::chrono::seconds(2), std::chrono::seconds(1)};
  int goOn[2], firstDone[2];
  ASSERT_EQ(::pipe(goOn), 0);
  ASSERT_EQ(::pipe(firstDone), 0);
  // Another machine: its own machine and boot ids, made here, where they
  // are also taken away; the child ends without unwinding.
  TempFolder ids;
  std::ofstream(ids / "machine-id") << testing::kOtherMachine << "\n";
  std::ofstream(ids / "boot_id") << testing::kOtherBoot << "\n";
  const pid_t first = ::fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount((ids / "machine-id").c_str(), "/etc/machine-id", nullptr, MS_BIND, nullptr) != 0 ||
        ::mount((ids / "boot_id").c_str(), "/proc/sys/kernel/random/boot_id", nullptr, MS_BIND, nullptr) != 0)
      ::_exit(2);
    bool waited = false;
    const PassReport pass = RunPass(mount->dir(), 3, [&](const RenameEvent&) {
      if (!std::exchange(waited, true)) {
        char c = 0;
        if (::write(firstDone[1], "1", 1) != 1 || ::read(goOn[0], &c, 1) != 1) ::_exit(3);
      }
      return true;
    });
    ::_exit(pass.Renamed == 3 && pass.Failures.empty() ? 0 : 1);
  }
  char c = 0;
  ASSERT_EQ(::read(firstDone[0], &c, 1), 1);
  std::string side;
  for (const auto& e : fs::directory_iterator(other))
    if (e.path().filename().string().rfind(".nullvor-", 0) == 0) side = e.path().filename().string();
  ASSERT_FALSE(side.empty());
  // Well past the idle limit, while the first run waits.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const PassReport second = RunPass(other, 0);
  EXPECT_TRUE(second.Failures.empty()) << Described(second);
  EXPECT_TRUE(fs::exists(other + "/" + side + "/" + side + "/owner"));
  ASSERT_EQ(::write(goOn[1], "1", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  posix::LivenessTimes() = {};
  EXPECT_EQ(mount->Names(), (std::set<std::string>{"a (001)", "b (001)", "c (001)"}));
}

INSTANTIATE_TEST_SUITE_P(Ways, ThroughASideFolder, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "placeholder" : "link"; });

}  // namespace
}  // namespace nullvor
