// A pass or an undo stopped dead at each of its calls on each real file
// system, then another program acting, then the next run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "preview_then_pass.h"
#include "renaming_pass.h"
#include "stopped_run.h"
#include "stopping.h"
#include "on_file_systems.h"

namespace nullvor {
namespace {

using namespace nullvor::testing;  // the tests' own helpers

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

}  // namespace
}  // namespace nullvor
