/*
 * Checks how a report runs its work as a job. The work runs on a worker thread while the calling
 * thread acts as the UI thread, answering dialogs and running posted events. A failure comes back
 * to the caller as an exception, and a second job started while one runs is refused with a beep.
 * Viewing in a browser writes a numbered temporary HTML file and hands it to the shell. The job
 * tests swap in a scripted UI, and one also swaps in a recording shell, putting the old ones back
 * at the end so later tests see the usual setup.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/xrShell.h"
#include "platform/xrUiHeadless.h"
#include "reports/rptBase.h"
#include "reports/rptOutput.h"
#include "rptTestSupport.h"

namespace xr {
namespace {

using test::ReadBytes;
using test::TTempFolder;
using test::TTestReport;
using test::WriteBytes;
using TDispatch = THeadlessUi::TDispatch;

// Installs a scripted user for the test's life; this thread is its UI
// thread.
class TUiScope {
 public:
  // Hands a new scripted UI to SetUi, keeps a raw pointer for the test's checks, and saves the UI
  // it replaced; the pointer is usable only while this scope keeps the replacement installed.
  explicit TUiScope(TDispatch dispatch) {
    auto ui = std::make_unique<TScriptedUi>(dispatch);
    ui_ = ui.get();
    old_ = SetUi(std::move(ui));
  }
  // Putting the saved UI back discards the scripted one that SetUi hands back, so ui_ must not be
  // used after this.
  ~TUiScope() { SetUi(std::move(old_)); }
  TScriptedUi& operator*() const { return *ui_; }
  TScriptedUi* operator->() const { return ui_; }

 private:
  TScriptedUi* ui_;
  std::unique_ptr<TUi> old_;
};

// The queued mrYes is what the job's MessageDlg returns; the checks show the job ran on another
// thread, the dialog was shown on this one, and OnBusyChanged fired true then false around the
// job.
TEST(TReportJobTest, TheJobRunsOnAWorkerWhileTheUiAnswersIt) {
  TUiScope ui(TDispatch::Queued);
  ui->QueueAnswer(mrYes);
  TTestReport report;
  std::vector<bool> busy;
  report.OnBusyChanged = [&busy](bool state) { busy.push_back(state); };
  std::thread::id worker;
  int answer = 0;
  EXPECT_TRUE(report.RunJob([&] {
    worker = std::this_thread::get_id();
    // Asked on the UI thread, which is waiting for this job: it must keep
    // processing events or this never returns.
    answer = Ui().MessageDlg("Go on?", mtConfirmation, mbYes | mbNo);
  }));
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_EQ(answer, mrYes);
  ASSERT_EQ(ui->Dialogs().size(), 1u);
  EXPECT_EQ(ui->Dialogs()[0].Thread, std::this_thread::get_id());
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
}

// A throw inside the job is rethrown from RunJob with its message intact; busy still returns to
// false and the next RunJob runs, so the failure did not leave a job marked as running.
TEST(TReportJobTest, AFailureReachesTheCallerAndFreesTheNextJob) {
  TUiScope ui(TDispatch::Queued);
  TTestReport report;
  std::vector<bool> busy;
  report.OnBusyChanged = [&busy](bool state) { busy.push_back(state); };
  try {
    report.RunJob([] { throw EXRException("Disk gone"); });
    FAIL() << "the failure was lost";
  } catch (const EXRException& error) {
    EXPECT_STREQ(error.what(), "Disk gone");
  }
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
  bool ran = false;
  EXPECT_TRUE(report.RunJob([&ran] { ran = true; }));
  EXPECT_TRUE(ran);
}

// The first job posts work to the UI thread and polls up to ten seconds for it; that work tries a
// second job on another report, which must be refused with one beep because the first is still
// running.
TEST(TReportJobTest, OnlyOneJobAtATime) {
  TUiScope ui(TDispatch::Queued);
  TTestReport first, second;
  std::atomic<bool> asked{false};
  bool secondRan = false;
  // Starts true so that only a real false from the second RunJob passes the check below.
  bool secondStarted = true;
  EXPECT_TRUE(first.RunJob([&] {
    // A click that reaches the UI thread while this job runs asks for
    // another job.
    Ui().PostToUiThread([&] {
      secondStarted = second.RunJob([&secondRan] { secondRan = true; });
      // Set only after the second RunJob has returned, so the first job keeps running until that
      // attempt is over.
      asked = true;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!asked && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }));
  EXPECT_TRUE(asked);
  EXPECT_FALSE(secondStarted);
  EXPECT_FALSE(secondRan);
  EXPECT_EQ(ui->Beeps().size(), 1u);
}

// Records the paths handed to the default app instead of opening them; the mutex guards the list
// against calls from other threads.
class TRecordingShell : public TShell {
 public:
  int MoveToTrash(const std::string&) override { return 0; }
  int OpenWithDefaultApp(const std::string& path) override {
    std::lock_guard lock(mutex);
    opened.push_back(path);
    return 0;
  }
  std::mutex mutex;
  std::vector<std::string> opened;
};

TEST(TReportJobTest, ViewInBrowser) {
  TUiScope ui(TDispatch::Queued);
  TTempFolder temp;
  // TMPDIR points at a private folder so the report file lands where the test can list it; TMPDIR
  // and the shell are restored at the end.
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string savedTmp = oldTmp != nullptr ? oldTmp : "";
  setenv("TMPDIR", temp.Path().c_str(), 1);
  auto shell = std::make_unique<TRecordingShell>();
  TRecordingShell& recorder = *shell;
  auto oldShell = SetShell(std::move(shell));

  TTestReport report;
  report.Build = test::BuildSample;
  report.OutputKind = TOutputKind::PlainText;
  report.ViewInBrowser();
  ASSERT_EQ(recorder.opened.size(), 1u);
  const std::string first = recorder.opened[0];
  EXPECT_EQ(first, BrowserReportFile());
  const std::string name = std::filesystem::path(first).filename();
  EXPECT_EQ(std::filesystem::path(first).parent_path(), temp.Path());
  // A name is 12 characters: "rpt", five upper-case hex digits and ".htm", for example
  // rpt0001E.htm.
  ASSERT_EQ(name.size(), 12u);
  EXPECT_EQ(name.substr(0, 3), "rpt");
  EXPECT_EQ(name.substr(8), ".htm");
  EXPECT_EQ(name.substr(3, 5).find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
  EXPECT_EQ(ReadBytes(first).substr(0, 13), "<html><head>\n") << "a browser gets HTML";
  EXPECT_EQ(report.OutputKind, TOutputKind::PlainText) << "the dialog's choice is kept";

  // The next view replaces the file; a failed one leaves none.
  report.ViewInBrowser();
  ASSERT_EQ(recorder.opened.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_TRUE(std::filesystem::exists(recorder.opened[1]));
  // ThrowAfterRows 0 with MetaReport cleared makes this view fail; the file from the last view
  // must then be gone, none made in its place, and the shell not called again.
  report.ThrowAfterRows = 0;
  report.MetaReport.reset();
  EXPECT_THROW(report.ViewInBrowser(), EXRException);
  EXPECT_EQ(recorder.opened.size(), 2u);
  EXPECT_EQ(BrowserReportFile(), "");
  EXPECT_EQ(temp.Names(), std::vector<std::string>{}) << "every report file is gone";

  SetShell(std::move(oldShell));
  oldTmp != nullptr ? setenv("TMPDIR", savedTmp.c_str(), 1) : unsetenv("TMPDIR");
}

// CreateBrowserReportFile tries the hex number it is given and counts up past names that already
// exist, wrapping from FFFFF to 00000: 1E is free the first time, then 1E and 1F are taken so 20
// is used, and FFFFF is taken so 00000 follows.
TEST(TBrowserFileTest, NamesCountUpPastThoseInUse) {
  TTempFolder temp;
  WriteBytes(temp / "rpt0001F.htm", "someone else's");
  WriteBytes(temp / "rptFFFFF.htm", "");
  struct Row {
    std::uint32_t first;
    const char* name;
  };
  const Row rows[] = {
      {0x1E, "rpt0001E.htm"},
      {0x1E, "rpt00020.htm"},  // 1E is now ours and 1F someone else's
      {0xFFFFF, "rpt00000.htm"},
  };
  for (const Row& row : rows) {
    const std::string made = CreateBrowserReportFile(temp.Path() + "/", row.first);
    EXPECT_EQ(made, temp / row.name);
    EXPECT_EQ(BrowserReportFile(), made);
  }
  // A file someone else made is skipped, not overwritten.
  EXPECT_EQ(ReadBytes(temp / "rpt0001F.htm"), "someone else's");
  DeleteBrowserReportFile();
  EXPECT_FALSE(std::filesystem::exists(temp / "rpt00000.htm"));
  EXPECT_EQ(BrowserReportFile(), "");
}

}  // namespace
}  // namespace xr
