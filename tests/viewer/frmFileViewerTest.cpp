// The viewer window on Qt's offscreen platform: real files, the real model
// and its threads; questions the window asks through Ui() are answered by a
// script instead of a person.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "compare/textFileComp.h"
#include "entries/entFactory.h"
#include "entries/entStreams.h"
#include "platform/qt/xrQtPlatform.h"
#include "platform/qt/xrQtUi.h"
#include "platform/xrStream.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleManager.h"
#include "settings/xrPreferences.h"
#include "settings/xrSettings.h"
#include "tests/entries/entFifoEntry.h"
#include "text/textCodePages.h"
#include "uiScriptedUi.h"
#include "viewer/frmFileViewer.h"
#include "viewer/uiCompareView.h"
#include "viewer/viewManager.h"
#include "xrQtTestRunner.h"

namespace xr::test {
namespace {

namespace fs = std::filesystem;

std::string NumberedLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "int value" + std::to_string(i % 97) + " = " + std::to_string(i) + ";\n";
  return text;
}

// A FIFO holding text whose writing end stays open, so that a reader gets
// the text and then waits for more instead of meeting the end; Close lets
// the input end. Opened for reading and writing, so the open does not wait.
class TStalledFifo {
 public:
  TStalledFifo(const std::string& path, const std::string& text) {
    if (mkfifo(path.c_str(), 0600) != 0) return;
    fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ >= 0 && write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) Close();
  }
  ~TStalledFifo() { Close(); }
  TStalledFifo(const TStalledFifo&) = delete;
  TStalledFifo& operator=(const TStalledFifo&) = delete;
  bool Open() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace

class FileViewerWindowTest : public QObject {
  Q_OBJECT

 private:
  std::string folder_;
  std::unique_ptr<TRulesManager> rules_;

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::unique_ptr<TFileViewerForm> MakeWindow() {
    auto window = std::make_unique<TFileViewerForm>(*rules_);
    window->resize(800, 568);
    return window;
  }
  static bool WaitForEnd(TFileViewerForm& window, int ms = 20000) {
    return QTest::qWaitFor([&] { return !window.Running() && !window.ResultText().isEmpty(); }, ms);
  }

 private slots:
  void init() {
    std::string pattern = (fs::temp_directory_path() / "xr-window-XXXXXX").string();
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

  void identicalFilesShowExact() {
    const std::string text = NumberedLines(300);
    auto window = MakeWindow();
    window->OpenPaths(Write("a.cpp", text), Write("b.cpp", text), false, nullptr);
    QVERIFY(WaitForEnd(*window));
    QCOMPARE(window->ResultText(), QString("Exact"));
    QVERIFY(window->Complete());
    QVERIFY2(window->LoadTimeText().startsWith("Load time: "), qPrintable(window->LoadTimeText()));
    QCOMPARE(window->windowTitle(), QString("a.cpp  [XR Differ]"));
  }

  // A row whose lines differ only in unimportant text reads as the lists
  // paint it: "Exact" while such differences are ignored.
  void rowStatusFollowsTheIgnoreChoice() {
    auto window = MakeWindow();
    window->OpenPaths(Write("a.cpp", "int a;\nint b; // one\n"), Write("b.cpp", "int a;\nint b; // two\n"), false,
                      nullptr);
    window->show();
    QVERIFY(WaitForEnd(*window));
    TCompareView& view = window->View();
    QCOMPARE(view.RowCount(), 2);
    view.SetIgnoreUnimportant(true);
    view.GoToRow(1, false);
    QCOMPARE(window->RowStatusText(), QString("Exact"));
    view.SetIgnoreUnimportant(false);
    view.GoToRow(1, false);
    QCOMPARE(window->RowStatusText(), QString("Unimportant Differences"));
  }

  // Every command of the table sits in its menu with its default shortcut;
  // one that nothing carries yet is disabled and says so.
  void menusHoldEveryCommand() {
    auto window = MakeWindow();
    for (const TViewerCommandInfo& info : ViewerCommands()) {
      QAction* action = window->Command(info.Id);
      QVERIFY2(action != nullptr, info.Name);
      QVERIFY2(window->Menu(info.Menu)->actions().contains(action), info.Name);
      QCOMPARE(action->text(), QString(info.Caption));
      QCOMPARE(action->shortcut(), QKeySequence(info.Shortcut, QKeySequence::PortableText));
      QCOMPARE(action->isVisible(), !info.Hidden);
      if (!action->isEnabled() && !info.Hidden) QVERIFY2(!action->toolTip().isEmpty(), info.Name);
    }
    QCOMPARE(window->menuBar()->actions().size(), 6);
  }

  // The View menu's checks follow the view, and a preset chosen twice leaves
  // the lists as the first choice made them.
  void viewCommandsToggleAndShowTheirState() {
    auto window = MakeWindow();
    window->OpenPaths(Write("a.cpp", "one\ntwo\nthree\n"), Write("b.cpp", "one\n2\nthree\n"), false, nullptr);
    window->show();
    QVERIFY(WaitForEnd(*window));
    TCompareView& view = window->View();
    QCOMPARE(view.RowCount(), 3);
    window->Command(TViewerCommand::JustDifferences)->trigger();
    QCOMPARE(view.RowCount(), 1);
    QVERIFY(window->Command(TViewerCommand::JustDifferences)->isChecked());
    QVERIFY(!window->Command(TViewerCommand::ShowAll)->isChecked());
    window->Command(TViewerCommand::JustDifferences)->trigger();
    QCOMPARE(view.RowCount(), 1);
    QVERIFY(window->Command(TViewerCommand::JustDifferences)->isChecked());
    window->Command(TViewerCommand::ShowAll)->trigger();
    QCOMPARE(view.RowCount(), 3);

    QVERIFY(!window->OverUnder());
    window->Command(TViewerCommand::OverUnder)->trigger();
    QVERIFY(window->OverUnder());
    QCOMPARE(window->Splitter()->orientation(), Qt::Vertical);
    QVERIFY(!window->Command(TViewerCommand::SideBySide)->isChecked());

    const bool details = window->DetailsShown();
    window->Command(TViewerCommand::LineDetails)->trigger();
    QCOMPARE(window->DetailsShown(), !details);
    QCOMPARE(window->Command(TViewerCommand::LineDetails)->isChecked(), !details);
    window->Command(TViewerCommand::ShowWhitespace)->trigger();
    QVERIFY(window->ShowWhitespace());
  }

  // The side with the file gets three quarters of the width, the missing
  // path shows in red, and every row is the right side's alone.
  void missingLeftFile() {
    auto window = MakeWindow();
    const std::string missing = folder_ + "/nothing-here.cpp";
    window->OpenPaths(missing, Write("b.cpp", NumberedLines(40)), false, nullptr);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(WaitForEnd(*window));

    QLineEdit* header = window->Header(1);
    QCOMPARE(header->palette().color(QPalette::Text), QColor(Qt::red));
    QCOMPARE(window->Header(2)->palette().color(QPalette::Text), QApplication::palette().color(QPalette::Text));
    QVERIFY(header->text().endsWith("here.cpp") || header->toolTip() == QString::fromStdString(missing));

    QSplitter* splitter = window->Splitter();
    const int avail = splitter->width() - splitter->handleWidth();
    QVERIFY(avail > 200);
    QVERIFY2(std::abs(window->Pane(2)->width() - avail * 3 / 4) <= 2,
             qPrintable(QString("right pane %1 of %2").arg(window->Pane(2)->width()).arg(avail)));

    TFileComparison& model = window->Model();
    QCOMPARE(model.RowCount(), 40);
    for (int row = 0; row < model.RowCount(); ++row) {
      QVERIFY(model.IsMissing(row, TSide::Left));
      QVERIFY(!model.IsMissing(row, TSide::Right));
    }
  }

  void savedStateFlags_data() {
    QTest::addColumn<bool>("saveState");
    QTest::newRow("saved state on") << true;
    QTest::newRow("saved state off") << false;
  }
  void savedStateFlags() {
    QFETCH(bool, saveState);
    Preferences().FileViewer.SaveState = saveState;
    Preferences().FileViewer.StateFlags = 0x2 | 0x10000;
    Preferences().SaveFileViewer();
    auto window = MakeWindow();
    if (saveState) {
      QCOMPARE(window->View().Filter().Preset(), TFilterPreset::JustDifferences);
      QVERIFY(window->ShowWhitespace());
      // Read back as they were, side by side (no layout bit means the default).
      QCOMPARE(window->StateFlags() & 0xF, 0x2);
      QVERIFY((window->StateFlags() & 0x10000) != 0);
    } else {
      QCOMPARE(window->View().Filter().Preset(), TFilterPreset::ShowAll);
      QVERIFY(!window->ShowWhitespace());
      QVERIFY(window->DetailsShown());
      QVERIFY(window->ThumbnailShown());
      QVERIFY(window->View().IgnoreUnimportant());
    }
    QVERIFY(!window->OverUnder());
  }

  // A file changed while the application was elsewhere: one question; after
  // No the same change is not asked about again; a new change is.
  void changeOnDiskAsksOnce() {
    TScriptScope ui;
    const std::string text = NumberedLines(50);
    const std::string left = Write("a.cpp", text);
    auto window = MakeWindow();
    window->OpenPaths(left, Write("b.cpp", text), false, nullptr);
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QVERIFY(WaitForEnd(*window));

    window->ApplicationActivated();
    QTest::qWait(100);
    QCOMPARE(ui->Questions.size(), std::size_t{0});  // nothing changed

    Write("a.cpp", text + "one more;\n");
    ui->Answers = {mrNo};
    window->ApplicationActivated();
    QTRY_COMPARE(ui->Questions.size(), std::size_t{1});
    QCOMPARE(ui->Questions[0], std::string("File(s) changed on disk.  Reload?"));
    window->ApplicationActivated();
    QTest::qWait(200);
    QCOMPARE(ui->Questions.size(), std::size_t{1});

    // Another change, and this time Yes: the files are read again.
    Write("a.cpp", text + "one more;\nand another;\n");
    ui->Answers = {mrYes};
    window->ApplicationActivated();
    QTRY_COMPARE(ui->Questions.size(), std::size_t{2});
    QVERIFY(WaitForEnd(*window));
    QTRY_VERIFY(window->Complete());
    QCOMPARE(window->Model().RowCount(), 52);
  }

  // An input that stalls keeps the comparison running until Esc.
  void escapeCancelsAndShowsTerminated() {
    const std::string fifo = folder_ + "/stalled";
    const std::string text = NumberedLines(1500);
    TStalledFifo writer(fifo, text);
    QVERIFY(writer.Open());

    auto window = MakeWindow();
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    window->OpenEntries(TEntryRef(new TFifoEntry(fifo)), EntryFactory().FindEntry(Write("b.cpp", text)), false,
                        nullptr);
    QTest::qWait(300);
    QVERIFY(window->Running());
    QVERIFY(window->ResultText() != "Terminated");
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTRY_COMPARE(window->ResultText(), QString("Terminated"));
    QVERIFY(!window->Running());
    QVERIFY(!window->Complete());
  }

  // A worker's question is a modal box on the UI thread; while it is open the
  // window goes on: the comparison ends, its end is shown, and only then is
  // the question answered.
  void workerQuestionWhileTheWindowWorks() {
    const std::string fifo = folder_ + "/slow";
    const std::string text = NumberedLines(1500);
    TStalledFifo writer(fifo, text);
    QVERIFY(writer.Open());

    auto window = MakeWindow();
    window->show();
    window->OpenEntries(TEntryRef(new TFifoEntry(fifo)), EntryFactory().FindEntry(Write("b.cpp", text)), false,
                        nullptr);

    bool endSeenWhileAsking = false;
    QTimer person;
    connect(&person, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      if (writer.Open()) {
        // The question is up: let the input end.
        writer.Close();
        return;
      }
      if (window->Running() || window->ResultText().isEmpty() || !window->Complete()) return;
      endSeenWhileAsking = true;
      for (QAbstractButton* button : box->buttons())
        if (button->text() == "&Yes") button->click();
    });
    person.start(10);

    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = Ui().MessageDlg("Go on?", mtConfirmation, mbYes | mbNo); });
    const bool answered = QTest::qWaitFor([&] { return answer.load() != -1; }, 20000);
    if (!answered) writer.Close();
    worker.join();
    QVERIFY(answered);
    QCOMPARE(answer.load(), static_cast<int>(mrYes));
    QVERIFY(endSeenWhileAsking);
    QVERIFY(window->Complete());
  }

  // A side whose bytes are not valid in its character set: one question per
  // side, the answer decides whether it may be edited, and "Don't show
  // again" keeps the answer for the next comparison without asking.
  void conversionErrorAsksOncePerSide() {
    TFreeForm1Rules rules;
    rules.CodePage = cpUtf8;
    const std::string bad = Write("bad.txt", "caf\xC3\x28 au lait\n");
    const std::string good = Write("good.txt", "cafe au lait\n");
    auto window = MakeWindow();
    std::vector<std::string> asked;
    bool keep = false;
    window->SetConversionPrompt([&](const std::string& path, bool& dontShowAgain) {
      asked.push_back(path);
      dontShowAgain = keep;
      return true;
    });
    window->OpenPaths(good, bad, false, &rules);
    QVERIFY(WaitForEnd(*window));
    QCOMPARE(asked, std::vector<std::string>{bad});
    QVERIFY(window->Locked(2));
    QVERIFY(!window->Locked(1));
    QCOMPARE(window->FileStatusText(2), QString("Read-only"));

    keep = true;
    window->OpenPaths(good, bad, false, &rules);
    QVERIFY(WaitForEnd(*window));
    QCOMPARE(asked.size(), std::size_t{2});
    QVERIFY(Preferences().FileViewer.IgnoreUnicodeErrors);
    QVERIFY(Preferences().FileViewer.ReadonlyOnError);
    window->OpenPaths(bad, good, false, &rules);
    QVERIFY(WaitForEnd(*window));
    QCOMPARE(asked.size(), std::size_t{2});  // not asked again
    QVERIFY(window->Locked(1));
  }

  // Two files dropped on the right pane: the last of them goes to the right.
  void droppedFilesGoToTheSides() {
    auto window = MakeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->OpenPaths(Write("a.cpp", "a\n"), Write("b.cpp", "b\n"), false, nullptr);
    QVERIFY(WaitForEnd(*window));
    const std::string first = Write("first.cpp", "1\n");
    const std::string second = Write("second.cpp", "2\n");
    QWidget* right = window->Pane(2);
    window->DropFiles({QString::fromStdString(first), QString::fromStdString(second)},
                      right->mapToGlobal(right->rect().center()));
    QVERIFY(WaitForEnd(*window));
    QCOMPARE(window->Entry(1)->GetFullName(), first);
    QCOMPARE(window->Entry(2)->GetFullName(), second);
  }

  void viewerManagerNamesViewersByHandle() {
    TViewerManager manager;
    manager.Add(std::make_unique<TBuiltinViewerHandler>(*rules_));
    TBuiltinViewerHandler& handler = *manager.Builtin();
    QCOMPARE(handler.GetViewerName(), std::string("File Viewer"));
    const TViewerHandle handle = handler.CreateViewer(7);
    QCOMPARE(handler.Owner(handle), std::uintptr_t{7});
    handler.OpenFiles(handle, false, Write("a.cpp", "x\n"), std::string());
    QVERIFY(WaitForEnd(handler.Viewer(handle)));
    std::vector<std::string> paths{"stale"};
    handler.GetPaths(handle, paths);
    QCOMPARE(paths.size(), std::size_t{2});
    QCOMPARE(paths[1], std::string());
    QVERIFY(paths[0].find("a.cpp") != std::string::npos);
    QVERIFY(handler.CloseViewer(handle));
    handler.FreeViewer(handle);
    QVERIFY_THROWS_EXCEPTION(EViewerNotFound, handler.ShowViewer(handle));
  }
};

}  // namespace xr::test

int main(int argc, char** argv) {
  return xr::test::RunQtTests(argc, argv, {[]() -> QObject* { return new xr::test::FileViewerWindowTest; }},
                              xr::test::WithQtPlatform);
}

#include "frmFileViewerTest.moc"
