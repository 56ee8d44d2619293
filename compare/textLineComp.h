// How two lines on one display row differ. ClassifyPair is the cheap answer
// (identical, unimportantly different, importantly different, one-sided),
// made for every row while the rows are built, from the line records alone.
// CompareLinePair is the costly one, made only for rows being painted: it
// aligns the two lines character by character and appends the row's segments,
// each marked with the sides it belongs to and what kind of match it is.
//
// Characters are aligned in one of three ways, chosen by the rule set:
// standard (an alignment that prefers long matching runs and important text;
// a dynamic-programming table for rests of up to 300 characters, the
// difference algorithm beyond), simple (one changed block between a common
// prefix and suffix) or by columns (position against position).
//
// Threads: no shared state; a TLineComparison is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare/textDiff.h"

namespace xr {

struct TLineRecord;
class TSegmentedLine;

// What a display row holds; kept by every row of the comparison model.
// Whatever branches on it switches over every kind, with no default, so that
// the compiler names each place a new kind must be handled.
enum class TRowKind : std::uint8_t {
  None = 0,         // neither side has a line
  Identical = 1,    // identical lines
  Unimportant = 2,  // only unimportant differences, or an unimportant one-sided blank line
  Different = 3,    // the important texts differ
  Orphan = 4,       // a line on one side only
  Edited = 5,       // set by the model for edited rows, never by ClassifyPair
};

// The class byte of a segment. Shared segments (side mask 3) have class 0 or
// 4; the others belong to one side.
enum TSegmentClass : std::uint8_t {
  scMatch = 0,                // identical on both sides, at least partly important
  scCaseMatch = 1,            // important text equal only when letter case is ignored
  scOneSided = 2,             // important characters present on this side only
  scDiffer = 3,               // important characters that differ
  scMatchUnimportant = 4,     // identical unimportant text (or a whole identical line without important text)
  scDifferUnimportant = 5,    // unimportant characters that differ, or match only ignoring case
  scOneSidedUnimportant = 6,  // unimportant characters present on this side only
  scEdited = 7,               // edited text, written by the model
};

// How the characters of two differing lines are aligned (a rule set's
// CharAlign). Any other value makes CompareLinePair throw.
enum TLineComparisonType : int {
  lcStandard = 0,
  lcSimple = 1,
  lcColumns = 2,
};

// The row kind of a left and a right line; either may be null.
TRowKind ClassifyPair(const TLineRecord* left, const TLineRecord* right, bool blankLinesUnimportant,
                      bool lineEndsUnimportant, bool compareLineEnds, bool ignoreCase);

// Appends the segments of one row to target. rowKind is the row's
// ClassifyPair result (only TRowKind::Identical takes a short cut); either record may
// be null. Throws EXRException for an unknown mode when the lines differ
// after their common prefix.
void CompareLinePair(TRowKind rowKind, const TLineRecord* left, const TLineRecord* right, TLineComparisonType mode,
                     bool ignoreCase, int tabWidth, TSegmentedLine& target);

// The working data of CompareLinePair. Reusing one object for many rows keeps
// its buffers (the alignment table is up to 301 x 301 cells).
class TLineComparison {
 public:
  // Rests longer than this on either side go to the difference algorithm.
  static constexpr int kMaxTableRest = 300;

  void Compare(TRowKind rowKind, const TLineRecord* left, const TLineRecord* right, TLineComparisonType mode,
               bool ignoreCase, int tabWidth, TSegmentedLine& target);

 private:
  struct TSide {
    std::u16string Text;                // the full line
    std::vector<std::uint8_t> Classes;  // per character: imImportant or imUnimportant
    std::u16string Compared;            // Text, upper-cased (a-z only) when case is ignored
    std::u16string Pending;             // units of the run being collected
    std::vector<int> PendingFill;       // the fill after each tab of Pending (TSegment::Fill)
    int Column = 0;                     // columns collected so far, fill included, for tab stops
    int RunClass = -1;                  // class of the pending run; -1 none
  };

  void EmitPair(int i, int j, bool forceDiffer);
  void EmitOneSided(int side, int i);
  void EmitDiffer(int side, int i);
  void Append(int side, char16_t unit, int segmentClass);
  void WriteRun(int side);
  bool SameColumns() const;
  void WriteMatchingRuns();
  void Flush();

  void AlignColumns(int i, int j);
  void AlignSimple(int i, int j);
  void AlignByDiff(int i, int j);
  void AlignByTable(int i, int j);

  bool Important(int side, int i) const;
  int Length(int side) const { return static_cast<int>(side_[side].Text.size()); }

  TSide side_[2];
  int tabWidth_ = 0;
  TSegmentedLine* target_ = nullptr;
  std::vector<std::int16_t> score_;
  std::vector<std::uint8_t> direction_;
  TDiff<char16_t> diff_;
};

}  // namespace xr
