/*
 * Holds the shared machinery of reports: name tables for row kinds, cell styles and text kinds;
 * cells that build text pieces from segmented lines; rows that share the page width among
 * auto-width cells; and a layout that emits runs of sections. TXXReport builds a meta report once,
 * then creates an output handler and layout and renders. Rendering walks the meta report's items
 * in order and groups consecutive non-header sections into runs. A run closes at a header, at an
 * end-of-comparison or gap flag, or at the end. A handler that wants a measuring pass gets the
 * whole walk twice. Streaming renders sections as they become whole and discards those already
 * written. RunJob runs one job at a time in the process, on a worker thread, while the calling
 * thread pumps UI events.
 */
#include "reports/rptBase.h"

#include <locale.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <ostream>
#include <random>
#include <thread>

#include "compare/textLineComp.h"
#include "entries/entStreams.h"
#include "platform/xrShell.h"
#include "platform/xrStream.h"
#include "platform/xrUi.h"
#include "platform/xrUtf.h"
#include "reports/rptOutput.h"
#include "settings/xrPreferences.h"
#include "text/textCodePages.h"
#include "text/textConvert.h"
#include "text/textSegments.h"

namespace xr {
namespace {

constexpr std::array<const char*, kRowKindCount> kRowKindNames = {
    "Plain", "secBegin", "secMiddle", "secEnd", "secAll", "secSubEnd", "secSubAll",
};

constexpr std::array<const char*, kCellStyleCount> kCellStyleNames = {
    "LineNum",    "LineRange",   "SubLineRange", "AlignLeft",    "AlignRight", "AlignCenter", "Normal",
    "HasSimilar", "HasMismatch", "HasOrphan",    "Added",        "Deleted",    "UAdded",      "UDeleted",
    "Footer",     "HeaderLeft",  "HeaderRight",  "HeaderCenter", "Caption",
};

constexpr std::array<const char*, kTextKindCount> kTextKindNames = {
    "", "ttSigDiff", "ttInsigDiff", "ttAdded", "ttDeleted", "ttOrphan", "ttNewer", "ttOlder", "ttGhosted",
};

template <std::size_t N>
const char* NameAt(const std::array<const char*, N>& names, std::uint8_t value) {
  // The value is checked against the table's size, so one outside the enum gives an empty name
  // instead of reading past the array.
  return value < N ? names[value] : "";
}

// Pieces are added 50 at a time, so a long row of segments does not
// reallocate per piece and a short one does not hold much.
constexpr std::size_t kPieceGrowth = 50;

constexpr char16_t kControlGlyph = u'\u25A1';

std::mutex gPrintFactoryLock;
TPrintHandlerFactory gPrintFactory;

// One report job at a time in the whole process.
std::atomic<bool> gJobRunning{false};

}  // namespace

const char* RowKindName(TReportRowKind kind) { return NameAt(kRowKindNames, static_cast<std::uint8_t>(kind)); }
const char* CellStyleName(TCellStyle style) { return NameAt(kCellStyleNames, static_cast<std::uint8_t>(style)); }
const char* TextKindName(TTextKind kind) { return NameAt(kTextKindNames, static_cast<std::uint8_t>(kind)); }

TTextKind TextKindOfSegmentClass(int segmentClass) {
  // Segment classes not listed here, including 0 and 4, carry no text kind.
  switch (segmentClass) {
    case 1:
    case 5:
    case 6: return TTextKind::ttInsigDiff;
    case 2:
    case 3:
    case 7: return TTextKind::ttSigDiff;
    default: return TTextKind::None;
  }
}

TCellStyle CellStyleOfLineKind(TRowKind lineKind) {
  switch (lineKind) {
    case TRowKind::Unimportant: return TCellStyle::HasSimilar;
    case TRowKind::Different: return TCellStyle::HasMismatch;
    case TRowKind::Orphan: return TCellStyle::HasOrphan;
    case TRowKind::None:
    case TRowKind::Identical:
    // Identical, edited and unclassified lines share the plain Normal style.
    case TRowKind::Edited: return TCellStyle::Normal;
  }
  return TCellStyle::Normal;
}

// Rounds half to even and never gives 0 for a positive size. At 96 units per inch, 1.7 inches
// (163.2) gives 163, an exact 2.5 gives 2, 3.5 gives 4, and 0.001 inches gives 1. Results clamp to
// plus or minus INT_MAX; a NaN fails every comparison and so gives INT_MAX.
int InchesToUnits(double inches, int pixelsPerInch) {
  const double exact = inches * pixelsPerInch;
  double units = std::floor(exact);
  const double fraction = exact - units;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(units, 2.0) != 0)) units += 1;
  if (inches > 0 && units < 1) units = 1;
  constexpr double kMax = std::numeric_limits<int>::max();
  if (!(units < kMax)) return std::numeric_limits<int>::max();
  if (units < -kMax) return -std::numeric_limits<int>::max();
  return static_cast<int>(units);
}

int TMetaReport::HeaderCount() const {
  int count = 0;
  for (const auto& item : items_) {
    if (item && item->IsComparisonHeader()) ++count;
  }
  return count;
}

const TSection& TMetaReport::Item(int i) const {
  // at() throws std::out_of_range for an index outside the list; a null slot is a section that
  // streaming has already discarded.
  const TSection* item = items_.at(static_cast<std::size_t>(i)).get();
  if (item == nullptr) throw EReportError("The report's section " + std::to_string(i) + " was written and let go");
  return *item;
}

void TMetaReport::Discard(int first, int last) {
  // The range is half-open, [first, last), and clamped to the list. Comparison headers are kept,
  // so HeaderCount and CurrentHeader still reach them after discarding.
  for (int j = std::max(first, 0); j < std::min(last, Count()); ++j) {
    std::unique_ptr<TSection>& item = items_[static_cast<std::size_t>(j)];
    if (item && !item->IsComparisonHeader()) item.reset();
  }
}

// ---- TCell -----------------------------------------------------------------

TCell::TCell(TReportLayout* layout, TCellStyle style, int width)
    : CellStyle(style), AutoWidth(width < 0), Width(width), layout_(layout) {}

std::u16string TCell::Text() const {
  std::u16string text;
  // Only the first count_ pieces belong to the cell; later ones are left over from earlier fills
  // and kept for reuse.
  for (int i = 0; i < count_; ++i) text += pieces_[static_cast<std::size_t>(i)].Text;
  return text;
}

TTextSegment& TCell::NextPiece() {
  const auto used = static_cast<std::size_t>(count_);
  if (used == pieces_.size()) {
    // Capacity grows in steps of kPieceGrowth (0, 50, 100, ...), and pieces past count_ keep their
    // string buffers, so refilling a cell mostly allocates nothing.
    if (pieces_.size() == pieces_.capacity()) pieces_.reserve(pieces_.capacity() + kPieceGrowth);
    pieces_.emplace_back();
  }
  ++count_;
  return pieces_[used];
}

void TCell::AddPiece(std::u16string_view text, TTextKind kind) {
  TTextSegment& piece = NextPiece();
  piece.Text.assign(text);
  piece.TextKind = kind;
}

void TCell::SwapPiece(std::u16string& text, TTextKind kind) {
  TTextSegment& piece = NextPiece();
  // The caller gets the piece's old string back, so both sides reuse buffers instead of copying.
  piece.Text.swap(text);
  piece.TextKind = kind;
}

void TCell::SetText(std::string_view text) {
  Clear();
  AddPiece(Utf8ToUtf16(text));
}

void TCell::FillFromLine(const TSegmentedLine& line, TCellStyle style) {
  Clear();
  for (const TSegment& segment : line.Segments()) {
    TTextSegment& piece = NextPiece();
    piece.Text.clear();
    piece.Text.reserve(segment.Columns());
    std::size_t tabs = 0;
    for (char16_t unit : segment.Units) {
      if (unit == u'\t') {
        // The tab and its fill, up to the tab's stop.
        piece.Text.append(1 + static_cast<std::size_t>(segment.FillAfterTab(tabs++)), u' ');
        continue;
      }
      // Units below 0x20 are shown as a visible glyph, so each still takes exactly one column.
      piece.Text.push_back(unit < 0x20 ? kControlGlyph : unit);
    }
    piece.TextKind = TextKindOfSegmentClass(segment.Class);
  }
  // A line without segments still gets one empty piece, so the cell always has something to emit.
  if (line.SegmentCount() == 0) AddPiece({});
  CellStyle = style;
}

void TCell::FillByLineKind(const TSegmentedLine& line, TRowKind lineKind) {
  FillFromLine(line, CellStyleOfLineKind(lineKind));
}

// ---- TRow ------------------------------------------------------------------

TCell& TRow::AddCell(std::unique_ptr<TCell> cell) {
  cells_.push_back(std::move(cell));
  return *cells_.back();
}

void TRow::Clear() {
  // Only the text goes; the cells, their styles and their widths stay for the next row.
  for (auto& cell : cells_) cell->Clear();
}

void TRow::Emit() {
  if (!report_.Handler) throw EReportError("The report has no output handler");
  report_.Handler->EmitRow(*this);
}

void TRow::EmitText(std::u16string_view text) {
  Clear();
  // The text goes into the first cell only; the others stay empty.
  if (!cells_.empty()) cells_.front()->AddPiece(text);
  Emit();
}

void TRow::DistributeWidths() {
  if (!report_.Handler) return;
  int width = report_.Handler->PageTextWidth();
  // With no handler, or no usable page width, auto cells keep their width of -1.
  if (width <= 0) return;
  int autoCells = 0;
  for (const auto& cell : cells_) {
    if (cell->AutoWidth) {
      ++autoCells;
    } else {
      width -= cell->Width;
    }
  }
  if (autoCells == 0) return;
  const int share = width / autoCells;
  int left = width;
  for (auto& cell : cells_) {
    if (!cell->AutoWidth) continue;
    // The last auto cell takes the remainder of the integer division. A page of 1000 with fixed
    // cells of 163 and 144 leaves 693; two auto cells get 346 and 347.
    cell->Width = --autoCells == 0 ? left : share;
    left -= share;
  }
}

// ---- TReportLayout ---------------------------------------------------------

TOutputHandler& TReportLayout::Handler() const {
  if (!report_.Handler) throw EReportError("The report has no output handler");
  return *report_.Handler;
}

void TReportLayout::EmitRun(int first, int last) {
  const TMetaReport& meta = *report_.MetaReport;
  // Both ends are inclusive; comparison headers are never emitted here.
  for (int i = first; i <= last; ++i) {
    const TSection& section = meta.Item(i);
    if (section.Has(TSection::TotalsOnly) && !IncludeTotals) continue;
    if (section.IsComparisonHeader()) continue;
    EmitSection(section);
  }
}

void TReportLayout::CreateStandardRows() {
  PageHeaderRow = &NewRow();
  // Each AddCell redistributes the row, so the centre cell ends up with the page width less the
  // two fixed side cells.
  AddCell(*PageHeaderRow, TCellStyle::HeaderLeft, 1.7);
  AddCell(*PageHeaderRow, TCellStyle::HeaderCenter, TCell::kAutoWidth);
  AddCell(*PageHeaderRow, TCellStyle::HeaderRight, 1.5);
  PageHeaderLeft = 0;
  PageHeaderCenter = 1;
  PageHeaderRight = 2;
  CaptionRow = &NewRow();
  AddCell(*CaptionRow, TCellStyle::HeaderLeft, TCell::kAutoWidth);
  CaptionCell = 0;
  FooterRow = &NewRow();
  AddCell(*FooterRow, TCellStyle::Footer, TCell::kAutoWidth);
  FooterCell = 0;
}

TRow& TReportLayout::NewRow(TReportRowKind kind) {
  report_.Rows.push_back(std::make_unique<TRow>(report_));
  TRow& row = *report_.Rows.back();
  row.RowKind = kind;
  return row;
}

TCell& TReportLayout::AddCell(TRow& row, TCellStyle style, double widthInches) {
  // A negative size means auto width (-1). The row is redistributed after every added cell, so
  // auto widths stay correct as fixed cells arrive.
  const int width = widthInches < 0 ? -1 : InchesToUnits(widthInches, report_.HorzResolution);
  TCell& cell = row.AddCell(std::make_unique<TCell>(this, style, width));
  row.DistributeWidths();
  return cell;
}

void TReportLayout::EmitLine(std::u16string_view text) {
  // Throws when CreateStandardRows has not run.
  if (CaptionRow == nullptr) throw EReportError("The layout has no caption row");
  CaptionRow->EmitText(text);
}

// ---- free helpers ----------------------------------------------------------

TReportColors ReportColorsFromPreferences() {
  const TXRPreferences& preferences = Preferences();
  const auto resolved = [](TXRTextStyle style) {
    style.Color = ColorToRGB(style.Color);
    style.Background = ColorToRGB(style.Background);
    return style;
  };
  TReportColors colors;
  colors.Similar = resolved(preferences.FileViewer.TextStyles[tsImportant]);
  colors.Different = resolved(preferences.FileViewer.TextStyles[tsReport]);
  colors.Newer = ColorToRGB(preferences.FolderViewer.NewerColor);
  colors.Older = ColorToRGB(preferences.FolderViewer.OlderColor);
  colors.Orphan = ColorToRGB(preferences.FolderViewer.OrphanColor);
  colors.Ghost = ColorToRGB(preferences.FolderViewer.OlderThanColor);
  return colors;
}

std::string FormatProducedTime(std::int64_t unixTime) {
  const auto time = static_cast<std::time_t>(unixTime);
  std::tm local{};
  // localtime_r fills a local tm instead of sharing localtime's static buffer between threads.
  localtime_r(&time, &local);
  // The environment's locale, as the user set it, without touching the
  // process's global locale (another thread may be using it).
  locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  // When the environment's locale cannot be made, the C locale is used; if that fails too, length
  // stays 0 and the result is empty.
  if (locale == static_cast<locale_t>(nullptr)) locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  char buffer[256];
  std::size_t length = 0;
  if (locale != static_cast<locale_t>(nullptr)) {
    // strftime_l returns 0 when the text does not fit in 256 bytes, which again gives an empty
    // result.
    length = strftime_l(buffer, sizeof buffer, "%x %X", &local, locale);
    freelocale(locale);
  }
  const std::string_view bytes(buffer, length);
  for (const char c : bytes) {
    // Any byte of 0x80 or above means the locale wrote non-ASCII bytes, and the whole text is
    // converted from the ANSI code page; pure ASCII is returned unchanged.
    if (static_cast<unsigned char>(c) >= 0x80) return Utf16ToUtf8(FromCodePage(bytes, cpAnsi));
  }
  return std::string(bytes);
}

std::string ProgramFolder() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // On failure, or for a path without a parent, the folder is empty.
  if (error || !exe.has_parent_path()) return {};
  std::string folder = exe.parent_path().string();
  // The result ends in a slash, so a file name can be appended directly: "/usr/bin/x" gives
  // "/usr/bin/".
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

void SetPrintHandlerFactory(TPrintHandlerFactory factory) {
  std::lock_guard lock(gPrintFactoryLock);
  gPrintFactory = std::move(factory);
}

std::unique_ptr<TOutputHandler> CreateOutputHandler(TXXReport& report, TOutputKind kind) {
  switch (kind) {
    case TOutputKind::HTML: return std::make_unique<THTMLHandler>(report);
    case TOutputKind::PlainText: return std::make_unique<TPlainTextHandler>(report);
    case TOutputKind::Printer: {
      TPrintHandlerFactory factory;
      {
        std::lock_guard lock(gPrintFactoryLock);
        // The factory is copied under the lock and called outside it, so a factory that calls
        // SetPrintHandlerFactory itself does not deadlock.
        factory = gPrintFactory;
      }
      if (!factory) throw EReportError("Printing is not available");
      return factory(report);
    }
  }
  // Reached only for a value outside the enum.
  throw EReportError("Unknown report output kind");
}

// ---- TXXReport -------------------------------------------------------------

TXXReport::TXXReport(TReportOwner* form) : form_(form) { CapturePreferences(); }

// The rows go before the layout their cells name, the handler last.
TXXReport::~TXXReport() {
  Rows.clear();
  Layout.reset();
  Handler.reset();
}

void TXXReport::CapturePreferences() { Colors = ReportColorsFromPreferences(); }

std::string TXXReport::ProducedNow() const {
  return FormatProducedTime(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

void TXXReport::Prepare() {
  // The meta report is built once and kept; later calls rebuild only the handler and the layout,
  // so saving again with another OutputKind reuses the sections.
  if (!MetaReport) {
    CurrentHeader = nullptr;
    MetaReport = std::make_unique<TMetaReport>();
    // The footer is taken when the meta report is built; changing FooterText later does not reach
    // it.
    MetaReport->FooterText = FooterText;
    try {
      BuildMetaReport();
    } catch (...) {
      // A half-built meta report would be taken as complete by the next
      // Prepare.
      MetaReport.reset();
      CurrentHeader = nullptr;
      throw;
    }
  }
  PrepareOutput();
}

void TXXReport::PrepareOutput() {
  Produced = ProducedNow();
  // The old handler is destroyed before the new one is created, so two never exist at once.
  Handler.reset();
  Handler = CreateOutputHandler(*this, OutputKind);
  // The old rows' cells name the old layout: both go together, rather than
  // leaving rows that point at a freed layout until the report ends.
  Rows.clear();
  Layout.reset();
  Layout = CreateLayout();
  // A null layout leaves no rows, and Render then throws.
  if (Layout) {
    Layout->CreateStandardRows();
    Layout->CreateRows();
  }
}

void TXXReport::Render() {
  if (!MetaReport || !Handler) throw EReportError("The report is not prepared");
  if (!Layout) throw EReportError("The report has no layout");
  if (Handler->WantsMeasuringPass()) {
    // The measuring pass is the same walk with measuring on; measuring is switched off again even
    // when the pass throws, before the exception goes on.
    Handler->SetMeasuring(true);
    try {
      RenderPass();
    } catch (...) {
      Handler->SetMeasuring(false);
      throw;
    }
    Handler->SetMeasuring(false);
  }
  RenderPass();
}

void TXXReport::CloseRun(int last) {
  // A run whose last section lacks both flags (a builder that did not mark
  // the end) is still emitted before the next comparison or at the end, so
  // no line is lost.
  if (stream_.RunStart >= 0) Layout->EmitRun(stream_.RunStart, last);
  // -1 means no run is open.
  stream_.RunStart = -1;
}

void TXXReport::RenderItem(int j) {
  TSection& item = MetaReport->Item(j);
  // A skipped totals-only item neither opens nor closes a run, and its EndOfComparison flag is not
  // acted on.
  if (item.Has(TSection::TotalsOnly) && !Layout->IncludeTotals) return;
  if (item.IsComparisonHeader()) {
    // A header closes the open run, which ends at the last non-header section seen.
    CloseRun(stream_.LastSection);
    CurrentHeader = static_cast<TComparisonHeader*>(&item);
    Handler->BeginComparison();
  } else {
    if (stream_.RunStart < 0) stream_.RunStart = j;
    stream_.LastSection = j;
    // With SectionsStandAlone, every section is a run of its own.
    if (item.Has(TSection::EndOfComparison) || item.Has(TSection::GapFollows) || Layout->SectionsStandAlone) {
      CloseRun(j);
    }
  }
  if (item.Has(TSection::EndOfComparison)) Handler->EndComparison();
}

void TXXReport::RenderPass() {
  // Each pass starts from a fresh state, so the measuring pass leaves nothing behind for the real
  // one.
  stream_ = TStreamState{};
  try {
    Handler->BeginDocument();
    const int count = MetaReport->Count();
    for (int j = 0; j < count; ++j) RenderItem(j);
    CloseRun(stream_.LastSection);
    Handler->EndDocument();
  } catch (const EPrintRangeFinished&) {
    // The last page asked for is done.
  }
}

bool TXXReport::CanStream() const {
  // Streaming writes in one pass only, so it needs a handler with no measuring pass, or a layout
  // that does without one.
  return MetaReport && Handler && Layout && (!Handler->WantsMeasuringPass() || Layout->NeedsNoMeasuring);
}

void TXXReport::BeginStream() {
  if (!CanStream()) throw EReportError("The report cannot be written while it is built");
  stream_ = TStreamState{};
  Handler->BeginDocument();
}

void TXXReport::RenderReady() {
  // Only the last item can still gain a flag, so each item is looked at
  // once more at most.
  int limit = -1;
  const int count = MetaReport->Count();
  // Scanning starts at the item that was last at the previous call, which may have gained a flag
  // since. limit ends as the highest flagged item: with 5 items, a flag on item 2 renders items 0
  // to 2 now.
  for (int j = std::max(stream_.Checked, stream_.Next); j < count; ++j) {
    const TSection& item = MetaReport->Item(j);
    if (item.Has(TSection::GapFollows) || item.Has(TSection::EndOfComparison)) limit = j;
  }
  stream_.Checked = std::max(count - 1, 0);
  // The builder adds to the last item only: those before it are whole.
  if (Layout->SectionsStandAlone) limit = std::max(limit, count - 2);
  for (; stream_.Next <= limit; ++stream_.Next) RenderItem(stream_.Next);
  // Every section up to the limit is written: its run closed at the limit
  // or before it. A patch of a million lines has hundreds of thousands of
  // sections, so they go, not just their lines. The one at the limit may be
  // the last, which the builder still flags (and then holds on to): it
  // only gives up its lines.
  if (limit < stream_.Discarded) return;  // nothing new is whole
  // Discard's range leaves out the limit itself, so that item stays in place and only its lines
  // are let go.
  MetaReport->Discard(stream_.Discarded, limit);
  stream_.Discarded = limit;
  TSection& last = MetaReport->Item(limit);
  if (!last.IsComparisonHeader()) last.ReleaseLines();
}

void TXXReport::EndStream() {
  // Everything not yet rendered, the last item included, is written now.
  for (; stream_.Next < MetaReport->Count(); ++stream_.Next) RenderItem(stream_.Next);
  CloseRun(stream_.LastSection);
  Handler->EndDocument();
}

TFileHandler& TXXReport::FileHandler() const {
  // Any handler that is not a TFileHandler makes this throw.
  auto* handler = dynamic_cast<TFileHandler*>(Handler.get());
  if (handler == nullptr) throw EReportError("The report output is not a file");
  return *handler;
}

void TXXReport::WriteOutput(const std::function<void(TFileHandler&)>& open, const std::function<void()>& write) {
  TFileHandler& handler = FileHandler();
  open(handler);
  try {
    write();
  } catch (...) {
    // A failed write abandons the output and a successful one finishes it; an exception from open
    // itself leaves before either.
    handler.Abandon();
    throw;
  }
  handler.Finish();
}

void TXXReport::SaveToFile(const std::string& fileName) {
  Prepare();
  // Prepare runs before the file is opened, so a build failure throws before OpenFile is reached.
  WriteOutput([&](TFileHandler& handler) { handler.OpenFile(fileName, CodePage); }, [this] { Render(); });
}

void TXXReport::SaveToStream(TStream& stream) {
  Prepare();
  WriteOutput([&](TFileHandler& handler) { handler.OpenStream(stream, CodePage); }, [this] { Render(); });
}

std::size_t TOstreamStream::Write(const void* buffer, std::size_t count) {
  out_.write(static_cast<const char*>(buffer), static_cast<std::streamsize>(count));
  // A failed ostream reports 0 bytes written, which makes WriteBuffer throw.
  return out_ ? count : 0;
}

void WriteToOstream(std::ostream& out, const std::function<void(TStream&)>& write) {
  TOstreamStream stream(out);
  write(stream);
  // Flushing before the check makes buffered write failures surface here as EStreamError.
  out.flush();
  if (!out) throw EStreamError("Stream write error");
}

void TXXReport::SaveToStream(std::ostream& stream) {
  // The ostream is wrapped as a TStream and handed to the TStream overload.
  WriteToOstream(stream, [this](TStream& adapter) { SaveToStream(adapter); });
}

void TXXReport::CopyToClipboard() {
  Prepare();
  WriteOutput([](TFileHandler& handler) { handler.OpenClipboard(); }, [this] { Render(); });
}

bool TXXReport::RunJob(const std::function<void()>& job) {
  // Only the caller that turns the flag from false to true runs; a concurrent second caller beeps
  // and returns false without running anything.
  if (gJobRunning.exchange(true)) {
    Ui().Beep();
    return false;
  }
  struct TRelease {
    // The flag is cleared on every exit, exceptions included.
    ~TRelease() { gJobRunning.store(false); }
  } release;

  CapturePreferences();
  if (OnBusyChanged) OnBusyChanged(true);

  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  std::exception_ptr jobError;
  std::exception_ptr uiError;
  std::thread worker;
  try {
    // The worker captures locals by reference; the join below comes before any return, so they
    // outlive it. If the thread cannot start, busy is reset and the exception goes on.
    worker = std::thread([&] {
      try {
        job();
      } catch (...) {
        jobError = std::current_exception();
      }
      {
        std::lock_guard guard(lock);
        // done is set under the lock, so the wait predicate below cannot miss it.
        done = true;
      }
      ended.notify_all();
    });
  } catch (...) {
    if (OnBusyChanged) OnBusyChanged(false);
    throw;
  }
  // The windows keep painting, and questions the worker asks on the UI
  // thread are answered, while the job runs.
  for (;;) {
    try {
      // Events are pumped about every 10 ms, so RunOnUiThread calls from the worker are answered.
      // Only the first UI exception is kept, and pumping goes on until the job ends.
      Ui().ProcessEvents();
    } catch (...) {
      if (!uiError) uiError = std::current_exception();
    }
    std::unique_lock guard(lock);
    if (ended.wait_for(guard, std::chrono::milliseconds(10), [&] { return done; })) break;
  }
  worker.join();
  if (OnBusyChanged) OnBusyChanged(false);
  // The job's own exception takes precedence over one raised while pumping.
  if (jobError) std::rethrow_exception(jobError);
  if (uiError) std::rethrow_exception(uiError);
  return true;
}

void TXXReport::ViewInBrowser() {
  DeleteBrowserReportFile();
  static std::mutex numbersLock;
  // The generator is seeded once per process and shared, so its mutex serializes the draws.
  static std::mt19937 numbers{std::random_device{}()};
  std::uint32_t first = 0;
  {
    std::lock_guard guard(numbersLock);
    // The number is written as five hex digits in the name that the error message shows: 0x1A2B
    // gives "rpt01A2B.htm".
    first = std::uniform_int_distribution<std::uint32_t>(0, 0xFFFFE)(numbers);
  }
  const std::string folder = TempFolder();
  const std::string name = CreateBrowserReportFile(folder, first);
  if (name.empty()) {
    // errno is saved at once, before building the message can change it.
    const int error = errno;
    char candidate[32];
    std::snprintf(candidate, sizeof candidate, "rpt%05X.htm", static_cast<unsigned>(first));
    char text[256];
    // A folder of "/" is dropped, so the path does not start with a double slash.
    throw EFCreateError("Cannot create file \"" + (folder == "/" ? "" : folder) + "/" + candidate + "\". " +
                            strerror_r(error, text, sizeof text),
                        error);
  }

  // A browser shows HTML, whatever output the dialog was set to.
  const TOutputKind kind = OutputKind;
  // OutputKind is restored on every path, whether the job succeeds, throws or is refused.
  OutputKind = TOutputKind::HTML;
  bool ran = false;
  try {
    ran = RunJob([this, &name] { SaveToFile(name); });
  } catch (...) {
    OutputKind = kind;
    DeleteBrowserReportFile();
    throw;
  }
  OutputKind = kind;
  // RunJob was refused because another job is running; the created file is removed and nothing is
  // opened.
  if (!ran) {
    DeleteBrowserReportFile();
    return;
  }
  // Whether a browser came up is not known here and not reported.
  Shell().OpenWithDefaultApp(name);
}

}  // namespace xr
