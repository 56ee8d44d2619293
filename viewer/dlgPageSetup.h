// The "Page Setup" dialog of a printed report: page breaks between
// comparisons, the four margins, orientation with a sketch of the page, the
// header and body fonts, and the printer's own setup. The report changes only
// on OK; any other way out puts the report's printer settings back on the
// printer.
#pragma once

#include <QDialog>
#include <QWidget>

#include "settings/xrTextForms.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;

namespace xr {

class TXXReport;

// The page, shadow and margin shapes of the sketch (a pixel a tenth of an
// inch).
class TPageSketch : public QWidget {
 public:
  using QWidget::QWidget;
  // Page size in tenths of an inch, margins in inches.
  void SetShape(QSize page, double left, double right, double top, double bottom);
  QRect PageShape() const;
  QRect MarginShape() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSize page_;
  double margins_[4] = {0, 0, 0, 0};
};

class TPageSetupDlg : public QDialog {
  Q_OBJECT

 public:
  TPageSetupDlg(TXXReport& report, QWidget* parent = nullptr);

  QCheckBox* PageBreaks() const { return pageBreaks_; }
  QLineEdit* Margin(int i) const { return margins_[i]; }  // left, right, top, bottom
  QRadioButton* Portrait() const { return portrait_; }
  QRadioButton* Landscape() const { return landscape_; }
  TPageSketch* Sketch() const { return sketch_; }
  const TXRFont& HeaderFont() const { return headerFont_; }
  const TXRFont& BodyFont() const { return bodyFont_; }

  // The margin edits' values; a text that is not a number counts as 0
  // (valid false).
  static double MarginValue(const QLineEdit* edit, bool* valid = nullptr);

  void accept() override;
  void done(int result) override;

 private:
  void DrawSketch();
  void OrientationChanged();
  void PrinterSetup();
  void ChooseFont(TXRFont& font);

  TXXReport& report_;
  QCheckBox* pageBreaks_ = nullptr;
  QLineEdit* margins_[4] = {};
  QGroupBox* previewGroup_ = nullptr;
  TPageSketch* sketch_ = nullptr;
  QRadioButton* portrait_ = nullptr;
  QRadioButton* landscape_ = nullptr;
  TXRFont headerFont_;
  TXRFont bodyFont_;
  bool accepted_ = false;
};

// Runs the dialog modally; true on OK.
bool RunPageSetup(TXXReport& report, QWidget* parent);

}  // namespace xr
