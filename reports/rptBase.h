// The report framework: a report builds a device-independent list of meta
// items once (TMetaReport: comparison headers and sections of report lines),
// a layout turns the meta items into rows of cells (TRow, TCell, each cell a
// list of text pieces), and an output handler (rptOutput.h) writes the rows as
// HTML, plain text or, through a handler the printing code installs, pages.
//
// All outputs share one vocabulary: the row kinds, cell styles and text kinds
// below. HTML writes them as class names; a print handler maps them to fonts,
// colours and rules.
//
// Ownership: the report owns its meta report, its layout, its handler and the
// rows of its layout; a section owns its lines, the meta report its items, a
// row its cells.
//
// Thread contract
// ---------------
// A report is used by one thread at a time. The UI thread sets it up and
// starts jobs (RunJob); while a job runs, only the job's worker touches the
// report, and the UI thread only processes events until the worker ends.
// Nothing on the worker reads the process-wide preferences: the colours the
// handlers need are captured on the UI thread (CapturePreferences) before a
// job starts.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/xrExceptions.h"
#include "platform/xrStream.h"
#include "settings/xrTextForms.h"

namespace xr {

class TSegmentedLine;
class TOutputHandler;
class TFileHandler;
class TReportLayout;
class TXXReport;
class TPrintCanvas;
enum class TRowKind : std::uint8_t;  // compare/textLineComp.h

// A report that cannot do what it was asked (no layout, no printing here).
class EReportError : public EXRException {
 public:
  using EXRException::EXRException;
};

// Raised by a print handler once the last requested page is done; it ends a
// rendering pass quietly.
class EPrintRangeFinished : public EXRException {
 public:
  EPrintRangeFinished() : EXRException("Done") {}
};

// Where a row stands in its section; HTML writes the name as the row's class.
enum class TReportRowKind : std::uint8_t {
  Plain = 0,      // a free-standing line, not part of a section
  secBegin = 1,   // first row of a section of several rows
  secMiddle = 2,  // inner row of a section
  secEnd = 3,     // last row of a section
  secAll = 4,     // the only row of a section
  secSubEnd = 5,  // last row of a sub-block that another sub-block of the same section follows
  secSubAll = 6,  // the only row of such a sub-block
};
inline constexpr int kRowKindCount = 7;

// What a cell shows; HTML writes the name as the cell's class.
enum class TCellStyle : std::uint8_t {
  LineNum = 0,
  LineRange = 1,
  SubLineRange = 2,
  AlignLeft = 3,
  AlignRight = 4,
  AlignCenter = 5,
  Normal = 6,
  HasSimilar = 7,
  HasMismatch = 8,
  HasOrphan = 9,
  Added = 10,
  Deleted = 11,
  UAdded = 12,
  UDeleted = 13,
  Footer = 14,
  HeaderLeft = 15,
  HeaderRight = 16,
  HeaderCenter = 17,
  Caption = 18,
};
inline constexpr int kCellStyleCount = 19;

// What a piece of text is; HTML wraps pieces of a kind other than None in a
// span of that class.
enum class TTextKind : std::uint8_t {
  None = 0,
  ttSigDiff = 1,
  ttInsigDiff = 2,
  ttAdded = 3,
  ttDeleted = 4,
  ttOrphan = 5,
  ttNewer = 6,
  ttOlder = 7,
  ttGhosted = 8,
};
inline constexpr int kTextKindCount = 9;

// The class names: "secBegin", "HasSimilar", "ttSigDiff"; "" for
// TTextKind::None and for values out of range.
const char* RowKindName(TReportRowKind kind);
const char* CellStyleName(TCellStyle style);
const char* TextKindName(TTextKind kind);

// The text kind of a segment class of the line-pair comparison: matching
// classes (0, 4) none, unimportant differences (1, 5, 6) ttInsigDiff,
// important ones (2, 3, 7) ttSigDiff.
TTextKind TextKindOfSegmentClass(int segmentClass);

// A cell style by row kind of the comparison: HasSimilar for unimportant
// differences, HasMismatch for important ones, HasOrphan for a line on one
// side only, Normal for the others.
TCellStyle CellStyleOfLineKind(TRowKind lineKind);

// Inches to device units at a resolution: rounded to the nearest unit, ties to
// even, and never below 1 for a positive length.
int InchesToUnits(double inches, int pixelsPerInch);

// ---- meta items ------------------------------------------------------------

// One report line. The framework needs nothing of it; reports derive their
// own lines with the fields their layouts read.
class TMetaLine {
 public:
  virtual ~TMetaLine() = default;
};

// An ordered run of report lines of one kind.
class TSection {
 public:
  enum TFlag : std::uint8_t {
    EndOfComparison = 1,  // the last meta item of a comparison
    GapFollows = 2,       // rows were left out after this section
    TotalsOnly = 4,       // emitted only by layouts that set IncludeTotals
  };

  virtual ~TSection() = default;

  void Add(std::unique_ptr<TMetaLine> line) { lines_.push_back(std::move(line)); }
  // Frees the lines once they are written (a streamed report); the section
  // keeps its kind and flags.
  virtual void ReleaseLines() { std::vector<std::unique_ptr<TMetaLine>>().swap(lines_); }
  // A section may keep its lines in a form of its own: Line then gives a
  // view that stays valid until the next call.
  virtual int Count() const { return static_cast<int>(lines_.size()); }
  virtual const TMetaLine& Line(int i) const { return *lines_.at(static_cast<std::size_t>(i)); }

  bool Has(TFlag flag) const { return (Flags & flag) != 0; }
  // The item opens a comparison (a TComparisonHeader): asked of every
  // section as a report is written, where a cast would cost more than the
  // rest of a short section.
  virtual bool IsComparisonHeader() const { return false; }

  // Identical, Different (rows of differing kinds) or Orphan; set by the
  // report.
  TRowKind Kind{};
  std::uint8_t Flags = 0;

 private:
  std::vector<std::unique_ptr<TMetaLine>> lines_;
};

// Opens one comparison in the meta report; reports derive it with names and
// counters.
class TComparisonHeader : public TSection {
 public:
  bool IsComparisonHeader() const final { return true; }
};

// What a report says, independent of the output: comparison headers and
// sections in order, and the footer text.
class TMetaReport {
 public:
  void Add(std::unique_ptr<TSection> item) { items_.push_back(std::move(item)); }
  int Count() const { return static_cast<int>(items_.size()); }
  // EReportError for an item discarded before.
  const TSection& Item(int i) const;
  // The item, or null once discarded.
  const TSection* Kept(int i) const { return items_.at(static_cast<std::size_t>(i)).get(); }
  TSection& Item(int i) { return const_cast<TSection&>(std::as_const(*this).Item(i)); }
  // The last item, or null when there is none.
  TSection* Last() { return items_.empty() ? nullptr : items_.back().get(); }
  // Frees the sections among items first..last-1 for good (a streamed
  // report, once they are written); comparison headers stay, as rendering
  // goes on naming the current one. The items keep their places.
  void Discard(int first, int last);
  // How many items are comparison headers.
  int HeaderCount() const;

  std::string FooterText;  // UTF-8

 private:
  std::vector<std::unique_ptr<TSection>> items_;
};

// ---- rows and cells --------------------------------------------------------

struct TTextSegment {
  std::u16string Text;
  TTextKind TextKind = TTextKind::None;
};

// A piece of a cell laid out for printing: on which wrapped line of the cell
// and at which x it stands.
struct TRenderedText {
  std::int32_t Line = 0;
  std::int32_t X = 0;
  std::u16string Text;
  TTextKind TextKind = TTextKind::None;
};

class TCell {
 public:
  static constexpr double kAutoWidth = -1;

  // width: device units, or -1 for a cell that shares what the fixed cells
  // leave.
  TCell(TReportLayout* layout, TCellStyle style, int width);

  TReportLayout* Layout() const { return layout_; }

  int Count() const { return count_; }
  const TTextSegment& Piece(int i) const { return pieces_.at(static_cast<std::size_t>(i)); }
  // The pieces in use joined.
  std::u16string Text() const;

  // Forgets the pieces; their storage is kept for the next row.
  void Clear() { count_ = 0; }
  void AddPiece(std::u16string_view text, TTextKind kind = TTextKind::None);
  // A piece whose text is swapped in from text, which gets storage of an
  // earlier row back (to be cleared and filled again): no copy of a long
  // line.
  void SwapPiece(std::u16string& text, TTextKind kind = TTextKind::None);
  // One piece of kind None with UTF-8 text.
  void SetText(std::string_view text);
  // One piece per segment of line, in order: a TAB and the tab fill become a
  // space each, any other control character U+25A1; the kind follows the
  // segment's class. A line without segments gives one empty piece. The
  // style is set last.
  void FillFromLine(const TSegmentedLine& line, TCellStyle style);
  // The same with the style of a comparison row kind (CellStyleOfLineKind).
  void FillByLineKind(const TSegmentedLine& line, TRowKind lineKind);

  TCellStyle CellStyle;
  bool AutoWidth;
  // The width as given at creation (device units, -1 for auto); after
  // distribution, the width in use.
  int Width;
  // The longest text this cell held, in UTF-16 units (plain text only).
  int WidestText = 0;
  // How many columns of its table the cell covers in HTML (a heading over
  // two columns of the rows below it).
  int ColumnSpan = 1;

  // Set and read by a print handler while it lays out a page.
  int Left = 0;
  int TextLineHeight = 0;
  TXRRect Rect;
  std::vector<TRenderedText> Rendered;

 private:
  TTextSegment& NextPiece();

  TReportLayout* layout_;
  int count_ = 0;
  // Grows by 50 pieces at a time; pieces past count_ keep their string
  // storage for reuse.
  std::vector<TTextSegment> pieces_;
};

class TRow {
 public:
  explicit TRow(TXXReport& report) : report_(report) {}

  TXXReport& Report() const { return report_; }
  int Count() const { return static_cast<int>(cells_.size()); }
  TCell& Cell(int i) const { return *cells_.at(static_cast<std::size_t>(i)); }
  TCell& AddCell(std::unique_ptr<TCell> cell);

  // Empties every cell; widths stay.
  void Clear();
  // Passes the row to the report's handler.
  void Emit();
  // Clear, text as one piece of kind None in the first cell, Emit.
  void EmitText(std::u16string_view text = {});
  // Shares the handler's page text width among the cells: the fixed cells
  // keep theirs, the auto cells share the rest evenly, the last one taking
  // what integer division left. Nothing happens for a width of 0 or less.
  void DistributeWidths();

  TReportRowKind RowKind = TReportRowKind::Plain;

  // A line of a compared file as it is (a patch line). Plain-text output
  // writes the row's text unchanged, control characters included, encoded
  // in LineCodePage (-1: the output's code page) and ended by LineEnd (a
  // line-end kind: 1 CR LF, 2 LF, 3 CR, 4 CR CR LF, 0 none) instead of the
  // program's LF, so that the line's bytes are the file's. HTML and printed
  // output show such a row like any other.
  bool Verbatim = false;
  int LineEnd = 2;
  int LineCodePage = -1;

 private:
  TXXReport& report_;
  std::vector<std::unique_ptr<TCell>> cells_;
};

// ---- layouts ---------------------------------------------------------------

// Turns meta items into rows. A layout makes its rows once (CreateRows) and
// refills them for every line it emits.
class TReportLayout {
 public:
  explicit TReportLayout(TXXReport& report) : report_(report) {}
  virtual ~TReportLayout() = default;
  TReportLayout(const TReportLayout&) = delete;
  TReportLayout& operator=(const TReportLayout&) = delete;

  TXXReport& Report() const { return report_; }
  // The report's handler.
  TOutputHandler& Handler() const;

  virtual void CreateRows() = 0;
  virtual void BeginDocument() {}
  virtual void BeginComparison(bool /*continued*/) {}
  virtual void EndComparison() {}
  virtual void EndDocument() {}
  // Emits the sections of meta items first..last (a run of sections with no
  // gap between them); the base calls EmitSection for each, leaving out
  // those flagged TotalsOnly unless IncludeTotals is set.
  virtual void EmitRun(int first, int last);
  virtual void EmitSection(const TSection& section) = 0;

  // The rows every layout has: the page header (HeaderLeft 1.7 in,
  // HeaderCenter auto, HeaderRight 1.5 in), the caption row (one HeaderLeft
  // auto cell, through which layouts write free lines) and the footer (one
  // Footer auto cell). The report calls this before CreateRows.
  void CreateStandardRows();

  // A new row, owned by the report.
  TRow& NewRow(TReportRowKind kind = TReportRowKind::Plain);
  // Adds a cell to row; widthInches kAutoWidth for an auto cell. The row's
  // widths are distributed again.
  TCell& AddCell(TRow& row, TCellStyle style, double widthInches);
  // One line through the caption row.
  void EmitLine(std::u16string_view text = {});

  TRow* PageHeaderRow = nullptr;
  int PageHeaderLeft = 0, PageHeaderCenter = 1, PageHeaderRight = 2;
  TRow* CaptionRow = nullptr;
  int CaptionCell = 0;
  TRow* FooterRow = nullptr;
  int FooterCell = 0;

  bool NoPageBreaks = false;   // ignore the report's PageBreaks
  bool NoTitle = false;        // no title and "Produced:" lines, no page header row
  bool IncludeTotals = false;  // emit meta items flagged TotalsOnly
  // Every row it emits is one cell and no row ends a section, so plain text
  // needs no measuring pass and the report can be written as it grows.
  bool NeedsNoMeasuring = false;
  // Each section is written on its own, whatever run it is in (EmitRun is
  // the base one): a report written as it grows writes every section once
  // the next one has begun, not only at gaps.
  bool SectionsStandAlone = false;

 private:
  TXXReport& report_;
};

// ---- the report ------------------------------------------------------------

enum class TOutputKind : std::uint8_t { Printer = 0, HTML = 1, PlainText = 2 };
enum class TStyleKind : std::uint8_t { Color = 0, Monochrome = 1, External = 2 };
enum class TWrapMode : std::uint8_t { NoWrap = 0, WrapWords = 1, WrapChars = 2 };

// The window a report belongs to; the viewer's window implements it. The
// framework only hands it on.
class TReportOwner {
 public:
  virtual ~TReportOwner() = default;
};

// The preference values the handlers use, captured on the UI thread with
// system colours resolved.
struct TReportColors {
  TXRTextStyle Similar;    // preference Text2
  TXRTextStyle Different;  // preference Text3
  TColor Newer = 0;        // NewerColor
  TColor Older = 0;        // OlderColor
  TColor Orphan = 0;       // OrphanColor
  TColor Ghost = 0;        // OlderThanColor
};
// Reads the process-wide preferences. UI thread.
TReportColors ReportColorsFromPreferences();

// The date and time as the user's locale writes them (short date, then long
// time), UTF-8.
std::string FormatProducedTime(std::int64_t unixTime);

// The folder of the running program, ending in "/"; empty when unknown.
std::string ProgramFolder();

class TXXReport {
 public:
  explicit TXXReport(TReportOwner* form);
  virtual ~TXXReport();
  TXXReport(const TXXReport&) = delete;
  TXXReport& operator=(const TXXReport&) = delete;

  // Fills MetaReport (already created, footer text set).
  virtual void BuildMetaReport() = 0;
  // The layout for the current options; null when there is none.
  virtual std::unique_ptr<TReportLayout> CreateLayout() = 0;
  // Builds the meta report when there is none, stamps Produced, creates the
  // handler for OutputKind and a fresh layout with its rows.
  virtual void Prepare();
  // The part of Prepare after the meta report: stamps Produced, creates the
  // handler and a fresh layout with its rows.
  void PrepareOutput();

  // Runs the meta report through the layout into the handler: two passes for
  // a handler that measures first (plain text), else one.
  void Render();
  // Prepare, then write the report to a file in CodePage. A failure leaves a
  // file that was there before as it was.
  void SaveToFile(const std::string& fileName);
  // Prepare, then write the report into a stream that stays the caller's
  // (standard output of a command line), in CodePage. What was written
  // before a failure stays written.
  void SaveToStream(TStream& stream);
  // The same into a standard stream, which is flushed at the end.
  void SaveToStream(std::ostream& stream);
  // Prepare, then put the report on the clipboard.
  void CopyToClipboard();
  // Writes the report as HTML into a new temporary file on a worker thread
  // (RunJob) and opens it with the desktop's default application. The file of
  // the previous view is deleted first; the last one when the program ends.
  void ViewInBrowser();

  // Printing (rptPrint.h), with a TPrintHandler as the handler.
  // Prints pages firstPage..lastPage copies times; without showProgress it
  // runs Prepare first.
  void PrintPages(int firstPage, int lastPage, bool showProgress, int copies);
  // The number of pages once the whole document was laid out, 2147483647
  // while unknown; 0 when the output is not printed.
  int PageCount() const;
  // Lays the document out without drawing, up to 500 pages.
  void CountPages();
  // Draws exactly that page onto canvas.
  void RenderPage(int page, TPrintCanvas& canvas);
  // Printer name, orientation and paper size: report to printer and back.
  void ApplyPrinterSettings();
  void ReadPrinterSettings();

  // Runs job on a worker thread while the calling (UI) thread processes
  // events until it ends; OnBusyChanged is told before and after. An
  // exception of the job reaches the caller. Only one job runs at a time in
  // the process: a second one asked for meanwhile beeps and returns false.
  bool RunJob(const std::function<void()>& job);
  // Writing while the meta report grows, for output that needs no measuring
  // pass (CanStream, after PrepareOutput and with the handler's file or
  // stream open). BeginStream begins the document; RenderReady renders
  // every item up to the last one that closes a run (GapFollows or
  // EndOfComparison: the builder no longer touches it or anything before
  // it) and frees the lines of the sections written; EndStream renders the
  // rest and ends the document.
  bool CanStream() const;
  void BeginStream();
  void RenderReady();
  void EndStream();

  // Refreshes Colors from the preferences; RunJob calls it before the worker
  // starts. UI thread.
  void CapturePreferences();

  TReportOwner* Form() const { return form_; }
  // The handler as a file handler; EReportError when the output is printed.
  TFileHandler& FileHandler() const;
  // Opens the file handler with open, runs write, and finishes the output,
  // or abandons it when write throws (a file that was there stays as it was).
  void WriteOutput(const std::function<void(TFileHandler&)>& open, const std::function<void()>& write);

  std::string FooterText;  // UTF-8
  bool SeveralComparisons = false;
  std::u16string Title;
  // The comparison being built or rendered.
  TComparisonHeader* CurrentHeader = nullptr;
  std::unique_ptr<TMetaReport> MetaReport;
  std::u16string LeftBaseFolder;
  std::u16string RightBaseFolder;
  std::string Produced;  // UTF-8
  std::int32_t CodePage = -1;
  std::string TableClass;
  TOutputKind OutputKind = TOutputKind::Printer;
  std::string PrinterName;
  std::int16_t PaperSize = 0;
  std::uint8_t Orientation = 0;
  bool PageBreaks = false;
  double LeftMargin = 0.5, RightMargin = 0.5, TopMargin = 0.5, BottomMargin = 0.3;  // inches
  TXRFont HeaderFont{"Arial", 9};
  TXRFont FooterFont{"Arial", 6};
  TXRFont BodyFont{"Courier New", 9};
  TStyleKind StyleKind = TStyleKind::Color;
  std::string StyleURL;
  std::unique_ptr<TReportLayout> Layout;
  // The rows of the current layout; replaced together with it.
  std::vector<std::unique_ptr<TRow>> Rows;
  std::unique_ptr<TOutputHandler> Handler;
  TWrapMode WrapMode = TWrapMode::WrapChars;
  bool HTMLWrap = true;
  std::int32_t HorzResolution = 96;
  std::int32_t VertResolution = 96;
  bool PreviewOnly = false;

  // Where "HTMLColor.css" and "HTMLMono.css" are looked for: the program's
  // folder.
  std::string StyleSheetFolder = ProgramFolder();
  TReportColors Colors;
  // Told true before a job starts and false when it has ended (the dialog
  // disables itself and shows the hourglass). UI thread.
  std::function<void(bool busy)> OnBusyChanged;

 protected:
  // The text Prepare stamps into Produced.
  virtual std::string ProducedNow() const;

 private:
  void RenderPass();
  // RenderPass's step over meta item j, the run state kept in stream_.
  void RenderItem(int j);
  void CloseRun(int last);

  struct TStreamState {
    int Next = 0;  // the first meta item not rendered yet
    int RunStart = -1;
    int LastSection = -1;
    int Checked = 0;    // items below it hold no flag RenderReady looks for
    int Discarded = 0;  // sections below it are written and freed
  } stream_;
  TReportOwner* form_;
};

// A standard output stream seen as a TStream: writes only.
class TOstreamStream : public TStream {
 public:
  explicit TOstreamStream(std::ostream& out) : out_(out) {}
  std::size_t Read(void*, std::size_t) override { return 0; }
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t, TSeekOrigin) override { return 0; }

 private:
  std::ostream& out_;
};

// Runs write on out seen as a TStream, then flushes out; EStreamError when
// out has failed.
void WriteToOstream(std::ostream& out, const std::function<void(TStream&)>& write);

// How Prepare makes the handler of an output kind. HTML and plain text are
// built in; printing is installed by the printing code (before any report
// exists), and without it a printed output raises EReportError.
using TPrintHandlerFactory = std::function<std::unique_ptr<TOutputHandler>(TXXReport&)>;
void SetPrintHandlerFactory(TPrintHandlerFactory factory);
std::unique_ptr<TOutputHandler> CreateOutputHandler(TXXReport& report, TOutputKind kind);

}  // namespace xr
