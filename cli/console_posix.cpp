#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <vector>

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

std::error_code ReadInPieces(const std::string& path, const std::function<bool(std::string_view)>& piece) {
  const int fd = path == "-" ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {errno, std::generic_category()};
  std::vector<char> buffer(std::size_t{256} * 1024);
  std::error_code ec;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    // A folder opens, and only reading it fails.
    if (n < 0) ec = {errno, std::generic_category()};
    if (n <= 0 || !piece(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) break;
  }
  if (fd != 0) ::close(fd);
  return ec;
}

namespace {

// Whether the file system of `fd` keeps a mapping's stores in the kernel's
// own cache of the file, so that they are the file's at once: not where
// writes go on to a server or a daemon (NFS, SMB, FUSE shares), which
// a mapping reaches only once the kernel writes back, and which may read
// past that cache or refuse to write back at all (gvfs does both).
bool MapsFiles(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x65735546:  // FUSE
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x01021997:  // 9P
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
      return false;
    default:
      return true;
  }
}

class PosixMappedFile final : public MappedFile {
 public:
  PosixMappedFile(int fd, bool mapped) : fd_(fd), mapped_(mapped) {}
  ~PosixMappedFile() override {
    if (fd_ >= 0) Close(size_);
  }

  std::error_code Reserve(std::size_t size) override {
    if (size <= reserved_) return {};
    const auto rounded = [size](std::size_t step) { return (size + step - 1) / step * step; };
    std::size_t want = rounded(std::size_t{1} << 20);
    if (!mapped_) {
      // Written as stored, so the file grows as it is written, and a full
      // disk fails the write of a rename's names, before the rename.
      copy_.resize(want, '\0');
      data_ = copy_.data();
      reserved_ = want;
      return {};
    }
    // A MiB at a time, so that room is asked of the file system seldom; on
    // a disk with less, what is needed, a page at a time. Blocks given now,
    // so that a full disk says so here rather than by SIGBUS when a store
    // lands on a page it has no block for.
    int e = ::posix_fallocate(fd_, static_cast<off_t>(reserved_), static_cast<off_t>(want - reserved_));
    if (e == ENOSPC) {
      want = rounded(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)));
      e = ::posix_fallocate(fd_, static_cast<off_t>(reserved_), static_cast<off_t>(want - reserved_));
    }
    if (e != 0) return {e, std::generic_category()};
    void* at = data_ == nullptr ? ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0)
                                : ::mremap(data_, reserved_, want, MREMAP_MAYMOVE);
    if (at == MAP_FAILED) return {errno, std::generic_category()};
    data_ = static_cast<char*>(at);
#ifdef MADV_POPULATE_WRITE
    // The new pages made now in one call, not by a fault at the first
    // store into each; where the kernel cannot, the faults do it.
    ::madvise(data_ + reserved_, want - reserved_, MADV_POPULATE_WRITE);
#endif
    reserved_ = want;
    return {};
  }
  char* Data() override { return data_; }

  std::error_code Written(std::size_t at, std::size_t size) override {
    if (mapped_) return {};
    for (std::size_t done = 0; done < size;) {
      const ssize_t n = ::pwrite(fd_, data_ + at + done, size - done, static_cast<off_t>(at + done));
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      const std::error_code ec{n < 0 ? errno : EIO, std::generic_category()};
      // What part of it came out is cut off again; then the file ends
      // where its records do.
      [[maybe_unused]] const int cut = ::ftruncate(fd_, static_cast<off_t>(at));
      return ec;
    }
    return {};
  }

  std::error_code Close(std::size_t size) override {
    std::error_code ec;
    size_ = size;
    const auto failed = [&ec] {
      if (!ec) ec = {errno, std::generic_category()};
    };
    if (mapped_ && data_ != nullptr) {
      // The pages written back now, so that a write the disk refuses is told.
      if (::msync(data_, reserved_, MS_SYNC) != 0) failed();
      if (::munmap(data_, reserved_) != 0) failed();
      if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) failed();
    }
    data_ = nullptr;
    if (::close(fd_) != 0) failed();
    fd_ = -1;
    return ec;
  }

 private:
  int fd_;
  const bool mapped_;
  char* data_ = nullptr;
  std::size_t reserved_ = 0, size_ = 0;
  std::string copy_;  // where the file is not mapped
};

}  // namespace

std::unique_ptr<MappedFile> MappedFile::Create(const std::string& path, bool& existed, std::error_code& ec) {
  // O_EXCL also refuses a symbolic link, dangling or not: nothing is written through one.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  existed = fd < 0 && errno == EEXIST;
  if (fd < 0) return ec = {errno, std::generic_category()}, nullptr;
  auto file = std::make_unique<PosixMappedFile>(fd, MapsFiles(fd));
  if ((ec = file->Reserve(1))) {
    // Only the file made here goes, not one another program put at its name since.
    struct stat made, there;
    const bool same = ::fstat(fd, &made) == 0 && ::lstat(path.c_str(), &there) == 0 && made.st_dev == there.st_dev &&
                      made.st_ino == there.st_ino;
    file->Close(0);
    if (same) ::unlink(path.c_str());
    return nullptr;
  }
  return file;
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
