/*
 * Answers questions of DPI through the per-monitor functions of user32 where the running system
 * exports them, and through the system-wide ones otherwise. Each of those functions is looked up
 * once and kept in a static, so the program also starts where they are absent. Metrics and fonts
 * found the older way are for the system's DPI and are rescaled from it.
 */
#include "dpi.h"

namespace nullvor::win32 {

namespace {

// `Function` must match the export's real signature, as the cast checks nothing; null means the
// caller has to take its fallback.
template <typename Function>
Function User32(const char* name) {
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

}  // namespace

UINT SystemDpi() {
  // Windows 10 1607; before, the screen's DC knows it.
  static const auto forSystem = User32<UINT(WINAPI*)()>("GetDpiForSystem");
  if (forSystem) return forSystem();
  const HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

UINT DpiOf(HWND window) {
  static const auto forWindow = User32<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  const UINT dpi = forWindow && window ? forWindow(window) : 0;
  // 0 stands for no function, no window or a failed call.
  return dpi ? dpi : SystemDpi();
}

int Scaled(int figure, UINT dpi) { return MulDiv(figure, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); }

RECT Scaled(const RECT& r, UINT dpi) {
  // Each edge on its own, as the description gives Left and Width: the
  // scaled width is that of the scaled figures, not the difference of edges.
  const int left = Scaled(r.left, dpi), top = Scaled(r.top, dpi);
  // At 144 DPI, left 1 and width 1 each become 2, so right is 4; scaling the right edge 2 itself
  // would give 3.
  return {left, top, left + Scaled(r.right - r.left, dpi), top + Scaled(r.bottom - r.top, dpi)};
}

void AdjustForDpi(RECT& r, DWORD style, DWORD exStyle, UINT dpi) {
  static const auto forDpi = User32<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
  if (!forDpi || !forDpi(&r, style, FALSE, exStyle, dpi)) AdjustWindowRectEx(&r, style, FALSE, exStyle);
}

int MetricForDpi(int index, UINT dpi) {
  static const auto forDpi = User32<int(WINAPI*)(int, UINT)>("GetSystemMetricsForDpi");
  if (forDpi) return forDpi(index, dpi);
  return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(SystemDpi()));
}

HFONT MessageFont(UINT dpi, int percent) {
  static const auto forDpi = User32<BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT)>("SystemParametersInfoForDpi");
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  LOGFONTW& font = metrics.lfMessageFont;
  if (forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
  } else if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    // These are for the system's DPI.
    font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(SystemDpi()));
  } else {
    return nullptr;
  }
  // A negative height keeps its sign: -12 at 133 percent is -16.
  font.lfHeight = MulDiv(font.lfHeight, percent, 100);
  return CreateFontIndirectW(&font);
}

}  // namespace nullvor::win32
