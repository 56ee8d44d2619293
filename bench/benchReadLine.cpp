// Classifying lines, as every line of every loaded file is: the built-in
// "C/C++ Source" rules (delimiters, whitespace) over generated C code, and
// "Everything Else" (blank lines only) over plain prose. Lines per second
// include decoding, classification, the record, the hash and the weight.
// The files are ASCII, so the lines are classified from their bytes; the
// "Decoded" variants decode every line to UTF-16 first, as other code pages
// and non-ASCII UTF-8 lines are.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "entries/entFactory.h"
#include "platform/xrStream.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleManager.h"

namespace {

namespace fs = std::filesystem;

// Repeats a 12-line C pattern with LF endings. It covers a block comment spanning two lines, a
// line comment, a string with escaped quotes, "//" inside a string and a blank line. For 200000
// lines that is 16666 full repetitions plus the first 8 lines.
std::string CSource(std::size_t lines) {
  const char* const pattern[] = {
      "/* Copies the values that pass the filter.",
      "   Returns how many there were. */",
      "static int copy_matching(const struct item* items, int count, struct item* out) {",
      "\tint found = 0;  // so far",
      "\tfor (int i = 0; i < count; ++i) {",
      "\t\tif (items[i].flags & FLAG_KEEP && strcmp(items[i].name, \"skip \\\"me\\\"\") != 0)",
      "\t\t\tout[found++] = items[i];",
      "\t}",
      "\tprintf(\"%d of %d // kept\\n\", found, count);  /* report */",
      "\treturn found;",
      "}",
      "",
  };
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) text.append(pattern[i % 12]).append("\n");
  return text;
}

// Repeats four lines with CRLF endings, so every fourth line is blank.
std::string Prose(std::size_t lines) {
  const char* const pattern[] = {
      "It was the best of times, it was the worst of times, it was the age of wisdom,",
      "it was the age of foolishness, it was the epoch of belief, it was the epoch of",
      "incredulity, it was the season of Light, it was the season of Darkness.",
      "",
  };
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) text.append(pattern[i % 4]).append("\r\n");
  return text;
}

// Copies every rule set whose name matches, so the last match wins. If none matches, the rules
// stay default-constructed.
std::unique_ptr<xr::TFreeForm1Rules> BuiltIn(const std::string& name) {
  xr::TMemoryStream stream(xr::DefaultRulesBytes());
  xr::TRulesManager manager;
  manager.LoadFromStream(stream);
  auto rules = std::make_unique<xr::TFreeForm1Rules>();
  for (int i = 0; i < manager.Count(); ++i)
    if (manager.Items(i).GetName() == name) manager.Items(i).AssignTo(*rules);
  return rules;
}

// Writes the text to a temporary file named by process id. Each iteration then reads it to the
// end: BeginLoad, ReadLine until it returns false, then EndLoad.
void ReadLines(benchmark::State& state, const std::string& rulesName, const std::string& text, bool fromBytes = true) {
  const fs::path file = fs::temp_directory_path() / ("xr-bench-readline-" + std::to_string(getpid()) + ".txt");
  std::ofstream(file, std::ios::binary) << text;
  auto rules = BuiltIn(rulesName);
  // True classifies ASCII lines from their bytes; false makes every line decode to UTF-16 first.
  rules->ReadFromBytes = fromBytes;
  xr::TEntryRef entry = xr::EntryFactory().FindEntry(file.string());
  // Never reset between iterations, so the rate counter divides the lines of all iterations by the
  // total time, giving lines per second.
  std::int64_t lines = 0;
  for (auto _ : state) {
    rules->BeginLoad(*entry, false);
    xr::TLineRecordPtr record;
    int width = 0, weight = 0;
    std::uint32_t hash = 0;
    while (rules->ReadLine(record, width, weight, hash, true)) {
      benchmark::DoNotOptimize(hash);
      ++lines;
    }
    rules->EndLoad();
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
  // Bytes per iteration are the whole text, so throughput includes line endings.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  entry = nullptr;
  fs::remove(file);
}

// C source through the "C/C++ Source" rules, read from bytes by default.
void BM_ReadLineCpp(benchmark::State& state) {
  ReadLines(state, "C/C++ Source", CSource(static_cast<std::size_t>(state.range(0))));
}
void BM_ReadLinePlainText(benchmark::State& state) {
  ReadLines(state, "Everything Else", Prose(static_cast<std::size_t>(state.range(0))));
}

// The same inputs as the two cases above, with fromBytes false, so every line is decoded before it
// is classified.
void BM_ReadLineCppDecoded(benchmark::State& state) {
  ReadLines(state, "C/C++ Source", CSource(static_cast<std::size_t>(state.range(0))), false);
}
void BM_ReadLinePlainTextDecoded(benchmark::State& state) {
  ReadLines(state, "Everything Else", Prose(static_cast<std::size_t>(state.range(0))), false);
}

// Each case reads 200000 lines per iteration.
BENCHMARK(BM_ReadLineCpp)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLinePlainText)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLineCppDecoded)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLinePlainTextDecoded)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
