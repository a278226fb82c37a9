/*
 * Checks the conversions between UTF-16 and WTF-8, the UTF-8 superset that can also hold unpaired
 * surrogates. Strict decoding must restore each listed name exactly and yield no value for
 * malformed bytes, while display decoding substitutes U+FFFD.
 */
#include "wtf8.h"

#include <gtest/gtest.h>

#include <vector>

namespace nullvor {
namespace {

TEST(Wtf8, RoundTripsEveryKindOfUtf16Name) {
  const std::vector<std::pair<std::string, std::u16string>> cases = {
      {"ascii", u"Datei (1).dat"},
      {"Greek, Cyrillic and CJK", u"Ελληνικά Кириллица 漢字 (1).txt"},
      {"outside the BMP", u"\U0001F600 (2)"},
      {"lone high surrogate", std::u16string(u"a") + char16_t(0xD800) + u" (3)"},
      {"lone low surrogate", std::u16string(1, char16_t(0xDC00)) + u"(4)"},
      {"low before high", std::u16string{char16_t(0xDC00), char16_t(0xD800)}},
  };
  for (const auto& [label, name] : cases) {
    SCOPED_TRACE(label);
    const std::string bytes = Wtf8FromUtf16(name);
    EXPECT_EQ(Utf16FromWtf8(bytes), name);
  }
  // The literal is split because a hex escape takes every hex digit after it, so "\x9fe" would be
  // read as one escape.
  EXPECT_EQ(Wtf8FromUtf16(u"Grüße"),
            "Gr\xc3\xbc\xc3\x9f"
            "e");
  EXPECT_EQ(Wtf8FromUtf16(std::u16string(1, char16_t(0xD800))), "\xed\xa0\x80");
  // Only a trail surrogate completes a pair; U+E000 just past that range does not.
  EXPECT_EQ(Wtf8FromUtf16(std::u16string{char16_t(0xD800), char16_t(0xE000)}), "\xed\xa0\x80\xee\x80\x80");
  // The highest pair joins into U+10FFFF, four bytes, not two three-byte surrogates.
  EXPECT_EQ(Wtf8FromUtf16(std::u16string{char16_t(0xDBFF), char16_t(0xDFFF)}), "\xf4\x8f\xbf\xbf");
}

TEST(Wtf8, RefusesBytesThatAreNoText) {
  // Covers overlong forms (C0 80 for U+0000), F5 leading past U+10FFFF, a cut-off sequence and a
  // stray continuation byte.
  for (const std::string bad : {"\xff", "\xc0\x80", "\xe0\x80\x80", "\xf5\x80\x80\x80", "\xc3",
                                "a\x80", "\xf0\x80\x80\x80"}) {
    SCOPED_TRACE(testing::PrintToString(bad));
    EXPECT_FALSE(Utf16FromWtf8(bad).has_value());
  }
}

TEST(Wtf8, ShowsBytesThatAreNoTextAsReplacementCharacters) {
  EXPECT_EQ(Utf16ForDisplay("Gr\xc3\xbc\xff (1)"), u"Grü\uFFFD (1)");
  EXPECT_EQ(Utf16ForDisplay("\xc3"), u"\uFFFD");
  // A truncated sequence gives one U+FFFD per byte, so two here.
  EXPECT_EQ(Utf16ForDisplay("\xe2\x82"), u"\uFFFD\uFFFD");
  EXPECT_EQ(Utf16ForDisplay("\xf0\x9f\x98\x80"), u"\U0001F600");
}

}  // namespace
}  // namespace nullvor
