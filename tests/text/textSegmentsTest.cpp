/*
 * Checks how a line record of important text plus a layout expands back into a line with a class
 * for each character. It also checks how two records compare with and without their layouts, how
 * tab fill is counted, and how a segmented line builds, shows and clears its segments. Fixtures
 * come from Record and Classes and are checked against expected strings in table rows.
 */
#include "text/textSegments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "settings/xrPreferences.h"

namespace xr {
namespace {

// In a layout R is followed by one unit giving how many important characters to take, so {R, 4}
// takes four; any other layout character is copied as unimportant text.
constexpr char16_t R = 0xFFFF;  // starts a run of important characters in a layout

// Allocates a record with room for exactly these two views and copies each into its own array.
TLineRecordPtr Record(std::u16string_view important, std::u16string_view layout) {
  TLineRecordPtr record =
      AllocateLineRecord(static_cast<std::uint16_t>(important.size()), static_cast<std::uint16_t>(layout.size()));
  std::copy(important.begin(), important.end(), record->Important());
  std::copy(layout.begin(), layout.end(), record->Layout());
  return record;
}

// Any character other than 'i' counts as unimportant, so "iu" gives one important class and then
// one unimportant one.
std::vector<std::uint8_t> Classes(const char* pattern) {
  std::vector<std::uint8_t> classes;
  for (const char* p = pattern; *p != 0; ++p) classes.push_back(*p == 'i' ? imImportant : imUnimportant);
  return classes;
}

TEST(ExpandRecordTest, RebuildsTheLineAndItsClasses) {
  const struct {
    const char* name;
    std::u16string important;
    std::u16string layout;
    std::u16string text;
    const char* classes;  // i important, u unimportant
  } rows[] = {
      {"all important", u"x=1;", {R, 4}, u"x=1;", "iiii"},
      {"runs between comments", u"x=1;", std::u16string{R, 1, u' ', R, 1, u' ', R, 2} + u" // c", u"x = 1; // c",
       "iuiuiiuuuuu"},
      {"nothing important", u"", u"  // only", u"  // only", "uuuuuuuuu"},
      {"empty line", u"", u"", u"", ""},
      // A run longer than what the record holds gives what is there; a mark
      // without a count ends the layout.
      {"run past the important text", u"ab", {R, 5, u';'}, u"ab;", "iiu"},
      {"mark without a count", u"ab", {u' ', R}, u" ", "u"},
  };
  // In "runs between comments", R,1 gives x, then an unimportant space, R,1 gives =, another
  // space, R,2 gives "1;", and " // c" adds five unimportant characters: eleven classes in all.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const TLineRecordPtr record = Record(row.important, row.layout);
    std::u16string text = u"stale";
    // These non-empty outputs show that ExpandRecord replaces text and classes rather than
    // appending to them.
    std::vector<std::uint8_t> classes{9, 9};
    ExpandRecord(record.get(), text, classes);
    EXPECT_EQ(text, row.text);
    EXPECT_EQ(classes, Classes(row.classes));
    // The one-argument form returns the same text without the classes.
    EXPECT_EQ(ExpandRecord(record.get()), row.text);
  }
  std::u16string text = u"stale";
  std::vector<std::uint8_t> classes{1};
  // A null record empties both outputs instead of leaving the stale values.
  ExpandRecord(nullptr, text, classes);
  EXPECT_TRUE(text.empty());
  EXPECT_TRUE(classes.empty());
}

TEST(RecordCompareTest, SameImportantTextFoldsOnlyAsciiLetters) {
  const struct {
    std::u16string a, b;
    bool ignoreCase, same;
  } rows[] = {
      {u"Foo", u"Foo", false, true}, {u"Foo", u"foo", false, false},      {u"Foo", u"fOO", true, true},
      {u"Foo", u"Fo", true, false},  {u"[", u"{", true, false},            // 5B and 7B are 20 apart but not letters
      {u"@", u"`", true, false},     {u"\u00E9", u"\u00C9", true, false},  // é and É: nothing beyond a-z is folded
      {u"", u"", false, true},
  };
  for (const auto& row : rows) {
    // Different layouts must not matter.
    const TLineRecordPtr a = Record(row.a, std::u16string{R, static_cast<char16_t>(row.a.size())});
    const TLineRecordPtr b = Record(row.b, std::u16string{u' ', R, static_cast<char16_t>(row.b.size())});
    EXPECT_EQ(SameImportantText(*a, *b, row.ignoreCase), row.same)
        << std::string(row.a.begin(), row.a.end()) << " / " << std::string(row.b.begin(), row.b.end());
  }
}

TEST(RecordCompareTest, SameLineComparesImportantTextAndLayout) {
  const auto a = Record(u"x=1;", std::u16string{R, 1, u' ', R, 1, u' ', R, 2});
  const auto spaced = Record(u"x=1;", std::u16string{R, 1, u' ', R, 1, u' ', R, 2});
  const auto tabbed = Record(u"x=1;", std::u16string{R, 1, u'\t', R, 1, u' ', R, 2});
  const auto upper = Record(u"X=1;", std::u16string{R, 1, u' ', R, 1, u' ', R, 2});
  const auto longer = Record(u"x=1;", std::u16string{R, 1, u' ', R, 1, u' ', R, 2, u' '});
  EXPECT_TRUE(SameLine(*a, *spaced));
  // The tab changes only the layout, so SameLine fails while the SameImportantText check below
  // still holds.
  EXPECT_FALSE(SameLine(*a, *tabbed));
  EXPECT_FALSE(SameLine(*a, *upper));  // never folds case
  EXPECT_FALSE(SameLine(*a, *longer));
  EXPECT_TRUE(SameImportantText(*a, *tabbed, false));
}

TEST(TabExpansionTest, FillsToTheNextStop) {
  const struct {
    std::u16string text;
    int width;
    std::vector<int> fill;
  } rows[] = {
      {u"\tx", 4, {3}},     {u"ab\tc", 4, {1}},           {u"abc\td", 4, {0}},  // a tab ending on a stop gets no fill
      {u"\t\t", 2, {1, 1}}, {u"a\tb\t\tc", 3, {1, 1, 2}}, {u"a\tb", 1, {0}},   {u"a\tb", 0, {}}, {u"a\tb", -3, {}},
      {u"", 8, {}},
  };
  // Each tab appends the fill columns after it up to the next stop. In "a\tb\t\tc" at width 3 the
  // tabs start at columns 1, 4 and 6, fill 1, 1 and 2, and the text ends at column 9. A width of
  // zero or less appends nothing, not even zeros.
  for (const auto& row : rows) {
    std::vector<int> fill = {7};  // appended to
    AppendTabFill(fill, row.text, row.width);
    // The leading 7 must survive, since the function appends rather than clears.
    EXPECT_EQ(fill[0], 7);
    EXPECT_EQ(std::vector<int>(fill.begin() + 1, fill.end()), row.fill) << "width " << row.width;
  }
}

TEST(SegmentedLineTest, TextsWithAndWithoutWhitespaceShown) {
  TSegmentedLine line;
  // The tab at column 1 with stops every 4 columns gets 2 fill columns, so the segment spans 5
  // units plus 2 fill, 7 columns.
  line.AddText(u"a\tb c", 3, 4, 0);
  ASSERT_EQ(line.SegmentCount(), 1);
  EXPECT_EQ(line.Segment(0).Units, u"a\tb c");
  EXPECT_EQ(line.Segment(0).Fill, std::vector<int>{2});
  EXPECT_EQ(line.Segment(0).Columns(), 7u);
  // With whitespace hidden, tab and fill both show as spaces; once shown, the glyphs given are
  // fill '.', space '_' and tab '>'.
  EXPECT_EQ(line.SegmentText(0, {u'.', u'_', u'>'}), u"a   b c");
  line.ShowWhitespace = true;
  EXPECT_EQ(line.SegmentText(0, {u'.', u'_', u'>'}), u"a>..b_c");
  // The default glyphs show a tab as U+00BB, fill as spaces and a space as '~'.
  EXPECT_EQ(line.SegmentText(0, TWhitespaceGlyphs{}), u"a\u00BB  b~c");
  EXPECT_EQ(line.PlainText(), u"a\tb c");
  // Fill as given; a tab past the end of it has none.
  line.AddUnits(u"\t \t", std::vector<int>{2}, 3, 0);
  EXPECT_EQ(line.SegmentText(1, {u'.', u'_', u'>'}), u">.._>");
  EXPECT_EQ(line.PlainText(), u"a\tb c\t \t");
}

// U+F000 is a character a file may hold (private use): it is text like any
// other, and only the columns after a tab are fill.
TEST(SegmentedLineTest, APrivateUseCharacterStaysText) {
  TSegmentedLine line;
  // The tab follows one private-use character, so at width 4 it gets 2 fill columns, as in any
  // other text.
  line.AddText(u"\uF000\tb\uF000", 3, 4, 0);
  EXPECT_EQ(line.PlainText(), u"\uF000\tb\uF000");
  EXPECT_EQ(line.SegmentText(0, {u'.', u'_', u'>'}), u"\uF000   b\uF000");
  line.ShowWhitespace = true;
  EXPECT_EQ(line.SegmentText(0, {u'.', u'_', u'>'}), u"\uF000>..b\uF000");
}

TEST(SegmentedLineTest, DefaultGlyphsAreThePreferencesDefaults) {
  const TXRFileViewerSection viewer;
  const TWhitespaceGlyphs glyphs;
  EXPECT_EQ(glyphs.Fill, viewer.VisFill);
  EXPECT_EQ(glyphs.Space, viewer.VisSpace);
  EXPECT_EQ(glyphs.Tab, viewer.VisTab);
}

TEST(SegmentedLineTest, BuildingCopyingSwappingAndClearing) {
  TSegmentedLine line;
  const auto record = Record(u"x;", std::u16string{u'\t', R, 2, u' ', u'/', u'/'});
  // The record expands to "\tx; //", where the leading tab at width 4 gets 3 fill columns.
  line.AddRecord(record.get(), 3, 4, 4);
  line.AddUnits(u"ab", 1, 2);
  line.AddUnits(u"cd", 2, 3);
  // Copying a segment of the line itself must survive the list growing.
  for (int i = 0; i < 8; ++i) line.AddCopy(line.Segment(0));
  // Three segments added plus eight copies make 11, and the last copy equals segment 0.
  ASSERT_EQ(line.SegmentCount(), 11);
  EXPECT_EQ(line.Segment(10), line.Segment(0));
  EXPECT_EQ(line.Segment(0).Units, u"\tx; //");
  EXPECT_EQ(line.Segment(0).Fill, std::vector<int>{3});

  // The checks below show sides 1 and 2 exchanged and 3 kept: the record had 3, "ab" had 1 and
  // "cd" had 2, while Class is left alone.
  line.SwapSides();
  EXPECT_EQ(line.Segment(0).Sides, 3);
  EXPECT_EQ(line.Segment(1).Sides, 2);
  EXPECT_EQ(line.Segment(2).Sides, 1);
  EXPECT_EQ(line.Segment(2).Class, 3);

  line.ShowWhitespace = true;
  line.Edited = true;
  line.Removed = true;
  // Clear drops every segment and resets Edited and Removed.
  line.Clear();
  EXPECT_EQ(line.SegmentCount(), 0);
  EXPECT_FALSE(line.Edited);
  EXPECT_FALSE(line.Removed);
  EXPECT_TRUE(line.ShowWhitespace);  // the painter's, not the line's
}

}  // namespace
}  // namespace xr
