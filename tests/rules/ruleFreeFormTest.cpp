/*
 * Tests TFreeForm1Rules and its classifiers through the parameter lists they are saved to and
 * loaded from. Saved() turns a rule set into a TParameterList. Most tests check which keys appear
 * in that list and that loading it into a fresh rule set gives back the same settings. Defaults
 * for absent keys, the WS flag letters, the Speed shorthand, and LoadClassifyList and
 * SaveClassifyList with their descriptions are covered in turn.
 */
#include "rules/ruleFreeForm.h"

#include <gtest/gtest.h>

#include "platform/xrRegExpr.h"
#include "settings/ruleParams.h"

namespace xr {
namespace {

TParameterList Saved(const TFreeForm1Rules& rules) {
  TParameterList list;
  rules.SaveParameters(list);
  return list;
}

TEST(TFreeForm1RulesTest, SpeedShorthand) {
  struct Row {
    const char* name;
    int skew;
    bool closeness;
    int lineAlign;
    int speed;  // -1: Skew written instead
  };
  // In the rows with a speed, Speed is Skew divided by 400 (2400 gives 6, 2000 gives 5, 400 gives
  // 1), and 30 gives 0. 2000 without closeness keeps Skew, as do 500, 4400 and a LineAlign of 1.
  const Row rows[] = {
      {"2400 with closeness", 2400, true, 0, 6},
      {"2000 with closeness", 2000, true, 0, 5},
      {"2000 without closeness", 2000, false, 0, -1},
      {"30 without closeness", 30, false, 0, 0},
      {"400 without closeness", 400, false, 0, 1},
      {"not a multiple of 400", 500, false, 0, -1},
      {"beyond 4000", 4400, true, 0, -1},
      {"alternate method", 2400, true, 1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TFreeForm1Rules rules;
    rules.Skew = row.skew;
    rules.Closeness = row.closeness;
    rules.LineAlign = static_cast<std::uint8_t>(row.lineAlign);
    const TParameterList list = Saved(rules);
    // When Speed is written, neither Skew nor Closeness is. Otherwise Skew and LineAlign are
    // written, and Closeness only when it is true.
    if (row.speed >= 0) {
      EXPECT_EQ(list.IndexOf("Skew"), -1);
      EXPECT_EQ(list.IndexOf("Closeness"), -1);
      EXPECT_EQ(list.GetInteger("Speed"), row.speed);
    } else {
      EXPECT_EQ(list.IndexOf("Speed"), -1);
      EXPECT_EQ(list.GetInteger("Skew"), row.skew);
      EXPECT_EQ(list.IndexOf("Closeness") >= 0, row.closeness);
      EXPECT_EQ(list.GetInteger("LineAlign"), row.lineAlign);
    }
    // Whichever form was written, loading must give back all three original values.
    TFreeForm1Rules back;
    back.LoadParameters(list);
    EXPECT_EQ(back.Skew, row.skew);
    EXPECT_EQ(back.Closeness, row.closeness);
    EXPECT_EQ(back.LineAlign, row.lineAlign);
  }
}

TEST(TFreeForm1RulesTest, KeysReadWithTheirDefaults) {
  TFreeForm1Rules rules;
  TParameterList empty;
  rules.LoadParameters(empty);
  EXPECT_EQ(rules.TabWidth, 0);  // an absent Tab means tabs are not whitespace
  EXPECT_EQ(rules.GetTabWidth(), 0);
  EXPECT_TRUE(rules.IgnoreCase);
  // Absent keys give a Skew of 30, no closeness, a line length of 4096 and detected conversion.
  EXPECT_EQ(rules.Skew, 30);
  EXPECT_FALSE(rules.Closeness);
  EXPECT_EQ(rules.MaxLineLength, 4096);
  EXPECT_EQ(rules.Conversion, cvDetect);

  struct Row {
    int maxLen;
    int expected;
  };
  // MaxLen above 8192 is cut to 8192, zero or a negative value falls back to 4096, and 100 stays
  // as it is.
  for (const Row row : {Row{20000, 8192}, Row{0, 4096}, Row{-5, 4096}, Row{100, 100}}) {
    TParameterList list;
    list.SetInteger("MaxLen", row.maxLen);
    rules.LoadParameters(list);
    EXPECT_EQ(rules.MaxLineLength, row.expected) << row.maxLen;
  }
  TFreeForm1Rules defaults;
  // At its default, MaxLen is not written at all.
  EXPECT_EQ(Saved(defaults).IndexOf("MaxLen"), -1);

  TParameterList caseSensitive;
  // Case 1 turns ignore-case off.
  caseSensitive.SetInteger("Case", 1);
  rules.LoadParameters(caseSensitive);
  EXPECT_FALSE(rules.IgnoreCase);
}

TEST(TFreeForm1RulesTest, WhitespaceFlags) {
  struct Row {
    const char* ws;
    bool terms;
    bool leading, trailing, embedded, blank, lineEnds;
  };
  // Letters after "-" turn flags on: L leading, T trailing, E embedded, B blank lines, F line
  // ends. Any flag not named is off. F counts only with Terms set, as the second and third rows
  // show.
  const Row rows[] = {
      {"-B", false, false, false, false, true, false},
      {"-F", false, false, false, false, false, false},  // line ends count only when compared
      {"-F", true, false, false, false, false, true},
      {"-LTEBF", true, true, true, true, true, true},
      {"-BEL", false, true, false, true, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ws);
    TParameterList list;
    list.SetString("WS", row.ws);
    if (row.terms) list.SetInteger("Terms", 1);
    TFreeForm1Rules rules;
    rules.LoadParameters(list);
    EXPECT_EQ(rules.LeadingWS, row.leading);
    EXPECT_EQ(rules.TrailingWS, row.trailing);
    EXPECT_EQ(rules.EmbeddedWS, row.embedded);
    EXPECT_EQ(rules.BlankLines, row.blank);
    EXPECT_EQ(rules.LineEndsUnimportant, row.lineEnds);
  }
  // Text that does not begin with "-" leaves the flags as they were.
  TFreeForm1Rules rules;
  rules.LeadingWS = true;
  TParameterList list;
  // "LT" has no leading "-", so nothing changes: LeadingWS stays as set and BlankLines keeps its
  // default.
  list.SetString("WS", "LT");
  rules.LoadParameters(list);
  EXPECT_TRUE(rules.LeadingWS);
  EXPECT_TRUE(rules.BlankLines);
}

TEST(TFreeForm1RulesTest, EverySettingSurvivesSaveAndLoad) {
  // Every field is moved away from its default so that each one is written and must be read back.
  TFreeForm1Rules rules;
  rules.TabWidth = 3;
  rules.CtrlZ = true;
  rules.CodePage = 1252;
  rules.DefaultIgnore = true;
  rules.LeadingWS = rules.TrailingWS = rules.EmbeddedWS = true;
  rules.BlankLines = false;
  rules.CompareLineEnds = true;
  rules.LineEndsUnimportant = true;
  rules.IgnoreCase = false;
  rules.CharAlign = 2;
  rules.Skew = 777;
  rules.Closeness = false;
  rules.NoAlignMismatches = true;
  rules.MaxLineLength = 100;
  rules.Conversion = cvExternal;
  rules.LoadCommand = "conv --in %s";
  rules.SaveCommand = "conv --out %s";
  auto delim = std::make_unique<TDelimiterClassification>();
  delim->StartText = u"\"";
  delim->EndText = u"\"";
  delim->EscapeChar = u'\\';
  delim->MultiLine = true;
  rules.Classifiers.push_back(std::move(delim));
  auto column = std::make_unique<TColumnClassification>();
  column->Importance = imUnimportant;
  column->StartColumn = 73;
  column->StopColumn = 80;
  rules.Classifiers.push_back(std::move(column));
  auto re = std::make_unique<TRegExpClassification>();
  re->SetExpression(u"[0-9]+");
  re->Importance = imUnimportant;
  rules.Classifiers.push_back(std::move(re));
  auto head = std::make_unique<TPageHeadingClassification>();
  head->LineCount = 2;
  rules.Classifiers.push_back(std::move(head));
  auto weight = std::make_unique<TWeightClassification>();
  weight->SetExpression(u"^class ");
  weight->Weight = 900;
  rules.Weights.push_back(std::move(weight));

  // Both a clone and a load from the saved list must save the same names, in the same order, as
  // the original.
  auto copy = rules.Clone();
  TParameterList viaClone = Saved(static_cast<TFreeForm1Rules&>(*copy));
  TFreeForm1Rules loaded;
  loaded.LoadParameters(Saved(rules));
  TParameterList viaLoad = Saved(loaded);
  TParameterList original = Saved(rules);
  for (const TParameterList* list : {&viaClone, &viaLoad}) {
    ASSERT_EQ(list->Count(), original.Count());
    for (int i = 0; i < original.Count(); ++i) EXPECT_EQ(list->Items(i).Name, original.Items(i).Name);
  }
  EXPECT_EQ(loaded.LoadCommand, "conv --in %s");
  EXPECT_EQ(loaded.SaveCommand, "conv --out %s");
  ASSERT_EQ(loaded.Classifiers.size(), 4u);
  const auto& d = static_cast<const TDelimiterClassification&>(*loaded.Classifiers[0]);
  EXPECT_EQ(d.EscapeChar, u'\\');
  EXPECT_TRUE(d.MultiLine);
  // The delimiter was never given an importance, so it keeps imImportant.
  EXPECT_EQ(d.Importance, imImportant);
  const auto& c = static_cast<const TColumnClassification&>(*loaded.Classifiers[1]);
  EXPECT_EQ(c.StartColumn, 73);
  EXPECT_EQ(c.StopColumn, 80);
  EXPECT_EQ(c.Importance, imUnimportant);
  EXPECT_EQ(static_cast<const TRegExpClassification&>(*loaded.Classifiers[2]).ExpressionText(), u"[0-9]+");
  EXPECT_EQ(static_cast<const TPageHeadingClassification&>(*loaded.Classifiers[3]).LineCount, 2);
  ASSERT_EQ(loaded.Weights.size(), 1u);
  EXPECT_EQ(loaded.Weights[0]->Weight, 900);
  EXPECT_TRUE(loaded.IsReadOnly() == false);
  // Loading leaves ConvertedReadOnly clear; setting it alone makes the rules read-only.
  loaded.ConvertedReadOnly = true;
  EXPECT_TRUE(loaded.IsReadOnly());
}

TEST(TClassificationTest, StoredFormsAndDescriptions) {
  TParameterList classify;
  // Delimiter values pack their fields separated by NULs, so the length is passed explicitly; a
  // plain u"..." would end at the first NUL. The expectations below tie a leading "-" on the name
  // to imUnimportant, no sign to imImportant, and the last fields to the multi-line flag and
  // escape character.
  classify.Add(std::make_unique<TWideStringParameter>("-Delim", std::u16string(u"/*\0*/\0M", 7)));
  classify.Add(std::make_unique<TWideStringParameter>("+Delim", std::u16string(u"\"\0\"\0E\\", 6)));
  classify.Add(std::make_unique<TWideStringParameter>("Delim", std::u16string(u"//\0", 3)));
  classify.Add(std::make_unique<TValueParameter>("-Col", static_cast<std::int32_t>(0x0005FFFF)));
  classify.Add(std::make_unique<TValueParameter>("Head", 3));
  // +Other is no known kind and is dropped, so seven entries give five classifiers and one weight.
  classify.Add(std::make_unique<TWideStringParameter>("+Other", u"ignored"));
  // LW builds a weight from expression E and weight W. "(unclosed" does not compile, yet the
  // weight is still kept.
  auto lw = std::make_unique<TListParameter>("LW");
  lw->List.Add(std::make_unique<TWideStringParameter>("E", u"(unclosed"));
  lw->List.SetInteger("W", 5);
  classify.Add(std::move(lw));

  TClassificationList classifiers;
  TWeightList weights;
  LoadClassifyList(classify, classifiers, weights);
  ASSERT_EQ(classifiers.size(), 5u);
  EXPECT_EQ(classifiers[0]->GetDescription(), "Text from /* to */");
  EXPECT_EQ(classifiers[0]->Importance, imUnimportant);
  EXPECT_TRUE(static_cast<const TDelimiterClassification&>(*classifiers[0]).MultiLine);
  EXPECT_EQ(static_cast<const TDelimiterClassification&>(*classifiers[1]).EscapeChar, u'\\');
  EXPECT_FALSE(static_cast<const TDelimiterClassification&>(*classifiers[1]).MultiLine);
  EXPECT_EQ(classifiers[2]->GetDescription(), "Text from // to end of line");
  EXPECT_EQ(classifiers[2]->Importance, imImportant);
  EXPECT_EQ(classifiers[3]->GetDescription(), "From column 5 to end of line");
  EXPECT_EQ(classifiers[4]->GetDescription(), "3 lines at top of each page");
  ASSERT_EQ(weights.size(), 1u);
  EXPECT_EQ(weights[0]->Expression(), nullptr);  // does not compile: never matches
  // The display text joins expression and weight with a tab.
  EXPECT_EQ(weights[0]->GetDisplayText(), "(unclosed\t5");

  TParameterList saved;
  // Saving gives the five classifiers and the weight back as six entries. Names are checked at
  // fixed indices, so the save order is part of the test, and the column value comes back
  // unchanged.
  SaveClassifyList(saved, classifiers, weights);
  ASSERT_EQ(saved.Count(), 6);
  EXPECT_EQ(saved.Items(0).Name, "-Delim");
  EXPECT_EQ(saved.Items(2).Name, "+Delim");
  EXPECT_EQ(saved.Items(3).Name, "-Col");
  EXPECT_EQ(static_cast<const TValueParameter&>(saved.Items(3)).Value, 0x0005FFFF);
  EXPECT_EQ(saved.Items(5).Name, "LW");

  TColumnClassification column;
  column.StartColumn = 2;
  column.StopColumn = 9;
  // With a stop column, the description names both ends.
  EXPECT_EQ(column.GetDescription(), "From column 2 to column 9");
  TRegExpClassification re;
  // Unlike a weight, a regular expression classifier refuses a bad pattern with ERegExprError.
  EXPECT_THROW(re.SetExpression(u"a(b"), ERegExprError);
}

}  // namespace
}  // namespace xr
