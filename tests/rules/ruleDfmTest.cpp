/*
 * Converts Delphi form files between their text and binary spellings and tests both directions.
 * Text goes to binary through FormTextToBinary and back through BinaryFormToText or
 * StreamedFormToText, which also report whether UTF-8 strings were met. A large sample holding
 * every kind of value is used to check that both directions round-trip. Fixed byte layouts,
 * foreign encodings, size limits, malformed input either way and the number formats of the dfm
 * namespace are then tested one at a time.
 */
#include "rules/ruleDfm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/xrStream.h"
#include "rules/ruleDfmFormat.h"

namespace xr {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::string_literals;

// Joins lines with CR LF, the line end of form text.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (const auto line : lines) text.append(line).append("\r\n");
  return text;
}

std::string ToText(const Bytes& binary, bool* utf8 = nullptr) {
  // The UTF-8 flag is handed back only when the caller passes somewhere to put it; callers that do
  // not care pass nothing.
  TMemoryStream stream(binary);
  bool seen = false;
  std::string text = BinaryFormToText(stream, seen);
  if (utf8 != nullptr) *utf8 = seen;
  return text;
}

// A form with a value of every kind the text can spell, in the layout the
// converter writes, so that it must come back unchanged.
std::string EveryKindOfValue() {
  // Data below holds 34 bytes, laid out as the converter wraps them: 32 on the first line and 2 on
  // the next.
  const std::string hex32 = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F";
  // Strings longer than 64 characters are cut into 64-character pieces joined with +, as Hint and
  // Long show.
  const std::string a64(64, 'a');
  const std::string c64(64, 'c');
  return Lines({
      "object Form1: TForm1",
      "  Left = 0",
      "  Top = -5",
      "  Width = 1000",
      "  Height = 100000",
      "  Tag = 10000000000",
      "  Caption = 'Don'#39't'#13#10'panic'",
      "  Color = clBtnFace",
      "  Visible = True",
      "  Enabled = False",
      "  PopupMenu = nil",
      "  Value = Null",
      "  Scale = 1.500000000000000000",
      "  Tiny = 1e-20",
      "  Huge = -INF",
      "  Ratio = 0.25s",
      "  Price = -12.34c",
      "  Whole = 5c",
      "  When = 45000.5d",
      "  Hint =",
      "    '" + a64 + "' +",
      "    'bbbb'",
      "  Long =",
      "    '" + c64 + "' +",
      "    '" + c64 + "' +",
      "    '" + c64 + "' +",
      "    '" + c64 + "' +",
      "    'cccc'",
      "  Wide = 'caf'#233' '#8364",
      "  Empty = ''",
      "  Font.Style = [fsBold, fsItalic]",
      "  Options = []",
      "  Items.Strings = (",
      "    'one'",
      "    '" + a64 + "' +",
      "    'tail'",
      "    (",
      "      1",
      "      2))",
      "  Nothing = ()",
      "  Data = {",
      "    " + hex32,
      "    2021}",
      "  NoData = {}",
      "  Columns = <",
      "    item",
      "      Width = 10",
      "    end",
      "    item [3]",
      "      Caption = 'x'",
      "    end>",
      "  NoColumns = <>",
      "  object Button1: TButton [2]",
      "    Left = 8",
      "  end",
      "  inherited Panel1: TPanel",
      "  end",
      "  inline Frame1: TFrame1",
      "    object TMenuItem",
      "    end",
      "  end",
      "end",
  });
}

TEST(FormConversion, TextToBinaryToTextIsStableAndBinaryRoundTripsExactly) {
  for (const bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "UTF-8 strings" : "UTF-16 strings");
    const std::string text = EveryKindOfValue();
    const Bytes binary = FormTextToBinary(text, utf8);
    bool seen = false;
    const std::string back = ToText(binary, &seen);
    // Text to binary to text gives the same text, which means the sample is already in the
    // converter's own layout.
    EXPECT_EQ(back, text);
    EXPECT_EQ(seen, utf8);  // only the wide string becomes UTF-8
    // Binary to text to binary gives the same bytes.
    EXPECT_EQ(FormTextToBinary(back, utf8), binary);
  }
}

TEST(FormConversion, ResourceHeaderAndValueEncodings) {
  // Small enough to spell out every expected byte: one short string and one wide string.
  const Bytes binary = FormTextToBinary(Lines({"object Form1: TMain", "  A = 'x'", "  B = 'caf'#233", "end"}), false);
  const std::string streamed =
      "TPF0\x05TMain\x05"
      "Form1"s +
      "\x01"
      "A\x06\x01x"s +  // short string
      "\x01"
      "B\x12\x04\x00\x00\x00"
      "c\0a\0f\0\xE9\0"s +  // wide string
      "\0\0"s;
  // The size of the streamed part sits at byte 11, the only place where the expected header
  // depends on the body. The class name appears upper-cased in the header.
  Bytes expected = {
      0xFF, 0x0A, 0x00, 'T', 'M', 'A', 'I', 'N', 0x00, 0x30, 0x10, static_cast<std::uint8_t>(streamed.size()), 0, 0, 0};
  expected.insert(expected.end(), streamed.begin(), streamed.end());
  EXPECT_EQ(binary, expected);

  // With UTF-8 strings, plain ASCII stays a short string and the rest is UTF-8.
  const Bytes utf8 = FormTextToBinary(Lines({"object F: T", "  A = 'x'", "  B = 'caf'#233", "end"}), true);
  // Skipping 9 bytes and searching with find keeps this check independent of the exact header.
  const std::string body(utf8.begin() + 9, utf8.end());
  EXPECT_NE(body.find("\x01"
                      "A\x06\x01x"s),
            std::string::npos);
  // "café" is 4 characters but 5 bytes in UTF-8, so the length field here is 5, against 4 wide
  // characters above.
  EXPECT_NE(body.find("\x01"
                      "B\x14\x05\x00\x00\x00"
                      "caf\xC3\xA9"s),
            std::string::npos);
}

TEST(FormConversion, ReadsWhatOnlyOtherWritersProduce) {
  // A double, a UTF-8 string, an ordinal resource name, an Int16 that would
  // fit in 8 bits: read, though written back in our own way.
  std::string streamed =
      "TPF0\x01T\x01N\x01"
      "D\x15"s;
  const double d = 2.5;
  streamed.append(reinterpret_cast<const char*>(&d), sizeof d);
  // Three UTF-8 bytes make one character, which comes back as #8364 and sets the UTF-8 flag.
  streamed += "\x01U\x14\x03\x00\x00\x00\xE2\x82\xAC"s;
  streamed += "\x01I\x03\x07\x00"s;
  streamed += "\0\0"s;
  // With the resource named by number, the header is shorter and the size field sits at byte 8
  // instead of 11.
  Bytes binary = {0xFF, 0x0A, 0x00, 0xFF, 0x01, 0x00, 0x30, 0x10, static_cast<std::uint8_t>(streamed.size()), 0, 0, 0};
  binary.insert(binary.end(), streamed.begin(), streamed.end());
  bool utf8 = false;
  // The Int16 prints like any integer and the double as 2.5; writing back would use this code's
  // own encodings.
  EXPECT_EQ(ToText(binary, &utf8), Lines({"object N: T", "  D = 2.5", "  U = #8364", "  I = 7", "end"}));
  EXPECT_TRUE(utf8);
}

TEST(FormConversion, RootClassNameLimit) {
  // The boundary lies between 69 and 70 characters of root class name; the message text is checked
  // exactly as it stands.
  const std::string ok(69, 'T');
  EXPECT_NO_THROW(FormTextToBinary(Lines({"object X: " + ok, "end"}), false));
  const std::string tooLong(70, 'T');
  try {
    FormTextToBinary(Lines({"object X: " + tooLong, "end"}), false);
    FAIL() << "no error";
  } catch (const EFormError& error) {
    EXPECT_STREQ(error.what(), ("Component name '" + tooLong + "' exceeds 64 character limit").c_str());
  }
  // Only the root's class name is limited.
  EXPECT_NO_THROW(FormTextToBinary(Lines({"object X: T", "  object Y: " + tooLong, "  end", "end"}), false));
}

TEST(FormConversion, MalformedTextIsRefused) {
  // The last rows test limits: a 256-character property name, and 100000 open brackets, which must
  // end in EFormError rather than nest without bound.
  const struct {
    const char* name;
    std::string text;
  } rows[] = {
      {"empty", ""},
      {"no end", Lines({"object A: TA", "  X = 1"})},
      {"not an object", Lines({"form A: TA", "end"})},
      {"unterminated string", Lines({"object A: TA", "  X = 'abc", "end"})},
      {"string continued by nothing", Lines({"object A: TA", "  X = 'abc' +", "end"})},
      {"odd hex digits", Lines({"object A: TA", "  X = {ABC}", "end"})},
      {"text after the end", Lines({"object A: TA", "end", "object B: TB", "end"})},
      {"null in a list", Lines({"object A: TA", "  X = (Null)", "end"})},
      {"letters in a number", Lines({"object A: TA", "  X = 12ab", "end"})},
      {"no equals sign", Lines({"object A: TA", "  X 12", "end"})},
      {"set without its bracket", Lines({"object A: TA", "  X = [a, b", "end"})},
      {"unclosed list", Lines({"object A: TA", "  X = ('a'", "end"})},
      {"collection without item", Lines({"object A: TA", "  X = <", "    Width = 1", "  >", "end"})},
      {"currency out of range", Lines({"object A: TA", "  X = 1e30c", "end"})},
      {"character code too large", Lines({"object A: TA", "  X = #65536", "end"})},
      {"name too long", Lines({"object A: TA", "  " + std::string(256, 'p') + " = 1", "end"})},
      {"nested too deeply", Lines({"object A: TA", "  X = " + std::string(100000, '('), "end"})},
  };
  // Each row must throw EFormError; any other exception fails the test.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_THROW(FormTextToBinary(row.text, false), EFormError);
  }
}

TEST(FormConversion, MalformedBinaryIsRefusedWithoutHarm) {
  const Bytes good = FormTextToBinary(EveryKindOfValue(), false);
  // Every cut of the file, and damaged bytes anywhere, end in EFormError or
  // a conversion; never a crash or a read beyond the data (run under ASan).
  for (std::size_t size = 0; size < good.size(); ++size) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_THROW(ToText(cut), EFormError) << "cut at " << size;
  }
  // Each byte in turn is set to five different values. Either a conversion or EFormError is
  // accepted; any other exception escapes and fails the test.
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (const std::uint8_t value : {0x00, 0x05, 0x7F, 0xF2, 0xFF}) {
      Bytes damaged = good;
      damaged[at] = value;
      try {
        ToText(damaged);
      } catch (const EFormError&) {
      }
    }
  }

  // A property followed by 100000 repeated bytes must be refused with EFormError.
  std::string deep = std::string("TPF0") + "\x01T\x01N" + "\x01P";
  deep.append(100000, '\x01');
  bool utf8 = false;
  EXPECT_THROW(StreamedFormToText(reinterpret_cast<const std::uint8_t*>(deep.data()), deep.size(), utf8), EFormError);

  // A size beyond the end of the file, and a string longer than the data.
  Bytes oversized = good;
  // Bytes 11 and 12 are part of the size field, so the header claims far more data than the file
  // holds.
  oversized[11] = 0xFF;
  oversized[12] = 0xFF;
  EXPECT_THROW(ToText(oversized), EFormError);
  const std::string hugeString = std::string("TPF0") + "\x01T\x01N" + "\x01P\x0C\xFF\xFF\xFF\x7F" + "abc";
  EXPECT_THROW(StreamedFormToText(reinterpret_cast<const std::uint8_t*>(hugeString.data()), hugeString.size(), utf8),
               EFormError);
}

TEST(FormConversion, NumberSpellings) {
  using namespace dfm;
  // Extended values print with 18 decimals unless they are very small. 1e-20 stays in exponent
  // form, a whole 18-digit number gains ".0", and pi rounds to 20 significant digits. Each printed
  // spelling must parse back to the same value.
  const struct {
    std::string_view in, out;
  } extended[] = {
      {"1.5", "1.500000000000000000"},
      {"0", "0.000000000000000000"},
      {"-0.0", "-0.000000000000000000"},
      {"0.1", "0.100000000000000000"},
      {"1e-20", "1e-20"},
      {"123456789012345678", "123456789012345678.0"},
      {"3.14159265358979323846", "3.1415926535897932385"},
      {"INF", "INF"},
  };
  for (const auto& row : extended) {
    SCOPED_TRACE(row.in);
    const auto value = TextToExtended(row.in);
    ASSERT_TRUE(value);
    EXPECT_EQ(ExtendedToText(*value), row.out);
    EXPECT_EQ(TextToExtended(row.out), value);
  }
  // Single and double print short forms and keep ".0" on whole numbers.
  EXPECT_EQ(SingleToText(0.1f), "0.1");
  EXPECT_EQ(SingleToText(2.0f), "2.0");
  EXPECT_EQ(DoubleToText(1e300), "1e+300");

  // Currency is an integer count of ten-thousandths: 12.34 gives 123400, and 1.23456 rounds to
  // 12346, printed as 1.2346. The two int64 limits are exact, one step past the top gives nullopt,
  // and so does malformed text.
  const struct {
    std::string_view in;
    std::optional<std::int64_t> value;
    std::string_view out;
  } currency[] = {
      {"12.34", 123400, "12.34"},
      {"-0.0001", -1, "-0.0001"},
      {"1.23456", 12346, "1.2346"},
      {"1e2", 1000000, "100"},
      {"922337203685477.5807", INT64_MAX, "922337203685477.5807"},
      {"-922337203685477.5808", INT64_MIN, "-922337203685477.5808"},
      {"922337203685477.5808", std::nullopt, ""},
      {"1.2.3", std::nullopt, ""},
  };
  for (const auto& row : currency) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(TextToCurrency(row.in), row.value);
    if (row.value) {
      EXPECT_EQ(CurrencyToText(*row.value), row.out);
    }
  }
}

}  // namespace
}  // namespace xr
