#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "console.h"
#include "console_events_windows.h"
#include "wtf8.h"

std::vector<std::string> Arguments(int argc, char** argv) {
  // argv holds the code page's rendering, which loses every other character.
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) {
    const std::wstring_view w = wide[i];
    args.push_back(nullvor::Wtf8FromUtf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size())));
  }
  LocalFree(wide);
  // "/?" and "-?" ask for the help, as of every Windows program; no name can hold "?".
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i] == "/?" || args[i] == "-?") args[i] = "--help";
  return args;
}

namespace {

// The console behind `stream`, or none.
HANDLE ConsoleOf(std::FILE* stream) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

// Asked once for each stream, not for every line: each GetConsoleMode is
// a request to the console host (to Wine's server under Wine), one more
// for every renamed file.
HANDLE StreamConsole(std::FILE* stream) {
  static const HANDLE out = ConsoleOf(stdout), err = ConsoleOf(stderr);
  return stream == stdout   ? out
         : stream == stderr ? err
                            : ConsoleOf(stream);
}

}  // namespace

void SetUpConsole() {
  // The console's code page stays as it is: a console is written in
  // characters (Write), and the programs a batch file starts after this
  // one still write in the code page they found.
  // The runtime buffers standard output for a file or a pipe, but takes
  // every character device (NUL, a port) for a terminal and writes to it
  // unbuffered, under Wine a request a character. Buffered for all that
  // is no console; the console itself is written directly (Write).
  if (!ConsoleOf(stdout)) std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
}

namespace {

void (*stopHandler)(int) = nullptr;

}  // namespace

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      stopHandler(130);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Windows ends the process as soon as this returns: it waits here
      // until the pass has stopped after its rename in flight and the
      // program has ended, or until Windows' own time is up.
      stopHandler(130);
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

void CatchStops(void (*onStop)(int exitStatus)) {
  stopHandler = onStop;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

void Write(std::FILE* stream, std::string_view text) {
  if (const HANDLE console = StreamConsole(stream)) {
    // A console takes characters: no code page can hold every name.
    std::fflush(stream);
    const std::u16string wide = nullvor::Utf16ForDisplay(text);
    DWORD written;
    if (!WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr))
      std::fwrite(text.data(), 1, text.size(), stream);  // let the stream tell of the failure
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stream);
}

bool WriteAtOnce(std::FILE* stream, std::string_view bytes) {
  if (std::fflush(stream) != 0) return false;
  if (StreamConsole(stream)) {
    Write(stream, bytes);
    return std::fflush(stream) == 0 && !std::ferror(stream);
  }
  while (!bytes.empty()) {
    const auto size = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), INT_MAX));
    const int n = _write(_fileno(stream), bytes.data(), size);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::error_code ReadInPieces(const std::string& path, const std::function<bool(std::string_view)>& piece) {
  std::FILE* in = stdin;
  errno = 0;
  if (path == "-") {
    // Bytes as they are: text mode would end at a Ctrl+Z and drop carriage returns.
    _setmode(_fileno(stdin), _O_BINARY);
  } else {
    const std::optional<std::u16string> wide = nullvor::Utf16FromWtf8(path);
    if (!wide) return std::make_error_code(std::errc::illegal_byte_sequence);
    in = _wfopen(reinterpret_cast<const wchar_t*>(wide->c_str()), L"rb");
  }
  if (in == nullptr) return {errno != 0 ? errno : EIO, std::generic_category()};
  std::vector<char> buffer(256 * 1024);
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;)
    if (!piece(std::string_view(buffer.data(), n))) break;
  const bool read = !std::ferror(in);
  if (in != stdin) std::fclose(in);
  if (!read) return {errno != 0 ? errno : EIO, std::generic_category()};
  return {};
}

namespace {

std::error_code LastWindowsError() { return {static_cast<int>(GetLastError()), std::system_category()}; }

// A view of the file, remade larger as its room grows: Windows maps a file
// no further than its size, and grows no view in place.
class WindowsMappedFile final : public MappedFile {
 public:
  explicit WindowsMappedFile(HANDLE file) : file_(file) {}
  ~WindowsMappedFile() override {
    if (file_ != INVALID_HANDLE_VALUE) Close(size_);
  }

  std::error_code Reserve(std::size_t size) override {
    if (size <= reserved_) return {};
    const std::size_t step = std::size_t{1} << 20, want = (size + step - 1) / step * step;
    Unmap();
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(want);
    // The file made that long first: a full disk says so here.
    if (!SetFilePointerEx(file_, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file_)) return Remap(LastWindowsError());
    reserved_ = want;
    return Remap({});
  }
  char* Data() override { return data_; }
  std::error_code Written(std::size_t, std::size_t) override { return {}; }

  std::error_code Close(std::size_t size) override {
    std::error_code ec;
    size_ = size;
    if (data_ != nullptr && !FlushViewOfFile(data_, 0)) ec = LastWindowsError();
    Unmap();
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    if ((!SetFilePointerEx(file_, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file_)) && !ec) ec = LastWindowsError();
    if (!CloseHandle(file_) && !ec) ec = LastWindowsError();
    file_ = INVALID_HANDLE_VALUE;
    return ec;
  }

 private:
  void Unmap() {
    if (data_ != nullptr) UnmapViewOfFile(data_);
    if (mapping_ != nullptr) CloseHandle(mapping_);
    data_ = nullptr;
    mapping_ = nullptr;
  }
  // Maps the room there is, whatever happened to growing it.
  std::error_code Remap(std::error_code ec) {
    if (reserved_ == 0) return ec;
    mapping_ = CreateFileMappingW(file_, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    if (mapping_ != nullptr) data_ = static_cast<char*>(MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, reserved_));
    if (data_ == nullptr && !ec) ec = LastWindowsError();
    return ec;
  }

  HANDLE file_, mapping_ = nullptr;
  char* data_ = nullptr;
  std::size_t reserved_ = 0, size_ = 0;
};

}  // namespace

std::unique_ptr<MappedFile> MappedFile::Create(const std::string& path, bool& existed, std::error_code& ec) {
  existed = false;
  const std::optional<std::u16string> wide = nullvor::Utf16FromWtf8(path);
  if (!wide) return ec = std::make_error_code(std::errc::illegal_byte_sequence), nullptr;
  const HANDLE file =
      CreateFileW(reinterpret_cast<const wchar_t*>(wide->c_str()), GENERIC_READ | GENERIC_WRITE | DELETE,
                  FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    existed = GetLastError() == ERROR_FILE_EXISTS;
    ec = LastWindowsError();
    return nullptr;
  }
  auto mapped = std::make_unique<WindowsMappedFile>(file);
  if ((ec = mapped->Reserve(1))) {
    // Through the handle: the file made here goes, whatever has its name by
    // then. Where the handle cannot do it, the empty file stays: by its name
    // alone it could be another program's by then.
    FILE_DISPOSITION_INFO gone{TRUE};
    SetFileInformationByHandle(file, FileDispositionInfo, &gone, sizeof gone);
    mapped->Close(0);
    return nullptr;
  }
  return mapped;
}

// The folder at `path` as the system names it, which tells one folder
// however its path is written; empty where it cannot be opened. (Its
// volume serial would do too, but Wine warns on the console when asked.)
std::wstring FolderAsNamed(const std::u16string& path) {
  const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::wstring name(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
  if (n >= name.size()) {
    name.resize(n);
    n = GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
  }
  CloseHandle(h);
  name.resize(n < name.size() ? n : 0);
  return name;
}

std::string NameIn(const std::string& folder, const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\:");
  const std::optional<std::u16string> parent =
      nullvor::Utf16FromWtf8(cut == std::string::npos ? "." : path.substr(0, cut + 1));
  const std::optional<std::u16string> in = nullvor::Utf16FromWtf8(folder);
  if (!parent || !in) return {};
  const std::wstring a = FolderAsNamed(*parent);
  if (a.empty() || a != FolderAsNamed(*in)) return {};
  return path.substr(cut == std::string::npos ? 0 : cut + 1);
}
