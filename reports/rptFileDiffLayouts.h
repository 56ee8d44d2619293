// The layouts of the file comparison report. Each turns the meta report of
// TFileComparisonReport into rows: free lines go through the caption row,
// report lines through the layout's own row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reports/rptBase.h"
#include "reports/rptFileDiff.h"

namespace xr {

// What every file comparison layout shares: the document's blank and
// "Mode:" lines and the comparison's "File:" heading.
class TFCReportLayout : public TReportLayout {
 public:
  explicit TFCReportLayout(TFileComparisonReport& report);

  void BeginDocument() override;
  void BeginComparison(bool continued) override;

  TFileComparisonReport& FCReport() const { return fcReport_; }
  // The comparison being rendered.
  const TFCComparisonHeader& Header() const;
  // A line's text as the patch and XML layouts write it: printed as shown
  // (tabs as spaces), else as loaded (tabs kept, no tab fill).
  std::u16string LineText(const TSegmentedLine& line) const;
  // "File: L", or "Left file: L     Right file: R" (titles before paths).
  std::u16string Heading() const;

  bool NoModeLine = false;

 protected:
  // The rows of a section in order: secAll for one, else secBegin,
  // secMiddle..., secEnd.
  static TReportRowKind RunRowKind(int index, int count);

 private:
  TFileComparisonReport& fcReport_;
  mutable const TComparisonHeader* headerOf_ = nullptr;  // what header_ was cast from
  mutable const TFCComparisonHeader* header_ = nullptr;
};

class TOverUnderLayout : public TFCReportLayout {
 public:
  using TFCReportLayout::TFCReportLayout;
  void CreateRows() override;
  void EmitSection(const TSection& section) override;

 private:
  void EmitMatching(const TSection& section);

  TRow* row_ = nullptr;
};

class TSBSLayout : public TFCReportLayout {
 public:
  TSBSLayout(TFileComparisonReport& report, bool lineNumbers);
  void CreateRows() override;
  void EmitSection(const TSection& section) override;

  bool LineNumbers;

 private:
  TRow* row_ = nullptr;
  int leftText_ = 0, marker_ = 0, rightNumber_ = 0, rightText_ = 0;
};

class TCompositeLayout : public TFCReportLayout {
 public:
  using TFCReportLayout::TFCReportLayout;
  void CreateRows() override;
  void EmitSection(const TSection& section) override;

 private:
  TRow* row_ = nullptr;
};

// Normal, context and unified diffs and the line-count style "XR Classic".
// Plain-text output writes every line taken from a file as it is (TRow::
// Verbatim): its control characters, its own line end and its side's code
// page, with "\ No newline at end of file" after a last line without one.
class TPatchLayout : public TFCReportLayout {
 public:
  explicit TPatchLayout(TFileComparisonReport& report);
  void CreateRows() override;
  void BeginComparison(bool continued) override;
  void EndComparison() override;
  void EmitRun(int first, int last) override;
  void EmitSection(const TSection& section) override;

  // The time stamp of a patch heading: local FILETIME as "yyyy-mm-dd
  // hh:nn:ss.000000000 " and the offset from UTC at that moment ("+0200",
  // "-0500"; "-0000" for UTC). Empty for kNoTime.
  static std::string TimeStamp(std::int64_t localFileTime);
  // The offset part alone: "+" for east of UTC, else "-".
  static std::string ZoneSuffix(int minutesEastOfUtc);

 private:
  void EmitText(std::u16string_view text);
  // One line of a side's file: prefix + text as the file has it, ended as
  // there. A piece of a cut line waits for the rest of the line.
  void EmitFileLine(std::u16string_view prefix, const TFCMetaLine& line, TSide side);
  // The comparison's headings, before its first hunk.
  void EmitHeading();
  void EmitNormal(const TSection& section);
  void EmitClassic(const TSection& section);
  // Writes the "copy" of the matching lines counted so far, if any.
  void FlushCopy();
  void EmitContextHunk(int first, int last);
  void EmitUnifiedHunk(int first, int last);
  std::string SideHeading(TSide side) const;

  TRow* row_ = nullptr;
  // Moves the pending bytes to pending_: a piece that is not ASCII came.
  void WidenPending();

  std::u16string pending_;  // a cut line's pieces so far, with the prefix
  // Or, while every piece so far was ASCII, their bytes.
  std::string pendingBytes_;
  bool pendingAscii_ = false;
  bool pendingOpen_ = false;
  std::int32_t copy_ = 0;  // matching lines of a line-count patch not yet written
  bool headingDue_ = false;
  bool headingContinued_ = false;
};

// A file name for a patch heading as GNU diff writes it: unchanged when it
// is plain, else in C-style double quotes with escapes (octal for bytes
// outside printable ASCII), which patch programs read back byte for byte.
std::string QuotedFileName(std::string_view name);

class TStatisticsLayout : public TFCReportLayout {
 public:
  explicit TStatisticsLayout(TFileComparisonReport& report);
  void CreateRows() override;
  void BeginComparison(bool continued) override;
  void EndComparison() override;
  void EmitSection(const TSection&) override {}

 private:
  TRow* counts_ = nullptr;
  TRow* heading_ = nullptr;
};

// Statistics as CSV ("lines of statistics").
class TLOSLayout : public TFCReportLayout {
 public:
  explicit TLOSLayout(TFileComparisonReport& report);
  void CreateRows() override;
  void BeginDocument() override;
  void BeginComparison(bool) override {}
  void EndComparison() override;
  void EmitSection(const TSection&) override {}

 private:
  TRow* row_ = nullptr;
};

class TXMLLayout : public TFCReportLayout {
 public:
  explicit TXMLLayout(TFileComparisonReport& report);
  void CreateRows() override;
  void BeginDocument() override;
  void BeginComparison(bool continued) override;
  void EndComparison() override;
  void EndDocument() override;
  void EmitSection(const TSection& section) override;

 private:
  void EmitXml(int level, std::u16string_view text);
  // Writes the gathered unit's lines and starts a new unit.
  void FlushUnit();

  struct TUnitLine {
    std::u16string Text;
    std::int32_t Number = 0;
  };
  // The whole lines of both sides of the rows since the last unit was
  // written: each side's lines, whether its last one is still continued,
  // and how the rows compare (the largest kind of rows with both sides,
  // rows of one side only, rows of an unknown kind).
  struct TUnit {
    std::vector<TUnitLine> Lines[2];
    bool Open[2] = {false, false};
    TRowKind Kind = TRowKind::None;  // Identical, Unimportant or Different
    bool OneSided = false;
    bool Unknown = false;
  };

  TRow* row_ = nullptr;
  TUnit unit_;
};

// XML text: "&" as "&amp;" and "<" as "&lt;", nothing else.
std::u16string EscapeXmlText(std::u16string_view text);

}  // namespace xr
