/*
 * Tests the POSIX shell helpers: moving files, folders and links to the user's trash, and handing
 * a path to the default application. The fixture points XDG_DATA_HOME at a fresh temporary folder
 * so the trash is created there, and saves and restores XDG_DATA_HOME and PATH around each test.
 */
#include "platform/xrShell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace xr {
namespace {

namespace fs = std::filesystem;

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/xr-shell-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // canonical resolves any symbolic links in the temporary path, so paths built here match those
    // the shell helpers report.
    dir_ = fs::canonical(pattern).string();
    Save("XDG_DATA_HOME", oldXdg_);
    Save("PATH", oldPath_);
    setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
  }
  void TearDown() override {
    Restore("XDG_DATA_HOME", oldXdg_);
    Restore("PATH", oldPath_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Stores whether the variable was set and its value, so Restore can tell unset from empty.
  static void Save(const char* name, std::pair<bool, std::string>& slot) {
    const char* value = std::getenv(name);
    slot = {value != nullptr, value != nullptr ? value : ""};
  }
  static void Restore(const char* name, const std::pair<bool, std::string>& slot) {
    if (slot.first) {
      setenv(name, slot.second.c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void Write(const std::string& relative, const std::string& text) const {
    fs::create_directories(fs::path(dir_ + "/" + relative).parent_path());
    std::ofstream(dir_ + "/" + relative) << text;
  }

  std::string dir_;
  std::pair<bool, std::string> oldXdg_;
  std::pair<bool, std::string> oldPath_;
};

// Trashing the same name twice keeps both items, the second with a ".2" suffix, and each info file
// records the original path.
TEST_F(ShellTest, TrashKeepsEveryItemWithItsOriginalPath) {
  TPosixShell shell;
  EXPECT_EQ(HomeTrashFolder(), dir_ + "/data/Trash");
  Write("a/my file%.txt", "first");
  EXPECT_EQ(shell.MoveToTrash(dir_ + "/a/my file%.txt"), 0);
  Write("a/my file%.txt", "second");
  EXPECT_EQ(shell.MoveToTrash(dir_ + "/a/my file%.txt"), 0);
  EXPECT_FALSE(fs::exists(dir_ + "/a/my file%.txt"));

  const std::string trash = dir_ + "/data/Trash";
  EXPECT_EQ(Read(trash + "/files/my file%.txt"), "first");
  EXPECT_EQ(Read(trash + "/files/my file%.txt.2"), "second");
  const std::string info = Read(trash + "/info/my file%.txt.2.trashinfo");
  // In the info file's Path, the space is written as %20 and the percent sign as %25.
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + dir_ + "/a/my%20file%25.txt\nDeletionDate=", 0), 0u) << info;
  // DeletionDate=YYYY-MM-DDThh:mm:ss
  const std::string date = info.substr(info.find("DeletionDate=") + 13);
  // 20 characters: the 19-character date and time plus the trailing line break.
  EXPECT_EQ(date.size(), 20u);
  EXPECT_EQ(date[10], 'T');
  // The trash folder is created accessible by its owner only (0700).
  EXPECT_EQ(fs::status(trash).permissions() & fs::perms::all, fs::perms::owner_all);

  // A folder goes whole; a link goes as a link and its target stays.
  Write("tree/inner.txt", "inner");
  EXPECT_EQ(shell.MoveToTrash(dir_ + "/tree"), 0);
  EXPECT_EQ(Read(trash + "/files/tree/inner.txt"), "inner");
  Write("target.txt", "target");
  fs::create_symlink(dir_ + "/target.txt", dir_ + "/link");
  EXPECT_EQ(shell.MoveToTrash(dir_ + "/link"), 0);
  EXPECT_TRUE(fs::is_symlink(trash + "/files/link"));
  EXPECT_EQ(Read(dir_ + "/target.txt"), "target");

  // A missing path returns its errno value and leaves no info file behind.
  EXPECT_EQ(shell.MoveToTrash(dir_ + "/never-there"), ENOENT);
  EXPECT_FALSE(fs::exists(trash + "/info/never-there.trashinfo"));
}

TEST_F(ShellTest, TheDefaultApplicationGetsThePathAsOneArgument) {
  // A stand-in for xdg-open that records its arguments, one per line.
  const std::string record = dir_ + "/args";
  // Puts a script named xdg-open into a bin folder that PATH searches first.
  Write("bin/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record + "'; done\n");
  chmod((dir_ + "/bin/xdg-open").c_str(), 0755);
  setenv("PATH", (dir_ + "/bin:/usr/bin:/bin").c_str(), 1);
  // The path holds a space, a semicolon, a command substitution and quotes, so any shell parsing
  // of it would split or run it.
  const std::string path = dir_ + "/a b;$(touch pwned) 'q'.txt";
  TPosixShell shell;
  ASSERT_EQ(shell.OpenWithDefaultApp(path), 0);
  // The script may finish after OpenWithDefaultApp returns, so this polls up to 500 times 10 ms
  // for its output.
  for (int i = 0; i < 500 && Read(record).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Read(record), path + "\n");
  // No file named pwned exists, so the command substitution in the path was never run.
  EXPECT_FALSE(fs::exists(dir_ + "/pwned"));
}

}  // namespace
}  // namespace xr
