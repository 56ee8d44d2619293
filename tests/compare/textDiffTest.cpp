/*
 * Tests TDiff, which turns two sequences into an edit script of TChangeRec records read back
 * through ChangeList and ChangeCount after each Execute. Fixed cases pin exact scripts, other
 * tests cover refused input, the replacement of an earlier result, and cancellation from a second
 * thread. Random pairs are checked independently: the script is applied to the first sequence, and
 * its edit count is compared with the minimum derived from the longest common subsequence.
 */
#include "compare/textDiff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace xr {
namespace {

// Runs a fresh TDiff on the two strings; a refused Execute is reported as a non-fatal failure and
// the (then empty) change list is still returned.
std::vector<TChangeRec> Diff(const std::u16string& a, const std::u16string& b) {
  TDiff<char16_t> diff;
  EXPECT_TRUE(
      diff.Execute(a.data(), static_cast<std::int32_t>(a.size()), b.data(), static_cast<std::int32_t>(b.size())));
  return diff.ChangeList();
}

// One fixed comparison: SCOPED_TRACE prints name when the produced script differs from expected.
struct Case {
  const char* name;
  std::u16string first;
  std::u16string second;
  std::vector<TChangeRec> expected;
};

TEST(TDiffTest, KnownScripts) {
  const Case cases[] = {
      {"equal", u"ABC", u"ABC", {}},
      {"both empty", u"", u"", {}},
      {"one replaced", u"ABC", u"AXC", {{ckModify, 1, 1, 1}}},
      {"one inserted", u"AC", u"ABC", {{ckAdd, 1, 1, 1}}},
      {"one deleted", u"ABC", u"AC", {{ckDelete, 1, 0, 1}}},
      {"all replaced", u"AB", u"CD", {{ckModify, 0, 0, 2}}},
      {"replaced then deleted", u"ABCD", u"AXD", {{ckModify, 1, 1, 1}, {ckDelete, 2, 0, 1}}},
      {"leading run deleted", u"XYZABC", u"ABC", {{ckDelete, 0, 0, 3}}},
      {"repeat appended", u"AB", u"ABAB", {{ckAdd, 2, 2, 2}}},
      {"first empty", u"", u"ABC", {{ckAdd, 0, 0, 3}}},
      {"second empty", u"ABC", u"", {{ckDelete, 0, 0, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Diff(c.first, c.second), c.expected);
  }
}

// A null pointer with a nonzero length is refused on either side.
TEST(TDiffTest, RefusesMissingOrOversizedInput) {
  TDiff<std::uint32_t> diff;
  const std::uint32_t one = 1;
  EXPECT_FALSE(diff.Execute(nullptr, 1, &one, 1));
  EXPECT_FALSE(diff.Execute(&one, 1, nullptr, 1));
  // Without storage but empty is just an empty sequence.
  ASSERT_TRUE(diff.Execute(nullptr, 0, &one, 1));
  // Null with length zero compares an empty first sequence to one element, which gives a single
  // add record.
  EXPECT_EQ(diff.ChangeCount(), 1);
  // The length alone is refused; the pointer is never read past one element.
  EXPECT_FALSE(diff.Execute(&one, TDiff<std::uint32_t>::kMaxElements + 1, &one, 1));
  // The refused call also discards the script of the earlier successful call, so the count drops
  // from 1 to 0.
  EXPECT_EQ(diff.ChangeCount(), 0);
}

// AB against CD gives one modify record; comparing AB with itself afterwards must leave zero
// records, not the old one.
TEST(TDiffTest, PreviousResultIsFreed) {
  TDiff<char16_t> diff;
  const std::u16string a = u"AB", b = u"CD";
  ASSERT_TRUE(diff.Execute(a.data(), 2, b.data(), 2));
  ASSERT_EQ(diff.ChangeCount(), 1);
  ASSERT_TRUE(diff.Execute(a.data(), 2, a.data(), 2));
  EXPECT_EQ(diff.ChangeCount(), 0);
}

TEST(TDiffTest, CancelFromAnotherThreadStopsTheSearch) {
  // Two long sequences with nothing in common need many passes; a cancel
  // request from another thread must end the search with false and no changes.
  std::vector<std::uint32_t> a(2'000'000), b(2'000'000);
  // The first sequence holds only even values and the second only odd ones, so no element matches
  // and the search runs long enough to be cancelled.
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<std::uint32_t>(2 * i);
    b[i] = static_cast<std::uint32_t>(2 * i + 1);
  }
  TDiff<std::uint32_t> diff;
  std::atomic<bool> started{false};
  std::thread canceller([&] {
    while (!started.load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    diff.Cancel();
  });
  // Set before Execute so the canceller's 50 ms delay starts when the search does.
  started = true;
  const bool ok =
      diff.Execute(a.data(), static_cast<std::int32_t>(a.size()), b.data(), static_cast<std::int32_t>(b.size()));
  // Joined before the checks so the cancel has surely been requested.
  canceller.join();
  EXPECT_FALSE(ok);
  EXPECT_TRUE(diff.Cancelled());
  EXPECT_EQ(diff.ChangeCount(), 0);
}

// Length of the longest common subsequence, by the textbook quadratic table.
int LcsLength(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  // Keeps two rows of the table; after each swap prev holds the finished row, so an empty first
  // sequence returns prev's zero.
  std::vector<int> prev(b.size() + 1, 0), cur(b.size() + 1, 0);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j)
      cur[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

// Applies the script to a, checking that the records are ordered and in range,
// that the result is b, and that no shorter script exists.
::testing::AssertionResult AppliesAndIsShortest(const std::vector<std::uint32_t>& a,
                                                const std::vector<std::uint32_t>& b,
                                                const std::vector<TChangeRec>& changes) {
  std::vector<std::uint32_t> out;
  std::size_t x = 0;
  // A modify record counts twice, as one delete plus one insert, because the minimum used below,
  // |a| + |b| - 2 * LCS, counts only inserts and deletes; AB to CD gives one modify of range 2, so
  // 4 edits, and 2 + 2 - 0 = 4.
  long edits = 0;
  int lastX = -1, lastY = -1;
  for (const TChangeRec& c : changes) {
    if (c.Range <= 0) return ::testing::AssertionFailure() << "empty record";
    // Delete records take no element of b, so their Y is not held to the ordering.
    if (c.X < lastX || (c.Kind != ckDelete && c.Y < lastY))
      return ::testing::AssertionFailure() << "records out of order at X=" << c.X;
    if (static_cast<std::size_t>(c.X) < x) return ::testing::AssertionFailure() << "records overlap at X=" << c.X;
    // Copies the untouched run of a lying before this record.
    out.insert(out.end(), a.begin() + static_cast<long>(x), a.begin() + c.X);
    x = static_cast<std::size_t>(c.X);
    switch (c.Kind) {
      case ckAdd:
        out.insert(out.end(), b.begin() + c.Y, b.begin() + c.Y + c.Range);
        edits += c.Range;
        break;
      case ckDelete:
        x += static_cast<std::size_t>(c.Range);
        edits += c.Range;
        break;
      case ckModify:
        out.insert(out.end(), b.begin() + c.Y, b.begin() + c.Y + c.Range);
        x += static_cast<std::size_t>(c.Range);
        edits += 2L * c.Range;
        break;
      default: return ::testing::AssertionFailure() << "bad kind " << c.Kind;
    }
    // Checked after the advance, since a delete or modify can run past the end of a.
    if (x > a.size()) return ::testing::AssertionFailure() << "record past the end";
    lastX = c.X;
    if (c.Kind != ckDelete) lastY = c.Y;
  }
  // The tail of a after the last record is kept unchanged.
  out.insert(out.end(), a.begin() + static_cast<long>(x), a.end());
  if (out != b) return ::testing::AssertionFailure() << "applying the script does not give the second sequence";
  const long shortest = static_cast<long>(a.size() + b.size()) - 2L * LcsLength(a, b);
  if (edits != shortest)
    return ::testing::AssertionFailure() << "script has " << edits << " edits, shortest " << shortest;
  return ::testing::AssertionSuccess();
}

TEST(TDiffTest, RandomPairsGiveShortestApplicableScripts) {
  std::mt19937 rng(20261215);
  TDiff<std::uint32_t> diff;
  for (int round = 0; round < 3000; ++round) {
    // Alphabets of 2 to 5 symbols make matches frequent; every third round keeps lengths at 8 or
    // less.
    const int alphabet = 2 + round % 4;
    std::uniform_int_distribution<int> len(0, round % 3 == 0 ? 8 : 60);
    std::uniform_int_distribution<std::uint32_t> sym(0, static_cast<std::uint32_t>(alphabet - 1));
    std::vector<std::uint32_t> a(static_cast<std::size_t>(len(rng))), b;
    for (auto& e : a) e = sym(rng);
    if (round % 2 == 0) {
      // Edit a copy so that long common runs occur, as in real files.
      b = a;
      std::uniform_int_distribution<int> edits(0, 6);
      for (int e = edits(rng); e > 0; --e) {
        // A position equal to the size can only be an insertion, which appends; erasing happens
        // only at an existing element.
        const std::size_t at = b.empty() ? 0 : rng() % (b.size() + 1);
        if (rng() % 2 == 0 || b.empty() || at == b.size())
          b.insert(b.begin() + static_cast<long>(at), sym(rng));
        else
          b.erase(b.begin() + static_cast<long>(at));
      }
    } else {
      b.resize(static_cast<std::size_t>(len(rng)));
      for (auto& e : b) e = sym(rng);
    }
    ASSERT_TRUE(
        diff.Execute(a.data(), static_cast<std::int32_t>(a.size()), b.data(), static_cast<std::int32_t>(b.size())));
    // One TDiff serves every round, so each Execute must replace the previous script entirely.
    ASSERT_TRUE(AppliesAndIsShortest(a, b, diff.ChangeList())) << "round " << round;
  }
}

}  // namespace
}  // namespace xr
