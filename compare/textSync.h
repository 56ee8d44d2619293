// Alignment: which left line stands beside which right line. An alignment
// walks two line stores and reports its result as a stream of row runs: each
// run pairs left lines a, a+1, ... with right lines c, c+1, ..., either side
// possibly absent (-1, a one-sided run). Runs come in file order and together
// cover every line of both ranges exactly once, so the comparison model can
// turn each into display rows as it arrives, while the rest is still being
// aligned and the files are still loading.
//
// Two methods share the interface:
// - TSmartSync, the standard one: pairs identical lines at the top in
//   lockstep, then works in windows of at most Skew lines per side, keeps the
//   best non-crossing runs of equal lines and fills the gaps between them with
//   a dynamic-programming alignment in which similar lines attract each other.
// - TQuickSync, the alternate one: the difference algorithm over the line
//   hashes of both whole files.
//
// Run sizes: one-sided leftovers come in pieces of at most 200 rows, long
// matching stretches (and identical lines paired at the top) in pieces of at
// most 501, so the display fills progressively; a run of the gap alignment
// comes whole.
//
// Threads: Execute runs on one thread (the comparison thread, or the caller's)
// and reads the stores through their own locks; HasLine may block until the
// loader has read further. OnRows is called on that thread, with no lock of
// the alignment held. Cancel may be called from any thread; Execute polls it
// and emits nothing more once it is set (it is not cleared by Execute).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/xrExceptions.h"

namespace xr {

class TLineList;

class TTextSync {
 public:
  // "The end is not known yet": the last index passed for a store that has
  // not finished loading.
  static constexpr int kUnknownLast = 2147483645;

  // A run of count rows: left lines from left (or none when -1) beside right
  // lines from right (or none when -1).
  using TRowsEvent = std::function<void(TTextSync& sync, int left, int count, int right)>;

  TTextSync() = default;
  virtual ~TTextSync();
  TTextSync(const TTextSync&) = delete;
  TTextSync& operator=(const TTextSync&) = delete;

  // The lines of one side to align: [First, Last] of Lines, a Last of
  // kUnknownLast reading on to the end of the store.
  struct TRange {
    TLineList& Lines;
    int First = 0;
    int Last = kUnknownLast;
  };
  // How to align, from the rules.
  struct TOptions {
    bool NoAlignMismatches = false;
    bool NoCloseness = false;
    int Skew = 2400;
    // The rows are read only for which of them pair identical lines (a
    // patch that shows unimportant differences): where no line of a stretch
    // can stand beside an identical one, its lines are paired in order
    // without the similarity fill. Such rows differ from the full
    // alignment's; which rows are identical never does.
    bool OnlyIdenticalRowsMatter = false;
  };

  // Aligns the left range with the right one and returns when done or
  // cancelled.
  virtual void Execute(const TRange& left, const TRange& right, const TOptions& options) = 0;

  void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
  void SetCancelled(bool value) { cancelled_.store(value, std::memory_order_relaxed); }

  TRowsEvent OnRows;

 protected:
  // Reports a run: only when count > 0, not cancelled and someone listens.
  void Emit(int left, int count, int right);

 private:
  std::atomic<bool> cancelled_{false};
};

// Raised inside the standard method's run search when one run scores enough
// to stop searching its window; caught by the window itself, never seen
// outside Execute.
class EGoodEnough : public EXRException {
 public:
  EGoodEnough() : EXRException("GE") {}
};

// The standard method. Memory per Execute: the facts of one window's lines
// and the gap table, one byte per cell of the largest gap (at most Skew x Skew).
class TSmartSync : public TTextSync {
 public:
  TSmartSync();
  ~TSmartSync() override;

  void Execute(const TRange& left, const TRange& right, const TOptions& options) override;

  static constexpr int kGoodEnough = 5000;
  static constexpr int kMinRunScore = 500;

 private:
  // The state of one Execute (the window, its candidates, the gap table),
  // defined with the algorithm.
  struct TImpl;
};

// The alternate method. It holds one 32-bit hash per line of both ranges at
// once, and inputs longer than TDiff supports (16777215 lines) give no rows.
// Cancel reaches the running difference search through a small watcher thread
// that polls the flag every few milliseconds while the search runs.
class TQuickSync : public TTextSync {
 public:
  void Execute(const TRange& left, const TRange& right, const TOptions& options) override;
};

}  // namespace xr
