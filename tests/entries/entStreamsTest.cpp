#include "entries/entStreams.h"

#include <gtest/gtest.h>

#include <deque>

#include "entTestSupport.h"

namespace xr::test {
namespace {

TEST_F(EntriesTest, TempFilesAreNewPrivateAndSkipPlantedLinks) {
  const std::string folder = Path("shared");
  std::filesystem::create_directory(folder);
  WriteFile("victim.txt", "precious");
  // Someone put a link where the first candidate name will be, and a file
  // where the second will be.
  std::filesystem::create_symlink(Path("victim.txt"), folder + "/XR2000000AB.tmp");
  WriteFile("shared/XR2000000CD.tmp", "theirs");
  std::deque<std::uint32_t> numbers{0xAB, 0xCD, 0xEF};
  const std::string made = GetTempFileName(folder, [&] {
    const std::uint32_t next = numbers.front();
    numbers.pop_front();
    return next;
  });
  EXPECT_EQ(made, folder + "/XR2000000EF.tmp");
  EXPECT_EQ(std::filesystem::file_size(made), 0u);
  EXPECT_EQ(ReadFile("victim.txt"), "precious");
  EXPECT_EQ(ReadFile("shared/XR2000000CD.tmp"), "theirs");
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/XR2000000AB.tmp"));

  // In the shared temporary folder ($TMPDIR) only the user may read it.
  const std::string oldTmp = Env("TMPDIR");
  setenv("TMPDIR", folder.c_str(), 1);
  const std::string mine = GetTempFileName();
  if (oldTmp.empty()) {
    unsetenv("TMPDIR");
  } else {
    setenv("TMPDIR", oldTmp.c_str(), 1);
  }
  EXPECT_EQ(mine.rfind(folder + "/XR2", 0), 0u) << mine;
  struct stat st {};
  ASSERT_EQ(stat(mine.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // No name at all when the folder is missing.
  EXPECT_EQ(GetTempFileName(Path("missing")), "");
}

TEST_F(EntriesTest, FileStreamsReportTheSystemsMessage) {
  try {
    TXRFileStream stream(Path("none.txt"), fmOpenRead);
    FAIL();
  } catch (const EFOpenError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot open file \"" + Path("none.txt") + "\". No such file or directory");
  }
  try {
    TXRFileStream stream(Path("no/such/folder.txt"), fmCreate);
    FAIL();
  } catch (const EFCreateError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot create file \"" + Path("no/such/folder.txt") + "\". No such file or directory");
  }

  // fmCreate empties an existing file; seeking and sizes follow the file.
  WriteFile("s.bin", "0123456789");
  TXRFileStream stream(Path("s.bin"), fmCreate);
  EXPECT_EQ(stream.Size(), 0);
  stream.WriteBuffer("abcdef", 6);
  EXPECT_EQ(stream.Seek(-2, TSeekOrigin::End), 4);
  char tail[2];
  stream.ReadBuffer(tail, 2);
  EXPECT_EQ(std::string(tail, 2), "ef");
  EXPECT_TRUE(stream.SetSize(3));
  EXPECT_EQ(stream.Size(), 3);
}

TEST_F(EntriesTest, DeleteStreamsRemoveTheirFile) {
  const std::string temp = GetTempFileName(root_);
  ASSERT_FALSE(temp.empty());
  {
    TXRDeleteFileStream stream(temp, fmOpenReadWrite);
    stream.WriteBuffer("converted", 9);
  }
  EXPECT_FALSE(std::filesystem::exists(temp));
}

}  // namespace
}  // namespace xr::test
