/*
 * Tests TzkMaskSet, which splits a mask text at commas and semicolons into file masks, classifies
 * each one and matches file names against them in order. The cases cover parsing and rejoining,
 * and case-insensitive matching that includes non-ASCII letters. They also cover bracket classes
 * and the dot appended to names without an extension. Syntax errors are reported with their
 * position only when a mask is reached, and the cases end with a backtracking-heavy pattern and
 * names that are not valid UTF-8.
 */
#include "settings/zkMasks.h"

#include <gtest/gtest.h>

namespace xr {
namespace {

TEST(TzkMaskSetTest, SplitsTrimsAndDropsEmptyPieces) {
  // Pieces are trimmed, and the empty ones from ", ," and ";;" are dropped. Text rejoins the two
  // kept masks with ";".
  TzkMaskSet set("*.c, ,*.h;;");
  ASSERT_EQ(set.Count(), 2);
  EXPECT_EQ(set.Mask(0).Kind(), TzkFileMaskImpl::mkExtension);
  EXPECT_EQ(set.Text(), "*.c;*.h");
  // This text gives six masks, so Mask(6) below is one past the last and throws.
  set.SetText(" *.cpp ; readme,*.t?t,*, *.*,*.c");
  EXPECT_EQ(set.Text(), "*.cpp;readme;*.t?t;*;*.*;*.c");
  EXPECT_EQ(set.Mask(1).Kind(), TzkFileMaskImpl::mkName);
  EXPECT_EQ(set.Mask(2).Kind(), TzkFileMaskImpl::mkPattern);
  EXPECT_EQ(set.Mask(3).Kind(), TzkFileMaskImpl::mkAll);
  // Both "*" and "*.*" classify as mkAll.
  EXPECT_EQ(set.Mask(4).Kind(), TzkFileMaskImpl::mkAll);
  EXPECT_THROW(set.Mask(6), EListError);
}

TEST(TzkMaskSetTest, EmptyTextMatchesNothing) {
  TzkMaskSet set("");
  EXPECT_EQ(set.Count(), 0);
  EXPECT_FALSE(set.Matches("a.txt"));
  EXPECT_FALSE(set.Matches(""));
}

TEST(TzkMaskSetTest, Matching) {
  struct Row {
    const char* mask;
    const char* name;
    bool matches;
  };
  // Case is ignored for ASCII and for the accented letters below. "*.*" matches "README" because
  // of the appended dot described further down.
  const Row rows[] = {
      {"*", "anything.at.all", true},
      {"*.*", "README", true},
      {"*.TXT", "a.txt", true},
      {"*.TXT", "B.Txt", true},
      {"*.txt", "a.txt.bak", false},
      {"*.txt", "txt", false},
      {"*.txt", "dir.txt/readme", false},
      {"readme", "README", true},
      {"readme", "readme.txt", false},
      {"*.tx?", "a.txt", true},
      {"*.tx?", "a.tx", false},
      {"*.", "name.", true},
      {"*.", "README", false},
      {"*.", "a.txt", false},
      {"READ*.", "README", true},
      {"READ*.", "README.md", false},
      {"[a-c]*.cpp", "Beta.CPP", true},
      {"[a-c]*.cpp", "delta.cpp", false},
      {"[!a-c]*.cpp", "delta.cpp", true},
      {"[!a-c]*.cpp", "alpha.cpp", false},
      {"[xyz-]?.h", "-q.h", true},
      {"a*b*c", "aX.bYbZc", true},
      {"a*b*c", "aX.bYbZ", false},
      {"*.ÄÖ", "x.äö", true},
      {"ÉTÉ", "été", true},
      // A name without an extension is matched with a dot appended, so "?"
      // can stand for that dot and a pattern without one misses.
      {"file?", "file", true},
      {"file?", "file1", false},
      {"file?.", "file1", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.mask) + " / " + row.name);
    EXPECT_EQ(TzkMaskSet(row.mask).Matches(row.name), row.matches);
  }
}

TEST(TzkMaskSetTest, StopsAtFirstMatchAndRepeatsAreKept) {
  // The duplicate "*.c" is kept, giving three masks.
  TzkMaskSet set("*.c;[bad;*.c");
  EXPECT_EQ(set.Count(), 3);
  EXPECT_TRUE(set.Matches("x.c"));  // the invalid pattern is never tried
  // Only a name the first mask misses reaches "[bad", which then throws.
  EXPECT_THROW(set.Matches("x.h"), EMaskException);
}

TEST(TzkMaskSetTest, InvalidPatternsNameTheMaskAndPosition) {
  struct Row {
    const char* mask;
    const char* message;
  };
  // The number in parentheses is the position of the fault counting from 1: "[abc" fails at (5),
  // one past its last character.
  const Row rows[] = {
      {"[abc", "'[abc' is an invalid mask at (5)"},
      {"a]b*", "'a]b*' is an invalid mask at (2)"},
      {"x[]*", "'x[]*' is an invalid mask at (3)"},
      {"[z-a]*", "'[z-a]*' is an invalid mask at (4)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mask);
    try {
      TzkMaskSet(row.mask).Matches("anything");
      ADD_FAILURE() << "no error";
    } catch (const EMaskException& e) {
      EXPECT_STREQ(e.what(), row.message);
    }
  }
}

TEST(TzkMaskSetTest, PathologicalPatternStaysFast) {
  // Would take exponential time with naive backtracking.
  const std::string name(5000, 'a');
  // With no "b" in the name the match must fail, and the test relies on it finishing in normal
  // test time.
  EXPECT_FALSE(TzkMaskSet("*a*a*a*a*a*a*a*a*a*b").Matches(name));
}

TEST(TzkMaskSetTest, NamesThatAreNotUtf8MatchTheirOwnSpelling) {
  // Bytes that are not UTF-8 are compared as they are, and "?" takes one such byte.
  EXPECT_TRUE(TzkMaskSet("*.\xff").Matches("a.\xff"));
  EXPECT_FALSE(TzkMaskSet("*.\xff").Matches("a.\xfe"));
  EXPECT_TRUE(TzkMaskSet("?\xff*").Matches("x\xff.c"));
}

}  // namespace
}  // namespace xr
