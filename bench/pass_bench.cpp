// The whole pass against a plain C loop of the same system calls (list
// once, one renameat2 per name), on a fresh folder of files each round.
//
//   pass_bench [FILES] [ROUNDS] [PARENT]   defaults: 100000 7 /dev/shm
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "renaming_pass.h"

namespace {

constexpr int kDigits = 6;

std::string MakeFixture(const std::string& parent, int files) {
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

// What a person would write by hand in C: no report, no checks beyond the
// name's shape.
int PlainLoop(const char* path) {
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fdopendir(dup(fd));
  char** names = nullptr;
  size_t count = 0, cap = 0;
  for (struct dirent* e; (e = readdir(d));) {
    if (e->d_type == DT_DIR) continue;
    if (count == cap) names = static_cast<char**>(realloc(names, (cap = cap ? 2 * cap : 1024) * sizeof *names));
    names[count++] = strdup(e->d_name);
  }
  closedir(d);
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

double CpuMs() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? atoi(argv[1]) : 100000;
  const int rounds = argc > 2 ? atoi(argv[2]) : 7;
  const std::string parent = argc > 3 ? argv[3] : "/dev/shm";
  using Clock = std::chrono::steady_clock;
  std::vector<double> passTimes, loopTimes, passCpu, loopCpu;
  size_t expected = 0;  // names already kDigits long keep theirs
  for (int i = 1; i <= files; ++i) expected += std::to_string(i).size() < kDigits;

  for (int r = 0; r < rounds; ++r) {
    // Alternate the order so neither side always runs on a warmer cache.
    for (int side = 0; side < 2; ++side) {
      const bool pass = (side + r) % 2 == 0;
      const std::string dir = MakeFixture(parent, files);
      const double cpuStart = CpuMs();
      const auto start = Clock::now();
      size_t renamed = 0;
      if (pass) renamed = nullvor::RunPass(dir, kDigits).Renamed;
      else renamed = static_cast<size_t>(PlainLoop(dir.c_str()));
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      (pass ? passTimes : loopTimes).push_back(ms);
      (pass ? passCpu : loopCpu).push_back(CpuMs() - cpuStart);
      if (renamed != expected) {
        fprintf(stderr, "round %d: %zu renamed, %zu expected\n", r, renamed, expected);
        return 1;
      }
      std::filesystem::remove_all(dir);
    }
  }
  const double p = Median(passTimes), l = Median(loopTimes);
  const double pc = Median(passCpu), lc = Median(loopCpu);
  printf("files %d, digits %d, rounds %d, folder under %s; medians\n", files, kDigits, rounds,
         parent.c_str());
  printf("               wall ms    cpu ms\n");
  printf("plain C loop  %8.1f  %8.1f\n", l, lc);
  printf("nullvor pass  %8.1f  %8.1f\n", p, pc);
  printf("pass / loop   %8.3f  %8.3f\n", p / l, pc / lc);
  return 0;
}
