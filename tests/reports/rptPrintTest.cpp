// Printed reports laid out on a recording canvas whose text widths are fixed:
// 7 units a character, 3 less for every "AV" pair (kerning, so that widths of
// prefixes do not add up), and a fake printer with its sheets.
#include "reports/rptPrint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/xrUtf.h"
#include "rptFileDiffTestSupport.h"
#include "rptTestSupport.h"

namespace xr::test {
namespace {

// One recorded DrawText call: the text, where it was drawn, the clip rectangle passed with it and
// the font that was current at that moment.
struct TDrawn {
  std::u16string Text;
  int X = 0, Y = 0;
  TTextRect Clip;
  TPrintFont Font;
};

// Stands in for both a page canvas and the printer's sheets, recording every text, fill and rule
// so tests can compare them; text width follows the fixed rule of 7 units a character minus
// kerning.
class TRecordingCanvas : public TPrintCanvas {
 public:
  // For example, "AVAV" is 4 × 7 = 28, and the AV pairs at positions 1 and 3 take off 3 each, so
  // it measures 22. The V-A pair in the middle is not kerned.
  int TextWidth(std::u16string_view text) override {
    // Counts every measurement so that a test can tell whether a page was laid out again or passed
    // over.
    ++Measures;
    int width = 7 * static_cast<int>(text.size());
    // Only an A directly followed by a V kerns, so a prefix can measure less than its characters
    // would suggest. Twenty "AV" characters measure 140 − 30 = 110.
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (text[i - 1] == u'A' && text[i] == u'V') width -= 3;
    }
    return width;
  }
  // Empty pieces (blank lines, empty cells) draw nothing worth keeping.
  void DrawText(const TTextRect& clip, int x, int y, std::u16string_view text, bool) override {
    if (text.empty()) return;
    // Text goes onto the last sheet. Pages starts with one sheet, so back() is valid before any
    // NewSheet.
    Pages.back().push_back(TDrawn{std::u16string(text), x, y, clip, font_});
  }
  bool BrushClear() const override { return brushClear_; }
  void SetFont(const TPrintFont& font) override { font_ = font; }
  // Setting a colour makes the brush solid again until ClearBrush. Fills taken afterwards record
  // this colour.
  void SetBrush(TColor color) override {
    brushClear_ = false;
    Brush = color;
  }
  void ClearBrush() override { brushClear_ = true; }
  // Each fill keeps the brush colour current when it was made, not the brush's later value.
  void FillRect(const TTextRect& rect) override { Fills.push_back({rect, Brush}); }
  // Each rule is stored as {x1, y1, x2, y2, width}, so index 0 is the starting x and index 4 the
  // width.
  void DrawLine(int x1, int y1, int x2, int y2, int width) override { Lines.push_back({x1, y1, x2, y2, width}); }

  // What each sheet shows as text, in drawing order; a new sheet starts with
  // NewSheet.
  std::vector<std::vector<TDrawn>> Pages{1};
  // Filled rectangles paired with the brush colour in use when each was filled.
  std::vector<std::pair<TTextRect, TColor>> Fills;
  // Rules in drawing order, five integers each.
  std::vector<std::vector<int>> Lines;
  // Starts white; changed only through SetBrush.
  TColor Brush = clWhite;
  // Number of TextWidth calls since this canvas was made.
  int Measures = 0;

  // Later DrawText calls land on the new sheet.
  void NewSheet() { Pages.emplace_back(); }
  // Pages.at throws for a sheet index that was never started, rather than reading past the end.
  std::vector<std::u16string> Texts(std::size_t page = 0) const {
    std::vector<std::u16string> texts;
    for (const TDrawn& drawn : Pages.at(page)) texts.push_back(drawn.Text);
    return texts;
  }
  // True if any piece on that sheet is exactly this text; a piece that only contains it does not
  // count.
  bool Shows(std::u16string_view text, std::size_t page = 0) const {
    const auto texts = Texts(page);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

 private:
  TPrintFont font_;
  bool brushClear_ = true;
};

// A printer with two named devices whose orientation and paper are kept per slot. Switches let a
// test break its geometry, take away its device mode or abort a job after a number of sheets.
class TFakePrinter : public TReportPrinter {
 public:
  std::vector<std::string> Printers() const override { return {"Office", "Plotter"}; }
  int Index() const override { return index_; }
  void SelectPrinter(int index) override { index_ = index; }
  // Index 1 is "Plotter"; any other index, including the default −1, reports "Office".
  std::string SelectedName() const override { return index_ == 1 ? "Plotter" : "Office"; }
  int Orientation() const override { return orientation_[Slot()]; }
  void SetOrientation(int orientation) override { orientation_[Slot()] = orientation; }
  int PaperSize() const override {
    // With NoDeviceMode set, both reading and setting the paper throw. The settings tests rely on
    // this to check that the error reaches the caller.
    if (NoDeviceMode) throw EPrinterError();
    return paper_[Slot()];
  }
  void SetPaperSize(int code) override {
    if (NoDeviceMode) throw EPrinterError();
    paper_[Slot()] = code;
  }
  TPrintGeometry Geometry() const override {
    // With Broken set, the geometry cannot be read. The report is then expected to fall back to a
    // simulated page.
    if (Broken) throw EPrinterError();
    return kPreviewGeometry;
  }
  // Whether the device makes copies itself. If not, the report is expected to render every copy
  // into the one job.
  bool CanCopy() const override { return Copier; }
  void SetCopies(int copies) override { Copies = copies; }
  void SetTitle(std::u16string_view title) override { Title = title; }
  // Each job starts a fresh set of sheets, so Sheets holds only the latest job while Jobs keeps
  // the total.
  void BeginDoc() override {
    ++Jobs;
    Sheets = TRecordingCanvas();
  }
  void NewPage() override {
    Sheets.NewSheet();
    // Sheets starts with one page, so with AbortAfterSheets 2 the abort comes at the second
    // NewPage, when three sheets exist. That third sheet is the last one the job gets.
    if (AbortAfterSheets > 0 && static_cast<int>(Sheets.Pages.size()) > AbortAfterSheets) aborted_ = true;
  }
  void EndDoc() override { ++Ended; }
  bool Aborted() const override { return aborted_; }
  TPrintCanvas& Canvas() override { return Sheets; }
  // Records the size asked for so a test can check it. The canvas returned is not kept, so what is
  // drawn on it is not inspected.
  std::unique_ptr<TPrintCanvas> CreatePageCanvas(int width, int height, int) override {
    PageCanvasSize = {width, height};
    auto canvas = std::make_unique<TRecordingCanvas>();
    return canvas;
  }
  void OpenProgress() override { Progress.push_back("open"); }
  void CloseProgress() override { Progress.push_back("close"); }

  // The default printer is "Office" (index -1 and 0 share its settings).
  int Slot() const { return index_ == 1 ? 1 : 0; }

  // Test switches and counters below are read and written directly by the tests.
  bool Copier = false;
  bool Broken = false;
  bool NoDeviceMode = false;
  int AbortAfterSheets = 0;
  int Copies = 0;
  int Jobs = 0;
  int Ended = 0;
  std::u16string Title;
  TRecordingCanvas Sheets;
  std::pair<int, int> PageCanvasSize;
  std::vector<std::string> Progress;

 private:
  // −1 means no printer chosen, which Slot treats like index 0.
  int index_ = -1;
  int orientation_[2] = {0, 0};
  int paper_[2] = {9, 8};  // A4 in the office, A3 on the plotter
  bool aborted_ = false;
};

// Installs the fake printer and the print handler for one test.
class TPrinterScope {
 public:
  // The report code reaches the printer through these globals, so they must be set before any
  // report in the test is prepared.
  TPrinterScope() {
    SetReportPrinter(&Printer);
    InstallPrintHandler();
  }
  // Both are cleared so no later test sees a pointer to this destroyed printer or a handler
  // factory meant for it.
  ~TPrinterScope() {
    SetReportPrinter(nullptr);
    SetPrintHandlerFactory(nullptr);
  }
  // Copying is refused because the registered pointer is to this object's own Printer member.
  TPrinterScope(const TPrinterScope&) = delete;
  TPrinterScope& operator=(const TPrinterScope&) = delete;
  // Default-constructed for each scope, so every test starts with the default printer, slot 0
  // paper and no abort.
  TFakePrinter Printer;
};

// The text drawn on one page, in order.
std::vector<std::u16string> PageTexts(TXXReport& report, int page) {
  // A fresh canvas each call, so the texts come from exactly one page. The report keeps whatever
  // layout state it builds up between calls.
  TRecordingCanvas canvas;
  report.RenderPage(page, canvas);
  return canvas.Texts();
}

// Exact matches only, as with TRecordingCanvas::Shows.
bool Contains(const std::vector<std::u16string>& texts, std::u16string_view text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// ---- one cell of a given style and width -----------------------------------

struct TPiecesLine : TMetaLine {
  // The segments of one meta line, each with its text kind, copied straight into a cell.
  std::vector<TTextSegment> Pieces;
};

// A layout of a single row with one cell of the given style and width in inches. Each meta line is
// poured into that cell and emitted on its own.
class TOneCellLayout : public TReportLayout {
 public:
  TOneCellLayout(TXXReport& report, TCellStyle style, double width)
      : TReportLayout(report), style_(style), width_(width) {}
  void CreateRows() override {
    row_ = &NewRow();
    // The row is made once and reused; row_ stays valid because the layout owns its rows.
    AddCell(*row_, style_, width_);
    NoTitle = true;
  }
  void EmitSection(const TSection& section) override {
    for (int i = 0; i < section.Count(); ++i) {
      row_->Clear();
      // The cast holds because TOneCellReport builds every line of its section as a TPiecesLine.
      for (const TTextSegment& piece : static_cast<const TPiecesLine&>(section.Line(i)).Pieces) {
        row_->Cell(0).AddPiece(piece.Text, piece.TextKind);
      }
      // Each line becomes its own emitted row. If the cell wraps, the next row starts below all of
      // that row's lines.
      row_->Emit();
    }
  }

 private:
  TCellStyle style_;
  double width_;
  TRow* row_ = nullptr;
};

class TOneCellReport : public TXXReport {
 public:
  // No source is attached. The report is set to a preview of printed output so that it can be laid
  // out without a real printer job.
  TOneCellReport(TCellStyle style, double width) : TXXReport(nullptr), style_(style), width_(width) {
    OutputKind = TOutputKind::Printer;
    PreviewOnly = true;
  }
  void BuildMetaReport() override {
    auto section = std::make_unique<TSection>();
    // One meta line for each entry in Lines, in order, all in one section.
    for (const auto& pieces : Lines) {
      auto line = std::make_unique<TPiecesLine>();
      line->Pieces = pieces;
      section->Add(std::move(line));
    }
    // The section ends the comparison, so the report has nothing after it.
    section->Flags = TSection::EndOfComparison;
    MetaReport->Add(std::move(section));
  }
  std::unique_ptr<TReportLayout> CreateLayout() override {
    return std::make_unique<TOneCellLayout>(*this, style_, width_);
  }
  // Filled by each test before Prepare; each inner vector is one line's pieces.
  std::vector<std::vector<TTextSegment>> Lines;

 private:
  TCellStyle style_;
  double width_;
};

// (line, text) of what the one cell of the first row drew.
std::vector<std::pair<int, std::u16string>> LaidOut(TOneCellReport& report) {
  // Prepare must run before RenderPage so that the layout and handler exist.
  TRecordingCanvas canvas;
  report.Prepare();
  report.RenderPage(1, canvas);
  std::vector<std::pair<int, std::u16string>> out;
  // Lines are counted from the first text drawn, so page margins and header height do not matter.
  int firstY = -1;
  // The line height comes from the handler's own style sheet, keeping the test in step with its
  // font metrics.
  const int lineHeight = PrintLineHeight(static_cast<TPrintHandler&>(*report.Handler).StyleSheet.Fonts[2].Height);
  for (const TDrawn& drawn : canvas.Pages[0]) {
    if (firstY < 0) firstY = drawn.Y;
    // Integer division turns a y offset into a line index. A marker and the text after it on the
    // same line share an index.
    out.emplace_back((drawn.Y - firstY) / lineHeight, drawn.Text);
  }
  return out;
}

TEST(PrintLayout, WrappingCellsContinueAfterTheMarker) {
  TPrinterScope scope;
  using TOut = std::vector<std::pair<int, std::u16string>>;
  struct TCase {
    const char* Name;
    TWrapMode Mode;
    // Each line is 12 characters at most: 12 × 7 = 84 fits, 13 × 7 = 91 does not.
    double Width;  // inches: 1.0 leaves 88 units, 12 plain characters
    std::vector<TTextSegment> Pieces;
    TOut Expected;
  };
  const std::vector<TCase> cases = {
      {"words break after the last space that fits",
       TWrapMode::WrapWords,
       1.0,
       {{u"aaaa bbbb cccc dddd"}},
       {{0, u"aaaa bbbb "}, {1, u"\u00BB "}, {1, u"cccc dddd"}}},
      {"a word longer than the cell is cut where it stops fitting",
       TWrapMode::WrapWords,
       1.0,
       {{u"abcdefghijklmnopqrstuvwxyz"}},
       {{0, u"abcdefghijkl"}, {1, u"\u00BB "}, {1, u"mnopqrstuv"}, {2, u"\u00BB "}, {2, u"wxyz"}}},
      {"a word after a space moves to the next line whole",
       TWrapMode::WrapWords,
       1.0,
       {{u"abcdefgh "}, {u"ijklmn", TTextKind::ttSigDiff}},
       {{0, u"abcdefgh "}, {1, u"\u00BB "}, {1, u"ijklmn"}}},
      {"characters wrap where the fit ends, spaces kept",
       TWrapMode::WrapChars,
       1.0,
       {{u"aaaa bbbb cccc"}},
       {{0, u"aaaa bbbb cc"}, {1, u"\u00BB "}, {1, u"cc"}}},
      {"no wrapping keeps the line whole",
       TWrapMode::NoWrap,
       1.0,
       {{u"aaaa bbbb cccc dddd"}},
       {{0, u"aaaa bbbb cccc dddd"}}},
      {"kerned text fits more than its characters' widths add up to",
       TWrapMode::WrapChars,
       1.0,
       {{u"AVAVAVAVAVAVAVAVAVAV"}},
       {{0, u"AVAVAVAVAVAVAVAV"}, {1, u"\u00BB "}, {1, u"AVAV"}}},
      {"one character goes beside the marker when none fits",
       TWrapMode::WrapChars,
       0.2,
       {{u"abc"}},
       {{0, u"a"}, {1, u"\u00BB "}, {1, u"b"}, {2, u"\u00BB "}, {2, u"c"}}},
      {"a surrogate pair is never cut",
       TWrapMode::WrapChars,
       0.2,
       {{u"\U0001F600x"}},
       {{0, u"\U0001F600"}, {1, u"\u00BB "}, {1, u"x"}}},
  };
  // Every case adds a second line "n" after its own. This checks where the row that follows the
  // wrapped one begins.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOneCellReport report(TCellStyle::Normal, c.Width);
    report.WrapMode = c.Mode;
    // The wrapped line first, then a one-piece line "n" as the next row.
    report.Lines = {c.Pieces, {{u"n"}}};
    TOut got = LaidOut(report);
    // The row "n" always draws something, so an empty result means nothing was laid out.
    ASSERT_FALSE(got.empty());
    // The next row starts below every continuation line of this one.
    const auto next = got.back();
    got.pop_back();
    EXPECT_EQ(got, c.Expected);
    EXPECT_EQ(next.second, u"n");
    EXPECT_EQ(next.first, c.Expected.back().first + 1);
  }
}

TEST(PrintLayout, ANumberWiderThanItsCellShowsNumberSigns) {
  TPrinterScope scope;
  // 0.3 in is 29 units, 25 inside the padding: three digits (21) fit.
  TOneCellReport report(TCellStyle::LineNum, 0.3);
  report.Lines = {{{u"123"}}, {{u"1234"}}};
  TRecordingCanvas canvas;
  report.Prepare();
  report.RenderPage(1, canvas);
  // "123" is 21 ≤ 25 and fits; "1234" is 28 > 25 and is replaced by ten signs.
  ASSERT_EQ(canvas.Texts(), (std::vector<std::u16string>{u"123", u"##########"}));
  const auto& cell = canvas.Pages[0][0];
  // The number's right edge is 4 units in from the clip's right, the padding.
  EXPECT_EQ(cell.X + 21, cell.Clip.Right - 4) << "right aligned inside the padding";
  // The signs are 70 wide and right aligned the same way, so they start left of the cell.
  EXPECT_EQ(canvas.Pages[0][1].X, cell.Clip.Right - 4 - 70);
}

TEST(PrintLayout, StyleSheetFollowsTheStyleKind) {
  TTestReport report;
  // Colour sets for differing and similar text. The test checks their text and background colours
  // and the flags that make differing text bold.
  report.Colors.Different = {0x0000FF, 0xECECFF, true, false};
  report.Colors.Similar = {0xFF0000, 0xFFF3E5, false, true};
  const TPrintStyleSheet colour(report, 96);
  EXPECT_EQ(colour.Background(TCellStyle::HasMismatch), 0xECECFFu);
  EXPECT_EQ(colour.Background(TCellStyle::UAdded), 0xFFF3E5u);
  EXPECT_EQ(colour.Background(TCellStyle::Normal), clWhite);
  // Significant differences use the Different text colour and are bold. The background for
  // HasMismatch came from the same set.
  EXPECT_EQ(colour.Font(TCellStyle::Normal, TTextKind::ttSigDiff).Color, 0x0000FFu);
  EXPECT_TRUE(colour.Font(TCellStyle::Normal, TTextKind::ttSigDiff).Bold);
  EXPECT_TRUE(colour.Font(TCellStyle::Deleted, TTextKind::None).StrikeOut);
  EXPECT_EQ(colour.Font(TCellStyle::HeaderLeft, TTextKind::None).Name, "Arial");
  EXPECT_EQ(colour.Font(TCellStyle::Footer, TTextKind::None).Height, 8);
  EXPECT_EQ(colour.LineHeight(TCellStyle::Normal), 18) << "12 + 3 + 2, made even";

  // Monochrome keeps bold, italic and strike-out but drops every colour to black on white.
  report.StyleKind = TStyleKind::Monochrome;
  const TPrintStyleSheet mono(report, 96);
  EXPECT_EQ(mono.Background(TCellStyle::HasMismatch), clWhite);
  EXPECT_EQ(mono.Font(TCellStyle::Normal, TTextKind::ttSigDiff).Color, clBlack);
  EXPECT_TRUE(mono.Font(TCellStyle::Normal, TTextKind::ttSigDiff).Bold);
  EXPECT_TRUE(mono.Font(TCellStyle::Normal, TTextKind::ttInsigDiff).Italic);
  EXPECT_TRUE(mono.Font(TCellStyle::Normal, TTextKind::ttDeleted).StrikeOut);
}

// Writes every line through the caption row, as the repeated heading does.
class TCaptionLayout : public TReportLayout {
 public:
  using TReportLayout::TReportLayout;
  // The caption row and cell come from the base layout. Only its style is set here, so the lines
  // look like ordinary body rows.
  void CreateRows() override {
    NoTitle = true;
    CaptionRow->Cell(CaptionCell).CellStyle = TCellStyle::Normal;
  }
  // The base layout calls this at the start of a comparison and again on every later page. The two
  // words tell a first heading from a repeated one.
  void BeginComparison(bool continued) override { EmitLine(continued ? u"again" : u"heading"); }
  void EmitSection(const TSection& section) override {
    for (int i = 0; i < section.Count(); ++i) {
      // The caption row is reused for the body lines too. This is what lets the repeated heading
      // refill it while a body row is still being laid out.
      CaptionRow->Clear();
      for (const TTextSegment& piece : static_cast<const TPiecesLine&>(section.Line(i)).Pieces) {
        CaptionRow->Cell(CaptionCell).AddPiece(piece.Text, piece.TextKind);
      }
      CaptionRow->Emit();
    }
  }
};

// A one-cell report whose lines all go through the caption row of TCaptionLayout.
class TCaptionReport : public TOneCellReport {
 public:
  TCaptionReport() : TOneCellReport(TCellStyle::Normal, 1) {}
  void BuildMetaReport() override {
    // A comparison header ahead of the lines gives the layout a comparison to begin. The test
    // expects its "heading" first on page 1.
    MetaReport->Add(std::make_unique<TComparisonHeader>());
    TOneCellReport::BuildMetaReport();
  }
  std::unique_ptr<TReportLayout> CreateLayout() override { return std::make_unique<TCaptionLayout>(*this); }
};

TEST(PrintLayout, ARowRefilledByTheRepeatedHeadingKeepsItsTextOverTheBreak) {
  TPrinterScope scope;
  TCaptionReport report;
  // Four lines a row: page 1 holds the heading, 13 rows and the first line
  // of row 14.
  for (int i = 1; i <= 20; ++i) {
    // Each row is "rowN" followed by 330 y's. The number shows which row a piece came from, and
    // the y's make every row wrap over several lines.
    report.Lines.push_back({{u"row" + Utf8ToUtf16(std::to_string(i)) + std::u16string(330, u'y')}});
  }
  report.Prepare();
  const auto first = PageTexts(report, 1);
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first.front(), u"heading");
  // The last text on page 1 is the start of row 14, so that row is cut by the page break.
  EXPECT_EQ(first.back().substr(0, 5), u"row14");
  const auto second = PageTexts(report, 2);
  ASSERT_GE(second.size(), 3u);
  EXPECT_EQ(second[0], u"again");
  EXPECT_EQ(second[1], u"\u00BB ") << "row 14 goes on after the heading";
  // The rest of row 14 keeps its own text, not the heading's and not a restart from "row".
  EXPECT_EQ(second[2].find(u"row"), std::u16string::npos);
}

// ---- pages of a long test report --------------------------------------------

// One comparison of count rows, each wrapping to lines lines of the right
// side (lines 1 keeps rows on one line).
void BuildLong(TMetaReport& meta, int count, int lines) {
  // Header and Same come from the test support; row i is given line number i and text "row" + i.
  meta.Add(Header(u"a.txt"));
  std::vector<std::unique_ptr<TTestLine>> rows;
  for (int i = 1; i <= count; ++i) {
    std::u16string text = u"row" + Utf8ToUtf16(std::to_string(i));
    if (lines > 1) text += std::u16string(static_cast<std::size_t>(40 * (lines - 1)), u'x');
    rows.push_back(Same(i, text));
  }
  auto section = std::make_unique<TSection>();
  section->Kind = TRowKind::Identical;
  section->Flags = TSection::EndOfComparison;
  for (auto& row : rows) section->Add(std::move(row));
  meta.Add(std::move(section));
}

// A test report that builds one long comparison and is set up for a printed preview, with a fixed
// footer text.
class TPrintedTestReport : public TTestReport {
 public:
  TPrintedTestReport(int rows, int lines) {
    OutputKind = TOutputKind::Printer;
    PreviewOnly = true;
    FooterText = "XR Differ test";
    // The lambda captures rows and lines by value, so it stays valid after the constructor
    // returns.
    Build = [rows, lines](TMetaReport& meta) { BuildLong(meta, rows, lines); };
  }
};

TEST(PrintPagination, HeaderRepeatsWithContinuedAndARowWrapsAcrossTheBreak) {
  TPrinterScope scope;
  TPrintedTestReport report(60, 3);
  // CountPages lays out the whole report to find the page total, and it needs Prepare first.
  report.Prepare();
  report.CountPages();
  const int pages = report.PageCount();
  ASSERT_GE(pages, 3);
  // The upper bound stays under the point at which the count is left unknown (see the page-cap
  // test).
  ASSERT_LT(pages, 500);

  auto& handler = static_cast<TPrintHandler&>(*report.Handler);
  for (int page = 1; page <= pages; ++page) {
    SCOPED_TRACE(page);
    TRecordingCanvas canvas;
    report.RenderPage(page, canvas);
    const auto texts = canvas.Texts();
    ASSERT_GE(texts.size(), 6u);
    // The page header: produced, title, page number.
    EXPECT_EQ(texts[0], u"01/02/24 10:20:30");
    EXPECT_EQ(texts[1], u"FILE COMPARISON");
    EXPECT_EQ(texts[2], u"Page " + Utf8ToUtf16(std::to_string(page)));
    EXPECT_EQ(texts.back(), u"XR Differ test") << "the footer ends every page";
    // The test layout's heading reads the same when repeated.
    EXPECT_TRUE(Contains(texts, u"File: a.txt"));
    // Only the first page shows the mode line; the repeated heading leaves it out.
    EXPECT_EQ(Contains(texts, u"Mode:  All Lines"), page == 1);
    // Nothing below the content but the footer.
    for (const TDrawn& drawn : canvas.Pages[0]) {
      // The footer is the one text allowed below the content rectangle.
      if (drawn.Text == u"XR Differ test") continue;
      EXPECT_LE(drawn.Clip.Bottom, handler.ContentRect.Bottom) << Utf16ToUtf8(drawn.Text);
      EXPECT_GE(drawn.Clip.Top, handler.ContentRect.Top);
    }
  }

  // Rows of three lines do not fill a page exactly: page 2 goes on with the
  // rest of a row that page 1 began, after the repeated heading.
  report.TestLayout().Calls.clear();
  // Reaching the last page is expected to replay the heading once for each earlier page break.
  PageTexts(report, pages);
  const auto& calls = report.TestLayout().Calls;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "BeginComparison(continued)"), pages - 1)
      << "every page after the first repeats the heading";
  const auto second = PageTexts(report, 2);
  const auto heading = std::find(second.begin(), second.end(), u"File: a.txt");
  ASSERT_NE(heading, second.end());
  ASSERT_NE(heading + 1, second.end());
  // The repeated heading is followed straight away by a continuation marker, not by a new row.
  EXPECT_EQ(*(heading + 1), u"\u00BB ") << "the first body text of page 2 is a continuation";
  // Asking for a page past the end draws nothing and does not throw.
  EXPECT_TRUE(PageTexts(report, pages + 1).empty()) << "no page beyond the document";
}

TEST(PrintPagination, APageDrawsTheSameFromTheHeightCacheAsLaidOutAfresh) {
  TPrinterScope scope;
  // This report is never counted, so page 4 is laid out directly from the start.
  TPrintedTestReport fresh(150, 2);
  fresh.Prepare();
  TRecordingCanvas direct;
  fresh.RenderPage(4, direct);

  // This report counts its pages first and keeps the known heights of the earlier pages.
  TPrintedTestReport cached(150, 2);
  cached.Prepare();
  cached.CountPages();
  ASSERT_GE(cached.PageCount(), 5);
  TRecordingCanvas again;
  cached.RenderPage(4, again);
  ASSERT_FALSE(direct.Pages[0].empty());
  // Same texts in the same order; positions are compared one by one below.
  ASSERT_EQ(again.Texts(), direct.Texts());
  for (std::size_t i = 0; i < direct.Pages[0].size(); ++i) {
    EXPECT_EQ(again.Pages[0][i].Y, direct.Pages[0][i].Y) << i;
    EXPECT_EQ(again.Pages[0][i].X, direct.Pages[0][i].X) << i;
  }
  // Pages 1 to 3 are passed over by their known heights, not measured again.
  EXPECT_LT(again.Measures * 2, direct.Measures);
}

// The rules drawn around a single section of one row.
TEST(PrintPagination, SectionRulesFollowTheRowKinds) {
  TPrinterScope scope;
  TTestReport report;
  report.OutputKind = TOutputKind::Printer;
  report.PreviewOnly = true;
  report.Build = [](TMetaReport& meta) {
    meta.Add(Header(u"a.txt"));
    // Header, Section, Lines and Same come from the test support. One identical row is enough to
    // get a full set of rules.
    meta.Add(Section(1, Lines(Same(1, u"only")), TSection::EndOfComparison));
  };
  report.Prepare();
  TRecordingCanvas canvas;
  report.RenderPage(1, canvas);
  // One secAll row of five cells: five left edges, the last right edge, a
  // top and a bottom rule across each cell.
  ASSERT_EQ(canvas.Lines.size(), 5u * 3 + 1);
  const auto& handler = static_cast<TPrintHandler&>(*report.Handler);
  // Index 4 of a rule is its width, taken from the handler.
  EXPECT_EQ(canvas.Lines[0][4], handler.RuleWidth);
  // The first rule starts at the left of the content area.
  EXPECT_EQ(canvas.Lines[0][0], handler.ContentRect.Left);
}

TEST(PrintPagination, PageBreaksBetweenComparisonsAndGaps) {
  TPrinterScope scope;
  // The same two-comparison report is laid out with and without page breaks.
  for (const bool breaks : {false, true}) {
    SCOPED_TRACE(breaks);
    TTestReport report;
    report.OutputKind = TOutputKind::Printer;
    report.PreviewOnly = true;
    report.PageBreaks = breaks;
    report.SeveralComparisons = true;
    report.Build = [](TMetaReport& meta) {
      BuildSample(meta);
      meta.Add(Header(u"b.txt"));
      meta.Add(Section(1, Lines(Same(1, u"b1")), TSection::EndOfComparison));
    };
    report.Prepare();
    TRecordingCanvas canvas;
    report.RenderPage(1, canvas);
    // Without breaks the second comparison follows on page 1; with them it is absent from page 1.
    EXPECT_EQ(canvas.Shows(u"File: b.txt"), !breaks);
    report.CountPages();
    EXPECT_EQ(report.PageCount(), breaks ? 2 : 1);
    if (breaks) {
      const auto second = PageTexts(report, 2);
      ASSERT_GE(second.size(), 4u);
      // Index 2 is the page number in the page header, as in the pagination test.
      EXPECT_EQ(second[2], u"Page 2");
      EXPECT_EQ(second[3], u"File: b.txt") << "a new comparison is not a continued one";
    }
    // The gap after the differing section: 0.05 in between its last row and
    // the next one.
    const auto y = [&](std::u16string_view text) {
      for (const TDrawn& drawn : canvas.Pages[0]) {
        if (drawn.Text == text) return drawn.Y;
      }
      return -1;
    };
    // 18 is the line height of a Normal row at 96 units an inch, as in the style sheet test. 0.05
    // in at 96 is 4.8, which appears as 5.
    EXPECT_EQ(y(u"9") - y(u"x"), 18 + 5) << "the row after the gap holds right line 9";
  }
}

// With margins this large, 1100 rows need more pages than counting will go through.
TEST(PrintPagination, ThePageCapLeavesTheCountUnknownUntilTheLastPage) {
  TPrinterScope scope;
  // A page holds the header and two body lines.
  TPrintedTestReport report(1100, 1);
  report.TopMargin = 4.5;
  report.BottomMargin = 5.4;
  report.Prepare();
  report.CountPages();
  // INT_MAX stands for a count that is not yet known.
  EXPECT_EQ(report.PageCount(), INT_MAX);
  // Counting draws on a page canvas of this size made by the printer.
  EXPECT_EQ(scope.Printer.PageCanvasSize, std::make_pair(816, 1056));
  auto& handler = static_cast<TPrintHandler&>(*report.Handler);
  // Counting has stopped, and HighestPage shows how far it got.
  EXPECT_FALSE(handler.Counting);
  const int highest = handler.HighestPage;
  EXPECT_GE(highest, 500);
  report.CountPages();
  // A second CountPages leaves HighestPage where it was.
  EXPECT_EQ(handler.HighestPage, highest) << "counting is not tried again past the cap";

  // The preview's "Last Page": everything is laid out and the count known.
  EXPECT_TRUE(PageTexts(report, INT_MAX).empty());
  const int pages = report.PageCount();
  EXPECT_GT(pages, 500);
  EXPECT_LT(pages, INT_MAX);
  const auto last = PageTexts(report, pages);
  // The last page holds the last row and its own number.
  EXPECT_TRUE(Contains(last, u"row1100"));
  EXPECT_TRUE(Contains(last, u"Page " + Utf8ToUtf16(std::to_string(pages))));
}

// The preview's "Last Page" is a job that can be cancelled: a flag set from
// another thread ends the layout at the next page, the count stays unknown,
// and a later layout still reaches the end.
TEST(PrintPagination, ACancelledLayoutStopsAtThePageAndLeavesTheCountUnknown) {
  // Same long report as in the cap test, so reaching the end takes several hundred pages.
  TPrinterScope scope;
  TPrintedTestReport report(1100, 1);
  report.TopMargin = 4.5;
  report.BottomMargin = 5.4;
  report.Prepare();
  auto& handler = static_cast<TPrintHandler&>(*report.Handler);
  std::atomic<bool> cancel{false};
  // The handler reads this flag during layout. It is not set yet, so layout starts normally.
  handler.CancelFlag = &cancel;
  // The canvas stands for the other thread: it asks for the cancel once
  // page 40 is being laid out.
  class TCancellingCanvas : public TRecordingCanvas {
   public:
    TCancellingCanvas(TPrintHandler& handler, std::atomic<bool>& cancel) : handler_(handler), cancel_(cancel) {}
    int TextWidth(std::u16string_view text) override {
      // Measurement happens during layout, so the flag is raised while page 40 is being laid out.
      // The layout then stops at page 41.
      if (handler_.PageNumber >= 40) cancel_ = true;
      return TRecordingCanvas::TextWidth(text);
    }

   private:
    TPrintHandler& handler_;
    std::atomic<bool>& cancel_;
  } canvas(handler, cancel);
  report.RenderPage(INT_MAX, canvas);
  // A cancelled layout leaves the count unknown instead of treating page 41 as the last.
  EXPECT_EQ(report.PageCount(), INT_MAX);
  EXPECT_EQ(handler.HighestPage, 41) << "the layout ends at the first page after the cancel";

  // With the flag down, the same request now reaches the end and fixes the count.
  cancel = false;
  TRecordingCanvas plain;
  report.RenderPage(INT_MAX, plain);
  EXPECT_GT(report.PageCount(), 500);
  EXPECT_LT(report.PageCount(), INT_MAX);
}

TEST(PrintPagination, PageCountOfOtherOutputsIsZero) {
  // TTestReport is not set to printer output here, so no print handler is involved.
  TTestReport report;
  report.Build = BuildSample;
  report.Prepare();
  // Output that is not printed has no pages, and CountPages does not throw.
  EXPECT_EQ(report.PageCount(), 0);
  report.CountPages();
  TRecordingCanvas canvas;
  // Rendering a page makes sense only for printed output.
  EXPECT_THROW(report.RenderPage(1, canvas), EReportError);
}

// ---- printing ------------------------------------------------------------

std::vector<std::u16string> PageNumbersOnSheets(const TRecordingCanvas& sheets) {
  // Collects the page-number texts from every sheet in order, to show which pages each job
  // printed.
  std::vector<std::u16string> numbers;
  for (std::size_t i = 0; i < sheets.Pages.size(); ++i) {
    for (const auto& text : sheets.Texts(i)) {
      // rfind at position 0 is a prefix test: only texts starting with "Page " are kept.
      if (text.rfind(u"Page ", 0) == 0) numbers.push_back(text);
    }
  }
  return numbers;
}

TEST(PrintJob, PagesThreeToFourDrawOnlyThoseAndStopAfterFour) {
  TPrinterScope scope;
  TPrintedTestReport report(400, 1);
  // Pages 3 to 4, one copy. PrintPages prepares the report itself; no Prepare call comes before it
  // here.
  report.PrintPages(3, 4, false, 1);
  EXPECT_EQ(scope.Printer.Jobs, 1);
  EXPECT_EQ(scope.Printer.Ended, 1);
  EXPECT_EQ(scope.Printer.Title, u"FILE COMPARISON");
  // Only the two requested pages become sheets, though pages 1 and 2 were laid out to reach them.
  EXPECT_EQ(scope.Printer.Sheets.Pages.size(), 2u);
  EXPECT_EQ(PageNumbersOnSheets(scope.Printer.Sheets), (std::vector<std::u16string>{u"Page 3", u"Page 4"}));
  const auto& handler = static_cast<TPrintHandler&>(*report.Handler);
  EXPECT_EQ(handler.HighestPage, 5) << "laying out stops when page 5 begins";
  // The layout did not reach the end, so the count stays unknown.
  EXPECT_FALSE(handler.Finished);
  EXPECT_EQ(report.PageCount(), INT_MAX);
}

TEST(PrintJob, CopiesAreRenderedInOneJobUnlessThePrinterCopies) {
  TPrinterScope scope;
  TPrintedTestReport report(400, 1);
  // This printer cannot copy, so the two pages are rendered three times into one job.
  report.PrintPages(1, 2, false, 3);
  EXPECT_EQ(scope.Printer.Jobs, 1);
  EXPECT_EQ(PageNumbersOnSheets(scope.Printer.Sheets),
            (std::vector<std::u16string>{u"Page 1", u"Page 2", u"Page 1", u"Page 2", u"Page 1", u"Page 2"}));
  EXPECT_EQ(scope.Printer.Sheets.Pages.size(), 6u);

  // Now the printer makes the copies itself, and the pages are rendered once with the copy count
  // passed on.
  scope.Printer.Copier = true;
  report.PrintPages(1, 2, false, 3);
  // BeginDoc started a second job, and Sheets holds only that job's pages.
  EXPECT_EQ(scope.Printer.Jobs, 2);
  EXPECT_EQ(scope.Printer.Copies, 3);
  EXPECT_EQ(PageNumbersOnSheets(scope.Printer.Sheets), (std::vector<std::u16string>{u"Page 1", u"Page 2"}));
}

TEST(PrintJob, ACancelledJobStopsAndStillEnds) {
  TPrinterScope scope;
  // The printer reports an abort once a third sheet is begun.
  scope.Printer.AbortAfterSheets = 2;
  TPrintedTestReport report(400, 1);
  report.Prepare();
  report.PrintPages(1, 100, true, 2);
  EXPECT_EQ(scope.Printer.Sheets.Pages.size(), 3u) << "the page begun when the job was cancelled is the last";
  // EndDoc is still called once after the abort.
  EXPECT_EQ(scope.Printer.Ended, 1);
  // The progress display is opened and closed once.
  EXPECT_EQ(scope.Printer.Progress, (std::vector<std::string>{"open", "close"}));
}

TEST(PrintJob, AFailingRenderingStillEndsTheJobAndClosesTheProgress) {
  TPrinterScope scope;
  TPrintedTestReport report(400, 1);
  // The report throws while building after 70 rows, partway through the printed pages.
  report.ThrowAfterRows = 70;
  report.Prepare();
  // The exception reaches the caller after the job has been ended.
  EXPECT_THROW(report.PrintPages(1, 5, true, 1), EXRException);
  EXPECT_EQ(scope.Printer.Jobs, 1);
  EXPECT_EQ(scope.Printer.Ended, 1);
  EXPECT_EQ(scope.Printer.Progress, (std::vector<std::string>{"open", "close"}));
  EXPECT_GE(scope.Printer.Sheets.Pages.size(), 2u) << "what was drawn before the failure stays in the job";
}

TEST(PrintJob, NoUsablePrinterGivesTheSimulatedPage) {
  TPrinterScope scope;
  // Geometry throws, so Prepare cannot read the real page.
  scope.Printer.Broken = true;
  TPrintedTestReport report(10, 1);
  // Printing is asked for, but Prepare is expected to switch back to preview.
  report.PreviewOnly = false;
  report.Prepare();
  EXPECT_TRUE(report.PreviewOnly);
  EXPECT_EQ(report.VertResolution, 96);
  const auto& handler = static_cast<TPrintHandler&>(*report.Handler);
  EXPECT_EQ(handler.PageRect, (TXRRect{-24, -16, 792, 1040}));
  EXPECT_EQ(handler.ContentRect, (TXRRect{24, 32, 744, 1011}));
  // 720 is the content width: 744 − 24 from ContentRect.
  EXPECT_EQ(handler.PageTextWidth(), 720);
}

// ---- printer settings ------------------------------------------------------

class PrinterSettingsTest : public TFileReportTest {};

TEST_F(PrinterSettingsTest, SettingsGoThroughTheStoreAndBackToThePrinter) {
  TPrinterScope scope;
  TFakePrinter& printer = scope.Printer;
  // Slot 1 gets orientation 1 and paper 8, while slot 0 keeps its defaults.
  printer.SelectPrinter(1);
  printer.SetOrientation(1);
  printer.SetPaperSize(8);
  {
    TFCTestReport report;
    report.LoadSettings();
    // Reads the selected printer's name, orientation and paper into the report.
    report.ReadPrinterSettings();
    EXPECT_EQ(report.PrinterName, "Plotter");
    EXPECT_EQ(report.Orientation, 1);
    EXPECT_EQ(report.PaperSize, 8);
    // The settings are stored, so a later report can load them without this printer.
    report.SaveSettings();
  }
  TFakePrinter fresh;
  // A fresh printer still on its default, to show that the stored settings are put back.
  SetReportPrinter(&fresh);
  TFCTestReport again;
  again.LoadSettings();
  // Selects the printer by its stored name and sets the stored orientation and paper on it.
  again.ApplyPrinterSettings();
  EXPECT_EQ(fresh.Index(), 1);
  EXPECT_EQ(fresh.Orientation(), 1);
  EXPECT_EQ(fresh.PaperSize(), 8);
  // Paper code 8 must exist in the size table before its fields are read.
  ASSERT_NE(FindPaperSize(8), nullptr);
  EXPECT_STREQ(FindPaperSize(8)->Name, "A3");
  EXPECT_EQ(FindPaperSize(9)->WidthMm10, 2100);
  // Points the global back at the scope's printer before fresh goes out of scope, so no pointer to
  // it is left behind.
  SetReportPrinter(&printer);
}

TEST_F(PrinterSettingsTest, AVanishedPrinterFallsBackToTheDefaultWithItsPaper) {
  TPrinterScope scope;
  TFCTestReport report;
  // A printer name that Printers() does not list.
  report.PrinterName = "Gone";
  report.PaperSize = 11;
  report.ApplyPrinterSettings();
  // An unknown name leaves the printer on its default, index −1.
  EXPECT_EQ(scope.Printer.Index(), -1);
  // The stored paper size is dropped along with the vanished printer's name.
  EXPECT_EQ(report.PaperSize, 0);
  EXPECT_EQ(scope.Printer.PaperSize(), 9) << "the default printer keeps its own paper";
  report.ReadPrinterSettings();
  EXPECT_EQ(report.PrinterName, "") << "the default printer is stored without a name";

  // From now on reading the paper throws.
  scope.Printer.NoDeviceMode = true;
  try {
    report.ReadPrinterSettings();
    // Reached only if ReadPrinterSettings let the error pass without throwing.
    ADD_FAILURE() << "no device mode";
  } catch (const EPrinterError& error) {
    EXPECT_STREQ(error.what(), "Printer error");
  }
}

// ---- a real side-by-side comparison ----------------------------------------

class PrintedFileReportTest : public TFileReportTest {};

TEST_F(PrintedFileReportTest, ASideBySideReportSpreadsOverPagesInOrder) {
  TPrinterScope scope;
  // 150 lines a side, with every 25th line of the right side changed: six differing rows.
  std::string left, right;
  for (int i = 1; i <= 150; ++i) {
    left += "line " + std::to_string(i) + "\n";
    right += (i % 25 == 0 ? "changed " : "line ") + std::to_string(i) + "\n";
  }
  // Compare and Attach come from the file report test support; together they feed the comparison
  // to the report.
  Compare("left.txt", left, right, "right.txt", nullptr);
  TFCTestReport report;
  Attach(report);
  report.OutputKind = TOutputKind::Printer;
  report.PreviewOnly = true;
  report.LayoutKind = flSideBySide;
  report.Title = u"FILE COMPARISON";
  report.FooterText = "XR Differ test";
  report.Prepare();
  report.CountPages();
  const int pages = report.PageCount();
  ASSERT_GE(pages, 3);
  ASSERT_LT(pages, 10);
  // Every line number shows, in order, across the pages; every page has its
  // number and, after the first, the continued heading.
  int expected = 1;
  for (int page = 1; page <= pages; ++page) {
    SCOPED_TRACE(page);
    const auto texts = PageTexts(report, page);
    EXPECT_TRUE(Contains(texts, u"Page " + Utf8ToUtf16(std::to_string(page))));
    EXPECT_EQ(Contains(texts, u"Left file: left.txt     Right file: right.txt (continued)"), page > 1);
    for (const auto& text : texts) {
      // Only the one number next in line is matched, so a number repeated on both sides or out of
      // order does not move expected on.
      if (text == Utf8ToUtf16(std::to_string(expected))) ++expected;
    }
    EXPECT_TRUE(Contains(texts, u"XR Differ test"));
  }
  // 151 means all 150 line numbers were seen in order.
  EXPECT_EQ(expected, 151);
  const auto first = PageTexts(report, 1);
  std::u16string joined;
  // Pieces of a row are drawn separately, so they are joined before looking for the marker, number
  // and changed text of row 25.
  for (const auto& text : first) joined += text;
  EXPECT_NE(joined.find(u"<>25changed 25"), std::u16string::npos) << "a differing row shows its pieces";
}

}  // namespace
}  // namespace xr::test
