/*
 * Builds the file comparison report dialog and wires it to a TFileComparisonReport held by
 * reference. FillFromReport copies the report into the controls under the updating_ guard. From
 * then on every control signal runs ApplyControls, which writes all controls back into the report
 * and calls ShowPages to swap the stacked pages for the current layout and output. The action
 * buttons wrap report calls in RunJob or try blocks, so failures surface through ShowException; a
 * successful print, save or clipboard copy accepts the dialog. InstallReportDialog registers the
 * dialog with the report class and owns the process's Qt report printer.
 */
#include "viewer/dlgReport.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <memory>

#include "platform/xrUi.h"
#include "platform/xrUtf.h"
#include "reports/rptFileDiff.h"
#include "reports/rptPrint.h"
#include "viewer/dlgPageSetup.h"
#include "viewer/dlgSpooling.h"
#include "viewer/frmPrintPreview.h"
#include "viewer/uiReportPrinter.h"

namespace xr {

namespace {

// QChar and char16_t are both single UTF-16 code units, so the buffer is reinterpreted as is with
// no transcoding; the length counts units, so a surrogate pair counts as 2.
QString FromUtf16(const std::u16string& text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}
// This is the reverse of FromUtf16: utf16() gives the string's own code units, copied size() units
// long.
std::u16string ToUtf16(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

// The layout list's items by layout kind, and back.
int LayoutItem(std::uint8_t kind) {
  // Both side-by-side kinds share item 1, and the line-number box tells them apart; any other kind
  // lands on item 5, XML Dump.
  switch (kind) {
    case flOverUnder: return 0;
    case flSideBySide:
    case flSideBySideNoNumbers: return 1;
    case flComposite: return 2;
    case flPatch: return 3;
    case flStatistics: return 4;
    default: return 5;
  }
}

std::uint8_t LayoutKindOf(int item, bool lineNumbers) {
  // item comes from currentIndex, so -1 (no item) also falls to the default and yields flXML. For
  // item 1, an unchecked box gives flSideBySideNoNumbers.
  switch (item) {
    case 0: return flOverUnder;
    case 1: return lineNumbers ? flSideBySide : flSideBySideNoNumbers;
    case 2: return flComposite;
    case 3: return flPatch;
    case 4: return flStatistics;
    default: return flXML;
  }
}

// The stored form of a file dialog's filter ("Name (*.x)|*.x|...") in Qt's.
QStringList QtFilters(const QString& filter) {
  // Parts alternate between a name and its masks, so only even positions are kept; e.g. "Text
  // files (*.txt)|*.txt|All files (*.*)|*.*" gives ["Text files (*.txt)", "All files (*.*)"]. A
  // trailing name without masks is dropped.
  const QStringList parts = filter.split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) filters << parts[i];
  return filters;
}

// The filter whose masks match name, else the first.
QString MatchingFilter(const QString& filter, const QString& name) {
  // Masks within one pair are separated by ';', and each becomes a case-insensitive wildcard
  // pattern; e.g. "Report.csv" matches "*.csv" in the CSV filter string and returns "CSV files
  // (*.csv)" before "All files" is tried.
  const QStringList parts = filter.split('|');
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    for (const QString& mask : parts[i + 1].split(';')) {
      const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(mask),
                                       QRegularExpression::CaseInsensitiveOption);
      if (pattern.match(name).hasMatch()) return parts[i];
    }
  }
  return parts.value(0);
}

// Created once by InstallReportDialog and handed to SetReportPrinter as a raw pointer; the post
// routine clears that pointer before resetting this one.
std::unique_ptr<TQtReportPrinter> gPrinter;

}  // namespace

// The branches are checked in order, so HTML output wins over any layout; otherwise the XML
// layout, then statistics only with the CSV option, else plain text. E.g. printer output with the
// XML Dump layout proposes Report.xml, and descriptive statistics fall through to Report.txt.
TReportSaveProposal ReportSaveProposal(const TFileComparisonReport& report) {
  QString filter;
  TReportSaveProposal proposal;
  if (report.OutputKind == TOutputKind::HTML) {
    filter = "HTML files (*.html)|*.html|All files (*.*)|*.*";
    proposal.FileName = "Report.html";
    proposal.DefaultSuffix = "htm";
  } else if (report.LayoutKind == flXML) {
    filter = "XML files (*.xml)|*.xml|Text files (*.txt)|*.txt|All files (*.*)|*.*";
    proposal.FileName = "Report.xml";
    proposal.DefaultSuffix = "xml";
  } else if (report.LayoutKind == flStatistics && report.StatsOption == fsoCSV) {
    filter = "CSV files (*.csv)|*.csv|Text files (*.txt)|*.txt|All files (*.*)|*.*";
    proposal.FileName = "Report.csv";
    proposal.DefaultSuffix = "csv";
  } else {
    filter = "Text files (*.txt)|*.txt|All files (*.*)|*.*";
    proposal.FileName = "Report.txt";
    proposal.DefaultSuffix = "txt";
  }
  proposal.Filters = QtFilters(filter);
  proposal.SelectedFilter = MatchingFilter(filter, proposal.FileName);
  return proposal;
}

// Order matters: the controls must exist before FillFromReport sets them, and ShowPages reads the
// filled controls. The busy hook disables the whole dialog while a report job runs; each busy true
// pushes a wait cursor that the matching false pops.
TFCReportDlg::TFCReportDlg(TFileComparisonReport& report, bool selectionExists, QWidget* parent)
    : QDialog(parent), report_(report) {
  setWindowTitle("File Differences Report");
  BuildControls();
  justSelection_->setEnabled(selectionExists);
  FillFromReport();
  ShowPages();
  report_.OnBusyChanged = [this](bool busy) {
    setEnabled(!busy);
    if (busy) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
      QApplication::restoreOverrideCursor();
    }
  };
}

// The report can outlive the dialog, so the hook that captures this is cleared here.
TFCReportDlg::~TFCReportDlg() { report_.OnBusyChanged = nullptr; }

void TFCReportDlg::BuildControls() {
  auto* top = new QVBoxLayout(this);

  auto* layoutRow = new QHBoxLayout;
  auto* layoutLabel = new QLabel("Report Layout:");
  layout_ = new QComboBox;
  layout_->addItems({"Over/under", "Side-by-side", "Composite", "Patch", "Statistics", "XML Dump"});
  layoutLabel->setBuddy(layout_);
  layoutRow->addWidget(layoutLabel);
  layoutRow->addWidget(layout_, 1);
  top->addLayout(layoutRow);

  // Report options: the common ones and a page by layout.
  auto* options = new QGroupBox("Report Options");
  auto* optionsLayout = new QVBoxLayout(options);
  justSelection_ = new QCheckBox("Just Selection");
  ignoreUnimportant_ = new QCheckBox("Ignore Unimportant");
  filter_ = new QComboBox;
  filter_->addItems({"All Lines", "Just Differences", "Differences with Context", "Just Matching Text"});
  optionsLayout->addWidget(justSelection_);
  optionsLayout->addWidget(ignoreUnimportant_);
  optionsLayout->addWidget(filter_);
  // Page indices are fixed by insertion order: 0 empty, 1 line numbers, 2 patch style, 3
  // statistics; ShowPages relies on them.
  layoutPage_ = new QStackedWidget;
  layoutPage_->addWidget(new QWidget);  // nothing
  lineNumbers_ = new QCheckBox("Include Line Numbers");
  layoutPage_->addWidget(lineNumbers_);
  auto* patchBox = new QGroupBox("Patch Style");
  auto* patchLayout = new QVBoxLayout(patchBox);
  patchStyle_ = new QButtonGroup(this);
  int style = fpsNormal;
  // Button ids run upward from fpsNormal in caption order, so a report's PatchStyle value selects
  // its button directly in FillFromReport.
  for (const char* caption : {"Normal diff", "Context diff", "Unified diff", "XR Classic"}) {
    auto* button = new QRadioButton(caption);
    patchStyle_->addButton(button, style++);
    patchLayout->addWidget(button);
  }
  layoutPage_->addWidget(patchBox);
  auto* statsPage = new QWidget;
  auto* statsLayout = new QVBoxLayout(statsPage);
  stats_ = new QButtonGroup(this);
  auto* descriptive = new QRadioButton("Descriptive");
  auto* csv = new QRadioButton("CSV (Comma delimited)");
  // The ids are the report's StatsOption values, read back through checkedId in ApplyControls.
  stats_->addButton(descriptive, fsoDescriptive);
  stats_->addButton(csv, fsoCSV);
  statsLayout->addWidget(descriptive);
  statsLayout->addWidget(csv);
  layoutPage_->addWidget(statsPage);
  optionsLayout->addWidget(layoutPage_);
  top->addWidget(options);

  // Output options: the kind, the title and a page by output.
  auto* outputBox = new QGroupBox("Output Options");
  auto* outputLayout = new QVBoxLayout(outputBox);
  auto* kinds = new QHBoxLayout;
  output_ = new QButtonGroup(this);
  int kind = 0;
  // Ids 0, 1, 2 are cast straight to TOutputKind, and outputPage_ adds its pages in the same
  // order.
  for (const char* caption : {"&Printer", "&HTML Report", "Plain &Text"}) {
    auto* button = new QRadioButton(caption);
    output_->addButton(button, kind++);
    kinds->addWidget(button);
  }
  outputLayout->addLayout(kinds);
  auto* titleRow = new QHBoxLayout;
  auto* titleLabel = new QLabel("Report Title:");
  title_ = new QLineEdit;
  titleLabel->setBuddy(title_);
  titleRow->addWidget(titleLabel);
  titleRow->addWidget(title_, 1);
  outputLayout->addLayout(titleRow);

  // Page 0 is the printer page, 1 HTML, 2 plain text; this matches the output button ids, so
  // ShowPages uses the id as the index.
  outputPage_ = new QStackedWidget;
  auto* printerPage = new QWidget;
  auto* printerLayout = new QVBoxLayout(printerPage);
  auto* printerStyleRow = new QHBoxLayout;
  auto* printerStyleLabel = new QLabel("Difference Highlighting:");
  printerStyle_ = new QComboBox;
  printerStyle_->addItems({"Use color", "Monochrome"});
  printerStyleLabel->setBuddy(printerStyle_);
  printerStyleRow->addWidget(printerStyleLabel);
  printerStyleRow->addWidget(printerStyle_, 1);
  printerLayout->addLayout(printerStyleRow);
  auto* wrapBox = new QGroupBox("Wrap Lines");
  auto* wrapLayout = new QHBoxLayout(wrapBox);
  wrap_ = new QButtonGroup(this);
  int mode = 0;
  for (const char* caption : {"No wrap", "Wrap words", "Wrap characters"}) {
    auto* button = new QRadioButton(caption);
    wrap_->addButton(button, mode++);
    wrapLayout->addWidget(button);
  }
  printerLayout->addWidget(wrapBox);
  outputPage_->addWidget(printerPage);

  auto* htmlPage = new QWidget;
  auto* htmlLayout = new QVBoxLayout(htmlPage);
  auto* htmlStyleRow = new QHBoxLayout;
  auto* htmlStyleLabel = new QLabel("Difference Highlighting:");
  htmlStyle_ = new QComboBox;
  htmlStyle_->addItems(
      {"Use color stylesheet (embedded)", "Use monochrome stylesheet (embedded)", "Use custom stylesheet (external)"});
  htmlStyleLabel->setBuddy(htmlStyle_);
  htmlStyleRow->addWidget(htmlStyleLabel);
  htmlStyleRow->addWidget(htmlStyle_, 1);
  htmlLayout->addLayout(htmlStyleRow);
  auto* urlRow = new QHBoxLayout;
  styleUrlLabel_ = new QLabel("Custom stylesheet URL:");
  styleUrl_ = new QLineEdit;
  styleUrlLabel_->setBuddy(styleUrl_);
  urlRow->addWidget(styleUrlLabel_);
  urlRow->addWidget(styleUrl_, 1);
  htmlLayout->addLayout(urlRow);
  htmlWrap_ = new QCheckBox("Allow word wrapping");
  htmlLayout->addWidget(htmlWrap_);
  outputPage_->addWidget(htmlPage);
  outputPage_->addWidget(new QWidget);  // plain text: nothing
  outputLayout->addWidget(outputPage_);
  top->addWidget(outputBox);

  // The buttons: a page by output, and Close.
  auto* buttons = new QHBoxLayout;
  // Page 0 holds the printer buttons, and page 1 the file buttons shared by HTML and plain text.
  buttonPage_ = new QStackedWidget;
  auto* printerButtons = new QWidget;
  auto* printerButtonsLayout = new QHBoxLayout(printerButtons);
  printerButtonsLayout->setContentsMargins(0, 0, 0, 0);
  pageSetup_ = new QPushButton("Page Setup...");
  preview_ = new QPushButton("Print Previe&w");
  print_ = new QPushButton("&Print...");
  printerButtonsLayout->addWidget(pageSetup_);
  printerButtonsLayout->addWidget(preview_);
  printerButtonsLayout->addWidget(print_);
  buttonPage_->addWidget(printerButtons);
  auto* fileButtons = new QWidget;
  auto* fileButtonsLayout = new QHBoxLayout(fileButtons);
  fileButtonsLayout->setContentsMargins(0, 0, 0, 0);
  saveAs_ = new QPushButton("Save As...");
  clipboard_ = new QPushButton("Copy to Clipboard");
  browser_ = new QPushButton("View in Browser");
  fileButtonsLayout->addWidget(saveAs_);
  fileButtonsLayout->addWidget(clipboard_);
  fileButtonsLayout->addWidget(browser_);
  buttonPage_->addWidget(fileButtons);
  buttons->addWidget(buttonPage_, 1);
  auto* close = new QPushButton("Close");
  buttons->addWidget(close);
  top->addLayout(buttons);

  // Any change of a control applies them all.
  const auto changed = [this] { ApplyControls(); };
  // ApplyControls rewrites every setting no matter which control changed, so one slot serves all;
  // during FillFromReport it returns at once.
  connect(layout_, &QComboBox::currentIndexChanged, this, changed);
  connect(filter_, &QComboBox::currentIndexChanged, this, changed);
  connect(justSelection_, &QCheckBox::toggled, this, changed);
  connect(ignoreUnimportant_, &QCheckBox::toggled, this, changed);
  connect(lineNumbers_, &QCheckBox::toggled, this, changed);
  connect(patchStyle_, &QButtonGroup::idToggled, this, changed);
  connect(stats_, &QButtonGroup::idToggled, this, changed);
  connect(output_, &QButtonGroup::idToggled, this, changed);
  connect(title_, &QLineEdit::textChanged, this, changed);
  connect(printerStyle_, &QComboBox::currentIndexChanged, this, changed);
  connect(wrap_, &QButtonGroup::idToggled, this, changed);
  connect(htmlStyle_, &QComboBox::currentIndexChanged, this, changed);
  connect(styleUrl_, &QLineEdit::textChanged, this, changed);
  connect(htmlWrap_, &QCheckBox::toggled, this, changed);

  connect(pageSetup_, &QPushButton::clicked, this, [this] { PageSetup(); });
  connect(preview_, &QPushButton::clicked, this, [this] { Preview(); });
  connect(print_, &QPushButton::clicked, this, [this] { Print(); });
  connect(saveAs_, &QPushButton::clicked, this, [this] { SaveAs(); });
  connect(clipboard_, &QPushButton::clicked, this, [this] { CopyToClipboard(); });
  connect(browser_, &QPushButton::clicked, this, [this] { ViewInBrowser(); });
  // Close rejects without touching the report; changes already applied stay in it.
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

QRadioButton* TFCReportDlg::PatchStyleButton(int style) const {
  // An id outside the group yields a null button, which FillFromReport checks before checking it.
  return static_cast<QRadioButton*>(patchStyle_->button(style));
}
QRadioButton* TFCReportDlg::StatsButton(int option) const { return static_cast<QRadioButton*>(stats_->button(option)); }
QRadioButton* TFCReportDlg::OutputButton(int kind) const { return static_cast<QRadioButton*>(output_->button(kind)); }
QRadioButton* TFCReportDlg::WrapButton(int mode) const { return static_cast<QRadioButton*>(wrap_->button(mode)); }

void TFCReportDlg::FillFromReport() {
  // While set, the signals raised by each setter below reach ApplyControls and return at once, so
  // a half-filled dialog is never written back into the report.
  updating_ = true;
  layout_->setCurrentIndex(LayoutItem(report_.LayoutKind));
  lineNumbers_->setChecked(report_.LayoutKind != flSideBySideNoNumbers);
  justSelection_->setChecked(report_.JustSelection());
  ignoreUnimportant_->setChecked(report_.IgnoreUnimportant());
  while (filter_->count() > 4) filter_->removeItem(4);
  customFilter_ = report_.CustomFilter;
  if (customFilter_ != 0) filter_->addItem(FromUtf16(FilterText(customFilter_)));
  const int preset = FilterPreset(report_.Filter());
  // A custom filter selects item 4 only when one exists; e.g. preset fpCustom with customFilter_ 0
  // falls back to item 0, All Lines. Any other preset value is used as the index directly.
  filter_->setCurrentIndex(preset == fpCustom ? (customFilter_ != 0 ? 4 : 0) : preset);
  // A value with no matching button leaves the group as it was.
  if (auto* button = PatchStyleButton(report_.PatchStyle)) button->setChecked(true);
  if (auto* button = StatsButton(report_.StatsOption)) button->setChecked(true);
  if (auto* button = OutputButton(static_cast<int>(report_.OutputKind))) button->setChecked(true);
  title_->setText(FromUtf16(report_.Title));
  // Both highlighting lists come from the one StyleKind: the printer list knows only monochrome or
  // color, while the HTML list uses the value as its index.
  printerStyle_->setCurrentIndex(report_.StyleKind == TStyleKind::Monochrome ? 1 : 0);
  htmlStyle_->setCurrentIndex(static_cast<int>(report_.StyleKind));
  styleUrl_->setText(QString::fromStdString(report_.StyleURL));
  if (auto* button = WrapButton(static_cast<int>(report_.WrapMode))) button->setChecked(true);
  htmlWrap_->setChecked(report_.HTMLWrap);
  updating_ = false;
}

void TFCReportDlg::ApplyControls() {
  if (updating_) return;
  const int filterItem = filter_->currentIndex();
  report_.SetFilter(filterItem == 4 ? customFilter_ : PresetFilter(filterItem));
  const std::uint8_t kind = LayoutKindOf(layout_->currentIndex(), lineNumbers_->isChecked());
  // The statistics count what the other layouts leave out: their meta
  // report is another.
  if ((kind == flStatistics) != (report_.LayoutKind == flStatistics)) report_.MetaReport.reset();
  report_.LayoutKind = kind;
  // checkedId is -1 when no button is checked; only a positive id is written, otherwise the report
  // keeps its value.
  if (patchStyle_->checkedId() > 0) report_.PatchStyle = patchStyle_->checkedId();
  if (stats_->checkedId() > 0) report_.StatsOption = stats_->checkedId();
  report_.Title = ToUtf16(title_->text());
  // Here 0 is a valid id, so the test is >= 0.
  if (output_->checkedId() >= 0) report_.OutputKind = static_cast<TOutputKind>(output_->checkedId());
  // StyleKind follows the list of the current output only; plain text output leaves it unchanged.
  if (report_.OutputKind == TOutputKind::Printer) {
    report_.StyleKind = printerStyle_->currentIndex() == 1 ? TStyleKind::Monochrome : TStyleKind::Color;
  } else if (report_.OutputKind == TOutputKind::HTML) {
    report_.StyleKind = static_cast<TStyleKind>(std::max(0, htmlStyle_->currentIndex()));
  }
  report_.StyleURL = styleUrl_->text().toStdString();
  if (wrap_->checkedId() >= 0) report_.WrapMode = static_cast<TWrapMode>(wrap_->checkedId());
  report_.HTMLWrap = htmlWrap_->isChecked();
  report_.SetJustSelection(justSelection_->isChecked());
  report_.SetIgnoreUnimportant(ignoreUnimportant_->isChecked());
  // This runs last so the pages and enabled states follow the values just written, such as
  // report_.LayoutKind.
  ShowPages();
}

void TFCReportDlg::ShowPages() {
  const int layoutItem = layout_->currentIndex();
  // List items map to layout pages: item 1 (side-by-side) to line numbers, 3 (patch) to patch
  // style, 4 (statistics) to statistics; over/under, composite and XML show the empty page.
  switch (layoutItem) {
    case 1: layoutPage_->setCurrentIndex(1); break;
    case 3: layoutPage_->setCurrentIndex(2); break;
    case 4: layoutPage_->setCurrentIndex(3); break;
    default: layoutPage_->setCurrentIndex(0); break;
  }
  // With no output button checked (-1), the printer pages are shown.
  const int output = std::max(0, output_->checkedId());
  buttonPage_->setCurrentIndex(output == 0 ? 0 : 1);
  outputPage_->setCurrentIndex(output);
  browser_->setVisible(output == static_cast<int>(TOutputKind::HTML));
  const bool external = htmlStyle_->currentIndex() == static_cast<int>(TStyleKind::External);
  styleUrlLabel_->setVisible(external);
  styleUrl_->setVisible(external);
  // A page takes only its own room: the dialog does not keep space for the
  // tallest of the pages it could show.
  for (QStackedWidget* stack : {layoutPage_, outputPage_, buttonPage_}) {
    for (int i = 0; i < stack->count(); ++i) {
      const QSizePolicy::Policy policy = i == stack->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored;
      stack->widget(i)->setSizePolicy(policy, policy);
    }
    stack->adjustSize();
  }
  // Only a shown dialog is resized; during construction, the first show sizes it.
  if (isVisible()) adjustSize();
  // These follow the report rather than the list, and compare layout kinds by value: printer
  // highlighting is offered only to kinds below flPatch.
  printerStyle_->setEnabled(report_.LayoutKind < flPatch);
  ignoreUnimportant_->setEnabled(report_.LayoutKind != flStatistics);
  filter_->setVisible(report_.LayoutKind != flPatch && report_.LayoutKind != flStatistics);
}

bool TFCReportDlg::RunJob(const std::function<void()>& job) {
  try {
    // Exceptions that escape the report's own job handling are shown here and count as failure.
    return report_.RunJob(job);
  } catch (...) {
    ShowException(std::current_exception());
    return false;
  }
}

bool TFCReportDlg::ApplyPrinter(bool forPreview) {
  try {
    // On success, a preview also clears PreviewOnly, so a printer that works again replaces the
    // simulated page.
    report_.ApplyPrinterSettings();
    if (forPreview) report_.PreviewOnly = false;
    return true;
  } catch (const EPrinterError&) {
    // A printer error fails only a real print; a preview sets PreviewOnly and goes on. Any other
    // error fails both.
    if (!forPreview) {
      ShowException(std::current_exception());
      return false;
    }
    report_.PreviewOnly = true;
    return true;
  } catch (...) {
    ShowException(std::current_exception());
    return false;
  }
}

void TFCReportDlg::PageSetup() {
  try {
    // The result is not needed here, since the page setup dialog writes into the report itself on
    // OK.
    RunPageSetup(report_, this);
  } catch (...) {
    ShowException(std::current_exception());
  }
}

void TFCReportDlg::Preview() {
  if (!ApplyPrinter(true)) return;
  // Pages are prepared and counted as one report job, so the preview opens with its page count; a
  // failed job has already been shown.
  if (!RunJob([this] {
        report_.Prepare();
        report_.CountPages();
      })) {
    return;
  }
  bool print = false;
  try {
    print = RunPrintPreview(report_, this);
  } catch (...) {
    ShowException(std::current_exception());
    return;
  }
  // A print request from the preview takes the full print path, which applies the printer again
  // without the preview fallback.
  if (print) Print();
}

void TFCReportDlg::Print() {
  TReportPrinter* printer = ReportPrinter();
  // Printing needs the Qt-backed printer that InstallReportDialog installs; any other printer, or
  // none, ends here with an error.
  auto* qtPrinter = dynamic_cast<TQtReportPrinter*>(printer);
  if (qtPrinter == nullptr) {
    ShowException(std::make_exception_ptr(EReportError("Printing is not available")));
    return;
  }
  {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool applied = ApplyPrinter(false);
    // The cursor is restored before the early return, so a failure does not leave the hourglass
    // up.
    QApplication::restoreOverrideCursor();
    if (!applied) return;
  }
  // ApplyPrinter(false) does not clear the flag, so it is cleared here to lay out pages for the
  // real printer rather than a simulated page left by a preview.
  report_.PreviewOnly = false;
  if (!RunJob([this] {
        report_.Prepare();
        report_.CountPages();
      })) {
    return;
  }
  const int count = report_.PageCount();
  // The print dialog is made once and kept, so its choices persist between prints from this
  // dialog.
  if (!printDialog_) {
    printDialog_ = std::make_unique<QPrintDialog>(&qtPrinter->Printer(), this);
    printDialog_->setOption(QAbstractPrintDialog::PrintPageRange, true);
  }
  // An unknown count (beyond the pages counted) leaves the range open.
  printDialog_->setMinMax(1, count > 0 ? count : 1);
  // The previous range is cleared each time, so every print first offers all pages.
  qtPrinter->Printer().setFromTo(0, 0);
  qtPrinter->Printer().setPrintRange(QPrinter::AllPages);
  const bool confirmed = printChooser_ ? printChooser_(*printDialog_) : printDialog_->exec() == QDialog::Accepted;
  if (!confirmed) return;
  QPrinter& device = qtPrinter->Printer();
  // E.g. with 3 copies chosen, the device is set to 1 and PrintPages receives 3, so the device
  // does not repeat them; a count below 1 becomes 1.
  const int copies = std::max(1, device.copyCount());
  device.setCopyCount(1);
  try {
    // The confirmed print dialog may change the printer, so its settings are read back and the
    // pages prepared again before the range is worked out.
    report_.ReadPrinterSettings();
  } catch (...) {
    ShowException(std::current_exception());
    return;
  }
  if (!RunJob([this] { report_.Prepare(); })) return;
  int first = 1;
  int last = report_.PageCount();
  // A range is used only when one was picked with a positive start; e.g. pages 2 to 5 print 2..5,
  // otherwise 1..PageCount.
  if (device.printRange() == QPrinter::PageRange && device.fromPage() > 0) {
    first = device.fromPage();
    last = device.toPage();
  }
  // A report with no pages gives last 0 < first 1, and nothing is printed.
  if (last < first) return;
  // The spooling dialog stays open for the whole job and is finished whether or not the job
  // succeeded.
  TSpoolingDlg spooling(*qtPrinter);
  spooling.Open();
  const bool printed = RunJob([this, first, last, copies] { report_.PrintPages(first, last, true, copies); });
  spooling.Finish();
  // Only a successful print closes the report dialog.
  if (printed) accept();
}

void TFCReportDlg::SaveAs() {
  const TReportSaveProposal proposal = ReportSaveProposal(report_);
  QString name;
  // A chooser set through SetSaveChooser takes precedence; otherwise a save file dialog starts
  // from the proposal.
  if (saveChooser_) {
    name = saveChooser_(proposal);
  } else {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(proposal.Filters);
    dialog.selectNameFilter(proposal.SelectedFilter);
    dialog.setDefaultSuffix(proposal.DefaultSuffix);
    dialog.selectFile(proposal.FileName);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) name = dialog.selectedFiles().front();
  }
  if (name.isEmpty()) return;
  // toStdString gives UTF-8, so a non-ASCII name reaches SaveToFile as UTF-8 bytes.
  const std::string fileName = name.toStdString();
  if (RunJob([this, fileName] { report_.SaveToFile(fileName); })) accept();
}

void TFCReportDlg::CopyToClipboard() {
  // The dialog closes only when the copy succeeded; a failure leaves it open.
  if (RunJob([this] { report_.CopyToClipboard(); })) accept();
}

void TFCReportDlg::ViewInBrowser() {
  try {
    // Unlike the other outputs, this is not run as a report job, and the dialog stays open
    // afterwards.
    report_.ViewInBrowser();
  } catch (...) {
    ShowException(std::current_exception());
  }
}

void InstallReportDialog() {
  // A second call returns at once, so the printer and handlers are installed once per process.
  static bool installed = false;
  if (installed) return;
  installed = true;
  gPrinter = std::make_unique<TQtReportPrinter>();
  SetReportPrinter(gPrinter.get());
  InstallPrintHandler();
  // The printer goes with the application, before Qt's printing support.
  qAddPostRoutine([] {
    SetReportPrinter(nullptr);
    gPrinter.reset();
  });
  // Each request runs a new modal dialog over the active window, and a non-empty selection enables
  // Just Selection.
  TFileComparisonReport::SetReportDialog([](TFileComparisonReport& report) {
    TFCReportDlg dialog(report, !report.Selection.empty(), QApplication::activeWindow());
    dialog.exec();
  });
}

}  // namespace xr
