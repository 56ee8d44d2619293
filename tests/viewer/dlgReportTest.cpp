// The report dialog, print preview and page setup, driven as a person would:
// clicks and keys on their controls. The dialog's file and clipboard outputs
// are compared with the golden files the report's own tests (and so xrdiff)
// produce for the same comparisons and settings.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <climits>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "compare/textFileComp.h"
#include "entries/entFactory.h"
#include "platform/xrStream.h"
#include "platform/xrUi.h"
#include "reports/rptFileDiff.h"
#include "reports/rptPrint.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleManager.h"
#include "settings/xrSettings.h"
#include "viewer/dlgPageSetup.h"
#include "viewer/dlgReport.h"
#include "viewer/dlgSpooling.h"
#include "viewer/frmPrintPreview.h"
#include "viewer/uiReportPrinter.h"
#include "xrQtTestRunner.h"

namespace xr::test {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a missing file gives an empty string, which the golden checks
// treat as a failure.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Truncates first, so a file written again holds only the new bytes.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Loads the default rule set from memory and assigns to a free-form rules object the rules
// matching forFile, or the set's first rules when none match; with nullptr nothing is assigned and
// the object keeps its defaults. Code page 65001 is UTF-8.
std::unique_ptr<TFreeForm1Rules> Rules(const char* forFile) {
  TMemoryStream stream(DefaultRulesBytes());
  TRulesManager manager;
  manager.LoadFromStream(stream);
  auto rules = std::make_unique<TFreeForm1Rules>();
  if (forFile != nullptr) {
    TRules* found = FindRulesForFile(manager, forFile);
    (found != nullptr ? *found : manager.Items(0)).AssignTo(*rules);
  }
  rules->CodePage = 65001;
  return rules;
}

// Questions and error boxes are recorded, not shown.
class TRecordingUi : public TUi {
 public:
  // Wraps the UI that was active: message boxes, errors and beeps stop here, while thread and
  // event calls go on to the wrapped one, so the dialogs still run.
  explicit TRecordingUi(TUi& inner) : inner_(inner) {}
  // Every question is recorded and answered OK, whatever buttons it offers.
  int MessageDlg(const std::string& text, TMsgDlgType, TMsgDlgButtons, const std::string&, int) override {
    Questions.push_back(text);
    return mrOk;
  }
  void ErrorBox(const std::string& text) override { Errors.push_back(text); }
  void Beep(int) override {}
  void RunOnUiThread(const std::function<void()>& fn) override { inner_.RunOnUiThread(fn); }
  void PostToUiThread(std::function<void()> fn) override { inner_.PostToUiThread(std::move(fn)); }
  void ProcessEvents() override { inner_.ProcessEvents(); }
  bool IsUiThread() const override { return inner_.IsUiThread(); }

  // Message texts in the order asked; page setup reads its refusal here.
  std::vector<std::string> Questions;
  // Error boxes in order; the tests expect this to stay empty and print its first entry when it
  // does not.
  std::vector<std::string> Errors;

 private:
  // The wrapped UI is owned by previousUi_ while this one is installed, and is put back in
  // cleanup.
  TUi& inner_;
};

// The report of the golden files: a fixed "Produced:" time, an external
// style sheet "report.css", one line of context.
class TGoldenReport : public TFileComparisonReport {
 public:
  // Sets every report option the golden files were produced with, so only what the dialog changes
  // can make the output differ.
  TGoldenReport() {
    StyleSheetFolder.clear();
    StyleKind = TStyleKind::External;
    StyleURL = "report.css";
    ContextLines = 1;
    OutputKind = TOutputKind::PlainText;
  }

 protected:
  // A fixed time in place of the clock, so outputs can be compared byte for byte.
  std::string ProducedNow() const override { return "01/02/24 10:20:30"; }
};

// One comparison: the names the report shows, the entries of the files on disk and the finished
// comparison model, kept for the reports that Attach feeds.
struct TCase {
  std::string LeftPath, RightPath;
  TEntryRef LeftEntry, RightEntry;
  std::unique_ptr<TFileComparison> Model;
};

// Each slot gets a fresh test folder and a recording UI from init; comparisons made by a test live
// in cases_ until cleanup.
class ReportDialogTest : public QObject {
  Q_OBJECT

 private:
  // Per-process folder under the system temp directory, emptied by init and removed by cleanup.
  fs::path folder_;
  // Owns every comparison made in a test, in the order reports list them; cleanup clears it.
  std::vector<std::unique_ptr<TCase>> cases_;
  std::unique_ptr<TUi> previousUi_;
  // Non-owning pointer to the recording UI installed by init, for reading its questions and
  // errors.
  TRecordingUi* ui_ = nullptr;

  // Writes into the test folder and sets a fixed modification time, so file times in the reports
  // never change from run to run.
  std::string Put(const std::string& name, const std::string& bytes) {
    const std::string path = folder_ / name;
    WriteBytes(path, bytes);
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(1700000000)));
    return path;
  }

  // The tag is the case's number, so case 3 writes l3.txt and r3.txt and no two cases share a
  // file. With no right text the right file is not written and its entry stays empty, a one-sided
  // comparison. Start's callback does nothing; Wait blocks until the model is done.
  void Compare(const std::string& leftName, const std::string& left, const std::optional<std::string>& right,
               const std::string& rightName, const TRules* rules) {
    auto& item = cases_.emplace_back(std::make_unique<TCase>());
    const std::string tag = std::to_string(cases_.size());
    item->LeftPath = leftName;
    item->LeftEntry = EntryFactory().FindEntry(Put("l" + tag + ".txt", left));
    if (right) {
      item->RightPath = rightName;
      item->RightEntry = EntryFactory().FindEntry(Put("r" + tag + ".txt", *right));
    }
    item->Model = std::make_unique<TFileComparison>(false);
    item->Model->Prepare(item->LeftEntry.get(), item->RightEntry.get(), rules);
    item->Model->Start([] {});
    item->Model->Wait();
  }

  // The seven comparisons of the golden files.
  void GoldenScenarios() {
    // The golden files list the comparisons in this order, since Attach adds them in the order of
    // cases_.
    const auto cpp = Rules("a.cpp");
    const auto plain = Rules(nullptr);
    // Same content under names differing only in case.
    Compare("same.c", "int a;\nint b;\n", "int a;\nint b;\n", "SAME.C", cpp.get());
    Compare("old/insert.c", "one();\ntwo();\nthree();\n", "one();\ntwo();\nnew1();\nnew2();\nthree();\n",
            "new/insert.c", cpp.get());
    Compare("old/delete.c", "keep();\ndrop();\nkeep2();\n", "keep();\nkeep2();\n", "new/delete.c", cpp.get());
    Compare("old/change.c", "int x = 1;\nint y = 2;\nint z = 3;\n", "int x = 1;\nint y = 20;\nint z = 3;\n",
            "new/change.c", cpp.get());
    Compare("old/unimportant.c", "int  a; // old note\nint b;\n", "int a; // new note\nint b;\n", "new/unimportant.c",
            cpp.get());
    // Only a left file.
    Compare("old/gone.c", "only();\nleft();\n", std::nullopt, "", cpp.get());
    // Tab, ampersand, angle brackets, a form feed, an escape sequence and a last line with no line
    // end, for the text and HTML escaping.
    Compare("old/controls.txt",
            "a\tb & <c>\nform\x0c"
            "feed\nesc\x1b[0m\nlast",
            "a\tB & <c>\nform\x0c"
            "feed\nesc\x1b[1m\nlast",
            "new/controls.txt", plain.get());
  }

  void Attach(TFileComparisonReport& report) {
    // The report calls AddComparisons when it builds itself; the lambda captures this, so the test
    // and cases_ must outlive the report.
    report.AddComparisons = [this](TFileComparisonReport& target) {
      for (auto& item : cases_) {
        auto header = std::make_unique<TFCComparisonHeader>();
        header->LeftPath = item->LeftPath;
        header->RightPath = item->RightPath;
        header->LeftEntry = item->LeftEntry;
        header->RightEntry = item->RightEntry;
        target.AddComparison(std::move(header), *item->Model);
      }
    };
  }

  // A comparison of lines lines, every seventh one changed.
  void LongComparison(int lines) {
    std::string left, right;
    for (int i = 1; i <= lines; ++i) {
      const std::string line = "line " + std::to_string(i) + " of the long comparison\n";
      left += line;
      right += i % 7 == 0 ? "changed " + line : line;
    }
    const auto plain = Rules(nullptr);
    Compare("long-left.txt", left, right, "long-right.txt", plain.get());
  }

  // Home goes to item 0 and each Down moves one item on, so item 4 takes four presses; the final
  // check fails the test if the combo did not land there.
  static void Choose(QComboBox* combo, int index) {
    // A closed list moves with the arrow keys, as the keyboard moves it.
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < index; ++i) QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentIndex(), index);
  }
  // Checks that the button can be clicked first, so pressing a hidden or disabled control fails
  // the test instead of doing nothing; the press lands 6 pixels in from the left edge, half way
  // down.
  static void Click(QAbstractButton* button) {
    QVERIFY(button->isVisible());
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
  }
  // Clicks only when the state differs, and then checks the state was reached.
  static void SetChecked(QAbstractButton* button, bool on) {
    if (button->isChecked() != on) Click(button);
    QCOMPARE(button->isChecked(), on);
  }

 private slots:
  // A fixed time zone, so times printed from the fixed file times match the golden files on any
  // machine.
  void initTestCase() {
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    InstallReportDialog();
  }
  void init() {
    // One folder per process, emptied first in case an earlier run left files.
    folder_ = fs::temp_directory_path() / ("xr-report-dialog-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // The recording UI wraps the current one; SetUi hands back the old one, kept until cleanup.
    auto ui = std::make_unique<TRecordingUi>(Ui());
    ui_ = ui.get();
    previousUi_ = SetUi(std::move(ui));
  }
  void cleanup() {
    // The comparisons are dropped before the old UI is put back; putting it back returns the
    // recording UI, which is then destroyed, so ui_ must not be used until the next init.
    cases_.clear();
    SetUi(std::move(previousUi_));
    fs::remove_all(folder_);
  }

  // Every layout through the dialog's "Save As..." gives the golden file's
  // bytes; plain text also through "Copy to Clipboard".
  void fileOutputsAreTheGoldenFiles() {
    GoldenScenarios();
    // LayoutItem is the layout combo's index, Option a patch style or statistics option, Html
    // whether an HTML golden file exists.
    struct TVariant {
      const char* Name;
      int LayoutItem;
      bool LineNumbers;
      int Option;  // patch style or statistics option
      bool Html;
    };
    const TVariant variants[] = {
        {"overunder", 0, true, 0, true},
        {"sbs", 1, true, 0, true},
        {"sbs_nonumbers", 1, false, 0, false},
        {"composite", 2, true, 0, true},
        {"patch_normal", 3, true, fpsNormal, false},
        {"patch_context", 3, true, fpsContext, false},
        {"patch_unified", 3, true, fpsUnified, true},
        {"patch_classic", 3, true, fpsClassic, false},
        {"stats", 4, true, fsoDescriptive, true},
        {"stats_csv", 4, true, fsoCSV, true},
        {"xml", 5, true, 0, true},
    };
    // Golden file names are this prefix, the variant's name and .txt or .htm.
    const std::string golden = std::string(XR_SOURCE_DIR) + "/tests/reports/golden/fc_";
    for (const TVariant& variant : variants) {
      for (const bool html : {false, true}) {
        // Variants without an HTML golden file run only as text.
        if (html && !variant.Html) continue;
        const QString tag = QString("%1 %2").arg(variant.Name, html ? "html" : "text");
        TGoldenReport report;
        Attach(report);
        // A new report and dialog for each run, so one variant's choices never carry into the
        // next.
        TFCReportDlg dialog(report, false);
        const std::string out = folder_ / "saved.out";
        QString proposed;
        // Replaces the save dialog: records the file name proposed and answers with the output
        // path.
        dialog.SetSaveChooser([&](const TReportSaveProposal& proposal) {
          proposed = proposal.FileName;
          return QString::fromStdString(out);
        });
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Choose(dialog.LayoutList(), variant.LayoutItem);
        // Line numbers are only a choice of the side-by-side layout.
        if (variant.LayoutItem == 1) SetChecked(dialog.LineNumbers(), variant.LineNumbers);
        if (variant.LayoutItem == 3) Click(dialog.PatchStyleButton(variant.Option));
        if (variant.LayoutItem == 4) Click(dialog.StatsButton(variant.Option));
        // Output button 1 is HTML and 2 plain text; 0, used in enablingRules, is the printer.
        Click(dialog.OutputButton(html ? 1 : 2));
        if (html) {
          // HTML opens on style item 2 with TGoldenReport's URL, the external sheet.
          QCOMPARE(dialog.HtmlStyleList()->currentIndex(), 2);
          QCOMPARE(dialog.StyleUrlEdit()->text(), QString("report.css"));
        }
        // A successful save closes the dialog as accepted.
        Click(dialog.SaveAsButton());
        QVERIFY2(ui_->Errors.empty(), ui_->Errors.empty() ? "" : ui_->Errors.front().c_str());
        QVERIFY2(dialog.result() == QDialog::Accepted, qPrintable(tag));
        const std::string expected = ReadBytes(golden + variant.Name + (html ? ".htm" : ".txt"));
        QVERIFY2(!expected.empty(), qPrintable(tag));
        QVERIFY2(ReadBytes(out) == expected, qPrintable(tag + " differs from its golden file"));
        // The proposed name follows output and layout: HTML wins over the rest, then XML, then CSV
        // statistics, and anything else is text.
        QCOMPARE(proposed, QString(html                                                  ? "Report.html"
                                   : variant.LayoutItem == 5                             ? "Report.xml"
                                   : variant.LayoutItem == 4 && variant.Option == fsoCSV ? "Report.csv"
                                                                                         : "Report.txt"));
      }
    }

    // The clipboard gets the same text.
    for (const char* name : {"sbs", "stats_csv"}) {
      // The clipboard text must equal the text golden file exactly.
      TGoldenReport report;
      Attach(report);
      TFCReportDlg dialog(report, false);
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog));
      Choose(dialog.LayoutList(), std::string(name) == "sbs" ? 1 : 4);
      if (std::string(name) == "stats_csv") Click(dialog.StatsButton(fsoCSV));
      Click(dialog.OutputButton(2));
      // Emptied first, so text left by an earlier copy cannot pass.
      QApplication::clipboard()->clear();
      Click(dialog.ClipboardButton());
      QVERIFY(ui_->Errors.empty());
      QCOMPARE(dialog.result(), int(QDialog::Accepted));
      const QString expected = QString::fromStdString(ReadBytes(golden + name + ".txt"));
      QCOMPARE(QApplication::clipboard()->text(), expected);
    }
  }

  // What shows and what is enabled follows the layout and the output.
  void enablingRules() {
    GoldenScenarios();
    TGoldenReport report;
    Attach(report);
    // Printer output and a differences filter, so the dialog opens with the print button and
    // filter item 1.
    report.OutputKind = TOutputKind::Printer;
    report.SetFilter(kFilterDifferences);
    TFCReportDlg dialog(report, false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The report has no selection, so "Just Selection" is disabled.
    QVERIFY(!dialog.JustSelection()->isEnabled());
    QCOMPARE(dialog.FilterList()->currentIndex(), 1);
    QCOMPARE(dialog.FilterList()->count(), 4);
    QVERIFY(dialog.PrintButton()->isVisible());
    QVERIFY(!dialog.SaveAsButton()->isVisible());
    QCOMPARE(dialog.PrinterStyleList()->currentText(), QString("Use color"));

    // Statistics: "Ignore Unimportant" disabled, no filter, a meta report
    // of its own.
    report.Prepare();
    // Prepare gives the report a meta report; choosing statistics drops it.
    QVERIFY(report.MetaReport != nullptr);
    Choose(dialog.LayoutList(), 4);
    QVERIFY(report.MetaReport == nullptr);
    QVERIFY(!dialog.IgnoreUnimportant()->isEnabled());
    QVERIFY(!dialog.FilterList()->isVisible());
    QVERIFY(dialog.StatsButton(fsoDescriptive)->isVisible());
    QVERIFY(!dialog.PrinterStyleList()->isEnabled());
    // Patch: the filter hidden, "Ignore Unimportant" back.
    Choose(dialog.LayoutList(), 3);
    QVERIFY(!dialog.FilterList()->isVisible());
    QVERIFY(dialog.IgnoreUnimportant()->isEnabled());
    QVERIFY(dialog.PatchStyleButton(fpsUnified)->isVisible());
    // The layout choice goes into the report at once, as LayoutKind.
    QCOMPARE(report.LayoutKind, std::uint8_t(flPatch));
    Choose(dialog.LayoutList(), 1);
    QVERIFY(dialog.FilterList()->isVisible());
    QVERIFY(dialog.PrinterStyleList()->isEnabled());
    SetChecked(dialog.LineNumbers(), false);
    // Turning off line numbers switches the layout kind rather than setting a separate flag.
    QCOMPARE(report.LayoutKind, std::uint8_t(flSideBySideNoNumbers));

    // HTML: "View in Browser", and the URL only for the external sheet.
    Click(dialog.OutputButton(1));
    QVERIFY(report.OutputKind == TOutputKind::HTML);
    QVERIFY(dialog.BrowserButton()->isVisible());
    QVERIFY(dialog.SaveAsButton()->isVisible());
    // Style item 0 is colour; only item 2, the external sheet, shows the URL and its label.
    Choose(dialog.HtmlStyleList(), 0);
    QVERIFY(!dialog.StyleUrlEdit()->isVisible());
    QVERIFY(report.StyleKind == TStyleKind::Color);
    Choose(dialog.HtmlStyleList(), 2);
    QVERIFY(dialog.StyleUrlEdit()->isVisible());
    QVERIFY(dialog.StyleUrlLabel()->isVisible());
    // Back to plain text: the browser button hides and the style chosen for HTML stays.
    Click(dialog.OutputButton(2));
    QVERIFY(!dialog.BrowserButton()->isVisible());
    QVERIFY2(report.StyleKind == TStyleKind::External, "plain text leaves the style alone");
    Click(dialog.OutputButton(0));
    // On printer output, printer style item 1 sets the report's style to monochrome.
    Choose(dialog.PrinterStyleList(), 1);
    QVERIFY(report.StyleKind == TStyleKind::Monochrome);
    Click(dialog.WrapButton(1));
    QVERIFY(report.WrapMode == TWrapMode::WrapWords);

    // Typing the title changes the report's.
    dialog.TitleEdit()->selectAll();
    // Selected first so the typed text replaces the old title; each key updates the report.
    QTest::keyClicks(dialog.TitleEdit(), "Mine");
    QCOMPARE(report.Title, std::u16string(u"Mine"));

    // "Save As..." for CSV statistics proposes "Report.csv" with the CSV
    // filter chosen.
    report.OutputKind = TOutputKind::PlainText;
    // Set directly on the report: ReportSaveProposal works from the report's settings alone,
    // without the dialog.
    report.LayoutKind = flStatistics;
    report.StatsOption = fsoCSV;
    const TReportSaveProposal csv = ReportSaveProposal(report);
    QCOMPARE(csv.FileName, QString("Report.csv"));
    QCOMPARE(csv.SelectedFilter, QString("CSV files (*.csv)"));
    QCOMPARE(csv.DefaultSuffix, QString("csv"));
    // Three filters are offered, with the CSV one chosen and csv as the default suffix.
    QCOMPARE(csv.Filters.size(), 3);
  }

  // A custom filter is the fifth item, shown by its text, and selection
  // enables "Just Selection".
  void customFilterAndSelection() {
    GoldenScenarios();
    TGoldenReport report;
    Attach(report);
    // A combination not among the four fixed filters, so the combo gets a fifth item showing its
    // text.
    report.SetFilter(fcLeftOnly | fcRightOnly);
    // A selection, so "Just Selection" is enabled.
    report.Selection = {{0, 1}};
    TFCReportDlg dialog(report, true);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.FilterList()->count(), 5);
    QCOMPARE(dialog.FilterList()->currentIndex(), 4);
    QCOMPARE(dialog.FilterList()->currentText(), QString::fromStdU16String(FilterText(fcLeftOnly | fcRightOnly)));
    QVERIFY(dialog.JustSelection()->isEnabled());
    // Item 0 sets all lines; item 4 brings the combination back.
    Choose(dialog.FilterList(), 0);
    QCOMPARE(report.Filter(), kFilterAllLines);
    Choose(dialog.FilterList(), 4);
    QCOMPARE(report.Filter(), std::uint16_t(fcLeftOnly | fcRightOnly));
    SetChecked(dialog.JustSelection(), true);
    QVERIFY(report.JustSelection());
  }

  // Printing from the dialog goes to a PDF (no printer here): the pages
  // chosen, and the dialog closes.
  void printingWritesThePagesChosen() {
    LongComparison(400);
    TGoldenReport report;
    Attach(report);
    report.OutputKind = TOutputKind::Printer;
    // The shared report printer; its output goes to a PDF in the test folder.
    auto* printer = dynamic_cast<TQtReportPrinter*>(ReportPrinter());
    QVERIFY(printer != nullptr);
    const std::string pdf = folder_ / "printed.pdf";
    printer->SetOutputFile(pdf);
    TFCReportDlg dialog(report, false);
    int offered = 0;
    int counted = 0;
    // Replaces the print dialog: records the highest page it offers and the report's page count,
    // picks pages 2 to 3 and answers as if OK were pressed.
    dialog.SetPrintChooser([&](QPrintDialog& chooser) {
      offered = chooser.maxPage();
      counted = report.PageCount();
      chooser.printer()->setPrintRange(QPrinter::PageRange);
      chooser.printer()->setFromTo(2, 3);
      return true;
    });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    Click(dialog.PrintButton());
    QVERIFY2(ui_->Errors.empty(), ui_->Errors.empty() ? "" : ui_->Errors.front().c_str());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // More than three pages, so 2 to 3 is a real range, and the dialog offers exactly the report's
    // count.
    QVERIFY(offered > 3);
    QCOMPARE(offered, counted);
    const std::string bytes = ReadBytes(pdf);
    // PDF files begin with "%PDF".
    QVERIFY(bytes.rfind("%PDF", 0) == 0);
    // Two pages: the PDF's page tree says so.
    QVERIFY(bytes.find("/Count 2") != std::string::npos);
    // The printer is shared with later tests, so its output file is cleared.
    printer->SetOutputFile("");
  }

  // Margins that leave no room are refused with a message; sensible ones
  // are taken.
  void pageSetupRefusesMarginsWithoutRoom() {
    TGoldenReport report;
    report.OutputKind = TOutputKind::Printer;
    TPageSetupDlg dialog(report);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Margins open at 0.50.
    QCOMPARE(dialog.Margin(0)->text(), QString("0.50"));
    const QRect before = dialog.Sketch()->MarginShape();
    // Margin 0 is the left margin and 1 the right, as the later checks show; 4.5 each.
    for (int i : {0, 1}) {
      dialog.Margin(i)->selectAll();
      QTest::keyClicks(dialog.Margin(i), "4.5");
    }
    // The sketch redraws as the margins are typed.
    QVERIFY(dialog.Sketch()->MarginShape() != before);
    QPushButton* ok = nullptr;
    // OK is found by its caption among the dialog's push buttons.
    for (auto* button : dialog.findChildren<QPushButton*>())
      if (button->text() == "OK") ok = button;
    QVERIFY(ok != nullptr);
    Click(ok);
    // One message; the dialog stays open and the report keeps its old left margin.
    QCOMPARE(ui_->Questions.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(ui_->Questions[0]),
             QString("The margins leave no room for the report on the page."));
    QVERIFY(dialog.isVisible());
    QCOMPARE(report.LeftMargin, 0.5);

    dialog.Margin(0)->selectAll();
    QTest::keyClicks(dialog.Margin(0), "1.25");
    dialog.Margin(1)->selectAll();
    QTest::keyClicks(dialog.Margin(1), "x");  // not a number: the margin stays
    // Landscape, so orientation 1 once accepted.
    Click(dialog.Landscape());
    Click(ok);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(report.LeftMargin, 1.25);
    // The right margin keeps 0.5, its text "x" being no number.
    QCOMPARE(report.RightMargin, 0.5);
    QCOMPARE(int(report.Orientation), 1);
    // Portrait again on the report and the shared printer, for later tests.
    report.Orientation = 0;
    report.ApplyPrinterSettings();
  }

  // Cancel puts the report's printer settings back on the printer.
  void pageSetupCancelRestoresThePrinter() {
    TGoldenReport report;
    report.OutputKind = TOutputKind::Printer;
    report.Orientation = 0;
    TPageSetupDlg dialog(report);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect portrait = dialog.Sketch()->PageShape();
    // Landscape reaches the printer at once, and the sketch's page turns, its width now the old
    // height.
    Click(dialog.Landscape());
    QCOMPARE(ReportPrinter()->Orientation(), 1);
    QCOMPARE(dialog.Sketch()->PageShape().width(), portrait.height());
    // Esc rejects, and the printer returns to the report's portrait.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(ReportPrinter()->Orientation(), 0);
    QCOMPARE(int(report.Orientation), 0);
  }

  // Zoom stays within its limits, the keys page, and "Last Page" of a
  // document whose count is unknown lays it out as a job that can be
  // cancelled.
  void previewPagesZoomsAndCountsOnAWorker() {
    // 6000 lines: with the margins below, enough pages to pass the page count's cap.
    LongComparison(6000);
    TGoldenReport report;
    Attach(report);
    report.OutputKind = TOutputKind::Printer;
    // A page holds a few rows, so the document passes the count's cap.
    report.TopMargin = 4.5;
    report.BottomMargin = 5.5;
    report.ApplyPrinterSettings();
    report.Prepare();
    report.CountPages();
    QCOMPARE(report.PageCount(), INT_MAX);

    TPreviewFrm preview(report);
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    QCOMPARE(preview.PageLabel()->text(), QString("Page 1 of ??"));
    QCOMPARE(preview.ZoomLabel()->text(), QString("  100%"));
    QVERIFY(preview.Action("Next Page")->isEnabled());
    QVERIFY(preview.Action("Last Page")->isEnabled());
    QVERIFY(!preview.Action("Prior Page")->isEnabled());
    // The page image size at 100%, the base for the zoom checks.
    const QSize full = preview.PageImage().size();

    // Twelve presses try to pass 200%, the top, and stop there with the image twice as wide.
    for (int i = 0; i < 12; ++i) preview.Action("Zoom In")->trigger();
    QCOMPARE(preview.Zoom(), 200);
    QCOMPARE(preview.ZoomLabel()->text(), QString("  200%"));
    QCOMPARE(preview.PageImage().width(), full.width() * 2);
    // One Ctrl+wheel notch back, a delta of -120, zooms out by 10 points.
    QWheelEvent wheelOut(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::ControlModifier,
                         Qt::NoScrollPhase, false);
    QApplication::sendEvent(preview.Canvas()->viewport(), &wheelOut);
    QCOMPARE(preview.Zoom(), 190);
    // Thirty presses stop at 20%, the bottom.
    for (int i = 0; i < 30; ++i) preview.Action("Zoom Out")->trigger();
    QCOMPARE(preview.Zoom(), 20);

    QTest::keyClick(preview.Canvas(), Qt::Key_PageDown);
    QTest::keyClick(preview.Canvas(), Qt::Key_PageDown);
    // Two PageDowns from page 1 reach page 3; Ctrl+Home below goes back to page 1.
    QCOMPARE(preview.Page(), 3);
    QCOMPARE(preview.PageLabel()->text(), QString("Page 3 of ??"));
    QTest::keyClick(preview.Canvas(), Qt::Key_PageUp);
    QCOMPARE(preview.Page(), 2);
    QTest::keyClick(preview.Canvas(), Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(preview.Page(), 1);

    // Cancelled at once: the count stays unknown, the page stays.
    bool sawCounting = false;
    // Runs once "Last Page" has started counting and processes events while it waits; it records
    // that counting was on and cancels it.
    QTimer::singleShot(0, &preview, [&] {
      sawCounting = preview.Counting();
      preview.CancelCounting();
    });
    // Returns only when the count ends, here by the cancel.
    preview.Action("Last Page")->trigger();
    QVERIFY(sawCounting);
    QCOMPARE(preview.Page(), 1);
    QCOMPARE(report.PageCount(), INT_MAX);
    QCOMPARE(preview.PageLabel()->text(), QString("Page 1 of ??"));

    // Left to run, the count becomes known and the last page shows.
    QTest::keyClick(preview.Canvas(), Qt::Key_End, Qt::ControlModifier);
    // Ctrl+End, like "Last Page", waited for the count, this time to its end.
    const int count = report.PageCount();
    // Somewhere above 500 pages and below the cap.
    QVERIFY(count > 500 && count < INT_MAX);
    QCOMPARE(preview.Page(), count);
    QCOMPARE(preview.PageLabel()->text(), QString("Page %1 of %1").arg(count));
    QVERIFY(!preview.Action("Next Page")->isEnabled());
    QVERIFY(preview.Action("Prior Page")->isEnabled());

    // "&Print" closes asking to print; Esc closes without.
    {
      // A second preview of the same report, now with a known count.
      TPreviewFrm asking(report);
      asking.show();
      QVERIFY(QTest::qWaitForWindowExposed(&asking));
      // Ctrl+P closes it and records that printing was asked for.
      QTest::keyClick(asking.Canvas(), Qt::Key_P, Qt::ControlModifier);
      QVERIFY(!asking.isVisible());
      QVERIFY(asking.PrintAsked());
    }
    // Esc closes without printing.
    QTest::keyClick(preview.Canvas(), Qt::Key_Escape);
    QVERIFY(!preview.isVisible());
    QVERIFY(!preview.PrintAsked());
    // Its position is kept for the next preview.
    TXRSettings& store = SettingsStore();
    store.OpenKey("\\Reports");
    // A missing value reads as empty, which fails the check.
    const std::string position = store.ValueExists("PreviewPos") ? store.ReadString("PreviewPos") : "";
    store.CloseKey();
    QVERIFY(!position.empty());
  }

  // The printing progress window: shown by its timer, dots that come and
  // go, Cancel aborts the job once, and it stays until the job is done.
  void spoolingDialogCancelsAndWaitsForTheEnd() {
    TQtReportPrinter printer;
    // A visible window, to check that the progress window disables the others while open.
    QWidget other;
    other.show();
    TSpoolingDlg spooling(printer);
    // Open disables other windows at once but shows the progress window only when its timer fires.
    spooling.Open();
    QVERIFY(!other.isEnabled());
    QVERIFY(!spooling.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(spooling.isVisible(), 2000);
    QCOMPARE(spooling.windowTitle(), QString("Printing"));
    // The message gains a dot at a time; two readings in order show it moving.
    QTRY_COMPARE_WITH_TIMEOUT(spooling.Message()->text(), QString("Sending report to printer."), 2000);
    QTRY_COMPARE_WITH_TIMEOUT(spooling.Message()->text(), QString("Sending report to printer.."), 2000);
    // Cancel aborts the printer's job and disables itself, so the job is aborted only once.
    QTest::mouseClick(spooling.CancelButton(), Qt::LeftButton);
    QVERIFY(printer.Aborted());
    QVERIFY(!spooling.CancelButton()->isEnabled());
    // Closing is refused while the job runs.
    QVERIFY(!spooling.close());
    QVERIFY(spooling.isVisible());
    // Finish hides it and enables the other windows again.
    spooling.Finish();
    QVERIFY(!spooling.isVisible());
    QVERIFY(other.isEnabled());
  }
};

}  // namespace
}  // namespace xr::test

int main(int argc, char** argv) {
  return xr::test::RunQtTests(argc, argv, {[]() -> QObject* { return new xr::test::ReportDialogTest; }},
                              xr::test::WithQtPlatform);
}

#include "dlgReportTest.moc"
