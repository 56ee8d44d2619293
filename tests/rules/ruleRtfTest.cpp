/*
 * Checks StripRichText, which turns a rich-text document into plain lines ending in CR LF, and
 * IsRichTextStart, which recognises such a document by its first bytes. Each case runs a byte
 * string through Strip and compares the bytes written out. The table covers skipped destinations,
 * escapes, \bin payloads, truncated input and text outside the outermost group. The other tests
 * cover wrapping at maxLineLength and nesting very deep.
 */
#include "rules/ruleRtf.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/xrStream.h"

namespace xr {
namespace {

// Runs the document through two memory streams and returns everything written as one string; the
// default limit of 4096 keeps the table's short lines from wrapping.
std::string Strip(const std::string& document, int maxLineLength = 4096) {
  TMemoryStream input(document.data(), document.size());
  TMemoryStream output;
  StripRichText(input, output, maxLineLength);
  return {output.Bytes().begin(), output.Bytes().end()};
}

TEST(RichText, Stripping) {
  const struct {
    const char* name;
    std::string document;
    std::string text;
  } rows[] = {
      {"tables and pictures are dropped",
       "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
       "{\\pict\\wmetafile8 0123abcd}Hello\\par World}",
       "Hello\r\nWorld\r\n"},
      {"escaped characters", "{\\rtf1 a\\{b\\}c\\\\d}", "a{b}c\\d\r\n"},
      {"bin skips its bytes", "{\\rtf1 x\\bin10 0123456789y}", "xy\r\n"},
      {"bin skips braces too", "{\\rtf1 x\\bin4 {}}}y}", "xy\r\n"},
      {"hex characters", "{\\rtf1 caf\\'e9 \\'41}", "caf\xE9 A\r\n"},
      {"one hex digit before the end", "{\\rtf1 a\\'4", "a\x04\r\n"},
      {"tab and quotes", "{\\rtf1 a\\tab b \\ldblquote c\\rdblquote}", "a\tb \"c\"\r\n"},
      {"starred destination", "{\\rtf1 a{\\*\\generator Riched20 10.0;}b}", "ab\r\n"},
      {"skipped group drops its line ends", "{\\rtf1 {\\header top\\par line}body}", "body\r\n"},
      {"skip ends with its group", "{\\rtf1 {\\info{\\title T}{\\author A}}after}", "after\r\n"},
      {"parameters and delimiting blank", "{\\rtf1 \\fi-360\\li720 text\\b0  x}", "text x\r\n"},
      {"a hyphen that is no parameter", "{\\rtf1 \\b-x}", "-x\r\n"},
      {"other controls give nothing", "{\\rtf1 a\\~b\\_c\\u233\\'e9}", "abc\xE9\r\n"},
      {"document line breaks are ignored", "{\\rtf1 one\r\ntwo\ntwo}", "onetwotwo\r\n"},
      {"escaped line breaks end lines", "{\\rtf1 a\\\r\nb\\\nc}", "a\r\nb\r\nc\r\n"},
      {"text outside groups is copied", "{\\rtf1 a}\r\nafter\\par", "a\r\nafter\\par"},
      {"unbalanced closing braces", "{\\rtf1 a}}}b", "ab"},
      {"unclosed groups", "{\\rtf1 {\\b bold", "bold\r\n"},
      {"bin beyond the end", "{\\rtf1 a\\bin999 xyz", "a\r\n"},
      {"backslash at the end", "{\\rtf1 a\\", "a\r\n"},
      {"control word at the end", "{\\rtf1 a\\pa", "a\r\n"},
      {"huge parameter", "{\\rtf1 a\\bin99999999999999999999 b}", "a\r\n"},
      {"negative bin", "{\\rtf1 a\\bin-5 b}", "ab\r\n"},
      {"empty", "", ""},
  };
  // SCOPED_TRACE names the failing row, since every row is checked by the same EXPECT_EQ.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Strip(row.document), row.text);
  }
}

TEST(RichText, LongLinesWrapAfterABreakCharacter) {
  // When a line grows past the limit of 10, the line end goes after the last blank, hyphen or tab
  // in it and the rest starts the next line: "aaaa-bbbbbbbb" breaks after the hyphen and leaves
  // the 8 b's on their own line.
  EXPECT_EQ(Strip("{\\rtf1 aaaa bbbb cccc-dddd eeee}", 10), "aaaa bbbb \r\ncccc-dddd \r\neeee\r\n");
  EXPECT_EQ(Strip("{\\rtf1 aaaa-bbbbbbbb}", 10), "aaaa-\r\nbbbbbbbb\r\n");
  EXPECT_EQ(Strip("{\\rtf1 aaaa\\tab bbbbbbbbbbbb}", 10), "aaaa\t\r\nbbbbbbbbbbbb\r\n");
  // Nowhere to break: written on without a line end.
  EXPECT_EQ(Strip("{\\rtf1 abcdefghijklmnop}", 10), "abcdefghijklmnop\r\n");
  // A limit of 0 wraps nothing, so 5000 characters come out on one line.
  EXPECT_EQ(Strip("{\\rtf1 " + std::string(5000, 'x') + "}", 0), std::string(5000, 'x') + "\r\n");
}

TEST(RichText, DeepNestingCostsNoMemory) {
  // A million nested groups must still give x then y. The starred case checks that skipping its
  // destination lasts through 100000 inner groups and ends only with its own group.
  const std::string deep = "{\\rtf1 " + std::string(1000000, '{') + "x" + std::string(1000000, '}') + "y}";
  EXPECT_EQ(Strip(deep), "xy\r\n");
  const std::string skipped = "{\\rtf1 {\\*" + std::string(100000, '{') + "x" + std::string(100000, '}') + "}y}";
  EXPECT_EQ(Strip(skipped), "y\r\n");
}

TEST(RichText, RecognisedByItsStart) {
  // From the cases, the match ignores letter case on the word, needs the whole brace-backslash-rtf
  // prefix, and allows nothing before the brace.
  const auto is = [](std::string_view bytes) {
    return IsRichTextStart(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  };
  EXPECT_TRUE(is("{\\rtf1"));
  EXPECT_TRUE(is("{\\RTF"));
  EXPECT_FALSE(is("{\\rt"));
  EXPECT_FALSE(is(" {\\rtf"));
  EXPECT_FALSE(is("{rtf1 "));
}

}  // namespace
}  // namespace xr
