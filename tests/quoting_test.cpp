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

struct Case {
  const char* label;
  std::string text;
  std::string shown;
};

void Check(const std::vector<Case>& cases, const Quoting& quoting) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Quoted(c.text, quoting), c.shown);
  }
}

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
  std::vector<std::string> names = {"it's (1)", "a -> b", "\x1b[31mRED", "rlo\u202eTXT", "x'\n", "\xff\xfe", "a\u00a0b\ufe0f",
                                    "$(rm -rf x) `y` ~z #", "\xed\xa0\x80", "Ä€ß日本\xf0\x9f\x98\x80"};
  for (int b = 1; b < 256; ++b) names.push_back("<" + std::string(1, static_cast<char>(b)) + ">");
  testing::TempFolder dir;
  for (const bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "ASCII");
    {
      std::ofstream script(dir / "script.sh", std::ios::binary);
      for (const std::string& name : names) script << "printf '%s\\0' " << Quoted(name, {Shell::Posix, utf8}) << "\n";
    }
    const std::string command = "LC_ALL=" + std::string(utf8 ? "C.UTF-8" : "C") + " bash " +
                                (dir / "script.sh") + " >" + (dir / "out");
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(dir / "out", std::ios::binary);
    const std::string out{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string expected;
    for (const std::string& name : names) expected += name + '\0';
    EXPECT_EQ(out, expected);
  }
}
#endif

TEST(Quoting, PosixShellWithoutUtf8EscapesEveryByteBeyondAscii) {
  Check({{"sharp s", "Straße", "'Stra'$'\\303\\237''e'"}, {"ASCII", "x (1)", "'x (1)'"}},
        {Shell::Posix, false});
}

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
        },
        {Shell::PowerShell, true});
}

}  // namespace
}  // namespace nullvor
