#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <locale.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <wctype.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "file_system.h"
#include "posix_syscalls.h"
#include "renaming_pass.h"
#include "wtf8.h"

namespace nullvor {

const char kPathSeparator = '/';
// The kernel looks at the new name before it asks whether the file may go.
const bool kFileRefusesFirst = false;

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

// Case is mapped by Unicode's simple mapping, whatever locale the program runs in.
locale_t Utf8Locale() {
  static const locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return loc;
}

char32_t MapCase(char32_t cp, bool upper) {
  const locale_t loc = Utf8Locale();
  if (loc == locale_t{}) return cp;
  const auto w = static_cast<wint_t>(cp);
  return static_cast<char32_t>(upper ? ::towupper_l(w, loc) : ::towlower_l(w, loc));
}

// How a letter beyond ASCII compares where case is ignored. exFAT and NTFS
// upper-case each UTF-16 unit by a table that joins only true pairs: a
// letter whose capital leads back to it. Letters beyond 16 bits, and those
// whose capital is another letter's (dotless i, micro sign, long s), stay.
char32_t FoldedBeyondAscii(char32_t cp) {
  if (cp >= 0x10000) return cp;
  const char32_t upper = MapCase(cp, true);
  return upper >= 0x80 && upper < 0x10000 && MapCase(upper, false) == cp ? upper : cp;
}

// `name` with its first letter of the kind given in the other case: an
// ASCII letter, or one of a pair beyond ASCII as FoldedBeyondAscii joins
// them (so a folder that folds only ASCII is not taken for one that folds
// all). False where the name holds no such letter.
bool SwapOneLetter(std::string_view name, bool ascii, std::string& out) {
  for (std::size_t i = 0, n = 1; i < name.size(); i += n) {
    char32_t cp;
    if (!Wtf8Decode(name.substr(i), cp, n)) {
      n = 1;
      continue;
    }
    char32_t other = cp;
    if (ascii) {
      if (cp < 0x80 && ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z')) other = cp ^ 0x20;
    } else if (cp >= 0x80) {
      const char32_t capital = FoldedBeyondAscii(cp), small = MapCase(cp, false);
      if (capital != cp) other = capital;
      else if (small >= 0x80 && FoldedBeyondAscii(small) == cp) other = small;
    }
    if (other == cp) continue;
    out.assign(name.substr(0, i));
    AppendWtf8(out, other);
    out.append(name.substr(i + n));
    return true;
  }
  return false;
}

enum class Folding : unsigned char { Unknown, No, Yes };

// Whether this folder finds a listed name under another case: the first
// name with such a letter is looked up with that letter swapped. Found, it
// is the same entry unless the listing holds the swapped name as well;
// inode numbers cannot tell, as FUSE file systems give each name looked up
// a number of its own. The swapped name holds such a letter too, so it can
// only come later: the rest is read only where the lookup found it.
Folding ProbeFolding(int folderFd, bool ascii) {
  std::error_code ec;
  const Listing dir = OpenListing(folderFd, ec);
  if (!dir) return Folding::No;  // nothing to ask: names compared as they are
  std::string swapped;
  while (const dirent* e = NextEntry(dir.get())) {
    if (!swapped.empty()) {
      if (swapped == e->d_name) return Folding::No;
      continue;
    }
    if (!SwapOneLetter(e->d_name, ascii, swapped)) continue;
    struct stat st;
    if (Syscalls().fstatat(folderFd, swapped.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Folding::No;
  }
  return errno == 0 && !swapped.empty() ? Folding::Yes : Folding::No;
}

bool HasCapability(int cap) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return ::geteuid() == 0;
  return (data[cap / 32].effective & (1u << (cap % 32))) != 0;
}

bool HasAttribute(const struct statx& sx, std::uint64_t attribute) {
  return (sx.stx_attributes_mask & attribute) && (sx.stx_attributes & attribute);
}

}  // namespace

struct Folder::Impl {
  int fd = -1;
  // How names compare here, asked once each, when a name first needs it.
  Folding asciiFolding = Folding::Unknown, otherFolding = Folding::Unknown;
  // What the kernel asks before it removes an entry, asked once, when first needed.
  bool factsKnown = false, appendOnly = false, sticky = false, mayOverrideSticky = false;
  uid_t owner = 0;
  long nameMax = 0;  // asked once, when first needed

  // The longest name the file system says it takes; bytes or UTF-16 units.
  std::size_t NameMax() {
    if (nameMax == 0) {
      const long n = ::fpathconf(fd, _PC_NAME_MAX);
      nameMax = n > 0 ? n : -1;
    }
    return nameMax > 0 ? static_cast<std::size_t>(nameMax) : SIZE_MAX;
  }

  void LearnFacts() {
    if (factsKnown) return;
    factsKnown = true;
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MODE | STATX_UID, &sx) != 0) return;
    appendOnly = HasAttribute(sx, STATX_ATTR_APPEND);
    sticky = (sx.stx_mode & S_ISVTX) != 0;
    owner = sx.stx_uid;
    mayOverrideSticky = sticky && HasCapability(CAP_FOWNER);
  }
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
  const std::error_code ec = RenameOverPlaceholder(sys, fd, src, dst);
  // fusefat refuses a name too long for it as if it were forbidden.
  if (ec == std::errc::operation_not_permitted && Utf16Units(dst) > impl_->NameMax())
    return std::make_error_code(std::errc::filename_too_long);
  return ec;
}

}  // namespace nullvor

namespace nullvor {

std::error_code Folder::LookUp(const char* name) const {
  if (error_) return {};
  // fusefat finds a name too long for it simply missing: its figure tells.
  if (Utf16Units(name) > impl_->NameMax()) return std::make_error_code(std::errc::filename_too_long);
  // Limits differ: bytes on most, UTF-16 units on exFAT and NTFS. The
  // lookup meets the one that applies.
  struct stat st;
  if (Syscalls().fstatat(impl_->fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
    return std::make_error_code(std::errc::file_exists);
  if (errno == ENAMETOOLONG) return std::make_error_code(std::errc::filename_too_long);
  return {};
}

bool Folder::IsHalfRenamed(const char* from, const char* to) const {
  return !error_ && HalfRenamed(Syscalls(), impl_->fd, from, to);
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
  if (::statx(impl_->fd, name, AT_SYMLINK_NOFOLLOW, STATX_UID, &sx) != 0) return LastError();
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
  bool ascii = false, other = false;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    ascii |= (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
    other |= b >= 0x80;
  }
  if (ascii && impl_->asciiFolding == Folding::Unknown) impl_->asciiFolding = ProbeFolding(impl_->fd, true);
  if (other && impl_->otherFolding == Folding::Unknown) impl_->otherFolding = ProbeFolding(impl_->fd, false);
  const bool foldAscii = ascii && impl_->asciiFolding == Folding::Yes;
  const bool foldOther = other && impl_->otherFolding == Folding::Yes;
  if (!foldAscii && !foldOther) return std::string(name);

  std::string key;
  key.reserve(name.size());
  for (std::size_t i = 0, n = 1; i < name.size(); i += n) {
    char32_t cp;
    if (!Wtf8Decode(name.substr(i), cp, n)) {
      n = 1;
      key.push_back(name[i]);  // no text: kept as it is
    } else if (cp < 0x80) {
      key.push_back(static_cast<char>(foldAscii && cp >= 'a' && cp <= 'z' ? cp - 0x20 : cp));
    } else {
      AppendWtf8(key, foldOther ? FoldedBeyondAscii(cp) : cp);
    }
  }
  return key;
}

}  // namespace nullvor
