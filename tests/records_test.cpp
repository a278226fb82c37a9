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
  for (const UndoStep& s : f.Steps) steps.emplace_back(s.Name, s.OldName);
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
  EXPECT_EQ(plan.Folders[0].Folder, kA);
  EXPECT_EQ(StepsOf(plan.Folders[0]), (Steps{{"x (00001)", "x (001)"}, {"x (001)", "x (1)"}}));
  EXPECT_EQ(plan.Folders[1].Folder, kB);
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
      {"cut off in a path", good + kA + "y (1)", 2, "ist unvollständig: der Datenstrom endet mitten darin"},
      {"cut off before the reason", good + kA + "y (1)" + '\0' + kA + "y (001)" + '\0', 2,
       "ist unvollständig: der Datenstrom endet mitten darin"},
      {"another system's path", good + Record(kOtherSystem + "y (1)", kOtherSystem + "y (001)"), 2, kNotHere},
      {"a relative path", Record("Fotos" + std::string(1, kPathSeparator) + "y (1)", kA + "y (001)"), 1,
       kNotHere},
      {"two folders", Record(kA + "y (1)", kB + "y (001)"), 1, "nennt alten und neuen Pfad in zwei Ordnern"},
      {"a folder, no file", Record(kA, kA + "(001)"), 1, ", keine Datei"},
      {"names not padded", Record(kA + "passwd", kA + "passwd (1)"), 1,
       "nennt „passwd“ und „'passwd (1)'“, die sich nicht nur in Nullen vor der Zahl unterscheiden"},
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

}  // namespace
}  // namespace nullvor
