/*
 * Tests TQtUi's message dialogs, keyboard defaults, help handling, error box, code-page prompt and
 * the ways work crosses between threads. Each test function gets a new TQtUi from init. Modal
 * dialogs are answered by a TDialogScript whose timer fires inside the dialog's own event loop.
 * Tests that call from a worker thread keep the GUI thread's event loop running with QTRY macros
 * or ProcessEvents, because TQtUi has to hand the call over to the GUI thread.
 */
#include "platform/qt/xrQtUi.h"

#include <QApplication>
#include <QEventLoop>
#include <QInputDialog>
#include <QLabel>
#include <QListView>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/xrExceptions.h"
#include "xrQtTestSupport.h"

namespace xr::test {

class TQtUiTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { ui_ = std::make_unique<TQtUi>(); }
  void cleanup() { ui_.reset(); }

  // Each row shows one dialog, clicks one button by its caption and checks
  // what was shown and what came back.
  void messageDialogsKeepTitlesCaptionsAndResults_data() {
    // Per row: message type, button mask, optional title, caption to click, expected title,
    // expected captions, expected icon and expected result.
    QTest::addColumn<int>("type");
    QTest::addColumn<uint>("buttons");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("click");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("result");

    // An empty caption column means the type's own title, so a warning gets "Warning"; the custom
    // type gets the application display name set in the test.
    QTest::newRow("warning") << int(mtWarning) << uint(mbYes | mbNo | mbCancel) << QString() << "&No"
                             << "Warning" << QStringList{"&Yes", "&No", "Cancel"} << int(QMessageBox::Warning)
                             << int(mrNo);
    QTest::newRow("error") << int(mtError) << uint(mbOK) << QString() << "OK"
                           << "Error" << QStringList{"OK"} << int(QMessageBox::Critical) << int(mrOk);
    QTest::newRow("information") << int(mtInformation) << uint(mbOK | mbCancel) << QString() << "Cancel"
                                 << "Information" << QStringList{"OK", "Cancel"} << int(QMessageBox::Information)
                                 << int(mrCancel);
    QTest::newRow("confirm, to all") << int(mtConfirmation) << uint(mbYes | mbNo | mbNoToAll | mbYesToAll) << QString()
                                     << "N&o to All"
                                     << "Confirm" << QStringList{"&Yes", "&No", "N&o to All", "Yes to &All"}
                                     << int(QMessageBox::Question) << int(mrNoToAll);
    // A non-empty caption replaces the type's title, here "Copy" instead of "Error".
    QTest::newRow("own title") << int(mtError) << uint(mbAbort | mbRetry | mbIgnore) << "Copy"
                               << "&Retry"
                               << "Copy" << QStringList{"&Abort", "&Retry", "&Ignore"} << int(QMessageBox::Critical)
                               << int(mrRetry);
    QTest::newRow("all") << int(mtConfirmation) << uint(mbYes | mbAll) << QString() << "&All"
                         << "Confirm" << QStringList{"&Yes", "&All"} << int(QMessageBox::Question) << int(mrAll);
    QTest::newRow("custom type") << int(mtCustom) << uint(mbYesToAll) << QString() << "Yes to &All"
                                 << "Tandemry" << QStringList{"Yes to &All"} << int(QMessageBox::NoIcon)
                                 << int(mrYesToAll);
  }
  void messageDialogsKeepTitlesCaptionsAndResults() {
    QFETCH(int, type);
    QFETCH(uint, buttons);
    QFETCH(QString, caption);
    QFETCH(QString, click);
    QFETCH(QString, title);
    QFETCH(QStringList, shown);
    QFETCH(int, icon);
    QFETCH(int, result);
    QApplication::setApplicationDisplayName("Tandemry");

    TShownBox box;
    bool clicked = false;
    TDialogScript script({[&](QWidget& dialog) {
      box = Inspect(dialog);
      clicked = Click(dialog, click);
    }});
    // The message holds markup and a lone carriage return, to check that tags are shown literally
    // and that the break is converted.
    const int answer = ui_->MessageDlg("Overwrite <b>a.txt</b>?\rIt is newer.", static_cast<TMsgDlgType>(type), buttons,
                                       caption.toStdString());
    QVERIFY(clicked);
    QCOMPARE(answer, result);
    QCOMPARE(box.Title, title);
    // Inspect sorts the captions, so the expected list is sorted too before comparing.
    shown.sort();
    QCOMPARE(box.Buttons, shown);
    QCOMPARE(int(box.Icon), icon);
    // Plain text, with the Windows line break made a line break.
    QCOMPARE(box.Text, QString("Overwrite <b>a.txt</b>?\nIt is newer."));
    // Centred on the screen (the frame may round by a pixel).
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    QVERIFY2((box.Centre - centre).manhattanLength() <= 2,
             qPrintable(QString("centre %1,%2").arg(box.Centre.x()).arg(box.Centre.y())));
  }

  // Over a window in a corner, the dialog still stands in the middle of the
  // screen, not over its window.
  void dialogsAreCentredOnTheScreen() {
    QWidget window;
    window.setGeometry(0, 0, 160, 90);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWidget* parent = nullptr;
    TShownBox box;
    TDialogScript script({[&](QWidget& dialog) {
      // The dialog's parent is the active window, yet the check below expects it centred on the
      // screen.
      parent = dialog.parentWidget();
      box = Inspect(dialog);
      Click(dialog, "OK");
    }});
    ui_->MessageDlg("Done.", mtInformation, mbOK);
    QCOMPARE(parent, &window);
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    QVERIFY2((box.Centre - centre).manhattanLength() <= 2,
             qPrintable(QString("centre %1,%2").arg(box.Centre.x()).arg(box.Centre.y())));
  }

  // A nested event may close the window a dialog belongs to while the dialog
  // is up: the dialog goes with it and counts as cancelled.
  void aDialogWhoseWindowGoesCountsAsCancelled() {
    auto* window = new QWidget;
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    TDialogScript script({[&](QWidget& dialog) {
      // Deleting the window also destroys the dialog, its child; the script's QPointer then goes
      // null, so it never touches the freed dialog again.
      QCOMPARE(dialog.parentWidget(), window);
      delete window;
    }});
    // Neither Yes nor No was offered or clicked, yet the result is mrCancel.
    QCOMPARE(ui_->MessageDlg("Save changes?", mtConfirmation, mbYes | mbNo), int(mrCancel));
  }

  void escapePressesCancelElseNoElseOk_data() {
    QTest::addColumn<uint>("buttons");
    QTest::addColumn<int>("result");
    QTest::newRow("yes no cancel") << uint(mbYes | mbNo | mbCancel) << int(mrCancel);
    QTest::newRow("yes no") << uint(mbYes | mbNo) << int(mrNo);
    // Without Cancel or No, Escape falls back to OK, even when Retry is offered.
    QTest::newRow("ok retry") << uint(mbOK | mbRetry) << int(mrOk);
  }
  void escapePressesCancelElseNoElseOk() {
    QFETCH(uint, buttons);
    QFETCH(int, result);
    TDialogScript script({[](QWidget& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }});
    QCOMPARE(ui_->MessageDlg("Go on?", mtConfirmation, buttons), result);
  }

  void returnPressesOkElseYes() {
    // Two steps, because each MessageDlg below shows its own dialog, one after the other.
    TDialogScript script({[](QWidget& dialog) { QTest::keyClick(&dialog, Qt::Key_Return); },
                          [](QWidget& dialog) { QTest::keyClick(&dialog, Qt::Key_Return); }});
    QCOMPARE(ui_->MessageDlg("Go on?", mtConfirmation, mbOK | mbCancel), int(mrOk));
    QCOMPARE(ui_->MessageDlg("Go on?", mtConfirmation, mbYes | mbNo | mbCancel), int(mrYes));
  }

  void theBackupErrorBoxHasItsOwnCaptions() {
    TShownBox box;
    TDialogScript script({[&](QWidget& dialog) {
      box = Inspect(dialog);
      Click(dialog, "&Discard Changes");
    }});
    // Only Yes and No get new captions; Retry keeps its standard one.
    const int answer =
        ui_->CaptionedMessageDlg("Unable to find backup path.  Continue anyway?", mtWarning, mbYes | mbNo | mbRetry,
                                 {{mbYes, "&Save Anyway"}, {mbNo, "&Discard Changes"}}, "Backup Error");
    // The result follows the button's role, so "&Discard Changes" on mbNo gives mrNo.
    QCOMPARE(answer, int(mrNo));
    QCOMPARE(box.Title, QString("Backup Error"));
    QCOMPARE(box.Buttons, (QStringList{"&Discard Changes", "&Retry", "&Save Anyway"}));
  }

  void helpKeepsTheDialogOpen() {
    std::vector<int> helped;
    ui_->SetHelpHandler([&](int context) { helped.push_back(context); });
    // Help hides the dialog and shows it again, so the script treats the second showing as a new
    // dialog for its second step.
    TDialogScript script(
        {[](QWidget& dialog) { Click(dialog, "&Help"); }, [](QWidget& dialog) { Click(dialog, "OK"); }});
    // The last argument, 42, is the help context passed to the handler.
    QCOMPARE(ui_->MessageDlg("Rules are missing.", mtInformation, mbOK | mbHelp, {}, 42), int(mrOk));
    QCOMPARE(helped, std::vector<int>{42});
    // Finished is true only when both steps have acted and the dialog is gone.
    QVERIFY(script.Finished());
  }

  void theErrorBoxIsCaptionedWithTheApplicationTitle() {
    QApplication::setApplicationDisplayName("Tandemry");
    TShownBox box;
    TDialogScript script({[&](QWidget& dialog) {
      box = Inspect(dialog);
      Click(dialog, "OK");
    }});
    ui_->ErrorBox("Disk full.");
    QCOMPARE(box.Title, QString("Tandemry"));
    QCOMPARE(box.Text, QString("Disk full."));
    QCOMPARE(box.Buttons, QStringList{"OK"});
    QCOMPARE(int(box.Icon), int(QMessageBox::Critical));
  }

  // A worker asks while the GUI thread sits in its own event loop: the
  // dialog shows on the GUI thread, timers keep firing while it is up, and
  // the worker gets the answer. The same for work run on the UI thread, its
  // exceptions, and the code-page prompt.
  void aWorkersQuestionIsAnsweredWhileTheUiKeepsRunning() {
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // A 1 ms ticker counts event-loop turns; ticks rising after the dialog appeared shows the loop
    // kept running while it was up.
    ticker.start(1);

    int ticksWhenShown = -1;
    bool dialogOnGuiThread = false;
    TDialogScript script({[&](QWidget& dialog) {
      ticksWhenShown = ticks;
      dialogOnGuiThread = QThread::currentThread() == qApp->thread();
      // Answer only after the GUI thread has handled more events with the
      // question on screen.
      QTimer::singleShot(30, &dialog, [&dialog] { Click(dialog, "&Yes"); });
    }});

    std::atomic<bool> done{false};
    int answer = 0;
    bool workOnUi = false;
    // It starts out true, so a false value at the end proves IsUiThread ran on the worker and said
    // no.
    bool workerIsUi = true;
    std::string error;
    std::thread worker([&] {
      workerIsUi = ui_->IsUiThread();
      answer = ui_->MessageDlg("Reload b.txt?", mtConfirmation, mbYes | mbNo);
      ui_->RunOnUiThread([&] { workOnUi = ui_->IsUiThread() && QThread::currentThread() == qApp->thread(); });
      try {
        // RunOnUiThread runs the lambda on the GUI thread and rethrows its EXRException here on
        // the worker.
        ui_->RunOnUiThread([] { throw EXRException("Cannot open a.txt"); });
      } catch (const EXRException& e) {
        error = e.what();
      }
      done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
    worker.join();
    QCOMPARE(answer, int(mrYes));
    QVERIFY(dialogOnGuiThread);
    QVERIFY(ticksWhenShown >= 0);
    QVERIFY(ticks > ticksWhenShown);
    QVERIFY(workOnUi);
    QVERIFY(!workerIsUi);
    QVERIFY(ui_->IsUiThread());
    QCOMPARE(error, std::string("Cannot open a.txt"));
  }

  void theCodePagePromptOffersTheListAndCancelGivesZero() {
    QString title;
    QString label;
    QStringList items;
    QString preselected;
    TDialogScript script({[&](QWidget& dialog) {
                            auto* input = qobject_cast<QInputDialog*>(&dialog);
                            QVERIFY(input != nullptr);
                            title = input->windowTitle();
                            label = input->labelText();
                            items = input->comboBoxItems();
                            preselected = input->textValue();
                            // Choosing UTF-8 and accepting makes SelectCodePage return 65001; the
                            // second step rejects, which gives 0.
                            input->setTextValue("UTF-8");
                            input->accept();
                          },
                          [](QWidget& dialog) { qobject_cast<QDialog*>(&dialog)->reject(); }});
    int picked = -1;
    int cancelled = -1;
    std::atomic<bool> done{false};
    std::thread loader([&] {
      picked = ui_->SelectCodePage("/home/user/projects/very/long/path/to/old.txt");
      cancelled = ui_->SelectCodePage("old.txt");
      done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
    loader.join();
    QCOMPARE(picked, 65001);
    QCOMPARE(cancelled, 0);
    QCOMPARE(title, QString("Select Code Page"));
    QVERIFY2(label.startsWith("Select Code Page for:\n"), qPrintable(label));
    // Only the start and the end of the label are checked, so the path in the middle may be shown
    // in any form.
    QVERIFY2(label.endsWith("old.txt"), qPrintable(label));
    QVERIFY(items.size() > 5);
    QCOMPARE(items.mid(0, 5), (QStringList{"ANSI", "DOS/OEM", "Unicode", "Unicode (Big Endian)", "UTF-8"}));
    QCOMPARE(preselected, QString("ANSI"));
  }

  // Posted work runs later, on the GUI thread, in the order posted from each
  // thread; posting on the GUI thread does not run it at once.
  void postedWorkRunsInOrder() {
    std::vector<int> fromWorker;
    std::vector<int> fromUi;
    bool allOnGui = true;
    std::thread worker([&] {
      for (int i = 0; i < 500; ++i) {
        ui_->PostToUiThread([&, i] {
          allOnGui = allOnGui && QThread::currentThread() == qApp->thread();
          fromWorker.push_back(i);
        });
      }
    });
    for (int i = 0; i < 50; ++i) ui_->PostToUiThread([&, i] { fromUi.push_back(i); });
    // Work posted from the GUI thread has not run yet, because nothing has turned the event loop
    // since.
    QVERIFY(fromUi.empty());
    worker.join();
    QTRY_COMPARE(fromWorker.size(), std::size_t(500));
    QTRY_COMPARE(fromUi.size(), std::size_t(50));
    // Entries are checked in order, so the work from each thread must run in the order it was
    // posted.
    for (int i = 0; i < 500; ++i) QCOMPARE(fromWorker[static_cast<std::size_t>(i)], i);
    for (int i = 0; i < 50; ++i) QCOMPARE(fromUi[static_cast<std::size_t>(i)], i);
    QVERIFY(allOnGui);
  }

  // ProcessEvents is how the GUI thread waits for a worker: work the worker
  // hands over meanwhile runs inside it.
  void processEventsDeliversAWaitingWorkersCall() {
    std::atomic<bool> done{false};
    bool ran = false;
    std::thread worker([&] {
      ui_->RunOnUiThread([&] { ran = true; });
      done = true;
    });
    while (!done) ui_->ProcessEvents();
    worker.join();
    QVERIFY(ran);
  }

  void anExceptionOfPostedWorkShowsTheErrorBoxAndLaterWorkRuns() {
    TShownBox box;
    TDialogScript script({[&](QWidget& dialog) {
      box = Inspect(dialog);
      Click(dialog, "OK");
    }});
    bool later = false;
    // The thrown exception ends up in an error box, and the box text gains a final full stop.
    ui_->PostToUiThread([] { throw EXRException("Cannot write settings"); });
    ui_->PostToUiThread([&] { later = true; });
    // The later item still runs, so one failing item does not stop the queue.
    QTRY_VERIFY(later);
    QTRY_VERIFY(script.Finished());
    QCOMPARE(box.Text, QString("Cannot write settings."));
  }

  void workOnTheUiThreadRunsAtOnce() {
    bool ran = false;
    ui_->RunOnUiThread([&] { ran = true; });
    QVERIFY(ran);
    // On the GUI thread the work runs at once, and any exception, not only EXRException, reaches
    // the caller unchanged.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, ui_->RunOnUiThread([] { throw std::runtime_error("x"); }));
  }

 private:
  // Replaced in init and reset in cleanup, so no handler or state carries over from one test
  // function to the next.
  std::unique_ptr<TQtUi> ui_;
};

QObject* MakeQtUiTest() { return new TQtUiTest; }

}  // namespace xr::test

#include "xrQtUiTest.moc"
