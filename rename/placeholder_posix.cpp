#include "placeholder_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "posix_common.h"

namespace nullvor::posix {

namespace {

constexpr std::string_view kPlaceholderWords = "nullvor placeholder ";

// Whether the plain file open as `fd`, seen as `seen`, holds `text` and nothing else.
bool Holds(int fd, const struct statx& seen, const std::string& text) {
  char buffer[64] = {};
  return S_ISREG(seen.stx_mode) && seen.stx_size == text.size() && text.size() <= sizeof buffer &&
         Syscalls().pread(fd, buffer, sizeof buffer, 0) == static_cast<ssize_t>(text.size()) &&
         text.compare(0, text.size(), buffer, text.size()) == 0;
}

// Whether `name` in `dir` is a placeholder with `token`; `seen` gets what
// it is. Opened first: for the run's own claim, made a moment ago.
bool IsOurPlaceholder(int dir, const char* name, const std::string& token, struct statx& seen) {
  if (token.empty()) return false;
  const Fd fd(Syscalls().openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
  return fd && LookAt(fd.get(), seen) && Holds(fd.get(), seen, PlaceholderText(token));
}

}  // namespace

std::string PlaceholderText(const std::string& token) { return std::string(kPlaceholderWords) + token + '\n'; }

bool IsLeftPlaceholder(int dir, const char* name, const std::string& token, struct statx& seen) {
  struct statx first;
  return Look(dir, name, first) && S_ISREG(first.stx_mode) && IsOurPlaceholder(dir, name, token, seen) &&
         SameFile(first, seen);
}

bool MayBeLeftPlaceholder(int dir, const char* name) {
  struct statx first, seen;
  const std::size_t size = PlaceholderText(std::string(16, '0')).size();
  if (!Look(dir, name, first) || !S_ISREG(first.stx_mode)) return false;
  if (first.stx_size == 0) return true;
  if (first.stx_size != size) return false;
  const Fd fd(Syscalls().openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
  char buffer[64] = {};
  if (!fd || !LookAt(fd.get(), seen) || !SameFile(first, seen) ||
      Syscalls().pread(fd.get(), buffer, sizeof buffer, 0) != static_cast<ssize_t>(size))
    return false;
  const std::string_view text(buffer, size), token = text.substr(kPlaceholderWords.size(), 16);
  return text.substr(0, kPlaceholderWords.size()) == kPlaceholderWords && text.back() == '\n' &&
         token.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool RemovePlaceholder(int dir, const char* name, const std::string& token, const struct statx& mine) {
  struct statx seen, now;
  return IsOurPlaceholder(dir, name, token, seen) && SameFile(seen, mine) && Look(dir, name, now) &&
         SameFile(now, mine) && Syscalls().unlinkat(dir, name, 0) == 0;
}

std::error_code RenameOntoPlaceholder(int from, const char* src, int dir, const char* dst, const std::string& token,
                                      const struct statx& mine) {
  if (Syscalls().renameat(from, src, dir, dst) == 0) return {};
  const std::error_code ec = LastError();
  RemovePlaceholder(dir, dst, token, mine);
  return ec;
}

std::error_code RenameOverPlaceholder(int from, const char* src, int dir, const char* dst, const std::string& token) {
  const PosixSyscalls& sys = Syscalls();
  // Appended, so that the token never overwrites what another program
  // wrote in the moment after the create: the size then tells.
  Fd placeholder(sys.openat(dir, dst, O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!placeholder) return LastError();  // EEXIST: the name is taken
  const std::string text = PlaceholderText(token);
  struct statx mine;
  const bool written =
      sys.write(placeholder.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
  std::error_code ec = written ? std::error_code() : LastError();
  const bool known = LookAt(placeholder.get(), mine);
  if (!ec && !known) ec = LastError();
  if (!ec && mine.stx_size != text.size()) {
    // Another program wrote in it first: its file now. The token, still at
    // its end, comes off again, so that it holds just what it wrote.
    char tail[64];
    const off_t at = static_cast<off_t>(mine.stx_size - text.size());
    if (mine.stx_size > text.size() &&
        sys.pread(placeholder.get(), tail, text.size(), at) == static_cast<ssize_t>(text.size()) &&
        text.compare(0, text.size(), tail, text.size()) == 0)
      sys.ftruncate(placeholder.get(), at);
    return Exists();
  }
  if (!placeholder.Close() && !ec) ec = LastError();
  if (ec) {
    // Just made: gone only while it is still the very file, with nothing but what was written.
    struct statx now;
    if (known && Look(dir, dst, now) && SameFile(now, mine) && now.stx_size <= text.size()) sys.unlinkat(dir, dst, 0);
    return ec;
  }
  // Read, not only looked at: a write over the token in place keeps its size.
  struct statx read, now;
  const bool unchanged = IsOurPlaceholder(dir, dst, token, read) && SameFile(read, mine);
  if (!Look(dir, dst, now)) {
    // Gone means someone else took the claim away; any other failure leaves
    // the name unknown, so nothing goes onto it.
    if (errno == ENOENT) return Exists();
    ec = LastError();
    RemovePlaceholder(dir, dst, token, mine);
    return ec;
  }
  if (!unchanged || !SameFile(now, mine) || now.stx_size != text.size()) return Exists();  // someone else's now
  return RenameOntoPlaceholder(from, src, dir, dst, token, now);
}

}  // namespace nullvor::posix
