// Loads split between two threads: what a store reads with a second thread
// is what it reads with one, records, facts and the reader's findings alike.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "entries/entFactory.h"
#include "platform/xrStream.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleManager.h"
#include "tests/rules/ruleTestSupport.h"
#include "text/textCodePages.h"
#include "text/textLines.h"
#include "text/textSplit.h"

namespace xr {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::BuiltInRules;

// A store's whole load: every record and fact, and what the reader found.
struct TLoad {
  std::vector<std::u16string> Records;  // header and text of each record
  std::vector<std::string> Infos;
  int Count = 0;
  int MaxWidth = 0;
  int LastLineEnd = 0;
  int FileLineEnd = 0;
  bool Mixed = false;
  int LoadErrors = 0;
  int Kept = 0;  // lines read by the second thread and kept
};

std::u16string RecordText(const TLineRecord& record) {
  std::u16string text;
  for (const std::uint32_t n : {record.LineNumber, std::uint32_t{record.LineEnd}, std::uint32_t{record.ImportantLength},
                                std::uint32_t{record.LayoutLength}})
    text += std::u16string{static_cast<char16_t>(n >> 16), static_cast<char16_t>(n & 0xFFFF)};
  text.append(record.Important(), record.ImportantLength);
  text += u'|';
  text.append(record.Layout(), record.LayoutLength);
  return text;
}

std::string InfoText(const LineInfo& info) {
  return std::to_string(info.Hash) + "/" + std::to_string(info.ImportantLength) + "/" +
         std::to_string(info.LayoutLength) + "/" + std::to_string(info.Weight) + "/" + std::to_string(info.LineEnd);
}

// A rule set that reads its lines slowly, so that the part reader (a plain
// copy of it) is surely done when the loader arrives at the part's lines.
class TPacedRules : public TFreeForm1Rules {
 public:
  bool ReadLine(TRecordRoom& room, TLineRecord*& record, int& maxWidth, int& weight, std::uint32_t& hash,
                bool allocate) override {
    std::this_thread::sleep_for(20us);
    return TFreeForm1Rules::ReadLine(room, record, maxWidth, weight, hash, allocate);
  }
};

// Loads entry through a copy of rules: first every line's facts as the load
// counts them (so a split is taken over before any record is asked for),
// then every record in order, then some again from chunks long dropped.
TLoad Load(const TFreeForm1Rules& rules, TEntry& entry, TSplitMode mode, std::int64_t at = -1, bool paced = false) {
  std::unique_ptr<TFreeForm1Rules> owner =
      paced ? std::make_unique<TPacedRules>() : std::make_unique<TFreeForm1Rules>();
  TFreeForm1Rules& reader = *owner;
  rules.AssignTo(reader);
  reader.BeginLoad(entry, false);
  TFullLineList list;
  list.SetSplitMode(mode, at);
  list.SetReader(&reader);
  TLoad load;
  // The facts a span at a time while the lines are read, then line by line.
  TLineInfoCursor facts(list);
  for (int i = 0; list.HasLine(i); ++i) load.Infos.push_back(InfoText(facts.At(i)));
  load.Count = list.Count();
  for (int i = 0; i < load.Count; ++i) {
    if (InfoText(list.Info(i)) != load.Infos[static_cast<std::size_t>(i)]) {
      ADD_FAILURE() << "facts of line " << i << " differ from its span's";
      break;
    }
  }
  for (int i = 0; i < load.Count; ++i) {
    const TLineHandle line = list.Line(i);
    if (!line) {
      ADD_FAILURE() << "line " << i << " missing";
      break;
    }
    load.Records.push_back(RecordText(*line));
  }
  for (int i = 0; i < load.Count; i += 997) {
    const TLineHandle line = list.Line(i);
    if (!line || RecordText(*line) != load.Records[static_cast<std::size_t>(i)])
      ADD_FAILURE() << "line " << i << " read again differs";
  }
  load.MaxWidth = list.MaxWidth();
  load.LastLineEnd = list.LastLineEnd();
  load.FileLineEnd = reader.GetLineEndKind();
  load.Mixed = reader.MixedLineEnds();
  load.LoadErrors = reader.GetLoadErrors();
  load.Kept = list.SplitLinesKept();
  list.Clear();
  return load;
}

void ExpectSameLoad(const TLoad& split, const TLoad& single) {
  ASSERT_EQ(split.Count, single.Count);
  for (std::size_t i = 0; i < single.Records.size(); ++i) {
    ASSERT_EQ(split.Records[i], single.Records[i]) << "record of line " << i;
    ASSERT_EQ(split.Infos[i], single.Infos[i]) << "facts of line " << i;
  }
  EXPECT_EQ(split.MaxWidth, single.MaxWidth);
  EXPECT_EQ(split.LastLineEnd, single.LastLineEnd);
  EXPECT_EQ(split.FileLineEnd, single.FileLineEnd);
  EXPECT_EQ(split.Mixed, single.Mixed);
  EXPECT_EQ(split.LoadErrors, single.LoadErrors);
}

// C-like lines with tabs, strings, line comments and (with blocks) now and
// then a block comment over a few lines; utf8 adds characters of two and
// three bytes.
std::string Source(int lines, bool utf8, const std::string& end = "\n", bool blocks = true) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    if (!blocks && i % 97 >= 50 && i % 97 <= 53)
      text += "x" + std::to_string(i) + "--;";
    else if (i % 97 == 50)
      text += "/* from " + std::to_string(i);
    else if (i % 97 == 53)
      text += "   to */ x" + std::to_string(i) + "++;";
    else if (i % 11 == 0)
      text += "";
    else
      text += "\tint v" + std::to_string(i) + " = f(\"" + (utf8 ? "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC" : "gr\xFC\xDF") +
              "\"); // " + std::to_string(i % 7);
    text += end;
  }
  return text;
}

class TSplitLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("xr-split-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  TEntryRef Write(const std::string& bytes, const std::string& name) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    TEntryRef entry = EntryFactory().FindEntry(path.string());
    EXPECT_TRUE(entry);
    return entry;
  }

  fs::path dir_;
};

struct TCase {
  const char* Name;
  std::string Text;
  std::string Rules = "C/C++ Source";
  int CodePage = -1;     // -1: the rule set's own
  std::int64_t At = -1;  // where to split: -1 half way
  int KeptAtLeast = 1;   // lines the second thread must have had kept
  int KeptAtMost = 1 << 30;
  bool Paced = true;  // the loader reads slowly and finds the part done
};

std::vector<TCase> Cases() {
  std::vector<TCase> cases;
  const std::string utf8 = Source(3000, true);
  cases.push_back({"UTF-8", utf8});
  cases.push_back({"single-byte page", Source(3000, false), "C/C++ Source", 1252});
  {
    // A block comment opened 3 lines before the split and closed 3 after:
    // those lines are classified again, the rest of the part is kept.
    std::string text = Source(1500, true);
    const std::size_t at = text.size();
    text += "/* open across\n a\n b\n c\n d */ int y;\n" + Source(1500, true);
    cases.push_back(
        {"C comment open across the split", text, "C/C++ Source", -1, static_cast<std::int64_t>(at) + 20, 1000, 1500});
    // Opened and never closed: nothing of the part can be kept.
    const std::string open = Source(1000, true) + "/* never closed\n" + Source(2000, true, "\n", false);
    cases.push_back({"C comment never closed", open, "C/C++ Source", -1, -1, 0, 0});
  }
  {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "  x" + std::to_string(i) + " := " + std::to_string(i) + "; // n\n";
    const std::size_t at = text.size();
    text += "{ Pascal comment\n  runs on\n  and ends } begin\n";
    for (int i = 0; i < 2000; ++i) text += "  y" + std::to_string(i) + " := '" + std::to_string(i) + "';\n";
    cases.push_back(
        {"Pascal comment open across the split", text, "Delphi Source", -1, static_cast<std::int64_t>(at) + 5, 1000});
  }
  {
    // The split offset falls between a CR and its LF.
    std::string text = Source(2000, true, "\r\n");
    const std::size_t cr = text.find('\r', text.size() / 2);
    cases.push_back({"CR LF at the split", text, "C/C++ Source", -1, static_cast<std::int64_t>(cr) + 1});
  }
  {
    // Lines of 10,000 characters, cut at the rule set's longest line.
    std::string text = Source(800, true) + std::string(10000, 'w') + "\n" + Source(800, true) + std::string(9000, 'z') +
                       "\r\n" + Source(10, false);
    cases.push_back(
        {"split inside a long line", text, "C/C++ Source", -1, static_cast<std::int64_t>(text.find('w') + 5000)});
  }
  {
    std::string text = Source(1000, true) + "the last line has no line end";
    cases.push_back(
        {"no line end after the split", text, "C/C++ Source", -1, static_cast<std::int64_t>(text.size()) - 10, 0, 0});
    cases.push_back({"last line without its end", text});
  }
  cases.push_back({"tiny file", "a\n", "C/C++ Source", -1, -1, 0, 0});
  cases.push_back({"empty file", "", "C/C++ Source", -1, -1, 0, 0});
  {
    // Bytes that are not UTF-8 just before the split's line start.
    std::string text = Source(1000, true) + "bad \xC3\n\xE2\x82\n" + Source(1000, true);
    cases.push_back({"undecodable bytes before the split", text, "C/C++ Source", -1,
                     static_cast<std::int64_t>(text.find("bad") + 5)});
  }
  {
    const std::string lf = Source(1000, true, "\n");
    cases.push_back({"other line ends after the split", lf + Source(1000, true, "\r\n"), "C/C++ Source", -1,
                     static_cast<std::int64_t>(lf.size())});
  }
  // Split near the start: the loader reaches the part while it still reads,
  // takes over what it has and reads on itself.
  cases.push_back({"caught up with while it reads", Source(60000, true), "C/C++ Source", -1, 300, 0, 1 << 30, false});
  return cases;
}

TEST_F(TSplitLoadTest, SplitLoadsReadWhatOneThreadReads) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const TEntryRef entry = Write(c.Text, "case.c");
    auto rules = BuiltInRules(c.Rules);
    if (c.CodePage >= 0) rules->CodePage = c.CodePage;
    const TLoad single = Load(*rules, *entry, TSplitMode::Never);
    EXPECT_EQ(single.Kept, 0);
    const TLoad split = Load(*rules, *entry, TSplitMode::Always, c.At, c.Paced);
    ExpectSameLoad(split, single);
    EXPECT_GE(split.Kept, c.KeptAtLeast);
    EXPECT_LE(split.Kept, c.KeptAtMost);
  }
}

TEST_F(TSplitLoadTest, OnlyPagesWithLineStartsAfterAnyLineFeedSplit) {
  EXPECT_TRUE(LineFeedStartsLines(cpUtf8));
  EXPECT_TRUE(LineFeedStartsLines(1252));
  EXPECT_TRUE(LineFeedStartsLines(28591));
  EXPECT_FALSE(LineFeedStartsLines(cpUtf16LE));
  EXPECT_FALSE(LineFeedStartsLines(cpUtf16BE));
  for (const int multiByte : {932, 936, 949, 950, 50220}) {
    if (IsValidCodePage(multiByte)) {
      EXPECT_FALSE(LineFeedStartsLines(multiByte)) << multiByte;
    }
  }
  if (IsValidCodePage(37)) {
    EXPECT_FALSE(LineFeedStartsLines(37));  // EBCDIC: 0x0A is no line feed
  }

  // A UTF-16 file is read by one thread, and its lines are the same.
  std::u16string wide = u"\uFEFF";
  for (int i = 0; i < 3000; ++i) wide += u"line " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u"\n";
  const TEntryRef entry = Write(std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2), "wide.c");
  const auto rules = BuiltInRules("C/C++ Source");
  const TLoad single = Load(*rules, *entry, TSplitMode::Never);
  const TLoad split = Load(*rules, *entry, TSplitMode::Always);
  ExpectSameLoad(split, single);
  EXPECT_EQ(split.Kept, 0);
}

class TSplitLoadThreadTest : public TSplitLoadTest {};

// Threads of this process, from the kernel's own list.
int ThreadCount() {
  int n = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(dir))
      if (e->d_name[0] != '.') ++n;
    ::closedir(dir);
  }
  return n;
}

// A big file, split and read on both threads with some chunks dropped on the
// way: lines taken over from the part come back from their own starts.
TEST_F(TSplitLoadThreadTest, LinesTakenOverAreReadAgainFromTheirStarts) {
  const std::string text = Source(120000, true);
  const TEntryRef entry = Write(text, "big.c");
  const auto rules = BuiltInRules("C/C++ Source");
  const TLoad single = Load(*rules, *entry, TSplitMode::Never);
  // How far the second thread gets before the loader meets it depends on the
  // scheduler: on a busy machine it may be starved, so a few tries are
  // allowed for it to take over enough lines. Every load must agree.
  TLoad split;
  for (int attempt = 0; attempt < 5 && split.Kept <= 30000; ++attempt) {
    split = Load(*rules, *entry, TSplitMode::Always);
    ExpectSameLoad(split, single);
  }
  EXPECT_GT(split.Kept, 30000);
}

// Left to itself a store splits a load only where that pays: while a core is
// idle and no reader takes the records of the lines as they are read (they
// would be read twice).
TEST_F(TSplitLoadThreadTest, LeftToItselfSplitsOnlyWhereNoReaderTakesTheRecords) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: none is idle";
  const TEntryRef entry = Write(Source(60000, true), "idle.c");
  const auto rules = BuiltInRules("C/C++ Source");
  for (const bool records : {false, true}) {
    SCOPED_TRACE(records ? "records taken as read" : "facts only");
    TFreeForm1Rules reader;
    rules->AssignTo(reader);
    reader.BeginLoad(*entry, false);
    TFullLineList list;
    list.SetSplitMode(TSplitMode::WhenIdle, 1000);  // any file of 1000 bytes left
    list.SetReader(&reader);
    int i = 0;
    if (records) {
      while (list.Line(i)) ++i;
    } else {
      while (list.HasLine(i)) ++i;
    }
    EXPECT_EQ(i, 60000);
    if (records)
      EXPECT_EQ(list.SplitLinesKept(), 0);
    else
      EXPECT_GT(list.SplitLinesKept(), 0);
    list.Clear();
  }
}

// Clear at any moment of a split load: it returns, the reader waiting for a
// line is released, and no thread is left behind.
TEST_F(TSplitLoadThreadTest, CancelAtRandomMomentsNeverHangs) {
  const TEntryRef entry = Write(Source(20000, true), "cancel.c");
  const auto rules = BuiltInRules("C/C++ Source");
  std::mt19937 random(19);
  int threadsBefore = 0;
  for (int round = 0; round <= 200; ++round) {
    // Round 0 cancels nothing: it counts the threads the runtime keeps once
    // a program has started any (a sanitizer's among them).
    if (round == 1) threadsBefore = ThreadCount();
    TFreeForm1Rules reader;
    rules->AssignTo(reader);
    reader.BeginLoad(*entry, false);
    TFullLineList list;
    list.SetSplitMode(TSplitMode::Always, round % 3 == 0 ? 400 : -1);
    list.SetReader(&reader);
    std::future<int> walker = std::async(std::launch::async, [&list] {
      int i = 0;
      while (list.HasLine(i) && list.Line(i)) ++i;
      return i;
    });
    if (round == 0) {
      EXPECT_EQ(walker.get(), 20000);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 8000)(random)));
    auto cleared = std::async(std::launch::async, [&list] { list.Clear(); });
    if (cleared.wait_for(60s) != std::future_status::ready ||
        (walker.valid() && walker.wait_for(60s) != std::future_status::ready)) {
      std::fprintf(stderr, "a split load cancelled in round %d never ended\n", round);
      std::abort();
    }
    cleared.get();
    if (walker.valid()) walker.get();
    EXPECT_EQ(TSplitPart::Running(), 0) << "round " << round;
  }
  EXPECT_EQ(TFullLineList::BusyLoads(), 0);
  // The rounds' own threads are joined by their futures.
  EXPECT_EQ(ThreadCount(), threadsBefore);
}

}  // namespace
}  // namespace xr
