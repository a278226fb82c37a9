// The digit field's editing and clipboard keys, pressed for real in Wine:
// they work as in every Windows edit, and whatever a paste brings goes in
// only if every character may be typed.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tspinedit.h"
#include "win_text.h"

namespace {

// Dispatches this thread's messages for at least the given time. Keys sent by SendInput reach the
// field only through this loop, so without it the text would be read before the edit control had
// handled them.
void Pump(int ms) {
  const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(ms);
  while (GetTickCount64() < until) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    Sleep(10);
  }
}

void SetClipboard(HWND owner, const std::wstring& text) {
  ASSERT_TRUE(OpenClipboard(owner));
  EmptyClipboard();
  // One character more than the text, for the closing zero that CF_UNICODETEXT needs: "42" takes 3
  // characters, 6 bytes.
  HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  std::memcpy(GlobalLock(data), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(data);
  // From a successful call on, the memory belongs to the system, so it is not freed here.
  SetClipboardData(CF_UNICODETEXT, data);
  CloseClipboard();
}

// Copies the text out while the clipboard is still open. An empty result means no text or a
// clipboard that could not be opened.
std::wstring Clipboard(HWND owner) {
  std::wstring text;
  if (!OpenClipboard(owner)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    text = static_cast<const wchar_t*>(GlobalLock(data));
    GlobalUnlock(data);
  }
  CloseClipboard();
  return text;
}

// A chord as the keyboard sends it: modifiers down, the key, all up.
void Press(std::vector<WORD> modifiers, WORD key) {
  std::vector<INPUT> in;
  auto add = [&in](WORD vk, bool up) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = vk;
    i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    // Marks the separate Insert key; without the flag the event would stand for Insert on the
    // numeric keypad.
    if (vk == VK_INSERT) i.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    in.push_back(i);
  };
  for (WORD m : modifiers) add(m, false);
  add(key, false);
  add(key, true);
  for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) add(*m, true);
  SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
  // SendInput only queues the events, so the caller may look at the field or the clipboard only
  // after this wait.
  Pump(300);
}

TEST(DigitField, EditingAndClipboardKeysWorkAndEveryPasteMeetsTheRule) {
  const HWND window = CreateWindowExW(0, L"STATIC", L"Nullvor Stellenzahl", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                                      100, 300, 120, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_TRUE(window);
  TSpinEdit field;
  field.Create(window, 100, RECT{10, 10, 110, 33}, 3, 96);
  SetForegroundWindow(window);
  SetFocus(field.Handle());
  Pump(500);
  // Injected keys go to the focused window of the foreground thread; without the focus here, each
  // later check would fail for the wrong reason.
  ASSERT_EQ(GetFocus(), field.Handle());
  const auto text = [&field] { return nullvor::win32::WindowText(field.Handle()); };
  const auto selectAll = [&field] { SendMessageW(field.Handle(), EM_SETSEL, 0, -1); };

  struct Row {
    const char* label;
    std::vector<WORD> modifiers;
    WORD key;
    std::wstring clipboard, before, after;
  };
  // The cut row puts "-" on the clipboard first, so the "17" expected after the loop can only come
  // from Ctrl+X.
  const std::vector<Row> rows = {
      {"Ctrl+V, digits", {VK_CONTROL}, 'V', L"42", L"3", L"42"},
      {"Ctrl+V, letters", {VK_CONTROL}, 'V', L"abc", L"42", L"42"},
      {"Shift+Insert, digits", {VK_SHIFT}, VK_INSERT, L"17", L"42", L"17"},
      {"Shift+Insert, letters", {VK_SHIFT}, VK_INSERT, L"abc", L"17", L"17"},
      {"Ctrl+X cuts", {VK_CONTROL}, 'X', L"-", L"17", L""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    SetWindowTextW(field.Handle(), row.before.c_str());
    SetClipboard(window, row.clipboard);
    selectAll();
    Press(row.modifiers, row.key);
    EXPECT_EQ(text(), row.after);
  }
  EXPECT_EQ(Clipboard(window), L"17");  // what Ctrl+X took

  // Ctrl+A and Ctrl+C: the whole text, copied.
  SetWindowTextW(field.Handle(), L"58");
  // A bare caret after the "5", nothing selected: Ctrl+C can copy "58" only if Ctrl+A has selected
  // it.
  SendMessageW(field.Handle(), EM_SETSEL, 1, 1);
  Press({VK_CONTROL}, 'A');
  Press({VK_CONTROL}, 'C');
  EXPECT_EQ(Clipboard(window), L"58");
  // Typing, then Ctrl+Z: the text before.
  SendMessageW(field.Handle(), EM_SETSEL, 2, 2);
  // Leaves the typed "7" as the only change to undo, so Ctrl+Z must lead from "587" back to "58".
  SendMessageW(field.Handle(), EM_EMPTYUNDOBUFFER, 0, 0);
  Press({}, '7');
  EXPECT_EQ(text(), L"587");
  Press({VK_CONTROL}, 'Z');
  EXPECT_EQ(text(), L"58");
  // A letter typed still does nothing.
  Press({}, 'Q');
  EXPECT_EQ(text(), L"58");
  DestroyWindow(window);
}

}  // namespace
