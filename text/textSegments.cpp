#include "text/textSegments.h"

#include <algorithm>
#include <utility>

namespace xr {
namespace {

constexpr char16_t kRunMark = u'\uFFFF';

char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - (u'a' - u'A')) : c; }

template <class TEmit>
void WalkRecord(const TLineRecord& record, TEmit&& emit) {
  const char16_t* important = record.Important();
  const char16_t* layout = record.Layout();
  std::size_t left = record.ImportantLength;
  for (std::size_t i = 0; i < record.LayoutLength; ++i) {
    if (layout[i] != kRunMark) {
      emit(layout + i, 1, imUnimportant);
      continue;
    }
    // A mark as the last unit has no count; nothing follows it.
    if (++i == record.LayoutLength) break;
    const std::size_t n = std::min<std::size_t>(layout[i], left);
    emit(important, n, imImportant);
    important += n;
    left -= n;
  }
}

}  // namespace

void ExpandRecord(const TLineRecord* record, std::u16string& text, std::vector<std::uint8_t>& classes) {
  text.clear();
  classes.clear();
  if (record == nullptr) return;
  WalkRecord(*record, [&](const char16_t* units, std::size_t n, std::uint8_t cls) {
    text.append(units, n);
    classes.insert(classes.end(), n, cls);
  });
}

void ExpandRecord(const TLineRecord* record, std::u16string& text) {
  text.clear();
  if (record == nullptr) return;
  WalkRecord(*record, [&](const char16_t* units, std::size_t n, std::uint8_t) { text.append(units, n); });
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

void AppendExpandingTabs(std::u16string& target, std::u16string_view text, int tabWidth) {
  if (tabWidth <= 0) {
    target.append(text);
    return;
  }
  const auto width = static_cast<std::size_t>(tabWidth);
  std::size_t column = 0;  // units written for text so far
  for (const char16_t c : text) {
    target.push_back(c);
    ++column;
    if (c != u'\t') continue;
    const std::size_t fill = (width - column % width) % width;
    target.append(fill, TSegmentedLine::TabFill);
    column += fill;
  }
}

void TSegmentedLine::Clear() {
  segments_.clear();
  Edited = false;
  Removed = false;
}

std::u16string TSegmentedLine::SegmentText(int i, const TWhitespaceGlyphs& glyphs) const {
  std::u16string text = Segment(i).Units;
  for (char16_t& c : text) {
    if (ShowWhitespace) {
      if (c == TabFill)
        c = glyphs.Fill;
      else if (c == u' ')
        c = glyphs.Space;
      else if (c == u'\t')
        c = glyphs.Tab;
    } else if (c == TabFill || c == u'\t') {
      c = u' ';
    }
  }
  return text;
}

std::u16string TSegmentedLine::PlainText() const {
  std::u16string text;
  for (const TSegment& segment : segments_)
    for (const char16_t c : segment.Units)
      if (c != TabFill) text.push_back(c);
  return text;
}

void TSegmentedLine::AddUnits(const char16_t* units, std::size_t count, int sides, int segmentClass) {
  segments_.push_back(
      {static_cast<std::uint8_t>(sides), static_cast<std::uint8_t>(segmentClass), std::u16string(units, count)});
}

void TSegmentedLine::AddText(std::u16string_view text, int sides, int tabWidth, int segmentClass) {
  TSegment segment{static_cast<std::uint8_t>(sides), static_cast<std::uint8_t>(segmentClass), {}};
  AppendExpandingTabs(segment.Units, text, tabWidth);
  segments_.push_back(std::move(segment));
}

void TSegmentedLine::AddRecord(const TLineRecord* record, int sides, int tabWidth, int segmentClass) {
  AddText(ExpandRecord(record), sides, tabWidth, segmentClass);
}

void TSegmentedLine::AddCopy(const TSegment& segment) {
  // A copy first: the segment may be one of ours, and the push may move it.
  TSegment copy = segment;
  segments_.push_back(std::move(copy));
}

void TSegmentedLine::SwapSides() {
  for (TSegment& segment : segments_) {
    if (segment.Sides == 1)
      segment.Sides = 2;
    else if (segment.Sides == 2)
      segment.Sides = 1;
  }
}

}  // namespace xr
