// Line records as text: expanding a classified record back into its full
// line, the two equality tests the comparison engine runs on records, and
// TSegmentedLine, the display form of one side of one comparison row.
//
// Threads: the free functions are pure. A TSegmentedLine is a value owned by
// whoever builds it; it has no lock. The glyphs of shown whitespace are the
// caller's (the painter reads them from the preferences; a report job passes
// the ones it was handed).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/textRecord.h"

namespace xr {

// The full text of record (a layout unit FFFF and a count n stand for the
// next n important characters) and one class per unit of it: imImportant for
// characters taken from the important text, imUnimportant for the layout's
// own. A null record gives empty text. A layout that claims more important
// characters than the record holds gives what is there.
void ExpandRecord(const TLineRecord* record, std::u16string& text, std::vector<std::uint8_t>& classes);
void ExpandRecord(const TLineRecord* record, std::u16string& text);
std::u16string ExpandRecord(const TLineRecord* record);

// Calls emit(units, count, class) for each run of record's text in file
// order: the layout's own units up to the next mark as one run
// (imUnimportant), then the important characters the mark stands for
// (imImportant). What ExpandRecord gives, without a copy in between.
template <class TEmit>
void ForEachRecordRun(const TLineRecord& record, TEmit&& emit) {
  constexpr char16_t kRunMark = u'\uFFFF';
  const char16_t* important = record.Important();
  const char16_t* layout = record.Layout();
  const std::size_t length = record.LayoutLength;
  std::size_t left = record.ImportantLength;
  for (std::size_t i = 0; i < length; ++i) {
    if (layout[i] != kRunMark) {
      const std::size_t from = i;
      while (i + 1 < length && layout[i + 1] != kRunMark) ++i;
      emit(layout + from, i + 1 - from, std::uint8_t{imUnimportant});
      continue;
    }
    // A mark as the last unit has no count; nothing follows it.
    if (++i == length) break;
    const std::size_t n = std::min<std::size_t>(layout[i], left);
    if (n > 0) emit(important, n, std::uint8_t{imImportant});
    important += n;
    left -= n;
  }
}

// Equal important lengths and important texts; with ignoreCase a-z count as
// A-Z (nothing else is folded).
bool SameImportantText(const TLineRecord& a, const TLineRecord& b, bool ignoreCase);
// Equal important texts followed by equal layouts, unit by unit.
bool SameLine(const TLineRecord& a, const TLineRecord& b);

// Appends to fill, for each tab of text in order, the columns that follow
// it up to the next tab stop: after a tab at 1-based column i, columns
// follow until i is a multiple of tabWidth, so a tab already ending on a
// multiple gets 0. Columns count from the start of text; tabWidth <= 0
// appends nothing.
void AppendTabFill(std::vector<int>& fill, std::u16string_view text, int tabWidth);

// One run of a segmented line: the sides it shows on (1 left, 2 right, 3
// both), its class (the segment classes of the line-pair comparison, 0 to 7),
// its units and the fill of its tabs.
//
// Units hold the line's own characters and nothing else: a tab is one tab.
// The columns a tab takes up to its stop are counted in Fill, beside the
// text, never as marker units inside it. Every code unit may occur in a file
// (a private-use character, a lone surrogate of undecodable bytes), so a
// marker unit would be taken for the file's own character by whatever joins
// segments back into text (line text, patches, find, edits) or for fill by a
// painter; a count beside the text cannot be.
struct TSegment {
  std::uint8_t Sides = 0;
  std::uint8_t Class = 0;
  std::u16string Units;
  // The fill columns after the k-th tab of Units, for k = 0, 1...; a tab
  // past its end (every tab when tabs are not expanded) has none.
  std::vector<int> Fill;

  int FillAfterTab(std::size_t k) const { return k < Fill.size() ? Fill[k] : 0; }
  // The columns the segment takes: its units and its fill.
  std::size_t Columns() const;

  friend bool operator==(const TSegment&, const TSegment&) = default;
};

// What whitespace looks like when it is shown: the preferences VisFill,
// VisSpace and VisTab, whose defaults these are.
struct TWhitespaceGlyphs {
  char16_t Fill = u' ';
  char16_t Space = u'~';
  char16_t Tab = u'\u00BB';
};

class TSegmentedLine {
 public:
  // Drops every segment and clears Edited and Removed (ShowWhitespace is the
  // painter's and stays).
  void Clear() {
    segments_.clear();
    Edited = false;
    Removed = false;
  }

  int SegmentCount() const { return static_cast<int>(segments_.size()); }
  const TSegment& Segment(int i) const { return segments_.at(static_cast<std::size_t>(i)); }
  const std::vector<TSegment>& Segments() const { return segments_; }

  // Segment i as it is painted, one unit per column: each tab followed by
  // its fill. With ShowWhitespace, tabs, their fill and spaces become the
  // glyphs; without, tabs and their fill become spaces. Every other unit is
  // the line's own.
  std::u16string SegmentText(int i, const TWhitespaceGlyphs& glyphs) const;
  // Every segment's units in order (tabs stay tabs): the line as it was.
  std::u16string PlainText() const;

  // Appends one segment of units as given, its tabs without fill.
  void AddUnits(const char16_t* units, std::size_t count, int sides, int segmentClass);
  void AddUnits(std::u16string_view units, int sides, int segmentClass) {
    AddUnits(units.data(), units.size(), sides, segmentClass);
  }
  // Appends one segment of units whose tabs have the given fill (TSegment).
  void AddUnits(std::u16string_view units, const std::vector<int>& fill, int sides, int segmentClass);
  // Appends text as one segment, its tabs filled to their stops
  // (AppendTabFill).
  void AddText(std::u16string_view text, int sides, int tabWidth, int segmentClass);
  // Appends a record's full text (ExpandRecord) as one segment, tabs expanded.
  void AddRecord(const TLineRecord* record, int sides, int tabWidth, int segmentClass);
  // Appends a copy of a segment, from this line or another.
  void AddCopy(const TSegment& segment);
  // Left becomes right and right left; shared segments stay shared.
  void SwapSides();

  // Set by the painter before it asks for segment texts.
  bool ShowWhitespace = false;
  // The row shows edited text.
  bool Edited = false;
  // The row's line was deleted by an edit.
  bool Removed = false;

 private:
  std::vector<TSegment> segments_;
};

}  // namespace xr
