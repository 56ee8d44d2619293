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

namespace xr {
namespace {

using test::ReadBytes;
using test::TFCTestReport;

std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

std::string Lines(int first, int last, const std::string& stem = "line") {
  std::string text;
  for (int i = first; i <= last; ++i) text += stem + std::to_string(i) + "\n";
  return text;
}

bool HaveXmllint() { return ::access("/usr/bin/xmllint", X_OK) == 0; }

// ---- filter ----------------------------------------------------------------

TEST(TFCFilterTest, PresetsCustomTextsAndStoredFlags) {
  struct Row {
    std::uint16_t filter;
    int preset;
    std::u16string text;
    std::int32_t flags;
  };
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
    if (row.filter != 15) {
      EXPECT_EQ(FlagsToFilter(row.flags), row.filter);
    }
  }
  // All four classes always come back with context; bits past 21 are not
  // read.
  EXPECT_EQ(FlagsToFilter(0xF0), 15 | 0x100);
  EXPECT_EQ(FlagsToFilter(0x20 | (1 << 21)), 8);
  for (int preset = 0; preset <= 3; ++preset) EXPECT_EQ(FilterPreset(PresetFilter(preset)), preset);
}

TEST(TFCFilterTest, SetFilterKeepsTheCustomFilterAndDropsTheMetaReport) {
  TFileComparisonReport report;
  EXPECT_EQ(report.Filter(), 15);
  report.SetFilter(9);
  EXPECT_EQ(report.CustomFilter, 9);
  report.MetaReport = std::make_unique<TMetaReport>();
  report.SetFilter(9);
  EXPECT_NE(report.MetaReport, nullptr) << "an unchanged filter keeps what was built";
  report.SetFilter(14);
  EXPECT_EQ(report.CustomFilter, 0);
  EXPECT_EQ(report.MetaReport, nullptr);
}

// ---- settings --------------------------------------------------------------

class FileReportSettingsTest : public THiveTest {};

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
  EXPECT_EQ(report.FooterText.rfind("XR Differ ", 0), 0u) << report.FooterText;
}

TEST_F(FileReportSettingsTest, StoredValuesAreRead) {
  PutInt("\\Reports", "FCLayout", 4);
  PutInt("\\Reports", "PatchOption", 3);
  PutInt("\\Reports", "StatsOption", 2);
  PutInt("\\Reports", "FCFilter", 4 | 0x80);  // only the low 7 bits count
  PutInt("\\Reports", "FCFilterFlags", 0x2030);
  PutInt("\\Reports", "FCOutput", 2);
  PutInt("\\Reports", "FCLMargin", 125);
  PutInt("\\Reports", "FCStyleKind", 2);
  PutString("\\Reports", "StyleURL", "http://x/report.css");
  PutString("\\Reports", "FCTitle", "");
  PutString("\\Reports", "Footer", "my footer");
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
  EXPECT_EQ(report.Filter(), 270);
  EXPECT_EQ(report.LayoutKind, flSideBySide);
}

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
  EXPECT_EQ(GetInt("\\Reports", "FCRMargin"), 73);
  EXPECT_EQ(GetString("\\Reports", "FCTitle"), "Änderungen");
  EXPECT_FALSE(GetString("\\Reports", "Footer")) << "the footer is never written";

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
  EXPECT_EQ(GetInt("\\Reports", "FCFilter"), 4);
  EXPECT_EQ(GetInt("\\Reports", "FCLayout"), flPatch);
}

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
  other.Run(0x100, nullptr);
  EXPECT_EQ(other.Filter(), 1);
}

// ---- walking the model ----------------------------------------------------

class FileReportTest : public test::TFileReportTest {
 protected:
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
    for (int i = 0; i < report.MetaReport->Count(); ++i) {
      const TSection& section = report.MetaReport->Item(i);
      if (dynamic_cast<const TComparisonHeader*>(&section) == nullptr && section.Has(TSection::GapFollows)) {
        ++gaps;
        // The section before the hidden rows is the first change's
        // trailing context.
        EXPECT_EQ(section.Kind, 1);
      }
    }
    EXPECT_EQ(gaps, apart ? 1 : 0);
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

TEST_F(FileReportTest, ThePatchLayoutAlwaysShowsDifferencesWithContext) {
  Compare("a", "x\n", "y\n", "b", nullptr);
  TFCTestReport report;
  Attach(report);
  report.SetFilter(kFilterAllLines);
  report.LayoutKind = flPatch;
  report.OutputKind = TOutputKind::PlainText;
  report.Prepare();
  EXPECT_EQ(report.Filter(), kFilterDifferencesWithContext);
}

TEST_F(FileReportTest, TimeStampsCarryTheOffsetOfTheirMoment) {
  {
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
  for (const Row& row : rows) EXPECT_EQ(TPatchLayout::ZoneSuffix(row.minutes), row.suffix);
  EXPECT_EQ(TPatchLayout::TimeStamp(kNoTime), "");
  {
    // Summer and winter time of one zone each keep their own offset.
    test::TScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const auto stamp = [](std::time_t utc) {
      return TPatchLayout::TimeStamp(UtcToLocalFileTime(TimespecToFileTime(timespec{utc, 0})));
    };
    EXPECT_EQ(stamp(1700000000), "2023-11-14 23:13:20.000000000 +0100");
    EXPECT_EQ(stamp(1690000000), "2023-07-22 06:26:40.000000000 +0200");
  }
}

TEST_F(FileReportTest, TitlesReplacePathsAndAMissingSideIsDevNull) {
  auto& item = Compare("left.c", "a\n", std::nullopt, "", nullptr);
  item.LeftTitle = "a/left.c";
  EXPECT_EQ(Patch(fpsUnified).rfind("--- a/left.c\n+++ /dev/null\n@@ -1 +0,0 @@\n-a\n", 0), 0u);
  EXPECT_EQ(Patch(fpsContext).rfind("*** a/left.c\n--- /dev/null\n***************\n*** 1 ****\n- a\n--- 0 ----\n", 0),
            0u);
}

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

TEST_F(FileReportTest, IdenticalFilesGiveAnEmptyPatch) {
  Compare("a", "same\n", "same\n", "b", nullptr);
  for (const int style : {fpsNormal, fpsContext, fpsUnified}) EXPECT_EQ(Patch(style), "") << style;
}

TEST_F(FileReportTest, IgnoringUnimportantLeavesThemOutOfThePatch) {
  const auto cpp = test::CppRules();
  Compare("a.c", "int a; // one\nint b;\n", "int a; // two\nint  b;\n", "b.c", cpp.get());
  EXPECT_EQ(Patch(fpsUnified, 3, true), "");
  const std::string patch = Patch(fpsUnified, 3, false);
  EXPECT_NE(patch.find("-int a; // one\n-int b;\n+int a; // two\n+int  b;\n"), std::string::npos) << patch;
}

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
  report.Selection = {{1, 2}, {6, 40}};
  report.SetJustSelection(true);
  const std::string text = Render(report);
  EXPECT_EQ(CountOf(text, "line"), 2u * (2 + 4));
  EXPECT_EQ(text.find("line1 "), std::string::npos);
  EXPECT_NE(text.find("line2  = line2\nline3    line3\n---------------\n---------------\nline7  = line7\n"),
            std::string::npos)
      << text;
}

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
  report.SaveToStream(out);
  EXPECT_EQ(out.str(), Render(report));
  EXPECT_NE(out.str().find("-y\n+z\n"), std::string::npos);
}

TEST_F(FileReportTest, ControlCharactersArePatchBytesButVisibleElsewhere) {
  Compare("a", "x\x0cy\nesc\x1b\n", "x\x0cz\nesc\x1b\n", "b", nullptr);
  const std::string patch = Patch(fpsUnified);
  EXPECT_NE(patch.find("-x\x0cy\n+x\x0cz\n esc\x1b\n"), std::string::npos) << patch;
  TFCTestReport report;
  Attach(report);
  report.LayoutKind = flPatch;
  report.PatchStyle = fpsUnified;
  report.OutputKind = TOutputKind::HTML;
  const std::string html = Render(report);
  EXPECT_EQ(html.find('\x0c'), std::string::npos);
  EXPECT_NE(html.find("-x\u25A1y"), std::string::npos) << html;
}

// Control characters, bytes that are not UTF-8 and very long lines still
// give well-formed documents.
TEST_F(FileReportTest, BadInputGivesWellFormedOutput) {
  const std::string longLine(8192, 'w');
  std::string bad = "ok\n\xff\xfe\x80 not utf-8 \xc3\n" + longLine + "\n\x01\x02\x7f\x1b\x07\n";
  Compare("bad&<.txt", bad, "ok\n" + longLine + "x\n\x01\x02\x7f\n", "other", nullptr);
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
      EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text) << "valid UTF-8";
      if (output == TOutputKind::HTML || layout != flPatch) {
        for (const char c : text) {
          if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') ADD_FAILURE() << "control " << int(c);
        }
      }
      if (HaveXmllint() && layout == flXML && output == TOutputKind::PlainText) {
        EXPECT_EQ(RunProgram({"/usr/bin/xmllint", "--noout", folder_ / "bad.out"}), 0);
      }
      if (HaveXmllint() && output == TOutputKind::HTML) {
        EXPECT_EQ(RunProgram({"/usr/bin/xmllint", "--html", "--noout", folder_ / "bad.out"}), 0);
      }
    }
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
      const std::string line = kLines[random() % 6] + std::string(i % 5 == 0 ? " " : "");
      left += line + "\n";
      switch (random() % 6) {
        case 0: break;  // deleted on the right
        case 1: right += std::string(kLines[random() % 6]) + "\n" + line + "\n"; break;
        case 2: right += line + " // changed\n"; break;
        default: right += line + "\n"; break;
      }
    }
    ForgetComparisons();
    test::TComparisonCase& item = Compare("l.cpp", left, right, "r.cpp", rules.get());
    if (round % 3 == 0) item.Model->ReplaceText(1, sdLeft, u"edited", eaReplaceText, 0, sdLeft);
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
      const auto& header = dynamic_cast<const TFCComparisonHeader&>(report.MetaReport->Item(0));
      counts[k] = {header.ImportantOriginal,  header.ImportantAdded,      header.ImportantDeleted,
                   header.ImportantModified,  header.UnimportantOriginal, header.UnimportantAdded,
                   header.UnimportantDeleted, header.UnimportantModified};
    }
    EXPECT_EQ(counts[0], counts[1]) << "round " << round;
  }
}

}  // namespace
}  // namespace xr
