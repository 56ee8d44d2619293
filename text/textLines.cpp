#include "text/textLines.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

#include "platform/xrUi.h"
#include "text/textSplit.h"

namespace xr {
namespace {

constexpr int kChunkLines = TFullLineList::ChunkLines;

std::int16_t ClampWeight(int weight) {
  return static_cast<std::int16_t>(
      std::clamp(weight, int{std::numeric_limits<std::int16_t>::min()}, int{std::numeric_limits<std::int16_t>::max()}));
}

// Lists whose load has not ended (BusyLoads).
std::atomic<int> busyLoads{0};

}  // namespace

LineInfo LineInfoOf(const TLineRecord& record, int weight, std::uint32_t hash) {
  return LineInfo{hash, record.ImportantLength, record.LayoutLength, ClampWeight(weight), record.LineEnd};
}

// --- TChunkRecords

TLineRecord* TChunkRecords::Place(std::uint16_t importantLength, std::uint16_t layoutLength) {
  const std::size_t size = LineRecordBytes(importantLength, layoutLength);
  if (used_ + size > capacity_) {
    capacity_ = std::max(kBlockBytes, size);
    blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(capacity_));
    used_ = 0;
  }
  std::byte* at = blocks_.back().get() + used_;
  used_ += size;
  return Begin(at, importantLength, layoutLength);
}

// --- TAutoResetEvent

void TAutoResetEvent::Set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  signalled_.notify_one();
}

void TAutoResetEvent::Reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

void TAutoResetEvent::Wait() {
  std::unique_lock lock(mutex_);
  signalled_.wait(lock, [this] { return set_; });
  set_ = false;
}

bool TAutoResetEvent::TryWait() {
  std::lock_guard lock(mutex_);
  const bool set = set_;
  set_ = false;
  return set;
}

bool TAutoResetEvent::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!signalled_.wait_for(lock, timeout, [this] { return set_; })) return false;
  set_ = false;
  return true;
}

// --- TLineList

TLineList::~TLineList() = default;

bool TLineList::HasLine(int index) {
  if (index < 0) return false;
  while (Count() <= index) {
    // Count only grows before Finished is set, so once the end is seen the
    // count read after it is final.
    if (Finished() || !LoadMore()) return index < Count();
  }
  return true;
}

int TLineList::InfoSpan(int /*index*/, const LineInfo*& /*span*/) { return 0; }

// --- TLoaderThread

namespace {
std::atomic<int> stalledLoaders{0};
}

TLoaderThread::TLoaderThread(TFullLineList& list, std::shared_ptr<TLoaderHold> hold)
    : list_(list), hold_(std::move(hold)) {}

TLoaderThread::~TLoaderThread() {
  Terminate();
  if (thread_.joinable()) thread_.join();
}

int TLoaderThread::StalledCount() { return stalledLoaders.load(std::memory_order_acquire); }

void TLoaderThread::Start() {
  assert(!thread_.joinable() && "a loader thread starts once");
  // The thread holds what it shares with the list, so that it can outlive
  // both this object and the list once they let go of it.
  thread_ = std::thread([this, hold = hold_] {
    if (!Execute()) stalledLoaders.fetch_sub(1, std::memory_order_acq_rel);
  });
}

void TLoaderThread::Detach() {
  stalledLoaders.fetch_add(1, std::memory_order_acq_rel);
  thread_.detach();
}

void TLoaderThread::WaitFor() {
  std::unique_lock lock(endMutex_);
  endSignal_.wait(lock, [this] { return ended_; });
}

bool TLoaderThread::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(endMutex_);
  return endSignal_.wait_for(lock, timeout, [this] { return ended_; });
}

bool TLoaderThread::Execute() {
  std::exception_ptr error;
  try {
    while (!Terminated())
      if (!list_.LoaderStep(*this)) return false;  // let go of: neither the list nor this object is ours now
  } catch (...) {
    error = std::current_exception();
  }
  // Readers first: the error box waits for the UI thread, which may itself be
  // a reader waiting for a line.
  list_.LoaderEnded(error != nullptr);
  if (error) {
    try {
      ShowException(error);
    } catch (...) {
      // Nobody is left to tell; a thread must not end with an exception.
    }
  }
  {
    std::lock_guard lock(endMutex_);
    ended_ = true;
  }
  endSignal_.notify_all();
  return true;
}

// --- TFullLineList

TFullLineList::TFullLineList() = default;

TFullLineList::~TFullLineList() {
  StopLoader(true);
  std::scoped_lock lock(readerMutex_, structureMutex_);
  reader_.store(nullptr);
  readerOwner_.reset();
  Reset();
}

void TFullLineList::SetReader(TLineReader* reader) {
  std::lock_guard lock(structureMutex_);
  assert(!loader_ && "the reader is set while no loader runs");
  readerOwner_.reset();
  reader_.store(reader, std::memory_order_release);
}

void TFullLineList::SetReader(std::shared_ptr<TLineReader> reader) {
  std::lock_guard lock(structureMutex_);
  assert(!loader_ && "the reader is set while no loader runs");
  reader_.store(reader.get(), std::memory_order_release);
  readerOwner_ = std::move(reader);
}

void TFullLineList::Interrupt() {
  {
    std::lock_guard lock(structureMutex_);
    interrupted_ = true;
  }
  // The reader waiting, if any, looks at its request again.
  doneEvent_.Set();
}

void TFullLineList::Resume() {
  std::lock_guard lock(structureMutex_);
  interrupted_ = false;
}

int TFullLineList::ChunkCount() {
  std::lock_guard lock(structureMutex_);
  return static_cast<int>(chunks_.size());
}

int TFullLineList::ResidentCount() {
  std::lock_guard lock(structureMutex_);
  return residentCount_;
}

bool TFullLineList::AllResident() {
  std::lock_guard lock(structureMutex_);
  return allResident_;
}

void TFullLineList::Clear() {
  for (;;) {
    const bool letGo = StopLoader(true);
    std::scoped_lock lock(readerMutex_, structureMutex_);
    if (!letGo && LoaderStartedSinceStop()) continue;
    Reset();
    // A reader still in the hands of a loader that was let go of is its own
    // until its read returns; it ends its input when it is freed.
    TLineReader* reader = reader_.exchange(nullptr);
    if (reader != nullptr && !letGo) reader->EndLoad();
    readerOwner_.reset();
    return;
  }
}

void TFullLineList::EndInput() {
  for (;;) {
    StopLoader(false);
    std::scoped_lock lock(readerMutex_, structureMutex_);
    if (LoaderStartedSinceStop()) continue;
    if (TLineReader* reader = reader_.load(std::memory_order_relaxed)) reader->EndLoad();
    return;
  }
}

bool TFullLineList::LoaderStartedSinceStop() const {
  // StopLoader found no loader, and a reader started one before the locks
  // were ours. It is stopped like any other: once one has ended, no reader
  // starts another until Reset.
  return loader_ && !loaderEnded_;
}

std::int64_t TFullLineList::InputPosition(int index) {
  std::lock_guard lock(structureMutex_);
  const auto k = static_cast<std::size_t>(index / kChunkLines);
  return index >= 0 && k < chunks_.size() ? chunks_[k]->Position : -1;
}

bool TFullLineList::StopLoader(bool mayLetGo) {
  TLoaderThread* loader = nullptr;
  {
    std::lock_guard lock(structureMutex_);
    loader = loader_.get();
  }
  if (loader == nullptr) return false;
  loader->Terminate();
  requestEvent_.Set();
  // A loader that failed shows its error through the UI thread before it
  // ends; when that is us, keep the UI's work moving while we wait.
  const bool ui = Ui().IsUiThread();
  while (!loader->WaitFor(std::chrono::milliseconds(10))) {
    if (ui) Ui().ProcessEvents();
    if (!mayLetGo) continue;
    // A loader that is still inside a read after that long is waiting for
    // its input, which may never come: it runs on alone, holding the reader
    // and the structure lock, and ends when the read returns.
    std::lock_guard lock(structureMutex_);
    TLoaderHold& hold = loader->Hold();
    if (hold.Reader && hold.InRead.load(std::memory_order_acquire)) {
      hold.Abandoned = true;
      loader->Detach();
      return true;
    }
  }
  // loader_ itself goes in Reset, under the locks; until then readers find
  // it ended and do not start another.
  return false;
}

void TFullLineList::Reset() {
  loader_.reset();  // ended already: this only joins
  loaderEnded_ = false;
  interrupted_ = false;
  requestEvent_.Reset();
  doneEvent_.Reset();
  lineCache_ = TLineCache{};
  infoCache_.store(nullptr, std::memory_order_release);
  requestChunk_ = requestLine_ = -1;
  fillingChunk_ = -1;
  furthestUsed_ = -1;
  recordsUsed_ = -1;
  chunks_.clear();
  newest_ = oldest_ = nullptr;
  residentCount_ = 0;
  allResident_ = true;
  hasNextStart_ = false;
  nextPosition_ = -1;
  nextState_ = TClassifyState{};
  refill_ = false;
  renumberChunk_ = std::numeric_limits<int>::max();
  splitDecided_ = false;
  split_.reset();  // stops its thread, if the loader has not already
  splitTarget_ = -1;
  splitBase_ = -1;
  splitKept_.store(0, std::memory_order_release);
  SetBusy(false);
  count_.store(0, std::memory_order_release);
  finished_.store(false, std::memory_order_release);
  maxWidth_.store(0, std::memory_order_relaxed);
  lastLineEnd_.store(0, std::memory_order_release);
}

TLineHandle TFullLineList::Line(int index) {
  if (index < 0) return {};
  std::lock_guard readerLock(readerMutex_);
  TLineCache& cache = lineCache_;
  // The cached table's lines so far, as the loader publishes them: a reader
  // right behind the loader needs no structure lock.
  if (cache.Records && index >= cache.First &&
      index - cache.First < cache.Records->Filled.load(std::memory_order_acquire))
    return TLineHandle(cache.Records, cache.Records->Lines[static_cast<std::size_t>(index - cache.First)]);

  const int k = index / kChunkLines;
  const int j = index % kChunkLines;
  std::unique_lock lock(structureMutex_);
  // Before any wait: the loader sees at once that records are wanted.
  recordsUsed_ = std::max(recordsUsed_, k);
  // Beyond the next chunk to be made there is nothing the loader could do.
  if (k > static_cast<int>(chunks_.size())) return {};
  TChunk* chunk = k < static_cast<int>(chunks_.size()) ? chunks_[static_cast<std::size_t>(k)].get() : nullptr;
  const bool loaded = chunk != nullptr && chunk->Records && j < chunk->LineCount;
  if (!loaded) {
    // The last chunk of an ended input has all its lines: asking again would
    // only read it once more to find the same end.
    if (chunk != nullptr && chunk->Records && fillingChunk_ != k && finished_.load(std::memory_order_relaxed))
      return {};
    // The whole chunk, not just up to line j: whoever wants one line of a
    // chunk mostly wants its neighbours next, and waking the reader for each
    // line as the loader reads it makes a walk over dropped chunks crawl.
    Request(lock, k, kChunkLines - 1);
    if (k >= static_cast<int>(chunks_.size())) return {};
    chunk = chunks_[static_cast<std::size_t>(k)].get();
    if (!chunk->Records || j >= chunk->LineCount) return {};
  }
  MakeMostRecent(*chunk);
  furthestUsed_ = std::max(furthestUsed_, k);
  cache.Chunk = k;
  cache.First = chunk->First;
  cache.Records = chunk->Records;
  return TLineHandle(cache.Records, cache.Records->Lines[static_cast<std::size_t>(j)]);
}

int TFullLineList::Records(int first, int count, std::vector<const TLineRecord*>& records,
                           std::vector<std::shared_ptr<const void>>& holds) {
  int done = 0;
  while (done < count) {
    const int index = first + done;
    // Brings the line's chunk in and makes it the cached one.
    TLineHandle line = Line(index);
    if (!line) break;
    std::lock_guard readerLock(readerMutex_);
    const TLineCache& cache = lineCache_;
    const int filled = cache.Records ? cache.Records->Filled.load(std::memory_order_acquire) : 0;
    if (index < cache.First || index >= cache.First + filled) {
      // Another reader moved the cache meanwhile: this line alone.
      records.push_back(line.get());
      holds.push_back(std::move(line));
      ++done;
      continue;
    }
    const int end = static_cast<int>(std::min<std::int64_t>(std::int64_t{first} + count, cache.First + filled));
    holds.push_back(cache.Records);
    for (int i = index; i < end; ++i)
      records.push_back(cache.Records->Lines[static_cast<std::size_t>(i - cache.First)]);
    done = end - first;
  }
  return done;
}

TLineHandle TFullLineList::ResidentLine(int index) {
  if (index < 0) return {};
  const int k = index / kChunkLines;
  const int j = index % kChunkLines;
  std::lock_guard lock(structureMutex_);
  if (k >= static_cast<int>(chunks_.size())) return {};
  TChunk& chunk = *chunks_[static_cast<std::size_t>(k)];
  if (!chunk.Records || j >= chunk.LineCount) return {};
  MakeMostRecent(chunk);
  return TLineHandle(chunk.Records, chunk.Records->Lines[static_cast<std::size_t>(j)]);
}

void TFullLineList::Request(std::unique_lock<std::mutex>& lock, int k, int j) {
  TLineReader* reader = reader_.load(std::memory_order_relaxed);
  if (reader == nullptr || reader->IsClosed()) {
    // No input can deliver anything; say so, or HasLine would ask forever.
    // Lines counted so far stay counted.
    finished_.store(true, std::memory_order_release);
    return;
  }
  if (loaderEnded_ || interrupted_) return;
  if (!loader_) {
    // Kept only once it runs: StopLoader waits for the end of what is kept.
    auto hold = std::make_shared<TLoaderHold>();
    hold->Structure = structureLock_;
    hold->Reader = readerOwner_;
    auto loader = std::make_unique<TLoaderThread>(*this, std::move(hold));
    loader->Start();
    loader_ = std::move(loader);
    SetBusy(!finished_.load(std::memory_order_relaxed));
  }
  requestChunk_ = k;
  requestLine_ = j;
  requestEvent_.Set();
  // The loader clears the request when it has answered it (or gives up and
  // ends); a stray DoneEvent just sends us back to waiting.
  while (requestChunk_ == k && requestLine_ == j && !loaderEnded_ && !interrupted_) {
    lock.unlock();
    doneEvent_.Wait();
    lock.lock();
  }
  if (requestChunk_ == k && requestLine_ == j) requestChunk_ = requestLine_ = -1;
}

bool TFullLineList::LoadMore() {
  std::lock_guard readerLock(readerMutex_);
  std::unique_lock lock(structureMutex_);
  if (!finished_.load(std::memory_order_relaxed)) {
    const int k = static_cast<int>(chunks_.size());
    furthestUsed_ = std::max(furthestUsed_, k);
    Request(lock, k, kChunkLines - 1);
  }
  return !finished_.load(std::memory_order_relaxed) && !loaderEnded_ && !interrupted_;
}

LineInfo TFullLineList::Info(int index) {
  const TChunk* chunk = infoCache_.load(std::memory_order_acquire);
  if (chunk == nullptr || index < chunk->First || index >= chunk->First + kChunkLines) {
    if (index < 0) return {};
    std::lock_guard lock(structureMutex_);
    const auto k = static_cast<std::size_t>(index / kChunkLines);
    if (k >= chunks_.size()) return {};
    chunk = chunks_[k].get();
    infoCache_.store(chunk, std::memory_order_release);
  }
  return chunk->Infos[static_cast<std::size_t>(index - chunk->First)];
}

int TFullLineList::InfoSpan(int index, const LineInfo*& span) {
  if (index < 0) return 0;
  std::lock_guard lock(structureMutex_);
  // Count is advanced under this lock, after the facts are written; the
  // loader writes only facts from Count on.
  const int count = count_.load(std::memory_order_relaxed);
  if (index >= count) return 0;
  const TChunk& chunk = *chunks_[static_cast<std::size_t>(index / kChunkLines)];
  span = chunk.Infos.data() + (index - chunk.First);
  return std::min(count, chunk.First + kChunkLines) - index;
}

void TFullLineList::MakeMostRecent(TChunk& chunk) {
  if (newest_ == &chunk) return;
  if (chunk.Resident) {
    // Unlink; it is not the newest, so it has a newer neighbour.
    chunk.Newer->Older = chunk.Older;
    if (chunk.Older != nullptr)
      chunk.Older->Newer = chunk.Newer;
    else
      oldest_ = chunk.Newer;
  } else {
    chunk.Resident = true;
    ++residentCount_;
  }
  chunk.Newer = nullptr;
  chunk.Older = newest_;
  if (newest_ != nullptr) newest_->Newer = &chunk;
  newest_ = &chunk;
  if (oldest_ == nullptr) oldest_ = &chunk;
}

void TFullLineList::Evict(TChunk& chunk) {
  if (chunk.Resident) {
    (chunk.Newer != nullptr ? chunk.Newer->Older : newest_) = chunk.Older;
    (chunk.Older != nullptr ? chunk.Older->Newer : oldest_) = chunk.Newer;
    chunk.Newer = chunk.Older = nullptr;
    chunk.Resident = false;
    --residentCount_;
  }
  // Records somebody still holds (the Line cache among them) live on in
  // their shared table; the chunk itself forgets them.
  chunk.Records.reset();
  chunk.LineCount = 0;
}

TChunk& TFullLineList::BeginFill(int chunkIndex) {
  TLineReader& reader = *reader_.load(std::memory_order_relaxed);
  TChunk* chunk = nullptr;
  if (chunkIndex < static_cast<int>(chunks_.size())) {
    chunk = chunks_[static_cast<std::size_t>(chunkIndex)].get();
    // Filled again from its start: whatever it held goes.
    Evict(*chunk);
  }
  if (residentCount_ >= MaxResidentChunks) {
    Evict(*oldest_);
    allResident_ = false;
  }
  if (chunk == nullptr) {
    auto fresh = std::make_unique<TChunk>(chunkIndex * kChunkLines);
    fresh->Position = hasNextStart_ ? nextPosition_ : reader.GetPosition();
    fresh->State = hasNextStart_ ? nextState_ : reader.SaveState();
    chunk = fresh.get();
    chunks_.push_back(std::move(fresh));
  }
  chunk->Records = std::make_shared<TChunkRecords>();
  chunk->LineCount = 0;
  MakeMostRecent(*chunk);
  fillingChunk_ = chunkIndex;
  fillingCount_ = 0;
  return *chunk;
}

bool TFullLineList::LoaderStep(TLoaderThread& thread) {
  TLineReader& reader = *reader_.load(std::memory_order_acquire);
  // Taken now: once the list has let go of us, neither it nor the thread
  // object may be touched, but these live on in the thread's hold.
  TLoaderHold& hold = thread.Hold();
  std::mutex& structure = *hold.Structure;
  const TChunk* starting = nullptr;  // a chunk whose start the input must be positioned at
  bool fresh = false;                // ... a new one, after every line read so far
  bool recordsFollow = false;        // a reader asks for the records of lines close behind, or may
  if (fillingChunk_ < 0) {
    bool readAhead = false;
    int aheadChunk = -1;
    if (!requestEvent_.TryWait()) {
      {
        std::lock_guard lock(structureMutex_);
        readAhead =
            !finished_.load(std::memory_order_relaxed) &&
            (residentCount_ < MaxResidentChunks || static_cast<int>(chunks_.size()) < furthestUsed_ + ReadAheadChunks);
        if (readAhead)
          aheadChunk = static_cast<int>(chunks_.size());
        else if ((aheadChunk = TakenOverAhead()) >= 0)
          readAhead = true;
      }
      if (!readAhead) requestEvent_.Wait();
    }
    if (thread.Terminated()) {
      doneEvent_.Set();
      return true;
    }
    std::lock_guard lock(structureMutex_);
    int chunkIndex = readAhead ? aheadChunk : static_cast<int>(chunks_.size());
    if (!readAhead) {
      if (requestChunk_ == chunkIndex && finished_.load(std::memory_order_relaxed)) {
        requestChunk_ = requestLine_ = -1;
        doneEvent_.Set();
        return true;
      }
      if (requestChunk_ < 0) return true;
      chunkIndex = requestChunk_;
    }
    fresh = chunkIndex == static_cast<int>(chunks_.size());
    // Until some chunks are read nobody can tell whether a reader follows.
    recordsFollow =
        chunkIndex < 2 * ReadAheadChunks || (recordsUsed_ >= 0 && recordsUsed_ >= chunkIndex - MaxResidentChunks);
    starting = &BeginFill(chunkIndex);
  } else if (refill_) {
    std::lock_guard lock(structureMutex_);
    refill_ = false;
    starting = chunks_[static_cast<std::size_t>(fillingChunk_)].get();
  }
  // The split's state is the loader's own: copied now, since during the read
  // the list may be let go of.
  const int firstLine = chunks_[static_cast<std::size_t>(fillingChunk_)]->First + fillingCount_;
  const int counted = count_.load(std::memory_order_relaxed);
  const bool considerSplit = fresh && !splitDecided_;
  const TSplitMode splitMode = splitMode_;
  const std::int64_t splitAt = splitAt_;
  std::shared_ptr<TSplitPart> split = split_;
  std::int64_t splitTarget = splitTarget_;
  int splitBase = splitBase_;
  TSplitStart splitStart;
  // What the read met of the split: the part's first line (and whether the
  // state there lets its lines be kept from then on), or none.
  enum class TSplitEvent : std::uint8_t { None, Arrived, Converged, Lost } splitEvent = TSplitEvent::None;
  int convergedAt = -1;

  // fillingChunk_ is the loader's own; readers only compare it, under the
  // lock, so reading it here without the lock is safe. A chunk's start
  // position and state never change once it exists.
  //
  // Lines are read a few at a time and shown together under one structure
  // lock: one lock, and one wake-up of a waiting reader, per line cost more
  // than reading the line. The batch goes on only while the reader says its
  // next line is in memory already, so lines read before an input stalls
  // are shown while it stalls.
  struct TReadLine {
    TLineRecord* Record = nullptr;
    int Weight = 0;
    std::uint32_t Hash = 0;
  };
  std::array<TReadLine, kLoaderBatch> batch;
  // The lines are read straight into the filling chunk's table; held here,
  // since the list may let go of us during the read and drop the chunk.
  const std::shared_ptr<TChunkRecords> records = chunks_[static_cast<std::size_t>(fillingChunk_)]->Records;
  int batched = 0;
  int width = maxWidth_.load(std::memory_order_relaxed);
  bool ended = false;
  std::exception_ptr error;
  const std::int64_t position = starting != nullptr ? starting->Position : 0;
  const TClassifyState state = starting != nullptr ? starting->State : TClassifyState{};
  const int room = std::min(kLoaderBatch, kChunkLines - fillingCount_);
  // From here until the structure lock is taken again nothing of the list is
  // touched: the input may stall, and the list may let go of us meanwhile.
  hold.InRead.store(true, std::memory_order_release);
  try {
    if (starting != nullptr) {
      reader.SetPosition(position);
      reader.RestoreState(state);
      if (considerSplit) {
        splitStart = ConsiderSplit(reader, splitMode, splitAt, recordsFollow);
        if (splitStart.Part) {
          split = splitStart.Part;
          splitTarget = splitStart.Target;
        }
      }
    }
    // Before a line never read yet: whether the part starts there, or (after
    // a state that did not allow the part's lines) classifies alike again.
    const auto atSplit = [&](int line) {
      if (!split || line < counted) return false;
      if (splitBase < 0) {
        const std::int64_t offset = reader.InputOffset();
        if (offset < splitTarget) return false;
        split->Stop();
        if (offset != splitTarget || split->Failed() || split->Offset(0) != offset) {
          splitEvent = TSplitEvent::Lost;
          return true;
        }
        splitBase = line;
        splitEvent = TSplitEvent::Arrived;
      }
      const int j = line - splitBase;
      if (j >= split->Lines()) {
        splitEvent = TSplitEvent::Lost;
        return true;
      }
      if (reader.InputOffset() == split->Offset(j) &&
          reader.SameClassification(reader.SaveState(), split->StateAt(j))) {
        splitEvent = TSplitEvent::Converged;
        convergedAt = j;
        return true;
      }
      return splitEvent == TSplitEvent::Arrived;
    };
    for (;;) {
      if (atSplit(firstLine + batched)) break;
      TReadLine& next = batch[static_cast<std::size_t>(batched)];
      if (!reader.ReadLine(*records, next.Record, width, next.Weight, next.Hash, true)) {
        ended = true;
        break;
      }
      if (++batched == room || !reader.NextLineBuffered()) break;
    }
  } catch (...) {
    // The lines read before the failure are shown first.
    error = std::current_exception();
  }
  std::unique_lock lock(structure);
  hold.InRead.store(false, std::memory_order_release);
  if (hold.Abandoned) return false;
  TChunk& chunk = *chunks_[static_cast<std::size_t>(fillingChunk_)];
  assert(chunk.Records == records && "only the loader replaces the filling chunk's table");
  if (batched > 0)
    maxWidth_.store(std::max(width, maxWidth_.load(std::memory_order_relaxed)), std::memory_order_relaxed);
  for (int k = 0; k < batched; ++k) {
    TLineRecord* record = batch[static_cast<std::size_t>(k)].Record;
    const int line = chunk.First + chunk.LineCount;
    const int count = count_.load(std::memory_order_relaxed);
    // The model may have given the last line an ending since it was first
    // read.
    if (line == count - 1) record->LineEnd = static_cast<std::uint8_t>(lastLineEnd_.load(std::memory_order_acquire));
    const LineInfo info =
        LineInfoOf(*record, batch[static_cast<std::size_t>(k)].Weight, batch[static_cast<std::size_t>(k)].Hash);
    const int lineEnd = record->LineEnd;
    const auto slot = static_cast<std::size_t>(chunk.LineCount);
    if (fillingChunk_ >= renumberChunk_) record->LineNumber = static_cast<std::uint32_t>(line + 1);
    chunk.Records->Lines[slot] = record;
    ++chunk.LineCount;
    // Published before the line is counted: a reader that has seen Count pass
    // it finds it through the Line cache without the structure lock.
    chunk.Records->Filled.store(chunk.LineCount, std::memory_order_release);
    if (line == count) {
      chunk.Infos[slot] = info;
      lastLineEnd_.store(lineEnd, std::memory_order_release);
      count_.store(count + 1, std::memory_order_release);
      if (chunk.LineCount == kChunkLines) {
        hasNextStart_ = true;
        nextPosition_ = reader.GetPosition();
        nextState_ = reader.SaveState();
      }
    }
  }
  fillingCount_ = chunk.LineCount;
  if (error) {
    lock.unlock();
    std::rethrow_exception(error);
  }
  if (ended) {
    // Nothing was dropped yet, so nothing will be read again: the input can
    // be let go.
    if (!finished_.load(std::memory_order_relaxed) && allResident_) reader.EndLoad();
    finished_.store(true, std::memory_order_release);
    SetBusy(false);
  }
  if (splitStart.Decided) splitDecided_ = true;
  if (splitStart.Part) {
    split_ = splitStart.Part;
    splitTarget_ = splitStart.Target;
  }
  switch (splitEvent) {
    case TSplitEvent::None: break;
    case TSplitEvent::Arrived: splitBase_ = splitBase; break;
    case TSplitEvent::Converged: AdoptPart(reader, *split, convergedAt); [[fallthrough]];
    case TSplitEvent::Lost:
      split_.reset();
      splitBase_ = -1;
      break;
  }
  if (ended && split_) split_.reset();
  if (fillingChunk_ == requestChunk_ && (requestLine_ < chunk.LineCount || ended)) {
    requestChunk_ = requestLine_ = -1;
    doneEvent_.Set();
  }
  if (chunk.LineCount == kChunkLines || ended) fillingChunk_ = -1;
  return true;
}

void TFullLineList::SetSplitMode(TSplitMode mode, std::int64_t at) {
  std::lock_guard lock(structureMutex_);
  assert(!loader_ && "the split mode is set while no loader runs");
  splitMode_ = mode;
  splitAt_ = at;
}

int TFullLineList::BusyLoads() { return busyLoads.load(std::memory_order_acquire); }

void TFullLineList::SetBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  busyLoads.fetch_add(busy ? 1 : -1, std::memory_order_acq_rel);
}

TFullLineList::TSplitStart TFullLineList::ConsiderSplit(TLineReader& reader, TSplitMode mode, std::int64_t at,
                                                        bool recordsFollow) {
  TSplitStart start;
  start.Decided = true;
  if (mode == TSplitMode::Never) return start;
  try {
    const std::int64_t size = reader.SplitSize();
    const std::int64_t here = size >= 0 ? reader.InputOffset() : -1;
    if (here < 0 || here >= size) return start;
    if (mode == TSplitMode::WhenIdle) {
      // What is left only shrinks: once too little, never again.
      if (size - here < (at >= 0 ? at : SplitThreshold)) return start;
      // Another thread pays only on a core nobody else keeps busy; asked
      // again at the next chunk, when a small file on the other side may
      // have been read.
      const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
      // A reader that takes every line's record as it is read (a report
      // written while the comparison runs) would have the part's lines read
      // a second time for their records, which costs what the part saves.
      if (recordsFollow || BusyLoads() + TSplitPart::Running() >= cores) {
        start.Decided = false;
        return start;
      }
      at = -1;
    }
    if (at < 0) at = here + (size - here) / 2;
    if (at <= here) return start;
    std::unique_ptr<TLineReader> part = reader.OpenPartReader(at);
    if (!part) return start;
    start.Target = part->InputOffset();
    start.Part = std::make_shared<TSplitPart>(std::move(part));
  } catch (const std::exception&) {
    // No second reader (the file could not be opened again, no thread):
    // one thread reads it all, as it would anyway.
    start.Part.reset();
  }
  return start;
}

void TFullLineList::AdoptPart(TLineReader& reader, TSplitPart& part, int from) {
  const int first = count_.load(std::memory_order_relaxed);  // the line index of part line from
  const int base = first - from;
  const int last = base + part.Lines();  // one past the last line taken over
  if (last == first) return;
  // The chunk being filled gets lines without records: its records go, and
  // it is read again from its start when somebody wants them.
  if (fillingChunk_ >= 0) {
    Evict(*chunks_[static_cast<std::size_t>(fillingChunk_)]);
    fillingChunk_ = -1;
  }
  for (int line = first; line < last; ++line) {
    const int k = line / kChunkLines;
    if (k == static_cast<int>(chunks_.size())) {
      auto chunk = std::make_unique<TChunk>(k * kChunkLines);
      chunk->Position = part.Offset(line - base);
      chunk->State = part.StateAt(line - base);
      chunks_.push_back(std::move(chunk));
    }
    chunks_[static_cast<std::size_t>(k)]->Infos[static_cast<std::size_t>(line % kChunkLines)] = part.Info(line - base);
  }
  // Read again later from the part's states, which number lines from the
  // part's first line.
  renumberChunk_ = std::min(renumberChunk_, first / kChunkLines);
  allResident_ = false;
  reader.JoinPart(part.Reader());
  maxWidth_.store(std::max(part.MaxWidth(), maxWidth_.load(std::memory_order_relaxed)), std::memory_order_relaxed);
  lastLineEnd_.store(part.Info(part.Lines() - 1).LineEnd, std::memory_order_release);
  splitKept_.fetch_add(last - first, std::memory_order_acq_rel);
  count_.store(last, std::memory_order_release);
  hasNextStart_ = false;
  if (part.Ended()) {
    finished_.store(true, std::memory_order_release);
    SetBusy(false);
  } else if (last % kChunkLines == 0) {
    hasNextStart_ = true;
    nextPosition_ = part.Offset(part.Lines());
    nextState_ = part.StateAt(part.Lines());
  } else {
    // The part was stopped inside a chunk: that chunk is read from its start
    // and on past the part's last line.
    BeginFill(last / kChunkLines);
    refill_ = true;
  }
  // A request for the chunk that was being filled is answered by a fill of
  // its own now; the loader took its signal already.
  if (requestChunk_ >= 0) requestEvent_.Set();
}

int TFullLineList::TakenOverAhead() const {
  if (furthestUsed_ < 0 || renumberChunk_ == std::numeric_limits<int>::max()) return -1;
  const int last = std::min(static_cast<int>(chunks_.size()), furthestUsed_ + 1 + ReadAheadChunks);
  for (int k = std::max(furthestUsed_ + 1, renumberChunk_); k < last; ++k)
    if (!chunks_[static_cast<std::size_t>(k)]->Records) return k;
  return -1;
}

void TFullLineList::LoaderEnded(bool failed) {
  {
    std::lock_guard lock(structureMutex_);
    loaderEnded_ = true;
    fillingChunk_ = -1;
    if (failed) finished_.store(true, std::memory_order_release);
    SetBusy(false);
    // The part's thread ends with the loader's, so that Clear, which waits
    // for the loader, leaves no thread of this list behind.
    split_.reset();
    requestChunk_ = requestLine_ = -1;
  }
  doneEvent_.Set();
}

}  // namespace xr
