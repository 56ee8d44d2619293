/*
 * Tests ReplaceFileAtomically in a folder that refuses new files, so no temporary file can be made
 * beside the target. Each test writes the target through the fixture and runs the call in a child
 * process through RunWithoutWriteTo. It then checks the child's exit status, which is the call's
 * returned error number or 0. It also checks the file's bytes, its inode, and that the folder
 * still holds that one file. A child that cannot give up root skips the test.
 */
#include "platform/xrFiles.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/platform/xrFolderWithoutWrite.h"

namespace xr {
namespace {

namespace fs = std::filesystem;

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable buffer.
    std::string pattern = (fs::temp_directory_path() / "xr-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Another user has to reach the folder.
    ::chmod(dir_.c_str(), 0755);
    file_ = dir_ / "settings.dat";
  }
  void TearDown() override {
    std::error_code ignored;
    // The folder may have been left without write permission, so the owner's rights are restored
    // first; otherwise remove_all could not delete the entries.
    fs::permissions(dir_, fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }

  static std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // chmod runs after writing so the mode is exact whatever the umask is; mode 0666 is what lets
  // the non-owner child write the file.
  void Write(const std::string& text, mode_t mode) const {
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << text;
    ::chmod(file_.c_str(), mode);
  }
  // A failed stat yields 0, so a missing file compares as inode 0.
  static ino_t Inode(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  std::size_t Entries() const {
    // The directory iterator skips the . and .. entries, so 1 means only the target is left.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
  fs::path file_;
};

// The rows grow the file to 100001 bytes, shrink it from 5000 bytes to 4, and empty it; the shrink
// fails unless the old tail is cut off.
TEST_F(ReplaceFileTest, AWritableFileInAFolderThatTakesNoNewFilesIsRewrittenInPlace) {
  const struct {
    const char* name;
    std::string before;
    std::string after;
  } rows[] = {
      {"longer", "old\n", std::string(100000, 'n') + "\n"},
      {"shorter", std::string(5000, 'o'), "new\n"},
      {"emptied", "old\n", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Write(row.before, 0666);
    const ino_t inode = Inode(file_);
    const int status = test::RunWithoutWriteTo(dir_, [&] { return ReplaceFileAtomically(file_, row.after); });
    if (status == test::kCannotDropRoot) GTEST_SKIP() << "cannot run as another user";
    EXPECT_EQ(status, 0);
    const std::string now = Read(file_);
    EXPECT_EQ(now.size(), row.after.size());
    // Compared as a bool so that a failure does not print strings of up to 100001 characters; the
    // size check above gives the readable difference.
    EXPECT_TRUE(now == row.after);
    // An unchanged inode shows the file was rewritten in place rather than replaced by a renamed
    // copy.
    EXPECT_EQ(Inode(file_), inode);
    EXPECT_EQ(Entries(), 1u);  // nothing left beside it
  }
}

TEST_F(ReplaceFileTest, AFileThatMayNotBeWrittenEitherIsLeftAlone) {
  Write("old\n", 0644);  // the child is neither the owner nor root
  // As root the child runs as another user, so 0644 already denies it; as a plain user the child
  // is the owner, so the owner's write bit must go too.
  if (::geteuid() != 0) ::chmod(file_.c_str(), 0444);
  const int status = test::RunWithoutWriteTo(dir_, [&] { return ReplaceFileAtomically(file_, "new\n"); });
  if (status == test::kCannotDropRoot) GTEST_SKIP() << "cannot run as another user";
  EXPECT_EQ(status, EACCES);
  EXPECT_EQ(Read(file_), "old\n");
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(ReplaceFileTest, ARewriteInPlaceThatFailsPutsTheOldContentsBack) {
  // A file size limit stops the rewrite after its first 4 KiB have been
  // written over the old contents: a write error halfway, for real.
  const std::string before = "old contents\n";
  Write(before, 0666);
  const int status = test::RunWithoutWriteTo(dir_, [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    // A distinct status 3 shows the limit could not be set, rather than being mistaken for the
    // expected EFBIG.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    return ReplaceFileAtomically(file_, std::string(100000, 'n'));
  });
  if (status == test::kCannotDropRoot) GTEST_SKIP() << "cannot run as another user";
  EXPECT_EQ(status, EFBIG);
  // The old 13 bytes fit well under the 4096-byte limit, so writing them back succeeds.
  EXPECT_EQ(Read(file_), before);
  EXPECT_EQ(Entries(), 1u);
}

}  // namespace
}  // namespace xr
