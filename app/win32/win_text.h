// Text between the engine (generalised UTF-8) and the controls (UTF-16).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace nullvor::win32 {

// A control's whole text.
std::wstring WindowText(HWND window);
// Exactly, also a lone surrogate, so a folder name reaches the engine intact.
std::string Wtf8(std::wstring_view text);
// For showing only: bytes that are no text show as U+FFFD.
std::wstring Shown(std::string_view text);

}  // namespace nullvor::win32
