// Line stores: one side's file as lines, read lazily by a background loader.
//
// TFullLineList reads its file through the side's rule set (ReadLine) in
// chunks of 128 lines on a loader thread and keeps the line records of at most
// 256 chunks in memory. The small per-line facts (LineInfo: hash, lengths,
// weight) are kept for every line ever read. A chunk whose records were
// dropped is read again from the input position and classification state
// saved at its start, so the records come back exactly as they were (open
// multi-line comments and page headings included). While nobody asks for
// anything the loader reads ahead until 256 chunks are resident, and beyond
// that only as far as a reader walking the file is likely to come soon.
//
// Thread contract of TFullLineList
// --------------------------------
// Callers: the comparison thread and the UI thread (painting) read lines; the
// owner (the comparison model, on the UI thread) sets the reader and clears.
// While the loader thread exists it is the only one that reads through the
// rule set; the rule set must not be used elsewhere until Clear.
//
// - The reader lock is held by Line and LoadMore for their whole call: one
//   reader at a time. It guards the Line cache.
// - The structure lock guards the chunk table, the resident list, the
//   request, the fill state, the next-chunk start and every TChunk's
//   LineCount and record table. The loader takes only the structure lock, and
//   never holds it while it calls ReadLine.
// - Lock order: reader lock, then structure lock. No other lock of ours is
//   taken under them. Under the structure lock the loader calls the rule
//   set's GetPosition, SaveState, EndLoad and JoinPart, and a reader calls its
//   IsClosed; SetPosition and RestoreState (positioning may read),
//   ReadLine and the calls that split a load (SplitSize, InputOffset,
//   OpenPartReader, SameClassification) run outside every lock. Clear calls EndLoad under both locks,
//   after the loader has ended.
// - A reader that needs a chunk the loader must read stores its request,
//   signals RequestEvent, lets the structure lock go and waits on DoneEvent
//   still holding the reader lock, so only one reader ever waits and
//   DoneEvent wakes exactly that one. It re-checks its request after every
//   wake, so a stray signal cannot hand it a line that is not there.
// - Count, Finished, MaxWidth and LastLineEnd are atomics, read without a
//   lock. A line's LineInfo is written before Count passes it, so Info(i) is
//   safe for any i the caller has seen below Count. Info takes the structure
//   lock only when its one-chunk cache misses.
// - ReadLine builds each record in the filling chunk's record table, outside
//   every lock; the table is the loader's until it publishes the line (the
//   table's Filled, under the structure lock), and nobody reads a record
//   before that.
// - Line hands out shared handles into the chunk's record table: dropping a
//   chunk from memory never frees a record somebody still holds. Hold them
//   briefly; a held handle keeps its whole chunk's records alive.
//
// Split loads: a file large enough (SplitThreshold) is read by two threads
// when a core is idle: the loader from the start, and a TSplitPart
// (textSplit.h) from a line start half way through what is left. The part's
// thread touches nothing of the list; the loader stops it when it arrives at
// the part's first line, takes its lines over under the structure lock (or
// reads on itself where a multi-line state runs across, see textSplit.h) and
// goes on after them. Chunks taken over from a part come without records:
// they are read when wanted, like dropped chunks, and read ahead of a reader
// walking forward, like new chunks. The part thread ends with the
// loader, before Clear returns.
//
// Cancellation and failure: Clear terminates the loader (a flag it tests
// between lines), wakes it and waits for it to end; a waiting reader is woken
// and gets no line. An input can stall inside a read (a FIFO nobody writes, a
// hung network file). Interrupt makes every wait for the loader return at
// once, without a line, until Resume, so a reader that must give up (a
// cancelled comparison) is never held by the input. Clear and the destructor
// let go of a loader that is stalled inside a read of a reader whose
// ownership the list shares (SetReader with a shared pointer): the loader
// thread is detached and keeps the reader and the structure lock alive; when
// its read returns it sees that it was let go and ends without touching the
// list. EndInput always waits, since the reader is used again afterwards. When a loader step throws (a read error, a
// failing conversion), the loader marks the input as ended, wakes any waiting reader, and then shows the error in the
// error box through the UI thread and ends. From then on every request gets no line and HasLine and LoadMore report the
// end; the lines already counted keep their LineInfo. A UI thread that clears
// while the loader is showing its error keeps processing UI events meanwhile.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "text/textRecord.h"
#include "text/textSegments.h"

namespace xr {

class TFullLineList;

// A line record handed out by a line store. Empty for "no line".
using TLineHandle = std::shared_ptr<TLineRecord>;

// The facts kept for every line read, for the life of the store.
struct LineInfo {
  std::uint32_t Hash = 0;  // the CRC-32 ReadLine computed
  std::uint16_t ImportantLength = 0;
  std::uint16_t LayoutLength = 0;
  std::int16_t Weight = 0;  // the weight ReadLine computed, for the alignment
  // The line-end kind as first read (TLineEnd); the last line's may change
  // later (LastLineEnd).
  std::uint8_t LineEnd = 0;
};

// The facts of a line as the reader gave it.
LineInfo LineInfoOf(const TLineRecord& record, int weight, std::uint32_t hash);

// Whether a store may read one file on two threads (see the thread contract).
enum class TSplitMode : std::uint8_t {
  Never,
  // Files of at least SplitThreshold bytes still to read, while fewer loads
  // run than there are cores and no reader takes the records of the lines
  // as they are read (their records would be read twice).
  WhenIdle,
  // Every file whose reader allows it: for tests.
  Always,
};

class TSplitPart;

// An auto-reset event: Set lets exactly one Wait through (the one waiting,
// or the next to come) and the event is unsignalled again.
class TAutoResetEvent {
 public:
  void Set();
  void Reset();
  void Wait();
  // Waits at most timeout; true when the event was signalled (and is reset).
  bool WaitFor(std::chrono::milliseconds timeout);
  // True when the event was signalled (and is reset); never waits. (A wait
  // for no time would still enter the kernel and give up the processor,
  // which the loader, asking once per chunk, cannot afford.)
  bool TryWait();

 private:
  std::mutex mutex_;
  std::condition_variable signalled_;
  bool set_ = false;
};

// Every line list offers these.
class TLineList {
 public:
  TLineList() = default;
  virtual ~TLineList();
  TLineList(const TLineList&) = delete;
  TLineList& operator=(const TLineList&) = delete;

  // The record of 0-based line index, reading it if necessary; none beyond
  // the end. Make sure of the line with HasLine first.
  virtual TLineHandle Line(int index) = 0;
  // The facts of a line already read (index below Count).
  virtual LineInfo Info(int index) = 0;
  // The facts of line index and the lines after it, where the store keeps
  // them together: span points to line index's, and the answer is how many
  // lines from index on it covers, all read already; 0 when index is not
  // read yet or the store keeps no such spans (Info answers then). The
  // facts stay where they are until Clear.
  virtual int InfoSpan(int index, const LineInfo*& span);
  // Stops loading and empties the list; forgets the reader after its EndLoad.
  virtual void Clear() = 0;
  // True when line index exists, loading as far as needed to decide.
  virtual bool HasLine(int index);
  // Loads at least one more chunk; false when the input has ended (or can
  // deliver no more).
  virtual bool LoadMore() = 0;

  // Lines read so far.
  int Count() const { return count_.load(std::memory_order_acquire); }
  // The input has ended (or the loader failed).
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  // The largest display width of any line read.
  int MaxWidth() const { return maxWidth_.load(std::memory_order_relaxed); }
  // The line-end kind of the last line (TLineEnd values). The comparison
  // model changes it when an edit gives the last line an ending; a re-read of
  // that line then gets it too.
  int LastLineEnd() const { return lastLineEnd_.load(std::memory_order_acquire); }
  void SetLastLineEnd(int lineEnd) { lastLineEnd_.store(lineEnd, std::memory_order_release); }
  // The rule set that reads this side. Not owned: the comparison model owns
  // it, calls its BeginLoad before the first Line and keeps it alive until
  // Clear. Set it while no loader runs (after construction or Clear).
  TLineReader* Reader() const { return reader_.load(std::memory_order_acquire); }
  virtual void SetReader(TLineReader* reader) { reader_.store(reader, std::memory_order_release); }

 protected:
  std::atomic<int> count_{0};
  std::atomic<bool> finished_{false};
  std::atomic<int> maxWidth_{0};
  std::atomic<int> lastLineEnd_{0};
  std::atomic<TLineReader*> reader_{nullptr};
};

// The facts of a store's lines for a reader walking forward: a span of them
// at a time (one look into the store per chunk instead of one per line,
// which also leaves the store's own one-chunk cache to other threads). Only
// for lines already read (below Count); facts once read never change, but
// the last line's ending (see LastLineEnd). Not to be kept across the
// store's Clear.
class TLineInfoCursor {
 public:
  explicit TLineInfoCursor(TLineList& list) : list_(&list) {}

  // The facts of line index; none beyond the lines read.
  const LineInfo& At(int index) {
    if (index < first_ || index - first_ >= count_) Refill(index);
    return span_[index - first_];
  }

 private:
  void Refill(int index) {
    first_ = index;
    count_ = list_->InfoSpan(index, span_);
    if (count_ <= 0) {
      single_ = list_->Info(index);
      span_ = &single_;
      count_ = 1;
    }
  }

  TLineList* list_;
  const LineInfo* span_ = nullptr;
  int first_ = 0;
  int count_ = 0;
  LineInfo single_{};
};

// The record table of a resident chunk. Shared so that a handle outlives the
// chunk's eviction.
//
// It is also the room the loader reads the chunk's lines into: each record is
// built in the table's own blocks, one allocation for a chunk's lines instead
// of one per line, and one release when it goes. Only the loader places
// records, outside the structure lock; nobody else looks at a record before
// its line is in Lines below Filled.
struct TChunkRecords final : TRecordRoom {
  std::array<TLineRecord*, 128> Lines{};
  // Lines[0, Filled) are final. Written by the loader under the structure
  // lock, read by the Line cache without it.
  std::atomic<int> Filled{0};

  TLineRecord* Place(std::uint16_t importantLength, std::uint16_t layoutLength) override;

 private:
  static constexpr std::size_t kBlockBytes = 16384;
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
};

// 128 consecutive lines of the file.
struct TChunk {
  explicit TChunk(int first) : First(first) {}

  const int First;  // index of its first line: 128 * chunk index
  // Lines read into it (0 to 128). The line count of a dropped chunk is 0.
  int LineCount = 0;
  // Its records while resident, else null.
  std::shared_ptr<TChunkRecords> Records;
  // The facts of its lines; entries below the file's Count are final.
  std::array<LineInfo, 128> Infos{};
  // Where its first line starts, and the classification state there; both
  // stay when the records are dropped.
  std::int64_t Position = -1;
  TClassifyState State{};
  // Links of the resident list (most recently used first).
  TChunk* Newer = nullptr;
  TChunk* Older = nullptr;
  bool Resident = false;
};

// The loader of one TFullLineList. Created suspended, then started; runs
// loader steps until terminated. An exception ends it: the list is told first
// (so no reader waits), then the error box shows it through the UI thread.
// What a loader thread shares with its list and keeps alive when the list
// lets go of it while it is stalled in a read.
struct TLoaderHold {
  // The list's structure lock.
  std::shared_ptr<std::mutex> Structure;
  // The reader, when the list shares its ownership.
  std::shared_ptr<TLineReader> Reader;
  // Set by the loader before it reads (or positions) the input and cleared
  // under the structure lock afterwards; in between it touches nothing of
  // the list.
  std::atomic<bool> InRead{false};
  // The list let go of the loader (under the structure lock).
  bool Abandoned = false;
};

class TLoaderThread {
 public:
  TLoaderThread(TFullLineList& list, std::shared_ptr<TLoaderHold> hold);
  // Terminates and joins.
  ~TLoaderThread();
  TLoaderThread(const TLoaderThread&) = delete;
  TLoaderThread& operator=(const TLoaderThread&) = delete;

  void Start();
  // Asks the thread to stop; it sees the flag between lines and before it
  // waits for work. Whoever terminates must also wake it (RequestEvent).
  void Terminate() { terminated_.store(true, std::memory_order_release); }
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
  // Waits until the thread function has returned; with a timeout, true when
  // it has.
  void WaitFor();
  bool WaitFor(std::chrono::milliseconds timeout);
  TLoaderHold& Hold() { return *hold_; }
  // Lets the thread run on alone (it was let go while stalled in a read).
  void Detach();

  // Loader threads let go of whose read has not returned yet.
  static int StalledCount();

 private:
  // False when the list let go of the thread.
  bool Execute();

  TFullLineList& list_;
  std::shared_ptr<TLoaderHold> hold_;
  std::atomic<bool> terminated_{false};
  std::mutex endMutex_;
  std::condition_variable endSignal_;
  bool ended_ = false;
  std::thread thread_;
};

class TFullLineList : public TLineList {
 public:
  static constexpr int ChunkLines = 128;
  static constexpr int MaxResidentChunks = 256;
  // Once the resident limit is reached, reading ahead goes on (dropping the
  // least recently used chunk) while the newest chunk is fewer than this many
  // chunks past the furthest one a reader has used, so a reader walking a
  // long file rarely waits for the loader.
  static constexpr int ReadAheadChunks = 64;
  // The least bytes left to read for which WhenIdle splits a load: about a
  // second of reading on one thread, of which a split saves nearly half;
  // below it the saving would not pay for the extra thread and its
  // bookkeeping.
  static constexpr std::int64_t SplitThreshold = std::int64_t{64} << 20;

  TFullLineList();
  // Stops the loader and frees every chunk. Does not call the reader (it may
  // be gone already); the owner clears first.
  ~TFullLineList() override;

  TLineHandle Line(int index) override;
  // The records of lines first, first + 1, ... (at most count of them, fewer
  // where the input ends) appended to records, and what keeps them alive
  // appended to holds: a chunk's table once for all its lines instead of a
  // handle per line, for a reader that takes many lines at a time. Waits for
  // the loader as Line does; returns how many records it appended.
  int Records(int first, int count, std::vector<const TLineRecord*>& records,
              std::vector<std::shared_ptr<const void>>& holds);
  // The record of line index when its chunk is in memory, else none; never
  // waits for the loader (it takes only the structure lock, which nobody
  // holds across a read), so a painter can ask it.
  TLineHandle ResidentLine(int index);
  LineInfo Info(int index) override;
  // The rest of index's chunk as far as it is read, under one structure lock.
  int InfoSpan(int index, const LineInfo*& span) override;
  void Clear() override;
  bool LoadMore() override;
  void SetReader(TLineReader* reader) override;
  // The same, sharing the reader's ownership: a loader stalled in a read can
  // then be let go of (see the thread contract).
  void SetReader(std::shared_ptr<TLineReader> reader);

  // Every wait for the loader returns at once without a line, and LoadMore
  // and HasLine report no more lines, until Resume. Any thread.
  void Interrupt();
  void Resume();

  // Stops the loader and ends the reader's input (EndLoad), so the file is
  // no longer held open; lines not in memory can no longer be read. The
  // reader stays set until Clear.
  void EndInput();
  // Where in the input the chunk holding line index starts; -1 before it
  // was read.
  std::int64_t InputPosition(int index);

  // Whether the next load may be split between two threads; with Always,
  // at the first line starting at or after byte offset at (-1: half way),
  // with WhenIdle once at least at bytes are left to read (-1:
  // SplitThreshold). Set while no loader runs. WhenIdle unless set.
  void SetSplitMode(TSplitMode mode, std::int64_t at = -1);
  // Lines of the load read by a second thread and kept.
  int SplitLinesKept() const { return splitKept_.load(std::memory_order_acquire); }
  // Loads whose input has not ended yet, in the whole program.
  static int BusyLoads();

  // For tests and diagnostics: chunks created, chunks resident, and whether
  // no chunk was ever dropped.
  int ChunkCount();
  int ResidentCount();
  bool AllResident();

 private:
  friend class TLoaderThread;

  // Loader side.
  // False when the list let go of the loader during the step.
  bool LoaderStep(TLoaderThread& thread);
  // Structure lock held; the reader must then be positioned at the chunk's
  // start and state (outside the lock: positioning may read).
  TChunk& BeginFill(int chunkIndex);
  void Evict(TChunk& chunk);  // structure lock held
  void LoaderEnded(bool failed);
  // What the loader decided about splitting at a chunk start: applied under
  // the structure lock, since the loader touches nothing of the list while
  // it reads.
  struct TSplitStart {
    bool Decided = false;
    std::shared_ptr<TSplitPart> Part;
    std::int64_t Target = -1;
  };
  // The reader is at the start of a new chunk; outside every lock.
  TSplitStart ConsiderSplit(TLineReader& reader, TSplitMode mode, std::int64_t at, bool recordsFollow);
  // Structure lock held: takes over the part's lines from its line from on,
  // which is the next line to count; the reader is positioned there.
  void AdoptPart(TLineReader& reader, TSplitPart& part, int from);
  void SetBusy(bool busy);  // structure lock held
  // Structure lock held: a chunk taken over from a part without its records
  // that a reader walking forward comes to soon, or -1. Its records are read
  // ahead of the reader, as those of new chunks are while the file is read.
  int TakenOverAhead() const;
  // Reader side, structure lock held (through lock): asks the loader for line
  // j of chunk k and waits until it has answered (the line is there, or the
  // input ended, or the loader did).
  void Request(std::unique_lock<std::mutex>& lock, int k, int j);
  void MakeMostRecent(TChunk& chunk);  // structure lock held
  // Terminates the loader and waits for it to end; with mayLetGo, a loader
  // stalled in a read of a shared reader is let go of instead. True when it
  // was let go of.
  bool StopLoader(bool mayLetGo);
  // Under both locks, after StopLoader: a loader is running that it did not
  // stop (a reader started it after StopLoader looked).
  bool LoaderStartedSinceStop() const;
  void Reset();  // both locks held, no loader

  // Locks, in this order. The structure lock is shared with the loader
  // threads, which may outlive the list.
  std::mutex readerMutex_;
  std::shared_ptr<std::mutex> structureLock_ = std::make_shared<std::mutex>();
  std::mutex& structureMutex_ = *structureLock_;
  std::shared_ptr<TLineReader> readerOwner_;  // set while the ownership is shared

  TAutoResetEvent requestEvent_;  // a reader or Clear wakes the loader
  TAutoResetEvent doneEvent_;     // the loader wakes the waiting reader

  // --- structure lock
  std::vector<std::unique_ptr<TChunk>> chunks_;
  TChunk* newest_ = nullptr;  // resident list, most recently used first
  TChunk* oldest_ = nullptr;
  int residentCount_ = 0;
  bool allResident_ = true;
  std::unique_ptr<TLoaderThread> loader_;
  bool loaderEnded_ = false;
  bool interrupted_ = false;
  int furthestUsed_ = -1;  // the highest chunk index Line or LoadMore asked for
  int recordsUsed_ = -1;   // the highest chunk index Line asked for
  int requestChunk_ = -1;
  int requestLine_ = -1;
  int fillingChunk_ = -1;
  int fillingCount_ = 0;  // lines in the filling chunk; the loader's own copy
  // Lines the loader reads before it shows them (when the reader can read
  // them without waiting for the input).
  static constexpr int kLoaderBatch = 32;
  bool hasNextStart_ = false;
  std::int64_t nextPosition_ = -1;
  TClassifyState nextState_{};
  // The filling chunk is to be read from its start at the next step.
  bool refill_ = false;
  // Records of chunks from this one on are numbered by their place: their
  // start states may come from a part reader, which numbers from its own
  // first line.
  int renumberChunk_ = std::numeric_limits<int>::max();
  // Split loads. The mode is set while no loader runs; the rest is the
  // loader's, written under the structure lock.
  TSplitMode splitMode_ = TSplitMode::WhenIdle;
  std::int64_t splitAt_ = -1;
  bool splitDecided_ = false;
  std::shared_ptr<TSplitPart> split_;  // running, or stopped and being caught up with
  std::int64_t splitTarget_ = -1;      // byte offset of the part's first line
  int splitBase_ = -1;                 // once arrived: the line index of the part's first line
  bool busy_ = false;                  // counted in BusyLoads
  std::atomic<int> splitKept_{0};

  // --- reader lock: the last chunk Line used, holding its records.
  struct TLineCache {
    int Chunk = -1;
    int First = -1;  // its loaded lines are the table's Filled
    std::shared_ptr<TChunkRecords> Records;
  } lineCache_;

  // The last chunk Info used; chunks never move and their First never
  // changes, so the pointer alone is the cache.
  std::atomic<const TChunk*> infoCache_{nullptr};
};

}  // namespace xr
