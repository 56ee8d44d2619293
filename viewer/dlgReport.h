// The "File Differences Report" dialog: shows every setting of a file
// comparison report, applies each change to the report at once, and starts
// the report's outputs (print preview, printing, a file, the clipboard, a
// browser). Every output runs as a report job while the dialog is disabled
// under the hourglass; a failure shows in the error box and the dialog stays.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QPrintDialog;

namespace xr {

class TFileComparisonReport;

// What "Save As..." proposes for the report's output and layout.
struct TReportSaveProposal {
  QStringList Filters;  // Qt's form: "HTML files (*.html)"
  QString SelectedFilter;
  QString FileName;
  QString DefaultSuffix;
};
TReportSaveProposal ReportSaveProposal(const TFileComparisonReport& report);

class TFCReportDlg : public QDialog {
  Q_OBJECT

 public:
  // selectionExists enables "Just Selection".
  TFCReportDlg(TFileComparisonReport& report, bool selectionExists, QWidget* parent = nullptr);
  ~TFCReportDlg() override;

  // Asks for the file "Save As..." writes (an empty name: cancelled). The
  // dialog's own asks with a file dialog; tests answer themselves.
  using TSaveChooser = std::function<QString(const TReportSaveProposal&)>;
  void SetSaveChooser(TSaveChooser chooser) { saveChooser_ = std::move(chooser); }
  // Runs the system print dialog over the dialog's printer; true when
  // confirmed. Tests answer themselves.
  using TPrintChooser = std::function<bool(QPrintDialog&)>;
  void SetPrintChooser(TPrintChooser chooser) { printChooser_ = std::move(chooser); }

  // The controls, for tests and the window's keyboard.
  QComboBox* LayoutList() const { return layout_; }
  QComboBox* FilterList() const { return filter_; }
  QCheckBox* JustSelection() const { return justSelection_; }
  QCheckBox* IgnoreUnimportant() const { return ignoreUnimportant_; }
  QCheckBox* LineNumbers() const { return lineNumbers_; }
  QRadioButton* PatchStyleButton(int style) const;  // 1-4
  QRadioButton* StatsButton(int option) const;      // 1-2
  QRadioButton* OutputButton(int kind) const;       // 0-2
  QLineEdit* TitleEdit() const { return title_; }
  QComboBox* PrinterStyleList() const { return printerStyle_; }
  QRadioButton* WrapButton(int mode) const;  // 0-2
  QComboBox* HtmlStyleList() const { return htmlStyle_; }
  QLineEdit* StyleUrlEdit() const { return styleUrl_; }
  QLabel* StyleUrlLabel() const { return styleUrlLabel_; }
  QCheckBox* HtmlWrap() const { return htmlWrap_; }
  QPushButton* PageSetupButton() const { return pageSetup_; }
  QPushButton* PreviewButton() const { return preview_; }
  QPushButton* PrintButton() const { return print_; }
  QPushButton* SaveAsButton() const { return saveAs_; }
  QPushButton* ClipboardButton() const { return clipboard_; }
  QPushButton* BrowserButton() const { return browser_; }

  // The buttons' actions.
  void PageSetup();
  void Preview();
  void Print();
  void SaveAs();
  void CopyToClipboard();
  void ViewInBrowser();

 private:
  void BuildControls();
  void FillFromReport();
  void ApplyControls();
  void ShowPages();
  // Runs job as a report job; false when it failed (shown) or could not
  // start.
  bool RunJob(const std::function<void()>& job);
  // ApplyPrinterSettings; with forPreview a printer failure switches to the
  // simulated page instead of failing.
  bool ApplyPrinter(bool forPreview);

  TFileComparisonReport& report_;
  bool updating_ = false;
  // The custom filter the fifth filter item stands for (0: none).
  std::uint16_t customFilter_ = 0;
  TSaveChooser saveChooser_;
  TPrintChooser printChooser_;
  std::unique_ptr<QPrintDialog> printDialog_;

  QComboBox* layout_ = nullptr;
  QCheckBox* justSelection_ = nullptr;
  QCheckBox* ignoreUnimportant_ = nullptr;
  QComboBox* filter_ = nullptr;
  QStackedWidget* layoutPage_ = nullptr;
  QCheckBox* lineNumbers_ = nullptr;
  QButtonGroup* patchStyle_ = nullptr;
  QButtonGroup* stats_ = nullptr;
  QButtonGroup* output_ = nullptr;
  QLineEdit* title_ = nullptr;
  QStackedWidget* outputPage_ = nullptr;
  QComboBox* printerStyle_ = nullptr;
  QButtonGroup* wrap_ = nullptr;
  QComboBox* htmlStyle_ = nullptr;
  QLabel* styleUrlLabel_ = nullptr;
  QLineEdit* styleUrl_ = nullptr;
  QCheckBox* htmlWrap_ = nullptr;
  QStackedWidget* buttonPage_ = nullptr;
  QPushButton* pageSetup_ = nullptr;
  QPushButton* preview_ = nullptr;
  QPushButton* print_ = nullptr;
  QPushButton* saveAs_ = nullptr;
  QPushButton* clipboard_ = nullptr;
  QPushButton* browser_ = nullptr;
};

// Installs the dialog as the file comparison report's dialog, and the
// process's report printer (over QPrinter) with the print handler. Once per
// process; UI thread.
void InstallReportDialog();

}  // namespace xr
