// Windows: the wide-character API, so that every name Windows can hold is
// listed and renamed, whatever the system's code page. Names travel through
// the engine as generalised UTF-8 (WTF-8): UTF-8 that also carries the
// unpaired surrogates NTFS allows, so the round trip is lossless.
#include <windows.h>

#include <algorithm>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "file_system.h"
#include "renaming_pass.h"
#include "windows_calls.h"
#include "windows_path.h"
#include "wtf8.h"

namespace nullvor {

const char kPathSeparator = '\\';
// MoveFileExW opens the file for deleting before it looks at the new name.
const bool kFileRefusesFirst = true;

WindowsCalls& Calls() {
  static WindowsCalls calls{::FindNextFileW, ::MoveFileExW, ::GetFileAttributesW};
  return calls;
}

namespace {

std::error_code FromWindows(DWORD e) {
  switch (e) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return std::make_error_code(std::errc::file_exists);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:  // a share the server does not have
    case ERROR_BAD_DEV_TYPE:  // Wine's answer for a server that is not there
      return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED: return std::make_error_code(std::errc::permission_denied);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return std::make_error_code(std::errc::device_or_resource_busy);
    case ERROR_FILENAME_EXCED_RANGE: return std::make_error_code(std::errc::filename_too_long);
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return std::make_error_code(std::errc::invalid_argument);
    case ERROR_DIRECTORY: return std::make_error_code(std::errc::not_a_directory);
    case ERROR_WRITE_PROTECT: return std::make_error_code(std::errc::read_only_file_system);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return std::make_error_code(std::errc::not_enough_memory);
    case ERROR_NO_UNICODE_TRANSLATION: return std::make_error_code(std::errc::illegal_byte_sequence);
    case ERROR_IO_DEVICE:
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE: return std::make_error_code(std::errc::io_error);
    default: return {static_cast<int>(e), std::system_category()};
  }
}

std::error_code LastError() { return FromWindows(GetLastError()); }

// wchar_t is UTF-16 on Windows.
bool ToWide(std::string_view in, std::wstring& out) {
  const std::optional<std::u16string> wide = Utf16FromWtf8(in);
  if (!wide) return false;
  out.assign(wide->begin(), wide->end());
  return true;
}

std::string ToWtf8(std::wstring_view in) {
  return Wtf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(in.data()), in.size()));
}

struct FindCloser {
  void operator()(HANDLE h) const { FindClose(h); }
};

}  // namespace

struct Folder::Impl {
  std::wstring dir;        // absolute, in the \\?\ form that lifts MAX_PATH, ending with "\"
  DWORD nameMax = 0;       // in UTF-16 units; asked once, when first needed
  int caseSensitive = -1;  // asked once, when first needed
  // What this pass may still wait, in all, for files that another program
  // holds for a moment: a folder of files held for good must not hold the
  // pass for a second each.
  DWORD waitLeftMs = 5000;

  // Windows 10 lets single folders tell case apart, for Linux programs.
  bool CaseSensitive() {
    if (caseSensitive < 0) {
      caseSensitive = 0;
      const HANDLE h = CreateFileW(dir.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        FILE_CASE_SENSITIVE_INFO info{};
        constexpr ULONG kCaseSensitiveDir = 0x1;  // FILE_CS_FLAG_CASE_SENSITIVE_DIR
        if (GetFileInformationByHandleEx(h, FileCaseSensitiveInfo, &info, sizeof info) &&
            (info.Flags & kCaseSensitiveDir))
          caseSensitive = 1;
        CloseHandle(h);
      }
    }
    return caseSensitive == 1;
  }

  // The longest name the volume takes, in UTF-16 units.
  DWORD NameMax() {
    if (nameMax == 0) {
      std::wstring volume(dir.size() + 1, L'\0');
      if (!GetVolumePathNameW(dir.c_str(), volume.data(), static_cast<DWORD>(volume.size())) ||
          !GetVolumeInformationW(volume.c_str(), nullptr, 0, nullptr, &nameMax, nullptr, nullptr, 0) ||
          nameMax == 0)
        nameMax = 255;  // what NTFS, FAT and exFAT take
    }
    return nameMax;
  }
};

Folder::Folder(const std::string& path) : impl_(std::make_unique<Impl>()) {
  std::wstring wide, full;
  if (!ToWide(path, wide)) {
    error_ = std::make_error_code(std::errc::illegal_byte_sequence);
    return;
  }
  if (const DWORD e = LongFolderPath(wide, full)) {
    error_ = FromWindows(e);
    return;
  }
  DWORD attributes = GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD e = GetLastError();
    // Behind a separator a file is not found at all; without one, it is.
    // A root needs the separator, so the form with it is asked first, and
    // a drive without it would be the volume itself.
    const std::wstring bare = full.substr(0, full.size() - 1);
    const bool notFound = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_NAME ||
                          e == ERROR_DIRECTORY;
    if (notFound && !bare.empty() && bare.back() != L':') attributes = GetFileAttributesW(bare.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      error_ = FromWindows(e);
      return;
    }
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error_ = std::make_error_code(std::errc::not_a_directory);
    return;
  }
  // Every call of the pass names the folder by its path: the path the
  // system resolves it to now, so that a junction or link on the way that
  // is pointed elsewhere meanwhile does not lead the pass, or its records,
  // into another folder.
  const HANDLE h = CreateFileW(full.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    std::wstring resolved(32768, L'\0');
    const DWORD n = GetFinalPathNameByHandleW(h, resolved.data(), static_cast<DWORD>(resolved.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(h);
    if (n > 0 && n < resolved.size() && resolved.rfind(L"\\\\?\\", 0) == 0) {
      resolved.resize(n);
      if (resolved.back() != L'\\') resolved.push_back(L'\\');
      full = std::move(resolved);
    }
  }
  impl_->dir = std::move(full);
}

std::string Folder::Path() const {
  if (error_) return {};
  // As a user writes it: without the \\?\ that lifts MAX_PATH.
  std::wstring_view path = impl_->dir;
  std::wstring shown;
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) shown = L"\\\\" + std::wstring(path.substr(8));
  else if (path.rfind(L"\\\\?\\", 0) == 0) shown = std::wstring(path.substr(4));
  else shown = std::wstring(path);
  return ToWtf8(shown);
}

Folder::~Folder() = default;

std::error_code Folder::List(NameList& out) {
  if (error_) return error_;
  WIN32_FIND_DATAW data;
  const std::wstring pattern = impl_->dir + L"*";
  HANDLE raw = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (raw == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    return e == ERROR_FILE_NOT_FOUND ? std::error_code() : FromWindows(e);
  }
  const std::unique_ptr<void, FindCloser> search(raw);
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    // Folders, folder links and junctions all carry the directory bit.
    out.Add(ToWtf8(name), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
  } while (Calls().findNextFileW(raw, &data));
  const DWORD e = GetLastError();
  return e == ERROR_NO_MORE_FILES ? std::error_code() : FromWindows(e);
}

std::error_code Folder::RenameNoReplace(const char* from, const char* to, std::string*) {
  if (error_) return error_;
  std::wstring wideFrom, wideTo;
  if (!ToWide(from, wideFrom) || !ToWide(to, wideTo))
    return std::make_error_code(std::errc::illegal_byte_sequence);
  // Asked here, not left to MoveFileExW: Wine answers a name too long as
  // one not found, and the preview must tell what the rename does.
  if (wideTo.size() > impl_->NameMax()) return std::make_error_code(std::errc::filename_too_long);
  const std::wstring source = impl_->dir + wideFrom, target = impl_->dir + wideTo;
  // No MOVEFILE_REPLACE_EXISTING: an existing name fails the call. No
  // MOVEFILE_COPY_ALLOWED: a rename never turns into a copy.
  if (Calls().moveFileExW(source.c_str(), target.c_str(), 0)) return {};
  // The search indexer, a virus scanner or Explorer's thumbnails open a new
  // or changed file for a moment: a file held so is tried again, for up to
  // a second, with waits that double. Nothing else is tried again.
  DWORD e = GetLastError();
  for (DWORD waitMs = 10, waited = 0; (e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION) &&
                                      waited < 1000 && impl_->waitLeftMs > 0;
       waitMs *= 2) {
    const DWORD step = std::min({waitMs, 1000 - waited, impl_->waitLeftMs});
    Sleep(step);
    waited += step;
    impl_->waitLeftMs -= step;
    if (Calls().moveFileExW(source.c_str(), target.c_str(), 0)) return {};
    e = GetLastError();
  }
  return FromWindows(e);
}

std::error_code Folder::LookUp(const char* name) const {
  std::wstring wide;
  if (error_) return {};
  if (!ToWide(name, wide)) return std::make_error_code(std::errc::illegal_byte_sequence);  // as the rename says
  if (wide.size() > impl_->NameMax()) return std::make_error_code(std::errc::filename_too_long);
  if (Calls().getFileAttributesW((impl_->dir + wide).c_str()) != INVALID_FILE_ATTRIBUTES)
    return std::make_error_code(std::errc::file_exists);
  switch (const DWORD e = GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return {};
    // An entry holds the name that may not be looked at: a paging file in
    // use, a file the user may not read.
    case ERROR_SHARING_VIOLATION:
    case ERROR_ACCESS_DENIED: return std::make_error_code(std::errc::file_exists);
    // Any other failure fails the rename too.
    default: return FromWindows(e);
  }
}

// Windows renames without replacing in one call everywhere (MoveFileExW):
// no run leaves anything half done.
bool Folder::FinishStoppedRuns(bool, bool, const ResumeObserver&, Settling& settling) {
  settling = {};
  return true;
}

std::error_code Folder::Finish(std::string&) { return {}; }

std::error_code Folder::CheckRenamable() const { return error_; }

std::error_code Folder::CheckFileRenamable(const char* name) const {
  if (error_) return error_;
  std::wstring wide;
  if (!ToWide(name, wide)) return std::make_error_code(std::errc::illegal_byte_sequence);
  // The rename opens the file for DELETE just so: a handle held elsewhere
  // that does not share deleting refuses both alike.
  const HANDLE h = CreateFileW((impl_->dir + wide).c_str(), DELETE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  CloseHandle(h);
  return {};
}

// NTFS compares names ordinally, each UTF-16 unit upper-cased on its own
// by a table that knows no locale, as the invariant upper-casing does: a
// surrogate pair stays as it is. A volume formatted by an older Windows
// keeps its older table: a few rare letters may compare otherwise there.
std::string Folder::NameKey(std::string_view name) const {
  std::wstring wide;
  if (impl_->CaseSensitive() || !ToWide(name, wide)) return std::string(name);
  for (std::size_t i = 0; i < wide.size();) {
    std::size_t end = i;
    while (end < wide.size() && (wide[end] < 0xD800 || wide[end] >= 0xE000)) ++end;
    if (end > i) {
      const int size = static_cast<int>(end - i);
      if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data() + i, size, wide.data() + i, size,
                        nullptr, nullptr, 0) != size)
        return std::string(name);
    }
    i = end + (end < wide.size() ? 1 : 0);  // past the surrogate, as it is
  }
  return ToWtf8(wide);
}

}  // namespace nullvor
