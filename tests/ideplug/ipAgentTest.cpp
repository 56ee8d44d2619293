// Finding the agent library, and the packages' error box, without a host.
#include "ideplug/ipAgent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "ideplug/zkSupport.h"
#include "xrHiveFixture.h"

namespace xr {
namespace {

using ideplug::AgentPath;
using ideplug::DecideAgentRoot;
using ideplug::ReadProgramPath;

// Registry path of the product key; the machine file and the user hive used below both write their
// values under it.
const std::string ProductKey = "Software\\Quorvel Software\\Fenwold";

// Builds on THiveTest: SetMachine writes the machine hive as a registry-export file in its Dir()
// folder, and ReadProgramPath then reads values from it.
class IdeAgentTest : public THiveTest {
 protected:
  // Rewrites the whole machine file each time, with the export header, the product key's section
  // and the given value lines, so values from an earlier call are dropped.
  void SetMachine(const std::string& values) {
    WriteFile(Dir() + "/machine.reg",
              "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\" + ProductKey + "]\n" + values);
  }
  // Writes to the current user's product key: an integer ProgramPath when asInteger is set,
  // otherwise a string when a path is given. With nullopt it only creates the key, so a key
  // without the value can be tested.
  static void SetUserKey(std::optional<std::string> programPath, bool asInteger = false) {
    TRegistry reg(THive::CurrentUser);
    ASSERT_TRUE(reg.OpenKey(ProductKey, true));
    if (asInteger)
      reg.WriteInteger("ProgramPath", 1);
    else if (programPath)
      reg.WriteString("ProgramPath", *programPath);
    reg.CloseKey();
  }
  // The message of the error f throws, "" when it throws none.
  template <typename Fn>
  static std::string ErrorOf(Fn f, std::string* objectName = nullptr) {
    // Only EzkError is caught; any other exception escapes f and fails the test.
    try {
      f();
    } catch (const zk::EzkError& error) {
      // Hands the error's object name back, so tests can check which key or path the error named.
      if (objectName != nullptr) *objectName = error.ObjectName();
      return error.what();
    }
    return {};
  }
};

// The current user wins only with a non-empty string ProgramPath. A missing key, a key without the
// value, an empty string and an integer value all fall back to the local machine.
TEST_F(IdeAgentTest, TheUsersKeyCountsOnlyWithAProgramPath) {
  EXPECT_EQ(DecideAgentRoot(), THive::LocalMachine);  // no key anywhere
  SetUserKey(std::nullopt);
  EXPECT_EQ(DecideAgentRoot(), THive::LocalMachine);
  SetUserKey("");
  EXPECT_EQ(DecideAgentRoot(), THive::LocalMachine);
  SetUserKey(std::nullopt, true);
  EXPECT_EQ(DecideAgentRoot(), THive::LocalMachine);
  SetUserKey("/opt/fenwold");
  EXPECT_EQ(DecideAgentRoot(), THive::CurrentUser);
}

// An empty user value is no override, so the machine's path is what gets read.
TEST_F(IdeAgentTest, WithAnEmptyUserProgramPathTheMachinesIsRead) {
  SetUserKey("");
  SetMachine("\"ProgramPath\"=\"/opt/fenwold\"\n");
  EXPECT_EQ(ReadProgramPath(DecideAgentRoot()), "/opt/fenwold");
}

TEST_F(IdeAgentTest, ProgramPathErrors) {
  std::string object;
  // With no machine file the key cannot be opened, and the error names the product key as its
  // object.
  EXPECT_EQ(ErrorOf([] { ReadProgramPath(THive::LocalMachine); }, &object),
            "Registry operation failed - cannot open read-only key.");
  EXPECT_EQ(object, ProductKey);
  SetMachine("\"Other\"=\"x\"\n");
  // A key without ProgramPath gives an empty path rather than an error.
  EXPECT_EQ(ReadProgramPath(THive::LocalMachine), "");
  SetMachine("\"ProgramPath\"=dword:00000001\n");
  // A dword value is a type error, not an empty path.
  EXPECT_EQ(ErrorOf([] { ReadProgramPath(THive::LocalMachine); }), "Registry operation failed. Wrong type of value.");

  EXPECT_EQ(ErrorOf([] { AgentPath(""); }),
            "Program installation problem: program path is not set.\nYou should reinstall the program.");
  // The message ends in a colon and a space; the path comes separately, as the object name.
  EXPECT_EQ(ErrorOf([this] { AgentPath(Dir() + "/missing"); }, &object), "Setup path is not accessible: ");
  EXPECT_EQ(object, Dir() + "/missing");
}

TEST_F(IdeAgentTest, TheAgentPathIgnoresATrailingSeparator) {
  std::filesystem::create_directories(Dir() + "/prog");
  // A trailing slash, a backslash or a double slash is dropped before the library name is
  // appended.
  for (const char* suffix : {"", "/", "\\", "//"})
    EXPECT_EQ(AgentPath(Dir() + "/prog" + suffix), Dir() + "/prog/libVcAgent.so") << suffix;
}

TEST(IdeErrorBoxTest, TextHasContextMessageSystemTextAndObject) {
  const zk::EzkError plain(zk::EzkError::NoSystemError, "Cannot execute Fenwold.");
  EXPECT_EQ(zk::ErrorBoxText("Launch Fenwold", plain), "Launch Fenwold: Cannot execute Fenwold.\n");
  // A nonzero code adds a "System tells us" line with its system text, and the object follows on
  // an indented line.
  const zk::EzkError named(ENOENT, "Setup path is not accessible: ", "/opt/fenwold");
  EXPECT_EQ(zk::ErrorBoxText("Checkout", named),
            "Checkout: Setup path is not accessible: \nSystem tells us: No such file or directory\n    /opt/fenwold\n");
  errno = EACCES;
  // A code of 0 takes errno at construction, which is why errno is set first.
  const zk::EzkError fromErrno(0, "Cannot query statuses of the current module files.", "/a.cpp");
  EXPECT_EQ(fromErrno.Code(), EACCES);
  EXPECT_EQ(fromErrno.SystemText(), "Permission denied");
}

}  // namespace
}  // namespace xr
