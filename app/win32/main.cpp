// nullvor.exe: the application object titled "Nullvor", the main window
// from its stored description, and the event loop until it is closed.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include <exception>
#include <string>

#include "application.h"
#include "unit1.h"
#include "win_text.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
  InitCommonControlsEx(&controls);
  // The folder chooser's new style needs COM in this thread.
  const HRESULT ole = OleInitialize(nullptr);
  int exitCode = 1;
  try {
    TApplication app(instance);
    app.SetTitle(L"Nullvor");
    TForm1 Form1(app);
    exitCode = app.Run(Form1.Handle());
  } catch (const std::exception& e) {
    MessageBoxW(nullptr, nullvor::win32::Shown(e.what()).c_str(), L"Nullvor", MB_OK | MB_ICONERROR);
  }
  if (SUCCEEDED(ole)) OleUninitialize();
  return exitCode;
}
