// Aligning two files with the standard method (TSmartSync) and the alternate
// one (TQuickSync), as the comparison thread does once both stores have
// loaded: generated C files read through the built-in C/C++ rules (skew 2400,
// similar lines aligned), so hashes, weights and histograms are the real
// ones. The pairs range from the common cases (identical files, few changes
// in a long file) to the worst ones for the windows: changes too close
// together for any run to end a window early, files without a common line, a
// shuffled file, and files full of blank lines and braces.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compare/textSync.h"
#include "entries/entFactory.h"
#include "platform/xrStream.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleManager.h"
#include "text/textLines.h"

namespace {

namespace fs = std::filesystem;
using TLines = std::vector<std::string>;

std::string Statement(std::mt19937& random, int i) {
  switch (random() % 6) {
    case 0: return "\tint v" + std::to_string(i) + " = compute(" + std::to_string(random() % 1000) + ");";
    case 1: return "\tif (count" + std::to_string(random() % 50) + " > limit) return error" + std::to_string(i) + ";";
    case 2: return "\ttotal += table[" + std::to_string(i) + "] * factor; // scale";
    case 3: return "\tprintf(\"value %d\\n\", v" + std::to_string(i) + ");";
    case 4: return "\tfor (int k = 0; k < n" + std::to_string(i % 97) + "; ++k) sum += data[k];";
    default: return "\tresult_" + std::to_string(i) + " = call(a, b, " + std::to_string(random() % 100) + ");";
  }
}

TLines Source(std::mt19937& random, int count, int from = 0) {
  TLines lines;
  for (int i = from; i < from + count; ++i) lines.push_back(Statement(random, i));
  return lines;
}

// Code where a third of the lines are blank lines and braces.
TLines BlockySource(std::mt19937& random, int count) {
  TLines lines;
  for (int i = 0; i < count; ++i) {
    const auto kind = random() % 9;
    if (kind == 0)
      lines.push_back("");
    else if (kind == 1)
      lines.push_back("\t{");
    else if (kind == 2)
      lines.push_back("\t}");
    else
      lines.push_back(Statement(random, i));
  }
  return lines;
}

// Edits every `every` lines on average: changed, inserted and deleted lines.
TLines Edited(const TLines& text, std::mt19937& random, int every) {
  TLines lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (random() % static_cast<unsigned>(every) != 0) {
      lines.push_back(text[i]);
      continue;
    }
    switch (random() % 3) {
      case 0: lines.push_back(text[i] + " // changed"); break;
      case 1:
        lines.push_back("\tinserted(" + std::to_string(i) + ");");
        lines.push_back(text[i]);
        break;
      default: break;  // deleted
    }
  }
  return lines;
}

struct TPair {
  TLines Left;
  TLines Right;
};

TPair MakePair(int kind) {
  std::mt19937 random(1234u + static_cast<unsigned>(kind));
  switch (kind) {
    case 0: {  // few changes in a long file
      TPair pair{Source(random, 200000), {}};
      pair.Right = Edited(pair.Left, random, 10000);
      return pair;
    }
    case 1: {  // a change every 40 lines
      TPair pair{Source(random, 50000), {}};
      pair.Right = Edited(pair.Left, random, 40);
      return pair;
    }
    case 2:  // no common line
      return {Source(random, 10000), Source(random, 10000, 10000)};
    case 3: {  // the same lines shuffled
      TPair pair{Source(random, 10000), {}};
      pair.Right = pair.Left;
      std::shuffle(pair.Right.begin(), pair.Right.end(), random);
      return pair;
    }
    case 4: {  // blank lines and braces, a change every 200 lines
      TPair pair{BlockySource(random, 50000), {}};
      pair.Right = Edited(pair.Left, random, 200);
      return pair;
    }
    case 5: {  // identical, every line still in memory
      TPair pair{Source(random, 30000), {}};
      pair.Right = pair.Left;
      return pair;
    }
    default: {  // identical, most lines read again from the file
      TPair pair{Source(random, 200000), {}};
      pair.Right = pair.Left;
      return pair;
    }
  }
}

const char* const kKindNames[] = {
    "few changes, 200k lines", "a change every 40 lines, 50k lines", "no common line, 10k lines",
    "shuffled, 10k lines",     "blank lines and braces, 50k lines",  "identical, 30k lines",
    "identical, 200k lines"};

std::unique_ptr<xr::TFreeForm1Rules> CppRules() {
  xr::TMemoryStream stream(xr::DefaultRulesBytes());
  xr::TRulesManager manager;
  manager.LoadFromStream(stream);
  auto rules = std::make_unique<xr::TFreeForm1Rules>();
  manager.Items(0).AssignTo(*rules);
  return rules;
}

// One side: its file, its rules and its store, loaded completely.
class TSide {
 public:
  TSide(const TLines& lines, const std::string& name) {
    path_ = fs::temp_directory_path() / ("xr-bench-sync-" + std::to_string(::getpid()) + "-" + name + ".c");
    {
      std::ofstream out(path_, std::ios::binary);
      for (const std::string& line : lines) out << line << "\r\n";
    }
    rules_ = CppRules();
    entry_ = xr::EntryFactory().FindEntry(path_.string());
    rules_->BeginLoad(*entry_, false);
    list_.SetReader(rules_.get());
    list_.HasLine(std::numeric_limits<int>::max() - 1);
  }
  ~TSide() {
    list_.Clear();
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  TSide(const TSide&) = delete;
  TSide& operator=(const TSide&) = delete;

  xr::TFullLineList& List() { return list_; }
  const xr::TFreeForm1Rules& Rules() const { return *rules_; }

 private:
  fs::path path_;
  std::unique_ptr<xr::TFreeForm1Rules> rules_;
  xr::TEntryRef entry_;
  xr::TFullLineList list_;
};

struct TLoadedPair {
  std::unique_ptr<TSide> Left;
  std::unique_ptr<TSide> Right;
};

// Each pair is generated and loaded once per run.
TLoadedPair& Loaded(int kind) {
  // The factory's own static is made first, so it outlives the entries here.
  xr::EntryFactory();
  static std::map<int, TLoadedPair> pairs;
  auto found = pairs.find(kind);
  if (found != pairs.end()) return found->second;
  const TPair text = MakePair(kind);
  TLoadedPair& pair = pairs[kind];
  pair.Left = std::make_unique<TSide>(text.Left, std::to_string(kind) + "-left");
  pair.Right = std::make_unique<TSide>(text.Right, std::to_string(kind) + "-right");
  return pair;
}

template <class TSync>
void BM_Align(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  TLoadedPair& pair = Loaded(kind);
  xr::TFullLineList& left = pair.Left->List();
  xr::TFullLineList& right = pair.Right->List();
  const xr::TFreeForm1Rules& rules = pair.Left->Rules();
  std::int64_t rows = 0;
  for (auto _ : state) {
    TSync sync;
    sync.OnRows = [&rows](xr::TTextSync&, int, int count, int) { rows += count; };
    sync.Execute({left, 0, left.Count() - 1}, {right, 0, right.Count() - 1},
                 {rules.NoAlignMismatches != 0, rules.GetNoCloseness(), rules.GetSkew()});
  }
  benchmark::DoNotOptimize(rows);
  state.SetLabel(kKindNames[kind]);
  state.SetItemsProcessed(state.iterations() * (left.Count() + right.Count()));
}

BENCHMARK_TEMPLATE(BM_Align, xr::TSmartSync)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Align, xr::TQuickSync)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

// The same with the ends not known yet, as for files still loading when the
// comparison starts: windows then resume right after their last run.
void BM_SmartOpenEnded(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  TLoadedPair& pair = Loaded(kind);
  xr::TFullLineList& left = pair.Left->List();
  xr::TFullLineList& right = pair.Right->List();
  const xr::TFreeForm1Rules& rules = pair.Left->Rules();
  std::int64_t rows = 0;
  for (auto _ : state) {
    xr::TSmartSync sync;
    sync.OnRows = [&rows](xr::TTextSync&, int, int count, int) { rows += count; };
    sync.Execute({left}, {right}, {rules.NoAlignMismatches != 0, rules.GetNoCloseness(), rules.GetSkew()});
  }
  benchmark::DoNotOptimize(rows);
  state.SetLabel(kKindNames[kind]);
  state.SetItemsProcessed(state.iterations() * (left.Count() + right.Count()));
}

BENCHMARK(BM_SmartOpenEnded)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

}  // namespace
