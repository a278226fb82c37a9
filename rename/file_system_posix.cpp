#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "file_system.h"
#include "name_analysis.h"
#include "case_folding_posix.h"
#include "posix_common.h"
#include "posix_syscalls.h"
#include "renaming_pass.h"
#include "side_folder_posix.h"
#include "stopped_run_posix.h"
#include "wtf8.h"

namespace nullvor {

const char kPathSeparator = '/';
// The kernel looks at the new name before it asks whether the file may go.
const bool kFileRefusesFirst = false;

namespace {
int OpenAt(int dir, const char* name, int flags, mode_t mode) { return ::openat(dir, name, flags, mode); }
int Statx(int dir, const char* name, int flags, unsigned mask, struct statx* out) {
  return ::statx(dir, name, flags, mask, out);
}
// flock is a struct's name too.
int Flock(int fd, int operation) { return ::flock(fd, operation); }
}  // namespace

PosixSyscalls& Syscalls() {
  // clang-format off
  static PosixSyscalls calls{::renameat2, ::linkat, ::unlinkat, ::fstatat, Statx,   ::mkdirat, ::renameat, OpenAt,
                             ::readdir,   Flock,    ::read,     ::pread,   ::write, ::ftruncate, ::close};
  // clang-format on
  return calls;
}

namespace {

using posix::LastError;
using posix::Listing;
using posix::NextEntry;
using posix::OpenListing;

bool IsRefusedFlag(int e) { return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP; }

// UTF-16 units never outnumber UTF-8 bytes, so a name past the file
// system's figure counted in units is too long whichever way it counts.
std::size_t Utf16Units(std::string_view name) {
  std::size_t units = 0;
  for (std::size_t i = 0, n; i < name.size(); i += n) {
    char32_t cp = 0;
    if (!Wtf8Decode(name.substr(i), cp, n)) n = 1;
    units += cp >= 0x10000 ? 2 : 1;
  }
  return units;
}

bool HasAttribute(const struct statx& sx, std::uint64_t attribute) {
  return (sx.stx_attributes_mask & attribute) && (sx.stx_attributes & attribute);
}

}  // namespace

struct Folder::Impl {
  explicit Impl(int folderFd) : fd(folderFd) {}
  const int fd;
  std::string path;  // as given
  // How names compare here, asked when a name first needs it.
  posix::CaseFolding folding;
  // What the kernel asks before it removes an entry, asked once, when first needed.
  bool factsKnown = false, appendOnly = false, sticky = false, mayOverrideSticky = false;
  uid_t owner = 0;
  long nameMax = 0;  // asked once, when first needed
  // This run's side folder, made when a rename first needs it.
  posix::SideFolder side{fd};
  // Folders of stopped runs, as List found them.
  std::vector<std::string> leftovers;

  ~Impl() {
    std::string left;
    side.Finish(left);  // while the folder is still open
    if (fd >= 0) Syscalls().close(fd);
  }

  // The file system's figure for the longest name; -1 where it gives none.
  long NameMax() {
    if (nameMax == 0) {
      const long n = ::fpathconf(fd, _PC_NAME_MAX);
      nameMax = n > 0 ? n : -1;
    }
    return nameMax;
  }
  // Whether `name` is too long whichever way the file system counts: over
  // its figure in UTF-16 units. Which way it counts cannot be told where
  // names are passed on (sshfs, bindfs: to ext4, or to NTFS or exFAT), so
  // a name over the figure only in bytes is left to the file system's own
  // answer.
  bool TooLong(std::string_view name) {
    return NameMax() > 0 && Utf16Units(name) > static_cast<std::size_t>(NameMax());
  }
  // Whether `name` is over the figure at least in bytes: a file system that
  // counts bytes would refuse it.
  bool OverInBytes(std::string_view name) {
    return NameMax() > 0 && name.size() > static_cast<std::size_t>(NameMax());
  }
  // Whether `e`, the answer to a lookup or a rename of `name`, is a file
  // system's odd way of saying the name is too long: sshfs answers a name
  // too long for the disk behind it with a bad message; fusefat refuses a
  // name too long for it as if it were forbidden.
  bool OddTooLong(int e, std::string_view name) {
    return (e == EBADMSG && OverInBytes(name)) || (e == EPERM && TooLong(name));
  }

  void LearnFacts() {
    if (factsKnown) return;
    factsKnown = true;
    struct statx sx;
    if (Syscalls().statx(fd, "", AT_EMPTY_PATH, STATX_MODE | STATX_UID, &sx) != 0) return;
    appendOnly = HasAttribute(sx, STATX_ATTR_APPEND);
    sticky = (sx.stx_mode & S_ISVTX) != 0;
    owner = sx.stx_uid;
    mayOverrideSticky = sticky && posix::HasCapability(CAP_FOWNER);
  }
};

Folder::Folder(const std::string& path)
    : impl_(std::make_unique<Impl>(Syscalls().openat(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0))) {
  if (impl_->fd < 0) error_ = LastError();
  impl_->path = path;
}

std::string Folder::Path() const {
  if (error_) return {};
  // The folder held open, not whatever its path names by now; where /proc
  // cannot tell, the path given, resolved. Either only if it leads to this
  // very folder now: a file system unmounted lazily names its folders by
  // paths that lead elsewhere.
  struct stat held, there;
  std::string path;
  char buffer[PATH_MAX + 1];
  const std::string self = "/proc/self/fd/" + std::to_string(impl_->fd);
  const ssize_t n = ::readlink(self.c_str(), buffer, PATH_MAX);
  if (n > 0 && buffer[0] == '/') path.assign(buffer, static_cast<std::size_t>(n));
  else if (::realpath(impl_->path.c_str(), buffer) != nullptr) path = buffer;
  if (path.empty() || ::fstat(impl_->fd, &held) != 0 || ::stat(path.c_str(), &there) != 0 ||
      held.st_dev != there.st_dev || held.st_ino != there.st_ino)
    return {};
  if (path.back() != '/') path += '/';
  return path;
}

Folder::~Folder() = default;

std::error_code Folder::List(NameList& out) {
  if (error_) return error_;
  std::error_code ec;
  const Listing dir = OpenListing(impl_->fd, ".", ec);
  if (!dir) return ec;
  impl_->leftovers.clear();
  while (const dirent* e = NextEntry(dir.get())) {
    const char* name = e->d_name;
    bool isDirectory = e->d_type == DT_DIR;
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      // A link counts as what it points to; a dangling one as a file.
      struct stat st;
      isDirectory = Syscalls().fstatat(impl_->fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    // Every one is looked at, whoever made it; a name proves nothing.
    if (isDirectory && posix::HasSidePrefix(name)) impl_->leftovers.emplace_back(name);
    out.Add(name, isDirectory);
  }
  if (errno != 0) ec = LastError();  // a failed read, not the end
  return ec;
}

std::error_code Folder::RenameNoReplace(const char* src, const char* dst, std::string* leftAt) {
  if (error_) return error_;
  const int fd = impl_->fd;
  std::string left;
  const std::error_code ec = [&]() -> std::error_code {
    if (Syscalls().renameat2(fd, src, fd, dst, RENAME_NOREPLACE) == 0) return {};
    // The kernel answers EEXIST before it asks a file system about the flag.
    // Two names of one file are never this program's doing here: they stay.
    if (errno == EEXIST) return posix::Exists();
    // Only a refused flag leads on; all else is the final answer.
    if (!IsRefusedFlag(errno)) return posix::LastError();
    return impl_->side.Rename(src, dst, left);
  }();
  if (leftAt) *leftAt = std::move(left);
  if (ec.category() == std::generic_category() && impl_->OddTooLong(ec.value(), dst))
    return std::make_error_code(std::errc::filename_too_long);
  return ec;
}

std::error_code Folder::Finish(std::string& left) {
  if (error_) return {};
  return impl_->side.Finish(left);
}

bool Folder::FinishStoppedRuns(bool preview, bool undo, const ResumeObserver& onEach, Settling& settling) {
  settling = {};
  if (error_) return true;
  posix::StoppedRuns stopped(impl_->fd, std::exchange(impl_->leftovers, {}), undo, impl_->side);
  return preview ? stopped.Foretell(onEach, settling) : stopped.Settle(onEach, settling);
}

}  // namespace nullvor

namespace nullvor {

std::error_code Folder::LookUp(const char* name) const {
  if (error_) return {};
  // fusefat finds a name too long for it simply missing: its figure tells.
  if (impl_->TooLong(name)) return std::make_error_code(std::errc::filename_too_long);
  // Limits differ: bytes on most, UTF-16 units on exFAT and NTFS. The
  // lookup meets the one that applies.
  struct stat st;
  if (Syscalls().fstatat(impl_->fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
    return std::make_error_code(std::errc::file_exists);
  if (errno == ENAMETOOLONG || (errno == EBADMSG && impl_->OverInBytes(name)))
    return std::make_error_code(std::errc::filename_too_long);
  // A look that fails otherwise fails the rename too: gvfs hears from an
  // SFTP server only that the call failed, for a name too long there.
  if (errno != ENOENT) return posix::LastError();
  return {};
}

std::error_code Folder::CheckRenamable() const {
  if (error_) return error_;
  // Renaming needs write and search permission on the folder itself; an
  // immutable folder fails here with EPERM, as the rename would.
  if (::faccessat(impl_->fd, ".", W_OK | X_OK, AT_EACCESS) != 0) return LastError();
  impl_->LearnFacts();
  // Entries of an append-only folder are never removed, so never renamed.
  if (impl_->appendOnly) return std::make_error_code(std::errc::operation_not_permitted);
  return {};
}

std::error_code Folder::CheckFileRenamable(const char* name) const {
  if (error_) return error_;
  impl_->LearnFacts();
  struct statx sx;
  if (Syscalls().statx(impl_->fd, name, AT_SYMLINK_NOFOLLOW, STATX_UID, &sx) != 0) return LastError();
  // As the kernel decides before it removes the old name.
  if (HasAttribute(sx, STATX_ATTR_IMMUTABLE) || HasAttribute(sx, STATX_ATTR_APPEND))
    return std::make_error_code(std::errc::operation_not_permitted);
  if (impl_->sticky && !impl_->mayOverrideSticky) {
    const uid_t me = ::geteuid();
    if (sx.stx_uid != me && impl_->owner != me) return std::make_error_code(std::errc::operation_not_permitted);
  }
  return {};
}

std::string Folder::NameKey(std::string_view name) const {
  if (error_) return std::string(name);
  return impl_->folding.Key(impl_->fd, name);
}

}  // namespace nullvor
