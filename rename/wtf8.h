// Generalised UTF-8 (WTF-8): UTF-8 that can also carry unpaired UTF-16
// surrogates, as Windows file names may hold them. Converting a UTF-16
// name to it and back gives the same name, whatever it holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nullvor {

std::string Wtf8FromUtf16(std::u16string_view text);
// None for bytes that are no such text.
std::optional<std::u16string> Utf16FromWtf8(std::string_view text);
// For showing text only: each byte that is no such text becomes U+FFFD.
std::u16string Utf16ForDisplay(std::string_view text);
// The character the bytes at the start of `text` encode (a lone surrogate
// counts as one) and how many bytes it takes; false where they are no such
// text.
bool Wtf8Decode(std::string_view text, char32_t& cp, std::size_t& bytes);
// Appends the bytes of `cp`; a lone surrogate gets its three bytes too.
void AppendWtf8(std::string& out, char32_t cp);

}  // namespace nullvor
