/*
 * Tests the file comparison report: the mapping between filter bits, presets and stored flag
 * words, how settings load and save, and what each layout writes for a set of compared files.
 * Settings tests store and read values under "\Reports" through the THiveTest helpers PutInt,
 * PutString, GetInt and GetString. Report tests first call Compare to build one comparison per
 * file pair, then Attach a TFCTestReport, set its layout and output fields, and call Render for
 * the text or Prepare for the MetaReport sections. Patch output is checked against fixed expected
 * text, and line-count patches are also replayed by ApplyClassic, which must rebuild the right
 * file from the left.
 */
#include "reports/rptFileDiff.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <random>

#include <sstream>
#include <string>
#include <vector>

#include "entries/entTime.h"
#include "platform/xrProcess.h"
#include "platform/xrUtf.h"
#include "reports/rptFileDiffLayouts.h"
#include "reports/rptOutput.h"
#include "rptFileDiffTestSupport.h"
#include "settings/xrSettings.h"
#include "text/textCodePages.h"

namespace xr {
namespace {

using test::ReadBytes;
using test::TFCTestReport;

// Counts overlapping matches, because each search restarts one character past the last hit rather
// than past its end: "aa" occurs 3 times in "aaaa".
std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Builds one numbered line per value, each ending in LF: Lines(1, 3) is "line1\nline2\nline3\n".
// When first is greater than last the result is empty, which the pair tables use for empty files.
std::string Lines(int first, int last, const std::string& stem = "line") {
  std::string text;
  for (int i = first; i <= last; ++i) text += stem + std::to_string(i) + "\n";
  return text;
}

// xmllint is looked up only at this fixed path. Checks that need it are skipped when it is absent,
// so they do not fail.
bool HaveXmllint() { return ::access("/usr/bin/xmllint", X_OK) == 0; }

// ---- filter ----------------------------------------------------------------

TEST(TFCFilterTest, PresetsCustomTextsAndStoredFlags) {
  // One filter value with the preset, caption and stored flag word it must map to.
  struct Row {
    std::uint16_t filter;
    int preset;
    std::u16string text;
    std::int32_t flags;
  };
  // The captions show what the bits mean. 1 is matching text, 8 is differences, 2|4 is the two
  // one-sided kinds, and 0x100 adds context. In the flag word these become 0x10, 0x20, 0xC0 and
  // 0x2000.
  const Row rows[] = {
      {15, fpAllLines, u"All Lines", 0xF0},
      {15 | 0x100, fpAllLines, u"All Lines", 0x20F0},
      {14, fpDifferences, u"Just Differences", 0xE0},
      {270, fpDifferencesWithContext, u"Differences with Context", 0x20E0},
      {1, fpMatching, u"Just Matching Text", 0x10},
      {1 | 0x100, fpCustom, u"Matching, Context", 0x2010},
      {8, fpCustom, u"Differences", 0x20},
      {2 | 4, fpCustom, u"Left Only, Right Only", 0xC0},
      {9 | 0x100, fpCustom, u"Matching, Differences, Context", 0x2030},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.filter);
    EXPECT_EQ(FilterPreset(row.filter), row.preset);
    EXPECT_EQ(FilterText(row.filter), row.text);
    EXPECT_EQ(FilterToFlags(row.filter), row.flags);
    // 15 is left out of the round trip because its flags 0xF0 come back as 15|0x100, which is
    // checked just below.
    if (row.filter != 15) {
      EXPECT_EQ(FlagsToFilter(row.flags), row.filter);
    }
  }
  // All four classes always come back with context; bits past 21 are not
  // read.
  EXPECT_EQ(FlagsToFilter(0xF0), 15 | 0x100);
  EXPECT_EQ(FlagsToFilter(0x20 | (1 << 21)), 8);
  // PresetFilter and FilterPreset must be inverses for each of the presets 0 to 3.
  for (int preset = 0; preset <= 3; ++preset) EXPECT_EQ(FilterPreset(PresetFilter(preset)), preset);
}

// A filter that matches no preset is kept in CustomFilter. Selecting 14, which is the "Just
// Differences" preset, clears CustomFilter to 0.
TEST(TFCFilterTest, SetFilterKeepsTheCustomFilterAndDropsTheMetaReport) {
  TFileComparisonReport report;
  // A new report starts with all four classes and no context.
  EXPECT_EQ(report.Filter(), 15);
  report.SetFilter(9);
  EXPECT_EQ(report.CustomFilter, 9);
  // Setting an empty TMetaReport by hand shows whether SetFilter keeps it or drops it.
  report.MetaReport = std::make_unique<TMetaReport>();
  report.SetFilter(9);
  EXPECT_NE(report.MetaReport, nullptr) << "an unchanged filter keeps what was built";
  report.SetFilter(14);
  EXPECT_EQ(report.CustomFilter, 0);
  EXPECT_EQ(report.MetaReport, nullptr);
}

// ---- settings --------------------------------------------------------------

class FileReportSettingsTest : public THiveTest {};

// The fields changed before LoadSettings must be overwritten with the defaults, not left as they
// were, when nothing is stored.
TEST_F(FileReportSettingsTest, NothingStoredGivesTheDefaults) {
  TFileComparisonReport report;
  report.LayoutKind = flXML;
  report.Title = u"changed";
  report.LoadSettings();
  EXPECT_EQ(report.LayoutKind, flSideBySide);
  EXPECT_EQ(report.PatchStyle, fpsClassic);
  EXPECT_EQ(report.StatsOption, fsoDescriptive);
  EXPECT_EQ(report.Filter(), 15);
  EXPECT_EQ(report.Title, u"FILE COMPARISON");
  EXPECT_EQ(report.OutputKind, TOutputKind::Printer);
  EXPECT_EQ(report.WrapMode, TWrapMode::WrapChars);
  EXPECT_TRUE(report.HTMLWrap);
  EXPECT_DOUBLE_EQ(report.BottomMargin, 0.5);
  EXPECT_EQ(report.HeaderFont, (TXRFont{"Arial", 9}));
  EXPECT_EQ(report.BodyFont, (TXRFont{"Courier New", 9}));
  // rfind(prefix, 0) == 0 is a starts-with check, so only the start of the default footer is
  // fixed.
  EXPECT_EQ(report.FooterText.rfind("XR Differ ", 0), 0u) << report.FooterText;
}

// FCFilter holds a preset number. The custom filter 2|0x100 is saved below as 4, so 4 is the
// custom choice, and the filter is then read from FCFilterFlags. Its 0x2030 maps to 9|0x100, as in
// the filter table.
TEST_F(FileReportSettingsTest, StoredValuesAreRead) {
  PutInt("\\Reports", "FCLayout", 4);
  PutInt("\\Reports", "PatchOption", 3);
  PutInt("\\Reports", "StatsOption", 2);
  PutInt("\\Reports", "FCFilter", 4 | 0x80);  // only the low 7 bits count
  PutInt("\\Reports", "FCFilterFlags", 0x2030);
  PutInt("\\Reports", "FCOutput", 2);
  // Margins are stored in hundredths: 125 reads as 1.25.
  PutInt("\\Reports", "FCLMargin", 125);
  PutInt("\\Reports", "FCStyleKind", 2);
  PutString("\\Reports", "StyleURL", "http://x/report.css");
  PutString("\\Reports", "FCTitle", "");
  PutString("\\Reports", "Footer", "my footer");
  // A font is stored as "name;size", which splits into BodyFont.Name and BodyFont.Size.
  PutString("\\Reports", "ReportFont2", "Mono;11");
  PutString("\\Reports", "PatchOption2", "ignored");
  TFileComparisonReport report;
  report.LoadSettings();
  EXPECT_EQ(report.LayoutKind, flPatch);
  EXPECT_EQ(report.PatchStyle, fpsUnified);
  EXPECT_EQ(report.StatsOption, fsoCSV);
  EXPECT_EQ(report.Filter(), 9 | 0x100);
  EXPECT_EQ(report.CustomFilter, 9 | 0x100);
  EXPECT_EQ(report.OutputKind, TOutputKind::PlainText);
  EXPECT_DOUBLE_EQ(report.LeftMargin, 1.25);
  EXPECT_EQ(report.StyleKind, TStyleKind::External);
  EXPECT_EQ(report.StyleURL, "http://x/report.css");
  EXPECT_EQ(report.Title, u"FILE COMPARISON") << "an empty stored title";
  EXPECT_EQ(report.FooterText, "my footer");
  EXPECT_EQ(report.BodyFont.Name, "Mono");
  EXPECT_EQ(report.BodyFont.Size, 11);

  // A preset wins over stored flags; a value of the wrong kind is a default.
  PutInt("\\Reports", "FCFilter", 2);
  PutString("\\Reports", "FCLayout", "six");
  report.LoadSettings();
  // Preset 2 is Differences with Context: 14|0x100 = 270. The 0x2030 flags still stored are not
  // used.
  EXPECT_EQ(report.Filter(), 270);
  EXPECT_EQ(report.LayoutKind, flSideBySide);
}

// The filter 2|0x100 is no preset, so it is saved as preset 4 with its flags 0x2040. The UTF-16
// title is written as UTF-8.
TEST_F(FileReportSettingsTest, WrittenSettingsReadBack) {
  TFileComparisonReport report;
  report.LayoutKind = flComposite;
  report.SetFilter(2 | 0x100);
  report.Title = u"Änderungen";
  report.RightMargin = 0.734;
  report.OutputKind = TOutputKind::HTML;
  report.SaveSettings();
  EXPECT_EQ(GetInt("\\Reports", "FCFilter"), 4);
  EXPECT_EQ(GetInt("\\Reports", "FCFilterFlags"), 0x2040);
  // 0.734 of an inch is written in whole hundredths as 73.
  EXPECT_EQ(GetInt("\\Reports", "FCRMargin"), 73);
  EXPECT_EQ(GetString("\\Reports", "FCTitle"), "Änderungen");
  EXPECT_FALSE(GetString("\\Reports", "Footer")) << "the footer is never written";

  // A new report that loads the saved values gets back what was set, so the save and load key
  // names agree.
  TFileComparisonReport again;
  again.LoadSettings();
  EXPECT_EQ(again.LayoutKind, flComposite);
  EXPECT_EQ(again.Filter(), 2 | 0x100);
  EXPECT_EQ(again.Title, u"Änderungen");
  EXPECT_EQ(again.OutputKind, TOutputKind::HTML);

  // The patch layout's forced filter is not what the user chose: not written.
  again.LayoutKind = flPatch;
  again.SetFilter(270);
  again.SaveSettings();
  // FCFilter still holds the 4 from the first save while FCLayout takes the new layout. Under the
  // patch layout the filter is skipped but the rest is written.
  EXPECT_EQ(GetInt("\\Reports", "FCFilter"), 4);
  EXPECT_EQ(GetInt("\\Reports", "FCLayout"), flPatch);
}

// Run loads the stored settings, lays the given filter over them, calls the dialog hook and then
// saves. The hook must be reset to nullptr afterwards, or later Run calls would call this lambda,
// which holds a reference to the local counter.
TEST_F(FileReportSettingsTest, RunLoadsRunsTheDialogAndWrites) {
  PutInt("\\Reports", "FCFilter", 3);
  int dialogs = 0;
  TFileComparisonReport::SetReportDialog([&](TFileComparisonReport& report) {
    ++dialogs;
    EXPECT_EQ(report.Filter(), 14) << "the viewer's filter applies over the stored one";
    report.SetFilter(1);
  });
  TFileComparisonReport report;
  report.Run(14, nullptr);
  TFileComparisonReport::SetReportDialog(nullptr);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(GetInt("\\Reports", "FCFilter"), 3);
  // A filter without classes leaves the stored one.
  TFileComparisonReport other;
  // 0x100 is context with no line classes, so the stored preset is kept. It reads back as filter
  // 1, the dialog's choice.
  other.Run(0x100, nullptr);
  EXPECT_EQ(other.Filter(), 1);
}

// ---- walking the model ----------------------------------------------------

class FileReportTest : public test::TFileReportTest {
 protected:
  // Each call builds a new report on the current comparisons, so one call's style, context or
  // ignore setting cannot carry over to the next.
  std::string Patch(int style, int contextLines = 3, bool ignoreUnimportant = false) {
    TFCTestReport report;
    Attach(report);
    report.LayoutKind = flPatch;
    report.PatchStyle = style;
    report.ContextLines = contextLines;
    report.SetIgnoreUnimportant(ignoreUnimportant);
    report.OutputKind = TOutputKind::PlainText;
    return Render(report);
  }
};

TEST_F(FileReportTest, OneLineInsertedAfterTheFirst) {
  Compare("a", "one\ntwo\n", "one\nnew\ntwo\n", "b", nullptr);
  const std::string patch = Patch(fpsNormal);
  EXPECT_NE(patch.find("\n1a2\n> new\n"), std::string::npos) << patch;
}

// With c = 2, hidden takes the values 3, 4, 5 and 9. Two trailing context lines plus two leading
// ones cover up to 4 hidden lines, so 3 and 4 give one hunk. 5 leaves one row unshown, which gives
// a gap and two hunks.
TEST_F(FileReportTest, HiddenStretchesUpToTwiceTheContextJoinHunks) {
  const int c = 2;
  for (const int hidden : {2 * c - 1, 2 * c, 2 * c + 1, 2 * c + 5}) {
    SCOPED_TRACE(hidden);
    ForgetComparisons();
    // Changes at line 5 and after `hidden` equal lines.
    const std::string left = Lines(1, 4) + "old\n" + Lines(6, 5 + hidden) + "old\n" + Lines(7 + hidden, 12 + hidden);
    const std::string right = Lines(1, 4) + "new\n" + Lines(6, 5 + hidden) + "new\n" + Lines(7 + hidden, 12 + hidden);
    auto& item = Compare("a", left, right, "b", nullptr);

    TFCTestReport report;
    Attach(report);
    report.ContextLines = c;
    report.SetFilter(kFilterDifferencesWithContext);
    report.OutputKind = TOutputKind::PlainText;
    report.Prepare();
    const bool apart = hidden > 2 * c;
    int gaps = 0;
    // Header sections are skipped so that only gaps between the rows of a comparison are counted.
    for (int i = 0; i < report.MetaReport->Count(); ++i) {
      const TSection& section = report.MetaReport->Item(i);
      if (dynamic_cast<const TComparisonHeader*>(&section) == nullptr && section.Has(TSection::GapFollows)) {
        ++gaps;
        // The section before the hidden rows is the first change's
        // trailing context.
        EXPECT_EQ(section.Kind, TRowKind::Identical);
      }
    }
    EXPECT_EQ(gaps, apart ? 1 : 0);
    // Each unified hunk begins with "@@ -", and each context-diff hunk with a line of fifteen
    // stars, so counting them counts hunks.
    EXPECT_EQ(CountOf(Patch(fpsUnified, c), "@@ -"), apart ? 2u : 1u);
    EXPECT_EQ(CountOf(Patch(fpsContext, c), "***************"), apart ? 2u : 1u);
    (void)item;
  }
}

TEST_F(FileReportTest, OverUnderNamesBothStartsOfAnExactSection) {
  Compare("a", Lines(1, 11, "left") + "same1\nsame2\n", Lines(1, 13, "right") + "same1\nsame2\n", "b", nullptr);
  TFCTestReport report;
  Attach(report);
  report.LayoutKind = flOverUnder;
  report.OutputKind = TOutputKind::PlainText;
  const std::string text = Render(report);
  EXPECT_NE(text.find("\nL12=R14 same1\n"), std::string::npos) << text;
}

// The counts for x.txt and y.txt: 2 source lines, b against c is 1 changed line, d is 1 added
// line. The total row adds both comparisons (2 + 1 = 3 source lines) and leaves its second name
// empty.
TEST_F(FileReportTest, CsvStartsWithTitleProducedAndColumns) {
  Compare("x.txt", "a\nb\n", "a\nc\nd\n", "y.txt", nullptr);
  Compare("p.txt", "a\n", "a\n", "q.txt", nullptr);
  TFCTestReport report;
  Attach(report);
  report.Title = u"Stats";
  report.LayoutKind = flStatistics;
  report.StatsOption = fsoCSV;
  report.OutputKind = TOutputKind::PlainText;
  EXPECT_EQ(Render(report),
            "Stats\n"
            "Produced: 01/02/24 10:20:30\n"
            "SourceFile,CompareFile,ISource,IAdded,IDeleted,IChanged,USource,UAdded,UDeleted,UChanged\n"
            "\"x.txt\",\"y.txt\",2,1,0,1,0,0,0,0\n"
            "\"p.txt\",\"q.txt\",1,0,0,0,0,0,0,0\n"
            "\"Comparison Total\",\"\",3,1,0,1,0,0,0,0\n");
}

// The file name and the line text are both element content, so only & and < are escaped. >, " and
// ' stay as they are.
TEST_F(FileReportTest, XmlEscapesAmpersandAndLessThanOnly) {
  Compare("a&b<c>.txt", "x & y < z > \"q\" 'r'\n", "x & y < z > \"q\" 'r'\n", "b", nullptr);
  TFCTestReport report;
  Attach(report);
  report.LayoutKind = flXML;
  report.OutputKind = TOutputKind::PlainText;
  const std::string xml = Render(report, "dump.xml");
  EXPECT_NE(xml.find("<filename1>a&amp;b&lt;c>.txt</filename1>"), std::string::npos) << xml;
  EXPECT_NE(xml.find(">x &amp; y &lt; z > \"q\" 'r'</text>"), std::string::npos) << xml;
  if (HaveXmllint()) {
    EXPECT_EQ(RunProgram({"/usr/bin/xmllint", "--noout", folder_ / "dump.xml"}), 0);
  }
}

TEST_F(FileReportTest, XmlInAnotherCodePageDeclaresIt) {
  struct Row {
    int codePage;
    std::string left, right;
    const char* declaration;  // nullptr: none
  };
  // The UTF-16 strings are built with an explicit length of 8 because their NUL bytes would end a
  // C string early. The expected UTF-16 declaration begins with the byte-order mark, then '<' and
  // '?' as two-byte units.
  const Row rows[] = {
      {1252, "caf\xE9\n", "caf\xE8\n", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n"},
      {cpUtf16LE,
       std::string("\xFF\xFE"
                   "a\0\xE9\0\n\0",
                   8),
       std::string("\xFF\xFE"
                   "b\0\xE9\0\n\0",
                   8),
       "\xFF\xFE<\0?\0x\0m\0l\0"},
      {cpUtf8, "caf\xC3\xA9\n", "caf\xC3\xA8\n", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.codePage);
    ForgetComparisons();
    TFreeForm1Rules rules;
    rules.CodePage = row.codePage;
    Compare("a.txt", row.left, row.right, "b.txt", &rules);
    TFCTestReport report;
    Attach(report);
    report.LayoutKind = flXML;
    report.OutputKind = TOutputKind::PlainText;
    const std::string xml = Render(report, "dump.xml");
    if (row.declaration == nullptr) {
      // With UTF-8 there is no declaration line, so the dump starts directly with the root
      // element.
      EXPECT_EQ(xml.rfind("<xrreport ", 0), 0u) << xml;
    } else {
      EXPECT_EQ(xml.rfind(row.declaration, 0), 0u) << xml;
    }
    if (HaveXmllint()) {
      EXPECT_EQ(RunProgram({"/usr/bin/xmllint", "--noout", folder_ / "dump.xml"}), 0);
    }
    // Shown in a browser or printed, the dump is no file of its own.
    report.OutputKind = TOutputKind::HTML;
    // HTML output embeds the dump inside the page, so it carries no XML declaration at all.
    EXPECT_EQ(Render(report).find("?xml"), std::string::npos);
  }
}

// Linux file names differ by letter case: such two names are two files.
TEST_F(FileReportTest, NamesDifferingInCaseAreTwoFiles) {
  Compare("Makefile", "all:\n", "all: x\n", "makefile", nullptr);
  TFCTestReport report;
  Attach(report);
  report.LayoutKind = flSideBySide;
  report.OutputKind = TOutputKind::PlainText;
  EXPECT_NE(Render(report).find("\nLeft file: Makefile     Right file: makefile\n"), std::string::npos);
  report.LayoutKind = flStatistics;
  EXPECT_NE(Render(report).find("\nComparison of \"Makefile\" and \"makefile\"\n"), std::string::npos);
}

// Each comparison's statistics are one table: the heading row first, each
// heading over a count and its label, the counts after it and a rule below.
TEST_F(FileReportTest, HtmlStatisticsAreOneBoxPerComparison) {
  Compare("x.txt", "a\nb\n", "a\nc\nd\n", "y.txt", nullptr);
  Compare("p.txt", "a\n", "a\n", "q.txt", nullptr);
  TFCTestReport report;
  Attach(report);
  report.LayoutKind = flStatistics;
  report.OutputKind = TOutputKind::HTML;
  const std::string html = Render(report);
  const std::string heading =
      "<tr class=\"secBegin\">\n"
      "<td class=\"Normal\" colspan=\"2\">Important Lines</td>\n"
      "<td class=\"Normal\" colspan=\"2\">Unimportant Lines</td>\n"
      "</tr>\n";
  // There are three tables: one for each of the two comparisons and one for the total.
  EXPECT_EQ(CountOf(html, "<table "), 3u) << html;
  std::size_t at = 0;
  for (const char* name : {"Comparison of &quot;x.txt&quot; and &quot;y.txt&quot;",
                           "Comparison of &quot;p.txt&quot; and &quot;q.txt&quot;", "Comparison Total"}) {
    SCOPED_TRACE(name);
    // Each search starts at the previous table's end, so the names must occur in this order, each
    // before its own table.
    at = html.find(name, at);
    ASSERT_NE(at, std::string::npos);
    const std::size_t open = html.find("<table ", at);
    const std::size_t close = html.find("</table>", open);
    ASSERT_NE(close, std::string::npos);
    const std::string table = html.substr(open, close - open);
    // The heading row must come directly after the line that opens the table, so it is found at
    // the table's first newline.
    EXPECT_EQ(table.find('\n' + heading), table.find('\n')) << table;
    EXPECT_EQ(CountOf(table, "<tr class=\"secMiddle\">"), 3u);
    // The end row opens with a right-aligned cell.
    EXPECT_NE(table.find("<tr class=\"secEnd\">\n<td class=\"AlignRight\">"), std::string::npos);
    EXPECT_EQ(table.find("Plain"), std::string::npos) << "no heading line inside the box";
    at = close;
  }
}

TEST_F(FileReportTest, ThePatchLayoutAlwaysShowsDifferencesWithContext) {
  Compare("a", "x\n", "y\n", "b", nullptr);
  TFCTestReport report;
  Attach(report);
  report.SetFilter(kFilterAllLines);
  report.LayoutKind = flPatch;
  report.PatchStyle = fpsUnified;
  report.OutputKind = TOutputKind::PlainText;
  // Prepare sets the filter the layout needs before it builds sections. For a unified patch it
  // replaces All Lines with Differences with Context.
  report.Prepare();
  EXPECT_EQ(report.Filter(), kFilterDifferencesWithContext);
  // The line-count style rebuilds the right file from every line of the left.
  report.PatchStyle = fpsClassic;
  report.Prepare();
  EXPECT_EQ(report.Filter(), kFilterAllLines);
}

// Follows a line-count patch: "copy n" keeps the next n lines of left,
// "delete n" skips them, "add n" inserts the n lines that follow, "replace
// n" does both; "\ No newline at end of file" after a line takes its LF
// away. Lines of left and of the patch end at LF.
std::string ApplyClassic(const std::string& left, const std::string& patch) {
  // Splits text into lines that keep their LF. A last line without LF is kept as it is, and an
  // empty text gives no lines at all.
  const auto split = [](const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      const std::size_t next = end == std::string::npos ? text.size() : end + 1;
      lines.push_back(text.substr(at, next - at));
      at = next;
    }
    return lines;
  };
  const std::vector<std::string> source = split(left);
  const std::vector<std::string> commands = split(patch);
  std::string out;
  std::size_t from = 0;
  // The heading: an empty line and the names.
  std::size_t i = 2;
  // Each command line is a verb, a space and a count. stoi throws when the count is not a number,
  // which fails the test that calls this.
  while (i < commands.size()) {
    const std::string& command = commands[i++];
    const std::size_t space = command.find(' ');
    const std::string verb = command.substr(0, space);
    const auto n = static_cast<std::size_t>(std::stoi(command.substr(space + 1)));
    if (verb == "copy") {
      // A copy stops at the end of left even if its count is larger.
      for (std::size_t k = 0; k < n && from < source.size(); ++k) out += source[from++];
      continue;
    }
    // delete and replace move past n left lines without writing them. replace then also adds
    // lines, as add does.
    if (verb == "delete" || verb == "replace") from += n;
    if (verb == "add" || verb == "replace") {
      for (std::size_t k = 0; k < n && i < commands.size(); ++k) out += commands[i++];
      // The no-newline marker can only follow added text. It removes the LF from the last added
      // line, so "add 1", "tail\n" and the marker give "tail".
      if (i < commands.size() && commands[i] == "\\ No newline at end of file\n") {
        out.pop_back();
        ++i;
      }
    }
  }
  // What the commands leave of left is not in the result.
  return out;
}

// The fixed pairs cover changes near both ends, a missing last LF on either side, files that
// become empty or start empty, a CR LF line end changed to LF, a 9000-byte line and identical
// files.
TEST_F(FileReportTest, TheLineCountPatchRebuildsTheRightFile) {
  const std::string longLine(9000, 'w');
  const std::vector<std::pair<std::string, std::string>> pairs = {
      // Changes apart by more than twice the context, unchanged lines before
      // the first and after the last.
      {Lines(1, 20), Lines(1, 4) + "X\n" + Lines(6, 17) + "Y\n" + Lines(19, 20)},
      {Lines(1, 9), Lines(1, 9) + "tail"},
      {Lines(1, 9) + "tail", Lines(1, 9)},
      {Lines(1, 5), "new\n" + Lines(1, 5)},
      {Lines(1, 5), Lines(3, 5)},
      {"", Lines(1, 3)},
      {Lines(1, 3), ""},
      {"a\r\nb\r\nc\r\n", "a\r\nb\nc\r\n"},
      {"a\n" + longLine + "\nb\n" + Lines(1, 9), "a\n" + longLine + "x\nb\n" + Lines(1, 9)},
      {Lines(1, 9), Lines(1, 9)},
  };
  // The fixed seed 5 makes the forty random pairs the same on every run.
  std::mt19937 random(5);
  std::vector<std::pair<std::string, std::string>> all = pairs;
  for (int round = 0; round < 40; ++round) {
    std::string left, right;
    for (int i = 0; i < 30; ++i) {
      // Only eight different lines are used, so lines repeat and the comparison finds matches.
      // Each step adds a left-only line, a right-only line, a changed pair, or with chance 5/8 a
      // shared line.
      const std::string line = "line" + std::to_string(random() % 8) + "\n";
      switch (random() % 8) {
        case 0: left += line; break;
        case 1: right += line; break;
        case 2:
          left += line;
          right += "other\n";
          break;
        default: left += line; right += line;
      }
    }
    all.emplace_back(left, right);
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& [left, right] = all[i];
    ForgetComparisons();
    Compare("l", left, right, "r", nullptr);
    // The context count cycles through 0, 1 and 2, since a line-count patch must rebuild the right
    // file whatever the context is.
    const std::string patch = Patch(fpsClassic, static_cast<int>(i % 3));
    EXPECT_EQ(ApplyClassic(left, patch), right) << "pair " << i << "\n" << patch;
  }
}

TEST_F(FileReportTest, TheLineCountPatchCopiesALongStretchAtOnce) {
  Compare("l", Lines(1, 10000), Lines(1, 10000) + "x\n", "r", nullptr);
  // 10000 equal lines become one copy command, followed by the added line and its text.
  EXPECT_EQ(Patch(fpsClassic), "\nLeft file: l     Right file: r\ncopy 10000\nadd 1\nx\n");
}

// Ignoring unimportant differences, lines that differ only in unimportant
// text are copied from the left file, a one-sided line beside an important
// change is added with it, and nothing counts zero lines.
TEST_F(FileReportTest, TheLineCountPatchIgnoringUnimportantCopiesThem) {
  const auto cpp = test::CppRules();
  const std::string left = "int a;\nint b;\nint c; // old\nint d;\n";
  Compare("a.c", left, "int A;\n\nint B;\nint c; // new\nint d;\n", "b.c", cpp.get());
  for (const int context : {0, 1}) {
    const std::string patch = Patch(fpsClassic, context, true);
    EXPECT_EQ(patch.find("copy 0"), std::string::npos) << patch;
    // The expected text is the right file with its third line taken from the left, since that
    // line's change is only in the comment.
    EXPECT_EQ(ApplyClassic(left, patch), "int A;\n\nint B;\nint c; // old\nint d;\n") << patch;
  }
}

TEST_F(FileReportTest, TimeStampsCarryTheOffsetOfTheirMoment) {
  {
    // In a POSIX TZ string, "XST-2" is a zone two hours east of UTC, so the stamp is shifted by
    // two hours and ends in +0200.
    test::TScopedTimeZone zone("XST-2");
    Compare("l.c", "a\n", "b\n", "r.c", nullptr);
    const std::string patch = Patch(fpsUnified);
    // 1700000000 is 2023-11-14 22:13:20 UTC.
    EXPECT_EQ(patch.rfind("--- l.c\t2023-11-15 00:13:20.000000000 +0200\n+++ r.c\t", 0), 0u) << patch;
  }
  struct Row {
    int minutes;
    const char* suffix;
  };
  const Row rows[] = {{0, "-0000"}, {120, "+0200"}, {-300, "-0500"}, {330, "+0530"}, {-570, "-0930"}};
  // Minutes become a sign and hhmm: 330 is 5 h 30 min, which gives "+0530", and -570 gives
  // "-0930". Zero is written "-0000".
  for (const Row& row : rows) EXPECT_EQ(TPatchLayout::ZoneSuffix(row.minutes), row.suffix);
  // A missing time gives an empty stamp.
  EXPECT_EQ(TPatchLayout::TimeStamp(kNoTime), "");
  {
    // Summer and winter time of one zone each keep their own offset.
    test::TScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // Turns UTC seconds into a local file time and formats it, so each moment gets the offset that
    // was in force at that moment.
    const auto stamp = [](std::time_t utc) {
      return TPatchLayout::TimeStamp(UtcToLocalFileTime(TimespecToFileTime(timespec{utc, 0})));
    };
    EXPECT_EQ(stamp(1700000000), "2023-11-14 23:13:20.000000000 +0100");
    EXPECT_EQ(stamp(1690000000), "2023-07-22 06:26:40.000000000 +0200");
  }
}

TEST_F(FileReportTest, TitlesReplacePathsAndAMissingSideIsDevNull) {
  // std::nullopt gives a comparison with no right file. The right heading names /dev/null, and its
  // range is 0,0: an empty file.
  auto& item = Compare("left.c", "a\n", std::nullopt, "", nullptr);
  item.LeftTitle = "a/left.c";
  EXPECT_EQ(Patch(fpsUnified).rfind("--- a/left.c\n+++ /dev/null\n@@ -1 +0,0 @@\n-a\n", 0), 0u);
  EXPECT_EQ(Patch(fpsContext).rfind("*** a/left.c\n--- /dev/null\n***************\n*** 1 ****\n- a\n--- 0 ----\n", 0),
            0u);
}

// An empty left file is the range 0,0 in unified style, 0 in the normal "0a1,3", and "*** 0 ****"
// in context style.
TEST_F(FileReportTest, EmptyRangesFollowTheGnuConventions) {
  Compare("a", "", "x\ny\nz\n", "b", nullptr);
  EXPECT_NE(Patch(fpsUnified).find("\n@@ -0,0 +1,3 @@\n+x\n"), std::string::npos);
  EXPECT_NE(Patch(fpsNormal).find("\n0a1,3\n> x\n"), std::string::npos);
  EXPECT_NE(Patch(fpsContext).find("\n*** 0 ****\n--- 1,3 ----\n+ x\n"), std::string::npos);
  ForgetComparisons();
  Compare("a", Lines(1, 8), Lines(1, 5) + "new1\nnew2\n" + Lines(6, 8), "b", nullptr);
  EXPECT_NE(Patch(fpsUnified, 0).find("\n@@ -5,0 +6,2 @@\n+new1\n+new2\n"), std::string::npos) << Patch(fpsUnified, 0);
  EXPECT_NE(Patch(fpsContext, 0).find("\n*** 5 ****\n--- 6,7 ----\n+ new1\n"), std::string::npos)
      << Patch(fpsContext, 0);
}

// Identical files give no output at all, not even a heading.
TEST_F(FileReportTest, IdenticalFilesGiveAnEmptyPatch) {
  Compare("a", "same\n", "same\n", "b", nullptr);
  for (const int style : {fpsNormal, fpsContext, fpsUnified}) EXPECT_EQ(Patch(style), "") << style;
}

// The two lines differ only in a comment and in spacing. When these are ignored the patch is
// empty; when they are not, both lines are changes.
TEST_F(FileReportTest, IgnoringUnimportantLeavesThemOutOfThePatch) {
  const auto cpp = test::CppRules();
  Compare("a.c", "int a; // one\nint b;\n", "int a; // two\nint  b;\n", "b.c", cpp.get());
  EXPECT_EQ(Patch(fpsUnified, 3, true), "");
  const std::string patch = Patch(fpsUnified, 3, false);
  EXPECT_NE(patch.find("-int a; // one\n-int b;\n+int a; // two\n+int  b;\n"), std::string::npos) << patch;
}

// Ignored changes in a hunk with an important one: a line of one side only
// is a deletion or insertion (never context, which would make the counts
// wrong), context is the left text on both sides of a context diff, and a
// hunk of ignored changes alone is left out.
TEST_F(FileReportTest, IgnoredOneSidedLinesAreChangesOrLeftOut) {
  const auto cpp = test::CppRules();
  Compare("a.c", "a;\n// n\nb;\nc;\n", "a;\nb; // x\nC;\n", "b.c", cpp.get());
  EXPECT_NE(Patch(fpsUnified, 3, true).find("@@ -1,4 +1,3 @@\n a;\n-// n\n b;\n-c;\n+C;\n"), std::string::npos)
      << Patch(fpsUnified, 3, true);
  EXPECT_NE(Patch(fpsContext, 3, true).find("*** 1,4 ****\n  a;\n- // n\n  b;\n! c;\n--- 1,3 ----\n  a;\n  b;\n! C;\n"),
            std::string::npos)
      << Patch(fpsContext, 3, true);
  EXPECT_NE(Patch(fpsNormal, 3, true).find("\n4c3\n< c;\n---\n> C;\n"), std::string::npos) << Patch(fpsNormal, 3, true);
  ForgetComparisons();
  // Every change here is a blank or comment-only line, so no hunk is left in any style.
  Compare("a.c", "a;\n\n// gone\nb;\n", "a;\nb;\n\n", "b.c", cpp.get());
  for (const int style : {fpsNormal, fpsContext, fpsUnified}) EXPECT_EQ(Patch(style, 3, true), "") << style;
}

// Line ends and a UTF-8 byte-order mark that the rules do not compare are
// still differences wherever the report shows lines, unless unimportant
// differences are ignored.
TEST_F(FileReportTest, LineEndsAndMarksAreShownAsDifferences) {
  struct TCase {
    std::string Left, Right;
  };
  const std::vector<TCase> cases = {
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\nb\n", "a\nb"},
      {"a\nb\n",
       "\xEF\xBB\xBF"
       "a\nb\n"},
  };
  // The three cases are LF against CR LF, a missing last LF, and a leading UTF-8 byte-order mark.
  // Each must rate as Unimportant, be marked "<>" side by side, and show in the patch unless
  // unimportant differences are ignored.
  for (const TCase& c : cases) {
    ForgetComparisons();
    auto& item = Compare("a", c.Left, c.Right, "b", nullptr);
    EXPECT_EQ(TFileComparisonReport::ShownResult(*item.Model), TCompareResult::Unimportant) << c.Right;
    TFCTestReport report;
    Attach(report);
    report.LayoutKind = flSideBySide;
    report.OutputKind = TOutputKind::PlainText;
    const std::string text = Render(report);
    EXPECT_NE(text.find("<>"), std::string::npos) << text;
    EXPECT_NE(Patch(fpsUnified), "") << c.Right;
    EXPECT_EQ(Patch(fpsUnified, 3, true), "") << c.Right;
  }
  ForgetComparisons();
  // CR LF on both sides is no difference, so the files are Identical.
  EXPECT_EQ(TFileComparisonReport::ShownResult(*Compare("a", "a\r\n", "a\r\n", "b", nullptr).Model),
            TCompareResult::Identical);
}

// Over-under shows matching lines once; a line of one side only that
// matches because it is unimportant is shown with its own number.
TEST_F(FileReportTest, OverUnderShowsIgnoredLinesOfOneSide) {
  const auto cpp = test::CppRules();
  Compare("a.c", "a;\nb;\nc;\n", "a;\n// x\nb;\nc;\n", "b.c", cpp.get());
  TFCTestReport report;
  Attach(report);
  report.LayoutKind = flOverUnder;
  report.SetIgnoreUnimportant(true);
  report.OutputKind = TOutputKind::PlainText;
  const std::string text = Render(report);
  EXPECT_NE(text.find("L1=R1 a;\nR2    // x\nL2=R3 b;\n      c;\n"), std::string::npos) << text;
}

// GNU diff's quoting: names patch programs would cut or misread are quoted
// with escapes, bytes outside ASCII in octal, so the heading is ASCII.
TEST(QuotedFileNameTest, QuotesWhatAPatchProgramWouldMisread) {
  // Tab, LF, quote and backslash take C escapes. Bytes from 0x80 up, and other control bytes, take
  // three octal digits: 0xE9 = 233 = 3·64 + 5·8 + 1 becomes \351.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/b.c", "a/b.c"},
      {"with space", "\"with space\""},
      {"tab\there", "\"tab\\there\""},
      {"new\nline", "\"new\\nline\""},
      {"q\"uote\\", "\"q\\\"uote\\\\\""},
      {"caf\xE9", "\"caf\\351\""},
      {"\xC3\xA9\x01", "\"\\303\\251\\001\""},
  };
  for (const auto& [name, quoted] : cases) EXPECT_EQ(QuotedFileName(name), quoted);
}

// Patch syntax is ASCII: a side whose code page does not keep ASCII's bytes
// makes the whole patch UTF-8.
TEST_F(FileReportTest, PatchesOfUtf16AndUtf7FilesAreUtf8) {
  EXPECT_TRUE(TFileComparisonReport::KeepsAsciiBytes(65001));
  EXPECT_TRUE(TFileComparisonReport::KeepsAsciiBytes(1252));
  EXPECT_FALSE(TFileComparisonReport::KeepsAsciiBytes(1200));
  // 65000 is also the code page given to the utf7 rules below. Its ASCII text "+-" stands for "+",
  // so the bytes do not match ASCII.
  EXPECT_FALSE(TFileComparisonReport::KeepsAsciiBytes(65000));
  EXPECT_FALSE(TFileComparisonReport::KeepsAsciiBytes(37));
  const auto utf16 = [](const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) bytes += std::string{c, '\0'};
    return bytes;
  };
  auto& item = Compare("a b", utf16("x+1\ny\n"), utf16("x+1\nz\n"), "b", nullptr);
  // With the entries reset, the expected headings hold only the names, and the name with a space
  // is quoted.
  item.LeftEntry.reset();
  item.RightEntry.reset();
  EXPECT_TRUE(TFileComparisonReport::PatchNeedsUtf8(*item.Model));
  EXPECT_EQ(Patch(fpsUnified), "--- \"a b\"\n+++ b\n@@ -1,2 +1,2 @@\n x+1\n-y\n+z\n");
  ForgetComparisons();
  TFreeForm1Rules utf7;
  utf7.CodePage = 65000;
  auto& seven = Compare("a", "x+-1\ny\n", "x+-1\nz\n", "b", &utf7);
  seven.LeftEntry.reset();
  seven.RightEntry.reset();
  // The UTF-7 text "x+-1" comes out as "x+1", so the lines are decoded and written as UTF-8, not
  // copied as bytes.
  EXPECT_EQ(Patch(fpsUnified), "--- a\n+++ b\n@@ -1,2 +1,2 @@\n x+1\n-y\n+z\n");
}

// A patch line holds its file's line as the file has it, whether the line
// goes out as its bytes (ASCII into UTF-8 output) or through the encoders
// (text beyond ASCII, undecodable bytes, a byte-order mark, another code
// page than the output's), and whether it was read from the line records
// or, ignoring unimportant differences, from the rows' segments. The pairs
// have no line in common, so the patch is one hunk: the left lines, then the
// right ones.
TEST_F(FileReportTest, PatchLinesAreTheirFilesLinesHoweverTheyAreWritten) {
  struct TSideLines {
    std::vector<std::string> Lines;  // each with its line end, if any
    std::string Text() const {
      std::string text;
      for (const std::string& line : Lines) text += line;
      return text;
    }
  };
  const std::string longLine = std::string(5000, 'w') + "=1;\n";
  // Writes little-endian 16-bit units after the mark FF FE. U+1F600 is already two surrogate units
  // in the u16string, so each is written in turn.
  const auto utf16 = [](std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (const char16_t c : text) bytes += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return bytes;
  };
  const struct {
    const char* name;
    int codePage;  // of the rules; 0 for none given
    TSideLines left, right;
    // The lines as the patch has them, when not the files' bytes.
    std::vector<std::string> leftOut = {}, rightOut = {};
  } cases[] = {
      {"ASCII", 0, {{"int a;\n", "\tb = 1;\n"}}, {{"int c;\n", "d\t= 2;\n"}}},
      {"beyond ASCII",
       0,
       {{"gr\xC3\xB6\xC3\x9F"
         "e;\n",
         "x = \xE2\x82\xAC;\n"}},
       {{"\xF0\x9F\x98\x80 = 1;\n", "caf\xC3\xA9;\n"}}},
      {"undecodable bytes", 0, {{"bad \xFF\xFE\x80;\n"}}, {{"also \xC3;\n"}}},
      {"CR LF and no last line end", 0, {{"one;\r\n", "two;"}}, {{"three;\r\n", "four;\r\n"}}},
      {"controls and a lone CR", 0, {{"x\x0cy;\n", "a\rb;\n"}}, {{"esc\x1b;\n", "c\rd;\n"}}},
      {"a line longer than the pieces it is held in", 0, {{longLine}}, {{"v" + longLine}}},
      {"a byte-order mark",
       0,
       {{"\xEF\xBB\xBF"
         "first;\n",
         "second;\n"}},
       {{"\xEF\xBB\xBF"
         "third;\n"}}},
      {"a single-byte code page", 1252, {{"caf\xE9;\n", "plain;\n"}}, {{"na\xEFve;\n", "other;\n"}}},
      {"UTF-16, written as UTF-8",
       0,
       {{utf16(u"x\u00E9 = 1;\ny = \u20AC;\n")}},
       {{utf16(u"z = \U0001F600;\n")}},
       {"x\xC3\xA9 = 1;\n", "y = \xE2\x82\xAC;\n"},
       {"z = \xF0\x9F\x98\x80;\n"}},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    TFreeForm1Rules rules;
    if (item.codePage != 0) rules.CodePage = item.codePage;
    auto& compared = Compare("a", item.left.Text(), item.right.Text(), "b", item.codePage != 0 ? &rules : nullptr);
    compared.LeftEntry.reset();
    compared.RightEntry.reset();
    // leftOut and rightOut replace the file lines only when the patch bytes differ from the file
    // bytes, as in the UTF-16 case.
    const std::vector<std::string>& left = item.leftOut.empty() ? item.left.Lines : item.leftOut;
    const std::vector<std::string>& right = item.rightOut.empty() ? item.right.Lines : item.rightOut;
    // A range whose count is 1 drops ",1", as in "@@ -1 +1 @@". Any other count is written out.
    std::string expected = "--- a\n+++ b\n@@ -1";
    if (left.size() != 1) expected += "," + std::to_string(left.size());
    expected += " +1";
    if (right.size() != 1) expected += "," + std::to_string(right.size());
    expected += " @@\n";
    const auto add = [&expected](char prefix, std::string line) {
      // A lone CR stays in its line; a line without end is said to be one.
      const bool ended = !line.empty() && line.back() == '\n';
      expected += prefix + line + (ended ? "" : "\n\\ No newline at end of file\n");
    };
    for (const std::string& line : left) add('-', line);
    for (const std::string& line : right) add('+', line);
    EXPECT_EQ(Patch(fpsUnified), expected);
    EXPECT_EQ(Patch(fpsUnified, 3, true), expected) << "from the rows' segments";
    ForgetComparisons();
  }
}

// The rules do not compare line ends, but the CR LF changed to LF still shows as "-two\r\n" and
// "+two\n".
TEST_F(FileReportTest, LineEndsTheRulesDoNotCompareStillChangeThePatch) {
  Compare("a", "one\r\ntwo\r\nthree\r\n", "one\r\ntwo\nthree\r\n", "b", nullptr);
  const std::string patch = Patch(fpsUnified);
  EXPECT_NE(patch.find("\n one\r\n-two\r\n+two\n three\r\n"), std::string::npos) << patch;
  EXPECT_EQ(Patch(fpsUnified, 3, true), "") << "an unimportant difference when ignored";
}

TEST_F(FileReportTest, JustSelectionReportsTheSelectedRowsWithAGapBetween) {
  Compare("a", Lines(1, 10), Lines(1, 10), "b", nullptr);
  TFCTestReport report;
  Attach(report);
  report.LayoutKind = flSideBySideNoNumbers;
  report.OutputKind = TOutputKind::PlainText;
  // Selection ranges are inclusive rows counted from 0. {1, 2} is line2 and line3. {6, 40} runs
  // past the tenth row and gives line7 to line10, four rows.
  report.Selection = {{1, 2}, {6, 40}};
  report.SetJustSelection(true);
  const std::string text = Render(report);
  // Each selected row shows "line" on both sides: 2 × (2 + 4) = 12.
  EXPECT_EQ(CountOf(text, "line"), 2u * (2 + 4));
  EXPECT_EQ(text.find("line1 "), std::string::npos);
  EXPECT_NE(text.find("line2  = line2\nline3    line3\n---------------\n---------------\nline7  = line7\n"),
            std::string::npos)
      << text;
}

// Patch style 7 throws EXRException with its message. ADD_FAILURE catches the case where no
// exception is thrown. Layout 7 has no layout object, and Render then throws EReportError.
TEST_F(FileReportTest, OddSettingsAreRefused) {
  Compare("a", "x\n", "y\n", "b", nullptr);
  TFCTestReport report;
  Attach(report);
  report.LayoutKind = flPatch;
  report.PatchStyle = 7;
  report.OutputKind = TOutputKind::PlainText;
  try {
    Render(report);
    ADD_FAILURE() << "no error";
  } catch (const EXRException& error) {
    EXPECT_STREQ(error.what(), "Unsupported patch format");
  }
  report.LayoutKind = 7;
  EXPECT_EQ(report.CreateLayout(), nullptr);
  EXPECT_THROW(Render(report), EReportError);
}

TEST_F(FileReportTest, AStreamGetsWhatAFileGets) {
  Compare("a", "x\ny\n", "x\nz\n", "b", nullptr);
  TFCTestReport report;
  Attach(report);
  report.LayoutKind = flPatch;
  report.PatchStyle = fpsUnified;
  report.OutputKind = TOutputKind::PlainText;
  std::ostringstream out;
  // SaveToStream must write the same bytes that Render reads from the written file.
  report.SaveToStream(out);
  EXPECT_EQ(out.str(), Render(report));
  EXPECT_NE(out.str().find("-y\n+z\n"), std::string::npos);
}

TEST_F(FileReportTest, ControlCharactersArePatchBytesButVisibleElsewhere) {
  Compare("a", "x\x0cy\nesc\x1b\n", "x\x0cz\nesc\x1b\n", "b", nullptr);
  const std::string patch = Patch(fpsUnified);
  // A plain-text patch keeps form feed and ESC as raw bytes so that it still applies.
  EXPECT_NE(patch.find("-x\x0cy\n+x\x0cz\n esc\x1b\n"), std::string::npos) << patch;
  TFCTestReport report;
  Attach(report);
  report.LayoutKind = flPatch;
  report.PatchStyle = fpsUnified;
  report.OutputKind = TOutputKind::HTML;
  const std::string html = Render(report);
  EXPECT_EQ(html.find('\x0c'), std::string::npos);
  // In HTML output the form feed is shown as U+25A1, a box, and the raw byte does not appear.
  EXPECT_NE(html.find("-x\u25A1y"), std::string::npos) << html;
}

// Control characters, bytes that are not UTF-8 and very long lines still
// give well-formed documents.
TEST_F(FileReportTest, BadInputGivesWellFormedOutput) {
  const std::string longLine(8192, 'w');
  std::string bad = "ok\n\xff\xfe\x80 not utf-8 \xc3\n" + longLine + "\n\x01\x02\x7f\x1b\x07\n";
  Compare("bad&<.txt", bad, "ok\n" + longLine + "x\n\x01\x02\x7f\n", "other", nullptr);
  // Every layout that shows lines is checked; statistics is left out.
  for (const std::uint8_t layout : {flSideBySide, flOverUnder, flComposite, flPatch, flXML}) {
    SCOPED_TRACE(static_cast<int>(layout));
    TFCTestReport report;
    Attach(report);
    report.LayoutKind = layout;
    report.PatchStyle = fpsUnified;
    report.StyleKind = TStyleKind::Color;
    for (const TOutputKind output : {TOutputKind::HTML, TOutputKind::PlainText}) {
      report.OutputKind = output;
      const std::string text = Render(report, "bad.out");
      if (output == TOutputKind::PlainText && layout == flPatch) {
        // A patch holds the files' own bytes, so that it applies.
        EXPECT_NE(text.find("\n-\xff\xfe\x80 not utf-8 \xc3\n"), std::string::npos) << "the file's bytes";
      } else {
        // Converting to UTF-16 and back is unchanged only when the text is valid UTF-8.
        EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text) << "valid UTF-8";
      }
      // Outside a plain-text patch no byte below 0x20 may appear except LF and tab.
      if (output == TOutputKind::HTML || layout != flPatch) {
        for (const char c : text) {
          if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') ADD_FAILURE() << "control " << int(c);
        }
      }
      if (HaveXmllint() && layout == flXML && output == TOutputKind::PlainText) {
        EXPECT_EQ(RunProgram({"/usr/bin/xmllint", "--noout", folder_ / "bad.out"}), 0);
      }
      // xmllint --html parses the page with HTML rules rather than as XML.
      if (HaveXmllint() && output == TOutputKind::HTML) {
        EXPECT_EQ(RunProgram({"/usr/bin/xmllint", "--html", "--noout", folder_ / "bad.out"}), 0);
      }
    }
  }
}

// A line longer than the rules' maximum length is held as several pieces;
// statistics and the XML dump still speak of the file's lines: each whole
// line counts once and is one element with its whole text and its number.
TEST_F(FileReportTest, CutLinesAreOneLineInStatisticsAndXml) {
  auto rules = test::CppRules();
  // With pieces of 10 characters, the 22-character lines are held as three pieces each, but they
  // are still counted as one line.
  rules->MaxLineLength = 10;
  const std::string left = "aaaaaaaaaaBBBBBBBBBBcc\nshort\ndddddddddd1111111111zz\nxxxxxxxxxxyyyyyyyyyy\n";
  const std::string right =
      "aaaaaaaaaaBBBBBBBBBBcc\nshort\ndddddddddd1111111X11zz\nnew line that is long\nxxxxxxxxxxyyyyyyyyyy\n";
  Compare("l.cpp", left, right, "r.cpp", rules.get());

  TFCTestReport report;
  Attach(report);
  report.Title.clear();
  report.LayoutKind = flStatistics;
  report.StatsOption = fsoCSV;
  report.OutputKind = TOutputKind::PlainText;
  // Worked counts: the left file has 4 lines, the one long right-only line is 1 added, and the
  // line with X is 1 modified.
  EXPECT_NE(Render(report).find("\"l.cpp\",\"r.cpp\",4,1,0,1,0,0,0,0\n"), std::string::npos) << Render(report);
  report.StatsOption = fsoDescriptive;
  const std::string stats = Render(report);
  EXPECT_NE(stats.find("4 original line(s)"), std::string::npos) << stats;
  EXPECT_NE(stats.find("1 line(s) added"), std::string::npos) << stats;
  EXPECT_NE(stats.find("1 line(s) modified"), std::string::npos) << stats;

  report.LayoutKind = flXML;
  const std::string xml = Render(report, "dump.xml");
  EXPECT_EQ(CountOf(xml, "<linecomp "), 5u) << xml;
  for (const char* element : {
           "<linecomp status=\"exact\">\n\t\t\t<text ltid=\"1\" rtid=\"1\">aaaaaaaaaaBBBBBBBBBBcc</text>\n",
           "<text ltid=\"2\" rtid=\"2\">short</text>",
           "<linecomp status=\"different\">\n\t\t\t<text ltid=\"3\">dddddddddd1111111111zz</text>\n"
           "\t\t\t<text rtid=\"3\">dddddddddd1111111X11zz</text>\n\t\t</linecomp>\n",
           "<linecomp status=\"rtonly\">\n\t\t\t<text rtid=\"4\">new line that is long</text>\n",
           "<text ltid=\"4\" rtid=\"5\">xxxxxxxxxxyyyyyyyyyy</text>",
       }) {
    EXPECT_NE(xml.find(element), std::string::npos) << element << "\n" << xml;
  }
  if (HaveXmllint()) {
    EXPECT_EQ(RunProgram({"/usr/bin/xmllint", "--noout", folder_ / "dump.xml"}), 0);
  }
}

// Rows that are only counted take their statistics from the line facts;
// rows that are emitted compare their text. Both must count alike, edited
// rows included.
TEST_F(FileReportTest, CountedRowsCountAsEmittedRows) {
  auto rules = test::CppRules();
  std::mt19937 random(23);
  static const char* const kLines[] = {"int a = 1;", "  // comment only", "", "int b; // tail", "\t", "x();"};
  for (int round = 0; round < 12; ++round) {
    std::string left;
    std::string right;
    for (int i = 0; i < 60; ++i) {
      // Every fifth line gets a trailing space, so lines taken from the same base differ in
      // spacing only.
      const std::string line = kLines[random() % 6] + std::string(i % 5 == 0 ? " " : "");
      left += line + "\n";
      // Each left line is either dropped from the right, given a random right-only line before it,
      // given a comment on the right, or copied as it is.
      switch (random() % 6) {
        case 0: break;  // deleted on the right
        case 1: right += std::string(kLines[random() % 6]) + "\n" + line + "\n"; break;
        case 2: right += line + " // changed\n"; break;
        default: right += line + "\n"; break;
      }
    }
    ForgetComparisons();
    test::TComparisonCase& item = Compare("l.cpp", left, right, "r.cpp", rules.get());
    // In rounds 0, 3, 6 and 9 the model's text is edited before the reports are built, so the
    // edited rows are counted as well.
    if (round % 3 == 0) item.Model->ReplaceText(1, TSide::Left, u"edited", eaReplaceText, 0, TSide::Left);
    // Statistics count every row; side by side with all lines emits every
    // row, comparing its text.
    std::vector<std::int32_t> counts[2];
    for (int k = 0; k < 2; ++k) {
      TFCTestReport report;
      Attach(report);
      report.LayoutKind = k == 0 ? flStatistics : flSideBySide;
      report.OutputKind = TOutputKind::PlainText;
      report.SetFilter(PresetFilter(fpAllLines));
      report.Prepare();
      // The first section is the comparison header, whose eight counts are the important and
      // unimportant original, added, deleted and modified line counts.
      const auto& header = dynamic_cast<const TFCComparisonHeader&>(report.MetaReport->Item(0));
      counts[k] = {header.ImportantOriginal,  header.ImportantAdded,      header.ImportantDeleted,
                   header.ImportantModified,  header.UnimportantOriginal, header.UnimportantAdded,
                   header.UnimportantDeleted, header.UnimportantModified};
    }
    // The statistics layout and the side-by-side layout must agree on all eight counts.
    EXPECT_EQ(counts[0], counts[1]) << "round " << round;
  }
}

}  // namespace
}  // namespace xr
