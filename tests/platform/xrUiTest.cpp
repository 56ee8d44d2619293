/*
 * Tests the user interface layer: dialog titles, button captions and their results, the default
 * answer when nobody answers, the console and scripted UIs, and the process-wide UI instance. With
 * the queued dispatch, a worker's calls wait until the test thread, playing the UI thread, calls
 * WaitForEvents and ProcessEvents; with direct dispatch, work runs on the calling thread under a
 * lock. Also checks that exceptions and UI shutdown reach waiting callers, and how ShowException
 * builds its error box text.
 */
#include "platform/xrUi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/xrExceptions.h"
#include "platform/xrUiHeadless.h"

namespace xr {
namespace {

using namespace std::chrono_literals;
using TDispatch = THeadlessUi::TDispatch;

TEST(TUiTest, TitlesCaptionsAndResults) {
  EXPECT_EQ(MsgDlgTitle(mtWarning), "Warning");
  EXPECT_EQ(MsgDlgTitle(mtError), "Error");
  EXPECT_EQ(MsgDlgTitle(mtInformation), "Information");
  EXPECT_EQ(MsgDlgTitle(mtConfirmation), "Confirm");
  // mtCustom has no title.
  EXPECT_EQ(MsgDlgTitle(mtCustom), "");

  struct Row {
    TMsgDlgBtn button;
    const char* caption;
    TModalResult result;
  };
  // The & marks each caption's access key; mbHelp closes no dialog, so its result is mrNone.
  const Row rows[] = {
      {mbOK, "OK", mrOk},
      {mbCancel, "Cancel", mrCancel},
      {mbYes, "&Yes", mrYes},
      {mbNo, "&No", mrNo},
      {mbAbort, "&Abort", mrAbort},
      {mbRetry, "&Retry", mrRetry},
      {mbIgnore, "&Ignore", mrIgnore},
      {mbAll, "&All", mrAll},
      {mbNoToAll, "N&o to All", mrNoToAll},
      {mbYesToAll, "Yes to &All", mrYesToAll},
      {mbHelp, "&Help", mrNone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.caption);
    EXPECT_EQ(MsgDlgButtonCaption(row.button), row.caption);
    EXPECT_EQ(MsgDlgButtonResult(row.button), row.result);
  }
  // The numeric results are fixed: mrOk is 1 and mrYesToAll is 10.
  EXPECT_EQ(mrOk, 1);
  EXPECT_EQ(mrYesToAll, 10);
}

TEST(TUiTest, DefaultAnswers) {
  struct Row {
    TMsgDlgButtons buttons;
    int result;
  };
  // The default prefers a refusing answer where one is offered: No over Yes and Cancel over OK.
  // With no usable button, even with only Help, the answer is Cancel.
  const Row rows[] = {
      {mbYes | mbNo, mrNo},
      {mbOK | mbCancel, mrCancel},
      {mbYes | mbNo | mbCancel, mrCancel},
      {mbOK, mrOk},
      {mbOK | mbHelp, mrOk},
      {mbAbort | mbRetry | mbIgnore, mrAbort},
      {mbYesToAll | mbAll, mrAll},
      {mbHelp, mrCancel},
      {0, mrCancel},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.buttons);
    EXPECT_EQ(DefaultMsgDlgAnswer(row.buttons), row.result);
  }
}

TEST(TUiTest, ConsoleReportsQuestionsAndTheAnswerTaken) {
  std::ostringstream out;
  TConsoleUi ui(out, TDispatch::Direct);
  EXPECT_EQ(ui.MessageDlg("Replace the file?", mtConfirmation, mbYes | mbNo), mrNo);
  EXPECT_EQ(ui.MessageDlg("Done.", mtInformation, mbOK), mrOk);
  EXPECT_EQ(ui.MessageDlg("Skip?", mtWarning, mbYes | mbNoToAll | mbYesToAll, "Copy"), mrYes);
  EXPECT_EQ(ui.MessageDlg("Plain", mtCustom, mbOK), mrOk);
  ui.ErrorBox("Disk full");
  ui.Beep(2);
  // Each line is "Title: text", with the taken answer in brackets only when more than one button
  // was offered. A passed caption replaces the title, mtCustom prints the text alone, an error box
  // prints its text, and Beep prints nothing.
  EXPECT_EQ(out.str(),
            "Confirm: Replace the file? [No]\n"
            "Information: Done.\n"
            "Copy: Skip? [Yes]\n"
            "Plain\n"
            "Disk full\n");
}

// Own captions change what the user reads, never the answer: the console
// names the taken button by its own caption, the scripted UI records them,
// and a UI that knows nothing of captions asks the plain question.
TEST(TUiTest, OwnButtonCaptionsKeepTheButtonsResults) {
  // Own captions replace the standard ones only for the buttons listed; the others keep their
  // standard captions.
  const TMsgDlgButtonCaptions own{{mbYes, "&Save Anyway"}, {mbNo, "&Discard Changes"}};
  EXPECT_EQ(MsgDlgButtonCaption(mbNo, own), "&Discard Changes");
  EXPECT_EQ(MsgDlgButtonCaption(mbRetry, own), "&Retry");

  std::ostringstream out;
  TConsoleUi console(out, TDispatch::Direct);
  EXPECT_EQ(console.CaptionedMessageDlg("Keep going?", mtWarning, mbYes | mbNo | mbRetry, own, "Backup Error"), mrNo);
  // The console prints the own caption with its & removed.
  EXPECT_EQ(out.str(), "Backup Error: Keep going? [Discard Changes]\n");

  TScriptedUi scripted;
  scripted.QueueAnswer(mrYes);
  EXPECT_EQ(scripted.CaptionedMessageDlg("Keep going?", mtWarning, mbYes | mbNo, own), mrYes);
  ASSERT_EQ(scripted.Dialogs().size(), 1u);
  // With no caption passed, the scripted UI records the type's standard title.
  EXPECT_EQ(scripted.Dialogs()[0].Caption, "Warning");
  EXPECT_EQ(scripted.Dialogs()[0].ButtonCaptions, own);

  struct TPlainUi : TUi {
    // Overrides only the plain MessageDlg; CaptionedMessageDlg is not overridden, and the check
    // below shows it asks through this method with the caption.
    int MessageDlg(const std::string& text, TMsgDlgType, TMsgDlgButtons, const std::string& caption, int) override {
      asked = caption + ": " + text;
      return mrRetry;
    }
    void ErrorBox(const std::string&) override {}
    void Beep(int) override {}
    void RunOnUiThread(const std::function<void()>& fn) override { fn(); }
    void PostToUiThread(std::function<void()> fn) override { fn(); }
    void ProcessEvents() override {}
    bool IsUiThread() const override { return true; }
    std::string asked;
  } plain;
  EXPECT_EQ(plain.CaptionedMessageDlg("Keep going?", mtWarning, mbYes | mbRetry, own, "Backup Error"), mrRetry);
  EXPECT_EQ(plain.asked, "Backup Error: Keep going?");
}

TEST(TUiTest, ProcessWideInstance) {
  // Taking the instance out with nullptr leaves no UI, so the next Ui() call makes a console UI.
  std::unique_ptr<TUi> original = SetUi(nullptr);
  EXPECT_NE(dynamic_cast<TConsoleUi*>(&Ui()), nullptr);  // the default, made on demand

  auto scripted = std::make_unique<TScriptedUi>();
  TScriptedUi* raw = scripted.get();
  // SetUi returns the instance it replaces, handing ownership back to the caller.
  std::unique_ptr<TUi> previous = SetUi(std::move(scripted));
  EXPECT_NE(dynamic_cast<TConsoleUi*>(previous.get()), nullptr);
  raw->QueueAnswer(mrYes);
  int answer = 0;
  // A worker thread reaches the same process-wide instance.
  std::thread([&] { answer = Ui().MessageDlg("From a worker", mtConfirmation, mbYes | mbNo); }).join();
  EXPECT_EQ(answer, mrYes);
  EXPECT_EQ(raw->Dialogs().size(), 1u);

  // Puts back the UI that was installed before the test.
  SetUi(std::move(original));
}

// A worker asks questions while the test thread plays the UI thread's event
// loop, as the viewer does; the answers come from the script, in order, then
// the default, and every dialog is answered on the UI thread.
TEST(TUiTest, ScriptedAnswersReachAWorkerThroughTheUiThread) {
  TScriptedUi ui(TDispatch::Queued);
  ui.QueueAnswer(mrYesToAll);
  ui.QueueAnswer(mrRetry);
  std::vector<int> answers;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    answers.push_back(ui.MessageDlg("Overwrite a.txt?", mtConfirmation, mbYes | mbNo | mbYesToAll));
    answers.push_back(ui.MessageDlg("Cannot open b.txt", mtError, mbAbort | mbRetry | mbIgnore, "Copy", 7));
    answers.push_back(ui.MessageDlg("Really?", mtWarning, mbOK | mbCancel));
    ui.ErrorBox("Stream copy canceled");
    ui.Beep(1);
    done = true;
  });
  while (!done) {
    ui.WaitForEvents(10ms);
    ui.ProcessEvents();
  }
  worker.join();

  // Two answers come from the script, then the third falls back to the default for OK|Cancel,
  // which is Cancel.
  EXPECT_EQ(answers, (std::vector<int>{mrYesToAll, mrRetry, mrCancel}));
  EXPECT_EQ(ui.PendingAnswers(), 0u);
  const std::vector<TScriptedUi::TDialog> dialogs = ui.Dialogs();
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_EQ(dialogs[0].Text, "Overwrite a.txt?");
  EXPECT_EQ(dialogs[0].Type, mtConfirmation);
  EXPECT_EQ(dialogs[0].Buttons, mbYes | mbNo | mbYesToAll);
  EXPECT_EQ(dialogs[0].Caption, "Confirm");
  EXPECT_EQ(dialogs[1].Caption, "Copy");
  EXPECT_EQ(dialogs[1].HelpContext, 7);
  EXPECT_EQ(dialogs[2].Result, mrCancel);
  // Each dialog was shown on the test thread, which played the UI thread.
  for (const auto& dialog : dialogs) EXPECT_EQ(dialog.Thread, std::this_thread::get_id());
  EXPECT_EQ(ui.ErrorBoxes(), std::vector<std::string>{"Stream copy canceled"});
  EXPECT_EQ(ui.Beeps(), std::vector<int>{1});
  ui.ClearRecords();
  EXPECT_TRUE(ui.Dialogs().empty());
}

// In both dispatch modes, an exception thrown by UI work reaches the RunOnUiThread caller, whether
// that caller is the UI thread itself or a worker.
TEST(TUiTest, ExceptionsOfUiWorkReachTheCaller) {
  for (TDispatch dispatch : {TDispatch::Direct, TDispatch::Queued}) {
    SCOPED_TRACE(dispatch == TDispatch::Direct ? "direct" : "queued");
    TScriptedUi ui(dispatch);
    EXPECT_THROW(ui.RunOnUiThread([] { throw std::runtime_error("on the UI thread"); }), std::runtime_error);
    std::atomic<bool> done{false};
    std::string caught;
    std::thread worker([&] {
      try {
        ui.RunOnUiThread([] { throw EXRException("from UI work"); });
      } catch (const EXRException& e) {
        caught = e.what();
      }
      done = true;
    });
    while (!done) {
      ui.WaitForEvents(10ms);
      ui.ProcessEvents();
    }
    worker.join();
    EXPECT_EQ(caught, "from UI work");
  }
}

TEST(TUiTest, DirectWorkRunsOnTheCallerOneAtATime) {
  TScriptedUi ui(TDispatch::Direct);
  EXPECT_TRUE(ui.IsUiThread());
  // Four workers each make 1000 increments, 4000 in all, which is only right if the lock runs one
  // piece of work at a time.
  int counter = 0;  // guarded by nothing but the UI lock
  std::atomic<int> notUi{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      // Outside RunOnUiThread, a worker is not the UI thread.
      if (ui.IsUiThread()) ++notUi;
      const std::thread::id self = std::this_thread::get_id();
      for (int i = 0; i < 1000; ++i) {
        ui.RunOnUiThread([&] {
          // Inside the work, the worker itself counts as the UI thread, as direct work runs on the
          // caller.
          if (!ui.IsUiThread() || std::this_thread::get_id() != self) ++notUi;
          ++counter;
        });
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(counter, 4000);
  EXPECT_EQ(notUi, 0);
}

TEST(TUiTest, PostedWorkRunsInProcessEventsOnTheUiThread) {
  TScriptedUi ui(TDispatch::Direct);
  std::vector<int> order;
  std::thread([&] {
    ui.PostToUiThread([&] { order.push_back(1); });
    ui.PostToUiThread([&] {
      order.push_back(2);
      // Posted while a round is running, so it runs only in the next ProcessEvents.
      ui.PostToUiThread([&] { order.push_back(3); });  // waits for the next round
    });
    ui.ProcessEvents();  // not the UI thread: does nothing
  }).join();
  // The worker's ProcessEvents ran nothing, because it was not called on the UI thread.
  EXPECT_TRUE(order.empty());
  ui.ProcessEvents();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  ui.ProcessEvents();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

  ui.PostToUiThread([] { throw std::runtime_error("posted"); });
  ui.PostToUiThread([&] { order.push_back(4); });
  // The throwing task's exception leaves ProcessEvents; by the next call the task posted after it
  // has run.
  EXPECT_THROW(ui.ProcessEvents(), std::runtime_error);
  ui.ProcessEvents();
  EXPECT_EQ(order.back(), 4);
}

// Destroying a queued UI ends a worker's wait with an error and drops its pending work.
TEST(TUiTest, ClosingTheUiReleasesWaitingWorkers) {
  auto ui = std::make_unique<TScriptedUi>(TDispatch::Queued);
  std::string caught;
  bool ran = false;
  std::thread worker([&] {
    try {
      ui->RunOnUiThread([&] { ran = true; });
    } catch (const EXRException& e) {
      caught = e.what();
    }
  });
  // WaitForEvents returns true once the worker's work is queued, so the UI is destroyed only after
  // that.
  while (!ui->WaitForEvents(10ms)) {
  }
  ui.reset();
  worker.join();
  EXPECT_FALSE(ran);
  EXPECT_EQ(caught, "The user interface has closed");
}

TEST(TUiTest, ExceptionsShowTheInstalledTextThroughTheErrorBox) {
  auto scripted = std::make_unique<TScriptedUi>();
  TScriptedUi* ui = scripted.get();
  auto previous = SetUi(std::move(scripted));
  // Until a text is installed: the message with a full stop.
  ShowException(std::make_exception_ptr(std::runtime_error("Error reading a.txt: Input/output error")));
  ShowException(std::make_exception_ptr(EXRException("Stopped!")));
  ShowException(std::make_exception_ptr(42));
  // A null exception shows no error box and gives empty text.
  ShowException(nullptr);
  EXPECT_EQ(ExceptionText(nullptr), "");
  // SetExceptionText returns the function it replaces, here empty.
  auto before = SetExceptionText([](const std::exception_ptr&) { return std::string("installed"); });
  EXPECT_FALSE(before);
  ShowException(std::make_exception_ptr(EXRException("x")));
  // A null exception still shows nothing even with a text function installed.
  ShowException(nullptr);
  // Passing an empty function removes the installed one and returns it, so the standard text
  // applies again.
  EXPECT_TRUE(SetExceptionText({}));
  ShowException(std::make_exception_ptr(EXRException("Disk full")));
  EXPECT_EQ(ui->ErrorBoxes(), (std::vector<std::string>{"Error reading a.txt: Input/output error.", "Stopped!",
                                                        "Unknown exception.", "installed", "Disk full."}));
  SetUi(std::move(previous));
}

}  // namespace
}  // namespace xr
