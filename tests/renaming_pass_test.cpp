/*
 * Runs real passes, previews and undos in temporary folders and compares what lies on disk with
 * what the report says. A file from MakeFile is expected to hold the name it was made with, so
 * reading it later shows which file ended up under which name. The observer gets one event for
 * each name tried and can stop the pass by returning false. Listing order belongs to the file
 * system, so the tests compare sets or work out the order from the result.
 */
#include "renaming_pass.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "temp_folder.h"

namespace nullvor {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// A file name before the pass and after it for a given digit count. Where both are equal, the name
// must be kept.
struct RenameCase {
  std::string label;
  int digits;
  std::string name, expected;
};

// Zeros go in front of whatever stands before the last closing parenthesis until it has the wanted
// length, counted in characters: "-1" at three digits becomes "0-1", and "$1F" is long enough
// already. Without an opening parenthesis the text from the start of the name counts, so "12)
// Notiz.txt" becomes "012) Notiz.txt".
TEST(RunPass, RenamesEachNameAsTheRulesSay) {
  // 2147483648 is one more than a signed 32-bit integer holds; padded to 12 it must gain two zeros
  // and keep its ten digits.
  const std::vector<RenameCase> cases = {
      {"one digit", 3, "Datei (1).dat", "Datei (001).dat"},
      {"two digits", 3, "Datei (12).dat", "Datei (012).dat"},
      {"long enough", 3, "Datei (1234).dat", "Datei (1234).dat"},
      {"digit count zero", 0, "Datei (1).dat", "Datei (1).dat"},
      {"last parentheses", 3, "Foto (1) Kopie (2).jpg", "Foto (1) Kopie (002).jpg"},
      {"no parenthesis", 3, "Liste.txt", "Liste.txt"},
      {"not an integer", 3, "Bild (a).png", "Bild (a).png"},
      {"no opening parenthesis", 3, "12) Notiz.txt", "012) Notiz.txt"},
      {"sign", 3, "Datei (-1).dat", "Datei (0-1).dat"},
      {"mark", 3, "Datei (x1).dat", "Datei (0x1).dat"},
      {"blank", 3, "Datei ( 7).dat", "Datei (0 7).dat"},
      {"hex long enough", 3, "Datei ($1F).dat", "Datei ($1F).dat"},
      {"past 32 bits", 12, "Datei (2147483648).dat", "Datei (002147483648).dat"},
      {"hidden", 3, ".x (5).txt", ".x (005).txt"},
      {"not UTF-8", 3, "\xff\xfe (5)\x80", "\xff\xfe (005)\x80"},
      {"newline and tab", 3, "a\n\t(4)", "a\n\t(004)"},
      {"hundred digits", 100, "d (7)", "d (" + std::string(99, '0') + "7)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh folder for each case lets the name check cover the whole folder, so a stray extra
    // file would show.
    TempFolder dir;
    dir.MakeFile(c.name);
    const PassReport report = RunPass(dir.path(), c.digits);
    EXPECT_FALSE(report.ListError) << report.ListError.message();
    EXPECT_EQ(dir.Names(), std::set<std::string>{c.expected});
    EXPECT_EQ(dir.Read(c.expected), c.name);
    EXPECT_EQ(report.Failures.size(), 0u);
    // A name that needs no change counts neither as renamed nor as a failure.
    EXPECT_EQ(report.Renamed, c.name == c.expected ? 0u : 1u);
  }
}

// Regular files and links to files or to nothing are renamed; folders and links to folders are
// not, and nothing inside a subfolder is touched.
TEST(RunPass, TakesEveryKindOfFileButNoFolder) {
  TempFolder dir;
  dir.MakeFile("r (6).txt");
  // Renaming needs write access to the folder, not to the file, so a read-only file must go
  // through and keep its permissions.
  fs::permissions(dir / "r (6).txt", fs::perms::owner_read);
  fs::create_directory(dir / "Ordner (1)");
  dir.MakeFile("Ordner (1)/inner (1).txt");
  dir.MakeFile("target.txt");
  // The link targets are relative and resolve from the folder holding the link, so they stay valid
  // whatever the temporary folder is called.
  fs::create_directory_symlink("Ordner (1)", dir / "to folder (2)");
  fs::create_symlink("target.txt", dir / "to file (3)");
  fs::create_symlink("nowhere", dir / "dangling (4)");

  const PassReport report = RunPass(dir.path(), 3);

  EXPECT_FALSE(report.ListError);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"r (006).txt", "Ordner (1)", "target.txt",
                                                "to folder (2)", "to file (003)", "dangling (004)"}));
  EXPECT_EQ(dir.Read("r (006).txt"), "r (6).txt");
  EXPECT_EQ(fs::status(dir / "r (006).txt").permissions() & fs::perms::all, fs::perms::owner_read);
  EXPECT_EQ(dir.Read("Ordner (1)/inner (1).txt"), "Ordner (1)/inner (1).txt");
  // A link is renamed itself; what it points to stays.
  EXPECT_EQ(fs::read_symlink(dir / "to file (003)"), "target.txt");
  // read_symlink returns the stored target without following it, which is why it works for a link
  // to nothing.
  EXPECT_EQ(fs::read_symlink(dir / "dangling (004)"), "nowhere");
  // The read-only file, the link to a file and the dangling link.
  EXPECT_EQ(report.Renamed, 3u);
  EXPECT_EQ(report.Failures.size(), 0u);
}

// The name the pass gives its side folder on some file systems, on a
// folder of the user's: it is left as it is, and each file in it named.
TEST(RunPass, AFolderNamedLikeASideFolderIsTheUsers) {
  TempFolder dir;
  fs::create_directory(dir / ".nullvor-beef");
  dir.MakeFile(".nullvor-beef/a (1)");
  // Two names of one file, and below them a nested folder of the same name holding a record: a
  // layout that could pass for the pass's own work.
  fs::create_hard_link(dir / ".nullvor-beef/a (1)", dir / ".nullvor-beef/b (1)");
  fs::create_directory(dir / ".nullvor-beef/.nullvor-beef");
  dir.MakeFile(".nullvor-beef/.nullvor-beef/record");
  dir.MakeFile("c (1)");
  const PassReport report = RunPass(dir.path(), 3);
  // The foreign folder does not stop the pass; "c (1)" beside it is still renamed.
  EXPECT_EQ(report.Renamed, 1u);
  std::set<std::string> named;
  for (const RenameFailure& f : report.Failures) {
    EXPECT_EQ(f.Error, NotProvenOurs()) << f.Name;
    named.insert(f.Name);
  }
  // The failures give the path from the listed folder and name the two files directly inside. The
  // nested folder and its record are not among them.
  EXPECT_EQ(named, (std::set<std::string>{".nullvor-beef/a (1)", ".nullvor-beef/b (1)"}));
  EXPECT_EQ(dir.Names(), (std::set<std::string>{".nullvor-beef", "c (001)"}));
  std::set<std::string> inside;
  // Walks the whole tree, since Names() above shows just the top level and would miss a change
  // further down.
  for (const auto& e : fs::recursive_directory_iterator(dir / ".nullvor-beef"))
    inside.insert(fs::relative(e.path(), dir.path()).string());
  EXPECT_EQ(inside, (std::set<std::string>{".nullvor-beef/a (1)", ".nullvor-beef/b (1)", ".nullvor-beef/.nullvor-beef",
                                           ".nullvor-beef/.nullvor-beef/record"}));
}

// The target is taken once by a file and once by a folder. Either way the file keeps its name and
// content, and the failure carries the name it would have got.
TEST(RunPass, NeverReplacesAnExistingFile) {
  TempFolder dir;
  dir.Write("a (1).txt", "first");
  dir.Write("a (001).txt", "second");
  fs::create_directory(dir / "d (001)");
  dir.Write("d (1)", "beside a folder");

  const PassReport report = RunPass(dir.path(), 3);

  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a (1).txt", "a (001).txt", "d (001)", "d (1)"}));
  EXPECT_EQ(dir.Read("a (1).txt"), "first");
  EXPECT_EQ(dir.Read("a (001).txt"), "second");
  EXPECT_EQ(dir.Read("d (1)"), "beside a folder");
  EXPECT_EQ(report.Renamed, 0u);
  ASSERT_EQ(report.Failures.size(), 2u);
  for (const RenameFailure& failure : report.Failures) {
    SCOPED_TRACE(failure.Name);
    EXPECT_EQ(failure.Error, std::errc::file_exists);
    // The two failures may come in either order, so the first letter tells which target belongs to
    // which.
    EXPECT_EQ(failure.NewName, failure.Name[0] == 'a' ? "a (001).txt" : "d (001)");
  }
}

// "1" and "01" both pad to "001", so the second rename finds its target taken by the first, within
// the same pass.
TEST(RunPass, TwoNamesPaddingToOneTargetLoseNothing) {
  TempFolder dir;
  dir.MakeFile("b (1).txt");
  dir.MakeFile("b (01).txt");

  std::vector<std::pair<std::string, bool>> seen;  // name, renamed
  const PassReport report = RunPass(dir.path(), 3, [&](const RenameEvent& e) {
    EXPECT_EQ(e.NewName, "b (001).txt");
    // An event without an error is a rename that was made.
    seen.emplace_back(e.Name, !e.Error);
    return true;
  });

  const auto names = dir.Names();
  // Asserted, because the lines below rely on the target being there.
  ASSERT_EQ(names.size(), 2u);
  ASSERT_TRUE(names.count("b (001).txt"));
  // The content tells which file got the target; which one comes first is up to the file system.
  const std::string winner = dir.Read("b (001).txt");
  const std::string loser = winner == "b (1).txt" ? "b (01).txt" : "b (1).txt";
  EXPECT_TRUE(names.count(loser));
  EXPECT_EQ(dir.Read(loser), loser);
  // The first in listing order wins; the other is reported.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{winner, true}, {loser, false}}));
  EXPECT_EQ(report.Renamed, 1u);
  ASSERT_EQ(report.Failures.size(), 1u);
  EXPECT_EQ(report.Failures[0].Name, loser);
  EXPECT_EQ(report.Failures[0].Error, std::errc::file_exists);
}

// Padding one digit to ten adds nine bytes: 253 + 9 = 262, past the 255 bytes that common Linux
// file systems allow for a name.
TEST(RunPass, ReportsANameTooLongAndKeepsTheFile) {
  TempFolder dir;
  const std::string name = std::string(245, 'n') + " (1).txt";  // 253 bytes
  dir.MakeFile(name);

  const PassReport report = RunPass(dir.path(), 10);  // would be 262 bytes

  EXPECT_EQ(dir.Names(), std::set<std::string>{name});
  EXPECT_EQ(dir.Read(name), name);
  ASSERT_EQ(report.Failures.size(), 1u);
  EXPECT_EQ(report.Failures[0].Error, std::errc::filename_too_long);
  // The report carries the full name that was refused, not a shortened one.
  EXPECT_EQ(report.Failures[0].NewName.size(), 262u);
}

// A listing error leaves both counts empty: it is reported once for the folder, not as a failure
// of some file.
TEST(RunPass, ReportsAFolderThatCannotBeListed) {
  TempFolder dir;
  dir.MakeFile("x (1)");
  struct Row {
    std::string label, folder;
    std::errc expected;
  };
  for (const Row& row : {Row{"missing", dir / "missing", std::errc::no_such_file_or_directory},
                         Row{"a file", dir / "x (1)", std::errc::not_a_directory}}) {
    SCOPED_TRACE(row.label);
    const PassReport report = RunPass(row.folder, 3);
    // The separator is added even when the folder cannot be listed, so the text is set before or
    // apart from the listing.
    EXPECT_EQ(report.FolderText, row.folder + "/");
    EXPECT_EQ(report.ListError, row.expected);
    EXPECT_EQ(report.Renamed, 0u);
    EXPECT_TRUE(report.Failures.empty());
  }
  EXPECT_EQ(dir.Names(), std::set<std::string>{"x (1)"});
}

// An empty text must not be taken for the current folder.
TEST(RunPass, EmptyFolderTextDoesNothing) {
  TempFolder dir;
  dir.MakeFile("x (1)");
  const fs::path before = fs::current_path();
  // With the test folder as working directory, a pass that read "" as "here" would rename "x (1)"
  // and be noticed.
  fs::current_path(dir.path());
  const PassReport report = RunPass("", 3);
  // The working directory belongs to the whole process, so it is put back before the checks and
  // before the folder goes away.
  fs::current_path(before);

  EXPECT_TRUE(report.FolderText.empty());
  EXPECT_FALSE(report.ListError);
  EXPECT_EQ(report.Renamed, 0u);
  EXPECT_EQ(dir.Names(), std::set<std::string>{"x (1)"});
}

TEST(RunPass, AddsTheSeparatorOnceAndASecondPassRenamesNothing) {
  TempFolder dir;
  for (int i = 1; i <= 20; ++i) dir.MakeFile("Datei (" + std::to_string(i) + ").dat");

  const PassReport first = RunPass(dir.path(), 3);
  EXPECT_EQ(first.FolderText, dir.path() + "/");
  EXPECT_EQ(first.Renamed, 20u);

  // Now the folder is given with its slash, and the text must still end in just one.
  const PassReport second = RunPass(dir.path() + "/", 3);
  EXPECT_EQ(second.FolderText, dir.path() + "/");
  EXPECT_EQ(second.Renamed, 0u);
  EXPECT_TRUE(second.Failures.empty());
  for (int i = 1; i <= 20; ++i) {
    // The longest name here, "Datei (020).dat", has 15 characters and fits with room to spare.
    char expected[32];
    std::snprintf(expected, sizeof expected, "Datei (%03d).dat", i);
    EXPECT_EQ(dir.Read(expected), "Datei (" + std::to_string(i) + ").dat");
  }
}

// The folder mixes names that succeed with several ways to fail: a target held by a file, a
// folder, a second name of the same file or a dangling link, and a name that grows too long. The
// preview has to foresee each of them without renaming.
TEST(RunPass, PreviewAgreesWithThePassAndChangesNothing) {
  TempFolder dir;
  for (const std::string name : {"Datei (1).dat", "Datei (12).dat", "Liste.txt", "a (1).txt",
                                 "a (001).txt", "b (1)", "b (01)", "c (5)", "\xff (3)"})
    dir.MakeFile(name);
  std::filesystem::create_directory(dir / "c (005)");
  dir.MakeFile(std::string(250, 'n') + " (1)");  // 254 bytes; padded, 256
  dir.MakeFile("h (1)");                         // two names of one file, the user's own: both stay
  // POSIX rename does nothing and reports success when both names belong to one file, so this case
  // could easily be miscounted as renamed.
  std::filesystem::create_hard_link(dir / "h (1)", dir / "h (001)");
  dir.MakeFile("s (1)");  // the name is held by a link to nothing
  // A check that follows links would call this name free, although it is taken.
  std::filesystem::create_symlink("nowhere", dir / "s (001)");

  using Seen = std::vector<std::tuple<std::string, std::string, std::error_code>>;
  // Both modes go through the same observer, so the two lists can differ only by what the mode
  // does.
  auto run = [&](PassMode mode, Seen& seen) {
    return RunPass(
        dir.path(), 3, [&](const RenameEvent& e) {
          seen.emplace_back(e.Name, e.NewName, e.Error);
          return true;
        },
        mode);
  };
  const auto before = dir.Names();
  Seen previewed, done;
  // The preview has to come first; after the pass the old names are gone.
  const PassReport preview = run(PassMode::Preview, previewed);
  EXPECT_EQ(dir.Names(), before);
  const PassReport pass = run(PassMode::Rename, done);

  // Compares order, names and errors together, so the preview must also try the names in the order
  // the pass does.
  EXPECT_EQ(previewed, done);
  EXPECT_EQ(preview.Renamed, pass.Renamed);
  EXPECT_EQ(preview.Failures.size(), pass.Failures.size());
  EXPECT_EQ(pass.Renamed, 4u);          // both Datei, one b, the \xff one
  EXPECT_EQ(pass.Failures.size(), 6u);  // a (1), the other b, c (5), the long one, h (1), s (1)
}

// Done counts listed entries, Total is the size of the whole listing, and events come for the
// names to rename alone.
TEST(RunPass, ProgressCountsTheListingOnce) {
  struct Row {
    const char* label;
    bool others;  // names that keep theirs and a folder, between the files
  };
  for (const PassMode mode : {PassMode::Preview, PassMode::Rename}) {
    for (const Row& row : {Row{"only files to rename", false}, Row{"with names that keep theirs", true}}) {
      SCOPED_TRACE(std::string(row.label) + (mode == PassMode::Preview ? ", preview" : ", pass"));
      TempFolder dir;
      for (int i = 1; i <= 5; ++i) dir.MakeFile("f (" + std::to_string(i) + ")");
      if (row.others) {
        dir.MakeFile("Liste.txt");
        dir.MakeFile("g (123)");
        fs::create_directory(dir / "Ordner (1)");
      }
      std::vector<std::size_t> done;
      const PassReport report = RunPass(
          dir.path(), 3, [&](const RenameEvent& e) {
            // Five files, plus "Liste.txt", "g (123)" and the folder in the second row: entries
            // that are never renamed still count.
            EXPECT_EQ(e.Total, row.others ? 8u : 5u);
            EXPECT_GE(e.Done, 1u);
            EXPECT_LE(e.Done, e.Total);
            // Done must grow with each event but may jump by more than one, where entries that
            // keep their names lie between two files.
            EXPECT_GT(e.Done, done.empty() ? 0u : done.back());
            done.push_back(e.Done);
            return true;
          },
          mode);
      EXPECT_EQ(done.size(), 5u);
      if (!row.others) {
        EXPECT_EQ(done.back(), report.Total);  // every name is one to rename
      }
      // Holds even if the last entries listed needed no rename and so raised no event.
      EXPECT_EQ(report.Done, report.Total);
    }
  }
}

// Stopping leaves a folder that is partly done, with no file lost or doubled, and a later pass
// finishes the rest.
TEST(RunPass, ObserverStopsItBetweenTwoRenames) {
  TempFolder dir;
  for (int i = 1; i <= 10; ++i) dir.MakeFile("f (" + std::to_string(i) + ")");
  dir.MakeFile("Liste.txt");
  std::size_t seen = 0;
  // The observer returns true three times and false at the fourth event. That rename is already
  // made when it is asked, hence four renamed and not three.
  const PassReport report = RunPass(dir.path(), 3, [&](const RenameEvent&) { return ++seen < 4; });

  EXPECT_TRUE(report.Stopped);
  EXPECT_EQ(seen, 4u);
  EXPECT_EQ(report.Renamed, 4u);
  EXPECT_EQ(report.Total, 11u);
  // "Liste.txt" may be listed among the first files, so Done can be 4 or 5; it stays below 11
  // because six files are still waiting.
  EXPECT_GE(report.Done, 4u);
  EXPECT_LT(report.Done, 11u);
  // Every file is there once, under its old name or its new one.
  std::size_t renamed = 0;
  for (int i = 1; i <= 10; ++i) {
    const std::string old = "f (" + std::to_string(i) + ")";
    // Two zeros for 1 to 9 and one for 10, which gives "f (001)" and "f (010)".
    const std::string padded = "f (" + std::string(i < 10 ? 2 : 1, '0') + std::to_string(i) + ")";
    const bool isNew = dir.Read(padded) == old, isOld = dir.Read(old) == old;
    // The content has to be found under exactly one of the two names: both would mean a copy,
    // neither a loss.
    EXPECT_NE(isNew, isOld) << old;
    renamed += isNew;
  }
  EXPECT_EQ(renamed, 4u);

  const PassReport whole = RunPass(dir.path(), 3, [](const RenameEvent&) { return true; });
  EXPECT_FALSE(whole.Stopped);
  // The four names from the first run are long enough by now, which leaves 10 - 4 = 6.
  EXPECT_EQ(whole.Renamed, 6u);
  EXPECT_EQ(whole.Done, whole.Total);
}

// The record of the rename a run was killed in, its outcome unwritten (or
// its new name cut off): the file goes back where it is under its new
// name; where there is none (the rename never came), nothing happens and
// nothing is said. A name cut off is found as the one name that pads the
// old one and begins so, never guessed between two.
TEST(RunUndo, ARenameInFlightGoesBackOnlyWhereItsFileIs) {
  using Known = UndoSteps::Known;
  // The files present, one undo step and the outcome. The step's old name is "x (1)" throughout;
  // name is its new name as far as the record holds it. For "x (0" both "x (001)" and "x (0001)"
  // fit, so with both present neither is touched.
  struct Row {
    const char* label;
    std::vector<std::string> files;
    std::string name;
    Known known;
    std::set<std::string> after;
    std::size_t renamed, failed;
  };
  // clang-format off
  const std::vector<Row> rows = {
      {"made", {"x (001)"}, "x (001)", Known::InFlight, {"x (1)"}, 1, 0},
      {"never made", {"x (1)"}, "x (001)", Known::InFlight, {"x (1)"}, 0, 0},
      {"made, its old name taken since", {"x (001)", "x (1)"}, "x (001)", Known::InFlight, {"x (001)", "x (1)"},
       0, 1},
      {"its new name cut off, made", {"x (001)", "y (001)"}, "x (0", Known::NameCut, {"x (1)", "y (001)"}, 1, 0},
      {"its new name cut off, never made", {"x (1)"}, "x (0", Known::NameCut, {"x (1)"}, 0, 0},
      {"its new name cut off, two that fit", {"x (001)", "x (0001)"}, "x (0", Known::NameCut,
       {"x (001)", "x (0001)"}, 0, 0},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempFolder dir;
    for (const std::string& n : row.files) dir.MakeFile(n);
    UndoSteps steps;
    // The order is the name the file has now, then the one it goes back to.
    steps.Add(row.name, "x (1)", row.known);
    // canonical resolves links in the path of the temporary folder, so the text names the real
    // folder, ending in a slash.
    const std::string folder = fs::canonical(dir.path()).string() + "/";
    // Previewed before the undo for the same reason as with a pass: afterwards the file no longer
    // has the name the step looks for.
    const PassReport preview = RunUndo(folder, steps, {}, PassMode::Preview);
    const PassReport undo = RunUndo(folder, steps);
    EXPECT_EQ(preview.Renamed, undo.Renamed);
    EXPECT_EQ(preview.Failures.size(), undo.Failures.size());
    EXPECT_EQ(undo.Renamed, row.renamed);
    // A missing file is no failure; only the old name being taken counts as one here.
    EXPECT_EQ(undo.Failures.size(), row.failed);
    EXPECT_EQ(dir.Names(), row.after);
  }
}

}  // namespace
}  // namespace nullvor
