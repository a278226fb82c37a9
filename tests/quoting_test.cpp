// How the command line writes names: each must read back in the shell as
// exactly its bytes, and nothing in it may fool the terminal.
#include "quoting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#ifndef _WIN32
#include "temp_folder.h"
#endif

namespace nullvor {
namespace {

// One row of a quoting table: the label appears in the trace alone, while text is the raw name and
// shown is the exact word expected on the command line.
struct Case {
  const char* label;
  std::string text;
  std::string shown;
};

// Runs a table against one shell and one UTF-8 setting. The check is an EXPECT, so a wrong row is
// reported under its label and the rows after it still run.
void Check(const std::vector<Case>& cases, const Quoting& quoting) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Quoted(c.text, quoting), c.shown);
  }
}

// A control or a byte that is no text leaves the plain quotes for a $'...' piece of its own, and
// the pieces stand side by side with no blank, so the shell joins them into one word. "a",
// newline, "b" is thus 'a', $'\n' and 'b' written together. The table doubles each backslash once
// more for C++.
TEST(Quoting, PosixShellReadsEveryNameBack) {
  Check({
            {"harmless", "/tmp/x/Datei_1.dat", "/tmp/x/Datei_1.dat"},
            {"letters past ASCII", "Ä€ß日本\xf0\x9f\x98\x80", "Ä€ß日本\xf0\x9f\x98\x80"},
            {"blank and parentheses", "/tmp/Straße (1).txt", "'/tmp/Straße (1).txt'"},
            {"the arrow itself", "a -> b (1)", "'a -> b (1)'"},
            {"empty", "", "''"},
            {"apostrophe", "it's (1)", "'it'\\''s (1)'"},
            {"backslash stays", "back\\slash", "'back\\slash'"},
            {"newline", "a\nb", "'a'$'\\n''b'"},
            {"only a control", "\t", "$'\\t'"},
            {"escape sequence", "\x1b[31mRED", "$'\\033''[31mRED'"},
            {"byte that is no text", "\xff (1)", "$'\\377'' (1)'"},
            {"right-to-left override", "rlo\u202eTXT.exe (1)", "'rlo'$'\\342\\200\\256''TXT.exe (1)'"},
            {"isolate", "a\u2066b", "'a'$'\\342\\201\\246''b'"},
            {"zero width space", "a\u200bb", "'a'$'\\342\\200\\213''b'"},
            {"byte order mark", "\ufeffx", "$'\\357\\273\\277''x'"},
            {"tag character", "x\xf3\xa0\x81\x81", "'x'$'\\363\\240\\201\\201'"},
            {"apostrophe beside a control", "x'\n", "'x'$'\\'\\n'"},
            {"variation selector", "x (1)\ufe0e.txt", "'x (1)'$'\\357\\270\\216''.txt'"},
            {"no-break space", "a\u00a0b", "'a'$'\\302\\240''b'"},
        },
        {Shell::Posix, true});
}

#ifndef _WIN32
// What bash makes of the printed words, in a locale that is not UTF-8 and
// one that is: the very bytes, every byte value included.
TEST(Quoting, BashReadsTheQuotedWordsBackAsTheBytes) {
  // Names picked for what a shell could act on (substitutions, a tilde, a comment sign) and for
  // bytes that form no valid text, such as the encoded surrogate ED A0 80.
  std::vector<std::string> names = {"it's (1)",
                                    "a -> b",
                                    "\x1b[31mRED",
                                    "rlo\u202eTXT",
                                    "x'\n",
                                    "\xff\xfe",
                                    "a\u00a0b\ufe0f",
                                    "$(rm -rf x) `y` ~z #",
                                    "\xed\xa0\x80",
                                    "Ä€ß日本\xf0\x9f\x98\x80",
                                    "a\u200fb\u2066c\u200dd\ufeff"};
  // Adds each byte value from 1 to 255 between angle brackets. Zero is left out, since neither a
  // file name nor a shell argument can hold it; that also frees it to end each name in the output
  // below.
  for (int b = 1; b < 256; ++b) names.push_back("<" + std::string(1, static_cast<char>(b)) + ">");
  testing::TempFolder dir;
  // The flag goes both to Quoted and into the locale bash runs in. The two must match, as the
  // quoting is chosen for the encoding the shell will read it with.
  for (const bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "ASCII");
    {
      // The inner block closes the stream before bash starts; otherwise the end of the script
      // could still sit in the buffer.
      std::ofstream script(dir / "script.sh", std::ios::binary);
      // printf ends each word with a zero byte, not a newline, because some names contain newlines
      // themselves.
      for (const std::string& name : names) script << "printf '%s\\0' " << Quoted(name, {Shell::Posix, utf8}) << "\n";
    }
    // LC_ALL overrides the other locale variables, so the result does not depend on the
    // environment the test is started from.
    const std::string command = "LC_ALL=" + std::string(utf8 ? "C.UTF-8" : "C") + " bash " +
                                (dir / "script.sh") + " >" + (dir / "out");
    // Stops here if bash fails, as the output file would then say nothing about the quoting.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(dir / "out", std::ios::binary);
    // The outer braces keep this from being parsed as a function declaration. Iterators read
    // through to the end of the file, zero bytes included.
    const std::string out{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string expected;
    // The zero is added as a character; as the string literal "\0" it would add nothing.
    for (const std::string& name : names) expected += name + '\0';
    EXPECT_EQ(out, expected);
  }
}
#endif

// Without UTF-8 even ordinary letters are escaped byte by byte: sharp s is C3 9F, in octal
// \303\237. ASCII names come out as they do with UTF-8.
TEST(Quoting, PosixShellWithoutUtf8EscapesEveryByteBeyondAscii) {
  Check({{"sharp s", "Straße", "'Stra'$'\\303\\237''e'"}, {"ASCII", "x (1)", "'x (1)'"}},
        {Shell::Posix, false});
}

// Three forms are expected: the bare word, single quotes with each apostrophe doubled (U+2019
// counts as one), and double quotes where a character must be written as $([char]0x...). In double
// quotes a dollar, a backtick and a typographic quote each take a backtick, so a backtick followed
// by U+201C yields three in a row. A character past U+FFFF needs its two UTF-16 units: U+E0041
// becomes DB40 and DC41.
TEST(Quoting, PowerShellReadsEveryNameBack) {
  Check({
            {"harmless, with backslashes", "C:\\Fotos\\Datei_1.dat", "C:\\Fotos\\Datei_1.dat"},
            {"blank and parentheses", "C:\\Fotos\\Straße (1).txt", "'C:\\Fotos\\Straße (1).txt'"},
            {"apostrophe", "it's", "'it''s'"},
            {"typographic apostrophe", "Peter\u2019s (1)", "'Peter\u2019\u2019s (1)'"},
            {"dollar is literal in single quotes", "a$b", "'a$b'"},
            {"right-to-left override", "rlo\u202eTXT", "\"rlo$([char]0x202E)TXT\""},
            {"what double quotes expand", "$x\u200b`\u201c", "\"`$x$([char]0x200B)```\u201c\""},
            {"lone surrogate", "\xed\xa0\x80 (1)", "\"$([char]0xD800) (1)\""},
            {"tag character, two units", "x\xf3\xa0\x81\x81", "\"x$([char]0xDB40)$([char]0xDC41)\""},
            {"letters past ASCII are quoted", "C:\\Stra\u00dfe", "'C:\\Stra\u00dfe'"},
            {"typographic apostrophe in a folder", "C:\\Peter\u2019s", "'C:\\Peter\u2019\u2019s'"},
            {"no-break space", "C:\\a\u00a0b", "\"C:\\a$([char]0x00A0)b\""},
            {"empty", "", "''"},
            // Unquoted, each of these is PowerShell syntax: a list, a splat,
            // ForEach-Object, arithmetic, an assignment.
            {"comma", "C:\\x\\a,b.txt", "'C:\\x\\a,b.txt'"},
            {"at sign", "@a.txt", "'@a.txt'"},
            {"percent", "%a.txt", "'%a.txt'"},
            {"plus", "C:\\x\\a+b.txt", "'C:\\x\\a+b.txt'"},
            {"equals", "C:\\x\\a=b.txt", "'C:\\x\\a=b.txt'"},
            // A word that starts so is a parameter or a number to PowerShell.
            {"leading dash", "-x\\a.txt", "'-x\\a.txt'"},
            {"stop-parsing token", "--%", "'--%'"},
            {"leading digit", "1kb", "'1kb'"},
            {"leading digit, the lowest", "0x10", "'0x10'"},
            {"leading digit, the highest", "9kb", "'9kb'"},
            {"leading dot and digit", ".5", "'.5'"},
            {"dash inside stays plain", "C:\\x\\a-b.txt", "C:\\x\\a-b.txt"},
        },
        {Shell::PowerShell, true});
}

// Each control that reorders text or shows as nothing, as the terminal
// would otherwise hide it in the middle of a name: "a", the control, "b".
TEST(Quoting, EveryBidiAndZeroWidthControlIsEscaped) {
  // The expected escapes are written out by hand instead of being computed from the control, so a
  // mistake in the encoding cannot cancel itself out.
  struct Row {
    const char* label;
    std::string control;
    std::string octal;  // its UTF-8 bytes as bash's $'\ooo'
    std::string unit;   // its UTF-16 unit as PowerShell's [char]
  };
  // Each of these lies below U+10000, so one UTF-16 unit is enough for PowerShell, while bash
  // needs two or three bytes: U+061C is D8 9C, in octal \330\234.
  const std::vector<Row> rows = {
      {"Arabic letter mark", "\u061c", "\\330\\234", "061C"},
      {"left-to-right mark", "\u200e", "\\342\\200\\216", "200E"},
      {"right-to-left mark", "\u200f", "\\342\\200\\217", "200F"},
      {"left-to-right embedding", "\u202a", "\\342\\200\\252", "202A"},
      {"right-to-left embedding", "\u202b", "\\342\\200\\253", "202B"},
      {"pop directional formatting", "\u202c", "\\342\\200\\254", "202C"},
      {"left-to-right override", "\u202d", "\\342\\200\\255", "202D"},
      {"right-to-left override", "\u202e", "\\342\\200\\256", "202E"},
      {"left-to-right isolate", "\u2066", "\\342\\201\\246", "2066"},
      {"right-to-left isolate", "\u2067", "\\342\\201\\247", "2067"},
      {"first strong isolate", "\u2068", "\\342\\201\\250", "2068"},
      {"pop directional isolate", "\u2069", "\\342\\201\\251", "2069"},
      {"zero width space", "\u200b", "\\342\\200\\213", "200B"},
      {"zero width non-joiner", "\u200c", "\\342\\200\\214", "200C"},
      {"zero width joiner", "\u200d", "\\342\\200\\215", "200D"},
      {"word joiner", "\u2060", "\\342\\201\\240", "2060"},
      {"Mongolian vowel separator", "\u180e", "\\341\\240\\216", "180E"},
      {"zero width no-break space", "\ufeff", "\\357\\273\\277", "FEFF"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    // The letters on both sides show that the text resumes properly after the escape: bash gets
    // three joined pieces, PowerShell a single double-quoted word.
    const std::string name = "a" + r.control + "b";
    EXPECT_EQ(Quoted(name, {Shell::Posix, true}), "'a'$'" + r.octal + "''b'");
    EXPECT_EQ(Quoted(name, {Shell::PowerShell, true}), "\"a$([char]0x" + r.unit + ")b\"");
  }
}

}  // namespace
}  // namespace nullvor
