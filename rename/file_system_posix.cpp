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
#include "posix_syscalls.h"
#include "renaming_pass.h"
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

std::error_code LastError() { return {errno, std::generic_category()}; }
std::error_code Exists() { return std::make_error_code(std::errc::file_exists); }

bool IsRefusedFlag(int e) { return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP; }

// What a safety check looks at, asked of the file system itself: FUSE
// keeps attributes for a while, and a link count a second old tells
// nothing about a name just made, nor a size about another's writing.
bool Look(const PosixSyscalls& sys, int dir, const char* name, struct statx& out) {
  return sys.statx(dir, name, AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC,
                   STATX_TYPE | STATX_INO | STATX_NLINK | STATX_SIZE | STATX_UID, &out) == 0;
}

bool SameFile(const struct statx& a, const struct statx& b) {
  return a.stx_dev_major == b.stx_dev_major && a.stx_dev_minor == b.stx_dev_minor && a.stx_ino == b.stx_ino;
}

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Where no atomic no-replace rename exists, a pass works through a side
// folder of its own, made in the folder when first needed and removed at
// the end, under a name no other program uses: it holds the file in
// flight on the link way, and a marker of the placeholder on the other,
// so that a pass stopped at any point leaves nothing the next one cannot
// tell as its own.
// Thirteen characters, one long-name entry on FAT: fusefat fails every
// later create in a folder where a longer name of its own came and went.
constexpr std::string_view kSidePrefix = ".nullvor-";
constexpr std::size_t kSideNameSize = kSidePrefix.size() + 4;

bool IsSideName(std::string_view name) {
  if (name.size() != kSideNameSize || name.substr(0, kSidePrefix.size()) != kSidePrefix) return false;
  for (const char c : name.substr(kSidePrefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A name taken already is met by mkdirat and another one drawn.
std::string NewSideName() {
  std::uint16_t r = 0;
  if (::getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r))
    r = static_cast<std::uint16_t>(std::chrono::steady_clock::now().time_since_epoch().count() ^ ::getpid());
  char hex[5];
  std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(r));
  return std::string(kSidePrefix) + hex;
}

// A side folder holds, in a folder named as the side folder itself, which
// no file of the folder can be named and which marks the side folder as
// this program's, what a later pass needs to know should this one stop:
// who runs it (the file "owner", written once), and the rename in flight,
// told by names alone, as fusefat loses writes over written bytes: a
// folder "<way><p>.<n>" holding a folder named as the new name, from which
// the old name is the new one without the n bytes at p (padding only puts
// zeros in), or "<way><p>-<n>", with n zeros put in at p (an undo takes
// them out). Made before the placeholder, removed right after the rename.
constexpr char kOwner[] = "owner";
constexpr char kByPlaceholder = 'P';

// A rename in flight, as marked: its way, the old name and the new.
struct Flight {
  char way = 0;
  std::string src, dst;
  std::string Folder() const {
    return std::string(1, way) + std::to_string(at) + (removed ? '-' : '.') + std::to_string(added);
  }
  std::size_t at = 0, added = 0;
  // Zeros taken out, as an undo does, rather than bytes put in.
  bool removed = false;
};

// The flight of a rename from `src` to `dst`, where `dst` is `src` with
// bytes put in at one place, or with zeros taken out at one place (the
// only bytes the new name alone can give back); false for any other rename.
bool FlightOf(char way, std::string_view src, std::string_view dst, Flight& flight) {
  const bool removed = dst.size() < src.size();
  const std::string_view shorter = removed ? dst : src, longer = removed ? src : dst;
  if (shorter.size() == longer.size()) return false;
  std::size_t at = 0;
  while (at < shorter.size() && shorter[at] == longer[at]) ++at;
  const std::size_t added = longer.size() - shorter.size();
  if (longer.substr(at + added) != shorter.substr(at)) return false;
  if (removed && longer.substr(at, added).find_first_not_of('0') != std::string_view::npos) return false;
  flight = {way, std::string(src), std::string(dst), at, added, removed};
  return true;
}

// Marks the rename in flight, until Unmark.
bool Mark(const PosixSyscalls& sys, int marks, const Flight& f) {
  const std::string folder = f.Folder();
  if (sys.mkdirat(marks, folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return sys.mkdirat(marks, (folder + '/' + f.dst).c_str(), 0700) == 0;
}

// The folder of the way stays for the next rename; RemoveMarks takes it at the end.
void Unmark(const PosixSyscalls& sys, int marks, const Flight& f) {
  sys.unlinkat(marks, (f.Folder() + '/' + f.dst).c_str(), AT_REMOVEDIR);
}

// The names in the folder `name` of the marks folder `marks`, but "." and "..".
std::vector<std::string> NamesIn(int marks, const char* name) {
  std::vector<std::string> names;
  const int fd = ::openat(marks, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return names;
  if (DIR* dir = ::fdopendir(fd)) {
    while (const dirent* e = ::readdir(dir))
      if (!IsDotOrDotDot(e->d_name)) names.emplace_back(e->d_name);
    ::closedir(dir);
  } else {
    ::close(fd);
  }
  return names;
}

// The rename in flight the marks folder `marks` tells of; none where it tells of none.
Flight MarkedFlight(int marks) {
  for (const std::string& folder : NamesIn(marks, ".")) {
    std::size_t at = 0, added = 0;
    char way = 0, dot = 0;
    int used = 0;
    if (std::sscanf(folder.c_str(), "%c%zu%c%zu%n", &way, &at, &dot, &added, &used) != 4 ||
        (dot != '.' && dot != '-') || static_cast<std::size_t>(used) != folder.size() || way != kByPlaceholder)
      continue;
    const bool removed = dot == '-';
    for (const std::string& dst : NamesIn(marks, folder.c_str())) {
      if (at + (removed ? 0 : added) > dst.size()) continue;
      const std::string src = removed ? dst.substr(0, at) + std::string(added, '0') + dst.substr(at)
                                      : dst.substr(0, at) + dst.substr(at + added);
      Flight f;
      if (FlightOf(way, src, dst, f) && f.at == at && f.removed == removed) return f;
    }
  }
  return {};
}

// This machine, this boot of it, this process.
struct Owner {
  std::string machine, boot;
  long pid = 0;
};

std::string FirstLine(const char* path) {
  std::string line;
  if (FILE* f = std::fopen(path, "r")) {
    char buffer[64];
    if (std::fgets(buffer, sizeof buffer, f)) line.assign(buffer, ::strcspn(buffer, "\n"));
    std::fclose(f);
  }
  return line;
}

Owner Me() {
  return {FirstLine("/etc/machine-id"), FirstLine("/proc/sys/kernel/random/boot_id"), static_cast<long>(::getpid())};
}

bool WriteOwner(const PosixSyscalls& sys, int marks) {
  const Owner me = Me();
  const std::string text = me.machine + ' ' + me.boot + ' ' + std::to_string(me.pid) + '\n';
  const int fd = sys.openat(marks, kOwner, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && written;
}

// Whether the side folder `side` is to be left alone: its pass may still
// be at work, as it holds the lock, where this mount sees it, or, seen
// through another mount, its process lives on this machine, or on another
// machine it made the side folder less than ten minutes ago; or it does
// not say who made it, so it may be no side folder at all.
bool StillAtWork(int side, int marks) {
  if (::flock(side, LOCK_EX | LOCK_NB) != 0) return true;
  const int fd = ::openat(marks, kOwner, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return true;  // not known to be this program's
  char buffer[160] = {};
  const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  struct statx made;
  const bool known = ::statx(fd, "", AT_EMPTY_PATH, STATX_MTIME, &made) == 0;
  ::close(fd);
  char machine[64] = {}, boot[64] = {};
  long pid = 0;
  if (n <= 0 || !known || std::sscanf(buffer, "%63s %63s %ld", machine, boot, &pid) != 3) return true;
  const Owner me = Me();
  if (machine == me.machine) {
    if (boot != me.boot || pid == me.pid) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
  }
  return std::time(nullptr) - made.stx_mtime.tv_sec < 600;
}

void RemoveMarks(const PosixSyscalls& sys, int side, const std::string& marksName);

// Removes the side folder `name` of the folder `dir` once nothing but its
// marks is left in it; while a file waits there, the marks stay too, so
// that the next pass knows the side folder as this program's.
void RemoveSideIfDone(const PosixSyscalls& sys, int dir, int side, const std::string& name) {
  for (const std::string& entry : NamesIn(side, "."))
    if (entry != name) return;
  RemoveMarks(sys, side, name);
  ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
}

void RemoveMarks(const PosixSyscalls& sys, int side, const std::string& marksName) {
  const int marks = ::openat(side, marksName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (marks >= 0) {
    for (const std::string& name : NamesIn(marks, ".")) {
      if (name == kOwner) continue;
      for (const std::string& inner : NamesIn(marks, name.c_str()))
        sys.unlinkat(marks, (name + '/' + inner).c_str(), AT_REMOVEDIR);
      sys.unlinkat(marks, name.c_str(), 0);
      sys.unlinkat(marks, name.c_str(), AT_REMOVEDIR);
    }
    // Last, so that what is left of a pass stopped here is empty or still says whose it is.
    sys.unlinkat(marks, kOwner, 0);
    ::close(marks);
  }
  sys.unlinkat(side, marksName.c_str(), AT_REMOVEDIR);
}

// Removes `name` only while it is still the empty placeholder `mine`.
void RemovePlaceholder(const PosixSyscalls& sys, int dir, const char* name, const struct statx& mine) {
  struct statx now;
  if (Look(sys, dir, name, now) && SameFile(now, mine) && now.stx_size == 0) sys.unlinkat(dir, name, 0);
}

// The placeholder `dst` was seen as ours, empty, just now: the file goes onto it.
std::error_code RenameOntoPlaceholder(const PosixSyscalls& sys, int from, const char* src, int dir, const char* dst,
                                      const struct statx& mine) {
  if (sys.renameat(from, src, dir, dst) == 0) return {};
  const std::error_code ec = LastError();
  RemovePlaceholder(sys, dir, dst, mine);
  return ec;
}

// FAT and exFAT through FUSE offer neither the no-replace flag nor hard
// links, so no atomic no-replace rename exists there. The new name is
// claimed first with an exclusive create of an empty placeholder, which no
// other exclusive create can take; the rename then replaces only that
// placeholder, once it is seen unchanged. What remains is the moment
// between that look and the rename, against a program that writes to the
// name without creating it exclusively or renames a file onto it. The
// record written before the placeholder lets a later pass know the
// placeholder as its own, should this one stop before the rename.
std::error_code RenameOverPlaceholder(const PosixSyscalls& sys, int from, const char* src, int dir, const char* dst,
                                      int marks) {
  Flight flight;
  const bool marked = marks >= 0 && FlightOf(kByPlaceholder, src, dst, flight) && Mark(sys, marks, flight);
  struct Unmarked {
    const PosixSyscalls& sys;
    int marks;
    const Flight& flight;
    bool marked;
    ~Unmarked() {
      if (marked) Unmark(sys, marks, flight);
    }
  } unmarked{sys, marks, flight, marked};
  const int placeholder = sys.openat(dir, dst, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (placeholder < 0) return LastError();  // EEXIST: the name is taken
  struct statx mine;
  const bool known = sys.statx(placeholder, "", AT_EMPTY_PATH, STATX_INO, &mine) == 0;
  const std::error_code statError = known ? std::error_code() : LastError();
  ::close(placeholder);
  if (!known) {
    sys.unlinkat(dir, dst, 0);  // just made, and nothing to tell it by
    return statError;
  }
  struct statx now;
  if (!Look(sys, dir, dst, now)) {
    // Gone means someone else took the claim away; any other failure leaves
    // the name unknown, so nothing goes onto it and the placeholder goes only
    // if a second look still shows it ours.
    if (errno == ENOENT) return Exists();
    const std::error_code ec = LastError();
    RemovePlaceholder(sys, dir, dst, mine);
    return ec;
  }
  if (!SameFile(now, mine) || now.stx_size != 0) return Exists();  // someone else's now: leave it
  return RenameOntoPlaceholder(sys, from, src, dir, dst, now);
}

// Moves `name` out of the side folder back into the folder, never
// replacing: a link there first, so that the side name goes only once it
// is one more name of the file, or, where this file takes no link, by a
// placeholder. Where the name is taken, the file stays in the side folder,
// and so does the side folder, for the next pass.
bool PutBack(const PosixSyscalls& sys, int dir, int side, const char* name) {
  if (sys.linkat(side, name, dir, name, 0) == 0) {
    sys.unlinkat(side, name, 0);
    return true;
  }
  if (errno == EEXIST) return false;
  // A folder takes no link; a rename puts it back in place of nothing but an empty folder.
  struct statx st;
  if (Look(sys, side, name, st) && S_ISDIR(st.stx_mode)) return sys.renameat(side, name, dir, name) == 0;
  return !RenameOverPlaceholder(sys, side, name, dir, name, -1);
}

// Without the no-replace flag but with hard links (NTFS through ntfs-3g,
// bindfs): the file is moved first, whatever holds the old name, into the
// side folder, and linked from there to the new name, which fails if the
// name is taken; then its side name goes. The rename stays atomic, and no
// name another program could use is ever removed. Should the pass stop
// in between, the link count tells the next one where the file is: with
// two names, under the new one already, so its side name goes; with one,
// only in the side folder, from where it goes back. So only files with no
// other name go this way.
std::error_code RenameByLink(const PosixSyscalls& sys, int dir, int side, const char* src, const char* dst) {
  if (sys.renameat(dir, src, side, src) != 0) return LastError();
  if (sys.linkat(side, src, dir, dst, 0) != 0) {
    const std::error_code ec = LastError();
    PutBack(sys, dir, side, src);
    return ec;
  }
  sys.unlinkat(side, src, 0);  // a failure leaves one more name there, for the next pass
  return {};
}

enum class Links : unsigned char { Unknown, Counted, None };

// Whether this file system makes hard links and shows them for what they
// are: two names of one file, counted. sshfs, say, links but tells each
// name as a file of its own. Asked of two names in the marks folder.
Links ProbeLinks(const PosixSyscalls& sys, int marks) {
  Links links = Links::None;
  const int fd = sys.openat(marks, "a", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    struct statx a, b;
    if (sys.linkat(marks, "a", marks, "b", 0) == 0 && Look(sys, marks, "a", a) && Look(sys, marks, "b", b) &&
        SameFile(a, b) && a.stx_nlink == 2 && b.stx_nlink == 2)
      links = Links::Counted;
    sys.unlinkat(marks, "b", 0);
    sys.unlinkat(marks, "a", 0);
  }
  return links;
}

// Whether the new name of a marked rename still holds an empty placeholder
// and the file it was made for is still there: the rename never came.
// (The marker goes right after the rename.)
bool PlaceholderWaits(const PosixSyscalls& sys, int dir, const char* src, const std::string& dst,
                      struct statx& placeholder) {
  struct statx file;
  return Look(sys, dir, dst.c_str(), placeholder) && S_ISREG(placeholder.stx_mode) && placeholder.stx_size == 0 &&
         Look(sys, dir, src, file) && !S_ISDIR(file.stx_mode) && !SameFile(file, placeholder);
}

// Whether the marked rename was made before its pass stopped, so that only
// the marker was left: the old name is gone, and the new one holds more
// than an empty placeholder. (An empty file under it could be either.)
bool RenamedBeforeTheStop(const PosixSyscalls& sys, int dir, const Flight& flight) {
  struct statx file, gone;
  return Look(sys, dir, flight.dst.c_str(), file) && !S_ISDIR(file.stx_mode) && file.stx_size > 0 &&
         !Look(sys, dir, flight.src.c_str(), gone) && errno == ENOENT;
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

// The name in the folder `dir` that `file`, set aside as `entry` by a pass
// that then stopped, was linked to: one that pads `entry` or that `entry`
// pads, and the same file. Empty where there is none.
std::string LinkedName(const PosixSyscalls& sys, int dir, const std::string& entry, const struct statx& file) {
  std::error_code ec;
  const Listing listing = OpenListing(dir, ec);
  if (!listing) return {};
  while (const dirent* e = NextEntry(listing.get())) {
    const std::string_view name = e->d_name;
    if (!(name.size() > entry.size() ? PadsTo(entry, name) : PadsTo(name, entry))) continue;
    struct statx other;
    if (Look(sys, dir, e->d_name, other) && SameFile(other, file)) return std::string(name);
  }
  return {};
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
  std::string path;  // as given
  // How names compare here, asked once each, when a name first needs it.
  Folding asciiFolding = Folding::Unknown, otherFolding = Folding::Unknown, sigmaFolding = Folding::Unknown;
  // What the kernel asks before it removes an entry, asked once, when first needed.
  bool factsKnown = false, appendOnly = false, sticky = false, mayOverrideSticky = false;
  uid_t owner = 0;
  long nameMax = 0;  // asked once, when first needed
  // This pass's side folder, made when a rename first needs it, and held
  // locked: a pass that finds a side folder it can lock knows that the
  // pass that made it has stopped.
  int side = -1, marks = -1;
  std::string sideName;
  std::error_code sideError;
  Links links = Links::Unknown;
  int mayLinkAny = -1;  // asked once, when first needed
  const uid_t me = ::geteuid();

  // Whether the kernel links a file of this owner for this process.
  bool MayLink(uid_t fileOwner) {
    if (fileOwner == me) return true;
    if (mayLinkAny < 0) {
      int protectedLinks = 1;
      if (FILE* f = std::fopen("/proc/sys/fs/protected_hardlinks", "r")) {
        if (std::fscanf(f, "%d", &protectedLinks) != 1) protectedLinks = 1;
        std::fclose(f);
      }
      mayLinkAny = protectedLinks == 0 || HasCapability(CAP_FOWNER);
    }
    return mayLinkAny != 0;
  }
  // Side folders of stopped passes, as List found them.
  std::vector<std::string> leftovers;

  std::error_code OpenSide() {
    if (side >= 0 || sideError) return sideError;
    sideError = MakeSide();
    return sideError;
  }

  std::error_code MakeSide() {
    const PosixSyscalls& sys = Syscalls();
    for (int attempt = 0; attempt < 64; ++attempt) {
      std::string name = NewSideName();
      if (sys.mkdirat(fd, name.c_str(), 0700) != 0) {
        if (errno == EEXIST) continue;
        return LastError();
      }
      const int made = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (made < 0) continue;  // taken away at once by a pass that took it for a stopped one's
      struct stat st;
      if (::flock(made, LOCK_EX | LOCK_NB) != 0 || ::fstat(made, &st) != 0 || st.st_nlink == 0) {
        ::close(made);
        continue;
      }
      side = made;
      sideName = std::move(name);
      if (sys.mkdirat(side, sideName.c_str(), 0700) != 0) return LastError();  // the side folder goes at the end
      marks = ::openat(side, sideName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (marks < 0 || !WriteOwner(sys, marks)) return LastError();
      links = ProbeLinks(sys, marks);
      return {};
    }
    return std::make_error_code(std::errc::file_exists);
  }

  ~Impl() {
    if (marks >= 0) ::close(marks);
    if (side >= 0) {
      RemoveSideIfDone(Syscalls(), fd, side, sideName);
      ::close(side);
    }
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
    mayOverrideSticky = sticky && HasCapability(CAP_FOWNER);
  }
};

Folder::Folder(const std::string& path) : impl_(std::make_unique<Impl>()) {
  impl_->fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    if (isDirectory && IsSideName(name)) impl_->leftovers.emplace_back(name);
    out.Add(name, isDirectory);
  }
  if (errno != 0) ec = LastError();  // a failed read, not the end
  return ec;
}

std::error_code Folder::RenameNoReplace(const char* src, const char* dst) {
  if (error_) return error_;
  const PosixSyscalls& sys = Syscalls();
  const int fd = impl_->fd;

  const std::error_code ec = [&]() -> std::error_code {
    if (sys.renameat2(fd, src, fd, dst, RENAME_NOREPLACE) == 0) return {};
    // The kernel answers EEXIST before it asks a file system about the flag.
    // Two names of one file are never this program's doing here: they stay.
    if (errno == EEXIST) return Exists();
    // Only a refused flag leads on; all else is the final answer.
    if (!IsRefusedFlag(errno)) return LastError();

    if (const std::error_code side = impl_->OpenSide()) return side;
    if (impl_->links == Links::Counted) {
      struct statx file;
      if (!Look(sys, fd, src, file)) return LastError();
      // Not a file with other names, nor another user's file that the kernel
      // may refuse to link (fs.protected_hardlinks) though not to rename.
      if (file.stx_nlink == 1 && !S_ISDIR(file.stx_mode) && impl_->MayLink(file.stx_uid))
        return RenameByLink(sys, fd, impl_->side, src, dst);
    }
    return RenameOverPlaceholder(sys, fd, src, fd, dst, impl_->marks);
  }();
  if (ec.category() == std::generic_category() && impl_->OddTooLong(ec.value(), dst))
    return std::make_error_code(std::errc::filename_too_long);
  return ec;
}

std::vector<ResumedRename> Folder::ResumeInterrupted(bool& changed) {
  std::vector<ResumedRename> resumed;
  changed = false;
  if (error_) return resumed;
  const PosixSyscalls& sys = Syscalls();
  const int fd = impl_->fd;
  for (const std::string& sideName : std::exchange(impl_->leftovers, {})) {
    const int side = ::openat(fd, sideName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (side < 0) continue;
    const int marks = ::openat(side, sideName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (marks < 0) {
      // Not this program's, unless empty: made by a pass stopped at once.
      ::unlinkat(fd, sideName.c_str(), AT_REMOVEDIR);
      ::close(side);
      continue;
    }
    if (StillAtWork(side, marks)) {
      // A pass stopped before it said who it is left nothing but empty ones.
      struct statx owner;
      if (::statx(marks, kOwner, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE, &owner) == 0 &&
          S_ISREG(owner.stx_mode) && owner.stx_size == 0)
        ::unlinkat(marks, kOwner, 0);
      ::close(marks);
      ::unlinkat(side, sideName.c_str(), AT_REMOVEDIR);
      ::unlinkat(fd, sideName.c_str(), AT_REMOVEDIR);
      ::close(side);
      continue;
    }
    const Flight flight = MarkedFlight(marks);
    std::vector<std::string> entries;
    std::error_code ec;
    if (const Listing dir = OpenListing(side, ec)) {
      while (const dirent* e = NextEntry(dir.get()))
        if (e->d_name != sideName) entries.emplace_back(e->d_name);
    }
    for (const std::string& entry : entries) {
      const char* name = entry.c_str();
      struct statx here;
      if (!Look(sys, side, name, here)) continue;
      if (!S_ISDIR(here.stx_mode) && here.stx_nlink >= 2) {
        // Linked to its new name already: one more name of the file. The
        // stopped pass could not tell of the rename any more; told here, it
        // is in the records, and an undo finds it.
        const std::string linked = LinkedName(sys, fd, entry, here);
        if (sys.unlinkat(side, name, 0) == 0 && !linked.empty()) resumed.push_back({entry, linked, {}});
      } else if (PutBack(sys, fd, side, name)) {
        changed = true;
      } else {
        // Its old name is taken again: it waits there, and the report says where.
        resumed.push_back({sideName + '/' + entry, entry, Exists()});
      }
    }
    struct statx placeholder;
    if (flight.way == kByPlaceholder && PlaceholderWaits(sys, fd, flight.src.c_str(), flight.dst, placeholder)) {
      resumed.push_back({flight.src, flight.dst,
                         RenameOntoPlaceholder(sys, fd, flight.src.c_str(), fd, flight.dst.c_str(), placeholder)});
      changed = true;
    } else if (flight.way == kByPlaceholder && RenamedBeforeTheStop(sys, fd, flight)) {
      resumed.push_back({flight.src, flight.dst, {}});
    }
    // Dealt with: a side folder kept for a file that waits in it must not
    // tell of this rename to every later pass.
    if (flight.way == kByPlaceholder) Unmark(sys, marks, flight);
    ::close(marks);
    RemoveSideIfDone(sys, fd, side, sideName);
    ::close(side);
  }
  return resumed;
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

std::vector<ResumedRename> Folder::FinishedBeforeTheStop() const {
  std::vector<ResumedRename> finished;
  if (error_) return finished;
  const PosixSyscalls& sys = Syscalls();
  for (const std::string& sideName : impl_->leftovers) {
    const int side = ::openat(impl_->fd, sideName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (side < 0) continue;
    const int marks = ::openat(side, sideName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // As ResumeInterrupted finds them, in its order.
    if (marks >= 0 && !StillAtWork(side, marks)) {
      for (const std::string& entry : NamesIn(side, ".")) {
        struct statx here, taken;
        if (entry == sideName || !Look(sys, side, entry.c_str(), here)) continue;
        if (!S_ISDIR(here.stx_mode) && here.stx_nlink >= 2) {
          const std::string linked = LinkedName(sys, impl_->fd, entry, here);
          if (!linked.empty()) finished.push_back({entry, linked, {}});
        } else if (Look(sys, impl_->fd, entry.c_str(), taken)) {
          finished.push_back({sideName + '/' + entry, entry, Exists()});  // it cannot go back
        }
      }
      const Flight flight = MarkedFlight(marks);
      struct statx placeholder;
      if (flight.way == kByPlaceholder &&
          (PlaceholderWaits(sys, impl_->fd, flight.src.c_str(), flight.dst, placeholder) ||
           RenamedBeforeTheStop(sys, impl_->fd, flight)))
        finished.push_back({flight.src, flight.dst, {}});
    }
    if (marks >= 0) ::close(marks);
    ::close(side);
  }
  return finished;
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
