#include "side_owner_posix.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "posix_common.h"

namespace nullvor::posix {

namespace {

constexpr std::string_view kFirstLine = "nullvor side folder";
constexpr char kOwner[] = "owner";
// Far above what this program writes: a file that size is no owner file.
constexpr std::size_t kMostOwnerBytes = 512;

// The first line of a file of the system, such as /proc's.
std::string FirstLine(const char* path) {
  std::string line;
  if (FILE* f = std::fopen(path, "re")) {
    char buffer[128];
    if (std::fgets(buffer, sizeof buffer, f)) line.assign(buffer, std::strcspn(buffer, "\n"));
    std::fclose(f);
  }
  return line;
}

bool AllOf(std::string_view text, const char* allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}
constexpr const char* kHex = "0123456789abcdef";
constexpr const char* kDigits = "0123456789";

bool IsMachineId(std::string_view v) { return v.size() == 32 && AllOf(v, kHex); }
bool IsBootId(std::string_view v) {
  if (v.size() != 36) return false;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? v[i] != '-' : std::strchr(kHex, v[i]) == nullptr || v[i] == '\0') return false;
  }
  return true;
}
bool IsPidNamespace(std::string_view v) {
  return v.size() > 6 && v.substr(0, 5) == "pid:[" && v.back() == ']' && AllOf(v.substr(5, v.size() - 6), kDigits);
}
bool IsNumber(std::string_view v) { return v.size() <= 19 && AllOf(v, kDigits) && (v.size() == 1 || v[0] != '0'); }
bool IsDevice(std::string_view v) {
  const std::size_t colon = v.find(':');
  return colon != std::string_view::npos && IsNumber(v.substr(0, colon)) && IsNumber(v.substr(colon + 1));
}
bool IsToken(std::string_view v) { return v.size() == 16 && AllOf(v, kHex); }
// What a run could not read is written "-"; anything else must be well formed.
bool Known(std::string_view v) { return v != "-"; }

// When the process `pid` of this PID namespace started, in clock ticks
// since boot: field 22 of its stat line; "-" where no such process is to
// be read, empty where it is gone.
std::string StartOf(long pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
  if (f == nullptr) return errno == ENOENT || errno == ESRCH ? std::string() : std::string("-");
  char buffer[1024];
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  const std::string stat(buffer, n);
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return "-";
  // The name in parentheses before may hold blanks.
  std::size_t at = close + 1;
  for (int field = 3; field <= 22; ++field) {
    while (at < stat.size() && stat[at] == ' ') ++at;
    const std::size_t end = stat.find(' ', at);
    if (field == 22) {
      const std::string start = stat.substr(at, end == std::string::npos ? std::string::npos : end - at);
      return IsNumber(start) ? start : std::string("-");
    }
    if (end == std::string::npos) return "-";
    at = end;
  }
  return "-";
}

Identity ReadThisRun() {
  Identity me;
  const std::string machine = FirstLine("/etc/machine-id"), boot = FirstLine("/proc/sys/kernel/random/boot_id");
  if (IsMachineId(machine)) me.machine = machine;
  if (IsBootId(boot)) me.boot = boot;
  char link[64] = {};
  const ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
  const std::string_view pidns(link, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (IsPidNamespace(pidns)) me.pidns = pidns;
  me.pid = static_cast<long>(::getpid());
  const std::string start = StartOf(me.pid);
  if (!start.empty()) me.start = start;
  return me;
}

}  // namespace

const Identity& ThisRun() {
  // A child of fork is a process of its own.
  static std::mutex guard;
  static Identity me;
  const std::lock_guard<std::mutex> lock(guard);
  if (me.pid != static_cast<long>(::getpid())) me = ReadThisRun();
  return me;
}

std::string DeviceOf(int fd) {
  struct statx st;
  if (!LookAt(fd, st)) return {};
  return std::to_string(st.stx_dev_major) + ':' + std::to_string(st.stx_dev_minor);
}

std::string OwnerText(const std::string& dev, const std::string& token) {
  const Identity& me = ThisRun();
  return std::string(kFirstLine) + "\nmachine " + me.machine + "\nboot " + me.boot + "\npidns " + me.pidns +
         "\npid " + std::to_string(me.pid) + "\nstart " + me.start + "\ndev " + dev + "\ntoken " + token + "\n";
}

bool ReadOwner(int marks, uid_t me, Owner& owner, std::int64_t& changed) {
  // Looked at before it is opened: whatever stands there may be no plain file.
  struct statx first, seen;
  if (!Look(marks, kOwner, first) || !S_ISREG(first.stx_mode) || first.stx_uid != me ||
      first.stx_size > kMostOwnerBytes)
    return false;
  Fd fd(Syscalls().openat(marks, kOwner, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
  if (!fd || !LookAt(fd.get(), seen) || !SameFile(first, seen) || !S_ISREG(seen.stx_mode)) return false;
  char buffer[kMostOwnerBytes + 1];
  const ssize_t n = Syscalls().read(fd.get(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) > kMostOwnerBytes) return false;
  changed = seen.stx_mtime.tv_sec;
  std::string_view text(buffer, static_cast<std::size_t>(n));
  // Exactly the lines this program writes, in its order, nothing after.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return false;  // cut off: not as written
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  static const char* const kKeys[] = {"machine", "boot", "pidns", "pid", "start", "dev", "token"};
  if (lines.size() != 8 || lines[0] != kFirstLine) return false;
  std::string_view value[7];
  for (std::size_t i = 0; i < 7; ++i) {
    const std::string_view line = lines[i + 1], key = kKeys[i];
    if (line.size() < key.size() + 2 || line.substr(0, key.size()) != key || line[key.size()] != ' ') return false;
    value[i] = line.substr(key.size() + 1);
  }
  if ((Known(value[0]) && !IsMachineId(value[0])) || (Known(value[1]) && !IsBootId(value[1])) ||
      (Known(value[2]) && !IsPidNamespace(value[2])) || !IsNumber(value[3]) ||
      (Known(value[4]) && !IsNumber(value[4])) || !IsDevice(value[5]) || !IsToken(value[6]))
    return false;
  owner.who.machine = value[0];
  owner.who.boot = value[1];
  owner.who.pidns = value[2];
  owner.who.pid = std::stol(std::string(value[3]));
  owner.who.start = value[4];
  owner.dev = value[5];
  owner.token = value[6];
  return true;
}

Liveness& LivenessTimes() {
  static Liveness times;
  return times;
}

Verdict Judge(const Owner& owner, bool locked, const std::string& folderDev, std::int64_t lastChange,
              const std::function<std::optional<std::int64_t>()>& serverNow) {
  const Identity& me = ThisRun();
  const Identity& they = owner.who;
  if (Known(me.boot) && they.boot == me.boot) {
    if (locked && owner.dev == folderDev) return Verdict::Stopped;
    // Another mount of the folder, whose lock this one does not see.
    if (Known(me.pidns) && they.pidns == me.pidns && Known(they.start)) {
      const std::string start = StartOf(they.pid);
      if (start.empty()) return Verdict::Stopped;
      if (start != "-") return start == they.start ? Verdict::AtWork : Verdict::Stopped;
    }
  } else if (Known(me.boot) && Known(they.boot) && Known(me.machine) && they.machine == me.machine) {
    return Verdict::Stopped;  // a boot of this machine ended it
  }
  // Another machine, a boot that cannot be told, or a process that cannot
  // be asked: a live run keeps its side folder changing, by the clock of
  // the share's own server.
  const std::optional<std::int64_t> now = serverNow();
  if (!now) return Verdict::CannotTell;
  return *now - lastChange >= LivenessTimes().idleLimit.count() ? Verdict::Stopped : Verdict::CannotTell;
}

}  // namespace nullvor::posix
