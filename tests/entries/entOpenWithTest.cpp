/*
 * Tests how an open-with command line is expanded into program arguments and how the program is
 * then started. The fixture writes two files in sibling folders and passes them, with the first
 * file's folder as the base, to ExpandOpenWith through Expand. Tables then pair command lines with
 * the argument lists, errors or both-file flags they must give. The last tests start real shell
 * scripts with StartProgram, which record their working folder and arguments. They check that each
 * expanded value arrives as one argument and that starting does not wait for the program to end.
 */
#include "entries/entOpenWith.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "entTestSupport.h"
#include "platform/xrProcess.h"

namespace xr {
namespace {

using Args = std::vector<std::string>;

class OpenWithTest : public test::EntriesTest {
 protected:
  void SetUp() override {
    EntriesTest::SetUp();
    WriteFile("a/b/left.txt", "l\n");
    WriteFile("a/c/right.cpp", "r\n");
    left_ = Find("a/b/left.txt");
    right_ = Find("a/c/right.cpp");
    parent_ = Find("a/b");
  }

  // The parent entry is the base for the relative %F and %P, so %F2 for right.cpp gives
  // ../c/right.cpp; 7 and 12 are what %l1 and %l2 yield.
  Args Expand(const std::string& commandLine, const std::string& delimiter = {}) {
    TOpenWithRec rec;
    rec.Description = "Tool";
    rec.CommandLine = commandLine;
    rec.PathDelimiter = delimiter;
    return ExpandOpenWith(rec, {left_.get(), right_.get(), parent_.get(), 7, 12});
  }

  TEntryRef left_, right_, parent_;
};

TEST_F(OpenWithTest, PlaceholdersTable) {
  const std::string l = Path("a/b/left.txt");
  const std::string r = Path("a/c/right.cpp");
  const struct {
    const char* line;
    Args arguments;
  } rows[] = {
      {"ed", {"ed", l}},  // no placeholder: the first file is added
      {"ed %f", {"ed", l}},
      {"ed %f %f", {"ed", l, r}},  // the second %f is the second file
      {"ed %f2 %f1", {"ed", r, l}},
      {"ed %p %n %b %x", {"ed", Path("a/b/"), "left.txt", "left.txt", ".txt"}},
      {"ed %F %P", {"ed", "left.txt", ""}},
      {"ed %F2 %P2", {"ed", "../c/right.cpp", "../c/"}},
      {"ed +%l %l %l1", {"ed", "+7", "12", "7"}},
      {"ed --line=%l:%f", {"ed", "--line=7:" + l}},
      {"ed %%f", {"ed", "%f", l}},  // "%%" expands nothing, so the file still follows
      {"ed %q %", {"ed", "%q", "%", l}},
      {"ed \"%f\" '%n'", {"ed", l, "left.txt"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(Expand(row.line), row.arguments);
  }
}

TEST_F(OpenWithTest, DelimiterReplacesSlashesOnlyAndBackslashIsAName) {
  WriteFile("a/b/x\\y.txt", "");
  left_ = Find("a/b/x\\y.txt");
  const std::string withColons = Path("a/b/x\\y.txt");
  std::string expected;
  // Builds the expected text by turning each slash into the two-colon delimiter while keeping the
  // backslash, so a/b/x\y.txt would read a::b::x\y.txt.
  for (char c : withColons) expected += c == '/' ? std::string("::") : std::string(1, c);
  EXPECT_EQ(Expand("ed %f %n %b", "::"), (Args{"ed", expected, "x\\y.txt", "x\\y.txt"}));
  // With a backslash as delimiter, the relative ../c/right.cpp comes out as ..\c\right.cpp.
  EXPECT_EQ(Expand("ed %F2", "\\"), (Args{"ed", "..\\c\\right.cpp"}));
}

TEST_F(OpenWithTest, RelativePathsWithoutCommonBase) {
  // Without a base folder %F is the full path.
  TOpenWithRec rec;
  rec.CommandLine = "ed %F %P";
  // With no base, %P is the file's own folder with its trailing slash.
  EXPECT_EQ(ExpandOpenWith(rec, {left_.get(), nullptr, nullptr, 1, 1}),
            (Args{"ed", Path("a/b/left.txt"), Path("a/b/")}));
  // A missing second file gives empty texts, and no line number.
  rec.CommandLine = "ed %f %f x%l2";
  EXPECT_EQ(ExpandOpenWith(rec, {left_.get(), nullptr, nullptr, 3, 1}), (Args{"ed", Path("a/b/left.txt"), "", "x"}));
}

TEST_F(OpenWithTest, RefusedCommandLines) {
  // Each line is blank or starts with a placeholder instead of a program, and each must throw
  // EOpenWithError.
  for (const char* line : {"", "   ", "%f", "%F2 x", "%n"}) {
    SCOPED_TRACE(line);
    EXPECT_THROW(Expand(line), EOpenWithError);
  }
  try {
    Expand("");
    FAIL();
  } catch (const EOpenWithError& e) {
    EXPECT_STREQ(e.what(), "The command line of \"Tool\" is empty.");
  }
  // An unclosed quote fails with EProcessError, not EOpenWithError.
  EXPECT_THROW(Expand("ed \"%f"), EProcessError);
}

TEST_F(OpenWithTest, NameWithLeadingDashIsNotAnOption) {
  WriteFile("a/b/-rf", "");
  left_ = Find("a/b/-rf");
  // A bare name starting with a dash gets "./" in front so it cannot be taken as an option; in
  // -o%n the name follows other text and stays as it is.
  EXPECT_EQ(Expand("ed %n %F -o%n %b"), (Args{"ed", "./-rf", "./-rf", "-o-rf", "./-rf"}));
  EXPECT_EQ(Expand("ed %f"), (Args{"ed", Path("a/b/-rf")}));  // a full path starts with "/"
}

TEST(OpenWithBothFiles, Table) {
  const struct {
    const char* line;
    bool both;
  } rows[] = {
      {"ed %f", false},  {"ed %f %f", true},   {"ed %F %f", true},  {"ed %f2", true},    {"ed %n2", true},
      {"ed %l2", false}, {"ed %%f %f", false}, {"ed %l %l", false}, {"ed %p %x", false}, {"ed %x2", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(RefersToBothFiles(row.line), row.both);
  }
}

// The program started receives each name as one argument, whatever it holds,
// in the folder asked for, and it runs while we go on.
TEST_F(OpenWithTest, FakeProgramRecordsArgumentsAndFolder) {
  const std::string record = Path("record.txt");
  // The script writes to a .part file and renames it at the end, so record.txt never exists half
  // written.
  WriteFile("bin/fake", "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \"" + record +
                            ".part\"\nmv \"" + record + ".part\" \"" + record + "\"\n");
  chmod(Path("bin/fake").c_str(), 0755);
  // Quotes, a dollar sign, a semicolon and a dash in one name would each change the meaning if a
  // shell read the expanded value.
  const std::string odd = "it's a \"q\" $HOME; rm -x.txt";
  WriteFile("a/b/" + odd, "");
  WriteFile("a/b/-dash", "");
  const struct {
    std::string left;
    std::string line;
    std::string folder;
    std::string recorded;
  } rows[] = {
      {odd, "%f", "a", Path("a") + "\n[" + Path("a/b/" + odd) + "]\n"},
      {odd, "%n --x %b", "a/b", Path("a/b") + "\n[" + odd + "]\n[--x]\n[" + odd + "]\n"},
      {odd, "%F %P %p %x", "a/b", Path("a/b") + "\n[" + odd + "]\n[]\n[" + Path("a/b/") + "]\n[.txt]\n"},
      {odd, "+%l %l", "a/c", Path("a/c") + "\n[+4]\n[9]\n"},
      {"-dash", "%n %f2", "a/b", Path("a/b") + "\n[./-dash]\n[" + Path("a/c/right.cpp") + "]\n"},
      {"-dash", "", "a/b", Path("a/b") + "\n[" + Path("a/b/-dash") + "]\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    // Removed first, so each row reads only what its own run recorded.
    std::filesystem::remove(record);
    TOpenWithRec rec;
    // The program path is quoted so that splitting the command line keeps it one word.
    rec.CommandLine = "'" + Path("bin/fake") + "' " + row.line;
    TEntryRef left = Find("a/b/" + row.left);
    const Args arguments = ExpandOpenWith(rec, {left.get(), right_.get(), parent_.get(), 4, 9});
    const TStartedProgram started = StartProgram(arguments, Path(row.folder));
    EXPECT_TRUE(started.Wait().Succeeded());
    EXPECT_EQ(ReadFile("record.txt"), row.recorded);
  }
}

TEST_F(OpenWithTest, StartProgramDoesNotWait) {
  // The script loops until a file named go appears in its working folder, so it cannot end before
  // the test writes that file.
  WriteFile("bin/slow", "#!/bin/sh\nwhile [ ! -e go ]; do sleep 0.05; done\nexit 3\n");
  chmod(Path("bin/slow").c_str(), 0755);
  const TStartedProgram started = StartProgram({Path("bin/slow")}, Path("a"));
  EXPECT_FALSE(started.Ended());
  WriteFile("a/go", "");
  EXPECT_EQ(started.Wait().ExitStatus, 3);
  // Starting fails at once, both for a missing working folder and for a missing program.
  EXPECT_THROW(StartProgram({Path("bin/slow")}, Path("no such folder")), EProcessError);
  EXPECT_THROW(StartProgram({Path("bin/none")}, Path("a")), EProcessError);
}

}  // namespace
}  // namespace xr
