/*
 * Tests the code page list, charset naming, locale rules and the conversions between UTF-16 text
 * and code page bytes. The list tests check six fixed entries followed by convertible pages sorted
 * by text. The conversion tests run fixed samples both ways and check how unrepresentable and
 * undecodable input is handled. They also check that a decoder fed input in two pieces gives the
 * same units as one fed it all at once, and for most pages the same character offsets.
 */
#include "text/textCodePages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "text/textConvert.h"

namespace xr {
namespace {

// Searches only past the six fixed entries, so a hit is a listed convertible page. Returns null
// when the page is not there.
const TCodePageItem* FindItem(int codePage) {
  const auto& list = CodePageList();
  const auto it =
      std::find_if(list.begin() + 6, list.end(), [&](const TCodePageItem& item) { return item.CodePage == codePage; });
  return it == list.end() ? nullptr : &*it;
}

TEST(CodePageListTest, FixedEntriesThenConvertiblePagesByText) {
  const auto& list = CodePageList();
  ASSERT_GT(list.size(), 100u);
  // The sixth fixed entry has text " " and page 0, so FindItem and the loops below start at index
  // 6.
  const TCodePageItem fixed[] = {{"ANSI", 0},      {"DOS/OEM", 1}, {"Unicode", 1200}, {"Unicode (Big Endian)", 1201},
                                 {"UTF-8", 65001}, {" ", 0}};
  for (std::size_t i = 0; i < std::size(fixed); ++i) {
    EXPECT_EQ(list[i].Text, fixed[i].Text);
    EXPECT_EQ(list[i].CodePage, fixed[i].CodePage);
  }
  // Entries after the fixed ones are sorted by their text, compared as strings.
  EXPECT_TRUE(std::is_sorted(list.begin() + 6, list.end(),
                             [](const TCodePageItem& a, const TCodePageItem& b) { return a.Text < b.Text; }));

  ASSERT_NE(FindItem(1252), nullptr);
  // The text is the page number padded to five digits, then two spaces, then the name in
  // parentheses.
  EXPECT_EQ(FindItem(1252)->Text, "01252  (ANSI Latin I)");
  EXPECT_EQ(FindItem(437)->Text, "00437  (OEM United States)");
  EXPECT_NE(FindItem(932), nullptr);
  EXPECT_NE(FindItem(54936), nullptr);
  // Johab has no converter; the Unicode forms are not listed twice.
  for (const int absent : {1361, 1200, 1201, 65001}) EXPECT_EQ(FindItem(absent), nullptr) << absent;

  // Everything offered can be used, and each number appears once.
  std::set<int> seen;
  for (auto it = list.begin() + 6; it != list.end(); ++it) {
    EXPECT_TRUE(IsValidCodePage(it->CodePage)) << it->Text;
    EXPECT_TRUE(seen.insert(it->CodePage).second) << it->Text;
  }
}

TEST(CodePagesTest, CharsetNamesAndValidity) {
  struct Row {
    int codePage;
    const char* charset;
    bool valid;
  };
  // An unknown or negative page has an empty charset name. A page with a name can still be
  // invalid, as 1361 and 709 show.
  const Row rows[] = {
      {1252, "windows-1252", true}, {932, "Shift_JIS", true}, {65001, "UTF-8", true},
      {1200, "UTF-16LE", true},     {437, "IBM437", true},    {1361, "x-johab", false},
      {709, "x-cp709", false},      {99999, "", false},       {-5, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.codePage);
    EXPECT_EQ(CharsetName(row.codePage), row.charset);
    EXPECT_EQ(IsValidCodePage(row.codePage), row.valid);
  }
  // The pseudo-pages cpAnsi and cpOem are accepted, and cpOem names the same charset as the page
  // OemCodePage returns.
  EXPECT_TRUE(IsValidCodePage(cpAnsi));
  EXPECT_TRUE(IsValidCodePage(cpOem));
  EXPECT_EQ(CharsetName(cpOem), CharsetName(OemCodePage()));
  EXPECT_FALSE(CharsetName(cpAnsi).empty());
}

TEST(CodePagesTest, LocaleRules) {
  struct OemRow {
    const char* locale;
    int codePage;
  };
  // Empty, C, POSIX and unrecognised locales give 437, and the territory counts: en_US gives 437
  // but en_GB gives 850.
  const OemRow oem[] = {
      {"", 437},
      {"C", 437},
      {"POSIX", 437},
      {"en_US.UTF-8", 437},
      {"en_GB.UTF-8", 850},
      {"de_DE@euro", 850},
      {"pl_PL.UTF-8", 852},
      {"ru_RU.KOI8-R", 866},
      {"el_GR", 737},
      {"ja_JP.eucJP", 932},
      {"zh_CN.GB18030", 936},
      {"zh_TW.UTF-8", 950},
      {"ko_KR", 949},
      {"xx_YY", 437},
  };
  for (const OemRow& row : oem) EXPECT_EQ(OemCodePageForLocale(row.locale), row.codePage) << row.locale;

  // An ASCII-only or empty codeset is taken as UTF-8; other codesets pass through unchanged.
  EXPECT_EQ(AnsiCharsetForCodeset("ANSI_X3.4-1968"), "UTF-8");
  EXPECT_EQ(AnsiCharsetForCodeset(""), "UTF-8");
  EXPECT_EQ(AnsiCharsetForCodeset("ISO-8859-1"), "ISO-8859-1");

  EXPECT_EQ(CodePageOfCharset("UTF-8"), 65001);
  EXPECT_EQ(CodePageOfCharset("ISO-8859-1"), 28591);
  EXPECT_EQ(CodePageOfCharset("CP1252"), 1252);
  EXPECT_EQ(CodePageOfCharset("KOI8-R"), 20866);
  EXPECT_EQ(CodePageOfCharset("ISO-8859-13"), 0);  // convertible, but not in the table
  EXPECT_EQ(CodePageOfCharset("no-such-charset"), 0);

  // The two pseudo-pages resolve to the current OEM and ANSI pages, and a real page number passes
  // unchanged.
  EXPECT_EQ(ResolveCodePage(cpOem), OemCodePage());
  EXPECT_EQ(ResolveCodePage(cpAnsi), AnsiCodePage());
  EXPECT_EQ(ResolveCodePage(1252), 1252);
}

TEST(ConvertTest, RoundTripsThroughCodePages) {
  struct Row {
    int codePage;
    std::u16string text;
    std::string bytes;
  };
  // Each row must encode to exactly these bytes and decode back to exactly this text.
  const Row rows[] = {
      {1252, u"Gr\u00fc\u00dfe \u20ac",
       "Gr\xFC\xDF"
       "e \x80"},
      {1252, u"\u0081\u008d", "\x81\x8D"},  // undefined in the standard, mapped as controls
      {437, u"Gr\u00fc\u00dfe \u2591",
       "Gr\x81\xE1"
       "e \xB0"},
      // The DOS control codes stay themselves (ICU's IBM table swaps them).
      {437, u"\x1A\x1C\x7F", "\x1A\x1C\x7F"},
      {932, u"\u65e5\u672c\uff71", "\x93\xFA\x96\x7B\xB1"},
      {932, u"\x1A\x7F", "\x1A\x7F"},
      {54936, u"\U0001F600", "\x94\x39\xFC\x36"},
      {1200, u"A\u20ac\U0001F600", std::string("A\0\xAC\x20\x3D\xD8\x00\xDE", 8)},
      {1201, u"A\u20ac\U0001F600", std::string("\0A\x20\xAC\xD8\x3D\xDE\x00", 8)},
      {65001, u"A\u20ac\U0001F600", "A\xE2\x82\xAC\xF0\x9F\x98\x80"},
      // Runs of ASCII between the others, and an undecodable byte.
      {65001, u"ab\u00e9cd\u20ac\U0001F600xyz\xDC80!",
       "ab\xC3\xA9"
       "cd\xE2\x82\xAC\xF0\x9F\x98\x80xyz\x80!"},
      {20866, u"\u041f\u0440\u0438", "\xF0\xD2\xC9"},
      {37, u"AZ\n", "\xC1\xE9\x25"},
      {50220, u"a\u65e5b", "a\x1B$BF|\x1B(Bb"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.codePage);
    EXPECT_EQ(ToCodePage(row.text, row.codePage), row.bytes);
    EXPECT_EQ(FromCodePage(row.bytes, row.codePage), row.text);
  }
  // An encoder appends to what its output holds.
  std::string out = "x\xC3";
  // The lone "\xC3" already in out is left as it is, and the new bytes follow it.
  CreateTextEncoder(65001)->Encode(u"\u00e9 ok", out);
  EXPECT_EQ(out, "x\xC3\xC3\xA9 ok");
}

TEST(ConvertTest, UnrepresentableAndUndecodable) {
  EXPECT_EQ(ToCodePage(u"caf\u00e9 \u65e5", 20127), "caf? ?");
  EXPECT_EQ(ToCodePage(u"a\xD800z", 1252), "a?z");  // a lone surrogate
  // UTF-8 writes a three-byte sequence for the lone surrogate, where 1252 wrote "?".
  EXPECT_EQ(ToCodePage(u"a\xD800z", 65001), "a\xEF\xBF\xBDz");
  EXPECT_EQ(FromCodePage("a\x82", 932), u"a\xDC82");  // lead byte without its trail
  // Each undecodable byte b comes back as the unit 0xDC00 + b, so 0xE2 and 0x82 become 0xDCE2 and
  // 0xDC82.
  EXPECT_EQ(FromCodePage("a\xE2\x82", 65001), u"a\xDCE2\xDC82");
  // The three bytes hold one whole UTF-16LE unit, and the odd final byte gives nothing.
  EXPECT_EQ(FromCodePage(std::string("A\0B", 3), 1200), u"A");
}

TEST(ConvertTest, EmptyTextAndUnknownCodePages) {
  EXPECT_EQ(ToCodePage(u"", 1252), "");
  EXPECT_EQ(FromCodePage("", 932), u"");
  const std::u16string text = u"Gr\u00fc\u00dfe";
  // ToCodePage and FromCodePage fall back to ANSI for a page they cannot convert, while the
  // factories throw ECodePageError instead.
  EXPECT_EQ(ToCodePage(text, 99999), ToCodePage(text, cpAnsi));
  EXPECT_EQ(ToCodePage(text, 1361), ToCodePage(text, cpAnsi));
  EXPECT_EQ(FromCodePage(ToCodePage(text, cpAnsi), 99999), text);
  EXPECT_THROW(CreateTextDecoder(99999), ECodePageError);
  EXPECT_THROW(CreateTextEncoder(1361), ECodePageError);
}

// Whatever the cut between two pieces, a decoder gives what it gives for the
// whole input at once, and says where each character began.
TEST(ConvertTest, PiecewiseDecodingMatchesWholeDecoding) {
  struct Row {
    int codePage;
    std::string bytes;
  };
  const Row rows[] = {
      {65001,
       "a\xC3\xA9\xF0\x9F\x98\x80\xE2\x82"
       "b\x80\xE2\x82\xAC"},
      {932,
       "a\x93\xFA\x96\x7B\xB1\x82"
       "b"},
      {54936,
       "a\x94\x39\xFC\x36\xB0\xA1"
       "b"},
      {50220, "a\x1B$BF|K\\\x1B(Bb"},
      {1201, std::string("\0a\xD8\x3D\xDE\x00\0b\0", 9)},
      {65000, "a+ZeVnLA-b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.codePage);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(row.bytes.data());
    std::vector<char16_t> whole;
    std::vector<std::int32_t> wholeOffsets;
    // Passing true marks the end of input, so nothing is held back for a later call.
    CreateTextDecoder(row.codePage)->Decode(bytes, row.bytes.size(), true, whole, &wholeOffsets);
    ASSERT_TRUE(std::is_sorted(wholeOffsets.begin(), wholeOffsets.end()));
    // For a whole decode, offsets are byte positions where each character begins: nondecreasing
    // and never negative.
    ASSERT_TRUE(wholeOffsets.empty() || wholeOffsets.front() >= 0);
    for (std::size_t cut = 1; cut < row.bytes.size(); ++cut) {
      SCOPED_TRACE(cut);
      auto decoder = CreateTextDecoder(row.codePage);
      std::vector<char16_t> units;
      std::vector<std::int32_t> offsets;
      // Passing false says more input follows, so an incomplete sequence at the cut may be held.
      // Pending reports how many bytes are held.
      decoder->Decode(bytes, cut, false, units, &offsets);
      const std::size_t firstOfSecond = units.size();
      const std::size_t held = decoder->Pending();
      decoder->Decode(bytes + cut, row.bytes.size() - cut, true, units, &offsets);
      EXPECT_EQ(units, whole);
      // Offsets of the second piece count from its start; -1 - k marks
      // what begins at the k-th byte held over the cut.
      for (std::size_t k = firstOfSecond; k < offsets.size(); ++k) {
        // Example with cut 5 and 2 bytes held: offset -1 maps to 5 - 2 - 1 + 1 = 3, the first held
        // byte. Offset 0 maps to 5.
        offsets[k] = offsets[k] < 0 ? static_cast<std::int32_t>(cut - held) - 1 - offsets[k]
                                    : offsets[k] + static_cast<std::int32_t>(cut);
      }
      // For 50220 and 65000 only the decoded units are compared, not the offsets.
      if (row.codePage != 50220 && row.codePage != 65000) {
        EXPECT_EQ(offsets, wholeOffsets);
      }
    }
  }
}

}  // namespace
}  // namespace xr
