// Each built-in rule set on a short piece of the language it is for: what
// must stay important (code, string literals) and what must not (comments,
// layout).
#include <gtest/gtest.h>

#include "platform/xrStream.h"
#include "platform/xrUtf.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleManager.h"
#include "tests/entries/entTestSupport.h"

namespace xr {
namespace {

// One line to check: its zero-based index in the order ReadLine returns lines, the important text
// left once the rules drop comments and layout, and the weight.
struct TExpectedLine {
  std::size_t index;
  std::string important;
  int weight = 0;  // 0: not looked at
};

// Names the built-in rule set by its exact name and gives a file name that set must match, the
// file's text and the lines to check; lines not listed go unchecked.
struct TSnippet {
  const char* rules;
  const char* fileName;
  std::string text;
  std::vector<TExpectedLine> lines;
};

class BuiltInRulesTest : public test::EntriesTest {
 protected:
  // Copies the named set out of the manager with AssignTo, so the test owns its own rules object;
  // returns null when no set has that name, which the caller's ASSERT_NE turns into a failure.
  static std::unique_ptr<TFreeForm1Rules> BuiltIn(TRulesManager& manager, const std::string& name) {
    for (int i = 0; i < manager.Count(); ++i) {
      if (manager.Items(i).GetName() != name) continue;
      auto rules = std::make_unique<TFreeForm1Rules>();
      manager.Items(i).AssignTo(*rules);
      return rules;
    }
    return nullptr;
  }
};

TEST_F(BuiltInRulesTest, SnippetsOfEachLanguage) {
  // Blanks between tokens vanish from the important text, but blanks and comment markers inside
  // string literals stay. A line that is all comment gives empty text, and in the C and Delphi
  // cases weight 1.
  const TSnippet snippets[] = {
      {"C/C++ Source",
       "main.c",
       "#include <stdio.h>  // io\n"
       "/* block\n"
       "   comment */ int main(void) {\n"
       "  printf(\"%d // not a comment \\\" \\n\", 'x');\n"
       "  return 0;\n"
       "}\n",
       {{0, "#include<stdio.h>"},
        {1, "", 1},
        {2, "intmain(void){"},
        {3, "printf(\"%d // not a comment \\\" \\n\",'x');"},
        {4, "return0;", 20}}},
      {"Delphi Source",
       "Unit1.pas",
       "procedure TForm1.Button1Click(Sender: TObject); { handler\n"
       "  spans lines }\n"
       "begin\n"
       "  (* old *) ShowMessage('Hello { not a comment }'); // greet\n"
       "end;\n",
       {{0, "procedureTForm1.Button1Click(Sender:TObject);", 1000},
        {1, "", 1},
        {2, "begin", 10},
        {3, "ShowMessage('Hello { not a comment }');"},
        {4, "end;", 10}}},
      {"Delphi Forms",
       "Unit1.dfm",
       "object Form1: TForm1\r\n  Caption = 'Hello  World'\r\nend\r\n",
       {{0, "objectForm1:TForm1"}, {1, "Caption='Hello  World'"}, {2, "end"}}},
      {"HTML",
       "index.html",
       "<p class=\"intro\">Hello   world</p> <!-- note\n"
       "still note --> <b>x</b>\n",
       {{0, "<pclass=\"intro\">Helloworld</p>"}, {1, "<b>x</b>"}}},
      {"Java",
       "A.java",
       "/** Doc. */\n"
       "String s = \"a\\\"b // c\"; // c\n",
       {{0, ""}, {1, "Strings=\"a\\\"b // c\";"}}},
      {"Python",
       "a.py",
       "def f(x):  # doc\n"
       "    return \"#not\"\n",
       {{0, "deff(x):", 1000}, {1, "    return\"#not\""}}},
      {"XML",
       "a.xml",
       "<item id=\"1\">  text </item> <!-- a\n"
       "b -->\n",
       {{0, "<itemid=\"1\">text</item>"}, {1, ""}}},
      {"Visual Basic",
       "a.bas",
       "s = \"it's\" ' comment\n"
       "Dim x As Integer\n",
       {{0, "s=\"it's\""}, {1, "DimxAsInteger"}}},
      {"Registry Dump",
       "a.reg",
       "[HKEY_CURRENT_USER\\Software\\X]\n"
       "\"Name\"=\"Value with  spaces\"\n",
       {{0, "[HKEY_CURRENT_USER\\Software\\X]", 2000}, {1, "\"Name\"=\"Value with  spaces\""}}},
      {"Registry Dump",
       "a.ini",
       "[section]\n"
       "key = some value\n",
       {{0, "[section]", 2000}, {1, "key=somevalue"}}},
      {"Comma Separated Values",
       "a.csv",
       "1, \"a, b\" ,3\n"
       "2,\"line one\n"
       "line two\",4\n",
       {{0, "1,\"a, b\",3"}, {1, "2,\"line one"}, {2, "line two\",4"}}},
      {"General Text", "a.txt", "  a  b  \n\n", {{0, "  a  b  "}, {1, "", 1}}},
      {"Everything Else", "a.log", "Some\tText\n", {{0, "Some\tText"}}},
  };

  // The manager is loaded once from the built-in rule bytes and serves every snippet.
  TMemoryStream stream(DefaultRulesBytes());
  TRulesManager manager;
  manager.LoadFromStream(stream);
  for (const TSnippet& snippet : snippets) {
    SCOPED_TRACE(std::string(snippet.rules) + " on " + snippet.fileName);
    auto rules = BuiltIn(manager, snippet.rules);
    ASSERT_NE(rules, nullptr);
    EXPECT_TRUE(rules->MatchesFileName(snippet.fileName));
    // The snippet is written as a real file because BeginLoad takes the entry that Find returns
    // for that name.
    WriteFile(snippet.fileName, snippet.text);
    rules->BeginLoad(*Find(snippet.fileName), false);
    std::vector<std::pair<std::string, int>> lines;
    TLineRecordPtr record;
    int width = 0, weight = 0;
    std::uint32_t hash = 0;
    // ReadLine fills record, width, weight and hash for one line at a time and returns false at
    // the end; the important text is UTF-16 and is converted to UTF-8 for comparison.
    while (rules->ReadLine(record, width, weight, hash, true))
      lines.emplace_back(Utf16ToUtf8({record->Important(), record->ImportantLength}), weight);
    rules->EndLoad();
    // An index past the lines read is a fatal failure, so a short read never indexes out of range.
    for (const TExpectedLine& expected : snippet.lines) {
      ASSERT_LT(expected.index, lines.size());
      EXPECT_EQ(lines[expected.index].first, expected.important) << "line " << expected.index + 1;
      if (expected.weight != 0) {
        EXPECT_EQ(lines[expected.index].second, expected.weight) << "line " << expected.index + 1;
      }
    }
  }
}

}  // namespace
}  // namespace xr
