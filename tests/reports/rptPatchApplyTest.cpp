// The oracle for patches: GNU patch applies each normal, context and unified
// diff of a file pair to the left file and must give the right file byte for
// byte. The pairs are random files and edits of them, with CR LF and mixed
// line ends, missing final line ends, empty files, control characters, UTF-8
// text and lines longer than the reader's maximum line length.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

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
                                     const std::string& label) {
    TFCTestReport report;
    Attach(report);
    report.LayoutKind = flPatch;
    report.PatchStyle = style;
    report.ContextLines = context;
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
    if (status == 0 && result == right) return ::testing::AssertionSuccess();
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

// A file against a missing one: the patch takes every line away.
TEST_F(PatchApplyTest, AMissingRightFileEmptiesTheLeft) {
  if (::access(kPatch, X_OK) != 0) GTEST_SKIP() << "GNU patch is not installed";
  Compare("left.txt", "a\nb\r\nc", std::nullopt, "", nullptr);
  for (const int style : {fpsNormal, fpsContext, fpsUnified}) EXPECT_TRUE(Applies("a\nb\r\nc", "", style, 3, "gone"));
}

}  // namespace
}  // namespace xr
