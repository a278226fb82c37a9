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
void Centre(HWND dialog) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  RECT box;
  if (GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor) && GetWindowRect(dialog, &box)) {
    const RECT& area = monitor.rcWork;
    SetWindowPos(dialog, nullptr, (area.left + area.right - (box.right - box.left)) / 2,
                 (area.top + area.bottom - (box.bottom - box.top)) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

HRESULT CALLBACK CentreOnScreen(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR) {
  if (notification == TDN_DIALOG_CONSTRUCTED) Centre(dialog);
  return S_OK;
}

constexpr int kStop = 100;

std::wstring ProgressText(const nullvor::BackgroundPass& pass) {
  return Shown(nullvor::ProgressText(pass.Done(), pass.Total()));
}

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
      if (pass.Stopping()) break;
      const std::size_t total = pass.Total();
      if (total == 0) break;
      SendMessageW(dialog, TDM_SET_PROGRESS_BAR_RANGE, 0, MAKELPARAM(0, total > 0xFFFF ? 0xFFFF : total));
      const std::size_t done = pass.Done();
      SendMessageW(dialog, TDM_SET_PROGRESS_BAR_POS, total > 0xFFFF ? done * 0xFFFF / total : done, 0);
      const std::wstring text = ProgressText(pass);
      SendMessageW(dialog, TDM_SET_ELEMENT_TEXT, TDE_CONTENT, reinterpret_cast<LPARAM>(text.c_str()));
      break;
    }
    case TDN_BUTTON_CLICKED:
      if (pass.Finished()) return S_OK;
      // "Abbrechen", Esc or the close box: stop, and stay until it has.
      pass.Stop();
      SendMessageW(dialog, TDM_SET_ELEMENT_TEXT, TDE_CONTENT,
                   reinterpret_cast<LPARAM>(L"Wird nach der laufenden Umbenennung angehalten …"));
      SendMessageW(dialog, TDM_ENABLE_BUTTON, kStop, FALSE);
      return S_FALSE;
    default:
      break;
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
        config.pszCollapsedControlText = L"Details einblenden";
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

void ShowPassProgress(HWND owner, nullvor::BackgroundPass& pass, TaskDialogIndirectFunction taskDialog) {
  if (taskDialog) {
    const TASKDIALOG_BUTTON buttons[] = {{kStop, L"Abbrechen"}};
    const std::wstring text = ProgressText(pass);
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    config.dwFlags = TDF_SHOW_PROGRESS_BAR | TDF_CALLBACK_TIMER | TDF_ALLOW_DIALOG_CANCELLATION;
    config.pszWindowTitle = Title();
    config.pszContent = text.c_str();
    config.cButtons = 1;
    config.pButtons = buttons;
    config.pfCallback = &FollowPass;
    config.lpCallbackData = reinterpret_cast<LONG_PTR>(&pass);
    if (SUCCEEDED(taskDialog(&config, nullptr, nullptr, nullptr))) return;
  }
  MSG msg;
  while (!pass.Finished()) {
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
