/*
 * Tests startup helpers: the version line and its beta mark, the history suffix read from the
 * machine hive, PrepareEnvironment filling the process-wide StartupOptions, and how the current
 * directory is named. The fixture points both hives, through XR_USER_HIVE and XR_MACHINE_HIVE, at
 * files in a new temporary folder. Each test writes only the hive files it needs, and TearDown
 * removes the folder with everything in it.
 */
#include "settings/xrStartup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/xrRegistry.h"

namespace xr {
namespace {

namespace fs = std::filesystem;

// Every test here points both registry hives at files of its own folder, so
// no test reads or writes the user's or the machine's settings.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "xrstart-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then names the new folder; canonical
    // resolves any links in the temporary path so it compares equal to resolved paths.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = fs::canonical(pattern);
    userHive_ = (dir_ / "user.reg").string();
    machineHive_ = (dir_ / "machine.reg").string();
    ::setenv("XR_USER_HIVE", userHive_.c_str(), 1);
    ::setenv("XR_MACHINE_HIVE", machineHive_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void WriteMachineHive(const std::string& body) const {
    // Prepends the header line the hive format starts with; the stream is a temporary, so the file
    // is flushed and closed at the end of the statement.
    std::ofstream(machineHive_) << "Windows Registry Editor Version 5.00\n\n" << body;
  }

  fs::path dir_;
  std::string userHive_;
  std::string machineHive_;
};

TEST_F(StartupTest, VersionLineFormat) {
  // A release of 0 adds nothing after the minor number; otherwise the text passed in follows
  // "Major.Minor", as in 2.1 plus ".3 beta".
  EXPECT_EQ(FormatVersionLine({2, 0, 0, 17, false}, ""), "Version 2.0 (build 17)");
  EXPECT_EQ(FormatVersionLine({2, 1, 3, 400, true}, ".3 beta"), "Version 2.1.3 beta (build 400)");
  const TVersionInfo built = ProgramVersion();
  EXPECT_EQ(built.Major, 2);
  EXPECT_EQ(built.Minor, 0);
}

TEST_F(StartupTest, VersionTextReleaseAndBetaMark) {
  // NoBetaTitle: absent, true, false, or of a kind ReadBool refuses.
  const struct {
    const char* name;
    int release;
    bool preRelease;
    std::optional<int> noBetaTitle;  // written as a dword
    bool noBetaTitleAsText;
    const char* expected;
  } rows[] = {
      {"release 0", 0, false, std::nullopt, false, ""},
      {"release 3", 3, false, std::nullopt, false, ".3"},
      {"beta", 0, true, std::nullopt, false, " beta"},
      {"beta with release", 3, true, std::nullopt, false, ".3 beta"},
      {"beta, NoBetaTitle true", 3, true, 1, false, ".3"},
      {"beta, NoBetaTitle false", 0, true, 0, false, " beta"},
      {"beta, NoBetaTitle as text", 0, true, std::nullopt, true, " beta"},
      {"not beta, NoBetaTitle true", 0, false, 1, false, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Removing the user hive between rows keeps an earlier row's NoBetaTitle from reaching the
    // next one.
    fs::remove(userHive_);
    if (row.noBetaTitle || row.noBetaTitleAsText) {
      TRegistry reg(THive::CurrentUser);
      ASSERT_TRUE(reg.OpenKey("\\Software\\Vexmoor Software", true));
      if (row.noBetaTitle) reg.WriteInteger("NoBetaTitle", *row.noBetaTitle);
      // A string value is refused by ReadBool, so it counts as absent and the beta mark stays.
      if (row.noBetaTitleAsText) reg.WriteString("NoBetaTitle", "1");
      reg.CloseKey();
    }
    // Release 3 gives ".3", and a pre-release adds " beta" unless NoBetaTitle reads true: release
    // 3, beta, NoBetaTitle 1 gives ".3".
    EXPECT_EQ(MakeVersionText({2, 0, row.release, 1, row.preRelease}), row.expected);
  }
}

TEST_F(StartupTest, BrokenUserHiveKeepsTheBetaMark) {
  // An unreadable user hive is treated like one without NoBetaTitle, so the beta mark is kept.
  std::ofstream(userHive_) << "this is not a registry file\n";
  EXPECT_EQ(MakeVersionText({2, 0, 0, 1, true}), " beta");
}

TEST_F(StartupTest, HistorySuffixFromTheMachineHive) {
  EXPECT_EQ(ReadHistorySuffix(), "");  // no hive file at all

  WriteMachineHive("[HKEY_LOCAL_MACHINE\\Software\\Atria\\ClearCase\\CurrentVersion]\n\"HistoryModeSuffix\"=\"@@\"\n");
  EXPECT_EQ(ReadHistorySuffix(), "@@");

  // The suffix is taken only as a string and only from the exact CurrentVersion key; a dword, a
  // parent key or a malformed file all give an empty suffix.
  WriteMachineHive("[HKEY_LOCAL_MACHINE\\Software\\Atria\\ClearCase\\CurrentVersion]\n\"HistoryModeSuffix\"=dword:1\n");
  EXPECT_EQ(ReadHistorySuffix(), "");

  WriteMachineHive("[HKEY_LOCAL_MACHINE\\Software\\Atria\\ClearCase]\n\"HistoryModeSuffix\"=\"@@\"\n");
  EXPECT_EQ(ReadHistorySuffix(), "");

  std::ofstream(machineHive_) << "[unterminated\n";
  EXPECT_EQ(ReadHistorySuffix(), "");
}

TEST_F(StartupTest, PrepareEnvironmentFillsTheProcessFacts) {
  WriteMachineHive("[HKEY_LOCAL_MACHINE\\Software\\Atria\\ClearCase\\CurrentVersion]\n\"HistoryModeSuffix\"=\"@@\"\n");
  PrepareEnvironment();
  const TStartupOptions& options = StartupOptions();
  EXPECT_EQ(options.HistorySuffix, "@@");
  EXPECT_EQ(options.StartDirectory, CurrentDirectory());
  EXPECT_EQ(options.VersionText, MakeVersionText(ProgramVersion()));
  EXPECT_TRUE(IsNTFamily(OsKind()));
  EXPECT_FALSE(SnapToDefaultButton());
}

// Changes the process's current directory and $PWD for one test.
class TCwdGuard {
 public:
  // Saves the directory and PWD; the destructor restores both, unsetting PWD if it was unset
  // before.
  TCwdGuard() : cwd_(fs::current_path()) {
    if (const char* pwd = std::getenv("PWD")) pwd_ = pwd;
  }
  ~TCwdGuard() {
    fs::current_path(cwd_);
    if (pwd_) {
      ::setenv("PWD", pwd_->c_str(), 1);
    } else {
      ::unsetenv("PWD");
    }
  }
  TCwdGuard(const TCwdGuard&) = delete;
  TCwdGuard& operator=(const TCwdGuard&) = delete;

 private:
  fs::path cwd_;
  std::optional<std::string> pwd_;
};

TEST_F(StartupTest, CurrentDirectoryKeepsTheShellsNameOnlyWhileItIsTrue) {
  TCwdGuard guard;
  fs::create_directory(dir_ / "real");
  fs::create_directory(dir_ / "other");
  // link resolves to real, so the shell can name the same directory two ways.
  fs::create_directory_symlink(dir_ / "real", dir_ / "link");
  fs::current_path(dir_ / "real");
  const std::string real = (dir_ / "real").string();
  const std::string link = (dir_ / "link").string();
  const struct {
    std::optional<std::string> pwd;
    std::string expected;
  } rows[] = {
      {link, link},                       // through a symbolic link
      {real, real},                       //
      {(dir_ / "other").string(), real},  // stale
      {link + "/../link", real},          // not normalised
      {link + "/", real},                 //
      {std::string("link"), real},        // relative
      {std::nullopt, real},               // unset
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pwd.value_or("(unset)"));
    if (row.pwd) {
      ::setenv("PWD", row.pwd->c_str(), 1);
    } else {
      ::unsetenv("PWD");
    }
    EXPECT_EQ(CurrentDirectory(), row.expected);
  }
}

}  // namespace
}  // namespace xr
