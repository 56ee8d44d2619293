/*
 * Checks the report base: the name tables for row kinds, cell styles and text kinds, how segment
 * classes and line kinds map to text kinds and cell styles, inch-to-unit rounding, how cells are
 * filled from segmented lines, and how auto-width cells share a page. The TXXReport cases follow
 * one path: Build fills the meta report during Prepare, Prepare also makes the handler, layout and
 * rows, and Render walks the meta report. The test report counts its builds, and its layout
 * records each call as a string. The cases compare those strings with the walk they expect.
 */
#include "reports/rptBase.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <string>

#include "reports/rptOutput.h"
#include "rptTestSupport.h"

namespace xr {
namespace {

using test::Header;
using test::Line;
using test::Lines;
using test::Same;
using test::Section;
using test::TTestLayout;
using test::TTestReport;

// Each enum value from 0 up to its count must give the name at its position in these arrays, so a
// new enumerator needs its name added here in the same order.
TEST(TReportVocabularyTest, NamesAreTheClassNames) {
  const char* rows[] = {"Plain", "secBegin", "secMiddle", "secEnd", "secAll", "secSubEnd", "secSubAll"};
  for (int i = 0; i < kRowKindCount; ++i) EXPECT_STREQ(RowKindName(static_cast<TReportRowKind>(i)), rows[i]);
  const char* cells[] = {"LineNum",     "LineRange",   "SubLineRange", "AlignLeft",   "AlignRight",
                         "AlignCenter", "Normal",      "HasSimilar",   "HasMismatch", "HasOrphan",
                         "Added",       "Deleted",     "UAdded",       "UDeleted",    "Footer",
                         "HeaderLeft",  "HeaderRight", "HeaderCenter", "Caption"};
  for (int i = 0; i < kCellStyleCount; ++i) EXPECT_STREQ(CellStyleName(static_cast<TCellStyle>(i)), cells[i]);
  // TTextKind::None, at index 0, names the empty string, unlike every other kind.
  const char* kinds[] = {"",         "ttSigDiff", "ttInsigDiff", "ttAdded",  "ttDeleted",
                         "ttOrphan", "ttNewer",   "ttOlder",     "ttGhosted"};
  for (int i = 0; i < kTextKindCount; ++i) EXPECT_STREQ(TextKindName(static_cast<TTextKind>(i)), kinds[i]);
  // A stray byte read from somewhere names nothing rather than reading past
  // the table.
  EXPECT_STREQ(RowKindName(static_cast<TReportRowKind>(7)), "");
  EXPECT_STREQ(CellStyleName(static_cast<TCellStyle>(200)), "");
  EXPECT_STREQ(TextKindName(static_cast<TTextKind>(9)), "");
}

TEST(TReportVocabularyTest, SegmentClassesAndLineKinds) {
  // Expected text kind for each segment class 0 to 7, in order of class.
  const TTextKind byClass[] = {TTextKind::None, TTextKind::ttInsigDiff, TTextKind::ttSigDiff,   TTextKind::ttSigDiff,
                               TTextKind::None, TTextKind::ttInsigDiff, TTextKind::ttInsigDiff, TTextKind::ttSigDiff};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(TextKindOfSegmentClass(c), byClass[c]) << c;
  EXPECT_EQ(CellStyleOfLineKind(TRowKind::Unimportant), TCellStyle::HasSimilar);
  EXPECT_EQ(CellStyleOfLineKind(TRowKind::Different), TCellStyle::HasMismatch);
  EXPECT_EQ(CellStyleOfLineKind(TRowKind::Orphan), TCellStyle::HasOrphan);
  // Only Unimportant, Different and Orphan lines get a style of their own; every other line kind
  // falls back to Normal.
  for (const TRowKind other : {TRowKind::None, TRowKind::Identical, TRowKind::Edited})
    EXPECT_EQ(CellStyleOfLineKind(other), TCellStyle::Normal);
}

TEST(TReportVocabularyTest, InchesRoundToEvenAndNeverVanish) {
  struct Row {
    double inches;
    int ppi;
    int units;
  };
  // Worked: 0.025 in at 100 ppi is 2.5 units and rounds to even, giving 2, while 3.5 rounds to 4;
  // 0.001 in at 96 ppi is 0.096, yet any nonzero size keeps at least 1 unit, and only 0 inches
  // gives 0.
  const Row rows[] = {
      {1.7, 96, 163},  {1.5, 96, 144}, {0.25, 96, 24},  {0.5, 600, 300}, {0.025, 100, 2},  // 2.5 -> 2
      {0.035, 100, 4},                                                                     // 3.5 -> 4
      {0.001, 96, 1},  {0, 96, 0},     {0.9, 300, 270},
  };
  for (const Row& row : rows)
    EXPECT_EQ(InchesToUnits(row.inches, row.ppi), row.units) << row.inches << " @ " << row.ppi;
}

TEST(TCellTest, FillFromLineMakesControlsVisibleAndKindsFromClasses) {
  TSegmentedLine line;
  // After the one-character "a" the tab becomes spaces up to its stop, three of them, which gives
  // "a   b".
  line.AddText(u"a\tb", 1, 4, 0);  // "a", TAB, two fill units, "b"
  // Going by the class table above, class 3 gives ttSigDiff, class 5 gives ttInsigDiff, and the
  // first segment's class 0 gives no kind. The control character is shown as U+25A1.
  line.AddUnits(u"\x07x", 1, 3);
  line.AddUnits(u"y", 1, 5);
  TCell cell(nullptr, TCellStyle::Normal, -1);
  // The style passed here replaces the Normal given to the constructor, and each segment becomes
  // one piece.
  cell.FillFromLine(line, TCellStyle::HasMismatch);
  ASSERT_EQ(cell.Count(), 3);
  EXPECT_EQ(cell.Piece(0).Text, u"a   b");
  EXPECT_EQ(cell.Piece(0).TextKind, TTextKind::None);
  EXPECT_EQ(cell.Piece(1).Text, u"\u25A1x");
  EXPECT_EQ(cell.Piece(1).TextKind, TTextKind::ttSigDiff);
  EXPECT_EQ(cell.Piece(2).TextKind, TTextKind::ttInsigDiff);
  EXPECT_EQ(cell.CellStyle, TCellStyle::HasMismatch);

  // A private-use character beside a tab is the file's own: kept, while
  // the tab still reaches its stop.
  TSegmentedLine privateUse;
  privateUse.AddText(u"\uF000\tb\uF000", 1, 4, 0);
  cell.FillFromLine(privateUse, TCellStyle::Normal);
  ASSERT_EQ(cell.Count(), 1);
  EXPECT_EQ(cell.Piece(0).Text, u"\uF000   b\uF000");

  // Refilled with a line of no segments: one empty piece, nothing left over.
  cell.FillByLineKind(TSegmentedLine(), TRowKind::Orphan);
  ASSERT_EQ(cell.Count(), 1);
  EXPECT_EQ(cell.Piece(0).Text, u"");
  // FillByLineKind picks the style through CellStyleOfLineKind, so Orphan gives HasOrphan.
  EXPECT_EQ(cell.CellStyle, TCellStyle::HasOrphan);

  // SetText takes UTF-8 bytes and stores UTF-16 text, so the two-byte sequence becomes the single
  // character é.
  cell.SetText("caf\xC3\xA9");
  ASSERT_EQ(cell.Count(), 1);
  EXPECT_EQ(cell.Text(), u"café");
}

// A handler that shares a fixed page width, to see the distribution.
class TWidthHandler : public TOutputHandler {
 public:
  TWidthHandler(TXXReport& report, int width) : TOutputHandler(report), width_(width) {}
  // A fixed page width, so auto-width cells get a share that can be predicted.
  int PageTextWidth() const override { return width_; }
  // Rows and gaps are dropped, since only the layout's widths are checked.
  void EmitRow(TRow&) override {}
  void EmitGap() override {}

 private:
  int width_;
};

TEST(TRowTest, AutoCellsShareWhatFixedCellsLeave) {
  struct Row {
    int page;
    int autos;
    std::vector<int> expected;  // widths of the auto cells
  };
  // The fixed cells take 48 + 24 + 48 + 120 units.
  const Row rows[] = {
      {1000, 2, {380, 380}},
      {1001, 2, {380, 381}},  // the last auto cell takes what division left
      {242, 3, {0, 0, 2}},
      {1000, 1, {760}},
  };
  // Worked: the fixed cells take 240 units, so a page of 1000 leaves 760, which is 380 for each of
  // two autos; a page of 242 leaves 2, and 2/3 is 0, so the first two autos get 0 and the last
  // gets the remaining 2.
  for (const Row& row : rows) {
    TTestReport report;
    report.Handler = std::make_unique<TWidthHandler>(report, row.page);
    TTestLayout layout(report);
    TRow& r = layout.NewRow();
    layout.AddCell(r, TCellStyle::LineNum, 0.5);
    for (int i = 0; i < row.autos; ++i) layout.AddCell(r, TCellStyle::Normal, TCell::kAutoWidth);
    layout.AddCell(r, TCellStyle::AlignCenter, 0.25);
    layout.AddCell(r, TCellStyle::LineNum, 0.5);
    layout.AddCell(r, TCellStyle::Normal, 1.25);
    std::vector<int> widths;
    int sum = 0;
    for (int i = 0; i < r.Count(); ++i) {
      sum += r.Cell(i).Width;
      if (r.Cell(i).AutoWidth) widths.push_back(r.Cell(i).Width);
    }
    EXPECT_EQ(widths, row.expected) << row.page;
    // Width lost to integer division would break this sum, so the last auto cell takes the
    // remainder.
    EXPECT_EQ(sum, row.page) << "the widths add up to the page width";
  }

  // Without a page width (HTML, plain text) auto cells keep -1.
  TTestReport report;
  report.Handler = std::make_unique<TWidthHandler>(report, 0);
  TTestLayout layout(report);
  TRow& r = layout.NewRow();
  layout.AddCell(r, TCellStyle::Normal, TCell::kAutoWidth);
  EXPECT_EQ(r.Cell(0).Width, -1);
  EXPECT_TRUE(r.Cell(0).AutoWidth);
}

TEST(TXXReportTest, PrepareBuildsTheMetaReportOnceAndTheRestEachTime) {
  TTestReport report;
  report.FooterText = "XR Differ 2.0";
  report.Build = test::BuildSample;
  // The first Prepare runs Build once and makes the default HTML handler.
  report.Prepare();
  ASSERT_TRUE(report.MetaReport);
  EXPECT_EQ(report.Builds, 1);
  EXPECT_EQ(report.MetaReport->FooterText, "XR Differ 2.0");
  EXPECT_EQ(report.MetaReport->HeaderCount(), 1);
  EXPECT_EQ(report.Produced, "01/02/24 10:20:30");
  EXPECT_NE(dynamic_cast<THTMLHandler*>(report.Handler.get()), nullptr);
  // The standard rows and the layout's own.
  EXPECT_EQ(report.Rows.size(), 4u);
  ASSERT_NE(report.Layout->PageHeaderRow, nullptr);
  EXPECT_EQ(report.Layout->PageHeaderRow->Count(), 3);
  EXPECT_EQ(report.Layout->PageHeaderRow->Cell(report.Layout->PageHeaderRight).CellStyle, TCellStyle::HeaderRight);
  EXPECT_EQ(report.Layout->FooterRow->Cell(0).CellStyle, TCellStyle::Footer);

  // A second Prepare with another output kind replaces the handler, the layout and its rows, but
  // reuses the meta report.
  report.OutputKind = TOutputKind::PlainText;
  report.Prepare();
  EXPECT_EQ(report.Builds, 1) << "the meta report is kept";
  EXPECT_NE(dynamic_cast<TPlainTextHandler*>(report.Handler.get()), nullptr);
  EXPECT_EQ(report.Rows.size(), 4u) << "the old layout's rows went with it";
  for (const auto& row : report.Rows) {
    // Every cell points at the new layout, so no row from the old layout is left in Rows.
    for (int i = 0; i < row->Count(); ++i) EXPECT_EQ(row->Cell(i).Layout(), report.Layout.get());
  }

  // Only a missing meta report makes Prepare call Build again.
  report.MetaReport.reset();
  report.Prepare();
  EXPECT_EQ(report.Builds, 2) << "freed meta report is rebuilt";
}

TEST(TXXReportTest, AFailedBuildIsNotKept) {
  TTestReport report;
  // The build throws after it has already added an item, so a half-built meta report must not be
  // kept.
  report.Build = [](TMetaReport& meta) {
    meta.Add(Header(u"x"));
    throw EXRException("model gone");
  };
  EXPECT_THROW(report.Prepare(), EXRException);
  EXPECT_FALSE(report.MetaReport);
  // With no meta report, Render has nothing to walk and reports an error.
  EXPECT_THROW(report.Render(), EReportError);
}

TEST(TXXReportTest, PrintingNeedsAnInstalledHandler) {
  TTestReport report;
  report.Build = test::BuildSample;
  report.OutputKind = TOutputKind::Printer;
  // No print handler factory is set yet, so Prepare cannot make a printer handler.
  try {
    report.Prepare();
    FAIL() << "no print handler is built in";
  } catch (const EReportError& error) {
    EXPECT_STREQ(error.what(), "Printing is not available");
  }

  int made = 0;
  // The factory is set by a free function, not on the report, so it is cleared at once after use
  // to keep it out of later tests.
  SetPrintHandlerFactory([&made](TXXReport& r) {
    ++made;
    return std::make_unique<TWidthHandler>(r, 2000);
  });
  report.Prepare();
  SetPrintHandlerFactory(nullptr);
  EXPECT_EQ(made, 1);
  // The layout's auto cells were given their share of the printer's width.
  EXPECT_EQ(report.Layout->CaptionRow->Cell(0).Width, 2000);
  EXPECT_THROW(report.SaveToFile("/nonexistent/x"), EReportError) << "a printed report is not a file";
}

TEST(TXXReportTest, RenderWalksRunsAndComparisons) {
  struct Case {
    const char* name;
    bool includeTotals;
    std::vector<std::string> calls;
  };
  const auto build = [](TMetaReport& meta) {
    meta.Add(Header(u"one"));                                                      // 0
    meta.Add(Section(1, Lines(Same(1, u"a"))));                                    // 1
    meta.Add(Section(3, Lines(Same(2, u"b")), TSection::GapFollows));              // 2
    meta.Add(Section(1, Lines(Same(9, u"c")), TSection::EndOfComparison));         // 3
    meta.Add(Header(u"two"));                                                      // 4
    meta.Add(Section(4, Lines(Same(1, u"d")), TSection::EndOfComparison));         // 5
    meta.Add(Header(u"total", TSection::EndOfComparison | TSection::TotalsOnly));  // 6
  };
  // A run ends at a GapFollows or EndOfComparison item, so items 1 and 2 form one run and item 3
  // forms its own. EndOfComparison also closes the comparison. The TotalsOnly header at 6 opens
  // and closes an empty comparison, and only when totals are included.
  const Case cases[] = {
      {"without totals",
       false,
       {"BeginDocument", "BeginComparison", "EmitRun(1,2)", "EmitRun(3,3)", "EndComparison", "BeginComparison",
        "EmitRun(5,5)", "EndComparison", "EndDocument"}},
      {"with totals",
       true,
       {"BeginDocument", "BeginComparison", "EmitRun(1,2)", "EmitRun(3,3)", "EndComparison", "BeginComparison",
        "EmitRun(5,5)", "EndComparison", "BeginComparison", "EndComparison", "EndDocument"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestReport report;
    report.Build = build;
    report.IncludeTotals = c.includeTotals;
    report.Prepare();
    report.Render();
    EXPECT_EQ(report.TestLayout().Calls, c.calls);
    // The walk has to close every comparison it opened.
    EXPECT_EQ(report.Handler->InsideComparison, false);
  }

  // The plain-text handler makes two passes over the same walk.
  TTestReport report;
  report.Build = build;
  report.OutputKind = TOutputKind::PlainText;
  report.Prepare();
  report.Render();
  // Two passes of the same nine-call walk make 18 calls.
  EXPECT_EQ(report.TestLayout().Calls.size(), 18u);
}

TEST(TXXReportTest, ARunLeftOpenStillShows) {
  TTestReport report;
  report.Build = [](TMetaReport& meta) {
    meta.Add(Header(u"one"));
    meta.Add(Section(1, Lines(Same(1, u"a"))));
    meta.Add(Header(u"two"));
    meta.Add(Section(1, Lines(Same(1, u"b"))));
  };
  report.Prepare();
  report.Render();
  // With no EndOfComparison, a new header closes the open run and the end of the document closes
  // the last one, and no EndComparison call is made.
  EXPECT_EQ(report.TestLayout().Calls, (std::vector<std::string>{"BeginDocument", "BeginComparison", "EmitRun(1,1)",
                                                                 "BeginComparison", "EmitRun(3,3)", "EndDocument"}));
}

TEST(TXXReportTest, APrintRangeThatEndsStopsThePassQuietly) {
  TTestReport report;
  report.Build = test::BuildSample;
  report.ThrowAfterRows = 1;
  // Once the first row has been emitted, EPrintRangeFinished ends the range; Render treats it as a
  // normal stop and does not let it escape.
  report.ThrowNow = [] { throw EPrintRangeFinished(); };
  report.Prepare();
  report.FileHandler().OpenClipboard();
  EXPECT_NO_THROW(report.Render());
  const std::vector<std::u16string> lines = report.FileHandler().Lines;
  ASSERT_FALSE(lines.empty());
  // The last line written closes the first row.
  EXPECT_EQ(lines.back(), u"</tr>") << "the pass ended after the first row";
  EXPECT_EQ(report.TestLayout().Calls.back(), "EmitRun(1,2)") << "no EndDocument after the range ended";
}

TEST(TXXReportTest, ProducedFollowsTheLocale) {
  const char* oldTz = getenv("TZ");
  const char* oldAll = getenv("LC_ALL");
  const std::string savedTz = oldTz != nullptr ? oldTz : "";
  const std::string savedAll = oldAll != nullptr ? oldAll : "";
  // tzset makes the C library read TZ again after it has changed.
  setenv("TZ", "UTC", 1);
  tzset();
  setenv("LC_ALL", "C", 1);
  // Worked: 86400 + 3600 + 62 seconds after the epoch is one day, one hour, one minute and two
  // seconds later, which the C locale prints as month/day/year.
  const std::string text = FormatProducedTime(86400 + 3600 + 62);
  // The environment is restored before the check, so a failed expectation leaves no changed
  // settings for later tests.
  oldTz != nullptr ? setenv("TZ", savedTz.c_str(), 1) : unsetenv("TZ");
  oldAll != nullptr ? setenv("LC_ALL", savedAll.c_str(), 1) : unsetenv("LC_ALL");
  tzset();
  EXPECT_EQ(text, "01/02/70 01:01:02");
}

}  // namespace
}  // namespace xr
