/*
 * Adapts report printing to Qt. TQtReportPrinter owns a QPrinter, and between BeginDoc and EndDoc
 * it also owns a QPainter on that printer and a TQtPrintCanvas that draws through the painter.
 * Canvases from CreatePageCanvas get no painter and only measure, but they take their metrics from
 * the same printer device, so counted pages and printed pages break alike. Output is a PDF file
 * when no printer is installed or an output file is set, and PrintsToFile reads that choice back
 * from the printer's output format. Paper sizes pass between stored codes and QPageSize by their
 * dimensions in tenths of a millimetre.
 */
#include "viewer/uiReportPrinter.h"

#include <QFile>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPainter>
#include <QPen>
#include <QPrinter>
#include <QPrinterInfo>
#include <cmath>

#include "platform/xrUtf.h"

namespace xr {

namespace {

// Reinterprets the UTF-16 code units as QChars, which are 16-bit as well, so the text is copied
// into the QString without any conversion.
QString FromUtf16(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// Red comes from the low byte, then green, then blue; for example 0x00FF8000 gives red 0x00, green
// 0x80 and blue 0xFF.
QColor ToQColor(TColor color) {
  const auto rgb = static_cast<std::uint32_t>(ColorToRGB(color));
  return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>((rgb >> 16) & 0xFF));
}

// Width and height are edge differences, so Left 10 and Right 30 give a rect 20 units wide; Right
// <= Left gives an empty rect.
QRect ToQRect(const TTextRect& rect) {
  return QRect(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top);
}

}  // namespace

// ---- canvas ----------------------------------------------------------------

TQtPrintCanvas::TQtPrintCanvas(QPainter* painter, const QPaintDevice* measureDevice)
    : painter_(painter),
      measureDevice_(measureDevice != nullptr ? measureDevice : (painter != nullptr ? painter->device() : nullptr)),
      color_(Qt::black),
      brush_(Qt::white) {
  // Forces left-to-right so that text placed at x runs rightwards, as the measured widths assume,
  // whatever direction the application uses.
  if (painter_ != nullptr) painter_->setLayoutDirection(Qt::LeftToRight);
}

QFont TQtPrintCanvas::ToQFont(const TPrintFont& font) {
  QFont result(QString::fromStdString(font.Name));
  // The height is used as a pixel size, so one unit is one device unit; a height of 0 or less
  // becomes 1.
  result.setPixelSize(std::max(1, font.Height));
  result.setBold(font.Bold);
  result.setItalic(font.Italic);
  result.setUnderline(font.Underline);
  result.setStrikeOut(font.StrikeOut);
  // Kerning stays on: fits are measured on whole prefixes, so widths that do
  // not add up character by character are no problem.
  return result;
}

int TQtPrintCanvas::TextWidth(std::u16string_view text) {
  // The device's own metrics (a printer's, not the screen's), the same
  // whether the canvas draws or only measures.
  const QFontMetrics metrics(font_, const_cast<QPaintDevice*>(measureDevice_));
  return metrics.horizontalAdvance(FromUtf16(text));
}

// Draws nothing without a painter or when the clip is empty.
void TQtPrintCanvas::DrawText(const TTextRect& clip, int x, int y, std::u16string_view text, bool opaque) {
  if (painter_ == nullptr) return;
  const QRect rect = ToQRect(clip);
  if (rect.isEmpty()) return;
  // The save/restore pair keeps this clip, font and pen from affecting later drawing.
  painter_->save();
  painter_->setClipRect(rect, Qt::IntersectClip);
  // An opaque draw fills the clip with the brush only when one is set; after ClearBrush the text
  // is drawn over what is already there.
  if (opaque && !brushClear_) painter_->fillRect(rect, brush_);
  painter_->setFont(font_);
  painter_->setPen(color_);
  const QFontMetrics metrics(font_, const_cast<QPaintDevice*>(measureDevice_));
  // x and y are the top-left of the text, and the ascent from the same metrics TextWidth uses
  // moves y down to the baseline that QPainter draws at.
  painter_->drawText(QPoint(x, y + metrics.ascent()), FromUtf16(text));
  painter_->restore();
}

void TQtPrintCanvas::SetFont(const TPrintFont& font) {
  font_ = ToQFont(font);
  // Text colour comes from the font, so each SetFont also resets the pen colour used by DrawText.
  color_ = ToQColor(font.Color);
}

void TQtPrintCanvas::SetBrush(TColor color) {
  brush_ = ToQColor(color);
  brushClear_ = false;
}

// Keeps brush_ unchanged; the next SetBrush replaces it and turns filling back on.
void TQtPrintCanvas::ClearBrush() { brushClear_ = true; }

void TQtPrintCanvas::FillRect(const TTextRect& rect) {
  if (painter_ == nullptr || brushClear_) return;
  painter_->fillRect(ToQRect(rect), brush_);
}

void TQtPrintCanvas::DrawLine(int x1, int y1, int x2, int y2, int width) {
  if (painter_ == nullptr) return;
  QPen pen(Qt::black);
  pen.setWidth(std::max(1, width));
  // A width of 0 becomes 1. A flat cap makes the line stop at its endpoints instead of running
  // half a pen width past them.
  pen.setCapStyle(Qt::FlatCap);
  painter_->setPen(pen);
  painter_->drawLine(x1, y1, x2, y2);
}

// ---- paper sizes -----------------------------------------------------------

QPageSize PageSizeOfCode(int code) {
  const TPaperSize* paper = FindPaperSize(code);
  // A code with no paper entry falls back to Letter.
  if (paper == nullptr) return QPageSize(QPageSize::Letter);
  // Qt takes the standard size it knows when the dimensions are one of its
  // own, and keeps a custom size otherwise.
  return QPageSize(QSizeF(paper->WidthMm10 / 10.0, paper->HeightMm10 / 10.0), QPageSize::Millimeter,
                   QString::fromLatin1(paper->Name), QPageSize::FuzzyMatch);
}

// Compares sides sorted short-then-long, within 10 tenths of a millimetre (1 mm), so orientation
// does not matter: a landscape sheet of 297 by 210 mm gives w 2100 and h 2970, the same as its
// portrait entry. The first matching entry wins, and 0 means no entry matched.
int CodeOfPageSize(const QPageSize& size) {
  const QSizeF mm = size.size(QPageSize::Millimeter);
  const double w = std::min(mm.width(), mm.height()) * 10;
  const double h = std::max(mm.width(), mm.height()) * 10;
  for (const TPaperSize& paper : PaperSizes()) {
    const double pw = std::min(paper.WidthMm10, paper.HeightMm10);
    const double ph = std::max(paper.WidthMm10, paper.HeightMm10);
    if (std::abs(pw - w) <= 10 && std::abs(ph - h) <= 10) return paper.Code;
  }
  return 0;
}

// ---- printer ---------------------------------------------------------------

TQtReportPrinter::TQtReportPrinter() { Reset(); }

TQtReportPrinter::~TQtReportPrinter() {
  if (painter_ && painter_->isActive()) painter_->end();
}

void TQtReportPrinter::Reset() {
  // Replaces any earlier QPrinter, discarding its settings, and works at high resolution so that
  // device units are fine enough for print metrics.
  printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  // The page is the whole sheet: the report's margins are measured from
  // its edges.
  printer_->setFullPage(true);
  // Switches to PDF when no printer is installed or an output file was set; in the constructor
  // outputFile_ is still empty.
  if (QPrinterInfo::availablePrinterNames().isEmpty() || !outputFile_.empty()) {
    printer_->setOutputFormat(QPrinter::PdfFormat);
    printer_->setOutputFileName(QString::fromStdString(outputFile_));
  }
}

std::vector<std::string> TQtReportPrinter::Printers() const {
  std::vector<std::string> names;
  for (const QString& name : QPrinterInfo::availablePrinterNames()) names.push_back(name.toStdString());
  return names;
}

void TQtReportPrinter::SelectPrinter(int index) {
  const std::vector<std::string> names = Printers();
  // An index out of range is stored as -1, which selects the system default printer.
  index_ = index >= 0 && index < static_cast<int>(names.size()) ? index : -1;
  // While printing to PDF, only the index is kept and the printer name is left as it is.
  if (PrintsToFile()) return;
  const QString name = index_ >= 0 ? QString::fromStdString(names[static_cast<std::size_t>(index_)])
                                   : QPrinterInfo::defaultPrinterName();
  printer_->setPrinterName(name);
}

std::string TQtReportPrinter::SelectedName() const {
  if (PrintsToFile()) return "PDF";
  return printer_->printerName().toStdString();
}

int TQtReportPrinter::Orientation() const {
  // Returns 1 for landscape and 0 for portrait; SetOrientation treats any value other than 1 as
  // portrait.
  return printer_->pageLayout().orientation() == QPageLayout::Landscape ? 1 : 0;
}

void TQtReportPrinter::SetOrientation(int orientation) {
  printer_->setPageOrientation(orientation == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
}

int TQtReportPrinter::PaperSize() const {
  if (!printer_->isValid()) throw EPrinterError();
  return CodeOfPageSize(printer_->pageLayout().pageSize());
}

void TQtReportPrinter::SetPaperSize(int code) {
  if (!printer_->isValid()) throw EPrinterError();
  // Codes that are not in the paper table are ignored, leaving the current size in place.
  if (FindPaperSize(code) == nullptr) return;
  printer_->setPageSize(PageSizeOfCode(code));
}

TPrintGeometry TQtReportPrinter::Geometry() const {
  if (!printer_->isValid()) throw EPrinterError();
  TPrintGeometry geometry;
  geometry.PixelsPerInchX = printer_->resolution();
  geometry.PixelsPerInchY = printer_->resolution();
  // With full-page mode on, the printable area is the whole sheet, so the offsets are 0 and the
  // physical size is the sheet in device pixels at the printer's resolution.
  const QRect paper = printer_->pageLayout().fullRectPixels(printer_->resolution());
  geometry.OffsetX = 0;
  geometry.OffsetY = 0;
  geometry.PhysicalWidth = paper.width();
  geometry.PhysicalHeight = paper.height();
  return geometry;
}

// PDF output never reports multiple copies.
bool TQtReportPrinter::CanCopy() const { return !PrintsToFile() && printer_->supportsMultipleCopies(); }

void TQtReportPrinter::SetCopies(int copies) { printer_->setCopyCount(copies); }

void TQtReportPrinter::SetTitle(std::u16string_view title) { printer_->setDocName(FromUtf16(title)); }

void TQtReportPrinter::SetOutputFile(const std::string& fileName) {
  outputFile_ = fileName;
  // An empty name returns to native output only when a printer exists. Otherwise PDF is kept,
  // possibly with an empty file name, which BeginDoc then rejects.
  if (fileName.empty() && !QPrinterInfo::availablePrinterNames().isEmpty()) {
    printer_->setOutputFormat(QPrinter::NativeFormat);
    return;
  }
  printer_->setOutputFormat(QPrinter::PdfFormat);
  printer_->setOutputFileName(QString::fromStdString(fileName));
}

bool TQtReportPrinter::PrintsToFile() const { return printer_->outputFormat() == QPrinter::PdfFormat; }

void TQtReportPrinter::BeginDoc() {
  // Clears any abort left from the previous job before this one starts.
  aborted_ = false;
  if (PrintsToFile() && printer_->outputFileName().isEmpty()) throw EReportError("No file to print to");
  painter_ = std::make_unique<QPainter>();
  // On failure the painter is dropped so that EndDoc and the destructor see no job.
  if (!painter_->begin(printer_.get())) {
    painter_.reset();
    throw EPrinterError();
  }
  canvas_ = std::make_unique<TQtPrintCanvas>(painter_.get(), printer_.get());
}

void TQtReportPrinter::NewPage() {
  if (!printer_->newPage()) throw EPrinterError();
}

void TQtReportPrinter::EndDoc() {
  // The canvas is destroyed first because it holds a raw pointer to the painter.
  canvas_.reset();
  if (!painter_) return;
  // A native job is aborted before end() so that the spooler discards it.
  if (aborted_ && !PrintsToFile()) printer_->abort();
  painter_->end();
  painter_.reset();
  // A cancelled job to a file leaves no half a document behind.
  if (aborted_ && PrintsToFile()) QFile::remove(printer_->outputFileName());
}

TPrintCanvas& TQtReportPrinter::Canvas() {
  // Valid only between BeginDoc and EndDoc.
  if (!canvas_) throw EReportError("The print job has not begun");
  return *canvas_;
}

std::unique_ptr<TPrintCanvas> TQtReportPrinter::CreatePageCanvas(int, int, int) {
  // Counting draws nothing: a canvas that only measures, as the printer
  // does.
  return std::make_unique<TQtPrintCanvas>(nullptr, printer_.get());
}

}  // namespace xr
