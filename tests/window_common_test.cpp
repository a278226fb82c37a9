// What both windows decide alike: the digit field's rule, the folder a
// text means, where the chooser starts, the wording of the report, and
// reading a stored window description, including the program's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "chooser_rule.h"
#include "folder_text.h"
#include "form_description.h"
#include "report_text.h"
#include "spin_rule.h"

namespace nullvor {
namespace {

// A text counts only as one optional sign followed by ASCII digits; otherwise there is no value,
// which differs from the value 0. A number outside the bounds is clamped, not refused: with 0 to
// 100, "500" gives 100 and "-3" gives 0. The huge rows do not fit an int and must still end at the
// nearer bound, so the conversion may neither overflow nor fail on them.
TEST(SpinRule, TextGivesTheValuePulledIntoRange) {
  struct Row {
    const char* label;
    std::u16string text;
    std::optional<int> value;
  };
  const std::vector<Row> rows = {
      // clang-format off
      {"in range", u"42", 42},          {"zero", u"0", 0},
      {"leading zeros", u"007", 7},     {"plus sign", u"+7", 7},
      {"above range", u"500", 100},     {"below range", u"-3", 0},
      {"minus zero", u"-0", 0},         {"huge", u"99999999999999999999999", 100},
      {"huge negative", u"-99999999999999999999", 0},
      {"empty", u"", std::nullopt},     {"lone minus", u"-", std::nullopt},
      {"lone plus", u"+", std::nullopt}, {"two signs", u"+-5", std::nullopt},
      {"sign behind", u"5-", std::nullopt}, {"blank", u" 5", std::nullopt},
      {"letter", u"1a", std::nullopt},  {"Arabic-Indic digit", u"\u0663", std::nullopt},
      // clang-format on
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    EXPECT_EQ(SpinValue(r.text, 0, 100), r.value);
  }
}

// SpinTakes judges one character without its place: it takes "-" although SpinValue finds no value
// in "5-". Superscript two and the Arabic-Indic three are refused, so a Unicode-wide digit test
// would not do. SpinStep stays on the bound: 100 plus 1 is 100, and 0 minus 1 is 0.
TEST(SpinRule, TakesDigitsAndSignsOnlyAndStepsWithinRange) {
  for (char16_t c : std::u16string(u"0123456789+-")) EXPECT_TRUE(SpinTakes(c)) << static_cast<int>(c);
  for (char16_t c : std::u16string(u" a.,/:e\u00B2\u0663\t\b")) EXPECT_FALSE(SpinTakes(c)) << static_cast<int>(c);
  EXPECT_EQ(SpinStep(3, 1, 0, 100), 4);
  EXPECT_EQ(SpinStep(3, -1, 0, 100), 2);
  EXPECT_EQ(SpinStep(100, 1, 0, 100), 100);
  EXPECT_EQ(SpinStep(0, -1, 0, 100), 0);
}

TEST(FolderText, ATextMeansTheFolderItIsPastedFor) {
  struct Row {
    std::string text;
    char separator;
    std::string folder;  // with `refused`, the text named in the message
    bool refused = false;
  };
  const std::string home = "/home/anna";
  for (const Row& r : std::vector<Row>{
           // From a terminal or an editor: blanks, tabs and line breaks at the ends.
           {"/home/anna/Fotos\n", '/', "/home/anna/Fotos"},
           {" \t/home/anna/Fotos \r\n", '/', "/home/anna/Fotos"},
           {"C:\\Fotos\t", '\\', "C:\\Fotos"},
           {" C:\\Fotos", '\\', "C:\\Fotos"},
           {"/home/anna/Meine Fotos", '/', "/home/anna/Meine Fotos"},
           {" \n\t ", '/', ""},
           // One pair of quotes around the whole, as Explorer and ls give it.
           {"\"C:\\Meine Fotos\" ", '\\', "C:\\Meine Fotos"},
           {"\" C:\\Fotos \"", '\\', "C:\\Fotos"},
           {"'/home/anna/Meine Fotos'", '/', "/home/anna/Meine Fotos"},
           {"\"/a\" \"/b\"", '/', "\"/a\" \"/b\""},
           {"\"", '/', "\""},
           {"'/home/anna/Annas Fotos'\n", '/', "/home/anna/Annas Fotos"},
           // The home folder, where a shell gives it.
           {"~", '/', home},
           {"~/Fotos", '/', home + "/Fotos"},
           {" ~/Fotos\n", '/', home + "/Fotos"},
           {"~anna/Fotos", '/', "~anna/Fotos"},
           {"/x/~/Fotos", '/', "/x/~/Fotos"},
           {"~\\Fotos", '\\', "~\\Fotos"},
           // File addresses, as file managers and browsers copy folders.
           {"file:///home/anna/Meine%20Fotos", '/', "/home/anna/Meine Fotos"},
           {"file://localhost/home/anna/%C3%9Cbersicht%2a", '/', "/home/anna/Übersicht*"},
           {"FILE:///home/anna/x%25y", '/', "/home/anna/x%y"},
           {"'file:///home/anna/Fotos'\n", '/', "/home/anna/Fotos"},
           {"file:///C:/Users/anna/Meine%20Fotos", '\\', "C:\\Users\\anna\\Meine Fotos"},
           {"file://server/share/Fotos", '\\', "\\\\server\\share\\Fotos"},
           {"file://nas/home/anna", '/', "file://nas/home/anna", true},
           {"file:///home/anna/%zz", '/', "file:///home/anna/%zz", true},
           {"file:///home/anna/a%00b", '/', "file:///home/anna/a%00b", true},
           {"file:///home/anna/%4", '/', "file:///home/anna/%4", true},
           {"smb://nas/Fotos", '/', "smb://nas/Fotos", true},
           {"https://example.org/Fotos", '\\', "https://example.org/Fotos", true},
           // A drive is no scheme.
           {"C://Fotos", '\\', "C://Fotos"},
       }) {
    SCOPED_TRACE(r.text);
    const MeantFolder meant = FolderOfText(r.text, {r.separator, home});
    EXPECT_EQ(meant.folder, r.folder);
    // The error is set exactly for the refused rows, and the folder then holds the trimmed text
    // for the message. The German reason must be empty in just the other cases, so a new kind of
    // refusal also needs its wording.
    EXPECT_EQ(static_cast<bool>(meant.whyNot), r.refused);
    EXPECT_EQ(GermanFolderTextReason(meant.whyNot).empty(), !r.refused);
  }
}

#ifndef _WIN32
// This depends on the disk: a text that names an existing folder as it stands keeps its final
// blank. With a line break added, no such folder exists, so all blanks at the end go and "Fotos"
// comes out, although only "Fotos " was created.
TEST(FolderText, AFolderWhoseNameEndsInABlankIsTakenAsItIsWhereNamesMayEndSo) {
  const std::filesystem::path base = std::filesystem::temp_directory_path() / "nullvor-folder-text";
  // Clears what an earlier, broken-off run may have left; a leftover folder could change what
  // FolderOfText finds.
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base / "Fotos ");
  const std::string blank = (base / "Fotos ").string();
  EXPECT_EQ(FolderOfText(blank, {'/', ""}).folder, blank);
  EXPECT_EQ(FolderOfText(blank + "\n", {'/', ""}).folder, (base / "Fotos").string());
  std::filesystem::remove_all(base);
}
#endif

// Follows a refusal to the user: the folder and the error from FolderOfText go into a PassReport
// as they are, and ReportSummary words them like a folder that could not be read. The message
// quotes the address without the blank and the line break around it.
TEST(FolderText, AnAddressOfNoFolderHereIsSaidSo) {
  const MeantFolder meant = FolderOfText(" smb://nas/Fotos\n", {'/', ""});
  PassReport refused;
  refused.FolderText = meant.folder;
  refused.ListError = meant.whyNot;
  EXPECT_EQ(ReportSummary(refused),
            "Der Ordner „smb://nas/Fotos“ konnte nicht gelesen werden: Eine Adresse dieser Art führt zu keinem Ordner; "
            "nur file:// tut das.");
  refused.ListError = FolderOfText("file://nas/Fotos", {'/', ""}).whyNot;
  EXPECT_NE(ReportSummary(refused).find("auf einem anderen Rechner"), std::string::npos);
}

// At most one separator comes off, so two at the end leave one. A root keeps its own: "C:" without
// the backslash would mean the current folder of that drive, and "/" would become empty.
TEST(ChooserRule, OneSeparatorOffButBackOnADriveRoot) {
  struct Row {
    std::u16string accepted, start;
    char16_t separator;
  };
  for (const Row& r : std::vector<Row>{
           {u"C:\\Fotos", u"C:\\Fotos", u'\\'},
           {u"C:\\Fotos\\", u"C:\\Fotos", u'\\'},
           {u"C:\\Fotos\\\\", u"C:\\Fotos\\", u'\\'},
           {u"C:\\", u"C:\\", u'\\'},
           {u"\\\\server\\share\\", u"\\\\server\\share", u'\\'},
           {u"/home/a/", u"/home/a", u'/'},
           {u"/", u"/", u'/'},
       }) {
    // Narrows each UTF-16 unit to a char, which is enough for a trace because these paths are
    // ASCII.
    SCOPED_TRACE(std::string(r.accepted.begin(), r.accepted.end()));
    EXPECT_EQ(ChooserStartFolder(r.accepted, r.separator), r.start);
  }
}

// A folder is returned unchanged; for a file, the last name and the separator before it go. At a
// root the separator stays, so "C:\\x.txt" gives "C:\\" and "/x" gives "/". The caller tells which
// of the two was dropped, since the path alone cannot.
TEST(ChooserRule, ADroppedFileGivesItsFolder) {
  struct Row {
    std::u16string path;
    bool isFolder;
    std::u16string folder;
    char16_t separator;
  };
  for (const Row& r : std::initializer_list<Row>{
           {u"C:\\Fotos", true, u"C:\\Fotos", u'\\'},
           {u"C:\\Fotos\\Bild (1).jpg", false, u"C:\\Fotos", u'\\'},
           {u"C:\\x.txt", false, u"C:\\", u'\\'},
           {u"\\\\server\\share\\x.txt", false, u"\\\\server\\share", u'\\'},
           {u"/home/a/Bild (1).jpg", false, u"/home/a", u'/'},
           {u"/x", false, u"/", u'/'},
           {u"/home/a", true, u"/home/a", u'/'},
       }) {
    SCOPED_TRACE(std::string(r.path.begin(), r.path.end()));
    EXPECT_EQ(DroppedFolder(r.path, r.isFolder, r.separator), r.folder);
  }
}

TEST(ReportText, SaysWhatCouldNotBeDoneInGerman) {
  // The windows give a person's order of names; bytes stand in for it here.
  const NameOrder bytes = [](std::string_view a, std::string_view b) { return a < b; };
  const std::error_code exists = std::make_error_code(std::errc::file_exists);
  const std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
  PassReport allWell;
  allWell.FolderText = "/f/";
  allWell.Renamed = 5;
  // Without failures, a stop or a list error the summary is empty, even though 5 files were
  // renamed: success needs no words.
  EXPECT_EQ(ReportSummary(allWell), "");
  EXPECT_EQ(ReportDetails(allWell, 10, bytes), "");

  PassReport oneEach = allWell;
  oneEach.Renamed = 1;
  oneEach.Failures = {{"a (1).txt", "a (001).txt", exists}};
  // One file takes the singular in both sentences; the cases below cover none and several.
  EXPECT_EQ(ReportSummary(oneEach), "1 Datei wurde umbenannt.\n1 Datei konnte nicht umbenannt werden.");
  EXPECT_EQ(ReportDetails(oneEach, 10, bytes),
            "a (1).txt → a (001).txt: Eine Datei oder ein Ordner mit dem neuen Namen existiert bereits");

  PassReport several = allWell;
  several.Renamed = 0;
  // In the order given, not the listing's; cut after the first in that
  // order; a blank line between two entries.
  several.Failures = {{"c (3)", "c (003)", exists}, {"a (1)", "a (001)", exists}, {"b (2)", "b (002)", missing}};
  EXPECT_EQ(ReportSummary(several), "Keine Datei wurde umbenannt.\n3 Dateien konnten nicht umbenannt werden.");
  // The details are sorted before they are cut: the failures come as c, a, b, the limit of 2 keeps
  // a and b, and the last line counts the 3 - 2 = 1 left out. Cutting first would have shown c and
  // a.
  EXPECT_EQ(ReportDetails(several, 2, bytes),
            "a (1) → a (001): Eine Datei oder ein Ordner mit dem neuen Namen existiert bereits\n\n"
            "b (2) → b (002): Die Datei ist nicht mehr vorhanden\n\n"
            "… und 1 weitere.");
  // Names the order holds equal stay in the listing's order.
  const NameOrder none = [](std::string_view, std::string_view) { return false; };
  // This order calls no name smaller than another, so all are equal and "c (3)" must stay first. A
  // sort that is not stable could break this.
  EXPECT_EQ(ReportDetails(several, 3, none).substr(0, 5), "c (3)");

  PassReport stopped = allWell;
  stopped.Renamed = 40;
  stopped.Stopped = true;
  stopped.Done = 40;
  stopped.Total = 200;
  EXPECT_EQ(ReportSummary(stopped), "Abgebrochen nach 40 von 200 Dateien.\n40 Dateien wurden umbenannt.");
  stopped.Renamed = stopped.Done = 1473;
  stopped.Total = 12000;
  // Adds 1001 failures with empty names and no error, since only their number matters: it brings
  // the thousands separator into the last sentence.
  stopped.Failures.resize(1001);
  EXPECT_EQ(ReportSummary(stopped),
            "Abgebrochen nach 1.473 von 12.000 Dateien.\n1.473 Dateien wurden umbenannt.\n"
            "1.001 Dateien konnten nicht umbenannt werden.");
  const std::string cut = ReportDetails(stopped, 1, bytes);
  // Skips the single entry shown and the blank line after it, leaving the closing line: 1001
  // failures less 1 shown are 1.000 more.
  EXPECT_EQ(cut.substr(cut.find("\n\n") + 2), "… und 1.000 weitere.");
  // The noun follows the total, not the count done: 1 of 2 still takes the plural.
  EXPECT_EQ(ProgressText(0, 1), "0 von 1 Datei");
  EXPECT_EQ(ProgressText(1, 2), "1 von 2 Dateien");

  PassReport unreadable;
  unreadable.FolderText = "/fehlt/";
  unreadable.ListError = missing;
  EXPECT_EQ(ReportSummary(unreadable), "Der Ordner „/fehlt/“ konnte nicht gelesen werden: Der Ordner existiert nicht.");
  // A listing can fail after some files were renamed, so the error comes first and the count of
  // renamed files still follows it.
  unreadable.Renamed = 2;  // listed part way
  EXPECT_EQ(ReportSummary(unreadable),
            "Der Ordner „/fehlt/“ konnte nicht gelesen werden: Der Ordner existiert nicht.\n"
            "2 Dateien wurden umbenannt.");
}

// The description mixes both kinds of line break on purpose. In the caption a doubled quote is one
// quote, "#13#10" is a line break, and the "+" carries the text on to the next line. Character
// codes and the literal "ä" must end up alike in UTF-8: #228 becomes the bytes C3 A4, and #128512,
// beyond 16 bits, becomes four bytes.
TEST(FormDescription, ReadsObjectsPropertiesAndEveryKindOfValue) {
  std::string error;
  const std::optional<FormObject> form = ReadFormDescription(
      "object Form1: TForm1\n"
      "  Left = 465\r\n"
      "  Top = -2\n"
      "  BorderStyle = bsToolWindow\n"
      "  Caption = 'It''s'#13#10'gew'#228'hlt '+\n"
      "    'und gewählt'#128512\n"
      "  Font.Name = 'Segoe UI'\n"
      "  object Button1: TButton\n"
      "    OnClick = SelectDir\n"
      "    object Inner: TPanel\n"
      "    end\n"
      "  end\n"
      "  object Edit1: TEdit\n"
      "  end\n"
      "end\n",
      error);
  ASSERT_TRUE(form) << error;
  EXPECT_EQ(form->Name, "Form1");
  EXPECT_EQ(form->Class, "TForm1");
  EXPECT_EQ(form->Number("Left", 0), 465);
  EXPECT_EQ(form->Number("Top", 0), -2);
  // Number gives back its second argument when the property is absent or, as in the next check,
  // holds something other than a number; 7 occurs nowhere in the text, so it can only be that
  // default.
  EXPECT_EQ(form->Number("Width", 7), 7);
  EXPECT_EQ(form->Number("BorderStyle", 7), 7);  // a symbol is no number
  EXPECT_EQ(form->Symbol("BorderStyle"), "bsToolWindow");
  EXPECT_EQ(form->Text("Caption"), "It's\r\ngew\xC3\xA4hlt und gew\xC3\xA4hlt\xF0\x9F\x98\x80");
  EXPECT_EQ(form->Text("Font.Name"), "Segoe UI");
  // Only direct children count: Inner belongs to Button1, so the form has two children, not three.
  ASSERT_EQ(form->Children.size(), 2u);
  EXPECT_EQ(form->Children[0].Name, "Button1");
  EXPECT_EQ(form->Children[0].Symbol("OnClick"), "SelectDir");
  ASSERT_EQ(form->Children[0].Children.size(), 1u);
  EXPECT_EQ(form->Children[0].Children[0].Class, "TPanel");
  EXPECT_EQ(form->Children[1].Name, "Edit1");
}

TEST(FormDescription, RefusesBrokenTextAndSaysWhere) {
  struct Row {
    const char* label;
    std::string text;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"empty", "", "Zeile 1: ein Name fehlt"},
      {"no object", "Left = 1\n", "Zeile 1: „object“ erwartet, nicht „Left“"},
      {"no end", "object A: TA\n  Left = 1\n", "Zeile 3: „end“ fehlt zu „A“"},
      {"no colon", "object A TA\nend\n", "Zeile 1: „:“ nach dem Namen erwartet"},
      {"no equals", "object A: TA\n  Left 1\nend", "Zeile 2: „=“ nach „Left“ erwartet"},
      {"open string", "object A: TA\n  Caption = 'abc\nend", "Zeile 2: der Text endet nicht mit „'“"},
      {"bad code", "object A: TA\n\n  Caption = #\nend", "Zeile 3: „#“ braucht einen Zeichencode"},
      {"surrogate code", "object A: TA\n  Caption = #55296\nend", "Zeile 2: „#“ braucht einen Zeichencode"},
      {"dangling plus", "object A: TA\n  Caption = 'a' +\nend", "Zeile 3: Text erwartet"},
      {"huge number", "object A: TA\n  Left = 99999999999999\nend", "Zeile 2: die Zahl ist zu groß"},
      {"text after end", "object A: TA\nend\nobject B: TB\nend\n", "Zeile 3: nach dem letzten „end“ folgt noch Text"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    std::string error;
    EXPECT_FALSE(ReadFormDescription(r.text, error));
    EXPECT_EQ(error, r.error);
  }
}

// The Windows program's own description holds the window as it must be.
TEST(FormDescription, TheMainWindowAsDescribed) {
  // Read as binary so that the reader gets the stored bytes, line breaks included, on every
  // system.
  std::ifstream in(NULLVOR_MAIN_FORM, std::ios::binary);
  ASSERT_TRUE(in) << NULLVOR_MAIN_FORM;
  // The braces matter: with parentheses this line would declare a function instead of a string.
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string error;
  const std::optional<FormObject> form = ReadFormDescription(text, error);
  ASSERT_TRUE(form) << error;
  EXPECT_EQ(form->Name, "Form1");
  EXPECT_EQ(form->Class, "TForm1");
  EXPECT_EQ(form->Text("Caption"), "Dateien umbenennen");
  EXPECT_EQ(form->Symbol("BorderStyle"), "bsToolWindow");
  EXPECT_EQ(form->Number("Left", 0), 465);
  EXPECT_EQ(form->Number("Top", 0), 215);
  EXPECT_EQ(form->Number("ClientWidth", 0), 436);
  EXPECT_EQ(form->Number("Width", 0), 436);
  EXPECT_EQ(form->Number("ClientHeight", 0), 195);
  EXPECT_EQ(form->Number("Height", 0), 195);

  // In the number fields -1 stands for a property the description lacks, because the checks below
  // pass -1 as the default; an empty caption or onClick stands for a missing one likewise. A label
  // therefore has no tab order, and SpinEdit1 alone has a value, 3.
  struct Row {
    std::string name, kind;
    long long left, top, width, height;
    std::string caption, onClick;
    long long tabOrder, value;
  };
  const std::vector<Row> expected = {
      {"Edit1", "TEdit", 64, 16, 312, 28, "", "", 0, -1},
      {"Button1", "TButton", 384, 16, 40, 32, "...", "SelectDir", 1, -1},
      {"Label1", "TLabel", 8, 64, 76, 21, "Stellenzahl:", "", -1, -1},
      {"SpinEdit1", "TSpinEdit", 96, 57, 50, 28, "", "", 2, 3},
      {"Button2", "TButton", 232, 56, 128, 41, "Start", "Button2Click", 3, -1},
      {"Label2", "TLabel", 7, 20, 50, 21, "Ordner:", "", -1, -1},
      {"Label3", "TLabel", 9, 104, 403, 81,
       "Diese App bennent automatisch Dateien in einem gewählten\r\n"
       "Verzeichniss um, sodass eine von Klammern () umschlossene\r\n"
       "Zahl mit Nullen beginnt, falls erforderlich.\r\n"
       "Beispiel: Datei (1).dat --> Datei (001).dat",
       "", -1, -1},
      {"SelectDirectoryDialog1", "TSelectDirectoryDialog", -1, -1, -1, -1, "", "", -1, -1},
  };
  // Ends the test on a wrong count, since the loop indexes both lists by the same number.
  ASSERT_EQ(form->Children.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Row& e = expected[i];
    // Objects are matched by place, not by name, so moving one within the description fails here
    // even if its properties are unchanged.
    const FormObject& c = form->Children[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(c.Name, e.name);
    EXPECT_EQ(c.Class, e.kind);
    EXPECT_EQ(c.Number("Left", -1), e.left);
    EXPECT_EQ(c.Number("Top", -1), e.top);
    EXPECT_EQ(c.Number("Width", -1), e.width);
    EXPECT_EQ(c.Number("Height", -1), e.height);
    EXPECT_EQ(c.Text("Caption"), e.caption);
    EXPECT_EQ(c.Symbol("OnClick"), e.onClick);
    EXPECT_EQ(c.Number("TabOrder", -1), e.tabOrder);
    EXPECT_EQ(c.Number("Value", -1), e.value);
    if (e.kind == "TLabel") {
      EXPECT_EQ(c.Symbol("ParentColor"), "False");
      // Label1 and Label2 each name the field they describe, while Label3, the explanation, must
      // have no such link and gives an empty symbol.
      EXPECT_EQ(c.Symbol("FocusControl"), e.name == "Label1"   ? "SpinEdit1"
                                          : e.name == "Label2" ? "Edit1"
                                                               : "");
    }
    if (e.kind == "TSelectDirectoryDialog") {
      // Stricter than the -1 defaults above: it also fails on a property that the row has no
      // column for.
      EXPECT_TRUE(c.Properties.empty());
    }
  }
}

}  // namespace
}  // namespace nullvor
