// Helpers for cli_bench.sh, so that only the timed command runs in it.
//   bench_tools fixture PARENT FILES   prints the new folder
//   bench_tools plain-loop FOLDER      the plain C loop as a process of its own
//   bench_tools peak-memory CMD...     runs CMD, prints its peak resident KiB
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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
  if (argc >= 3 && std::strcmp(argv[1], "peak-memory") == 0) {
    const pid_t child = fork();
    if (child == 0) {
      execvp(argv[2], argv + 2);
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) return 2;
    std::printf("%ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
  }
  std::fprintf(stderr, "usage: bench_tools fixture PARENT FILES | plain-loop FOLDER | peak-memory CMD...\n");
  return 2;
}
