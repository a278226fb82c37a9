// Drawing for the monitor's DPI. The manifest declares the program DPI
// aware per monitor, so Windows no longer stretches its bitmap: every figure
// of a layout, given at 96 DPI, is scaled here, and the font is the one for
// that DPI. What Wine 8 or an older Windows lacks is looked up at run time,
// and the system's DPI stands in for the monitor's.
#pragma once

#include <windows.h>

namespace nullvor::win32 {

// The DPI the system draws at (of the primary monitor).
UINT SystemDpi();
// The DPI of the monitor `window` is on, where the system tells; else the system's.
UINT DpiOf(HWND window);
// A figure given at 96 DPI, for `dpi`: MulDiv, which rounds to the nearest
// pixel, halves away from zero (so 465 at 144 DPI is 698, and 96 DPI gives
// the figure itself).
int Scaled(int figure, UINT dpi);
RECT Scaled(const RECT& r, UINT dpi);
// Grows the client rectangle `r` to the window's, with the frame for `dpi`.
void AdjustForDpi(RECT& r, DWORD style, DWORD exStyle, UINT dpi);
// The message font (as message boxes and dialogs use it) for `dpi`; the
// caller deletes it.
HFONT MessageFont(UINT dpi, int percent = 100);
// A system metric for `dpi` (GetSystemMetricsForDpi, else scaled from the
// system's DPI).
int MetricForDpi(int index, UINT dpi);

}  // namespace nullvor::win32
