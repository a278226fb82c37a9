#include "report_box.h"

#include <exception>
#include <string>

#include "application.h"
#include "report_text.h"
#include "win_text.h"

using nullvor::win32::Shown;

namespace {

// A task dialog grows with its text; past this many lines it would leave the screen.
constexpr std::size_t kMostDetailLines = 25;

const wchar_t* Title() { return Application ? Application->Title().c_str() : L""; }

// A task dialog centres itself on the monitor only at times (Wine: only the
// first one); this puts it there each time, as the Linux window does.
HRESULT CALLBACK CentreOnScreen(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR) {
  if (notification == TDN_DIALOG_CONSTRUCTED) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    RECT box;
    if (GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor) && GetWindowRect(dialog, &box)) {
      const RECT& area = monitor.rcWork;
      SetWindowPos(dialog, nullptr, (area.left + area.right - (box.right - box.left)) / 2,
                   (area.top + area.bottom - (box.bottom - box.top)) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  return S_OK;
}

}  // namespace

TaskDialogIndirectFunction FindTaskDialog() {
  const HMODULE controls = GetModuleHandleW(L"comctl32.dll");
  return controls ? reinterpret_cast<TaskDialogIndirectFunction>(
                        reinterpret_cast<void*>(GetProcAddress(controls, "TaskDialogIndirect")))
                  : nullptr;
}

void ShowFertig(HWND owner, const nullvor::PassReport& report, TaskDialogIndirectFunction taskDialog) {
  const std::wstring summary = Shown(nullvor::ReportSummary(report));
  const std::wstring details = Shown(nullvor::ReportDetails(report, kMostDetailLines));
  if (taskDialog) {
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    // Centred on the monitor, not on the window; Esc and the close box dismiss it.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.nDefaultButton = IDOK;
    config.pszWindowTitle = Title();
    config.pfCallback = &CentreOnScreen;
    if (summary.empty()) {
      config.pszContent = L"Fertig";
    } else {
      config.pszMainIcon = TD_WARNING_ICON;
      config.pszMainInstruction = L"Fertig";
      config.pszContent = summary.c_str();
      if (!details.empty()) {
        config.pszExpandedInformation = details.c_str();
        config.pszCollapsedControlText = L"Details anzeigen";
        config.pszExpandedControlText = L"Details ausblenden";
      }
    }
    if (SUCCEEDED(taskDialog(&config, nullptr, nullptr, nullptr))) return;
  }
  std::wstring text = L"Fertig";
  if (!summary.empty()) text += L"\n\n" + summary;
  if (!details.empty()) text += L"\n\n" + details;
  MessageBoxW(owner, text.c_str(), Title(),
              MB_OK | (summary.empty() ? MB_ICONINFORMATION : MB_ICONWARNING) | MB_SETFOREGROUND);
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
    if (SUCCEEDED(taskDialog(&config, &chosen, nullptr, nullptr))) return chosen != kEnd;
  }
  const std::wstring text = L"Ein unerwarteter Fehler ist aufgetreten.\n\n" + what +
                            L"\n\nWeiterarbeiten? „Nein“ beendet das Programm.";
  return MessageBoxW(owner, text.c_str(), Title(), MB_YESNO | MB_ICONERROR | MB_DEFBUTTON1) != IDNO;
}

}  // namespace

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
  if (!AskGoOn(owner, what) && Application) Application->Terminate(1);
}
