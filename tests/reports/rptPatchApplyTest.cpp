// The oracle for patches: GNU patch applies each normal, context and unified
// diff of a file pair to the left file and must give the right file byte for
// byte. The pairs are random files and edits of them, with CR LF and mixed
// line ends, lone CRs, missing final line ends, empty files, control
// characters, UTF-8 text, byte-order marks and lines longer than the reader's
// maximum line length. With unimportant differences ignored the result need
// only match the right file in what is important.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compare/textFileComp.h"
#include "entries/entFactory.h"
#include "reports/rptFileDiff.h"
#include "rptFileDiffTestSupport.h"

namespace xr {
namespace {

using test::ReadBytes;
using test::TFCTestReport;
using test::WriteBytes;

constexpr const char* kPatch = "/usr/bin/patch";

// Runs a program with its output on /dev/null and waits for it: the exit
// status, or -1 when it could not start or did not exit.
int RunQuietly(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

struct TLine {
  std::string Text;
  std::string End;  // "\n", "\r\n", "\r\r\n" or "" (last line only)
};

std::string Join(const std::vector<TLine>& lines) {
  std::string bytes;
  for (const TLine& line : lines) bytes += line.Text + line.End;
  return bytes;
}

class TPairMaker {
 public:
  explicit TPairMaker(unsigned seed) : random_(seed) {}

  int Below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

  std::string Word() {
    static const char* const kWords[] = {
        "alpha",
        "beta",
        "  gamma",
        "\tdelta",
        "x = 1;",
        "// note",
        "{",
        "}",
        "",
        "gr\xC3\xB6\xC3\x9F"
        "e",
        "form\x0c"
        "feed",
        "esc\x1b[0m",
        "tab\there",
        "lone\rcr",
        "same",
        "same",
        "same",
    };
    return kWords[Below(static_cast<int>(std::size(kWords)))];
  }

  TLine Line(const std::string& endStyle) {
    TLine line;
    if (Below(40) == 0) {
      // Longer than the reader's 4096 units: the model holds it in pieces.
      line.Text.assign(static_cast<std::size_t>(4000 + Below(6000)), 'w');
      line.Text[static_cast<std::size_t>(Below(static_cast<int>(line.Text.size())))] = 'v';
    } else {
      line.Text = Word();
      if (Below(3) == 0) line.Text += " " + std::to_string(Below(5));
    }
    line.End = endStyle == "mixed" ? (Below(3) == 0 ? "\r\n" : Below(8) == 0 ? "\r\r\n" : "\n") : endStyle;
    return line;
  }

  std::vector<TLine> File(int maxLines) {
    const int style = Below(4);
    const std::string end = style < 2 ? "\n" : style == 2 ? "\r\n" : "mixed";
    std::vector<TLine> lines;
    const int count = Below(maxLines + 1);
    for (int i = 0; i < count; ++i) lines.push_back(Line(end));
    if (!lines.empty() && Below(5) == 0) lines.back().End.clear();
    return lines;
  }

  std::vector<TLine> Edit(std::vector<TLine> lines) {
    const int edits = Below(6);
    for (int k = 0; k < edits; ++k) {
      const int at = lines.empty() ? 0 : Below(static_cast<int>(lines.size()));
      switch (Below(6)) {
        case 0:  // delete a run
          if (!lines.empty()) {
            const int n = std::min(1 + Below(4), static_cast<int>(lines.size()) - at);
            lines.erase(lines.begin() + at, lines.begin() + at + n);
          }
          break;
        case 1:  // insert a run
        case 2: {
          const int n = 1 + Below(4);
          for (int i = 0; i < n; ++i) lines.insert(lines.begin() + at, Line("\n"));
          break;
        }
        case 3:  // change a line, or one character of a long one
          if (!lines.empty()) {
            std::string& text = lines[static_cast<std::size_t>(at)].Text;
            if (text.size() > 100) {
              text[static_cast<std::size_t>(Below(static_cast<int>(text.size())))] = 'u';
            } else {
              text = Word();
            }
          }
          break;
        case 4:  // another line end
          if (!lines.empty()) lines[static_cast<std::size_t>(at)].End = Below(2) == 0 ? "\r\n" : "\n";
          break;
        default:  // the final line end comes or goes
          if (!lines.empty()) lines.back().End = lines.back().End.empty() ? "\n" : "";
          break;
      }
    }
    // Only the last line may lack an end.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i].End.empty()) lines[i].End = "\n";
    }
    return lines;
  }

 private:
  std::mt19937 random_;
};

class PatchApplyTest : public test::TFileReportTest {
 protected:
  // Writes the patch of the one comparison made so far in style, applies it
  // to a copy of left and compares the result with right.
  ::testing::AssertionResult Applies(const std::string& left, const std::string& right, int style, int context,
                                     const std::string& label, bool ignoreUnimportant = false,
                                     const TRules* rules = nullptr) {
    TFCTestReport report;
    Attach(report);
    report.LayoutKind = flPatch;
    report.PatchStyle = style;
    report.ContextLines = context;
    report.SetIgnoreUnimportant(ignoreUnimportant);
    report.OutputKind = TOutputKind::PlainText;
    // Through a stream: a file would be flushed to the disk each time.
    TMemoryStream patch;
    report.SaveToStream(patch);
    const std::string patchFile = folder_ / "change.diff";
    WriteBytes(patchFile, std::string(patch.Bytes().begin(), patch.Bytes().end()));
    const std::string input = folder_ / "input.txt";
    const std::string output = folder_ / "output.txt";
    WriteBytes(input, left);
    ::unlink(output.c_str());
    const char* format = style == fpsNormal ? "--normal" : style == fpsContext ? "--context" : "--unified";
    const int status = RunQuietly({kPatch, "--silent", "--force", "--fuzz=0", "--no-backup-if-mismatch", format,
                                   "--output=" + output, input, patchFile});
    const std::string result = ReadBytes(output);
    if (status == 0 && ignoreUnimportant) {
      // Whatever stays of the left file differs from the right only in what
      // the rules call unimportant.
      auto after = std::make_unique<TFileComparison>(false);
      const TEntryRef resultEntry = EntryFactory().FindEntry(output);
      const TEntryRef rightEntry = EntryFactory().FindEntry(Put("wanted.txt", right));
      after->Prepare(resultEntry.get(), rightEntry.get(), rules);
      after->Start({});
      after->Wait();
      if (TFileComparisonReport::ShownResult(*after) != TCompareResult::Different) return ::testing::AssertionSuccess();
    } else if (status == 0 && result == right) {
      return ::testing::AssertionSuccess();
    }
    WriteBytes(folder_ / "left.txt", left);
    WriteBytes(folder_ / "right.txt", right);
    return ::testing::AssertionFailure() << label << " style " << style << " context " << context << ": patch exit "
                                         << status << ", result " << (result == right ? "equal" : "differs")
                                         << "\n--- patch ---\n"
                                         << ReadBytes(patchFile);
  }
};

TEST_F(PatchApplyTest, GnuPatchReproducesTheRightFile) {
  if (::access(kPatch, X_OK) != 0) GTEST_SKIP() << "GNU patch is not installed (scripts/setup-deps installs it)";
  TPairMaker maker(20240611);
  const auto cpp = test::CppRules();
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"", ""},
      {"", "a\nb\n"},
      {"a\nb\n", ""},
      {"a\nb", "a\nb\n"},
      {"a\nb\n", "a\nb"},
      {"a\r\nb\r\n", "a\nb\n"},
      {"same\r\nlast", "same\r\nlast"},
      {"x\n", "x\n"},
      {"one\ntwo\n", "one\nnew\ntwo\n"},
  };
  // Lines of more than 4096 units reach the model in pieces.
  std::string longLine(9000, 'w');
  std::string changed = longLine;
  changed[6000] = 'v';
  pairs.emplace_back("a\n" + longLine + "\nb\n", "a\n" + changed + "\nb\n");
  pairs.emplace_back("a\n" + longLine + "\nb\n", "a\n" + longLine + "\nc\n");
  pairs.emplace_back(longLine + "\r\n" + longLine, longLine + "\r\n" + changed);
  pairs.emplace_back("x\n", longLine + "\n" + changed + "\n");
  for (int i = 0; i < 150; ++i) {
    const std::vector<TLine> left = maker.File(i % 10 == 0 ? 60 : 14);
    const std::vector<TLine> right = i % 17 == 0 ? left : maker.Edit(left);
    if (i % 2 == 0) {
      pairs.emplace_back(Join(left), Join(right));
    } else {
      pairs.emplace_back(Join(right), Join(left));
    }
  }
  int failures = 0;
  for (std::size_t i = 0; i < pairs.size() && failures < 3; ++i) {
    const auto& [left, right] = pairs[i];
    ForgetComparisons();
    const TRules* rules = i % 3 == 0 ? cpp.get() : nullptr;
    Compare("left.txt", left, right, "right.txt", rules);
    const int context = static_cast<int>(i % 4);
    for (const int style : {fpsNormal, fpsContext, fpsUnified}) {
      const auto result = Applies(left, right, style, context, "pair " + std::to_string(i));
      EXPECT_TRUE(result);
      if (!result) ++failures;
    }
  }
}

// Lines as patch programs see them: only LF ends a line, so a lone CR is
// inside one (CR-only files are one line), and a UTF-8 byte-order mark is
// the first bytes of line 1.
TEST_F(PatchApplyTest, LoneCrsAndByteOrderMarksAreBytesOfTheirLines) {
  if (::access(kPatch, X_OK) != 0) GTEST_SKIP() << "GNU patch is not installed";
  const std::string bom = "\xEF\xBB\xBF";
  const std::string longLine(5000, 'w');
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"a\nb\rx\nc\n", "a\nb\ry\nc\n"},
      {"a\nb\rx\nc\n", "a\nb\nx\nc\n"},
      {"a\rb\rc\rd\re\rf\r", "a\rb\rX\rd\re\rf\r"},
      {"a\rb\rc\rd\re\rf\r", "a\rb\rc\rd\re\rf"},
      {"a\rb\rc", "a\nb\nc\n"},
      {"one\ntwo\rthree\rfour\nfive\n", "one\ntwo\rTHREE\rfour\nfive\nsix\r"},
      {"x\r\ny\r\rz\r\n", "x\r\ny\rz\r\n"},
      {"a\n" + longLine + "\r" + longLine + "\nb\n", "a\n" + longLine + "\r" + longLine + "x\nb\n"},
      {bom + "a\nb\n", "a\nb\n"},
      {"a\nb\n", bom + "a\nb\n"},
      {bom + "a\nb\nc\nd\ne\n", bom + "A\nb\nc\nd\ne\n"},
      {bom + "a\nb\nc\nd\ne\n", bom + "a\nb\nc\nd\nE\n"},
      {bom + "a\rb\n", bom + "a\rB\n"},
  };
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto& [left, right] = pairs[i];
    ForgetComparisons();
    Compare("left.txt", left, right, "right.txt", nullptr);
    for (const int context : {0, 1, 3}) {
      for (const int style : {fpsNormal, fpsContext, fpsUnified}) {
        EXPECT_TRUE(Applies(left, right, style, context, "pair " + std::to_string(i)));
      }
    }
  }
}

// A hunk keeps its lines' text a byte per unit where a side's units all fit
// in a byte, else as UTF-16, and a long one keeps most of it in a temporary
// file: lines of characters beyond Latin-1, Latin-1 ones, undecodable bytes
// and plain ASCII, mixed within long hunks and within single lines, must all
// come back byte for byte.
TEST_F(PatchApplyTest, TextBeyondLatin1AndUndecodableBytesComeBackWhole) {
  if (::access(kPatch, X_OK) != 0) GTEST_SKIP() << "GNU patch is not installed";
  static const char* const kPieces[] = {
      "plain",
      "gr\xC3\xB6\xC3\x9F"
      "e",
      "\xE2\x82\xAC 5",
      "\xE4\xB8\xAD\xE6\x96\x87",
      "bad \xFF byte",
      "cut \xC3",
      "\xF0\x9F\x98\x80 astral",
      "",
  };
  TPairMaker maker(99);
  // The last pair's hunk is some ten megabytes of text: its older blocks
  // are written to a temporary file and read back as the hunk is written.
  for (int i = 0; i < 13; ++i) {
    std::string left, right;
    const int lines = i < 6 ? 40 : i < 12 ? 3000 : 120000;
    for (int k = 0; k < lines; ++k) {
      const std::string a = kPieces[maker.Below(static_cast<int>(std::size(kPieces)))];
      const std::string b = kPieces[maker.Below(static_cast<int>(std::size(kPieces)))];
      left += a + " " + std::to_string(k) + "\n";
      // Every line differs in the larger pairs: one hunk of every line.
      if (i >= 6 || maker.Below(4) == 0)
        right += b + " " + a + "\n";
      else
        right += a + " " + std::to_string(k) + "\n";
    }
    ForgetComparisons();
    Compare("left.txt", left, right, "right.txt", nullptr);
    for (const int style : {fpsNormal, fpsContext, fpsUnified}) {
      EXPECT_TRUE(Applies(left, right, style, 3, "pair " + std::to_string(i)));
    }
  }
}

// With unimportant differences ignored, a line of one side only (blank, a
// comment) is written as a deletion or insertion inside a hunk that has an
// important change, and a hunk of ignored changes alone is left out: the
// patch still applies, and what it makes differs from the right file only
// in what is unimportant.
TEST_F(PatchApplyTest, IgnoredChangesKeepThePatchWhole) {
  if (::access(kPatch, X_OK) != 0) GTEST_SKIP() << "GNU patch is not installed";
  const auto cpp = test::CppRules();
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"a;\n// n\nb;\nc;\n", "a;\nb;\nC;\n"},
      {"a;\nb;\nc;\n", "a;\n\nb;\n/* x */\nC;\n"},
      {"a;\n\n\nb;\n", "a;\nb;\n"},
      {"a; // one\nb;\nc;\n", "a; // two\nb;\nd;\n"},
      {"a;\r\nb;\r\nc;\r\n", "a;\nb;\n\nd;\n"},
      {"a;\rb;\nc;\n", "a;\nb;\nd;\n"},
      {"x;\n/* one\n   two */\ny;\nz;\n", "x;\ny;\nZ;\n"},
      // A last line without line end cannot be context for lines after it.
      {"a;\nb;\nc;", "a;\nb;\nc;\nd;\n"},
      {"a;\nb;\rc;\r", "a;\nb;\nc;\nD;\n"},
      // A byte-order mark stays before the first line.
      {"\xEF\xBB\xBFx;\ny;\r\n", "A;\nx;\ny;\r\n"},
  };
  // Random C-like files with comments and blank lines around edits.
  std::mt19937 random(99);
  const char* const kLines[] = {"int a;", "int b;", "", "// note", "/* c */", "  ", "x = 1; // why", "x = 2;", "}"};
  for (int k = 0; k < 20; ++k) {
    const auto file = [&] {
      std::string text;
      const int n = static_cast<int>(random() % 16);
      for (int i = 0; i < n; ++i) text += std::string(kLines[random() % std::size(kLines)]) + "\n";
      return text;
    };
    const std::string left = file();
    std::string right = left;
    for (int e = 0; e < 3; ++e) {
      const std::size_t at = right.empty() ? std::string::npos : right.find('\n', random() % right.size());
      const std::size_t cut = at == std::string::npos ? right.size() : at + 1;
      right.insert(cut, std::string(kLines[random() % std::size(kLines)]) + "\n");
    }
    pairs.emplace_back(left, right);
    pairs.emplace_back(right, left);
  }
  int failures = 0;
  for (std::size_t i = 0; i < pairs.size() && failures < 3; ++i) {
    const auto& [left, right] = pairs[i];
    ForgetComparisons();
    Compare("left.cpp", left, right, "right.cpp", cpp.get());
    for (const int context : {0, 1, 3}) {
      for (const int style : {fpsNormal, fpsContext, fpsUnified}) {
        const auto result = Applies(left, right, style, context, "pair " + std::to_string(i), true, cpp.get());
        EXPECT_TRUE(result);
        if (!result) ++failures;
      }
    }
  }
}

// A file against a missing one: the patch takes every line away.
TEST_F(PatchApplyTest, AMissingRightFileEmptiesTheLeft) {
  if (::access(kPatch, X_OK) != 0) GTEST_SKIP() << "GNU patch is not installed";
  Compare("left.txt", "a\nb\r\nc", std::nullopt, "", nullptr);
  for (const int style : {fpsNormal, fpsContext, fpsUnified}) EXPECT_TRUE(Applies("a\nb\r\nc", "", style, 3, "gone"));
}

}  // namespace
}  // namespace xr
