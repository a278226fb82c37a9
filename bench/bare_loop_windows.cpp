// What windows_bench.sh measures nullvor-cli.exe against: the loop a
// person would write by hand with the Win32 calls. The folder is listed
// once with FindFirstFileW and FindNextFileW, then every file whose last
// parentheses hold fewer than six digits gets them padded to six with one
// MoveFileExW that never replaces. No report, no checks beyond the name's
// shape.
//   bare_loop_windows FOLDER    prints how many files it renamed
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kDigits = 6;

int PadAll(std::wstring dir) {
  if (dir.empty() || dir.back() != L'\\') dir += L'\\';
  WIN32_FIND_DATAW data;
  const HANDLE search = FindFirstFileW((dir + L"*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return -1;
  std::vector<std::wstring> names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(data.cFileName);
  } while (FindNextFileW(search, &data));
  FindClose(search);

  int renamed = 0;
  for (const std::wstring& name : names) {
    const std::size_t close = name.rfind(L')');
    if (close == std::wstring::npos || close == 0) continue;
    const std::size_t open = name.rfind(L'(', close - 1);
    if (open == std::wstring::npos) continue;
    const std::size_t length = close - open - 1;
    if (length == 0 || length >= kDigits || name.find_first_not_of(L"0123456789", open + 1) != close) continue;
    const std::wstring target =
        dir + name.substr(0, open + 1) + std::wstring(kDigits - length, L'0') + name.substr(open + 1);
    if (MoveFileExW((dir + name).c_str(), target.c_str(), 0)) ++renamed;
  }
  return renamed;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: bare_loop_windows FOLDER\n", stderr);
    return 2;
  }
  const int renamed = PadAll(argv[1]);
  std::printf("%d\n", renamed);
  return renamed < 0 ? 1 : 0;
}
