// TFileComparison's comparison run: the comparison thread, its end on the
// UI thread, the reader that follows it, and the line-by-line comparison.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "compare/textFileComp.h"
#include "compare/textFileCompParts.h"
#include "compare/textLineComp.h"
#include "compare/textSync.h"
#include "entries/entBase.h"
#include "entries/entFileOps.h"
#include "platform/xrUi.h"
#include "rules/ruleFreeForm.h"
#include "settings/xrPreferences.h"

namespace xr {

namespace {

std::atomic<int> quickCompareProgress{0};

// The comparison thread's priority from the preference (0 idle ... 6
// time-critical). Lowering works for anybody; raising needs privileges we
// normally lack, and then the thread just stays at normal priority.
void ApplyThreadPriority(int priority) {
  if (priority <= 0) {
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
    return;
  }
  static constexpr int kNice[] = {19, 15, 5, 0, -5, -10, -15};
  const int nice = kNice[std::min(priority, 6)];
  if (nice != 0) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
}

}  // namespace

int QuickCompareProgress() { return quickCompareProgress.load(std::memory_order_relaxed); }

void TFileComparison::Start(TNotify onComplete) {
  if (CurrentRun()) Cancel();
  if (!rules_[0] || !rules_[1]) throw EXRException("The comparison was not prepared");
  auto run = std::make_shared<TRun>();
  run->Owner = this;
  run->OnComplete = std::move(onComplete);
  run->Stores[0] = lines_[0].get();
  run->Stores[1] = lines_[1].get();
  const TFreeForm1Rules* leftForm = FreeForm(rules_[0].get());
  if (leftForm != nullptr && leftForm->LineAlign == 1)
    run->Sync = std::make_unique<TQuickSync>();
  else
    run->Sync = std::make_unique<TSmartSync>();
  run->Sync->OnRows = [this](TTextSync&, int left, int count, int right) { OnRunRows(left, count, right); };
  {
    TGuard guard(lock_);
    swapped_ = false;
  }
  const bool noAlignMismatches = leftForm != nullptr && leftForm->NoAlignMismatches;
  run->Unpair = noAlignMismatches;
  const bool noCloseness = rules_[0]->GetNoCloseness();
  const int skew = rules_[0]->GetSkew();
  const int priority = Preferences().FileViewer.ComparePriority;
  const TTextSync::TOptions options{noAlignMismatches, noCloseness, skew, onlyIdenticalRowsMatter_};
  {
    std::lock_guard lock(runMutex_);
    run_ = run;
  }
  TFullLineList& leftLines = *lines_[0];
  TFullLineList& rightLines = *lines_[1];
  run->Thread = std::thread([run, &leftLines, &rightLines, options, priority] {
    ApplyThreadPriority(priority);
    try {
      const int leftLast = leftLines.Finished() ? leftLines.Count() - 1 : TTextSync::kUnknownLast;
      const int rightLast = rightLines.Finished() ? rightLines.Count() - 1 : TTextSync::kUnknownLast;
      run->Sync->Execute({leftLines, 0, leftLast}, {rightLines, 0, rightLast}, options);
    } catch (...) {
      run->Error = std::current_exception();
    }
    {
      std::lock_guard lock(run->Mutex);
      run->Ended = true;
    }
    run->EndedSignal.notify_all();
    // The rest of the run's end belongs to the UI thread. The model may be
    // gone by the time the event loop gets to it (it then ran the end
    // itself), hence the weak hold.
    std::weak_ptr<TRun> weak = run;
    Ui().PostToUiThread([weak] {
      if (std::shared_ptr<TRun> ended = weak.lock(); ended && !ended->Finished && ended->Owner != nullptr)
        ended->Owner->FinishRun(ended);
    });
  });
}

void TFileComparison::FinishRun(const std::shared_ptr<TRun>& run) {
  if (run->Finished) return;
  run->Finished = true;
  if (run->Thread.joinable()) run->Thread.join();
  for (int i = 0; i < 2; ++i) {
    const TFreeForm1Rules* form = FreeForm(rules_[i].get());
    if (form != nullptr && !noText_[i]) saveLineEnd_[i] = form->MixedLineEnds() ? 0 : form->GetLineEndKind();
  }
  run->Owner = nullptr;
  // Forget the run before anyone hears of its end: OnComplete may start the
  // next one.
  {
    std::lock_guard lock(runMutex_);
    if (run_ == run) run_.reset();
  }
  if (run->Error) ShowException(run->Error);
  if (run->OnComplete) run->OnComplete();
}

std::shared_ptr<TFileComparison::TRun> TFileComparison::CurrentRun() const {
  std::lock_guard lock(runMutex_);
  return run_;
}

void TFileComparison::WaitForRun(bool cancel) {
  std::shared_ptr<TRun> run = CurrentRun();
  if (!run) return;
  if (cancel) {
    run->Sync->Cancel();
    // The alignment may be waiting for a line of an input that has stalled;
    // it must not wait for it any more. The stores are the ones the run was
    // given, swapped or not.
    lines_[0]->Interrupt();
    lines_[1]->Interrupt();
  }
  const bool ui = Ui().IsUiThread();
  for (;;) {
    {
      std::unique_lock lock(run->Mutex);
      if (run->EndedSignal.wait_for(lock, std::chrono::milliseconds(5), [&] { return run->Ended; })) break;
    }
    // The comparison thread may be waiting for the UI thread (a loader's
    // error box, a question while loading).
    if (ui) Ui().ProcessEvents();
  }
  if (cancel) {
    lines_[0]->Resume();
    lines_[1]->Resume();
  }
  FinishRun(run);
}

void TFileComparison::Wait() { WaitForRun(false); }

bool TFileComparison::Running() const { return CurrentRun() != nullptr; }

void TFileComparison::Cancel() {
  stopped_.store(true, std::memory_order_relaxed);
  WaitForRun(true);
}

bool TFileComparison::IsCancelled() const {
  if (std::shared_ptr<TRun> run = CurrentRun()) return run->Sync->Cancelled();
  return stopped_.load(std::memory_order_relaxed);
}

void TFileComparison::SetRowReader(int lead) {
  {
    std::lock_guard lock(readerMutex_);
    readerLead_ = std::max(lead, 0);
    readerRows_ = 0;
    readerStuck_ = false;
  }
  readerSignal_.notify_all();
}

void TFileComparison::RowsRead(int rows) {
  {
    std::lock_guard lock(readerMutex_);
    if (rows > readerRows_) {
      readerRows_ = rows;
      readerStuck_ = false;
    } else if (runWaits_) {
      // The reader has looked at every row there is and cannot go on: it
      // needs rows that are not there yet (the rest of a line cut into more
      // pieces than the lead). Waiting for it would wait forever.
      readerStuck_ = true;
    }
  }
  readerSignal_.notify_all();
}

void TFileComparison::OnRunRows(int left, int count, int right) {
  {
    // Without the model lock: the reader takes it to read the rows it is
    // waited for. A cancel is seen within a few milliseconds.
    const int rows = RowCount();
    std::unique_lock lock(readerMutex_);
    while (readerLead_ > 0 && !readerStuck_ && rows - readerRows_ >= readerLead_ &&
           !stopped_.load(std::memory_order_relaxed)) {
      runWaits_ = true;
      readerSignal_.wait_for(lock, std::chrono::milliseconds(5));
    }
    runWaits_ = false;
  }
  const std::shared_ptr<TRun> run = CurrentRun();
  if (!run) return;
  // The lines are fetched before the model lock is taken: a line whose
  // chunk was dropped waits for the loader, and a painter must not wait
  // with it. In slices, so that the handles held keep few chunks alive;
  // unpaired mismatches are decided over the whole run, so that run stays
  // one slice.
  const bool unpair = run->Unpair;
  constexpr int kSlice = 1024;
  // A run's lines come a chunk of the store at a time (FetchRecords): one
  // lock and one hold per 128 lines instead of a handle per line.
  std::vector<const TLineRecord*> leftLines;
  std::vector<const TLineRecord*> rightLines;
  std::vector<std::shared_ptr<const void>> holds;
  for (int done = 0; done < count;) {
    const int n = unpair ? count - done : std::min(kSlice, count - done);
    int l = left >= 0 ? left + done : -1;
    int r = right >= 0 ? right + done : -1;
    holds.clear();
    FetchRecords(*run->Stores[0], l, n, leftLines, holds);
    FetchRecords(*run->Stores[1], r, n, rightLines, holds);
    {
      TGuard guard(lock_);
      // The alignment still walks the stores as they were when it started.
      if (swapped_) {
        std::swap(l, r);
        std::swap(leftLines, rightLines);
      }
      AppendRows(l, n, r, leftLines.data(), rightLines.data());
    }
    done += n;
  }
  PostRowsAdded();
}

std::vector<TLineHandle> TFileComparison::FetchRun(TFullLineList& store, int start, int count) {
  std::vector<TLineHandle> lines;
  if (start < 0) return lines;
  lines.reserve(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) lines.push_back(store.Line(start + k));
  return lines;
}

void TFileComparison::FetchRecords(TFullLineList& store, int start, int count, std::vector<const TLineRecord*>& lines,
                                   std::vector<std::shared_ptr<const void>>& holds) {
  lines.clear();
  if (start < 0) return;
  lines.reserve(static_cast<std::size_t>(count));
  store.Records(start, count, lines, holds);
  // Lines the input no longer delivered (a failing loader) are none, as
  // Line gives them.
  lines.resize(static_cast<std::size_t>(count), nullptr);
}

void TFileComparison::AppendRows(int left, int count, int right, const std::vector<TLineHandle>& leftLines,
                                 const std::vector<TLineHandle>& rightLines) {
  std::vector<const TLineRecord*> records[2];
  for (const int i : {0, 1})
    for (const TLineHandle& line : i == 0 ? leftLines : rightLines) records[i].push_back(line.get());
  AppendRows(left, count, right, records[0].data(), records[1].data());
}

void TFileComparison::AppendRows(int left, int count, int right, const TLineRecord* const* leftLines,
                                 const TLineRecord* const* rightLines) {
  TGuard guard(lock_);
  const TFreeForm1Rules* leftForm = FreeForm(rules_[0].get());
  const bool unpair = leftForm != nullptr && leftForm->NoAlignMismatches;
  const bool noText = NoTextMode();
  const auto lineAt = [&](TSide side, int start, int k) -> const TLineRecord* {
    return start >= 0 ? (side == TSide::Left ? leftLines : rightLines)[k] : nullptr;
  };
  int i = 0;
  while (i < count) {
    const TLineRecord* l = lineAt(TSide::Left, left, i);
    const TLineRecord* r = lineAt(TSide::Right, right, i);
    const TRowKind kind = noText ? TRowKind::Orphan : Classify(l, r);
    if (unpair && kind == TRowKind::Different && l && r) {
      // Mismatched lines never stand side by side: the run of differing
      // pairs becomes its left lines, then its right lines.
      int j = i + 1;
      while (j < count && Classify(lineAt(TSide::Left, left, j), lineAt(TSide::Right, right, j)) == TRowKind::Different)
        ++j;
      for (int k = i; k < j; ++k) {
        TDisplayNode row;
        row.SetLine(TSide::Left, left + k);
        row.Kind = Classify(lineAt(TSide::Left, left, k), nullptr);
        AddRow(row);
      }
      for (int k = i; k < j; ++k) {
        TDisplayNode row;
        row.SetLine(TSide::Right, right + k);
        row.Kind = Classify(nullptr, lineAt(TSide::Right, right, k));
        AddRow(row);
      }
      i = j;
      continue;
    }
    TDisplayNode row;
    row.Kind = kind;
    if (left >= 0) row.SetLine(TSide::Left, left + i);
    if (right >= 0) row.SetLine(TSide::Right, right + i);
    AddRow(row);
    ++i;
  }
}

// --- line-by-line comparison

TCompareResult TFileComparison::QuickCompare(std::int64_t total) {
  TTextRules& leftRules = *rules_[0];
  TTextRules& rightRules = *rules_[1];
  const bool lineEndsCount = leftRules.GetCompareLineEnds() || rightRules.GetCompareLineEnds();
  const bool lineEndsImportant = (leftRules.GetCompareLineEnds() && !leftRules.GetLineEndsUnimportant()) ||
                                 (rightRules.GetCompareLineEnds() && !rightRules.GetLineEndsUnimportant());
  TFullLineList& left = *lines_[0];
  TFullLineList& right = *lines_[1];
  TCompareResult result = TCompareResult::Identical;
  int i = 0;
  int j = 0;
  int steps = 0;
  for (;;) {
    const bool hasLeft = left.HasLine(i);
    const bool hasRight = right.HasLine(j);
    if (!hasLeft && !hasRight) break;
    if (hasLeft && hasRight) {
      TLineHandle a = left.Line(i);
      TLineHandle b = right.Line(j);
      if (!a || !b) break;  // the input ended under us (a failing loader)
      const bool lineEndsDiffer = lineEndsCount && a->LineEnd != b->LineEnd;
      if (lineEndsDiffer && lineEndsImportant) {
        result = TCompareResult::Different;
      } else if (a->ImportantLength == 0 && b->ImportantLength == 0) {
        if (!SameLine(*a, *b) || lineEndsDiffer) result = std::max(result, TCompareResult::Unimportant);
        ++i;
        ++j;
      } else if (a->ImportantLength == 0) {
        if (leftRules.GetBlankLinesUnimportant()) {
          result = std::max(result, TCompareResult::Unimportant);
          ++i;
        } else {
          result = TCompareResult::Different;
        }
      } else if (b->ImportantLength == 0) {
        if (rightRules.GetBlankLinesUnimportant()) {
          result = std::max(result, TCompareResult::Unimportant);
          ++j;
        } else {
          result = TCompareResult::Different;
        }
      } else if (SameImportantText(*a, *b, ignoreCase_)) {
        if (!SameLine(*a, *b) || lineEndsDiffer) result = std::max(result, TCompareResult::Unimportant);
        ++i;
        ++j;
      } else {
        result = TCompareResult::Different;
      }
    } else {
      TFullLineList& lines = hasLeft ? left : right;
      int& index = hasLeft ? i : j;
      TLineHandle line = lines.Line(index);
      if (!line) break;
      const TTextRules& rules = hasLeft ? leftRules : rightRules;
      if (rules.GetBlankLinesUnimportant() && line->ImportantLength == 0) {
        result = std::max(result, TCompareResult::Unimportant);
        ++index;
      } else {
        result = TCompareResult::Different;
      }
    }
    if (result == TCompareResult::Different) break;
    if (total > 0 && ++steps % 51 == 0) {
      const std::int64_t position = left.InputPosition(i);
      if (position >= 0)
        quickCompareProgress.store(static_cast<int>(position * 100 / total), std::memory_order_relaxed);
    }
  }
  Clear();
  return result;
}

bool RulesQuickCompare(const TRules& rules, TEntry& first, TEntry& second) {
  if (FileOpState().Stop.load()) return false;
  TFileComparison model(false);
  model.Prepare(&first, &second, &rules);
  const TCompareResult result = model.QuickCompare(-1);
  return !FileOpState().Stop.load() && result != TCompareResult::Different;
}

}  // namespace xr
