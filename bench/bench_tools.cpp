// Helpers for cli_bench.sh, so that only the timed command runs in it.
//   bench_tools fixture PARENT FILES   prints the new folder
//   bench_tools plain-loop FOLDER      the plain C loop as a process of its own
//   bench_tools plain-undo FOLDER      the plain C loop of an undo of that loop
//   bench_tools peak-memory CMD...     runs CMD, prints its peak resident KiB
//   bench_tools measure CMD...         runs CMD, prints wall ms, CPU ms and peak resident KiB
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>

#include "bench_common.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "fixture") == 0) {
    std::puts(bench::MakeFixture(argv[2], std::atoi(argv[3])).c_str());
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "plain-loop") == 0) {
    std::printf("%d\n", bench::PlainLoop(argv[2]));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "plain-undo") == 0) {
    std::printf("%d\n", bench::PlainUndoLoop(argv[2]));
    return 0;
  }
  if (argc >= 3 && (std::strcmp(argv[1], "peak-memory") == 0 || std::strcmp(argv[1], "measure") == 0)) {
    const bool all = std::strcmp(argv[1], "measure") == 0;
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child == 0) {
      execvp(argv[2], argv + 2);
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return 2;
    clock_gettime(CLOCK_MONOTONIC, &end);
    const auto ms = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    const double wall =
        static_cast<double>(end.tv_sec - start.tv_sec) * 1e3 + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e6;
    if (all)
      std::printf("%.1f %.1f %ld\n",
                  wall,
                  ms(usage.ru_utime) + ms(usage.ru_stime), usage.ru_maxrss);
    else
      std::printf("%ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
  }
  std::fprintf(stderr,
               "usage: bench_tools fixture PARENT FILES | plain-loop FOLDER | plain-undo FOLDER | peak-memory CMD... | "
               "measure CMD...\n");
  return 2;
}
