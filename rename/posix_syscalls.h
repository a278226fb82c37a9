// The system calls the POSIX layer renames with, behind one seam so tests
// can make them fail the way a file system without some feature does, or
// stop a run dead at any one of them. Every call on the folder, its side
// folder and what a stopped run left goes through here, reads too: a
// state a stop can leave lies between two of these.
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
  int (*flock)(int, int);
  ssize_t (*read)(int, void*, size_t);
  ssize_t (*pread)(int, void*, size_t, off_t);
  ssize_t (*write)(int, const void*, size_t);
  int (*ftruncate)(int, off_t);
  int (*close)(int);
};

// The calls in use; tests swap entries and restore them.
PosixSyscalls& Syscalls();

}  // namespace nullvor
