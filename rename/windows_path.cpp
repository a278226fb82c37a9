#include "windows_path.h"

namespace nullvor {

DWORD LongFolderPath(const std::wstring& text, std::wstring& out) {
  std::wstring full;
  if (text.rfind(L"\\\\?\\", 0) == 0) {
    // Not normalised: in this form ".", ".." and "/" may be parts of real names.
    full = text;
  } else {
    const DWORD size = GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
    if (size == 0) return GetLastError();
    full.resize(size);
    const DWORD written = GetFullPathNameW(text.c_str(), size, full.data(), nullptr);
    if (written == 0) return GetLastError();
    if (written >= size) return ERROR_BAD_PATHNAME;  // the current directory changed in between
    full.resize(written);
    const bool device = full.rfind(L"\\\\.\\", 0) == 0 || full.rfind(L"\\\\?\\", 0) == 0;
    if (device) full[2] = L'?';  // \\.\ and \\?\ reach the same object; only \\?\ skips the length limit
    else if (full.rfind(L"\\\\", 0) == 0) full = L"\\\\?\\UNC\\" + full.substr(2);
    else full = L"\\\\?\\" + full;
  }
  if (full.back() != L'\\') full.push_back(L'\\');
  out = std::move(full);
  return ERROR_SUCCESS;
}

}  // namespace nullvor
