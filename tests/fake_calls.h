// The seam's calls (rename/posix_syscalls.h) for one test: each goes on to
// the call the engine would have made unless the test puts a hook in its
// place, and the table as it was comes back when the object goes. Where a
// call acts, in the test's folder itself or elsewhere (a side folder the
// pass works through), InFolder tells by the descriptor's identity; which
// calls a test hooks, and what it makes of their arguments, is the test's.
// One at a time.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "posix_syscalls.h"

namespace nullvor::testing {

class FakeCalls {
  // First: the hooks below start as its calls.
  PosixSyscalls real_;

 public:
  explicit FakeCalls(const std::string& folder);
  ~FakeCalls() {
    Syscalls() = real_;
    current_ = nullptr;
  }
  FakeCalls(const FakeCalls&) = delete;
  FakeCalls& operator=(const FakeCalls&) = delete;

  // Whether `fd` is the test's folder itself.
  bool InFolder(int fd) const {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
  }
  // The calls as the engine makes them without the test.
  const PosixSyscalls& Real() const { return real_; }

  // The hooks; each starts as the real call.
  std::function<int(int, const char*, int, const char*, unsigned)> renameat2 = real_.renameat2;
  std::function<int(int, const char*, int, const char*, int)> linkat = real_.linkat;
  std::function<int(int, const char*, int)> unlinkat = real_.unlinkat;
  std::function<int(int, const char*, struct stat*, int)> fstatat = real_.fstatat;
  std::function<int(int, const char*, int, unsigned, struct statx*)> statx = real_.statx;
  std::function<int(int, const char*, mode_t)> mkdirat = real_.mkdirat;
  std::function<int(int, const char*, int, const char*)> renameat = real_.renameat;
  std::function<int(int, const char*, int, mode_t)> openat = real_.openat;
  std::function<dirent*(DIR*)> readdir = real_.readdir;
  std::function<int(int, int)> flock = real_.flock;
  std::function<ssize_t(int, void*, size_t)> read = real_.read;
  std::function<ssize_t(int, void*, size_t, off_t)> pread = real_.pread;
  std::function<ssize_t(int, const void*, size_t)> write = real_.write;
  std::function<int(int, off_t)> ftruncate = real_.ftruncate;
  std::function<int(int)> close = real_.close;

 private:
  template <auto Hook>
  friend struct Hooked;
  inline static FakeCalls* current_ = nullptr;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

template <auto Hook>
struct Hooked;
template <typename R, typename... A, std::function<R(A...)> FakeCalls::*Hook>
struct Hooked<Hook> {
  static R Call(A... a) { return (FakeCalls::current_->*Hook)(a...); }
};

inline FakeCalls::FakeCalls(const std::string& folder) : real_(Syscalls()) {
  struct stat st {};
  EXPECT_EQ(::stat(folder.c_str(), &st), 0) << folder;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  EXPECT_EQ(current_, nullptr) << "two FakeCalls at once";
  current_ = this;
  // clang-format off
  Syscalls() = {Hooked<&FakeCalls::renameat2>::Call, Hooked<&FakeCalls::linkat>::Call,
                Hooked<&FakeCalls::unlinkat>::Call,  Hooked<&FakeCalls::fstatat>::Call,
                Hooked<&FakeCalls::statx>::Call,     Hooked<&FakeCalls::mkdirat>::Call,
                Hooked<&FakeCalls::renameat>::Call,  Hooked<&FakeCalls::openat>::Call,
                Hooked<&FakeCalls::readdir>::Call,   Hooked<&FakeCalls::flock>::Call,
                Hooked<&FakeCalls::read>::Call,      Hooked<&FakeCalls::pread>::Call,
                Hooked<&FakeCalls::write>::Call,     Hooked<&FakeCalls::ftruncate>::Call,
                Hooked<&FakeCalls::close>::Call};
  // clang-format on
}

}  // namespace nullvor::testing
