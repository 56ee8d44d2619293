// Character differences of one display row, as painting a row computes them:
// a typical source line with a small change, its comment changed only, lines
// that have nothing in common after a short prefix, the largest rests the
// alignment table takes (300 characters a side), and long lines that go to
// the difference algorithm.
#include <benchmark/benchmark.h>

#include <string>

#include "compare/textLineComp.h"
#include "rules/ruleBase.h"
#include "text/textSegments.h"

namespace {

// A record whose text from `commentAt` on is unimportant (a trailing comment).
xr::TLineRecordPtr Record(const std::u16string& text, std::size_t commentAt = std::u16string::npos) {
  const std::size_t important = std::min(commentAt, text.size());
  const std::size_t comment = text.size() - important;
  const bool hasRun = important > 0;
  auto record = xr::AllocateLineRecord(static_cast<std::uint16_t>(important),
                                       static_cast<std::uint16_t>(comment + (hasRun ? 2 : 0)));
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(important), record->Important());
  char16_t* layout = record->Layout();
  if (hasRun) {
    *layout++ = 0xFFFF;
    *layout++ = static_cast<char16_t>(important);
  }
  std::copy(text.begin() + static_cast<std::ptrdiff_t>(important), text.end(), layout);
  return record;
}

void Run(benchmark::State& state, const xr::TLineRecord& left, const xr::TLineRecord& right,
         xr::TLineComparisonType mode = xr::lcStandard) {
  xr::TLineComparison comparison;
  for (auto _ : state) {
    xr::TSegmentedLine line;
    comparison.Compare(xr::TRowKind::Different, &left, &right, mode, true, 4, line);
    benchmark::DoNotOptimize(line.SegmentCount());
  }
}

void BM_TypicalLine(benchmark::State& state) {
  const auto left = Record(u"\tfor (int index = 0; index < count; ++index) total += values[index];  // sum up", 70);
  const auto right = Record(u"\tfor (int index = 0; index < count; ++index) total += weights[index];  // sum up", 71);
  Run(state, *left, *right, static_cast<xr::TLineComparisonType>(state.range(0)));
}
BENCHMARK(BM_TypicalLine)->Arg(xr::lcStandard)->Arg(xr::lcSimple)->Arg(xr::lcColumns);

void BM_CommentChanged(benchmark::State& state) {
  const auto left = Record(u"    result = Compute(first, second);  // keeps the first value", 38);
  const auto right = Record(u"    result = Compute(first, second);  // keeps the second value", 38);
  Run(state, *left, *right);
}
BENCHMARK(BM_CommentChanged);

void BM_RewrittenLine(benchmark::State& state) {
  const auto left = Record(u"    for (int index = 0; index < count; ++index) total += values[index];");
  const auto right = Record(u"    for (std::size_t i = 0; i < values.size(); ++i) sum += values[i] * weight;");
  Run(state, *left, *right);
}
BENCHMARK(BM_RewrittenLine);

// The largest table: rests of 300 characters that share about half their
// characters.
void BM_FullTable(benchmark::State& state) {
  std::u16string a, b;
  for (int i = 0; i < 300; ++i) {
    a += static_cast<char16_t>(u'a' + (i * 7) % 26);
    b += static_cast<char16_t>(u'a' + (i % 3 == 0 ? (i * 5) % 26 : (i * 7) % 26));
  }
  b[0] = u'#';
  const auto left = Record(a);
  const auto right = Record(b);
  Run(state, *left, *right);
}
BENCHMARK(BM_FullTable);

// Long lines past the table's limit, with a change every 50 characters.
void BM_LongLine(benchmark::State& state) {
  std::u16string a;
  for (int i = 0; a.size() < static_cast<std::size_t>(state.range(0)); ++i)
    a += u"field" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u", ";
  std::u16string b = a;
  for (std::size_t i = 10; i < b.size(); i += 50) b[i] = u'#';
  const auto left = Record(a);
  const auto right = Record(b);
  Run(state, *left, *right);
}
BENCHMARK(BM_LongLine)->Arg(1000)->Arg(10000);

}  // namespace
