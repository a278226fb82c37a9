// Small pieces the POSIX units of the file-system layer share: errors as
// values, a fresh look at one entry, and a listing of a folder held open.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "posix_syscalls.h"

namespace nullvor::posix {

inline std::error_code LastError() { return {errno, std::generic_category()}; }
inline std::error_code Exists() { return std::make_error_code(std::errc::file_exists); }

// What a safety check looks at, asked of the file system itself: FUSE
// keeps attributes for a while, and a link count a second old tells
// nothing about a name just made, nor a size about another's writing.
inline bool Look(const PosixSyscalls& sys, int dir, const char* name, struct statx& out) {
  return sys.statx(dir, name, AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC,
                   STATX_TYPE | STATX_INO | STATX_NLINK | STATX_SIZE | STATX_UID, &out) == 0;
}

inline bool SameFile(const struct statx& a, const struct statx& b) {
  return a.stx_dev_major == b.stx_dev_major && a.stx_dev_minor == b.stx_dev_minor && a.stx_ino == b.stx_ino;
}

inline bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using Listing = std::unique_ptr<DIR, DirCloser>;

// A listing of its own, so it neither moves nor shares the folder's offset.
inline Listing OpenListing(int folderFd, std::error_code& ec) {
  const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return ec = LastError(), nullptr;
  Listing dir(::fdopendir(listFd));
  if (!dir) {
    ec = LastError();
    ::close(listFd);
  }
  return dir;
}

// The next entry but "." and "..", or null at the end; errno tells an end from a failed read.
inline const dirent* NextEntry(DIR* dir) {
  for (;;) {
    errno = 0;
    const dirent* e = Syscalls().readdir(dir);
    if (e == nullptr || !IsDotOrDotDot(e->d_name)) return e;
  }
}

bool HasCapability(int cap);

}  // namespace nullvor::posix
