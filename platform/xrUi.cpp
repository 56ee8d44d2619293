/*
 * Supplies the standard dialog titles, button captions and modal results, the process-wide TUi
 * object, and the text error boxes show for exceptions. Ui() creates a TConsoleUi on first use
 * when no implementation is installed, and SetUi swaps the owned object under a mutex and
 * republishes its raw pointer. The exception-text hook has its own mutex and is copied out before
 * it is called.
 */
#include "platform/xrUi.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "platform/xrUiHeadless.h"

namespace xr {

std::string MsgDlgTitle(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return "Warning";
    case mtError: return "Error";
    case mtInformation: return "Information";
    case mtConfirmation: return "Confirm";
    case mtCustom: break;
  }
  // mtCustom, and any value outside the enum, get an empty title.
  return {};
}

std::string MsgDlgButtonCaption(TMsgDlgBtn button) {
  switch (button) {
    case mbYes: return "&Yes";
    case mbNo: return "&No";
    case mbOK: return "OK";
    case mbCancel: return "Cancel";
    case mbAbort: return "&Abort";
    case mbRetry: return "&Retry";
    case mbIgnore: return "&Ignore";
    case mbAll: return "&All";
    case mbNoToAll: return "N&o to All";
    case mbYesToAll: return "Yes to &All";
    case mbHelp: return "&Help";
  }
  return {};
}

std::string MsgDlgButtonCaption(TMsgDlgBtn button, const TMsgDlgButtonCaptions& captions) {
  for (const TMsgDlgButtonCaption& own : captions) {
    // When several entries name the same button, the first one wins.
    if (own.Button == button) return own.Caption;
  }
  return MsgDlgButtonCaption(button);
}

TModalResult MsgDlgButtonResult(TMsgDlgBtn button) {
  switch (button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    case mbHelp: break;  // shows help; the dialog stays open
  }
  return mrNone;
}

namespace {

// The installed implementation. Ui() reads the pointer without the lock, so
// the hot path is one atomic load; SetUi hands the previous object back to
// its caller, who must not destroy it while other threads may still use it
// (install at start-up, before workers run, and remove after they end).
std::mutex gInstallMutex;
std::unique_ptr<TUi> gInstalled;
std::atomic<TUi*> gCurrent{nullptr};

}  // namespace

TUi& Ui() {
  // Once any implementation is published, no lock is taken.
  if (TUi* current = gCurrent.load(std::memory_order_acquire)) return *current;
  std::lock_guard lock(gInstallMutex);
  // Checked again under the lock, so two threads racing on first use create only one console UI.
  if (!gInstalled) {
    gInstalled = std::make_unique<TConsoleUi>();
    gCurrent.store(gInstalled.get(), std::memory_order_release);
  }
  return *gInstalled;
}

std::unique_ptr<TUi> SetUi(std::unique_ptr<TUi> impl) {
  std::lock_guard lock(gInstallMutex);
  std::unique_ptr<TUi> previous = std::move(gInstalled);
  gInstalled = std::move(impl);
  // Installing null publishes null, so the next Ui() call creates a fresh console UI.
  gCurrent.store(gInstalled.get(), std::memory_order_release);
  return previous;
}

namespace {

std::mutex gExceptionTextMutex;
TExceptionText gExceptionText;  // empty: the default text

std::string DefaultExceptionText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return WithFullStop(e.what());
  } catch (...) {
    return "Unknown exception.";
  }
}

}  // namespace

std::string WithFullStop(std::string message) {
  // The comparison is on unsigned bytes, so a UTF-8 ending such as "é" (last byte above 0x80) also
  // gains a full stop.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  return message;
}

std::string ExceptionText(const std::exception_ptr& error) {
  if (!error) return {};
  TExceptionText text;
  {
    const std::lock_guard lock(gExceptionTextMutex);
    // The hook is copied and called outside the lock, so a hook that takes long or calls
    // SetExceptionText itself neither blocks others nor deadlocks.
    text = gExceptionText;
  }
  return text ? text(error) : DefaultExceptionText(error);
}

TExceptionText SetExceptionText(TExceptionText text) {
  const std::lock_guard lock(gExceptionTextMutex);
  std::swap(gExceptionText, text);
  return text;
}

void ShowException(const std::exception_ptr& error) {
  if (error) Ui().ErrorBox(ExceptionText(error));
}

}  // namespace xr
