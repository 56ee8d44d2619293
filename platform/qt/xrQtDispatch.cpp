#include "platform/qt/xrQtDispatch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <deque>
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

// The calls handed to the UI thread wait in a queue of ours under a mutex,
// and Qt's event carries no data, only the wake-up: one event a call, run in
// the order posted, so a nested event loop on the UI thread runs the calls
// posted meanwhile just as the outer loop would. The mutex (not Qt's queue,
// whose locks ThreadSanitizer cannot see) orders the poster's writes before
// the call runs.
class TGuiDispatcher::TReceiver : public QObject {
 public:
  static constexpr QEvent::Type kRunOne = QEvent::User;

  void Push(std::function<void()> fn) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(std::move(fn));
    }
    QCoreApplication::postEvent(this, new QEvent(kRunOne));
  }

  bool event(QEvent* e) override {
    if (e->type() != kRunOne) return QObject::event(e);
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (calls_.empty()) return true;
      fn = std::move(calls_.front());
      calls_.pop_front();
    }
    fn();
    return true;
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> calls_;
};

TGuiDispatcher::TGuiDispatcher() : receiver_(std::make_unique<TReceiver>()), guiThread_(std::this_thread::get_id()) {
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
  receiver_->Push([call = std::move(call)] { call->Execute(); });
  std::exception_ptr error;
  {
    std::unique_lock lock(state->mutex);
    state->finished.wait(lock, [&] { return state->done; });
    error = std::move(state->error);
  }
  if (error) std::rethrow_exception(error);
}

void TGuiDispatcher::Post(std::function<void()> fn) { receiver_->Push(std::move(fn)); }

}  // namespace xr
