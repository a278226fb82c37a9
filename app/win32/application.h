// The application object: the program's title, and the window that carries
// the program's one taskbar entry under that title and owns the main
// window (a tool window, which has no taskbar entry of its own).
#pragma once

#include <windows.h>

#include <string>

class TApplication {
 public:
  explicit TApplication(HINSTANCE instance);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // The text of the taskbar entry and the task switcher, and the title of
  // the program's boxes.
  void SetTitle(const std::wstring& title);
  const std::wstring& Title() const { return title_; }
  HINSTANCE Instance() const { return instance_; }
  HWND Handle() const { return handle_; }

  // Shows `mainWindow` and dispatches messages until it is destroyed;
  // gives the program's exit code. Strg+Z there is posted to it as this.
  static constexpr UINT kTakeBackMessage = WM_APP + 1;
  int Run(HWND mainWindow);
  // Ends the program with `exitCode` once the running handler returns.
  void Terminate(int exitCode);

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);

  HINSTANCE instance_;
  std::wstring title_;
  HWND handle_ = nullptr;
  HWND main_ = nullptr;
};

// The one application object, as the boxes need its title.
extern TApplication* Application;
