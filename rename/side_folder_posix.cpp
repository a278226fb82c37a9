#include "side_folder_posix.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <utility>

#include "name_analysis.h"
#include "posix_common.h"
#include "renaming_pass.h"

namespace nullvor::posix {

namespace {

// Thirteen characters, one long-name entry on FAT: fusefat fails every
// later create in a folder where a longer name of its own came and went.
constexpr std::string_view kSidePrefix = ".nullvor-";
constexpr std::size_t kSideNameSize = kSidePrefix.size() + 4;
constexpr char kOwner[] = "owner";
constexpr std::string_view kOwnerFirstLine = "nullvor side folder";
constexpr std::string_view kPlaceholderText = "nullvor placeholder ";
constexpr char kByPlaceholder = 'P';

std::string RandomHex(std::size_t bytes) {
  unsigned char r[16] = {};
  if (bytes > sizeof r) bytes = sizeof r;
  if (::getrandom(r, bytes, 0) != static_cast<ssize_t>(bytes)) {
    // Unpredictable enough for a name; a token only needs to be this pass's.
    std::uint64_t x = static_cast<std::uint64_t>(std::time(nullptr)) ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^
                      reinterpret_cast<std::uintptr_t>(&bytes);
    for (std::size_t i = 0; i < bytes; ++i, x = x * 6364136223846793005u + 1442695040888963407u)
      r[i] = static_cast<unsigned char>(x >> 56);
  }
  std::string hex;
  for (std::size_t i = 0; i < bytes; ++i) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned>(r[i]));
    hex += two;
  }
  return hex;
}

std::string PlaceholderText(const std::string& token) { return std::string(kPlaceholderText) + token + '\n'; }

// A rename in flight, as marked: its way, the old name and the new.
struct Flight {
  char way = 0;
  std::string src, dst;
  std::size_t at = 0, added = 0;
  // Zeros taken out, as an undo does, rather than bytes put in.
  bool removed = false;
  std::string Folder() const {
    return std::string(1, way) + std::to_string(at) + (removed ? '-' : '.') + std::to_string(added);
  }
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

// The folder of the way is kept from one rename to the next.
bool Mark(const PosixSyscalls& sys, int marks, const Flight& f) {
  const std::string folder = f.Folder();
  if (sys.mkdirat(marks, folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return sys.mkdirat(marks, (folder + '/' + f.dst).c_str(), 0700) == 0 || errno == EEXIST;
}

bool Unmark(const PosixSyscalls& sys, int marks, const Flight& f) {
  return sys.unlinkat(marks, (f.Folder() + '/' + f.dst).c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// The names in the folder `name` of `dir`, but "." and ".."; `whole`
// tells whether they could all be read.
std::vector<std::string> NamesIn(int dir, const char* name, bool* whole = nullptr) {
  std::vector<std::string> names;
  if (whole) *whole = false;
  const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return names;
  if (DIR* d = ::fdopendir(fd)) {
    for (;;) {
      errno = 0;
      const dirent* e = ::readdir(d);
      if (e == nullptr) {
        if (whole) *whole = errno == 0;
        break;
      }
      if (!IsDotOrDotDot(e->d_name)) names.emplace_back(e->d_name);
    }
    ::closedir(d);
  } else {
    ::close(fd);
  }
  return names;
}

// The renames in flight the marks folder `marks` tells of.
std::vector<Flight> MarkedFlights(int marks) {
  std::vector<Flight> flights;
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
      if (FlightOf(way, src, dst, f) && f.at == at && f.removed == removed) flights.push_back(std::move(f));
    }
  }
  return flights;
}

std::string FirstLine(const char* path) {
  std::string line;
  if (FILE* f = std::fopen(path, "r")) {
    char buffer[128];
    if (std::fgets(buffer, sizeof buffer, f)) line.assign(buffer, ::strcspn(buffer, "\n"));
    std::fclose(f);
  }
  return line;
}

// When the process `pid`, as this PID namespace numbers it, started, in
// clock ticks since boot; 0 where no such process is.
unsigned long long StartOf(long pid) {
  const std::string stat = FirstLine(("/proc/" + std::to_string(pid) + "/stat").c_str());
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  // Field 22; the name in parentheses before may hold blanks.
  const char* p = stat.c_str() + close + 1;
  for (int field = 3; field < 22 && *p; ++field) {
    while (*p == ' ') ++p;
    while (*p && *p != ' ') ++p;
  }
  return std::strtoull(p, nullptr, 10);
}

// Who runs a pass, as its owner file tells it.
struct Owner {
  std::string machine, boot, pidns, dev, token;
  long pid = 0;
  unsigned long long start = 0;
  bool ours = false;    // this program's content
  bool legacy = false;  // one line "machine boot pid": no token, no namespace
};

std::string PidNamespace() {
  char link[64] = {};
  const ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
  return n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string();
}

std::string DeviceOf(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return {};
  return std::to_string(major(st.st_dev)) + ':' + std::to_string(minor(st.st_dev));
}

const Owner& Me() {
  static const Owner me = [] {
    Owner o;
    o.machine = FirstLine("/etc/machine-id");
    o.boot = FirstLine("/proc/sys/kernel/random/boot_id");
    o.pidns = PidNamespace();
    o.pid = static_cast<long>(::getpid());
    o.start = StartOf(o.pid);
    return o;
  }();
  return me;
}

std::string OwnerText(int folderFd, const std::string& token) {
  const Owner& me = Me();
  return std::string(kOwnerFirstLine) + "\nmachine " + me.machine + "\nboot " + me.boot + "\npidns " + me.pidns +
         "\npid " + std::to_string(me.pid) + "\nstart " + std::to_string(me.start) + "\ndev " + DeviceOf(folderFd) +
         "\ntoken " + token + "\n";
}

bool WriteOwner(const PosixSyscalls& sys, int dir, const std::string& path, const std::string& text, bool& created) {
  const int fd = sys.openat(dir, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  created = true;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int e = errno;
  const bool closed = ::close(fd) == 0;
  if (!written && closed) errno = e != 0 ? e : EIO;
  return closed && written;
}

Owner ReadOwner(int marks, struct statx& made) {
  Owner o;
  const int fd = ::openat(marks, kOwner, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return o;
  char buffer[1024] = {};
  const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  const bool known = ::statx(fd, "", AT_EMPTY_PATH, STATX_MTIME, &made) == 0;
  ::close(fd);
  if (n <= 0 || !known) return o;
  const std::string text(buffer, static_cast<std::size_t>(n));
  if (text.compare(0, kOwnerFirstLine.size() + 1, std::string(kOwnerFirstLine) + '\n') == 0) {
    std::size_t at = kOwnerFirstLine.size() + 1;
    while (at < text.size()) {
      const std::size_t end = text.find('\n', at);
      if (end == std::string::npos) return o;  // cut off: not as written
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      const std::size_t blank = line.find(' ');
      if (blank == std::string::npos) return o;
      const std::string key = line.substr(0, blank), value = line.substr(blank + 1);
      if (key == "machine") o.machine = value;
      else if (key == "boot") o.boot = value;
      else if (key == "pidns") o.pidns = value;
      else if (key == "pid") o.pid = std::atol(value.c_str());
      else if (key == "start") o.start = std::strtoull(value.c_str(), nullptr, 10);
      else if (key == "dev") o.dev = value;
      else if (key == "token") o.token = value;
    }
    o.ours = !o.boot.empty() && !o.token.empty();
    return o;
  }
  // As passes wrote it that kept no token: machine, boot, process.
  char machine[64] = {}, boot[64] = {};
  long pid = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%63s %63s %ld\n%n", machine, boot, &pid, &used) == 3 &&
      static_cast<std::size_t>(used) == text.size() && std::strlen(boot) == 36 && pid > 0) {
    o.machine = machine;
    o.boot = boot;
    o.pid = pid;
    o.ours = o.legacy = true;
  }
  return o;
}

enum class Verdict {
  NotOurs,
  AtWork,
  Stopped,
  Unknown
};

// Whose the side folder is and whether its pass still runs; the lock, once
// taken here, stays with `side` until it is closed.
Verdict Judge(int folderFd, int side, int marks, Owner& owner) {
  struct statx made;
  owner = ReadOwner(marks, made);
  if (!owner.ours) return Verdict::NotOurs;
  const bool locked = ::flock(side, LOCK_EX | LOCK_NB) == 0;
  if (!locked && errno == EWOULDBLOCK) return Verdict::AtWork;
  const Owner& me = Me();
  if (owner.boot == me.boot) {
    if (locked && !owner.legacy && owner.dev == DeviceOf(folderFd)) return Verdict::Stopped;
    if (owner.legacy || owner.pidns == me.pidns) {
      if (!owner.legacy) return StartOf(owner.pid) == owner.start ? Verdict::AtWork : Verdict::Stopped;
      // Only a process that is gone is known to be gone; the number may live in another namespace.
      return ::kill(static_cast<pid_t>(owner.pid), 0) != 0 && errno == ESRCH ? Verdict::Stopped : Verdict::Unknown;
    }
    return Verdict::Unknown;
  }
  if (!owner.machine.empty() && owner.machine == me.machine) return Verdict::Stopped;  // a boot ended it
  // Another machine: a pass keeps changing its side folder while it runs.
  struct statx changed;
  std::int64_t last = made.stx_mtime.tv_sec;
  if (::statx(side, "", AT_EMPTY_PATH, STATX_MTIME, &changed) == 0) last = std::max<std::int64_t>(last, changed.stx_mtime.tv_sec);
  if (::statx(marks, "", AT_EMPTY_PATH, STATX_MTIME, &changed) == 0) last = std::max<std::int64_t>(last, changed.stx_mtime.tv_sec);
  return std::time(nullptr) - last >= 600 ? Verdict::Stopped : Verdict::Unknown;
}

// Whether `name` in `dir` is a placeholder with `token` in it: content
// this program wrote. `seen` gets what it is.
bool IsOurPlaceholder(const PosixSyscalls& sys, int dir, const char* name, const std::string& token,
                      struct statx& seen) {
  if (token.empty()) return false;
  const int fd = sys.openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  const std::string expected = PlaceholderText(token);
  char buffer[64] = {};
  const bool same = sys.statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_TYPE | STATX_INO | STATX_SIZE,
                              &seen) == 0 &&
                    S_ISREG(seen.stx_mode) && seen.stx_size == expected.size() &&
                    ::read(fd, buffer, sizeof buffer) == static_cast<ssize_t>(expected.size()) &&
                    expected.compare(0, expected.size(), buffer, expected.size()) == 0;
  ::close(fd);
  return same;
}

// The same for a name a stopped run's mark gives: looked at before it is
// opened, as whatever another program made since may be no plain file,
// and opening a device can act on it.
bool IsLeftPlaceholder(const PosixSyscalls& sys, int dir, const char* name, const std::string& token,
                       struct statx& seen) {
  struct statx first;
  return Look(sys, dir, name, first) && S_ISREG(first.stx_mode) && IsOurPlaceholder(sys, dir, name, token, seen) &&
         SameFile(first, seen);
}

// Removes `name` only while it is still the placeholder `mine` with our token in it.
bool RemovePlaceholder(const PosixSyscalls& sys, int dir, const char* name, const std::string& token,
                       const struct statx& mine) {
  struct statx seen, now;
  return IsOurPlaceholder(sys, dir, name, token, seen) && SameFile(seen, mine) && Look(sys, dir, name, now) &&
         SameFile(now, mine) && sys.unlinkat(dir, name, 0) == 0;
}

// The placeholder `dst` was seen as ours just now: the file goes onto it.
std::error_code RenameOntoPlaceholder(const PosixSyscalls& sys, int from, const char* src, int dir, const char* dst,
                                      const std::string& token, const struct statx& mine) {
  if (sys.renameat(from, src, dir, dst) == 0) return {};
  const std::error_code ec = LastError();
  RemovePlaceholder(sys, dir, dst, token, mine);
  return ec;
}

// Claims `dst` with an exclusive create of a placeholder that holds the
// token, then renames `src` onto it while it is still that file, unchanged
// in size. What remains open is the moment between that look and the
// rename, against a program that writes to the name without creating it
// exclusively or renames a file onto it.
std::error_code RenameOverPlaceholder(const PosixSyscalls& sys, int from, const char* src, int dir, const char* dst,
                                      const std::string& token) {
  // Appended, so that the token never overwrites what another program
  // wrote in the moment after the create: the size then tells.
  const int placeholder =
      sys.openat(dir, dst, O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (placeholder < 0) return LastError();  // EEXIST: the name is taken
  const std::string text = PlaceholderText(token);
  struct statx mine;
  const bool written = ::write(placeholder, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  std::error_code ec = written ? std::error_code() : LastError();
  const bool known = sys.statx(placeholder, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_INO | STATX_SIZE, &mine) == 0;
  if (!ec && !known) ec = LastError();
  if (!ec && mine.stx_size != text.size()) {
    // Another program wrote in it first: its file now. The token, still at
    // its end, comes off again, so that it holds just what it wrote.
    char tail[64];
    const off_t at = static_cast<off_t>(mine.stx_size - text.size());
    if (mine.stx_size > text.size() && ::pread(placeholder, tail, text.size(), at) == static_cast<ssize_t>(text.size()) &&
        text.compare(0, text.size(), tail, text.size()) == 0) {
      [[maybe_unused]] const int trimmed = ::ftruncate(placeholder, at);
    }
    ::close(placeholder);
    return Exists();
  }
  if (::close(placeholder) != 0 && !ec) ec = LastError();
  if (ec) {
    // Just made: gone only while it is still the very file, with nothing but what was written.
    struct statx now;
    if (known && Look(sys, dir, dst, now) && SameFile(now, mine) && now.stx_size <= text.size())
      sys.unlinkat(dir, dst, 0);
    return ec;
  }
  // Read, not only looked at: a write over the token in place keeps its size.
  struct statx read, now;
  const bool unchanged = IsOurPlaceholder(sys, dir, dst, token, read) && SameFile(read, mine);
  if (!Look(sys, dir, dst, now)) {
    // Gone means someone else took the claim away; any other failure leaves
    // the name unknown, so nothing goes onto it.
    if (errno == ENOENT) return Exists();
    ec = LastError();
    RemovePlaceholder(sys, dir, dst, token, mine);
    return ec;
  }
  if (!unchanged || !SameFile(now, mine) || now.stx_size != text.size()) return Exists();  // someone else's now
  return RenameOntoPlaceholder(sys, from, src, dir, dst, token, now);
}

// Moves `name` out of the side folder back into the folder, never
// replacing: a link there first, so that the side name goes only once it
// is one more name of the file; a folder onto an empty folder made for
// it; where this file takes no link, by a placeholder. Where the name is
// taken, the file stays in the side folder.
bool PutBack(const PosixSyscalls& sys, int dir, int side, const char* name, const std::string& token) {
  if (sys.linkat(side, name, dir, name, 0) == 0) {
    sys.unlinkat(side, name, 0);  // a failure leaves a second name, which the next run sees
    return true;
  }
  if (errno == EEXIST) return false;
  struct statx st;
  if (Look(sys, side, name, st) && S_ISDIR(st.stx_mode)) {
    // The empty folder made here is the one a rename may replace; one that
    // another program put something in makes the rename fail.
    if (sys.mkdirat(dir, name, 0700) != 0) return false;
    if (sys.renameat(side, name, dir, name) == 0) return true;
    ::unlinkat(dir, name, AT_REMOVEDIR);
    return false;
  }
  return !RenameOverPlaceholder(sys, side, name, dir, name, token);
}

// Whether this file system makes hard links and shows them for what they
// are: two names of one file, counted. sshfs, say, links but tells each
// name as a file of its own. Asked of two names in the marks folder.
bool ProbeLinks(const PosixSyscalls& sys, int marks) {
  bool counted = false;
  const int fd = sys.openat(marks, "a", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    struct statx a, b;
    counted = sys.linkat(marks, "a", marks, "b", 0) == 0 && Look(sys, marks, "a", a) && Look(sys, marks, "b", b) &&
              SameFile(a, b) && a.stx_nlink == 2 && b.stx_nlink == 2;
    sys.unlinkat(marks, "b", 0);
    sys.unlinkat(marks, "a", 0);
  }
  return counted;
}

// The name in the folder `dir` that is `file`, set aside as `entry`: one
// that pads `entry` or that `entry` pads. Empty where there is none.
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

// Where the folder held open as `side` is now: its parent, opened, and
// its name there; a sync tool may have moved it out of the folder. False
// where it is gone or cannot be found.
bool WhereHeld(int dir, int side, const std::string& name, int& parent, std::string& base) {
  struct stat held, there;
  if (::fstat(side, &held) != 0 || held.st_nlink == 0) return false;
  if (::fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && there.st_dev == held.st_dev &&
      there.st_ino == held.st_ino) {
    parent = ::dup(dir);
    base = name;
    return parent >= 0;
  }
  char path[PATH_MAX + 1];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(side)).c_str(), path, PATH_MAX);
  if (n <= 0 || path[0] != '/') return false;
  const std::string where(path, static_cast<std::size_t>(n));
  const std::size_t slash = where.rfind('/');
  parent = ::open(slash == 0 ? "/" : where.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  base = where.substr(slash + 1);
  if (parent >= 0 && ::fstatat(parent, base.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
      there.st_dev == held.st_dev && there.st_ino == held.st_ino)
    return true;
  if (parent >= 0) ::close(parent);
  return false;
}

// Removes the side folder `name` once nothing but its marks is left in it;
// while a file waits there, the marks stay too, so that the next run knows
// the side folder as this program's. The owner goes last, and right before
// the two folders, so that a run stopped here leaves what is still known
// as this program's, or as little as can be. False where something could
// not go.
bool RemoveSideIfDone(const PosixSyscalls& sys, int dir, int side, const std::string& name, bool& waiting) {
  // A side folder that cannot be read whole may hold a file: it keeps its owner.
  bool whole = false;
  waiting = false;
  for (const std::string& entry : NamesIn(side, ".", &whole))
    if (entry != name) return waiting = true, true;
  if (!whole) return false;
  bool all = true;
  const int marks = ::openat(side, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (marks >= 0) {
    for (const std::string& entry : NamesIn(marks, ".")) {
      if (entry == kOwner) continue;
      for (const std::string& inner : NamesIn(marks, entry.c_str()))
        all &= sys.unlinkat(marks, (entry + '/' + inner).c_str(), AT_REMOVEDIR) == 0;
      all &= sys.unlinkat(marks, entry.c_str(), 0) == 0 || sys.unlinkat(marks, entry.c_str(), AT_REMOVEDIR) == 0;
    }
    ::close(marks);
  }
  int parent = -1;
  std::string base;
  const bool found = WhereHeld(dir, side, name, parent, base);
  all &= sys.unlinkat(side, (name + '/' + kOwner).c_str(), 0) == 0 || errno == ENOENT;
  all &= sys.unlinkat(side, name.c_str(), AT_REMOVEDIR) == 0;
  if (found) {
    all &= ::unlinkat(parent, base.c_str(), AT_REMOVEDIR) == 0;
    ::close(parent);
  } else {
    struct stat held;
    all &= ::fstat(side, &held) == 0 && held.st_nlink == 0;  // removed already
  }
  return all;
}

std::error_code FullOr(int fd, std::error_code ec) {
  // fusefat answers a full volume with EPERM.
  struct statvfs vfs;
  if (ec == std::errc::operation_not_permitted && ::fstatvfs(fd, &vfs) == 0 && (vfs.f_bavail == 0 || vfs.f_favail == 0))
    return std::make_error_code(std::errc::no_space_on_device);
  return ec;
}

}  // namespace

bool IsSideName(std::string_view name) {
  if (name.size() != kSideNameSize || name.substr(0, kSidePrefix.size()) != kSidePrefix) return false;
  for (const char c : name.substr(kSidePrefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool HasCapability(int cap) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return ::geteuid() == 0;
  return (data[cap / 32].effective & (1u << (cap % 32))) != 0;
}

SideFolder::~SideFolder() {
  std::string left;
  Finish(left);  // on every way out; a run that reports calls it itself first
}

void SideFolder::Drop() {
  if (marks_ >= 0) ::close(marks_);
  if (side_ >= 0) ::close(side_);
  marks_ = side_ = -1;
  name_.clear();
}

std::error_code SideFolder::Open() {
  if (side_ >= 0 || error_) return error_;
  error_ = Make();
  return error_;
}

std::error_code SideFolder::Make() {
  const PosixSyscalls& sys = Syscalls();
  // Everything the owner file says is known before the side folder is
  // made: a run stopped between the two leaves an empty folder that no
  // later run can tell from a user's, so that moment is kept to the
  // fewest calls.
  const std::string token = RandomHex(8), owner = OwnerText(fd_, token);
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::string name = std::string(kSidePrefix) + RandomHex(2), marks = name + '/' + name;
    struct stat st;
    const bool absent = ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    if (sys.mkdirat(fd_, name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      const std::error_code ec = FullOr(fd_, LastError());
      // A full fusefat makes the folder and answers EPERM all the same; the
      // folder that was not there a moment ago goes again, and only empty.
      if (absent && ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR);
      return ec;
    }
    bool created = false;
    if (sys.mkdirat(fd_, marks.c_str(), 0700) != 0 || !WriteOwner(sys, fd_, marks + '/' + kOwner, owner, created)) {
      // Made here a moment ago, and empty but for what this run wrote: it goes again.
      const std::error_code ec = FullOr(fd_, LastError());
      if (created) sys.unlinkat(fd_, (marks + '/' + kOwner).c_str(), 0);
      ::unlinkat(fd_, marks.c_str(), AT_REMOVEDIR);
      ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR);
      return ec;
    }
    // Until it is locked, another run may take it for a stopped one's and take it away.
    const int made = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (made < 0) continue;
    if (::flock(made, LOCK_EX | LOCK_NB) != 0 || ::fstat(made, &st) != 0 || st.st_nlink == 0) {
      ::close(made);
      continue;
    }
    side_ = made;
    name_ = name;
    token_ = token;
    marks_ = ::openat(side_, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (marks_ < 0) return LastError();
    linksCounted_ = ProbeLinks(sys, marks_);
    return {};
  }
  return Exists();
}

// Whether another program took the side folder away from the folder.
bool SideFolder::Gone() const {
  if (side_ < 0) return false;
  struct stat held, there;
  return ::fstat(side_, &held) != 0 || held.st_nlink == 0 ||
         ::fstatat(fd_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || there.st_ino != held.st_ino ||
         there.st_dev != held.st_dev;
}

bool SideFolder::MayLink(uid_t fileOwner) {
  if (fileOwner == me_) return true;
  if (mayLinkAny_ < 0) {
    int protectedLinks = 1;
    if (FILE* f = std::fopen("/proc/sys/fs/protected_hardlinks", "r")) {
      if (std::fscanf(f, "%d", &protectedLinks) != 1) protectedLinks = 1;
      std::fclose(f);
    }
    mayLinkAny_ = protectedLinks == 0 || HasCapability(CAP_FOWNER);
  }
  return mayLinkAny_ != 0;
}

std::error_code SideFolder::Rename(const char* src, const char* dst, std::string& leftAt) {
  const PosixSyscalls& sys = Syscalls();
  for (int attempt = 0;; ++attempt) {
    if (const std::error_code ec = Open()) return ec;
    std::error_code ec;
    struct statx file;
    if (linksCounted_ && !Look(sys, fd_, src, file)) return LastError();
    // Not a file with other names, nor another user's file that the kernel
    // may refuse to link (fs.protected_hardlinks) though not to rename.
    if (linksCounted_ && file.stx_nlink == 1 && !S_ISDIR(file.stx_mode) && MayLink(file.stx_uid))
      ec = ByLink(src, dst, leftAt);
    else
      ec = ByPlaceholder(src, dst);
    // Taken away by another program: the file in flight went with it, if
    // it was in it; the next file gets a side folder anew.
    if (attempt == 0 && ec == std::errc::no_such_file_or_directory && Gone()) {
      Drop();
      leftAt.clear();
      continue;
    }
    return ec;
  }
}

// The file is moved first, whatever holds the old name, into the side
// folder, and linked from there to the new name, which fails if the name
// is taken; then its side name goes. The rename stays atomic, and no name
// another program could use is ever removed.
std::error_code SideFolder::ByLink(const char* src, const char* dst, std::string& leftAt) {
  const PosixSyscalls& sys = Syscalls();
  if (sys.renameat(fd_, src, side_, src) != 0) return LastError();
  if (sys.linkat(side_, src, fd_, dst, 0) != 0) {
    const std::error_code ec = LastError();
    if (!PutBack(sys, fd_, side_, src, token_)) {
      struct statx there;
      if (Look(sys, side_, src, there)) leftAt = name_ + '/' + src;  // reported where it is
    }
    return ec;
  }
  if (sys.unlinkat(side_, src, 0) != 0) untidy_ = true;
  return {};
}

std::error_code SideFolder::ByPlaceholder(const char* src, const char* dst) {
  const PosixSyscalls& sys = Syscalls();
  Flight flight;
  // This program renames only by padding or taking padding back, which a
  // mark can tell; any other rename goes unmarked.
  const bool marked = FlightOf(kByPlaceholder, src, dst, flight);
  if (marked && !Mark(sys, marks_, flight)) return FullOr(fd_, LastError());
  const std::error_code ec = RenameOverPlaceholder(sys, fd_, src, fd_, dst, token_);
  if (marked && !Unmark(sys, marks_, flight)) untidy_ = true;
  return ec;
}

std::error_code SideFolder::Finish(std::string& left) {
  if (side_ < 0) return {};
  bool waiting = false;
  const bool removed = RemoveSideIfDone(Syscalls(), fd_, side_, name_, waiting);
  // A file that waits was named where it is when it stayed there.
  if ((removed && !untidy_) || (waiting && !untidy_)) {
    Drop();
    return {};
  }
  left = name_;
  Drop();
  return LeftBehind();
}

namespace {

// One side folder of a stopped run, opened and judged.
struct LeftSide {
  int fd, side = -1, marks = -1;
  std::string name;
  Owner owner;
  Verdict verdict = Verdict::NotOurs;
  LeftSide(int folderFd, const std::string& sideName) : fd(folderFd), name(sideName) {
    side = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (side >= 0) marks = ::openat(side, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (marks >= 0) verdict = Judge(fd, side, marks, owner);
  }
  ~LeftSide() {
    if (marks >= 0) ::close(marks);
    if (side >= 0) ::close(side);
  }
  LeftSide(const LeftSide&) = delete;
  LeftSide& operator=(const LeftSide&) = delete;
  std::vector<std::string> Entries() const {
    std::vector<std::string> entries;
    for (std::string& e : NamesIn(side, "."))
      if (e != name) entries.push_back(std::move(e));
    return entries;
  }
};

}  // namespace

bool ResumeStopped(int fd, const std::vector<std::string>& sideNames, const ResumeObserver& onEach, bool& changed) {
  const PosixSyscalls& sys = Syscalls();
  for (const std::string& sideName : sideNames) {
    LeftSide s(fd, sideName);
    if (s.verdict == Verdict::NotOurs || s.verdict == Verdict::AtWork) continue;
    if (s.verdict == Verdict::Unknown) {
      for (const std::string& entry : s.Entries())
        if (!onEach({sideName + '/' + entry, entry, OfAnotherRun()})) return false;
      continue;
    }
    for (const std::string& entry : s.Entries()) {
      const char* name = entry.c_str();
      struct statx here, there;
      if (!Look(sys, s.side, name, here)) continue;
      if (!S_ISDIR(here.stx_mode) && Look(sys, fd, name, there) && SameFile(here, there)) {
        sys.unlinkat(s.side, name, 0);  // back under its old name already
        continue;
      }
      const std::string linked = S_ISDIR(here.stx_mode) ? std::string() : LinkedName(sys, fd, entry, here);
      if (!linked.empty()) {
        // Under its new name already: the stopped run could not tell of
        // the rename any more; told here, it is in the records.
        sys.unlinkat(s.side, name, 0);
        if (!onEach({entry, linked, {}})) return false;
      } else if (PutBack(sys, fd, s.side, name, s.owner.token)) {
        changed = true;
      } else if (!onEach({sideName + '/' + entry, entry, Exists()})) {  // its old name is taken again: it waits
        return false;
      }
    }
    for (const Flight& flight : MarkedFlights(s.marks)) {
      const char *src = flight.src.c_str(), *dst = flight.dst.c_str();
      struct statx placeholder, file;
      const bool ours = IsLeftPlaceholder(sys, fd, dst, s.owner.token, placeholder);
      const bool srcThere = Look(sys, fd, src, file);
      const bool srcGone = !srcThere && errno == ENOENT;
      bool told = true;
      ResumedRename r{flight.src, flight.dst, {}};
      if (ours && srcThere && !S_ISDIR(file.stx_mode)) {
        struct statx now;
        r.Error = Look(sys, fd, dst, now) && SameFile(now, placeholder) && now.stx_size == placeholder.stx_size
                      ? RenameOntoPlaceholder(sys, fd, src, fd, dst, s.owner.token, now)
                      : Exists();
        changed = true;
      } else if (ours && srcGone) {
        told = false;
        RemovePlaceholder(sys, fd, dst, s.owner.token, placeholder);
      } else {
        struct statx made;
        told = !ours && srcGone && Look(sys, fd, dst, made) && !S_ISDIR(made.stx_mode);
      }
      // Dealt with: a side folder kept for a file that waits in it must not
      // tell of this rename to every later run.
      Unmark(sys, s.marks, flight);
      if (told && !onEach(r)) return false;
    }
    bool waiting = false;
    if (!RemoveSideIfDone(sys, fd, s.side, sideName, waiting) && !waiting &&
        !onEach({sideName, sideName, LeftBehind()}))
      return false;
  }
  return true;
}

std::vector<ResumedRename> ForeseeStopped(int fd, const std::vector<std::string>& sideNames,
                                          std::vector<std::string>& comesBack) {
  const PosixSyscalls& sys = Syscalls();
  std::vector<ResumedRename> found;
  for (const std::string& sideName : sideNames) {
    LeftSide s(fd, sideName);
    if (s.verdict == Verdict::NotOurs || s.verdict == Verdict::AtWork) continue;
    if (s.verdict == Verdict::Unknown) {
      for (const std::string& entry : s.Entries()) found.push_back({sideName + '/' + entry, entry, OfAnotherRun()});
      continue;
    }
    for (const std::string& entry : s.Entries()) {
      struct statx here, there;
      if (!Look(sys, s.side, entry.c_str(), here)) continue;
      const bool taken = Look(sys, fd, entry.c_str(), there);
      if (taken && !S_ISDIR(here.stx_mode) && SameFile(here, there)) continue;
      const std::string linked = S_ISDIR(here.stx_mode) ? std::string() : LinkedName(sys, fd, entry, here);
      if (!linked.empty()) found.push_back({entry, linked, {}});
      else if (taken) found.push_back({sideName + '/' + entry, entry, Exists()});
      else comesBack.push_back(entry);
    }
    for (const Flight& flight : MarkedFlights(s.marks)) {
      struct statx placeholder, file, made;
      const bool ours = IsLeftPlaceholder(sys, fd, flight.dst.c_str(), s.owner.token, placeholder);
      const bool srcThere = Look(sys, fd, flight.src.c_str(), file);
      const bool srcGone = !srcThere && errno == ENOENT;
      if (ours && srcThere && !S_ISDIR(file.stx_mode))
        found.push_back({flight.src, flight.dst, {}, true});
      else if (!ours && srcGone && Look(sys, fd, flight.dst.c_str(), made) && !S_ISDIR(made.stx_mode))
        found.push_back({flight.src, flight.dst, {}});
    }
  }
  return found;
}

}  // namespace nullvor::posix
