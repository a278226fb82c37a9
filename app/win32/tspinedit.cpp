#include "tspinedit.h"

#include <commctrl.h>

#include <string>

#include "dpi.h"
#include "spin_rule.h"
#include "win_text.h"

namespace {

std::u16string_view U16(const std::wstring& text) {
  return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}

bool AllTaken(const wchar_t* text) {
  for (; *text; ++text)
    if (!nullvor::SpinTakes(static_cast<char16_t>(*text))) return false;
  return true;
}

// What a paste would put in: the clipboard's text, if any.
bool ClipboardTextTaken(HWND window) {
  if (!OpenClipboard(window)) return false;
  bool taken = false;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
      taken = AllTaken(text);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return taken;
}

}  // namespace

void TSpinEdit::Create(HWND parent, int id, const RECT& bounds, int value, UINT dpi) {
  value_ = value;
  const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE));
  edit_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                          bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                          parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  // Aligned right, the arrows take their width from the edit: both
  // together fill `bounds`. UDS_ARROWKEYS gives the up and down keys.
  upDown_ = CreateWindowExW(0, UPDOWN_CLASSW, nullptr,
                            WS_CHILD | WS_VISIBLE | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_HOTTRACK, 0, 0, 0, 0,
                            parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id + 1)), instance, nullptr);
  Place(bounds, dpi);
  SendMessageW(upDown_, UDM_SETRANGE32, MinValue, MaxValue);
  SetWindowSubclass(edit_, &TSpinEdit::EditProc, 0, reinterpret_cast<DWORD_PTR>(this));
  Show();
}

void TSpinEdit::Place(const RECT& bounds, UINT dpi) {
  const HWND parent = GetParent(edit_);
  SetWindowPos(edit_, nullptr, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  // Setting the buddy again puts the arrows into its right end.
  SendMessageW(upDown_, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit_), 0);
  // The control makes its arrows 16 pixels wide at every DPI, and lays them
  // over the edit's border: the arrows' 16 pixels are a figure given at 96
  // DPI like every other of the layout, scaled for `dpi`, at the right end
  // of `bounds`, and the edit the rest, under them by as much as the control
  // laid them over it.
  RECT arrows, edit;
  GetWindowRect(upDown_, &arrows);
  GetWindowRect(edit_, &edit);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&arrows), 2);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&edit), 2);
  const int overlap = edit.right - arrows.left;
  constexpr int kArrowsWidth = 16;
  const int width = nullvor::win32::Scaled(kArrowsWidth, dpi);
  const int height = bounds.bottom - bounds.top;
  SetWindowPos(edit_, nullptr, 0, 0, bounds.right - width - bounds.left + overlap, height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(upDown_, nullptr, bounds.right - width, bounds.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TSpinEdit::SetValue(int value) {
  value_ = nullvor::SpinStep(value, 0, MinValue, MaxValue);
  Show();
}

void TSpinEdit::Show() {
  const std::wstring text = std::to_wstring(value_);
  if (nullvor::win32::WindowText(edit_) != text) SetWindowTextW(edit_, text.c_str());
  SendMessageW(upDown_, UDM_SETPOS32, 0, value_);
}

void TSpinEdit::TextChanged() {
  if (const std::optional<int> v = nullvor::SpinValue(U16(nullvor::win32::WindowText(edit_)), MinValue, MaxValue)) {
    value_ = *v;
    SendMessageW(upDown_, UDM_SETPOS32, 0, value_);
  }
}

void TSpinEdit::FocusLost() { Show(); }

bool TSpinEdit::Step(int delta) {
  SetValue(nullvor::SpinStep(value_, delta * Increment, MinValue, MaxValue));
  return true;  // the up-down's own idea of the position is not wanted
}

LRESULT CALLBACK TSpinEdit::EditProc(HWND window, UINT message, WPARAM w, LPARAM l, UINT_PTR /*id*/,
                                     DWORD_PTR /*self*/) {
  switch (message) {
    case WM_CHAR:
      // What is typed: digits, "+" and "-". Control characters are the
      // edit's own keys (backspace, Ctrl+A, C, V, X and Z), not text.
      if (w >= 0x20 && w != 0x7F && !nullvor::SpinTakes(static_cast<char16_t>(w))) return 0;
      break;
    case WM_KEYDOWN:
      // The edit pastes Shift+Insert by itself, not by WM_PASTE: sent here,
      // it meets the same rule as every other paste.
      if (w == VK_INSERT && (GetKeyState(VK_SHIFT) & 0x8000) && !(GetKeyState(VK_CONTROL) & 0x8000)) {
        SendMessageW(window, WM_PASTE, 0, 0);
        return 0;
      }
      break;
    case WM_PASTE:
      // A paste goes in whole or not at all: every character must be one
      // that may be typed.
      if (!ClipboardTextTaken(window)) return 0;
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(window, &TSpinEdit::EditProc, 0);
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, w, l);
}
