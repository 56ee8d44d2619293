/*
 * Tests how TFreeForm1Rules reads a file: each line is split into important text and a layout,
 * with a line end, a display width, a weight and a hash. BeginLoad opens an entry, picks the code
 * page and returns it. Each ReadLine call then fills a record, and EndLoad closes the file. Saving
 * goes through BeginSave, WriteLine and EndSave. GetPosition, SaveState, SetPosition and
 * RestoreState let reading restart partway through a file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "entries/entFactory.h"
#include "platform/xrStream.h"
#include "platform/xrUiHeadless.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleManager.h"
#include "text/textCodePages.h"

namespace xr {
namespace {

namespace fs = std::filesystem;

// One read line as captured by Load: the important text, the layout, the line-end kind, the hash
// and the weight.
struct TReadLine {
  std::u16string Important;
  std::u16string Layout;
  int LineEnd;
  std::uint32_t Hash;
  int Weight;
};

class TFreeFormLoadTest : public ::testing::Test {
 protected:
  // The folder name holds the process id and the test name, so runs and tests never share files.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("xr-readline-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes the bytes to a file in the test folder and gets an entry for it from the factory. If no
  // entry is found, the test fails but the null ref is still returned.
  TEntryRef Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    TEntryRef entry = EntryFactory().FindEntry(path.string());
    EXPECT_TRUE(entry);
    return entry;
  }

  // Reads every line with the second BeginLoad argument set to false, so no code-page question is
  // ever shown. The code page BeginLoad chose can be returned through codePage.
  std::vector<TReadLine> Load(TFreeForm1Rules& rules, const std::string& bytes, int* codePage = nullptr) {
    TEntryRef entry = Write("input.txt", bytes);
    const int used = rules.BeginLoad(*entry, false);
    if (codePage != nullptr) *codePage = used;
    std::vector<TReadLine> lines;
    TLineRecordPtr record;
    int maxWidth = 0, weight = 0;
    std::uint32_t hash = 0;
    while (rules.ReadLine(record, maxWidth, weight, hash, true)) {
      lines.push_back({std::u16string(record->Important(), record->ImportantLength),
                       std::u16string(record->Layout(), record->LayoutLength), record->LineEnd, hash, weight});
    }
    return lines;
  }

  // Copies a built-in rule set into its own object with AssignTo, so it outlives the temporary
  // manager.
  static std::unique_ptr<TFreeForm1Rules> BuiltIn(int index) {
    TMemoryStream stream(DefaultRulesBytes());
    TRulesManager manager;
    manager.LoadFromStream(stream);
    auto rules = std::make_unique<TFreeForm1Rules>();
    manager.Items(index).AssignTo(*rules);
    return rules;
  }

  fs::path dir_;
};

// In a layout, R is followed by a count. Together they stand for that many characters taken from
// the important text in turn.
constexpr char16_t R = 0xFFFF;  // starts a run of important characters in a layout

TEST_F(TFreeFormLoadTest, CppRulesSplitCodeFromComments) {
  auto rules = BuiltIn(0);
  const auto lines = Load(*rules, "x = 1; // note\r\n/* all\r\ncomment */ y\r\n\"a // b\"");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].Important, u"x=1;");
  // "x = 1;" keeps x, =, and "1;" as runs of 1, 1 and 2 characters. The spaces between them and
  // the comment stay in the layout only.
  EXPECT_EQ(lines[0].Layout, (std::u16string{R, 1, u' ', R, 1, u' ', R, 2} + u" // note"));
  EXPECT_EQ(lines[0].LineEnd, leCRLF);
  EXPECT_EQ(lines[1].Important, u"");
  // A line that is all comment has no important text and gets weight 1.
  EXPECT_EQ(lines[1].Weight, 1);
  EXPECT_EQ(lines[2].Important, u"y");
  EXPECT_EQ(lines[3].Important, u"\"a // b\"");
  EXPECT_EQ(lines[3].LineEnd, leNone);
  // The file's line-end kind comes from the CR LF ends it contains, even though its last line has
  // none.
  EXPECT_EQ(rules->GetLineEndKind(), leCRLF);

  // A file without any line end takes the platform's.
  TFreeForm1Rules plain;
  Load(plain, "no line end");
  EXPECT_EQ(plain.GetLineEndKind(), leLF);
}

TEST_F(TFreeFormLoadTest, DelimitersEscapesAndOpenRegions) {
  auto rules = BuiltIn(0);
  // An odd number of escapes keeps the string open; an even number ends it.
  auto lines = Load(*rules, "s = \"a\\\" b\" ;\nt = \"a\\\\\" b;\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Important, u"s=\"a\\\" b\";");
  EXPECT_EQ(lines[1].Important, u"t=\"a\\\\\"b;");

  // An unterminated comment runs to the end of the file; a line comment only
  // to the end of its line.
  lines = Load(*rules, "a // x\nb /* open\nc\nd\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].Important, u"a");
  EXPECT_EQ(lines[1].Important, u"b");
  EXPECT_EQ(lines[2].Important, u"");
  EXPECT_EQ(lines[3].Important, u"");
}

// Only the first two lines differ solely in a-z case, so only they hash the same when IgnoreCase
// is set. The weight rules match by line start. "plain" matches neither and gets weight 20.
TEST_F(TFreeFormLoadTest, HashesAndWeights) {
  TFreeForm1Rules rules;
  rules.IgnoreCase = true;
  auto weight = std::make_unique<TWeightClassification>();
  weight->SetExpression(u"^big");
  weight->Weight = 5000;
  rules.Weights.push_back(std::move(weight));
  weight = std::make_unique<TWeightClassification>();
  weight->SetExpression(u"^huge");
  weight->Weight = 9000;
  rules.Weights.push_back(std::move(weight));
  const auto lines = Load(rules, "Hello\nhELLO\n\xC3\xA9t\xC3\xA9\n\xC3\x89T\xC3\x89\nbig line\nhuge line\nplain\n");
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0].Hash, lines[1].Hash);  // a-z fold
  EXPECT_NE(lines[2].Hash, lines[3].Hash);  // nothing else does
  EXPECT_EQ(lines[4].Weight, 10000);
  // A 9000 rule gives 32767, the highest weight these checks show.
  EXPECT_EQ(lines[5].Weight, 32767);
  EXPECT_EQ(lines[6].Weight, 20);
  // The standard CRC-32 of the important text's UTF-16LE bytes, here folded
  // to "PLAIN".
  EXPECT_EQ(lines[6].Hash, 0x684E9569u);

  TFreeForm1Rules exact;
  exact.IgnoreCase = false;
  const auto caseLines = Load(exact, "Hello\nhELLO\n");
  EXPECT_NE(caseLines[0].Hash, caseLines[1].Hash);
}

TEST_F(TFreeFormLoadTest, WhiteSpaceByPosition) {
  struct TCase {
    bool Leading, Trailing, Embedded;
    int TabWidth;
    const char* Line;
    std::u16string Important;
  };
  // Each row sets the three white space options and the tab width, then checks the important text
  // of one line. With tab width 0, tabs are ordinary characters, so nothing is removed.
  const TCase cases[] = {
      {true, false, false, 4, "  a b  ", u"a b  "},
      {false, true, false, 4, "  a b  ", u"  a b"},
      {false, false, true, 4, "  a b  ", u"  ab  "},
      {true, true, true, 4, "  a  b  ", u"ab"},
      {false, false, false, 4, "  a b  ", u"  a b  "},
      // A line of nothing but white space is leading and trailing at once.
      {true, false, false, 4, "   ", u""},
      {false, true, false, 4, "   ", u""},
      {false, false, true, 4, "   ", u"   "},
      // A tab is white space only with a tab width.
      {true, true, true, 4, "\ta\tb\t", u"ab"},
      {true, true, true, 0, "\ta\tb\t", u"\ta\tb\t"},
      {true, true, true, 4, "x", u"x"},
  };
  for (const TCase& c : cases) {
    TFreeForm1Rules rules;
    rules.LeadingWS = c.Leading;
    rules.TrailingWS = c.Trailing;
    rules.EmbeddedWS = c.Embedded;
    rules.TabWidth = c.TabWidth;
    const auto lines = Load(rules, std::string(c.Line) + "\n");
    ASSERT_EQ(lines.size(), 1u) << c.Line;
    EXPECT_EQ(lines[0].Important, c.Important)
        << "\"" << c.Line << "\" " << c.Leading << c.Trailing << c.Embedded << " tab " << c.TabWidth;
  }
}

// The display width counts a tab as the tab width: lines with tabs by the
// hundred (counted a block at a time), read from their bytes and decoded.
TEST_F(TFreeFormLoadTest, WidthCountsEveryTab) {
  const struct {
    int tabs;
    int letters;
    int tabWidth;
  } rows[] = {{0, 5, 8}, {1, 0, 8}, {3, 4, 4}, {254, 1, 8}, {255, 0, 8}, {256, 2, 8}, {600, 7, 3}, {511, 1, 0}};
  for (const auto& row : rows) {
    for (const bool fromBytes : {true, false}) {
      SCOPED_TRACE(std::to_string(row.tabs) + " tabs, tab width " + std::to_string(row.tabWidth) +
                   (fromBytes ? ", bytes" : ", decoded"));
      std::string line;
      // An 'a' goes where k % 3 == 1, so the real tab count is counted again below. Row {3, 4, 4}
      // gives 7 characters with 'a' at k = 1 and 4, which is 5 tabs. The expected width is 7 - 5 +
      // 5 * 4 = 22.
      for (int k = 0; k < row.tabs + row.letters; ++k) line += k % 3 == 1 && row.letters > 0 ? 'a' : '\t';
      const int tabs = static_cast<int>(std::count(line.begin(), line.end(), '\t'));
      TFreeForm1Rules rules;
      rules.TabWidth = row.tabWidth;
      // Each row runs twice, counting the width from the raw bytes and from the decoded text. Both
      // must agree.
      rules.ReadFromBytes = fromBytes;
      rules.BeginLoad(*Write("tabs.txt", line + "\n"), false);
      TLineRecordPtr record;
      int maxWidth = 0, weight = 0;
      std::uint32_t hash = 0;
      ASSERT_TRUE(rules.ReadLine(record, maxWidth, weight, hash, true));
      EXPECT_EQ(maxWidth, static_cast<int>(line.size()) - tabs + tabs * row.tabWidth);
      // Closes the file before the next pass writes tabs.txt again.
      rules.EndLoad();
    }
  }
}

TEST_F(TFreeFormLoadTest, HeadingsColumnsExpressionsAndCtrlZ) {
  {
    TFreeForm1Rules rules;
    auto head = std::make_unique<TPageHeadingClassification>();
    head->LineCount = 2;
    rules.Classifiers.push_back(std::move(head));
    // The two lines at the start and the two after the line with the form feed are headings. The
    // form-feed line itself stays important.
    const auto lines = Load(rules, "h1\nh2\nbody\n\fpage\nh3\nh4\nbody\n");
    std::vector<bool> important;
    for (const auto& line : lines) important.push_back(!line.Important.empty());
    EXPECT_EQ(important, (std::vector<bool>{false, false, true, true, false, false, true}));
  }
  {
    TFreeForm1Rules rules;
    rules.TabWidth = 4;
    rules.DefaultIgnore = false;
    // With tab width 4, the tab fills columns 1 to 4, so "abc" starts in column 5 and drops out.
    // StopColumn -1 runs the unimportant range to the end of the line.
    auto column = std::make_unique<TColumnClassification>();
    column->Importance = imUnimportant;
    column->StartColumn = 5;
    column->StopColumn = -1;
    rules.Classifiers.push_back(std::move(column));
    const auto lines = Load(rules, "\tabc\n1234567\n");
    EXPECT_EQ(lines[0].Important, u"\t");
    EXPECT_EQ(lines[1].Important, u"1234");
  }
  {
    TFreeForm1Rules rules;
    auto digits = std::make_unique<TRegExpClassification>();
    digits->SetExpression(u"[0-9]+");
    digits->Importance = imUnimportant;
    rules.Classifiers.push_back(std::move(digits));
    const auto lines = Load(rules, "a1b22c333d\n");
    EXPECT_EQ(lines[0].Important, u"abcd");
  }
  {
    TFreeForm1Rules rules;
    // With CtrlZ set, reading stops at the 0x1A byte. "abc" becomes the last line, with no line
    // end, and the text after it is never read.
    rules.CtrlZ = true;
    const auto lines = Load(rules,
                            "first\nabc\x1A"
                            "def\nmore\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].Important, u"abc");
    EXPECT_EQ(lines[1].LineEnd, leNone);
  }
}

TEST_F(TFreeFormLoadTest, CodePageDetection) {
  struct Row {
    const char* name;
    std::string bytes;
    int configured;
    int expected;
  };
  // UTF-16 LE text with no byte-order mark. Its zero bytes in every second place must be
  // recognized.
  const std::string utf16le("h\0i\0\r\0\n\0t\0h\0e\0r\0e\0", 18);
  // A byte-order mark wins over the configured code page. Valid UTF-8 sequences switch to UTF-8,
  // while plain ASCII and broken UTF-8 keep the configured page.
  const Row rows[] = {
      {"UTF-16 LE without a mark", utf16le, 1252, cpUtf16LE},
      {"UTF-16 LE mark", "\xFF\xFEh\0i\0", 1252, cpUtf16LE},
      {"UTF-16 BE mark", std::string("\xFE\xFF\0h\0i", 6), 0, cpUtf16BE},
      {"UTF-8 mark", "\xEF\xBB\xBFhi", 1252, cpUtf8},
      {"UTF-8 mark, ask", "\xEF\xBB\xBFhi", 65535, cpUtf8},
      {"plain ASCII", "just ascii\n", 1252, 1252},
      {"one UTF-8 sequence", "caf\xC3\xA9 au lait\n", 1252, cpUtf8},
      {"broken UTF-8", "caf\xC3 au lait\n", 1252, 1252},
  };
  // Counts the code page questions and answers each with 437.
  class TAskingUi : public TScriptedUi {
   public:
    int SelectCodePage(const std::string&) override {
      ++Asked;
      return 437;
    }
    int Asked = 0;
  };
  auto owned = std::make_unique<TAskingUi>();
  TAskingUi* ui = owned.get();
  auto previous = SetUi(std::move(owned));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TFreeForm1Rules rules;
    rules.CodePage = row.configured;
    int used = -1;
    Load(rules, row.bytes, &used);
    EXPECT_EQ(used, row.expected);
  }
  EXPECT_EQ(ui->Asked, 0);  // a byte-order mark settles it without asking

  TFreeForm1Rules ask;
  ask.CodePage = 65535;
  TEntryRef plain = Write("plain.txt", "no mark here\n");
  // With 65535 configured and no mark, passing true asks the UI, and its answer 437 is used.
  EXPECT_EQ(ask.BeginLoad(*plain, true), 437);
  EXPECT_EQ(ui->Asked, 1);
  EXPECT_EQ(ask.BeginLoad(*plain, false), 0);  // nobody to ask: the system default
  EXPECT_EQ(ui->Asked, 1);
  SetUi(std::move(previous));

  TFreeForm1Rules rules;
  rules.CodePage = 99999;  // no such code page
  TEntryRef entry = Write("x.txt", "abc");
  // An unknown configured code page makes BeginLoad throw rather than fall back.
  EXPECT_THROW(rules.BeginLoad(*entry, false), ECodePageError);
}

TEST_F(TFreeFormLoadTest, SavingWritesWhatWasLoaded) {
  struct Row {
    const char* name;
    std::string bytes;
    int configured;
    std::string expected;  // empty: the same bytes
  };
  // Each row loads a file, rebuilds every line from its layout and important text, and writes it
  // back. The saved bytes must equal the input, with two exceptions. UTF-16 that was only detected
  // gains a mark, while UTF-16 that was configured is written without one.
  const std::string utf16le("h\0i\0\r\0\n\0", 8);
  std::vector<Row> rows = {
      {"CR LF text", "one\r\ntwo\r\nthree", 0, ""},
      {"mixed ends", "a\nb\r\nc\rd\r\r\ne", 0, ""},
      {"UTF-8 with mark", "\xEF\xBB\xBFz\xC3\xA9\n", 0, ""},
      {"UTF-16 detected gets a mark", utf16le, 0, "\xFF\xFE" + utf16le},
      {"UTF-16 configured stays without", utf16le, cpUtf16LE, ""},
  };
  // Every line-end kind, with and without a byte-order mark and a final line end.
  const std::pair<const char*, std::string> utf16Bom = {"UTF-16 mark", "\xFF\xFE"};
  // Generated rows cover each line-end kind, with and without a UTF-8 mark, and with and without a
  // final line end. A UTF-16 LE row with a mark is added for each kind.
  for (const char* end : {"\r\n", "\n", "\r", "\r\r\n"}) {
    for (const auto& [markName, mark] :
         {std::pair<const char*, std::string>{"no mark", ""}, {"UTF-8 mark", "\xEF\xBB\xBF"}}) {
      for (const bool final : {false, true}) {
        const std::string body = std::string("one") + end + "two" + end + "three" + (final ? end : "");
        rows.push_back({markName, mark + body, 0, ""});
      }
    }
    std::string wide = utf16Bom.second;
    for (char c : std::string("ab") + end + "c") wide += std::string{c, '\0'};
    rows.push_back({utf16Bom.first, wide, 0, ""});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + ", row " + std::to_string(&row - rows.data()));
    TFreeForm1Rules rules;
    rules.CodePage = row.configured;
    TEntryRef entry = Write("in.txt", row.bytes);
    rules.BeginLoad(*entry, false);
    std::vector<std::pair<std::u16string, int>> lines;
    TLineRecordPtr record;
    int maxWidth = 0, weight = 0;
    std::uint32_t hash = 0;
    while (rules.ReadLine(record, maxWidth, weight, hash, true)) {
      std::u16string text;
      const char16_t* important = record->Important();
      // Rebuilds the full line: a 0xFFFF unit is followed by a run length, and that many important
      // characters are copied in. Any other unit is copied as is.
      for (std::size_t i = 0; i < record->LayoutLength; ++i) {
        const char16_t unit = record->Layout()[i];
        if (unit == 0xFFFF) {
          const std::size_t run = record->Layout()[++i];
          text.append(important, run);
          important += run;
        } else {
          text.push_back(unit);
        }
      }
      lines.emplace_back(text, record->LineEnd);
    }
    rules.EndLoad();
    TMemoryStream out;
    rules.BeginSave(out);
    for (const auto& [text, end] : lines) rules.WriteLine(text, end);
    rules.EndSave();
    const std::string saved(out.Bytes().begin(), out.Bytes().end());
    EXPECT_EQ(saved, row.expected.empty() ? row.bytes : row.expected);
  }
}

TEST_F(TFreeFormLoadTest, ChunksCanBeReadAgainFromASavedPosition) {
  auto rules = BuiltIn(0);
  std::string text;
  for (int i = 0; i < 300; ++i)
    text +=
        i % 7 == 3 ? "code(); /* opens\n" : (i % 7 == 4 ? "still */ done();\n" : "line" + std::to_string(i) + ";\n");
  TEntryRef entry = Write("chunks.cpp", text);
  rules->BeginLoad(*entry, false);
  TLineRecordPtr record;
  int maxWidth = 0, weight = 0;
  std::uint32_t hash = 0;
  std::vector<std::uint32_t> first;
  std::int64_t position = 0;
  TClassifyState state{};
  for (int i = 0; i < 200; ++i) {
    if (i == 130) {  // a chunk start, inside an open comment
      position = rules->GetPosition();
      state = rules->SaveState();
    }
    if (!rules->ReadLine(record, maxWidth, weight, hash, true)) break;
    if (i >= 130) first.push_back(hash);
  }
  rules->SetPosition(position);
  rules->RestoreState(state);
  std::vector<std::uint32_t> again;
  for (int i = 0; i < 70 && rules->ReadLine(record, maxWidth, weight, hash, true); ++i) again.push_back(hash);
  EXPECT_EQ(again, first);
}

}  // namespace
}  // namespace xr
