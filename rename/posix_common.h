// Small pieces the POSIX units of the file-system layer share: errors as
// values, descriptors that close themselves, a fresh look at one entry,
// and listings of folders held open. Every call goes through Syscalls().
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "posix_syscalls.h"

namespace nullvor::posix {

inline std::error_code LastError() { return {errno, std::generic_category()}; }
inline std::error_code Exists() { return std::make_error_code(std::errc::file_exists); }

// One open descriptor, closed when it goes. A descriptor that was written
// through is closed with Close(), whose answer counts: a FUSE file system
// tells a failed write only then.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Hands the descriptor on to another owner.
  int Release() { return std::exchange(fd_, -1); }
  // Closes it now; false, with errno, where the close reports a failure.
  bool Close() {
    if (fd_ < 0) return true;
    return Syscalls().close(std::exchange(fd_, -1)) == 0;
  }
  void Reset() {
    if (fd_ >= 0) Syscalls().close(std::exchange(fd_, -1));
  }

 private:
  int fd_ = -1;
};

// A folder in `dir`, opened to work in, never through a link.
inline Fd OpenFolder(int dir, const char* name) {
  return Fd(Syscalls().openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
}

// What a safety check looks at, asked of the file system itself: FUSE
// keeps attributes for a while, and a link count a second old tells
// nothing about a name just made, nor a size about another's writing.
inline bool Look(int dir, const char* name, struct statx& out) {
  return Syscalls().statx(dir, name, AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC,
                          STATX_TYPE | STATX_MODE | STATX_INO | STATX_NLINK | STATX_SIZE | STATX_UID | STATX_MTIME,
                          &out) == 0;
}
// The same of a descriptor held open.
inline bool LookAt(int fd, struct statx& out) {
  return Syscalls().statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC,
                          STATX_TYPE | STATX_MODE | STATX_INO | STATX_NLINK | STATX_SIZE | STATX_UID | STATX_MTIME,
                          &out) == 0;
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

// A listing of the folder `name` in `dir` (".": `dir` itself), of its own,
// so it neither moves nor shares the offset of a descriptor held open.
inline Listing OpenListing(int dir, const char* name, std::error_code& ec) {
  Fd listFd(Syscalls().openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
  if (!listFd) return ec = LastError(), nullptr;
  Listing listing(::fdopendir(listFd.get()));
  if (!listing) return ec = LastError(), nullptr;
  static_cast<void>(listFd.Release());
  return listing;
}

// The next entry but "." and "..", or null at the end; errno tells an end from a failed read.
inline const dirent* NextEntry(DIR* dir) {
  for (;;) {
    errno = 0;
    const dirent* e = Syscalls().readdir(dir);
    if (e == nullptr || !IsDotOrDotDot(e->d_name)) return e;
  }
}

// The names in the folder `name` of `dir`, but "." and ".."; `ec` tells
// why they could not all be read.
inline std::vector<std::string> NamesIn(int dir, const char* name, std::error_code& ec) {
  std::vector<std::string> names;
  ec.clear();
  const Listing listing = OpenListing(dir, name, ec);
  if (!listing) return names;
  while (const dirent* e = NextEntry(listing.get())) names.emplace_back(e->d_name);
  if (errno != 0) ec = LastError();
  return names;
}

bool HasCapability(int cap);

}  // namespace nullvor::posix
