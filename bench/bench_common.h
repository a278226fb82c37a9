// What the benchmarks share: a fresh folder of files named like
// "Datei (N).dat", and the plain C loop they are measured against.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace bench {

constexpr int kDigits = 6;

inline std::string MakeFixture(const std::string& parent, int files) {
  std::string dir = parent + "/nullvor-bench-XXXXXX";
  if (!mkdtemp(dir.data())) {
    perror("mkdtemp");
    exit(1);
  }
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  char name[64];
  for (int i = 1; i <= files; ++i) {
    snprintf(name, sizeof name, "Datei (%d).dat", i);
    const int f = openat(fd, name, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (f < 0) {
      perror("openat");
      exit(1);
    }
    close(f);
  }
  close(fd);
  return dir;
}

// The folder's names but its folders', read whole first, as a loop that
// renames would.
inline char** ListedNames(int fd, size_t& count) {
  DIR* d = fdopendir(dup(fd));
  char** names = nullptr;
  size_t cap = 0;
  for (struct dirent* e; (e = readdir(d));) {
    if (e->d_type == DT_DIR) continue;
    if (count == cap) names = static_cast<char**>(realloc(names, (cap = cap ? 2 * cap : 1024) * sizeof *names));
    names[count++] = strdup(e->d_name);
  }
  closedir(d);
  return names;
}

// What a person would write by hand in C: no report, no checks beyond the
// name's shape.
inline int PlainLoop(const char* path) {
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t count = 0;
  char** names = ListedNames(fd, count);
  int renamed = 0;
  char target[512];
  for (size_t i = 0; i < count; ++i) {
    const char* n = names[i];
    const char* close = strrchr(n, ')');
    const char* open = close;
    while (open && open > n && open[-1] != '(') --open;
    if (close && open > n) {
      const size_t len = static_cast<size_t>(close - open);
      if (len > 0 && len < kDigits && strspn(open, "0123456789") == len) {
        const size_t head = static_cast<size_t>(open - n), zeros = kDigits - len;
        memcpy(target, n, head);
        memset(target + head, '0', zeros);
        strcpy(target + head + zeros, open);
        if (renameat2(fd, n, fd, target, RENAME_NOREPLACE) == 0) ++renamed;
      }
    }
    free(names[i]);
  }
  free(names);
  close(fd);
  return renamed;
}

// The plain loop of an undo of such a pass: list the folder, and rename
// each padded name back, leading zeros taken off its number.
inline int PlainUndoLoop(const char* path) {
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t count = 0;
  char** names = ListedNames(fd, count);
  int renamed = 0;
  char target[512];
  for (size_t i = 0; i < count; ++i) {
    const char* n = names[i];
    const char* open = strrchr(n, '(');
    if (open && open[1] == '0') {
      const size_t head = static_cast<size_t>(open + 1 - n);
      const char* digits = open + 1;
      while (digits[0] == '0' && digits[1] >= '0' && digits[1] <= '9') ++digits;
      memcpy(target, n, head);
      strcpy(target + head, digits);
      if (renameat2(fd, n, fd, target, RENAME_NOREPLACE) == 0) ++renamed;
    }
    free(names[i]);
  }
  free(names);
  close(fd);
  return renamed;
}

}  // namespace bench
