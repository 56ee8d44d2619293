#include "platform/xrRegExpr.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace xr {
namespace {

using Matches = std::vector<std::pair<std::size_t, std::size_t>>;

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
  EXPECT_EQ(All(u"abc", u"ABC", {.IgnoreCase = true}), (Matches{{0, 3}}));
}

TEST(TRegExprTest, GroupsAndPositions) {
  TRegExpr re(u"(a)|(b)");
  ASSERT_TRUE(re.Exec(u"xb"));
  EXPECT_EQ(re.GroupCount(), 2);
  EXPECT_EQ(re.MatchPos(), 1);
  EXPECT_EQ(re.MatchPos(1), -1);
  EXPECT_EQ(re.MatchLen(2), 1);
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

}  // namespace
}  // namespace xr
