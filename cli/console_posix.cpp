#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>

#include "console.h"

std::vector<std::string> Arguments(int argc, char** argv) { return {argv, argv + argc}; }

void SetUpConsole() {
  std::setlocale(LC_ALL, "");
  // A reader gone, a file over its size limit: the write says so.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

namespace {
void (*stopHandler)(int) = nullptr;
extern "C" void OnStopSignal(int signal) { stopHandler(128 + signal); }
}  // namespace

void CatchStops(void (*onStop)(int exitStatus)) {
  stopHandler = onStop;
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

void Write(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

bool WriteAtOnce(std::FILE* stream, std::string_view bytes) {
  if (std::fflush(stream) != 0) return false;
  const int fd = fileno(stream);
  for (std::string_view left = bytes; !left.empty();) {
    const ssize_t n = ::write(fd, left.data(), left.size());
    if (n > 0) {
      left.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // An output that does not block, its reader behind: it waits.
      pollfd out{fd, POLLOUT, 0};
      ::poll(&out, 1, -1);
    } else {
      // Half a record would make the whole stream unreadable for an undo:
      // a file is cut back to where the record began.
      const std::size_t written = bytes.size() - left.size();
      struct stat st;
      const off_t at = written > 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::lseek(fd, 0, SEEK_CUR) : -1;
      const off_t before = at - static_cast<off_t>(written);
      if (at >= 0 && before >= 0 && ::ftruncate(fd, before) == 0) ::lseek(fd, before, SEEK_SET);
      return false;
    }
  }
  return true;
}

std::error_code ReadWhole(const std::string& path, std::string& out) {
  errno = 0;
  std::FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (in == nullptr) return {errno != 0 ? errno : EIO, std::generic_category()};
  struct stat st;
  const bool known = ::fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode);
  // A folder opens, and only reading it fails.
  if (!ReadToEnd(in, out, known ? static_cast<std::size_t>(st.st_size) : 0))
    return {errno != 0 ? errno : EIO, std::generic_category()};
  return {};
}

std::string NameIn(const std::string& folder, const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string parent = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  struct stat a, b;
  if (::stat(parent.c_str(), &a) != 0 || ::stat(folder.c_str(), &b) != 0 || a.st_dev != b.st_dev ||
      a.st_ino != b.st_ino)
    return {};
  return path.substr(slash == std::string::npos ? 0 : slash + 1);
}

std::FILE* CreateNew(const std::string& path, bool& existed) {
  // O_EXCL also refuses a symbolic link, dangling or not: nothing is written through one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  existed = fd < 0 && errno == EEXIST;
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) ::close(fd);
  return file;
}
