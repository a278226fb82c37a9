// Helpers for cli_bench.sh, so that only the timed command runs in it.
//   bench_tools fixture PARENT FILES   prints the new folder
//   bench_tools plain-loop FOLDER      the plain C loop as a process of its own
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
  std::fprintf(stderr, "usage: bench_tools fixture PARENT FILES | plain-loop FOLDER\n");
  return 2;
}
