// The file comparison report: what a two-file comparison says, in one of six
// layouts (over-under, side by side, composite, patch, statistics, XML dump),
// through the report framework of rptBase.h.
//
// Building: BuildMetaReport calls the owner's callback, which makes a
// TFCComparisonHeader for each comparison and hands it with its model to
// AddComparison. AddComparison walks the model's display rows through the
// display filter: shown rows become TFCMetaLine items grouped in sections of
// one kind (exact, one-sided, differing), rows hidden between them are only
// counted for the statistics, and a section after which rows were left out
// is marked GapFollows. The layouts (rptFileDiffLayouts.h) turn the meta
// report into rows.
//
// Patches. For the patch layout the walk works on whole lines of the files:
// a line the reader cut into pieces (longer than the rules' maximum length)
// is shown or hidden as one, its pieces carry the file's line number, and a
// row that the model calls identical but whose line ends differ counts as a
// difference unless unimportant differences are ignored. So a normal,
// context or unified patch applied to the left file gives the right file's
// bytes.
//
// Threads: as TXXReport. BuildMetaReport (and so the callback) runs where
// Prepare runs, on a report job's worker; the model must not change
// meanwhile (the viewer's modal dialog sees to that).
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compare/textLineComp.h"
#include "entries/entBase.h"
#include "reports/rptBase.h"
#include "text/textSegments.h"

namespace xr {

class TFileComparison;
enum class TCompareResult : int;
enum class TSide : std::uint8_t;
class TFileComparisonReport;

// ---- display filter --------------------------------------------------------

// Class bits of the display filter's low byte; the high byte is non-zero for
// "with context".
enum TFCFilterClass : std::uint16_t {
  fcMatching = 1,
  fcLeftOnly = 2,
  fcRightOnly = 4,
  fcDifferences = 8,
  fcContext = 0x100,
};

// The presets, numbered as the setting FCFilter and the dialog's items.
enum TFCFilterPreset : int {
  fpAllLines = 0,
  fpDifferences = 1,
  fpDifferencesWithContext = 2,
  fpMatching = 3,
  fpCustom = 4,
};

inline constexpr std::uint16_t kFilterAllLines = 15;
inline constexpr std::uint16_t kFilterDifferences = 14;
inline constexpr std::uint16_t kFilterDifferencesWithContext = 270;
inline constexpr std::uint16_t kFilterMatching = 1;

// The preset a filter value is, or fpCustom.
int FilterPreset(std::uint16_t filter);
// The filter value of a preset 0-3; kFilterAllLines for anything else.
std::uint16_t PresetFilter(int preset);
// "All Lines", "Just Differences", "Differences with Context", "Just Matching
// Text"; for a custom value the set classes' names ("Matching",
// "Differences", "Left Only", "Right Only", then "Context") joined by ", ".
std::u16string FilterText(std::uint16_t filter);
// The stored form FCFilterFlags (0x10 matching, 0x20 differences, 0x40 left
// only, 0x80 right only, 0x2000 context) and back; reading keeps the lowest
// 21 bits and sets the context byte when all four classes are set.
std::int32_t FilterToFlags(std::uint16_t filter);
std::uint16_t FlagsToFilter(std::int32_t flags);

// ---- settings values -------------------------------------------------------

// FCLayout.
enum TFCLayoutKind : std::uint8_t {
  flOverUnder = 0,
  flSideBySide = 1,  // with line numbers
  flSideBySideNoNumbers = 2,
  flComposite = 3,
  flPatch = 4,
  flStatistics = 5,  // descriptive or CSV by the statistics option
  flXML = 6,
};

// PatchOption.
enum TFCPatchStyle : int {
  fpsNormal = 1,   // "Normal diff"
  fpsContext = 2,  // "Context diff"
  fpsUnified = 3,  // "Unified diff"
  fpsClassic = 4,  // "XR Classic"
};

// StatsOption.
enum TFCStatsOption : int {
  fsoDescriptive = 1,  // "Descriptive"
  fsoCSV = 2,          // "CSV (Comma delimited)"
};

// ---- meta items ------------------------------------------------------------

class TFCMetaLine;

// Where a patch line's text is kept when its meta line holds none: a long
// hunk keeps its lines' text compactly until the hunk can be written.
class TFCTextSource {
 public:
  // Appends the text of the source's line index on side to target.
  virtual void AppendText(int index, TSide side, std::u16string& target) const = 0;
  // The same as bytes when every unit of the text is ASCII (a unit per
  // byte); false, with nothing appended, otherwise.
  virtual bool AppendAscii(int index, TSide side, std::string& target) const = 0;

 protected:
  ~TFCTextSource() = default;
};

// What the lines of a patch section add up to on one side, kept as the lines
// are added: a hunk's heading then need not read every line again.
struct TFCSideSpan {
  std::int32_t Opening = 0;          // the number of the section's first line, present or not
  std::int32_t First = 0, Last = 0;  // of the lines present
  std::int32_t Count = 0;            // whole lines present (a cut line's pieces count once)
  bool Any = false;                  // some line is present
};

class TFCSpanSource {
 public:
  // The sides' spans; false for a section without lines.
  virtual bool Spans(TFCSideSpan& left, TFCSideSpan& right) const = 0;

 protected:
  ~TFCSpanSource() = default;
};

// One display row of a comparison.
class TFCMetaLine : public TMetaLine {
 public:
  // The model's row kind: Identical ("exact"), Unimportant ("similar"),
  // Different ("different"), Orphan (one side only), or Edited for a row
  // the viewer's edits changed. A row whose bytes differ where the rules do
  // not look (line ends, a byte-order mark) is Unimportant.
  TRowKind LineKind = TRowKind::None;
  TSegmentedLine LeftLine, RightLine;
  bool LeftMissing = false, RightMissing = false;
  // 1-based; for a missing side the number of that side's nearest line in an
  // earlier row, 0 when there is none. In a patch, the statistics and the
  // XML dump the files' own line numbers (a cut line's pieces share one).
  std::int32_t LeftNumber = 0, RightNumber = 0;
  // Line-end kinds of the sides (0 none: the file's last line without one,
  // or a piece that the next line of the side continues).
  std::uint8_t LeftLineEnd = 0, RightLineEnd = 0;
  // Patch, statistics and XML dump: the side's line is a piece that its
  // next line continues (cut at the maximum length, or in a patch but "XR
  // Classic" ended by a lone CR, which patch programs do not take for a line
  // end).
  bool LeftCut = false, RightCut = false;
  // Patch with unimportant differences ignored: the row differs only in
  // ignored ways but cannot be written as context (a line on one side only,
  // whole lines that do not pair up, a last line without line end against
  // one with, a byte-order mark on one side's line only). A hunk of nothing
  // else is left out.
  bool Ignored = false;
  // A patch line whose sides' text the source keeps (LeftLine and RightLine
  // are then empty): TextSource->AppendText(TextIndex, ...).
  const TFCTextSource* TextSource = nullptr;
  int TextIndex = 0;
};

class TFCComparisonHeader : public TComparisonHeader {
 public:
  std::int32_t ImportantOriginal = 0, ImportantAdded = 0, ImportantDeleted = 0, ImportantModified = 0;
  std::int32_t UnimportantOriginal = 0, UnimportantAdded = 0, UnimportantDeleted = 0, UnimportantModified = 0;
  // UTF-8; a path is empty when that side has no file, a title when none is
  // given (titles replace the paths in headings).
  std::string LeftPath, RightPath;
  std::string LeftTitle, RightTitle;
  // The sides' files: their modification times go into patch headings.
  TEntryRef LeftEntry, RightEntry;

  // Set by AddComparison: the sides' code pages (65535 without a file) and
  // how many shown sections are not exact.
  std::int32_t LeftCodePage = 65535, RightCodePage = 65535;
  std::int32_t DifferingSections = 0;
  // Set by AddComparison: the side is a UTF-8 file that began with a
  // byte-order mark, which a patch writes as part of line 1.
  bool LeftBom = false, RightBom = false;
  // Set by AddComparison for a patch: a side's code page does not keep
  // ASCII's bytes (UTF-16, UTF-7, EBCDIC), so the patch is written in UTF-8.
  bool PatchInUtf8 = false;
};

// ---- the report ------------------------------------------------------------

class TFileComparisonReport : public TXXReport {
 public:
  // Called by BuildMetaReport: makes a header per comparison and calls
  // AddComparison.
  using TAddComparisons = std::function<void(TFileComparisonReport& report)>;
  // Shows the report dialog over the report (installed by the viewer); the
  // dialog applies its changes to the report and starts its outputs.
  using TReportDialog = std::function<void(TFileComparisonReport& report)>;

  explicit TFileComparisonReport(TReportOwner* form = nullptr);
  ~TFileComparisonReport() override;

  // The viewer's "File Differences Report": loads the settings, applies
  // filter when its class set is not empty, runs the installed dialog and,
  // when there was one, writes the settings after it closed (also when it
  // failed).
  void Run(std::uint16_t filter, TAddComparisons addComparisons);
  static void SetReportDialog(TReportDialog dialog);

  // The "\Reports" settings: every value present is read, the others take
  // their defaults; the footer becomes "XR Differ " and the version unless
  // "Footer" is stored. Reading never fails; writing reports a failure
  // through ReportWriteError.
  void LoadSettings();
  void SaveSettings();

  std::uint16_t Filter() const { return filter_; }
  // Each stores the value and, when it changed, frees the meta report so
  // that the next Prepare rebuilds it. SetFilter also keeps CustomFilter.
  void SetFilter(std::uint16_t filter);
  bool JustSelection() const { return justSelection_; }
  void SetJustSelection(bool value);
  bool IgnoreUnimportant() const { return ignoreUnimportant_; }
  void SetIgnoreUnimportant(bool value);

  // Adds one comparison to the meta report being built (from the
  // callback); the report takes the header.
  void AddComparison(std::unique_ptr<TFCComparisonHeader> header, TFileComparison& model);

  // Writes the report of one comparison that is still running (a command
  // line's): its rows are walked as the comparison adds them, while their
  // lines are still in memory, and the comparison is held back when the walk
  // falls behind. Where the output allows (CanStream) each finished part is
  // written at once, else the whole report at the end. idle runs between
  // steps and should wait a little, processing the UI events that end the
  // comparison. The comparison has ended when these return; the report takes
  // the header. A file is written as SaveToFile writes it.
  void StreamComparison(std::unique_ptr<TFCComparisonHeader> header, TFileComparison& model, TStream& stream,
                        const std::function<void()>& idle);
  void StreamComparison(std::unique_ptr<TFCComparisonHeader> header, TFileComparison& model,
                        const std::string& fileName, const std::function<void()>& idle);

  void BuildMetaReport() override;
  // The patch layout always shows differences with context. The meta report
  // is built again when anything it depends on changed since it was built.
  void Prepare() override;
  std::unique_ptr<TReportLayout> CreateLayout() override;

  // What a report of the comparison shows: 1 no difference, 2 only
  // differences the rules call unimportant or that the rules do not compare
  // (line ends, a byte-order mark), 3 important differences. The model's
  // result plus the bytes its rules leave out; holds the model's lock.
  static TCompareResult ShownResult(TFileComparison& model);
  // The code page writes ASCII's characters as ASCII's bytes, so that a
  // patch's own syntax in it is ASCII (false for UTF-16, UTF-7, EBCDIC).
  static bool KeepsAsciiBytes(int codePage);
  // A patch of the comparison is written in UTF-8 (see PatchInUtf8).
  static bool PatchNeedsUtf8(const TFileComparison& model);
  // The side is a UTF-8 file that began with a byte-order mark.
  static bool HasUtf8Bom(const TFileComparison& model, TSide side);

  // The filter when it is custom, else 0.
  std::uint16_t CustomFilter = 0;
  TAddComparisons AddComparisons;
  // The viewer's row range; at construction none.
  std::int32_t FirstRow = std::numeric_limits<std::int32_t>::max();
  std::int32_t LastRow = -1;
  std::uint8_t LayoutKind = flSideBySide;
  std::int32_t PatchStyle = fpsClassic;
  std::int32_t StatsOption = fsoDescriptive;
  // The selected row ranges (first, last); empty when no row was selected.
  std::vector<std::pair<std::int32_t, std::int32_t>> Selection;
  // The context size of "with context" filters: the preference ContextLines
  // at construction; a command line sets its own without touching the
  // preferences.
  std::int32_t ContextLines;

 private:
  struct TBuildKey {
    std::uint16_t Filter = 0;
    bool JustSelection = false;
    bool IgnoreUnimportant = false;
    bool Statistics = false;
    bool Patch = false;
    std::int32_t ContextLines = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> Selection;
    bool operator==(const TBuildKey&) const = default;
  };
  TBuildKey CurrentKey() const;
  TFCComparisonHeader& AddHeader(std::unique_ptr<TFCComparisonHeader> header, TFileComparison& model);
  void StreamTo(std::unique_ptr<TFCComparisonHeader> header, TFileComparison& model,
                const std::function<void(TFileHandler&)>& open, const std::function<void()>& idle);

  class TWalk;
  friend class TWalk;

  std::uint16_t filter_ = kFilterAllLines;
  bool justSelection_ = false;
  bool ignoreUnimportant_ = false;
  TBuildKey built_;
  bool dialogRan_ = false;
};

}  // namespace xr
