// Name analysis alone, per name: the work the pass adds to each system call.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "name_analysis.h"

namespace {

// A thousand names whose numbers have one to three digits, then one name without parentheses, one
// with two pairs and one with a letter in them.
std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back("Datei (" + std::to_string(i) + ").dat");
  names.push_back("IMG_20240101_120000.jpg");
  names.push_back("Foto (1) Kopie (2).jpg");
  names.push_back("Bild (a).png");
  return names;
}

void BM_SplitAndTest(benchmark::State& state) {
  const auto names = Names();
  for (auto _ : state) {
    for (const auto& n : names) {
      const auto parts = nullvor::SplitName(n);
      // The result is handed to DoNotOptimize so that the compiler cannot drop the calls as
      // unused.
      benchmark::DoNotOptimize(nullvor::IsIntegerText(parts.NumberText));
    }
  }
  // One iteration covers all 1003 names, so the rate counts names, not passes.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_SplitAndTest);

void BM_PaddedName(benchmark::State& state) {
  const auto names = Names();
  for (auto _ : state) {
    // Width 6 exceeds each number here.
    for (const auto& n : names) benchmark::DoNotOptimize(nullvor::PaddedName(n, 6));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_PaddedName);

}  // namespace
