// Patches of comparisons told that only identical rows matter: the
// alignment then pairs the lines of stretches without an identical pair in
// order instead of by similarity, and every patch style must come out byte
// for byte as from the full alignment, on degenerate pairs whose stretches
// span several alignment windows.
#include <gtest/gtest.h>

#include <string>

#include "reports/rptFileDiff.h"
#include "rptFileDiffTestSupport.h"

namespace xr {
namespace {

using test::TFCTestReport;

std::string Repeated(const std::string& line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line + "\n";
  return text;
}

std::string Numbered(const std::string& name, int count, int from = 0) {
  std::string text;
  for (int i = from; i < from + count; ++i)
    text += "\t" + name + "_" + std::to_string(i) + " = compute(" + std::to_string(i % 13) + ");\n";
  return text;
}

class PatchRowsTest : public test::TFileReportTest {
 protected:
  // Compares the pair (a C file, so comments and blank lines are
  // unimportant) and waits for the end.
  std::unique_ptr<TFileComparison> Compared(const std::string& left, const std::string& right, bool onlyIdentical) {
    leftEntry_ = EntryFactory().FindEntry(leftPath_ = Put("left.c", left));
    rightEntry_ = EntryFactory().FindEntry(rightPath_ = Put("right.c", right));
    auto model = std::make_unique<TFileComparison>(false);
    model->Prepare(leftEntry_.get(), rightEntry_.get(), rules_.get());
    model->SetOnlyIdenticalRowsMatter(onlyIdentical);
    model->Start({});
    model->Wait();
    return model;
  }

  std::string Patch(TFileComparison& model, int style, const std::string& name) {
    TFCTestReport report;
    report.LayoutKind = flPatch;
    report.PatchStyle = style;
    report.OutputKind = TOutputKind::PlainText;
    report.ContextLines = 3;
    report.AddComparisons = [&](TFileComparisonReport& target) {
      auto header = std::make_unique<TFCComparisonHeader>();
      header->LeftPath = "left.c";
      header->RightPath = "right.c";
      header->LeftEntry = leftEntry_;
      header->RightEntry = rightEntry_;
      target.AddComparison(std::move(header), model);
    };
    return Render(report, name);
  }

  std::unique_ptr<TFreeForm1Rules> rules_ = test::CppRules();
  std::string leftPath_, rightPath_;
  TEntryRef leftEntry_, rightEntry_;
};

TEST_F(PatchRowsTest, EveryPatchStyleIsTheFullAlignmentsPatch) {
  const std::string body = Numbered("value", 5200);
  std::string top = body;
  top.replace(0, top.find('\n'), "\tchanged_at_top();");
  const struct {
    const char* name;
    std::string left;
    std::string right;
  } cases[] = {
      {"one line against another", Repeated("\tcount += step;", 5000), Repeated("\tindex = next(index);", 5600)},
      {"the same line on both sides", Repeated("\tcount += step;", 6000), Repeated("\tcount += step;", 6000)},
      {"no line in common", body, Numbered("other", 4900)},
      {"no line in common, comments and blank lines between",
       body + Repeated("", 30) + Repeated("// a note", 20) + body,
       Numbered("other", 4900) + Repeated("/* another note */", 25) + Repeated("", 10) + Numbered("more", 5000)},
      {"no line in common, then a common tail", body + Numbered("tail", 300),
       Numbered("other", 4900) + Numbered("tail", 300)},
      {"a common head, then none in common", Numbered("head", 300) + body,
       Numbered("head", 300) + Numbered("other", 6000)},
      {"a change at the top only", body, top},
      {"a change at the bottom only", body, body + "\tadded_at_bottom();\n"},
      {"repeated lines around a block without a common line",
       Repeated("}", 2600) + Numbered("value", 3000) + Repeated("}", 2600),
       Repeated("}", 2600) + Numbered("other", 3100) + Repeated("}", 2500)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto full = Compared(c.left, c.right, false);
    const std::string want[] = {Patch(*full, fpsUnified, "u1"), Patch(*full, fpsContext, "c1"),
                                Patch(*full, fpsNormal, "n1"), Patch(*full, fpsClassic, "x1")};
    full.reset();
    auto fast = Compared(c.left, c.right, true);
    const std::string got[] = {Patch(*fast, fpsUnified, "u2"), Patch(*fast, fpsContext, "c2"),
                               Patch(*fast, fpsNormal, "n2"), Patch(*fast, fpsClassic, "x2")};
    // Identical files make empty patches but for the line-count style's copy.
    EXPECT_FALSE(want[3].empty());
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(got[i] == want[i]) << "patch style " << i << " differs; sizes " << got[i].size() << " and "
                                     << want[i].size();
    }
  }
}

}  // namespace
}  // namespace xr
