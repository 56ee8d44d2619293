#include "app/xrPairing.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "entries/entFactory.h"

namespace xr {
namespace {

namespace fs = std::filesystem;

// A folder "dir" holding "a.txt", a file "a.txt" and a file "b.txt" beside it.
class PairingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "xr-pairing-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directory(root_ + "/dir");
    for (const char* name : {"dir/a.txt", "a.txt", "b.txt"}) std::ofstream(root_ + "/" + name) << name << "\n";
  }
  void TearDown() override {
    SetEntryFactory(nullptr);
    fs::remove_all(root_);
  }

  std::string root_;
};

TEST_F(PairingTest, AFolderIsCompletedFromTheFileBesideIt) {
  struct TCase {
    const char* left;
    const char* right;
    const char* wantLeft;  // "" for an empty path
    const char* wantRight;
    bool bothFolders;
  };
  const TCase cases[] = {
      // The folder holds the file's name: the folder side becomes that file.
      {"dir", "a.txt", "dir/a.txt", "a.txt", false},
      {"a.txt", "dir", "a.txt", "dir/a.txt", false},
      // It does not: the file side becomes the file's own folder.
      {"dir", "b.txt", "dir", ".", true},
      // No pairing between two files or two folders.
      {"a.txt", "b.txt", "a.txt", "b.txt", false},
      {"dir", ".", "dir", ".", true},
      // A path naming nothing keeps its expanded text; the other its entry's.
      {"missing.txt", "a.txt", "missing.txt", "a.txt", false},
      {"dir", "missing.txt", "dir", "missing.txt", false},
      // No arguments at all.
      {"", "", "", "", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " | " + c.right);
    TEntryFactory factory;
    const TPairedPaths paired = ResolveAndPair(c.left, c.right, root_, factory);
    const auto full = [&](const std::string& want) {
      if (want.empty()) return std::string();
      return want == "." ? root_ : root_ + "/" + want;
    };
    EXPECT_EQ(paired.Left, full(c.wantLeft));
    EXPECT_EQ(paired.Right, full(c.wantRight));
    EXPECT_EQ(paired.BothFolders(), c.bothFolders);
  }
}

}  // namespace
}  // namespace xr
