// Drawing one late page of a long printed report: laid out from scratch, and
// again once the row heights are known (the preview's case after counting).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "reports/rptPrint.h"

namespace {

using namespace xr;

// Widths fixed per character; nothing is drawn.
class TNullCanvas : public TPrintCanvas {
 public:
  // Each UTF-16 unit counts as 7 wide, so a 30-x line plus " word and more words" (50 units)
  // measures 350. Layout therefore depends only on the text, never on fonts.
  int TextWidth(std::u16string_view text) override { return 7 * static_cast<int>(text.size()); }
  void DrawText(const TTextRect&, int, int, std::u16string_view, bool) override {}
  bool BrushClear() const override { return true; }
  void SetFont(const TPrintFont&) override {}
  void SetBrush(TColor) override {}
  void ClearBrush() override {}
  void FillRect(const TTextRect&) override {}
  void DrawLine(int, int, int, int, int) override {}
};

// BuildMetaReport adds only TBenchLine objects to the section, so the static_cast in EmitSection
// always finds one.
struct TBenchLine : TMetaLine {
  std::u16string Text;
};

class TBenchLayout : public TReportLayout {
 public:
  using TReportLayout::TReportLayout;
  // Builds the single row that EmitSection reuses for every line: two line-number cells of width
  // 0.5, each followed by an auto-width text cell. It must run before EmitSection, which writes
  // through row_.
  void CreateRows() override {
    row_ = &NewRow();
    AddCell(*row_, TCellStyle::LineNum, 0.5);
    AddCell(*row_, TCellStyle::Normal, TCell::kAutoWidth);
    AddCell(*row_, TCellStyle::LineNum, 0.5);
    AddCell(*row_, TCellStyle::Normal, TCell::kAutoWidth);
  }
  // Emits one middle row per line, with the same text on both sides and a fixed five-character
  // number in both number cells.
  void EmitSection(const TSection& section) override {
    for (int i = 0; i < section.Count(); ++i) {
      const auto& line = static_cast<const TBenchLine&>(section.Line(i));
      // The one row is shared by all lines, so its previous pieces are cleared before the next
      // line is filled in.
      row_->Clear();
      row_->RowKind = TReportRowKind::secMiddle;
      row_->Cell(0).AddPiece(u"12345");
      row_->Cell(1).AddPiece(line.Text);
      row_->Cell(2).AddPiece(u"12345");
      row_->Cell(3).AddPiece(line.Text);
      row_->Emit();
    }
  }

 private:
  TRow* row_ = nullptr;
};

class TBenchReport : public TXXReport {
 public:
  // Printer output with PreviewOnly set; the rows count is kept for BuildMetaReport.
  explicit TBenchReport(int rows) : TXXReport(nullptr), rows_(rows) {
    OutputKind = TOutputKind::Printer;
    PreviewOnly = true;
  }
  void BuildMetaReport() override {
    auto section = std::make_unique<TSection>();
    section->Flags = TSection::EndOfComparison;
    for (int i = 0; i < rows_; ++i) {
      auto line = std::make_unique<TBenchLine>();
      // Every third line wraps.
      line->Text = std::u16string(i % 3 == 0 ? 60 : 30, u'x') + u" word and more words";
      section->Add(std::move(line));
    }
    MetaReport->Add(std::move(section));
  }
  std::unique_ptr<TReportLayout> CreateLayout() override { return std::make_unique<TBenchLayout>(*this); }

 private:
  int rows_;
};

constexpr int kRows = 20000;

void BM_LatePageLaidOutAfresh(benchmark::State& state) {
  InstallPrintHandler();
  TBenchReport report(kRows);
  TNullCanvas canvas;
  for (auto _ : state) {
    report.Prepare();  // a new handler: no row heights known
    report.RenderPage(300, canvas);
  }
}
BENCHMARK(BM_LatePageLaidOutAfresh)->Unit(benchmark::kMillisecond);

void BM_LatePageFromKnownHeights(benchmark::State& state) {
  InstallPrintHandler();
  TBenchReport report(kRows);
  TNullCanvas canvas;
  // Prepare and one render happen before timing, so each iteration renders page 300 again with the
  // handler that has already laid it out.
  report.Prepare();
  report.RenderPage(300, canvas);
  for (auto _ : state) report.RenderPage(300, canvas);
}
BENCHMARK(BM_LatePageFromKnownHeights)->Unit(benchmark::kMillisecond);

}  // namespace
