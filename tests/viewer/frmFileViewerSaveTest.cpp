// The window's saving on Qt's offscreen platform: the prompt when the window
// closes with edits, Save and its enabling, and the Save As dialog with its
// panel. The dialogs are the real ones, answered by clicking their buttons.
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "compare/textFileComp.h"
#include "entries/entFactory.h"
#include "platform/xrExceptions.h"
#include "rules/ruleManager.h"
#include "settings/xrPreferences.h"
#include "settings/xrSettings.h"
#include "viewer/dlgSaveFiles.h"
#include "viewer/frmFileViewer.h"
#include "viewer/uiCompareView.h"
#include "xrQtTestRunner.h"

namespace xr::test {
namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs fn on the next modal dialog of type T once it shows (from inside its
// event loop); records whether it came. It looks for as long as it lives: a
// busy machine may take many seconds to show a dialog, and a dialog left
// open would hang the test. Its timer goes with it, so nothing fires after.
template <class T>
class TWhenModal {
 public:
  explicit TWhenModal(std::function<void(T&)> fn) : fn_(std::move(fn)) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible()) return;
      timer_.stop();
      came_ = true;
      fn_(*dialog);
    });
    timer_.start();
  }
  bool Came() const { return came_; }

 private:
  std::function<void(T&)> fn_;
  QTimer timer_;
  bool came_ = false;
};

QPushButton* ButtonNamed(QWidget& dialog, const QString& text) {
  for (QPushButton* button : dialog.findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

}  // namespace

class FileViewerSaveTest : public QObject {
  Q_OBJECT

 private:
  std::string folder_;
  std::unique_ptr<TRulesManager> rules_;

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::unique_ptr<TFileViewerForm> Open(const std::string& left, const std::string& right) {
    auto window = std::make_unique<TFileViewerForm>(*rules_);
    window->resize(900, 568);
    window->OpenPaths(left, right, false, nullptr);
    window->show();
    if (!QTest::qWaitFor([&] { return !window->Running() && !window->ResultText().isEmpty(); }, 20000)) return {};
    return window;
  }
  static void Edit(TFileViewerForm& window, TSide side, const std::u16string& text) {
    TFileComparison& model = window.Model();
    model.ReplaceText(0, side, text, eaReplaceText, model.NextGroup(), side);
    window.UpdateCommands();
  }

 private slots:
  void init() {
    std::string pattern = (fs::temp_directory_path() / "xr-save-XXXXXX").string();
    QVERIFY(mkdtemp(pattern.data()) != nullptr);
    folder_ = pattern;
    Preferences().SetDefaults();
    SettingsStore().DeleteKey("\\FileViewer");
    rules_ = std::make_unique<TRulesManager>();
    rules_->LoadFromFile(std::string());
  }
  void cleanup() {
    rules_.reset();
    EntryFactory().ClearRoots();
    SetEntryFactory(nullptr);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Closing with an edit asks; Cancel keeps the window and its edits,
  // "Discard All" closes and writes nothing.
  void closePromptCancelThenDiscardAll() {
    const std::string left = Write("a.txt", "one\ntwo\n");
    auto window = Open(left, Write("b.txt", "one\n2\n"));
    QVERIFY(window);
    Edit(*window, TSide::Left, u"ONE");
    QVERIFY(window->Command(TViewerCommand::Save)->isEnabled());

    bool leftEnabled = false, rightEnabled = true, discardAllShown = false;
    TWhenModal<TSaveFilesDialog> cancel([&](TSaveFilesDialog& dialog) {
      leftEnabled = dialog.Group(TSide::Left)->isEnabled();
      rightEnabled = dialog.Group(TSide::Right)->isEnabled();
      discardAllShown = dialog.DiscardAllButton() != nullptr && dialog.DiscardAllButton()->isVisible();
      dialog.reject();
    });
    QVERIFY(!window->close());
    QVERIFY(cancel.Came());
    QVERIFY(leftEnabled);
    QVERIFY(!rightEnabled);
    QVERIFY(discardAllShown);
    QVERIFY(!window->Closed());
    QVERIFY(window->Model().IsModified(TSideMask::Left));

    TWhenModal<TSaveFilesDialog> discard(
        [](TSaveFilesDialog& dialog) { QTest::mouseClick(dialog.DiscardAllButton(), Qt::LeftButton); });
    QVERIFY(window->close());
    QVERIFY(discard.Came());
    QVERIFY(window->Closed());
    QCOMPARE(Read(left), std::string("one\ntwo\n"));
    QCOMPARE(fs::directory_iterator(folder_) == fs::directory_iterator(), false);
    int files = 0;
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(folder_)) ++files;
    QCOMPARE(files, 2);
  }

  // OK with the side's choice "Save changes" writes it, and the window closes.
  void closePromptSavesTheEditedSide() {
    const std::string left = Write("a.txt", "one\ntwo\n");
    auto window = Open(left, Write("b.txt", "one\n2\n"));
    QVERIFY(window);
    Edit(*window, TSide::Left, u"ONE");
    bool preselected = false;
    TWhenModal<TSaveFilesDialog> ok([&](TSaveFilesDialog& dialog) {
      for (QRadioButton* item : dialog.Group(TSide::Left)->findChildren<QRadioButton*>())
        if (item->text() == "Save changes") preselected = item->isChecked();
      QTest::mouseClick(ButtonNamed(dialog, "&OK") != nullptr ? ButtonNamed(dialog, "&OK") : ButtonNamed(dialog, "OK"),
                        Qt::LeftButton);
    });
    QVERIFY(window->close());
    QVERIFY(ok.Came());
    QVERIFY(preselected);
    QCOMPARE(Read(left), std::string("ONE\ntwo\n"));
  }

  // Save writes the active side and reads the comparison again: the side is
  // no longer modified and shows the file.
  void saveWritesAndReloads() {
    const std::string left = Write("a.txt", "one\ntwo\n");
    auto window = Open(left, Write("b.txt", "one\n2\n"));
    QVERIFY(window);
    QVERIFY(!window->Command(TViewerCommand::Save)->isEnabled());
    Edit(*window, TSide::Left, u"ONE");
    window->Command(TViewerCommand::Save)->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !window->Running() && !window->ResultText().isEmpty(); }, 20000));
    QCOMPARE(Read(left), std::string("ONE\ntwo\n"));
    QVERIFY(!window->Model().IsModified(TSideMask::Both));
    QCOMPARE(window->Model().LineText(0, TSide::Left), std::u16string(u"ONE"));
    QVERIFY(!window->Command(TViewerCommand::Save)->isEnabled());
  }

  // Each pane's "Save File" is enabled for its own edited side and saves it.
  void saveFileButtonSavesItsSide() {
    const std::string right = Write("b.txt", "one\n2\n");
    auto window = Open(Write("a.txt", "one\ntwo\n"), right);
    QVERIFY(window);
    QToolButton* leftButton = window->findChild<QToolButton*>("LeftSaveFile");
    QToolButton* rightButton = window->findChild<QToolButton*>("RightSaveFile");
    QVERIFY(leftButton != nullptr && rightButton != nullptr);
    QVERIFY(!rightButton->isEnabled());
    Edit(*window, TSide::Right, u"UNO");
    QVERIFY(rightButton->isEnabled());
    QVERIFY(!leftButton->isEnabled());
    rightButton->click();
    QVERIFY(QTest::qWaitFor([&] { return !window->Running() && !window->ResultText().isEmpty(); }, 20000));
    QCOMPARE(Read(right), std::string("UNO\n2\n"));
    QVERIFY(!rightButton->isEnabled());
  }

  // Save As: the panel offers the line ends and code pages and starts from
  // the side's file; the chosen file and format are what is written, and
  // the side shows the new file afterwards.
  void saveAsPanel() {
    const std::string left = Write("a.txt", "one\r\ntwo\r\n");
    auto window = Open(left, Write("b.txt", "one\r\n2\r\n"));
    QVERIFY(window);
    Edit(*window, TSide::Left, u"ONE");
    const std::string chosen = folder_ + "/saved-as.txt";
    QString title;
    QStringList formats;
    int format = -1;
    QString encoding;
    QStringList filters;
    QString startName;
    TWhenModal<TSaveAsDialog> saveAs([&](TSaveAsDialog& dialog) {
      title = dialog.windowTitle();
      for (int i = 0; i < dialog.FormatBox()->count(); ++i) formats << dialog.FormatBox()->itemText(i);
      format = dialog.FormatBox()->currentIndex();
      encoding = dialog.EncodingBox()->currentText();
      filters = dialog.nameFilters();
      startName = dialog.selectedFiles().value(0);
      dialog.FormatBox()->setCurrentIndex(2);  // Unix
      dialog.selectFile(QString::fromStdString(chosen));
      static_cast<QDialog&>(dialog).accept();  // as its Save button does
    });
    window->Command(TViewerCommand::SaveAs)->trigger();
    QVERIFY(saveAs.Came());
    QCOMPARE(title, QString("Save Left Side As"));
    QCOMPARE(formats, QStringList({"No change", "Windows/DOS", "Unix", "Macintosh"}));
    QCOMPARE(format, 1);  // the file's CR LF
    QVERIFY2(!encoding.isEmpty(), qPrintable(encoding));
    // The side's own file, in its own letter case.
    QCOMPARE(startName, QString::fromStdString(left));
    QCOMPARE(filters, QStringList({"TXT files (*.txt)", "All files (*)"}));
    QVERIFY(QTest::qWaitFor([&] { return !window->Running() && !window->ResultText().isEmpty(); }, 20000));
    QCOMPARE(Read(chosen), std::string("ONE\ntwo\n"));
    QCOMPARE(Read(left), std::string("one\r\ntwo\r\n"));
    QCOMPARE(window->Entry(1)->GetFullName(), chosen);
    QVERIFY(!window->Model().IsModified(TSideMask::Both));
  }

  // The save dialog's panel sits below (2) or right of (4) the dialog's own
  // controls; nothing else.
  void saveDialogKinds() {
    TXRSaveDialog below(nullptr, 2);
    TXRSaveDialog right(nullptr, 4);
    QVERIFY(below.Panel() != nullptr && right.Panel() != nullptr);
    try {
      TXRSaveDialog wrong(nullptr, 3);
      QFAIL("kind 3 was taken");
    } catch (const EXRException& e) {
      QCOMPARE(std::string(e.what()), std::string("Invalid property value"));
    }
  }
};

}  // namespace xr::test

int main(int argc, char** argv) {
  return xr::test::RunQtTests(argc, argv, {[]() -> QObject* { return new xr::test::FileViewerSaveTest; }},
                              xr::test::WithQtPlatform);
}

#include "frmFileViewerSaveTest.moc"
