// A run stopped dead, as by kill -9, at one of the calls of the seam: the
// calls before were made, that one and every later one are not, nothing
// is cleaned up. For a child process of the test, which StopAt turns into
// such a run.
#pragma once

#include <unistd.h>

#include "posix_syscalls.h"

namespace nullvor::testing {

namespace stopping {
inline PosixSyscalls unstopped;
inline int stopAt = 0, callsMade = 0;
inline void Count() {
  if (++callsMade == stopAt) ::_exit(9);
}
template <auto Member>
struct Stopping;
template <typename R, typename... A, R (*PosixSyscalls::*Member)(A...)>
struct Stopping<Member> {
  static R Call(A... a) {
    Count();
    return (unstopped.*Member)(a...);
  }
};
}  // namespace stopping

// From now on this process stops dead at its `call`-th call of the seam,
// counted from 1, whatever the calls in use do otherwise.
inline void StopAt(int call) {
  using namespace stopping;
  unstopped = Syscalls();
  stopAt = call;
  callsMade = 0;
  // clang-format off
  Syscalls() = {Stopping<&PosixSyscalls::renameat2>::Call, Stopping<&PosixSyscalls::linkat>::Call,
                Stopping<&PosixSyscalls::unlinkat>::Call,  Stopping<&PosixSyscalls::fstatat>::Call,
                Stopping<&PosixSyscalls::statx>::Call,     Stopping<&PosixSyscalls::mkdirat>::Call,
                Stopping<&PosixSyscalls::renameat>::Call,  Stopping<&PosixSyscalls::openat>::Call,
                Stopping<&PosixSyscalls::readdir>::Call,   Stopping<&PosixSyscalls::flock>::Call,
                Stopping<&PosixSyscalls::read>::Call,      Stopping<&PosixSyscalls::pread>::Call,
                Stopping<&PosixSyscalls::write>::Call,     Stopping<&PosixSyscalls::ftruncate>::Call,
                Stopping<&PosixSyscalls::close>::Call};
  // clang-format on
}

}  // namespace nullvor::testing
