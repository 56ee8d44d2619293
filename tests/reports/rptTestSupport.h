// What the report tests share: a small side-by-side layout over test lines,
// a report whose meta report the test builds, a private folder, and reading
// files back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compare/textLineComp.h"
#include "platform/xrUtf.h"
#include "reports/rptBase.h"
#include "reports/rptOutput.h"
#include "text/textSegments.h"

namespace xr::test {

// One row of a comparison, as a file comparison report would hold it.
struct TTestLine : TMetaLine {
  // Kind and the two segmented sides hold the row's content; a side flagged missing has no line,
  // and then its number stays 0.
  TRowKind Kind = TRowKind::Identical;
  TSegmentedLine Left, Right;
  bool LeftMissing = false, RightMissing = false;
  int LeftNumber = 0, RightNumber = 0;
};

// BeginComparison reads Name back through a dynamic_cast of the report's current header, so
// headers used with TTestLayout should be of this type.
struct TTestHeader : TComparisonHeader {
  std::u16string Name;
};

// A line whose text is given as runs of (segment class, text); kind is the
// row kind's number (1 identical, 2 similar, 3 different, 4 one side), which
// keeps the tables short.
inline std::unique_ptr<TTestLine> Line(int kind, int leftNumber, std::vector<std::pair<int, std::u16string>> left,
                                       int rightNumber, std::vector<std::pair<int, std::u16string>> right) {
  auto line = std::make_unique<TTestLine>();
  line->Kind = static_cast<TRowKind>(kind);
  line->LeftNumber = leftNumber;
  line->RightNumber = rightNumber;
  // A number of 0 marks that side as missing. For example, Line(4, 0, {}, 9, ...) gives a row with
  // only a right line, numbered 9.
  line->LeftMissing = leftNumber == 0;
  line->RightMissing = rightNumber == 0;
  for (const auto& [segmentClass, text] : left) line->Left.AddText(text, 1, 4, segmentClass);
  for (const auto& [segmentClass, text] : right) line->Right.AddText(text, 2, 4, segmentClass);
  return line;
}

// Both sides the same text.
inline std::unique_ptr<TTestLine> Same(int number, const std::u16string& text) {
  return Line(1, number, {{0, text}}, number, {{0, text}});
}

// Takes ownership of the lines, moving each into the section in order. kind is cast to TRowKind
// with the same numbering as Line, and flags carries bits such as GapFollows or EndOfComparison.
inline std::unique_ptr<TSection> Section(std::uint8_t kind, std::vector<std::unique_ptr<TTestLine>> lines,
                                         std::uint8_t flags = 0) {
  auto section = std::make_unique<TSection>();
  section->Kind = static_cast<TRowKind>(kind);
  section->Flags = flags;
  for (auto& line : lines) section->Add(std::move(line));
  return section;
}

inline std::unique_ptr<TTestHeader> Header(const std::u16string& name, std::uint8_t flags = 0) {
  auto header = std::make_unique<TTestHeader>();
  header->Name = name;
  header->Flags = flags;
  return header;
}

// A fold expression pushes each argument in order. Brace lists cannot be used here because an
// initializer list copies its elements and unique_ptr cannot be copied.
template <typename... T>
std::vector<std::unique_ptr<TTestLine>> Lines(T... lines) {
  std::vector<std::unique_ptr<TTestLine>> list;
  (list.push_back(std::move(lines)), ...);
  return list;
}

// Side by side: left number, left text, marker, right number, right text.
class TTestLayout : public TReportLayout {
 public:
  using TReportLayout::TReportLayout;

  // Builds the one row that every line reuses: cells 0 and 3 hold numbers, 1 and 4 hold text at
  // automatic width, and 2 holds the marker. EmitSection addresses the cells by these indices.
  void CreateRows() override {
    row_ = &NewRow();
    AddCell(*row_, TCellStyle::LineNum, 0.5);
    AddCell(*row_, TCellStyle::Normal, TCell::kAutoWidth);
    AddCell(*row_, TCellStyle::AlignCenter, 0.25);
    AddCell(*row_, TCellStyle::LineNum, 0.5);
    AddCell(*row_, TCellStyle::Normal, TCell::kAutoWidth);
  }

  // Each override appends its name to Calls so tests can check the order of calls. The mode line
  // is always written, the first EmitLine only when NoTitle is false.
  void BeginDocument() override {
    Calls.push_back("BeginDocument");
    if (!NoTitle) EmitLine();
    EmitLine(u"Mode:  All Lines");
  }
  void BeginComparison(bool continued) override {
    Calls.push_back(continued ? "BeginComparison(continued)" : "BeginComparison");
    // If there is no current header or it is not a TTestHeader, the cast gives null and the file
    // name prints as "?".
    const auto* header = dynamic_cast<const TTestHeader*>(Report().CurrentHeader);
    EmitLine();
    EmitLine(u"File: " + (header != nullptr ? header->Name : u"?"));
  }
  void EndComparison() override { Calls.push_back("EndComparison"); }
  void EndDocument() override { Calls.push_back("EndDocument"); }
  void EmitRun(int first, int last) override {
    Calls.push_back("EmitRun(" + std::to_string(first) + "," + std::to_string(last) + ")");
    TReportLayout::EmitRun(first, last);
  }

  // RowsEmitted is never reset between sections, so with ThrowAfterRows 2 the throw comes before
  // the third row overall. Row kinds follow the position in the section: a count of 1 gives
  // secAll, and a count of 3 gives secBegin, secMiddle, secEnd.
  void EmitSection(const TSection& section) override {
    const int count = section.Count();
    for (int i = 0; i < count; ++i) {
      if (ThrowAfterRows >= 0 && RowsEmitted >= ThrowAfterRows) ThrowNow();
      const auto& line = static_cast<const TTestLine&>(section.Line(i));
      // The row object is shared by all lines, so it is cleared and both text cells are set back
      // to Normal before each line is filled.
      row_->Clear();
      if (count == 1) {
        row_->RowKind = TReportRowKind::secAll;
      } else if (i == 0) {
        row_->RowKind = TReportRowKind::secBegin;
      } else {
        row_->RowKind = i + 1 < count ? TReportRowKind::secMiddle : TReportRowKind::secEnd;
      }
      row_->Cell(1).CellStyle = TCellStyle::Normal;
      row_->Cell(4).CellStyle = TCellStyle::Normal;
      if (!line.LeftMissing) {
        row_->Cell(0).AddPiece(Utf8ToUtf16(std::to_string(line.LeftNumber)));
        row_->Cell(1).FillByLineKind(line.Left, line.Kind);
      }
      // The marker appears only on a section's first row: "=" for Identical, "+-" for Orphan, "<>"
      // for any other kind.
      if (i == 0) {
        row_->Cell(2).AddPiece(section.Kind == TRowKind::Identical ? u"="
                               : section.Kind == TRowKind::Orphan  ? u"+-"
                                                                   : u"<>");
      }
      if (!line.RightMissing) {
        row_->Cell(3).AddPiece(Utf8ToUtf16(std::to_string(line.RightNumber)));
        row_->Cell(4).FillByLineKind(line.Right, line.Kind);
      }
      row_->Emit();
      ++RowsEmitted;
    }
    // The gap is emitted after the section's last row, and only when the section has the flag.
    if (section.Has(TSection::GapFollows)) Handler().EmitGap();
  }

  std::vector<std::string> Calls;
  // -1 turns the injected failure off.
  int ThrowAfterRows = -1;
  int RowsEmitted = 0;
  std::function<void()> ThrowNow = [] { throw EXRException("layout failed"); };

 private:
  // Set by CreateRows. EmitSection dereferences it, so rows must be created before any section is
  // emitted.
  TRow* row_ = nullptr;
};

class TTestReport : public TXXReport {
 public:
  TTestReport() : TXXReport(nullptr) {
    Title = u"FILE COMPARISON";
    TableClass = "fc";
    OutputKind = TOutputKind::HTML;
    StyleSheetFolder.clear();  // the built-in sheets unless a test puts one down
  }

  // Counts every build. Without a Build callback the meta report is left as it is.
  void BuildMetaReport() override {
    ++Builds;
    if (Build) Build(*MetaReport);
  }
  // Copies the test's settings onto each new layout. ThrowNow replaces the layout's default
  // throwing function only when it is set.
  std::unique_ptr<TReportLayout> CreateLayout() override {
    auto layout = std::make_unique<TTestLayout>(*this);
    layout->NoTitle = NoTitle;
    layout->IncludeTotals = IncludeTotals;
    layout->ThrowAfterRows = ThrowAfterRows;
    if (ThrowNow) layout->ThrowNow = ThrowNow;
    return layout;
  }
  // The static_cast holds only while Layout was made by CreateLayout above.
  TTestLayout& TestLayout() { return static_cast<TTestLayout&>(*Layout); }

  std::function<void(TMetaReport&)> Build;
  int Builds = 0;
  bool NoTitle = false;
  bool IncludeTotals = false;
  int ThrowAfterRows = -1;
  std::function<void()> ThrowNow;

 protected:
  // A fixed timestamp keeps the produced output the same from run to run.
  std::string ProducedNow() const override { return "01/02/24 10:20:30"; }
};

// One comparison: an exact section, a differing one followed by a gap, then
// a one-sided one that ends the comparison.
inline void BuildSample(TMetaReport& meta) {
  meta.Add(Header(u"a.txt"));
  meta.Add(Section(1, Lines(Same(1, u"int main()"), Same(2, u"{"))));
  meta.Add(
      Section(3,
              Lines(Line(3, 3, {{0, u"  return "}, {3, u"0"}, {0, u";"}}, 3, {{0, u"  return "}, {3, u"1"}, {0, u";"}}),
                    Line(2, 4, {{0, u"x"}, {5, u"  "}, {0, u"= 1;"}}, 4, {{0, u"x"}, {5, u" "}, {0, u"= 1;"}})),
              TSection::GapFollows));
  // The one-sided section has a single line, so its row is secAll, with only the right side,
  // numbered 9.
  meta.Add(Section(4, Lines(Line(4, 0, {}, 9, {{2, u"}\t// end"}})), TSection::EndOfComparison));
}

// A private folder, removed with everything in it.
class TTempFolder {
 public:
  // mkdtemp replaces the X's in the array itself, so pattern then names the new folder. canonical
  // resolves that name to an absolute path with no symbolic links.
  TTempFolder() {
    char pattern[] = "/tmp/xr-reports-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = std::filesystem::canonical(pattern).string();
  }
  // Errors are collected rather than thrown, so the destructor cannot throw.
  ~TTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Copying is disabled because each copy's destructor would remove the same folder.
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::string& Path() const { return path_; }
  // Only joins the strings with "/"; nothing is checked or created.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // Lists only the top level and keeps only the names, not full paths; directory_iterator never
    // yields "." or "..".
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

// Binary mode returns the bytes with no line-end translation.
inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  // trunc replaces any earlier content of the file.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace xr::test
