// The difference algorithm on line hashes, as the alternate alignment uses it:
// long files with a few scattered changes (the common case) and files that
// differ throughout (the expensive one).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "compare/textDiff.h"

namespace {

// Random 32-bit values rarely repeat, so each one stands for a distinct line hash.
std::vector<std::uint32_t> RandomLines(std::size_t n, std::mt19937& rng) {
  std::vector<std::uint32_t> lines(n);
  for (auto& line : lines) line = rng();
  return lines;
}

void BM_FewChanges(benchmark::State& state) {
  // A fixed seed gives the same a and b on every run, so timings can be compared between runs.
  std::mt19937 rng(1);
  const auto a = RandomLines(static_cast<std::size_t>(state.range(0)), rng);
  auto b = a;
  // For 10'000 lines this replaces indices 0, 997, …, 9970, which is 11 changes.
  for (std::size_t i = 0; i < b.size(); i += 997) b[i] = rng();
  // The TDiff is made outside the loop, so the timed part is Execute alone.
  xr::TDiff<std::uint32_t> diff;
  for (auto _ : state) {
    diff.Execute(a.data(), static_cast<std::int32_t>(a.size()), b.data(), static_cast<std::int32_t>(b.size()));
    // Passing ChangeCount to DoNotOptimize keeps the result in use, so the call cannot be dropped.
    benchmark::DoNotOptimize(diff.ChangeCount());
  }
  // One item is one line of one side per iteration.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FewChanges)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_ManyChanges(benchmark::State& state) {
  std::mt19937 rng(2);
  const auto a = RandomLines(static_cast<std::size_t>(state.range(0)), rng);
  auto b = a;
  // Every tenth line changes, so 10'000 lines carry 1'000 changes.
  for (std::size_t i = 0; i < b.size(); i += 10) b[i] = rng();
  xr::TDiff<std::uint32_t> diff;
  for (auto _ : state) {
    diff.Execute(a.data(), static_cast<std::int32_t>(a.size()), b.data(), static_cast<std::int32_t>(b.size()));
    benchmark::DoNotOptimize(diff.ChangeCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ManyChanges)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Two fixed source lines, compared character by character with TDiff on char16_t; the size is
// fixed, so there is no Arg.
void BM_Characters(benchmark::State& state) {
  const std::u16string a = u"    for (int index = 0; index < count; ++index) total += values[index];";
  const std::u16string b = u"    for (std::size_t i = 0; i < values.size(); ++i) sum += values[i] * weight;";
  xr::TDiff<char16_t> diff;
  for (auto _ : state) {
    diff.Execute(a.data(), static_cast<std::int32_t>(a.size()), b.data(), static_cast<std::int32_t>(b.size()));
    benchmark::DoNotOptimize(diff.ChangeCount());
  }
}
BENCHMARK(BM_Characters);

}  // namespace
