#include "compare/textFileComp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "compare/textLineComp.h"
#include "compare/textSync.h"
#include "entries/entFactory.h"
#include "entries/entFileOps.h"
#include "entries/entStreams.h"
#include "platform/xrStream.h"
#include "platform/xrUiHeadless.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleManager.h"
#include "tests/compare/textFileCompProbe.h"
#include "tests/entries/entFifoEntry.h"
#include "text/textSegments.h"

namespace xr {
namespace {

namespace fs = std::filesystem;
using test::TFifoEntry;
using namespace std::chrono_literals;

std::unique_ptr<TFreeForm1Rules> CppRules() {
  TMemoryStream stream(DefaultRulesBytes());
  TRulesManager manager;
  manager.LoadFromStream(stream);
  auto rules = std::make_unique<TFreeForm1Rules>();
  TRules* cpp = FindRulesForFile(manager, "a.cpp");
  (cpp != nullptr ? *cpp : manager.Items(0)).AssignTo(*rules);
  return rules;
}

// A side and a set of sides do not stand in for each other, nor for a number.
template <typename T>
constexpr bool kTakesSide = requires(const TFileComparison& m, T side) {
  m.LineNumber(0, side);
};
template <typename T>
constexpr bool kTakesMask = requires(const TFileComparison& m, T sides) {
  m.IsModified(sides);
};
static_assert(kTakesSide<TSide> && !kTakesSide<TSideMask> && !kTakesSide<int>);
static_assert(kTakesMask<TSideMask> && !kTakesMask<TSide> && !kTakesMask<int>);

std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string Utf8(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

class FileComparisonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/xrfilecompXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    previousUi_ = SetUi(std::make_unique<TScriptedUi>());
  }
  void TearDown() override {
    entries_.clear();
    SetUi(std::move(previousUi_));
    fs::remove_all(dir_);
  }

  fs::path Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  TEntry* Entry(const fs::path& path) {
    entries_.push_back(EntryFactory().FindEntry(path.string()));
    return entries_.back().get();
  }

  // Loads both files and aligns them to the end.
  void Compare(TFileComparison& model, const std::string& left, const std::string& right, const TRules* rules,
               const std::string& extension = ".txt") {
    TEntry* l = Entry(Write("left" + extension, left));
    TEntry* r = Entry(Write("right" + extension, right));
    model.Prepare(l, r, rules);
    bool completed = false;
    model.Start([&] { completed = true; });
    model.Wait();
    ASSERT_TRUE(completed);
  }

  TScriptedUi& ScriptedUi() { return static_cast<TScriptedUi&>(Ui()); }

  fs::path dir_;
  std::vector<TEntryRef> entries_;
  std::unique_ptr<TUi> previousUi_;
};

// Every line of each store in exactly one row, in file order; no empty row.
::testing::AssertionResult CoversEveryLine(TFileComparison& model) {
  int next[2] = {0, 0};
  for (int i = 0; i < model.RowCount(); ++i) {
    const TDisplayNode row = model.Row(i);
    if (row.IsMissing(TSide::Left) && row.IsMissing(TSide::Right))
      return ::testing::AssertionFailure() << "row " << i << " is empty";
    for (TSide side : kSides) {
      if (row.IsPlaceholder(side) || row.IsMissing(side)) continue;
      if (row.Line(side) != next[SideIndex(side)])
        return ::testing::AssertionFailure() << "row " << i << " side " << static_cast<int>(side) << " has line "
                                             << row.Line(side) << ", want " << next[SideIndex(side)];
      ++next[SideIndex(side)];
    }
  }
  for (TSide side : kSides)
    if (next[SideIndex(side)] != TFileComparisonProbe::Lines(model, side).Count())
      return ::testing::AssertionFailure()
             << "side " << static_cast<int>(side) << " rows end at line " << next[SideIndex(side)] << " of "
             << TFileComparisonProbe::Lines(model, side).Count();
  return ::testing::AssertionSuccess();
}

struct TRowSnapshot {
  std::vector<std::string> Rows;
  bool operator==(const TRowSnapshot&) const = default;
};

TRowSnapshot Snapshot(TFileComparison& model) {
  TRowSnapshot snapshot;
  for (int i = 0; i < model.RowCount(); ++i) {
    const TDisplayNode row = model.Row(i);
    std::string text = std::to_string(static_cast<int>(row.Kind));
    for (TSide side : kSides) {
      text += row.IsPlaceholder(side) ? " p" : " " + std::to_string(row.IsMissing(side) ? -1 : row.Line(side));
      text += ":" + Utf8(model.LineText(i, side));
    }
    snapshot.Rows.push_back(text);
  }
  return snapshot;
}

// Random files over a small vocabulary, so that lines repeat, match and
// nearly match.
std::string RandomFile(std::mt19937& random, int lines, int vocabulary) {
  static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "  ", "{", "}", "x = 1;", "// note"};
  std::string text;
  for (int i = 0; i < lines; ++i) {
    const int a = static_cast<int>(random() % static_cast<unsigned>(vocabulary));
    text += kWords[a % 9];
    if (a >= 9) text += " " + std::to_string(a);
    text += "\n";
  }
  return text;
}

std::string Mutate(std::mt19937& random, const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  const int changes = 1 + static_cast<int>(random() % 6);
  for (int c = 0; c < changes; ++c) {
    const std::size_t at = lines.empty() ? 0 : random() % lines.size();
    switch (random() % 3) {
      case 0: lines.insert(lines.begin() + static_cast<long>(at), "inserted " + std::to_string(random() % 5)); break;
      case 1:
        if (!lines.empty()) lines.erase(lines.begin() + static_cast<long>(at));
        break;
      default:
        if (!lines.empty()) lines[at] += " changed";
        break;
    }
  }
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// --- rows

TEST_F(FileComparisonTest, RowsCoverBothFilesAndAgreeWithClassifyPair) {
  std::mt19937 random(7);
  for (int align : {0, 1}) {
    for (int round = 0; round < 40; ++round) {
      auto rules = CppRules();
      rules->LineAlign = static_cast<std::uint8_t>(align);
      rules->NoAlignMismatches = round % 5 == 4;
      const std::string left = RandomFile(random, static_cast<int>(random() % 60), 14);
      const std::string right =
          round % 3 == 0 ? RandomFile(random, static_cast<int>(random() % 60), 14) : Mutate(random, left);
      TFileComparison model(false);
      Compare(model, left, right, rules.get(), ".cpp");
      ASSERT_TRUE(CoversEveryLine(model)) << "method " << align << " round " << round;
      TTextRules& copy = *model.LeftRules();
      for (int i = 0; i < model.RowCount(); ++i) {
        const TDisplayNode row = model.Row(i);
        TLineHandle l = row.IsMissing(TSide::Left)
                            ? TLineHandle()
                            : TFileComparisonProbe::Lines(model, TSide::Left).Line(row.Line(TSide::Left));
        TLineHandle r = row.IsMissing(TSide::Right)
                            ? TLineHandle()
                            : TFileComparisonProbe::Lines(model, TSide::Right).Line(row.Line(TSide::Right));
        const TRowKind kind =
            ClassifyPair(l.get(), r.get(), copy.GetBlankLinesUnimportant(), copy.GetLineEndsUnimportant(),
                         copy.GetCompareLineEnds(), model.IgnoreCase());
        ASSERT_EQ(row.Kind, kind) << "row " << i;
        if (rules->NoAlignMismatches) {
          ASSERT_NE(kind, TRowKind::Different) << "mismatched lines paired at row " << i;
        }
      }
    }
  }
}

TEST_F(FileComparisonTest, BothMethodsAgreeOnIdenticalAndEmptyCounterparts) {
  std::mt19937 random(11);
  const std::string text = RandomFile(random, 700, 30);
  for (const auto& [left, right] :
       std::vector<std::pair<std::string, std::string>>{{text, text}, {text, ""}, {"", text}, {"", ""}}) {
    TRowSnapshot results[2];
    for (int align : {0, 1}) {
      auto rules = CppRules();
      rules->LineAlign = static_cast<std::uint8_t>(align);
      TFileComparison model(false);
      Compare(model, left, right, rules.get(), ".cpp");
      ASSERT_TRUE(CoversEveryLine(model));
      results[align] = Snapshot(model);
      EXPECT_EQ(model.Result(), left == right ? TCompareResult::Identical : TCompareResult::Different);
    }
    EXPECT_EQ(results[0], results[1]);
  }
}

// Files longer than the stores keep in memory, with comments open across
// chunk boundaries: the stores drop and re-read chunks while rows are made.
TEST_F(FileComparisonTest, LargeFilesWithEvictionAlignCompletely) {
  std::string left;
  std::string right;
  const int lines = TFullLineList::MaxResidentChunks * TFullLineList::ChunkLines + 3000;
  for (int i = 0; i < lines; ++i) {
    std::string line = i % 300 == 120   ? "/* open comment " + std::to_string(i)
                       : i % 300 == 140 ? "close */ int c" + std::to_string(i) + ";"
                                        : "int v" + std::to_string(i) + " = " + std::to_string(i % 17) + ";";
    left += line + "\n";
    if (i % 5000 == 2500) right += "int inserted" + std::to_string(i) + ";\n";
    if (i % 7000 == 3500) continue;  // deleted on the right
    right += (i % 9000 == 4000 ? line + " // changed" : line) + "\n";
  }
  for (int align : {0, 1}) {
    auto rules = CppRules();
    rules->LineAlign = static_cast<std::uint8_t>(align);
    TFileComparison model(false);
    Compare(model, left, right, rules.get(), ".cpp");
    EXPECT_FALSE(TFileComparisonProbe::Lines(model, TSide::Left).AllResident());
    EXPECT_TRUE(CoversEveryLine(model)) << "method " << align;
    EXPECT_EQ(model.Result(), TCompareResult::Different);
    // Rows at the top were made from chunks long since dropped: their text
    // comes back by re-reading.
    EXPECT_EQ(Utf8(model.LineText(0, TSide::Left)), "int v0 = 0;");
  }
}

// A store hands out stretches of records a chunk at a time: the same lines
// as one by one, across chunk boundaries, from chunks dropped and read
// again, fewer at the end of the file, and kept alive by their holds while
// the chunks they came from are dropped once more.
TEST_F(FileComparisonTest, RecordsOfAStretchAreTheStoresLines) {
  std::string text;
  const int lines = TFullLineList::MaxResidentChunks * TFullLineList::ChunkLines + 1000;
  for (int i = 0; i < lines; ++i) text += "int v" + std::to_string(i) + ";\n";
  TFileComparison model(false);
  Compare(model, text, text, CppRules().get(), ".cpp");
  TFullLineList& store = TFileComparisonProbe::Lines(model, TSide::Left);
  ASSERT_EQ(store.Count(), lines);
  ASSERT_FALSE(store.AllResident());
  const auto expected = [](int i) { return u"int v" + Utf16(std::to_string(i)) + u";"; };
  struct TStretch {
    int First, Count, Got;
  };
  const TStretch stretches[] = {
      {0, 1, 1}, {0, 300, 300}, {127, 2, 2}, {5000, 1000, 1000}, {lines - 10, 50, 10}, {lines, 5, 0}, {lines + 7, 5, 0},
  };
  std::vector<const TLineRecord*> first;
  std::vector<std::shared_ptr<const void>> firstHolds;
  ASSERT_EQ(store.Records(0, 256, first, firstHolds), 256);
  EXPECT_EQ(firstHolds.size(), 2u);  // one per chunk
  for (const TStretch& stretch : stretches) {
    SCOPED_TRACE(stretch.First);
    std::vector<const TLineRecord*> records;
    std::vector<std::shared_ptr<const void>> holds;
    EXPECT_EQ(store.Records(stretch.First, stretch.Count, records, holds), stretch.Got);
    ASSERT_EQ(static_cast<int>(records.size()), stretch.Got);
    for (int k = 0; k < stretch.Got; ++k) {
      ASSERT_NE(records[static_cast<std::size_t>(k)], nullptr);
      EXPECT_EQ(ExpandRecord(records[static_cast<std::size_t>(k)]), expected(stretch.First + k));
    }
  }
  // Walking the whole file dropped the first chunks again; their records
  // are still held.
  for (int i = 0; i < lines; i += TFullLineList::ChunkLines) store.Line(i);
  for (int k = 0; k < 256; ++k) EXPECT_EQ(ExpandRecord(first[static_cast<std::size_t>(k)]), expected(k));
}

TEST_F(FileComparisonTest, ComparingAgainstNoEntryFillsOneSide) {
  TFileComparison model(false);
  auto rules = CppRules();
  model.Prepare(Entry(Write("only.cpp", "a\nb\nc\n")), nullptr, rules.get());
  model.Start({});
  model.Wait();
  EXPECT_TRUE(model.NoTextMode());
  EXPECT_EQ(model.CodePage(TSide::Right), 65535);
  ASSERT_EQ(model.RowCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(model.RowKind(i), TRowKind::Orphan);
    EXPECT_TRUE(model.IsMissing(i, TSide::Right));
    EXPECT_EQ(model.LineNumber(i, TSide::Left), i + 1);
    EXPECT_EQ(model.DiffSide(i), TSideMask::Left);
  }
}

TEST_F(FileComparisonTest, RowQueriesAndResults) {
  TFileComparison model(false);
  auto rules = CppRules();
  // identical, comment-only difference, real difference, left-only line
  Compare(model, "int a;\nint b; // one\nint c;\nint d;\n", "int a;\nint b; // two\nint x;\n", rules.get(), ".cpp");
  ASSERT_EQ(model.RowCount(), 4);
  EXPECT_EQ(model.RowKind(0), TRowKind::Identical);
  EXPECT_EQ(model.RowKind(1), TRowKind::Unimportant);
  EXPECT_EQ(model.DiffSide(0), TSideMask::None);
  EXPECT_EQ(model.DiffSide(1), TSideMask::Both);
  EXPECT_EQ(model.RowKind(2), TRowKind::Different);
  EXPECT_EQ(model.RowKind(3), TRowKind::Orphan);
  EXPECT_EQ(model.DiffSide(3), TSideMask::Left);
  EXPECT_EQ(model.SideKind(3, TSide::Right), TRowKind::None);
  EXPECT_EQ(model.Result(), TCompareResult::Different);
  // The choice of ignoring unimportant differences goes with each query:
  // unimportant rows then read as identical, their segments as matching.
  TRowQuery query;
  query.First = 1;
  query.Count = 1;
  query.IgnoreUnimportant = true;
  query.WaitForLines = true;
  std::vector<TRowView> rows;
  ASSERT_EQ(model.QueryRows(query, rows), 1);
  EXPECT_EQ(rows[0].Kind, TRowKind::Identical);
  EXPECT_EQ(rows[0].DiffSide, TSideMask::None);
  EXPECT_EQ(rows[0].Of(TSide::Left).LineEnd, leLF);
  for (const TSegment& segment : rows[0].Of(TSide::Left).Segments.Segments()) EXPECT_EQ(segment.Class, scMatch);
  EXPECT_EQ(model.RowKind(1), TRowKind::Unimportant) << "a query's choice stays with the query";
  TSegmentedLine segments;
  int lineEnd = -1;
  model.GetSegments(1, TSide::Left, lineEnd, segments);
  EXPECT_EQ(lineEnd, leLF);
  bool unimportant = false;
  for (const TSegment& segment : segments.Segments()) unimportant |= segment.Class == scDifferUnimportant;
  EXPECT_TRUE(unimportant);
  EXPECT_EQ(segments.PlainText(), u"int b; // one");
}

// A private-use character (U+F000, bytes EF 80 80) beside tabs is text of
// the file wherever the model hands a line out: its text, its shown text and
// the segments a view paints, which still take each tab to its stop.
TEST_F(FileComparisonTest, APrivateUseCharacterBesideTabsIsKept) {
  TFileComparison model(false);
  auto rules = CppRules();
  rules->CodePage = 65001;
  Compare(model, "x\xEF\x80\x80\ty\n", "x\xEF\x80\x80\tz\n", rules.get());
  const int tabWidth = rules->GetTabWidth();
  ASSERT_GE(tabWidth, 3);
  const std::u16string padding(static_cast<std::size_t>(tabWidth - 2), u' ');
  EXPECT_EQ(model.LineText(0, TSide::Left), u"x\uF000\ty");
  const std::u16string shown = model.DisplayText(0, TSide::Left);
  ASSERT_EQ(shown.size(), static_cast<std::size_t>(tabWidth + 1));
  EXPECT_EQ(shown.substr(0, 2), u"x\uF000");
  EXPECT_EQ(shown.back(), u'y');
  for (const TSide side : kSides) {
    TSegmentedLine segments;
    int lineEnd = -1;
    model.GetSegments(0, side, lineEnd, segments);
    EXPECT_EQ(segments.PlainText(), model.LineText(0, side));
    std::u16string painted;
    for (int i = 0; i < segments.SegmentCount(); ++i) painted += segments.SegmentText(i, TWhitespaceGlyphs{});
    EXPECT_EQ(painted, u"x\uF000" + padding + (side == TSide::Left ? u"y" : u"z"));
  }
}

// A side's line record, as the records query gives it, holds the text the
// side-text query gives, on lines whose important and unimportant runs
// interleave, with tabs, text beyond ASCII and Latin-1, bytes the code page
// cannot decode, CR LF and a last line without one, a line cut into pieces,
// and a side missing from its row. A side showing an edit has no record:
// it comes with the edit's segments, as side text gives them.
TEST_F(FileComparisonTest, SideRecordsHoldTheTextSideTextGives) {
  TFileComparison model(false);
  auto rules = CppRules();
  const std::string longLine = "int w = " + std::string(5000, 'w') + "; // long\r\n";
  Compare(model,
          "\tint a = 1; /* one */ int b;\r\n" + longLine +
              "gr\xC3\xB6\xC3\x9F"
              "e(\xE2\x82\xAC);\r\nbad \xFF\xFE;\r\n" +
              "  // only a comment\r\nleft only\r\n",
          "\tint a = 2; /* two */ int b;\r\n" + longLine +
              "gr\xC3\xB6\xC3\x9F"
              "e(\xF0\x9F\x98\x80);\r\nbad \xFE;\r\nlast",
          rules.get(), ".cpp");
  ASSERT_GE(model.RowCount(), 6);
  const auto query = [&](TRowContent content, std::vector<TRowView>& rows) {
    TRowQuery rowQuery;
    rowQuery.Count = model.RowCount();
    rowQuery.Content = content;
    rowQuery.WaitForLines = true;
    ASSERT_EQ(model.QueryRows(rowQuery, rows), model.RowCount());
  };
  const auto expectSame = [&](bool edited) {
    std::vector<TRowView> text, records;
    query(TRowContent::SideText, text);
    query(TRowContent::SideRecords, records);
    int missing = 0;
    for (int i = 0; i < model.RowCount(); ++i) {
      for (const TSide side : kSides) {
        SCOPED_TRACE("row " + std::to_string(i) + " side " + std::to_string(SideIndex(side)));
        const TRowSideView& expected = text[static_cast<std::size_t>(i)].Of(side);
        const TRowSideView& got = records[static_cast<std::size_t>(i)].Of(side);
        EXPECT_EQ(got.Missing, expected.Missing);
        EXPECT_EQ(got.LineEnd, expected.LineEnd);
        if (got.Missing) {
          ++missing;
          EXPECT_FALSE(got.Record);
          EXPECT_EQ(got.Segments.SegmentCount(), 0);
          continue;
        }
        if (edited && i == 0) {
          EXPECT_FALSE(got.Record) << "an edited row gives segments";
          EXPECT_EQ(got.Segments.PlainText(), expected.Segments.PlainText());
          EXPECT_EQ(got.Segments.Edited, expected.Segments.Edited);
          continue;
        }
        ASSERT_TRUE(got.Record);
        EXPECT_EQ(got.Segments.SegmentCount(), 0) << "no segment beside the record";
        EXPECT_EQ(ExpandRecord(got.Record.get()), expected.Segments.PlainText());
      }
    }
    EXPECT_GT(missing, 0) << "some row has a side without a line";
  };
  expectSame(false);
  model.ReplaceText(0, TSide::Left, u"typed \u00E9", eaReplaceText, model.NextGroup(), TSide::Left);
  expectSame(true);
}

TEST_F(FileComparisonTest, SegmentCacheKeepsAtMost2048Rows) {
  std::string text;
  for (int i = 0; i < TFileComparison::kCacheSlots + 10; ++i) text += "line " + std::to_string(i) + "\n";
  TFileComparison model(false);
  auto rules = CppRules();
  Compare(model, text, text, rules.get());
  TSegmentedLine segments;
  int lineEnd = 0;
  for (int i = 0; i <= TFileComparison::kCacheSlots; ++i) model.GetSegments(i, TSide::Left, lineEnd, segments);
  EXPECT_EQ(model.SegmentsDump(0), "") << "the first row's slot went to row 2048";
  EXPECT_NE(model.SegmentsDump(1), "");
  EXPECT_NE(model.SegmentsDump(TFileComparison::kCacheSlots), "");
  // Built again on demand, the same.
  model.GetSegments(0, TSide::Left, lineEnd, segments);
  EXPECT_EQ(segments.PlainText(), u"line 0");
}

TEST(DisplayNodeTest, PlaceholderFault) {
  TDisplayNode row;
  row.SetLine(TSide::Left, 4);
  EXPECT_EQ(row.Line(TSide::Left), 4);
  EXPECT_THROW(row.Placeholder(TSide::Left), EPlaceholderFault);
  row.SetPlaceholder(TSide::Right, 2);
  EXPECT_THROW(row.SetLine(TSide::Right, 1), EPlaceholderFault);
  EXPECT_THROW(row.Line(TSide::Right), EPlaceholderFault);
  EXPECT_EQ(row.Placeholder(TSide::Right), 2);
  try {
    row.Line(TSide::Right);
  } catch (const EXRException& e) {
    EXPECT_STREQ(e.what(), "Placeholder fault");
  }
}

// --- edits

TEST_F(FileComparisonTest, DeleteThenUndoShowsTheLineAgain) {
  TFileComparison model(false);
  auto rules = CppRules();
  Compare(model, "a\nb\nc\n", "a\nb\nc\n", rules.get());
  EXPECT_EQ(model.UndoCaption(), "Undo");
  model.DeleteLine(1, TSide::Left, eaDeleteLine, model.NextGroup(), TSide::Left);
  EXPECT_TRUE(model.IsModified(TSideMask::Left));
  EXPECT_FALSE(model.IsModified(TSideMask::Right));
  EXPECT_EQ(model.LineText(1, TSide::Left), u"");
  EXPECT_EQ(model.SideKind(1, TSide::Left), TRowKind::Edited);
  EXPECT_EQ(model.EditedResult(), TCompareResult::Different);
  EXPECT_EQ(model.UndoCaption(), "Undo Delete Line");
  TSegmentedLine segments;
  int lineEnd = -1;
  model.GetSegments(1, TSide::Left, lineEnd, segments);
  EXPECT_TRUE(segments.Edited && segments.Removed);
  EXPECT_EQ(lineEnd, 0);

  const auto step = model.Undo();
  EXPECT_EQ(step.Row, 1);
  EXPECT_EQ(step.Side, TSide::Left);
  EXPECT_FALSE(model.IsModified(TSideMask::Both));
  EXPECT_EQ(model.Current(), -1);
  EXPECT_EQ(model.LineText(1, TSide::Left), u"b");
  EXPECT_EQ(model.RedoCaption(), "Redo Delete Line");
  model.Redo();
  EXPECT_EQ(model.LineText(1, TSide::Left), u"");
}

TEST_F(FileComparisonTest, CopyToAMissingSideMakesAPlaceholderThatUndoFrees) {
  TFileComparison model(false);
  auto rules = CppRules();
  Compare(model, "a\nextra\nc\n", "a\nc\n", rules.get());
  ASSERT_EQ(model.RowCount(), 3);
  ASSERT_TRUE(model.IsMissing(1, TSide::Right));
  model.CopyLine(1, TSide::Left, eaCopyLine, model.NextGroup(), TSide::Left);
  EXPECT_TRUE(model.Row(1).IsPlaceholder(TSide::Right));
  EXPECT_EQ(model.LineText(1, TSide::Right), u"extra");
  EXPECT_EQ(model.LineNumber(1, TSide::Right), 0);
  EXPECT_EQ(model.EditedResult(), TCompareResult::Identical);
  // A second edit on the same placeholder holds it too.
  model.ReplaceText(1, TSide::Right, u"typed", eaReplaceText, model.NextGroup(), TSide::Right);
  EXPECT_EQ(model.LineText(1, TSide::Right), u"typed");
  model.Undo();
  EXPECT_TRUE(model.Row(1).IsPlaceholder(TSide::Right));
  EXPECT_EQ(model.LineText(1, TSide::Right), u"extra");
  model.Undo();
  EXPECT_TRUE(model.IsMissing(1, TSide::Right)) << "the last reference is gone, so is the placeholder";
  EXPECT_FALSE(model.IsModified(TSideMask::Both));
}

TEST_F(FileComparisonTest, CopyingBackAndForthRecordsTheOriginalLine) {
  TFileComparison model(false);
  auto rules = CppRules();
  Compare(model, "a\nleft\nc\n", "a\nright\nc\n", rules.get());
  ASSERT_EQ(model.RowCount(), 3);
  model.CopyLine(1, TSide::Left, eaCopyLine, 0, TSide::Left);
  EXPECT_EQ(model.Edit(0).Operation, eoCopy);
  EXPECT_EQ(model.LineText(1, TSide::Right), u"left");
  model.CopyLine(1, TSide::Right, eaCopyLine, 1, TSide::Right);
  EXPECT_EQ(model.Edit(1).Operation, eoOriginal) << "the left line is its own original";
  EXPECT_EQ(model.LineText(1, TSide::Left), u"left");
  EXPECT_EQ(model.SideKind(1, TSide::Left), TRowKind::Different);
  EXPECT_EQ(model.UndoCaption(), "Undo Revert");
}

TEST_F(FileComparisonTest, InsertUndoRedoTellTheViewer) {
  TFileComparison model(false);
  auto rules = CppRules();
  Compare(model, "a\nb\n", "a\nb\n", rules.get());
  std::vector<std::string> events;
  model.OnRowInserted = [&](TFileComparison&, int row) { events.push_back("+" + std::to_string(row)); };
  model.OnRowDeleted = [&](TFileComparison&, int row) { events.push_back("-" + std::to_string(row)); };
  model.InsertLine(1, TSide::Right, u"new", eaInsertLine, model.NextGroup(), TSide::Right);
  ASSERT_EQ(model.RowCount(), 3);
  EXPECT_EQ(model.RowKind(1), TRowKind::Edited);
  EXPECT_EQ(model.LineText(1, TSide::Right), u"new");
  EXPECT_TRUE(model.IsMissing(1, TSide::Left));
  EXPECT_EQ(model.UndoCaption(), "Undo Insert Line");
  model.Undo();
  EXPECT_EQ(model.RowCount(), 2);
  model.Redo();
  EXPECT_EQ(model.RowCount(), 3);
  EXPECT_EQ(model.LineText(1, TSide::Right), u"new");
  EXPECT_EQ(events, (std::vector<std::string>{"-1", "+1"}));

  // A new edit after an undo drops what could have been redone.
  model.Undo();
  EXPECT_TRUE(model.CanRedo());
  model.DeleteLine(0, TSide::Left, eaDeleteLine, model.NextGroup(), TSide::Left);
  EXPECT_FALSE(model.CanRedo());
  EXPECT_EQ(model.EditCount(), 1);
  EXPECT_EQ(model.RedoCaption(), "Redo");
}

TEST_F(FileComparisonTest, GroupsCountModuloEight) {
  TFileComparison model(false);
  auto rules = CppRules();
  Compare(model, "a\n", "b\n", rules.get());
  EXPECT_EQ(model.UndoGroup(), 0);
  EXPECT_EQ(model.RedoGroup(), 255);
  for (int k = 0; k < 9; ++k) model.ReplaceText(0, TSide::Left, u"t", eaReplaceText, model.NextGroup(), TSide::Left);
  EXPECT_EQ(model.UndoGroup(), 9 % 8);
  model.Undo();
  EXPECT_EQ(model.RedoGroup(), 1);
  EXPECT_EQ(model.UndoGroup(), 0);
}

TEST_F(FileComparisonTest, CopyBelowALastLineWithoutLineEndGivesItOne) {
  TFileComparison model(false);
  auto rules = CppRules();
  Compare(model, "a\nb\nnew\n", "a\nb", rules.get());
  ASSERT_EQ(model.RowCount(), 3);
  model.CopyLine(2, TSide::Left, eaCopyLine, 0, TSide::Left);
  EXPECT_EQ(TFileComparisonProbe::Lines(model, TSide::Right).LastLineEnd(), leLF);
  TMemoryStream saved;
  model.SaveSide(TSide::Right, saved);
  EXPECT_EQ(std::string(saved.Bytes().begin(), saved.Bytes().end()), "a\nb\nnew\n");
}

std::string Saved(TFileComparison& model, TSide side) {
  TMemoryStream stream;
  model.SaveSide(side, stream);
  return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

// Copied or typed text becomes a line of the file with the file's line end,
// and a line without one (the first piece of a line cut when read, or the
// file's last line) joins only its own continuation.
TEST_F(FileComparisonTest, SavedLinesEndUnlessACutLineGoesBackTogether) {
  auto rules = CppRules();
  const std::string cut(static_cast<std::size_t>(rules->MaxLineLength), 'x');
  const std::string cutLeft = "a\n" + cut + "tail\nb\n";
  struct TCase {
    const char* Name;
    std::string Left, Right;
    std::function<void(TFileComparison&)> Edit;
    TSide Side;
    std::string Want;
  };
  const auto copy = [](std::vector<int> rows) {
    return [rows](TFileComparison& m) {
      for (int row : rows) m.CopyLine(row, TSide::Left, eaCopyLine, m.NextGroup(), TSide::Left);
    };
  };
  const std::vector<TCase> cases = {
      {"cut line unedited", cutLeft, "a\nb\n", [](TFileComparison&) {}, TSide::Left, cutLeft},
      {"first piece copied alone", cutLeft, "a\nb\n", copy({1}), TSide::Right, "a\n" + cut + "\nb\n"},
      {"second piece copied alone", cutLeft, "a\nb\n", copy({2}), TSide::Right, "a\ntail\nb\n"},
      {"both pieces copied", cutLeft, "a\nb\n", copy({1, 2}), TSide::Right, cutLeft},
      {"both pieces copied in reverse order", cutLeft, "a\nb\n", copy({2, 1}), TSide::Right, cutLeft},
      {"both pieces copied, undone and redone", cutLeft, "a\nb\n",
       [&](TFileComparison& m) {
         copy({1, 2})(m);
         m.Undo();
         m.Undo();
         m.Redo();
         m.Redo();
       },
       TSide::Right, cutLeft},
      {"second piece deleted", cutLeft, "a\nb\n",
       [](TFileComparison& m) { m.DeleteLine(2, TSide::Left, eaDeleteLine, 0, TSide::Left); }, TSide::Left,
       "a\n" + cut + "\nb\n"},
      {"line inserted between the pieces", cutLeft, "a\nb\n",
       [](TFileComparison& m) { m.InsertLine(2, TSide::Left, u"mid", eaInsertLine, 0, TSide::Left); }, TSide::Left,
       "a\n" + cut + "\nmid\ntail\nb\n"},
      {"last line without line end copied", "a\nlast", "a\n", copy({1}), TSide::Right, "a\nlast\n"},
      {"last line copied, undone and redone", "a\nlast", "a\n",
       [&](TFileComparison& m) {
         copy({1})(m);
         m.Undo();
         m.Redo();
       },
       TSide::Right, "a\nlast\n"},
      {"last line copied with a chosen line end", "a\r\nlast", "a\r\n",
       [&](TFileComparison& m) {
         m.SetSaveLineEnd(TSide::Right, leLF);
         copy({1})(m);
       },
       TSide::Right, "a\nlast\n"},
      {"line inserted below a last line without line end", "a\nb", "a\nb",
       [](TFileComparison& m) { m.InsertLine(2, TSide::Left, u"c", eaInsertLine, 0, TSide::Left); }, TSide::Left,
       "a\nb\nc\n"},
      {"text typed on a missing side", "a\nmore\n", "a\n",
       [](TFileComparison& m) { m.ReplaceText(1, TSide::Right, u"typed", eaReplaceText, 0, TSide::Right); },
       TSide::Right, "a\ntyped\n"},
  };
  for (const TCase& c : cases) {
    TFileComparison model(false);
    Compare(model, c.Left, c.Right, rules.get());
    if (c.Left == cutLeft) {
      ASSERT_EQ(model.RowCount(), 4) << c.Name;
      ASSERT_EQ(model.LineNumber(1, TSide::Left), 2) << c.Name;
      ASSERT_TRUE(model.IsMissing(1, TSide::Right) && model.IsMissing(2, TSide::Right)) << c.Name;
    }
    c.Edit(model);
    // The cut line's thousands of x shown as one mark, so that a failure reads.
    const auto shortened = [&](std::string text) {
      for (std::size_t at; (at = text.find(cut)) != std::string::npos;) text.replace(at, cut.size(), "<x...>");
      return text;
    };
    EXPECT_EQ(shortened(Saved(model, c.Side)), shortened(c.Want)) << c.Name;
  }
}

// A redone edit makes its placeholder as a new line of the file: with the
// file's line end, whatever the line it copies had.
TEST_F(FileComparisonTest, RedoMakesThePlaceholderWithTheFilesLineEnd) {
  auto rules = CppRules();
  TFileComparison model(false);
  Compare(model, "a\r\nlast", "a\r\n", rules.get());
  model.CopyLine(1, TSide::Left, eaCopyLine, 0, TSide::Left);
  TSegmentedLine segments;
  int lineEnd = -1;
  model.GetSegments(1, TSide::Right, lineEnd, segments);
  EXPECT_EQ(lineEnd, 0) << "a copy of a line without line end";
  model.Undo();
  model.Redo();
  model.GetSegments(1, TSide::Right, lineEnd, segments);
  EXPECT_EQ(lineEnd, leCRLF);
  EXPECT_EQ(Saved(model, TSide::Right), "a\r\nlast\r\n");
}

TEST_F(FileComparisonTest, SavingEditsWritesTheEffectiveText) {
  TFileComparison model(false);
  auto rules = CppRules();
  Compare(model, "one\r\ntwo\r\nthree\r\n", "one\r\nTWO\r\n", rules.get());
  model.DeleteLine(0, TSide::Left, eaDeleteLine, 0, TSide::Left);
  model.ReplaceText(1, TSide::Left, u"2", eaReplaceText, 1, TSide::Left);
  model.InsertLine(3, TSide::Left, u"four", eaInsertLine, 2, TSide::Left);
  TMemoryStream saved;
  model.SaveSide(TSide::Left, saved);
  EXPECT_EQ(std::string(saved.Bytes().begin(), saved.Bytes().end()), "2\r\nthree\r\nfour\r\n");
  // The writer's line ending, once chosen, applies to every line that has one.
  model.SetSaveLineEnd(TSide::Left, leLF);
  TMemoryStream unix;
  model.SaveSide(TSide::Left, unix);
  EXPECT_EQ(std::string(unix.Bytes().begin(), unix.Bytes().end()), "2\nthree\nfour\n");
}

// Saving a side nobody edited gives back its file, byte for byte.
TEST_F(FileComparisonTest, SavingWithoutEditsReproducesTheFile) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    int CodePage;  // the rule set's setting; 0 detects
  };
  const std::string latin = "caf\xE9\r\nna\xEFve\r\n\x80uro\r\n";
  // Every byte value after text, after the start of a UTF-8 sequence and at
  // a line's end: in UTF-8, all but ASCII are out of place somewhere here.
  std::string everyByte;
  for (int b = 0; b < 256; ++b)
    for (const char* before : {"x", "\xE2\x82", "\xF0"})
      everyByte += before + std::string(1, static_cast<char>(b)) + "\n";
  const std::vector<TCase> cases = {
      {"crlf", "a\r\nb\r\nc\r\n", 0},
      {"lf", "a\nb\nc\n", 0},
      {"cr", "a\rb\rc\r", 0},
      {"mixed", "a\r\nb\nc\rd\r\r\ne", 0},
      {"no final end", "a\nb", 0},
      {"empty", "", 0},
      {"blank lines", "\n\n\n", 0},
      {"utf8 bom",
       "\xEF\xBB\xBF"
       "caf\xC3\xA9\nx\n",
       0},
      {"utf8", "caf\xC3\xA9 \xE2\x82\xAC\n", 65001},
      {"utf16le bom",
       std::string("\xFF\xFE"
                   "a\0\r\0\n\0\xE9\0",
                   10),
       0},
      {"utf16be bom", std::string("\xFE\xFF\0a\0\n\0b", 8), 0},
      {"cp1252", latin, 1252},
      {"latin-1 read as utf8", latin, 65001},
      {"latin-1 read as ansi", latin, 0},
      {"every byte read as utf8", everyByte, 65001},
      {"shift-jis with bad bytes", "a\x82\n\x93\xFA\x80x\xA0\r\n\xFD\x93", 932},
      {"gb18030 with bad bytes", "a\x81\x30\n\xB0\xA1\xFF\n", 54936},
      {"tabs and trailing blanks", "\tint x;  \n  // c\t\n", 0},
  };
  for (const TCase& c : cases) {
    auto rules = CppRules();
    rules->CodePage = c.CodePage;
    TFileComparison model(false);
    Compare(model, c.Bytes, "other\n", rules.get());
    TMemoryStream saved;
    model.SaveSide(TSide::Left, saved);
    EXPECT_EQ(std::string(saved.Bytes().begin(), saved.Bytes().end()), c.Bytes) << c.Name;
  }
}

TEST_F(FileComparisonTest, SaveLineEndFollowsTheFileUnlessMixed) {
  auto rules = CppRules();
  for (const auto& [bytes, want] : std::vector<std::pair<std::string, int>>{
           {"a\r\nb\r\n", leCRLF}, {"a\nb\n", leLF}, {"a\rb\r", leCR}, {"a\r\nb\n", 0}}) {
    TFileComparison model(false);
    Compare(model, bytes, bytes, rules.get());
    EXPECT_EQ(model.SaveLineEnd(TSide::Left), want) << bytes;
  }
}

TEST_F(FileComparisonTest, AlignLinesMovesTheUpperLineDown) {
  TFileComparison model(false);
  auto rules = CppRules();
  rules->Closeness = false;
  std::string tail;
  for (int i = 0; i < 40; ++i) tail += "int common" + std::to_string(i) + " = 0;\n";
  Compare(model, "int l1;\nint l2;\nint l3;\n" + tail, "int r1;\nint r2;\nint r3;\n" + tail, rules.get(), ".cpp");
  ASSERT_TRUE(CoversEveryLine(model));
  // Put left line 1 ("int l1;") beside right line 3.
  int leftRow = -1;
  int rightRow = -1;
  for (int i = 0; i < model.RowCount(); ++i) {
    if (model.LineNumber(i, TSide::Left) == 1) leftRow = i;
    if (model.LineNumber(i, TSide::Right) == 3) rightRow = i;
  }
  ASSERT_LT(leftRow, rightRow);
  ASSERT_TRUE(model.AlignLines(leftRow, rightRow));
  ASSERT_TRUE(CoversEveryLine(model));
  bool found = false;
  for (int i = 0; i < model.RowCount(); ++i)
    found |= model.LineNumber(i, TSide::Left) == 1 && model.LineNumber(i, TSide::Right) == 3;
  EXPECT_TRUE(found);
  EXPECT_TRUE(model.AlignLines(2, 2));

  // A placeholder between the rows on the moving side stands in the way.
  TFileComparison edited(false);
  Compare(edited, "x\ny\n", "p\nq\nr\ns\n", rules.get());
  int missing = -1;
  for (int i = 0; i < edited.RowCount(); ++i)
    if (edited.IsMissing(i, TSide::Left)) missing = i;
  ASSERT_GT(missing, 0);
  edited.ReplaceText(missing, TSide::Left, u"typed", eaReplaceText, 0, TSide::Left);
  const TRowSnapshot before = Snapshot(edited);
  EXPECT_FALSE(edited.AlignLines(0, missing));
  EXPECT_EQ(Snapshot(edited), before);
}

// The row of the given side's 1-based line number, -1 when none.
int RowOfLine(TFileComparison& model, TSide side, int number) {
  for (int i = 0; i < model.RowCount(); ++i)
    if (model.LineNumber(i, side) == number) return i;
  return -1;
}

std::string Lines(const std::string& prefix, int first, int count) {
  std::string text;
  for (int i = first; i < first + count; ++i) text += "int " + prefix + std::to_string(i) + " = 0;\n";
  return text;
}

// Re-aligning moves only the rows of edits in effect; what was undone can
// still be redone, on the line it was made on.
TEST_F(FileComparisonTest, ReAlignmentKeepsWhatCanBeRedone) {
  auto rules = CppRules();
  rules->Closeness = false;
  const std::string tail = Lines("common", 0, 40);
  {
    TFileComparison model(false);
    Compare(model, "int l1;\nint l2;\nint l3;\n" + tail, "int r1;\nint r2;\nint r3;\n" + tail, rules.get(), ".cpp");
    // Three edits, all undone: one in the region that is re-aligned, one
    // below it, one inserting a row between two re-aligned lines.
    model.DeleteLine(RowOfLine(model, TSide::Left, 2), TSide::Left, eaDeleteLine, 1, TSide::Left);
    model.ReplaceText(RowOfLine(model, TSide::Left, 30), TSide::Left, u"edited", eaReplaceText, 2, TSide::Left);
    model.InsertLine(RowOfLine(model, TSide::Left, 3), TSide::Left, u"inserted", eaInsertLine, 3, TSide::Left);
    for (int k = 0; k < 3; ++k) model.Undo();
    const int leftRow = RowOfLine(model, TSide::Left, 1);
    const int rightRow = RowOfLine(model, TSide::Right, 3);
    ASSERT_LT(leftRow, rightRow);
    ASSERT_TRUE(model.AlignLines(leftRow, rightRow));
    ASSERT_TRUE(model.CanRedo());
    EXPECT_EQ(model.RedoCaption(), "Redo Delete Line");
    model.Redo();
    EXPECT_EQ(model.LineText(RowOfLine(model, TSide::Left, 2), TSide::Left), u"");
    EXPECT_EQ(model.LineText(RowOfLine(model, TSide::Left, 1), TSide::Left), u"int l1;");
    model.Redo();
    EXPECT_EQ(model.LineText(RowOfLine(model, TSide::Left, 30), TSide::Left), u"edited");
    const auto step = model.Redo();
    EXPECT_EQ(model.LineText(step.Row, TSide::Left), u"inserted");
    EXPECT_EQ(step.Row + 1, RowOfLine(model, TSide::Left, 3)) << "in front of the line it was inserted before";
    EXPECT_FALSE(model.CanRedo());
    EXPECT_TRUE(CoversEveryLine(model));
    while (model.CanUndo()) model.Undo();
    EXPECT_FALSE(model.IsModified(TSideMask::Both));
    EXPECT_TRUE(CoversEveryLine(model));
  }
  {
    TFileComparison model(false);
    Compare(model, "a\nb\nc\n", "a\nB2\nc\n", rules.get());
    model.ReplaceText(1, TSide::Right, u"edited", eaReplaceText, 0, TSide::Right);
    model.InsertLine(2, TSide::Left, u"new", eaInsertLine, 1, TSide::Left);
    model.Undo();
    model.Undo();
    ASSERT_TRUE(model.Isolate(1, 1, TSide::Left));
    ASSERT_TRUE(model.CanRedo());
    model.Redo();
    EXPECT_EQ(model.LineText(2, TSide::Right), u"edited") << "the right line's own row after the split";
    EXPECT_EQ(model.LineText(1, TSide::Left), u"b");
    model.Redo();
    EXPECT_EQ(model.LineText(3, TSide::Left), u"new");
    EXPECT_EQ(model.LineNumber(4, TSide::Left), 3);
  }
}

// Re-alignment by hand re-aligns down to the next solid stretch of matching
// rows beyond the first rows below: a pair split by Isolate close below is
// paired again, one beyond such a stretch stays split.
TEST_F(FileComparisonTest, AlignLinesReAlignsDownToTheNextSolidStretch) {
  auto rules = CppRules();
  rules->Closeness = false;
  for (const auto& [split, paired] : std::vector<std::pair<int, bool>>{{3, true}, {60, false}}) {
    TFileComparison model(false);
    const std::string tail = Lines("common", 0, 100);
    Compare(model, "int l1;\nint l2;\nint l3;\n" + tail, "int r1;\nint r2;\nint r3;\n" + tail, rules.get(), ".cpp");
    const int number = 4 + split;  // line number of common line `split` on both sides
    const int row = RowOfLine(model, TSide::Left, number);
    ASSERT_EQ(model.LineNumber(row, TSide::Right), number);
    ASSERT_TRUE(model.Isolate(row, row, TSide::Left));
    ASSERT_NE(RowOfLine(model, TSide::Left, number), RowOfLine(model, TSide::Right, number));
    ASSERT_TRUE(model.AlignLines(RowOfLine(model, TSide::Left, 1), RowOfLine(model, TSide::Right, 3)));
    EXPECT_TRUE(CoversEveryLine(model));
    EXPECT_EQ(RowOfLine(model, TSide::Left, number) == RowOfLine(model, TSide::Right, number), paired)
        << "split at " << split;
    EXPECT_EQ(RowOfLine(model, TSide::Left, 1), RowOfLine(model, TSide::Right, 3));
  }
}

// When the right line is in the upper row, the right side moves down, and
// an edit made on it moves along and is undone where it now is.
TEST_F(FileComparisonTest, AlignLinesMovesAnEditedRightLine) {
  auto rules = CppRules();
  rules->Closeness = false;
  TFileComparison model(false);
  const std::string tail = Lines("common", 0, 40);
  Compare(model, "int l1;\nint l2;\nint l3;\n" + tail, "int r1;\nint r2;\nint r3;\n" + tail, rules.get(), ".cpp");
  const int rightRow = RowOfLine(model, TSide::Right, 1);
  const int leftRow = RowOfLine(model, TSide::Left, 3);
  ASSERT_LT(rightRow, leftRow);
  model.ReplaceText(rightRow, TSide::Right, u"edited", eaReplaceText, 0, TSide::Right);
  ASSERT_TRUE(model.AlignLines(leftRow, rightRow));
  EXPECT_TRUE(CoversEveryLine(model));
  const int row = RowOfLine(model, TSide::Right, 1);
  EXPECT_EQ(model.LineNumber(row, TSide::Left), 3);
  EXPECT_EQ(model.LineText(row, TSide::Right), u"edited");
  ASSERT_NE(model.RowEdit(row, TSide::Right), nullptr);
  EXPECT_EQ(model.RowEdit(row, TSide::Right)->Row, row);
  const auto step = model.Undo();
  EXPECT_EQ(step.Row, row);
  EXPECT_EQ(model.LineText(row, TSide::Right), u"int r1;");
  EXPECT_FALSE(model.IsModified(TSideMask::Both));
}

TEST_F(FileComparisonTest, IsolateSplitsRowsIntoOneSidedOnes) {
  TFileComparison model(false);
  auto rules = CppRules();
  Compare(model, "a\nb\nc\n", "a\nB2\nc\n", rules.get());
  model.ReplaceText(1, TSide::Right, u"edited", eaReplaceText, 0, TSide::Right);
  ASSERT_TRUE(model.Isolate(1, 1, TSide::Left));
  ASSERT_EQ(model.RowCount(), 4);
  EXPECT_TRUE(model.IsMissing(1, TSide::Right));
  EXPECT_TRUE(model.IsMissing(2, TSide::Left));
  EXPECT_EQ(model.RowKind(1), TRowKind::Orphan);
  EXPECT_EQ(model.LineText(2, TSide::Right), u"edited") << "the edit chain moved with its line";
  EXPECT_TRUE(CoversEveryLine(model));
  const auto step = model.Undo();
  EXPECT_EQ(step.Row, 2);
  EXPECT_EQ(model.LineText(2, TSide::Right), u"B2");
}

TEST_F(FileComparisonTest, SwapSidesThenUndoRestoresTheSideHoldingTheEdit) {
  TFileComparison model(false);
  auto rules = CppRules();
  Compare(model, "left\n", "right\nmore\n", rules.get());
  int row = -1;
  for (int i = 0; i < model.RowCount(); ++i)
    if (model.LineNumber(i, TSide::Left) == 1) row = i;
  ASSERT_GE(row, 0);
  const std::u16string rightText = model.LineText(row, TSide::Right);
  model.ReplaceText(row, TSide::Left, u"typed", eaReplaceText, 0, TSide::Left);
  model.SwapSides();
  EXPECT_EQ(model.LineText(row, TSide::Right), u"typed");
  EXPECT_EQ(model.LineText(row, TSide::Left), rightText);
  EXPECT_EQ(model.LineNumber(row, TSide::Right), 1);
  EXPECT_TRUE(model.IsModified(TSideMask::Right));
  EXPECT_FALSE(model.IsModified(TSideMask::Left));
  EXPECT_EQ(TFileComparisonProbe::Lines(model, TSide::Right).Count(), 1);
  EXPECT_EQ(TFileComparisonProbe::Lines(model, TSide::Left).Count(), 2);
  const auto step = model.Undo();
  EXPECT_EQ(step.Side, TSide::Right);
  EXPECT_EQ(model.LineText(row, TSide::Right), u"left");
  EXPECT_TRUE(CoversEveryLine(model));
}

// One of the four line edits of the random sequences below (0 delete, 1
// copy across, 2 replace the text, 3 insert) at row, which may be one past
// the last row: only an insertion goes there.
void LineEdit(TFileComparison& model, int choice, int row, TSide side, const std::u16string& text) {
  const int group = model.NextGroup();
  if (choice == 3) {
    model.InsertLine(row, side, u"ins", eaInsertLine, group, side);
    return;
  }
  if (row >= model.RowCount()) return;
  if (choice == 0) model.DeleteLine(row, side, eaDeleteLine, group, side);
  if (choice == 1) model.CopyLine(row, side, eaCopyLine, group, side);
  if (choice == 2) model.ReplaceText(row, side, text, eaReplaceText, group, side);
}

// Random edits, undos and redos keep every invariant; undoing everything
// gives back the comparison as it was.
TEST_F(FileComparisonTest, RandomEditSequencesUndoToTheOriginal) {
  std::mt19937 random(3);
  for (int round = 0; round < 25; ++round) {
    auto rules = CppRules();
    TFileComparison model(false);
    const std::string left = RandomFile(random, 5 + static_cast<int>(random() % 30), 12);
    Compare(model, left, Mutate(random, left), rules.get());
    const TRowSnapshot original = Snapshot(model);
    for (int step = 0; step < 60; ++step) {
      const int rows = model.RowCount();
      const int row = static_cast<int>(random() % static_cast<unsigned>(rows + 1));
      const TSide side = SideAt(static_cast<int>(random() % 2));
      const int group = model.NextGroup();
      const int choice = static_cast<int>(random() % 8);
      if (choice < 4) {
        LineEdit(model, choice, row, side, u"text " + std::u16string(1, u'a' + step % 26));
      } else if (choice == 4) {
        if (row < rows) model.RevertLine(row, side, eaRevert, group, side);
      } else if (choice < 7) {
        model.Undo();
      } else {
        model.Redo();
      }
      ASSERT_TRUE(CoversEveryLine(model)) << "round " << round << " step " << step;
    }
    while (model.CanUndo()) model.Undo();
    EXPECT_FALSE(model.IsModified(TSideMask::Both));
    EXPECT_EQ(Snapshot(model), original) << "round " << round;
    while (model.CanRedo()) model.Redo();
    while (model.CanUndo()) model.Undo();
    EXPECT_EQ(Snapshot(model), original) << "round " << round << " after redoing everything";
  }
}

// With everything undone, no row shows an edit or a placeholder.
::testing::AssertionResult NoEditLeft(TFileComparison& model) {
  for (int i = 0; i < model.RowCount(); ++i)
    for (TSide side : kSides)
      if (model.RowEdit(i, side) != nullptr || model.Row(i).IsPlaceholder(side))
        return ::testing::AssertionFailure()
               << "row " << i << " side " << static_cast<int>(side) << " still shows an edit";
  return ::testing::AssertionSuccess();
}

// Edits, undos and redos mixed with re-alignment by hand keep every
// invariant, and whatever is redone can be undone again.
TEST_F(FileComparisonTest, RandomEditsAndReAlignmentKeepTheHistoryConsistent) {
  std::mt19937 random(17);
  for (int round = 0; round < 60; ++round) {
    auto rules = CppRules();
    TFileComparison model(false);
    const std::string left = RandomFile(random, 5 + static_cast<int>(random() % 30), 12);
    Compare(model, left, Mutate(random, left), rules.get());
    for (int step = 0; step < 80; ++step) {
      const int rows = model.RowCount();
      const int row = static_cast<int>(random() % static_cast<unsigned>(rows + 1));
      const int other = static_cast<int>(random() % static_cast<unsigned>(rows + 1));
      const TSide side = SideAt(static_cast<int>(random() % 2));
      switch (const int choice = static_cast<int>(random() % 9)) {
        case 0:
        case 1:
        case 2:
        case 3: LineEdit(model, choice, row, side, u"text"); break;
        case 4:
        case 5: model.Undo(); break;
        case 6: model.Redo(); break;
        case 7:
          if (row < rows && other < rows) model.AlignLines(row, other);
          break;
        default:
          if (row < rows) model.Isolate(row, std::min(rows - 1, row + static_cast<int>(random() % 3)), side);
          break;
      }
      ASSERT_TRUE(CoversEveryLine(model)) << "round " << round << " step " << step;
    }
    while (model.CanRedo()) ASSERT_NO_THROW(model.Redo()) << "round " << round;
    while (model.CanUndo()) ASSERT_NO_THROW(model.Undo()) << "round " << round;
    EXPECT_FALSE(model.IsModified(TSideMask::Both));
    EXPECT_TRUE(CoversEveryLine(model));
    EXPECT_TRUE(NoEditLeft(model)) << "round " << round;
  }
}

// A paste of many lines spans several blocks of rows: the rows below move
// down, keep their cached segments, and one undo step gives back the rows
// exactly; redo and undo again as well.
TEST_F(FileComparisonTest, UndoingManyPastedLinesRestoresTheRows) {
  std::string left;
  std::string right;
  for (int i = 0; i < 9000; ++i) {
    left += "line " + std::to_string(i) + "\n";
    if (i % 1000 == 500) continue;
    right += "line " + std::to_string(i) + (i % 700 == 0 ? " changed" : "") + "\n";
  }
  TFileComparison model(false);
  auto rules = CppRules();
  Compare(model, left, right, rules.get());
  const TRowSnapshot original = Snapshot(model);
  const int rows = model.RowCount();
  struct TPaste {
    const char* Name;
    int At;
    TSide Side;
  };
  for (const TPaste& paste : {TPaste{"at the end", rows, TSide::Left}, TPaste{"in the middle", rows / 2, TSide::Right},
                              TPaste{"at the top", 0, TSide::Left}}) {
    SCOPED_TRACE(paste.Name);
    // Segments cached for rows below the paste and above it.
    TSegmentedLine segments;
    int lineEnd = 0;
    const int below = std::min(paste.At, rows - 1);
    const int above = std::max(paste.At - 1, 0);
    for (int i : {above, below}) model.GetSegments(i, paste.Side, lineEnd, segments);
    const std::string belowDump = model.SegmentsDump(below);
    ASSERT_NE(belowDump, "");

    const int group = model.NextGroup();
    for (int k = 0; k < 1500; ++k)
      model.InsertLine(paste.At + k, paste.Side, u"pasted " + Utf16(std::to_string(k)), eaInsertLine, group,
                       paste.Side);
    ASSERT_EQ(model.RowCount(), rows + 1500);
    EXPECT_TRUE(CoversEveryLine(model));
    for (int k : {0, 777, 1499}) {
      EXPECT_EQ(model.LineText(paste.At + k, paste.Side), u"pasted " + Utf16(std::to_string(k)));
      EXPECT_TRUE(model.IsMissing(paste.At + k, OtherSide(paste.Side)));
    }
    const int moved = below + (paste.At <= below ? 1500 : 0);
    EXPECT_EQ(model.SegmentsDump(moved), belowDump) << "the cached segments moved with their row";
    model.GetSegments(moved, paste.Side, lineEnd, segments);
    EXPECT_EQ(segments.PlainText(), model.LineText(moved, paste.Side));
    if (paste.At > 0) {
      EXPECT_NE(model.SegmentsDump(above), "");
    }

    for (int step = 0; step < 2; ++step) {
      while (model.CanUndo() && model.UndoGroup() == group) model.Undo();
      EXPECT_FALSE(model.CanUndo());
      EXPECT_EQ(Snapshot(model), original) << "step " << step;
      if (step == 0) {
        EXPECT_EQ(model.SegmentsDump(below), belowDump);
      }
      model.GetSegments(below, paste.Side, lineEnd, segments);
      while (model.CanRedo()) model.Redo();
      ASSERT_EQ(model.RowCount(), rows + 1500);
      EXPECT_EQ(model.LineText(paste.At + 1499, paste.Side), u"pasted 1499");
      // Every slot of the cache taken by other rows: the moved row's slot
      // was taken too, not left showing another row's segments.
      for (int i = 0, taken = 0; taken < TFileComparison::kCacheSlots; ++i) {
        if (i == moved) continue;
        model.GetSegments(i, paste.Side, lineEnd, segments);
        ++taken;
      }
      model.GetSegments(moved, paste.Side, lineEnd, segments);
      EXPECT_EQ(segments.PlainText(), model.LineText(moved, paste.Side)) << "step " << step;
    }
    while (model.CanUndo()) model.Undo();
    EXPECT_EQ(Snapshot(model), original);
    EXPECT_TRUE(NoEditLeft(model));
  }
}

TEST_F(FileComparisonTest, QuickCompareResults) {
  auto rules = CppRules();
  struct TCase {
    std::string Left, Right;
    TCompareResult Want;
  };
  const std::vector<TCase> cases = {
      {"int a;\nint b;\n", "int a;\nint b;\n", TCompareResult::Identical},
      {"int a; // one\nint b;\n", "int a; // two\nint b;\n", TCompareResult::Unimportant},
      {"int a;\nint b;\n", "int a;\nint c;\nint b;\n", TCompareResult::Different},
      {"int a;\n", "int a;\n\n\n", TCompareResult::Unimportant},
      {"int a;\n", "", TCompareResult::Different},
      {"", "", TCompareResult::Identical},
  };
  for (const TCase& c : cases) {
    TFileComparison model(false);
    model.Prepare(Entry(Write("l.cpp", c.Left)), Entry(Write("r.cpp", c.Right)), rules.get());
    EXPECT_EQ(model.QuickCompare(1000), c.Want) << c.Left << "|" << c.Right;
    EXPECT_EQ(model.RowCount(), 0);
  }
  EXPECT_TRUE(RulesQuickCompare(*rules, *Entry(Write("x.cpp", "a; // x\n")), *Entry(Write("y.cpp", "a; // y\n"))));
  EXPECT_FALSE(RulesQuickCompare(*rules, *Entry(Write("x.cpp", "a;\n")), *Entry(Write("y.cpp", "b;\n"))));
  FileOpState().Stop = true;
  EXPECT_FALSE(RulesQuickCompare(*rules, *Entry(Write("x.cpp", "a;\n")), *Entry(Write("y.cpp", "a;\n"))));
  FileOpState().Stop = false;
}

// --- threads

class FileComparisonThreadTest : public FileComparisonTest {
 protected:
  std::unique_ptr<TFileComparison> model_ = std::make_unique<TFileComparison>(false);
};

// Rows made so far pair lines in file order from the top, without gaps.
::testing::AssertionResult PrefixInOrder(TFileComparison& model) {
  int next[2] = {0, 0};
  for (int i = 0; i < model.RowCount(); ++i) {
    const TDisplayNode row = model.Row(i);
    for (TSide side : kSides) {
      if (row.IsPlaceholder(side) || row.IsMissing(side)) continue;
      if (row.Line(side) != next[SideIndex(side)]++)
        return ::testing::AssertionFailure() << "row " << i << " out of order";
    }
  }
  return ::testing::AssertionSuccess();
}

std::string ChangedCopy(const std::string& text, int every) {
  std::string out;
  int n = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    if (++n % every == 0) out += "changed " + line + "\n";
    if (n % (every * 3) != 0) out += line + "\n";
    start = end + 1;
  }
  return out;
}

std::string NumberedLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "int value" + std::to_string(i % 97) + " = " + std::to_string(i) + ";\n";
  return text;
}

// The end of a run reaches the UI thread through its event queue, as in the
// viewer.
TEST_F(FileComparisonThreadTest, CompletionRunsOnTheUiThread) {
  SetUi(std::make_unique<TScriptedUi>(THeadlessUi::TDispatch::Queued));
  auto& ui = static_cast<THeadlessUi&>(Ui());
  auto rules = CppRules();
  const std::string text = NumberedLines(3000);
  TFileComparison model(false);
  model.Prepare(Entry(Write("l.cpp", text)), Entry(Write("r.cpp", ChangedCopy(text, 50))), rules.get());
  std::thread::id where;
  bool done = false;
  model.Start([&] {
    where = std::this_thread::get_id();
    done = true;
  });
  while (!done) {
    ui.WaitForEvents(10ms);
    ui.ProcessEvents();
  }
  EXPECT_EQ(where, std::this_thread::get_id());
  EXPECT_FALSE(model.Running());
  EXPECT_TRUE(CoversEveryLine(model));
}

TEST_F(FileComparisonThreadTest, CancellingAtRandomMomentsNeverHangs) {
  auto rules = CppRules();
  const std::string text = NumberedLines(20000);
  const fs::path left = Write("l.cpp", text);
  const fs::path right = Write("r.cpp", ChangedCopy(text, 37));
  std::mt19937 random(5);
  for (int round = 0; round < 20; ++round) {
    for (int align : {0, 1}) {
      rules->LineAlign = static_cast<std::uint8_t>(align);
      TFileComparison model(false);
      model.Prepare(Entry(left), Entry(right), rules.get());
      int completions = 0;
      model.Start([&] { ++completions; });
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
      model.Cancel();
      EXPECT_EQ(completions, 1);
      EXPECT_TRUE(model.IsCancelled());
      EXPECT_TRUE(PrefixInOrder(model));
      // A model dropped in the middle of a run, too.
      if (round % 4 == 0) {
        TFileComparison dropped(false);
        dropped.Prepare(Entry(left), Entry(right), rules.get());
        dropped.Start({});
      }
    }
  }
}

// A reader that reads whole lines cannot go on while the rows of a line cut
// into more pieces than its lead are not all there: once it says so, the
// comparison must not wait for it.
TEST_F(FileComparisonThreadTest, ARowReaderThatNeedsMoreRowsIsNotWaitedFor) {
  auto rules = CppRules();
  rules->MaxLineLength = 10;
  std::string left, right;
  for (int i = 0; i < 40; ++i) {
    const std::string line = std::string(300, static_cast<char>('a' + i % 26)) + std::to_string(i);
    left += line + "\n";
    right += (i % 3 == 0 ? line + "!" : line) + "\n";
  }
  TFileComparison model(false);
  model.Prepare(Entry(Write("l.cpp", left)), Entry(Write("r.cpp", right)), rules.get());
  model.SetRowReader(8);
  model.Start({});
  // Stuck on the first line, as a patch walk is until its last piece is in.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (model.Running() && std::chrono::steady_clock::now() < deadline) {
    model.RowsRead(0);
    Ui().ProcessEvents();
    std::this_thread::sleep_for(1ms);
  }
  const bool finished = !model.Running();
  model.SetRowReader(0);
  model.Wait();
  EXPECT_TRUE(finished) << "the comparison waited for a reader that could not go on";
  EXPECT_TRUE(CoversEveryLine(model));
}

// Releases a stalled input after a generous while, so that a call that
// hangs on it fails its test instead of hanging the suite. Done says
// whether it had to.
class TWatchdog {
 public:
  explicit TWatchdog(std::function<void()> release)
      : thread_([this, release = std::move(release)] {
          std::unique_lock lock(mutex_);
          if (!signal_.wait_for(lock, 5s, [this] { return done_; })) {
            released_ = true;
            release();
          }
        }) {}
  ~TWatchdog() { Done(); }

  bool Done() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    signal_.notify_all();
    if (thread_.joinable()) thread_.join();
    return released_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable signal_;
  bool done_ = false;
  bool released_ = false;
  std::thread thread_;
};

// An input that stalls (a FIFO that stops being written, as a hung network
// file would) holds neither Cancel nor Clear: the stalled loader is let go of
// and ends by itself once its read returns. Running and IsCancelled are asked
// from another thread all along.
TEST_F(FileComparisonThreadTest, CancelAndClearReturnWhileAnInputStalls) {
  const fs::path fifo = dir_ / "stalled";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Read and write: on Linux this open does not wait for a reader, and it
  // keeps a writer, so that reads wait for data instead of ending.
  int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // More than the rule set looks at when it opens the input, less than the
  // pipe holds; then nothing more is written.
  const std::string text = NumberedLines(1500);
  ASSERT_EQ(write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));

  // Should Cancel or Clear hang, the input is released after a generous
  // while so that the suite goes on, and the test fails.
  TWatchdog watchdog([&] { close(std::exchange(writer, -1)); });
  std::atomic<bool> stop{false};
  std::thread observer([&] {
    while (!stop.load()) {
      (void)model_->Running();
      (void)model_->IsCancelled();
      std::this_thread::sleep_for(100us);
    }
  });

  auto rules = CppRules();
  const int stalled = TLoaderThread::StalledCount();
  TEntryRef left(new TFifoEntry(fifo.string()));
  model_->Prepare(left.get(), Entry(Write("r.cpp", NumberedLines(5000))), rules.get());
  int completions = 0;
  model_->Start([&] { ++completions; });
  // Most of what was written is read (the rest waits in a half-filled
  // buffer); then the comparison waits for more.
  for (int i = 0; i < 300 && TFileComparisonProbe::Lines(*model_, TSide::Left).Count() < 500; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_GE(TFileComparisonProbe::Lines(*model_, TSide::Left).Count(), 500);
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(model_->Running());
  model_->Cancel();
  EXPECT_FALSE(model_->Running());
  EXPECT_TRUE(model_->IsCancelled());
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(PrefixInOrder(*model_));
  model_->Clear();
  const bool released = watchdog.Done();
  stop = true;
  observer.join();
  EXPECT_FALSE(released) << "Cancel or Clear waited for the stalled input";
  EXPECT_EQ(model_->RowCount(), 0);
  if (!released) {
    EXPECT_EQ(TLoaderThread::StalledCount(), stalled + 1);
  }

  // The model may go; the loader let go of ends once its read returns.
  model_.reset();
  left.reset();
  if (writer >= 0) close(writer);
  for (int i = 0; i < 500 && TLoaderThread::StalledCount() > stalled; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(TLoaderThread::StalledCount(), stalled);
}

// An input that delivers only while the test lets it: a read waits while
// the gate is shut, as on a hung network file. Seekable, so that the store
// can read a dropped chunk again.
class TGate {
 public:
  void Shut() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    signal_.notify_all();
  }
  void Pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    signal_.wait(lock, [&] { return open_; });
    --waiting_;
  }
  int Waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable signal_;
  bool open_ = true;
  int waiting_ = 0;
};

class TGatedStream : public TMemoryStream {
 public:
  TGatedStream(const std::string& bytes, std::shared_ptr<TGate> gate)
      : TMemoryStream(bytes.data(), bytes.size()), gate_(std::move(gate)) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    gate_->Pass();
    return TMemoryStream::Read(buffer, count);
  }

 private:
  std::shared_ptr<TGate> gate_;
};

class TGatedEntry : public TEntry {
 public:
  TGatedEntry(std::string bytes, std::shared_ptr<TGate> gate)
      : TEntry("gated.cpp", ekFile, nullptr), bytes_(std::move(bytes)), gate_(std::move(gate)) {}
  std::unique_ptr<TStream> OpenRead() override { return std::make_unique<TGatedStream>(bytes_, gate_); }
  std::string GetFullName() override { return "gated.cpp"; }

 private:
  std::string bytes_;
  std::shared_ptr<TGate> gate_;
};

// A view's query takes what is in memory and never waits for the loader: a
// row whose line was dropped comes back not resident while the loader is
// held up reading it again, and "lines ready" reaches the UI thread once it
// has. Should the query wait, the gate is opened after a generous while so
// that the suite goes on, and the test fails.
TEST_F(FileComparisonThreadTest, ViewQueryReturnsWhileTheLoaderStalls) {
  SetUi(std::make_unique<TScriptedUi>(THeadlessUi::TDispatch::Queued));
  auto& ui = static_cast<THeadlessUi&>(Ui());
  auto rules = CppRules();
  const std::string text = NumberedLines(TFullLineList::MaxResidentChunks * TFullLineList::ChunkLines + 3000);
  auto gate = std::make_shared<TGate>();
  TEntryRef left(new TGatedEntry(text, gate));
  model_->Prepare(left.get(), Entry(Write("r.cpp", text)), rules.get());
  model_->Start(nullptr);
  model_->Wait();
  ASSERT_FALSE(TFileComparisonProbe::Lines(*model_, TSide::Left).AllResident());
  int ready = 0;
  model_->OnLinesReady = [&] {
    EXPECT_TRUE(Ui().IsUiThread());
    ++ready;
  };
  ui.ProcessEvents();
  ready = 0;

  gate->Shut();
  TWatchdog watchdog([&] { gate->Open(); });
  TRowQuery query;
  query.First = 0;
  query.Count = 20;
  std::vector<TRowView> rows;
  EXPECT_EQ(model_->QueryRows(query, rows), 20);
  // The loader is now held up reading the dropped chunk for the fetch
  // thread (which holds the store's reader lock meanwhile); a view asks
  // again and still gets its answer at once.
  for (int i = 0; i < 500 && gate->Waiting() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(gate->Waiting(), 1);
  std::vector<TRowView> again;
  EXPECT_EQ(model_->QueryRows(query, again), 20);
  const bool released = watchdog.Done();
  EXPECT_FALSE(released) << "the view's query waited for the stalled loader";
  for (const auto* batch : {&rows, &again}) {
    ASSERT_EQ(batch->size(), 20u);
    const TRowView& row = batch->front();
    EXPECT_FALSE(row.Resident);
    EXPECT_EQ(row.Kind, TRowKind::Identical);  // the facts are there all the same
    EXPECT_EQ(row.Of(TSide::Left).LineNumber, 1);
    EXPECT_EQ(row.Of(TSide::Left).LineEnd, leLF);
    EXPECT_EQ(row.Of(TSide::Left).Segments.SegmentCount(), 0);
  }
  ui.ProcessEvents();
  EXPECT_EQ(ready, 0) << "lines ready before they were read";

  gate->Open();
  for (int i = 0; i < 500 && ready == 0; ++i) {
    ui.WaitForEvents(10ms);
    ui.ProcessEvents();
  }
  EXPECT_EQ(ready, 1);
  ASSERT_EQ(model_->QueryRows(query, rows), 20);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(rows[static_cast<std::size_t>(i)].Resident);
    EXPECT_EQ(rows[static_cast<std::size_t>(i)].Of(TSide::Left).Segments.PlainText(),
              u"int value" + Utf16(std::to_string(i % 97)) + u" = " + Utf16(std::to_string(i)) + u";");
  }
  model_.reset();
}

// "Rows up to N" reaches the UI thread through its event queue as the
// comparison adds rows: in order, ending at the row count, and one post
// for many rows.
TEST_F(FileComparisonThreadTest, RowsAddedNoticesReachTheUiThread) {
  SetUi(std::make_unique<TScriptedUi>(THeadlessUi::TDispatch::Queued));
  auto& ui = static_cast<THeadlessUi&>(Ui());
  auto rules = CppRules();
  const std::string text = NumberedLines(3000);
  model_->Prepare(Entry(Write("l.cpp", text)), Entry(Write("r.cpp", ChangedCopy(text, 7))), rules.get());
  std::vector<int> notices;
  model_->OnRowsAdded = [&](int rows) {
    EXPECT_TRUE(Ui().IsUiThread());
    notices.push_back(rows);
  };
  bool completed = false;
  model_->Start([&] { completed = true; });
  model_->Wait();
  ui.ProcessEvents();
  ASSERT_TRUE(completed);
  ASSERT_FALSE(notices.empty());
  EXPECT_TRUE(std::is_sorted(notices.begin(), notices.end()));
  EXPECT_GT(notices.front(), 0);
  EXPECT_EQ(notices.back(), model_->RowCount());
  EXPECT_LT(notices.size(), static_cast<std::size_t>(model_->RowCount()) / 10);
}

TEST_F(FileComparisonThreadTest, EditsWhileTheComparisonRuns) {
  auto rules = CppRules();
  const std::string text = NumberedLines(30000);
  TFileComparison model(false);
  model.Prepare(Entry(Write("l.cpp", text)), Entry(Write("r.cpp", ChangedCopy(text, 41))), rules.get());
  model.Start({});
  while (model.RowCount() < 20 && model.Running()) std::this_thread::sleep_for(1ms);
  for (int k = 0; k < 200; ++k) {
    const int row = k % 20;
    switch (k % 4) {
      case 0: model.DeleteLine(row, TSide::Left, eaDeleteLine, model.NextGroup(), TSide::Left); break;
      case 1: model.CopyLine(row, TSide::Right, eaCopyLine, model.NextGroup(), TSide::Right); break;
      case 2: model.InsertLine(row, TSide::Left, u"new", eaInsertLine, model.NextGroup(), TSide::Left); break;
      default: model.Undo(); break;
    }
    TSegmentedLine segments;
    int lineEnd = 0;
    model.GetSegments(row, TSide::Left, lineEnd, segments);
  }
  model.Wait();
  EXPECT_TRUE(CoversEveryLine(model));
  while (model.CanUndo()) model.Undo();
  EXPECT_FALSE(model.IsModified(TSideMask::Both));
  EXPECT_TRUE(CoversEveryLine(model));
}

}  // namespace
}  // namespace xr
