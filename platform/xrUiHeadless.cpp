/*
 * Implements user interaction without a window. THeadlessUi routes dialogs and error boxes through
 * RunOnUiThread to the DoMessageDlg and DoErrorBox hooks. In Direct mode the hook runs at once
 * under a recursive lock; in Queued mode it is queued for ProcessEvents on the UI thread. A queued
 * caller blocks on a shared TWaiter until ProcessEvents, or the destructor, finishes it with any
 * exception. TConsoleUi prints each question with the answer DefaultMsgDlgAnswer picks;
 * TScriptedUi takes answers from a queue a test fills and records every call under its own mutex.
 */
#include "platform/xrUiHeadless.h"

#include <bit>
#include <exception>
#include <iostream>

#include "platform/xrExceptions.h"

namespace xr {

int DefaultMsgDlgAnswer(TMsgDlgButtons buttons) {
  // The preferred order decides first: mbYes|mbNo|mbCancel answers mrCancel, and mbYes|mbNo
  // answers mrNo.
  for (TMsgDlgBtn button : {mbCancel, mbNo, mbOK}) {
    if ((buttons & button) != 0) return MsgDlgButtonResult(button);
  }
  // Otherwise the lowest set bit that has a result wins. mbRetry|mbAbort gives mrAbort, because
  // mbAbort is the lower bit; mbHelp alone has no result, so it falls through to mrCancel.
  for (std::uint32_t bit = 1; bit <= mbHelp; bit <<= 1) {
    if ((buttons & bit) == 0) continue;
    if (const TModalResult result = MsgDlgButtonResult(static_cast<TMsgDlgBtn>(bit)); result != mrNone) return result;
  }
  return mrCancel;
}

// The hand-over of one RunOnUiThread call. Shared by the caller and the queue,
// so a caller woken by the destructor never touches the object again.
struct THeadlessUi::TWaiter {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::exception_ptr error;

  // done and error are set together under the mutex, so the waiting predicate never sees done
  // without its error. The caller's shared_ptr keeps the object alive across notify_all.
  void Finish(std::exception_ptr e) {
    {
      std::lock_guard lock(mutex);
      done = true;
      error = std::move(e);
    }
    finished.notify_all();
  }
};

THeadlessUi::THeadlessUi(TDispatch dispatch) : dispatch_(dispatch), uiThread_(std::this_thread::get_id()) {}

THeadlessUi::~THeadlessUi() {
  std::deque<TTask> left;
  {
    std::lock_guard lock(queueMutex_);
    // From here on, RunOnUiThread throws and PostToUiThread drops its work without error.
    closed_ = true;
    left.swap(queue_);
  }
  for (TTask& task : left) {
    // Posted work has no waiter and is simply destroyed with left; only blocked callers are
    // failed.
    if (!task.waiter) continue;
    // Made whole before the waiter can wake, so that no temporary of ours
    // shares the message with the exception the waiter receives.
    std::exception_ptr error = std::make_exception_ptr(EXRException("The user interface has closed"));
    task.waiter->Finish(std::move(error));
  }
}

int THeadlessUi::MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                            const std::string& caption, int helpContext) {
  int result = mrNone;
  RunOnUiThread([&] {
    // Capturing by reference holds because RunOnUiThread returns only after the lambda has run. An
    // empty caption is replaced by the type's title here, so the hook always receives the title as
    // shown.
    result = DoMessageDlg(text, type, buttons, {}, caption.empty() ? MsgDlgTitle(type) : caption, helpContext);
  });
  return result;
}

int THeadlessUi::CaptionedMessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                     const TMsgDlgButtonCaptions& buttonCaptions, const std::string& caption,
                                     int helpContext) {
  int result = mrNone;
  RunOnUiThread([&] {
    result =
        DoMessageDlg(text, type, buttons, buttonCaptions, caption.empty() ? MsgDlgTitle(type) : caption, helpContext);
  });
  return result;
}

void THeadlessUi::ErrorBox(const std::string& text) {
  RunOnUiThread([&] { DoErrorBox(text); });
}

// Beep bypasses both the UI lock and the queue; DoBeep runs on whatever thread called.
void THeadlessUi::Beep(int kind) { DoBeep(kind); }

void THeadlessUi::RunAsUiWork(const std::function<void()>& fn) {
  // The lock is recursive, so UI work that asks a question itself re-enters on the same thread
  // instead of deadlocking.
  std::lock_guard lock(uiLock_);
  // During fn this thread counts as the UI thread for IsUiThread. TRestore puts back the previous
  // runner on any exit, including an exception, so nested UI work hands the outer runner back.
  const std::thread::id previous = directRunner_.exchange(std::this_thread::get_id());
  struct TRestore {
    std::atomic<std::thread::id>& runner;
    std::thread::id previous;
    ~TRestore() { runner.store(previous); }
  } restore{directRunner_, previous};
  fn();
}

void THeadlessUi::RunOnUiThread(const std::function<void()>& fn) {
  // Queueing from the UI thread would make it wait on itself, so such calls, and calls inside
  // Direct UI work, run inline.
  if (dispatch_ == TDispatch::Direct || IsUiThread()) {
    RunAsUiWork(fn);
    return;
  }
  auto waiter = std::make_shared<TWaiter>();
  {
    // Notified under the lock: once the task is queued the UI may be closed
    // and destroyed as soon as the lock is free, condition variable and all.
    std::lock_guard lock(queueMutex_);
    if (closed_) throw EXRException("The user interface has closed");
    // Only a pointer to fn is queued: fn outlives the task, because this call does not return
    // until the waiter is finished.
    queue_.push_back(TTask{{}, &fn, waiter});
    queued_.notify_all();
  }
  std::exception_ptr error;
  {
    std::unique_lock lock(waiter->mutex);
    // The predicate guards against spurious wakeups: only Finish ends the wait.
    waiter->finished.wait(lock, [&] { return waiter->done; });
    // Taken, not shared: the exception then lives only on this thread, and
    // whoever drops the last reference to the waiter never touches it.
    error = std::move(waiter->error);
  }
  if (error) std::rethrow_exception(error);
}

void THeadlessUi::PostToUiThread(std::function<void()> fn) {
  {
    std::lock_guard lock(queueMutex_);
    if (closed_) return;
    queue_.push_back(TTask{std::move(fn), nullptr, nullptr});
    queued_.notify_all();
  }
}

void THeadlessUi::ProcessEvents() {
  if (std::this_thread::get_id() != uiThread_.load()) return;
  std::size_t count = 0;
  {
    std::lock_guard lock(queueMutex_);
    count = queue_.size();
  }
  // Only what was queued on entry: work that queues more work must not keep
  // one call from returning.
  for (std::size_t i = 0; i < count; ++i) {
    TTask task;
    {
      std::lock_guard lock(queueMutex_);
      // The destructor may have taken the whole queue meanwhile, which leaves nothing to run.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    if (task.waiter) {
      std::exception_ptr error;
      try {
        RunAsUiWork(*task.borrowed);
      } catch (...) {
        error = std::current_exception();
      }
      task.waiter->Finish(std::move(error));
    } else {
      RunAsUiWork(task.owned);
    }
  }
}

bool THeadlessUi::IsUiThread() const {
  const std::thread::id self = std::this_thread::get_id();
  // Inside Direct work, directRunner_ holds the running thread's id, so a nested RunOnUiThread
  // from that thread runs inline.
  return self == uiThread_.load() || self == directRunner_.load();
}

bool THeadlessUi::WaitForEvents(std::chrono::milliseconds timeout) {
  std::unique_lock lock(queueMutex_);
  // Closing also ends the wait, so a pumping UI thread is not held for the full timeout; when it
  // is closed with an empty queue, the result is false.
  queued_.wait_for(lock, timeout, [&] { return !queue_.empty() || closed_; });
  return !queue_.empty();
}

void THeadlessUi::SetUiThread() { uiThread_.store(std::this_thread::get_id()); }

namespace {

std::string WithoutAccelerator(std::string caption) {
  // Accelerator marks are dropped: "N&o to All" prints as "No to All".
  std::erase(caption, '&');
  return caption;
}

}  // namespace

TConsoleUi::TConsoleUi(TDispatch dispatch) : TConsoleUi(std::cerr, dispatch) {}

TConsoleUi::TConsoleUi(std::ostream& out, TDispatch dispatch) : THeadlessUi(dispatch), out_(out) {}

int TConsoleUi::DoMessageDlg(const std::string& text, TMsgDlgType /*type*/, TMsgDlgButtons buttons,
                             const TMsgDlgButtonCaptions& buttonCaptions, const std::string& caption,
                             int /*helpContext*/) {
  // The answer is picked before printing, so the bracketed button shown below is the one returned.
  const int answer = DefaultMsgDlgAnswer(buttons);
  if (!caption.empty()) out_ << caption << ": ";
  out_ << text;
  // Where there was a choice, say which answer was taken.
  if (std::popcount(buttons & ~static_cast<TMsgDlgButtons>(mbHelp)) > 1) {
    for (std::uint32_t bit = 1; bit <= mbHelp; bit <<= 1) {
      // The first offered button whose result equals the answer is named, with the caller's
      // caption when one was given.
      if ((buttons & bit) != 0 && MsgDlgButtonResult(static_cast<TMsgDlgBtn>(bit)) == answer) {
        out_ << " [" << WithoutAccelerator(MsgDlgButtonCaption(static_cast<TMsgDlgBtn>(bit), buttonCaptions)) << "]";
        break;
      }
    }
  }
  // std::endl flushes, so each question appears at once, even if the process ends soon after.
  out_ << std::endl;
  return answer;
}

void TConsoleUi::DoErrorBox(const std::string& text) { out_ << text << std::endl; }

void TConsoleUi::DoBeep(int /*kind*/) {
  // A command line that beeps at its user is no help; stay silent.
}

TScriptedUi::TScriptedUi(TDispatch dispatch) : THeadlessUi(dispatch) {}

void TScriptedUi::QueueAnswer(int result) {
  std::lock_guard lock(mutex_);
  answers_.push_back(result);
}

std::size_t TScriptedUi::PendingAnswers() const {
  std::lock_guard lock(mutex_);
  return answers_.size();
}

std::vector<TScriptedUi::TDialog> TScriptedUi::Dialogs() const {
  std::lock_guard lock(mutex_);
  // A copy is returned, so a test can inspect it while other threads keep adding records.
  return dialogs_;
}

std::vector<std::string> TScriptedUi::ErrorBoxes() const {
  std::lock_guard lock(mutex_);
  return errorBoxes_;
}

std::vector<int> TScriptedUi::Beeps() const {
  std::lock_guard lock(mutex_);
  return beeps_;
}

void TScriptedUi::ClearRecords() {
  std::lock_guard lock(mutex_);
  dialogs_.clear();
  errorBoxes_.clear();
  beeps_.clear();
}

int TScriptedUi::DoMessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                              const TMsgDlgButtonCaptions& buttonCaptions, const std::string& caption,
                              int helpContext) {
  std::lock_guard lock(mutex_);
  // A queued answer is used whatever buttons are offered; it is not checked against them.
  int result = DefaultMsgDlgAnswer(buttons);
  if (!answers_.empty()) {
    result = answers_.front();
    answers_.pop_front();
  }
  // The record is made under the same lock that took the answer, so the order of Dialogs() matches
  // the order in which answers were used.
  dialogs_.push_back(
      TDialog{text, type, buttons, caption, helpContext, result, std::this_thread::get_id(), buttonCaptions});
  return result;
}

void TScriptedUi::DoErrorBox(const std::string& text) {
  std::lock_guard lock(mutex_);
  errorBoxes_.push_back(text);
}

void TScriptedUi::DoBeep(int kind) {
  std::lock_guard lock(mutex_);
  beeps_.push_back(kind);
}

}  // namespace xr
