/*
 * Shows the boxes around a pass: its progress, its result, and the question after an unexpected
 * exception. A result with details goes to a dialog built here, one without to a task dialog, and
 * a message box stands in when there is no task dialog function or the chosen box fails. The built
 * dialog keeps its state in a Box on the stack of the function that shows it, and its window
 * procedure reaches it through the dialog's user data. Fonts have to be set before the layout,
 * which measures text with them. The progress box polls the pass from the dialog's timer and
 * closes only once the pass has finished.
 */
#include "report_box.h"

#include <shlwapi.h>

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>

#include "application.h"
#include "dpi.h"
#include "report_text.h"
#include "win_text.h"

using nullvor::win32::Shown;

namespace {

// The details scroll, as the Linux window's do: past that many entries a
// text field only gets slow.
constexpr std::size_t kMostDetailEntries = 1000;
// A message box cannot scroll: where it stands in, fewer.
constexpr std::size_t kMostMessageBoxEntries = 12;

// Names as Explorer sorts them: case aside, numbers by value.
bool ExplorerOrder(std::string_view a, std::string_view b) {
  // A strict less-than: names that compare equal give false both ways round.
  return StrCmpLogicalW(Shown(a).c_str(), Shown(b).c_str()) < 0;
}

// The pointer is into the application object's own string, so it holds only until the title is set
// again or that object goes.
const wchar_t* Title() { return Application ? Application->Title().c_str() : L""; }

// A task dialog centres itself on the monitor only at times (Wine: only the
// first one); this puts it there each time, as the Linux window does.
void Centre(HWND dialog) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  RECT box;
  if (GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor) && GetWindowRect(dialog, &box)) {
    const RECT& area = monitor.rcWork;
    // The sum of both edges keeps this right on a monitor left of the primary one: for a work area
    // from -1920 to 0 and a box 400 wide, x is -1160.
    SetWindowPos(dialog, nullptr, (area.left + area.right - (box.right - box.left)) / 2,
                 (area.top + area.bottom - (box.bottom - box.top)) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Waits for the constructed notification, as the box has its final size to centre by then.
HRESULT CALLBACK CentreOnScreen(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR) {
  if (notification == TDN_DIALOG_CONSTRUCTED) Centre(dialog);
  return S_OK;
}

// The progress box's button: the id the user's click carries, and the one the timer clicks when
// the pass is over.
constexpr int kStop = 100;

std::wstring ProgressText(const nullvor::BackgroundPass& pass) {
  return Shown(nullvor::ProgressText(pass.Done(), pass.Total()));
}

// `data` is the pass that ShowPassProgress put into lpCallbackData; it is borrowed and must
// outlive the dialog. Closing takes two steps: the timer sees that the pass has finished and sends
// a click, and the click handler then lets the dialog go.
HRESULT CALLBACK FollowPass(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
  auto& pass = *reinterpret_cast<nullvor::BackgroundPass*>(data);
  switch (notification) {
    case TDN_DIALOG_CONSTRUCTED:
      Centre(dialog);
      break;
    case TDN_TIMER: {
      if (pass.Finished()) {
        SendMessageW(dialog, TDM_CLICK_BUTTON, kStop, 0);
        break;
      }
      // Once stopping, the content holds the notice set by the click handler, which the count
      // would overwrite.
      if (pass.Stopping()) break;
      const std::size_t total = pass.Total();
      if (total == 0) break;
      // The message packs both ends of the range into 16 bits each, so a total above 65535 is
      // mapped onto 0 to 65535: 50000 of 200000 becomes position 16383.
      SendMessageW(dialog, TDM_SET_PROGRESS_BAR_RANGE, 0, MAKELPARAM(0, total > 0xFFFF ? 0xFFFF : total));
      const std::size_t done = pass.Done();
      SendMessageW(dialog, TDM_SET_PROGRESS_BAR_POS, total > 0xFFFF ? done * 0xFFFF / total : done, 0);
      const std::wstring text = ProgressText(pass);
      SendMessageW(dialog, TDM_SET_ELEMENT_TEXT, TDE_CONTENT, reinterpret_cast<LPARAM>(text.c_str()));
      break;
    }
    case TDN_BUTTON_CLICKED:
      // S_OK lets the dialog close. This is the timer's click, or a user's that came after the
      // pass ended but before the next tick.
      if (pass.Finished()) return S_OK;
      // "Abbrechen", Esc or the close box: stop, and stay until it has.
      pass.Stop();
      SendMessageW(dialog, TDM_SET_ELEMENT_TEXT, TDE_CONTENT,
                   reinterpret_cast<LPARAM>(L"Wird nach der laufenden Umbenennung angehalten …"));
      SendMessageW(dialog, TDM_ENABLE_BUTTON, kStop, FALSE);
      // S_FALSE keeps the dialog open, so ShowPassProgress does not return while a rename is still
      // running.
      return S_FALSE;
    default:
      break;
  }
  return S_OK;
}

// "Fertig" with the files that kept their names: a task dialog cannot
// scroll, and forty long lines under "Details einblenden" grow it past the
// screen. This box looks like one (white above, the buttons on a grey bar
// below) but shows the details in a read-only text field that scrolls and
// wraps long names, the box as a whole never larger than the work area of
// its monitor. Its figures are at 96 DPI, scaled for the box's DPI.
namespace report {

// kScreenMargin: the box stays that far from the work area's edges, as a
// window manager's title bar can be taller than the frame Windows reckons.
constexpr int kWidth = 560, kMargin = 12, kScreenMargin = 24, kGap = 8, kButtonWidth = 75, kButtonHeight = 23,
              kButtonPadding = 24;
constexpr int kTitlePercent = 133;  // the main instruction, as in a task dialog
constexpr COLORREF kTitleColour = RGB(0x00, 0x33, 0x99);
// Ids of the child windows, clear of IDOK and IDCANCEL, which the dialog also uses. kUndo is at
// the same time the result the dialog ends with.
constexpr int kIcon = 200, kTitle = 201, kSummary = 202, kToggle = 203, kDetails = 204, kUndo = 205;
const wchar_t kShow[] = L"Details einblenden", kHide[] = L"Details ausblenden";

// What one showing of the box needs. It owns the fonts and the icon, which the controls merely
// use, so it has to outlive the dialog; the destructor frees the last set, SetFonts the earlier
// ones.
struct Box {
  std::wstring summary, details;
  bool offerUndo = false, warning = true;
  bool expanded = false;
  UINT dpi = USER_DEFAULT_SCREEN_DPI;
  HFONT font = nullptr, titleFont = nullptr;
  HICON icon = nullptr;
  int barTop = 0;  // where the grey bar starts, in the client area
  ~Box() {
    for (HGDIOBJ o : {static_cast<HGDIOBJ>(font), static_cast<HGDIOBJ>(titleFont)})
      if (o) DeleteObject(o);
    if (icon) DestroyIcon(icon);
  }
};

// The caller gets an icon of its own to destroy, whichever way it was found.
HICON WarningIcon(UINT dpi) {
  const int size = nullvor::win32::MetricForDpi(SM_CXICON, dpi);
  using Load = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);
  HICON icon = nullptr;
  if (const HMODULE controls = GetModuleHandleW(L"comctl32.dll"))
    if (const auto load =
            reinterpret_cast<Load>(reinterpret_cast<void*>(GetProcAddress(controls, "LoadIconWithScaleDown"))))
      if (SUCCEEDED(load(nullptr, reinterpret_cast<PCWSTR>(IDI_WARNING), size, size, &icon))) return icon;
  // LoadIconW gives a shared icon, which must not be destroyed; the copy may be.
  return CopyIcon(LoadIconW(nullptr, reinterpret_cast<PCWSTR>(IDI_WARNING)));
}

// Measures without drawing. With DT_WORDBREAK the text wraps at `width` and the height grows; with
// DT_SINGLELINE the rectangle widens to the text, so callers pass 0 as width.
SIZE TextSize(HWND window, HFONT font, const std::wstring& text, int width, UINT format) {
  RECT r{0, 0, width, 0};
  const HDC dc = GetDC(window);
  const HGDIOBJ old = SelectObject(dc, font);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_NOPREFIX | format);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return {r.right - r.left, r.bottom - r.top};
}

void Place(HWND w, int x, int y, int width, int height) {
  SetWindowPos(w, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT WorkArea(HWND dialog) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor)) return monitor.rcWork;
  // Without the monitor's data, the work area of the primary one.
  RECT area{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return area;
}

// Lays the box out for its DPI and state, at most as large as the work
// area, centred in it.
void Layout(HWND dialog, Box& box) {
  using nullvor::win32::Scaled;
  const UINT dpi = box.dpi;
  const RECT work = WorkArea(dialog);
  const DWORD style = static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE));
  // An empty client rectangle grown to a window leaves just the frame, so its width and height are
  // what the borders and title bar add.
  RECT frame{0, 0, 0, 0};
  nullvor::win32::AdjustForDpi(frame, style, exStyle, dpi);
  const int frameWidth = frame.right - frame.left, frameHeight = frame.bottom - frame.top;
  const int screenMargin = Scaled(kScreenMargin, dpi);
  // `width` and `most` are client sizes, with the frame and the margins to the screen's edges
  // already taken off. At 96 DPI the width is 560 unless the work area is too narrow for that.
  const int width =
      std::min(Scaled(kWidth, dpi), static_cast<int>(work.right - work.left) - frameWidth - 2 * screenMargin);
  const int most = static_cast<int>(work.bottom - work.top) - frameHeight - 2 * screenMargin;
  const int margin = Scaled(kMargin, dpi), gap = Scaled(kGap, dpi);
  const int iconSize = nullvor::win32::MetricForDpi(SM_CXICON, dpi);

  const int textLeft = margin + iconSize + margin, textWidth = width - textLeft - margin;
  const SIZE title = TextSize(dialog, box.titleFont, L"Fertig", textWidth, DT_WORDBREAK);
  // DT_EDITCONTROL matches the SS_EDITCONTROL style of the summary, so the lines measured here
  // break where the control breaks them.
  const SIZE summary = TextSize(dialog, box.font, box.summary, textWidth, DT_WORDBREAK | DT_EDITCONTROL);
  Place(GetDlgItem(dialog, kIcon), margin, margin, iconSize, iconSize);
  Place(GetDlgItem(dialog, kTitle), textLeft, margin, textWidth, title.cy);
  Place(GetDlgItem(dialog, kSummary), textLeft, margin + title.cy + gap, textWidth, summary.cy);
  // From here on y is where the next part starts: first below the text or the icon, whichever
  // reaches further down.
  int y =
      std::max(margin + static_cast<int>(title.cy) + gap + static_cast<int>(summary.cy), margin + iconSize) + margin;

  // The buttons' text decides their size, at least that of a dialog's.
  const HWND toggle = GetDlgItem(dialog, kToggle), ok = GetDlgItem(dialog, IDOK), back = GetDlgItem(dialog, kUndo);
  // Measured with the same text in both states, so the button keeps its width when it is clicked.
  const SIZE toggleText = TextSize(dialog, box.font, kHide, 0, DT_SINGLELINE);
  const SIZE okText = TextSize(dialog, box.font, L"OK", 0, DT_SINGLELINE);
  // Without the "&" of the button's own text, which DT_NOPREFIX would measure as a character.
  const SIZE backText = TextSize(dialog, box.font, L"Rückgängig", 0, DT_SINGLELINE);
  const int buttonHeight = std::max(Scaled(kButtonHeight, dpi), static_cast<int>(okText.cy) + gap);
  const int padding = Scaled(kButtonPadding, dpi);
  const int toggleWidth = std::max(Scaled(kButtonWidth, dpi), static_cast<int>(toggleText.cx) + padding);
  const int okWidth = std::max(Scaled(kButtonWidth, dpi), static_cast<int>(okText.cx) + padding);
  const int backWidth = std::max(Scaled(kButtonWidth, dpi), static_cast<int>(backText.cx) + padding);
  const int bar = margin + buttonHeight + margin;

  const HWND details = GetDlgItem(dialog, kDetails);
  if (box.expanded) {
    // As tall as its lines, as the edit itself wraps them, but the bar
    // stays on the screen: the rest scrolls.
    const int room = std::max(most - y - margin - bar, buttonHeight);
    // Placed at full height first: the edit has to have its final width before it can tell how
    // many lines it wraps to, and its inner rectangle shows how much its border and padding take.
    Place(details, margin, y, width - 2 * margin, room);
    RECT shown{};
    SendMessageW(details, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&shown));
    const int lines = static_cast<int>(SendMessageW(details, EM_GETLINECOUNT, 0, 0));
    const SIZE line = TextSize(details, box.font, L"Ag", 0, DT_SINGLELINE);
    // With room 400, an inner rectangle 394 high and 10 lines of 15 pixels, this is 150 + 6 = 156;
    // with 40 lines it would be 606, and the height stays at 400.
    const int wanted = lines * line.cy + (room - (shown.bottom - shown.top));
    const int height = std::min(room, wanted);
    Place(details, margin, y, width - 2 * margin, height);
    y += height + margin;
  }
  ShowWindow(details, box.expanded ? SW_SHOWNA : SW_HIDE);
  SetWindowTextW(toggle, box.expanded ? kHide : kShow);
  // WM_PAINT reads this to draw the bar, so it has to follow each move of the buttons.
  box.barTop = y;
  Place(toggle, margin, y + margin, toggleWidth, buttonHeight);
  Place(ok, width - margin - okWidth, y + margin, okWidth, buttonHeight);
  // The button exists only when an undo is offered.
  if (back) Place(back, width - margin - okWidth - gap - backWidth, y + margin, backWidth, buttonHeight);

  const int outerWidth = width + frameWidth, outerHeight = std::min(y + bar, most) + frameHeight;
  SetWindowPos(dialog, nullptr, (work.left + work.right - outerWidth) / 2,
               std::max(work.top, (work.top + work.bottom - outerHeight) / 2), outerWidth, outerHeight,
               SWP_NOZORDER | SWP_NOACTIVATE);
  // The bar may have moved, so the whole client area is erased and painted anew.
  InvalidateRect(dialog, nullptr, TRUE);
}

// Runs at creation and again on each change of DPI. It replaces the fonts and the icon and hands
// them to the controls but moves nothing, so Layout has to follow.
void SetFonts(HWND dialog, Box& box, UINT dpi) {
  box.dpi = dpi;
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(box.font), static_cast<HGDIOBJ>(box.titleFont)})
    if (o) DeleteObject(o);
  box.font = nullvor::win32::MessageFont(dpi);
  box.titleFont = nullvor::win32::MessageFont(dpi, kTitlePercent);
  // Without an undo button GetDlgItem gives null for kUndo, and the message goes nowhere.
  for (int id : {kSummary, kToggle, kDetails, kUndo, static_cast<int>(IDOK)})
    SendMessageW(GetDlgItem(dialog, id), WM_SETFONT, reinterpret_cast<WPARAM>(box.font), TRUE);
  SendMessageW(GetDlgItem(dialog, kTitle), WM_SETFONT, reinterpret_cast<WPARAM>(box.titleFont), TRUE);
  if (box.icon) DestroyIcon(box.icon);
  box.icon = box.warning ? WarningIcon(dpi) : nullptr;
  SendMessageW(GetDlgItem(dialog, kIcon), STM_SETICON, reinterpret_cast<WPARAM>(box.icon), 0);
}

// Makes the controls with no size and no place; Layout gives them both at the end, once SetFonts
// has set the DPI and the fonts it works with.
void Create(HWND dialog, Box& box) {
  const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE));
  const auto add = [&](int id, const wchar_t* cls, const wchar_t* text, DWORD style, DWORD exStyle = 0) {
    CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, dialog,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  };
  // In tab order: the toggle, the details, "Rückgängig", OK.
  add(kIcon, L"STATIC", nullptr, SS_ICON | SS_REALSIZECONTROL);
  add(kTitle, L"STATIC", L"Fertig", SS_LEFT | SS_NOPREFIX);
  add(kSummary, L"STATIC", box.summary.c_str(), SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL);
  add(kToggle, L"BUTTON", kShow, WS_TABSTOP | BS_PUSHBUTTON);
  std::wstring lines;  // the edit breaks lines at CR LF only
  for (wchar_t c : box.details) {
    if (c == L'\n') lines += L'\r';
    lines += c;
  }
  add(kDetails, L"EDIT", lines.c_str(), WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
      WS_EX_CLIENTEDGE);
  if (box.offerUndo) add(kUndo, L"BUTTON", L"&Rückgängig", WS_TABSTOP | BS_PUSHBUTTON);
  add(IDOK, L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON);
  SetWindowTextW(dialog, Title());
  SetFonts(dialog, box, nullvor::win32::DpiOf(dialog));
  Layout(dialog, box);
}

// `box` is null until WM_INITDIALOG has stored it, and some messages arrive earlier, hence the
// checks. TRUE means handled, while the colour messages return their brush instead.
INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM w, LPARAM l) {
  auto* box = reinterpret_cast<Box*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      // Stored before Create, whose calls send messages that come back here and look for it.
      // Create gets the pointer from `l`, as `box` was read before it was set.
      SetWindowLongPtrW(dialog, DWLP_USER, l);
      Create(dialog, *reinterpret_cast<Box*>(l));
      SetFocus(GetDlgItem(dialog, IDOK));
      return FALSE;  // the focus is set
    case WM_COMMAND:
      // Esc and the close box arrive as IDCANCEL and count as OK.
      if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) {
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(w) == kUndo && HIWORD(w) == BN_CLICKED) {
        EndDialog(dialog, kUndo);
        return TRUE;
      }
      if (LOWORD(w) == kToggle && HIWORD(w) == BN_CLICKED && box) {
        box->expanded = !box->expanded;
        Layout(dialog, *box);
        return TRUE;
      }
      return FALSE;
    case WM_DPICHANGED:
      if (!box) return FALSE;
      // The new DPI is in the high word. The rectangle Windows suggests in `l` is not used, as
      // Layout works out size and place itself.
      SetFonts(dialog, *box, HIWORD(w));
      Layout(dialog, *box);
      return TRUE;
    case WM_CTLCOLORDLG:
      return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
    case WM_CTLCOLORSTATIC: {
      // The texts and the read-only details on white, the title in blue.
      const auto dc = reinterpret_cast<HDC>(w);
      SetBkColor(dc, GetSysColor(COLOR_WINDOW));
      SetTextColor(dc, reinterpret_cast<HWND>(l) == GetDlgItem(dialog, kTitle) ? kTitleColour
                                                                               : GetSysColor(COLOR_WINDOWTEXT));
      // System brushes belong to Windows and are not deleted.
      return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_PAINT: {
      if (!box) return FALSE;
      PAINTSTRUCT paint;
      const HDC dc = BeginPaint(dialog, &paint);
      RECT client;
      GetClientRect(dialog, &client);
      // The area above the bar already has its colour from the brush returned for WM_CTLCOLORDLG,
      // so only the bar and the one-pixel line on its upper edge are drawn.
      RECT bar = client;
      bar.top = box->barTop;
      FillRect(dc, &bar, GetSysColorBrush(COLOR_BTNFACE));
      RECT line = bar;
      line.bottom = line.top + 1;
      FillRect(dc, &line, GetSysColorBrush(COLOR_3DLIGHT));
      EndPaint(dialog, &paint);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Shows the box, modal to `owner`: IDOK, or kUndo for "Rückgängig"; 0
// where it could not be shown.
INT_PTR Show(HWND owner, const std::wstring& summary, const std::wstring& details, bool offerUndo, bool warning) {
  // A dialog of no controls: each is made in pixels for the box's DPI.
  struct alignas(DWORD) {
    DLGTEMPLATE dialog;
    // The three zero words a template must have after its header: no menu, the standard dialog
    // class, no title. Create sets the title later.
    WORD menu, windowClass, title;
  } empty{};
  empty.dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  Box box;
  box.summary = summary;
  box.details = details;
  box.offerUndo = offerUndo;
  box.warning = warning;
  // Returns only after the dialog is gone, so `box` may live on this stack.
  const INT_PTR chosen =
      DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &empty.dialog, owner, &Proc, reinterpret_cast<LPARAM>(&box));
  // DialogBoxIndirectParamW gives 0 or -1 when it fails; both become 0, and ShowFertig goes on to
  // the message box.
  return chosen > 0 ? chosen : 0;
}

}  // namespace report

}  // namespace

TaskDialogIndirectFunction FindTaskDialog() {
  const HMODULE controls = GetModuleHandleW(L"comctl32.dll");
  return controls ? reinterpret_cast<TaskDialogIndirectFunction>(
                        reinterpret_cast<void*>(GetProcAddress(controls, "TaskDialogIndirect")))
                  : nullptr;
}

// Tries the boxes in turn and returns from the first that could be shown. A null `taskDialog`
// rules out the built dialog too, so the message box is all that is left.
Chosen ShowFertig(HWND owner, const nullvor::PassReport& report, TaskDialogIndirectFunction taskDialog, bool offerUndo,
                  bool undo) {
  const std::wstring summary = Shown(undo ? nullvor::UndoSummary(report) : nullvor::ReportSummary(report));
  const std::wstring details =
      report.Failures.empty() ? std::wstring()
                              : Shown(nullvor::ReportDetails(report, kMostDetailEntries, ExplorerOrder));
  // After a renaming, any summary at all is a warning. An undo may have one when all went well, so
  // there it takes a failure, a stop or a list error as well.
  const bool warning = !summary.empty() && (!undo || !report.Failures.empty() || report.Stopped || report.ListError);
  // The id of the task dialog's button; nullvor::kUndoButton is its text.
  constexpr int kUndoButton = 300;
  if (taskDialog && !details.empty()) {
    const INT_PTR chosen = report::Show(owner, summary, details, offerUndo, warning);
    if (chosen != 0) return chosen == report::kUndo ? Chosen::TakeBack : Chosen::Ok;
  }
  if (taskDialog && details.empty()) {
    const std::wstring back = Shown(nullvor::kUndoButton);
    // The button points into `back`, so both have to live until the dialog has returned.
    const TASKDIALOG_BUTTON buttons[] = {{kUndoButton, back.c_str()}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    // Centred on the monitor, not on the window; Esc and the close box dismiss it.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.nDefaultButton = IDOK;
    config.pszWindowTitle = Title();
    config.pfCallback = &CentreOnScreen;
    if (offerUndo) {
      config.cButtons = 1;
      config.pButtons = buttons;
    }
    if (summary.empty()) {
      config.pszContent = L"Fertig";
    } else {
      if (warning) config.pszMainIcon = TD_WARNING_ICON;
      config.pszMainInstruction = L"Fertig";
      config.pszContent = summary.c_str();
    }
    int chosen = 0;
    // Esc gives IDCANCEL, which counts as Ok like all but the undo button.
    if (SUCCEEDED(taskDialog(&config, &chosen, nullptr, nullptr)))
      return chosen == kUndoButton ? Chosen::TakeBack : Chosen::Ok;
  }
  std::wstring text = L"Fertig";
  if (!summary.empty()) text += L"\n\n" + summary;
  // The details are built again with the lower limit instead of cutting the long text.
  if (!details.empty()) text += L"\n\n" + Shown(nullvor::ReportDetails(report, kMostMessageBoxEntries, ExplorerOrder));
  MessageBoxW(owner, text.c_str(), Title(), MB_OK | (warning ? MB_ICONWARNING : MB_ICONINFORMATION) | MB_SETFOREGROUND);
  return Chosen::Ok;
}

void ShowPassProgress(HWND owner, nullvor::BackgroundPass& pass, TaskDialogIndirectFunction taskDialog) {
  if (taskDialog) {
    const TASKDIALOG_BUTTON buttons[] = {{kStop, L"Abbrechen"}};
    const std::wstring text = ProgressText(pass);
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    // The timer flag brings the ticks FollowPass lives on, and the cancellation flag lets Esc and
    // the close box reach it as clicks.
    config.dwFlags = TDF_SHOW_PROGRESS_BAR | TDF_CALLBACK_TIMER | TDF_ALLOW_DIALOG_CANCELLATION;
    config.pszWindowTitle = Title();
    config.pszContent = text.c_str();
    config.cButtons = 1;
    config.pButtons = buttons;
    config.pfCallback = &FollowPass;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(&pass);
    // FollowPass holds the dialog open until the pass has finished, so success here means the pass
    // is over. On failure the loop below does the waiting.
    if (SUCCEEDED(taskDialog(&config, nullptr, nullptr, nullptr))) return;
  }
  MSG msg;
  while (!pass.Finished()) {
    // Wakes for a message or after 50 ms, so the end of the pass is noticed even when no message
    // comes.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

namespace {

// True when the user chose to go on.
bool AskGoOn(HWND owner, const std::wstring& what) {
  constexpr int kGoOn = 100, kEnd = 101;
  const TASKDIALOG_BUTTON buttons[] = {{kGoOn, L"&Weiter"}, {kEnd, L"Programm &beenden"}};
  if (const TaskDialogIndirectFunction taskDialog = FindTaskDialog()) {
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    config.pszWindowTitle = Title();
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszMainInstruction = L"Ein unerwarteter Fehler ist aufgetreten.";
    config.pszContent = what.c_str();
    config.cButtons = 2;
    config.pButtons = buttons;
    config.nDefaultButton = kGoOn;
    int chosen = 0;
    // Only the end button ends the program; Esc goes on.
    if (SUCCEEDED(taskDialog(&config, &chosen, nullptr, nullptr))) return chosen != kEnd;
  }
  const std::wstring text = L"Ein unerwarteter Fehler ist aufgetreten.\n\n" + what +
                            L"\n\nWeiterarbeiten? „Nein“ beendet das Programm.";
  return MessageBoxW(owner, text.c_str(), Title(), MB_YESNO | MB_ICONERROR | MB_DEFBUTTON1) != IDNO;
}

}  // namespace

// The text is copied out of the exception and the box shown after the handlers, when the exception
// is already gone. The work is not run again: to go on means to return to the message loop.
void RunGuarded(HWND owner, const std::function<void()>& work) {
  std::wstring what;
  try {
    work();
    return;
  } catch (const std::exception& e) {
    what = Shown(e.what());
  } catch (...) {
    what = L"unbekannte Ausnahme";
  }
  // Terminate only posts the quit message, so this returns normally and the loop ends afterwards
  // with exit code 1.
  if (!AskGoOn(owner, what) && Application) Application->Terminate(1);
}
