/*
 * Reads window text and converts between UTF-16 and the program's narrow strings.
 */
#include "win_text.h"

#include "wtf8.h"

namespace nullvor::win32 {

std::wstring WindowText(HWND window) {
  // The extra unit holds the terminator, which the returned count leaves out: "abc" needs 4 and is
  // cut to 3.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// wchar_t is UTF-16 on Windows.
std::string Wtf8(std::wstring_view text) {
  return Wtf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::wstring Shown(std::string_view text) {
  const std::u16string wide = Utf16ForDisplay(text);
  return {wide.begin(), wide.end()};
}

}  // namespace nullvor::win32
