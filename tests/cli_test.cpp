// nullvor-cli run as a process on real folders, as a script would run it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <iterator>
#include <sstream>
#include <thread>

#include "fuse_mount.h"
#include "temp_folder.h"

namespace {

using nullvor::testing::TempFolder;

struct CliRun {
  int status = -1;
  std::string out, err;
};

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs nullvor-cli with `args` in a UTF-8 locale, unless told another;
// stdout and stderr apart.
CliRun Cli(const std::vector<std::string>& args, const std::string& locale = "C.UTF-8") {
  static TempFolder capture;
  std::string command = "LC_ALL=" + locale + " " + Quoted(NULLVOR_CLI);
  for (const auto& a : args) command += " " + Quoted(a);
  command += " >" + Quoted(capture / "out") + " 2>" + Quoted(capture / "err") + " </dev/null";
  const int raw = std::system(command.c_str());
  CliRun r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = Slurp(capture / "out");
  r.err = Slurp(capture / "err");
  return r;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Cli, RenamesAndSaysWhat) {
  TempFolder dir;
  for (const std::string n : {"Datei (1).dat", "Datei (12).dat", "Datei (1234).dat", "Liste.txt"})
    dir.MakeFile(n);
  const std::string d = dir.path() + "/";

  const CliRun r = Cli({"-d", "3", dir.path()});

  EXPECT_EQ(r.status, 0) << r.err;
  auto out = Lines(r.out);
  std::sort(out.begin(), out.end());
  EXPECT_EQ(out, (std::vector<std::string>{"'" + d + "Datei (1).dat' -> '" + d + "Datei (001).dat'",
                                           "'" + d + "Datei (12).dat' -> '" + d + "Datei (012).dat'"}));
  // clang-format off
  EXPECT_EQ(r.err, "nullvor-cli: „" + dir.path() + "“: 2 Dateien umbenannt, 0 nicht.\n"
                   "nullvor-cli: „" + dir.path() + "“: die längste Zahl hat 4 Stellen, mehr als 3; richtig "
                   "sortiert sind alle Dateien erst mit -d 4 (oder -d auto).\n");
  // clang-format on
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"Datei (001).dat", "Datei (012).dat",
                                                "Datei (1234).dat", "Liste.txt"}));
  EXPECT_EQ(dir.Read("Datei (001).dat"), "Datei (1).dat");
}

TEST(Cli, PreviewAgreesLineForLineAndChangesNothing) {
  TempFolder dir;
  for (const std::string n : {"a (1).txt", "a (001).txt", "b (1)", "b (01)", "c (7)", "x (99)"})
    dir.MakeFile(n);
  std::filesystem::create_directory(dir / "c (007)");
  dir.MakeFile(std::string(250, 'n') + " (1)");
  const auto before = dir.Names();

  const CliRun preview = Cli({"--dry-run", dir.path()});
  EXPECT_EQ(dir.Names(), before);
  const CliRun pass = Cli({dir.path()});

  EXPECT_EQ(preview.status, 1);
  EXPECT_EQ(pass.status, 1);
  EXPECT_EQ(preview.out, pass.out);
  auto previewErr = Lines(preview.err), passErr = Lines(pass.err);
  ASSERT_FALSE(previewErr.empty());
  ASSERT_FALSE(passErr.empty());
  // All but the closing summary, which says "würden umbenannt" for a preview.
  EXPECT_EQ(previewErr.back(), "nullvor-cli: „" + dir.path() + "“: 2 Dateien würden umbenannt, 4 nicht.");
  EXPECT_EQ(passErr.back(), "nullvor-cli: „" + dir.path() + "“: 2 Dateien umbenannt, 4 nicht.");
  previewErr.pop_back();
  passErr.pop_back();
  EXPECT_EQ(previewErr, passErr);
  EXPECT_EQ(passErr.size(), 4u);
}

// The tool is there so that files sort: "auto" pads each folder to its
// longest number, and a count too small for the folder says which would do.
TEST(Cli, ADigitCountThatMakesTheFolderSort) {
  // Numbers of 1 to 5 digits; a text that is no number and a folder, never
  // renamed, carry longer ones that do not count.
  const std::vector<std::string> numbers = {"1", "22", "333", "4444", "55555"};
  const auto folderWith = [](const std::vector<std::string>& carried) {
    std::set<std::string> names = {"Bild (123456a).jpg", "Liste.txt", "Ordner (1234567)"};
    for (const std::string& n : carried) names.insert("Bild (" + n + ").jpg");
    return names;
  };
  const std::set<std::string> given = folderWith(numbers);
  const std::string autoSaid = " Stellenzahl 5, so lang ist die längste Zahl.";
  struct Row {
    std::string label;
    std::vector<std::string> options;
    std::string summary;                    // the folder's summary line after its name, or none
    int hintedDigits;                       // the count the hint names as too small, or 0 for no hint
    std::vector<std::string> numbersAfter;  // empty: the names stay as given
  };
  const std::vector<Row> rows = {
      // clang-format off
      {"auto", {"-d", "auto"}, "4 Dateien umbenannt, 0 nicht." + autoSaid, 0,
       {"00001", "00022", "00333", "04444", "55555"}},
      {"auto, long form", {"--digits=auto"}, "4 Dateien umbenannt, 0 nicht." + autoSaid, 0,
       {"00001", "00022", "00333", "04444", "55555"}},
      {"auto, preview", {"-n", "-d", "auto"}, "4 Dateien würden umbenannt, 0 nicht." + autoSaid, 0, {}},
      {"too small", {"-d", "3"}, "2 Dateien umbenannt, 0 nicht.", 3, {"001", "022", "333", "4444", "55555"}},
      {"too small by default, preview", {"-n"}, "2 Dateien würden umbenannt, 0 nicht.", 3, {}},
      {"too small, with records", {"-0", "-d", "4"}, "3 Dateien umbenannt, 0 nicht.", 4,
       {"0001", "0022", "0333", "4444", "55555"}},
      // clang-format on
      {"too small, quiet", {"-q", "-d", "3"}, "", 0, {"001", "022", "333", "4444", "55555"}},
      {"exact", {"-d", "5"}, "4 Dateien umbenannt, 0 nicht.", 0, {"00001", "00022", "00333", "04444", "55555"}},
      {"more than enough", {"-n", "-d", "6"}, "5 Dateien würden umbenannt, 0 nicht.", 0, {}},
      {"none asked for", {"-d", "0"}, "0 Dateien umbenannt, 0 nicht.", 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempFolder dir;
    for (const std::string& n : given) {
      if (n.rfind("Ordner", 0) == 0) std::filesystem::create_directory(dir / n);
      else dir.MakeFile(n);
    }
    std::vector<std::string> args = row.options;
    args.push_back(dir.path());
    const CliRun r = Cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> expected;
    const std::string said = "nullvor-cli: „" + dir.path() + "“: ";
    if (!row.summary.empty()) expected.push_back(said + row.summary);
    if (row.hintedDigits != 0)
      expected.push_back(said + "die längste Zahl hat 5 Stellen, mehr als " + std::to_string(row.hintedDigits) +
                         "; richtig sortiert sind alle Dateien erst mit -d 5 (oder -d auto).");
    EXPECT_EQ(Lines(r.err), expected);
    // Records hold files, nothing else.
    EXPECT_EQ(r.out.find("Stellen"), std::string::npos) << r.out;
    EXPECT_EQ(dir.Names(), row.numbersAfter.empty() ? given : folderWith(row.numbersAfter));
  }
}

// At the most digits there is no count to suggest: the hint would name
// the very count given.
TEST(Cli, AtTheMostDigitsNoHintNamesThemAgain) {
  TempFolder dir;
  dir.MakeFile("x (1).dat");
  dir.MakeFile("y (" + std::string(100, '0') + "7).dat");  // 101 digits, a number of 64 bits
  const CliRun r = Cli({"-n", "-d", "100", dir.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Lines(r.err),
            std::vector<std::string>{"nullvor-cli: „" + dir.path() + "“: 1 Datei würde umbenannt, 0 nicht."});
}

TEST(Cli, AutoWithNoNumbersOrNoFolder) {
  TempFolder dir;
  dir.MakeFile("Liste.txt");
  const CliRun none = Cli({"-d", "auto", dir.path()});
  EXPECT_EQ(none.status, 0);
  // clang-format off
  EXPECT_EQ(none.err, "nullvor-cli: „" + dir.path() + "“: 0 Dateien umbenannt, 0 nicht. Stellenzahl 0, so lang ist "
                      "die längste Zahl.\n");
  // clang-format on
  // A number text longer than any count allowed: as many as allowed.
  TempFolder zeros;
  zeros.MakeFile("z (" + std::string(150, '0') + "7)");
  zeros.MakeFile("z (8)");
  const CliRun most = Cli({"-n", "-d", "auto", zeros.path()});
  EXPECT_EQ(most.status, 0);
  // clang-format off
  EXPECT_EQ(Lines(most.err).back(), "nullvor-cli: „" + zeros.path() + "“: 1 Datei würde umbenannt, 0 nicht. "
                                    "Stellenzahl 100, die größte erlaubte; die längste Zahl hat 151 Stellen.");
  // clang-format on
  // A folder that cannot be read is told once, by the pass.
  const CliRun missing = Cli({"-d", "auto", dir / "fehlt"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(Lines(missing.err).size(), 1u) << missing.err;
  EXPECT_NE(missing.err.find("Der Ordner existiert nicht"), std::string::npos) << missing.err;
}

TEST(Cli, ExitStatus) {
  TempFolder dir;
  dir.MakeFile("x (1)");
  TempFolder clash, empty;
  clash.MakeFile("y (1)");
  clash.MakeFile("y (001)");
  struct Row {
    std::string label;
    std::vector<std::string> args;
    int status;
    std::string errHas;
  };
  const std::vector<Row> rows = {
      {"one would be renamed", {"-n", dir.path()}, 0, "1 Datei würde umbenannt, 0 nicht."},
      {"all renamed", {dir.path()}, 0, "1 Datei umbenannt"},
      {"nothing to do", {dir.path()}, 0, "0 Dateien umbenannt"},
      {"one kept its name", {clash.path()}, 1, "existiert bereits"},
      {"digits at the most", {"-d", "100", empty.path()}, 0, "0 Dateien umbenannt"},
      {"digits too large", {"-d", "101", dir.path()}, 2, "ungültige Stellenzahl „101“"},
      {"digits that paint the terminal",
       {"-d", "\x1b[31mRED", dir.path()},
       2,
       "ungültige Stellenzahl $'\\033''[31mRED'"},
      {"an option that paints it", {"--\x1b[31m", dir.path()}, 2, "unbekannte Option '--'$'\\033''[31m'"},
      {"digits not a number", {"--digits", "3x", dir.path()}, 2, "ungültige Stellenzahl „3x“"},
      {"digits negative", {"-d", "-1", dir.path()}, 2, "ungültige Stellenzahl „-1“"},
      {"digits neither a number nor auto", {"-d", "Auto", dir.path()}, 2, "erlaubt sind 0 bis 100 und auto"},
      {"digits missing", {dir.path(), "-d"}, 2, "braucht einen Wert"},
      {"unknown option", {"--wat", dir.path()}, 2, "unbekannte Option „--wat“"},
      {"unknown short option", {"-x", dir.path()}, 2, "unbekannte Option „-x“"},
      {"a value for a switch", {"--help=x", dir.path()}, 2, "Option „--help“ nimmt keinen Wert"},
      {"a letter past ASCII", {"-\xc3\xa4", dir.path()}, 2, "unbekannte Option in „-\xc3\xa4“"},
      {"no folder", {"-n"}, 2, "kein Ordner angegeben"},
      {"an empty folder name: nothing to do was asked", {"-n", ""}, 2, "leerer Ordnername"},
      {"missing folder", {dir / "fehlt"}, 2, "Der Ordner existiert nicht"},
      {"a file, not a folder, named as typed", {dir / "x (001)"}, 2, "'" + dir / "x (001)" + "': Das ist kein Ordner"},
      {"one good, one missing", {dir.path(), dir / "fehlt"}, 2, "Der Ordner existiert nicht"},
      {"one missing, one good", {dir / "fehlt", clash.path()}, 2, "existiert bereits"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const CliRun r = Cli(row.args);
    EXPECT_EQ(r.status, row.status);
    EXPECT_NE(r.err.find(row.errHas), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  }
}

// Each line reads back in the shell as the very names; raw records give
// every file's outcome for scripts.
TEST(Cli, NamesAreUnambiguousAndRawRecordsTellEveryOutcome) {
  TempFolder dir;
  dir.MakeFile("\xff (1)");
  dir.MakeFile("Grüße\t(2)");
  dir.MakeFile("a -> b (3)");
  dir.MakeFile("rlo\u202eTXT.exe (4)");
  dir.MakeFile("del\x7f(5)");
  const std::string d = dir.path() + "/";

  const CliRun plain = Cli({"-n", dir.path()});
  auto lines = Lines(plain.out);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "'" + d + "'$'\\377'' (1)' -> '" + d + "'$'\\377'' (001)'",
                "'" + d + "Grüße'$'\\t''(2)' -> '" + d + "Grüße'$'\\t''(002)'",
                "'" + d + "a -> b (3)' -> '" + d + "a -> b (003)'",
                "'" + d + "del'$'\\177''(5)' -> '" + d + "del'$'\\177''(005)'",
                "'" + d + "rlo'$'\\342\\200\\256''TXT.exe (4)' -> '" + d + "rlo'$'\\342\\200\\256''TXT.exe (004)'",
            }));
  // A terminal outside UTF-8 would show the letters' bytes as other
  // characters: every byte past ASCII is escaped there.
  const CliRun ascii = Cli({"-n", dir.path()}, "C");
  EXPECT_NE(ascii.out.find("'" + d + "Gr'$'\\303\\274\\303\\237''e'$'\\t''(2)'"), std::string::npos) << ascii.out;

  TempFolder one;
  one.MakeFile("\xff\n(1)");
  one.MakeFile("c (1)");
  one.MakeFile("c (001)");
  const std::string o = one.path() + "/";
  const std::string nul(1, '\0');
  const std::string renamed = o + "\xff\n(1)" + nul + o + "\xff\n(001)" + nul + nul;
  const std::string kept = o + "c (1)" + nul + o + "c (001)" + nul +
                           "Eine Datei oder ein Ordner mit dem neuen Namen existiert bereits" + nul;
  for (const bool quiet : {true, false}) {
    SCOPED_TRACE(quiet ? "quiet" : "not quiet");
    std::vector<std::string> args = {"-0", "-n", one.path()};
    if (quiet) args.insert(args.begin(), "-q");
    const CliRun raw = Cli(args);
    EXPECT_EQ(raw.status, 1);
    // In listing order, which the file system chooses.
    EXPECT_TRUE(raw.out == (quiet ? kept : renamed + kept) || raw.out == (quiet ? kept : kept + renamed))
        << testing::PrintToString(raw.out);
    EXPECT_NE(raw.err.find("'" + o + "c (1)' -> '" + o + "c (001)': Eine Datei"), std::string::npos) << raw.err;
  }
}

// A folder whose listing breaks part way: an ext4 image with one
// directory block damaged (fixed ids, so the hash order and the break
// are the same each time). The files listed before the break are renamed,
// and the summary tells them beside the folder's error.
TEST(Cli, AFolderListedPartWayStillGetsItsSummary) {
  if (geteuid() != 0 || std::system("command -v mkfs.ext4 debugfs >/dev/null") != 0)
    GTEST_SKIP() << "needs root and e2fsprogs for a loop mount";
  TempFolder work;
  const std::string image = work / "img", mount = work / "m", dir = mount + "/d";
  // clang-format off
  const std::string make =
      "set -e; truncate -s 8M " + Quoted(image) + "; mkfs.ext4 -q -F -b 1024 -O metadata_csum,dir_index "
      "-U 3f9c1c4e-5d55-4b8e-9a5a-0e6a7c1d2b11 -E hash_seed=9b1f0c2e-3d4a-4e5f-8a6b-7c8d9e0f1a2b " + Quoted(image) +
      "; mkdir " + Quoted(mount) + "; mount -o loop,errors=continue " + Quoted(image) + " " + Quoted(mount) +
      "; mkdir " + Quoted(dir) + "; for i in $(seq 300); do : >" + Quoted(dir) +
      "/\"Bild mit einem recht langen Namen ($i).jpg\"; done; umount " + Quoted(mount) +
      // A few bytes of the directory's last block overwritten: its checksum fails.
      "; block=$(debugfs -R 'blocks /d' " + Quoted(image) + " 2>/dev/null | awk '{print $NF}')"
      "; printf XXXX | dd of=" + Quoted(image) + " bs=1 seek=$((block * 1024 + 100)) conv=notrunc 2>/dev/null"
      "; mount -o loop,errors=continue " + Quoted(image) + " " + Quoted(mount);
  // clang-format on
  // Gone before the folder that holds it.
  struct Unmount {
    std::string at;
    ~Unmount() { EXPECT_EQ(std::system(("mountpoint -q " + at + " && umount " + at + " || true").c_str()), 0); }
  } unmount{Quoted(mount)};
  ASSERT_EQ(std::system(make.c_str()), 0);
  const CliRun r = Cli({dir});

  EXPECT_EQ(r.status, 2);
  const std::vector<std::string> err = Lines(r.err);
  const std::string prefix = "nullvor-cli: „" + dir + "“: ";
  std::size_t renamed = 0, failed = 0;
  bool folderError = false, summary = false;
  for (const std::string& line : err) {
    if (line.rfind(prefix, 0) != 0) continue;
    folderError |= line.find("Das Dateisystem meldet beschädigte Daten") != std::string::npos;
    summary |= std::sscanf(line.c_str() + prefix.size(), "%zu Dateien umbenannt, %zu nicht.", &renamed, &failed) == 2;
  }
  EXPECT_TRUE(folderError) << r.err;
  ASSERT_TRUE(summary) << r.err;
  EXPECT_GT(renamed, 0u);
  EXPECT_LT(renamed, 300u);
  EXPECT_EQ(Lines(r.out).size(), renamed);
}

TEST(Cli, QuietKeepsOnlyFailures) {
  TempFolder dir;
  dir.MakeFile("y (1)");
  dir.MakeFile("y (001)");
  dir.MakeFile("z (2)");
  const CliRun r = Cli({"-q", dir.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
  EXPECT_NE(r.err.find("y (1)' -> "), std::string::npos);
  EXPECT_TRUE(dir.Names().count("z (002)"));
}

TEST(Cli, OutputThatCannotBeWrittenIsAFailure) {
  TempFolder dir, capture;
  dir.MakeFile("x (1)");
  for (const std::string& args : {Quoted(dir.path()), std::string("--help"), std::string("--version")}) {
    SCOPED_TRACE(args);
    const std::string command = "LC_ALL=C.UTF-8 " + Quoted(NULLVOR_CLI) + " " + args + " >/dev/full 2>" +
                                Quoted(capture / "err");
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 2);
    const std::string err = Slurp(capture / "err"), said = "nullvor-cli: die Ausgabe konnte nicht geschrieben werden\n";
    EXPECT_TRUE(err.size() >= said.size() && err.compare(err.size() - said.size(), said.size(), said) == 0) << err;
  }
  EXPECT_TRUE(dir.Names().count("x (001)"));  // the rename itself happened
}

TEST(Cli, HelpAndVersion) {
  const CliRun help = Cli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Aufruf: nullvor-cli [OPTIONEN] ORDNER...", 0), 0u) << help.out;
  // It ends with where to read more and where to report a fault.
  const std::vector<std::string> helpLines = Lines(help.out);
  ASSERT_GE(helpLines.size(), 2u);
  EXPECT_EQ(helpLines[helpLines.size() - 2].rfind("Mehr in „man nullvor-cli“ und auf https://", 0), 0u) << help.out;
  EXPECT_EQ(helpLines.back().rfind("Fehler bitte an <", 0), 0u) << help.out;
  // GNU's form: program, package and version, then the copyright.
  const CliRun version = Cli({"--version"});
  EXPECT_EQ(version.status, 0);
  const std::vector<std::string> versionLines = Lines(version.out);
  ASSERT_EQ(versionLines.size(), 2u) << version.out;
  EXPECT_EQ(versionLines[0].rfind("nullvor-cli (Nullvor) ", 0), 0u) << version.out;
  EXPECT_EQ(versionLines[1].rfind("Copyright (C) ", 0), 0u) << version.out;
}

// Ctrl+C or a kill in the middle of a pass, slowed from outside (strace
// holds each rename back 20 ms): the rename in flight finishes, the summary
// comes, the exit status tells the signal, and every file is there once.
TEST(Cli, StopsOnASignalAndLosesNothing) {
  if (std::system("command -v strace >/dev/null && command -v pgrep >/dev/null") != 0)
    GTEST_SKIP() << "strace or pgrep is not installed";
  for (const auto& [signal, expected] : {std::pair<std::string, int>{"INT", 130}, {"TERM", 143}}) {
    SCOPED_TRACE(signal);
    TempFolder dir, later, capture;
    constexpr int kFiles = 200;
    for (int i = 1; i <= kFiles; ++i) dir.MakeFile("f (" + std::to_string(i) + ")");
    later.MakeFile("g (1)");
    // LeakSanitizer cannot work under a tracer.
    // clang-format off
    const std::string script =
        "ASAN_OPTIONS=detect_leaks=0 LC_ALL=C.UTF-8 strace -f -qq -o /dev/null -e trace=renameat2 "
        "-e inject=renameat2:delay_exit=20000 " + Quoted(NULLVOR_CLI) + " -q -d 4 " + Quoted(dir.path()) + " " +
        Quoted(later.path()) +
        " >" + Quoted(capture / "out") + " 2>" + Quoted(capture / "err") + " </dev/null & tracer=$!; sleep 0.5; "
        "kill -" + signal + " $(pgrep -P $tracer); wait $tracer";
    // clang-format on
    const int raw = std::system(("bash -c " + Quoted(script)).c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), expected);

    const std::string err = Slurp(capture / "err");
    std::size_t done = 0, total = 0;
    const std::size_t at = err.find("abgebrochen nach ");
    ASSERT_NE(at, std::string::npos) << err;
    ASSERT_EQ(std::sscanf(err.c_str() + at, "abgebrochen nach %zu von %zu Dateien.", &done, &total), 2) << err;
    EXPECT_EQ(total, static_cast<std::size_t>(kFiles));
    EXPECT_GT(done, 0u);
    EXPECT_LT(done, total);
    std::size_t renamed = 0;
    for (int i = 1; i <= kFiles; ++i) {
      const std::string old = "f (" + std::to_string(i) + ")";
      char padded[32];
      std::snprintf(padded, sizeof padded, "f (%04d)", i);
      const bool isNew = dir.Read(padded) == old, isOld = dir.Read(old) == old;
      EXPECT_NE(isNew, isOld) << old;
      renamed += isNew;
    }
    EXPECT_EQ(dir.Names().size(), static_cast<std::size_t>(kFiles));
    EXPECT_EQ(renamed, done);  // the listing is all such files
    // The next folder is not begun, and the summary says so.
    EXPECT_EQ(later.Names(), (std::set<std::string>{"g (1)"}));
    EXPECT_NE(err.find("nullvor-cli: „" + later.path() + "“: nicht begonnen, der Lauf wurde abgebrochen.\n"),
              std::string::npos)
        << err;
  }
}

// Every name of a folder with the content under it; a folder as "<folder>".
std::map<std::string, std::string> Contents(const TempFolder& dir) {
  std::map<std::string, std::string> contents;
  for (const std::string& name : dir.Names())
    contents[name] = std::filesystem::is_directory(dir / name) ? "<folder>" : dir.Read(name);
  return contents;
}

std::size_t Count(const std::string& text, char c) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

// A pass, its undo and the undo of that undo, each from the records the
// run before wrote: names that are no text, a newline, a clash, a folder.
TEST(Cli, AnUndoPutsEveryNameBackAndItsOwnUndoIsThePassAgain) {
  TempFolder dir, capture;
  for (const std::string n : {"\xff (1)", "zeile\nzwei (2)", "x (1)", "x (001)", "Liste.txt", "b (12)"})
    dir.MakeFile(n);
  std::filesystem::create_directory(dir / "d (1)");
  const auto before = Contents(dir);

  const std::string pass = capture / "pass.nullvor", undo = capture / "undo.nullvor";
  const std::string run = "LC_ALL=C.UTF-8 " + Quoted(NULLVOR_CLI);
  const std::string padOnce = run + " -0 -d 3 " + Quoted(dir.path()) + " >" + Quoted(pass) + " 2>/dev/null";
  ASSERT_EQ(std::system(padOnce.c_str()) >> 8, 1);
  const auto padded = Contents(dir);
  EXPECT_EQ(padded.count("\xff (001)"), 1u);
  EXPECT_EQ(padded.count("zeile\nzwei (002)"), 1u);

  const CliRun preview = Cli({"-n", "--undo", pass});
  EXPECT_EQ(Contents(dir), padded);
  const CliRun undone = Cli({"--undo", pass});
  EXPECT_EQ(undone.status, 0) << undone.err;
  EXPECT_EQ(Contents(dir), before);
  EXPECT_EQ(preview.out, undone.out);
  EXPECT_EQ(Lines(undone.out).size(), 3u);
  EXPECT_EQ(Lines(undone.err),
            (std::vector<std::string>{"nullvor-cli: „" + dir.path() + "“: 3 Dateien umbenannt, 0 nicht."}));

  // Taken back already: each file is missing under its new name, and nothing changes.
  const CliRun twice = Cli({"--undo", pass});
  EXPECT_EQ(twice.status, 1);
  EXPECT_EQ(Lines(twice.err).size(), 4u) << twice.err;
  EXPECT_EQ(Contents(dir), before);

  // The records of an undo, read from standard input, take the undo back.
  ASSERT_EQ(std::system((run + " -0 -d 3 " + Quoted(dir.path()) + " >" + Quoted(pass) + " 2>/dev/null; " + run +
                         " -0 --undo - <" + Quoted(pass) + " >" + Quoted(undo) + " 2>/dev/null")
                            .c_str()),
            0);
  EXPECT_EQ(Contents(dir), before);
  const CliRun again = Cli({"--undo", undo});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Contents(dir), padded);
}

// --records: the records -0 would write, byte for byte, in a file the run
// makes new, while the terminal keeps its lines; the undo reads it back.
TEST(Cli, RecordsToAFileAreWhatMinusZeroWritesAndTakeThePassBack) {
  TempFolder dir, capture;
  for (const std::string n : {"\xff (1)", "zeile\nzwei (2)", "Grüße (3)", "x (1)", "x (001)", "Liste.txt"})
    dir.MakeFile(n);
  const auto before = Contents(dir);
  const std::string records = capture / "pass.nullvor", both = capture / "both.nullvor";

  // One run writing both: the same records in the same order.
  const CliRun preview = Cli({"-n", "-0", "--records", both, dir.path()});
  EXPECT_EQ(preview.status, 1);
  EXPECT_EQ(Slurp(both), preview.out);
  EXPECT_EQ(Count(preview.out, '\0'), 12u);
  EXPECT_EQ(Contents(dir), before);

  const CliRun plain = Cli({"-n", dir.path()});
  const CliRun pass = Cli({"--records", records, dir.path()});
  EXPECT_EQ(pass.status, 1) << pass.err;
  EXPECT_EQ(pass.out, plain.out);  // the terminal's lines, as without records
  EXPECT_EQ(Lines(pass.err).size(), 2u) << pass.err;
  const std::string written = Slurp(records);
  EXPECT_EQ(Count(written, '\0'), 12u);
  EXPECT_NE(written.find(dir / "Grüße (3)" + std::string(1, '\0') + dir / "Grüße (003)"), std::string::npos);

  // Quiet leaves out lines, never records.
  const CliRun undone = Cli({"-q", "--records", capture / "undo.nullvor", "--undo", records});
  EXPECT_EQ(undone.status, 0) << undone.err;
  EXPECT_EQ(undone.out, "");
  EXPECT_EQ(Contents(dir), before);
  EXPECT_EQ(Count(Slurp(capture / "undo.nullvor"), '\0'), 9u);
}

// Records written into the folder being renamed stay where the user put
// them, however the path names the folder, and their number counts for
// nothing: the undo from them finds them and takes the pass back.
TEST(Cli, RecordsInTheFolderItselfKeepTheirName) {
  struct Row {
    const char* label;
    std::string records;  // relative to the folder
    std::vector<std::string> digits;
    std::set<std::string> after;
  };
  const std::vector<Row> rows = {
      {"a number in its name", "Protokoll (1).txt", {"-d", "3"}, {"Protokoll (1).txt", "a (001).txt"}},
      {"a longer number, with auto", "log (20261217).txt", {"-d", "auto"}, {"log (20261217).txt", "a (1).txt"}},
      {"the folder named another way",
       "./sub/../Protokoll (2).txt",
       {"-d", "2"},
       {"Protokoll (2).txt", "a (01).txt", "sub"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempFolder dir;
    dir.MakeFile("a (1).txt");
    std::filesystem::create_directory(dir / "sub");
    std::vector<std::string> args = {"--records", dir / row.records};
    args.insert(args.end(), row.digits.begin(), row.digits.end());
    args.push_back(dir.path());
    const CliRun pass = Cli(args);
    EXPECT_EQ(pass.status, 0) << pass.err;
    std::set<std::string> names = dir.Names();
    if (row.after.count("sub") == 0) names.erase("sub");
    EXPECT_EQ(names, row.after);
    const CliRun undo = Cli({"--undo", dir / row.records});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_TRUE(dir.Names().count("a (1).txt")) << undo.err;
  }
}

// A file in the way of --records is a usage error before anything is
// renamed, and it keeps what it holds.
TEST(Cli, RecordsNeverReplaceAFile) {
  TempFolder dir, capture, other;
  dir.MakeFile("a (1)");
  other.MakeFile("b (1)");
  capture.Write("taken", "old records");
  ASSERT_EQ(Cli({"--records", capture / "pass", other.path()}).status, 0);
  std::filesystem::create_symlink(capture / "nowhere", capture / "dangling");
  std::filesystem::create_directory(capture / "folder");
  struct Row {
    const char* label;
    std::vector<std::string> args;
    std::string said;
  };
  const std::vector<Row> rows = {
      {"a file", {"--records", capture / "taken", dir.path()}, "„" + capture / "taken" + "“ gibt es schon"},
      {"a dangling link", {"--records", capture / "dangling", dir.path()}, "gibt es schon"},
      {"a folder", {"--records", capture / "folder", dir.path()}, "gibt es schon"},
      {"the records an undo reads", {"--records", capture / "pass", "--undo", capture / "pass"}, "gibt es schon"},
      {"standard output", {"--records", "-", dir.path()}, "auf die Standardausgabe schreibt sie -0"},
      {"twice", {"--records", capture / "a", "--records", capture / "b", dir.path()}, "--records nur einmal"},
      {"empty", {"--records", "", dir.path()}, "leerer Dateiname für --records"},
      {"in a missing folder", {"--records", capture / "fehlt/records", dir.path()}, "lässt sich nicht anlegen"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const CliRun r = Cli(row.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(row.said), std::string::npos) << r.err;
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"a (1)"}));
    EXPECT_EQ(other.Names(), (std::set<std::string>{"b (001)"}));
  }
  EXPECT_EQ(capture.Read("taken"), "old records");
  EXPECT_FALSE(std::filesystem::exists(capture / "nowhere"));
  EXPECT_EQ(capture.Names(), (std::set<std::string>{"taken", "pass", "dangling", "folder"}));
}

// What changed after the pass keeps what it has: a name taken again, a
// file gone, a folder under a renamed file's name. The rest goes back.
TEST(Cli, AnUndoKeepsWhatChangedSince) {
  TempFolder dir, capture;
  for (const std::string n : {"a (1)", "b (2)", "c (3)", "d (4)"}) dir.MakeFile(n);
  const std::string records = capture / "records";
  ASSERT_EQ(std::system(("LC_ALL=C.UTF-8 " + Quoted(NULLVOR_CLI) + " -0 " + Quoted(dir.path()) + " 2>/dev/null >" +
                         Quoted(records))
                            .c_str()),
            0);
  dir.Write("a (1)", "newcomer");
  std::filesystem::remove(dir / "b (002)");
  std::filesystem::rename(dir / "c (003)", capture / "c");
  std::filesystem::create_directory(dir / "c (003)");

  const CliRun preview = Cli({"-n", "--undo", records});
  const CliRun r = Cli({"--undo", records});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(preview.status, 1);
  EXPECT_EQ(Contents(dir), (std::map<std::string, std::string>{{"a (1)", "newcomer"},
                                                               {"a (001)", "a (1)"},
                                                               {"c (003)", "<folder>"},
                                                               {"d (4)", "d (4)"}}));
  const std::string d = dir.path() + "/";
  for (const std::string& reason :
       {"(001)' -> '" + d + "a (1)': Eine Datei oder ein Ordner mit dem neuen Namen existiert bereits",
        "(002)' -> '" + d + "b (2)': Die Datei ist nicht mehr vorhanden",
        "(003)' -> '" + d + "c (3)': Unter dem Namen liegt jetzt ein Ordner"}) {
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    EXPECT_NE(preview.err.find(reason), std::string::npos) << preview.err;
  }
}

// Records an undo cannot trust rename nothing: cut off, foreign, or of a
// folder that its path no longer leads to.
// Records that cannot be read say why, as a folder that cannot be read does.
TEST(Cli, RecordsThatCannotBeReadSayWhy) {
  TempFolder work;
  std::filesystem::create_directory(work / "Ordner");
  work.Write("geheim", "");
  std::filesystem::permissions(work / "geheim",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::permissions(work.path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec |
                                                std::filesystem::perms::group_exec);
  struct Row {
    std::string label, records, runAs, reason;
  };
  // Who owns no file here: root reads every one.
  const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  const std::vector<Row> rows = {
      {"missing", work / "fehlt", "", "Die Datei existiert nicht"},
      {"a folder", work / "Ordner", "", "Das ist ein Ordner, keine Datei"},
      {"not for this user", work / "geheim", nobody, "Zugriff verweigert"},
  };
  TempFolder capture;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string command = "LC_ALL=C.UTF-8 " + row.runAs + Quoted(NULLVOR_CLI) + " --undo " + Quoted(row.records) +
                                " </dev/null >/dev/null 2>" + Quoted(capture / "err");
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 2);
    EXPECT_EQ(Slurp(capture / "err"),
              "nullvor-cli: „" + row.records + "“: die Datensätze konnten nicht gelesen werden: " + row.reason + "\n");
  }
}

TEST(Cli, AnUndoRefusesRecordsItCannotTrust) {
  TempFolder work;
  const std::string a = work / "A", b = work / "B", link = work / "L";
  for (const std::string& folder : {a, b}) {
    std::filesystem::create_directory(folder);
    for (int i = 1; i <= 3; ++i) std::ofstream(folder + "/f (" + std::to_string(i) + ")") << folder;
  }
  std::filesystem::create_directory_symlink("A", link);
  const std::string records = work / "records";
  ASSERT_EQ(std::system(("LC_ALL=C.UTF-8 " + Quoted(NULLVOR_CLI) + " -0 " + Quoted(link) + " >" + Quoted(records) +
                         " 2>/dev/null")
                            .c_str()),
            0);
  const std::string stream = Slurp(records);
  auto namesIn = [](const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  };
  const std::set<std::string> padded = {"f (001)", "f (002)", "f (003)"}, plain = {"f (1)", "f (2)", "f (3)"};
  ASSERT_EQ(namesIn(a), padded);

  // The link now points elsewhere: the records still mean A.
  std::filesystem::remove(link);
  std::filesystem::create_directory_symlink("B", link);
  EXPECT_EQ(Cli({"--undo", records}).status, 0);
  EXPECT_EQ(namesIn(a), plain);
  EXPECT_EQ(namesIn(b), plain);

  // A's own path now leads to B: nothing is taken back there.
  std::filesystem::rename(a, work / "A.alt");
  std::filesystem::create_directory_symlink("B", a);
  const std::string pad = " && for i in 1 2 3; do mv \"f ($i)\" \"f (00$i)\"; done";
  ASSERT_EQ(std::system(("cd " + Quoted(work / "A.alt") + pad).c_str()), 0);
  ASSERT_EQ(std::system(("cd " + Quoted(b) + pad).c_str()), 0);
  const CliRun elsewhere = Cli({"--undo", records});
  EXPECT_EQ(elsewhere.status, 2);
  EXPECT_NE(elsewhere.err.find("„" + a + "“: Der Pfad führt jetzt in einen anderen Ordner als den, in dem "
                                         "umbenannt wurde"),
            std::string::npos)
      << elsewhere.err;
  EXPECT_EQ(namesIn(b), padded);

  struct Row {
    const char* label;
    std::string stream;
    std::string said;
  };
  const std::string nul(1, '\0');
  const std::vector<Row> rows = {
      {"records after their end", stream + std::string(16, '\0') + stream, "Datensatz 4 folgt auf das Ende"},
      {"foreign", stream + "/etc/passwd" + nul + "/etc/passwd (1)" + nul + nul, "Datensatz 4 nennt „passwd“"},
      {"not a stream of records", "f (001)\nf (002)\n", "Datensatz 1 ist unvollständig"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::ofstream(work / "bad", std::ios::binary) << row.stream;
    const CliRun r = Cli({"--undo", work / "bad"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("nullvor-cli: „" + (work / "bad") + "“, " + row.said), std::string::npos) << r.err;
    EXPECT_EQ(namesIn(b), padded);
  }
  // The records name the folder and the old names: whatever else is given
  // would be ignored, so it is refused, in any order and at any value.
  struct Misuse {
    const char* label;
    std::vector<std::string> args;
    std::string said;
  };
  const std::string noDigits = "mit --undo keine Stellenzahl";
  for (const Misuse& m : std::vector<Misuse>{
           {"a folder", {"--undo", records, b}, "mit --undo kein ORDNER"},
           {"digits before", {"-d", "4", "--undo", records}, noDigits},
           {"digits after", {"--undo", records, "-d", "4"}, noDigits},
           {"the default digits after", {"--undo", records, "-d", "3"}, noDigits},
           {"no digits", {"--undo", records, "-d", "0"}, noDigits},
           {"records missing", {"--undo", work / "missing"}, "„" + (work / "missing") + "“"},
       }) {
    SCOPED_TRACE(m.label);
    const CliRun r = Cli(m.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(m.said), std::string::npos) << r.err;
    EXPECT_EQ(namesIn(b), padded);
  }
}

// The records reach the output with the renames, so that an undo finds
// every rename a stopped run made, and output that cannot be written
// stops the run before its next rename, with the summary still told.
TEST(Cli, RecordsKeepStepWithTheRenames) {
  if (std::system("command -v strace >/dev/null && command -v pgrep >/dev/null") != 0)
    GTEST_SKIP() << "strace or pgrep is not installed";
  constexpr int kFiles = 200;
  auto fill = [](const TempFolder& dir) {
    for (int i = 1; i <= kFiles; ++i) dir.MakeFile("f (" + std::to_string(i) + ")");
  };
  auto renamed = [](const TempFolder& dir) {
    std::size_t n = 0;
    for (const std::string& name : dir.Names()) n += name.size() == 8;  // "f (0001)"
    return n;
  };
  // strace holds each rename back 20 ms, so that the run is caught in the middle.
  // clang-format off
  const std::string traced = "ASAN_OPTIONS=detect_leaks=0 LC_ALL=C.UTF-8 strace -f -qq -o /dev/null -e trace=renameat2 "
                             "-e inject=renameat2:delay_exit=20000 " + Quoted(NULLVOR_CLI) + " -d 4 ";
  const std::string slowed = traced + "-0 ";
  // clang-format on

  for (const bool toFile : {false, true}) {
    SCOPED_TRACE(toFile ? "killed dead, records to a file" : "killed dead, records on standard output");
    TempFolder dir, capture;
    fill(dir);
    const std::string out = Quoted(capture / "out");
    const std::string script = (toFile ? traced + "--records " + out + " " + Quoted(dir.path()) + " >/dev/null"
                                       : slowed + Quoted(dir.path()) + " >" + out) +
                               " 2>/dev/null </dev/null & tracer=$!; sleep 0.5; kill -KILL $(pgrep -P $tracer); "
                               "wait $tracer";
    ASSERT_NE(std::system(("bash -c " + Quoted(script)).c_str()), -1);
    const std::string written = Slurp(capture / "out");
    const std::size_t made = renamed(dir);
    EXPECT_GT(made, 0u);
    EXPECT_LT(made, static_cast<std::size_t>(kFiles));
    // The records end with the rename in flight at most cut off, and the
    // undo of them takes back every rename but, on standard output, the
    // one whose record was still to come.
    const CliRun undo = Cli({"--undo", capture / "out"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_LE(renamed(dir), toFile ? 0u : 1u) << undo.err;
  }
  for (const auto& [label, sink] : {std::pair<std::string, std::string>{"a full disk", ">/dev/full"},
                                    {"a reader that stops", "| head -c 10 >/dev/null"}}) {
    SCOPED_TRACE(label);
    TempFolder dir, capture;
    fill(dir);
    const std::string script = slowed + Quoted(dir.path()) + " 2>" + Quoted(capture / "err") + " " + sink +
                               "; exit ${PIPESTATUS[0]}";
    const int raw = std::system(("bash -c " + Quoted(script)).c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 2);
    const std::string err = Slurp(capture / "err");
    std::size_t done = 0, total = 0;
    const std::size_t at = err.find("abgebrochen nach ");
    ASSERT_NE(at, std::string::npos) << err;
    ASSERT_EQ(std::sscanf(err.c_str() + at, "abgebrochen nach %zu von %zu Dateien.", &done, &total), 2) << err;
    EXPECT_EQ(renamed(dir), done);
    EXPECT_LT(done, static_cast<std::size_t>(kFiles));
    if (sink == ">/dev/full") {
      EXPECT_EQ(done, 1u);  // the first record already failed
    }
    EXPECT_NE(err.find(" umbenannt, 0 nicht."), std::string::npos) << err;
    EXPECT_NE(err.find("nullvor-cli: die Ausgabe konnte nicht geschrieben werden\n"), std::string::npos) << err;
  }
}

// Records on a disk that fills up in the middle of one: what is on the
// disk is whole records, the undo takes back every rename they hold, and
// the one rename without a record is named.
TEST(Cli, RecordsOnADiskThatFillsUpStayWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  TempFolder dir, work;
  const std::string disk = work / "disk";
  std::filesystem::create_directory(disk);
  struct Unmount {
    std::string at;
    ~Unmount() { EXPECT_EQ(std::system(("umount " + at).c_str()), 0); }
  };
  ASSERT_EQ(std::system(("mount -t tmpfs -o size=8k nullvor-test " + Quoted(disk)).c_str()), 0);
  const Unmount unmount{Quoted(disk)};
  for (const bool toFile : {false, true}) {
    SCOPED_TRACE(toFile ? "records to a file" : "records on standard output");
    for (const std::string& name : dir.Names()) std::filesystem::remove(dir / name);
    for (int i = 1; i <= 200; ++i) dir.MakeFile("Bild mit einem langen Namen (" + std::to_string(i) + ").jpg");
    const std::string records = disk + "/records";
    std::filesystem::remove(records);
    const std::string to = toFile ? " --records " + Quoted(records) + " >/dev/null" : " -0 >" + Quoted(records);
    const int raw = std::system(("LC_ALL=C.UTF-8 " + Quoted(NULLVOR_CLI) + " " + Quoted(dir.path()) + to + " 2>" +
                                 Quoted(work / "err"))
                                    .c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 2);
    const std::string out = Slurp(records), err = Slurp(work / "err");
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\0');
    EXPECT_EQ(Count(out, '\0') % 3, 0u);
    if (toFile) {
      // The room for each record is there before its rename: the pass stops
      // before the rename that found none, and every rename made is undone.
      EXPECT_NE(err.find(": nicht umbenannt: sein Datensatz lässt sich nicht schreiben: Im Dateisystem ist kein "
                         "Platz mehr\n"),
                std::string::npos)
          << err;
      EXPECT_NE(err.find("„" + records + "“: die Datensätze konnten nicht alle geschrieben werden"),
                std::string::npos)
          << err;
      EXPECT_EQ(err.find("ohne Datensatz"), std::string::npos) << err;
      const CliRun undo = Cli({"--undo", records});
      EXPECT_EQ(undo.status, 0) << undo.err;
      for (const std::string& name : dir.Names()) EXPECT_EQ(name.find("(0"), std::string::npos) << name;
      continue;
    }
    const std::size_t unrecorded = err.find(": umbenannt, aber ohne Datensatz\n");
    ASSERT_NE(unrecorded, std::string::npos) << err;
    const std::size_t from = err.rfind('(', err.rfind(" -> ", unrecorded));
    const std::string number = err.substr(from, err.find(')', from) - from + 1);  // "(N)"

    const CliRun undo = Cli({"--undo", records});
    EXPECT_EQ(undo.status, 0) << undo.err;
    std::size_t padded = 0;
    for (const std::string& name : dir.Names()) {
      if (name.find("(0") == std::string::npos) continue;
      ++padded;
      EXPECT_EQ(dir.Read(name), "Bild mit einem langen Namen " + number + ".jpg");
    }
    EXPECT_EQ(padded, 1u);  // the one the records lack
  }
}

// Where the file system tells only at the close that what was written
// did not all reach the disk, the run says so and ends with status 2,
// though every rename went well.
TEST(Cli, RecordsThatCannotBeWrittenBackAreAFailure) {
  TempFolder dir, work;
  dir.MakeFile("x (1)");
  const std::string records = std::filesystem::canonical(work.path()).string() + "/records";
  const std::string run = "ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=" + Quoted(NULLVOR_FAILING_CLOSE) +
                          " NULLVOR_FAIL_CLOSE=" + Quoted(records) + " " + Quoted(NULLVOR_CLI) + " --records " +
                          Quoted(records) + " " + Quoted(dir.path()) + " >/dev/null 2>" + Quoted(work / "err");
  const int raw = std::system(run.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 2);
  EXPECT_NE(Slurp(work / "err").find("„" + records + "“: die Datensätze konnten nicht alle geschrieben werden"),
            std::string::npos)
      << Slurp(work / "err");
  EXPECT_EQ(dir.Names(), std::set<std::string>{"x (001)"});
}

// A pass writing its records to a file, killed dead at each of its system
// calls in turn, as kill -9 stops it: the undo of that file gives every
// file its old name again, the rename in flight included, whatever way the
// file system renames by, and where the records lie on a share, which
// takes them as writes rather than through a mapping.
TEST(Cli, ARecordedPassKilledAnywhereIsTakenBackWhole) {
  using nullvor::testing::FuseMount;
  using nullvor::testing::Way;
  std::unique_ptr<FuseMount> bindfs, sshfs;
  std::string whyNot;
  if (::geteuid() == 0) {
    bindfs = FuseMount::Make({"bindfs", "bindfs", Way::Link, 0, false}, whyNot);
    sshfs = FuseMount::Make({"sshfs", "sshfs /usr/sbin/sshd ssh-keygen shuf", Way::Placeholder, 0, false}, whyNot);
  }
  struct Where {
    const char* label;
    std::string folder, records;  // empty: a temporary folder
  };
  std::vector<Where> places = {{"where the kernel takes the no-replace flag", "", ""}};
  if (bindfs) places.push_back({"through a side folder (bindfs)", bindfs->dir(), ""});
  if (sshfs) places.push_back({"the records on a share (sshfs)", "", sshfs->dir()});
  for (const Where& where : places) {
    int stops = 0;
    for (int call = 1;; ++call) {
      SCOPED_TRACE(std::string(where.label) + ", killed at call " + std::to_string(call));
      TempFolder temp, work;
      const std::string dir = where.folder.empty() ? temp.path() : where.folder + "/" + std::to_string(call);
      std::filesystem::create_directories(dir);
      for (const char* n : {"a (1)", "b (2)", "c (3)"}) std::ofstream(dir + "/" + n) << n;
      const std::string records = (where.records.empty() ? work.path() : where.records) + "/records";
      std::filesystem::remove(records);
      const std::string run = Quoted(NULLVOR_STOP_DEAD) + " " + std::to_string(call) + " -- " + Quoted(NULLVOR_CLI) +
                              " -q --records " + Quoted(records) + " -d 3 " + Quoted(dir) + " >" +
                              Quoted(work / "said") + " 2>/dev/null";
      const int raw = std::system(run.c_str());
      ASSERT_TRUE(WIFEXITED(raw));
      if (WEXITSTATUS(raw) == 3) GTEST_SKIP() << "stop_dead cannot read the call's number here";
      if (WEXITSTATUS(raw) != 0) break;  // the run went to its end
      ++stops;
      if (std::filesystem::exists(records)) {
        // A stop in the calls that make or take away a side folder leaves
        // one empty, which no run can prove and each names.
        const CliRun undo = Cli({"--undo", records});
        const bool emptyLeft =
            undo.err.find("Der Ordner ist leer und lässt sich keinem Lauf zuordnen") != std::string::npos;
        EXPECT_EQ(undo.status, emptyLeft ? 1 : 0) << undo.err;
      }
      std::map<std::string, std::string> after;
      for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file()) after[e.path().filename().string()] = Slurp(e.path());
      const std::map<std::string, std::string> before = {{"a (1)", "a (1)"}, {"b (2)", "b (2)"}, {"c (3)", "c (3)"}};
      EXPECT_EQ(after, before);
      std::error_code ec;
      if (!where.folder.empty()) std::filesystem::remove_all(dir, ec);
    }
    EXPECT_GT(stops, 10) << where.label;
  }
}

// Two machines on one share, the second's clock ten minutes ahead: a pass
// on the first that waits (its output unread, as a pipe to a pager that
// nobody scrolls) is live, and the second, which sees its side folder
// through a mount of its own, where the first's lock does not show, must
// take it for at work however its own clock runs: the times that count are
// the share's server's. The first ends as if the second had never looked.
// On a terminal a long pass shows "N von M Dateien" and blanks it out
// before the next line, with no escape sequence a console would show as it
// is; -q shows none. The clock runs fifty times as fast, so that a short
// pass is a long one to it.
TEST(Cli, TheProgressLineGoesWithoutATraceAndQuietShowsNone) {
  if (std::system("command -v faketime script >/dev/null") != 0) GTEST_SKIP() << "not installed: faketime, script";
  TempFolder dir, out;
  constexpr int kFiles = 20000;
  for (int i = 1; i <= kFiles; ++i) std::ofstream(dir / ("f (" + std::to_string(i) + ")"));
  const auto onATerminal = [&](const std::string& options, const std::string& name) {
    // faketime preloads itself, which a sanitized build must be told to allow.
    const std::string inside = "ASAN_OPTIONS=verify_asan_link_order=0 faketime -f '+0 x50' " + Quoted(NULLVOR_CLI) +
                               " " + options + " " + Quoted(dir.path()) + " >/dev/null";
    const std::string command = "script -qec " + Quoted(inside) + " " + Quoted(out / name) + " </dev/null >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return Slurp(out / name);
  };
  const std::string shown = onATerminal("-d 6", "loud");
  const std::size_t last = shown.rfind(" von 20.000 Dateien");
  ASSERT_NE(last, std::string::npos) << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
  // The line's widest is blanked whole, then the summary is told.
  const std::size_t blanked = shown.find("\r                    ", last);
  ASSERT_NE(blanked, std::string::npos) << shown;
  EXPECT_NE(shown.find("20.000 Dateien umbenannt", blanked), std::string::npos) << shown;

  const std::string quiet = onATerminal("-q -d 7", "quiet");
  EXPECT_EQ(quiet.find(" von "), std::string::npos) << quiet;
  EXPECT_EQ(dir.Names().count("f (0000001)"), 1U);
}

TEST(Cli, ALiveSlowPassOnAnotherMachineIsNeverTakenForStopped) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  if (std::system("command -v faketime unshare >/dev/null") != 0) GTEST_SKIP() << "not installed: faketime";
  std::string whyNot;
  auto mount = nullvor::testing::FuseMount::Make(
      {"sshfs", "sshfs /usr/sbin/sshd ssh-keygen shuf", nullvor::testing::Way::Placeholder, 0, false}, whyNot);
  if (!mount) GTEST_SKIP() << whyNot;
  const std::string other = mount->SecondView();
  ASSERT_FALSE(other.empty());
  constexpr int kFiles = 600;  // more records than a pipe holds
  for (int i = 1; i <= kFiles; ++i) mount->Write("f (" + std::to_string(i) + ")", std::to_string(i));
  TempFolder ids;
  std::ofstream(ids / "machine-id") << "0123456789abcdef0123456789abcdef\n";
  std::ofstream(ids / "boot_id") << "00000000-0000-4000-8000-000000000000\n";
  // clang-format off
  const std::string first = "unshare -m sh -c \"mount --make-rprivate / && mount --bind " + Quoted(ids / "machine-id") +
                            " /etc/machine-id && mount --bind " + Quoted(ids / "boot_id") +
                            " /proc/sys/kernel/random/boot_id && exec " + Quoted(NULLVOR_CLI) + " -0 -d 6 " +
                            Quoted(mount->dir()) + "\" 2>" + Quoted(ids / "first.err");
  // clang-format on
  FILE* records = ::popen(first.c_str(), "r");
  ASSERT_NE(records, nullptr);
  // Until its side folder shows on the other machine and it waits.
  std::string side;
  for (int tries = 0; side.empty() && tries < 600; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const auto& e : std::filesystem::directory_iterator(other))
      if (e.path().filename().string().rfind(".nullvor-", 0) == 0) side = e.path().filename().string();
  }
  ASSERT_FALSE(side.empty());
  std::this_thread::sleep_for(std::chrono::seconds(2));

  // faketime preloads itself, which a sanitized build must be told to allow.
  const std::string second =
      "ASAN_OPTIONS=verify_asan_link_order=0 NO_FAKE_STAT=1 DONT_FAKE_MONOTONIC=1 faketime -f +10m " +
      Quoted(NULLVOR_CLI) + " -d 0 " + Quoted(other) + " >/dev/null 2>" + Quoted(ids / "second.err");
  const int secondStatus = std::system(second.c_str());
  EXPECT_EQ(WEXITSTATUS(secondStatus), 0) << Slurp(ids / "second.err");
  EXPECT_EQ(Slurp(ids / "second.err").find(".nullvor-"), std::string::npos) << Slurp(ids / "second.err");
  EXPECT_TRUE(std::filesystem::exists(other + "/" + side + "/" + side + "/owner"));

  std::string recorded;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, records)) > 0;) recorded.append(buffer, n);
  const int firstStatus = ::pclose(records);
  EXPECT_EQ(WEXITSTATUS(firstStatus), 0) << Slurp(ids / "first.err");
  EXPECT_EQ(std::count(recorded.begin(), recorded.end(), '\0'), 3 * kFiles);
  std::size_t padded = 0;
  for (const auto& e : std::filesystem::directory_iterator(mount->dir()))
    padded += e.path().filename().string().find("(000") != std::string::npos;
  EXPECT_EQ(padded, static_cast<std::size_t>(kFiles));
}

}  // namespace
