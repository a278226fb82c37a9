#include "side_folder_posix.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <utility>

#include "name_analysis.h"
#include "placeholder_posix.h"
#include "side_marks_posix.h"
#include "renaming_pass.h"
#include "side_owner_posix.h"

namespace nullvor::posix {

namespace {

// Thirteen characters, one long-name entry on FAT: fusefat fails every
// later create in a folder where a longer name of its own came and went.
constexpr std::string_view kSidePrefix = ".nullvor-";
constexpr char kOwner[] = "owner";
constexpr char kBeat[] = "beat";

std::string RandomHex(std::size_t bytes) {
  unsigned char r[16] = {};
  if (bytes > sizeof r) bytes = sizeof r;
  if (::getrandom(r, bytes, 0) != static_cast<ssize_t>(bytes)) {
    // Unpredictable enough for a name; a token only needs to be this run's.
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

// Made exclusively and written whole in one call; false, with errno, where
// not. `created` tells whether it exists now.
bool WriteOwner(int dir, const std::string& path, const std::string& text, bool& created) {
  Fd fd(Syscalls().openat(dir, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd) return false;
  created = true;
  const bool written = Syscalls().write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int e = errno;
  if (!fd.Close()) return false;
  if (!written) errno = e != 0 ? e : EIO;
  return written;
}

std::error_code FullOr(int fd, std::error_code ec) {
  // fusefat answers a full volume with EPERM.
  struct statvfs vfs;
  if (ec == std::errc::operation_not_permitted && ::fstatvfs(fd, &vfs) == 0 && (vfs.f_bavail == 0 || vfs.f_favail == 0))
    return std::make_error_code(std::errc::no_space_on_device);
  return ec;
}

// Whether this file system makes hard links and shows them for what they
// are: two names of one file, counted. sshfs, say, links but tells each
// name as a file of its own. Asked of two names in the marks folder.
bool ProbeLinks(int marks) {
  const PosixSyscalls& sys = Syscalls();
  bool counted = false;
  Fd fd(sys.openat(marks, "a", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd) {
    fd.Reset();
    struct statx a, b;
    counted = sys.linkat(marks, "a", marks, "b", 0) == 0 && Look(marks, "a", a) && Look(marks, "b", b) &&
              SameFile(a, b) && a.stx_nlink == 2 && b.stx_nlink == 2;
    sys.unlinkat(marks, "b", 0);
    sys.unlinkat(marks, "a", 0);
  }
  return counted;
}

// Where the folder held open as `side` is now: its parent, opened, and
// its name there; a sync tool may have moved it out of the folder. False
// where it is gone or cannot be found.
bool WhereHeld(int dir, int side, const std::string& name, Fd& parent, std::string& base) {
  struct statx held, there;
  if (!LookAt(side, held) || held.stx_nlink == 0) return false;
  if (Look(dir, name.c_str(), there) && SameFile(there, held)) {
    parent = Fd(Syscalls().openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    base = name;
    return static_cast<bool>(parent);
  }
  char path[PATH_MAX + 1];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(side)).c_str(), path, PATH_MAX);
  if (n <= 0 || path[0] != '/') return false;
  const std::string where(path, static_cast<std::size_t>(n));
  const std::size_t slash = where.rfind('/');
  parent = Fd(Syscalls().openat(AT_FDCWD, slash == 0 ? "/" : where.substr(0, slash).c_str(),
                                O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  base = where.substr(slash + 1);
  return parent && Look(parent.get(), base.c_str(), there) && SameFile(there, held);
}

}  // namespace

bool HasSidePrefix(std::string_view name) { return name.substr(0, kSidePrefix.size()) == kSidePrefix; }

bool HasCapability(int cap) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return ::geteuid() == 0;
  return (data[cap / 32].effective & (1u << (cap % 32))) != 0;
}

FolderLock::FolderLock(int folderFd, int& depth) : fd_(folderFd), depth_(depth) {
  if (depth_++ > 0) return;
  using namespace std::chrono_literals;
  const auto until = std::chrono::steady_clock::now() + 2s;
  while (!(taken_ = Syscalls().flock(fd_, LOCK_EX | LOCK_NB) == 0) && errno == EWOULDBLOCK &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
}

FolderLock::~FolderLock() {
  if (--depth_ == 0 && taken_) Syscalls().flock(fd_, LOCK_UN);
}

SideFolder::~SideFolder() {
  std::string left;
  Finish(left);  // on every way out; a run that reports calls it itself first
}

void SideFolder::StopBeat() {
  if (!beat_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(beatMutex_);
    beatStop_ = true;
  }
  beatWake_.notify_all();
  beat_.join();
}

void SideFolder::Drop() {
  StopBeat();
  marks_.Reset();
  side_.Reset();
  name_.clear();
}

std::error_code SideFolder::Open() {
  if (side_ || error_) return error_;
  error_ = Make();
  return error_;
}

std::error_code SideFolder::Make() {
  const PosixSyscalls& sys = Syscalls();
  // No other run judges the folder's side folders while this one is made.
  const FolderLock lock = LockFolder();
  const std::string token = RandomHex(8), owner = OwnerText(DeviceOf(fd_), token);
  for (int attempt = 0; attempt < 64; ++attempt) {
    const std::string name = std::string(kSidePrefix) + RandomHex(2), marks = name + '/' + name;
    struct statx st;
    const bool absent = !Look(fd_, name.c_str(), st) && errno == ENOENT;
    if (sys.mkdirat(fd_, name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      const std::error_code ec = FullOr(fd_, LastError());
      // A full fusefat makes the folder and answers EPERM all the same; the
      // folder that was not there a moment ago goes again, and only empty.
      if (absent && Look(fd_, name.c_str(), st) && S_ISDIR(st.stx_mode)) sys.unlinkat(fd_, name.c_str(), AT_REMOVEDIR);
      return ec;
    }
    // Made here a moment ago, under the folder's lock, and empty but for
    // what this run wrote: where it cannot be finished, it goes again.
    auto unmake = [&](bool created) {
      if (created) sys.unlinkat(fd_, (marks + '/' + kOwner).c_str(), 0);
      sys.unlinkat(fd_, marks.c_str(), AT_REMOVEDIR);
      sys.unlinkat(fd_, name.c_str(), AT_REMOVEDIR);
    };
    bool created = false;
    if (sys.mkdirat(fd_, marks.c_str(), 0700) != 0 || !WriteOwner(fd_, marks + '/' + kOwner, owner, created)) {
      const std::error_code ec = FullOr(fd_, LastError());
      unmake(created);
      return ec;
    }
    Fd side = OpenFolder(fd_, name.c_str());
    struct statx held;
    if (!side || sys.flock(side.get(), LOCK_EX | LOCK_NB) != 0 || !LookAt(side.get(), held) || held.stx_nlink == 0) {
      const std::error_code ec = LastError();
      unmake(true);
      if (ec == std::errc::operation_would_block) continue;
      return ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory);
    }
    Fd marksFd = OpenFolder(side.get(), name.c_str());
    if (!marksFd) return LastError();
    side_ = std::move(side);
    marks_ = std::move(marksFd);
    name_ = name;
    token_ = token;
    linksCounted_ = ProbeLinks(marks_.get());
    beatStop_ = false;
    beat_ = std::thread([this] {
      std::unique_lock<std::mutex> wait(beatMutex_);
      while (!beatWake_.wait_for(wait, LivenessTimes().beatEvery, [this] { return beatStop_; })) Beat();
    });
    return {};
  }
  return Exists();
}

void SideFolder::Beat() {
  // The share's own clock stamps the marks folder: a run elsewhere reads it.
  if (Syscalls().mkdirat(marks_.get(), kBeat, 0700) == 0) Syscalls().unlinkat(marks_.get(), kBeat, AT_REMOVEDIR);
}

std::optional<std::int64_t> SideFolder::ServerNow() {
  if (Open()) return std::nullopt;
  {
    const std::lock_guard<std::mutex> lock(beatMutex_);
    Beat();
  }
  struct statx st;
  if (!LookAt(marks_.get(), st)) return std::nullopt;
  return st.stx_mtime.tv_sec;
}

bool SideFolder::IsOwn(const struct statx& seen) const {
  struct statx held;
  return side_ && LookAt(side_.get(), held) && SameFile(held, seen);
}

// Whether another program took the side folder away from the folder.
bool SideFolder::Gone() const {
  if (!side_) return false;
  struct statx held, there;
  return !LookAt(side_.get(), held) || held.stx_nlink == 0 || !Look(fd_, name_.c_str(), there) ||
         !SameFile(there, held);
}

std::error_code SideFolder::Rename(const char* src, const char* dst, std::string& leftAt) {
  for (int attempt = 0;; ++attempt) {
    if (const std::error_code ec = Open()) return ec;
    std::error_code ec;
    struct statx file;
    if (linksCounted_ && !Look(fd_, src, file)) return LastError();
    // Only a file with no other name, and one of the user running: the
    // kernel may refuse to link another's (fs.protected_hardlinks), and
    // a stop would leave it where its owner cannot reach it.
    if (linksCounted_ && file.stx_nlink == 1 && !S_ISDIR(file.stx_mode) && file.stx_uid == me_)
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
  if (sys.renameat(fd_, src, side_.get(), src) != 0) return LastError();
  if (sys.linkat(side_.get(), src, fd_, dst, 0) != 0) {
    const std::error_code ec = LastError();
    if (PutBack(fd_, side_.get(), src, token_)) {
      struct statx there;
      if (Look(side_.get(), src, there)) leftAt = name_ + '/' + src;  // reported where it is
    }
    return ec;
  }
  if (sys.unlinkat(side_.get(), src, 0) != 0) untidy_ = true;
  return {};
}

std::error_code SideFolder::ByPlaceholder(const char* src, const char* dst) {
  Flight flight;
  // This program renames only by padding or taking padding back, which a
  // mark can tell; any other rename goes unmarked.
  const bool marked = FlightOf(src, dst, flight);
  if (marked && !Mark(marks_.get(), flight)) return FullOr(fd_, LastError());
  const std::error_code ec = RenameOverPlaceholder(fd_, src, fd_, dst, token_);
  if (marked && !Unmark(marks_.get(), flight)) untidy_ = true;
  return ec;
}

std::error_code SideFolder::Finish(std::string& left) {
  if (!side_) return {};
  // No beat in the marks folder while it is taken away.
  StopBeat();
  bool waiting = false;
  const bool removed = RemoveSideIfDone(fd_, side_.get(), name_, waiting);
  const std::string name = name_;
  Drop();
  // A file that waits was named where it is when it stayed there.
  if ((removed || waiting) && !untidy_) return {};
  left = name;
  return LeftBehind();
}

std::error_code PutBack(int dir, int side, const char* name, const std::string& token) {
  const PosixSyscalls& sys = Syscalls();
  if (sys.linkat(side, name, dir, name, 0) == 0) {
    sys.unlinkat(side, name, 0);  // a failure leaves a second name, which the next run sees
    return {};
  }
  if (errno == EEXIST) return Exists();
  struct statx st;
  if (!Look(side, name, st)) return LastError();
  if (S_ISDIR(st.stx_mode)) {
    // The empty folder made here is the one a rename may replace; one that
    // another program put something in makes the rename fail.
    if (sys.mkdirat(dir, name, 0700) != 0) return LastError();
    if (sys.renameat(side, name, dir, name) == 0) return {};
    const std::error_code ec = LastError();
    sys.unlinkat(dir, name, AT_REMOVEDIR);
    return ec;
  }
  return RenameOverPlaceholder(side, name, dir, name, token);
}

std::string LinkedName(int dir, const std::string& entry, const struct statx& file) {
  std::error_code ec;
  const Listing listing = OpenListing(dir, ".", ec);
  if (!listing) return {};
  while (const dirent* e = NextEntry(listing.get())) {
    const std::string_view name = e->d_name;
    if (!(name.size() > entry.size() ? PadsTo(entry, name) : PadsTo(name, entry))) continue;
    struct statx other;
    if (Look(dir, e->d_name, other) && SameFile(other, file)) return std::string(name);
  }
  return {};
}

bool RemoveSideIfDone(int dir, int side, const std::string& name, bool& waiting) {
  const PosixSyscalls& sys = Syscalls();
  // A side folder that cannot be read whole may hold a file: it keeps its owner.
  std::error_code unread;
  waiting = false;
  for (const std::string& entry : NamesIn(side, ".", unread))
    if (entry != name) return waiting = true, true;
  if (unread) return false;
  bool all = true;
  if (const Fd marks = OpenFolder(side, name.c_str())) {
    std::error_code ec;
    for (const std::string& entry : NamesIn(marks.get(), ".", ec)) {
      if (entry == kOwner) continue;
      for (const std::string& inner : NamesIn(marks.get(), entry.c_str(), ec))
        all &= sys.unlinkat(marks.get(), (entry + '/' + inner).c_str(), AT_REMOVEDIR) == 0;
      all &= sys.unlinkat(marks.get(), entry.c_str(), 0) == 0 ||
             sys.unlinkat(marks.get(), entry.c_str(), AT_REMOVEDIR) == 0;
    }
  }
  Fd parent;
  std::string base;
  const bool found = WhereHeld(dir, side, name, parent, base);
  all &= sys.unlinkat(side, (name + '/' + kOwner).c_str(), 0) == 0 || errno == ENOENT;
  all &= sys.unlinkat(side, name.c_str(), AT_REMOVEDIR) == 0;
  if (found) {
    all &= sys.unlinkat(parent.get(), base.c_str(), AT_REMOVEDIR) == 0;
  } else {
    struct statx held;
    all &= LookAt(side, held) && held.stx_nlink == 0;  // removed already
  }
  return all;
}

}  // namespace nullvor::posix
