// Hands work to the Qt GUI thread from any thread, for the Qt implementations
// of the platform interfaces.
//
// Work travels as a queued call to a receiver object living in the GUI
// thread, so it runs when that thread's event loop (or a nested one: a modal
// dialog, ProcessEvents) next delivers posted events, in the order posted.
//
// Run waits for the work with its own hand-over rather than a blocking
// queued connection: exceptions then reach the caller, and when the call is
// dropped unrun (the receiver is destroyed with calls still queued) the
// waiting caller is released with "The user interface has closed" instead of
// returning as if the work had been done. Run on the GUI thread itself runs
// the work at once; waiting there for its own event loop would never end.
// A GUI thread that waits for a worker which may call Run must keep
// delivering events (ProcessEvents), as everywhere in the viewer.
#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace xr {

class TGuiDispatcher {
 public:
  // Made on the GUI thread, once the QCoreApplication exists.
  TGuiDispatcher();
  // On the GUI thread. Calls still queued are dropped; their callers are
  // released with EXRException.
  ~TGuiDispatcher();
  TGuiDispatcher(const TGuiDispatcher&) = delete;
  TGuiDispatcher& operator=(const TGuiDispatcher&) = delete;

  bool OnGuiThread() const { return std::this_thread::get_id() == guiThread_; }
  // Runs fn on the GUI thread and returns when it has run; its exceptions
  // reach the caller.
  void Run(const std::function<void()>& fn);
  // Queues fn for the GUI thread and returns at once, also on the GUI thread.
  // fn must not throw: nothing could catch it between Qt's event handlers.
  void Post(std::function<void()> fn);

 private:
  class TReceiver;
  std::unique_ptr<TReceiver> receiver_;
  const std::thread::id guiThread_;
};

}  // namespace xr
