// The comparison model's read side: the batch query views and reports read
// rows through, the fetch thread that brings in lines a view found missing,
// and the notices posted to the UI thread.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "compare/textFileComp.h"
#include "compare/textFileCompParts.h"
#include "compare/textLineComp.h"
#include "platform/xrUi.h"
#include "rules/ruleFreeForm.h"
#include "text/textSegments.h"

namespace xr {

namespace {

bool IsUnimportantClass(int segmentClass) {
  return segmentClass == scCaseMatch || segmentClass == scMatchUnimportant || segmentClass == scDifferUnimportant ||
         segmentClass == scOneSidedUnimportant;
}

// What the first look under the model lock keeps of a row side for the
// second, which fetches without it.
struct TSideNeed {
  TFullLineList* Store = nullptr;  // the side's file line, when it shows one
  int Line = -1;
  TLineHandle Record;                  // the placeholder's, or the fetched line
  TFullLineList* CopyStore = nullptr;  // an edit's copy of the other side's line
  int CopyLine = -1;
  TLineHandle CopyRecord;
  const TEditNode* Head = nullptr;
};

struct TRowNeed {
  TDisplayNode Node;
  TSideNeed Side[2];
  bool Text = false;  // TRowContent::SideText or SideRecords given as side text
};

}  // namespace

TRowKind TFileComparison::ViewKind(const TDisplayNode& row, bool ignoreUnimportant) const {
  return row.Kind == TRowKind::Unimportant && ignoreUnimportant ? TRowKind::Identical : row.Kind;
}

TSideMask TFileComparison::ViewDiffSide(const TDisplayNode& row, bool ignoreUnimportant) const {
  switch (row.Kind) {
    case TRowKind::Identical: return TSideMask::None;
    case TRowKind::Unimportant: return ignoreUnimportant ? TSideMask::None : TSideMask::Both;
    case TRowKind::Orphan:
      if (row.IsMissing(TSide::Left)) return TSideMask::Right;
      if (row.IsMissing(TSide::Right)) return TSideMask::Left;
      return TSideMask::Both;
    case TRowKind::None:
    case TRowKind::Different:
    case TRowKind::Edited: return TSideMask::Both;
  }
  return TSideMask::Both;
}

const TSegmentedLine& TFileComparison::CachedSegments(int i, const TLineRecord* left, const TLineRecord* right) {
  TDisplayNode& row = rows_[static_cast<std::size_t>(i)];
  if (row.slot_ == 0) {
    TCacheSlot& slot = cache_[static_cast<std::size_t>(nextSlot_)];
    if (slot.Row >= 0 && slot.Row < static_cast<int>(rows_.size())) rows_[static_cast<std::size_t>(slot.Row)].slot_ = 0;
    if (!slot.Segments)
      slot.Segments = std::make_unique<TSegmentedLine>();
    else
      slot.Segments->Clear();
    slot.Row = -1;
    const auto* form = dynamic_cast<const TFreeForm1Rules*>(rules_[0].get());
    const auto mode = static_cast<TLineComparisonType>(form != nullptr ? int{form->CharAlign} : int{lcStandard});
    lineComparison_->Compare(row.Kind, left, right, mode, ignoreCase_, rules_[0]->GetTabWidth(), *slot.Segments);
    slot.Row = i;
    row.slot_ = static_cast<std::uint16_t>(nextSlot_ + 1);
    nextSlot_ = (nextSlot_ + 1) % kCacheSlots;
  }
  return *cache_[row.slot_ - 1u].Segments;
}

int TFileComparison::QueryRows(const TRowQuery& query, std::vector<TRowView>& rows) {
  const bool content = query.Content != TRowContent::Facts;
  std::vector<TRowNeed> needs;
  // 1: the rows' facts, and which lines their content needs.
  {
    TGuard guard(lock_);
    const int first = std::max(query.First, 0);
    const int count = std::clamp(static_cast<int>(rows_.size()) - first, 0, std::max(query.Count, 0));
    rows.resize(static_cast<std::size_t>(count));
    if (content) needs.resize(static_cast<std::size_t>(count));
    auto next = rows_.From(static_cast<std::size_t>(first));
    // The rows of a batch show mostly consecutive lines of each side.
    TLineInfoCursor facts[2] = {TLineInfoCursor(*lines_[0]), TLineInfoCursor(*lines_[1])};
    // The line-end kind a row side shows, and the important length of the
    // file line it shows unedited (-1 for none), from the line facts the
    // store keeps: no line text is read.
    const auto sideFacts = [&](const TDisplayNode& row, TSide side, const TEditNode* edit, TRowSideView& out) {
      out.LineEnd = 0;
      out.ImportantLength = -1;
      if (out.Missing) return;
      const bool deleted = edit != nullptr && edit->Operation == eoDelete;
      if (out.Placeholder) {
        if (!deleted) out.LineEnd = PlaceholderRecord(row.Ref(side))->LineEnd;
        return;
      }
      const TFullLineList& lines = *lines_[Index(side)];
      const int index = row.Ref(side);
      const LineInfo& info = facts[Index(side)].At(index);
      // The last line's ending may have been given by an edit since it was
      // read.
      if (!deleted) out.LineEnd = lines.Finished() && index == lines.Count() - 1 ? lines.LastLineEnd() : info.LineEnd;
      if (edit == nullptr || edit->Operation == eoOriginal) out.ImportantLength = info.ImportantLength;
    };
    for (int k = 0; k < count; ++k, ++next) {
      const TDisplayNode& row = *next;
      TRowView& view = rows[static_cast<std::size_t>(k)];
      view.Kind = ViewKind(row, query.IgnoreUnimportant);
      view.DiffSide = ViewDiffSide(row, query.IgnoreUnimportant);
      view.Resident = true;
      bool unedited = true;
      for (const TSide side : kSides) {
        TRowSideView& out = view.Side[Index(side)];
        const TEditNode* edit = Head(row, side);
        out.Missing = row.IsMissing(side);
        out.Placeholder = row.IsPlaceholder(side);
        out.Edited = !out.Missing && edit != nullptr && edit->Operation != eoOriginal;
        out.LineNumber = out.Missing || out.Placeholder ? 0 : row.Ref(side) + 1;
        sideFacts(row, side, edit, out);
        out.Segments.Clear();
        out.Record.reset();
        if (!out.Missing && out.ImportantLength < 0) unedited = false;
        if (!content) continue;
        TSideNeed& need = needs[static_cast<std::size_t>(k)].Side[Index(side)];
        need.Head = edit;
        if (out.Placeholder) {
          need.Record = TLineHandle(TLineHandle(), const_cast<TLineRecord*>(PlaceholderRecord(row.Ref(side))));
        } else if (!out.Missing) {
          need.Store = lines_[Index(side)].get();
          need.Line = row.Ref(side);
        }
        if (edit != nullptr && edit->Operation == eoCopy) {
          need.CopyStore = lines_[Index(Other(side))].get();
          need.CopyLine = edit->SourceLine;
        }
      }
      if (!content) continue;
      TRowNeed& need = needs[static_cast<std::size_t>(k)];
      need.Node = row;
      need.Text = (query.Content == TRowContent::SideText || query.Content == TRowContent::SideRecords) &&
                  !query.IgnoreUnimportant && unedited;
      if (need.Text) {
        // Side text reads only each side's own line.
        for (TSideNeed& side : need.Side) side.CopyStore = nullptr;
      }
    }
  }
  if (!content) return static_cast<int>(rows.size());

  // 2: the lines, without the model lock. A view takes what is in memory
  // and has the rest fetched.
  const auto fetch = [&](TFullLineList* store, int line, TLineHandle& record) {
    if (store == nullptr || line < 0) return true;
    record = query.WaitForLines ? store->Line(line) : store->ResidentLine(line);
    if (record || query.WaitForLines) return true;
    FetchLater(store, line);
    return false;
  };
  for (std::size_t k = 0; k < needs.size(); ++k) {
    for (TSideNeed& side : needs[k].Side) {
      const bool own = fetch(side.Store, side.Line, side.Record);
      const bool copy = fetch(side.CopyStore, side.CopyLine, side.CopyRecord);
      if (!own || !copy) rows[k].Resident = false;
    }
  }

  // 3: the content, under the model lock again, for the rows that are
  // still as they were.
  bool changed = false;
  {
    TGuard guard(lock_);
    const int first = std::max(query.First, 0);
    for (std::size_t k = 0; k < needs.size(); ++k) {
      TRowView& view = rows[k];
      if (!view.Resident) continue;
      const TRowNeed& need = needs[k];
      const int i = first + static_cast<int>(k);
      if (i >= static_cast<int>(rows_.size())) {
        view.Resident = false;
        changed = true;
        continue;
      }
      const TDisplayNode& now = rows_[static_cast<std::size_t>(i)];
      if (now.left_ != need.Node.left_ || now.right_ != need.Node.right_ || now.flags_ != need.Node.flags_ ||
          now.Kind != need.Node.Kind || Head(now, TSide::Left) != need.Side[0].Head ||
          Head(now, TSide::Right) != need.Side[1].Head) {
        // Edited meanwhile (a query from another thread): the view asks again.
        view.Resident = false;
        changed = true;
        continue;
      }
      if (need.Text && query.Content == TRowContent::SideRecords) {
        for (const TSide side : kSides) view.Side[Index(side)].Record = std::move(needs[k].Side[Index(side)].Record);
        continue;
      }
      if (need.Text) {
        for (const TSide side : kSides) {
          const TLineHandle& record = need.Side[Index(side)].Record;
          // The text alone: its readers (a patch, a search) never lay it out.
          if (record) view.Side[Index(side)].Segments.AddRecord(record.get(), SideBit(side), 0, scMatch);
        }
        continue;
      }
      const TLineRecord* left = need.Side[0].Record.get();
      const TLineRecord* right = need.Side[1].Record.get();
      const TSegmentedLine& cached = CachedSegments(i, left, right);
      for (const TSide side : kSides) {
        const TSideNeed& sideNeed = need.Side[Index(side)];
        TSegmentedLine& target = view.Side[Index(side)].Segments;
        const TEditNode* edit = sideNeed.Head;
        if (!sideNeed.Record || edit == nullptr || edit->Operation == eoOriginal) {
          const int bit = SideBit(side);
          for (const TSegment& segment : cached.Segments()) {
            if ((segment.Sides & bit) == 0) continue;
            TSegment copy = segment;
            if (query.IgnoreUnimportant && IsUnimportantClass(copy.Class)) copy.Class = scMatch;
            target.AddCopy(copy);
          }
          continue;
        }
        target.Edited = true;
        const int tabWidth = Rules(side)->GetTabWidth();
        switch (edit->Operation) {
          case eoDelete: target.Removed = true; break;
          case eoCopy: target.AddRecord(sideNeed.CopyRecord.get(), 0, tabWidth, scEdited); break;
          default: target.AddText(edit->SourceText, 0, tabWidth, scEdited); break;
        }
      }
    }
  }
  if (changed) PostLinesReady();
  return static_cast<int>(rows.size());
}

TSideProgress TFileComparison::SideProgress(TSide side) const {
  const TFullLineList& lines = *lines_[Index(side)];
  TSideProgress progress;
  // Count only grows before Finished is set: read after it, it is final.
  progress.Finished = lines.Finished();
  progress.Count = lines.Count();
  return progress;
}

void TFileComparison::GetSegments(int i, TSide side, int& lineEnd, TSegmentedLine& target) {
  TRowQuery query;
  query.First = i;
  query.Count = 1;
  query.WaitForLines = true;
  std::vector<TRowView> rows;
  if (i < 0 || QueryRows(query, rows) != 1) throw std::out_of_range("row out of range");
  const TRowSideView& view = rows[0].Of(side);
  target.Clear();
  for (const TSegment& segment : view.Segments.Segments()) target.AddCopy(segment);
  target.Edited = view.Segments.Edited;
  target.Removed = view.Segments.Removed;
  lineEnd = view.LineEnd;
}

// --- the fetch thread and the notices

void TFileComparison::FetchLater(TFullLineList* store, int index) {
  TFetcher& fetcher = *fetcher_;
  {
    std::lock_guard lock(fetcher.Mutex);
    if (fetcher.Stop) return;
    // The store reads a whole chunk for one line: one request per chunk.
    if (!fetcher.Chunks.insert({store, index / TFullLineList::ChunkLines}).second) return;
    fetcher.Queue.emplace_back(store, index);
    if (!fetcher.Thread.joinable()) {
      fetcher.Thread = std::thread([this, &fetcher] {
        for (;;) {
          std::pair<TFullLineList*, int> next;
          {
            std::unique_lock lock(fetcher.Mutex);
            fetcher.Signal.wait(lock, [&] { return fetcher.Stop || !fetcher.Queue.empty(); });
            if (fetcher.Stop) return;
            next = fetcher.Queue.front();
            fetcher.Queue.pop_front();
          }
          // Waits for the loader as long as it takes; Clear interrupts it.
          const bool read = next.first->Line(next.second) != nullptr;
          bool idle;
          {
            std::lock_guard lock(fetcher.Mutex);
            fetcher.Chunks.erase({next.first, next.second / TFullLineList::ChunkLines});
            fetcher.Brought = fetcher.Brought || read;
            idle = fetcher.Queue.empty();
            // A line that cannot come (the input failed or was let go of)
            // is not announced: the view would only ask for it again.
            if (idle && !std::exchange(fetcher.Brought, false)) continue;
          }
          if (idle) PostLinesReady();
        }
      });
    }
  }
  fetcher.Signal.notify_one();
}

void TFileComparison::StopFetcher() {
  TFetcher& fetcher = *fetcher_;
  std::thread thread;
  {
    std::lock_guard lock(fetcher.Mutex);
    fetcher.Stop = true;
    thread = std::move(fetcher.Thread);
  }
  fetcher.Signal.notify_all();
  if (thread.joinable()) {
    // A fetch may be waiting for a loader whose input stalls.
    lines_[0]->Interrupt();
    lines_[1]->Interrupt();
    thread.join();
    lines_[0]->Resume();
    lines_[1]->Resume();
  }
  std::lock_guard lock(fetcher.Mutex);
  fetcher.Queue.clear();
  fetcher.Chunks.clear();
  fetcher.Stop = false;
}

void TFileComparison::PostRowsAdded() {
  // One post stands for every row added until the UI thread runs it.
  if (notices_->RowsPosted.exchange(true)) return;
  Ui().PostToUiThread([this, notices = notices_] {
    if (!notices->Alive.load()) return;
    notices->RowsPosted.store(false);
    if (OnRowsAdded) OnRowsAdded(RowCount());
  });
}

void TFileComparison::PostLinesReady() {
  if (notices_->LinesPosted.exchange(true)) return;
  Ui().PostToUiThread([this, notices = notices_] {
    if (!notices->Alive.load()) return;
    notices->LinesPosted.store(false);
    if (OnLinesReady) OnLinesReady();
  });
}

}  // namespace xr
