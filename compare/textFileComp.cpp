#include "compare/textFileComp.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

#include "settings/xrPreferences.h"
#include "compare/textLineComp.h"
#include "compare/textSync.h"
#include "entries/entBase.h"
#include "entries/entFileOps.h"
#include "platform/xrUi.h"
#include "rules/ruleFreeForm.h"
#include "text/textSegments.h"

namespace xr {

namespace {

std::atomic<int> quickCompareProgress{0};

const TFreeForm1Rules* FreeForm(const TTextRules* rules) { return dynamic_cast<const TFreeForm1Rules*>(rules); }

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

// --- TDisplayNode

int TDisplayNode::Line(int side) const {
  if (IsPlaceholder(side)) throw EPlaceholderFault();
  return Ref(side);
}

int TDisplayNode::Placeholder(int side) const {
  if (!IsPlaceholder(side)) throw EPlaceholderFault();
  return Ref(side);
}

void TDisplayNode::SetLine(int side, int index) {
  if (IsPlaceholder(side)) throw EPlaceholderFault();
  Ref(side) = index;
}

void TDisplayNode::SetPlaceholder(int side, int id) {
  flags_ = static_cast<std::uint8_t>(flags_ | SideBit(side));
  Ref(side) = id;
}

void TDisplayNode::ClearSide(int side) {
  flags_ = static_cast<std::uint8_t>(flags_ & ~SideBit(side));
  Ref(side) = -1;
}

// --- the comparison run

struct TFileComparison::TRun {
  std::unique_ptr<TTextSync> Sync;
  std::thread Thread;
  TNotify OnComplete;
  TFileComparison* Owner = nullptr;
  std::exception_ptr Error;
  std::mutex Mutex;
  std::condition_variable EndedSignal;
  bool Ended = false;     // the thread function has returned (under Mutex)
  bool Finished = false;  // its end ran on the UI thread (UI thread only)
};

TFileComparison::TFileComparison(bool interactive)
    : interactive_(interactive), lineComparison_(std::make_unique<TLineComparison>()) {
  lines_[0] = std::make_unique<TFullLineList>();
  lines_[1] = std::make_unique<TFullLineList>();
  cache_.resize(kCacheSlots);
}

TFileComparison::~TFileComparison() {
  try {
    Clear();
  } catch (...) {
    // The stores stop in their own destructors; nothing more can be done.
  }
}

bool TFileComparison::Prepare(TEntry* left, TEntry* right, const TRules* rules) {
  Clear();
  TEntry* entries[2] = {left, right};
  for (int i = 0; i < 2; ++i) {
    TEntry* entry = entries[i];
    TContainer* container = entry != nullptr ? entry->Container() : nullptr;
    noText_[i] = entry == nullptr || (container != nullptr && (container->GetCapabilities() & ccReadable) == 0);
    std::unique_ptr<TTextRules> copy;
    if (rules != nullptr) {
      std::unique_ptr<TRules> clone = rules->Clone();
      if (auto* text = dynamic_cast<TTextRules*>(clone.get())) {
        clone.release();
        copy.reset(text);
      }
    }
    if (!copy) copy = std::make_unique<TFreeForm1Rules>();
    rules_[i] = std::move(copy);
    // Shared, so that a loader stalled on this side's input can be let go of
    // (it keeps the rule set it reads through).
    lines_[i]->SetReader(rules_[i]);
  }
  for (int i = 0; i < 2; ++i) {
    codePage_[i] = noText_[i] ? 65535 : rules_[i]->BeginLoad(*entries[i], interactive_);
    saveLineEnd_[i] = 0;
  }
  ignoreCase_ = rules_[0]->GetIgnoreCase() && rules_[1]->GetIgnoreCase();
  return ignoreCase_;
}

void TFileComparison::Start(TNotify onComplete) {
  if (CurrentRun()) Cancel();
  if (!rules_[0] || !rules_[1]) throw EXRException("The comparison was not prepared");
  auto run = std::make_shared<TRun>();
  run->Owner = this;
  run->OnComplete = std::move(onComplete);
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
  const bool noCloseness = rules_[0]->GetNoCloseness();
  const int skew = rules_[0]->GetSkew();
  const int priority = Preferences().FileViewer.ComparePriority;
  {
    std::lock_guard lock(runMutex_);
    run_ = run;
  }
  TFullLineList& leftLines = *lines_[0];
  TFullLineList& rightLines = *lines_[1];
  run->Thread = std::thread([run, &leftLines, &rightLines, noAlignMismatches, noCloseness, skew, priority] {
    ApplyThreadPriority(priority);
    try {
      const int leftLast = leftLines.Finished() ? leftLines.Count() - 1 : TTextSync::kUnknownLast;
      const int rightLast = rightLines.Finished() ? rightLines.Count() - 1 : TTextSync::kUnknownLast;
      run->Sync->Execute(leftLines, rightLines, noAlignMismatches, noCloseness, skew, rightLast, leftLast, 0, 0);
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

void TFileComparison::Clear() {
  Cancel();
  // No comparison thread now, so nobody appends rows; the stores stop their
  // loaders before the rule sets they read through go.
  lines_[0]->Clear();
  lines_[1]->Clear();
  TGuard guard(lock_);
  stopped_.store(false, std::memory_order_relaxed);
  rules_[0].reset();
  rules_[1].reset();
  noText_[0] = noText_[1] = false;
  rows_.clear();
  rows_.shrink_to_fit();
  rowEdits_.clear();
  freeRowEdits_.clear();
  placeholders_.clear();
  freePlaceholders_.clear();
  for (TCacheSlot& slot : cache_) {
    slot.Row = -1;
    slot.Segments.reset();
  }
  nextSlot_ = 0;
  edits_.clear();
  current_ = -1;
  insertAt_ = -1;
  swapped_ = false;
}

// --- rows

TLineHandle TFileComparison::StoreLine(int side, int index) const {
  if (index < 0) return {};
  return lines_[Index(side)]->Line(index);
}

const TLineRecord* TFileComparison::PlaceholderRecord(int id) const {
  if (id < 0 || id >= static_cast<int>(placeholders_.size()) || !placeholders_[static_cast<std::size_t>(id)])
    throw EPlaceholderFault();
  return placeholders_[static_cast<std::size_t>(id)].get();
}

TLineHandle TFileComparison::SideRecord(const TDisplayNode& row, int side) const {
  if (row.IsPlaceholder(side)) {
    // Placeholders live as long as the model; the handle does not own them.
    return TLineHandle(TLineHandle(), const_cast<TLineRecord*>(PlaceholderRecord(row.Ref(side))));
  }
  return StoreLine(side, row.Ref(side));
}

int TFileComparison::Classify(const TLineRecord* left, const TLineRecord* right) const {
  const TTextRules& rules = *rules_[0];
  return ClassifyPair(left, right, rules.GetBlankLinesUnimportant(), rules.GetLineEndsUnimportant(),
                      rules.GetCompareLineEnds(), ignoreCase_);
}

int TFileComparison::ClassifyRow(const TDisplayNode& row) const {
  if (NoTextMode()) return rkOrphan;
  const bool leftPh = row.IsPlaceholder(sdLeft);
  const bool rightPh = row.IsPlaceholder(sdRight);
  if ((leftPh && row.IsMissing(sdRight)) || (rightPh && row.IsMissing(sdLeft))) return rkEdited;
  return Classify(SideRecord(row, sdLeft).get(), SideRecord(row, sdRight).get());
}

void TFileComparison::AddRow(const TDisplayNode& row) {
  if (insertAt_ >= 0) {
    InsertRow(insertAt_, row);
    ++insertAt_;
  } else {
    rows_.push_back(row);
  }
}

void TFileComparison::InsertRow(int at, const TDisplayNode& row) {
  // Row numbers below shift, so the cache ring's row numbers would lie.
  DropAllSegments();
  rows_.insert(rows_.begin() + at, row);
}

void TFileComparison::RemoveRow(int at) {
  DropAllSegments();
  TDisplayNode& row = rows_[static_cast<std::size_t>(at)];
  if (row.edits_ != 0) {
    freeRowEdits_.push_back(row.edits_ - 1);
    rowEdits_[row.edits_ - 1] = {};
  }
  rows_.erase(rows_.begin() + at);
}

void TFileComparison::DropSegments(TDisplayNode& row) {
  if (row.slot_ == 0) return;
  TCacheSlot& slot = cache_[row.slot_ - 1u];
  slot.Row = -1;
  slot.Segments.reset();
  row.slot_ = 0;
}

void TFileComparison::DropAllSegments() {
  for (TCacheSlot& slot : cache_) {
    if (slot.Row >= 0 && slot.Row < static_cast<int>(rows_.size())) rows_[static_cast<std::size_t>(slot.Row)].slot_ = 0;
    slot.Row = -1;
    slot.Segments.reset();
  }
}

TEditNode* TFileComparison::Head(const TDisplayNode& row, int side) const {
  if (row.edits_ == 0) return nullptr;
  return rowEdits_[row.edits_ - 1].Head[Index(side)];
}

void TFileComparison::SetHead(TDisplayNode& row, int side, TEditNode* edit) {
  if (row.edits_ == 0) {
    if (edit == nullptr) return;
    if (!freeRowEdits_.empty()) {
      row.edits_ = freeRowEdits_.back() + 1;
      freeRowEdits_.pop_back();
    } else {
      rowEdits_.emplace_back();
      row.edits_ = static_cast<std::uint32_t>(rowEdits_.size());
    }
  }
  TRowEdits& edits = rowEdits_[row.edits_ - 1];
  edits.Head[Index(side)] = edit;
  if (edits.Head[0] == nullptr && edits.Head[1] == nullptr) {
    freeRowEdits_.push_back(row.edits_ - 1);
    row.edits_ = 0;
  }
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
  TGuard guard(lock_);
  // The alignment still walks the stores as they were when it started.
  if (swapped_) std::swap(left, right);
  AppendRows(left, count, right);
}

void TFileComparison::AppendRows(int left, int count, int right) {
  TGuard guard(lock_);
  const TFreeForm1Rules* leftForm = FreeForm(rules_[0].get());
  const bool unpair = leftForm != nullptr && leftForm->NoAlignMismatches;
  const bool noText = NoTextMode();
  const auto lineAt = [&](int side, int start, int k) {
    return start >= 0 ? StoreLine(side, start + k) : TLineHandle();
  };
  int i = 0;
  while (i < count) {
    TLineHandle l = lineAt(sdLeft, left, i);
    TLineHandle r = lineAt(sdRight, right, i);
    const int kind = noText ? rkOrphan : Classify(l.get(), r.get());
    if (unpair && kind == rkDifferent && l && r) {
      // Mismatched lines never stand side by side: the run of differing
      // pairs becomes its left lines, then its right lines.
      int j = i + 1;
      while (j < count && Classify(lineAt(sdLeft, left, j).get(), lineAt(sdRight, right, j).get()) == rkDifferent) ++j;
      for (int k = i; k < j; ++k) {
        TDisplayNode row;
        row.SetLine(sdLeft, left + k);
        row.Kind = static_cast<std::uint8_t>(Classify(lineAt(sdLeft, left, k).get(), nullptr));
        AddRow(row);
      }
      for (int k = i; k < j; ++k) {
        TDisplayNode row;
        row.SetLine(sdRight, right + k);
        row.Kind = static_cast<std::uint8_t>(Classify(nullptr, lineAt(sdRight, right, k).get()));
        AddRow(row);
      }
      i = j;
      continue;
    }
    TDisplayNode row;
    row.Kind = static_cast<std::uint8_t>(kind);
    if (left >= 0) row.SetLine(sdLeft, left + i);
    if (right >= 0) row.SetLine(sdRight, right + i);
    AddRow(row);
    ++i;
  }
}

int TFileComparison::RowCount() const {
  TGuard guard(lock_);
  return static_cast<int>(rows_.size());
}

TDisplayNode TFileComparison::Row(int i) const {
  TGuard guard(lock_);
  return rows_.at(static_cast<std::size_t>(i));
}

int TFileComparison::RowKind(int i) const {
  TGuard guard(lock_);
  const int kind = rows_.at(static_cast<std::size_t>(i)).Kind;
  return kind == rkUnimportant && IgnoreUnimportant ? rkIdentical : kind;
}

int TFileComparison::DiffSide(int i) const {
  TGuard guard(lock_);
  const TDisplayNode& row = rows_.at(static_cast<std::size_t>(i));
  const int kind = row.Kind;
  if (kind == rkIdentical || (kind == rkUnimportant && IgnoreUnimportant)) return 0;
  if (kind == rkOrphan) {
    if (row.IsMissing(sdLeft)) return sdRight;
    if (row.IsMissing(sdRight)) return sdLeft;
  }
  return sdBoth;
}

int TFileComparison::SideKind(int i, int side) const {
  TGuard guard(lock_);
  const TDisplayNode& row = rows_.at(static_cast<std::size_t>(i));
  if (row.IsMissing(side)) return 0;
  if (const TEditNode* edit = Head(row, side); edit != nullptr && edit->Operation != eoOriginal) return rkEdited;
  return RowKind(i);
}

bool TFileComparison::IsMissing(int i, int side) const {
  TGuard guard(lock_);
  return rows_.at(static_cast<std::size_t>(i)).IsMissing(side);
}

int TFileComparison::LineNumber(int i, int side) const {
  TGuard guard(lock_);
  const TDisplayNode& row = rows_.at(static_cast<std::size_t>(i));
  if (row.IsPlaceholder(side) || row.IsMissing(side)) return 0;
  return row.Line(side) + 1;
}

std::u16string TFileComparison::EffectiveText(const TDisplayNode& row, int side) const {
  if (row.IsMissing(side)) return {};
  const TEditNode* edit = Head(row, side);
  if (edit == nullptr || edit->Operation == eoOriginal) return ExpandRecord(SideRecord(row, side).get());
  switch (edit->Operation) {
    case eoDelete: return {};
    case eoCopy: return ExpandRecord(StoreLine(Other(side), edit->SourceLine).get());
    default: return edit->SourceText;
  }
}

std::u16string TFileComparison::LineText(int i, int side) const {
  TGuard guard(lock_);
  return EffectiveText(rows_.at(static_cast<std::size_t>(i)), side);
}

std::u16string TFileComparison::DisplayText(int side, int i) const {
  std::u16string text = LineText(i, side);
  const TTextRules* rules = Rules(side);
  const int tabWidth = rules != nullptr ? rules->GetTabWidth() : 0;
  const TXRFileViewerSection& viewer = Preferences().FileViewer;
  if (tabWidth <= 0 || (viewer.VisTab == u'\t' && viewer.VisFill == 0)) return text;
  std::u16string shown;
  shown.reserve(text.size());
  int column = 0;
  for (char16_t c : text) {
    if (c == u'\t') {
      shown += viewer.VisTab;
      ++column;
      while (column % tabWidth != 0) {
        shown += viewer.VisFill;
        ++column;
      }
    } else {
      shown += c == u' ' ? viewer.VisSpace : c;
      ++column;
    }
  }
  return shown;
}

void TFileComparison::GetSegments(int side, int i, int& lineEnd, TSegmentedLine& target) {
  TGuard guard(lock_);
  target.Clear();
  TDisplayNode& row = rows_.at(static_cast<std::size_t>(i));
  TLineHandle left = SideRecord(row, sdLeft);
  TLineHandle right = SideRecord(row, sdRight);
  if (row.slot_ == 0) {
    TCacheSlot& slot = cache_[static_cast<std::size_t>(nextSlot_)];
    if (slot.Row >= 0 && slot.Row < static_cast<int>(rows_.size())) rows_[static_cast<std::size_t>(slot.Row)].slot_ = 0;
    if (!slot.Segments)
      slot.Segments = std::make_unique<TSegmentedLine>();
    else
      slot.Segments->Clear();
    slot.Row = -1;
    const TFreeForm1Rules* form = FreeForm(rules_[0].get());
    const auto mode = static_cast<TLineComparisonType>(form != nullptr ? int{form->CharAlign} : int{lcStandard});
    lineComparison_->Compare(row.Kind, left.get(), right.get(), mode, ignoreCase_, rules_[0]->GetTabWidth(),
                             *slot.Segments);
    slot.Row = i;
    row.slot_ = static_cast<std::uint16_t>(nextSlot_ + 1);
    nextSlot_ = (nextSlot_ + 1) % kCacheSlots;
  }
  const TSegmentedLine& cached = *cache_[row.slot_ - 1u].Segments;
  const TLineRecord* record = side == sdLeft ? left.get() : right.get();
  lineEnd = record != nullptr ? record->LineEnd : 0;
  const TEditNode* edit = Head(row, side);
  if (record == nullptr || edit == nullptr || edit->Operation == eoOriginal) {
    const int bit = side == sdLeft ? 1 : 2;
    for (const TSegment& segment : cached.Segments()) {
      if ((segment.Sides & bit) == 0) continue;
      TSegment copy = segment;
      if (IgnoreUnimportant && (copy.Class == scCaseMatch || copy.Class == scMatchUnimportant ||
                                copy.Class == scDifferUnimportant || copy.Class == scOneSidedUnimportant))
        copy.Class = scMatch;
      target.AddCopy(copy);
    }
    return;
  }
  target.Edited = true;
  const int tabWidth = Rules(side)->GetTabWidth();
  switch (edit->Operation) {
    case eoDelete:
      target.Removed = true;
      lineEnd = 0;
      break;
    case eoCopy: target.AddRecord(StoreLine(Other(side), edit->SourceLine).get(), 0, tabWidth, scEdited); break;
    default: target.AddText(edit->SourceText, 0, tabWidth, scEdited); break;
  }
}

void TFileComparison::GetSideText(int side, int i, int& lineEnd, TSegmentedLine& target) const {
  TGuard guard(lock_);
  target.Clear();
  lineEnd = 0;
  const TDisplayNode& row = rows_.at(static_cast<std::size_t>(i));
  if (row.IsMissing(side)) return;
  const TLineHandle record = SideRecord(row, side);
  if (!record) return;
  lineEnd = record->LineEnd;
  target.AddRecord(record.get(), side == sdLeft ? 1 : 2, rules_[0]->GetTabWidth(), scMatch);
}

int TFileComparison::SideLineEnd(int i, int side) const {
  TGuard guard(lock_);
  const TDisplayNode& row = rows_.at(static_cast<std::size_t>(i));
  if (row.IsMissing(side)) return 0;
  if (const TEditNode* edit = Head(row, side); edit != nullptr && edit->Operation == eoDelete) return 0;
  if (row.IsPlaceholder(side)) return PlaceholderRecord(row.Ref(side))->LineEnd;
  TFullLineList& lines = *lines_[Index(side)];
  const int index = row.Ref(side);
  // The last line's ending may have been given by an edit since it was read.
  if (lines.Finished() && index == lines.Count() - 1) return lines.LastLineEnd();
  return lines.Info(index).LineEnd;
}

int TFileComparison::SideImportantLength(int i, int side) const {
  TGuard guard(lock_);
  const TDisplayNode& row = rows_.at(static_cast<std::size_t>(i));
  if (row.IsMissing(side) || row.IsPlaceholder(side)) return -1;
  if (const TEditNode* edit = Head(row, side); edit != nullptr && edit->Operation != eoOriginal) return -1;
  return lines_[Index(side)]->Info(row.Ref(side)).ImportantLength;
}

int TFileComparison::MaxWidth() const { return std::max(lines_[0]->MaxWidth(), lines_[1]->MaxWidth()); }

int TFileComparison::Result() const {
  TGuard guard(lock_);
  int result = 1;
  for (const TDisplayNode& row : rows_) {
    if (row.Kind == rkDifferent || row.Kind == rkOrphan) return 3;
    if (row.Kind == rkUnimportant) result = 2;
  }
  return result;
}

int TFileComparison::EditedResult() const {
  TGuard guard(lock_);
  int result = 1;
  for (const TDisplayNode& row : rows_) {
    const TEditNode* left = Head(row, sdLeft);
    const TEditNode* right = Head(row, sdRight);
    if ((left != nullptr && left->Operation != eoOriginal) || (right != nullptr && right->Operation != eoOriginal)) {
      if (EffectiveText(row, sdLeft) != EffectiveText(row, sdRight)) return 3;
      continue;
    }
    if (row.Kind == rkDifferent || row.Kind == rkOrphan) return 3;
    if (row.Kind == rkUnimportant) result = 2;
  }
  return result;
}

std::string TFileComparison::SegmentsDump(int i) const {
  TGuard guard(lock_);
  const TDisplayNode& row = rows_.at(static_cast<std::size_t>(i));
  std::ostringstream out;
  if (row.slot_ != 0) {
    for (const TSegment& segment : cache_[row.slot_ - 1u].Segments->Segments())
      out << int{segment.Sides} << ' ' << int{segment.Class} << ' ' << segment.Units.size() << '\n';
  }
  return out.str();
}

void TFileComparison::DumpSegments(int i) const { Ui().MessageDlg(SegmentsDump(i), mtInformation, mbOK); }

// --- files and saving

bool TFileComparison::IsModified(int sides) const {
  TGuard guard(lock_);
  for (int k = 0; k <= current_; ++k)
    if ((edits_[static_cast<std::size_t>(k)]->Side & sides) != 0) return true;
  return false;
}

int TFileComparison::LoadErrors(int sides) const {
  int errors = 0;
  for (int side : {sdLeft, sdRight})
    if ((sides & side) != 0 && Rules(side) != nullptr) errors |= Rules(side)->GetLoadErrors();
  return errors;
}

bool TFileComparison::IsReadOnly(int sides) const {
  if (HasLoadErrors(sides)) return true;
  for (int side : {sdLeft, sdRight})
    if ((sides & side) != 0 && Rules(side) != nullptr && Rules(side)->IsReadOnly()) return true;
  return false;
}

void TFileComparison::ReleaseInput(int side) {
  if (Rules(side) != nullptr) lines_[Index(side)]->EndInput();
}

int TFileComparison::FileLineEnd(int side) const {
  const TTextRules* rules = Rules(side);
  return rules != nullptr ? rules->GetLineEndKind() : leLF;
}

void TFileComparison::SaveSide(int side, TStream& stream) {
  TGuard guard(lock_);
  TTextRules& writer = *Rules(side);
  auto* form = dynamic_cast<TFreeForm1Rules*>(&writer);
  int codePage = codePage_[Index(side)];
  int writerLineEnd = saveLineEnd_[Index(side)];
  if (NoTextMode() && form != nullptr && noText_[Index(side)] && !noText_[Index(Other(side))]) {
    codePage = codePage_[Index(Other(side))];
    writerLineEnd = saveLineEnd_[Index(Other(side))];
  }
  if (codePage != 65535 && form != nullptr) form->SetSaveCodePage(codePage);
  // The ending a line gets when it has none of its own but needs one.
  const int newLineEnd = writerLineEnd != 0 ? writerLineEnd : FileLineEnd(side);

  // A line without a line end is the first piece of a line that was cut
  // when it was read (or the file's last line). It is written without one
  // only when the next line written is its continuation, so that a cut line
  // goes back together; in front of anything else it would glue two lines.
  // The continuation of the side's own line s is its line s + 1; that of a
  // copy of the other side's line s is a copy of line s + 1.
  struct TPiece {
    bool Copy = false;
    int Next = -1;  // the line that continues it; -1 when it needs no continuation
  };
  const auto pieceOf = [&](const TDisplayNode& row, const TEditNode* edit, int lineEnd) {
    TPiece piece;
    if (lineEnd != 0) return piece;
    if (!row.IsPlaceholder(side)) {
      piece.Next = row.Ref(side) + 1;
    } else if (edit != nullptr && edit->Operation == eoCopy &&
               lines_[Index(Other(side))]->Info(edit->SourceLine).LineEnd == 0) {
      piece.Copy = true;
      piece.Next = edit->SourceLine + 1;
    }
    return piece;
  };
  const auto continues = [&](const TPiece& piece, const TDisplayNode& row, const TEditNode* edit) {
    if (piece.Copy) return edit != nullptr && edit->Operation == eoCopy && edit->SourceLine == piece.Next;
    return !row.IsPlaceholder(side) && row.Ref(side) == piece.Next;
  };

  writer.BeginSave(stream);
  bool pending = false;  // a line is waiting for its successor to decide its ending
  std::u16string pendingText;
  int pendingLineEnd = 0;
  TPiece pendingPiece;
  bool pendingPlaceholder = false;
  for (const TDisplayNode& row : rows_) {
    if (row.IsMissing(side)) continue;
    const TEditNode* edit = Head(row, side);
    if (edit != nullptr && edit->Operation == eoDelete) continue;
    if (pending) {
      if (pendingLineEnd == 0 && !continues(pendingPiece, row, edit)) pendingLineEnd = newLineEnd;
      writer.WriteLine(pendingText, pendingLineEnd);
    }
    const bool placeholder = row.IsPlaceholder(side);
    int lineEnd;
    if (placeholder) {
      // Copied or typed text: a line of this file now, with its ending.
      lineEnd = newLineEnd;
      if (pieceOf(row, edit, 0).Next >= 0) lineEnd = 0;  // unless it may join its continuation
    } else {
      TLineHandle record = SideRecord(row, side);
      const int own = record ? record->LineEnd : 0;
      lineEnd = own != 0 && writerLineEnd != 0 ? writerLineEnd : own;
    }
    pending = true;
    pendingText = EffectiveText(row, side);
    pendingLineEnd = lineEnd;
    pendingPiece = pieceOf(row, edit, lineEnd);
    pendingPlaceholder = placeholder;
  }
  if (pending) {
    // The file's last line keeps its missing line end; copied or typed text
    // does not end the file without one.
    if (pendingLineEnd == 0 && pendingPlaceholder) pendingLineEnd = newLineEnd;
    writer.WriteLine(pendingText, pendingLineEnd);
  }
  writer.EndSave();
}

void TFileComparison::SwapSides() {
  TGuard guard(lock_);
  std::swap(rules_[0], rules_[1]);
  std::swap(noText_[0], noText_[1]);
  std::swap(codePage_[0], codePage_[1]);
  std::swap(saveLineEnd_[0], saveLineEnd_[1]);
  std::swap(lines_[0], lines_[1]);
  swapped_ = !swapped_;
  for (TDisplayNode& row : rows_) {
    std::swap(row.left_, row.right_);
    row.flags_ = static_cast<std::uint8_t>(((row.flags_ & 1) << 1) | ((row.flags_ & 2) >> 1));
    if (row.edits_ != 0) std::swap(rowEdits_[row.edits_ - 1].Head[0], rowEdits_[row.edits_ - 1].Head[1]);
    if (row.slot_ != 0) cache_[row.slot_ - 1u].Segments->SwapSides();
  }
  for (auto& edit : edits_) {
    edit->Side = static_cast<std::uint8_t>(Other(edit->Side));
    edit->FocusSide = static_cast<std::uint8_t>(Other(edit->FocusSide));
  }
}

// --- placeholders

int TFileComparison::NewPlaceholder(int lineEnd) {
  TLineRecordPtr record = AllocateLineRecord(0, 0);
  record->LineEnd = static_cast<std::uint8_t>(lineEnd);
  record->LineNumber = 0;  // no reference yet
  int id;
  if (!freePlaceholders_.empty()) {
    id = freePlaceholders_.back();
    freePlaceholders_.pop_back();
    placeholders_[static_cast<std::size_t>(id)] = std::move(record);
  } else {
    id = static_cast<int>(placeholders_.size());
    placeholders_.push_back(std::move(record));
  }
  return id;
}

void TFileComparison::Reference(int id) {
  auto* record = const_cast<TLineRecord*>(PlaceholderRecord(id));
  // The line number of a placeholder counts its references downwards.
  record->LineNumber = static_cast<std::uint32_t>(static_cast<std::int32_t>(record->LineNumber) - 1);
}

void TFileComparison::Unreference(int id) {
  auto* record = const_cast<TLineRecord*>(PlaceholderRecord(id));
  const std::int32_t number = static_cast<std::int32_t>(record->LineNumber) + 1;
  record->LineNumber = static_cast<std::uint32_t>(number);
  if (number < 0) return;
  for (TDisplayNode& row : rows_) {
    for (int side : {sdLeft, sdRight}) {
      if (row.IsPlaceholder(side) && row.Ref(side) == id) {
        row.ClearSide(side);
        DropSegments(row);
      }
    }
  }
  placeholders_[static_cast<std::size_t>(id)].reset();
  freePlaceholders_.push_back(id);
}

// --- edits

TEditNode& TFileComparison::AddEdit(int row, int side, int action, int group, int focusSide, int operation) {
  // What could have been redone can no longer be.
  edits_.resize(static_cast<std::size_t>(current_ + 1));
  auto edit = std::make_unique<TEditNode>();
  edit->Action = static_cast<std::uint8_t>(action);
  edit->Side = static_cast<std::uint8_t>(side);
  edit->Group = static_cast<std::uint8_t>(group & 7);
  edit->Operation = static_cast<std::uint8_t>(operation);
  edit->FocusSide = static_cast<std::uint8_t>(focusSide);
  edit->Row = row;
  edits_.push_back(std::move(edit));
  current_ = static_cast<int>(edits_.size()) - 1;
  return *edits_.back();
}

void TFileComparison::AttachLine(TEditNode& edit, TDisplayNode& row, int side, int lineEnd) {
  if (row.IsPlaceholder(side)) {
    edit.OnPlaceholder = true;
    edit.LineRef = row.Ref(side);
    Reference(edit.LineRef);
  } else if (row.Ref(side) >= 0) {
    edit.OnPlaceholder = false;
    edit.LineRef = row.Ref(side);
  } else {
    const int kind = lineEnd >= 0 ? lineEnd : FileLineEnd(side);
    const int id = NewPlaceholder(kind);
    row.SetPlaceholder(side, id);
    edit.OnPlaceholder = true;
    edit.LineRef = id;
    Reference(id);
    DropSegments(row);
  }
  edit.Previous = Head(row, side);
  SetHead(row, side, &edit);
}

void TFileComparison::DeleteLine(int row, int side, int action, int group, int focusSide) {
  TGuard guard(lock_);
  TDisplayNode& node = rows_.at(static_cast<std::size_t>(row));
  if (node.IsMissing(side)) return;
  TEditNode& edit = AddEdit(row, side, action, group, focusSide, eoDelete);
  AttachLine(edit, node, side);
}

void TFileComparison::RevertLine(int row, int side, int action, int group, int focusSide) {
  TGuard guard(lock_);
  TDisplayNode& node = rows_.at(static_cast<std::size_t>(row));
  if (node.IsPlaceholder(side)) {
    DeleteLine(row, side, action, group, focusSide);
    return;
  }
  if (Head(node, side) == nullptr) return;
  TEditNode& edit = AddEdit(row, side, action, group, focusSide, eoOriginal);
  AttachLine(edit, node, side);
}

void TFileComparison::ReplaceText(int row, int side, const std::u16string& text, int action, int group, int focusSide) {
  TGuard guard(lock_);
  TDisplayNode& node = rows_.at(static_cast<std::size_t>(row));
  TEditNode& edit = AddEdit(row, side, action, group, focusSide, eoText);
  edit.SourceText = text;
  AttachLine(edit, node, side);
}

void TFileComparison::InsertLine(int row, int side, const std::u16string& text, int action, int group, int focusSide) {
  TGuard guard(lock_);
  if (row < 0 || row > static_cast<int>(rows_.size())) throw EListError("List index out of bounds");
  TDisplayNode node;
  node.Kind = rkEdited;
  InsertRow(row, node);
  TEditNode& edit = AddEdit(row, side, action, group, focusSide, eoInsert);
  edit.SourceText = text;
  AttachLine(edit, rows_[static_cast<std::size_t>(row)], side);
}

void TFileComparison::CopyLine(int row, int fromSide, int action, int group, int focusSide) {
  TGuard guard(lock_);
  const int to = Other(fromSide);
  TDisplayNode& node = rows_.at(static_cast<std::size_t>(row));
  const TEditNode* source = Head(node, fromSide);
  if (node.IsMissing(fromSide) || (source != nullptr && source->Operation == eoDelete)) {
    DeleteLine(row, to, action, group, focusSide);
    return;
  }
  int placeholderLineEnd = -1;
  if (node.IsMissing(to)) {
    TLineHandle sourceRecord = SideRecord(node, fromSide);
    placeholderLineEnd = sourceRecord && sourceRecord->LineEnd == 0 ? 0 : FileLineEnd(to);
    TFullLineList& target = *lines_[Index(to)];
    if (target.LastLineEnd() == 0) {
      // A line copied below the target file's last line, which has no line
      // end: that line needs one now.
      for (int k = row - 1; k >= 0; --k) {
        const TDisplayNode& above = rows_[static_cast<std::size_t>(k)];
        if (above.IsPlaceholder(to) || above.Ref(to) < 0) continue;
        if (target.Finished() && above.Ref(to) == target.Count() - 1) {
          const int kind = FileLineEnd(to);
          if (TLineHandle last = target.Line(above.Ref(to))) last->LineEnd = static_cast<std::uint8_t>(kind);
          target.SetLastLineEnd(kind);
          DropSegments(rows_[static_cast<std::size_t>(k)]);
        }
        break;
      }
    }
  }
  int operation = eoCopy;
  int sourceLine = -1;
  std::u16string text;
  if (source != nullptr && (source->Operation == eoText || source->Operation == eoInsert)) {
    operation = eoText;
    text = source->SourceText;
  } else if (source != nullptr && source->Operation == eoCopy) {
    if (!node.IsPlaceholder(to) && node.Ref(to) == source->SourceLine) {
      operation = eoOriginal;  // copied back and forth: the target's own line
    } else {
      operation = eoText;
      text = ExpandRecord(StoreLine(to, source->SourceLine).get());
    }
  } else if (node.IsPlaceholder(fromSide)) {
    operation = eoText;
    text = EffectiveText(node, fromSide);
  } else {
    sourceLine = node.Ref(fromSide);
  }
  TEditNode& edit = AddEdit(row, to, action, group, focusSide, operation);
  edit.SourceLine = sourceLine;
  edit.SourceText = std::move(text);
  AttachLine(edit, node, to, placeholderLineEnd);
}

bool TFileComparison::CanUndo() const {
  TGuard guard(lock_);
  return current_ >= 0;
}

bool TFileComparison::CanRedo() const {
  TGuard guard(lock_);
  return current_ + 1 < static_cast<int>(edits_.size());
}

TFileComparison::TUndoStep TFileComparison::Undo() {
  TGuard guard(lock_);
  if (current_ < 0) return {};
  TEditNode& edit = *edits_[static_cast<std::size_t>(current_)];
  --current_;
  TDisplayNode& row = rows_.at(static_cast<std::size_t>(edit.Row));
  SetHead(row, edit.Side, edit.Previous);
  if (edit.OnPlaceholder) Unreference(edit.LineRef);
  DropSegments(row);
  if (edit.Operation == eoInsert) {
    const TDisplayNode& now = rows_[static_cast<std::size_t>(edit.Row)];
    if (!now.IsMissing(sdLeft) || !now.IsMissing(sdRight)) throw EXRException("Undo fault!");
    if (OnRowDeleted) OnRowDeleted(*this, edit.Row);
    RemoveRow(edit.Row);
  }
  return {edit.Row, edit.Side, edit.FocusSide};
}

TFileComparison::TUndoStep TFileComparison::Redo() {
  TGuard guard(lock_);
  if (current_ + 1 >= static_cast<int>(edits_.size())) return {};
  ++current_;
  TEditNode& edit = *edits_[static_cast<std::size_t>(current_)];
  if (edit.Operation == eoInsert) {
    TDisplayNode node;
    node.Kind = rkEdited;
    InsertRow(edit.Row, node);
    if (OnRowInserted) OnRowInserted(*this, edit.Row);
  }
  TDisplayNode& row = rows_.at(static_cast<std::size_t>(edit.Row));
  // A placeholder made again is a new line of this file: it takes the file's
  // line end. Saving decides whether it joins the line after it.
  AttachLine(edit, row, edit.Side);
  DropSegments(row);
  return {edit.Row, edit.Side, edit.FocusSide};
}

int TFileComparison::UndoGroup() const {
  TGuard guard(lock_);
  return current_ >= 0 ? edits_[static_cast<std::size_t>(current_)]->Group : 0;
}

int TFileComparison::RedoGroup() const {
  TGuard guard(lock_);
  return current_ + 1 < static_cast<int>(edits_.size()) ? edits_[static_cast<std::size_t>(current_ + 1)]->Group : 255;
}

namespace {
const char* const kOperationNames[] = {"Revert", "Delete Line", "Copy Line", "Edit Line", "Insert Line"};
}

std::string TFileComparison::UndoCaption() const {
  TGuard guard(lock_);
  if (current_ < 0) return "Undo";
  return std::string("Undo ") + kOperationNames[edits_[static_cast<std::size_t>(current_)]->Operation % 5];
}

std::string TFileComparison::RedoCaption() const {
  TGuard guard(lock_);
  if (current_ + 1 >= static_cast<int>(edits_.size())) return "Redo";
  return std::string("Redo ") + kOperationNames[edits_[static_cast<std::size_t>(current_ + 1)]->Operation % 5];
}

int TFileComparison::Current() const {
  TGuard guard(lock_);
  return current_;
}

int TFileComparison::EditCount() const {
  TGuard guard(lock_);
  return static_cast<int>(edits_.size());
}

const TEditNode& TFileComparison::Edit(int index) const {
  TGuard guard(lock_);
  return *edits_.at(static_cast<std::size_t>(index));
}

const TEditNode* TFileComparison::RowEdit(int row, int side) const {
  TGuard guard(lock_);
  return Head(rows_.at(static_cast<std::size_t>(row)), side);
}

void TFileComparison::RenumberEdits(int fromRow) {
  // A record is undone in the layout it was made in: by then every insertion
  // made after it has been undone and its row is gone. So its row number is
  // its row's index less the rows above that later insertions still in
  // effect made.
  std::map<const TEditNode*, int> order;
  for (int k = 0; k <= current_; ++k) order[edits_[static_cast<std::size_t>(k)].get()] = k;
  std::vector<int> insertedAbove;  // the records that made the rows above, in effect
  for (int k = 0; k < static_cast<int>(rows_.size()); ++k) {
    const TDisplayNode& row = rows_[static_cast<std::size_t>(k)];
    if (row.edits_ == 0) continue;
    int inserter = -1;
    for (TEditNode* edit : rowEdits_[row.edits_ - 1].Head) {
      for (; edit != nullptr; edit = edit->Previous) {
        const auto found = order.find(edit);
        const int index = found != order.end() ? found->second : -1;
        if (edit->Operation == eoInsert) inserter = index;
        if (k < fromRow) continue;
        const auto later = std::count_if(insertedAbove.begin(), insertedAbove.end(), [&](int i) { return i > index; });
        edit->Row = k - static_cast<int>(later);
      }
    }
    if (inserter >= 0) insertedAbove.push_back(inserter);
  }
}

void TFileComparison::SettleInsertions(int first, int last) {
  // A row that holds no line of either file, only placeholders, goes when
  // the last of them is undone: the record that made the earliest one is an
  // insertion, so that its undo removes the row, and the record that made
  // any other is not. Re-alignment can leave a placeholder alone in a row
  // (the line beside it moved away) or put one beside a line.
  const auto indexOf = [&](const TEditNode* edit) {
    for (int k = 0; k <= current_; ++k)
      if (edits_[static_cast<std::size_t>(k)].get() == edit) return k;
    return -1;
  };
  for (int k = std::max(first, 0); k <= last && k < static_cast<int>(rows_.size()); ++k) {
    TDisplayNode& row = rows_[static_cast<std::size_t>(k)];
    if (!row.IsPlaceholder(sdLeft) && !row.IsPlaceholder(sdRight)) continue;
    TEditNode* makers[2] = {nullptr, nullptr};
    for (int side : {sdLeft, sdRight}) {
      if (!row.IsPlaceholder(side)) continue;
      TEditNode* edit = Head(row, side);
      while (edit != nullptr && edit->Previous != nullptr) edit = edit->Previous;
      makers[Index(side)] = edit;
    }
    const bool linesOnly[2] = {row.IsPlaceholder(sdLeft) || row.IsMissing(sdLeft),
                               row.IsPlaceholder(sdRight) || row.IsMissing(sdRight)};
    TEditNode* insertion = nullptr;
    if (linesOnly[0] && linesOnly[1]) {
      insertion = makers[0] != nullptr ? makers[0] : makers[1];
      if (makers[0] != nullptr && makers[1] != nullptr && indexOf(makers[1]) < indexOf(makers[0]))
        insertion = makers[1];
    }
    for (int i = 0; i < 2; ++i) {
      TEditNode* maker = makers[i];
      if (maker == nullptr) continue;
      if (maker == insertion && maker->Operation != eoInsert) {
        if (maker->Operation == eoCopy) {
          maker->SourceText = ExpandRecord(StoreLine(i == 0 ? sdRight : sdLeft, maker->SourceLine).get());
          maker->SourceLine = -1;
        }
        maker->Operation = eoInsert;
      } else if (maker != insertion && maker->Operation == eoInsert) {
        maker->Operation = eoText;
      }
    }
    row.Kind = static_cast<std::uint8_t>(ClassifyRow(row));
  }
}

TFileComparison::TRowId TFileComparison::RowId(const TDisplayNode& row) {
  TRowId id;
  for (int side : {sdLeft, sdRight}) {
    if (row.IsMissing(side)) continue;
    const std::int64_t ref = row.Ref(side);
    id.Side[Index(side)] = row.IsPlaceholder(side) ? -(ref + 1) : ref + 1;
  }
  return id;
}

void TFileComparison::RemapRedo(int start, std::vector<TRowId> before, std::vector<TRowId> after) {
  // Each record that can be redone names a row of the layout it will be
  // redone in: the rows as they were, plus the rows the records before it
  // insert when redone. Rows before the re-aligned region and after it keep
  // their order; inside it a row is found again by the line it held on the
  // record's side, or, where the record will make a placeholder, by the
  // line on the other side beside a still empty slot. The rows inserted and
  // the placeholders made by the records redone before are followed with
  // tokens of their own. A record that finds no such row, and every one
  // after it, can no longer be redone.
  std::int64_t fresh = std::int64_t{1} << 40;
  const auto find = [&](int side, std::int64_t token, bool emptyOther) {
    for (std::size_t j = 0; j < after.size(); ++j)
      if (after[j].Side[side] == token && (!emptyOther || after[j].Side[1 - side] == 0)) return static_cast<int>(j);
    return -1;
  };
  for (int k = current_ + 1; k < static_cast<int>(edits_.size()); ++k) {
    TEditNode& edit = *edits_[static_cast<std::size_t>(k)];
    const int s = Index(edit.Side);
    const int o = 1 - s;
    const bool insert = edit.Operation == eoInsert;
    const int r = edit.Row;
    const int regionEnd = start + static_cast<int>(before.size());
    if (r < start || (insert && r == start && before.empty())) {
      if (insert) ++start;
      continue;
    }
    if (r >= regionEnd) {
      edit.Row = r - static_cast<int>(before.size()) + static_cast<int>(after.size());
      continue;
    }
    const auto i = static_cast<std::size_t>(r - start);
    int j = -1;
    if (insert) {
      // Inserted in front of the row that stood there.
      for (int side = 0; side < 2 && j < 0; ++side)
        if (before[i].Side[side] != 0) j = find(side, before[i].Side[side], false);
      if (j >= 0) {
        TRowId row;
        row.Side[s] = fresh++;
        before.insert(before.begin() + static_cast<std::ptrdiff_t>(i), row);
        after.insert(after.begin() + j, row);
      }
    } else if (before[i].Side[s] != 0) {
      j = find(s, before[i].Side[s], false);
    } else if (before[i].Side[o] != 0) {
      j = find(o, before[i].Side[o], true);
      if (j >= 0) before[i].Side[s] = after[static_cast<std::size_t>(j)].Side[s] = fresh++;
    }
    if (j < 0) {
      edits_.resize(static_cast<std::size_t>(k));
      break;
    }
    edit.Row = start + j;
  }
}

// --- re-alignment by hand

bool TFileComparison::AlignLines(int leftRow, int rightRow) {
  if (leftRow == rightRow) return true;
  TGuard guard(lock_);
  const int count = static_cast<int>(rows_.size());
  if (leftRow < 0 || rightRow < 0 || leftRow >= count || rightRow >= count) return false;
  const int moving = leftRow < rightRow ? sdLeft : sdRight;
  const int upper = std::min(leftRow, rightRow);
  int lower = std::max(leftRow, rightRow);
  // Nothing to move: the lower row would be left with nothing in it.
  if (rows_[static_cast<std::size_t>(upper)].IsMissing(moving)) return false;

  struct TChain {
    int Side;
    int Line;
    TEditNode* Head;
  };
  std::vector<TChain> chains;
  int movingFirst = -1;
  int movingLast = -1;
  // 1: the moving side's lines between the two rows go back to be aligned
  // again; placeholders there cannot be placed and stop us.
  for (int k = upper + 1; k <= lower; ++k) {
    const TDisplayNode& row = rows_[static_cast<std::size_t>(k)];
    if (row.IsPlaceholder(moving)) return false;
    const int line = row.Ref(moving);
    if (line < 0) continue;
    if (movingFirst < 0) movingFirst = line;
    movingLast = line;
    if (TEditNode* head = Head(row, moving)) chains.push_back({moving, line, head});
  }
  // The rows as they were, for the records that can be redone.
  std::vector<TRowId> before;
  for (int k = upper; k <= lower; ++k) before.push_back(RowId(rows_[static_cast<std::size_t>(k)]));
  DropAllSegments();
  // 2: the upper row's line moves down beside the lower row's.
  {
    TDisplayNode& from = rows_[static_cast<std::size_t>(upper)];
    TDisplayNode& to = rows_[static_cast<std::size_t>(lower)];
    TEditNode* head = Head(from, moving);
    for (TEditNode* edit = head; edit != nullptr; edit = edit->Previous)
      if (edit->Operation == eoInsert) edit->Operation = eoText;
    SetHead(to, moving, nullptr);
    to.ClearSide(moving);
    if (from.IsPlaceholder(moving))
      to.SetPlaceholder(moving, from.Ref(moving));
    else
      to.SetLine(moving, from.Ref(moving));
    SetHead(to, moving, head);
    SetHead(from, moving, nullptr);
    from.ClearSide(moving);
    to.Kind = static_cast<std::uint8_t>(ClassifyRow(to));
  }
  // 3: the rows above lose their moving-side lines; empty ones go.
  for (int k = lower - 1; k >= upper; --k) {
    TDisplayNode& row = rows_[static_cast<std::size_t>(k)];
    SetHead(row, moving, nullptr);
    row.ClearSide(moving);
    if (row.IsMissing(sdLeft) && row.IsMissing(sdRight)) {
      RemoveRow(k);
      --lower;
    } else {
      row.Kind = static_cast<std::uint8_t>(ClassifyRow(row));
    }
  }
  // 4: re-align only down to the next solid stretch of matching rows.
  int end = lower + 1;
  {
    int scanned = 0;
    int stretchStart = -1;
    int weight = 0;
    int k = lower + 1;
    for (; k < static_cast<int>(rows_.size()); ++k) {
      const TDisplayNode& row = rows_[static_cast<std::size_t>(k)];
      if (row.IsPlaceholder(sdLeft) || row.IsPlaceholder(sdRight)) break;
      if (++scanned > 11) {
        if (row.Kind == rkIdentical || row.Kind == rkUnimportant) {
          if (stretchStart < 0) {
            stretchStart = k;
            weight = 0;
          }
          weight +=
              row.Ref(sdLeft) >= 0 ? lines_[0]->Info(row.Ref(sdLeft)).Weight : lines_[1]->Info(row.Ref(sdRight)).Weight;
          if (weight > 499) break;
        } else {
          stretchStart = -1;
        }
      }
    }
    end = stretchStart >= 0 ? stretchStart : k;
  }
  // 5: the region's lines and edits.
  int first[2] = {-1, -1};
  int last[2] = {-2, -2};
  const auto take = [&](int side, int line) {
    if (line < 0) return;
    if (first[Index(side)] < 0) first[Index(side)] = line;
    last[Index(side)] = line;
  };
  if (movingFirst >= 0) {
    take(moving, movingFirst);
    take(moving, movingLast);
  }
  for (int k = lower + 1; k < end; ++k) {
    const TDisplayNode& row = rows_[static_cast<std::size_t>(k)];
    for (int side : {sdLeft, sdRight}) {
      take(side, row.Ref(side));
      if (TEditNode* head = Head(row, side)) chains.push_back({side, row.Ref(side), head});
    }
  }
  for (int k = lower + 1; k < end; ++k) before.push_back(RowId(rows_[static_cast<std::size_t>(k)]));
  for (int k = end - 1; k > lower; --k) RemoveRow(k);
  const int rowsLeft = static_cast<int>(rows_.size());
  // 6: the standard alignment over what was collected, its rows placed after
  // the lower row.
  if (first[0] >= 0 || first[1] >= 0) {
    TSmartSync sync;
    // Rows of this alignment belong to the stores as they are now.
    sync.OnRows = [this](TTextSync&, int left, int n, int right) { AppendRows(left, n, right); };
    const TFreeForm1Rules* form = FreeForm(rules_[0].get());
    insertAt_ = lower + 1;
    try {
      sync.Execute(*lines_[0], *lines_[1], form != nullptr && form->NoAlignMismatches, rules_[0]->GetNoCloseness(),
                   rules_[0]->GetSkew(), first[1] >= 0 ? last[1] : -1, first[0] >= 0 ? last[0] : -1,
                   first[1] >= 0 ? first[1] : 0, first[0] >= 0 ? first[0] : 0);
    } catch (...) {
      insertAt_ = -1;
      throw;
    }
    insertAt_ = -1;
  }
  // 7: every chain goes back to the row that now shows its line.
  for (const TChain& chain : chains) {
    for (int k = upper; k < static_cast<int>(rows_.size()); ++k) {
      TDisplayNode& row = rows_[static_cast<std::size_t>(k)];
      if (!row.IsPlaceholder(chain.Side) && row.Ref(chain.Side) == chain.Line) {
        SetHead(row, chain.Side, chain.Head);
        break;
      }
    }
  }
  const int regionEnd = lower + 1 + static_cast<int>(rows_.size()) - rowsLeft;
  SettleInsertions(upper, regionEnd - 1);
  RenumberEdits(upper);
  std::vector<TRowId> after;
  for (int k = upper; k < regionEnd; ++k) after.push_back(RowId(rows_[static_cast<std::size_t>(k)]));
  RemapRedo(upper, std::move(before), std::move(after));
  return true;
}

bool TFileComparison::Isolate(int /*side*/, int firstRow, int lastRow) {
  TGuard guard(lock_);
  firstRow = std::max(firstRow, 0);
  lastRow = std::min(lastRow, static_cast<int>(rows_.size()) - 1);
  if (firstRow > lastRow) return true;
  DropAllSegments();
  std::vector<TRowId> before;
  for (int k = firstRow; k <= lastRow; ++k) before.push_back(RowId(rows_[static_cast<std::size_t>(k)]));
  std::vector<TDisplayNode> replaced;
  std::vector<std::pair<int, TEditNode*>> heads;  // side and chain of each new row
  for (int k = firstRow; k <= lastRow; ++k) {
    TDisplayNode& row = rows_[static_cast<std::size_t>(k)];
    for (int side : {sdLeft, sdRight}) {
      if (row.IsMissing(side)) continue;
      TDisplayNode single;
      if (row.IsPlaceholder(side))
        single.SetPlaceholder(side, row.Ref(side));
      else
        single.SetLine(side, row.Ref(side));
      if (NoTextMode())
        single.Kind = rkOrphan;
      else if (single.IsPlaceholder(side))
        single.Kind = rkEdited;
      else
        single.Kind = static_cast<std::uint8_t>(side == sdLeft ? Classify(SideRecord(single, side).get(), nullptr)
                                                               : Classify(nullptr, SideRecord(single, side).get()));
      replaced.push_back(single);
      heads.emplace_back(side, Head(row, side));
    }
    if (row.edits_ != 0) {
      freeRowEdits_.push_back(row.edits_ - 1);
      rowEdits_[row.edits_ - 1] = {};
      row.edits_ = 0;
    }
  }
  rows_.erase(rows_.begin() + firstRow, rows_.begin() + lastRow + 1);
  rows_.insert(rows_.begin() + firstRow, replaced.begin(), replaced.end());
  for (std::size_t k = 0; k < heads.size(); ++k)
    SetHead(rows_[static_cast<std::size_t>(firstRow) + k], heads[k].first, heads[k].second);
  SettleInsertions(firstRow, firstRow + static_cast<int>(replaced.size()) - 1);
  RenumberEdits(firstRow);
  std::vector<TRowId> after;
  for (const TDisplayNode& row : replaced) after.push_back(RowId(row));
  RemapRedo(firstRow, std::move(before), std::move(after));
  return true;
}

// --- line-by-line comparison

int TFileComparison::QuickCompare(std::int64_t total) {
  TTextRules& leftRules = *rules_[0];
  TTextRules& rightRules = *rules_[1];
  const bool lineEndsCount = leftRules.GetCompareLineEnds() || rightRules.GetCompareLineEnds();
  const bool lineEndsImportant = (leftRules.GetCompareLineEnds() && !leftRules.GetLineEndsUnimportant()) ||
                                 (rightRules.GetCompareLineEnds() && !rightRules.GetLineEndsUnimportant());
  TFullLineList& left = *lines_[0];
  TFullLineList& right = *lines_[1];
  int result = 1;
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
        result = 3;
      } else if (a->ImportantLength == 0 && b->ImportantLength == 0) {
        if (!SameLine(*a, *b) || lineEndsDiffer) result = std::max(result, 2);
        ++i;
        ++j;
      } else if (a->ImportantLength == 0) {
        if (leftRules.GetBlankLinesUnimportant()) {
          result = std::max(result, 2);
          ++i;
        } else {
          result = 3;
        }
      } else if (b->ImportantLength == 0) {
        if (rightRules.GetBlankLinesUnimportant()) {
          result = std::max(result, 2);
          ++j;
        } else {
          result = 3;
        }
      } else if (SameImportantText(*a, *b, ignoreCase_)) {
        if (!SameLine(*a, *b) || lineEndsDiffer) result = std::max(result, 2);
        ++i;
        ++j;
      } else {
        result = 3;
      }
    } else {
      TFullLineList& lines = hasLeft ? left : right;
      int& index = hasLeft ? i : j;
      TLineHandle line = lines.Line(index);
      if (!line) break;
      const TTextRules& rules = hasLeft ? leftRules : rightRules;
      if (rules.GetBlankLinesUnimportant() && line->ImportantLength == 0) {
        result = std::max(result, 2);
        ++index;
      } else {
        result = 3;
      }
    }
    if (result == 3) break;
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
  const int result = model.QuickCompare(-1);
  return !FileOpState().Stop.load() && result != 3;
}

}  // namespace xr
