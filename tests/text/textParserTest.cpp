#include "text/textParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/xrStream.h"
#include "text/textCodePages.h"
#include "text/textConvert.h"

namespace xr {
namespace {

constexpr std::size_t kBuffer = TStreamParser::BufferSize;

struct TLine {
  std::u16string Text;
  TLineEnd End = leNone;
  bool operator==(const TLine&) const = default;
};

void PrintTo(const TLine& line, std::ostream* os) {
  *os << '"';
  for (const char16_t c : line.Text) {
    if (c >= 0x20 && c < 0x7F) {
      *os << static_cast<char>(c);
    } else {
      *os << "\\u" << std::hex << static_cast<int>(c) << std::dec;
    }
  }
  *os << "\"/" << static_cast<int>(line.End);
}

std::unique_ptr<TStreamParser> Parser(const std::string& bytes, int codePage) {
  return CreateStreamParser(std::make_unique<TMemoryStream>(bytes.data(), bytes.size()), codePage);
}

std::vector<TLine> ReadAll(TStreamParser& parser, int maxCount = 8192, std::size_t limit = SIZE_MAX) {
  std::vector<TLine> lines;
  TLine line;
  while (lines.size() < limit && parser.ReadLine(line.Text, maxCount, line.End)) lines.push_back(line);
  return lines;
}

// The decoders every line-end and cutting case runs through: their
// buffers differ (units or bytes) and so do their ways of decoding.
const int kCodePages[] = {cpUtf8, 1252, 932, cpUtf16LE, cpUtf16BE};

TEST(StreamParserTest, LineEndKinds) {
  struct Row {
    const char16_t* input;
    std::vector<TLine> lines;
  };
  const Row rows[] = {
      {u"", {}},
      {u"a", {{u"a", leNone}}},
      {u"a\n", {{u"a", leLF}}},
      {u"a\r\nb\nc\rd\r\r\ne", {{u"a", leCRLF}, {u"b", leLF}, {u"c", leCR}, {u"d", leCRCRLF}, {u"e", leNone}}},
      {u"x\r\ry", {{u"x", leCR}, {u"", leCR}, {u"y", leNone}}},
      {u"x\r\r", {{u"x", leCR}, {u"", leCR}}},
      {u"\r", {{u"", leCR}}},
      {u"\n\n", {{u"", leLF}, {u"", leLF}}},
      {u"a\r\r\r\nb", {{u"a", leCR}, {u"", leCRCRLF}, {u"b", leNone}}},
      {u"a\n\r\nb", {{u"a", leLF}, {u"", leCRLF}, {u"b", leNone}}},
      {u"\u00e9\u65e5\r\n", {{u"\u00e9\u65e5", leCRLF}}},
  };
  for (const int codePage : kCodePages) {
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << "code page " << codePage << ", input " << row.lines.size() << " lines");
      const std::string bytes = ToCodePage(row.input, codePage);
      if (FromCodePage(bytes, codePage) != row.input) continue;  // not representable in this page
      auto parser = Parser(bytes, codePage);
      EXPECT_EQ(ReadAll(*parser), row.lines);
      EXPECT_TRUE(parser->AtEnd());
      EXPECT_FALSE(parser->Malformed());
    }
  }
}

TEST(StreamParserTest, LongLinesAreCut) {
  struct Row {
    const char16_t* input;
    int max;
    std::vector<TLine> lines;
  };
  const Row rows[] = {
      {u"abcdefg\n", 3, {{u"abc", leNone}, {u"def", leNone}, {u"g", leLF}}},
      // Exactly the maximum: the line end comes with an empty line.
      {u"abc\r\nd", 3, {{u"abc", leNone}, {u"", leCRLF}, {u"d", leNone}}},
      {u"abc\r\nd", 4, {{u"abc", leCRLF}, {u"d", leNone}}},
      // A surrogate pair is not split by the cut...
      {u"ab\U0001F600c", 3, {{u"ab", leNone}, {u"\U0001F600c", leNone}}},
      // ...unless a single unit is all that is wanted.
      {u"\U0001F600", 1, {{u"\xD83D", leNone}, {u"\xDE00", leNone}}},
  };
  for (const int codePage : std::initializer_list<int>{cpUtf8, cpUtf16LE, 932}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << "code page " << codePage << ", max " << row.max);
      const std::string bytes = ToCodePage(row.input, codePage);
      if (FromCodePage(bytes, codePage) != row.input) continue;  // not representable in this page
      auto parser = Parser(bytes, codePage);
      EXPECT_EQ(ReadAll(*parser, row.max), row.lines);
    }
  }
}

// Line ends and characters that straddle the edge between two buffers come
// out whole. filler units of "x" are put first so that the tail starts at
// unit (or byte) kBuffer - split.
TEST(StreamParserTest, BufferEdges) {
  struct Row {
    const char* name;
    int codePage;
    std::size_t split;         // units or bytes of the tail in the first buffer
    std::string tail;          // encoded
    std::vector<TLine> lines;  // after the filler line's text
  };
  const std::u16string x = u"x";
  const Row rows[] = {
      {"CR LF", 1252, 1, "\r\nz", {{u"", leCRLF}, {u"z", leNone}}},
      {"CR CR LF, edge after the first CR", 1252, 1, "\r\r\nz", {{u"", leCRCRLF}, {u"z", leNone}}},
      {"CR CR LF, edge after the second CR", 1252, 2, "\r\r\nz", {{u"", leCRCRLF}, {u"z", leNone}}},
      {"CR CR then text", 1252, 2, "\r\rz", {{u"", leCR}, {u"", leCR}, {u"z", leNone}}},
      {"CR then text", 1252, 1, "\rz", {{u"", leCR}, {u"z", leNone}}},
      {"UTF-16 CR LF", cpUtf16LE, 1, std::string("\r\0\n\0z\0", 6), {{u"", leCRLF}, {u"z", leNone}}},
      {"UTF-16 CR CR LF", cpUtf16BE, 2, std::string("\0\r\0\r\0\n\0z", 8), {{u"", leCRCRLF}, {u"z", leNone}}},
      {"UTF-16 surrogate pair", cpUtf16LE, 1, std::string("\x3D\xD8\x00\xDE", 4), {{u"\U0001F600", leNone}}},
      {"UTF-8 CR LF", cpUtf8, 1, "\r\nz", {{u"", leCRLF}, {u"z", leNone}}},
      {"UTF-8 three bytes, 1 + 2", cpUtf8, 1, "\xE2\x82\xAC", {{u"\u20ac", leNone}}},
      {"UTF-8 three bytes, 2 + 1", cpUtf8, 2, "\xE2\x82\xAC", {{u"\u20ac", leNone}}},
      {"UTF-8 four bytes, 1 + 3", cpUtf8, 1, "\xF0\x9F\x98\x80", {{u"\U0001F600", leNone}}},
      {"UTF-8 four bytes, 3 + 1", cpUtf8, 3, "\xF0\x9F\x98\x80", {{u"\U0001F600", leNone}}},
      {"Shift-JIS lead byte last", 932, 1, "\x93\xFA\r\n", {{u"\u65e5", leCRLF}}},
      {"GB18030 four bytes, 2 + 2", 54936, 2, "\x94\x39\xFC\x36", {{u"\U0001F600", leNone}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string filler = ToCodePage(std::u16string(kBuffer - row.split, u'x'), row.codePage);
    auto parser = Parser(filler + row.tail, row.codePage);
    std::vector<TLine> expected = row.lines;
    expected.front().Text = std::u16string(kBuffer - row.split, u'x') + expected.front().Text;
    EXPECT_EQ(ReadAll(*parser, 3 * kBuffer), expected);
    EXPECT_FALSE(parser->Malformed());
  }
}

TEST(StreamParserTest, MalformedInput) {
  struct Row {
    const char* name;
    int codePage;
    std::string bytes;
    std::vector<TLine> lines;
    bool malformed;
  };
  const Row rows[] = {
      {"clean UTF-8", cpUtf8, "a\xC3\xA9\n", {{u"a\u00e9", leLF}}, false},
      {"UTF-8 ends inside a character", cpUtf8, "a\nb\xE2\x82", {{u"a", leLF}, {u"b\xDCE2\xDC82", leNone}}, true},
      {"UTF-8 bad byte",
       cpUtf8,
       "a\xFF"
       "b\n",
       {{u"a\xDCFF"
         u"b",
         leLF}},
       true},
      {"UTF-8 overlong line feed",
       cpUtf8,
       "a\xC0\x8A"
       "b",
       {{u"a\xDCC0\xDC8A"
         u"b",
         leNone}},
       true},
      {"Shift-JIS ends after a lead byte", 932, "a\x93", {{u"a\xDC93", leNone}}, true},
      {"UTF-16 of odd length loses its last byte", cpUtf16LE, std::string("A\0B", 3), {{u"A", leNone}}, true},
      {"undefined byte of 1252", 1252, "a\x81", {{u"a\u0081", leNone}}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto parser = Parser(row.bytes, row.codePage);
    EXPECT_EQ(ReadAll(*parser), row.lines);
    EXPECT_EQ(parser->Malformed(), row.malformed);
  }
}

// Undecodable bytes across many buffers, cut anywhere by short maximums:
// the lines hold every byte (their text writes the file again), and a
// position taken between any two lines, between two escaped bytes of one bad
// sequence included, reads the same lines again.
TEST(StreamParserTest, UndecodableBytesKeepTheirPlaces) {
  struct Row {
    int codePage;
    std::string piece;
    std::vector<std::string> edges;  // bad sequences to cut by the buffers' edges, all but the last byte before
  };
  const Row rows[] = {
      {cpUtf8, "ab\xE2\x82\n\xF0\x9F\x98x\xFF\r\n\xC3\xA9\xED\xA0\x80", {"\xF0\x9F\x98z", "\xF0\x9Fz", "\xE2\x82\n"}},
      {932, "a\x82\n\x93\xFA\x80x\xA0\xFD\r\n\x93", {"\x82\n", "\x93z", "\x80\xFD"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.codePage);
    std::string bytes;
    for (const std::string& edge : row.edges) {
      const std::size_t at = (bytes.size() / kBuffer + 1) * kBuffer - (edge.size() - 1);
      for (std::size_t i = 0; bytes.size() < at; ++i) bytes += row.piece.substr(0, 1 + i % row.piece.size());
      bytes.resize(at, 'x');
      bytes += edge;
    }
    for (const int max : {1, 2, 3, 7, 8192}) {
      SCOPED_TRACE(max);
      auto parser = Parser(bytes, row.codePage);
      std::vector<TParserPosition> positions;
      std::vector<TLine> lines;
      TLine line;
      for (;;) {
        positions.push_back(parser->GetPosition());
        if (!parser->ReadLine(line.Text, max, line.End)) break;
        lines.push_back(line);
      }
      EXPECT_TRUE(parser->Malformed());
      auto encoder = CreateTextEncoder(row.codePage);
      std::string written;
      std::vector<std::size_t> starts;
      static const char16_t* const kEnds[] = {u"", u"\r\n", u"\n", u"\r", u"\r\r\n"};
      for (const TLine& each : lines) {
        starts.push_back(written.size());
        encoder->Encode(each.Text + kEnds[each.End], written);
      }
      ASSERT_EQ(written, bytes);
      // Every line that begins near a buffer's edge, where bad sequences are
      // held over, and a sample of the others.
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t fromEdge = (starts[i] + 8) % kBuffer;
        if (fromEdge > 16 && i % 101 != 0) continue;
        parser->SetPosition(positions[i]);
        const std::vector<TLine> again = ReadAll(*parser, max, 2);
        const std::vector<TLine> expected(lines.begin() + static_cast<std::ptrdiff_t>(i),
                                          lines.begin() + static_cast<std::ptrdiff_t>(std::min(i + 2, lines.size())));
        ASSERT_EQ(again, expected) << "line " << i;
      }
    }
  }
}

// A text that crosses many buffers, with every kind of line end, empty lines,
// long lines, characters of several lengths and (in ISO 2022) lines that
// begin in a shifted state.
std::u16string Sample() {
  const char16_t* const pieces[] = {u"plain", u"\u00e9t\u00e9", u"\u65e5\u672c\u8a9e", u"", u"mixed \u65e5 and a"};
  const char16_t* const ends[] = {u"\r\n", u"\n", u"\r", u"\r\r\n"};
  std::u16string text;
  for (int i = 0; i < 8000; ++i) {
    text += pieces[i % 5];
    if (i % 7 == 0) text += std::u16string(static_cast<std::size_t>(i % 50), u'w');
    if (i % 11 == 0) text += u"\u65e5";
    text += ends[i % 4];
  }
  return text;
}

TEST(StreamParserTest, PositionsReadTheSameLinesAgain) {
  const std::u16string sample = Sample();
  for (const int codePage : std::initializer_list<int>{cpUtf8, 932, cpUtf16LE, cpUtf16BE, 54936, 50220}) {
    SCOPED_TRACE(codePage);
    const std::string bytes = ToCodePage(sample, codePage);
    ASSERT_GT(bytes.size(), 3 * kBuffer);
    for (const int max : {8192, 7}) {
      SCOPED_TRACE(max);
      auto parser = Parser(bytes, codePage);
      std::vector<TParserPosition> positions;
      std::vector<TLine> lines;
      TLine line;
      for (;;) {
        positions.push_back(parser->GetPosition());
        if (!parser->ReadLine(line.Text, max, line.End)) break;
        lines.push_back(line);
      }
      ASSERT_GE(lines.size(), 8000u);
      EXPECT_FALSE(parser->Malformed());
      for (std::size_t i = 0; i < lines.size(); i += 37) {
        parser->SetPosition(positions[i]);
        const std::vector<TLine> again = ReadAll(*parser, max, 3);
        const std::vector<TLine> expected(lines.begin() + static_cast<std::ptrdiff_t>(i),
                                          lines.begin() + static_cast<std::ptrdiff_t>(std::min(i + 3, lines.size())));
        ASSERT_EQ(again, expected) << "line " << i;
      }
      // Back to the end: nothing more.
      parser->SetPosition(positions.back());
      TLine rest;
      EXPECT_FALSE(parser->ReadLine(rest.Text, max, rest.End));
      EXPECT_TRUE(parser->AtEnd());
    }
  }
}

TEST(StreamParserTest, StartsWhereTheStreamIs) {
  // A rule set skips a byte-order mark before handing the stream over.
  const std::string bytes = "\xEF\xBB\xBFone\ntwo\n";
  auto stream = std::make_unique<TMemoryStream>(bytes.data(), bytes.size());
  stream->SetPosition(3);
  TMBCSStreamParser parser(std::move(stream), cpUtf8);
  const TParserPosition start = parser.GetPosition();
  EXPECT_EQ(ReadAll(parser), (std::vector<TLine>{{u"one", leLF}, {u"two", leLF}}));
  parser.SetPosition(start);
  EXPECT_EQ(ReadAll(parser, 8192, 1), (std::vector<TLine>{{u"one", leLF}}));
}

TEST(StreamParserTest, ChoosesTheDecoderByCodePage) {
  auto le = Parser("a\0", cpUtf16LE);
  ASSERT_NE(dynamic_cast<TWideStreamParser*>(le.get()), nullptr);
  EXPECT_FALSE(dynamic_cast<TWideStreamParser&>(*le).BigEndian());
  auto be = Parser("\0a", cpUtf16BE);
  EXPECT_TRUE(dynamic_cast<TWideStreamParser&>(*be).BigEndian());
  auto other = Parser("a", 1252);
  ASSERT_NE(dynamic_cast<TMBCSStreamParser*>(other.get()), nullptr);
  EXPECT_EQ(dynamic_cast<TMBCSStreamParser&>(*other).CodePage(), 1252);
  EXPECT_THROW(Parser("a", 1361), ECodePageError);
}

TEST(StreamParserTest, LineEndsAreFoundAfterDecoding) {
  // Where CR and LF are not the bytes 0D and 0A, the decoded text decides.
  struct Row {
    const char* name;
    int codePage;
    std::string bytes;
  };
  const Row rows[] = {
      {"EBCDIC", 37, "\xC1\x25\xC2\x0D\x25"},
      {"UTF-32", 12000, std::string("A\0\0\0\n\0\0\0B\0\0\0\r\0\0\0\n\0\0\0", 20)},
      {"ANSI", cpAnsi, ToCodePage(u"A\nB\r\n", cpAnsi)},
      {"DOS/OEM", cpOem, ToCodePage(u"A\nB\r\n", cpOem)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto parser = Parser(row.bytes, row.codePage);
    EXPECT_EQ(ReadAll(*parser), (std::vector<TLine>{{u"A", leLF}, {u"B", leCRLF}}));
  }
}

}  // namespace
}  // namespace xr
