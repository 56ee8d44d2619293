// User interaction without a window: TConsoleUi for the command line (and the
// default until the viewer installs its own), TScriptedUi for tests, which
// answers from a queue and records everything it was asked.
//
// Both have a "UI thread", the thread that made them (SetUiThread moves it),
// and a queue of work for it that ProcessEvents runs. How RunOnUiThread
// behaves on another thread is chosen at construction:
//
// - Direct: fn runs at once on the calling thread, under a lock that every
//   piece of UI work of this object takes, so UI work never overlaps, and
//   IsUiThread() is true inside it. Nothing has to pump events, so it cannot
//   deadlock on a UI thread that is busy joining a worker. The command line
//   uses it, and so do tests that only care about answers.
// - Queued: fn is queued and the caller waits until the UI thread runs it in
//   ProcessEvents, as in the viewer; a UI thread that waits for a worker must
//   pump (WaitForEvents + ProcessEvents) or the two deadlock, as they would in
//   the viewer. Tests use it to prove that work reaches the UI thread.
//
// Either way exceptions of fn reach the caller of RunOnUiThread. Work posted
// with PostToUiThread always waits for ProcessEvents on the UI thread; an
// exception of such work leaves ProcessEvents, with later work still queued.
// Destroying the object fails every RunOnUiThread still waiting with
// EXRException and drops posted work.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/xrUi.h"

namespace xr {

// The answer of a dialog nobody sees: the first offered of Cancel, No, OK;
// otherwise the first offered button in the order of TMsgDlgBtn; Cancel when
// none is offered.
int DefaultMsgDlgAnswer(TMsgDlgButtons buttons);

class THeadlessUi : public TUi {
 public:
  enum class TDispatch { Direct, Queued };

  ~THeadlessUi() override;
  THeadlessUi(const THeadlessUi&) = delete;
  THeadlessUi& operator=(const THeadlessUi&) = delete;

  // Hand the dialog to DoMessageDlg/DoErrorBox on the UI thread (or under the
  // UI lock, Direct); Beep calls DoBeep on the calling thread.
  int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, const std::string& caption = {},
                 int helpContext = 0) override;
  int CaptionedMessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                          const TMsgDlgButtonCaptions& buttonCaptions, const std::string& caption = {},
                          int helpContext = 0) override;
  void ErrorBox(const std::string& text) override;
  void Beep(int kind = 0) override;

  void RunOnUiThread(const std::function<void()>& fn) override;
  void PostToUiThread(std::function<void()> fn) override;
  // Runs the work queued when it was called; on any other thread than the UI
  // thread it does nothing.
  void ProcessEvents() override;
  bool IsUiThread() const override;

  // Waits until work is queued for the UI thread or timeout has passed;
  // true when work is queued.
  bool WaitForEvents(std::chrono::milliseconds timeout);
  // Makes the calling thread the UI thread.
  void SetUiThread();
  TDispatch Dispatch() const { return dispatch_; }

 protected:
  explicit THeadlessUi(TDispatch dispatch);

  // Run as UI work: on the UI thread, or under the UI lock (Direct).
  // buttonCaptions is empty for a plain MessageDlg.
  virtual int DoMessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                           const TMsgDlgButtonCaptions& buttonCaptions, const std::string& caption,
                           int helpContext) = 0;
  virtual void DoErrorBox(const std::string& text) = 0;
  // Any thread.
  virtual void DoBeep(int kind) = 0;

 private:
  struct TWaiter;
  struct TTask {
    std::function<void()> owned;                      // posted work
    const std::function<void()>* borrowed = nullptr;  // RunOnUiThread, whose caller waits
    std::shared_ptr<TWaiter> waiter;
  };

  void RunAsUiWork(const std::function<void()>& fn);

  const TDispatch dispatch_;
  std::atomic<std::thread::id> uiThread_;
  // UI work of this object, one at a time. Recursive: UI work may ask a
  // question itself. Taken before queueMutex_ when both are held.
  std::recursive_mutex uiLock_;
  std::atomic<std::thread::id> directRunner_;  // thread running Direct UI work
  // Guards queue_ and closed_.
  std::mutex queueMutex_;
  std::condition_variable queued_;
  std::deque<TTask> queue_;
  bool closed_ = false;
};

// Prints questions and errors to a stream (standard error by default) and
// answers each question with DefaultMsgDlgAnswer. Beeps are silent.
class TConsoleUi : public THeadlessUi {
 public:
  explicit TConsoleUi(TDispatch dispatch = TDispatch::Direct);
  TConsoleUi(std::ostream& out, TDispatch dispatch);

 protected:
  int DoMessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                   const TMsgDlgButtonCaptions& buttonCaptions, const std::string& caption, int helpContext) override;
  void DoErrorBox(const std::string& text) override;
  void DoBeep(int kind) override;

 private:
  std::ostream& out_;
};

// Answers questions from a queue that the test fills, and records every
// question, error box and beep. With the queue empty it answers with
// DefaultMsgDlgAnswer. Safe to script and inspect from any thread.
class TScriptedUi : public THeadlessUi {
 public:
  struct TDialog {
    std::string Text;
    TMsgDlgType Type = mtCustom;
    TMsgDlgButtons Buttons = 0;
    std::string Caption;  // as shown: the type's title when none was given
    int HelpContext = 0;
    int Result = mrNone;
    std::thread::id Thread;                // the thread that answered
    TMsgDlgButtonCaptions ButtonCaptions;  // the caller's own, when it gave any
  };

  explicit TScriptedUi(TDispatch dispatch = TDispatch::Direct);

  void QueueAnswer(int result);
  std::size_t PendingAnswers() const;

  std::vector<TDialog> Dialogs() const;
  std::vector<std::string> ErrorBoxes() const;
  std::vector<int> Beeps() const;  // their kinds
  // Forgets the records (not the queued answers).
  void ClearRecords();

 protected:
  int DoMessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                   const TMsgDlgButtonCaptions& buttonCaptions, const std::string& caption, int helpContext) override;
  void DoErrorBox(const std::string& text) override;
  void DoBeep(int kind) override;

 private:
  mutable std::mutex mutex_;  // guards everything below
  std::deque<int> answers_;
  std::vector<TDialog> dialogs_;
  std::vector<std::string> errorBoxes_;
  std::vector<int> beeps_;
};

}  // namespace xr
