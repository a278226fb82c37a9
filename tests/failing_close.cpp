// Preloaded into nullvor-cli: the close of the one file NULLVOR_FAIL_CLOSE
// names fails, as on a file system that writes back only then and finds
// the server refusing (NFS, FUSE file systems that cache writes); no file
// system here can be made to do so on demand.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int close(int fd) {
  static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "close"));
  const char* failing = std::getenv("NULLVOR_FAIL_CLOSE");
  bool that = false;
  if (failing != nullptr) {
    char path[PATH_MAX];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
    that = n > 0 && std::string(path, static_cast<std::size_t>(n)) == failing;
  }
  const int closed = real(fd);
  if (that && closed == 0) return errno = EIO, -1;
  return closed;
}
