// Printed reports: the print handler lays rows out on pages (wrapping cell
// text, breaking pages, repeating the page header and the comparison heading,
// drawing footers and section rules) and draws only the pages asked for. It
// draws through TPrintCanvas and reaches the printer through TReportPrinter;
// the viewer implements both over its toolkit, the tests over fakes, so this
// code knows no drawing library.
//
// The handler keeps the height of every row it has laid out: a later
// rendering (page counting, one preview page, printing) passes over the pages
// before the ones it draws by those heights instead of measuring text again.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reports/rptBase.h"
#include "reports/rptOutput.h"
#include "settings/xrTextForms.h"
#include "text/textCanvas.h"

namespace xr {

// The printer cannot tell its settings ("Printer error").
class EPrinterError : public EXRException {
 public:
  EPrinterError() : EXRException("Printer error") {}
};

// A font as the canvas takes it: the height is in device units.
struct TPrintFont {
  std::string Name;
  int Height = 0;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  TColor Color = clBlack;
  int Charset = 0;

  friend bool operator==(const TPrintFont&, const TPrintFont&) = default;
};

// Where a page is drawn: the printer's page, a preview page, or a page that
// is only measured on. Text is measured and drawn in the current font; its y
// is the top of the text line. DrawText's clip is where the text may show.
class TPrintCanvas : public TTextCanvas {
 public:
  virtual void SetFont(const TPrintFont& font) = 0;
  // A solid brush of colour; ClearBrush: none (BrushClear() true).
  virtual void SetBrush(TColor color) = 0;
  virtual void ClearBrush() = 0;
  // Fills rect (right and bottom excluded) with the brush.
  virtual void FillRect(const TTextRect& rect) = 0;
  // A black line from (x1, y1) to (x2, y2), width device units wide.
  virtual void DrawLine(int x1, int y1, int x2, int y2, int width) = 0;
};

// What the print handler needs of a device: its resolution, the unprintable
// offset and the sheet's size, all in device units.
struct TPrintGeometry {
  int PixelsPerInchX = 96;
  int PixelsPerInchY = 96;
  int OffsetX = 24;
  int OffsetY = 16;
  int PhysicalWidth = 816;
  int PhysicalHeight = 1056;
};
// The simulated page of a report that has no printer: a letter sheet at 96
// per inch.
inline constexpr TPrintGeometry kPreviewGeometry{};

// The printer of the process. The viewer installs one over its toolkit's
// printer; without one, printing reports use the simulated page and cannot be
// printed.
class TReportPrinter {
 public:
  virtual ~TReportPrinter() = default;

  // The installed printers' names; Index() is the selected one, -1 the
  // default printer.
  virtual std::vector<std::string> Printers() const = 0;
  virtual int Index() const = 0;
  virtual void SelectPrinter(int index) = 0;
  // The selected printer's name (also when it is the default).
  virtual std::string SelectedName() const = 0;
  // 0 portrait, 1 landscape.
  virtual int Orientation() const = 0;
  virtual void SetOrientation(int orientation) = 0;
  // The paper-size code of the selected printer's device mode (paper size
  // codes below); EPrinterError when there is no device mode.
  virtual int PaperSize() const = 0;
  virtual void SetPaperSize(int code) = 0;
  // EPrinterError when the printer cannot be used.
  virtual TPrintGeometry Geometry() const = 0;
  virtual bool CanCopy() const = 0;
  virtual void SetCopies(int copies) = 0;
  virtual void SetTitle(std::u16string_view title) = 0;
  virtual void BeginDoc() = 0;
  virtual void NewPage() = 0;
  // Ends the job; after Abort the job is thrown away.
  virtual void EndDoc() = 0;
  virtual bool Aborted() const = 0;
  // The canvas of the job's current sheet.
  virtual TPrintCanvas& Canvas() = 0;
  // A canvas that draws nowhere lasting (a page picture), width by height
  // device units at the given resolution; page counting measures on it.
  virtual std::unique_ptr<TPrintCanvas> CreatePageCanvas(int width, int height, int pixelsPerInch) = 0;
  // The progress window of a print job, opened and closed around it.
  virtual void OpenProgress() {}
  virtual void CloseProgress() {}
};

// The process's printer (null when none is installed); the caller keeps it
// alive while it is installed.
void SetReportPrinter(TReportPrinter* printer);
TReportPrinter* ReportPrinter();

// Makes Prepare create a TPrintHandler for printed output (SetPrintHandlerFactory).
void InstallPrintHandler();

// A paper size as printers number them.
struct TPaperSize {
  int Code;
  const char* Name;
  int WidthMm10;  // tenths of a millimetre, portrait
  int HeightMm10;
};
// The paper sizes the settings can name; FindPaperSize returns null for an
// unknown code.
const std::vector<TPaperSize>& PaperSizes();
const TPaperSize* FindPaperSize(int code);

// The print alignment of a cell style.
enum class TPrintAlign : std::uint8_t { Right, Center, Left, Wrap };
TPrintAlign PrintAlignOf(TCellStyle style);

// Fonts, backgrounds and text styles of printed output, built from the
// report's fonts, style kind and colours.
class TPrintStyleSheet {
 public:
  enum TFontIndex { fiHeader = 0, fiFooter = 1, fiBody = 2 };

  TPrintStyleSheet(const TXXReport& report, int pixelsPerInchY);

  // The font of a cell style with the colour and styles of a text kind (and
  // strike-out for the deleted styles).
  TPrintFont Font(TCellStyle style, TTextKind kind) const;
  TColor Background(TCellStyle style) const;
  int FontIndex(TCellStyle style) const;
  // h + h div 4 + 2 with h the font's height, made even.
  int LineHeight(TCellStyle style) const;

  TPrintFont Fonts[3];
  TColor Backgrounds[kCellStyleCount] = {};
  struct TKindStyle {
    TColor Color = clBlack;
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
  };
  TKindStyle Kinds[kTextKindCount];
};

// The line height of a font of height h device units.
int PrintLineHeight(int fontHeight);

class TPrintHandler : public TOutputHandler {
 public:
  // Takes the device geometry (the simulated page with PreviewOnly, else the
  // installed printer's) and sets the report's resolution.
  explicit TPrintHandler(TXXReport& report);
  TPrintHandler(TXXReport& report, const TPrintGeometry& geometry);

  int PageTextWidth() const override { return ContentRect.Right - ContentRect.Left; }
  void EmitRow(TRow& row) override;
  void EmitGap() override;
  void BeginDocument() override;
  void EndComparison() override;
  void EndDocument() override;

  // Prepares a rendering of pages first..last onto canvas (null: none, only
  // with counting) starting before page 1.
  void StartRendering(TPrintCanvas* canvas, int firstPage, int lastPage, bool counting);
  // The printer whose sheets the canvas is: a new page after a drawn one
  // starts a new sheet. Null when the canvas is not a printer's.
  void SetPrinter(TReportPrinter* printer);

  TPrintGeometry Geometry;
  TXRRect PageRect;
  TXRRect ContentRect;
  TPrintStyleSheet StyleSheet;
  int CellPadding;
  int RuleWidth;
  TPrintCanvas* Canvas = nullptr;
  int PageNumber = 0;
  int FirstPage = 1;
  int LastPage = 0x7FFFFFFF;
  bool Counting = false;
  std::vector<std::int32_t> RowHeights;
  int KnownRows = 0;
  int RowNumber = -1;
  int HighestPage = 0;
  int Y = 0;
  bool PageSkipped = true;
  bool InHeaderOrFooter = false;
  bool BreakPending = false;
  bool Finished = false;
  // Set from another thread, it ends the rendering at the next page as if
  // the range were done (the page count stays unknown when the end was not
  // reached). Null: never.
  const std::atomic<bool>* CancelFlag = nullptr;

 private:
  // Wraps and places the cell's pieces; returns its number of lines.
  int LayOutCell(TCell& cell);
  // The longest prefix of text that fits in width (never cutting a
  // surrogate pair), by a binary search over the widths of prefixes.
  std::size_t FitPrefix(std::u16string_view text, int width);
  void ApplyStyle(TCellStyle style, TTextKind kind);
  void StartPage();
  void EmitPageHeader();
  void EmitFooter();
  void DrawRowLine(TRow& row, int line, int lines, int bottom);
  void RecordHeight(int row, int height);

  TReportPrinter* printer_ = nullptr;
  bool sheetUsed_ = false;  // the printer job has a drawn sheet
  bool pageStarted_ = false;
  bool fontSet_ = false;
  TPrintFont font_;
  bool brushSolid_ = false;
  TColor brushColor_ = clWhite;
};

}  // namespace xr
