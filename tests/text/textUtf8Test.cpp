/*
 * Checks the UTF-8 decoder. Well-formed sequences become UTF-16 units, and rejected bytes are kept
 * one by one as escape units. An unfinished character at the end waits unless the input is final,
 * and each unit records the byte offset where its character starts. Decode wraps the call with
 * buffers and trims them to what was produced.
 */
#include "text/textUtf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xr {
namespace {

struct TDecoded {
  std::u16string Units;
  std::vector<std::int32_t> Offsets;
  std::size_t Consumed = 0;
  bool Malformed = false;
};

// One unit per byte is enough room, since a four-byte character gives two units and every other
// byte at most one.
TDecoded Decode(const std::string& bytes, bool final) {
  TDecoded result;
  result.Units.resize(bytes.size());
  result.Offsets.resize(bytes.size());
  std::size_t produced = 0;
  result.Consumed = DecodeUtf8(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), final,
                               result.Units.data(), result.Offsets.data(), produced, result.Malformed);
  result.Units.resize(produced);
  result.Offsets.resize(produced);
  return result;
}

TEST(DecodeUtf8Test, IllFormedInputFollowsMaximalSubparts) {
  struct Row {
    const char* name;
    std::string bytes;
    std::u16string units;
    bool malformed;
  };
  const Row rows[] = {
      {"ASCII run longer than a word", "abcdefghijklmnopq", u"abcdefghijklmnopq", false},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00e9\u20ac\U0001F600", false},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", false},
      {"stray continuation", "a\x80z", u"a\xDC80z", true},
      {"overlong two-byte", "\xC0\x80", u"\xDCC0\xDC80", true},
      {"overlong three-byte", "\xE0\x80\x80", u"\xDCE0\xDC80\xDC80", true},
      {"encoded surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80", true},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80", true},
      {"three-byte prefix then ASCII",
       "\xE2\x82"
       "A",
       u"\xDCE2\xDC82"
       "A",
       true},
      {"four-byte prefix then ASCII",
       "\xF0\x9F\x98"
       "A",
       u"\xDCF0\xDC9F\xDC98"
       "A",
       true},
      {"old five-byte form", "\xF8\x88\x80\x80\x80", u"\xDCF8\xDC88\xDC80\xDC80\xDC80", true},
      {"FE and FF", "\xFE\xFF", u"\xDCFE\xDCFF", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each rejected byte becomes 0xDC00 plus its value, so 0xC0 gives 0xDCC0. Decoding restarts at
    // the next byte, which is why a trailing 'A' survives, and with final set every byte is
    // consumed.
    const TDecoded d = Decode(row.bytes, true);
    EXPECT_EQ(d.Units, row.units);
    EXPECT_EQ(d.Malformed, row.malformed);
    EXPECT_EQ(d.Consumed, row.bytes.size());
  }
}

TEST(DecodeUtf8Test, UnfinishedCharacterWaitsUnlessFinal) {
  // Without final, the three-byte start of a four-byte character is left unconsumed and unflagged
  // so it can be passed again with more bytes.
  const TDecoded waiting = Decode("ab\xF0\x9F\x98", false);
  EXPECT_EQ(waiting.Units, u"ab");
  EXPECT_EQ(waiting.Consumed, 2u);
  EXPECT_FALSE(waiting.Malformed);

  const TDecoded final = Decode("ab\xF0\x9F\x98", true);
  EXPECT_EQ(final.Units, u"ab\xDCF0\xDC9F\xDC98");
  EXPECT_EQ(final.Consumed, 5u);
  EXPECT_TRUE(final.Malformed);

  // A bad byte is not "unfinished": it is escaped at once.
  EXPECT_EQ(Decode("ab\xC3"
                   "c",
                   false)
                .Units,
            u"ab\xDCC3"
            "c");
}

TEST(DecodeUtf8Test, OffsetsPointAtTheFirstByteOfEachCharacter) {
  // Offsets run 'a' at 0, é from byte 1, both halves of the emoji pair at 3, the stray 0x80 at 7,
  // 'z' at 8, and the unfinished E2 82 escaped at 9 and 10.
  const TDecoded d = Decode("a\xC3\xA9\xF0\x9F\x98\x80\x80z\xE2\x82", true);
  EXPECT_EQ(d.Units, u"a\u00e9\U0001F600\xDC80z\xDCE2\xDC82");
  EXPECT_EQ(d.Offsets, (std::vector<std::int32_t>{0, 1, 3, 3, 7, 8, 9, 10}));
}

}  // namespace
}  // namespace xr
