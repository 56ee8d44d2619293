// Decoding files into lines, as the loader does for every compared file:
// a few MB of source-like text in UTF-8 (with some non-ASCII) and in
// windows-1252 (through ICU), and the same text as UTF-16.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/xrStream.h"
#include "text/textConvert.h"
#include "text/textParser.h"

namespace {

std::u16string SourceText(std::size_t bytes) {
  const char16_t* const lines[] = {
      u"    for (int index = 0; index < count; ++index) total += values[index];",
      u"    // R\u00e9sum\u00e9 of the na\u00efve approach: \u00fcber-simple, 5 \u20ac.",
      u"",
      u"  if (caf\u00e9.IsOpen()) return Stra\u00dfe::Find(name, \u00a7 7);",
      u"}",
  };
  std::u16string text;
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    text += lines[i % 5];
    text += u"\r\n";
  }
  return text;
}

void Decode(benchmark::State& state, int codePage) {
  const std::string bytes = xr::ToCodePage(SourceText(static_cast<std::size_t>(state.range(0))), codePage);
  std::u16string line;
  std::size_t lines = 0;
  for (auto _ : state) {
    auto parser = xr::CreateStreamParser(std::make_unique<xr::TMemoryStream>(bytes.data(), bytes.size()), codePage);
    xr::TLineEnd end;
    lines = 0;
    while (parser->ReadLine(line, 4096, end)) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  state.counters["lines"] = static_cast<double>(lines);
}

void BM_DecodeUtf8(benchmark::State& state) { Decode(state, xr::cpUtf8); }
void BM_Decode1252(benchmark::State& state) { Decode(state, 1252); }
void BM_DecodeUtf16(benchmark::State& state) { Decode(state, xr::cpUtf16LE); }

BENCHMARK(BM_DecodeUtf8)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode1252)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUtf16)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
