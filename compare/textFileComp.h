// One two-file comparison: the two line stores, a private copy of the rule set
// for each side, the display rows the alignment produces, the comparison
// thread, a small cache of displayable lines, and the user's edits with their
// undo and redo history. The viewer owns one and drives it; reports and the
// comparison list read it.
//
// Rows hold line indexes, not text: a row is 16 bytes, so the rows and the
// stores' per-line facts are the only per-line memory a comparison costs.
// Text is fetched from the stores when asked for, and the segments of a row
// (the coloured pieces the painter draws) are computed on demand and cached
// for at most 2048 rows. The rows are kept in blocks (TRowStore), so that an
// edit inserting or removing a row moves the rows of one block, and the
// cached segments go on belonging to the rows they were made for.
//
// A side is a TSide; a set of sides (the files asked about, the sides a row
// differs on) is a TSideMask, whose bits are the sides' values.
//
// Thread contract
// ---------------
// - The model lock (recursive, private) guards the rows, the edits, the
//   placeholders and the segment cache. Every operation below that reads or
//   changes them takes it for itself; no caller can hold it. It is never held
//   while a line is fetched from a store (which may wait for the loader to
//   read the file again): the comparison thread fetches the lines of the rows
//   it adds before it takes the lock, and QueryRows fetches between two short
//   holds. Lock order: model lock, then a store's structure lock.
// - Views read through QueryRows, a batch of rows at a time, with the choice
//   of ignoring unimportant differences given with each query. A view's query
//   never waits for the loader: a row whose lines are not in memory comes back
//   not resident, the model's fetch thread brings them in, and OnLinesReady
//   is posted to the UI thread. OnRowsAdded is posted to the UI thread as the
//   comparison adds rows (one post for as many rows as came while the UI
//   thread had not run it yet).
// - Prepare, Start, Cancel, Clear, Wait, SaveSide, SwapSides and the edits
//   belong to the UI thread. The end of a run (OnComplete, an error box for
//   an exception that ended the comparison thread) is posted to the UI thread
//   and runs in its event processing; Cancel and Wait pump UI events while
//   they wait for the comparison thread, and run that end themselves when it
//   has not run yet.
// - Cancellation: Cancel sets the alignment's flag and interrupts the stores'
//   waits for their loaders, so the comparison thread ends promptly even
//   while an input stalls (a FIFO nobody writes, a hung network file), and
//   Cancel with it. Clear then lets go of a loader stalled in a read (it
//   ends on its own when the read returns). Running and IsCancelled may be
//   asked from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compare/textFileRowStore.h"
#include "compare/textLineComp.h"
#include "platform/xrExceptions.h"
#include "rules/ruleBase.h"
#include "text/textLines.h"

namespace xr {

class TEntry;
class TRules;
class TStream;
class TSegmentedLine;
class TLineComparison;
class TTextSync;

// A side of a comparison. Its value is its bit in a TSideMask.
enum class TSide : std::uint8_t { Left = 1, Right = 2 };

// A set of sides. A side is turned into one with MaskOf, never silently.
enum class TSideMask : std::uint8_t { None = 0, Left = 1, Right = 2, Both = 3 };

// Both sides in order, for a loop over them.
inline constexpr TSide kSides[] = {TSide::Left, TSide::Right};
// The side's index in a pair of per-side values: 0 left, 1 right.
constexpr int SideIndex(TSide side) { return side == TSide::Right ? 1 : 0; }
// The side at index 0 (left) or 1 (right) of a pair of per-side values.
constexpr TSide SideAt(int index) { return index == 1 ? TSide::Right : TSide::Left; }
constexpr TSide OtherSide(TSide side) { return side == TSide::Right ? TSide::Left : TSide::Right; }
constexpr TSideMask MaskOf(TSide side) { return static_cast<TSideMask>(side); }
constexpr TSideMask operator|(TSideMask a, TSideMask b) {
  return static_cast<TSideMask>(static_cast<int>(a) | static_cast<int>(b));
}
constexpr bool Contains(TSideMask mask, TSide side) { return (static_cast<int>(mask) & static_cast<int>(side)) != 0; }
// The side's bit in a segment's side mask (TSegment::Sides and the sides
// given to TSegmentedLine), which stays a plain byte kept per segment.
constexpr int SideBit(TSide side) { return static_cast<int>(side); }

// What a comparison found; the worse of two results is the larger.
enum class TCompareResult : int {
  Identical = 1,
  Unimportant = 2,  // only unimportant differences
  Different = 3,    // important differences
};

// What an edit record does to its row side.
enum TEditOperation : std::uint8_t {
  eoOriginal = 0,  // shows the side's original line again
  eoDelete = 1,    // deletes the line
  eoCopy = 2,      // shows a copy of the other side's line Source
  eoText = 3,      // shows the text Source
  eoInsert = 4,    // an inserted line showing the text Source
};

// The command that made an edit record.
enum TEditAction : std::uint8_t {
  eaRevert = 0,
  eaDeleteLine = 1,
  eaCopyLine = 2,
  eaReplaceText = 3,
  eaInsertLine = 4,
};

// The internal error of mixing up a line index and a placeholder.
class EPlaceholderFault : public EXRException {
 public:
  EPlaceholderFault() : EXRException("Placeholder fault") {}
};

// One edit record.
struct TEditNode {
  std::uint8_t Action = eaRevert;
  TSide Side = TSide::Left;
  std::uint8_t Group = 0;
  std::uint8_t Operation = eoOriginal;
  TSide FocusSide = TSide::Left;
  // The line it applies to: a line index of the side's store, or (OnPlaceholder)
  // a placeholder of the model.
  bool OnPlaceholder = false;
  std::int32_t LineRef = -1;
  // Operation eoCopy: the line index in the other side's store.
  std::int32_t SourceLine = -1;
  // Operations eoText and eoInsert.
  std::u16string SourceText;
  // The record in effect for this row side before this one.
  TEditNode* Previous = nullptr;
  std::int32_t Row = 0;
};

// One display row: the line of each side (an index into the side's store, or
// a placeholder: a line that exists only through edits), the row's kind and
// where its edits and cached segments are kept.
class TDisplayNode {
 public:
  TRowKind Kind = TRowKind::None;

  bool IsPlaceholder(TSide side) const { return (flags_ & SideBit(side)) != 0; }
  // Neither a line nor a placeholder.
  bool IsMissing(TSide side) const { return !IsPlaceholder(side) && Ref(side) < 0; }
  // The line index; throws EPlaceholderFault when the side holds a placeholder.
  int Line(TSide side) const;
  // The placeholder id; throws EPlaceholderFault when the side holds none.
  int Placeholder(TSide side) const;
  // A line index (or -1); throws EPlaceholderFault when the side holds a
  // placeholder.
  void SetLine(TSide side, int index);
  void SetPlaceholder(TSide side, int id);
  void ClearSide(TSide side);

 private:
  friend class TFileComparison;
  std::int32_t Ref(TSide side) const { return side == TSide::Left ? left_ : right_; }
  std::int32_t& Ref(TSide side) { return side == TSide::Left ? left_ : right_; }

  std::uint8_t flags_ = 0;  // placeholder bits
  std::uint16_t slot_ = 0;  // segment cache slot + 1, 0 when not cached
  std::int32_t left_ = -1;
  std::int32_t right_ = -1;
  std::uint32_t edits_ = 0;  // edit heads entry + 1, 0 when the row has no edit
};

// What a view gets of one row side.
struct TRowSideView {
  bool Missing = true;       // the row has no line on this side
  bool Placeholder = false;  // a line that exists only through edits
  bool Edited = false;       // the side shows an edit, not its file's line
  int LineNumber = 0;        // 1-based in the side's file; 0 for none or a placeholder
  int LineEnd = 0;           // the line-end kind shown (0 none)
  // The important length of the side's file line shown unedited; -1 for a
  // placeholder, an edit or no line. From the line facts: no text is read.
  int ImportantLength = -1;
  // With TRowContent::Segments or SideText, and the row resident.
  TSegmentedLine Segments;
  // With TRowContent::SideRecords, the row resident and the side showing its
  // file's line unedited: that line's record (Segments then stay empty).
  // Null otherwise.
  TLineHandle Record;
};

// What a view gets of one row.
struct TRowView {
  // Unimportant rows count as identical when the query ignores them.
  TRowKind Kind = TRowKind::None;
  TSideMask DiffSide = TSideMask::None;  // Left or Right for a line on one side only
  // False: a line the row's content needs was not in memory. Its segments
  // are empty; the line has been asked for, and OnLinesReady follows.
  bool Resident = true;
  TRowSideView Side[2];  // [0] left, [1] right
  const TRowSideView& Of(TSide side) const { return Side[SideIndex(side)]; }
};

enum class TRowContent {
  Facts,     // kinds, line numbers, line ends: no line text
  Segments,  // the coloured pieces of each side, as the painter draws them
  // Each side's text in one segment, without comparing it with the other
  // side and without the columns its tabs fill (for a side that shows its
  // file's line unedited; otherwise the side's segments).
  SideText,
  // As SideText, but a side that shows its file's line unedited gives that
  // line's record instead of a segment (TRowSideView::Record): a reader that
  // writes the text out (a patch) takes it from there without a copy.
  SideRecords,
};

struct TRowQuery {
  int First = 0;
  int Count = 0;
  TRowContent Content = TRowContent::Segments;
  // Unimportant differences count as none: rows' kinds and segments' classes.
  bool IgnoreUnimportant = false;
  // A reader that must have every line (a report) waits for the loader,
  // still never under the model lock. A view never waits.
  bool WaitForLines = false;
};

// How far a side's file has been read. Any thread.
struct TSideProgress {
  int Count = 0;  // lines read
  bool Finished = false;
};

class TFileComparison {
 public:
  static constexpr int kCacheSlots = 2048;

  using TNotify = std::function<void()>;
  using TRowEvent = std::function<void(TFileComparison& model, int row)>;

  explicit TFileComparison(bool interactive);
  ~TFileComparison();
  TFileComparison(const TFileComparison&) = delete;
  TFileComparison& operator=(const TFileComparison&) = delete;

  // --- lifetime and comparison
  // Loads both sides (the stores read in the background from then on) with
  // clones of rules, or default free-form rules without; returns IgnoreCase.
  bool Prepare(TEntry* left, TEntry* right, const TRules* rules);
  // Starts the alignment on a new comparison thread; onComplete runs on the
  // UI thread when it has ended.
  void Start(TNotify onComplete);
  // The rows will be read only for which of them pair identical lines (a
  // patch showing unimportant differences): the alignment may then skip
  // work that only decides how differing lines pair up. For the next Start.
  void SetOnlyIdenticalRowsMatter(bool value) { onlyIdenticalRowsMatter_ = value; }
  // Waits for a running comparison to end, pumping UI events; runs its end
  // (OnComplete) when the event loop has not yet.
  void Wait();
  // A comparison thread runs or its end has not been run yet. Any thread.
  bool Running() const;
  // Stops a running comparison and waits for its end; returns promptly
  // whatever the inputs do.
  void Cancel();
  // Any thread.
  bool IsCancelled() const;
  void Clear();
  // Compares line by line without aligning, then clears the model.
  TCompareResult QuickCompare(std::int64_t total = -1);

  // --- the read side for views and reports
  // Rows query.First on, at most query.Count of them (fewer at the end),
  // into rows; returns how many. Never holds the model lock while it waits
  // for a line.
  int QueryRows(const TRowQuery& query, std::vector<TRowView>& rows);
  TSideProgress SideProgress(TSide side) const;
  // Posted to the UI thread: rows were added by the comparison (the count
  // then); lines a view's query found missing are now in memory. Set them on
  // the UI thread.
  std::function<void(int rows)> OnRowsAdded;
  TNotify OnLinesReady;

  // --- rows
  int RowCount() const;
  TDisplayNode Row(int i) const;
  TRowKind RowKind(int i) const;
  TSideMask DiffSide(int i) const;
  // TRowKind::None for no line, Edited for a side that shows an edit, else
  // the row's kind.
  TRowKind SideKind(int i, TSide side) const;
  bool IsMissing(int i, TSide side) const;
  int LineNumber(int i, TSide side) const;
  std::u16string LineText(int i, TSide side) const;
  std::u16string DisplayText(int i, TSide side) const;
  // The row side's displayable segments into target (unimportant
  // differences shown); lineEnd receives the side's line-end kind (0 none).
  // Waits for the line when it is not in memory: one row of QueryRows with
  // WaitForLines.
  void GetSegments(int i, TSide side, int& lineEnd, TSegmentedLine& target);
  int MaxWidth() const;
  TCompareResult Result() const;
  TCompareResult EditedResult() const;
  // The row's cached segments as text, one per line: side mask, class and
  // length; shown in a message box by DumpSegments.
  std::string SegmentsDump(int i) const;
  void DumpSegments(int i) const;

  // --- files and saving
  int CodePage(TSide side) const { return codePage_[Index(side)]; }
  void SetCodePage(TSide side, int value) { codePage_[Index(side)] = value; }
  int SaveLineEnd(TSide side) const { return saveLineEnd_[Index(side)]; }
  void SetSaveLineEnd(TSide side, int value) { saveLineEnd_[Index(side)] = value; }
  bool IsModified(TSideMask sides) const;
  bool HasLoadErrors(TSideMask sides) const { return LoadErrors(sides) != 0; }
  int LoadErrors(TSideMask sides) const;
  bool IsReadOnly(TSideMask sides) const;
  void ReleaseInput(TSide side);
  void SaveSide(TSide side, TStream& stream);
  void SwapSides();

  // --- edits (the caller passes the action, a group from NextGroup and the
  // active side as focus side)
  void DeleteLine(int row, TSide side, int action, int group, TSide focusSide);
  void CopyLine(int row, TSide fromSide, int action, int group, TSide focusSide);
  void ReplaceText(int row, TSide side, const std::u16string& text, int action, int group, TSide focusSide);
  void InsertLine(int row, TSide side, const std::u16string& text, int action, int group, TSide focusSide);
  void RevertLine(int row, TSide side, int action, int group, TSide focusSide);
  // Row -1: there was nothing to undo or redo.
  struct TUndoStep {
    int Row = -1;
    TSide Side = TSide::Left;
    TSide FocusSide = TSide::Left;
  };
  bool CanUndo() const;
  TUndoStep Undo();
  bool CanRedo() const;
  TUndoStep Redo();
  int UndoGroup() const;
  int RedoGroup() const;
  int NextGroup() const { return (UndoGroup() + 1) % 8; }
  std::string UndoCaption() const;
  std::string RedoCaption() const;
  bool AlignLines(int leftRow, int rightRow);
  bool Isolate(int firstRow, int lastRow, TSide side);

  // --- state
  TTextRules* LeftRules() const { return rules_[0].get(); }
  TTextRules* RightRules() const { return rules_[1].get(); }
  TTextRules* Rules(TSide side) const { return rules_[Index(side)].get(); }
  bool LeftNoText() const { return noText_[0]; }
  bool RightNoText() const { return noText_[1]; }
  bool NoTextMode() const { return noText_[0] || noText_[1]; }
  bool Interactive() const { return interactive_; }
  bool IgnoreCase() const { return ignoreCase_; }
  int Current() const;
  int EditCount() const;
  const TEditNode& Edit(int index) const;
  // The current edit record of a row side, or null.
  const TEditNode* RowEdit(int row, TSide side) const;

  TRowEvent OnRowInserted;
  TRowEvent OnRowDeleted;

  // A reader that follows the rows as the comparison adds them (a report
  // written while comparing) needs their lines still in memory: with a lead
  // above 0 the comparison waits before adding rows while it is that many
  // rows ahead of what the reader has said it has read (RowsRead). 0 ends
  // the waiting. A cancel ends it too. A reader that says, while it is
  // waited for, that it has read no further, cannot go on without more rows
  // (it reads whole lines, and a line cut into pieces can span more rows
  // than the lead): the comparison then goes on without waiting until the
  // reader reads further. Any thread.
  void SetRowReader(int lead);
  void RowsRead(int rows);

 private:
  friend struct TFileComparisonProbe;  // tests look at the stores
  using TGuard = std::lock_guard<std::recursive_mutex>;
  struct TRun;
  struct TFetcher;
  struct TNotices;
  struct TRowEdits {
    TEditNode* Head[2] = {nullptr, nullptr};
  };
  struct TCacheSlot {
    int Row = -1;
    std::unique_ptr<TSegmentedLine> Segments;
  };

  static int Index(TSide side) { return SideIndex(side); }
  static TSide Other(TSide side) { return OtherSide(side); }

  // The read side (textFileView.cpp).
  TRowKind ViewKind(const TDisplayNode& row, bool ignoreUnimportant) const;
  TSideMask ViewDiffSide(const TDisplayNode& row, bool ignoreUnimportant) const;
  // The row's segments for both sides, from the cache or compared now.
  const TSegmentedLine& CachedSegments(int i, const TLineRecord* left, const TLineRecord* right);
  // Asks the fetch thread for a line a view found missing.
  void FetchLater(TFullLineList* store, int index);
  void StopFetcher();
  void PostRowsAdded();
  void PostLinesReady();

  // Run plumbing.
  // Rows of the running alignment, whose stores may have been swapped since.
  void OnRunRows(int left, int count, int right);
  // Appends (or, while AlignLines re-aligns, inserts) a run of rows, whose
  // lines (-1 start: none) were fetched beforehand, so that the model lock
  // is not held while a store waits for its loader.
  void AppendRows(int left, int count, int right, const std::vector<TLineHandle>& leftLines,
                  const std::vector<TLineHandle>& rightLines);
  static std::vector<TLineHandle> FetchRun(TFullLineList& store, int start, int count);
  // The same with the lines as records (null for none) that the caller
  // keeps alive: the comparison thread takes a run's lines a chunk at a time.
  void AppendRows(int left, int count, int right, const TLineRecord* const* leftLines,
                  const TLineRecord* const* rightLines);
  // Lines start.. (count of them, null past the input's end; none for a
  // start of -1) into lines, their holds appended to holds.
  static void FetchRecords(TFullLineList& store, int start, int count, std::vector<const TLineRecord*>& lines,
                           std::vector<std::shared_ptr<const void>>& holds);
  void FinishRun(const std::shared_ptr<TRun>& run);
  std::shared_ptr<TRun> CurrentRun() const;
  void WaitForRun(bool cancel);

  // Rows and their lines (model lock held).
  TLineHandle StoreLine(TSide side, int index) const;
  // The record a row side shows: placeholder or store line; empty for none.
  TLineHandle SideRecord(const TDisplayNode& row, TSide side) const;
  const TLineRecord* PlaceholderRecord(int id) const;
  TRowKind Classify(const TLineRecord* left, const TLineRecord* right) const;
  TRowKind ClassifyRow(const TDisplayNode& row) const;
  void AddRow(const TDisplayNode& row);
  void InsertRow(int at, const TDisplayNode& row);
  void RemoveRow(int at);
  void DropSegments(TDisplayNode& row);
  void DropAllSegments();
  // Rows from row on moved down by delta (up when negative): the cache's
  // slots follow the rows they hold.
  void ShiftSegments(int row, int delta);
  // Inline: every row side of every query asks.
  TEditNode* Head(const TDisplayNode& row, TSide side) const {
    return row.edits_ == 0 ? nullptr : rowEdits_[row.edits_ - 1].Head[Index(side)];
  }
  void SetHead(TDisplayNode& row, TSide side, TEditNode* edit);
  std::u16string EffectiveText(const TDisplayNode& row, TSide side) const;
  // Makes the records behind the placeholders of rows first to last agree
  // with what their undo must do to the row (remove it or not).
  void SettleInsertions(int first, int last);
  // Sets the Row of every record in effect from fromRow on to its row.
  void RenumberEdits(int fromRow);
  // What a row holds on each side, for finding it again after re-alignment:
  // 0 nothing, a line index + 1, or -(placeholder + 1).
  struct TRowId {
    std::int64_t Side[2] = {0, 0};
  };
  static TRowId RowId(const TDisplayNode& row);
  // After the rows from start on, before, were replaced by after: gives
  // every record that can be redone its row in the new layout.
  void RemapRedo(int start, std::vector<TRowId> before, std::vector<TRowId> after);

  // Placeholders.
  int NewPlaceholder(int lineEnd);
  void Reference(int id);
  // Drops one reference; frees it (clearing the row that shows it) after
  // the last. The row is looked for around nearRow first, where the record
  // being undone says it is, and only then among all rows.
  void Unreference(int id, int nearRow = -1);

  // Edits (model lock held).
  TEditNode& AddEdit(int row, TSide side, int action, int group, TSide focusSide, int operation);
  // Points a new record at the row side's line, making a placeholder (with
  // lineEnd, or the side's file line-end kind when -1) when there is none.
  void AttachLine(TEditNode& edit, TDisplayNode& row, TSide side, int lineEnd = -1);
  int FileLineEnd(TSide side) const;

  bool interactive_;
  mutable std::recursive_mutex lock_;
  // Shared with the stores' loaders, which may outlive a clear while their
  // input stalls.
  std::shared_ptr<TTextRules> rules_[2];
  // Owned through pointers so that SwapSides can exchange them while a
  // running alignment keeps reading the objects it was given.
  std::unique_ptr<TFullLineList> lines_[2];
  bool noText_[2] = {false, false};
  bool ignoreCase_ = false;
  int codePage_[2] = {65535, 65535};
  int saveLineEnd_[2] = {0, 0};

  mutable std::mutex runMutex_;  // guards run_ itself, which any thread may ask about
  std::shared_ptr<TRun> run_;
  std::atomic<bool> stopped_{false};
  std::mutex readerMutex_;
  std::condition_variable readerSignal_;
  int readerLead_ = 0;  // under readerMutex_, as the three below
  int readerRows_ = 0;
  bool runWaits_ = false;     // the comparison waits for the reader
  bool readerStuck_ = false;  // the reader said, while waited for, that it could not go on

  TRowStore<TDisplayNode> rows_;
  std::vector<TRowEdits> rowEdits_;
  std::vector<std::uint32_t> freeRowEdits_;
  std::vector<TLineRecordPtr> placeholders_;
  std::vector<int> freePlaceholders_;
  std::vector<std::unique_ptr<TEditNode>> edits_;
  int current_ = -1;

  std::vector<TCacheSlot> cache_;
  int nextSlot_ = 0;
  std::unique_ptr<TLineComparison> lineComparison_;

  std::unique_ptr<TFetcher> fetcher_;
  std::shared_ptr<TNotices> notices_;

  int insertAt_ = -1;  // where re-aligned rows go while AlignLines runs
  // The sides were swapped since the running alignment started: its left
  // store is our right one.
  bool swapped_ = false;
  bool onlyIdenticalRowsMatter_ = false;
};

// The last progress percentage of a QuickCompare given a total; nothing shows it.
int QuickCompareProgress();

// Whether two entries are equal under rules: both loaded into a private
// model and compared line by line (only unimportant differences count as
// equal). False without comparing when the program-wide stop is set.
bool RulesQuickCompare(const TRules& rules, TEntry& first, TEntry& second);

}  // namespace xr
