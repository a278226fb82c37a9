#include "application.h"

#include <stdexcept>

TApplication* Application = nullptr;

namespace {
constexpr wchar_t kClassName[] = L"TApplication";
}

TApplication::TApplication(HINSTANCE instance) : instance_(instance) {
  WNDCLASSEXW c{};
  c.cbSize = sizeof c;
  c.lpfnWndProc = &TApplication::WindowProc;
  c.hInstance = instance;
  c.lpszClassName = kClassName;
  if (!RegisterClassExW(&c)) throw std::runtime_error("RegisterClassExW(TApplication) failed");
  // Zero-sized at the screen's centre: seen only as its taskbar entry.
  handle_ = CreateWindowExW(0, kClassName, L"", WS_POPUP | WS_SYSMENU, GetSystemMetrics(SM_CXSCREEN) / 2,
                            GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr, nullptr, instance, this);
  if (!handle_) throw std::runtime_error("CreateWindowExW(TApplication) failed");
  Application = this;
}

TApplication::~TApplication() {
  Application = nullptr;
  if (handle_) DestroyWindow(handle_);
}

void TApplication::SetTitle(const std::wstring& title) {
  title_ = title;
  SetWindowTextW(handle_, title_.c_str());
}

int TApplication::Run(HWND mainWindow) {
  main_ = mainWindow;
  ShowWindow(handle_, SW_SHOWNOACTIVATE);
  ShowWindow(main_, SW_SHOWNORMAL);
  MSG msg;
  BOOL got;
  while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0) {
    if (got == -1) return 1;
    // Strg+Z takes the last pass back, in a field only once it has nothing
    // of its own to take back.
    if (msg.message == WM_KEYDOWN && msg.wParam == 'Z' && GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0 &&
        IsWindow(main_) && (msg.hwnd == main_ || IsChild(main_, msg.hwnd)) &&
        !SendMessageW(msg.hwnd, EM_CANUNDO, 0, 0)) {
      PostMessageW(main_, kTakeBackMessage, 0, 0);
      continue;
    }
    // Tab and Shift+Tab between the controls, Enter on the focused button.
    if (IsWindow(main_) && IsDialogMessageW(main_, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

void TApplication::Terminate(int exitCode) { PostQuitMessage(exitCode); }

LRESULT CALLBACK TApplication::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE)
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
  auto* self = reinterpret_cast<TApplication*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_ACTIVATE:
      // The taskbar entry was chosen: the user means the window on top.
      if (LOWORD(w) != WA_INACTIVE) {
        const HWND popup = GetLastActivePopup(window);
        if (popup != window && IsWindowEnabled(popup)) SetActiveWindow(popup);
      }
      return 0;
    case WM_CLOSE:
      // "Close window" on the taskbar entry closes the program as the
      // main window's close box does; the main window decides when.
      if (self && self->main_) PostMessageW(self->main_, WM_CLOSE, 0, 0);
      return 0;
    default:
      return DefWindowProcW(window, message, w, l);
  }
}
