#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "file_system.h"
#include "posix_syscalls.h"
#include "renaming_pass.h"

namespace nullvor {

const char kPathSeparator = '/';

namespace {
int OpenAt(int dir, const char* name, int flags, mode_t mode) { return ::openat(dir, name, flags, mode); }
}  // namespace

PosixSyscalls& Syscalls() {
  static PosixSyscalls calls{::renameat2, ::linkat, ::unlinkat, ::fstatat, ::renameat, OpenAt, ::readdir};
  return calls;
}

namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

bool IsRefusedFlag(int e) { return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP; }
bool IsRefusedLink(int e) { return e == EPERM || e == EOPNOTSUPP || e == ENOSYS; }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A pass stopped between the link and the unlink of the fallback below
// leaves the file under both names and nowhere else: finish that rename.
// Any other holder of the new name keeps it.
bool HalfRenamed(const PosixSyscalls& sys, int dir, const char* src, const char* dst) {
  struct stat from, to;
  return sys.fstatat(dir, src, &from, AT_SYMLINK_NOFOLLOW) == 0 && sys.fstatat(dir, dst, &to, AT_SYMLINK_NOFOLLOW) == 0 &&
         SameFile(from, to) && from.st_nlink == 2;
}

std::error_code FinishOrRefuse(const PosixSyscalls& sys, int dir, const char* src, const char* dst) {
  if (HalfRenamed(sys, dir, src, dst)) {
    if (sys.unlinkat(dir, src, 0) == 0) return {};
    return LastError();
  }
  return std::make_error_code(std::errc::file_exists);
}

// Removes `name` only while it is still the empty placeholder `mine`.
void RemovePlaceholder(const PosixSyscalls& sys, int dir, const char* name, const struct stat& mine) {
  struct stat now;
  if (sys.fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, mine) && now.st_size == 0)
    sys.unlinkat(dir, name, 0);
}

// FAT and exFAT through FUSE offer neither the no-replace flag nor hard
// links, so no atomic no-replace rename exists there. The new name is
// claimed first with an exclusive create of an empty placeholder, which no
// other exclusive create can take; the rename then replaces only that
// placeholder, once it is seen unchanged. What remains is the moment
// between that look and the rename, against a program that writes to the
// name without creating it exclusively or renames a file onto it.
std::error_code RenameOverPlaceholder(const PosixSyscalls& sys, int dir, const char* src, const char* dst) {
  const int placeholder = sys.openat(dir, dst, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (placeholder < 0) return LastError();  // EEXIST: the name is taken
  struct stat mine;
  const bool known = ::fstat(placeholder, &mine) == 0;
  const std::error_code statError = known ? std::error_code() : LastError();
  ::close(placeholder);
  if (!known) {
    sys.unlinkat(dir, dst, 0);  // just made, and nothing to tell it by
    return statError;
  }
  struct stat now;
  if (sys.fstatat(dir, dst, &now, AT_SYMLINK_NOFOLLOW) != 0) {
    // Gone means someone else took the claim away; any other failure leaves
    // the name unknown, so nothing goes onto it and the placeholder goes only
    // if a second look still shows it ours.
    if (errno == ENOENT) return std::make_error_code(std::errc::file_exists);
    const std::error_code ec = LastError();
    RemovePlaceholder(sys, dir, dst, mine);
    return ec;
  }
  if (!SameFile(now, mine) || now.st_size != 0)
    return std::make_error_code(std::errc::file_exists);  // someone else's now: leave it
  if (sys.renameat(dir, src, dir, dst) == 0) return {};
  const std::error_code ec = LastError();
  RemovePlaceholder(sys, dir, dst, mine);
  return ec;
}

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using Listing = std::unique_ptr<DIR, DirCloser>;

// A listing of its own, so it neither moves nor shares the folder's offset.
Listing OpenListing(int folderFd, std::error_code& ec) {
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
const dirent* NextEntry(DIR* dir) {
  for (;;) {
    errno = 0;
    const dirent* e = Syscalls().readdir(dir);
    if (e == nullptr || !IsDotOrDotDot(e->d_name)) return e;
  }
}

}  // namespace

struct Folder::Impl {
  int fd = -1;
  long nameMax = 0;  // asked once, when first needed
};

Folder::Folder(const std::string& path) : impl_(std::make_unique<Impl>()) {
  impl_->fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (impl_->fd < 0) error_ = LastError();
}

Folder::~Folder() {
  if (impl_->fd >= 0) ::close(impl_->fd);
}

std::error_code Folder::List(NameList& out) {
  if (error_) return error_;
  std::error_code ec;
  const Listing dir = OpenListing(impl_->fd, ec);
  if (!dir) return ec;
  while (const dirent* e = NextEntry(dir.get())) {
    const char* name = e->d_name;
    bool isDirectory = e->d_type == DT_DIR;
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      // A link counts as what it points to; a dangling one as a file.
      struct stat st;
      isDirectory = Syscalls().fstatat(impl_->fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    out.Add(name, isDirectory);
  }
  if (errno != 0) ec = LastError();  // a failed read, not the end
  return ec;
}

std::error_code Folder::RenameNoReplace(const char* src, const char* dst) {
  if (error_) return error_;
  const PosixSyscalls& sys = Syscalls();
  const int fd = impl_->fd;

  if (sys.renameat2(fd, src, fd, dst, RENAME_NOREPLACE) == 0) return {};
  // The kernel answers EEXIST before it asks a file system about the flag.
  if (errno == EEXIST) return FinishOrRefuse(sys, fd, src, dst);
  // Only a refused flag leads on; all else is the final answer.
  if (!IsRefusedFlag(errno)) return LastError();

  // Still atomic without the flag: a new link fails if the name is taken.
  struct stat before;
  if (sys.fstatat(fd, src, &before, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
  if (sys.linkat(fd, src, fd, dst, 0) == 0) {
    if (sys.unlinkat(fd, src, 0) == 0) return {};
    const std::error_code ec = LastError();
    // Undo the link, but never remove a file that is not ours.
    struct stat now;
    if (sys.fstatat(fd, dst, &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, before)) sys.unlinkat(fd, dst, 0);
    return ec;
  }
  if (errno == EEXIST) return FinishOrRefuse(sys, fd, src, dst);
  if (!IsRefusedLink(errno)) return LastError();
  return RenameOverPlaceholder(sys, fd, src, dst);
}

}  // namespace nullvor

namespace nullvor {

bool Folder::Exists(const char* name) const {
  struct stat st;
  return !error_ && Syscalls().fstatat(impl_->fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Folder::IsHalfRenamed(const char* from, const char* to) const {
  return !error_ && HalfRenamed(Syscalls(), impl_->fd, from, to);
}

bool Folder::NameFits(std::string_view name) const {
  if (impl_->nameMax == 0) {
    const long n = error_ ? -1 : ::fpathconf(impl_->fd, _PC_NAME_MAX);
    impl_->nameMax = n > 0 ? n : 255;
  }
  return name.size() <= static_cast<std::size_t>(impl_->nameMax);
}

std::error_code Folder::CheckRenamable() const {
  if (error_) return error_;
  // Renaming needs write and search permission on the folder itself.
  if (::faccessat(impl_->fd, ".", W_OK | X_OK, AT_EACCESS) != 0) return LastError();
  return {};
}

std::error_code Folder::CheckFileRenamable(const char* /*name*/) const { return error_; }

std::string Folder::NameKey(std::string_view name) const { return std::string(name); }

}  // namespace nullvor
