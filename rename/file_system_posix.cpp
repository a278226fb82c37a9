#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <locale.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <ctime>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "file_system.h"
#include "name_analysis.h"
#include "posix_common.h"
#include "posix_syscalls.h"
#include "renaming_pass.h"
#include "side_folder_posix.h"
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
}  // namespace

PosixSyscalls& Syscalls() {
  static PosixSyscalls calls{::renameat2, ::linkat, ::unlinkat, ::fstatat, Statx,
                             ::mkdirat,   ::renameat, OpenAt,  ::readdir};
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

// Final sigma, the one letter that exFAT's table joins (with sigma) and
// NTFS's, as mkntfs writes it, keeps apart: asked of the folder on its own.
constexpr char32_t kFinalSigma = 0x3C2, kCapitalSigma = 0x3A3;

// How a letter beyond ASCII compares where case is ignored: as exFAT, the
// one file system here that ignores it beyond ASCII, compares it. Each
// UTF-16 unit is upper-cased by the table the volume carries, which
// mkfs.exfat and Windows write alike; it joins only the letters it lists,
// so dotless i, the micro sign, long s and letters newer than the table
// stay, while final sigma joins sigma. Letters beyond 16 bits stay too.
// NTFS through lowntfs-3g -o ignore_case compares by mkntfs's table, the
// same but for final sigma.
char32_t FoldedBeyondAscii(char32_t cp) {
  struct Pair {
    char16_t unit, upper;
  };
  static constexpr Pair kUpcase[] = {
#include "exfat_upcase.inc"
  };
  if (cp >= 0x10000) return cp;
  const Pair* end = std::end(kUpcase);
  const Pair* at = std::lower_bound(std::begin(kUpcase), end, cp, [](const Pair& p, char32_t c) { return p.unit < c; });
  return at != end && at->unit == cp ? at->upper : cp;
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
    } else if (cp >= 0x80 && cp != kFinalSigma) {  // final sigma tells nothing of the rest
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

// Whether this folder, which ignores case beyond ASCII, joins final sigma
// with sigma: the first name with a final sigma is looked up with a
// capital sigma in its place. Found, it is the same entry unless the
// listing, anywhere, holds that name as well.
Folding ProbeFinalSigma(int folderFd) {
  std::error_code ec;
  std::string swapped;
  if (const Listing dir = OpenListing(folderFd, ec)) {
    std::string finalSigma, capitalSigma;
    AppendWtf8(finalSigma, kFinalSigma);
    AppendWtf8(capitalSigma, kCapitalSigma);
    while (const dirent* e = NextEntry(dir.get())) {
      const std::string_view name = e->d_name;
      const std::size_t at = name.find(finalSigma);
      if (at == std::string_view::npos) continue;
      swapped.assign(name.substr(0, at)).append(capitalSigma).append(name.substr(at + finalSigma.size()));
      break;
    }
  }
  struct stat st;
  if (swapped.empty() || Syscalls().fstatat(folderFd, swapped.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Folding::No;
  const Listing dir = OpenListing(folderFd, ec);
  if (!dir) return Folding::No;
  while (const dirent* e = NextEntry(dir.get()))
    if (swapped == e->d_name) return Folding::No;
  return errno == 0 ? Folding::Yes : Folding::No;
}

bool HasAttribute(const struct statx& sx, std::uint64_t attribute) {
  return (sx.stx_attributes_mask & attribute) && (sx.stx_attributes & attribute);
}

}  // namespace

struct Folder::Impl {
  explicit Impl(int folderFd) : fd(folderFd) {}
  const int fd;
  std::string path;  // as given
  // How names compare here, asked once each, when a name first needs it.
  Folding asciiFolding = Folding::Unknown, otherFolding = Folding::Unknown, sigmaFolding = Folding::Unknown;
  // What the kernel asks before it removes an entry, asked once, when first needed.
  bool factsKnown = false, appendOnly = false, sticky = false, mayOverrideSticky = false;
  uid_t owner = 0;
  long nameMax = 0;  // asked once, when first needed
  // This pass's side folder, made when a rename first needs it.
  posix::SideFolder side{fd};
  // Side folders of stopped passes, as List found them.
  std::vector<std::string> leftovers;

  ~Impl() {
    if (fd >= 0) ::close(fd);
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
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MODE | STATX_UID, &sx) != 0) return;
    appendOnly = HasAttribute(sx, STATX_ATTR_APPEND);
    sticky = (sx.stx_mode & S_ISVTX) != 0;
    owner = sx.stx_uid;
    mayOverrideSticky = sticky && posix::HasCapability(CAP_FOWNER);
  }
};

Folder::Folder(const std::string& path)
    : impl_(std::make_unique<Impl>(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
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
    if (isDirectory && posix::IsSideName(name)) impl_->leftovers.emplace_back(name);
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

bool Folder::ResumeInterrupted(const ResumeObserver& onEach, bool& changed) {
  changed = false;
  if (error_) return true;
  return posix::ResumeStopped(impl_->fd, std::exchange(impl_->leftovers, {}), onEach, changed);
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
  return {};
}

std::vector<ResumedRename> Folder::FinishedBeforeTheStop(std::vector<std::string>& comesBack) const {
  if (error_) return {};
  return posix::ForeseeStopped(impl_->fd, impl_->leftovers, comesBack);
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
  if (foldOther && impl_->sigmaFolding == Folding::Unknown && name.find("\xcf\x82") != std::string_view::npos)
    impl_->sigmaFolding = ProbeFinalSigma(impl_->fd);
  const bool foldSigma = impl_->sigmaFolding == Folding::Yes;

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
      AppendWtf8(key, foldOther && (cp != kFinalSigma || foldSigma) ? FoldedBeyondAscii(cp) : cp);
    }
  }
  return key;
}

}  // namespace nullvor
