// The printer of printed reports over Qt's QPrinter, and the canvases the
// print handler draws and measures on. Where no printer is installed the
// printer is Qt's PDF writer, so a report is printed to a PDF file.
//
// Measuring: every canvas of one printer measures text with the metrics of
// the printer's own device, so that the pages counted, previewed and printed
// break at the same places.
#pragma once

#include <QColor>
#include <QFont>
#include <QPageSize>
#include <QString>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "reports/rptPrint.h"

class QPainter;
class QPaintDevice;
class QPrinter;

namespace xr {

// Draws with a QPainter whose coordinates are device units; text is measured
// with the fonts as they are on measureDevice (the painter's device when
// null).
class TQtPrintCanvas : public TPrintCanvas {
 public:
  explicit TQtPrintCanvas(QPainter* painter, const QPaintDevice* measureDevice = nullptr);

  int TextWidth(std::u16string_view text) override;
  void DrawText(const TTextRect& clip, int x, int y, std::u16string_view text, bool opaque) override;
  bool BrushClear() const override { return brushClear_; }
  void SetFont(const TPrintFont& font) override;
  void SetBrush(TColor color) override;
  void ClearBrush() override;
  void FillRect(const TTextRect& rect) override;
  void DrawLine(int x1, int y1, int x2, int y2, int width) override;

  // The Qt font of a print font (height in device units as pixels).
  static QFont ToQFont(const TPrintFont& font);

 private:
  QPainter* painter_;  // null: the canvas only measures
  const QPaintDevice* measureDevice_;
  QFont font_;
  QColor color_;
  QColor brush_;
  bool brushClear_ = true;
};

// The stored paper-size codes as Qt's page sizes, and back (0 when no code
// has the size).
QPageSize PageSizeOfCode(int code);
int CodeOfPageSize(const QPageSize& size);

class TQtReportPrinter : public TReportPrinter {
 public:
  TQtReportPrinter();
  ~TQtReportPrinter() override;

  std::vector<std::string> Printers() const override;
  int Index() const override { return index_; }
  void SelectPrinter(int index) override;
  std::string SelectedName() const override;
  int Orientation() const override;
  void SetOrientation(int orientation) override;
  int PaperSize() const override;
  void SetPaperSize(int code) override;
  TPrintGeometry Geometry() const override;
  bool CanCopy() const override;
  void SetCopies(int copies) override;
  void SetTitle(std::u16string_view title) override;
  void BeginDoc() override;
  void NewPage() override;
  void EndDoc() override;
  bool Aborted() const override { return aborted_; }
  TPrintCanvas& Canvas() override;
  std::unique_ptr<TPrintCanvas> CreatePageCanvas(int width, int height, int pixelsPerInch) override;

  // Throws the running job away at its next page (any thread).
  void Abort() { aborted_ = true; }
  // Where a job goes when no printer is installed (or PrintToFile is set):
  // this PDF file.
  void SetOutputFile(const std::string& fileName);
  bool PrintsToFile() const;
  QPrinter& Printer() { return *printer_; }

 private:
  void Reset();

  std::unique_ptr<QPrinter> printer_;
  std::unique_ptr<QPainter> painter_;
  std::unique_ptr<TQtPrintCanvas> canvas_;
  int index_ = -1;
  std::string outputFile_;
  std::atomic<bool> aborted_{false};
};

}  // namespace xr
