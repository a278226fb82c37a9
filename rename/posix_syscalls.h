// The system calls the POSIX layer renames with, behind one seam so tests
// can make them fail the way a file system without some feature does.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace nullvor {

struct PosixSyscalls {
  int (*renameat2)(int, const char*, int, const char*, unsigned);
  int (*linkat)(int, const char*, int, const char*, int);
  int (*unlinkat)(int, const char*, int);
  int (*fstatat)(int, const char*, struct stat*, int);
  int (*statx)(int, const char*, int, unsigned, struct statx*);
  int (*mkdirat)(int, const char*, mode_t);
  int (*renameat)(int, const char*, int, const char*);
  int (*openat)(int, const char*, int, mode_t);
  struct dirent* (*readdir)(DIR*);
};

// The calls in use; tests swap entries and restore them.
PosixSyscalls& Syscalls();

}  // namespace nullvor
