// Reports written while their comparison runs: the rows are walked as the
// comparison adds them and, where the output allows, written at once. What
// comes out must be exactly what the report of the finished comparison
// gives, for every layout, on files long enough that the stores drop lines
// from memory and with lines cut at the reader's maximum length.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "platform/xrExceptions.h"
#include "reports/rptFileDiff.h"
#include "rptFileDiffTestSupport.h"
#include "tests/compare/textFileCompProbe.h"

namespace xr {
namespace {

using test::ReadBytes;
using test::TFCTestReport;

// About 50,000 lines (more than the stores keep in memory), a difference
// every few hundred lines, a few lines longer than the reader's maximum line
// length, CR LF on some lines, no line end after the last right line.
void MakePair(std::string& left, std::string& right) {
  std::mt19937 random(7);
  for (int i = 0; i < 50000; ++i) {
    std::string line = "int value" + std::to_string(i) + " = compute(" + std::to_string(i % 97) + ");";
    if (i % 1000 == 500) line = std::string(9000, 'x') + std::to_string(i);
    if (i % 45 == 0) line = "  // note " + std::to_string(i);
    const std::string end = i % 7 == 0 ? "\r\n" : "\n";
    const unsigned roll = random() % 300;
    left += line + end;
    if (roll == 0) continue;                                             // deleted
    if (roll == 1) right += "int inserted" + std::to_string(i) + ";\n";  // inserted
    if (roll == 2) line += " /* changed comment */";                     // unimportant change
    if (roll == 3) line += " + 1";                                       // important change
    if (roll == 4 && i % 1000 == 500) line[4000] = 'y';                  // change inside a cut line
    right += line + (i == 49999 ? "" : end);
  }
}

struct TLayoutCase {
  const char* Name;
  std::uint8_t Layout;
  int PatchStyle;
  TOutputKind Output;
  int Filter;  // a preset
  bool IgnoreUnimportant;
};

class StreamedReportTest : public test::TFileReportTest {
 protected:
  void SetUp() override {
    TFileReportTest::SetUp();
    std::string left, right;
    MakePair(left, right);
    leftPath_ = Put("left.cpp", left);
    rightPath_ = Put("right.cpp", right);
    rules_ = test::CppRules();
  }

  static void Configure(TFileComparisonReport& report, const TLayoutCase& c) {
    report.LayoutKind = c.Layout;
    report.PatchStyle = c.PatchStyle;
    report.OutputKind = c.Output;
    report.ContextLines = 3;
    report.SetFilter(PresetFilter(c.Filter));
    report.SetIgnoreUnimportant(c.IgnoreUnimportant);
  }

  std::unique_ptr<TFCComparisonHeader> Header() const {
    auto header = std::make_unique<TFCComparisonHeader>();
    header->LeftPath = "left.cpp";
    header->RightPath = "right.cpp";
    header->LeftEntry = EntryFactory().FindEntry(leftPath_);
    header->RightEntry = EntryFactory().FindEntry(rightPath_);
    return header;
  }

  // A model started on the pair, not waited for.
  std::unique_ptr<TFileComparison> Started() {
    auto model = std::make_unique<TFileComparison>(false);
    leftEntry_ = EntryFactory().FindEntry(leftPath_);
    rightEntry_ = EntryFactory().FindEntry(rightPath_);
    model->Prepare(leftEntry_.get(), rightEntry_.get(), rules_.get());
    model->Start({});
    return model;
  }

  static std::function<void()> Idle() {
    return [] {
      Ui().ProcessEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
  }

  std::string leftPath_, rightPath_;
  TEntryRef leftEntry_, rightEntry_;
  std::unique_ptr<TFreeForm1Rules> rules_;
};

TEST_F(StreamedReportTest, WritesWhatTheFinishedComparisonsReportWrites) {
  static const TLayoutCase kCases[] = {
      {"unified", flPatch, fpsUnified, TOutputKind::PlainText, fpAllLines, false},
      {"context", flPatch, fpsContext, TOutputKind::PlainText, fpAllLines, false},
      {"normal", flPatch, fpsNormal, TOutputKind::PlainText, fpAllLines, false},
      {"classic", flPatch, fpsClassic, TOutputKind::PlainText, fpAllLines, false},
      {"unified, ignoring unimportant", flPatch, fpsUnified, TOutputKind::PlainText, fpAllLines, true},
      {"xml", flXML, fpsUnified, TOutputKind::PlainText, fpDifferences, false},
      {"side by side, measured", flSideBySide, fpsUnified, TOutputKind::PlainText, fpDifferencesWithContext, false},
      {"statistics", flStatistics, fpsUnified, TOutputKind::PlainText, fpAllLines, false},
      {"over-under html", flOverUnder, fpsUnified, TOutputKind::HTML, fpDifferencesWithContext, false},
  };
  // The finished comparison: its report walks rows whose lines were dropped
  // from memory long ago.
  test::TComparisonCase& finished =
      Compare("left.cpp", ReadBytes(leftPath_), ReadBytes(rightPath_), "right.cpp", rules_.get());
  ASSERT_FALSE(TFileComparisonProbe::Lines(*finished.Model, TSide::Left).AllResident());
  for (const TLayoutCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    TFCTestReport expected;
    Configure(expected, c);
    expected.AddComparisons = [&](TFileComparisonReport& target) {
      auto header = Header();
      target.AddComparison(std::move(header), *finished.Model);
    };
    const std::string want = Render(expected, "expected.out");

    auto model = Started();
    TFCTestReport streamed;
    Configure(streamed, c);
    streamed.StreamComparison(Header(), *model, folder_ / "streamed.out", Idle());
    EXPECT_FALSE(model->Running());
    EXPECT_EQ(model->RowCount(), finished.Model->RowCount());
    const std::string got = ReadBytes(folder_ / "streamed.out");
    EXPECT_GT(got.size(), 0u);
    EXPECT_TRUE(got == want) << "streamed output differs; sizes " << got.size() << " and " << want.size();
  }
}

// Records whether the comparison was still running when the first bytes
// came, and can fail every write.
class TWatchingStream : public TStream {
 public:
  std::function<bool()> Running;
  bool Fail = false;
  bool FirstWriteWhileRunning = false;
  std::size_t Written = 0;

  std::size_t Read(void*, std::size_t) override { return 0; }
  std::size_t Write(const void*, std::size_t count) override {
    if (Written == 0 && Running) FirstWriteWhileRunning = Running();
    if (Fail) return 0;
    Written += count;
    return count;
  }
  std::int64_t Seek(std::int64_t, TSeekOrigin) override { return 0; }
};

TEST_F(StreamedReportTest, APatchIsWrittenWhileTheComparisonRuns) {
  // The comparison cannot run far ahead of the walk, so the first full
  // block of the patch goes out long before the last rows exist.
  auto model = Started();
  TWatchingStream stream;
  stream.Running = [&model] { return model->Running(); };
  TFCTestReport report;
  report.LayoutKind = flPatch;
  report.PatchStyle = fpsUnified;
  report.OutputKind = TOutputKind::PlainText;
  report.StreamComparison(Header(), *model, stream, Idle());
  EXPECT_TRUE(stream.FirstWriteWhileRunning);
  EXPECT_GT(stream.Written, 64u * 1024u);
}

// The line-count style reports every line, with no gap to end a run at:
// each section is written, and let go, once the next one begins. Only what
// the walk took in after the comparison ended is still held at the end:
// how much that is depends on how far the walk was behind then (up to its
// lead, more while a cut line held it up), so what is checked is that
// nothing before it is held. A unified patch ends runs at gaps: the
// sections of the hunks written go as well.
TEST_F(StreamedReportTest, APatchLetsGoOfTheSectionsItHasWritten) {
  for (const int style : {fpsClassic, fpsUnified}) {
    SCOPED_TRACE(style);
    auto model = Started();
    TWatchingStream stream;
    TFCTestReport report;
    report.LayoutKind = flPatch;
    report.PatchStyle = style;
    report.OutputKind = TOutputKind::PlainText;
    report.StreamComparison(Header(), *model, stream, Idle());
    ASSERT_NE(report.MetaReport, nullptr);
    const int count = report.MetaReport->Count();
    int held = 0;
    int lastGone = -1;
    for (int i = 0; i < count; ++i) {
      if (const TSection* item = report.MetaReport->Kept(i))
        held += item->Count();
      else
        lastGone = i;
    }
    EXPECT_LT(held, 20000);
    EXPECT_THROW(report.MetaReport->Item(1), EReportError);
    // Every section up to the last one let go went (the comparison header
    // stays, and so does the section at the point written last, without
    // its lines).
    int heldBefore = 0;
    for (int i = 0; i < lastGone; ++i) {
      const TSection* item = report.MetaReport->Kept(i);
      if (item != nullptr && !item->IsComparisonHeader() && item->Count() > 0) ++heldBefore;
    }
    EXPECT_EQ(heldBefore, 0) << "of " << lastGone << " items before the last let go, " << count << " in all";
    EXPECT_GT(stream.Written, 0u);
  }
}

TEST_F(StreamedReportTest, AFailingOutputStopsTheReportAndLetsTheComparisonEnd) {
  auto model = Started();
  TWatchingStream stream;
  stream.Fail = true;
  TFCTestReport report;
  report.LayoutKind = flPatch;
  report.PatchStyle = fpsUnified;
  report.OutputKind = TOutputKind::PlainText;
  EXPECT_THROW(report.StreamComparison(Header(), *model, stream, Idle()), EStreamError);
  // Nobody reads the rows any more: the comparison must not wait for them.
  model->Wait();
  EXPECT_FALSE(model->Running());
  EXPECT_GT(model->RowCount(), 49000);
  EXPECT_EQ(report.MetaReport, nullptr);
}

TEST_F(StreamedReportTest, ACancelEndsAComparisonWaitingForItsReader) {
  auto model = Started();
  model->SetRowReader(100);  // and never reads
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(model->Running());
  model->Cancel();
  EXPECT_FALSE(model->Running());
  EXPECT_LT(model->RowCount(), 50000);
}

}  // namespace
}  // namespace xr
