// The git provider in a real, temporary git repository, driven through the
// proxy as the viewer drives it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "scc/xrSccProxy.h"

// Declared for posix_spawnp, which passes the test's own environment on to git.
extern char** environ;

namespace xr {
namespace {

namespace fs = std::filesystem;

// Runs git in folder and returns its standard output; fails the test when git
// does not exit with 0.
std::string Git(const std::string& folder, std::vector<std::string> arguments) {
  // Prepending git -C folder puts git's first own argument at index 3, which the exit check prints
  // on failure.
  arguments.insert(arguments.begin(), {"git", "-C", folder});
  int pipeEnds[2];
  EXPECT_EQ(pipe(pipeEnds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, standard output becomes the pipe's write end and the read end is closed, so only
  // the parent reads.
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its own write end before reading; while that end stayed open, read would
  // never see end of file.
  close(pipeEnds[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  close(pipeEnds[0]);
  // The spawn error is checked only after the pipe is drained and closed, so a failed spawn still
  // leaves no open descriptor.
  EXPECT_EQ(error, 0);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << arguments[3];
  return output;
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

class SccGitProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a mutable string
    // that then becomes root_.
    std::string pattern = (fs::temp_directory_path() / "xrscc-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // The work tree lies one level below root_, so root_ gives a place outside any work tree. The
    // work tree's name and the sub folder's both hold a blank.
    repo_ = root_ + "/work tree";
    fs::create_directories(repo_ + "/sub dir");
    Git(repo_, {"init", "-q"});
    Git(repo_, {"config", "user.name", "Tester"});
    Git(repo_, {"config", "user.email", "tester@example.org"});
    Git(repo_, {"config", "commit.gpgsign", "false"});
    WriteText(Path("clean.txt"), "one\n");
    // The name starts with a hyphen and holds a blank and an asterisk, so it must reach git as a
    // path rather than as an option or a pattern.
    WriteText(Path("sub dir/-odd name*.txt"), "first\n");
    WriteText(Path("other.txt"), "other\n");
    Git(repo_, {"add", "--", "clean.txt", "sub dir/-odd name*.txt", "other.txt"});
    Git(repo_, {"commit", "-q", "-m", "start"});
    // The proxy must become active here, or none of the tests has a connection to drive.
    proxy_ = std::make_unique<TSccProxy>(TSccProvider::Load(GIT_PROVIDER));
    ASSERT_TRUE(proxy_->Active());
  }
  void TearDown() override {
    // The connection is released before its folder is removed; a failed removal does not fail the
    // test.
    proxy_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  std::string Path(const std::string& name) const { return repo_ + "/" + name; }

  // "in" / "out" / "none": the file's state as the viewer would show it.
  std::string State(const std::string& name) {
    bool checkedOut = false;
    // False means the file is not under control; otherwise checkedOut tells a changed file from an
    // unchanged one.
    if (!proxy_->QueryStatus(Path(name), checkedOut)) return "none";
    return checkedOut ? "out" : "in";
  }

  std::string root_;
  std::string repo_;
  std::unique_ptr<TSccProxy> proxy_;
};

TEST_F(SccGitProviderTest, StatusFollowsTheIndexAndTheWorkTree) {
  EXPECT_EQ(proxy_->ProviderName(), "Git");
  EXPECT_EQ(State("clean.txt"), "in");
  EXPECT_EQ(State("sub dir/-odd name*.txt"), "in");

  // An edit in the work tree alone shows as out, without any check-out call.
  WriteText(Path("sub dir/-odd name*.txt"), "second\n");
  EXPECT_EQ(State("sub dir/-odd name*.txt"), "out");
  // A wildcard in a name matches nothing but that name.
  WriteText(Path("sub dir/-odd name1.txt"), "untracked\n");
  EXPECT_EQ(State("sub dir/-odd name1.txt"), "none");

  // A change that is staged in the index also counts as out.
  WriteText(Path("other.txt"), "staged\n");
  Git(repo_, {"add", "--", "other.txt"});
  EXPECT_EQ(State("other.txt"), "out");

  WriteText(Path("new.txt"), "new\n");
  EXPECT_EQ(State("new.txt"), "none");
  WriteText(root_ + "/outside.txt", "not in any work tree\n");
  bool checkedOut = false;
  // Both a file outside the work tree and a file that does not exist give false.
  EXPECT_FALSE(proxy_->QueryStatus(root_ + "/outside.txt", checkedOut));
  EXPECT_FALSE(proxy_->QueryStatus(Path("missing.txt"), checkedOut));
}

TEST_F(SccGitProviderTest, CheckOutChangesNothing) {
  const auto before = fs::status(Path("clean.txt")).permissions();
  // Checking out a tracked file succeeds but leaves its permissions, text and state as they were;
  // for an untracked file it fails.
  EXPECT_TRUE(proxy_->CheckOut(Path("clean.txt")));
  EXPECT_EQ(fs::status(Path("clean.txt")).permissions(), before);
  EXPECT_EQ(ReadText(Path("clean.txt")), "one\n");
  EXPECT_EQ(State("clean.txt"), "in");
  WriteText(Path("new.txt"), "new\n");
  EXPECT_FALSE(proxy_->CheckOut(Path("new.txt")));
}

TEST_F(SccGitProviderTest, CheckInCommitsExactlyThatFileWithTheComment) {
  const std::string file = "sub dir/-odd name*.txt";
  WriteText(Path(file), "second\n");
  // Something else staged stays staged and out of the commit.
  WriteText(Path("other.txt"), "staged\n");
  Git(repo_, {"add", "--", "other.txt"});
  // The comment starts with -m and holds quotes and $HOME, so it must reach git as one untouched
  // argument; log with %B shows it back with git's trailing line ends.
  const std::string comment = "-m is not an option\n\nSecond paragraph with \"quotes\" and $HOME";

  EXPECT_TRUE(proxy_->CheckIn(Path(file), comment, false));

  EXPECT_EQ(Git(repo_, {"log", "-1", "--format=%B"}), comment + "\n\n");
  // The commit holds exactly the one file, while other.txt stays staged outside it.
  EXPECT_EQ(Git(repo_, {"show", "--name-only", "--format=", "HEAD"}), file + "\n");
  EXPECT_EQ(Git(repo_, {"show", "HEAD:" + file}), "second\n");
  // Two commits: the starting one and this check-in.
  EXPECT_EQ(Git(repo_, {"rev-list", "--count", "HEAD"}), "2\n");
  EXPECT_EQ(State(file), "in");
  EXPECT_EQ(State("other.txt"), "out");
  EXPECT_EQ(Git(repo_, {"diff", "--cached", "--name-only"}), "other.txt\n");

  // Nothing to check in; an untracked file cannot be checked in.
  EXPECT_FALSE(proxy_->CheckIn(Path(file), "again", false));
  WriteText(Path("new.txt"), "new\n");
  EXPECT_FALSE(proxy_->CheckIn(Path("new.txt"), "new", false));
  EXPECT_EQ(Git(repo_, {"rev-list", "--count", "HEAD"}), "2\n");
}

TEST_F(SccGitProviderTest, AnEmptyCommentStillChecksIn) {
  WriteText(Path("clean.txt"), "two\n");
  // An empty comment with the keep flag set still commits the edit, and the file shows as in
  // afterwards.
  EXPECT_TRUE(proxy_->CheckIn(Path("clean.txt"), "", true));
  EXPECT_EQ(Git(repo_, {"show", "HEAD:clean.txt"}), "two\n");
  EXPECT_EQ(State("clean.txt"), "in");
}

TEST_F(SccGitProviderTest, UndoCheckOutRestoresTheCommittedText) {
  const std::string file = "sub dir/-odd name*.txt";
  WriteText(Path(file), "staged edit\n");
  // The file gets a staged edit and then a further work-tree edit. Undo must drop both and restore
  // the committed text, leaving clean.txt's unrelated edit alone.
  Git(repo_, {"add", "--", file});
  WriteText(Path(file), "work-tree edit\n");
  WriteText(Path("clean.txt"), "unrelated edit\n");
  EXPECT_EQ(State(file), "out");

  EXPECT_TRUE(proxy_->UndoCheckOut(Path(file)));

  EXPECT_EQ(ReadText(Path(file)), "first\n");
  EXPECT_EQ(State(file), "in");
  EXPECT_EQ(ReadText(Path("clean.txt")), "unrelated edit\n");
  WriteText(Path("new.txt"), "new\n");
  // Undo on an untracked file fails and does not touch the file.
  EXPECT_FALSE(proxy_->UndoCheckOut(Path("new.txt")));
  EXPECT_EQ(ReadText(Path("new.txt")), "new\n");
}

}  // namespace
}  // namespace xr
