/*
 * Checks how a file name is cut around its last parentheses, which texts count as integers, and
 * how a number text is padded with zeros. Tables of expected results cover the chosen edge cases.
 * Integer recognition is also compared with a second implementation in 128-bit arithmetic, over
 * every short text and around the 64-bit limits. The padding tests build on both: a name is padded
 * only if its number text passes as an integer, and the comparison of two names must agree with
 * the padding itself.
 */
#include "name_analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nullvor {
namespace {

// The expected cut of one name. The parentheses belong to the outer parts: the prefix ends with
// the opening one, the suffix starts with the closing one.
struct SplitCase {
  std::string name, prefix, number, suffix;
};

TEST(SplitName, CutsAtLastClosingAndOpeningParenthesis) {
  // The last closing parenthesis is found first, then the last opening one before it. In "a) (b"
  // the opening one comes too late, so the prefix is empty and the number text is "a". Without a
  // closing parenthesis the whole name is suffix, even for "(".
  const std::vector<SplitCase> cases = {
      {"Datei (1).dat", "Datei (", "1", ").dat"},
      {"Foto (1) Kopie (2).jpg", "Foto (1) Kopie (", "2", ").jpg"},
      {"x(12)", "x(", "12", ")"},
      {"Liste.txt", "", "", "Liste.txt"},
      {"12) Notiz.txt", "", "12", ") Notiz.txt"},
      {"()", "(", "", ")"},
      {"a(1)2)", "a(", "1)2", ")"},
      {"((3))", "((", "3)", ")"},
      {"", "", "", ""},
      {")", "", "", ")"},
      {"(", "", "", "("},
      {"a) (b", "", "a", ") (b"},
      {"\xff(\x80)\xfe", "\xff(", "\x80", ")\xfe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("name: " + c.name);
    const NameParts p = SplitName(c.name);
    EXPECT_EQ(p.Prefix, c.prefix);
    EXPECT_EQ(p.NumberText, c.number);
    EXPECT_EQ(p.Suffix, c.suffix);
    // No byte may be lost or doubled, since a new name is put together from these parts.
    EXPECT_EQ(std::string(p.Prefix) + std::string(p.NumberText) + std::string(p.Suffix), c.name);
  }
}

// The label tells rows apart whose texts look alike in a failure message, such as blanks, tabs and
// long runs of zeros.
struct IntegerCase {
  std::string label, text;
  bool passes;
};

TEST(IsIntegerText, Table) {
  const std::string sixteenF(16, 'F');
  // The order is blanks, one sign, one base mark, digits, and nothing after them. The length limit
  // counts every byte, blanks and leading zeros included: 254 zeros and a 7 make 255 bytes and
  // pass, one zero more fails.
  const std::vector<IntegerCase> cases = {
      {"decimal", "1", true},
      {"leading zeros", "001", true},
      {"zero", "0", true},
      {"negative zero", "-0", true},
      {"plus", "+1", true},
      {"minus", "-1", true},
      {"space before", " 7", true},
      {"tab before", "\t5", true},
      {"blanks and tabs before", " \t \t9", true},
      {"dollar hex", "$1F", true},
      {"0x hex", "0x1F", true},
      {"x hex", "x1F", true},
      {"X hex mixed case", "X1f", true},
      {"dollar mixed case", "$aBcD", true},
      {"binary", "%101", true},
      {"octal", "&17", true},
      {"minus dollar", "-$10", true},
      {"minus 0x", "-0x10", true},
      {"minus x", "-x1", true},
      {"lone 0 then x is 0x mark", "0X0", true},
      {"int32 max", "2147483647", true},
      {"int32 max + 1", "2147483648", true},
      {"uint32 max", "4294967295", true},
      {"int32 min", "-2147483648", true},
      {"hex 80000000", "$80000000", true},
      {"hex FFFFFFFF", "$FFFFFFFF", true},
      {"254 zeros then 7", std::string(254, '0') + "7", true},

      {"empty", "", false},
      {"single space", " ", false},
      {"lone minus", "-", false},
      {"lone dollar", "$", false},
      {"0x without digit", "0x", false},
      {"two signs", "+-5", false},
      {"sign behind mark", "$-5", false},
      {"blank after sign", "- 5", false},
      {"blank behind digits", "7 ", false},
      {"mark behind leading zero", "00x1F", false},
      {"trailing letter", "12a", false},
      {"leading letter", "a12", false},
      {"exponent", "1e3", false},
      {"decimal point", "1.5", false},
      {"group separator", "1,000", false},
      {"2 in binary", "%2", false},
      {"8 in octal", "&8", false},
      {"g in hex", "$1g", false},
      {"line feed before", "\n5", false},
      {"carriage return before", "\r5", false},
      {"byte 160 before", std::string(1, '\xa0') + "5", false},
      {"high byte", "5\xb9", false},
      {"two marks", "$x1", false},
      {"256 bytes", std::string(255, '0') + "7", false},
      {"256 blanks and digit", std::string(255, ' ') + "7", false},
  };
  for (const auto& c : cases) {
    // Cut to 40 bytes so that the rows of 255 and 256 bytes stay readable.
    SCOPED_TRACE(c.label + ": '" + c.text.substr(0, 40) + "'");
    EXPECT_EQ(IsIntegerText(c.text), c.passes);
  }
}

// Decimal texts are held to the signed 64-bit range, so a minus allows one more. The other bases
// may use all 64 bits, with the same limit under either sign.
TEST(IsIntegerText, LimitsPerBaseAndSign) {
  struct Limit {
    std::string label, largestPassing, smallestFailing;
  };
  const std::string f16(16, 'F');
  const std::string ones64(64, '1');
  // 18446744073709551615 fails in decimal although the same value passes as sixteen F. The twenty
  // nines would wrap in 64 bits to 7766279631452241919, which is below the decimal limit, so that
  // row catches an unnoticed overflow.
  const std::vector<Limit> limits = {
      {"decimal", "9223372036854775807", "9223372036854775808"},
      {"decimal plus", "+9223372036854775807", "+9223372036854775808"},
      {"decimal minus", "-9223372036854775808", "-9223372036854775809"},
      {"hex", "$" + f16, "$1" + std::string(16, '0')},
      {"hex minus", "-0x" + f16, "-0x1" + std::string(16, '0')},
      {"hex with leading zeros", "x000" + f16, "x0001" + std::string(16, '0')},
      {"octal", "&1777777777777777777777", "&2000000000000000000000"},
      {"octal minus", "-&1777777777777777777777", "-&2000000000000000000000"},
      {"binary", "%" + ones64, "%1" + std::string(64, '0')},
      {"binary plus", "+%" + ones64, "+%1" + std::string(64, '0')},
      {"decimal uint64 max", "9223372036854775807", "18446744073709551615"},
      {"decimal far over", "9223372036854775807", "99999999999999999999"},
  };
  for (const auto& l : limits) {
    SCOPED_TRACE(l.label);
    EXPECT_TRUE(IsIntegerText(l.largestPassing)) << l.largestPassing;
    EXPECT_FALSE(IsIntegerText(l.smallestFailing)) << l.smallestFailing;
  }
}

// __extension__ keeps pedantic builds from warning about the non-standard 128-bit types.
__extension__ using U128 = unsigned __int128;
__extension__ using I128 = __int128;

// A plain model of the notation, with 128-bit arithmetic, to compare with.
bool ModelIsInteger(const std::string& s) {
  if (s.size() > 255) return false;
  // Only space and tab are skipped; a line feed stays in the text and fails later as a digit.
  std::size_t i = s.find_first_not_of(" \t");
  if (i == std::string::npos) return false;
  bool negative = false;
  // The index moves past either sign, but only once: in "+-5" the minus is left among the digits
  // and fails.
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  std::string rest = s.substr(i);
  int base = 10;
  std::string digits = rest;
  // A mark is looked for only at the very start, so "00x1F" stays decimal and fails at the x,
  // while a lone "0" is a digit and no mark.
  if (!rest.empty() && std::string("$xX").find(rest[0]) != std::string::npos) {
    base = 16;
    digits = rest.substr(1);
  } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    base = 16;
    digits = rest.substr(2);
  } else if (!rest.empty() && rest[0] == '%') {
    base = 2;
    digits = rest.substr(1);
  } else if (!rest.empty() && rest[0] == '&') {
    base = 8;
    digits = rest.substr(1);
  }
  // Catches a lone sign and a mark with nothing behind it: "0x" leaves no digits.
  if (digits.empty()) return false;
  const std::string alphabet = "0123456789abcdef";
  U128 value = 0;
  for (char c : digits) {
    // Only A to F are folded, so a second mark such as the x in "$x1" is still refused.
    const char lower = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
    const std::size_t d = alphabet.find(lower);
    // The position in the alphabet is the digit's value: "8" has value 8 and fails in base 8, "a"
    // has value 10 and fails in base 10.
    if (d == std::string::npos || d >= static_cast<std::size_t>(base)) return false;
    value = value * static_cast<unsigned>(base) + d;
    // Further digits never make the value smaller, and 2^65 is above every limit, so stopping here
    // refuses nothing valid. It also keeps the next multiplication far from 128 bits, which 255
    // digits could otherwise overflow.
    if (value > (static_cast<U128>(1) << 65)) return false;
  }
  const U128 two63 = static_cast<U128>(1) << 63;
  // The value is a magnitude without its sign; the sign matters only in decimal, where -2^63 is
  // allowed and +2^63 is not.
  const U128 limit = base != 10 ? (static_cast<U128>(1) << 64) - 1
                     : negative ? two63
                                : two63 - 1;
  return value <= limit;
}

TEST(IsIntegerText, AgreesWithModelOnEveryShortText) {
  // Holds the highest digit of each base and a character just past it, such as 7 and 8 for octal
  // or f and g for hex. Nineteen characters give 2,613,660 texts of zero to five bytes.
  const std::string alphabet = " \t+-$xX%&01789afFg.";
  std::string text;
  std::size_t checked = 0, disagreements = 0;
  // Every string of up to five bytes over an alphabet that reaches every branch.
  auto visit = [&](auto&& self, std::size_t depth) -> void {
    ++checked;
    // The count rises only on a mismatch, and only the first ten are printed; the check at the end
    // reports the total.
    if (IsIntegerText(text) != ModelIsInteger(text) && ++disagreements <= 10)
      ADD_FAILURE() << "disagree on '" << text << "': model says " << ModelIsInteger(text);
    if (depth == 5) return;
    for (char c : alphabet) {
      // One text is shared by the whole recursion, so each call must take its character off again
      // before the next is tried.
      text.push_back(c);
      self(self, depth + 1);
      text.pop_back();
    }
  };
  visit(visit, 0);
  EXPECT_EQ(disagreements, 0u) << "of " << checked << " texts";
}

TEST(IsIntegerText, AgreesWithModelAroundEachLimit) {
  // Values near 2^63 and 2^64 in every base, with sign and leading zeros.
  const U128 two63 = static_cast<U128>(1) << 63;
  const U128 two64 = static_cast<U128>(1) << 64;
  const std::vector<std::pair<int, std::string>> marks = {{10, ""}, {16, "$"}, {16, "0x"}, {8, "&"}, {2, "%"}};
  for (const U128 centre : {two63, two64}) {
    for (int delta = -3; delta <= 3; ++delta) {
      // A negative delta wraps to 2^128 minus its size, and the addition wraps back, so -3 gives
      // exactly centre - 3.
      const U128 v = centre + static_cast<U128>(static_cast<I128>(delta));
      for (const auto& [base, mark] : marks) {
        std::string digits;
        for (U128 x = v; x > 0; x /= static_cast<unsigned>(base))
          digits.insert(digits.begin(), "0123456789ABCDEF"[static_cast<int>(x % static_cast<unsigned>(base))]);
        for (const std::string sign : {"", "+", "-"}) {
          for (const std::string zeros : {"", "00"}) {
            // The zeros go behind the mark; ahead of it they would make the text invalid instead
            // of testing the limit.
            const std::string text = sign + mark + zeros + digits;
            SCOPED_TRACE(text);
            EXPECT_EQ(IsIntegerText(text), ModelIsInteger(text));
          }
        }
      }
    }
  }
}

// An empty expected value means that there is no padded name, as when the number text is long
// enough already or is no integer.
struct PadCase {
  std::string label;
  int digits;
  std::string name;
  std::optional<std::string> expected;
};

TEST(PaddedName, PadsTheRawNumberText) {
  // The digit count is the length of the whole number text, sign, mark and blanks included, and
  // zeros go in front of all of it. With 3, "-1" lacks one byte and becomes "0-1", and "$1F" is
  // left alone.
  const std::vector<PadCase> cases = {
      {"one digit", 3, "Datei (1).dat", "Datei (001).dat"},
      {"two digits", 3, "Datei (12).dat", "Datei (012).dat"},
      {"already longer", 3, "Datei (1234).dat", std::nullopt},
      {"exactly long enough", 3, "Datei (123).dat", std::nullopt},
      {"digit count zero", 0, "Datei (1).dat", std::nullopt},
      {"last parentheses only", 3, "Foto (1) Kopie (2).jpg", "Foto (1) Kopie (002).jpg"},
      {"no closing parenthesis", 3, "Liste.txt", std::nullopt},
      {"not an integer", 3, "Bild (a).png", std::nullopt},
      {"no opening parenthesis", 3, "12) Notiz.txt", "012) Notiz.txt"},
      {"sign stays", 3, "Datei (-1).dat", "Datei (0-1).dat"},
      {"mark stays", 3, "Datei (x1).dat", "Datei (0x1).dat"},
      {"blank stays", 3, "Datei ( 7).dat", "Datei (0 7).dat"},
      {"hex already long", 3, "Datei ($1F).dat", std::nullopt},
      {"past 32 bits", 12, "Datei (2147483648).dat", "Datei (002147483648).dat"},
      {"hundred digits", 100, "a (1)", "a (" + std::string(99, '0') + "1)"},
      {"bytes kept", 3, "\xff\n\t(5)\x80", "\xff\n\t(005)\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(PaddedName(c.name, c.digits), c.expected);
  }
}

// Whether one name is what padding gives another: what records and marks
// are checked by, so exactly PaddedName's answer, compared in place.
TEST(PadsTo, IsWhatPaddedNameGives) {
  struct Row {
    std::string shorter, longer;
    bool pads;
  };
  const std::string x = "x (", zeros99(99, '0');
  // The longer name must differ by added zeros alone, at least one, so a name does not pad to
  // itself.
  const std::vector<Row> rows = {
      {"x (1)", "x (001)", true},
      {"x (1)", "x (01)", true},
      {"x (01)", "x (001)", true},
      {"x (1)", "x (1)", false},
      {"x (1)", "x (002)", false},
      {"x (1)", "y (001)", false},
      {"x (1)", "x (001) ", false},
      {"a", "0a", false},
      {"12) a", "012) a", true},
      {"x (-1)", "x (0-1)", true},
      {"x (1)", "x (0 1)", false},
      {"x (a)", "x (0a)", false},
      {"x (1)", x + zeros99 + "1)", true},  // to the hundred digits allowed
      {"x (1)", x + zeros99 + "01)", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shorter + " / " + row.longer);
    EXPECT_EQ(PadsTo(row.shorter, row.longer), row.pads);
    // The length to pad to is read from the longer name. For 99 zeros and "01" that is 101, capped
    // to the maximum, so the padded name comes out shorter and the pair does not match.
    const int digits = static_cast<int>(std::min<std::size_t>(SplitName(row.longer).NumberText.size(), kMaxDigitCount));
    const std::optional<std::string> padded = PaddedName(row.shorter, digits);
    EXPECT_EQ(padded && *padded == row.longer, row.pads);
  }
}

}  // namespace
}  // namespace nullvor
