// Line records as text: expanding a classified record back into its full
// line, the two equality tests the comparison engine runs on records, and
// TSegmentedLine, the display form of one side of one comparison row.
//
// Threads: the free functions are pure. A TSegmentedLine is a value owned by
// whoever builds it; it has no lock. The glyphs of shown whitespace are the
// caller's (the painter reads them from the preferences; a report job passes
// the ones it was handed).
#pragma once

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

// Equal important lengths and important texts; with ignoreCase a-z count as
// A-Z (nothing else is folded).
bool SameImportantText(const TLineRecord& a, const TLineRecord& b, bool ignoreCase);
// Equal important texts followed by equal layouts, unit by unit.
bool SameLine(const TLineRecord& a, const TLineRecord& b);

// Appends text to target, expanding tabs: after a tab at 1-based output
// column i, TSegmentedLine::TabFill units follow until i is a multiple of
// tabWidth. A tab that already ends on a multiple gets none; tabWidth <= 0
// expands nothing. Columns count from the start of text.
void AppendExpandingTabs(std::u16string& target, std::u16string_view text, int tabWidth);

// One run of a segmented line: the sides it shows on (1 left, 2 right, 3
// both), its class (the segment classes of the line-pair comparison, 0 to 7)
// and its units, tabs already followed by their fill units.
struct TSegment {
  std::uint8_t Sides = 0;
  std::uint8_t Class = 0;
  std::u16string Units;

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
  // Follows a tab in segment text, one unit per column up to the next tab
  // stop.
  static constexpr char16_t TabFill = u'\uF000';

  // Drops every segment and clears Edited and Removed (ShowWhitespace is the
  // painter's and stays).
  void Clear();

  int SegmentCount() const { return static_cast<int>(segments_.size()); }
  const TSegment& Segment(int i) const { return segments_.at(static_cast<std::size_t>(i)); }
  const std::vector<TSegment>& Segments() const { return segments_; }

  // Segment i as it is painted. With ShowWhitespace, fill units, spaces and
  // tabs become the glyphs; without, fill units and tabs become spaces.
  std::u16string SegmentText(int i, const TWhitespaceGlyphs& glyphs) const;
  // Every segment's units in order without the fill units (tabs stay tabs):
  // the line as it was.
  std::u16string PlainText() const;

  // Appends one segment of units as given.
  void AddUnits(const char16_t* units, std::size_t count, int sides, int segmentClass);
  void AddUnits(std::u16string_view units, int sides, int segmentClass) {
    AddUnits(units.data(), units.size(), sides, segmentClass);
  }
  // Appends text as one segment, its tabs expanded (AppendExpandingTabs).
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
