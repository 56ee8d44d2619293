// Lines classified straight from a file's bytes must give exactly the records,
// hashes, weights and classification states of lines decoded to UTF-16
// first: over code pages (UTF-8, single-byte pages mapping bytes to
// themselves or not, and pages that are always decoded), the built-in rule
// sets and one using every kind of classifier, and awkward input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/xrStream.h"
#include "rules/ruleManager.h"
#include "tests/entries/entTestSupport.h"
#include "tests/rules/ruleBytePath.h"
#include "text/textCodePages.h"
#include "text/textConvert.h"
#include "text/textParser.h"

namespace xr {
namespace {

constexpr std::size_t kBuffer = TStreamParser::BufferSize;

class BytePathTest : public test::EntriesTest {
 protected:
  void SetUp() override {
    test::EntriesTest::SetUp();
    WriteFile("any.txt", "");
    entry_ = Find("any.txt");
    TMemoryStream stream(DefaultRulesBytes());
    manager_.LoadFromStream(stream);
  }
  void TearDown() override {
    entry_ = nullptr;
    test::EntriesTest::TearDown();
  }

  std::unique_ptr<TFreeForm1Rules> Rules(const std::string& name) const {
    auto rules = std::make_unique<TFreeForm1Rules>();
    for (int i = 0; i < manager_.Count(); ++i)
      if (manager_.Items(i).GetName() == name) manager_.Items(i).AssignTo(*rules);
    EXPECT_EQ(rules->GetName(), name);
    return rules;
  }

  // C rules with every other kind of classifier.
  std::unique_ptr<TFreeForm1Rules> Everything() const {
    auto rules = Rules("C/C++ Source");
    test::AddEveryKindOfClassifier(*rules);
    return rules;
  }

  TRulesManager manager_;
  TEntryRef entry_;
};

// Lines that cover the classifiers, as text to be encoded in each page.
std::u16string CodeText() {
  std::u16string text;
  text += u"int a = 1;\t// note\r\n";
  text += u"  /* opens\r\n   still open \"not a string\r\n   closes */ b(\"s \\\" q\", 'c');  \n";
  text += u"\f{ begin (* pascal *) end; }\n";
  text += u"def f(x):  # comment \"quoted\"\r";
  text += u"  <!-- html --> \"multi\nline\" return 42;\r\r\n";
  text += u"caf\u00e9 \u20ac \u0436\u0438\u0437\u043d\u044c \u65e5\u672c \U0001F600 \"\u00e9\u00e8\" // \u00fc\n";
  text += u"\tx\u0000y \u001a z 123 return\n";
  text += u"\n\r\n\r";
  text += u"UPPER lower MiXeD";  // no line end at the end
  return text;
}

// Many lines: multi-line comments cross the chunk boundaries of reads in
// chunks of 3 and of 128 lines.
std::u16string ManyLines() {
  std::u16string text;
  for (int line = 1; line <= 300; ++line) {
    const std::u16string n(std::u16string(u"v") + static_cast<char16_t>(u'a' + line % 26));
    if (line % 7 == 0 || line == 126) {
      text += n + u" = 1; /* opens " + n + u"\r\n";
    } else if (line % 7 == 3 || line == 131) {
      text += u"   closes */ " + n + u"();  \n";
    } else if (line % 11 == 0) {
      text += u"\t\"caf\u00e9 \\\" " + n + u"\"; // note\n";
    } else {
      text += u"int " + n + u" = 'x';\n";
    }
  }
  return text;
}

// Line ends, characters and cuts at the edges of the parser's buffer: k units
// of filler end k bytes before the first edge (one byte a unit in the
// single-byte pages and in ASCII UTF-8).
std::vector<std::u16string> BufferEdgeTexts() {
  std::vector<std::u16string> texts;
  for (const std::size_t k : {1u, 2u, 3u}) {
    const std::u16string filler(kBuffer - k, u'x');
    texts.push_back(filler + u"\r\nnext\n");
    texts.push_back(filler + u"\r\r\nnext\r");
    texts.push_back(filler + u"/*\r\n*/ a\n");
    texts.push_back(filler + u"\U0001F600\u20ac\n");
  }
  return texts;
}

// Bytes that are not text in the page (ill-formed UTF-8 above all), read as
// they are.
std::vector<std::string> RawInputs() {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  return {
      "a\xFF"
      "b\n\xE2\x82\n\xC0\x8A"
      "c\r\n",
      "\xED\xA0\x80 surrogate \xF4\x90\x80\x80 too high \xF0\x9F\x98",  // ends inside a character
      "x /* \xE2\x82 */ \"\xF0\x9F\" y\r\xF0\x9F\x98\x80\xF0",
      std::string("nul\0byte\0\0\n\0", 13),
      "a\n\xC3\xA9 last line without end",
      all,
      all + all + "\xC3",
      std::string(kBuffer - 2, 'x') + "\xF0\x9F\x98\x80\r\n\xF0\x9F\x98\x80",
      std::string(kBuffer - 1, 'x') + "\xE2\x82\r\nz",
      std::string(5000, 'w') + "\xC3\xA9" + std::string(5000, '\xE9') + "\n",
  };
}

struct TPage {
  int CodePage;
  bool FromBytes;  // the byte path applies
};

const TPage kPages[] = {
    {cpUtf8, true}, {1252, true},       {28591, true},
    {1251, true},   {37, true},  // EBCDIC: no byte is its own unit but the controls
    {20127, true},  {cpUtf16LE, false}, {932, false},
};

TEST_F(BytePathTest, RecordsAreThoseOfTheDecodedLines) {
  struct TRuleRow {
    const char* Name;
    std::unique_ptr<test::TBytesRules> Rules;
  };
  std::vector<TRuleRow> ruleRows;
  const auto add = [&](const char* name, const TFreeForm1Rules& rules) {
    auto row = std::make_unique<test::TBytesRules>();
    rules.AssignTo(*row);
    ruleRows.push_back({name, std::move(row)});
  };
  for (const char* name : {"C/C++ Source", "Delphi Source", "Python", "HTML", "Everything Else"})
    add(name, *Rules(name));
  add("every classifier", *Everything());

  struct TInput {
    std::string Name;
    std::u16string Text;  // encoded in the page
    std::string Bytes;    // or taken as they are
    std::vector<int> MaxLengths;
    std::size_t Chunk;
  };
  std::vector<TInput> inputs;
  inputs.push_back({"code", CodeText(), {}, {4096, 1, 2, 3, 7}, 3});
  inputs.push_back({"many lines", ManyLines(), {}, {4096}, 128});
  inputs.push_back({"many lines in short chunks", ManyLines(), {}, {5}, 7});
  inputs.push_back({"cut line",
                    std::u16string(5000, u'y') + u"\r\n" + std::u16string(4096, u'z') + u"\r\n" +
                        std::u16string(4095, u'q') + u"\U0001F600\n",
                    {},
                    {4096, 8192},
                    0});
  for (const std::u16string& text : BufferEdgeTexts()) inputs.push_back({"buffer edge", text, {}, {8192, 4096}, 1});
  for (const std::string& bytes : RawInputs()) inputs.push_back({"raw bytes", {}, bytes, {4096, 1, 2, 3}, 3});
  inputs.push_back({"empty", {}, {}, {4096}, 1});

  int compared = 0;
  for (const TPage& page : kPages) {
    for (const TRuleRow& ruleRow : ruleRows) {
      for (std::size_t n = 0; n < inputs.size(); ++n) {
        const TInput& input = inputs[n];
        const std::string bytes = input.Text.empty() ? input.Bytes : ToCodePage(input.Text, page.CodePage);
        for (const int max : input.MaxLengths) {
          SCOPED_TRACE("page " + std::to_string(page.CodePage) + ", " + ruleRow.Name + ", input " + std::to_string(n) +
                       " (" + input.Name + "), maximum " + std::to_string(max));
          ruleRow.Rules->CodePage = page.CodePage;
          ruleRow.Rules->MaxLineLength = max;
          bool fromBytes = false;
          // Large inputs cut into thousands of short lines are not read in
          // chunks as well: each chunk would decode a buffer again.
          const std::size_t chunk = bytes.size() > 4096 && max < 16 ? 0 : input.Chunk;
          ruleRow.Rules->Input = bytes;
          EXPECT_EQ(test::CompareBytePath(*ruleRow.Rules, *entry_, chunk, &fromBytes), "");
          // Detection may take a single-byte page's text for UTF-8, which is
          // read from the bytes as well.
          if (page.FromBytes) {
            EXPECT_TRUE(fromBytes);
          }
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 0);
}

// The decoder's own interface gives the same lines from both parsers, at
// every maximum, and both find the same undecodable input.
TEST(ByteStreamParserTest, LinesAreThoseOfTheDecoder) {
  const std::string inputs[] = {
      "ab\r\ncd\r\r\nef\rgh\n\n",
      "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\na\xF0\x9F\x98\x80",
      "a\xFF"
      "b\xE2\x82\r\n\xED\xA0\x80\xF0\x9F\x98",
      std::string(kBuffer - 1, 'x') + "\r\n\xC3\xA9\r",
  };
  for (const int codePage : {int{cpUtf8}, 1252, 1251, 37}) {
    for (std::size_t n = 0; n < std::size(inputs); ++n) {
      const std::string& input = inputs[n];
      for (const int max : {1, 2, 3, 4, 8192}) {
        SCOPED_TRACE("page " + std::to_string(codePage) + ", input " + std::to_string(n) + ", maximum " +
                     std::to_string(max));
        std::unique_ptr<TStream> stream = std::make_unique<TMemoryStream>(input.data(), input.size());
        auto bytes = TByteStreamParser::Create(stream, codePage);
        ASSERT_NE(bytes, nullptr);
        auto decoder = CreateStreamParser(std::make_unique<TMemoryStream>(input.data(), input.size()), codePage);
        std::u16string a, b;
        TLineEnd endA = leNone, endB = leNone;
        for (int line = 0;; ++line) {
          const bool readA = bytes->ReadLine(a, max, endA);
          const bool readB = decoder->ReadLine(b, max, endB);
          ASSERT_EQ(readA, readB) << "line " << line << ": " << a.size() << " units, end " << endA;
          if (!readA) break;
          ASSERT_EQ(a, b) << "line " << line;
          ASSERT_EQ(endA, endB) << "line " << line;
        }
        EXPECT_EQ(bytes->Malformed(), decoder->Malformed());
      }
    }
  }
}

TEST(ByteStreamParserTest, OnlyUtf8AndSingleBytePages) {
  for (const int codePage : {int{cpUtf16LE}, int{cpUtf16BE}, 932, 936, 50220, 65000}) {
    SCOPED_TRACE(codePage);
    std::unique_ptr<TStream> stream = std::make_unique<TMemoryStream>();
    EXPECT_EQ(TByteStreamParser::Create(stream, codePage), nullptr);
    EXPECT_NE(stream, nullptr);
  }
  EXPECT_TRUE(IsSingleByteCodePage(1252));
  EXPECT_TRUE(IsSingleByteCodePage(37));
  EXPECT_FALSE(IsSingleByteCodePage(cpUtf8));
  EXPECT_FALSE(IsSingleByteCodePage(932));
}

}  // namespace
}  // namespace xr
