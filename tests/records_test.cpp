// Records read back for an undo: what a pass wrote is taken back last
// first; anything else renames nothing and names its record.
#include "records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nullvor {
namespace {

#ifdef _WIN32
const std::string kA = "C:\\Fotos\\", kB = "\\\\server\\share\\Scans\\", kOtherSystem = "/home/a/Fotos/";
const std::string kNotHere = ", keinen vollständigen Pfad unter Windows";
#else
const std::string kA = "/home/a/Fotos/", kB = "/media/stick/Scans/", kOtherSystem = "C:\\Fotos\\";
const std::string kNotHere = ", keinen vollständigen Pfad unter Linux";
#endif
const Quoting kQuoting{Shell::Posix, true};

std::string Record(const std::string& from, const std::string& to, const std::string& reason = "") {
  return from + '\0' + to + '\0' + reason + '\0';
}

using Steps = std::vector<std::pair<std::string, std::string>>;

Steps StepsOf(const UndoFolder& f) {
  Steps steps;
  for (std::size_t i = 0; i < f.Steps.Count(); ++i) steps.emplace_back(f.Steps.Name(i), f.Steps.OldName(i));
  return steps;
}

TEST(Records, ARunIsTakenBackLastFirstFolderByFolder) {
  // Two passes, the second with more digits, over two folders; one file
  // kept its name, and the name bytes are no text.
  const std::string stream = Record(kA + "x (1)", kA + "x (001)") + Record(kB + "\xff (2)", kB + "\xff (02)") +
                             Record(kA + "y (1)", kA + "y (001)", "existiert bereits") +
                             Record(kA + "x (001)", kA + "x (00001)");
  const UndoPlan plan = PlanUndo(stream, kQuoting);
  ASSERT_EQ(plan.BadRecord, 0u) << plan.Why;
  ASSERT_EQ(plan.Folders.size(), 2u);
  EXPECT_EQ(plan.Folders[0].Path, kA);
  EXPECT_EQ(StepsOf(plan.Folders[0]), (Steps{{"x (00001)", "x (001)"}, {"x (001)", "x (1)"}}));
  EXPECT_EQ(plan.Folders[1].Path, kB);
  EXPECT_EQ(StepsOf(plan.Folders[1]), (Steps{{"\xff (02)", "\xff (2)"}}));

  // An undo's own records take the undo back: the pass again.
  const UndoPlan again = PlanUndo(Record(kA + "x (001)", kA + "x (1)"), kQuoting);
  ASSERT_EQ(again.Folders.size(), 1u);
  EXPECT_EQ(StepsOf(again.Folders[0]), (Steps{{"x (1)", "x (001)"}}));

  EXPECT_TRUE(PlanUndo("", kQuoting).Folders.empty());
}

TEST(Records, AStreamThatIsNoPassOfThisSystemIsRefusedWhole) {
  const std::string good = Record(kA + "x (1)", kA + "x (001)");
  struct Row {
    const char* label;
    std::string stream;
    std::size_t bad;
    std::string why;
  };
  const std::vector<Row> rows = {
      {"no record at all", "f (001)\nf (002)\n", 1, "ist unvollständig: der Datenstrom endet mitten darin"},
      {"records after the end", good + std::string(64, '\0') + good, 2, "folgt auf das Ende der Datensätze"},
      {"another system's path", good + Record(kOtherSystem + "y (1)", kOtherSystem + "y (001)"), 2, kNotHere},
      {"a relative path", Record("Fotos" + std::string(1, kPathSeparator) + "y (1)", kA + "y (001)"), 1,
       kNotHere},
      {"two folders", Record(kA + "y (1)", kB + "y (001)"), 1, "nennt alten und neuen Pfad in zwei Ordnern"},
      {"a folder, no file", Record(kA, kA + "(001)"), 1, ", keine Datei"},
      {"names not padded", Record(kA + "passwd", kA + "passwd (1)"), 1,
       "nennt „passwd“ und 'passwd (1)', die sich nicht nur in Nullen vor der Zahl unterscheiden"},
      {"another number", Record(kA + "y (1)", kA + "y (002)"), 1, "die sich nicht nur in Nullen"},
      {"the same name", Record(kA + "y (001)", kA + "y (001)"), 1, "die sich nicht nur in Nullen"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const UndoPlan plan = PlanUndo(row.stream, kQuoting);
    EXPECT_EQ(plan.BadRecord, row.bad);
    EXPECT_NE(plan.Why.find(row.why), std::string::npos) << plan.Why;
    EXPECT_TRUE(plan.Folders.empty());
  }
}

// A record cut by a kill, at every byte of it, after whole ones: the
// records before it are taken back, and it is the rename in flight, its
// file looked for in the folder, unless it holds a reason (the file kept
// its name) or too little to find the file by.
TEST(Records, ALastRecordCutAnywhereIsTheRenameInFlight) {
  using Known = UndoSteps::Known;
  const std::string before = Record(kA + "x (1)", kA + "x (001)") + Record(kA + "y (1)", kA + "y (001)", "Grund");
  for (const std::string& reason : std::vector<std::string>{"", "Eine Datei existiert bereits"}) {
    const std::string last = Record(kA + "z (1)", kA + "z (001)", reason);
    for (std::size_t cut = 1; cut <= last.size(); ++cut) {
      SCOPED_TRACE("cut after byte " + std::to_string(cut) + " of " + std::to_string(last.size()));
      const UndoPlan plan = PlanUndo(before + last.substr(0, cut), kQuoting);
      ASSERT_EQ(plan.BadRecord, 0u) << plan.Why;
      ASSERT_EQ(plan.Folders.size(), 1u);
      const UndoSteps& steps = plan.Folders[0].Steps;
      ASSERT_GE(steps.Count(), 1u);
      EXPECT_EQ(steps.Name(steps.Count() - 1), "x (001)");
      const std::size_t oldEnd = kA.size() + 5, newEnd = oldEnd + 1 + kA.size() + 7;
      if (cut <= oldEnd) {
        EXPECT_EQ(plan.CutRecord, 3u);
        EXPECT_EQ(steps.Count(), 1u);
      } else if (cut == last.size() && !reason.empty()) {
        EXPECT_EQ(steps.Count(), 1u);  // it kept its name
      } else if (cut > newEnd + 1 && !reason.empty()) {
        EXPECT_EQ(steps.Count(), 1u);  // a reason begun: it kept its name
      } else {
        ASSERT_EQ(steps.Count(), 2u);
        EXPECT_EQ(steps.OldName(0), "z (1)");
        const Known known = cut == last.size() ? Known::Whole : cut <= newEnd ? Known::NameCut
                                                                              : Known::InFlight;
        EXPECT_EQ(steps.What(0), known);
        const std::string newName = "z (001)";
        const std::size_t cutNew = cut - (oldEnd + 1);
        if (known == Known::NameCut)
          EXPECT_EQ(steps.Name(0), newName.substr(0, cutNew > kA.size() ? cutNew - kA.size() : 0));
        else
          EXPECT_EQ(steps.Name(0), newName);
      }
    }
  }
}

// What a file written through a mapping leaves when its writer is killed:
// the room after its records is zeros, and a record being stored shows
// nothing of itself but what follows its first byte. The last record may
// then have had its reason to come: it is the rename in flight.
TEST(Records, TheRoomAfterTheRecordsEndsThem) {
  using Known = UndoSteps::Known;
  const std::string records = Record(kA + "x (1)", kA + "x (001)") + Record(kA + "y (1)", kA + "y (001)");
  const std::string next = Record(kA + "z (1)", kA + "z (001)");
  const std::string zeros(4096, '\0');
  struct Row {
    const char* label;
    std::string stream;
    Known lastKnown;
  };
  const std::vector<Row> rows = {
      {"cut to its records", records, Known::Whole},
      {"zeros after", records + zeros, Known::InFlight},
      {"a record's names half stored", records + '\0' + next.substr(1, 20) + zeros, Known::InFlight},
      {"a record's names all but stored", records + '\0' + next.substr(1, next.size() - 2) + zeros, Known::InFlight},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const UndoPlan plan = PlanUndo(row.stream, kQuoting);
    ASSERT_EQ(plan.BadRecord, 0u) << plan.Why;
    ASSERT_EQ(plan.Folders.size(), 1u);
    const UndoSteps& steps = plan.Folders[0].Steps;
    EXPECT_EQ(StepsOf(plan.Folders[0]), (Steps{{"y (001)", "y (1)"}, {"x (001)", "x (1)"}}));
    EXPECT_EQ(steps.What(0), row.lastKnown);
    EXPECT_EQ(steps.What(1), Known::Whole);
  }
  // Read in pieces of any size, the same.
  for (const std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
    SCOPED_TRACE("pieces of " + std::to_string(size));
    UndoPlanner planner(kQuoting);
    const std::string stream = records + zeros;
    for (std::size_t at = 0; at < stream.size(); at += size) planner.Feed(std::string_view(stream).substr(at, size));
    const UndoPlan plan = planner.Finish();
    ASSERT_EQ(plan.Folders.size(), 1u);
    EXPECT_EQ(StepsOf(plan.Folders[0]), (Steps{{"y (001)", "y (1)"}, {"x (001)", "x (1)"}}));
    EXPECT_EQ(plan.Folders[0].Steps.What(0), Known::InFlight);
  }
}

}  // namespace
}  // namespace nullvor
