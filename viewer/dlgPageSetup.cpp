/*
 * A page-setup dialog for a report. It edits the four margins, the orientation, the header and
 * body fonts and the page-break option, and it draws a scaled sketch of the page with its margins.
 * The constructor applies the report's printer settings and loads the report's values into the
 * controls. Each margin edit, orientation change or confirmed printer setup redraws the sketch
 * from the current printer geometry. accept checks the margins, reads the printer settings back
 * into the report, stores the edited values and runs the report's Prepare job; done re-applies the
 * report's printer settings whenever accept did not get that far.
 */
#include "viewer/dlgPageSetup.h"

#include <QCheckBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>

#include "platform/xrUi.h"
#include "reports/rptFileDiff.h"
#include "reports/rptPrint.h"
#include "viewer/uiReportPrinter.h"

namespace xr {

namespace {

// The smallest room the margins must leave for the report, in inches: a
// page narrower or shorter than that would hold hardly a character or a
// line, and a long report would run to absurd numbers of pages.
constexpr double kMinimumContent = 0.5;

// Falls back to the preview geometry when there is no report printer or when Geometry throws
// EPrinterError; other exceptions pass through to the caller.
TPrintGeometry PrinterGeometry() {
  if (TReportPrinter* printer = ReportPrinter()) {
    try {
      return printer->Geometry();
    } catch (const EPrinterError&) {
      // No usable printer: the simulated letter page.
    }
  }
  return kPreviewGeometry;
}

}  // namespace

// ---- sketch ----------------------------------------------------------------

void TPageSketch::SetShape(QSize page, double left, double right, double top, double bottom) {
  // Margins are kept in inches, in the order left, right, top, bottom; update schedules a repaint.
  page_ = page;
  margins_[0] = left;
  margins_[1] = right;
  margins_[2] = top;
  margins_[3] = bottom;
  update();
}

QRect TPageSketch::PageShape() const {
  // The page is centred in the widget; its size is in tenths of an inch, as DrawSketch computes
  // it.
  return QRect((width() - page_.width()) / 2, (height() - page_.height()) / 2, page_.width(), page_.height());
}

QRect TPageSketch::MarginShape() const {
  const QRect page = PageShape();
  // Inches become tenths, the sketch's unit: a 1.25 inch margin is lround(12.5) = 13 pixels.
  const auto tenths = [](double inches) { return static_cast<int>(std::lround(inches * 10)); };
  // Built from inclusive corners, so margins wider than the page give an invalid rectangle.
  return QRect(QPoint(page.left() + tenths(margins_[0]), page.top() + tenths(margins_[2])),
               QPoint(page.right() - tenths(margins_[1]), page.bottom() - tenths(margins_[3])));
}

void TPageSketch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect page = PageShape();
  // A shadow offset 4 pixels down and right; the extra 8 in DrawSketch's minimum size leaves room
  // for it.
  painter.fillRect(page.translated(4, 4), Qt::gray);
  painter.fillRect(page, Qt::white);
  painter.setPen(Qt::black);
  painter.drawRect(page.adjusted(0, 0, -1, -1));
  const QRect margin = MarginShape();
  // Overlapping margins make the rectangle invalid, and then only the page is drawn.
  if (margin.isValid()) {
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.drawRect(margin);
  }
}

// ---- dialog ----------------------------------------------------------------

TPageSetupDlg::TPageSetupDlg(TXXReport& report, QWidget* parent)
    : QDialog(parent), report_(report), headerFont_(report.HeaderFont), bodyFont_(report.BodyFont) {
  setWindowTitle("Page Setup");
  try {
    // The printer takes on the report's stored settings before the sketch reads its geometry.
    report_.ApplyPrinterSettings();
  } catch (const EXRException&) {
    // Without a usable printer the sketch shows the simulated page.
  }
  auto* top = new QGridLayout(this);

  auto* options = new QGroupBox("Options");
  auto* optionsLayout = new QVBoxLayout(options);
  pageBreaks_ = new QCheckBox("Page breaks between reports");
  pageBreaks_->setChecked(report_.PageBreaks);
  // Enabled only for a file comparison report holding several comparisons.
  pageBreaks_->setEnabled(dynamic_cast<TFileComparisonReport*>(&report_) != nullptr && report_.SeveralComparisons);
  optionsLayout->addWidget(pageBreaks_);
  top->addWidget(options, 0, 0);

  auto* marginsBox = new QGroupBox("Margins (inches)");
  auto* marginsLayout = new QGridLayout(marginsBox);
  const char* captions[4] = {"Left:", "Right:", "Top:", "Bottom:"};
  const double values[4] = {report_.LeftMargin, report_.RightMargin, report_.TopMargin, report_.BottomMargin};
  for (int i = 0; i < 4; ++i) {
    auto* label = new QLabel(captions[i]);
    // Two decimals are shown, so a margin of 0.5 appears as "0.50".
    margins_[i] = new QLineEdit(QString::asprintf("%.2f", values[i]));
    label->setBuddy(margins_[i]);
    // Each margin takes a label and an edit on the grid: left and right share the first row, top
    // and bottom the second.
    marginsLayout->addWidget(label, i / 2, (i % 2) * 2);
    marginsLayout->addWidget(margins_[i], i / 2, (i % 2) * 2 + 1);
    // The sketch follows every keystroke; text that does not parse draws as a zero margin.
    connect(margins_[i], &QLineEdit::textChanged, this, [this] { DrawSketch(); });
  }
  top->addWidget(marginsBox, 1, 0);

  previewGroup_ = new QGroupBox("Preview");
  auto* previewLayout = new QHBoxLayout(previewGroup_);
  sketch_ = new TPageSketch;
  sketch_->setMinimumSize(130, 130);
  previewLayout->addWidget(sketch_, 1);
  auto* orientation = new QVBoxLayout;
  portrait_ = new QRadioButton("Portrait");
  landscape_ = new QRadioButton("Landscape");
  (report_.Orientation == 1 ? landscape_ : portrait_)->setChecked(true);
  orientation->addWidget(portrait_);
  orientation->addWidget(landscape_);
  orientation->addStretch();
  previewLayout->addLayout(orientation);
  // Only Landscape is connected: the two buttons share a parent and exclude each other, so
  // checking Portrait also toggles Landscape off.
  connect(landscape_, &QRadioButton::toggled, this, [this] { OrientationChanged(); });
  top->addWidget(previewGroup_, 0, 1, 2, 1);

  auto* buttons = new QHBoxLayout;
  auto* headerFont = new QPushButton("&Header Font...");
  auto* bodyFont = new QPushButton("&Body Font...");
  auto* ok = new QPushButton("OK");
  auto* cancel = new QPushButton("Cancel");
  auto* setup = new QPushButton("Print &Setup...");
  ok->setDefault(true);
  for (QPushButton* button : {headerFont, bodyFont, ok, cancel, setup}) buttons->addWidget(button);
  top->addLayout(buttons, 2, 0, 1, 2);
  // Fonts are edited in the dialog's copies and reach the report only in accept.
  connect(headerFont, &QPushButton::clicked, this, [this] { ChooseFont(headerFont_); });
  connect(bodyFont, &QPushButton::clicked, this, [this] { ChooseFont(bodyFont_); });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(setup, &QPushButton::clicked, this, [this] { PrinterSetup(); });
  DrawSketch();
}

double TPageSetupDlg::MarginValue(const QLineEdit* edit, bool* valid) {
  bool ok = false;
  const double value = edit->text().trimmed().toDouble(&ok);
  if (valid != nullptr) *valid = ok;
  // Unparsable text gives 0 and clears the valid flag, which lets accept keep the old margin.
  return ok ? value : 0;
}

void TPageSetupDlg::DrawSketch() {
  const TPrintGeometry geometry = PrinterGeometry();
  // Example: a physical width of 2550 pixels at 300 pixels per inch is 8.5 inches, drawn 85 pixels
  // wide.
  const QSize page(static_cast<int>(std::lround(10.0 * geometry.PhysicalWidth / geometry.PixelsPerInchX)),
                   static_cast<int>(std::lround(10.0 * geometry.PhysicalHeight / geometry.PixelsPerInchY)));
  // Square, so the page fits whichever way it is turned, plus 8 pixels for the shadow.
  sketch_->setMinimumSize(std::max(page.width(), page.height()) + 8, std::max(page.width(), page.height()) + 8);
  sketch_->SetShape(page, MarginValue(margins_[0]), MarginValue(margins_[1]), MarginValue(margins_[2]),
                    MarginValue(margins_[3]));
}

void TPageSetupDlg::OrientationChanged() {
  // The live printer changes at once; done puts the report's settings back unless the dialog was
  // accepted.
  if (TReportPrinter* printer = ReportPrinter()) printer->SetOrientation(landscape_->isChecked() ? 1 : 0);
  DrawSketch();
}

void TPageSetupDlg::PrinterSetup() {
  auto* printer = dynamic_cast<TQtReportPrinter*>(ReportPrinter());
  if (printer == nullptr) return;
  // The dialog edits the printer's own QPrinter.
  QPageSetupDialog dialog(&printer->Printer(), this);
  if (dialog.exec() != QDialog::Accepted) return;
  (printer->Orientation() == 1 ? landscape_ : portrait_)->setChecked(true);
  DrawSketch();
}

void TPageSetupDlg::ChooseFont(TXRFont& font) {
  QFont start(QString::fromStdString(font.Name), font.Size);
  start.setBold(font.Bold);
  start.setItalic(font.Italic);
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, start, this);
  if (!ok) return;
  font.Name = chosen.family().toStdString();
  // pointSize is -1 for a pixel-sized font, and then the old size is kept.
  font.Size = chosen.pointSize() > 0 ? chosen.pointSize() : font.Size;
  font.Bold = chosen.bold();
  font.Italic = chosen.italic();
}

void TPageSetupDlg::accept() {
  // Margins that leave too little of the page are refused: the report
  // would break into a page per character or line.
  const TPrintGeometry geometry = PrinterGeometry();
  // Starts from the report's margins, so a field that does not parse keeps its old value.
  double values[4] = {report_.LeftMargin, report_.RightMargin, report_.TopMargin, report_.BottomMargin};
  bool valid[4];
  for (int i = 0; i < 4; ++i) {
    const double value = MarginValue(margins_[i], &valid[i]);
    if (valid[i]) values[i] = value;
  }
  const double width = static_cast<double>(geometry.PhysicalWidth) / geometry.PixelsPerInchX;
  const double height = static_cast<double>(geometry.PhysicalHeight) / geometry.PixelsPerInchY;
  // Example: on a page 8.5 inches wide, margins of 4 and 4.1 leave 0.4 inches, below the 0.5
  // minimum, so the dialog stays open.
  if (width - values[0] - values[1] < kMinimumContent || height - values[2] - values[3] < kMinimumContent) {
    Ui().MessageDlg("The margins leave no room for the report on the page.", mtWarning, mbOK);
    return;
  }
  try {
    // Stores in the report whatever the printer setup changed during the dialog.
    report_.ReadPrinterSettings();
  } catch (const EXRException&) {
    // Without a usable printer there is nothing to read back.
  }
  if (dynamic_cast<TFileComparisonReport*>(&report_) != nullptr) report_.PageBreaks = pageBreaks_->isChecked();
  report_.LeftMargin = values[0];
  report_.RightMargin = values[1];
  report_.TopMargin = values[2];
  report_.BottomMargin = values[3];
  report_.HeaderFont = headerFont_;
  report_.BodyFont = bodyFont_;
  // Set before closing so that done does not undo the printer settings just read.
  accepted_ = true;
  try {
    // Errors from Prepare are shown, but the dialog still closes as accepted.
    report_.RunJob([this] { report_.Prepare(); });
  } catch (...) {
    ShowException(std::current_exception());
  }
  QDialog::accept();
}

void TPageSetupDlg::done(int result) {
  // Reached by Cancel, Escape or closing the window, or by any path that did not pass through
  // accept.
  if (!accepted_) {
    // What the printer's own setup changed is undone.
    try {
      report_.ApplyPrinterSettings();
    } catch (const EXRException&) {
      // Nothing to put back without a usable printer.
    }
  }
  QDialog::done(result);
}

bool RunPageSetup(TXXReport& report, QWidget* parent) {
  TPageSetupDlg dialog(report, parent);
  // The dialog lives on the stack, so it is destroyed when this returns; the result is true only
  // when it was accepted.
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace xr
