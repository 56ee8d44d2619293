/*
 * Tests TRegExpr, a regular expression over UTF-16 text that reports matches as a position and a
 * length in code units. All gathers every match through ForEachMatch. The tables check matching
 * rules, group positions, errors, and the expansion of replacement texts. Exec must succeed before
 * Substitute can be used. A failed search or an unset group gives MatchPos -1.
 */
#include "platform/xrRegExpr.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace xr {
namespace {

using Matches = std::vector<std::pair<std::size_t, std::size_t>>;

// Collects the (position, length) pairs in the order ForEachMatch reports them.
Matches All(const std::u16string& pattern, const std::u16string& subject, TRegExprOptions options = {}) {
  TRegExpr re(pattern, options);
  Matches found;
  re.ForEachMatch(subject, [&](std::size_t pos, std::size_t len) { found.emplace_back(pos, len); });
  return found;
}

TEST(TRegExprTest, MatchesAsTheRulesExpect) {
  struct Row {
    const char* name;
    std::u16string pattern;
    std::u16string subject;
    Matches expected;
  };
  // Anchors hold only at the whole subject's ends: "x\ny\nx\ny" has length 7, so ^x matches at 0
  // and y$ at 6. For x* on "ab" an empty match is reported at 0, 1 and the end, 2. A lone
  // surrogate at index 1 does not stop the search, so "bb" is found at 2. One code point above the
  // 16-bit range takes two units, so ^.$ matches with length 2.
  const Row rows[] = {
      {"every match", u"ab", u"xxabyab", {{2, 2}, {5, 2}}},
      {"dot matches line separators", u"a.b", u"a\nb", {{0, 3}}},
      {"anchors at the whole subject", u"^x|y$", u"x\ny\nx\ny", {{0, 1}, {6, 1}}},
      {"greedy", u"a.*b", u"ab ab", {{0, 5}}},
      {"case matters", u"abc", u"ABC abc", {{4, 3}}},
      {"empty matches end", u"x*", u"ab", {{0, 0}, {1, 0}, {2, 0}}},
      {"lone surrogate does not stop matching",
       u"b+",
       u"a\xD800"
       u"bb",
       {{2, 2}}},
      {"surrogate pair is one character", u"^.$", u"\U0001F600", {{0, 2}}},
      {"whitespace class", u"\\s+", u"a \t b", {{1, 3}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(All(row.pattern, row.subject), row.expected);
  }
  // Options are set by designated initializer; IgnoreCase lets "abc" match "ABC".
  EXPECT_EQ(All(u"abc", u"ABC", {.IgnoreCase = true}), (Matches{{0, 3}}));
}

TEST(TRegExprTest, GroupsAndPositions) {
  TRegExpr re(u"(a)|(b)");
  ASSERT_TRUE(re.Exec(u"xb"));
  EXPECT_EQ(re.GroupCount(), 2);
  // The match on "xb" is "b" at 1, so group 1 is unset (-1) and group 2 has length 1.
  EXPECT_EQ(re.MatchPos(), 1);
  EXPECT_EQ(re.MatchPos(1), -1);
  EXPECT_EQ(re.MatchLen(2), 1);
  // Starting at 2 leaves nothing to match, and the failed search clears the previous match
  // position.
  EXPECT_FALSE(re.Exec(u"xb", 2));
  EXPECT_EQ(re.MatchPos(), -1);
}

TEST(TRegExprTest, SyntaxErrorCarriesTheMessage) {
  try {
    TRegExpr re(u"a(b");
    ADD_FAILURE() << "compiled";
  } catch (const ERegExprError& e) {
    EXPECT_NE(std::string(e.what()).find("missing closing parenthesis"), std::string::npos) << e.what();
  }
}

// Replacement texts as find and replace hands them over, each for the first
// match of its pattern in its subject.
TEST(TRegExprTest, SubstitutesGroupReferences) {
  struct Row {
    const char* name;
    std::u16string pattern;
    std::u16string subject;
    std::u16string replacement;
    std::u16string expected;
  };
  // Substitute returns only the expanded replacement, not the subject with it inserted: "abbc"
  // with X gives "X". Braces keep "${1}0" from reading as group 10. "$$" is a literal dollar sign,
  // and an unset group expands to nothing.
  const Row rows[] = {
      {"plain text", u"b+", u"abbc", u"X", u"X"},
      {"numbered group", u"(\\w+)=(\\w+)", u" key=value ", u"$2=$1", u"value=key"},
      {"braced number before a digit", u"(a)", u"a", u"${1}0", u"a0"},
      {"named group", u"(?<word>[a-z]+)", u"12 abc", u"<${word}>", u"<abc>"},
      {"dollar sign", u"x", u"x", u"$$5", u"$5"},
      {"whole match", u"b.", u"abcd", u"[$0]", u"[bc]"},
      {"unset group is empty", u"(a)|(b)", u"b", u"[$1|$2]", u"[|b]"},
      {"empty match", u"^", u"line", u"> ", u"> "},
      {"nul stays a character", u"\\x{0}+", std::u16string(u"a\0\0b", 4), u"<$0>", std::u16string(u"<\0\0>", 4)},
      {"long result", u"a", u"a", std::u16string(300, u'y'), std::u16string(300, u'y')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TRegExpr re(row.pattern);
    ASSERT_TRUE(re.Exec(row.subject));
    EXPECT_EQ(re.Substitute(row.subject, row.replacement), row.expected);
  }
}

TEST(TRegExprTest, SubstitutionErrors) {
  TRegExpr re(u"(a)");
  // Substitute throws before any Exec, for a group number above the count (1 here), and for a
  // group name the pattern does not define.
  EXPECT_THROW(re.Substitute(u"a", u"$1"), ERegExprError);  // no match yet
  ASSERT_TRUE(re.Exec(u"a"));
  EXPECT_THROW(re.Substitute(u"a", u"$7"), ERegExprError);
  EXPECT_THROW(re.Substitute(u"a", u"${nope}"), ERegExprError);
}

// The search after a match that ended at a position does not take the empty
// match there, but still finds a later one.
TEST(TRegExprTest, NotEmptyAtStart) {
  // In "ab  " the match covers the two spaces at 2 and ends at 4; from 4 the empty match at the
  // end is refused and nothing else remains. For x* on "ab" from 1, the empty match at 1 is
  // refused and the one at 2 is taken.
  TRegExpr re(u"[ \\t]*$");
  ASSERT_TRUE(re.Exec(u"ab  "));
  EXPECT_EQ(re.MatchPos(), 2);
  EXPECT_EQ(re.MatchLen(), 2);
  EXPECT_FALSE(re.ExecNotEmptyAtStart(u"ab  ", 4));
  TRegExpr star(u"x*");
  ASSERT_TRUE(star.ExecNotEmptyAtStart(u"ab", 1));
  EXPECT_EQ(star.MatchPos(), 2);
  EXPECT_EQ(star.MatchLen(), 0);
}

}  // namespace
}  // namespace xr
