#include "entries/entReplacingFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <stdexcept>

#include "entTestSupport.h"
#include "tests/platform/xrFolderWithoutWrite.h"

namespace xr::test {
namespace {

class ReplacingFileTest : public EntriesTest {
 protected:
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(root_)) names.push_back(item.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Opening fails before anything is written, with the step and the reason
// the callers word their messages from.
TEST_F(ReplacingFileTest, OpeningFailsWithTheStepAndTheReason) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  struct TCase {
    std::string File;
    TReplaceStep Step;
    int Error;
  };
  const std::vector<TCase> cases = {
      {Path("missing/out.txt"), TReplaceStep::Create, ENOENT},
      // No reader yet: a program with windows must not hang on it.
      {Path("fifo"), TReplaceStep::Open, ENXIO},
  };
  for (const TCase& c : cases) {
    TReplacingFile file;
    try {
      file.Open(c.File);
      ADD_FAILURE() << c.File << " opened";
    } catch (const EReplaceError& failure) {
      EXPECT_EQ(failure.Step(), c.Step) << c.File;
      EXPECT_EQ(failure.Error(), c.Error) << c.File;
      EXPECT_EQ(failure.File(), c.File);
    }
    EXPECT_FALSE(file.IsOpen());
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"fifo"});
}

// Where the user may not create files, a file the user may write is written
// in place (and emptied first); one the user may not write is refused,
// although renaming over it would not need the permission.
TEST_F(ReplacingFileTest, AFolderWithoutWriteIsWrittenInPlaceOrRefused) {
  WriteFile("open.txt", "old contents, longer than the new\n");
  WriteFile("locked.txt", "old\n");
  chmod(Path("open.txt").c_str(), 0666);
  chmod(Path("locked.txt").c_str(), 0444);
  const int status = RunWithoutWriteTo(root_, [&] {
    TReplacingFile file;
    file.Open(Path("open.txt"));
    if (!file.TempName().empty()) return 10;
    file.Stream().WriteBuffer("new\n", 4);
    file.Finish();
    try {
      file.Open(Path("locked.txt"));
      return 11;
    } catch (const EReplaceError& failure) {
      if (failure.Step() != TReplaceStep::Refused || failure.Error() != EACCES) return 12;
    }
    return 0;
  });
  if (status == kCannotDropRoot) GTEST_SKIP() << "cannot give up root";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile("open.txt"), "new\n");
  EXPECT_EQ(ReadFile("locked.txt"), "old\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"locked.txt", "open.txt"}));
}

// However the writing ends short of Finish succeeding, the old file is as it
// was and no temporary file is left.
TEST_F(ReplacingFileTest, FailuresLeaveTheOldFile) {
  struct TCase {
    const char* Name;
    std::function<void(const std::string& file)> Write;
  };
  const std::vector<TCase> cases = {
      {"abandoned",
       [](const std::string& file) {
         TReplacingFile out;
         out.Open(file);
         out.Stream().WriteBuffer("partial", 7);
         out.Abandon();
       }},
      {"destroyed unfinished",
       [](const std::string& file) {
         TReplacingFile out;
         out.Open(file);
         out.Stream().WriteBuffer("partial", 7);
       }},
      {"the registration of the temporary file failed",
       [](const std::string& file) {
         TReplaceOptions options;
         options.OnTemporary = [](const std::string& temp) {
           EXPECT_TRUE(std::filesystem::exists(temp)) << "the file exists when its name is handed out";
           throw std::length_error("no room");
         };
         TReplacingFile out;
         EXPECT_THROW(out.Open(file, options), std::length_error);
       }},
      {"a write the disk refused",
       [](const std::string& file) {
         TReplacingFile out;
         out.Open(file);
         // The file size limit makes the disk refuse, as a full disk would.
         struct rlimit old {};
         ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
         const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
         struct rlimit small = old;
         small.rlim_cur = 4096;
         ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
         const std::string big(8192, 'x');
         out.Stream().Write(big.data(), big.size());
         setrlimit(RLIMIT_FSIZE, &old);
         signal(SIGXFSZ, oldHandler);
         try {
           out.Finish();
           ADD_FAILURE() << "finished";
         } catch (const EReplaceError& failure) {
           EXPECT_EQ(failure.Step(), TReplaceStep::Write);
           EXPECT_EQ(failure.Error(), EFBIG);
         }
       }},
  };
  for (const TCase& c : cases) {
    WriteFile("out.txt", "good\n");
    c.Write(Path("out.txt"));
    EXPECT_EQ(ReadFile("out.txt"), "good\n") << c.Name;
    EXPECT_EQ(Names(), std::vector<std::string>{"out.txt"}) << c.Name;
  }
}

}  // namespace
}  // namespace xr::test
