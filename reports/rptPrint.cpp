/*
 * Prints a report and renders its preview. TPrintHandler takes the rows the report's Render emits,
 * wraps each cell's text to the cell's width, splits rows across pages and draws the pages in
 * range onto a TPrintCanvas. TPrintStyleSheet turns the report's fonts, colours and cell styles
 * into canvas fonts and brushes. Every pass starts with StartRendering and a page range; pages
 * outside it, and all pages of a counting pass, are laid out but not drawn, so page positions stay
 * the same. Row heights measured once are cached by row number, so later passes can skip laying
 * out rows on undrawn pages. PageCount, CountPages, RenderPage and PrintPages drive these passes
 * with the printer set by SetReportPrinter.
 */
#include "reports/rptPrint.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <string>
#include <utility>

namespace xr {

namespace {

// The printer every report uses; it is not owned here, and being atomic it can be set and read
// from different threads.
std::atomic<TReportPrinter*> gPrinter{nullptr};

// Marker that begins each wrapped continuation line of a cell.
constexpr std::u16string_view kContinuation = u"\u00BB ";
// Drawn instead of right-aligned text that is as wide as the space in its cell, or wider.
constexpr std::u16string_view kTooWide = u"##########";
// Page counting gives up beyond this many pages: the count stays unknown.
constexpr int kPageCountCap = 500;
// What PageCount returns while no pass has reached the end of the document.
constexpr int kUnknownPageCount = INT_MAX;
// The row-height cache grows by this much beyond what is needed.
constexpr std::size_t kHeightsStep = 500;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Points to device units, as a font's height on the device.
int PointsToUnits(int points, int pixelsPerInch) {
  // Rounds half away from zero before dividing by 72 points per inch, then drops the sign, so a
  // negative size gives the same height: 11 points at 96 pixels per inch is (1056 + 36) / 72 = 15.
  const long long product = static_cast<long long>(points) * pixelsPerInch;
  const long long rounded = (product >= 0 ? product + 36 : product - 36) / 72;
  return static_cast<int>(rounded < 0 ? -rounded : rounded);
}

TPrintFont MakeFont(const TXRFont& font, int pixelsPerInch) {
  TPrintFont result;
  result.Name = font.Name;
  result.Height = PointsToUnits(font.Size, pixelsPerInch);
  result.Bold = font.Bold;
  result.Italic = font.Italic;
  result.Color = font.Color;
  result.Charset = font.Charset;
  return result;
}

// Falls back to the simulated preview page, and marks the report PreviewOnly so later handlers
// skip the printer, when the report is already preview-only, there is no printer, or the printer's
// Geometry raises EPrinterError.
TPrintGeometry GeometryFor(TXXReport& report) {
  TReportPrinter* printer = ReportPrinter();
  if (!report.PreviewOnly && printer != nullptr) {
    try {
      return printer->Geometry();
    } catch (const EPrinterError&) {
      // No usable printer: the preview works on the simulated page.
    }
  }
  report.PreviewOnly = true;
  return kPreviewGeometry;
}

// Any handler other than a print handler, or no handler at all, raises EReportError.
TPrintHandler& PrintHandlerOf(const TXXReport& report) {
  auto* handler = dynamic_cast<TPrintHandler*>(report.Handler.get());
  if (handler == nullptr) throw EReportError("The report is not prepared for printing");
  return *handler;
}

TReportPrinter& RequirePrinter() {
  TReportPrinter* printer = ReportPrinter();
  if (printer == nullptr) throw EReportError("Printing is not available");
  return *printer;
}

// Sets a flag for the life of the object and puts the old value back.
class TFlagScope {
 public:
  // The destructor restores the old value, so the flag is put back also when an exception, such as
  // EPrintRangeFinished from StartPage, leaves the scope.
  TFlagScope(bool& flag, bool value) : flag_(flag), old_(flag) { flag_ = value; }
  ~TFlagScope() { flag_ = old_; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& flag_;
  bool old_;
};

}  // namespace

void SetReportPrinter(TReportPrinter* printer) { gPrinter = printer; }
TReportPrinter* ReportPrinter() { return gPrinter; }

void InstallPrintHandler() {
  // From here on, reports get print handlers from this factory, and each one reads the printer's
  // geometry when it is made.
  SetPrintHandlerFactory([](TXXReport& report) { return std::make_unique<TPrintHandler>(report); });
}

// ---- paper sizes -----------------------------------------------------------

const std::vector<TPaperSize>& PaperSizes() {
  // The codes have gaps, so FindPaperSize searches the list rather than indexing it; the list is
  // built once, on the first call.
  static const std::vector<TPaperSize> sizes = {
      {1, "Letter", 2159, 2794},
      {2, "Letter Small", 2159, 2794},
      {3, "Tabloid", 2794, 4318},
      {4, "Ledger", 4318, 2794},
      {5, "Legal", 2159, 3556},
      {6, "Statement", 1397, 2159},
      {7, "Executive", 1842, 2667},
      {8, "A3", 2970, 4200},
      {9, "A4", 2100, 2970},
      {10, "A4 Small", 2100, 2970},
      {11, "A5", 1480, 2100},
      {12, "B4 (JIS)", 2570, 3640},
      {13, "B5 (JIS)", 1820, 2570},
      {14, "Folio", 2159, 3302},
      {15, "Quarto", 2150, 2750},
      {16, "10x14", 2540, 3556},
      {17, "11x17", 2794, 4318},
      {18, "Note", 2159, 2794},
      {19, "Envelope #9", 984, 2254},
      {20, "Envelope #10", 1048, 2413},
      {27, "Envelope DL", 1100, 2200},
      {28, "Envelope C5", 1620, 2290},
      {29, "Envelope C3", 3240, 4580},
      {30, "Envelope C4", 2290, 3240},
      {31, "Envelope C6", 1140, 1620},
      {34, "Envelope B5", 1760, 2500},
      {37, "Envelope Monarch", 984, 1905},
  };
  return sizes;
}

// Null for a code that is not in the list.
const TPaperSize* FindPaperSize(int code) {
  for (const TPaperSize& size : PaperSizes()) {
    if (size.Code == code) return &size;
  }
  return nullptr;
}

// ---- style sheet -----------------------------------------------------------

TPrintAlign PrintAlignOf(TCellStyle style) {
  // Only Wrap, the default, lets text run onto further lines, and it pads both sides of the cell;
  // Left pads only the left side, Right only the right, and Center neither (see LayOutCell).
  switch (style) {
    case TCellStyle::LineNum:
    case TCellStyle::AlignRight:
    case TCellStyle::Footer:
    case TCellStyle::HeaderRight: return TPrintAlign::Right;
    case TCellStyle::AlignCenter:
    case TCellStyle::HeaderCenter: return TPrintAlign::Center;
    case TCellStyle::LineRange:
    case TCellStyle::SubLineRange:
    case TCellStyle::AlignLeft:
    case TCellStyle::HeaderLeft:
    case TCellStyle::Caption: return TPrintAlign::Left;
    default: return TPrintAlign::Wrap;
  }
}

// Adds a quarter of the font height plus 2 and rounds up to an even number, ignoring the sign: a
// height of 83 gives 83 + 20 + 2 = 105, then 106.
int PrintLineHeight(int fontHeight) {
  const int h = fontHeight < 0 ? -fontHeight : fontHeight;
  int height = h + h / 4 + 2;
  if (height % 2 != 0) ++height;
  return height;
}

// The vertical resolution sizes the fonts. Every background starts white, and only the colour
// style kind gives the similar and different styles their backgrounds; the monochrome kind marks
// text kinds with bold and italic instead of colour.
TPrintStyleSheet::TPrintStyleSheet(const TXXReport& report, int pixelsPerInchY) {
  Fonts[fiHeader] = MakeFont(report.HeaderFont, pixelsPerInchY);
  Fonts[fiFooter] = MakeFont(report.FooterFont, pixelsPerInchY);
  Fonts[fiBody] = MakeFont(report.BodyFont, pixelsPerInchY);

  const bool mono = report.StyleKind == TStyleKind::Monochrome;
  const TReportColors& colors = report.Colors;
  for (TColor& background : Backgrounds) background = clWhite;
  if (!mono) {
    for (TCellStyle style : {TCellStyle::HasSimilar, TCellStyle::UAdded, TCellStyle::UDeleted}) {
      Backgrounds[static_cast<int>(style)] = ColorToRGB(colors.Similar.Background);
    }
    for (TCellStyle style : {TCellStyle::HasMismatch, TCellStyle::HasOrphan, TCellStyle::Added, TCellStyle::Deleted}) {
      Backgrounds[static_cast<int>(style)] = ColorToRGB(colors.Different.Background);
    }
  }

  auto& sig = Kinds[static_cast<int>(TTextKind::ttSigDiff)];
  auto& insig = Kinds[static_cast<int>(TTextKind::ttInsigDiff)];
  auto& added = Kinds[static_cast<int>(TTextKind::ttAdded)];
  auto& deleted = Kinds[static_cast<int>(TTextKind::ttDeleted)];
  auto& orphan = Kinds[static_cast<int>(TTextKind::ttOrphan)];
  auto& newer = Kinds[static_cast<int>(TTextKind::ttNewer)];
  auto& older = Kinds[static_cast<int>(TTextKind::ttOlder)];
  auto& ghosted = Kinds[static_cast<int>(TTextKind::ttGhosted)];
  // Deleted text is struck out in both style kinds.
  deleted.StrikeOut = true;
  if (mono) {
    sig.Bold = true;
    insig.Italic = true;
    added.Bold = true;
    orphan.Bold = true;
    newer.Bold = true;
  } else {
    sig.Color = ColorToRGB(colors.Different.Color);
    sig.Bold = colors.Different.Bold;
    sig.Italic = colors.Different.Italic;
    insig.Color = ColorToRGB(colors.Similar.Color);
    insig.Bold = colors.Similar.Bold;
    insig.Italic = colors.Similar.Italic;
    // Copies the significant-difference style just filled in, so it must come after those
    // assignments.
    added = sig;
    orphan.Color = ColorToRGB(colors.Orphan);
    newer.Color = ColorToRGB(colors.Newer);
    older.Color = ColorToRGB(colors.Older);
    ghosted.Color = ColorToRGB(colors.Ghost);
  }
}

// Cell style values of 15 and above take the header font, 14 takes the footer font, and every
// other value takes the body font.
int TPrintStyleSheet::FontIndex(TCellStyle style) const {
  const int value = static_cast<int>(style);
  if (value >= 15) return fiHeader;
  if (value == 14) return fiFooter;
  return fiBody;
}

TPrintFont TPrintStyleSheet::Font(TCellStyle style, TTextKind kind) const {
  TPrintFont font = Fonts[FontIndex(style)];
  const int k = static_cast<int>(kind);
  // A text kind out of range falls back to the style of kind 0.
  const TKindStyle& ks = Kinds[k >= 0 && k < kTextKindCount ? k : 0];
  // The colour always comes from the text kind; bold, italic, underline and strike-out are added
  // to those of the font.
  font.Color = ks.Color;
  font.Bold = font.Bold || ks.Bold;
  font.Italic = font.Italic || ks.Italic;
  font.Underline = font.Underline || ks.Underline;
  font.StrikeOut = font.StrikeOut || ks.StrikeOut;
  if (style == TCellStyle::Deleted || style == TCellStyle::UDeleted) font.StrikeOut = true;
  return font;
}

TColor TPrintStyleSheet::Background(TCellStyle style) const {
  const int value = static_cast<int>(style);
  // A style out of range gets a white background.
  return value >= 0 && value < kCellStyleCount ? Backgrounds[value] : clWhite;
}

int TPrintStyleSheet::LineHeight(TCellStyle style) const { return PrintLineHeight(Fonts[FontIndex(style)].Height); }

// ---- the handler -----------------------------------------------------------

TPrintHandler::TPrintHandler(TXXReport& report) : TPrintHandler(report, GeometryFor(report)) {}

TPrintHandler::TPrintHandler(TXXReport& report, const TPrintGeometry& geometry)
    : TOutputHandler(report),
      Geometry(geometry),
      StyleSheet(report, geometry.PixelsPerInchY),
      CellPadding(InchesToUnits(0.04, geometry.PixelsPerInchX)),
      RuleWidth(InchesToUnits(0.005, geometry.PixelsPerInchX)),
      RowHeights(kHeightsStep, 0) {
  report.HorzResolution = geometry.PixelsPerInchX;
  report.VertResolution = geometry.PixelsPerInchY;
  PageRect = {-geometry.OffsetX, -geometry.OffsetY, geometry.PhysicalWidth - geometry.OffsetX,
              geometry.PhysicalHeight - geometry.OffsetY};
  ContentRect.Left = InchesToUnits(report.LeftMargin, geometry.PixelsPerInchX) - geometry.OffsetX;
  ContentRect.Top = InchesToUnits(report.TopMargin, geometry.PixelsPerInchY) - geometry.OffsetY;
  ContentRect.Right = PageRect.Right - InchesToUnits(report.RightMargin, geometry.PixelsPerInchX);
  ContentRect.Bottom = PageRect.Bottom - InchesToUnits(report.BottomMargin, geometry.PixelsPerInchY);
}

// Must run before each Render pass. It sets the canvas and the page range, resets the page state
// and clears the brush and font caches of ApplyStyle, because the canvas may be a new one with
// nothing selected yet.
void TPrintHandler::StartRendering(TPrintCanvas* canvas, int firstPage, int lastPage, bool counting) {
  if (canvas == nullptr) throw EReportError("The report has no canvas to print on");
  Canvas = canvas;
  FirstPage = firstPage;
  LastPage = lastPage;
  Counting = counting;
  PageNumber = 0;
  pageStarted_ = false;
  PageSkipped = true;
  BreakPending = false;
  InHeaderOrFooter = false;
  brushSolid_ = false;
  fontSet_ = false;
}

// Clearing sheetUsed_ puts the next drawn page on the job's first sheet, with no NewPage before
// it.
void TPrintHandler::SetPrinter(TReportPrinter* printer) {
  printer_ = printer;
  sheetUsed_ = false;
}

// Sets the brush and font only when they differ from the last ones set, which brushSolid_,
// brushColor_, font_ and fontSet_ remember. Code that changes the canvas brush or font directly
// must update or clear these, as StartPage and DrawRowLine do.
void TPrintHandler::ApplyStyle(TCellStyle style, TTextKind kind) {
  const TColor background = StyleSheet.Background(style);
  if (!brushSolid_ || brushColor_ != background) {
    Canvas->SetBrush(background);
    brushSolid_ = true;
    brushColor_ = background;
  }
  TPrintFont font = StyleSheet.Font(style, kind);
  if (!fontSet_ || !(font == font_)) {
    Canvas->SetFont(font);
    font_ = std::move(font);
    fontSet_ = true;
  }
}

// Binary search for the longest prefix whose measured width is at most width; fits is always a
// length known to fit and fails one known not to. For ten characters of which six fit, it tries 5
// (fits), 7 (fails) and 6 (fits), giving 6. A negative width fits nothing.
std::size_t TPrintHandler::FitPrefix(std::u16string_view text, int width) {
  if (width < 0) return 0;
  if (Canvas->TextWidth(text) <= width) return text.size();
  // Widths of prefixes do not add up character by character (kerning,
  // ligatures), so each candidate prefix is measured whole.
  std::size_t fits = 0;
  std::size_t fails = text.size();
  while (fails - fits > 1) {
    const std::size_t mid = fits + (fails - fits) / 2;
    if (Canvas->TextWidth(text.substr(0, mid)) <= width) {
      fits = mid;
    } else {
      fails = mid;
    }
  }
  // A cut between the halves of a surrogate pair moves back one unit, so the pair stays whole.
  if (fits > 0 && fits < text.size() && IsHighSurrogate(text[fits - 1]) && IsLowSurrogate(text[fits])) --fits;
  return fits;
}

// Breaks the cell's pieces into TRenderedText items, each with a line and an x position, and
// returns the number of lines. Text wraps only in Wrap cells whose report WrapMode is not NoWrap,
// and it breaks at spaces unless the mode is WrapChars. TextLineHeight ends as the tallest line
// height among the pieces' fonts.
int TPrintHandler::LayOutCell(TCell& cell) {
  cell.Rendered.clear();
  cell.TextLineHeight = 0;
  const TPrintAlign align = PrintAlignOf(cell.CellStyle);
  int left = cell.Left;
  int right = cell.Left + cell.Width;
  if (align == TPrintAlign::Left || align == TPrintAlign::Wrap) left += CellPadding;
  if (align == TPrintAlign::Right || align == TPrintAlign::Wrap) right -= CellPadding;
  const int available = right - left;
  const TWrapMode wrapMode = Report().WrapMode;
  const bool wraps = align == TPrintAlign::Wrap && wrapMode != TWrapMode::NoWrap;
  const bool wordWrap = wrapMode != TWrapMode::WrapChars;

  int x = left;
  int line = 0;
  bool endsInSpace = false;
  bool lineHasText = false;  // something stands on the line besides the marker
  const auto place = [&](std::u16string_view text, int at, TTextKind kind) {
    cell.Rendered.push_back(TRenderedText{line, at, std::u16string(text), kind});
  };

  for (int i = 0; i < cell.Count(); ++i) {
    const TTextSegment& piece = cell.Piece(i);
    // The piece's font must be on the canvas before its text is measured.
    ApplyStyle(cell.CellStyle, piece.TextKind);
    cell.TextLineHeight = std::max(cell.TextLineHeight, PrintLineHeight(font_.Height));
    std::u16string_view s = piece.Text;
    for (;;) {
      // Without wrapping, the whole piece goes on the current line, even if it runs past the cell.
      const std::size_t fit = wraps ? FitPrefix(s, right - x) : s.size();
      if (fit >= s.size()) {
        std::u16string_view text = s;
        int width = Canvas->TextWidth(text);
        if (align == TPrintAlign::Right && width >= available) {
          text = kTooWide;
          width = Canvas->TextWidth(text);
        }
        // Remembered so that a later piece that does not fit can move whole to the next line,
        // breaking at this trailing space.
        endsInSpace = !s.empty() && s.back() == u' ';
        int at = x;
        if (align == TPrintAlign::Center) at = left + (available - width) / 2;
        if (align == TPrintAlign::Right) at = right - width;
        place(text, at, piece.TextKind);
        x += width;
        if (!s.empty()) lineHasText = true;
        break;
      }
      std::size_t cut = fit;
      if (wordWrap) {
        // The search starts at position fit itself, so a space just past the fitting prefix
        // counts, and the head keeps the space: in "ab cd" with fit 2, the space at index 2 is
        // found and the head is "ab ".
        const std::size_t space = s.find_last_of(u' ', fit);
        if (space != std::u16string_view::npos) {
          cut = space + 1;
        } else if (endsInSpace) {
          cut = 0;  // the word moves to the next line whole
        }
      }
      // With nothing but the marker on the line, a cut of 0 would loop forever.
      if (cut == 0 && !lineHasText) {
        // Nothing fits beside the marker: one character goes anyway, so
        // that wrapping ends.
        cut = s.size() > 1 && IsHighSurrogate(s[0]) && IsLowSurrogate(s[1]) ? 2 : 1;
      }
      if (cut > 0) {
        const std::u16string_view head = s.substr(0, cut);
        place(head, x, piece.TextKind);
        x += Canvas->TextWidth(head);
        lineHasText = true;
      }
      s.remove_prefix(cut);
      // When wrapping by words, spaces at the start of the next line are dropped.
      if (wordWrap) {
        while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
      }
      // Text that ends exactly at a break opens no empty continuation line.
      if (s.empty()) break;
      ++line;
      // The marker is drawn in the plain kind, and then the piece's font is put back for measuring
      // the rest.
      ApplyStyle(cell.CellStyle, TTextKind::None);
      place(kContinuation, left, TTextKind::None);
      x = left + Canvas->TextWidth(kContinuation);
      ApplyStyle(cell.CellStyle, piece.TextKind);
      endsInSpace = false;
      lineHasText = false;
    }
  }
  return line + 1;
}

// Grows the cache with kHeightsStep to spare, so it is not resized for every new row: recording
// row 500 in a cache of 500 makes it 1001 long. KnownRows is one past the highest row recorded.
void TPrintHandler::RecordHeight(int row, int height) {
  const auto index = static_cast<std::size_t>(row);
  if (index >= RowHeights.size()) RowHeights.resize(index + 1 + kHeightsStep, 0);
  RowHeights[index] = height;
  KnownRows = std::max(KnownRows, row + 1);
}

// Rows are numbered in the order Render emits them, page header and footer rows included; later
// passes look up a row's cached height by that number.
void TPrintHandler::EmitRow(TRow& row) {
  ++RowNumber;
  const int index = RowNumber;
  const int known = index < KnownRows ? RowHeights[static_cast<std::size_t>(index)] : -1;
  int x = ContentRect.Left;
  for (int i = 0; i < row.Count(); ++i) {
    TCell& cell = row.Cell(i);
    cell.Left = x;
    x += cell.Width;
  }

  int lines = 1;
  int lineHeight = known;
  // The cached height is used only on a skipped page, when the row ends above the bottom and no
  // break is pending; the row then counts as one line of its whole recorded height. Otherwise the
  // cells are laid out, which a drawn page needs for its text, and lines times the tallest line
  // height is recorded.
  if (known < 0 || !PageSkipped || Y + known >= ContentRect.Bottom || BreakPending) {
    lineHeight = 0;
    for (int i = 0; i < row.Count(); ++i) {
      TCell& cell = row.Cell(i);
      lines = std::max(lines, LayOutCell(cell));
      lineHeight = std::max(lineHeight, cell.TextLineHeight);
    }
    RecordHeight(index, lines * lineHeight);
  }

  // Lines are placed one at a time, so a row taller than the space left continues on the next
  // page.
  for (int line = 0; line < lines; ++line) {
    int bottom = Y + lineHeight;
    // Header and footer rows never break the page, which also keeps StartPage from calling itself
    // again through EmitPageHeader.
    if ((bottom > ContentRect.Bottom || BreakPending) && !InHeaderOrFooter) {
      // The page header and the repeated heading refill their rows, which
      // may be this one: its laid-out text is kept aside meanwhile.
      struct TSaved {
        int Left, Width, TextLineHeight;
        std::vector<TRenderedText> Rendered;
      };
      std::vector<TSaved> saved;
      saved.reserve(static_cast<std::size_t>(row.Count()));
      for (int i = 0; i < row.Count(); ++i) {
        TCell& cell = row.Cell(i);
        saved.push_back(TSaved{cell.Left, cell.Width, cell.TextLineHeight, std::move(cell.Rendered)});
      }
      // RowKind is saved as well, because the refilled rows set it to Plain.
      const TReportRowKind kind = row.RowKind;
      if (pageStarted_) EmitFooter();
      StartPage();
      BreakPending = false;
      row.RowKind = kind;
      for (int i = 0; i < row.Count(); ++i) {
        TCell& cell = row.Cell(i);
        auto& s = saved[static_cast<std::size_t>(i)];
        cell.Left = s.Left;
        cell.Width = s.Width;
        cell.TextLineHeight = s.TextLineHeight;
        cell.Rendered = std::move(s.Rendered);
      }
      // The line now starts at the top of the new page's content, below the header.
      bottom = Y + lineHeight;
    }
    // Y advances on skipped pages too, so page breaks fall where drawing would put them.
    if (!PageSkipped) DrawRowLine(row, line, lines, bottom);
    Y = bottom;
  }
}

// Draws one line of a laid-out row, from Y down to bottom. It draws the background if it is not
// white and the pieces on this line. For rows that are not Plain it also draws rules: a left edge
// on each cell, a right edge after the last one, a top rule on the first line of secBegin and
// secAll rows, and a bottom rule on the last line of secEnd and secAll rows.
void TPrintHandler::DrawRowLine(TRow& row, int line, int lines, int bottom) {
  const bool ruled = row.RowKind != TReportRowKind::Plain;
  const bool top = line == 0 && (row.RowKind == TReportRowKind::secBegin || row.RowKind == TReportRowKind::secAll);
  const bool foot =
      line == lines - 1 && (row.RowKind == TReportRowKind::secEnd || row.RowKind == TReportRowKind::secAll);
  for (int i = 0; i < row.Count(); ++i) {
    TCell& cell = row.Cell(i);
    ApplyStyle(cell.CellStyle, TTextKind::None);
    cell.Rect = {cell.Left, Y, cell.Left + cell.Width, bottom};
    const TTextRect rect{cell.Rect.Left, cell.Rect.Top, cell.Rect.Right, cell.Rect.Bottom};
    // White needs no fill, because StartPage has already filled the page white.
    if (StyleSheet.Background(cell.CellStyle) != clWhite) Canvas->FillRect(rect);
    // Text is drawn with a cleared brush, and brushSolid_ is cleared with it so that ApplyStyle
    // sets the brush again next time.
    Canvas->ClearBrush();
    brushSolid_ = false;
    for (const TRenderedText& piece : cell.Rendered) {
      if (piece.Line != line) continue;
      ApplyStyle(cell.CellStyle, piece.TextKind);
      Canvas->ClearBrush();
      brushSolid_ = false;
      WideTextRect(*Canvas, rect, piece.X, Y, piece.Text);
    }
    if (!ruled) continue;
    const int right = cell.Left + cell.Width - 1;
    // Rules sit one unit above and left of the cell's edges; the horizontal ones reach right + 1,
    // where the next cell's left rule is.
    Canvas->DrawLine(cell.Left, Y - 1, cell.Left, bottom - 1, RuleWidth);
    if (i == row.Count() - 1) Canvas->DrawLine(right, Y - 1, right, bottom - 1, RuleWidth);
    if (top) Canvas->DrawLine(cell.Left, Y - 1, right + 1, Y - 1, RuleWidth);
    if (foot) Canvas->DrawLine(cell.Left, bottom - 1, right + 1, bottom - 1, RuleWidth);
  }
}

// Opens page PageNumber + 1, or ends the pass with EPrintRangeFinished when that page is past
// LastPage, the cancel flag is set or the job was aborted. HighestPage is raised before the
// checks, so a counting pass capped at 500 that reaches page 501 leaves 501, and CountPages then
// sees that the cap was reached.
void TPrintHandler::StartPage() {
  const int n = PageNumber + 1;
  HighestPage = std::max(HighestPage, n);
  if (n > LastPage) throw EPrintRangeFinished();
  if (CancelFlag != nullptr && CancelFlag->load()) throw EPrintRangeFinished();
  // Pages before FirstPage, and every page of a counting pass, are laid out but not drawn.
  const bool skipped = n < FirstPage || Counting;
  if (printer_ != nullptr) {
    // A cancelled job takes no more pages.
    if (printer_->Aborted()) throw EPrintRangeFinished();
    // Every drawn page after the job's first one goes on a new sheet, also
    // the first page of a further copy.
    if (!skipped && sheetUsed_) printer_->NewPage();
    if (!skipped) sheetUsed_ = true;
  }
  PageNumber = n;
  Y = ContentRect.Top;
  pageStarted_ = true;
  PageSkipped = skipped;
  if (!PageSkipped) {
    // The whole physical page is filled white, the unprintable edge included, and the brush cache
    // records it.
    Canvas->SetBrush(clWhite);
    brushSolid_ = true;
    brushColor_ = clWhite;
    Canvas->FillRect({PageRect.Left, PageRect.Top, PageRect.Right, PageRect.Bottom});
  }
  // The header comes after Y is reset, so its rows take the top of the content area.
  EmitPageHeader();
}

void TPrintHandler::EmitPageHeader() {
  const TFlagScope inHeader(InHeaderOrFooter, true);
  TReportLayout& layout = Layout();
  TXXReport& report = Report();
  // No header row is emitted under NoTitle or when the layout has no such row; the page number is
  // the one StartPage has just set.
  if (!layout.NoTitle && layout.PageHeaderRow != nullptr) {
    TRow& row = *layout.PageHeaderRow;
    row.Clear();
    row.RowKind = TReportRowKind::Plain;
    row.Cell(layout.PageHeaderLeft).SetText(report.Produced);
    row.Cell(layout.PageHeaderCenter).AddPiece(report.Title);
    row.Cell(layout.PageHeaderRight).SetText("Page " + std::to_string(PageNumber));
    EmitRow(row);
  }
  // Inside a comparison the layout begins it again, with true, so its heading rows follow on the
  // new page.
  if (InsideComparison) layout.BeginComparison(true);
}

void TPrintHandler::EmitFooter() {
  const TFlagScope inFooter(InHeaderOrFooter, true);
  TReportLayout& layout = Layout();
  if (layout.FooterRow == nullptr) return;
  TRow& row = *layout.FooterRow;
  row.Clear();
  row.RowKind = TReportRowKind::Plain;
  const TXXReport& report = Report();
  // A meta report's footer text takes precedence over the report's own.
  row.Cell(layout.FooterCell).SetText(report.MetaReport ? report.MetaReport->FooterText : report.FooterText);
  EmitRow(row);
}

void TPrintHandler::EmitGap() {
  const int gap = InchesToUnits(0.05, Geometry.PixelsPerInchY);
  // A gap that would pass the bottom is dropped entirely: it takes no row number and starts no
  // page.
  if (Y + gap > ContentRect.Bottom) return;
  ++RowNumber;
  // Only a new row number records the gap's height; a number already known keeps what an earlier
  // pass stored.
  if (RowNumber >= KnownRows) RecordHeight(RowNumber, gap);
  Y += gap;
}

void TPrintHandler::BeginDocument() {
  // The first row gets number 0.
  RowNumber = -1;
  // Below the page: the first row starts page 1.
  Y = ContentRect.Bottom + 1;
  TOutputHandler::BeginDocument();
}

void TPrintHandler::EndComparison() {
  TOutputHandler::EndComparison();
  const TXXReport& report = Report();
  // With page breaks set and several comparisons, the next row starts a new page.
  if (report.PageBreaks && report.SeveralComparisons && !Layout().NoPageBreaks) BreakPending = true;
}

void TPrintHandler::EndDocument() {
  TOutputHandler::EndDocument();
  // The last page gets its footer only if a page was started, and Finished lets PageCount report
  // HighestPage.
  if (pageStarted_) EmitFooter();
  Finished = true;
}

// ---- report operations -----------------------------------------------------

int TXXReport::PageCount() const {
  // Returns 0 without a print handler, the real count once a pass has finished the document, and
  // kUnknownPageCount otherwise.
  const auto* handler = dynamic_cast<const TPrintHandler*>(Handler.get());
  if (handler == nullptr) return 0;
  return handler->Finished ? handler->HighestPage : kUnknownPageCount;
}

// Counts up to kPageCountCap pages in a counting pass on a page canvas made by the printer; the
// printer is detached first, so no sheet is taken. Does nothing when the count is known or the cap
// was already reached. The canvas pointer is cleared on both ways out, because the canvas is
// destroyed on return.
void TXXReport::CountPages() {
  auto* handler = dynamic_cast<TPrintHandler*>(Handler.get());
  if (handler == nullptr || handler->Finished || handler->HighestPage >= kPageCountCap) return;
  TReportPrinter& printer = RequirePrinter();
  const TPrintGeometry& geometry = handler->Geometry;
  std::unique_ptr<TPrintCanvas> canvas =
      printer.CreatePageCanvas(geometry.PhysicalWidth, geometry.PhysicalHeight, VertResolution);
  canvas->ClearBrush();
  handler->SetPrinter(nullptr);
  handler->StartRendering(canvas.get(), 1, kPageCountCap, true);
  try {
    Render();
  } catch (...) {
    handler->Counting = false;
    handler->Canvas = nullptr;
    throw;
  }
  handler->Counting = false;
  handler->Canvas = nullptr;
}

// Draws only the given page onto the caller's canvas; the pages before it are laid out to find
// where it starts.
void TXXReport::RenderPage(int page, TPrintCanvas& canvas) {
  TPrintHandler& handler = PrintHandlerOf(*this);
  handler.SetPrinter(nullptr);
  handler.StartRendering(&canvas, page, page, false);
  try {
    Render();
  } catch (...) {
    handler.Canvas = nullptr;
    throw;
  }
  handler.Canvas = nullptr;
}

// The printer makes the copies when it can; otherwise the document is rendered once per copy. So 3
// copies without CanCopy give 3 renderings, and with it SetCopies(3) and one rendering. Fewer than
// 2 copies print once. Without a progress window, the report is prepared here.
void TXXReport::PrintPages(int firstPage, int lastPage, bool showProgress, int copies) {
  TReportPrinter& printer = RequirePrinter();
  if (showProgress) {
    printer.OpenProgress();
  } else {
    Prepare();
  }
  // The progress window closes at the end, also on failure; a failure while
  // it closes is the job's own when nothing else failed before.
  const auto closeProgress = [&] {
    if (showProgress) printer.CloseProgress();
  };
  try {
    TPrintHandler& handler = PrintHandlerOf(*this);
    printer.SetTitle(Title);
    int renderings = 1;
    if (printer.CanCopy()) {
      printer.SetCopies(copies < 2 ? 1 : copies);
    } else if (copies >= 2) {
      renderings = copies;
    }
    printer.BeginDoc();
    const auto endJob = [&] {
      handler.SetPrinter(nullptr);
      handler.Canvas = nullptr;
      printer.EndDoc();
    };
    try {
      handler.SetPrinter(&printer);
      // Further copies stop once the job has been aborted.
      for (int i = 0; i < renderings && !printer.Aborted(); ++i) {
        handler.StartRendering(&printer.Canvas(), firstPage, lastPage, false);
        Render();
      }
    } catch (...) {
      try {
        endJob();
      } catch (...) {
        // The first failure is the one to report.
      }
      throw;
    }
    // On success, endJob runs outside the try, so a failure of its own is the one reported.
    endJob();
  } catch (...) {
    try {
      closeProgress();
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
  closeProgress();
}

void TXXReport::ApplyPrinterSettings() {
  TReportPrinter& printer = RequirePrinter();
  // An empty name is the default printer; a name no printer has any more
  // falls back to it with that printer's own paper.
  int index = -1;
  if (!PrinterName.empty()) {
    const std::vector<std::string> names = printer.Printers();
    const auto found = std::find(names.begin(), names.end(), PrinterName);
    if (found != names.end()) {
      index = static_cast<int>(found - names.begin());
    } else {
      PaperSize = 0;
    }
  }
  printer.SelectPrinter(index);
  printer.SetOrientation(Orientation);
  // PaperSize 0 keeps the printer's current paper.
  if (PaperSize != 0) printer.SetPaperSize(PaperSize);
}

void TXXReport::ReadPrinterSettings() {
  TReportPrinter& printer = RequirePrinter();
  // A negative index, meaning the default printer, is stored as an empty name, which is how
  // ApplyPrinterSettings reads it back.
  PrinterName = printer.Index() < 0 ? std::string() : printer.SelectedName();
  Orientation = static_cast<std::uint8_t>(printer.Orientation());
  PaperSize = static_cast<std::int16_t>(printer.PaperSize());
}

}  // namespace xr
