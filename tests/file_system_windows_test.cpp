// The pass on Windows, and the preview beside it, on real files (in Wine's
// file system when run here): attributes, folders, names beyond any code
// page and past the volume's limit, long paths, every form of folder text.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

#include "preview_then_pass.h"
#include "reasons.h"
#include "renaming_pass.h"
#include "windows_calls.h"
#include "windows_path.h"
#include "wtf8.h"

namespace nullvor {
namespace {

// Gives the text as Windows calls take it. Text that cannot be converted comes back empty, so a
// bad name in a table shows up as a failing call or comparison, not as an exception.
std::wstring W(std::string_view utf8) {
  const auto wide = Utf16FromWtf8(utf8);
  return wide ? std::wstring(wide->begin(), wide->end()) : std::wstring();
}
// The way back from W, for names read from Windows. The cast relies on wchar_t being 16 bits wide
// there, and WTF-8 can also hold an unpaired surrogate, so such a name stays comparable.
std::string U(std::wstring_view wide) {
  return Wtf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

// A folder of the test's own under the temporary path: made by the constructor, removed with its
// contents by the destructor. Handles a test opens inside it must be closed before that, or the
// removal may fail without notice.
class WinFolder {
 public:
  WinFolder() {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    std::random_device random;
    // GetTempPathW ends its text with a backslash, so the folder's name follows directly.
    path_ = std::wstring(temp) + L"nullvor-test-" + std::to_wstring(random());
    // CreateDirectoryW also fails when the name exists, so a random number that was used before
    // ends the test instead of sharing a folder.
    if (!CreateDirectoryW(path_.c_str(), nullptr)) throw std::runtime_error("CreateDirectoryW");
  }
  ~WinFolder() {
    const std::wstring longForm = L"\\\\?\\" + path_;  // for the paths past MAX_PATH
    std::error_code ec;
    // Windows refuses to delete a read-only file, so the attributes tests set are cleared first,
    // or remove_all would leave those files behind. With `ec`, a folder that cannot be opened
    // gives no entries here.
    for (const auto& e : std::filesystem::recursive_directory_iterator(longForm, ec))
      SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove_all(longForm, ec);
  }
  const std::wstring& path() const { return path_; }
  std::string Utf8() const { return U(path_); }

  // Makes a new file holding `content`. The prefix lets the whole path go past MAX_PATH, which the
  // names of about 250 characters need. CREATE_NEW fails on a name already there, so a test cannot
  // overwrite its own file by mistake. The ASSERT leaves this method alone; the calling test goes
  // on, but counts as failed.
  void Make(const std::wstring& name, const std::string& content = "x") const {
    const HANDLE h = CreateFileW((L"\\\\?\\" + path_ + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << U(name) << " error " << GetLastError();
    DWORD written;
    WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(h);
  }
  // Reads at most the first 256 bytes, enough for the short contents used here. "<missing>" stands
  // for any failure to open, which includes a file held open by a handle that does not share
  // reading.
  std::string Read(const std::wstring& name) const {
    const HANDLE h = CreateFileW((path_ + L"\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    char buffer[256];
    DWORD read = 0;
    ReadFile(h, buffer, sizeof buffer, &read, nullptr);
    CloseHandle(h);
    return std::string(buffer, read);
  }
  // The names directly in the folder, files and folders alike, nothing from below. A set, because
  // the order of a listing is not fixed.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_))
      names.insert(U(e.path().filename().wstring()));
    return names;
  }

 private:
  std::wstring path_;
};

using Outcome = std::tuple<std::string, std::string, std::error_code>;
// Turns the failures into tuples, which compare and sort as a whole, and keeps the order of the
// report.
std::vector<Outcome> Failures(const PassReport& report) {
  std::vector<Outcome> out;
  for (const RenameFailure& f : report.Failures) out.emplace_back(f.Name, f.NewName, f.Error);
  return out;
}

using testing::PreviewThenPass;

TEST(WindowsPass, RenamesNamesOfEveryScript) {
  WinFolder dir;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Datei (1).dat", "Datei (001).dat"},
      {"Datei (1234).dat", "Datei (1234).dat"},
      {"Liste.txt", "Liste.txt"},
      {"Ελληνικά Кириллица 漢字 (7).txt", "Ελληνικά Кириллица 漢字 (007).txt"},
      {"\xf0\x9f\x98\x80 (2)", "\xf0\x9f\x98\x80 (002)"},
  };
  std::set<std::string> expected;
  for (const auto& [name, renamed] : cases) {
    // The file holds its own old name, so reading it back under the new one shows that the right
    // file got there.
    dir.Make(W(name), name);
    expected.insert(renamed);
  }
  const PassReport report = RunPass(dir.Utf8(), 3);
  EXPECT_FALSE(report.ListError) << report.ListError.message();
  // The report gives the folder with the separator added, though the text passed in had none.
  EXPECT_EQ(report.FolderText, dir.Utf8() + "\\");
  EXPECT_EQ(dir.Names(), expected);
  for (const auto& [name, renamed] : cases) EXPECT_EQ(dir.Read(W(renamed)), name) << renamed;
  // Three of five: "Datei (1234).dat" already has more than three digits and "Liste.txt" has no
  // number. They count neither as renamed nor as failed.
  EXPECT_EQ(report.Renamed, 3u);
  EXPECT_TRUE(report.Failures.empty());
}

TEST(WindowsPass, TakesHiddenSystemAndReadOnlyFilesButNoFolder) {
  WinFolder dir;
  const std::vector<std::pair<std::wstring, DWORD>> files = {
      {L"h (1)", FILE_ATTRIBUTE_HIDDEN},
      {L"s (2)", FILE_ATTRIBUTE_SYSTEM},
      {L"r (3)", FILE_ATTRIBUTE_READONLY},
  };
  for (const auto& [name, attribute] : files) {
    dir.Make(name);
    ASSERT_TRUE(SetFileAttributesW((dir.path() + L"\\" + name).c_str(), attribute));
  }
  // Both folders bear names that would be padded if they were files. The inner one also shows that
  // the pass does not go down into folders.
  ASSERT_TRUE(CreateDirectoryW((dir.path() + L"\\Ordner (1)").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((dir.path() + L"\\Ordner (1)\\innen (1)").c_str(), nullptr));

  const PassReport report = PreviewThenPass(dir.Utf8() + "\\", 3);

  EXPECT_EQ(dir.Names(), (std::set<std::string>{"h (001)", "s (002)", "r (003)", "Ordner (1)"}));
  EXPECT_TRUE(std::filesystem::exists(dir.path() + L"\\Ordner (1)\\innen (1)"));
  for (const auto& [name, attribute] : files) {
    // Two zeros go in behind the bracket: "h (1)" is split into "h (" and "1)", which gives "h
    // (001)".
    const std::wstring renamed = name.substr(0, 3) + L"00" + name.substr(3);
    // Tests the one bit that was set, since Windows may keep others beside it, such as the archive
    // attribute.
    EXPECT_TRUE(GetFileAttributesW((dir.path() + L"\\" + renamed).c_str()) & attribute) << U(renamed);
  }
  EXPECT_EQ(report.Renamed, 3u);
}

TEST(WindowsPass, NeverReplacesAnExistingFile) {
  WinFolder dir;
  dir.Make(L"a (1).txt", "first");
  dir.Make(L"a (001).txt", "second");
  // The pass runs ahead of the preview here. As it must leave both files alone, the preview below
  // meets the same folder and has to give the same answer.
  const PassReport report = RunPass(dir.Utf8(), 3);
  EXPECT_EQ(dir.Read(L"a (1).txt"), "first");
  EXPECT_EQ(dir.Read(L"a (001).txt"), "second");
  ASSERT_EQ(report.Failures.size(), 1u);
  EXPECT_EQ(report.Failures[0].Error, std::errc::file_exists);
  // The preview says the same before anything happens.
  const PassReport preview = RunPass(dir.Utf8(), 3, {}, PassMode::Preview);
  ASSERT_EQ(preview.Failures.size(), 1u);
  EXPECT_EQ(preview.Failures[0].Error, std::errc::file_exists);
}

TEST(WindowsPass, WorksPastMaxPath) {
  WinFolder dir;
  std::wstring deep = L"\\\\?\\" + dir.path();
  std::string deepUtf8 = dir.Utf8();
  for (int i = 0; i < 6; ++i) {
    // Six folders of 50 equal letters, "aaa…" to "fff…", add 6 × 51 = 306 characters with their
    // separators. That alone is past MAX_PATH (260), while each part stays well within the limit
    // for one name.
    const std::wstring part(50, wchar_t(L'a' + i));
    deep += L"\\" + part;
    // Built without the long-path prefix, so the pass has to get past MAX_PATH by itself. The
    // test's own calls use `deep`, which has the prefix.
    deepUtf8 += "\\" + U(part);
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << GetLastError();
  }
  ASSERT_GT(deepUtf8.size(), 300u);
  const HANDLE h = CreateFileW((deep + L"\\Datei (5).dat").c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);

  const PassReport report = RunPass(deepUtf8, 3);
  EXPECT_FALSE(report.ListError) << report.ListError.message();
  EXPECT_EQ(report.Renamed, 1u);
  EXPECT_NE(GetFileAttributesW((deep + L"\\Datei (005).dat").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(WindowsPass, ReportsAMissingFolder) {
  WinFolder dir;
  const PassReport report = RunPass(dir.Utf8() + "\\fehlt", 3);
  // The folder text is completed even when the folder cannot be listed.
  EXPECT_EQ(report.FolderText, dir.Utf8() + "\\fehlt\\");
  EXPECT_EQ(report.ListError, std::errc::no_such_file_or_directory);
}

TEST(WindowsPass, SeparatorIsBackslash) {
  // Without a separator one is added; with one, as in the next line, the text stays as it is and
  // gets no second.
  EXPECT_EQ(WithSeparator("C:\\Fotos"), "C:\\Fotos\\");
  EXPECT_EQ(WithSeparator("C:\\Fotos\\"), "C:\\Fotos\\");
}

TEST(WindowsPass, NamesDifferingInCaseOnlyAreOneName) {
  WinFolder dir;
  // Each pair pads to one name, as NTFS compares them; "ß" has no one
  // upper-case letter, so "STRASSE" is another name; NTFS upper-cases each
  // UTF-16 unit alone, so Deseret's small and capital long I stay apart.
  for (const char* name :
       {"ABCDEFGHIJKLMNOPQRSTUVWXYZ (1)", "abcdefghijklmnopqrstuvwxyz (01)", "\xc3\x84 (1).txt", "\xc3\xa4 (01).txt",
        "straße (1)", "STRASSE (01)", "\xf0\x90\x90\xa8 (1)", "\xf0\x90\x90\x80 (01)"})
    dir.Make(W(name));

  const PassReport report = PreviewThenPass(dir.Utf8(), 3);

  // Eight files in four pairs. In the A to Z pair and the "Ä" pair the second file to be renamed
  // finds the name taken, so each gives one rename and one failure. The other two pairs end in
  // different names and give two renames each: 2 + 4 = 6.
  EXPECT_EQ(report.Renamed, 6u);
  ASSERT_EQ(report.Failures.size(), 2u);
  // Which file of a pair fails depends on the order of the listing, so the error is checked and
  // not the name.
  for (const RenameFailure& f : report.Failures) EXPECT_EQ(f.Error, std::errc::file_exists) << f.Name;
  EXPECT_EQ(dir.Names().size(), 8u);  // nothing replaced
}

TEST(WindowsPass, AFileHeldOpenWithoutDeleteSharingKeepsItsName) {
  WinFolder dir;
  struct Row {
    const wchar_t* name;
    DWORD share;
    bool renamed;
  };
  // Renaming needs the right to delete the file, which Windows refuses while another handle is
  // open that does not share deletion. Sharing reading and writing is not enough.
  const std::vector<Row> rows = {
      {L"none (1)", 0, false},
      {L"read write (1)", FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {L"all (1)", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
      // The file is opened before the new name is looked at.
      {L"taken (1)", 0, false},
  };
  // The new name of the "taken" row exists as well, so that row has two reasons to fail. The one
  // expected is "busy", not "exists".
  dir.Make(L"taken (001)");
  std::vector<HANDLE> held;
  for (const Row& row : rows) {
    dir.Make(row.name);
    // Kept open through preview and pass, so both meet the same state.
    held.push_back(CreateFileW((dir.path() + L"\\" + row.name).c_str(), GENERIC_READ, row.share, nullptr,
                               OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(held.back(), INVALID_HANDLE_VALUE);
  }

  const PassReport report = PreviewThenPass(dir.Utf8(), 3);
  // Closed before the results are checked: a failing ASSERT can no longer leave handles behind
  // that would keep the folder from being removed.
  for (HANDLE h : held) CloseHandle(h);

  // The new name is made by putting "00" in front of the last two characters: "none (1)" has
  // eight, so the zeros go in at index 6 and give "none (001)".
  std::vector<Outcome> expected;
  for (const Row& row : rows)
    if (!row.renamed)
      expected.emplace_back(U(row.name), U(std::wstring(row.name).insert(std::wcslen(row.name) - 2, L"00")),
                            std::make_error_code(std::errc::device_or_resource_busy));
  // Both lists are sorted because the report need not follow the order in which the rows made
  // their files.
  std::sort(expected.begin(), expected.end());
  std::vector<Outcome> failures = Failures(report);
  std::sort(failures.begin(), failures.end());
  EXPECT_EQ(failures, expected);
  EXPECT_TRUE(dir.Names().count("all (001)"));
}

// The Windows calls as a test sets them, back as they were after it.
class WindowsPassThroughTheSeam : public ::testing::Test {
 protected:
  // Calls() gives a reference to the table of Windows functions in use. The table outlives a test,
  // so a replaced entry that was not put back would reach the tests that run after it.
  void SetUp() override { saved_ = Calls(); }
  void TearDown() override { Calls() = saved_; }

  static inline WindowsCalls saved_;
  // The error code the replaced calls fail with. Static, so that lambdas without captures can read
  // it; set it before the pass runs.
  static inline DWORD failWith_ = ERROR_SUCCESS;
};

// A rename as a network share or a filter driver answers it: refused while
// another handle holds a byte-range lock on the file. Wine renames such a
// file, as NTFS does.
BOOL WINAPI RefusesLockedFiles(LPCWSTR from, LPCWSTR to, DWORD flags) {
  // Shares everything, so that this look does not itself collide with a handle that `Locked`
  // holds. If the file cannot be opened at all, as under `OpenUnshared`, the real rename below
  // runs and gives its own error.
  const HANDLE h = CreateFileW(from, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    OVERLAPPED at{};
    // Tries a shared lock on the first byte without waiting. Locks belong to a handle, so one held
    // through another handle is met even within the same process. Any failure to lock counts as
    // locked.
    const bool locked = !LockFileEx(h, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
    if (!locked) UnlockFileEx(h, 0, 1, 0, &at);
    CloseHandle(h);
    // The error is set after CloseHandle, so that closing cannot change what the caller reads with
    // GetLastError.
    if (locked) return SetLastError(ERROR_LOCK_VIOLATION), FALSE;
  }
  return ::MoveFileExW(from, to, flags);
}

// A file another program holds while it reads it.
class Held {
 public:
  // Virtual, because the tests keep holders as unique_ptr<Held>; deleting one must run the
  // destructor of the derived class, which lets the file go.
  virtual ~Held() = default;
  // Must bear a second call: a test lets go early, and the destructor does so again.
  virtual void LetGo() = 0;
};

// Open without sharing deletion, as the indexer, a scanner or Explorer's
// thumbnails do.
class OpenUnshared : public Held {
 public:
  explicit OpenUnshared(const std::wstring& path)
      : h_(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {
    EXPECT_NE(h_, INVALID_HANDLE_VALUE);
  }
  ~OpenUnshared() override { LetGo(); }
  void LetGo() override {
    // The handle is marked invalid as it is closed. A second close could hit an unrelated handle
    // that Windows has given the same value since.
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(std::exchange(h_, INVALID_HANDLE_VALUE));
  }

 private:
  HANDLE h_;
};

// Shared, but locked whole with LockFileEx, as backup and sync tools do.
class Locked : public Held {
 public:
  explicit Locked(const std::wstring& path)
      : h_(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr)) {
    // EXPECT and not ASSERT, which GoogleTest does not allow in a constructor.
    EXPECT_NE(h_, INVALID_HANDLE_VALUE);
    // Both halves of the length are at their maximum, so the range starting at byte 0 covers the
    // whole file, whatever its size. If another lock is in the way, the call fails at once instead
    // of hanging the test.
    EXPECT_TRUE(LockFileEx(h_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at_));
  }
  ~Locked() override { LetGo(); }
  void LetGo() override {
    if (h_ == INVALID_HANDLE_VALUE) return;
    // UnlockFileEx must be given the same range as the lock, hence the same lengths and the same
    // `at_`.
    UnlockFileEx(h_, 0, MAXDWORD, MAXDWORD, &at_);
    CloseHandle(std::exchange(h_, INVALID_HANDLE_VALUE));
  }

 private:
  HANDLE h_;
  // All zero: the lock begins at offset 0.
  OVERLAPPED at_{};
};

// Another program holding a file for a moment is waited for, up to a
// second; one that holds it longer leaves it its name. The preview tells
// what the first try meets, where it can see it.
TEST_F(WindowsPassThroughTheSeam, AFileHeldForAMomentIsRenamedOneHeldLongerKeepsItsName) {
  struct Row {
    const char* label;
    std::function<std::unique_ptr<Held>(const std::wstring&)> hold;
    // How many of the two held files the preview reports as failing. It meets a handle that does
    // not share deletion, but not a lock, which shows in the rename itself.
    std::size_t previewSees;
  };
  const std::vector<Row> rows = {
      {"open without sharing", [](const std::wstring& p) { return std::make_unique<OpenUnshared>(p); }, 2},
      // A lock keeps no handle from opening the file for deleting.
      {"locked with LockFileEx", [](const std::wstring& p) { return std::make_unique<Locked>(p); }, 0},
  };
  // Stays in place for both rows; TearDown puts the real call back.
  Calls().moveFileExW = RefusesLockedFiles;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    WinFolder dir;
    dir.Make(L"kurz (1)");
    dir.Make(L"lang (1)");
    // The holders are declared after `dir` and so destroyed before it, which closes their handles
    // before the folder is removed.
    const std::unique_ptr<Held> brief = row.hold(dir.path() + L"\\kurz (1)");
    const std::unique_ptr<Held> longer = row.hold(dir.path() + L"\\lang (1)");
    const PassReport preview = RunPass(dir.Utf8(), 3, {}, PassMode::Preview);
    EXPECT_EQ(preview.Failures.size(), row.previewSees);

    // Starts after the preview, so that the preview still sees both files held. Letting go after
    // 300 ms falls within the second that the pass waits, but after its first try.
    std::thread letGo([&brief] {
      Sleep(300);
      brief->LetGo();
    });
    const PassReport pass = RunPass(dir.Utf8(), 3);
    // Joined ahead of the first ASSERT that follows: leaving the test with the thread still
    // joinable would end the whole program.
    letGo.join();
    longer->LetGo();

    EXPECT_EQ(pass.Renamed, 1u);
    EXPECT_TRUE(dir.Names().count("kurz (001)"));
    ASSERT_EQ(pass.Failures.size(), 1u);
    EXPECT_EQ(pass.Failures[0].Name, "lang (1)");
    EXPECT_EQ(GermanRenameReason(pass.Failures[0].Error), "Die Datei wird gerade verwendet");
  }
}

// Every Windows error the layer knows, met by a rename or by the listing,
// to the very words a person reads: a write-protected card, a full stick
// or a dropped share must not come out as a bare number.
TEST_F(WindowsPassThroughTheSeam, EveryWindowsErrorGetsItsGermanText) {
  struct Row {
    const char* label;
    DWORD code;
    std::string forFile, forFolder;  // empty where that one never meets the code
  };
  const std::string exists = "Eine Datei oder ein Ordner mit dem neuen Namen existiert bereits";
  const std::string gone = "Die Datei ist nicht mehr vorhanden", noFolder = "Der Ordner existiert nicht";
  const std::string denied = "Zugriff verweigert", busy = "Die Datei wird gerade verwendet";
  const std::string nameRefused = "Das Laufwerk erlaubt diesen Namen nicht";
  const std::string pathRefused = "Der Pfad ist ungültig: Windows erlaubt darin keines der Zeichen \" * < > ? |";
  const std::string readOnly = "Das Laufwerk ist schreibgeschützt", full = "Auf dem Laufwerk ist kein Platz mehr";
  const std::string memory = "Nicht genug Arbeitsspeicher", ioError = "Lese- oder Schreibfehler des Laufwerks";
  const std::vector<Row> rows = {
      {"ERROR_ALREADY_EXISTS", ERROR_ALREADY_EXISTS, exists, ""},
      {"ERROR_FILE_EXISTS", ERROR_FILE_EXISTS, exists, ""},
      {"ERROR_FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND, gone, noFolder},
      {"ERROR_PATH_NOT_FOUND", ERROR_PATH_NOT_FOUND, gone, noFolder},
      {"ERROR_INVALID_DRIVE", ERROR_INVALID_DRIVE, gone, noFolder},
      {"ERROR_BAD_NETPATH", ERROR_BAD_NETPATH, gone, noFolder},
      {"ERROR_BAD_NET_NAME", ERROR_BAD_NET_NAME, gone, noFolder},
      {"ERROR_BAD_DEV_TYPE", ERROR_BAD_DEV_TYPE, gone, noFolder},
      {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED, denied, denied},
      {"ERROR_SHARING_VIOLATION", ERROR_SHARING_VIOLATION, busy, busy},
      {"ERROR_LOCK_VIOLATION", ERROR_LOCK_VIOLATION, busy, busy},
      {"ERROR_FILENAME_EXCED_RANGE", ERROR_FILENAME_EXCED_RANGE, "Der neue Name ist zu lang", "Der Pfad ist zu lang"},
      {"ERROR_INVALID_NAME", ERROR_INVALID_NAME, nameRefused, pathRefused},
      {"ERROR_BAD_PATHNAME", ERROR_BAD_PATHNAME, nameRefused, pathRefused},
      {"ERROR_DIRECTORY", ERROR_DIRECTORY, "", "Das ist kein Ordner"},
      {"ERROR_WRITE_PROTECT", ERROR_WRITE_PROTECT, readOnly, readOnly},
      {"ERROR_DISK_FULL", ERROR_DISK_FULL, full, full},
      {"ERROR_HANDLE_DISK_FULL", ERROR_HANDLE_DISK_FULL, full, full},
      {"ERROR_NOT_ENOUGH_MEMORY", ERROR_NOT_ENOUGH_MEMORY, memory, memory},
      {"ERROR_OUTOFMEMORY", ERROR_OUTOFMEMORY, memory, memory},
      {"ERROR_NO_UNICODE_TRANSLATION", ERROR_NO_UNICODE_TRANSLATION, "Der neue Name ist kein gültiger Unicode-Text",
       "Der Pfad ist kein gültiger Unicode-Text"},
      {"ERROR_IO_DEVICE", ERROR_IO_DEVICE, ioError, ioError},
      {"ERROR_CRC", ERROR_CRC, ioError, ioError},
      {"ERROR_READ_FAULT", ERROR_READ_FAULT, ioError, ioError},
      {"ERROR_WRITE_FAULT", ERROR_WRITE_FAULT, ioError, ioError},
      {"ERROR_GEN_FAILURE", ERROR_GEN_FAILURE, ioError, ioError},
  };
  WinFolder dir;
  dir.Make(L"a (1)");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    failWith_ = row.code;
    if (!row.forFile.empty()) {
      // The comma sets the error and then returns FALSE, as a failing MoveFileExW would. Nothing
      // is renamed, so one file serves all rows.
      Calls().moveFileExW = [](LPCWSTR, LPCWSTR, DWORD) { return SetLastError(failWith_), FALSE; };
      const PassReport pass = RunPass(dir.Utf8(), 3);
      // The real calls go back before the ASSERT, which may leave the test, and before the listing
      // below, which is to fail in its own call and not in the rename.
      Calls() = saved_;
      ASSERT_EQ(pass.Failures.size(), 1u);
      EXPECT_EQ(GermanRenameReason(pass.Failures[0].Error), row.forFile);
    }
    if (!row.forFolder.empty()) {
      // A listing normally ends with ERROR_NO_MORE_FILES. Here the first call for a further entry
      // fails with the row's code, which must come out as the listing's error.
      Calls().findNextFileW = [](HANDLE, LPWIN32_FIND_DATAW) { return SetLastError(failWith_), FALSE; };
      // A preview, because names read before the break are still worked on: a real pass could
      // rename "a (1)" and take it from the rows that follow.
      const PassReport listed = RunPass(dir.Utf8(), 3, {}, PassMode::Preview);
      Calls() = saved_;
      ASSERT_TRUE(listed.ListError);
      EXPECT_EQ(GermanFolderReason(listed.ListError), row.forFolder);
    }
  }
  // No row may have changed the file; this also confirms that each one met the same start.
  EXPECT_EQ(dir.Names(), std::set<std::string>{"a (1)"});
}

// A look at a new name that fails foretells what the rename would meet:
// a free name where it is not found; a name taken where an entry holds it
// that may not be looked at (a paging file in use, a file the user may not
// read); else the failure itself, as a dropped share gives it.
TEST_F(WindowsPassThroughTheSeam, ALookThatFailsForetellsWhatTheRenameMeets) {
  struct Row {
    const char* label;
    DWORD code;
    std::string foretold;  // empty: renamed
  };
  const std::string exists = "Eine Datei oder ein Ordner mit dem neuen Namen existiert bereits";
  const std::vector<Row> rows = {
      {"ERROR_FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND, ""},
      {"ERROR_PATH_NOT_FOUND", ERROR_PATH_NOT_FOUND, ""},
      {"ERROR_SHARING_VIOLATION", ERROR_SHARING_VIOLATION, exists},
      {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED, exists},
      {"ERROR_BAD_NETPATH", ERROR_BAD_NETPATH, "Die Datei ist nicht mehr vorhanden"},
      {"ERROR_IO_DEVICE", ERROR_IO_DEVICE, "Lese- oder Schreibfehler des Laufwerks"},
  };
  WinFolder dir;
  dir.Make(L"a (1)");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    failWith_ = row.code;
    // Fails for whatever name is asked about, though "a (001)" is in truth free. The foretold
    // result therefore comes from the error code alone.
    Calls().getFileAttributesW = [](LPCWSTR) { return SetLastError(failWith_), INVALID_FILE_ATTRIBUTES; };
    const PassReport preview = RunPass(dir.Utf8(), 3, {}, PassMode::Preview);
    Calls() = saved_;
    if (row.foretold.empty()) {
      // In a preview this counts the renames that would succeed; the file itself keeps its name,
      // as the last check of the test shows.
      EXPECT_EQ(preview.Renamed, 1u);
      EXPECT_TRUE(preview.Failures.empty());
    } else {
      ASSERT_EQ(preview.Failures.size(), 1u);
      EXPECT_EQ(GermanRenameReason(preview.Failures[0].Error), row.foretold);
    }
  }
  EXPECT_EQ(dir.Names(), std::set<std::string>{"a (1)"});
}

TEST(WindowsPass, AFileGivenAsTheFolderIsNoFolder) {
  WinFolder dir;
  dir.Make(L"Datei (1).txt");
  // Once plain and once with a separator behind, which makes the text look like a folder. Both
  // must be told apart from a folder that does not exist.
  for (const std::string& text : {dir.Utf8() + "\\Datei (1).txt", dir.Utf8() + "\\Datei (1).txt\\"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(PreviewThenPass(text, 3).ListError, std::errc::not_a_directory);
  }
  // The name given as the folder would itself be padded if its parent were listed, so this shows
  // that the pass did not fall back to the parent.
  EXPECT_EQ(dir.Names(), std::set<std::string>{"Datei (1).txt"});
}

// What a person typed or pasted into "Ordner:", to the very words they
// read; none of the kinds Windows names is left to a bare number.
TEST(WindowsPass, EveryFolderTextGetsItsOwnGermanReason) {
  WinFolder dir;
  dir.Make(L"Datei (1).txt");
  const std::string d = dir.Utf8();
  const std::string invalid = "Der Pfad ist ungültig: Windows erlaubt darin keines der Zeichen \" * < > ? |";
  const std::vector<std::pair<std::string, std::string>> rows = {
      {d + "\\fehlt", "Der Ordner existiert nicht"},
      {d + "\\fehlt\\tiefer", "Der Ordner existiert nicht"},
      {d + "\\Datei (1).txt", "Das ist kein Ordner"},
      {d + "\\a*b", invalid},
      {d + "\\a?b", invalid},
      {d + "\\a<b>", invalid},
      {d + "\\a|b", invalid},
      {"Q:\\kein Laufwerk", "Der Ordner existiert nicht"},
      {"\\\\kein-server-nullvor\\freigabe", "Der Ordner existiert nicht"},
  };
  // These are real passes, not previews. They change nothing, as each text has to fail at the
  // listing; the ASSERT stops the test if one does not.
  for (const auto& [text, reason] : rows) {
    SCOPED_TRACE(text);
    const PassReport report = RunPass(text, 3);
    ASSERT_TRUE(report.ListError);
    EXPECT_EQ(GermanFolderReason(report.ListError), reason);
  }
}

// A folder text as it is pasted on Windows, to the folder the pass uses,
// which is what "Ordner:" shows after "Start": as Windows reads the path.
TEST(WindowsPass, FolderTextsAsTheyArePasted) {
  struct Row {
    const char* label;
    std::string text, used;
  };
  // The rules the rows fix: line breaks at either end and blanks at the end go, quotes go if one
  // pair surrounds the rest, and then blanks inside them go too. Blanks in front and tabs stay. A
  // separator is added unless the text ends with a backslash or a slash.
  const std::vector<Row> rows = {
      {"plain", "C:\\Fotos", "C:\\Fotos\\"},
      {"with its separator", "C:\\Fotos\\", "C:\\Fotos\\"},
      {"trailing blanks", "C:\\Trail   ", "C:\\Trail\\"},
      {"blanks behind a separator", "C:\\Fotos\\  ", "C:\\Fotos\\"},
      {"a line break behind", "C:\\Fotos\r\n", "C:\\Fotos\\"},
      {"a line feed in front", "\nC:\\Fotos", "C:\\Fotos\\"},
      {"in quotes, as Explorer copies it", "\"C:\\Fotos\"", "C:\\Fotos\\"},
      {"in quotes, then a blank", "\"C:\\Fotos\" ", "C:\\Fotos\\"},
      {"in quotes, then a line break", "\"C:\\Fotos\"\r\n", "C:\\Fotos\\"},
      {"blanks inside the quotes", "\"C:\\Trail  \"", "C:\\Trail\\"},
      {"a slash for a separator", "Y:/", "Y:/"},
      {"slashes", "C:/Fotos/", "C:/Fotos/"},
      {"a slash-free root", "Y:", "Y:\\"},
      {"blanks in front stay", " C:\\Fotos", " C:\\Fotos\\"},
      {"a tab stays", "C:\\Fotos\t", "C:\\Fotos\t\\"},
      {"quotes not around it all", "\"a\"b\"", "\"a\"b\"\\"},
      {"an open quote", "\"C:\\Fotos", "\"C:\\Fotos\\"},
      {"blanks only: nothing to do", "   ", ""},
      {"quotes around nothing", "\"\" ", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string_view meant = FolderMeant(row.text);
    // A text that means nothing stays empty. Adding a separator would turn it into "\", the root
    // of the current drive.
    EXPECT_EQ(meant.empty() ? std::string() : WithSeparator(meant), row.used);
  }
  // And the pass finds the folder so.
  WinFolder dir;
  dir.Make(L"Datei (1).txt");
  for (const std::string& text : {"\"" + dir.Utf8() + "\" \r\n", dir.Utf8() + "   "}) {
    SCOPED_TRACE(text);
    const PassReport report = RunPass(FolderMeant(text), 3);
    EXPECT_FALSE(report.ListError) << GermanFolderReason(report.ListError);
    EXPECT_EQ(report.FolderText, dir.Utf8() + "\\");
    EXPECT_EQ(dir.Names(), std::set<std::string>{"Datei (001).txt"});
    // Back to the start for the next text: the old name is made again and the renamed file
    // deleted, or the next pass would find the new name taken.
    dir.Make(L"Datei (1).txt");
    ASSERT_TRUE(DeleteFileW((dir.path() + L"\\Datei (001).txt").c_str()));
  }
}

TEST(WindowsPass, TakesTheFolderInEveryFormOfPath) {
  WinFolder dir;
  std::wstring slashes = dir.path();
  std::replace(slashes.begin(), slashes.end(), L'\\', L'/');
  // The device prefix, the long-path prefix, and slashes in place of backslashes with one at the
  // end. All three name the same folder, so each round has to rename the file made for it.
  for (const std::wstring& text : {L"\\\\.\\" + dir.path(), L"\\\\?\\" + dir.path(), slashes + L"/"}) {
    SCOPED_TRACE(U(text));
    dir.Make(L"Datei (1)");
    const PassReport report = RunPass(U(text), 3);
    EXPECT_FALSE(report.ListError) << report.ListError.message();
    EXPECT_EQ(report.Renamed, 1u);
    // Frees the new name, which the next round needs again.
    ASSERT_TRUE(DeleteFileW((dir.path() + L"\\Datei (001)").c_str()));
  }
}

TEST(WindowsPassFolderText, BecomesTheLongFormEndingWithASeparator) {
  wchar_t current[MAX_PATH + 1];
  // Relative texts are completed from the current directory, so the expected results are built
  // from it and do not depend on where the tests are started.
  const DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, current);
  ASSERT_GT(n, 0u);
  std::wstring here(current, n);
  // The root of a drive already ends with a backslash; other directories come without one.
  if (here.back() != L'\\') here.push_back(L'\\');
  // The search starts before the final backslash, so it finds the one in front of the last part.
  // For "C:\a\b\" it starts at index 5 and finds index 4, which gives "C:\a\".
  const std::wstring parent = here.substr(0, here.find_last_of(L'\\', here.size() - 2) + 1);
  ASSERT_EQ(here[1], L':') << "the table takes a current directory on a drive";

  // Ordinary texts are resolved first: slashes turned, "." and ".." worked out, doubled separators
  // at the end reduced to one. Behind "\\?\" Windows takes a path literally, so "a\..\b" stays as
  // it is there. A share "\\server" becomes "UNC\server" behind the prefix.
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {L"C:\\Fotos", L"\\\\?\\C:\\Fotos\\"},
      {L"C:\\Fotos\\", L"\\\\?\\C:\\Fotos\\"},
      {L"C:\\Fotos\\\\", L"\\\\?\\C:\\Fotos\\"},
      {L"C:/Fotos/2024", L"\\\\?\\C:\\Fotos\\2024\\"},
      {L"C:\\Fotos\\.\\alt\\..\\2024", L"\\\\?\\C:\\Fotos\\2024\\"},
      {L"C:\\", L"\\\\?\\C:\\"},
      {L"D:/", L"\\\\?\\D:\\"},
      {L"Fotos", L"\\\\?\\" + here + L"Fotos\\"},
      {L".\\Fotos\\", L"\\\\?\\" + here + L"Fotos\\"},
      {L"..", L"\\\\?\\" + parent},
      {L"\\\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x\\"},
      {L"//server/share/x/", L"\\\\?\\UNC\\server\\share\\x\\"},
      {L"\\\\?\\C:\\x", L"\\\\?\\C:\\x\\"},
      {L"\\\\?\\C:\\x\\", L"\\\\?\\C:\\x\\"},
      {L"\\\\?\\C:\\a\\..\\b", L"\\\\?\\C:\\a\\..\\b\\"},
      {L"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share\\"},
      {L"\\\\.\\C:\\x", L"\\\\?\\C:\\x\\"},
      {L"//./C:/x/", L"\\\\?\\C:\\x\\"},
      {L"\\\\.\\UNC\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x\\"},
  };
  for (const auto& [text, expected] : cases) {
    std::wstring out;
    // The function returns a Windows error code and puts the path in `out`. The cast gives both
    // sides of the comparison the same type.
    EXPECT_EQ(LongFolderPath(text, out), DWORD(ERROR_SUCCESS)) << U(text);
    EXPECT_EQ(U(out), U(expected)) << U(text);
  }
}

TEST(WindowsPass, ANewNameTooLongForTheVolumeKeepsTheOldOne) {
  WinFolder dir;
  // The volume takes 255 UTF-16 units. Wine holds no name past 255 bytes,
  // on any Unix file system, so the names here are ASCII.
  const std::wstring tooLong = std::wstring(250, L'n') + L" (1)";
  // One unit decides. Here 249 + 4 = 253 units, and two more zeros make 255, which just fits. The
  // name above has 254 and would need 256.
  const std::wstring fits = std::wstring(249, L'f') + L" (1)";
  dir.Make(tooLong);
  dir.Make(fits);

  const PassReport report = PreviewThenPass(dir.Utf8(), 3);

  EXPECT_EQ(Failures(report), (std::vector<Outcome>{{U(tooLong), U(std::wstring(250, L'n') + L" (001)"),
                                                     std::make_error_code(std::errc::filename_too_long)}}));
  EXPECT_EQ(report.Renamed, 1u);
  EXPECT_TRUE(dir.Names().count(U(std::wstring(249, L'f') + L" (001)")));
}

// A listing that breaks off part way, as on a failing disk or a dropped
// network share; Wine's own folders never do.
class WindowsPassListingBreaksOff : public ::testing::Test {
 protected:
  static BOOL WINAPI FailAfterOneName(HANDLE search, LPWIN32_FIND_DATAW data) {
    // Relies on the caller passing the same buffer for each entry: it still holds the entry read
    // before, which tells how far the listing has come without a counter.
    const std::wstring_view previous = data->cFileName;
    // "." and ".." do not count as names. Once a real name has been handed out, the next call
    // fails, so a listing gives exactly one.
    if (previous != L"." && previous != L"..") return SetLastError(ERROR_IO_DEVICE), FALSE;
    // Goes through the saved table; calling through Calls() would come back to this function
    // without end.
    return saved_.findNextFileW(search, data);
  }
  void SetUp() override {
    // Saved before the entry is replaced, since FailAfterOneName needs the real call from it.
    saved_ = Calls();
    Calls().findNextFileW = FailAfterOneName;
  }
  void TearDown() override { Calls() = saved_; }

  static inline WindowsCalls saved_;
};

TEST_F(WindowsPassListingBreaksOff, TheNamesReadSoFarAreRenamed) {
  WinFolder dir;
  for (const wchar_t* name : {L"a (1)", L"b (2)", L"c (3)"}) dir.Make(name);

  const PassReport report = PreviewThenPass(dir.Utf8(), 3);

  EXPECT_EQ(report.ListError, std::errc::io_error);  // told as "Lese- oder Schreibfehler des Laufwerks"
  // The two files behind the break are not counted: the total covers what was read, not what the
  // folder holds.
  EXPECT_EQ(report.Total, 1u);
  EXPECT_EQ(report.Renamed, 1u);
  const std::set<std::string> names = dir.Names();
  // Which file is listed first is up to the file system, so the check counts names with padded
  // digits, such as "a (001)", instead of naming one.
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.find("(00") != n.npos; }),
            1);
}

}  // namespace
}  // namespace nullvor
