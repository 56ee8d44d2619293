#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "text/textCodePages.h"
#include "text/textConvert.h"

namespace xr {
namespace {

bool Printable(char32_t c) {
  return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && c != 0xFFFD && !(c >= 0xD800 && c <= 0xDFFF);
}

// Decodes bytes alone, from the initial state; the one character they make,
// or 0 when they make none, several or an undecodable one.
char32_t DecodeOne(TTextDecoder& decoder, const std::string& bytes) {
  decoder.Reset();
  std::vector<char16_t> units;
  decoder.Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), true, units, nullptr);
  if (units.size() == 1) return units[0];
  if (units.size() == 2 && units[0] >= 0xD800 && units[0] <= 0xDBFF && units[1] >= 0xDC00 && units[1] <= 0xDFFF)
    return 0x10000 + ((units[0] - 0xD800) << 10) + (units[1] - 0xDC00);
  return 0;
}

std::u16string Units(char32_t c) {
  if (c < 0x10000) return std::u16string(1, static_cast<char16_t>(c));
  c -= 0x10000;
  return {static_cast<char16_t>(0xD800 + (c >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
}

// Every byte sequence of one or two bytes that decodes, on its own, to one
// printable character must encode back to the same bytes. Three kinds of
// exception come from the code pages themselves, not from the conversion:
// - where several byte sequences stand for one character, only one of them
//   can come back; the others must come back as bytes of the same character;
// - a few characters are read from a page that has no bytes of their own
//   (one-way mappings); they are written as "?" or as a near character
//   (ICU's Gurmukhi ISCII writes tippi as bindi);
// - a page with shift states writes its escape sequences around a character,
//   so only the character itself must come back.
// The first two must stay rare on any page.
TEST(CodePageRoundTripTest, EveryPrintableCharacterOfEveryOfferedCodePage) {
  std::set<int> seen;
  for (const TCodePageItem& item : CodePageList()) {
    const int codePage = item.CodePage;
    if (!seen.insert(codePage).second) continue;
    if (codePage == cpUtf8 || codePage == cpUtf16LE || codePage == cpUtf16BE || codePage == 12000 || codePage == 12001)
      continue;  // whole-Unicode forms: below
    SCOPED_TRACE(item.Text);
    auto decoder = CreateTextDecoder(codePage);
    auto encoder = CreateTextEncoder(codePage);
    const bool stateful = decoder->Stateful();
    int exact = 0;
    int aliases = 0;
    int oneWay = 0;
    const auto check = [&](const std::string& bytes) {
      const char32_t c = DecodeOne(*decoder, bytes);
      if (c == 0 || !Printable(c)) return false;
      std::string back;
      encoder->Encode(Units(c), back);
      if (back == bytes) {
        ++exact;
      } else if (DecodeOne(*decoder, back) != c) {
        ++oneWay;
      } else {
        ++(stateful ? exact : aliases);
      }
      return true;
    };
    std::vector<int> leads;
    for (int b = 0; b < 256; ++b) {
      if (!check(std::string(1, static_cast<char>(b))) && b >= 0x80) leads.push_back(b);
    }
    for (int lead : leads)
      for (int trail = 0x20; trail < 256; ++trail)
        check(std::string{static_cast<char>(lead), static_cast<char>(trail)});
    EXPECT_GE(exact, 50);
    EXPECT_LE(aliases, exact / 10) << aliases << " aliases";
    EXPECT_LE(oneWay, exact / 100 + 1) << oneWay << " one-way mappings";
  }
}

TEST(CodePageRoundTripTest, UnicodeFormsKeepEveryCharacter) {
  std::u16string all;
  for (char32_t c = 0x20; c < 0x110000; ++c)
    if (Printable(c)) all += Units(c);
  for (const int codePage : std::initializer_list<int>{cpUtf8, cpUtf16LE, cpUtf16BE, 12000, 12001}) {
    SCOPED_TRACE(codePage);
    EXPECT_EQ(FromCodePage(ToCodePage(all, codePage), codePage), all);
  }
}

// ---- bytes a code page cannot decode

std::u16string Decoded(int codePage, const std::string& bytes, bool* malformed = nullptr) {
  auto decoder = CreateTextDecoder(codePage);
  std::vector<char16_t> units;
  decoder->Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), true, units, nullptr);
  if (malformed) *malformed = decoder->Malformed();
  return {units.begin(), units.end()};
}

bool HasEscapedByte(const std::u16string& text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (IsEscapedByte(text, i)) return true;
  return false;
}

// Every offered code page, every byte value alone, after bytes that are not
// a character by themselves (lead bytes, parts of UTF-8 sequences) and at
// the end: what cannot be decoded is kept as escaped bytes, noted as
// malformed, and written back as the same bytes. Where a valid character
// next to them has several byte sequences (Shift-JIS's duplicates), only its
// text can come back, as in the test above.
//
// A page with shift states takes some bytes as shifts that give no character,
// and a byte that is undecodable only in the state they set comes back in the
// initial state; so there only bytes met in the initial state are checked,
// and what must come back is the text, since such a page chooses its own
// shifts around characters.
TEST(CodePageRoundTripTest, UndecodableBytesAreWrittenBackUnchanged) {
  // Pages whose every lead byte is tried; the others try their first and last.
  const std::set<int> everyLead = {cpUtf8, 932, 949, 54936};
  std::set<int> seen;
  for (const TCodePageItem& item : CodePageList()) {
    const int codePage = item.CodePage;
    if (!seen.insert(codePage).second || codePage == cpUtf16LE || codePage == cpUtf16BE) continue;
    SCOPED_TRACE(item.Text);
    auto encoder = CreateTextEncoder(codePage);
    const bool stateful = CreateTextDecoder(codePage)->Stateful();
    std::vector<std::string> leads;
    for (int b = 0x80; b < 256 && !stateful; ++b) {
      const std::string alone(1, static_cast<char>(b));
      if (HasEscapedByte(Decoded(codePage, alone))) leads.push_back(alone);
    }
    if (leads.size() > 2 && everyLead.count(codePage) == 0) leads = {leads.front(), leads.back()};
    std::vector<std::string> prefixes = {"", "x", "\xE2\x82", "\xF0\x9F"};
    prefixes.insert(prefixes.end(), leads.begin(), leads.end());
    int escaped = 0;
    int inexact = 0;
    for (const std::string& prefix : prefixes) {
      for (int b = stateful ? 0x80 : 0; b < 256; ++b) {
        for (const char* tail : {"", "y", "\n"}) {
          const std::string bytes = prefix + static_cast<char>(b) + tail;
          bool malformed = false;
          const std::u16string text = Decoded(codePage, bytes, &malformed);
          if (!HasEscapedByte(text) || (stateful && text.size() != bytes.size())) continue;
          ++escaped;
          SCOPED_TRACE(::testing::PrintToString(bytes));
          ASSERT_TRUE(malformed);
          std::string back;
          encoder->Encode(text, back);
          ASSERT_EQ(Decoded(codePage, back), text);
          if (!stateful && back != bytes) ++inexact;
        }
      }
    }
    EXPECT_LE(inexact, escaped / 1000) << inexact << " of " << escaped << " came back as other bytes";
    if (codePage == cpUtf8 || codePage == 932 || codePage == 20127 || codePage == 50220) {
      EXPECT_GT(escaped, 0);
    }
  }
}

}  // namespace
}  // namespace xr
