#include "platform/qt/xrQtDispatch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "platform/xrExceptions.h"

namespace xr {
namespace {

// One Run call. The caller waits on it; the queued call finishes it after
// running the work, or, dropped unrun, when its last copy goes.
class TCall {
 public:
  explicit TCall(const std::function<void()>& fn) : fn_(fn) {}
  TCall(const TCall&) = delete;
  TCall& operator=(const TCall&) = delete;
  ~TCall() {
    if (!done_) Finish(std::make_exception_ptr(EXRException("The user interface has closed")));
  }

  void Execute() {
    std::exception_ptr error;
    try {
      fn_();
    } catch (...) {
      error = std::current_exception();
    }
    Finish(std::move(error));
  }

  // The waiter's side outlives the call: the caller may wake and return as
  // soon as Finish has set done, while the call is still being destroyed.
  struct TState {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr error;
  };
  std::shared_ptr<TState> State() const { return state_; }

 private:
  void Finish(std::exception_ptr error) {
    done_ = true;
    const std::shared_ptr<TState> state = state_;
    std::lock_guard lock(state->mutex);
    state->done = true;
    state->error = std::move(error);
    state->finished.notify_all();
  }

  const std::function<void()>& fn_;
  bool done_ = false;  // touched only by the thread that runs or drops the call
  std::shared_ptr<TState> state_ = std::make_shared<TState>();
};

}  // namespace

TGuiDispatcher::TGuiDispatcher() : receiver_(std::make_unique<QObject>()), guiThread_(std::this_thread::get_id()) {
  if (QCoreApplication::instance() == nullptr || QThread::currentThread() != QCoreApplication::instance()->thread()) {
    throw std::logic_error("TGuiDispatcher must be made on the thread of the QCoreApplication");
  }
}

TGuiDispatcher::~TGuiDispatcher() = default;

void TGuiDispatcher::Run(const std::function<void()>& fn) {
  if (OnGuiThread()) {
    fn();
    return;
  }
  auto call = std::make_shared<TCall>(fn);
  const std::shared_ptr<TCall::TState> state = call->State();
  // The lambda holds the only references once queued; running it finishes
  // the call, and destroying it unrun finishes it with the closing error.
  QMetaObject::invokeMethod(
      receiver_.get(), [call = std::move(call)] { call->Execute(); }, Qt::QueuedConnection);
  std::exception_ptr error;
  {
    std::unique_lock lock(state->mutex);
    state->finished.wait(lock, [&] { return state->done; });
    error = std::move(state->error);
  }
  if (error) std::rethrow_exception(error);
}

void TGuiDispatcher::Post(std::function<void()> fn) {
  QMetaObject::invokeMethod(receiver_.get(), std::move(fn), Qt::QueuedConnection);
}

}  // namespace xr
