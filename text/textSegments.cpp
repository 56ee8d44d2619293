/*
 * Turns line records back into text and assembles display lines from segments. ExpandRecord
 * rebuilds a record's full text, optionally with a class per unit, from the runs ForEachRecordRun
 * yields. SameImportantText and SameLine compare records by their stored units. TSegmentedLine
 * holds segments, each with a sides value, a class, its units and one fill count per tab from
 * AppendTabFill. SegmentText renders a segment with that fill, and Columns gives its width.
 */
#include "text/textSegments.h"

#include <algorithm>
#include <utility>

namespace xr {
namespace {

// Folds only a to z; under ignoreCase any other letter must match exactly.
char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c; }

// The most units a record's text can have: its layout's own and every
// important character.
std::size_t TextBound(const TLineRecord& record) { return std::size_t{record.ImportantLength} + record.LayoutLength; }

}  // namespace

void ExpandRecord(const TLineRecord* record, std::u16string& text, std::vector<std::uint8_t>& classes) {
  text.clear();
  classes.clear();
  if (record == nullptr) return;
  // Reserving the bound means the appends below never reallocate.
  text.reserve(TextBound(*record));
  classes.reserve(TextBound(*record));
  ForEachRecordRun(*record, [&](const char16_t* units, std::size_t n, std::uint8_t cls) {
    text.append(units, n);
    // classes gets one entry per unit, so text and classes stay the same length.
    classes.insert(classes.end(), n, cls);
  });
}

void ExpandRecord(const TLineRecord* record, std::u16string& text) {
  text.clear();
  if (record == nullptr) return;
  text.reserve(TextBound(*record));
  ForEachRecordRun(*record, [&](const char16_t* units, std::size_t n, std::uint8_t) { text.append(units, n); });
}

std::u16string ExpandRecord(const TLineRecord* record) {
  std::u16string text;
  ExpandRecord(record, text);
  return text;
}

bool SameImportantText(const TLineRecord& a, const TLineRecord& b, bool ignoreCase) {
  if (a.ImportantLength != b.ImportantLength) return false;
  const char16_t* x = a.Important();
  const char16_t* y = b.Important();
  const std::size_t n = a.ImportantLength;
  if (!ignoreCase) return std::equal(x, x + n, y);
  // The fold is tried only when the units differ: for example 'q' against 'Q' folds both to 'Q'
  // and passes.
  for (std::size_t i = 0; i < n; ++i)
    if (x[i] != y[i] && UpperAscii(x[i]) != UpperAscii(y[i])) return false;
  return true;
}

bool SameLine(const TLineRecord& a, const TLineRecord& b) {
  // The layout follows the important text in the record, so both are one run
  // of units.
  const std::size_t n = std::size_t{a.ImportantLength} + a.LayoutLength;
  return n == std::size_t{b.ImportantLength} + b.LayoutLength &&
         std::equal(a.Important(), a.Important() + n, b.Important());
}

// Appends one fill count per tab, in order. With tabWidth 4 and "ab\t", the tab takes the third
// column, so column becomes 3 and n is (4 - 3) % 4 = 1; one fill then reaches the stop. "abc\t"
// gives 0.
void AppendTabFill(std::vector<int>& fill, std::u16string_view text, int tabWidth) {
  if (tabWidth <= 0) return;
  int column = 0;  // columns taken by text so far, modulo tabWidth
  for (const char16_t c : text) {
    // The tab counts its own column before its fill is worked out.
    column = (column + 1) % tabWidth;
    if (c != u'\t') continue;
    const int n = (tabWidth - column) % tabWidth;
    fill.push_back(n);
    // After the fill the text stands on a stop, so counting starts again.
    column = 0;
  }
}

// Each tab counts once as a unit and again by its fill, giving the rendered width.
std::size_t TSegment::Columns() const {
  std::size_t columns = Units.size();
  for (const int n : Fill) columns += static_cast<std::size_t>(n);
  return columns;
}

std::u16string TSegmentedLine::SegmentText(int i, const TWhitespaceGlyphs& glyphs) const {
  const TSegment& segment = Segment(i);
  const char16_t tab = ShowWhitespace ? glyphs.Tab : u' ';
  const char16_t fill = ShowWhitespace ? glyphs.Fill : u' ';
  std::u16string text;
  text.reserve(segment.Columns());
  std::size_t tabs = 0;
  for (const char16_t c : segment.Units) {
    if (c == u'\t') {
      text += tab;
      // tabs numbers the tabs in order, matching the fill entries AppendTabFill pushed.
      text.append(static_cast<std::size_t>(segment.FillAfterTab(tabs++)), fill);
    } else {
      text += ShowWhitespace && c == u' ' ? glyphs.Space : c;
    }
  }
  return text;
}

std::u16string TSegmentedLine::PlainText() const {
  std::u16string text;
  for (const TSegment& segment : segments_) text += segment.Units;
  return text;
}

void TSegmentedLine::AddUnits(const char16_t* units, std::size_t count, int sides, int segmentClass) {
  segments_.push_back(
      {static_cast<std::uint8_t>(sides), static_cast<std::uint8_t>(segmentClass), std::u16string(units, count), {}});
}

void TSegmentedLine::AddUnits(std::u16string_view units, const std::vector<int>& fill, int sides, int segmentClass) {
  segments_.push_back(
      {static_cast<std::uint8_t>(sides), static_cast<std::uint8_t>(segmentClass), std::u16string(units), fill});
}

void TSegmentedLine::AddText(std::u16string_view text, int sides, int tabWidth, int segmentClass) {
  TSegment segment{static_cast<std::uint8_t>(sides), static_cast<std::uint8_t>(segmentClass), std::u16string(text), {}};
  AppendTabFill(segment.Fill, text, tabWidth);
  segments_.push_back(std::move(segment));
}

// A null record leaves the new segment with empty units and no fill.
void TSegmentedLine::AddRecord(const TLineRecord* record, int sides, int tabWidth, int segmentClass) {
  // Expanded straight into the new segment: no text in between to copy.
  TSegment& segment = segments_.emplace_back();
  segment.Sides = static_cast<std::uint8_t>(sides);
  segment.Class = static_cast<std::uint8_t>(segmentClass);
  ExpandRecord(record, segment.Units);
  AppendTabFill(segment.Fill, segment.Units, tabWidth);
}

void TSegmentedLine::AddCopy(const TSegment& segment) {
  // A copy first: the segment may be one of ours, and the push may move it.
  TSegment copy = segment;
  segments_.push_back(std::move(copy));
}

// Sides values other than 1 and 2 are left as they are.
void TSegmentedLine::SwapSides() {
  for (TSegment& segment : segments_) {
    if (segment.Sides == 1)
      segment.Sides = 2;
    else if (segment.Sides == 2)
      segment.Sides = 1;
  }
}

}  // namespace xr
