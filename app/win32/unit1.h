// The main window, plain Win32. Its layout, captions, initial values and
// the bindings of both buttons come from the stored description unit1.lfm,
// compiled into the program as the resource TFORM1 and read at start; the
// window feeds the renaming pass (rename/renaming_pass.h) and shows what
// the pass reports.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "renaming_pass.h"
#include "way_back.h"

#include "tselectdirectorydialog.h"
#include "tspinedit.h"

class TApplication;
namespace nullvor {
class BackgroundPass;
}

struct IAccPropServices;

class TForm1 {
 public:
  // Creates the window from its description, owned by the application
  // window; throws std::runtime_error where the description does not fit
  // this class.
  explicit TForm1(TApplication& application);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  HWND Handle() const { return handle_; }

  // The controls, under the names the stored description gives them.
  HWND Button1 = nullptr;
  HWND Button2 = nullptr;
  HWND Edit1 = nullptr;
  HWND Label1 = nullptr;
  HWND Label2 = nullptr;
  HWND Label3 = nullptr;
  TSelectDirectoryDialog SelectDirectoryDialog1;
  TSpinEdit SpinEdit1;

  // "Start": runs the pass on the folder in Edit1 and says "Fertig".
  void Button2Click();
  // "...": lets the user choose the folder.
  void SelectDir();

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT Dispatch(UINT message, WPARAM w, LPARAM l);
  void Command(HWND control, WORD code);
  // The frame around the described client area, for `dpi`.
  SIZE FrameSize(UINT dpi) const;
  // The window went to a monitor of another DPI: everything at the new
  // scale, in the rectangle Windows suggests.
  void DpiChanged(UINT dpi, const RECT& suggested);
  // A file or folder dropped onto the window: its folder goes into Edit1.
  void Dropped(HDROP drop);
  // The pass, or an undo, on a thread of its own, so the window keeps
  // painting and answering; it takes no input meanwhile, and after a
  // second a progress offers "Abbrechen".
  nullvor::PassReport RunInBackground(nullvor::BackgroundPass& pass);
  // "Rückgängig" and Strg+Z: the last pass taken back, as far as it can
  // be, each time "Fertig" offers it again.
  void TakeBack();

  HWND handle_ = nullptr;
  HFONT font_ = nullptr;
  IAccPropServices* annotations_ = nullptr;  // names given to screen readers
  DWORD style_ = 0, exStyle_ = 0;
  SIZE client_{};  // as described, at 96 DPI
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  std::vector<std::pair<HWND, RECT>> placed_;  // each control with its described bounds
  RECT spinBounds_{};
  HWND focus_ = nullptr;                     // given back when the window is active again
  nullvor::BackgroundPass* pass_ = nullptr;  // while a pass runs
  bool closeAfterPass_ = false;              // closing meanwhile stops it, and closes after "Fertig"
  nullvor::WayBack wayBack_;                 // what the last pass renamed that is not taken back yet
  std::map<HWND, void (TForm1::*)()> onClick_;
};
