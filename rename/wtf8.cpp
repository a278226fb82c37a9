/*
 * Converts between UTF-16 and a UTF-8-like byte form that also carries unpaired surrogates, so
 * ill-formed UTF-16 survives a round trip. Encoding joins surrogate pairs before writing bytes;
 * both decoders step through the input with one shared sequence reader and differ only in how they
 * treat malformed bytes.
 */
#include "wtf8.h"

namespace nullvor {

void AppendWtf8(std::string& out, char32_t cp) {
  auto put = [&out](char32_t b) { out.push_back(static_cast<char>(b)); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

std::string Wtf8FromUtf16(std::u16string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char32_t cp = in[i];
    // A surrogate without its partner fails this test and is encoded alone in three bytes: 0xD800
    // becomes ED A0 80.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[++i] - 0xDC00u);
    AppendWtf8(out, cp);
  }
  return out;
}

namespace {

void PutUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // U+1F600 leaves 0xF600, giving D83D and DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

}  // namespace

// `in` must not be empty. On false, `cp` and `n` may be unset or half-built, so callers must not
// use them.
bool Wtf8Decode(std::string_view in, char32_t& cp, std::size_t& n) {
  const auto b0 = static_cast<unsigned char>(in[0]);
  if (b0 < 0x80) n = 1, cp = b0;
  else if (b0 >= 0xC2 && b0 < 0xE0) n = 2, cp = b0 & 0x1Fu;
  else if (b0 >= 0xE0 && b0 < 0xF0) n = 3, cp = b0 & 0x0Fu;
  else if (b0 >= 0xF0 && b0 < 0xF5) n = 4, cp = b0 & 0x07u;
  else return false;
  if (in.size() < n) return false;
  for (std::size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(in[k]);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  // Rejects overlong forms, such as E0 80 80, and values past U+10FFFF; surrogates pass.
  return !((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)));
}

std::optional<std::u16string> Utf16FromWtf8(std::string_view in) {
  std::u16string out;
  out.reserve(in.size());
  for (std::size_t i = 0, n; i < in.size(); i += n) {
    char32_t cp;
    if (!Wtf8Decode(in.substr(i), cp, n)) return std::nullopt;
    PutUtf16(out, cp);
  }
  return out;
}

std::u16string Utf16ForDisplay(std::string_view in) {
  std::u16string out;
  out.reserve(in.size());
  for (std::size_t i = 0, n; i < in.size(); i += n) {
    char32_t cp;
    // Skipping one byte lets decoding resume at the next valid lead: a truncated E2 82 shows as
    // two U+FFFD.
    if (!Wtf8Decode(in.substr(i), cp, n)) cp = 0xFFFD, n = 1;
    PutUtf16(out, cp);
  }
  return out;
}

}  // namespace nullvor
