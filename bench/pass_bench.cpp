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

#include "bench_common.h"
#include "renaming_pass.h"

namespace {

using bench::kDigits;
using bench::MakeFixture;
using bench::PlainLoop;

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
