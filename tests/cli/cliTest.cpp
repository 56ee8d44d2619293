/*
 * Tests the xrdiff command line at three depths: ParseCliOptions on its own, XrdiffMain run
 * in-process with string streams standing in for standard output and error, and, when XRDIFF_PATH
 * is defined, the built program run through a shell or fork and execve. CliRunTest gives each test
 * a fresh temporary folder, points XDG_CONFIG_HOME and both hive variables into it, and installs a
 * scripted UI that TearDown swaps back out. Run adds the program name and collects status, output
 * and error text. RunAside does the same on a thread of its own, so a test can wait with a time
 * limit and release a run that hangs. The statuses asserted are 0 for no difference shown, 1 for a
 * difference and 2 for trouble.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cliOptions.h"
#include "cli/cliOutput.h"
#include "cli/cliRun.h"
#include "platform/xrUiHeadless.h"

namespace xr {
namespace {

namespace fs = std::filesystem;

// --- options

TEST(CliOptionsTest, ParsesGnuStyleOptions) {
  // Each case pairs an argument list with a check closure, so a case asserts only the fields its
  // arguments should set.
  struct TCase {
    std::vector<std::string> Args;
    std::function<void(const TCliOptions&)> Check;
  };
  // The first case, with no options, pins the defaults. The rest cover a value attached (-U5), a
  // value as the next argument (-U 0), the long form with "=", bundled short options where the
  // last one takes the next argument (-qo out.txt), "--" ending the options so that "-u" becomes
  // an operand, and a lone "-" kept as an operand.
  const std::vector<TCase> cases = {
      {{"a", "b"},
       [](const TCliOptions& o) {
         EXPECT_EQ(o.Layout, TCliLayout::Patch);
         EXPECT_EQ(o.PatchStyle, psUnified);
         EXPECT_EQ(o.ContextLines, 3);
       }},
      {{"-U5", "a", "b"}, [](const TCliOptions& o) { EXPECT_EQ(o.ContextLines, 5); }},
      {{"-U", "0", "a", "b"}, [](const TCliOptions& o) { EXPECT_EQ(o.ContextLines, 0); }},
      {{"--unified=7", "a", "b"}, [](const TCliOptions& o) { EXPECT_EQ(o.ContextLines, 7); }},
      {{"-C2", "a", "b"},
       [](const TCliOptions& o) {
         EXPECT_EQ(o.PatchStyle, psContext);
         EXPECT_EQ(o.ContextLines, 2);
       }},
      {{"-c", "a", "b"}, [](const TCliOptions& o) { EXPECT_EQ(o.PatchStyle, psContext); }},
      {{"--normal", "a", "b"}, [](const TCliOptions& o) { EXPECT_EQ(o.PatchStyle, psNormal); }},
      {{"--classic", "a", "b"}, [](const TCliOptions& o) { EXPECT_EQ(o.PatchStyle, psClassic); }},
      {{"--side-by-side", "--no-line-numbers", "a", "b"},
       [](const TCliOptions& o) {
         EXPECT_EQ(o.Layout, TCliLayout::SideBySide);
         EXPECT_FALSE(o.LineNumbers);
       }},
      {{"--stats=csv", "a", "b"},
       [](const TCliOptions& o) {
         EXPECT_EQ(o.Layout, TCliLayout::Stats);
         EXPECT_TRUE(o.StatsCsv);
       }},
      {{"-qo", "out.txt", "a", "b"},
       [](const TCliOptions& o) {
         EXPECT_TRUE(o.Brief);
         EXPECT_EQ(o.OutputFile, "out.txt");
       }},
      {{"--label", "L", "--label=R", "--title=T", "a", "b"},
       [](const TCliOptions& o) {
         EXPECT_EQ(o.Labels, (std::vector<std::string>{"L", "R"}));
         EXPECT_EQ(o.Title, "T");
       }},
      {{"--filter=matching", "--ignore-unimp", "a", "b"},
       [](const TCliOptions& o) {
         EXPECT_EQ(o.Filter, cfMatching);
         EXPECT_TRUE(o.IgnoreUnimportant);
       }},
      {{"--code-page", "1252", "--rules=C/C++ Source", "a", "b"},
       [](const TCliOptions& o) {
         EXPECT_EQ(o.CodePage, 1252);
         EXPECT_EQ(o.RulesName, "C/C++ Source");
       }},
      {{"--", "-u", "b"},
       [](const TCliOptions& o) {
         EXPECT_EQ(o.Operands, (std::vector<std::string>{"-u", "b"}));
       }},
      {{"-", "b"}, [](const TCliOptions& o) { EXPECT_EQ(o.Operands[0], "-"); }},
      {{"--help"}, [](const TCliOptions& o) { EXPECT_TRUE(o.Help); }},
      {{"--list-rules"}, [](const TCliOptions& o) { EXPECT_TRUE(o.ListRules); }},
  };
  // The first argument is enough to tell the cases apart in a failure trace, because no two cases
  // begin with the same argument.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.front());
    c.Check(ParseCliOptions(c.Args));
  }
}

// Every command line here must throw ECliUsage with exactly this text; if ParseCliOptions returns
// normally, the case fails. "--s" is ambiguous because both --side-by-side and --stats begin with
// it. Two labels are accepted, so the third is refused.
TEST(CliOptionsTest, RefusesWhatItCannotObey) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "missing operand"},
      {{"a"}, "missing operand after 'a'"},
      {{"a", "b", "c"}, "extra operand 'c'"},
      {{"--frobnicate", "a", "b"}, "unrecognized option '--frobnicate'"},
      {{"--s", "a", "b"}, "option '--s' is ambiguous"},
      {{"-U", "x", "a", "b"}, "invalid context length value 'x'"},
      {{"-U"}, "option requires an argument -- 'U'"},
      {{"--normal=3", "a", "b"}, "option '--normal' doesn't allow an argument"},
      {{"--filter=some", "a", "b"}, "invalid --filter value 'some' (all, diffs, context or matching)"},
      {{"--label=a", "--label=b", "--label=c", "x", "y"}, "too many file label options"},
      {{"-Z", "a", "b"}, "invalid option -- 'Z'"},
  };
  // An exception of any other type is not caught here; it leaves the loop, and gtest fails the
  // whole test.
  for (const auto& [args, message] : cases) {
    try {
      ParseCliOptions(args);
      ADD_FAILURE() << "accepted: " << message;
    } catch (const ECliUsage& error) {
      EXPECT_EQ(error.what(), message);
    }
  }
}

// --- running

class CliRunTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in the array in place, which is why the pattern is a writable char
  // array. setenv with overwrite 1 makes each test's variables replace the previous test's.
  void SetUp() override {
    char pattern[] = "/tmp/xrcliXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ / "config");
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("XR_USER_HIVE", (dir_ / "user.reg").c_str(), 1);
    setenv("XR_MACHINE_HIVE", (dir_ / "machine.reg").c_str(), 1);
    // SetUi hands back the UI it replaces; keeping it in previousUi_ lets TearDown restore it, so
    // later tests see the original UI.
    previousUi_ = SetUi(std::make_unique<TScriptedUi>());
  }
  void TearDown() override {
    SetUi(std::move(previousUi_));
    fs::remove_all(dir_);
  }

  // Binary mode writes "\r\n", lone CRs and NUL bytes exactly as given. The full path is returned
  // for use as an operand.
  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  // Reads the whole file as raw bytes. A missing file gives an empty string, because the stream
  // fails and both iterators start at the end.
  static std::string ReadBack(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  struct TResult {
    int Status;
    std::string Out;
    std::string Err;
  };
  // args is taken by value: the program name goes in front, and argv points into this copy's
  // strings, which outlive XrdiffMain.
  TResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), "xrdiff");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    std::ostringstream out;
    std::ostringstream err;
    // The last member is a callable that supplies the reason for a failed write; it is left empty
    // here. AFailingStandardOutputGivesTheReason fills it.
    TCliContext context{out, err, false, false, {}};
    const int status = XrdiffMain(static_cast<int>(argv.size()), argv.data(), context);
    return {status, out.str(), err.str()};
  }

  // Runs on a thread of its own, which becomes the UI thread, so that the
  // test can step in when the run does not end.
  std::future<TResult> RunAside(std::vector<std::string> args) {
    // args is captured by copy because the caller's vector may be gone before the thread runs.
    // dynamic_cast to a reference throws std::bad_cast if the installed UI is not a THeadlessUi.
    return std::async(std::launch::async, [this, args] {
      dynamic_cast<THeadlessUi&>(Ui()).SetUiThread();
      return Run(args);
    });
  }

  fs::path dir_;
  std::unique_ptr<TUi> previousUi_;
};

// The four files differ only inside the comment (comment.cpp) or in a declaration (code.cpp). The
// status must be 0 exactly when the chosen report shows no difference, so --ignore-unimportant
// turns only the comment change into 0.
TEST_F(CliRunTest, ExitStatusFollowsWhatTheReportShows) {
  const std::string a = Write("a.cpp", "int a; // one\nint b;\n");
  const std::string same = Write("same.cpp", "int a; // one\nint b;\n");
  const std::string comment = Write("comment.cpp", "int a; // two\nint b;\n");
  const std::string code = Write("code.cpp", "int a; // one\nint c;\n");
  struct TCase {
    std::vector<std::string> Args;
    int Status;
  };
  const std::vector<TCase> cases = {
      {{a, same}, 0},
      {{a, comment}, 1},
      {{"--ignore-unimportant", a, comment}, 0},
      {{"--ignore-unimportant", a, code}, 1},
      {{"-q", a, same}, 0},
      {{"-q", a, code}, 1},
      {{"--stats", a, code}, 1},
      {{"--side-by-side", a, same}, 0},
  };
  for (const TCase& c : cases) {
    const TResult result = Run(c.Args);
    // Standard error must stay empty in every case, so a status alone cannot hide a complaint.
    EXPECT_EQ(result.Status, c.Status) << c.Args[0] << " " << c.Args[1] << "\n" << result.Err;
    EXPECT_EQ(result.Err, "");
  }
  // The GNU-style "differ" line is printed only when the files differ; equal files give no output
  // at all.
  const TResult brief = Run({"--brief", a, code});
  EXPECT_EQ(brief.Out, "Files " + a + " and " + code + " differ\n");
  EXPECT_EQ(Run({"--brief", a, same}).Out, "");
}

// Files of the same bytes (two copies, or one file named twice) are answered
// without comparing their lines where nothing but "no difference" is written:
// the GNU-style patches are empty, an output file is still written (and
// emptied), -q says nothing, and the notice of a UTF-8 patch still comes.
// The other layouts still show every line.
TEST_F(CliRunTest, FilesOfTheSameBytesGiveAnEmptyPatch) {
  // The contents are: empty, CRLF lines with trailing blank lines, a UTF-8 mark with a lone CR and
  // no final line end, bytes starting "\xFF\xFE", and a 5000-byte line followed by blank lines.
  // The fourth string is given an explicit length of 10 because it holds NUL bytes that would
  // otherwise end the literal.
  const std::vector<std::string> contents = {
      "",
      "int a;\r\nint b; // c\r\n\n\n",
      "\xEF\xBB\xBF"
      "one\rtwo\nthree",
      std::string("\xFF\xFEo\0n\0e\0\n\0", 10),
      std::string(5000, 'x') + "\n" + std::string(3, '\n'),
  };
  int n = 0;
  for (const std::string& bytes : contents) {
    SCOPED_TRACE(n);
    const std::string a = Write("a" + std::to_string(n) + ".cpp", bytes);
    const std::string b = Write("b" + std::to_string(n) + ".cpp", bytes);
    ++n;
    // Only the content that starts "\xFF\xFE" expects the UTF-8 notice; it must appear even though
    // the patch itself is empty.
    const bool utf16 = bytes.starts_with("\xFF\xFE");
    const std::string notice =
        utf16 ? "xrdiff: " + a + ", " + b + ": the patch is written in UTF-8 and applies to UTF-8 copies of the files\n"
              : "";
    for (const char* style : {"-u", "-c", "--normal", "-U0"}) {
      const TResult result = Run({style, a, b});
      EXPECT_EQ(result.Status, 0) << style;
      EXPECT_EQ(result.Out, "") << style;
      EXPECT_EQ(result.Err, notice) << style;
      // A file named twice must also give an empty patch, with --ignore-unimportant as well.
      EXPECT_EQ(Run({style, "--ignore-unimportant", a, a}).Out, "") << style;
    }
    // The output file is filled with "old report" beforehand, so the test shows that -o empties it
    // rather than leaving it untouched.
    const std::string out = Write("out.txt", "old report");
    EXPECT_EQ(Run({"-u", "-o", out, a, b}).Status, 0);
    EXPECT_EQ(ReadBack(out), "");
    const TResult brief = Run({"-q", a, b});
    EXPECT_EQ(brief.Status, 0);
    EXPECT_EQ(brief.Out, "");
    // The line-count style (in the files' code page) and side by side still
    // show the lines.
    const TResult classic = Run({"--classic", a, b});
    EXPECT_EQ(classic.Status, 0);
    // For the empty file there are no lines to show, so "copy " must be absent; every other
    // content must show it.
    if (!utf16) {
      EXPECT_EQ(classic.Out.find("copy ") != std::string::npos, !bytes.empty()) << classic.Out;
    }
    // A three-byte slice from inside the first line must appear side by side. For example, "int
    // a;\r\n..." gives " a;", the marked file gives "one", which follows its three mark bytes, and
    // the long line gives "xxx".
    if (!bytes.empty() && !utf16) {
      EXPECT_NE(Run({"--side-by-side", a, b}).Out.find(bytes.substr(3, 3)), std::string::npos);
    }
  }
  // One byte apart: compared as ever.
  const std::string a = Write("one.txt", "one\ntwo\n");
  // The files differ only in "o" against "O". With both labels given, the headings carry just the
  // labels, and one hunk covers both lines.
  const std::string b = Write("two.txt", "one\ntwO\n");
  const TResult result = Run({"-u", "--label=a", "--label=b", a, b});
  EXPECT_EQ(result.Status, 1);
  EXPECT_EQ(result.Out, "--- a\n+++ b\n@@ -1,2 +1,2 @@\n one\n-two\n+twO\n");
}

// Line ends and a UTF-8 byte-order mark change the bytes a patch makes: they
// are differences (exit 1, -q says so, side by side marks them "<>"), and with
// --ignore-unimportant they are not.
TEST_F(CliRunTest, LineEndsAndMarksCountUnlessUnimportantIsIgnored) {
  // Each of the other files holds the same lines as lf.txt and differs only in line ends, a
  // missing final line end, or a leading UTF-8 mark.
  const std::string lf = Write("lf.txt", "a\nb\n");
  const std::vector<std::string> others = {
      Write("crlf.txt", "a\r\nb\r\n"),
      Write("mixed.txt", "a\r\nb\n"),
      Write("unended.txt", "a\nb"),
      Write("bom.txt",
            "\xEF\xBB\xBF"
            "a\nb\n"),
  };
  for (const std::string& other : others) {
    SCOPED_TRACE(other);
    // In every layout, including --stats, the difference gives status 1 and some output; with
    // --ignore-unimportant the status is 0.
    for (const char* layout : {"-u", "-c", "--normal", "--side-by-side", "--stats"}) {
      const TResult result = Run({layout, lf, other});
      EXPECT_EQ(result.Status, 1) << layout;
      EXPECT_NE(result.Out, "") << layout;
      EXPECT_EQ(Run({"--ignore-unimportant", layout, lf, other}).Status, 0) << layout;
    }
    EXPECT_NE(Run({"--side-by-side", lf, other}).Out.find(" <> "), std::string::npos);
    EXPECT_EQ(Run({"-q", lf, other}).Out, "Files " + lf + " and " + other + " differ\n");
    EXPECT_EQ(Run({"-q", "--ignore-unimportant", lf, other}).Out, "");
  }
}

// A file holding nothing but a UTF-8 mark has no line a patch could carry
// it on: a patch of it is refused, while -q still sees the difference.
TEST_F(CliRunTest, AMarkWithoutLinesIsRefusedInAPatch) {
  // The left file is the three mark bytes alone. The patch is refused with status 2 and nothing on
  // standard output. -q still reports status 1, and the file compared with itself is equal (status
  // 0).
  const std::string mark = Write("mark.txt", "\xEF\xBB\xBF");
  const std::string empty = Write("empty.txt", "");
  const TResult result = Run({"-u", mark, empty});
  EXPECT_EQ(result.Status, 2);
  EXPECT_EQ(result.Err,
            "xrdiff: " + mark + ": a byte-order mark without a line after it cannot be written in a patch\n");
  EXPECT_EQ(result.Out, "");
  EXPECT_EQ(Run({"-q", empty, mark}).Status, 1);
  EXPECT_EQ(Run({"-u", mark, mark}).Status, 0);
}

// Patch syntax is ASCII: UTF-16 files give a UTF-8 patch, and standard error
// says so.
TEST_F(CliRunTest, AUtf16PatchIsWrittenInUtf8AndSaysSo) {
  // Builds little-endian UTF-16 from ASCII: the "\xFF\xFE" mark, then each character followed by a
  // zero byte.
  const auto utf16 = [](const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) bytes += std::string{c, '\0'};
    return bytes;
  };
  const std::string a = Write("a.txt", utf16("one\ntwo\n"));
  const std::string b = Write("b.txt", utf16("one\n2\n"));
  const TResult result = Run({"--label=a", "--label=b", "-u", a, b});
  EXPECT_EQ(result.Status, 1);
  // The expected patch is plain ASCII text; no zero byte from the UTF-16 input is carried into it.
  EXPECT_EQ(result.Out, "--- a\n+++ b\n@@ -1,2 +1,2 @@\n one\n-two\n+2\n");
  EXPECT_EQ(result.Err,
            "xrdiff: " + a + ", " + b + ": the patch is written in UTF-8 and applies to UTF-8 copies of the files\n");
  EXPECT_EQ(Run({"-u", a, a}).Status, 0);
}

// Every case must end with status 2. rfind at position 0 checks only that standard error begins
// with "xrdiff: " plus the message. Messages that end in "\n" therefore pin the whole line, and
// the --bogus case also pins the hint on the second line.
TEST_F(CliRunTest, TroubleNamesTheFileAndTheReason) {
  const std::string a = Write("a.txt", "x\n");
  Write("b.txt", "y\n");
  fs::create_directories(dir_ / "folder");
  struct TCase {
    std::vector<std::string> Args;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {{a, (dir_ / "missing.txt").string()}, (dir_ / "missing.txt").string() + ": No such file or directory"},
      {{(dir_ / "folder").string(), a}, (dir_ / "folder").string() + ": is a directory, not a regular file"},
      {{"--code-page=12345", a, a}, "code page 12345 cannot be converted on this system"},
      {{"--rules=No Such Rules", a, a}, "no rule set named 'No Such Rules' (see --list-rules)"},
      {{"--rules-file", (dir_ / "none.xrru").string(), a, a}, (dir_ / "none.xrru").string() + ": No such file"},
      {{"--rules-file=" + (dir_ / "folder").string(), a, a}, (dir_ / "folder").string() + ": Is a directory\n"},
      {{"/dev/zero", a}, "/dev/zero: not a regular file\n"},
      {{a, "/dev/urandom"}, "/dev/urandom: not a regular file\n"},
      {{"-o", "/dev/full", a, (dir_ / "b.txt").string()}, "/dev/full: No space left on device\n"},
      {{"--bogus", a, a}, "unrecognized option '--bogus'\nTry 'xrdiff --help' for more information."},
  };
  for (const TCase& c : cases) {
    const TResult result = Run(c.Args);
    EXPECT_EQ(result.Status, 2);
    EXPECT_EQ(result.Err.rfind("xrdiff: " + c.Message, 0), 0u) << result.Err;
  }
  // A process running as root ignores permission bits and could still read the file, so the check
  // is skipped there.
  if (geteuid() != 0) {
    const std::string locked = Write("locked.txt", "secret\n");
    chmod(locked.c_str(), 0);
    const TResult result = Run({a, locked});
    EXPECT_EQ(result.Status, 2);
    EXPECT_EQ(result.Err, "xrdiff: " + locked + ": Permission denied\n");
  }
}

// With badbit set before the run, every write to standard output fails. There is no reason
// callback, so the error names only a generic "write error", and it names it once.
TEST_F(CliRunTest, AFailingStandardOutputIsTroubleNamedOnce) {
  const std::string a = Write("a.cpp", "int a;\n");
  const std::string b = Write("b.cpp", "int b;\n");
  std::string left = a, right = b, name = "xrdiff";
  std::vector<char*> argv = {name.data(), left.data(), right.data()};
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  std::ostringstream err;
  TCliContext context{out, err, false, false, {}};
  EXPECT_EQ(XrdiffMain(static_cast<int>(argv.size()), argv.data(), context), 2);
  EXPECT_EQ(err.str(), "xrdiff: standard output: write error\n");
}

// Writes to /dev/full fail with "No space left on device". The callback passes buffer.LastError()
// back, so the message can name that reason instead of a generic write error.
TEST_F(CliRunTest, AFailingStandardOutputGivesTheReason) {
  const std::string a = Write("a.cpp", "int a;\n");
  const std::string b = Write("b.cpp", "int b;\n");
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  TFdStreambuf buffer(full);
  std::ostream out(&buffer);
  std::ostringstream err;
  TCliContext context{out, err, false, false, [&buffer] { return buffer.LastError(); }};
  std::string left = a, right = b, name = "xrdiff";
  std::vector<char*> argv = {name.data(), left.data(), right.data()};
  EXPECT_EQ(XrdiffMain(static_cast<int>(argv.size()), argv.data(), context), 2);
  EXPECT_EQ(err.str(), "xrdiff: standard output: No space left on device\n");
  close(full);
}

// The hunk "-0,0 +1" shows /dev/null read as an empty left file with one line added; /dev/null
// against itself is equal.
TEST_F(CliRunTest, DevNullIsAnEmptyFile) {
  const std::string a = Write("a.txt", "x\n");
  const TResult missingLeft = Run({"/dev/null", a});
  EXPECT_EQ(missingLeft.Status, 1) << missingLeft.Err;
  EXPECT_NE(missingLeft.Out.find("@@ -0,0 +1 @@\n+x\n"), std::string::npos) << missingLeft.Out;
  EXPECT_EQ(Run({"/dev/null", "/dev/null"}).Status, 0);
}

// The report never replaces what it compares: the same name, a hard link
// or a symbolic link to either input is refused before anything is written.
TEST_F(CliRunTest, AnOutputThatIsAnInputIsRefused) {
  // hard.txt shares a's file and soft.txt resolves to b, so each of the three outputs is the same
  // file as one input. Each case must fail with status 2 and leave both inputs byte for byte as
  // they were.
  const std::string a = Write("a.txt", "one\n");
  const std::string b = Write("b.txt", "two\n");
  const std::string hard = (dir_ / "hard.txt").string();
  const std::string soft = (dir_ / "soft.txt").string();
  fs::create_hard_link(a, hard);
  fs::create_symlink(b, soft);
  const std::vector<std::pair<std::string, std::string>> cases = {{a, a}, {hard, a}, {soft, b}};
  for (const auto& [output, input] : cases) {
    const TResult result = Run({"-o", output, a, b});
    EXPECT_EQ(result.Status, 2);
    EXPECT_EQ(result.Err, "xrdiff: " + output + ": is the same file as the input " + input + "\n");
    EXPECT_EQ(ReadBack(a), "one\n");
    EXPECT_EQ(ReadBack(b), "two\n");
  }
  // The refused symbolic link must still be a link afterwards, and an output that is neither input
  // works normally, giving status 1.
  EXPECT_TRUE(fs::is_symlink(soft));
  const std::string report = (dir_ / "report.patch").string();
  EXPECT_EQ(Run({"-o", report, a, b}).Status, 1);
  EXPECT_NE(ReadBack(report).find("-one\n+two\n"), std::string::npos);
}

// A FIFO named twice is one input: it is read once and compared with itself
// (opening it a second time would wait for a writer that never comes).
TEST_F(CliRunTest, AFifoNamedTwiceIsReadOnce) {
  // Opening the FIFO for writing blocks until a reader opens it. If xrdiff opened the FIFO a
  // second time, that second open would wait, and after 60 seconds the test releases it with a
  // non-blocking writer.
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    const std::string text = "a\nb\n";
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
  });
  auto run = RunAside({fifo, fifo});
  if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the second reading of the FIFO waits for a writer";
    // Let the waiting open see a writer come and go.
    close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  }
  // get() waits for the run even after a timeout; joining the writer afterwards lets its open and
  // write finish first.
  const TResult result = run.get();
  writer.join();
  EXPECT_EQ(result.Status, 0) << result.Err;
  EXPECT_EQ(result.Out, "");
}

// -q stops at the first difference: a pipe whose writer never closes it
// after an early difference still gets an answer.
TEST_F(CliRunTest, BriefStopsAtTheFirstDifference) {
  // Opening a FIFO with O_RDWR does not wait on Linux. Because this descriptor holds the write
  // end, xrdiff never sees the end of the input.
  const std::string a = Write("a.txt", "a\n");
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing (and reading, so that opening does not wait)
  // until the end of the test: the input never ends.
  const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  std::string lines;
  // 20000 lines of "b\n" make 40000 bytes, which fit a Linux pipe's default 64 KiB buffer, so the
  // write returns while nobody reads yet.
  for (int i = 0; i < 20000; ++i) lines += "b\n";
  ASSERT_EQ(write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  auto run = RunAside({"-q", a, fifo});
  if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) ADD_FAILURE() << "-q reads to the end";
  // The write end is closed only after the wait, so a run that is still reading gets end of input
  // and get() can return.
  close(writer);
  const TResult result = run.get();
  EXPECT_EQ(result.Status, 1) << result.Err;
  EXPECT_EQ(result.Out, "Files " + a + " and " + fifo + " differ\n");
}

// Each rule-set name is followed by a tab, and "C/C++ Source" must be listed before "Everything
// Else".
TEST_F(CliRunTest, ListsTheRuleSetsInOrder) {
  const TResult result = Run({"--list-rules"});
  EXPECT_EQ(result.Status, 0);
  EXPECT_NE(result.Out.find("C/C++ Source\t"), std::string::npos) << result.Out;
  EXPECT_LT(result.Out.find("C/C++ Source"), result.Out.find("Everything Else"));
}

TEST_F(CliRunTest, HelpAndVersion) {
  const TResult help = Run({"--help"});
  EXPECT_EQ(help.Status, 0);
  // rfind at position 0 is a prefix test: help and version output only need to begin with these
  // lines.
  EXPECT_EQ(help.Out.rfind("Usage: xrdiff [OPTION]... LEFT RIGHT\n", 0), 0u);
  const TResult version = Run({"--version"});
  EXPECT_EQ(version.Status, 0);
  EXPECT_EQ(version.Out.rfind("xrdiff (XRDiffer) Version ", 0), 0u) << version.Out;
}

TEST_F(CliRunTest, ReportsNameCaseDifferentFilesAndDeclareTheirEncoding) {
  // The two names differ only in letter case. The side-by-side and statistics headings must name
  // both full paths.
  const std::string upper = Write("Makefile", "all:\n");
  const std::string lower = Write("makefile", "all: x\n");
  EXPECT_NE(
      Run({"--side-by-side", upper, lower}).Out.find("\nLeft file: " + upper + "     Right file: " + lower + "\n"),
      std::string::npos);
  EXPECT_NE(Run({"--stats", upper, lower}).Out.find("\nComparison of \"" + upper + "\" and \"" + lower + "\"\n"),
            std::string::npos);

  const std::string left = Write("l.txt", "caf\xE9\n");
  const std::string right = Write("r.txt", "caf\xE8\n");
  // With --code-page=1252, the XML declaration must name windows-1252, and the raw \xE9 byte must
  // appear unchanged inside the text element.
  const TResult xml = Run({"--xml", "--code-page=1252", left, right});
  EXPECT_EQ(xml.Status, 1) << xml.Err;
  EXPECT_EQ(xml.Out.rfind("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<xrreport ", 0), 0u) << xml.Out;
  EXPECT_NE(xml.Out.find(">caf\xE9</text>"), std::string::npos);
}

// --- the real program

#ifdef XRDIFF_PATH
std::string Shell(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  std::size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  const int raw = pclose(pipe);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return output;
}

// Wraps the text in single quotes for sh, and turns each embedded quote into '\'' (close, escaped
// quote, reopen). For example, it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(CliRunTest, ReadsStandardInputAndPipes) {
  const std::string a = Write("a.c", "one\ntwo\n");
  const std::string b = Write("b.c", "one\n2\n");
  // The prefix sets two variables on the command line; the child also inherits all three from
  // SetUp's setenv.
  const std::string env = "XDG_CONFIG_HOME=" + Quote((dir_ / "config").string()) +
                          " XR_USER_HIVE=" + Quote((dir_ / "user.reg").string()) + " ";
  int status = 0;
  // "-" reads standard input, here fed from a.c. The brief message names that input "-".
  const std::string fromStdin = Shell(env + Quote(XRDIFF_PATH) + " -q - " + Quote(b) + " < " + Quote(a), status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(fromStdin, "Files - and " + b + " differ\n");
  // Process substitution needs bash. <(cat a) becomes a /dev/fd path to a pipe holding a's bytes,
  // so the comparison with a must give 0.
  Shell("bash -c " + Quote(env + Quote(XRDIFF_PATH) + " -q <(cat " + Quote(a) + ") " + Quote(a)), status);
  EXPECT_EQ(status, 0);
}

TEST_F(CliRunTest, StandardInputNamedTwiceIsComparedWithItself) {
  const std::string env = "XDG_CONFIG_HOME=" + Quote((dir_ / "config").string()) +
                          " XR_USER_HIVE=" + Quote((dir_ / "user.reg").string()) + " ";
  int status = 0;
  // In C++ source "\\n" becomes \n, which printf turns into a newline. 2>&1 merges the two
  // streams, so an empty result means nothing was written to either one.
  const std::string output = Shell("printf 'a\\nb\\n' | " + env + Quote(XRDIFF_PATH) + " - - 2>&1", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(output, "");
  // "-" and /dev/stdin name the same input, so -q must find it equal to itself.
  Shell("printf 'a\\n' | " + env + Quote(XRDIFF_PATH) + " -q - /dev/stdin", status);
  EXPECT_EQ(status, 0);
}

TEST_F(CliRunTest, StandardOutputFailureGivesTheReason) {
  const std::string a = Write("a.c", "one\n");
  const std::string b = Write("b.c", "two\n");
  const std::string env = "XDG_CONFIG_HOME=" + Quote((dir_ / "config").string()) +
                          " XR_USER_HIVE=" + Quote((dir_ / "user.reg").string()) + " ";
  int status = 0;
  // The redirections are applied left to right: standard error first goes to the pipe, then
  // standard output goes to /dev/full. The captured text is therefore only xrdiff's error message.
  for (const std::string option : {"-u", "-q"}) {
    const std::string err =
        Shell(env + Quote(XRDIFF_PATH) + " " + option + " " + Quote(a) + " " + Quote(b) + " 2>&1 >/dev/full", status);
    EXPECT_EQ(status, 2) << option;
    EXPECT_EQ(err, "xrdiff: standard output: No space left on device\n") << option;
  }
}

// Interrupted or terminated while it waits for standard input, xrdiff
// leaves neither the copy of standard input nor the report's temporary
// file behind, and ends by the signal.
TEST_F(CliRunTest, SignalsLeaveNoTemporaryFiles) {
  const std::string a = Write("a.txt", "a\n");
  fs::create_directories(dir_ / "tmp");
  fs::create_directories(dir_ / "out");
  // Counts the files ending in .tmp in both folders. The wait below expects exactly two while
  // xrdiff is running and none after the signal.
  const auto temporaries = [&] {
    int count = 0;
    for (const fs::path& folder : {dir_ / "tmp", dir_ / "out"})
      for (const auto& item : fs::directory_iterator(folder)) count += item.path().extension() == ".tmp";
    return count;
  };
  for (const int which : {SIGINT, SIGTERM}) {
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const std::string tmpdir = "TMPDIR=" + (dir_ / "tmp").string();
    const std::string config = "XDG_CONFIG_HOME=" + (dir_ / "config").string();
    const std::string hive = "XR_USER_HIVE=" + (dir_ / "user.reg").string();
    const std::string output = (dir_ / "out" / "report.patch").string();
    // The child restores default signal handling, makes the pipe's read end its standard input,
    // and runs xrdiff with an environment holding only these three variables. _exit(127) is
    // reached only if execve fails.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A test run in the background may ignore SIGINT; xrdiff keeps what
      // it inherits.
      ::signal(SIGINT, SIG_DFL);
      ::signal(SIGTERM, SIG_DFL);
      dup2(input[0], STDIN_FILENO);
      close(input[0]);
      close(input[1]);
      char* const envp[] = {const_cast<char*>(tmpdir.c_str()), const_cast<char*>(config.c_str()),
                            const_cast<char*>(hive.c_str()), nullptr};
      char* const argv[] = {const_cast<char*>(XRDIFF_PATH), const_cast<char*>("-o"), const_cast<char*>(output.c_str()),
                            const_cast<char*>(a.c_str()),   const_cast<char*>("-"),  nullptr};
      execve(XRDIFF_PATH, argv, envp);
      _exit(127);
    }
    // The parent keeps the write end open after sending one line, so xrdiff stays blocked waiting
    // for more standard input until the signal arrives.
    close(input[0]);
    ASSERT_EQ(write(input[1], "b\n", 2), 2);
    // Both files exist once xrdiff is under way; wait for that, not for
    // any length of time.
    for (int tries = 0; tries < 3000 && temporaries() < 2; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(temporaries(), 2);
    kill(child, which);
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    close(input[1]);
    // xrdiff must end by the very signal it was sent, not by a normal exit, and must leave no
    // report at the -o path.
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == which) << raw;
    EXPECT_EQ(temporaries(), 0) << "signal " << which;
    EXPECT_FALSE(fs::exists(output));
  }
}

// A patch xrdiff writes turns the left file into the right one under GNU
// patch, for many random edits, line ends and missing final line ends.
TEST_F(CliRunTest, UnifiedPatchRoundTripsThroughGnuPatch) {
  if (access("/usr/bin/patch", X_OK) != 0) GTEST_SKIP() << "GNU patch is not installed";
  // A fixed seed of 17 makes every round the same on every run.
  std::mt19937 random(17);
  const char* const ends[] = {"\n", "\r\n"};
  for (int round = 0; round < 30; ++round) {
    // Line ends alternate between LF and CRLF by round. The left file lacks a final line end when
    // round % 3 == 0, and the right file when round % 4 == 1. For example, round 0 is LF with the
    // left file unended, and round 1 is CRLF with the right file unended.
    const char* end = ends[round % 2];
    std::vector<std::string> lines;
    const int count = static_cast<int>(random() % 40);
    // Only 12 values are used, so lines repeat and the comparison must choose among equal lines;
    // every seventh line, starting with the first, lacks " x".
    for (int i = 0; i < count; ++i) lines.push_back("line " + std::to_string(random() % 12) + (i % 7 ? " x" : ""));
    std::vector<std::string> changed = lines;
    // Four edits, each erasing or inserting at a random position. On an empty list the edit is
    // always an insertion.
    for (int k = 0; k < 4; ++k) {
      const std::size_t at = changed.empty() ? 0 : random() % changed.size();
      if (random() % 2 && !changed.empty())
        changed.erase(changed.begin() + static_cast<long>(at));
      else
        changed.insert(changed.begin() + static_cast<long>(at), "new " + std::to_string(random() % 5));
    }
    const auto join = [&](const std::vector<std::string>& text, bool finalEnd) {
      std::string out;
      for (std::size_t i = 0; i < text.size(); ++i) out += text[i] + (i + 1 < text.size() || finalEnd ? end : "");
      return out;
    };
    const std::string left = Write("left.txt", join(lines, round % 3 != 0));
    const std::string right = Write("right.txt", join(changed, round % 4 != 1));
    const std::string patch = (dir_ / "out.patch").string();
    const TResult result = Run({"-u", "-o", patch, left, right});
    // Status 0 is allowed as well, since the edits can leave the files equal and give an empty
    // patch. This patch is applied with patch's default fuzz.
    ASSERT_LE(result.Status, 1) << result.Err;
    const std::string output = (dir_ / "patched.txt").string();
    int status = 0;
    Shell("patch -s -o " + Quote(output) + " " + Quote(left) + " < " + Quote(patch) + " 2>&1", status);
    ASSERT_EQ(status, 0) << ReadFile(patch);
    EXPECT_EQ(ReadFile(output), ReadFile(right)) << "round " << round << "\n" << ReadFile(patch);
  }
}

// Every patch layout of xrdiff applies with GNU patch and no fuzz: lone CRs,
// CR-only files, byte-order marks, and with --ignore-unimportant a result
// that xrdiff --ignore-unimportant finds equal to the right file.
TEST_F(CliRunTest, PatchesOfAwkwardFilesApplyWithoutFuzz) {
  if (access("/usr/bin/patch", X_OK) != 0) GTEST_SKIP() << "GNU patch is not installed";
  struct TCase {
    std::string Left, Right;
    bool Ignore;
  };
  const std::string bom = "\xEF\xBB\xBF";
  // The first five cases need a byte-exact result: CR-only lines, a lone CR inside LF lines, mixed
  // ends, a mark removed, and a mark kept beside a change. The last three use
  // --ignore-unimportant, so comments, blank lines and line-end changes may stay out of the patch,
  // and the result is only checked as equal under that option.
  const std::vector<TCase> cases = {
      {"a\rb\rc\rd\re\r", "a\rb\rX\rd\re\r", false},
      {"a\nb\rx\nc\n", "a\nb\ry\nc\n", false},
      {"a\r\nb\rc\n\rd\n", "a\nb\rc\r\n\rD\n", false},
      {bom + "a;\nb;\n", "a;\nb;\n", false},
      {bom + "a;\nb;\n", bom + "A;\nb;\n", false},
      {"a;\n// n\nb;\nc;\n", "a;\nb;\nC;\n", true},
      {"a;\nb;\nc;\nd;\n", "a;\n\nb; // why\n/* x */\nc;\nD;\n", true},
      {"a;\r\nb;\r\n\r\nc;\r\n", "a;\nb;\nC;\n", true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    const std::string left = Write("left.cpp", c.Left);
    const std::string right = Write("right.cpp", c.Right);
    for (const char* style : {"-u", "-c", "--normal"}) {
      SCOPED_TRACE("case " + std::to_string(i) + " " + style);
      const std::string patch = (dir_ / "out.patch").string();
      std::vector<std::string> args = {style, "-o", patch, left, right};
      if (c.Ignore) args.insert(args.begin(), "--ignore-unimportant");
      const TResult result = Run(args);
      ASSERT_EQ(result.Status, 1) << result.Err;
      const std::string output = (dir_ / "patched.cpp").string();
      int status = 0;
      const std::string said =
          Shell("patch --fuzz=0 -s -o " + Quote(output) + " " + Quote(left) + " < " + Quote(patch) + " 2>&1", status);
      ASSERT_EQ(status, 0) << said << ReadFile(patch);
      // With --fuzz=0, a hunk that did not apply exactly would leave a reject file beside the
      // output.
      EXPECT_FALSE(fs::exists(output + ".rej"));
      if (c.Ignore) {
        EXPECT_EQ(Run({"--ignore-unimportant", "-q", output, right}).Status, 0) << ReadFile(patch);
      } else {
        EXPECT_EQ(ReadFile(output), c.Right) << ReadFile(patch);
      }
      // The patched file is removed so the next style writes a fresh one.
      fs::remove(output);
    }
  }
}

// File names in patch headings are quoted as GNU diff quotes them, so that
// patch finds a file whose name holds a tab, a newline or a byte outside
// ASCII.
TEST_F(CliRunTest, QuotedNamesLeadPatchToTheFile) {
  if (access("/usr/bin/patch", X_OK) != 0) GTEST_SKIP() << "GNU patch is not installed";
  // The name holds a tab, a newline and a byte outside ASCII. The same name is used in all three
  // folders.
  const std::string name = "odd\tname\nwith caf\xE9.txt";
  for (const char* folder : {"old", "new", "work"}) fs::create_directories(dir_ / folder);
  Write("old/" + name, "one\ntwo\n");
  Write("work/" + name, "one\ntwo\n");
  Write("new/" + name, "one\n2\n");
  for (const char* style : {"-u", "-c"}) {
    SCOPED_TRACE(style);
    const std::string patch = (dir_ / "names.patch").string();
    int status = 0;
    const std::string env = "XDG_CONFIG_HOME=" + Quote((dir_ / "config").string()) +
                            " XR_USER_HIVE=" + Quote((dir_ / "user.reg").string()) + " ";
    // Running from dir_ makes the headings name old/... and new/... relatively, so patch -p1 run
    // inside work/ strips the folder and finds the same name.
    Shell("cd " + Quote(dir_.string()) + " && " + env + Quote(XRDIFF_PATH) + " " + style + " " + Quote("old/" + name) +
              " " + Quote("new/" + name) + " > " + Quote(patch),
          status);
    ASSERT_EQ(status, 1);
    // The first raw tab in the patch must be the one before the heading's stamp. A tab left
    // unquoted in the name would come first.
    EXPECT_EQ(ReadFile(patch).find('\t'), ReadFile(patch).find("\t20")) << "the first tab is the stamp's";
    // The previous style's patch already turned the work file into the right-hand text, so it is
    // rewritten before each style.
    Write("work/" + name, "one\ntwo\n");
    const std::string said = Shell(
        "cd " + Quote((dir_ / "work").string()) + " && patch --fuzz=0 -s -p1 < " + Quote(patch) + " 2>&1", status);
    EXPECT_EQ(status, 0) << said << ReadFile(patch);
    EXPECT_EQ(ReadFile((dir_ / "work" / name).string()), "one\n2\n");
  }
}
#endif

}  // namespace
}  // namespace xr
