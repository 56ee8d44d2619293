/*
 * Checks that the UTF-8 and UTF-16 converters round-trip well-formed text, including characters
 * beyond the Basic Multilingual Plane, and turn ill-formed input into U+FFFD instead of failing.
 */
#include "platform/xrUtf.h"

#include <gtest/gtest.h>

namespace xr {
namespace {

TEST(XrUtfTest, RoundTripsWellFormedText) {
  const std::u16string samples[] = {u"", u"plain", u"\u00e9t\u00e9 \u20ac", u"\U0001F600 \U00010000\U0010FFFF"};
  for (const auto& text : samples) EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
  EXPECT_EQ(Utf16ToUtf8(u"\u00e9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(XrUtfTest, IllFormedInputBecomesReplacementCharacters) {
  struct Row {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  };
  // Counts differ by case: the two-byte overlong row expects two replacements, while the two-byte
  // truncated row expects only one.
  const Row rows[] = {
      {"stray continuation", "a\x80z", u"a\uFFFDz"},      {"truncated sequence", "a\xE2\x82", u"a\uFFFD"},
      {"overlong", "\xC0\xAF!", u"\uFFFD\uFFFD!"},        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"}, {"lead then ASCII", "\xE2(", u"\uFFFD("},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Utf8ToUtf16(row.utf8), row.utf16);
  }
  // The reverse direction is covered too: a lone high and a lone low surrogate each become one
  // replacement character.
  EXPECT_EQ(Utf16ToUtf8(u"a\xD800z\xDC00"), "a\xEF\xBF\xBDz\xEF\xBF\xBD");
}

}  // namespace
}  // namespace xr
