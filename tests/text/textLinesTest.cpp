#include "text/textLines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "entries/entFactory.h"
#include "platform/xrExceptions.h"
#include "platform/xrStream.h"
#include "platform/xrUiHeadless.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleManager.h"
#include "text/textParser.h"

namespace xr {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kChunk = TFullLineList::ChunkLines;
constexpr int kResidentLines = TFullLineList::MaxResidentChunks * kChunk;

// What a straight read through the rule set gives for one line.
struct TRefLine {
  std::u16string Important;
  std::u16string Layout;
  std::uint32_t LineNumber = 0;
  int LineEnd = 0;
  std::uint32_t Hash = 0;
  int Weight = 0;
};

struct TReference {
  std::vector<TRefLine> Lines;
  int MaxWidth = 0;
};

TReference StraightRead(TTextRules& rules, TEntry& entry) {
  rules.BeginLoad(entry, false);
  TReference ref;
  TLineRecordPtr record;
  int weight = 0;
  std::uint32_t hash = 0;
  while (rules.ReadLine(record, ref.MaxWidth, weight, hash, true)) {
    ref.Lines.push_back({std::u16string(record->Important(), record->ImportantLength),
                         std::u16string(record->Layout(), record->LayoutLength), record->LineNumber, record->LineEnd,
                         hash, weight});
  }
  rules.EndLoad();
  return ref;
}

::testing::AssertionResult SameAsReference(const TLineRecord* record, const TReference& ref, int index) {
  if (record == nullptr) return ::testing::AssertionFailure() << "line " << index << " missing";
  const TRefLine& want = ref.Lines[static_cast<std::size_t>(index)];
  if (std::u16string(record->Important(), record->ImportantLength) != want.Important ||
      std::u16string(record->Layout(), record->LayoutLength) != want.Layout)
    return ::testing::AssertionFailure() << "line " << index << " has other text";
  if (record->LineNumber != want.LineNumber || record->LineEnd != want.LineEnd)
    return ::testing::AssertionFailure() << "line " << index << ": number " << record->LineNumber << " end "
                                         << int{record->LineEnd} << ", want " << want.LineNumber << " end "
                                         << want.LineEnd;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult InfoAsReference(const LineInfo& info, const TReference& ref, int index) {
  const TRefLine& want = ref.Lines[static_cast<std::size_t>(index)];
  if (info.Hash != want.Hash || info.ImportantLength != want.Important.size() ||
      info.LayoutLength != want.Layout.size() || info.Weight != want.Weight)
    return ::testing::AssertionFailure() << "info of line " << index << " differs";
  return ::testing::AssertionSuccess();
}

// A C++ source with block comments and strings that run across lines, some
// of them across chunk boundaries, tabs, blank lines and CR LF endings.
std::string GeneratedSource(int lines) {
  std::string text;
  text.reserve(static_cast<std::size_t>(lines) * 32);
  for (int i = 0; i < lines; ++i) {
    const int n = i % 211;
    if (n == 120) {
      text += "/* opened on " + std::to_string(i);  // closed 15 lines on: often in the next chunk
    } else if (n == 135) {
      text += "closed */ int after" + std::to_string(i) + ";";
    } else if (n > 120 && n < 135) {
      text += "\tstill comment " + std::to_string(i);
    } else if (i % 17 == 0) {
      text += "";
    } else {
      text +=
          "\tint v" + std::to_string(i) + " = " + std::to_string(i * 7 % 1000) + "; // note " + std::to_string(i % 13);
    }
    if (i + 1 < lines || i % 2 == 0) text += "\r\n";
  }
  return text;
}

std::unique_ptr<TFreeForm1Rules> CppRules() {
  TMemoryStream stream(DefaultRulesBytes());
  TRulesManager manager;
  manager.LoadFromStream(stream);
  auto rules = std::make_unique<TFreeForm1Rules>();
  manager.Items(0).AssignTo(*rules);
  return rules;
}

// Waits for a future that must come back; a deadlock ends the run with a
// message instead of hanging it.
template <class T>
T Returns(std::future<T>& future, const char* what) {
  if (future.wait_for(60s) != std::future_status::ready) {
    std::fprintf(stderr, "%s never returned\n", what);
    std::abort();
  }
  return future.get();
}

// Ends the run with a message when the scope it guards has not been left
// after a minute: for waits that must happen on the test's own thread.
class TWatchdog {
 public:
  explicit TWatchdog(const char* what)
      : thread_([this, what] {
          std::unique_lock lock(mutex_);
          if (!left_.wait_for(lock, 60s, [this] { return done_; })) {
            std::fprintf(stderr, "%s never returned\n", what);
            std::abort();
          }
        }) {}
  ~TWatchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    left_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable left_;
  bool done_ = false;
  std::thread thread_;
};

// Polls until cond holds; false after a generous time.
template <class TCond>
bool Eventually(TCond cond) {
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
    if (cond()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return cond();
}

// A rule set whose reading fails with the stream's error after some lines.
class TFailingRules : public TFreeForm1Rules {
 public:
  explicit TFailingRules(int failAt) : failAt_(failAt) {}
  bool ReadLine(TRecordRoom& room, TLineRecord*& record, int& maxWidth, int& weight, std::uint32_t& hash,
                bool allocate) override {
    if (read_ == failAt_) throw EStreamError("Error reading test.txt: Input/output error");
    ++read_;
    return TFreeForm1Rules::ReadLine(room, record, maxWidth, weight, hash, allocate);
  }

 private:
  const int failAt_;
  int read_ = 0;  // loader thread only
};

// A rule set that stops before reading line `open` until the test opens it.
class TGatedRules : public TFreeForm1Rules {
 public:
  bool ReadLine(TRecordRoom& room, TLineRecord*& record, int& maxWidth, int& weight, std::uint32_t& hash,
                bool allocate) override {
    {
      std::unique_lock lock(mutex_);
      waiting_ = read_ >= open_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return read_ < open_; });
      waiting_ = false;
      ++read_;
    }
    return TFreeForm1Rules::ReadLine(room, record, maxWidth, weight, hash, allocate);
  }
  void Open(int lines) {
    std::lock_guard lock(mutex_);
    open_ = lines;
    changed_.notify_all();
  }
  bool WaitUntilBlocked() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return waiting_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int read_ = 0;
  int open_ = 0;
  bool waiting_ = false;
};

class TLineStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("xr-lines-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  TEntryRef Write(const std::string& bytes, const std::string& name = "test.txt") {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    TEntryRef entry = EntryFactory().FindEntry(path.string());
    EXPECT_TRUE(entry);
    return entry;
  }

  // Reads every line through the store, in order, checking records and facts.
  static void ExpectWholeFile(TFullLineList& list, const TReference& ref) {
    const int n = static_cast<int>(ref.Lines.size());
    TLineInfoCursor facts(list);
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(list.HasLine(i)) << i;
      ASSERT_TRUE(SameAsReference(list.Line(i).get(), ref, i));
      ASSERT_TRUE(InfoAsReference(list.Info(i), ref, i));
      ASSERT_TRUE(InfoAsReference(facts.At(i), ref, i));
    }
    const LineInfo* span = nullptr;
    EXPECT_EQ(list.InfoSpan(n, span), 0);
    EXPECT_FALSE(list.HasLine(n));
    EXPECT_EQ(list.Count(), n);
    EXPECT_TRUE(list.Finished());
    EXPECT_EQ(list.MaxWidth(), ref.MaxWidth);
  }

  fs::path dir_;
};

TEST_F(TLineStoreTest, EndsOfSmallFiles) {
  const struct {
    int lines;
    bool finalEnd;
  } rows[] = {{0, false}, {1, false}, {1, true}, {127, true}, {128, true}, {128, false}, {129, false}, {256, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.lines) + (row.finalEnd ? " lines ending in LF" : " lines"));
    std::string text;
    for (int i = 0; i < row.lines; ++i) text += "line " + std::to_string(i) + (i + 1 < row.lines ? "\n" : "");
    if (row.finalEnd && row.lines > 0) text += "\n";
    const TEntryRef entry = Write(text);
    TFreeForm1Rules reference;
    const TReference ref = StraightRead(reference, *entry);
    ASSERT_EQ(static_cast<int>(ref.Lines.size()), row.lines);

    TFreeForm1Rules rules;
    rules.BeginLoad(*entry, false);
    TFullLineList list;
    list.SetReader(&rules);
    if (row.lines > 0) {
      ASSERT_TRUE(list.HasLine(row.lines - 1));
      EXPECT_TRUE(SameAsReference(list.Line(row.lines - 1).get(), ref, row.lines - 1));
    }
    EXPECT_FALSE(list.HasLine(row.lines));
    EXPECT_TRUE(list.Finished());
    EXPECT_EQ(list.Count(), row.lines);
    EXPECT_FALSE(list.LoadMore());
    EXPECT_FALSE(list.Line(row.lines));
    EXPECT_EQ(list.LastLineEnd(), row.lines > 0 && row.finalEnd ? leLF : leNone);
    EXPECT_FALSE(list.HasLine(-1));
    // Nothing was ever dropped, so the loader let the input go at its end.
    EXPECT_TRUE(list.AllResident());
    EXPECT_TRUE(rules.IsClosed());
    ExpectWholeFile(list, ref);
    list.Clear();
  }
}

// The loader builds each record in its chunk's own blocks of 16 KB: records
// of every size, from empty to larger than a block (a line cut at the longest
// length, of alternating important and blank text), come out whole and
// aligned.
TEST_F(TLineStoreTest, RecordsOfEverySizeAreKeptWhole) {
  std::string text;
  int lines = 0;
  for (const int length : {0, 1, 7, 200, 3000, 8191, 8192, 20000, 5, 0, 16000, 2}) {
    for (int repeat = 0; repeat < 20; ++repeat, ++lines) {
      std::string line;
      for (int k = 0; k < length; ++k) line += (k + repeat) % 2 == 0 ? 'x' : ' ';
      text += line + "\n";
    }
  }
  const TEntryRef entry = Write(text);
  const auto reference = CppRules();
  const TReference ref = StraightRead(*reference, *entry);
  ASSERT_GT(static_cast<int>(ref.Lines.size()), lines);  // the longest lines were cut
  const auto rules = CppRules();
  rules->BeginLoad(*entry, false);
  TFullLineList list;
  list.SetReader(rules.get());
  ExpectWholeFile(list, ref);
  std::size_t largest = 0;
  for (int i = 0; i < list.Count(); ++i) {
    const TLineHandle line = list.Line(i);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(line.get()) % alignof(TLineRecord), 0u) << i;
    largest = std::max(largest, line->ByteSize());
  }
  EXPECT_GT(largest, std::size_t{16384});
  list.Clear();
}

TEST_F(TLineStoreTest, NoInputGivesNoLines) {
  // A rule set that never began loading, and no rule set at all.
  TFreeForm1Rules closed;
  for (TTextRules* reader : {static_cast<TTextRules*>(&closed), static_cast<TTextRules*>(nullptr)}) {
    TFullLineList list;
    list.SetReader(reader);
    EXPECT_FALSE(list.HasLine(0));
    EXPECT_TRUE(list.Finished());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.Line(0));
    EXPECT_FALSE(list.LoadMore());
  }
}

class TLineStoreThreadTest : public TLineStoreTest {
 protected:
  static void SetUpTestSuite() {
    // One large file for the suite: well over 256 chunks, so that walking it
    // evicts and re-reads.
    bigText_ = new std::string(GeneratedSource(200000));
  }
  static void TearDownTestSuite() {
    delete bigText_;
    bigText_ = nullptr;
  }
  static std::string* bigText_;
};
std::string* TLineStoreThreadTest::bigText_ = nullptr;

TEST_F(TLineStoreThreadTest, EvictedChunksComeBackAsTheyWere) {
  const TEntryRef entry = Write(*bigText_);
  const auto reference = CppRules();
  const TReference ref = StraightRead(*reference, *entry);
  const int n = static_cast<int>(ref.Lines.size());
  ASSERT_EQ(n, 200000);

  const auto rules = CppRules();
  rules->BeginLoad(*entry, false);
  TFullLineList list;
  list.SetReader(rules.get());

  // Line 0, then the last line (every chunk in between is made and the
  // first ones are dropped), then line 0 again, read from its saved start.
  ASSERT_TRUE(list.HasLine(0));
  const TLineHandle held = list.Line(0);
  ASSERT_TRUE(SameAsReference(held.get(), ref, 0));
  ASSERT_TRUE(list.HasLine(n - 1));
  ASSERT_TRUE(SameAsReference(list.Line(n - 1).get(), ref, n - 1));
  EXPECT_FALSE(list.AllResident());
  EXPECT_TRUE(SameAsReference(held.get(), ref, 0));  // its chunk was dropped, the record it holds was not
  EXPECT_LE(list.ResidentCount(), TFullLineList::MaxResidentChunks);
  ASSERT_TRUE(SameAsReference(list.Line(0).get(), ref, 0));

  // Two lines of chunk 300, long since dropped: read again, nothing counted
  // twice.
  const int count = list.Count();
  ASSERT_TRUE(SameAsReference(list.Line(300 * kChunk + 5).get(), ref, 300 * kChunk + 5));
  ASSERT_TRUE(SameAsReference(list.Line(300 * kChunk + 127).get(), ref, 300 * kChunk + 127));
  EXPECT_EQ(list.Count(), count);
  EXPECT_EQ(list.ChunkCount(), (n + kChunk - 1) / kChunk);

  // Every line in order, then lines all over the file.
  ExpectWholeFile(list, ref);
  std::mt19937 random(7);
  for (int i = 0; i < 400; ++i) {
    const int index = std::uniform_int_distribution<int>(0, n - 1)(random);
    ASSERT_TRUE(SameAsReference(list.Line(index).get(), ref, index));
    ASSERT_TRUE(InfoAsReference(list.Info(index), ref, index));
  }
  EXPECT_LE(list.ResidentCount(), TFullLineList::MaxResidentChunks);
  EXPECT_FALSE(rules->IsClosed());  // dropped chunks may still be wanted
  list.Clear();
  EXPECT_TRUE(rules->IsClosed());
  EXPECT_EQ(list.Reader(), nullptr);
}

TEST_F(TLineStoreThreadTest, ReadsAheadWhileIdleWithinItsLimits) {
  const TEntryRef entry = Write(*bigText_);
  const auto rules = CppRules();
  rules->BeginLoad(*entry, false);
  TFullLineList list;
  list.SetReader(rules.get());
  ASSERT_TRUE(list.HasLine(0));
  // Nobody asks for more, yet the loader fills 256 chunks and stops there.
  ASSERT_TRUE(Eventually([&] { return list.Count() >= kResidentLines; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(list.Count(), kResidentLines);
  EXPECT_EQ(list.ResidentCount(), TFullLineList::MaxResidentChunks);
  EXPECT_TRUE(list.AllResident());
  EXPECT_FALSE(list.Finished());
  // Past the limit it reads ahead only as far as a reader has come: asking
  // for one more chunk lets it run a window further, dropping the oldest.
  EXPECT_TRUE(list.LoadMore());
  const int further = (TFullLineList::MaxResidentChunks + TFullLineList::ReadAheadChunks) * kChunk;
  ASSERT_TRUE(Eventually([&] { return list.Count() >= further; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(list.Count(), further);
  EXPECT_EQ(list.ResidentCount(), TFullLineList::MaxResidentChunks);
  EXPECT_FALSE(list.AllResident());
}

TEST_F(TLineStoreThreadTest, RereadLastLineKeepsTheEndingTheModelGaveIt) {
  // The last line has no ending; the model gives it one after an edit below
  // it. When its chunk is read again, the record must carry that ending.
  const TEntryRef entry = Write(GeneratedSource(kResidentLines + 3 * kChunk + 10));
  const auto rules = CppRules();
  rules->BeginLoad(*entry, false);
  TFullLineList list;
  list.SetReader(rules.get());
  ASSERT_FALSE(list.HasLine(kResidentLines + 3 * kChunk + 10));
  const int last = list.Count() - 1;
  ASSERT_EQ(list.LastLineEnd(), leNone);
  TLineHandle line = list.Line(last);
  ASSERT_TRUE(line);
  line->LineEnd = leCRLF;
  list.SetLastLineEnd(leCRLF);
  line.reset();
  for (int i = 0; i < last; i += kChunk) ASSERT_TRUE(list.Line(i)) << i;  // drops the last chunk
  line = list.Line(last);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->LineEnd, leCRLF);
}

TEST_F(TLineStoreThreadTest, ConcurrentReadersSeeTheSameLines) {
  const int n = kResidentLines + 60 * kChunk + 17;
  const TEntryRef entry = Write(GeneratedSource(n));
  const auto reference = CppRules();
  const TReference ref = StraightRead(*reference, *entry);
  const auto rules = CppRules();
  rules->BeginLoad(*entry, false);
  TFullLineList list;
  list.SetReader(rules.get());

  // A forward walk (as the comparison thread), a backward walk and random
  // visits (as painting), each pulling chunks the others' reading drops.
  const auto walk = [&](int seed) {
    std::mt19937 random(static_cast<unsigned>(seed));
    TLineInfoCursor facts(list);
    // Random visits mostly miss and make a chunk be read again, so fewer.
    const int stride = seed == 0 ? 1 : seed == 1 ? 5 : 40;
    for (int step = 0; step < n; step += stride) {
      int index = step;
      if (seed == 1) index = n - 1 - step;
      if (seed == 2) index = std::uniform_int_distribution<int>(0, n - 1)(random);
      if (!list.HasLine(index)) return ::testing::AssertionFailure() << "no line " << index;
      TLineHandle line = list.Line(index);
      if (auto same = SameAsReference(line.get(), ref, index); !same) return same;
      if (auto same = InfoAsReference(list.Info(index), ref, index); !same) return same;
      if (auto same = InfoAsReference(facts.At(index), ref, index); !same) return same;
    }
    return ::testing::AssertionSuccess();
  };
  std::vector<std::future<::testing::AssertionResult>> readers;
  for (int seed = 0; seed < 3; ++seed) readers.push_back(std::async(std::launch::async, walk, seed));
  for (auto& reader : readers) EXPECT_TRUE(Returns(reader, "a reader"));
  EXPECT_EQ(list.Count(), n);
  EXPECT_LE(list.ResidentCount(), TFullLineList::MaxResidentChunks);
}

TEST_F(TLineStoreThreadTest, ClearWhileReadingAheadEmptiesTheList) {
  const TEntryRef entry = Write(GeneratedSource(kResidentLines + 1000));
  const auto reference = CppRules();
  const TReference ref = StraightRead(*reference, *entry);
  const auto rules = CppRules();
  rules->BeginLoad(*entry, false);
  TFullLineList list;
  list.SetReader(rules.get());
  ASSERT_TRUE(list.HasLine(0));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.ChunkCount(), 0);
  EXPECT_FALSE(list.Finished());
  EXPECT_EQ(list.MaxWidth(), 0);
  EXPECT_EQ(list.Reader(), nullptr);
  EXPECT_TRUE(rules->IsClosed());

  // The list is as new: it loads again.
  rules->BeginLoad(*entry, false);
  list.SetReader(rules.get());
  ASSERT_TRUE(list.HasLine(5000));
  EXPECT_TRUE(SameAsReference(list.Line(5000).get(), ref, 5000));
  EXPECT_TRUE(InfoAsReference(list.Info(17), ref, 17));
}

TEST_F(TLineStoreThreadTest, ClearReleasesAWaitingReader) {
  const TEntryRef entry = Write(GeneratedSource(1000));
  TGatedRules rules;
  rules.BeginLoad(*entry, false);
  rules.Open(200);
  TFullLineList list;
  list.SetReader(&rules);
  // The reader waits for line 900 while the loader is stuck at line 200.
  auto reader = std::async(std::launch::async, [&] { return list.HasLine(900); });
  ASSERT_TRUE(rules.WaitUntilBlocked());
  auto clear = std::async(std::launch::async, [&] { list.Clear(); });
  // Let the loader on one line at a time: after its next line it sees that
  // it must stop, long before the reader's line could come.
  int open = 200;
  while (clear.wait_for(1ms) != std::future_status::ready && open < 850) rules.Open(++open);
  Returns(clear, "Clear");
  EXPECT_FALSE(Returns(reader, "HasLine"));
  EXPECT_EQ(list.Count(), 0);
  // With no reader left, a request comes back at once.
  EXPECT_FALSE(list.HasLine(0));
  EXPECT_FALSE(list.Line(0));
}

// Clear and a first reader at the same moment: a loader the reader starts
// just after Clear has looked for one is stopped too, not waited for while
// it waits for requests nobody makes any more.
TEST_F(TLineStoreThreadTest, ClearRacingTheFirstReadStopsTheLoaderItStarts) {
  const TEntryRef entry = Write(GeneratedSource(300));
  std::mt19937 random(7);
  for (int round = 0; round < 1000; ++round) {
    const auto rules = CppRules();
    rules->BeginLoad(*entry, false);
    TFullLineList list;
    list.SetReader(rules.get());
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    const int spin = std::uniform_int_distribution<int>(0, 5000)(random);
    auto reader = std::async(std::launch::async, [&] {
      start.wait();
      int i = 0;
      while (list.HasLine(i) && list.Line(i)) ++i;
      return i;
    });
    auto clear = std::async(std::launch::async, [&] {
      start.wait();
      const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(spin);
      while (std::chrono::steady_clock::now() < until) {
      }
      list.Clear();
    });
    go.set_value();
    Returns(clear, "Clear");
    EXPECT_LE(Returns(reader, "the reader"), 300);
    EXPECT_EQ(list.Count(), 0) << "round " << round;
    EXPECT_TRUE(rules->IsClosed()) << "round " << round;
  }
}

// An input whose reads past a point wait until the test lets them go on, as
// a pipe that stops being written would.
class TGatedStream : public TStream {
 public:
  TGatedStream(std::string bytes, std::size_t gate) : bytes_(std::move(bytes)), gate_(gate) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return position_ < gate_ || open_ || position_ >= bytes_.size(); });
    const std::size_t end = open_ ? bytes_.size() : std::min(gate_, bytes_.size());
    const std::size_t n = std::min(count, end - std::min(position_, end));
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
  }
  std::size_t Write(const void*, std::size_t) override { return 0; }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    std::lock_guard lock(mutex_);
    const auto base = origin == TSeekOrigin::Begin     ? 0
                      : origin == TSeekOrigin::Current ? static_cast<std::int64_t>(position_)
                                                       : static_cast<std::int64_t>(bytes_.size());
    position_ = static_cast<std::size_t>(base + offset);
    return static_cast<std::int64_t>(position_);
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  const std::string bytes_;
  const std::size_t gate_;
  std::size_t position_ = 0;
  bool open_ = false;
};

class TGatedEntry : public TEntry {
 public:
  explicit TGatedEntry(std::shared_ptr<TGatedStream> stream)
      : TEntry("gated.txt", ekFile, nullptr), stream_(std::move(stream)) {}
  std::unique_ptr<TStream> OpenRead() override {
    // The store's reader owns what it opens; the test keeps the gate.
    struct TShared : TStream {
      std::shared_ptr<TGatedStream> Stream;
      std::size_t Read(void* b, std::size_t n) override { return Stream->Read(b, n); }
      std::size_t Write(const void* b, std::size_t n) override { return Stream->Write(b, n); }
      std::int64_t Seek(std::int64_t o, TSeekOrigin w) override { return Stream->Seek(o, w); }
    };
    auto shared = std::make_unique<TShared>();
    shared->Stream = stream_;
    return shared;
  }
  std::string GetFullName() override { return "gated.txt"; }

 private:
  std::shared_ptr<TGatedStream> stream_;
};

// The loader reads several lines before it shows them only while the next
// one is in memory already: when the input stalls, every line whose bytes
// were decoded is shown. The input stalls after two full buffers of the
// decoder; the line running over their end waits for bytes that do not come.
TEST_F(TLineStoreThreadTest, LinesReadBeforeAnInputStallsAreShown) {
  std::string text;
  for (int i = 0; text.size() < 3 * TStreamParser::BufferSize; ++i) text += "line " + std::to_string(i * 7) + "\n";
  const std::size_t gate = 2 * TStreamParser::BufferSize;
  const auto decoded =
      static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(gate), '\n'));
  auto stream = std::make_shared<TGatedStream>(text, gate);
  TGatedEntry entry(stream);
  auto rules = std::make_shared<TFreeForm1Rules>();
  rules->BeginLoad(entry, false);
  auto list = std::make_unique<TFullLineList>();
  list->SetReader(std::shared_ptr<TTextRules>(rules));
  auto reader = std::async(std::launch::async, [&] { return list->HasLine(1 << 30); });
  EXPECT_TRUE(Eventually([&] { return list->Count() >= decoded; }));
  EXPECT_EQ(list->Count(), decoded);
  // The facts of the chunk being read reach as far as its lines are read.
  const int chunkStart = (decoded - 1) / TFullLineList::ChunkLines * TFullLineList::ChunkLines;
  const LineInfo* span = nullptr;
  EXPECT_EQ(list->InfoSpan(chunkStart, span), decoded - chunkStart);
  stream->Open();
  EXPECT_FALSE(Returns(reader, "HasLine"));
  EXPECT_EQ(list->Count(), static_cast<int>(std::count(text.begin(), text.end(), '\n')));
  list->Clear();
}

// An input that stalls inside a read: Interrupt sends a waiting reader away
// without a line, and Clear lets go of the loader of a shared reader, which
// ends by itself, touching nothing of the list, once its read returns.
TEST_F(TLineStoreThreadTest, NeitherInterruptNorClearWaitsForAStalledRead) {
  const TEntryRef entry = Write(GeneratedSource(1000));
  auto rules = std::make_shared<TGatedRules>();
  rules->BeginLoad(*entry, false);
  rules->Open(200);
  const int stalled = TLoaderThread::StalledCount();
  auto list = std::make_unique<TFullLineList>();
  list->SetReader(std::shared_ptr<TTextRules>(rules));
  auto reader = std::async(std::launch::async, [&] { return list->HasLine(900); });
  ASSERT_TRUE(rules->WaitUntilBlocked());
  list->Interrupt();
  EXPECT_FALSE(Returns(reader, "HasLine"));
  EXPECT_FALSE(list->LoadMore());
  EXPECT_TRUE(list->HasLine(100)) << "lines read before stay";
  list->Resume();
  auto clear = std::async(std::launch::async, [&] { list->Clear(); });
  Returns(clear, "Clear");
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(TLoaderThread::StalledCount(), stalled + 1);
  list.reset();
  rules->Open(1000);
  EXPECT_TRUE(Eventually([&] { return TLoaderThread::StalledCount() == stalled; }));
  EXPECT_TRUE(Eventually([&] { return rules.use_count() == 1; })) << "the loader let go of its reader";
}

TEST_F(TLineStoreThreadTest, ReaderFailureEndsTheInputAndReachesTheErrorBox) {
  const TEntryRef entry = Write(GeneratedSource(2000));
  TFreeForm1Rules plain;
  const TReference ref = StraightRead(plain, *entry);
  // At the first line, mid-chunk, and at a chunk's start.
  for (const int failAt : {0, 300, 3 * kChunk}) {
    SCOPED_TRACE(failAt);
    auto* ui = new TScriptedUi(TScriptedUi::TDispatch::Direct);
    auto previous = SetUi(std::unique_ptr<TUi>(ui));
    {
      TFailingRules rules(failAt);
      rules.BeginLoad(*entry, false);
      TFullLineList list;
      list.SetReader(&rules);
      auto reader = std::async(std::launch::async, [&] { return list.HasLine(1000); });
      EXPECT_FALSE(Returns(reader, "HasLine"));
      EXPECT_TRUE(list.Finished());
      EXPECT_EQ(list.Count(), failAt);
      EXPECT_FALSE(list.LoadMore());
      EXPECT_FALSE(list.Line(failAt));
      if (failAt > 0) {
        EXPECT_TRUE(SameAsReference(list.Line(failAt - 1).get(), ref, failAt - 1));
      }
      list.Clear();
    }
    EXPECT_EQ(ui->ErrorBoxes(), std::vector<std::string>{"Error reading test.txt: Input/output error."});
    SetUi(std::move(previous));
  }
}

TEST_F(TLineStoreThreadTest, FailureWhileTheUiThreadWaitsForALine) {
  // The viewer's case: the UI thread itself is the reader, and the error box
  // can only be shown by it. Neither may wait for the other.
  const TEntryRef entry = Write(GeneratedSource(1000));
  auto* ui = new TScriptedUi(TScriptedUi::TDispatch::Queued);
  ui->SetUiThread();
  auto previous = SetUi(std::unique_ptr<TUi>(ui));
  {
    TFailingRules rules(700);
    rules.BeginLoad(*entry, false);
    TFullLineList list;
    list.SetReader(&rules);
    TWatchdog watchdog("HasLine or Clear on the UI thread");
    EXPECT_FALSE(list.HasLine(900));
    EXPECT_EQ(list.Count(), 700);
    EXPECT_TRUE(ui->ErrorBoxes().empty());  // queued for us, not shown yet
    list.Clear();                           // waits for the loader, showing its error meanwhile
  }
  EXPECT_EQ(ui->ErrorBoxes().size(), 1u);
  SetUi(std::move(previous));
}

}  // namespace
}  // namespace xr
