// The parts of TFileComparison its source files share: the comparison run,
// the fetch thread's queue and the notices' shared state.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "compare/textFileComp.h"
#include "compare/textSync.h"
#include "rules/ruleFreeForm.h"

namespace xr {

// The free-form rules of a side, or null for rules of another kind.
inline const TFreeForm1Rules* FreeForm(const TTextRules* rules) { return dynamic_cast<const TFreeForm1Rules*>(rules); }

struct TFileComparison::TRun {
  std::unique_ptr<TTextSync> Sync;
  // The stores the alignment walks: [0] was the left one when it started.
  TFullLineList* Stores[2] = {nullptr, nullptr};
  bool Unpair = false;  // mismatched lines never stand side by side
  std::thread Thread;
  TNotify OnComplete;
  TFileComparison* Owner = nullptr;
  std::exception_ptr Error;
  std::mutex Mutex;
  std::condition_variable EndedSignal;
  bool Ended = false;     // the thread function has returned (under Mutex)
  bool Finished = false;  // its end ran on the UI thread (UI thread only)
};

// Lines views asked for and did not find in memory. One thread reads them
// (waiting for the loader as long as it takes), so a view never waits.
struct TFileComparison::TFetcher {
  std::mutex Mutex;
  std::condition_variable Signal;
  std::deque<std::pair<TFullLineList*, int>> Queue;  // store, line
  std::set<std::pair<TFullLineList*, int>> Chunks;   // store, chunk of each queued line
  bool Stop = false;
  bool Brought = false;  // a line came in since the last notice
  std::thread Thread;
};

// Shared with the posted notices, which may run after the model has gone.
struct TFileComparison::TNotices {
  std::atomic<bool> Alive{true};
  std::atomic<bool> RowsPosted{false};
  std::atomic<bool> LinesPosted{false};
};

}  // namespace xr
