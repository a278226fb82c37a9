// The pass and the undo on each real file system (the mounts and which
// suite runs where: on_file_systems.h): the way each rename takes there,
// a user's own two names of one file, an undo, look-alike side folders, a
// full volume, a read-only mount, flagged files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "fake_calls.h"
#include "preview_then_pass.h"
#include "renaming_pass.h"
#include "stopped_run.h"
#include "on_file_systems.h"

namespace nullvor {
namespace {

using namespace nullvor::testing;  // the tests' own helpers

// Each rename takes the best way the file system offers, and none replaces.
TEST_P(OnFuse, PassTakesTheBestWayThereAndNeverReplaces) {
  const FuseMount& m = *mount_;
  m.Write("Datei (1).dat", "one");
  m.Write("Datei (2).dat", "two");
  m.Write("a (1).txt", "first");
  m.Write("a (001).txt", "second");
  // Which of the three ways each rename took, counted as the real calls
  // pass, in the folder only, not in the side folder the pass works through.
  int flagRenames = 0, linkRenames = 0, placeholders = 0;
  FakeCalls calls(m.dir());
  calls.renameat2 = [&](int a, const char* b, int c, const char* d, unsigned f) {
    const int r = calls.Real().renameat2(a, b, c, d, f);
    if (r == 0) ++flagRenames;
    return r;
  };
  calls.linkat = [&](int a, const char* b, int c, const char* d, int f) {
    const int r = calls.Real().linkat(a, b, c, d, f);
    if (r == 0 && calls.InFolder(c)) ++linkRenames;
    return r;
  };
  calls.openat = [&](int a, const char* b, int f, mode_t mode) {
    const int r = calls.Real().openat(a, b, f, mode);
    if (r >= 0 && (f & O_EXCL) && calls.InFolder(a) && std::strchr(b, '/') == nullptr) ++placeholders;
    return r;
  };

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

// A read-only mount refuses every rename, before it looks at any name.
// Remounted by the kernel's own mounts only.
class ReadOnlyOn : public OnFuse {};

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
class FlagsOn : public OnFuse {};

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

INSTANTIATE_TEST_SUITE_P(Mounts, OnFuse, ::testing::ValuesIn(MountsFor(kOnFuse)), NameOf);
INSTANTIATE_TEST_SUITE_P(Mounts, OnFuseWithLinks, ::testing::ValuesIn(MountsFor(kWithLinks)), NameOf);
INSTANTIATE_TEST_SUITE_P(Mounts, OnFuseWithoutLinks, ::testing::ValuesIn(MountsFor(kWithoutLinks)), NameOf);
INSTANTIATE_TEST_SUITE_P(Mounts, TwoNamesOn, ::testing::ValuesIn(MountsFor(kTwoNames)), NameOf);
INSTANTIATE_TEST_SUITE_P(Mounts, UndoOn, ::testing::ValuesIn(MountsFor(kUndo)), NameOf);
INSTANTIATE_TEST_SUITE_P(Mounts, LookalikesOn, ::testing::ValuesIn(MountsFor(kLookalikes)), NameOf);
INSTANTIATE_TEST_SUITE_P(Mounts, ReadOnlyOn, ::testing::ValuesIn(MountsFor(kReadOnly)), NameOf);
INSTANTIATE_TEST_SUITE_P(Mounts, FlagsOn, ::testing::ValuesIn(MountsFor(kFlags)), NameOf);

}  // namespace
}  // namespace nullvor
