/*
 * Tests the splitting of command lines and the running of external programs. SplitCommandLine is
 * checked against a table of quoting cases. RunProgram is checked for exact argument passing and
 * for running in the program's own folder. It is also checked for PATH lookup, empty standard
 * input, exit status, death by signal reported as 128 plus the signal number, and errors for
 * programs that cannot start. RunProgramToSuccess turns a non-zero status or a start failure into
 * EProcessError naming the program.
 */
#include "platform/xrProcess.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/xrUiHeadless.h"

namespace xr {
namespace {

namespace fs = std::filesystem;

TEST(SplitCommandLine, QuotingRules) {
  using Args = std::vector<std::string>;
  // In the rows, a backslash outside quotes escapes the next character. Inside double quotes it
  // escapes a quote, a backslash or a dollar sign, and stays before anything else, as in the kept
  // backslash-n. Quoted pieces that touch join into one word. Shell characters such as $, ~, *, ;,
  // | and backticks stay literal text. A blank line gives no arguments.
  const struct {
    const char* line;
    Args arguments;
  } rows[] = {
      {"conv %1 %2", {"conv", "%1", "%2"}},
      {"  conv\t a   b  ", {"conv", "a", "b"}},
      {"'/opt/my tools/conv' \"%1\"", {"/opt/my tools/conv", "%1"}},
      {"a\\ b", {"a b"}},
      {R"("say \"hi\" \\ \$x \n")", {R"(say "hi" \ $x \n)"}},
      {R"('it\'s)", {"it\\s"}},  // no escapes in single quotes: the quote ends at the second '
      {"'' \"\"", {"", ""}},
      {"a\"\"b 'c'd", {"ab", "cd"}},
      {"$HOME ~ *.txt a;b c|d >e `f`", {"$HOME", "~", "*.txt", "a;b", "c|d", ">e", "`f`"}},
      {"sh -c 'tr a-z A-Z < \"$1\" > \"$2\"' sh %1 %2", {"sh", "-c", "tr a-z A-Z < \"$1\" > \"$2\"", "sh", "%1", "%2"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(SplitCommandLine(row.line), row.arguments);
  }
  // A quote left open is an error, not an argument running to the end of the line.
  EXPECT_THROW(SplitCommandLine("conv \"%1"), EProcessError);
}

class RunProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/xr-process-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // canonical resolves any symbolic links in the path, so the folder name can be compared with
    // what pwd prints inside it.
    dir_ = fs::canonical(pattern).string();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // An executable script in a folder of its own.
  std::string Script(const std::string& relative, const std::string& body, bool executable = true) const {
    const std::string path = dir_ + "/" + relative;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body;
    // The 0644 form gives a script that exists but cannot be run, which yields the Permission
    // denied case.
    chmod(path.c_str(), executable ? 0755 : 0644);
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir_;
};

TEST_F(RunProgramTest, ArgumentsArriveUnchangedAndTheProgramRunsInItsFolder) {
  // The script writes where it runs and every argument, each ended by NUL,
  // to a file named relative to its working folder.
  const std::string script = Script("my tools/show args", "pwd > where\nprintf '%s\\0' \"$@\" > args\n");
  // These include shell metacharacters, an empty string, a tab and a newline; any word splitting
  // or shell expansion would change at least one of them.
  const std::vector<std::string> awkward = {
      "-n", "two words", "it's", "say \"hi\"", "$HOME", "a;rm -rf x", "`id`", "*", "", "tab\there", "new\nline",
  };
  std::vector<std::string> command = {script};
  command.insert(command.end(), awkward.begin(), awkward.end());
  EXPECT_EQ(RunProgram(command), 0);
  // The folder name holds a space, so this also shows the working folder is passed without
  // splitting.
  EXPECT_EQ(Read(dir_ + "/my tools/where"), dir_ + "/my tools\n");
  std::string expected;
  // Each argument ends with NUL, so the empty argument and the one holding a newline stay
  // distinguishable in the file.
  for (const auto& argument : awkward) expected += argument + '\0';
  EXPECT_EQ(Read(dir_ + "/my tools/args"), expected);
}

TEST_F(RunProgramTest, StatusAndFailures) {
  EXPECT_EQ(RunProgram({"sh", "-c", "exit 3"}), 3);
  // The shell kills itself with SIGTERM, so the expected status is 128 + 15 = 143.
  EXPECT_EQ(RunProgram({"sh", "-c", "kill -TERM $$"}), 128 + SIGTERM);

  try {
    RunProgram({"xr-no-such-program"});
    FAIL() << "started";
  } catch (const EProcessError& error) {
    // The message quotes the program name and appends the system error text.
    EXPECT_STREQ(error.what(), "Cannot run \"xr-no-such-program\". No such file or directory");
  }
  const std::string plain = Script("not executable", "exit 0\n", false);
  try {
    RunProgram({plain});
    FAIL() << "started";
  } catch (const EProcessError& error) {
    EXPECT_STREQ(error.what(), ("Cannot run \"" + plain + "\". Permission denied").c_str());
  }
  // An empty command has no program to start and throws.
  EXPECT_THROW(RunProgram({}), EProcessError);

  // Where success is required, failure is an error naming the program.
  EXPECT_NO_THROW(RunProgramToSuccess({"true"}));
  const struct {
    std::vector<std::string> command;
    std::string message;
  } failures[] = {
      {{"false"}, "\"false\" failed with exit status 1"},
      {{"sh", "-c", "exit 3"}, "\"sh\" failed with exit status 3"},
      {{"sh", "-c", "kill -TERM $$"}, "\"sh\" was ended by signal 15 (Terminated)"},
      {{"xr-no-such-program"}, "Cannot run \"xr-no-such-program\". No such file or directory"},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.message);
    try {
      RunProgramToSuccess(failure.command);
      ADD_FAILURE() << "succeeded";
    } catch (const EProcessError& error) {
      EXPECT_EQ(error.what(), failure.message);
    }
  }
}

TEST_F(RunProgramTest, FoundOnThePathAndGivenNoInput) {
  // The script writes the file "got" only if it manages to read a line from standard input.
  Script("bin/xr-reader", "if read line; then echo \"got $line\" > got; fi\npwd > where\n");
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath != nullptr ? oldPath : "";
  // Putting the bin folder first makes the bare name xr-reader resolve to the script.
  setenv("PATH", (dir_ + "/bin:" + savedPath).c_str(), 1);

  // Our own standard input holds a line; the program must not see it.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "secret\n", 7), 7);
  close(fds[1]);
  // Our standard input is swapped for a pipe holding "secret\n", so a child that inherited it
  // would read that line and create "got".
  const int savedStdin = dup(0);
  dup2(fds[0], 0);
  close(fds[0]);
  const int status = RunProgram({"xr-reader"});
  // Standard input and PATH are restored before any expectation runs, so a failing check does not
  // leave them changed for later tests.
  dup2(savedStdin, 0);
  close(savedStdin);
  setenv("PATH", savedPath.c_str(), 1);

  EXPECT_EQ(status, 0);
  EXPECT_EQ(Read(dir_ + "/bin/where"), dir_ + "/bin\n");
  EXPECT_FALSE(fs::exists(dir_ + "/bin/got"));
}

TEST_F(RunProgramTest, TheUserInterfaceKeepsRunningWhileWaiting) {
  // SetUi hands back the previous interface so it can be put back afterwards.
  auto previous = SetUi(std::make_unique<TScriptedUi>());
  bool ran = false;
  Ui().PostToUiThread([&ran] { ran = true; });
  // The posted task can only run while this call waits, so ran becoming true shows the wait keeps
  // handling UI-thread work for the 0.2 s sleep.
  RunProgram({"sh", "-c", "sleep 0.2"});
  EXPECT_TRUE(ran);
  SetUi(std::move(previous));

  // A worker thread simply waits.
  int status = -1;
  std::thread([&status] { status = RunProgram({"sh", "-c", "exit 4"}); }).join();
  EXPECT_EQ(status, 4);
}

}  // namespace
}  // namespace xr
