#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_system.h"
#include "posix_syscalls.h"
#include "renaming_pass.h"

namespace nullvor {

const char kPathSeparator = '/';

PosixSyscalls& Syscalls() {
  static PosixSyscalls calls{::renameat2, ::linkat, ::unlinkat, ::fstatat, ::renameat};
  return calls;
}

namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

bool IsRefusedFlag(int e) { return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP; }
bool IsRefusedLink(int e) { return e == EPERM || e == EOPNOTSUPP || e == ENOSYS; }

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
  const int listFd = ::openat(impl_->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return LastError();
  DIR* dir = ::fdopendir(listFd);
  if (dir == nullptr) {
    const std::error_code ec = LastError();
    ::close(listFd);
    return ec;
  }
  std::error_code ec;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (e == nullptr) {
      if (errno != 0) ec = LastError();  // a failed read, not the end
      break;
    }
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    bool isDirectory = e->d_type == DT_DIR;
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      // A link counts as what it points to; a dangling one as a file.
      struct stat st;
      isDirectory = Syscalls().fstatat(impl_->fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    out.Add(name, isDirectory);
  }
  ::closedir(dir);
  return ec;
}

std::error_code Folder::RenameNoReplace(const char* src, const char* dst) {
  if (error_) return error_;
  const PosixSyscalls& sys = Syscalls();
  const int fd = impl_->fd;

  if (sys.renameat2(fd, src, fd, dst, RENAME_NOREPLACE) == 0) return {};
  // Only a refused flag leads on; EEXIST and all else are the final answer.
  if (!IsRefusedFlag(errno)) return LastError();

  // Still atomic without the flag: a new link fails if the name is taken.
  struct stat before;
  if (sys.fstatat(fd, src, &before, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
  if (sys.linkat(fd, src, fd, dst, 0) == 0) {
    if (sys.unlinkat(fd, src, 0) == 0) return {};
    const std::error_code ec = LastError();
    // Undo the link, but never remove a file that is not ours.
    struct stat now;
    if (sys.fstatat(fd, dst, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == before.st_dev &&
        now.st_ino == before.st_ino)
      sys.unlinkat(fd, dst, 0);
    return ec;
  }
  if (!IsRefusedLink(errno)) return LastError();

  // FAT and exFAT through FUSE offer neither the flag nor hard links, so no
  // atomic no-replace rename exists there; checking first is the best left.
  struct stat target;
  if (sys.fstatat(fd, dst, &target, AT_SYMLINK_NOFOLLOW) == 0)
    return std::make_error_code(std::errc::file_exists);
  if (errno != ENOENT) return LastError();
  if (sys.renameat(fd, src, fd, dst) != 0) return LastError();
  return {};
}

}  // namespace nullvor

namespace nullvor {

bool Folder::Exists(const char* name) const {
  struct stat st;
  return !error_ && Syscalls().fstatat(impl_->fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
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

}  // namespace nullvor
