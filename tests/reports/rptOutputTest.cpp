/*
 * Tests how reports become output: HTML escaping and cell markup, style sheet placeholders and the
 * built-in sheets, whole documents against golden files, code pages with their byte order marks
 * and charset tags, malformed input, saving that replaces a file only when the whole report is
 * written, and copying to the clipboard in the HTML clipboard format or as text. Most tests build
 * a TTestReport from a sample or a small inline meta report, save it to a temporary folder through
 * Render and search the bytes that come back.
 */
#include "reports/rptOutput.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "entries/entStreams.h"
#include "platform/xrClipboard.h"
#include "platform/xrUtf.h"
#include "rptTestSupport.h"
#include "text/textCodePages.h"
#include "text/textConvert.h"

namespace xr {
namespace {

using test::Header;
using test::Line;
using test::Lines;
using test::ReadBytes;
using test::Same;
using test::Section;
using test::TTempFolder;
using test::TTestReport;
using test::WriteBytes;

// With XR_UPDATE_GOLDEN set the output is written over the stored file and nothing is compared, so
// such a run always passes this check.
void ExpectGolden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(XR_SOURCE_DIR) + "/tests/reports/golden/" + name;
  if (std::getenv("XR_UPDATE_GOLDEN") != nullptr) {
    WriteBytes(path, actual);
    return;
  }
  EXPECT_EQ(ReadBytes(path), actual) << "golden file " << name << " (XR_UPDATE_GOLDEN=1 rewrites it)";
}

// Each call with the default name overwrites the previous output, so a test can render the same
// report several times in one folder.
std::string Render(TTestReport& report, const TTempFolder& folder, const std::string& name = "report.out") {
  report.SaveToFile(folder / name);
  return ReadBytes(folder / name);
}

// The bytes count as valid only if a round trip through UTF-16 gives back exactly the same bytes.
bool IsValidUtf8(const std::string& bytes) { return Utf16ToUtf8(Utf8ToUtf16(bytes)) == bytes; }

std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  // The search resumes one byte past each match, so overlapping matches count: "aa" in "aaa" gives
  // 2.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// ---- HTML text -------------------------------------------------------------

TEST(THtmlTextTest, Escaping) {
  struct Row {
    std::u16string text;
    std::u16string html;
  };
  // In a run of spaces all but the last become &nbsp;, so three spaces give two &nbsp; and a plain
  // space, while a single space stays; & is escaped even where it already begins an entity.
  const Row rows[] = {
      {u"a b", u"a b"},
      {u"a  b", u"a&nbsp; b"},
      {u"   ", u"&nbsp;&nbsp; "},
      {u"x   y    z", u"x&nbsp;&nbsp; y&nbsp;&nbsp;&nbsp; z"},
      {u"<a href=\"x\">&amp;</a>", u"&lt;a href=&quot;x&quot;&gt;&amp;amp;&lt;/a&gt;"},
      {u"&nbsp;", u"&amp;nbsp;"},
      {u"", u""},
  };
  for (const Row& row : rows) EXPECT_EQ(EscapeHtml(row.text), row.html) << Utf16ToUtf8(row.text);
}

TEST(THtmlTextTest, CellsKeepSpacesWherePiecesMeet) {
  struct Piece {
    std::u16string text;
    TTextKind kind;
  };
  struct Row {
    const char* name;
    std::vector<Piece> pieces;
    std::u16string html;
  };
  // An empty cell gives &nbsp; and an empty piece adds no span; where a piece ending in a space
  // meets one starting with a space, the first space becomes &nbsp; even when a span closes
  // between them.
  const TTextKind none = TTextKind::None, sig = TTextKind::ttSigDiff;
  const Row rows[] = {
      {"empty cell", {}, u"&nbsp;"},
      {"one empty piece", {{u"", none}}, u"&nbsp;"},
      {"empty piece of a kind has no span", {{u"a", none}, {u"", sig}}, u"a"},
      {"space meets space", {{u"a ", none}, {u" b", none}}, u"a&nbsp; b"},
      {"space after a span", {{u"a ", sig}, {u" b", none}}, u"<span class=\"ttSigDiff\">a&nbsp;</span> b"},
      {"no space to keep",
       {{u"a", sig}, {u" b", TTextKind::ttInsigDiff}},
       u"<span class=\"ttSigDiff\">a</span><span class=\"ttInsigDiff\"> b</span>"},
      {"escaped inside the span", {{u"<&>", TTextKind::ttDeleted}}, u"<span class=\"ttDeleted\">&lt;&amp;&gt;</span>"},
  };
  for (const Row& row : rows) {
    TCell cell(nullptr, TCellStyle::Normal, -1);
    for (const Piece& piece : row.pieces) cell.AddPiece(piece.text, piece.kind);
    EXPECT_EQ(CellHtml(cell), row.html) << row.name;
  }
}

TEST(THtmlTextTest, StylePlaceholders) {
  TReportColors colors;
  // Colours are stored low byte red, so HtmlColor reverses the bytes: 0x000080 prints as #800000
  // and the background 0xF0F0FF as #FFF0F0; the two flags add bold and italic.
  colors.Similar = {0x000080, 0xF0F0FF, true, false};    // dark red text on a pale red
  colors.Different = {0xFF0000, 0x00FFFF, false, true};  // blue text on yellow
  colors.Newer = 0x0000FF;
  colors.Older = 0x808080;
  colors.Orphan = 0xFF0000;
  colors.Ghost = 0x808000;
  EXPECT_EQ(HtmlColor(0x0000FF), "#FF0000") << "the low byte is red";
  EXPECT_EQ(HtmlTextStyle(colors.Similar), "color: #800000; font-weight: bold;");
  EXPECT_EQ(HtmlTextStyle({0x00FF00, 0, true, true}), "color: #00FF00; font-weight: bold; font-style: italic;");

  struct Row {
    std::string line;
    bool wrap;
    std::string result;
  };
  // Each placeholder is replaced only at its first occurrence and an unknown one is left as it is;
  // $WRAP$ becomes nothing when wrapping is on and "white-space: nowrap;" when it is off, and
  // Ghost 0x808000 prints as #008080.
  const Row rows[] = {
      {"td.HasSimilar { background-color: $BGSIMILAR$; }", true, "td.HasSimilar { background-color: #FFF0F0; }"},
      {"td.HasMismatch { background-color: $BGDIFFERENT$; $DIFFERENT$ }", true,
       "td.HasMismatch { background-color: #FFFF00; color: #0000FF; font-style: italic; }"},
      {".s { $SIMILAR$ } .n { color: $NEWER$ } .o { color: $OLDER$ } .r { color: $ORPHAN$ } .g { color: $GHOST$ }",
       true,
       ".s { color: #800000; font-weight: bold; } .n { color: #FF0000 } .o { color: #808080 } "
       ".r { color: #0000FF } .g { color: #008080 }"},
      {"td { $WRAP$}", true, "td { }"},
      {"td { $WRAP$}", false, "td { white-space: nowrap; }"},
      {"$NEWER$ $NEWER$", true, "#FF0000 $NEWER$"},  // the first occurrence only
      {"$UNKNOWN$", true, "$UNKNOWN$"},
  };
  for (const Row& row : rows) EXPECT_EQ(ReplaceStylePlaceholders(row.line, colors, row.wrap), row.result) << row.line;
}

TEST(THtmlTextTest, BuiltInSheetsDefineTheVocabulary) {
  // Both built-in sheets must start with the file report heading, contain the directory report
  // part, hold no placeholder or CR, and define every listed selector at the start of a line.
  for (const TStyleKind kind : {TStyleKind::Color, TStyleKind::Monochrome}) {
    const std::string sheet(BuiltInStyleSheet(kind));
    const bool mono = kind == TStyleKind::Monochrome;
    EXPECT_EQ(sheet.rfind(mono ? "/* File Difference Report styles - Monochrome */\n"
                               : "/* File Difference Report styles - Color */\n",
                          0),
              0u);
    EXPECT_NE(sheet.find(mono ? "/* Directory Comparison Report styles - Monochrome */\ntable.dc"
                              : "/* Directory Comparison Report styles - Color */\ntable.dc"),
              std::string::npos);
    EXPECT_EQ(sheet.find('$'), std::string::npos) << "built-in sheets hold no placeholders";
    EXPECT_EQ(sheet.find('\r'), std::string::npos);
    for (const char* selector : {"td {",
                                 "table.fc {",
                                 "tr.secBegin td, tr.secMiddle td {",
                                 "tr.secEnd td, tr.secAll td {",
                                 "tr.secSubEnd td, tr.secSubAll td {",
                                 "td.LineNum {",
                                 "td.LineRange {",
                                 "td.SubLineRange {",
                                 "td.AlignLeft {",
                                 "td.AlignRight {",
                                 "td.AlignCenter {",
                                 "td.Normal {",
                                 "td.HasSimilar {",
                                 "td.HasMismatch {",
                                 "td.HasOrphan {",
                                 ".ttSigDiff {",
                                 ".ttInsigDiff {",
                                 ".ttAdded {",
                                 ".ttDeleted {",
                                 "table.dc {",
                                 ".ttNewer {",
                                 ".ttOlder {",
                                 ".ttOrphan {",
                                 ".ttGhosted {"}) {
      // The leading newline makes the selector match only at the start of a line, so "td {" is not
      // found inside "tr.secBegin td, tr.secMiddle td {".
      EXPECT_NE(sheet.find(std::string("\n") + selector), std::string::npos)
          << selector << (mono ? " mono" : " colour");
    }
  }
  const std::string color(BuiltInStyleSheet(TStyleKind::Color));
  const std::string mono(BuiltInStyleSheet(TStyleKind::Monochrome));
  EXPECT_NE(color.find("td.HasSimilar { background-color: #E5F3FF; }"), std::string::npos);
  EXPECT_NE(mono.find("td.HasSimilar { background-color: #F0F0F0; }"), std::string::npos);
  EXPECT_NE(mono.find(".ttDeleted { text-decoration: line-through; }"), std::string::npos);
}

// ---- whole documents -------------------------------------------------------

TEST(TReportOutputTest, SideBySideGoldenFiles) {
  // An external sheet keeps the sheet's text out of the golden HTML; the same report then renders
  // as plain text for the second golden file.
  TTempFolder folder;
  TTestReport report;
  report.Build = test::BuildSample;
  report.CodePage = cpUtf8;
  report.StyleKind = TStyleKind::External;
  report.StyleURL = "report.css";
  ExpectGolden("sbs_html.htm", Render(report, folder));

  report.OutputKind = TOutputKind::PlainText;
  ExpectGolden("sbs_plain.txt", Render(report, folder));
}

TEST(TReportOutputTest, StyleSheetChoices) {
  struct Row {
    const char* name;
    TStyleKind kind;
    const char* file;  // put beside the program: nullptr none, "<dir>" a folder of that name
    const char* content;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // Colour and monochrome use HTMLColor.css or HTMLMono.css from StyleSheetFolder when it is
  // there, filling placeholders and turning CR LF into LF, and the built-in sheet when it is
  // absent; a sheet that cannot be read or is empty gives no style block, and only External links
  // the URL.
  const Row rows[] = {
      {"built-in colour",
       TStyleKind::Color,
       nullptr,
       "",
       {"<style>\n/* File Difference Report styles - Color */\n", "</style>\n</head><body>\n"},
       {"<link"}},
      {"built-in monochrome", TStyleKind::Monochrome, nullptr, "", {"- Monochrome */\n"}, {"- Color"}},
      {"own sheet with placeholders",
       TStyleKind::Color,
       "HTMLColor.css",
       "td.HasSimilar { background-color: $BGSIMILAR$; }\r\ntd { $WRAP$}\r\n",
       {"<style>\ntd.HasSimilar { background-color: #FFF0F0; }\ntd { white-space: nowrap; }\n</style>\n"},
       {"Report styles"}},
      {"own monochrome sheet", TStyleKind::Monochrome, "HTMLMono.css", "b { }", {"<style>\nb { }\n</style>\n"}, {}},
      {"sheet that cannot be read", TStyleKind::Color, "<dir>", "", {"<html><head>\n</head><body>\n"}, {"<style>"}},
      {"empty sheet", TStyleKind::Color, "HTMLColor.css", "", {}, {"<style>"}},
      {"external",
       TStyleKind::External,
       nullptr,
       "",
       {"<link rel=\"stylesheet\" type=\"text/css\" href=\"http://example.org/a b.css\">\n</head>"},
       {"<style>"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TTempFolder folder;
    std::filesystem::create_directory(folder / "prog");
    // A folder under the sheet's name makes reading fail while the name still exists.
    if (row.file != nullptr && std::string(row.file) == "<dir>") {
      std::filesystem::create_directory(folder / "prog/HTMLColor.css");
    } else if (row.file != nullptr) {
      WriteBytes(folder / (std::string("prog/") + row.file), row.content);
    }
    TTestReport report;
    report.Build = test::BuildSample;
    report.StyleSheetFolder = folder / "prog";
    report.StyleKind = row.kind;
    report.StyleURL = "http://example.org/a b.css";
    // Wrap off and a custom background let the own-sheet row check both $WRAP$ and $BGSIMILAR$;
    // 0xF0F0FF prints as #FFF0F0.
    report.HTMLWrap = false;
    report.Colors.Similar.Background = 0xF0F0FF;
    const std::string html = Render(report, folder);
    for (const std::string& text : row.present) EXPECT_NE(html.find(text), std::string::npos) << text;
    for (const std::string& text : row.absent) EXPECT_EQ(html.find(text), std::string::npos) << text;
  }
}

// The title and the style sheet's address come from the user: they are
// text in the document, never markup.
TEST(TReportOutputTest, TitleAndStyleUrlAreEscaped) {
  TTempFolder folder;
  TTestReport report;
  report.Build = test::BuildSample;
  report.Title = u"<script>alert(\"x\")</script> & co";
  report.StyleKind = TStyleKind::External;
  // The address tries to close the href attribute; escaping quotes, apostrophes (&#39;), angle
  // brackets and & keeps it inside one attribute value.
  report.StyleURL = "a.css\"><script>alert('y')</script><x y=\"&";
  const std::string html = Render(report, folder);
  EXPECT_EQ(html.find("<script"), std::string::npos) << html;
  EXPECT_NE(html.find("\n&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; co<br />\n"), std::string::npos)
      << html;
  EXPECT_NE(html.find("href=\"a.css&quot;&gt;&lt;script&gt;alert(&#39;y&#39;)&lt;/script&gt;&lt;x y=&quot;&amp;\">\n"),
            std::string::npos)
      << html;
  // Plain text keeps the title as it is.
  report.OutputKind = TOutputKind::PlainText;
  EXPECT_EQ(Render(report, folder).rfind("<script>alert(\"x\")</script> & co\n", 0), 0u);
}

TEST(TReportOutputTest, CodePagesMarksAndLineEnds) {
  struct Row {
    int codePage;
    std::string start;    // the first bytes: the mark and "Mo"
    std::string text;     // "é" somewhere in the body
    std::string lineEnd;  // after the last line
    bool meta;            // the HTML document names its charset
  };
  // UTF-16 output starts with its byte order mark and writes every character in two bytes, LF
  // included; UTF-8 and code page 1252 have no mark, é taking two bytes or one; -1 and 65535 write
  // through ANSI and name no charset.
  const Row rows[] = {
      {cpUtf16LE, std::string("\xFF\xFEM\0o\0", 6), std::string("\xE9\0", 2), std::string("\n\0", 2), true},
      {cpUtf16BE, std::string("\xFE\xFF\0M\0o", 6), std::string("\0\xE9", 2), std::string("\0\n", 2), true},
      {cpUtf8, "Mo", "\xC3\xA9", "\n", true},
      {1252, "Mo", "\xE9", "\n", true},
      {-1, "Mo", "\xC3\xA9", "\n", false},     // no code page set: through ANSI (UTF-8 here)
      {65535, "Mo", "\xC3\xA9", "\n", false},  // a side without a file
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.codePage);
    TTempFolder folder;
    TTestReport report;
    report.NoTitle = true;
    report.Build = [](TMetaReport& meta) {
      meta.Add(Header(u"x"));
      meta.Add(Section(1, Lines(Same(1, u"caf\u00E9")), TSection::EndOfComparison));
    };
    report.CodePage = row.codePage;
    report.OutputKind = TOutputKind::PlainText;
    const std::string text = Render(report, folder);
    // Plain text starts with "Mode:", so "Mo" comes straight after any mark.
    EXPECT_EQ(text.substr(0, row.start.size()), row.start);
    EXPECT_NE(text.find(row.text), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - row.lineEnd.size()), row.lineEnd);
    EXPECT_EQ(text.find('\r'), std::string::npos) << "lines end with LF alone";

    report.OutputKind = TOutputKind::HTML;
    // The HTML is decoded from the report's code page to UTF-8 before searching, so the tag is
    // found in UTF-16 output too.
    const std::string html = Utf16ToUtf8(FromCodePage(Render(report, folder), report.CodePage));
    const std::string meta = "<META http-equiv=\"Content-Type\" content=\"text/html; charset=";
    if (!row.meta) {
      EXPECT_EQ(html.find("<META"), std::string::npos);
    } else {
      EXPECT_NE(html.find(meta + CharsetName(row.codePage) + "\">\n"), std::string::npos) << html.substr(0, 200);
    }
  }
}

TEST(TReportOutputTest, NoCharsetForACodePageThatIsWrittenAsAnother) {
  // A code page the table names but that has no converter is written
  // through ANSI; naming its charset would misread every non-ASCII byte.
  int unconvertible = 0;
  // Keeps the last of these code pages that has a charset name but no converter here; if none
  // does, the test is skipped.
  for (const int codePage : {1361, 10001, 20000, 20261}) {
    if (!CharsetName(codePage).empty() && !IsValidCodePage(codePage)) unconvertible = codePage;
  }
  if (unconvertible == 0) GTEST_SKIP() << "every named code page converts here";
  TTempFolder folder;
  TTestReport report;
  report.Build = test::BuildSample;
  report.CodePage = unconvertible;
  EXPECT_EQ(Render(report, folder).find("<META"), std::string::npos);
}

TEST(TReportOutputTest, PlainTextColumnsAndSeparators) {
  TTempFolder folder;
  TTestReport report;
  report.OutputKind = TOutputKind::PlainText;
  report.NoTitle = true;
  const std::u16string wide(100, u'w');
  report.Build = [&wide](TMetaReport& meta) {
    meta.Add(Header(u"trailing  "));
    meta.Add(Section(1, Lines(Same(1, u"a "), Same(2, u"bb")), TSection::GapFollows));
    meta.Add(Section(3, Lines(Line(3, 3, {{0, wide}}, 3, {{0, u"w"}})), TSection::EndOfComparison));
  };
  const std::string text = Render(report, folder);
  // The one-cell caption keeps its trailing spaces; rows of several cells
  // lose theirs; columns are as wide as their widest text in the whole
  // report (the 100 w's), and the separator stops at 72.
  const std::string dashes(72, '-');
  // A row is the left text padded to 100 (the widest text), a space, a two-character marker, a
  // space and the right side: "bb" gets 98 + 1 + 2 + 1 = 102 spaces, and the right side's trailing
  // space in "a " is dropped.
  const std::string expected =
      "Mode:  All Lines\n"
      "\n"
      "File: trailing  \n"
      "1 a" +
      std::string(100, ' ') +
      "=  1 a\n"
      "2 bb" +
      std::string(102, ' ') + "2 bb\n" + dashes + "\n" + dashes +
      "\n"
      "3 " +
      std::string(100, 'w') + " <> 3 w\n" + dashes + "\n";
  EXPECT_EQ(text, expected);
}

TEST(TReportOutputTest, BadInputStillGivesWellFormedOutput) {
  TTempFolder folder;
  std::u16string longLine;
  // The 8192 characters cycle through "x<& ", so the escaped "x&lt;&amp; " must appear 2048 times.
  for (int i = 0; i < 8192; ++i) longLine += u"x<& "[i % 4];
  // Lone surrogates, which no UTF can encode, are checked below to come out as U+FFFD.
  const std::u16string lone =
      u"a\xD800"
      u"b\xDC00"
      u"c";
  TTestReport report;
  // Control characters become U+25A1, so \x01, \r and \n give three boxes, and the trailing lone
  // high surrogate gives U+FFFD.
  report.Title = u"Title\x01\r\nnext\xDBFF";
  report.Build = [&](TMetaReport& meta) {
    meta.Add(Header(u"name\x07\n" + lone));
    meta.Add(Section(
        3, Lines(Line(3, 1, {{0, u"bell\x07"}, {3, lone}}, 1, {{3, longLine}}), Same(2, std::u16string(u"\0\x1F", 2))),
        TSection::EndOfComparison));
  };
  report.CodePage = cpUtf8;
  const std::string html = Render(report, folder);
  EXPECT_TRUE(IsValidUtf8(html));
  // No byte below 0x20 other than LF may remain in the HTML.
  for (const char c : html) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << int(c);
  EXPECT_NE(html.find("Title\u25A1\u25A1\u25A1next\uFFFD<br />\n"), std::string::npos);
  EXPECT_NE(html.find("bell\u25A1"), std::string::npos);
  EXPECT_NE(html.find("a\uFFFDb\uFFFDc"), std::string::npos);
  // Every "&" starts an entity, and the tags pair up.
  for (std::size_t at = html.find('&'); at != std::string::npos; at = html.find('&', at + 1)) {
    const std::string rest = html.substr(at, 6);
    EXPECT_TRUE(rest.rfind("&amp;", 0) == 0 || rest.rfind("&lt;", 0) == 0 || rest.rfind("&gt;", 0) == 0 ||
                rest.rfind("&quot;", 0) == 0 || rest.rfind("&nbsp;", 0) == 0)
        << rest;
  }
  for (const char* tag : {"table", "tr", "td", "span"}) {
    EXPECT_EQ(CountOf(html, std::string("<") + tag + " ") + CountOf(html, std::string("<") + tag + ">"),
              CountOf(html, std::string("</") + tag + ">"))
        << tag;
  }
  EXPECT_EQ(CountOf(html, "x&lt;&amp; "), 2048u) << "the long line is there whole";

  report.OutputKind = TOutputKind::PlainText;
  const std::string text = Render(report, folder);
  EXPECT_TRUE(IsValidUtf8(text));
  // Nine LFs are the output's own line ends; a \n inside the title or header text must not add
  // another.
  EXPECT_EQ(CountOf(text, "\n"), 9u) << "no character of the input breaks a line: " << text.substr(0, 300);

  report.CodePage = cpUtf16LE;
  const std::string utf16 = Render(report, folder);
  // Skips the two-byte mark and reads the rest as char16_t, which matches UTF-16LE on a
  // little-endian machine.
  const std::u16string units(reinterpret_cast<const char16_t*>(utf16.data() + 2), (utf16.size() - 2) / 2);
  EXPECT_NE(units.find(u"a\uFFFDb\uFFFDc"), std::u16string::npos);
}

// ---- files that cannot be written ------------------------------------------

TEST(TReportFileTest, AFailedReportLeavesTheOldFile) {
  TTempFolder folder;
  const std::string target = folder / "report.htm";
  WriteBytes(target, "good");
  ::chmod(target.c_str(), 0640);
  TTestReport report;
  report.Build = test::BuildSample;
  // Throwing after two rows makes the save fail part way; the old content survives and the folder
  // holds no other file.
  report.ThrowAfterRows = 2;
  EXPECT_THROW(report.SaveToFile(target), EXRException);
  EXPECT_EQ(ReadBytes(target), "good");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"report.htm"}) << "no temporary file is left";

  // Written whole, it replaces the file and keeps its permissions.
  report.ThrowAfterRows = -1;
  report.SaveToFile(target);
  EXPECT_NE(ReadBytes(target).find("</body></html>"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"report.htm"});
}

TEST(TReportFileTest, AWriteThatFailsLeavesTheOldFile) {
  TTempFolder folder;
  const std::string target = folder / "report.txt";
  WriteBytes(target, "good");
  TTestReport report;
  report.OutputKind = TOutputKind::PlainText;
  report.Build = [](TMetaReport& meta) {
    meta.Add(Header(u"big"));
    auto section = Section(1, {}, TSection::EndOfComparison);
    // 3000 rows of 60 characters are far more than the 4096-byte file size limit set below.
    for (int i = 1; i <= 3000; ++i) section->Add(Same(i, std::u16string(60, u'z')));
    meta.Add(std::move(section));
  };
  // The file size limit makes the disk refuse, as a full disk would.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // With SIGXFSZ ignored, writing past the limit fails with EFBIG ("File too large") instead of
  // ending the process.
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  try {
    report.SaveToFile(target);
  } catch (const EStreamError& error) {
    message = error.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(message, "Stream write error. File too large");
  EXPECT_EQ(ReadBytes(target), "good");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"report.txt"});
}

TEST(TReportFileTest, ErrorsNameTheFile) {
  TTestReport report;
  report.Build = test::BuildSample;
  TTempFolder folder;
  try {
    // The folder "missing" does not exist, so creating fails and the message carries the full path
    // and the system's reason.
    report.SaveToFile(folder / "missing/report.htm");
    FAIL();
  } catch (const EFCreateError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot create file \"" + folder / "missing/report.htm" + "\". No such file or directory");
  }
  if (::access("/dev/full", W_OK) == 0) {
    // A device is written in place; its failure is the stream's.
    try {
      // /dev/full opens for writing but every write fails with "No space left on device".
      report.SaveToFile("/dev/full");
      FAIL();
    } catch (const EStreamError& error) {
      EXPECT_STREQ(error.what(), "Stream write error. No space left on device");
    }
  }
}

// Saving through a symbolic link writes the file it points to and leaves the link in place, with
// no other file in either folder.
TEST(TReportFileTest, ALinkStaysALink) {
  TTempFolder folder;
  std::filesystem::create_directory(folder / "real");
  WriteBytes(folder / "real/report.txt", "old");
  std::filesystem::create_symlink(folder / "real/report.txt", folder / "link.txt");
  TTestReport report;
  report.Build = test::BuildSample;
  report.OutputKind = TOutputKind::PlainText;
  report.SaveToFile(folder / "link.txt");
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.txt"));
  EXPECT_EQ(ReadBytes(folder / "real/report.txt").substr(0, 15), "FILE COMPARISON");
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"link.txt", "real"}));
}

// ---- the clipboard ---------------------------------------------------------

TEST(TReportClipboardTest, HtmlFormatOffsetsAreBytes) {
  TTempFolder folder;
  WriteBytes(folder / "HTMLColor.css", "/* \xC3\xBC */\n");  // two bytes, one character, before the fragment
  TTestReport report;
  report.StyleSheetFolder = folder.Path();
  // The emoji has no place in code page 1252, yet it is checked below as UTF-8 bytes, because the
  // clipboard copy does not use the report's code page.
  report.CodePage = 1252;
  report.Build = [](TMetaReport& meta) {
    meta.Add(Header(u"x"));
    meta.Add(Section(1, Lines(Same(1, u"\u00E9\u20AC\U0001F600")), TSection::EndOfComparison));
  };
  report.CopyToClipboard();
  const auto& handler = dynamic_cast<const THTMLHandler&>(*report.Handler);
  const std::string& format = handler.HtmlFormat;
  ASSERT_GT(format.size(), kHtmlFormatHeaderSize);
  // Drops the header and the trailing NUL, leaving only the HTML.
  const std::string html = format.substr(kHtmlFormatHeaderSize, format.size() - kHtmlFormatHeaderSize - 1);
  EXPECT_EQ(format.back(), '\0');
  char header[128];
  // The header is 92 bytes with eight-digit fields, and offsets count bytes from its start:
  // StartFragment is 92 plus the marker's position plus 20, the marker's length, and the two-byte
  // ü before it moves every offset by 2, not 1.
  std::snprintf(header, sizeof header,
                "Version:0.9\nStartHTML:      92\nEndHTML:%8zu\nStartFragment:%8zu\nEndFragment:%8zu\n",
                92 + html.size(), 92 + html.find("<!--StartFragment-->") + 20, 92 + html.find("<!--EndFragment-->"));
  EXPECT_EQ(format.substr(0, kHtmlFormatHeaderSize), header);

  // What the desktop gets: the document with CR LF line ends, no charset
  // (it is UTF-8 whatever the report's code page), and the plain text.
  EXPECT_EQ(Clipboard().Html(), html);
  EXPECT_EQ(
      html.rfind("<html><head>\r\n<style>\r\n/* \xC3\xBC */\r\n</style>\r\n</head><body>\r\n<!--StartFragment-->\r\n",
                 0),
      0u);
  EXPECT_NE(html.find("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), std::string::npos);
  EXPECT_EQ(CountOf(html, "\n"), CountOf(html, "\r\n"));
  EXPECT_EQ(html.find("<META"), std::string::npos);
  // 36 bytes: the end marker, CR LF, the closing tags and CR LF.
  EXPECT_EQ(html.substr(html.size() - 36), "<!--EndFragment-->\r\n</body></html>\r\n");
  // The plain text copy is the HTML source with LF line ends.
  const std::u16string text = Clipboard().Text().value_or(u"");
  EXPECT_EQ(text.substr(0, 14), u"<html><head>\n<");
  EXPECT_EQ(text.find(u'\r'), std::u16string::npos);
  EXPECT_TRUE(handler.Lines.empty()) << "the handler is idle again";
}

// Past eight digits a field widens: EndHTML and EndFragment need nine, so the header is 94 bytes
// and every offset moves by 94, giving StartFragment 10 + 94 = 104, EndFragment 99,999,990 + 94 =
// 100,000,084 and EndHTML 100,000,000 + 94.
TEST(TReportClipboardTest, HtmlFormatHeaderWidensPastEightDigits) {
  const std::string html(100'000'000, 'h');
  const std::string format = MakeHtmlFormat(html, 10, 99'999'990);
  const std::string header = format.substr(0, format.size() - html.size() - 1);
  EXPECT_EQ(header,
            "Version:0.9\nStartHTML:      94\nEndHTML:100000094\nStartFragment:     104\n"
            "EndFragment:100000084\n");
}

TEST(TReportClipboardTest, PlainText) {
  TTestReport report;
  report.Build = test::BuildSample;
  report.OutputKind = TOutputKind::PlainText;
  report.CopyToClipboard();
  const std::u16string text = Clipboard().Text().value_or(u"");
  // 44 characters: the title line and the Produced line with the fixed time.
  EXPECT_EQ(text.substr(0, 44), u"FILE COMPARISON\nProduced: 01/02/24 10:20:30\n");
  EXPECT_EQ(text.find(u'\r'), std::u16string::npos);
  EXPECT_FALSE(Clipboard().Html()) << "plain text replaces what was there";
}

class TFailingClipboard : public TClipboard {
 public:
  // Reads give nothing and every write returns false.
  std::optional<std::u16string> Text() override { return {}; }
  std::optional<std::string> Html() override { return {}; }
  bool SetText(const std::u16string&) override { return false; }
  bool SetHtml(const std::string&, const std::u16string&) override { return false; }
  void Clear() override {}
};

// For both output kinds a false from the clipboard becomes "Cannot open clipboard", and
// ClipboardMode is off again afterwards.
TEST(TReportClipboardTest, AClipboardThatRefusesIsAnError) {
  auto old = SetClipboard(std::make_unique<TFailingClipboard>());
  for (const TOutputKind kind : {TOutputKind::HTML, TOutputKind::PlainText}) {
    TTestReport report;
    report.Build = test::BuildSample;
    report.OutputKind = kind;
    try {
      report.CopyToClipboard();
      ADD_FAILURE() << "copied";
    } catch (const EXRException& error) {
      EXPECT_STREQ(error.what(), "Cannot open clipboard");
    }
    EXPECT_FALSE(report.FileHandler().ClipboardMode);
  }
  SetClipboard(std::move(old));
}

// The report fails after one row; the text set beforehand stays on the clipboard and ClipboardMode
// is off again.
TEST(TReportClipboardTest, AFailedReportLeavesTheClipboardAlone) {
  Clipboard().SetText(u"before");
  TTestReport report;
  report.Build = test::BuildSample;
  report.ThrowAfterRows = 1;
  EXPECT_THROW(report.CopyToClipboard(), EXRException);
  EXPECT_EQ(Clipboard().Text(), u"before");
  EXPECT_FALSE(report.FileHandler().ClipboardMode);
}

}  // namespace
}  // namespace xr
