#include "unit1.h"

#include <commctrl.h>
#include <oleacc.h>
#include <shlwapi.h>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

#include "application.h"
#include "chooser_rule.h"
#include "dpi.h"
#include "folder_text.h"
#include "form_description.h"
#include "renaming_pass.h"
#include "report_box.h"
#include "win_text.h"
#include "wtf8.h"

using nullvor::FormObject;

namespace {

constexpr wchar_t kClassName[] = L"TForm1";
constexpr int kFirstControlId = 100;  // clear of IDOK and IDCANCEL, which the dialog keys send

// The fields and handlers that a description may name.
struct Field {
  const char* name;
  const char* kind;
  HWND TForm1::*window;
};
// clang-format off
const Field kFields[] = {
    {"Button1", "TButton", &TForm1::Button1}, {"Button2", "TButton", &TForm1::Button2},
    {"Edit1", "TEdit", &TForm1::Edit1},       {"Label1", "TLabel", &TForm1::Label1},
    {"Label2", "TLabel", &TForm1::Label2},    {"Label3", "TLabel", &TForm1::Label3},
};
// clang-format on
struct Handler {
  const char* name;
  void (TForm1::*method)();
};
const Handler kHandlers[] = {{"SelectDir", &TForm1::SelectDir}, {"Button2Click", &TForm1::Button2Click}};

struct Frame {
  DWORD style, exStyle;
};
Frame FrameOf(const std::string& borderStyle) {
  if (borderStyle == "bsToolWindow") return {WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW};
  if (borderStyle == "bsSingle") return {WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0};
  if (borderStyle == "bsSizeable") return {WS_OVERLAPPEDWINDOW, 0};
  throw std::runtime_error("Form1: BorderStyle „" + borderStyle + "“ wird nicht unterstützt");
}

FormObject LoadDescription(HINSTANCE instance, const wchar_t* resource) {
  HRSRC found = FindResourceW(instance, resource, RT_RCDATA);
  HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) throw std::runtime_error("Die Fensterbeschreibung TFORM1 fehlt im Programm");
  std::string error;
  std::optional<FormObject> form = nullvor::ReadFormDescription(
      std::string_view(static_cast<const char*>(bytes), SizeofResource(instance, found)), error);
  if (!form) throw std::runtime_error("Die Fensterbeschreibung TFORM1 ist fehlerhaft: " + error);
  if (form->Class != "TForm1") throw std::runtime_error("TFORM1 beschreibt „" + form->Class + "“, nicht TForm1");
  return std::move(*form);
}

int Int(const FormObject& o, const char* property, long long fallback = 0) {
  return static_cast<int>(o.Number(property, fallback));
}
RECT BoundsOf(const FormObject& o) {
  const int left = Int(o, "Left"), top = Int(o, "Top");
  return {left, top, left + Int(o, "Width"), top + Int(o, "Height")};
}
// The described place, scaled, can lie past the edge of a small screen at a
// high DPI: then the window moves just as far as it must to be on its
// monitor's work area (its top left corner first, where it is larger).
void KeepOnMonitor(HWND window) {
  RECT r;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetWindowRect(window, &r) ||
      !GetMonitorInfoW(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &monitor))
    return;
  const RECT& work = monitor.rcWork;
  const LONG left = std::max(work.left, std::min(r.left, work.right - (r.right - r.left)));
  const LONG top = std::max(work.top, std::min(r.top, work.bottom - (r.bottom - r.top)));
  if (left != r.left || top != r.top)
    SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::wstring CaptionOf(const FormObject& o) { return nullvor::win32::Shown(o.Text("Caption")); }

}  // namespace

TForm1::TForm1(TApplication& application) {
  const HINSTANCE instance = application.Instance();
  const FormObject form = LoadDescription(instance, L"TFORM1");

  WNDCLASSEXW c{};
  c.cbSize = sizeof c;
  c.lpfnWndProc = &TForm1::WindowProc;
  c.hInstance = instance;
  c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  c.lpszClassName = kClassName;
  // Registered once a process, for every window of the class.
  if (!RegisterClassExW(&c) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    throw std::runtime_error("RegisterClassExW(TForm1) failed");

  // Left and Top place the frame; the client area is as described. Every
  // figure is at 96 DPI and drawn scaled: first for the system's DPI, then,
  // once the window knows its monitor, for that one's.
  const Frame frame = FrameOf(form.Symbol("BorderStyle", "bsSizeable"));
  style_ = frame.style | WS_CLIPCHILDREN;
  exStyle_ = frame.exStyle;
  client_ = {Int(form, "ClientWidth", form.Number("Width", 0)), Int(form, "ClientHeight", form.Number("Height", 0))};
  dpi_ = nullvor::win32::SystemDpi();
  const SIZE outer = FrameSize(dpi_);
  handle_ = CreateWindowExW(exStyle_, kClassName, CaptionOf(form).c_str(), style_,
                            nullvor::win32::Scaled(Int(form, "Left"), dpi_),
                            nullvor::win32::Scaled(Int(form, "Top"), dpi_), outer.cx, outer.cy,
                            application.Handle(), nullptr, instance, this);
  if (!handle_) throw std::runtime_error("CreateWindowExW(TForm1) failed");
  if (const UINT dpi = nullvor::win32::DpiOf(handle_); dpi != dpi_) {
    dpi_ = dpi;
    const SIZE size = FrameSize(dpi_);
    SetWindowPos(handle_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  KeepOnMonitor(handle_);
  font_ = nullvor::win32::MessageFont(dpi_);

  struct Tabbed {
    long long order;
    std::string name;
    std::vector<HWND> windows;
  };
  std::vector<Tabbed> tabbed;
  std::vector<std::pair<std::string, HWND>> labels;  // by the field each names
  std::vector<std::string> bound;
  int id = kFirstControlId;
  for (const FormObject& child : form.Children) {
    const RECT described = BoundsOf(child);
    const RECT r = nullvor::win32::Scaled(described, dpi_);
    std::vector<HWND> windows;
    if (child.Class == "TSelectDirectoryDialog" && child.Name == "SelectDirectoryDialog1") {
      bound.push_back(child.Name);
      continue;  // no window of its own
    }
    if (child.Class == "TSpinEdit" && child.Name == "SpinEdit1") {
      SpinEdit1.Create(handle_, id, r, Int(child, "Value"), dpi_);
      spinBounds_ = described;
      windows = {SpinEdit1.Handle(), SpinEdit1.UpDown()};
      id += 2;
    } else {
      const Field* field = std::find_if(std::begin(kFields), std::end(kFields), [&](const Field& f) {
        return child.Name == f.name && child.Class == f.kind;
      });
      if (field == std::end(kFields))
        throw std::runtime_error("TForm1 hat kein Feld „" + child.Name + ": " + child.Class + "“");
      const wchar_t* windowClass = L"STATIC";
      DWORD controlStyle = WS_CHILD | WS_VISIBLE, exStyle = 0;
      if (child.Class == "TEdit") {
        windowClass = L"EDIT", controlStyle |= WS_TABSTOP | ES_AUTOHSCROLL, exStyle = WS_EX_CLIENTEDGE;
      } else if (child.Class == "TButton") {
        windowClass = L"BUTTON", controlStyle |= WS_TABSTOP | BS_PUSHBUTTON;
      } else {
        controlStyle |= SS_LEFT;
      }
      const HWND w = CreateWindowExW(exStyle, windowClass, CaptionOf(child).c_str(), controlStyle, r.left, r.top,
                                     r.right - r.left, r.bottom - r.top, handle_,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(id++)), instance, nullptr);
      if (!w) throw std::runtime_error("CreateWindowExW(" + child.Name + ") failed");
      this->*(field->window) = w;
      placed_.emplace_back(w, described);
      windows = {w};
    }
    bound.push_back(child.Name);
    const std::string onClick = child.Symbol("OnClick");
    if (!onClick.empty()) {
      const Handler* h = std::find_if(std::begin(kHandlers), std::end(kHandlers),
                                      [&](const Handler& x) { return onClick == x.name; });
      if (h == std::end(kHandlers)) throw std::runtime_error("TForm1 hat keine Methode „" + onClick + "“");
      onClick_[windows.front()] = h->method;
    }
    for (HWND w : windows) SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    const std::string focusControl = child.Symbol("FocusControl");
    if (!focusControl.empty()) labels.emplace_back(focusControl, windows.front());
    if (const nullvor::FormProperty* order = child.Find("TabOrder"))
      tabbed.push_back({order->Number, child.Name, std::move(windows)});
  }
  for (const char* name : {"Button1", "Button2", "Edit1", "Label1", "Label2", "Label3", "SelectDirectoryDialog1",
                           "SpinEdit1"})
    if (std::count(bound.begin(), bound.end(), name) != 1)
      throw std::runtime_error(std::string("Die Fensterbeschreibung nennt „") + name + "“ nicht genau einmal");

  // Tab order is z-order: put the tab stops first, in their order, each
  // right behind the label that names it, as screen readers look for it.
  std::stable_sort(tabbed.begin(), tabbed.end(), [](const Tabbed& a, const Tabbed& b) { return a.order < b.order; });
  HWND after = HWND_TOP;
  auto place = [&after](HWND w) {
    SetWindowPos(w, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    after = w;
  };
  for (const Tabbed& t : tabbed) {
    for (const auto& [field, label] : labels)
      if (field == t.name) place(label);
    for (HWND w : t.windows) place(w);
  }
  focus_ = tabbed.empty() ? nullptr : tabbed.front().windows.front();
  // "Ordner:" completes folder names as they are typed, and takes a folder
  // dragged from Explorer onto the window.
  SHAutoComplete(Edit1, SHACF_FILESYS_DIRS | SHACF_AUTOSUGGEST_FORCE_ON);
  DragAcceptFiles(handle_, TRUE);
  // "..." is no name for a screen reader: Windows' own annotation of the
  // standard button gives it the name the Qt window gives it, its caption
  // unchanged, for MSAA and UI Automation alike.
  if (SUCCEEDED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                 reinterpret_cast<void**>(&annotations_))))
    annotations_->SetHwndPropStr(Button1, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME,
                                 L"Ordner w\u00e4hlen");
}

SIZE TForm1::FrameSize(UINT dpi) const {
  RECT outer{0, 0, nullvor::win32::Scaled(client_.cx, dpi), nullvor::win32::Scaled(client_.cy, dpi)};
  nullvor::win32::AdjustForDpi(outer, style_, exStyle_, dpi);
  return {outer.right - outer.left, outer.bottom - outer.top};
}

void TForm1::DpiChanged(UINT dpi, const RECT& suggested) {
  dpi_ = dpi;
  const HFONT old = std::exchange(font_, nullvor::win32::MessageFont(dpi));
  for (const auto& [w, described] : placed_) {
    const RECT r = nullvor::win32::Scaled(described, dpi);
    SetWindowPos(w, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  }
  for (HWND w : {SpinEdit1.Handle(), SpinEdit1.UpDown()})
    SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  SpinEdit1.Place(nullvor::win32::Scaled(spinBounds_, dpi), dpi);
  if (old) DeleteObject(old);
  // Where Windows suggests: the frame for the new DPI around the same
  // point of the window, so it does not jump back across the monitors.
  SetWindowPos(handle_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1::Dropped(HDROP drop) {
  std::wstring path(DragQueryFileW(drop, 0, nullptr, 0) + 1, L'\0');
  path.resize(DragQueryFileW(drop, 0, path.data(), static_cast<UINT>(path.size())));
  DragFinish(drop);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // A drop reaches the window also while a modal box (Fertig, the folder
  // chooser) has it disabled; then it takes no input, drops included.
  if (path.empty() || attributes == INVALID_FILE_ATTRIBUTES || pass_ || !IsWindowEnabled(handle_)) return;
  const std::u16string folder = nullvor::DroppedFolder(
      std::u16string_view(reinterpret_cast<const char16_t*>(path.data()), path.size()),
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, u'\\');
  SetWindowTextW(Edit1, reinterpret_cast<const wchar_t*>(folder.c_str()));
}

TForm1::~TForm1() {
  if (annotations_) {
    MSAAPROPID name = PROPID_ACC_NAME;
    annotations_->ClearHwndProps(Button1, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &name, 1);
    annotations_->Release();
  }
  if (handle_) DestroyWindow(handle_);
  if (font_) DeleteObject(font_);
}

void TForm1::Button2Click() {
  // The folder the text means (a path in quotes, as Explorer copies it, is
  // that path; blanks and a line break pasted with it do not count), with
  // its separator; the field shows it so.
  const std::string typed = nullvor::win32::Wtf8(nullvor::win32::WindowText(Edit1));
  const nullvor::MeantFolder meant = nullvor::FolderOfText(typed, {'\\', {}});
  if (meant.whyNot) {
    nullvor::PassReport refused;
    refused.FolderText = meant.folder;
    refused.ListError = meant.whyNot;
    ShowFertig(handle_, refused, FindTaskDialog(), false);
    return;
  }
  const std::string folder = meant.folder.empty() ? std::string() : nullvor::WithSeparator(meant.folder);
  if (folder != typed) {
    const std::u16string shown = nullvor::Utf16FromWtf8(folder).value_or(u"");
    SetWindowTextW(Edit1, reinterpret_cast<const wchar_t*>(shown.c_str()));
  }
  if (folder.empty()) return;
  // The engine's own encoding, never a code page: every name survives.
  const HWND self = handle_;
  nullvor::BackgroundPass pass(nullvor::win32::Wtf8(nullvor::win32::WindowText(Edit1)), SpinEdit1.Value(),
                               [self] { PostMessageW(self, WM_NULL, 0, 0); });  // wakes the loop
  const nullvor::PassReport report = RunInBackground(pass);
  // A new pass replaces what could be taken back, as far as it got.
  wayBack_ = pass.TakeWayBack();
  if (ShowFertig(handle_, report, FindTaskDialog(), !wayBack_.Empty()) == Chosen::TakeBack && !closeAfterPass_)
    TakeBack();
  if (std::exchange(closeAfterPass_, false)) PostMessageW(handle_, WM_CLOSE, 0, 0);
}

void TForm1::TakeBack() {
  while (!wayBack_.Empty()) {
    const HWND self = handle_;
    nullvor::BackgroundPass undo(wayBack_.SystemPath(), wayBack_.Steps(),
                                 [self] { PostMessageW(self, WM_NULL, 0, 0); });
    const nullvor::PassReport report = RunInBackground(undo);
    // An undo cannot itself be taken back; what it left out can be tried again.
    wayBack_.After(report);
    if (ShowFertig(handle_, report, FindTaskDialog(), !wayBack_.Empty(), true) != Chosen::TakeBack || closeAfterPass_)
      return;
  }
}

nullvor::PassReport TForm1::RunInBackground(nullvor::BackgroundPass& pass) {
  pass_ = &pass;
  EnableWindow(handle_, FALSE);
  SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
  // A short pass shows no progress at all: the first second, only the
  // window's own messages are handled.
  const ULONGLONG start = GetTickCount64();
  MSG msg;
  int quit = -1;
  while (!pass.Finished() && GetTickCount64() - start < 1000) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = static_cast<int>(msg.wParam);
        pass.Stop();
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  if (!pass.Finished()) ShowPassProgress(handle_, pass);
  pass_ = nullptr;
  EnableWindow(handle_, TRUE);
  if (quit >= 0) PostQuitMessage(quit);
  return pass.Take();
}

void TForm1::SelectDir() {
  if (SelectDirectoryDialog1.Execute(handle_)) SetWindowTextW(Edit1, SelectDirectoryDialog1.FileName().c_str());
}

void TForm1::Command(HWND control, WORD code) {
  if (control == SpinEdit1.Handle()) {
    if (code == EN_CHANGE) SpinEdit1.TextChanged();
    if (code == EN_KILLFOCUS) SpinEdit1.FocusLost();
    return;
  }
  if (code != BN_CLICKED) return;
  const auto handler = onClick_.find(control);
  if (handler != onClick_.end()) RunGuarded(handle_, [this, method = handler->second] { (this->*method)(); });
}

LRESULT TForm1::Dispatch(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_COMMAND:
      if (l != 0) Command(reinterpret_cast<HWND>(l), HIWORD(w));
      return 0;
    case WM_DPICHANGED:
      DpiChanged(HIWORD(w), *reinterpret_cast<const RECT*>(l));
      return 0;
    case WM_DROPFILES:
      Dropped(reinterpret_cast<HDROP>(w));
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(l);
      if (header->hwndFrom == SpinEdit1.UpDown() && header->code == UDN_DELTAPOS)
        return SpinEdit1.Step(reinterpret_cast<const NMUPDOWN*>(l)->iDelta) ? TRUE : FALSE;
      return 0;
    }
    case DM_GETDEFID: {
      // Enter presses the focused button, as in a dialog.
      const HWND focused = GetFocus();
      if (focused && GetParent(focused) == handle_ &&
          (SendMessageW(focused, WM_GETDLGCODE, 0, 0) & (DLGC_UNDEFPUSHBUTTON | DLGC_DEFPUSHBUTTON)))
        return MAKELRESULT(GetDlgCtrlID(focused), DC_HASDEFID);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(w) == WA_INACTIVE) {
        const HWND focused = GetFocus();
        if (focused && IsChild(handle_, focused)) focus_ = focused;
      } else if (focus_) {
        SetFocus(focus_);
      }
      return 0;
    case TApplication::kTakeBackMessage:
      // Only while no pass runs and no box is open over the window.
      if (!pass_ && IsWindowEnabled(handle_) && !wayBack_.Empty()) RunGuarded(handle_, [this] { TakeBack(); });
      return 0;
    case WM_CLOSE:
      if (pass_) {
        pass_->Stop();
        closeAfterPass_ = true;
      } else if (IsWindowEnabled(handle_)) {
        DestroyWindow(handle_);
      }  // else a box is open over the window: it is answered first
      return 0;
    case WM_SETCURSOR:
      if (!pass_) return DefWindowProcW(handle_, message, w, l);
      SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
      return TRUE;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY: {
      const LRESULT result = DefWindowProcW(handle_, message, w, l);
      handle_ = nullptr;
      return result;
    }
    default:
      return DefWindowProcW(handle_, message, w, l);
  }
}

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    self->handle_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  return self ? self->Dispatch(message, w, l) : DefWindowProcW(window, message, w, l);
}
