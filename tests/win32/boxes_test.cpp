// The boxes on their own, shown for real in Wine: the message box that
// stands in for "Fertig" where there is no task dialog, and the box for a
// failure inside a handler. Another thread reads each box and presses a
// button, as a person would.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <shlobj.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "application.h"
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
};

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
    if (button) PostMessageW(box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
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

TEST_F(Boxes, FertigWithoutTaskDialogIsAMessageBoxSayingTheSame) {
  nullvor::PassReport allWell;
  allWell.Folder = "C:\\Fotos\\";
  allWell.Renamed = 2;
  nullvor::PassReport clash = allWell;
  clash.Renamed = 1;
  clash.Failures = {{"a (1).txt", "a (001).txt", std::make_error_code(std::errc::file_exists)}};
  struct Row {
    const char* label;
    nullvor::PassReport report;
    std::vector<std::wstring> texts;
  };
  for (const Row& r : std::vector<Row>{
           {"all well", allWell, {L"OK", L"Fertig"}},
           {"clash", clash,
            {L"OK", L"Fertig\n\n1 Datei wurde umbenannt.\n1 Datei konnte nicht umbenannt werden.\n\n"
                    L"a (1).txt → a (001).txt: Eine Datei oder ein Ordner mit dem neuen Namen existiert bereits"}},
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
// in, a file gives its folder, nothing starts. (Completing folder names is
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

  std::filesystem::remove_all(dir);
}

}  // namespace
