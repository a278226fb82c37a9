// How each real file system tells names apart and how long it lets them
// be: the preview must ask the folder, not guess.
#include <gtest/gtest.h>

#include <locale.h>
#include <wctype.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "preview_then_pass.h"
#include "renaming_pass.h"
#include "wtf8.h"
#include "on_file_systems.h"

namespace nullvor {
namespace {

using namespace nullvor::testing;  // the tests' own helpers

// How each file system tells names apart and how long it lets them be;
// the preview must ask the folder, not guess.
class NamesOn : public OnFuse {};

TEST_P(NamesOn, PreviewTellsNamesApartAsTheFolderDoes) {
  const bool ignoresCase = GetParam().ignoresCase;
  const std::string dir = NewFolder("case");
  // Listed first where the order is that of creation: a letter beyond the
  // 16-bit range must not decide how the others compare.
  // fusefat takes no name beyond ASCII.
  const bool beyondAscii = Make(dir + "/\xf0\x90\x90\x80 (5)", "Deseret");
  // Every letter, and the signs beside the letters in ASCII, which no
  // case joins.
  ASSERT_TRUE(Make(dir + "/ABCDEFGHIJKLMNOPQRSTUVWXYZ (1)", "upper") &&
              Make(dir + "/abcdefghijklmnopqrstuvwxyz (01)", "lower"));
  ASSERT_TRUE(Make(dir + "/@[ (1)", "before") && Make(dir + "/`{ (01)", "after"));
  if (beyondAscii) {
    ASSERT_TRUE(Make(dir + "/\xc3\x84 (1).txt", "upper") && Make(dir + "/\xc3\xa4 (01).txt", "lower"));
    // Pairs that Unicode's simple mapping joins but exFAT's and NTFS's
    // tables keep apart: dotless i and I, micro sign and Mu, Deseret's two
    // long I (folded per UTF-16 unit, so never).
    for (const char* name : {"k\xc4\xb1\xc5\x9f (1)", "KI\xc5\x9e (01)", "\xc2\xb5 (1)", "\xce\x9c (01)",
                             "\xf0\x90\x90\xa8 (1)", "\xf0\x90\x90\x80 (01)"})
      ASSERT_TRUE(Make(dir + "/" + name, name));
  } else {
    std::printf("%s takes no names beyond ASCII: only the ASCII pair\n", GetParam().name);
  }
  const std::size_t pairs = beyondAscii ? 2 : 1, apart = beyondAscii ? 9 : 2;

  const PassReport pass = PreviewThenPass(dir, 3);
  EXPECT_EQ(pass.Renamed, (ignoresCase ? pairs : 2 * pairs) + apart);
  EXPECT_EQ(pass.Failures.size(), ignoresCase ? pairs : 0u);
  for (const RenameFailure& f : pass.Failures) EXPECT_EQ(f.Error, std::errc::file_exists) << f.Name;

  // Two names of one file differing only in case are two entries where case counts.
  const std::string links = NewFolder("links");
  ASSERT_TRUE(Make(links + "/L (1)", "linked"));
  std::error_code ec;
  std::filesystem::create_hard_link(links + "/L (1)", links + "/l (1)", ec);
  if (ec) return;  // no hard links here
  const PassReport linked = PreviewThenPass(links, 3);
  EXPECT_EQ(linked.Renamed, 2u);
  EXPECT_TRUE(linked.Failures.empty());
}

// Every letter with a case in the 16-bit range, one file each: the
// preview must join exactly the ones this folder joins (exFAT's table
// joins final sigma with sigma and keeps letters newer than itself apart).
TEST_P(NamesOn, EveryLetterComparesAsTheFolderDoes) {
  // Case counts there as on the disk behind it, and 4,600 calls over SSH
  // take most of a minute.
  if (std::string(GetParam().name).rfind("sshfs", 0) == 0) GTEST_SKIP() << "names compared as on ext4, tested there";
  const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  ASSERT_NE(utf8, locale_t{});
  const std::string dir = NewFolder("letters");
  // Listed first where the order is that of creation: a letter the table
  // leaves alone must not make the folder look blind to case beyond ASCII.
  if (!Make(dir + "/\xe1\x83\x90 (9)", "Georgian")) {
    ::freelocale(utf8);
    GTEST_SKIP() << GetParam().name << " takes no names beyond ASCII";
  }
  std::size_t made = 1;
  for (char32_t c = 0x80; c < 0x10000; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    const auto w = static_cast<wint_t>(c);
    if (::towupper_l(w, utf8) == w && ::towlower_l(w, utf8) == w) continue;
    std::string letter;
    AppendWtf8(letter, c);
    // Letters the folder joins get number texts that differ, so that each
    // is a file of its own until the pass pads them to one name.
    std::string name;
    for (std::string zeros; zeros.size() < 8 && (name.empty() || std::filesystem::exists(dir + "/" + name));
         zeros += '0')
      name = letter + " (" + zeros + "1)";
    ASSERT_TRUE(Make(dir + "/" + name, letter)) << name;
    ++made;
  }
  ::freelocale(utf8);
  const PassReport pass = PreviewThenPass(dir, 9);
  EXPECT_EQ(pass.Renamed + pass.Failures.size(), made);
  if (GetParam().ignoresCase) EXPECT_GT(pass.Failures.size(), 500u);
  else EXPECT_EQ(pass.Failures.size(), 0u);
}

TEST_P(NamesOn, PreviewFindsANameTooLongAsTheFileSystemCountsIt) {
  const std::string ae = "\xc3\xa4";
  auto times = [](const std::string& t, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += t;
    return r;
  };
  struct Row {
    const char* label;
    std::string name;
    int digits;
    bool fits;
  };
  const std::vector<Row> rows = {
      {"255 bytes once padded", std::string(247, 'n') + " (1)", 5, true},
      {"256 bytes once padded", std::string(247, 'n') + " (1)", 6, false},
      // Where UTF-16 units count (exFAT, NTFS): 262 bytes, 137 units.
      {"beyond 255 bytes, within 255 characters", times(ae, 126) + " (1).txt", 3, true},
      {"beyond 255 characters once padded", times(ae, 244) + " (1).txt", 6, false},
  };
  // 254 bytes, 129 characters: 256 bytes once padded, which only a file
  // system that counts bytes refuses; either way the reason is the length.
  const std::vector<Row> eitherWay = {{"256 bytes once padded, 131 characters", times(ae, 125) + " (1)", 3, false},
                                      {"257 bytes once padded", std::string(251, 'n') + " (1)", 3, false}};
  // gvfs hears from the SFTP server only that the call failed.
  const std::errc tooLong = GetParam().name == std::string("gvfs") ? std::errc::io_error : std::errc::filename_too_long;
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string dir = NewFolder(std::to_string(n++));
    if (!Make(dir + "/" + row.name, "the file")) {
      std::printf("%s: %s: no such file can be made here\n", GetParam().name, row.label);
      continue;
    }
    const PassReport pass = PreviewThenPass(dir, row.digits);
    EXPECT_EQ(pass.Renamed, row.fits ? 1u : 0u);
    ASSERT_EQ(pass.Failures.size(), row.fits ? 0u : 1u);
    for (const RenameFailure& f : pass.Failures) EXPECT_EQ(f.Error, tooLong);
  }
  for (const Row& row : eitherWay) {
    SCOPED_TRACE(row.label);
    const std::string dir = NewFolder(std::to_string(n++));
    if (!Make(dir + "/" + row.name, "the file")) continue;  // fusefat takes no "ä"
    const PassReport pass = PreviewThenPass(dir, row.digits);
    EXPECT_EQ(pass.Renamed + pass.Failures.size(), 1u);
    for (const RenameFailure& f : pass.Failures) EXPECT_EQ(f.Error, tooLong);
  }
}

// Final sigma: exFAT's table joins it with sigma, mkntfs's keeps it apart.
// As the first letter beyond ASCII the folder lists (NTFS lists by its
// upcased names, so no sigma may come before it), it must not hide how the
// folder compares the other letters: the two zhe are one name where case
// is ignored, and the preview must say so.
void FinalSigmaComparesAsTheFolderDoes(const std::string& dir, const FuseKind& kind) {
  const std::string finalSigma = "\xcf\x82", sigma = "\xcf\x83", capitalZhe = "\xd0\x96", smallZhe = "\xd0\xb6";
  const bool joinsCase = kind.ignoresCase, joinsSigma = kind.name == std::string("exfat");
  struct Row {
    const char* label;
    std::vector<std::string> names;
    std::size_t failures;
  };
  const Row rows[] = {
      {"final sigma listed first", {finalSigma + " (1)", capitalZhe + " (1)", smallZhe + " (01)"}, joinsCase ? 1u : 0u},
      {"final sigma and sigma", {finalSigma + " (1)", sigma + " (01)"}, joinsSigma ? 1u : 0u},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string folder = dir + "/" + std::to_string(n++);
    std::filesystem::create_directory(folder);
    if (!Make(folder + "/" + row.names[0], "final sigma")) GTEST_SKIP() << kind.name << " takes no names beyond ASCII";
    for (std::size_t i = 1; i < row.names.size(); ++i) ASSERT_TRUE(Make(folder + "/" + row.names[i], row.names[i]));
    const PassReport pass = PreviewThenPass(folder, 3);
    EXPECT_EQ(pass.Failures.size(), row.failures) << testing::Described(pass);
    EXPECT_EQ(pass.Renamed + pass.Failures.size(), row.names.size());
  }
}

TEST_P(NamesOn, FinalSigmaComparesAsTheFolderDoes) {
  FinalSigmaComparesAsTheFolderDoes(NewFolder("sigma"), GetParam());
}

class IgnoringCaseOn : public NamesOn {};
TEST_P(IgnoringCaseOn, FinalSigmaComparesAsTheFolderDoes) {
  FinalSigmaComparesAsTheFolderDoes(NewFolder("sigma"), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Mounts, NamesOn, ::testing::ValuesIn(MountsFor(kNames)), NameOf);
INSTANTIATE_TEST_SUITE_P(Mounts, IgnoringCaseOn, ::testing::ValuesIn(MountsFor(kIgnoringCase)), NameOf);

}  // namespace
}  // namespace nullvor
