// win_probe: reads the windows of other programs for the tests that drive
// nullvor.exe in Wine, one line a window, UTF-8:
//   win_probe windows        every top-level window
//   win_probe children HWND  every control in it, in z-order (tab order)
//   win_probe frame HWND     the window's rectangle, frame included, on the
//                            screen: left top right bottom
//   win_probe workarea       the desktop's work area: left top right bottom
//   win_probe dpi            the system's DPI
//   win_probe name HWND      the control's name for a screen reader (MSAA)
//   win_probe annotation     "yes" where Windows gives a control the name
//                            a program sets for it, "no" where it does not
//                            (Wine)
// A line: handle, class, id, enabled, visible, tab stop, focused (for a
// top-level window: the foreground one, whose thread gets the keys), x, y,
// width, height, then after " | " the text. x and y are on the screen for a
// top-level window (its client area's, with the client size) and in the
// parent's client area for a control. The probe is DPI aware per monitor,
// as the program is: it reads pixels, never figures scaled back to 96 DPI.
#include <windows.h>
#include <oleacc.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "wtf8.h"

namespace {

std::string Utf8(const std::wstring& text) {
  return nullvor::Wtf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

void Write(const std::string& line) {
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::wstring TextOf(HWND w) {
  // WM_GETTEXT, not GetWindowTextW: an edit control of another process
  // keeps its text to itself.
  DWORD_PTR length = 0;
  SendMessageTimeoutW(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length);
  std::wstring text(length + 1, L'\0');
  DWORD_PTR got = 0;
  SendMessageTimeoutW(w, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 2000,
                      &got);
  text.resize(wcslen(text.c_str()));
  return text;
}

HWND Focused(HWND w) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  return GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &info) ? info.hwndFocus : nullptr;
}

void Describe(HWND w, bool topLevel, HWND focus) {
  wchar_t cls[256] = L"";
  GetClassNameW(w, cls, 256);
  RECT r{};
  if (topLevel) {
    GetClientRect(w, &r);
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    OffsetRect(&r, origin.x, origin.y);
  } else {
    GetWindowRect(w, &r);
    MapWindowPoints(nullptr, GetAncestor(w, GA_ROOT), reinterpret_cast<POINT*>(&r), 2);
  }
  const LONG style = GetWindowLongW(w, GWL_STYLE);
  char head[512];
  std::snprintf(head, sizeof head, "%llx %s %d %d %d %d %d %ld %ld %ld %ld | ",
                static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(w)), Utf8(cls).c_str(),
                GetDlgCtrlID(w), IsWindowEnabled(w) ? 1 : 0, IsWindowVisible(w) ? 1 : 0,
                (style & WS_TABSTOP) ? 1 : 0, w == focus ? 1 : 0, r.left, r.top, r.right - r.left, r.bottom - r.top);
  std::wstring text = TextOf(w);
  for (wchar_t& c : text)
    if (c == L'\r' || c == L'\n') c = L'|';  // one line a window
  Write(head + Utf8(text) + "\n");
}

BOOL CALLBACK EachTop(HWND w, LPARAM foreground) {
  Describe(w, true, reinterpret_cast<HWND>(foreground));
  return TRUE;
}

struct Children {
  HWND root;
  std::vector<HWND> found;
};
BOOL CALLBACK EachChild(HWND w, LPARAM l) {
  reinterpret_cast<Children*>(l)->found.push_back(w);
  return TRUE;
}

// Else Wine and Windows show a DPI-unaware reader every figure at 96 DPI.
void BeAwareOfDpi() {
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  using Context = BOOL(WINAPI*)(HANDLE);
  if (const auto set = reinterpret_cast<Context>(
          reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext"))))
    if (set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)))) return;  // per monitor, v2
  SetProcessDPIAware();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  BeAwareOfDpi();
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"workarea") {
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    char line[96];
    std::snprintf(line, sizeof line, "%ld %ld %ld %ld\n", area.left, area.top, area.right, area.bottom);
    Write(line);
    return 0;
  }
  if (command == L"dpi") {
    const HDC screen = GetDC(nullptr);
    Write(std::to_string(GetDeviceCaps(screen, LOGPIXELSY)) + "\n");
    ReleaseDC(nullptr, screen);
    return 0;
  }
  if (command == L"windows") {
    EnumWindows(&EachTop, reinterpret_cast<LPARAM>(GetForegroundWindow()));
    return 0;
  }
  if (command == L"children" && argc > 2) {
    const HWND root = reinterpret_cast<HWND>(static_cast<UINT_PTR>(wcstoull(argv[2], nullptr, 16)));
    if (!IsWindow(root)) return 1;
    Children c{root, {}};
    EnumChildWindows(root, &EachChild, reinterpret_cast<LPARAM>(&c));
    const HWND focus = Focused(root);
    for (HWND w : c.found) Describe(w, false, focus);
    return 0;
  }
  if (command == L"name" && argc > 2) {
    const HWND w = reinterpret_cast<HWND>(static_cast<UINT_PTR>(wcstoull(argv[2], nullptr, 16)));
    CoInitialize(nullptr);
    IAccessible* object = nullptr;
    if (!IsWindow(w) || FAILED(AccessibleObjectFromWindow(w, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                                          reinterpret_cast<void**>(&object))))
      return 1;
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    const HRESULT got = object->get_accName(self, &name);
    object->Release();
    if (FAILED(got)) return 1;
    Write(Utf8(name ? std::wstring(name, SysStringLen(name)) : std::wstring()) + "\n");
    SysFreeString(name);
    return 0;
  }
  if (command == L"annotation") {
    CoInitialize(nullptr);
    const HWND button = CreateWindowW(L"BUTTON", L"...", WS_POPUP, 0, 0, 40, 20, nullptr, nullptr, nullptr, nullptr);
    IAccPropServices* services = nullptr;
    bool annotates = false;
    if (SUCCEEDED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                   reinterpret_cast<void**>(&services)))) {
      annotates = SUCCEEDED(services->SetHwndPropStr(button, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                                     PROPID_ACC_NAME, L"probe"));
      services->Release();
    }
    DestroyWindow(button);
    Write(annotates ? "yes\n" : "no\n");
    return 0;
  }
  if (command == L"frame" && argc > 2) {
    const HWND w = reinterpret_cast<HWND>(static_cast<UINT_PTR>(wcstoull(argv[2], nullptr, 16)));
    RECT r{};
    if (!IsWindow(w) || !GetWindowRect(w, &r)) return 1;
    char line[96];
    std::snprintf(line, sizeof line, "%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    Write(line);
    return 0;
  }
  std::fputs("usage: win_probe windows | children HWND | frame HWND | workarea | dpi | name HWND | annotation\n",
             stderr);
  return 2;
}
