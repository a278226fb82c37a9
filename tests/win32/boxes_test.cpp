// The boxes on their own, shown for real in Wine: the message box that
// stands in for "Fertig" where there is no task dialog, and the box for a
// failure inside a handler. Another thread reads each box and presses a
// button, as a person would.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <shlobj.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "application.h"
#include "dpi.h"
#include "report_box.h"
#include "unit1.h"
#include "win_text.h"

namespace {

struct Seen {
  bool shown = false;
  std::wstring title;
  std::vector<std::wstring> texts;  // of the controls, in z-order
  bool icon = false;
  bool ownerEnabled = true;
  int width = 0;      // of the whole box
  int titleRoom = 0;  // what its caption needs for the whole title beside its icon and close button
};

// The width a caption needs to show `title` whole: the title in the
// caption font, the window icon, the close button, the frame and a margin
// each side.
int TitleRoom(HWND box, const std::wstring& title) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  const HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
  const HDC dc = GetDC(box);
  const HGDIOBJ old = SelectObject(dc, font);
  SIZE extent{};
  GetTextExtentPoint32W(dc, title.c_str(), static_cast<int>(title.size()), &extent);
  SelectObject(dc, old);
  ReleaseDC(box, dc);
  DeleteObject(font);
  return extent.cx + GetSystemMetrics(SM_CXSMICON) + metrics.iCaptionWidth + 2 * GetSystemMetrics(SM_CXFRAME) +
         4 * GetSystemMetrics(SM_CXEDGE);
}

HWND FindBox() {
  struct Search {
    HWND found = nullptr;
  } search;
  EnumWindows(
      [](HWND w, LPARAM l) -> BOOL {
        wchar_t cls[16];
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        if (process == GetCurrentProcessId() && IsWindowVisible(w) && GetClassNameW(w, cls, 16) &&
            std::wstring(cls) == L"#32770") {
          reinterpret_cast<Search*>(l)->found = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring TextOf(HWND w) {
  wchar_t text[2048] = L"";
  GetWindowTextW(w, text, 2048);
  return text;
}

// Waits for the next box of this program, reads it, and presses the button
// captioned `press`.
class BoxReader {
 public:
  BoxReader(HWND owner, std::wstring press) : thread_([this, owner, press] { Read(owner, press); }) {}
  ~BoxReader() { Join(); }
  const Seen& Join() {
    if (thread_.joinable()) thread_.join();
    return seen_;
  }

 private:
  void Read(HWND owner, const std::wstring& press) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    HWND box = nullptr;
    while (!(box = FindBox()) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!box) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // laid out
    seen_.shown = true;
    seen_.title = TextOf(box);
    RECT frame{};
    GetWindowRect(box, &frame);
    seen_.width = frame.right - frame.left;
    seen_.titleRoom = TitleRoom(box, seen_.title);
    seen_.ownerEnabled = IsWindowEnabled(owner) != FALSE;
    HWND button = nullptr;
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      const std::wstring text = TextOf(c);
      if (!text.empty()) seen_.texts.push_back(text);
      if ((GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON && IsWindowVisible(c)) {
        wchar_t cls[16];
        if (GetClassNameW(c, cls, 16) && std::wstring(cls) == L"Static") seen_.icon = true;
      }
      if (text == press) button = c;
    }
    if (button)
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
  }

  Seen seen_;
  std::thread thread_;
};

class Boxes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    application_ = new TApplication(GetModuleHandleW(nullptr));
    application_->SetTitle(L"Nullvor");
  }
  static void TearDownTestSuite() { delete application_; }
  void SetUp() override {
    owner_ = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_TRUE(owner_);
  }
  void TearDown() override { DestroyWindow(owner_); }
  // A WM_QUIT left for the event loop, with its exit code.
  static int QuitCode() {
    MSG msg;
    return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) ? static_cast<int>(msg.wParam) : -1;
  }

  static TApplication* application_;
  HWND owner_ = nullptr;
};
TApplication* Boxes::application_ = nullptr;

// Four files that kept their names, listed in no order a person would look in.
nullvor::PassReport ClashesInListingOrder() {
  nullvor::PassReport report;
  report.FolderText = "C:\\Fotos\\";
  for (const char* name : {"a (10)", "Z (1)", "a (9)", "b (1)"})
    report.Failures.push_back({name, std::string(name) + "0", std::make_error_code(std::errc::file_exists)});
  return report;
}

TEST_F(Boxes, FertigWithoutTaskDialogIsAMessageBoxSayingTheSame) {
  nullvor::PassReport allWell;
  allWell.FolderText = "C:\\Fotos\\";
  allWell.Renamed = 2;
  nullvor::PassReport clash = allWell;
  clash.Renamed = 1;
  clash.Failures = {{"a (1).txt", "a (001).txt", std::make_error_code(std::errc::file_exists)}};
  const nullvor::PassReport clashes = ClashesInListingOrder();
  struct Row {
    const char* label;
    nullvor::PassReport report;
    std::vector<std::wstring> texts;
  };
  for (const Row& r : std::vector<Row>{
           {"all well", allWell, {L"OK", L"Fertig"}},
           {"clash",
            clash,
            {L"OK",
             L"Fertig\n\n1 Datei wurde umbenannt.\n1 Datei konnte nicht umbenannt werden.\n\n"
             L"a (1).txt → a (001).txt: Eine Datei oder ein Ordner mit dem neuen Namen existiert bereits"}},
           // As Explorer sorts names, whatever the listing's order; entries apart.
           {"clashes",
            clashes,
            {L"OK",
             L"Fertig\n\nKeine Datei wurde umbenannt.\n4 Dateien konnten nicht umbenannt werden.\n\n"
             L"a (9) → a (9)0: Eine Datei oder ein Ordner mit dem neuen Namen existiert bereits\n\n"
             L"a (10) → a (10)0: Eine Datei oder ein Ordner mit dem neuen Namen existiert bereits\n\n"
             L"b (1) → b (1)0: Eine Datei oder ein Ordner mit dem neuen Namen existiert bereits\n\n"
             L"Z (1) → Z (1)0: Eine Datei oder ein Ordner mit dem neuen Namen existiert bereits"}},
       }) {
    SCOPED_TRACE(r.label);
    BoxReader reader(owner_, L"OK");
    ShowFertig(owner_, r.report, nullptr);
    const Seen& seen = reader.Join();
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, L"Nullvor");
    EXPECT_EQ(seen.texts, r.texts);
    EXPECT_TRUE(seen.icon);
    EXPECT_FALSE(seen.ownerEnabled);
    EXPECT_TRUE(IsWindowEnabled(owner_));
  }
}

// The details of the task dialog's "Fertig" as the message box has them,
// in the text field's own line ends.
TEST_F(Boxes, FertigDetailsAreInExplorersOrderOfNames) {
  BoxReader reader(owner_, L"OK");
  ShowFertig(owner_, ClashesInListingOrder());
  const Seen& seen = reader.Join();
  ASSERT_TRUE(seen.shown);
  const std::wstring exists = L": Eine Datei oder ein Ordner mit dem neuen Namen existiert bereits";
  const std::wstring details = L"a (9) → a (9)0" + exists + L"\r\n\r\na (10) → a (10)0" + exists +
                               L"\r\n\r\nb (1) → b (1)0" + exists + L"\r\n\r\nZ (1) → Z (1)0" + exists;
  EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), details), seen.texts.end())
      << "details not among the box's texts";
}

// "Fertig" with forty long-named failures, details shown, moved to a
// monitor of another DPI (WM_DPICHANGED, sent here as Windows would): in
// the font for that DPI, and inside the work area at each.
TEST_F(Boxes, FertigWithDetailsFollowsTheDpiAndStaysInsideTheWorkArea) {
  nullvor::PassReport report;
  report.FolderText = "C:\\Fotos\\";
  for (int i = 0; i < 40; ++i) {
    const std::string name = std::string(200, 'x') + std::to_string(i);
    report.Failures.push_back({name + " (1).txt", name + " (001).txt", std::make_error_code(std::errc::file_exists)});
  }
  struct {
    std::vector<std::wstring> problems;
    bool pressed = false;
  } seen;
  std::thread reader([&seen] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    HWND box = nullptr;
    while (!(box = FindBox()) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!box) return;
    const auto child = [box](const std::wstring& text) {
      for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (TextOf(c) == text) return c;
      return static_cast<HWND>(nullptr);
    };
    if (const HWND toggle = child(L"Details einblenden"))
      SendMessageW(box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(toggle), BN_CLICKED), reinterpret_cast<LPARAM>(toggle));
    else
      seen.problems.push_back(L"no Details einblenden");
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(box, MONITOR_DEFAULTTONEAREST), &monitor);
    for (const UINT dpi : {192u, 144u, 96u}) {
      RECT suggested;
      GetWindowRect(box, &suggested);
      SendMessageW(box, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
      RECT r;
      GetWindowRect(box, &r);
      const RECT& work = monitor.rcWork;
      if (r.left < work.left || r.top < work.top || r.right > work.right || r.bottom > work.bottom)
        seen.problems.push_back(L"outside the work area at " + std::to_wstring(dpi));
      const HWND ok = child(L"OK");
      LOGFONTW font{}, expected{};
      GetObjectW(reinterpret_cast<HFONT>(SendMessageW(ok, WM_GETFONT, 0, 0)), sizeof font, &font);
      const HFONT made = nullvor::win32::MessageFont(dpi);
      GetObjectW(made, sizeof expected, &expected);
      DeleteObject(made);
      if (font.lfHeight != expected.lfHeight || !IsWindowVisible(ok))
        seen.problems.push_back(L"OK not in the font for " + std::to_wstring(dpi));
      if (!child(L"Details ausblenden")) seen.problems.push_back(L"details not shown");
      // "Fertig" stands above the summary as a task dialog's main
      // instruction does: drawn larger than the text below it, and whole.
      HWND summary = nullptr;
      for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t cls[16];
        if (GetClassNameW(c, cls, 16) && std::wstring(cls) == L"Static" && !TextOf(c).empty() &&
            TextOf(c) != L"Fertig")
          summary = c;
      }
      const HWND title = child(L"Fertig");
      if (!title || !summary) {
        seen.problems.push_back(L"no title or no summary");
        continue;
      }
      const auto textHeight = [](HWND w) {
        const HDC dc = GetDC(w);
        const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0)));
        SIZE size{};
        GetTextExtentPoint32W(dc, L"Fertig", 6, &size);
        SelectObject(dc, old);
        ReleaseDC(w, dc);
        return size.cy;
      };
      RECT titleRect;
      GetClientRect(title, &titleRect);
      const long titleHeight = textHeight(title), bodyHeight = textHeight(summary);
      if (titleHeight * 100 < bodyHeight * 120)
        seen.problems.push_back(L"title " + std::to_wstring(titleHeight) + L" px high, the text below " +
                                std::to_wstring(bodyHeight) + L" px, at " + std::to_wstring(dpi));
      if (titleRect.bottom < titleHeight) seen.problems.push_back(L"title cut off at " + std::to_wstring(dpi));
    }
    if (const HWND ok = child(L"OK")) {
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
      seen.pressed = true;
    }
  });
  ShowFertig(owner_, report);
  reader.join();
  EXPECT_TRUE(seen.pressed);
  for (const std::wstring& problem : seen.problems) ADD_FAILURE() << std::string(problem.begin(), problem.end());
  EXPECT_TRUE(IsWindowEnabled(owner_));
}

// After a pass that renamed files, "Fertig" offers "Rückgängig" beside
// "OK", in the task dialog as in the box with details; only what was
// pressed is told back. An undo's "Fertig" says how many files got their
// old names back.
TEST_F(Boxes, FertigOffersTheWayBackBesideOK) {
  nullvor::PassReport renamed;
  renamed.FolderText = "C:\\Fotos\\";
  renamed.Renamed = 2;
  nullvor::PassReport clash = renamed;
  clash.Failures = {{"a (1).txt", "a (001).txt", std::make_error_code(std::errc::file_exists)}};
  struct Row {
    const char* label;
    nullvor::PassReport report;
    bool offer;
    std::wstring press;
    Chosen chosen;
  };
  for (const Row& r : std::vector<Row>{{"all well, Rückgängig", renamed, true, L"&Rückgängig", Chosen::TakeBack},
                                       {"all well, OK", renamed, true, L"OK", Chosen::Ok},
                                       {"with details, Rückgängig", clash, true, L"&Rückgängig", Chosen::TakeBack},
                                       {"nothing to take back", renamed, false, L"OK", Chosen::Ok}}) {
    SCOPED_TRACE(r.label);
    BoxReader reader(owner_, r.press);
    const Chosen chosen = ShowFertig(owner_, r.report, FindTaskDialog(), r.offer);
    const Seen& seen = reader.Join();
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(chosen, r.chosen);
    const bool offered = std::find(seen.texts.begin(), seen.texts.end(), L"&Rückgängig") != seen.texts.end();
    EXPECT_EQ(offered, r.offer);
    EXPECT_TRUE(IsWindowEnabled(owner_));
  }
  nullvor::PassReport undone;
  undone.FolderText = "C:\\Fotos\\";
  undone.Renamed = 2;
  undone.Failures = {{"b (002)", "b (2)", std::make_error_code(std::errc::file_exists)}};
  BoxReader reader(owner_, L"OK");
  EXPECT_EQ(ShowFertig(owner_, undone, FindTaskDialog(), true, true), Chosen::Ok);
  const Seen& seen = reader.Join();
  const std::wstring said =
      L"2 Dateien haben ihren alten Namen wieder.\n"
      L"1 Datei konnte ihren alten Namen nicht wiederbekommen.";
  EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), said), seen.texts.end());
}

TEST_F(Boxes, FertigIsWideEnoughForItsTitle) {
  nullvor::PassReport clean;
  clean.FolderText = "C:\\Fotos\\";
  for (const bool withTaskDialog : {true, false}) {
    SCOPED_TRACE(withTaskDialog ? "task dialog" : "message box");
    BoxReader reader(owner_, L"OK");
    ShowFertig(owner_, clean, withTaskDialog ? FindTaskDialog() : nullptr, false);
    const Seen& seen = reader.Join();
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, L"Nullvor");
    EXPECT_GE(seen.width, seen.titleRoom);
  }
}

TEST_F(Boxes, AFailureInAHandlerLetsTheUserGoOnOrEnd) {
  for (const std::wstring press : {L"&Weiter", L"Programm &beenden"}) {
    SCOPED_TRACE(std::string(press.begin(), press.end()));
    BoxReader reader(owner_, press);
    RunGuarded(owner_, [] { throw std::runtime_error("kaputt: Straße"); });
    const Seen& seen = reader.Join();
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, L"Nullvor");
    EXPECT_FALSE(seen.ownerEnabled);
    for (const wchar_t* t : {L"Ein unerwarteter Fehler ist aufgetreten.", L"kaputt: Straße", L"&Weiter",
                             L"Programm &beenden"})
      EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), t), seen.texts.end()) << std::string(t, t + wcslen(t));
    EXPECT_EQ(QuitCode(), press == L"&Weiter" ? -1 : 1);
  }
}

TEST_F(Boxes, AHandlerThatSucceedsShowsNothing) {
  bool ran = false;
  RunGuarded(owner_, [&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(FindBox(), nullptr);
}

// "Ordner:" as Explorer feeds it: a folder dropped onto the window goes
// in, a file gives its folder, nothing starts; while a modal box keeps the
// window disabled, a drop changes nothing. (Completing folder names is
// the shell's SHAutoComplete, which Wine offers no folders for.)
TEST_F(Boxes, TheFolderFieldTakesWhatIsDropped) {
  TForm1 form(*application_);
  ShowWindow(form.Handle(), SW_SHOW);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "nullvor-drop";
  std::filesystem::create_directories(dir / "Fotos aus dem Urlaub");
  { std::ofstream(dir / "Bild (1).jpg") << "x"; }
  const auto drop = [&form](const std::wstring& path) {
    // As the shell hands it over: a DROPFILES block, the paths after it.
    const std::size_t bytes = sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    auto* files = static_cast<DROPFILES*>(GlobalLock(block));
    files->pFiles = sizeof(DROPFILES);
    files->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(files) + sizeof(DROPFILES), path.c_str(), path.size() * sizeof(wchar_t));
    GlobalUnlock(block);
    SendMessageW(form.Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0);
  };
  drop((dir / "Fotos aus dem Urlaub").wstring());
  EXPECT_EQ(nullvor::win32::WindowText(form.Edit1), (dir / "Fotos aus dem Urlaub").wstring());
  drop((dir / "Bild (1).jpg").wstring());
  EXPECT_EQ(nullvor::win32::WindowText(form.Edit1), dir.wstring());
  EXPECT_TRUE(std::filesystem::exists(dir / "Bild (1).jpg"));  // nothing started
  EnableWindow(form.Handle(), FALSE);                          // as "Fertig" and the folder chooser leave it
  drop((dir / "Fotos aus dem Urlaub").wstring());
  EXPECT_EQ(nullvor::win32::WindowText(form.Edit1), dir.wstring());
  EnableWindow(form.Handle(), TRUE);

  std::filesystem::remove_all(dir);
}

// At the DPI of the session (tests/win32/dpi_wine_test.sh runs this at 144
// and 192 as well, NULLVOR_DPI naming it), each label's and button's text,
// measured in the control's own font, fits the control.
TEST_F(Boxes, EveryTextFitsItsControlAtTheSystemsDpi) {
  TForm1 form(*application_);
  const UINT dpi = nullvor::win32::DpiOf(form.Handle());
  if (const char* expected = std::getenv("NULLVOR_DPI")) {
    EXPECT_EQ(dpi, static_cast<UINT>(std::atoi(expected)));
  }
  const int edge = GetSystemMetrics(SM_CXEDGE);
  for (const HWND w : {form.Label1, form.Label2, form.Label3, form.Button1, form.Button2}) {
    const std::wstring text = nullvor::win32::WindowText(w);
    SCOPED_TRACE(std::string(text.begin(), text.end()));
    const auto font = reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0));
    ASSERT_TRUE(font);
    const HDC dc = GetDC(w);
    const HGDIOBJ old = SelectObject(dc, font);
    // Without word breaks: the longest line's width, all lines' height.
    RECT extent{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &extent, DT_CALCRECT | DT_EXPANDTABS);
    SelectObject(dc, old);
    ReleaseDC(w, dc);
    RECT client;
    GetClientRect(w, &client);
    // A button draws its text inside its border.
    const int border = form.Button1 == w || form.Button2 == w ? 2 * edge : 0;
    EXPECT_LE(extent.right, client.right - 2 * border) << "at " << dpi << " DPI";
    EXPECT_LE(extent.bottom, client.bottom - 2 * border) << "at " << dpi << " DPI";
  }
}

// A window moved to a monitor of another DPI: Windows sends WM_DPICHANGED
// with the DPI and a suggested frame (Wine has one DPI for all monitors,
// so the message is sent here as Windows would). Every control goes to its
// described place scaled, in the font for that DPI, and back at 96 DPI to
// exactly the described figures.
TEST_F(Boxes, TheWindowFollowsTheDpiOfItsMonitor) {
  TForm1 form(*application_);
  const auto bounds = [&form](HWND w) {
    RECT r;
    GetWindowRect(w, &r);
    MapWindowPoints(nullptr, form.Handle(), reinterpret_cast<POINT*>(&r), 2);
    return std::vector<long>{r.left, r.top, r.right - r.left, r.bottom - r.top};
  };
  const auto fontHeight = [](HWND w) {
    LOGFONTW font{};
    const auto handle = reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0));
    return handle && GetObjectW(handle, sizeof font, &font) ? font.lfHeight : 0;
  };
  const auto messageFontHeight = [](UINT dpi) {
    LOGFONTW font{};
    const HFONT handle = nullvor::win32::MessageFont(dpi);
    GetObjectW(handle, sizeof font, &font);
    DeleteObject(handle);
    return font.lfHeight;
  };
  // Left, Top, Width, Height as unit1.lfm describes them.
  struct Control {
    HWND window;
    std::vector<long> described;
  };
  // clang-format off
  const std::vector<Control> controls = {{form.Edit1, {64, 16, 312, 28}},  {form.Button1, {384, 16, 40, 32}},
                                         {form.Label1, {8, 64, 76, 21}},   {form.Button2, {232, 56, 128, 41}},
                                         {form.Label2, {7, 20, 50, 21}},   {form.Label3, {9, 104, 403, 81}}};
  // clang-format on
  for (const UINT dpi : {192u, 144u, 120u, 96u}) {
    SCOPED_TRACE(dpi);
    RECT suggested{100, 50, 100 + nullvor::win32::Scaled(436, dpi) + 10, 50 + nullvor::win32::Scaled(195, dpi) + 30};
    SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    for (const Control& c : controls) {
      std::vector<long> want;
      for (long figure : c.described) want.push_back(MulDiv(static_cast<int>(figure), static_cast<int>(dpi), 96));
      EXPECT_EQ(bounds(c.window), want);
      EXPECT_EQ(fontHeight(c.window), messageFontHeight(dpi));
      EXPECT_NE(fontHeight(c.window), 0);
    }
    // The digit field and its arrows together fill the described place,
    // the arrows scaled as the rest (16 pixels at 96 DPI).
    const std::vector<long> edit = bounds(form.SpinEdit1.Handle()), arrows = bounds(form.SpinEdit1.UpDown());
    EXPECT_EQ(arrows[2], MulDiv(16, static_cast<int>(dpi), 96));
    EXPECT_EQ((std::vector<long>{edit[0], edit[1], arrows[0] + arrows[2] - edit[0], edit[3]}),
              (std::vector<long>{MulDiv(96, static_cast<int>(dpi), 96), MulDiv(57, static_cast<int>(dpi), 96),
                                 MulDiv(50, static_cast<int>(dpi), 96), MulDiv(28, static_cast<int>(dpi), 96)}));
    RECT frame;
    GetWindowRect(form.Handle(), &frame);
    EXPECT_EQ((std::vector<long>{frame.left, frame.top, frame.right, frame.bottom}),
              (std::vector<long>{suggested.left, suggested.top, suggested.right, suggested.bottom}));
  }
}

}  // namespace
