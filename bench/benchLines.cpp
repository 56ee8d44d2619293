// Loading a large file through the line store, as the comparison thread does:
// every line in order (HasLine, Line, Info), with the C++ rules of the
// built-in set classifying comments and strings. The same reading done
// directly through the rule set, without the store and its loader thread,
// shows what the store itself costs. A last case walks the file once more
// after it was loaded, so that every chunk is read again from its saved start.
// The facts-only load (what the comparison itself reads) runs with and
// without the second thread of a split load.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "entries/entFactory.h"
#include "platform/xrStream.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleManager.h"
#include "text/textLines.h"

namespace {

namespace fs = std::filesystem;

// A generated C++ file of the given number of lines, written once per run.
class TBenchFile {
 public:
  explicit TBenchFile(int lines) {
    path_ = fs::temp_directory_path() /
            ("xr-bench-lines-" + std::to_string(::getpid()) + "-" + std::to_string(lines) + ".cpp");
    std::ofstream out(path_, std::ios::binary);
    for (int i = 0; i < lines; ++i) {
      const int n = i % 97;
      if (n == 40)
        out << "/* a block comment opened on line " << i << "\r\n";
      else if (n > 40 && n < 46)
        out << "   that runs on for a while " << i << "\r\n";
      else if (n == 46)
        out << "*/ int after" << i << " = 0;\r\n";
      else if (i % 11 == 0)
        out << "\r\n";
      else
        out << "\tfor (int index = 0; index < count" << i % 50 << "; ++index) total += \"v\"[index]; // n" << i
            << "\r\n";
    }
  }
  ~TBenchFile() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  std::string Path() const { return path_.string(); }
  std::uintmax_t Size() const { return fs::file_size(path_); }

 private:
  fs::path path_;
};

const TBenchFile& BenchFile(int lines) {
  static TBenchFile file(lines);  // one size per run
  return file;
}

std::unique_ptr<xr::TFreeForm1Rules> CppRules() {
  xr::TMemoryStream stream(xr::DefaultRulesBytes());
  xr::TRulesManager manager;
  manager.LoadFromStream(stream);
  auto rules = std::make_unique<xr::TFreeForm1Rules>();
  manager.Items(0).AssignTo(*rules);
  return rules;
}

void BM_LoadThroughStore(benchmark::State& state) {
  const TBenchFile& file = BenchFile(static_cast<int>(state.range(0)));
  xr::TEntryRef entry = xr::EntryFactory().FindEntry(file.Path());
  const auto rules = CppRules();
  xr::TFullLineList list;
  std::int64_t lines = 0;
  for (auto _ : state) {
    rules->BeginLoad(*entry, false);
    list.SetReader(rules.get());
    std::uint32_t sum = 0;
    int i = 0;
    for (; list.HasLine(i); ++i) {
      sum += list.Line(i)->ImportantLength;
      sum += list.Info(i).Hash;
    }
    benchmark::DoNotOptimize(sum);
    lines = i;
    list.Clear();
  }
  state.SetItemsProcessed(state.iterations() * lines);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.Size()));
}

void BM_ReadWithoutStore(benchmark::State& state) {
  const TBenchFile& file = BenchFile(static_cast<int>(state.range(0)));
  xr::TEntryRef entry = xr::EntryFactory().FindEntry(file.Path());
  const auto rules = CppRules();
  std::int64_t lines = 0;
  for (auto _ : state) {
    rules->BeginLoad(*entry, false);
    xr::TLineRecordPtr record;
    int maxWidth = 0;
    int weight = 0;
    std::uint32_t hash = 0;
    std::uint32_t sum = 0;
    lines = 0;
    while (rules->ReadLine(record, maxWidth, weight, hash, true)) {
      sum += record->ImportantLength + hash;
      ++lines;
    }
    benchmark::DoNotOptimize(sum);
    rules->EndLoad();
  }
  state.SetItemsProcessed(state.iterations() * lines);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.Size()));
}

// The second walk of a file larger than the resident limit: every chunk was
// dropped and is read again from its own saved position and state.
void BM_RereadEvictedChunks(benchmark::State& state) {
  const TBenchFile& file = BenchFile(static_cast<int>(state.range(0)));
  xr::TEntryRef entry = xr::EntryFactory().FindEntry(file.Path());
  const auto rules = CppRules();
  rules->BeginLoad(*entry, false);
  xr::TFullLineList list;
  list.SetReader(rules.get());
  int count = 0;
  while (list.HasLine(count)) ++count;
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (int i = 0; i < count; ++i) sum += list.Line(i)->ImportantLength;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * count);
  list.Clear();
}

// Every line's facts (HasLine, Info) and no records, as the comparison reads
// a side; range(1) 1 splits the load between two threads at half the file.
void BM_FactsThroughStore(benchmark::State& state) {
  const TBenchFile& file = BenchFile(static_cast<int>(state.range(0)));
  xr::TEntryRef entry = xr::EntryFactory().FindEntry(file.Path());
  const auto rules = CppRules();
  std::int64_t lines = 0;
  std::int64_t kept = 0;
  for (auto _ : state) {
    rules->BeginLoad(*entry, false);
    xr::TFullLineList list;
    list.SetSplitMode(state.range(1) != 0 ? xr::TSplitMode::Always : xr::TSplitMode::Never);
    list.SetReader(rules.get());
    std::uint32_t sum = 0;
    int i = 0;
    for (; list.HasLine(i); ++i) sum += list.Info(i).Hash;
    benchmark::DoNotOptimize(sum);
    lines = i;
    kept += list.SplitLinesKept();
    list.Clear();
  }
  // The share of the lines the second thread read and the store kept.
  state.counters["second_thread_share"] =
      static_cast<double>(kept) / static_cast<double>(std::max<std::int64_t>(1, state.iterations() * lines));
  state.SetItemsProcessed(state.iterations() * lines);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.Size()));
}

BENCHMARK(BM_LoadThroughStore)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadWithoutStore)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RereadEvictedChunks)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FactsThroughStore)
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
