#include <windows.h>
#include <io.h>
#include <shellapi.h>

#include <clocale>

#include "console.h"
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
  return args;
}

void SetUpConsole() {
  SetConsoleOutputCP(CP_UTF8);
  std::setlocale(LC_ALL, ".UTF8");  // where the C runtime knows it
}

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }
