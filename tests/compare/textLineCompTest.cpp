#include "compare/textLineComp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/xrExceptions.h"
#include "rules/ruleBase.h"
#include "text/textParser.h"
#include "text/textSegments.h"

namespace xr {
namespace {

constexpr char16_t kRunMark = 0xFFFF;

// A line record from markup: text inside [ ] is unimportant, the rest
// important (the brackets themselves are not part of the line).
TLineRecordPtr Rec(std::u16string_view markup, int lineEnd = leCRLF) {
  std::u16string important, layout;
  bool inside = false;
  std::size_t runStart = std::u16string::npos;
  const auto closeRun = [&] {
    if (runStart == std::u16string::npos) return;
    layout.push_back(kRunMark);
    layout.push_back(static_cast<char16_t>(important.size() - runStart));
    runStart = std::u16string::npos;
  };
  for (char16_t c : markup) {
    if (c == u'[' || c == u']') {
      inside = c == u'[';
      continue;
    }
    if (inside) {
      closeRun();
      layout.push_back(c);
    } else {
      if (runStart == std::u16string::npos) runStart = important.size();
      important.push_back(c);
    }
  }
  closeRun();
  TLineRecordPtr record =
      AllocateLineRecord(static_cast<std::uint16_t>(important.size()), static_cast<std::uint16_t>(layout.size()));
  record->LineEnd = static_cast<std::uint8_t>(lineEnd);
  std::copy(important.begin(), important.end(), record->Important());
  std::copy(layout.begin(), layout.end(), record->Layout());
  return record;
}

// A segment's units with each tab followed by its fill columns as "~".
std::u16string Filled(const TSegment& segment) {
  std::u16string out;
  std::size_t tabs = 0;
  for (char16_t c : segment.Units) {
    out += c;
    if (c == u'\t') out.append(static_cast<std::size_t>(segment.FillAfterTab(tabs++)), u'~');
  }
  return out;
}

// Segments as "sides:class:text" joined by " | ", fill shown as "~".
std::u16string Render(const TSegmentedLine& line) {
  std::u16string out;
  for (const TSegment& segment : line.Segments()) {
    if (!out.empty()) out += u" | ";
    out += static_cast<char16_t>(u'0' + segment.Sides);
    out += u':';
    out += static_cast<char16_t>(u'0' + segment.Class);
    out += u':';
    out += Filled(segment);
  }
  return out;
}

std::u16string Compare(const TLineRecord* left, const TLineRecord* right, TLineComparisonType mode = lcStandard,
                       bool ignoreCase = false, int tabWidth = 4, TRowKind rowKind = TRowKind::Different) {
  TSegmentedLine line;
  CompareLinePair(rowKind, left, right, mode, ignoreCase, tabWidth, line);
  return Render(line);
}

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Short names for the row kinds, which keep the tables below narrow.
constexpr TRowKind rkNone = TRowKind::None;
constexpr TRowKind rkIdentical = TRowKind::Identical;
constexpr TRowKind rkUnimportant = TRowKind::Unimportant;
constexpr TRowKind rkDifferent = TRowKind::Different;
constexpr TRowKind rkOrphan = TRowKind::Orphan;

TEST(ClassifyPairTest, RowKinds) {
  struct Case {
    const char* name;
    const char16_t* left;  // null: no line
    const char16_t* right;
    int leftEnd, rightEnd;
    bool blankUnimportant, endsUnimportant, compareEnds, ignoreCase;
    TRowKind expected;
  };
  const Case cases[] = {
      {"no lines", nullptr, nullptr, leCRLF, leCRLF, true, true, false, false, rkNone},
      {"identical", u"x = 1;", u"x = 1;", leCRLF, leCRLF, true, true, false, false, rkIdentical},
      {"important text differs", u"x = 1;", u"x = 2;", leCRLF, leCRLF, true, true, false, false, rkDifferent},
      {"comment letter differs", u"x=1;[ // note]", u"x=1;[ // nose]", leCRLF, leCRLF, true, true, false, false,
       rkUnimportant},
      {"unimportant text only on one side", u"x=1;", u"x=1;[  ]", leCRLF, leCRLF, true, true, false, false,
       rkUnimportant},
      {"same letters, case kept", u"Foo", u"foo", leCRLF, leCRLF, true, true, false, false, rkDifferent},
      {"case ignored is not identical", u"Foo", u"foo", leCRLF, leCRLF, true, true, false, true, rkUnimportant},
      {"only a-z fold", u"\u00C4", u"\u00E4", leCRLF, leCRLF, true, true, false, true, rkDifferent},
      {"line ends not compared", u"a", u"a", leCRLF, leLF, true, false, false, false, rkIdentical},
      {"line ends unimportant", u"a", u"a", leCRLF, leLF, true, true, true, false, rkUnimportant},
      {"line ends important", u"a", u"a", leCRLF, leLF, true, false, true, false, rkDifferent},
      {"equal line ends compared", u"a", u"a", leLF, leLF, true, false, true, false, rkIdentical},
      {"line end on a different line", u"a", u"b", leCRLF, leLF, true, true, true, false, rkDifferent},
      {"missing final line end", u"a", u"a", leNone, leLF, true, false, true, false, rkDifferent},
      {"one-sided blank, blanks unimportant", u"[   ]", nullptr, leCRLF, leCRLF, true, true, false, false,
       rkUnimportant},
      {"one-sided empty line on the right", nullptr, u"", leCRLF, leCRLF, true, true, false, false, rkUnimportant},
      {"one-sided blank, blanks important", u"[   ]", nullptr, leCRLF, leCRLF, false, true, false, false, rkOrphan},
      {"one-sided text", nullptr, u"x", leCRLF, leCRLF, true, true, false, false, rkOrphan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLineRecordPtr left = c.left != nullptr ? Rec(c.left, c.leftEnd) : nullptr;
    TLineRecordPtr right = c.right != nullptr ? Rec(c.right, c.rightEnd) : nullptr;
    EXPECT_EQ(ClassifyPair(left.get(), right.get(), c.blankUnimportant, c.endsUnimportant, c.compareEnds, c.ignoreCase),
              c.expected);
  }
}

TEST(CompareLinePairTest, Segments) {
  struct Case {
    const char* name;
    const char16_t* left;  // null: no line
    const char16_t* right;
    TLineComparisonType mode;
    bool ignoreCase;
    TRowKind rowKind;
    const char16_t* expected;
  };
  const Case cases[] = {
      {"identical row", u"x = 1;", u"x = 1;", lcStandard, false, rkIdentical, u"3:0:x = 1;"},
      {"identical comment-only row", u"[// all comment]", u"[// all comment]", lcStandard, false, rkIdentical,
       u"3:4:// all comment"},
      {"identical row, left only", u"abc", nullptr, lcStandard, false, rkIdentical, u"1:0:abc"},
      {"identical row, right only", nullptr, u"[ ]", lcStandard, false, rkIdentical, u"2:4: "},
      {"neither line", nullptr, nullptr, lcStandard, false, rkNone, u""},
      {"orphan on the left", u"ab[ //c]", nullptr, lcStandard, false, rkOrphan, u"1:2:ab | 1:6: //c"},
      {"orphan on the right", nullptr, u"[ ]ab", lcStandard, false, rkOrphan, u"2:6:  | 2:2:ab"},
      {"comment letter differs", u"x=1;[ // note]", u"x=1;[ // nose]", lcStandard, false, rkUnimportant,
       u"3:0:x=1; | 3:4: // no | 1:5:t | 2:5:s | 3:4:e"},
      {"case ignored", u"Foo", u"foo", lcStandard, true, rkUnimportant, u"1:1:F | 2:1:f | 3:0:oo"},
      {"case ignored in unimportant text", u"a[ X]", u"a[ x]", lcStandard, true, rkUnimportant,
       u"3:0:a | 3:4:  | 1:5:X | 2:5:x"},
      {"case kept", u"Foo", u"foo", lcStandard, false, rkDifferent, u"1:3:F | 2:3:f | 3:0:oo"},
      {"text appended on the right", u"abc", u"abcde", lcStandard, false, rkDifferent, u"3:0:abc | 2:2:de"},
      {"unimportant text appended on the left", u"abc[ //x]", u"abc", lcStandard, false, rkUnimportant,
       u"3:0:abc | 1:6: //x"},
      {"equal text, different classes", u"a[b]c", u"abc", lcStandard, false, rkDifferent,
       u"3:0:a | 1:5:b | 2:3:b | 3:0:c"},
      {"differing classes in the prefix", u"[a]bx", u"aby", lcColumns, false, rkDifferent,
       u"1:5:a | 2:3:a | 3:0:b | 1:3:x | 2:3:y"},
      // Position against position, then the longer side's surplus alone.
      {"columns", u"abcdef", u"abXdefgh", lcColumns, false, rkDifferent, u"3:0:ab | 1:3:c | 2:3:X | 3:0:def | 2:2:gh"},
      {"columns, no common prefix", u"xbc", u"ybc", lcColumns, false, rkDifferent, u"1:3:x | 2:3:y | 3:0:bc"},
      {"columns, longer left", u"ab[cd]", u"aX", lcColumns, false, rkDifferent, u"3:0:a | 1:3:b | 1:6:cd | 2:3:X"},
      // One changed block between the common prefix and suffix; its
      // characters are differences, not one-sided.
      {"simple", u"abXYcd", u"abZcd", lcSimple, false, rkDifferent, u"3:0:ab | 1:3:XY | 2:3:Z | 3:0:cd"},
      {"simple, suffix covers the left rest", u"ab", u"xab", lcSimple, false, rkDifferent, u"2:3:x | 3:0:ab"},
      {"simple, unimportant change", u"a[ x ]b", u"a[ y ]b", lcSimple, false, rkUnimportant,
       u"3:0:a | 3:4:  | 1:5:x | 2:5:y | 3:4:  | 3:0:b"},
      {"simple, suffix with differing classes", u"xa[b]", u"yab", lcSimple, false, rkDifferent,
       u"1:3:x | 2:3:y | 3:0:a | 1:5:b | 2:3:b"},
      // Standard: the trace-back pairs what it can and leaves the rest alone.
      {"standard, replaced word", u"int count = 0;", u"int sizes = 0;", lcStandard, false, rkDifferent,
       u"3:0:int  | 1:3:count | 2:3:sizes | 3:0: = 0;"},
      // Pairs are preferred to lone characters, so a letter at the same place
      // in both words matches.
      {"standard, replaced word with a common letter", u"int count = 0;", u"int total = 0;", lcStandard, false,
       rkDifferent, u"3:0:int  | 1:3:c | 2:3:t | 3:0:o | 1:3:unt | 2:3:tal | 3:0: = 0;"},
      {"standard, inserted word", u"return x;", u"return x + y;", lcStandard, false, rkDifferent,
       u"3:0:return x | 2:2: + y | 3:0:;"},
      {"standard, deleted word", u"f(a, b, c);", u"f(a, c);", lcStandard, false, rkDifferent,
       u"3:0:f(a,  | 1:2:b,  | 3:0:c);"},
      {"standard, unimportant insertion", u"a=1;", u"a[ ]=[ ]1;", lcStandard, false, rkUnimportant,
       u"3:0:a | 2:6:  | 3:0:= | 2:6:  | 3:0:1;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLineRecordPtr left = c.left != nullptr ? Rec(c.left) : nullptr;
    TLineRecordPtr right = c.right != nullptr ? Rec(c.right) : nullptr;
    EXPECT_EQ(Narrow(Compare(left.get(), right.get(), c.mode, c.ignoreCase, 4, c.rowKind)), Narrow(c.expected));
  }
}

TEST(CompareLinePairTest, TableScoring) {
  // Small rests (no common prefix) whose alignment turns on one rule of the
  // table's scoring.
  const struct {
    const char* name;
    const char16_t* left;
    const char16_t* right;
    const char16_t* expected;
  } cases[] = {
      // Two important matches tie with a pair of differing characters; a lone
      // right character wins ties against a lone left one, and both beat the
      // pair only when strictly better.
      {"ties: lone right first", u"ab", u"ba", u"2:2:b | 3:0:a | 1:2:b"},
      {"ties: the pair wins", u"a[a]", u"ba", u"1:3:a | 1:5:a | 2:3:ba"},
      // A run of lone characters pays its penalty once.
      {"long right run", u"a", u"bbba", u"2:2:bbb | 3:0:a"},
      {"long left run", u"aaab", u"b", u"1:2:aaa | 3:0:b"},
      // Consecutive pairs earn a bonus, so the two pairs stay together.
      {"pairs keep together", u"aa", u"bba", u"2:2:b | 1:3:a | 2:3:b | 3:0:a"},
      // Equal characters of different classes are worth too little to pay
      // for a lone character.
      {"classes differ", u"[a]", u"ba", u"2:3:b | 1:5:a | 2:2:a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLineRecordPtr left = Rec(c.left);
    TLineRecordPtr right = Rec(c.right);
    EXPECT_EQ(Narrow(Compare(left.get(), right.get())), Narrow(c.expected));
  }
}

TEST(CompareLinePairTest, SharedPrefixThenNothingInCommon) {
  // Ten shared characters, then rests with no character in common: the
  // prefix is one shared class-0 segment; the rests are paired (class 3) as
  // far as they go and the surplus stands alone (class 2). The right side's
  // differing run ends first, so it is written before the left's.
  TLineRecordPtr left = Rec(u"0123456789abcdef");
  TLineRecordPtr right = Rec(u"0123456789UVWXYZQRS");
  EXPECT_EQ(Narrow(Compare(left.get(), right.get())), "3:0:0123456789 | 2:3:UVWXYZ | 1:3:abcdef | 2:2:QRS");
}

TEST(CompareLinePairTest, TabsAreFollowedByFillsToTheirStop) {
  struct Case {
    const char* name;
    const char16_t* left;
    const char16_t* right;
    int tabWidth;
    TRowKind rowKind;
    const char16_t* expected;
  };
  const Case cases[] = {
      {"leading tab, identical row", u"[\t]x", u"[\t]x", 4, rkIdentical, u"3:0:\t~~~x"},
      {"leading tab, differing row", u"[\t]x", u"[\t]y", 4, rkDifferent, u"3:4:\t~~~ | 1:3:x | 2:3:y"},
      {"tab ending on a stop", u"abc\tx", u"abc\ty", 4, rkDifferent, u"3:0:abc\t | 1:3:x | 2:3:y"},
      {"no expansion", u"\tx", u"\ty", 0, rkDifferent, u"3:0:\t | 1:3:x | 2:3:y"},
      {"width one", u"\tx", u"\ty", 1, rkDifferent, u"3:0:\t | 1:3:x | 2:3:y"},
      // After "z" the right tab stands one column later, so its fill is one
      // column shorter; the matching run then takes different columns and is
      // written once per side.
      {"matching run of different lengths", u"x\ty", u"xz\ty", 4, rkDifferent, u"3:0:x | 2:2:z | 1:0:\t~~y | 2:0:\t~y"},
      {"one-sided tab", u"a\t", u"a", 8, rkDifferent, u"3:0:a | 1:2:\t~~~~~~"},
      // A private-use character is text: it takes its column, it is no fill.
      {"private-use character", u"\uF000\tx", u"\uF000\ty", 4, rkDifferent, u"3:0:\uF000\t~~ | 1:3:x | 2:3:y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLineRecordPtr left = Rec(c.left);
    TLineRecordPtr right = Rec(c.right);
    EXPECT_EQ(Narrow(Compare(left.get(), right.get(), lcStandard, false, c.tabWidth, c.rowKind)), Narrow(c.expected));
  }
}

TEST(CompareLinePairTest, UnknownModeIsRefusedOnlyWhenCharactersMustBeAligned) {
  // The prefix changes class before the lines part, yet nothing of the row
  // is appended when it is refused.
  TLineRecordPtr a = Rec(u"a[b]c");
  TLineRecordPtr b = Rec(u"a[b]d");
  TSegmentedLine line;
  try {
    CompareLinePair(rkDifferent, a.get(), b.get(), static_cast<TLineComparisonType>(3), false, 4, line);
    FAIL() << "mode 3 was accepted";
  } catch (const EXRException& e) {
    EXPECT_STREQ(e.what(), "Unrecognized TLineComparisonType value: 3");
  }
  EXPECT_EQ(line.SegmentCount(), 0);
  // Identical rows, and rows where one line is the other's prefix, need no
  // alignment and never look at the mode.
  const auto mode = static_cast<TLineComparisonType>(3);
  EXPECT_NO_THROW(CompareLinePair(rkIdentical, a.get(), a.get(), mode, false, 4, line));
  TLineRecordPtr prefix = Rec(u"a[b]");
  EXPECT_NO_THROW(CompareLinePair(rkDifferent, a.get(), prefix.get(), mode, false, 4, line));
  EXPECT_NO_THROW(CompareLinePair(rkOrphan, nullptr, prefix.get(), mode, false, 4, line));
}

// A line of `length` characters: `first`, then filler letters with one Q in
// the middle. Two such lines with other letters share only the Q, at the same
// position.
std::u16string LoneMatch(char16_t first, char16_t filler, int length) {
  std::u16string line(static_cast<std::size_t>(length), filler);
  line[0] = first;
  line[static_cast<std::size_t>(length / 2)] = u'Q';
  return line;
}

TEST(CompareLinePairTest, RestsOver300CharactersUseTheDifferenceAlgorithm) {
  // Rests of 300 characters are aligned by the table, which pairs the two Qs
  // as a match. One more character on either side and the difference
  // algorithm takes over: its lone equal character between two changes is
  // shown as differing, so nothing at all is shared.
  const std::pair<int, int> lengths[] = {{300, 300}, {301, 301}, {301, 300}, {300, 301}, {1001, 1001}};
  for (const auto& [leftLength, rightLength] : lengths) {
    SCOPED_TRACE(testing::Message() << leftLength << " against " << rightLength);
    const std::u16string left = LoneMatch(u'x', u'a', leftLength);
    const std::u16string right = LoneMatch(u'y', u'c', rightLength);
    const bool byTable = std::max(leftLength, rightLength) <= TLineComparison::kMaxTableRest;
    TLineRecordPtr a = Rec(left);
    TLineRecordPtr b = Rec(right);
    TSegmentedLine line;
    CompareLinePair(rkDifferent, a.get(), b.get(), lcStandard, false, 4, line);
    const TSegment q{3, scMatch, u"Q", {}};
    const bool qShared = std::find(line.Segments().begin(), line.Segments().end(), q) != line.Segments().end();
    EXPECT_EQ(qShared, byTable);
    if (!byTable) {
      for (const TSegment& segment : line.Segments())
        EXPECT_TRUE(segment.Class == scDiffer || segment.Class == scOneSided) << int{segment.Class};
    }
  }
}

TEST(CompareLinePairTest, LongRestsThroughTheDifferenceAlgorithm) {
  // A 400-character line with a character replaced, a word inserted and two
  // deleted, and an unimportant tail that differs in letter case.
  std::u16string body;
  for (int i = 0; i < 40; ++i) body += u"word" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u"     ";
  std::u16string left = u"<" + body + u"alpha xyz gamma[ // Note]";
  std::u16string right = u"<" + body;
  right[11] = u'#';
  right.insert(200, u"INSERTED");
  right.erase(300, 5);
  right += u"alpha gamma[ // note]";
  TLineRecordPtr a = Rec(left);
  TLineRecordPtr b = Rec(right);
  TSegmentedLine line;
  CompareLinePair(rkDifferent, a.get(), b.get(), lcStandard, true, 4, line);
  // Every character is where it was, and the pieces that differ are marked.
  std::u16string leftText, rightText;
  for (const TSegment& segment : line.Segments()) {
    if (segment.Sides & 1) leftText += segment.Units;
    if (segment.Sides & 2) rightText += segment.Units;
  }
  EXPECT_EQ(leftText, ExpandRecord(a.get()));
  EXPECT_EQ(rightText, ExpandRecord(b.get()));
  const auto has = [&](TSegment segment) {
    return std::find(line.Segments().begin(), line.Segments().end(), segment) != line.Segments().end();
  };
  EXPECT_TRUE(has({2, scOneSided, u"INSERTED", {}}));
  EXPECT_TRUE(has({2, scDiffer, u"#", {}}));
  EXPECT_TRUE(has({1, scOneSided, u"ordd ", {}}));
  EXPECT_TRUE(has({1, scOneSided, u" xyz", {}}));
  EXPECT_TRUE(has({1, scDifferUnimportant, u"N", {}}));
  EXPECT_TRUE(has({2, scDifferUnimportant, u"n", {}}));
  EXPECT_TRUE(has({3, scMatchUnimportant, u"ote", {}}));
}

TEST(CompareLinePairTest, ComparisonObjectIsReusable) {
  // A second call on the same object starts from clean buffers.
  TLineComparison comparison;
  TLineRecordPtr a = Rec(u"\tabcdef");
  TLineRecordPtr b = Rec(u"\tabXdef");
  TSegmentedLine first, second;
  comparison.Compare(rkDifferent, a.get(), b.get(), lcStandard, false, 4, first);
  TLineRecordPtr c = Rec(u"xyz");
  TSegmentedLine scratch;
  comparison.Compare(rkOrphan, c.get(), nullptr, lcStandard, false, 4, scratch);
  comparison.Compare(rkDifferent, a.get(), b.get(), lcStandard, false, 4, second);
  EXPECT_EQ(first.Segments(), second.Segments());
  EXPECT_EQ(Narrow(Render(scratch)), "1:2:xyz");
}

// --- properties over random line pairs

// Random classified text over a small alphabet, so that the two sides share
// many characters: letters in both cases, spaces, tabs; any run may be
// unimportant.
std::u16string RandomMarkup(std::mt19937& rng, int length) {
  static const char16_t kAlphabet[] = u"abcABC  \t;xX\uF000";
  std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(kAlphabet)) - 2);
  std::u16string markup;
  bool inside = false;
  for (int i = 0; i < length; ++i) {
    if (rng() % 7 == 0) {
      markup += inside ? u']' : u'[';
      inside = !inside;
    }
    markup += kAlphabet[pick(rng)];
  }
  return markup;
}

// Rewrites some characters of a markup string, keeping most of it.
std::u16string Mutate(std::mt19937& rng, std::u16string markup) {
  const int edits = static_cast<int>(rng() % 6);
  for (int e = 0; e < edits && !markup.empty(); ++e) {
    const std::size_t at = rng() % markup.size();
    switch (rng() % 3) {
      case 0: markup.erase(at, 1 + rng() % 3); break;
      case 1: markup.insert(at, RandomMarkup(rng, 1 + static_cast<int>(rng() % 4))); break;
      default: markup[at] = markup[at] == u'a' ? u'A' : u'b'; break;
    }
  }
  return markup;
}

// The record's line as one segment, its tabs filled from column 0.
std::u16string Expanded(const TLineRecord* record, int tabWidth) {
  TSegmentedLine line;
  line.AddRecord(record, 3, tabWidth, scMatch);
  return Filled(line.Segment(0));
}

bool ImportantClass(int segmentClass) { return segmentClass <= scDiffer; }

void CheckSegments(const TLineRecord* left, const TLineRecord* right, TRowKind rowKind, const TSegmentedLine& line,
                   int tabWidth) {
  // Each side's segments, in order, rebuild that side's line with its tabs
  // expanded from column 0; so every character is in exactly one segment.
  std::u16string sideText[2];
  std::u16string sideFilled[2];
  std::u16string fullText[2] = {ExpandRecord(left), ExpandRecord(right)};
  std::vector<std::uint8_t> classes[2];
  ExpandRecord(left, fullText[0], classes[0]);
  ExpandRecord(right, fullText[1], classes[1]);
  std::size_t position[2] = {0, 0};
  for (const TSegment& segment : line.Segments()) {
    // Only an identical empty line is one empty segment.
    if (rowKind != rkIdentical || !fullText[0].empty()) {
      ASSERT_FALSE(segment.Units.empty());
    }
    ASSERT_GE(segment.Sides, 1);
    ASSERT_LE(segment.Sides, 3);
    ASSERT_LE(segment.Class, scOneSidedUnimportant);
    if (segment.Sides == 3) {
      ASSERT_TRUE(segment.Class == scMatch || segment.Class == scMatchUnimportant);
    }
    for (int s = 0; s < 2; ++s) {
      if ((segment.Sides & (s + 1)) == 0) continue;
      sideText[s] += segment.Units;
      sideFilled[s] += Filled(segment);
      if (rowKind == rkIdentical) continue;  // one segment of the whole line
      // Outside the identical-row short cut, a segment's class tells the
      // importance of each of its characters.
      for (std::size_t k = 0; k < segment.Units.size(); ++k) {
        ASSERT_LT(position[s], classes[s].size());
        EXPECT_EQ(classes[s][position[s]] == imImportant, ImportantClass(segment.Class))
            << "side " << s + 1 << " position " << position[s];
        ++position[s];
      }
    }
  }
  EXPECT_TRUE(sideText[0] == fullText[0]);
  EXPECT_TRUE(sideText[1] == fullText[1]);
  EXPECT_EQ(Narrow(sideFilled[0]), Narrow(Expanded(left, tabWidth)));
  EXPECT_EQ(Narrow(sideFilled[1]), Narrow(Expanded(right, tabWidth)));
}

TEST(CompareLinePairTest, RandomPairsKeepEveryCharacterInPlace) {
  std::mt19937 rng(20240607);
  for (int round = 0; round < 3000; ++round) {
    const int length = round % 10 == 0 ? 280 + static_cast<int>(rng() % 60) : static_cast<int>(rng() % 40);
    const std::u16string leftMarkup = RandomMarkup(rng, length);
    const std::u16string rightMarkup = rng() % 4 == 0 ? RandomMarkup(rng, length) : Mutate(rng, leftMarkup);
    TLineRecordPtr left = rng() % 20 == 0 ? nullptr : Rec(leftMarkup);
    TLineRecordPtr right = rng() % 20 == 0 ? nullptr : Rec(rightMarkup);
    const auto mode = static_cast<TLineComparisonType>(rng() % 3);
    const bool ignoreCase = rng() % 2 == 0;
    const int tabWidth = static_cast<int>(rng() % 9) - 1;
    const TRowKind rowKind = ClassifyPair(left.get(), right.get(), true, true, false, ignoreCase);
    SCOPED_TRACE(testing::Message() << "round " << round << " left " << Narrow(leftMarkup) << " right "
                                    << Narrow(rightMarkup) << " mode " << mode << " case " << ignoreCase << " tab "
                                    << tabWidth);
    TSegmentedLine line;
    CompareLinePair(rowKind, left.get(), right.get(), mode, ignoreCase, tabWidth, line);
    CheckSegments(left.get(), right.get(), rowKind, line, tabWidth);
    if (HasFatalFailure()) return;

    // Equal lines, even when not taken as an identical row, are matched
    // throughout and shared, in any mode.
    if (left && right && SameLine(*left, *right)) {
      TSegmentedLine full;
      CompareLinePair(rkDifferent, left.get(), right.get(), mode, ignoreCase, tabWidth, full);
      for (const TSegment& segment : full.Segments()) {
        EXPECT_EQ(segment.Sides, 3);
        EXPECT_TRUE(segment.Class == scMatch || segment.Class == scMatchUnimportant);
      }
    }
  }
}

}  // namespace
}  // namespace xr
