// Runs nullvor-cli.exe in a console of its own whose code page is 850, as
// a batch file in a German cmd window has it, and tells what the console
// looks like afterwards:
//   console_probe CLI none|c|screen ARGS...
// With "c", Ctrl+C reaches the console once the program has told its
// first rename. Prints "codepage N", "inputpage N",
// "status N" and the program's standard error; with "screen" its standard
// error is the console itself, and what the console shows then is printed
// instead, a line "screen TEXT" for each line that is not blank.
#include <windows.h>

#include <string>

namespace {

BOOL WINAPI Ignore(DWORD) { return TRUE; }  // the probe itself keeps running

std::wstring Quoted(const std::wstring& arg) {
  std::wstring q = L"\"";
  for (wchar_t c : arg) {
    if (c == L'"') q += L'\\';
    q += c;
  }
  return q + L"\"";
}

std::string ReadAll(HANDLE pipe) {
  std::string all;
  char buffer[4096];
  for (DWORD n; ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0;) all.append(buffer, n);
  return all;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  // Told to whoever started the probe, not to the console it makes.
  const HANDLE report = GetStdHandle(STD_OUTPUT_HANDLE);
  const auto tell = [report](const std::string& text) {
    DWORD n;
    WriteFile(report, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  };
  // Started from a Unix shell, Wine gives no console, or one that is
  // none: a console of the probe's own.
  FreeConsole();
  if (!AllocConsole()) {
    tell("no console: " + std::to_string(GetLastError()) + "\n");
    return 2;
  }
  SetConsoleOutputCP(850);
  SetConsoleCP(850);
  SetConsoleCtrlHandler(Ignore, TRUE);
  const std::wstring stop = argv[2];

  std::wstring command = Quoted(argv[1]);
  for (int i = 3; i < argc; ++i) command += L" " + Quoted(argv[i]);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0) || !CreatePipe(&errRead, &errWrite, &inherit, 0)) return 2;
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  const bool screen = stop == L"screen";
  const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = outWrite;
  startup.hStdError = screen ? console : errWrite;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    tell("cannot start: " + std::to_string(GetLastError()) + "\n");
    return 2;
  }
  CloseHandle(outWrite);
  CloseHandle(errWrite);

  if (stop == L"c") {
    // The first bytes of its output: it is renaming now.
    char first;
    DWORD n = 0;
    ReadFile(outRead, &first, 1, &n, nullptr);
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);  // to all on the console; the probe ignores it
  }
  ReadAll(outRead);
  const std::string err = ReadAll(errRead);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  std::string shown;
  CONSOLE_SCREEN_BUFFER_INFO buffer;
  if (screen && GetConsoleScreenBufferInfo(console, &buffer)) {
    for (SHORT y = 0; y <= buffer.dwCursorPosition.Y; ++y) {
      std::wstring line(static_cast<std::size_t>(buffer.dwSize.X), L' ');
      DWORD n = 0;
      ReadConsoleOutputCharacterW(console, line.data(), static_cast<DWORD>(line.size()), COORD{0, y}, &n);
      line.resize(n);
      while (!line.empty() && line.back() == L' ') line.pop_back();
      if (line.empty()) continue;
      std::string utf8(static_cast<std::size_t>(WideCharToMultiByte(
                           CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr)),
                       '\0');
      WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), utf8.data(),
                          static_cast<int>(utf8.size()), nullptr, nullptr);
      shown += "screen " + utf8 + "\n";
    }
  }
  tell("codepage " + std::to_string(GetConsoleOutputCP()) + "\ninputpage " + std::to_string(GetConsoleCP()) +
       "\nstatus " + std::to_string(status) + "\n" + err + shown);
  return 0;
}
