/*
 * Tests the file-backed registry: each test points the user and machine hives at files in a fresh
 * temporary folder through environment variables, then drives TRegistry and checks both its
 * answers and the exact text left on disk. A TRegistry collects writes made while a key is open
 * and stores them at CloseKey or destruction, merging them into whatever the file holds by then.
 * Several tests rely on inode numbers to tell whether the hive file was rewritten in place,
 * replaced, or left alone. Concurrency tests run several writers as forked processes or threads
 * and check that no value is lost.
 */
#include "platform/xrRegistry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/platform/xrFolderWithoutWrite.h"

namespace xr {
namespace {

namespace fs = std::filesystem;

// Every hive file written or checked here must start with this exact line.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00\n";

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the file's contents in place, truncating it, so the inode stays the same.
void WriteFile(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// Returns 0 when stat fails, so a missing file compares equal to any other missing file.
ino_t Inode(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Sets an environment variable for the life of the object.
class TEnvVar {
 public:
  // The previous value, if any, is saved before the change; a null value unsets the variable
  // instead of setting it to empty.
  TEnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Puts back the saved value, or unsets the variable when it had none before.
  ~TEnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name's storage must outlive this object.
  const char* name_;
  // Empty when the variable was unset at construction.
  std::optional<std::string> old_;
};

// Both hives in a fresh temporary folder; the user hive's own folder does not
// exist yet, as on a first run.
class TRegistryTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the trailing XXXXXX in place, so the buffer itself becomes the folder name.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "xrRegistryTest.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // The config subfolder is not created here; tests that need it create it themselves.
    userHive_ = dir_ / "config" / "registry.reg";
    machineHive_ = dir_ / "machine.reg";
    // Both hive paths reach TRegistry only through these variables.
    user_.emplace("XR_USER_HIVE", userHive_.c_str());
    machine_.emplace("XR_MACHINE_HIVE", machineHive_.c_str());
  }
  // The variables are restored before the folder is removed.
  void TearDown() override {
    user_.reset();
    machine_.reset();
    fs::remove_all(dir_);
  }

  fs::path dir_;
  fs::path userHive_;
  fs::path machineHive_;
  std::optional<TEnvVar> user_;
  std::optional<TEnvVar> machine_;
};

// Checks the path each hive resolves to from its environment variable and from the fallbacks when
// that variable is unset or empty.
TEST_F(TRegistryTest, HiveFileNames) {
  EXPECT_EQ(HiveFileName(THive::CurrentUser), userHive_.string());
  EXPECT_EQ(HiveFileName(THive::LocalMachine), machineHive_.string());
  TEnvVar noUser("XR_USER_HIVE", nullptr);
  // An empty value counts as unset, so the fixed machine path below is used.
  TEnvVar noMachine("XR_MACHINE_HIVE", "");
  TEnvVar home("HOME", "/home/someone");
  EXPECT_EQ(HiveFileName(THive::LocalMachine), "/etc/xrdiffer/registry.reg");
  {
    // An absolute XDG_CONFIG_HOME replaces HOME/.config as the user hive's base.
    TEnvVar xdg("XDG_CONFIG_HOME", "/xdg");
    EXPECT_EQ(HiveFileName(THive::CurrentUser), "/xdg/Vexmoor Software/registry.reg");
  }
  // A relative XDG_CONFIG_HOME is ignored and the path falls back to HOME/.config.
  TEnvVar relative("XDG_CONFIG_HOME", "relative");
  EXPECT_EQ(HiveFileName(THive::CurrentUser), "/home/someone/.config/Vexmoor Software/registry.reg");
}

// Writes one value of each kind in a single open/close round and checks both the stored text and
// what a new object reads back.
TEST_F(TRegistryTest, EveryKindWrittenInOneBatchReadsBack) {
  const std::uint8_t blob[] = {0, 1, 0x7f, 0x80, 0xff};
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Vexmoor Software\\Tandemry\\Settings", true));
    reg.WriteString("Name", "C:\\dir \"quoted\"");
    reg.WriteExpandString("Path", "%HOME%/x");
    reg.WriteInteger("Count", -2);
    reg.WriteBool("Flag", true);
    reg.WriteBinary("Blob", blob, sizeof blob);
    // A null pointer with length 0 stores an empty binary value.
    reg.WriteBinary("Nothing", nullptr, 0);
    reg.WriteString("Lines", "one\r\ntwo");
    // An empty name is the key's default value, stored as @.
    reg.WriteString("", "default");
    // Reads see the batch before it is written, and nothing is written yet.
    EXPECT_EQ(reg.ReadInteger("count"), -2);
    // Nothing is stored until CloseKey or destruction.
    EXPECT_FALSE(fs::exists(userHive_));
    reg.CloseKey();
  }
  ASSERT_TRUE(fs::exists(userHive_));
  // The hive is created readable and writable by its owner only (0600).
  EXPECT_EQ(fs::status(userHive_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const std::string text = ReadFile(userHive_);
  // rfind with position 0 succeeds only if the text starts with the header.
  EXPECT_EQ(text.rfind(kHeader, 0), 0u);
  // Strings without line breaks stay quoted with backslash and quote escaped; the expand string
  // and the string holding CR/LF go out as hex(2) and hex(1); -2 is stored as the two's complement
  // dword fffffffe.
  EXPECT_NE(text.find("\n[HKEY_CURRENT_USER\\Software\\Vexmoor Software\\Tandemry\\Settings]\n"
                      "\"Name\"=\"C:\\\\dir \\\"quoted\\\"\"\n"
                      "\"Path\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,2f,00,78,00,00,00\n"
                      "\"Count\"=dword:fffffffe\n"
                      "\"Flag\"=dword:00000001\n"
                      "\"Blob\"=hex:00,01,7f,80,ff\n"
                      "\"Nothing\"=hex:\n"
                      "\"Lines\"=hex(1):6f,00,6e,00,65,00,0d,00,0a,00,74,00,77,00,6f,00,00,00\n"
                      "@=\"default\"\n"),
            std::string::npos)
      << text;

  TRegistry reg;
  // A leading backslash is optional: this names the same key as the OpenKey above.
  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Vexmoor Software\\Tandemry\\Settings"));
  // Names come back in the order they were first written, with the default value as an empty name.
  EXPECT_EQ(reg.GetValueNames(),
            (std::vector<std::string>{"Name", "Path", "Count", "Flag", "Blob", "Nothing", "Lines", ""}));
  EXPECT_EQ(reg.ReadString("Name"), "C:\\dir \"quoted\"");
  EXPECT_EQ(reg.ReadString("Path"), "%HOME%/x");
  EXPECT_EQ(reg.ReadInteger("Count"), -2);
  EXPECT_TRUE(reg.ReadBool("Flag"));
  EXPECT_EQ(reg.ReadBinary("Blob"), std::vector<std::uint8_t>(std::begin(blob), std::end(blob)));
  EXPECT_TRUE(reg.ReadBinary("Nothing").empty());
  EXPECT_EQ(reg.ReadString("Lines"), "one\r\ntwo");
  EXPECT_EQ(reg.ReadString(""), "default");

  struct Row {
    const char* name;
    TRegDataType type;
    int size;
  };
  // String sizes count two bytes per character plus a two-byte terminator: "Path" has 8
  // characters, so (8 + 1) * 2 = 18, and "Name" has 15, giving 32. A missing value reports
  // rdUnknown and -1.
  const Row rows[] = {
      {"Name", rdString, 2 * 16}, {"Path", rdExpandString, 18}, {"Count", rdInteger, 4},
      {"Blob", rdBinary, 5},      {"Lines", rdString, 18},      {"Missing", rdUnknown, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(reg.GetDataType(row.name), row.type);
    EXPECT_EQ(reg.GetDataSize(row.name), row.size);
  }
}

// Checks which stored kinds each reader accepts and the exact error text for each rejected
// pairing.
TEST_F(TRegistryTest, ReadingMissingValuesOrOtherKindsThrows) {
  fs::create_directories(userHive_.parent_path());
  WriteFile(userHive_, std::string(kHeader) +
                           "\n[HKEY_CURRENT_USER\\K]\n"
                           "\"Text\"=\"12\"\n"
                           "\"Number\"=dword:0000000c\n"
                           "\"Bytes\"=hex:0c,00,00,00\n"
                           "\"HexNumber\"=hex(4):0c,00,00,00\n"
                           "\"ShortNumber\"=hex(4):0c,00\n"
                           "\"Multi\"=hex(7):61,00,00,00,00,00\n");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("K", false));
  // A hex(4) value of exactly four bytes reads as an integer: 0c,00,00,00 is 12.
  EXPECT_EQ(reg.ReadInteger("HexNumber"), 12);
  // Any stored kind, here hex(7), can be read as raw bytes, yet its type reports rdUnknown.
  EXPECT_EQ(reg.ReadBinary("Multi").size(), 6u);
  EXPECT_EQ(reg.GetDataType("Multi"), rdUnknown);

  struct Row {
    const char* name;
    // Mode 1 uses ReadBool, which is expected to report the same "not an integer" message as an
    // integer read.
    int read;  // 0 string, 1 integer, 2 binary
    const char* message;
  };
  const Row rows[] = {
      {"Absent", 0, "Registry value \"Absent\" does not exist"},
      {"Absent", 1, "Registry value \"Absent\" does not exist"},
      {"Absent", 2, "Registry value \"Absent\" does not exist"},
      {"Text", 1, "Registry value \"Text\" is not an integer"},
      {"Bytes", 1, "Registry value \"Bytes\" is not an integer"},
      {"ShortNumber", 1, "Registry value \"ShortNumber\" is not an integer"},
      {"Number", 0, "Registry value \"Number\" is not a string"},
      {"Bytes", 0, "Registry value \"Bytes\" is not a string"},
      {"Text", 2, "Registry value \"Text\" is not binary data"},
      {"Number", 2, "Registry value \"Number\" is not binary data"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " as " + std::to_string(row.read));
    try {
      if (row.read == 0) reg.ReadString(row.name);
      if (row.read == 1) reg.ReadBool(row.name);
      if (row.read == 2) reg.ReadBinary(row.name);
      // Reached only if the read above did not throw.
      ADD_FAILURE() << "no exception";
    } catch (const ERegistryError& e) {
      EXPECT_STREQ(e.what(), row.message);
    }
  }
  reg.CloseKey();
  EXPECT_THROW(reg.ReadString("Text"), ERegistryError);  // no key open
}

// Key and value names match regardless of letter case, including non-ASCII letters, while the
// spelling first stored is kept.
TEST_F(TRegistryTest, NamesIgnoreLetterCaseAndKeepTheirSpelling) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Ärger", true));
    reg.WriteString("ValueName", "first");
    reg.WriteString("Other", "x");
  }
  TRegistry reg;
  EXPECT_TRUE(reg.KeyExists("SOFTWARE\\ärger"));
  ASSERT_TRUE(reg.OpenKey("software\\ÄRGER", true));
  EXPECT_TRUE(reg.ValueExists("VALUENAME"));
  EXPECT_EQ(reg.ReadString("valuename"), "first");
  // Writing under a differently cased name replaces the existing value and keeps its original
  // spelling.
  reg.WriteString("VALUENAME", "second");
  reg.CloseKey();
  // An empty path opens the hive's root key.
  ASSERT_TRUE(reg.OpenKey("", false));
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Software"});
  ASSERT_TRUE(reg.OpenKey("Software", false));
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Ärger"});
  ASSERT_TRUE(reg.OpenKey("Software\\Ärger", false));
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"ValueName", "Other"}));
  EXPECT_EQ(reg.ReadString("ValueName"), "second");
}

// Deleting a key removes its whole subtree from the file, and a later write under a deleted key
// recreates it.
TEST_F(TRegistryTest, DeleteKeyTakesEverythingBelow) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("A\\B\\C", true));
  reg.WriteInteger("deep", 1);
  ASSERT_TRUE(reg.OpenKey("A\\B", true));
  reg.WriteInteger("mid", 1);
  ASSERT_TRUE(reg.OpenKey("A\\Sibling", true));
  reg.WriteInteger("s", 1);
  reg.CloseKey();

  EXPECT_TRUE(reg.DeleteKey("a\\b"));
  // A second delete of the same key reports false because it is gone.
  EXPECT_FALSE(reg.DeleteKey("a\\b"));
  // The root key cannot be deleted.
  EXPECT_FALSE(reg.DeleteKey("\\"));
  // A new object reads the file, so these checks show the deletion was stored.
  TRegistry other;
  EXPECT_TRUE(other.KeyExists("A"));
  EXPECT_TRUE(other.KeyExists("A\\Sibling"));
  EXPECT_FALSE(other.KeyExists("A\\B"));
  EXPECT_FALSE(other.KeyExists("A\\B\\C"));
  EXPECT_EQ(ReadFile(userHive_).find("deep"), std::string::npos);

  // Deleting the open key's own value and key, then writing again, brings the
  // key back with only the new value.
  ASSERT_TRUE(reg.OpenKey("A\\Sibling", false));
  reg.WriteInteger("v", 1);
  // Value names match regardless of case here as well.
  EXPECT_TRUE(reg.DeleteValue("V"));
  EXPECT_FALSE(reg.DeleteValue("v"));
  EXPECT_TRUE(reg.DeleteValue("s"));
  // Deletes the parent of the currently open key; the open key stays usable for writing.
  EXPECT_TRUE(reg.DeleteKey("A"));
  EXPECT_FALSE(reg.KeyExists("A"));
  // This write recreates A and A\Sibling, which hold only this value.
  reg.WriteInteger("w", 2);
  reg.CloseKey();
  ASSERT_TRUE(other.OpenKey("A\\Sibling", false));
  EXPECT_EQ(other.GetValueNames(), std::vector<std::string>{"w"});
}

// Covers opening without create, the read-only open, and names the hive rejects.
TEST_F(TRegistryTest, OpeningWithoutCreatingAndReadOnly) {
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKey("Missing", false));
  EXPECT_FALSE(reg.HasOpenKey());
  EXPECT_FALSE(reg.KeyExists("Missing"));
  // A path with an empty segment between two backslashes is rejected even with create.
  EXPECT_FALSE(reg.OpenKey("a\\\\b", true));
  reg.CloseKey();
  // Failed opens and a close with no changes create no hive file.
  EXPECT_FALSE(fs::exists(userHive_));

  ASSERT_TRUE(reg.OpenKey("Present", true));
  reg.WriteInteger("v", 1);
  // Opening another key stores the pending write first, so "v" is readable below.
  ASSERT_TRUE(reg.OpenKeyReadOnly("Present"));
  EXPECT_TRUE(reg.HasOpenKey());
  EXPECT_THROW(reg.WriteInteger("v", 2), ERegistryError);
  EXPECT_THROW(reg.DeleteValue("v"), ERegistryError);
  EXPECT_EQ(reg.ReadInteger("v"), 1);
  reg.CloseKey();
  EXPECT_FALSE(reg.HasOpenKey());

  ASSERT_TRUE(reg.OpenKey("Present", true));
  // A value name holding a line break cannot be stored and throws.
  EXPECT_THROW(reg.WriteString("bad\nname", "x"), ERegistryError);
}

// Opening or creating keys without writing a value never creates or touches the hive.
TEST_F(TRegistryTest, OpeningKeysWithoutWritingStoresNothing) {
  // No hive yet: no folder, lock or file appears.
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\New\\Deeper", true));
    // The created keys exist only in this object's view until something is written.
    EXPECT_TRUE(reg.KeyExists("Software\\New"));  // this object sees it
    EXPECT_TRUE(reg.GetValueNames().empty());
    reg.CloseKey();
  }
  EXPECT_FALSE(fs::exists(userHive_.parent_path()));

  // A hive that is there is left as it was.
  fs::create_directories(userHive_.parent_path());
  const std::string before = std::string(kHeader) + "\n[HKEY_CURRENT_USER]\n";
  WriteFile(userHive_, before);
  const ino_t inode = Inode(userHive_);
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\New", true));
  }
  // Same text and same inode: the existing file was neither rewritten nor replaced.
  EXPECT_EQ(ReadFile(userHive_), before);
  EXPECT_EQ(Inode(userHive_), inode);
  // Only the hive file is in the folder, so no other file was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(userHive_.parent_path()), fs::directory_iterator()), 1);
}

// A round that stores the same value as before leaves the file untouched; a real change replaces
// the file with a new one, seen as a new inode.
TEST_F(TRegistryTest, UnchangedHiveIsNotRewritten) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("K", true));
  reg.WriteString("s", "v");
  reg.CloseKey();
  const ino_t first = Inode(userHive_);
  ASSERT_TRUE(reg.OpenKey("K", true));
  EXPECT_EQ(reg.ReadString("s"), "v");
  reg.CloseKey();
  ASSERT_TRUE(reg.OpenKey("K", true));
  reg.WriteString("s", "v");
  reg.CloseKey();
  EXPECT_EQ(Inode(userHive_), first);
  ASSERT_TRUE(reg.OpenKey("K", true));
  reg.WriteString("s", "w");
  reg.CloseKey();
  EXPECT_NE(Inode(userHive_), first);
}

// Writing one value must leave every other line of the file as it was.
TEST_F(TRegistryTest, RewriteKeepsEverythingItDidNotTouch) {
  // Kinds this interface never writes, keys without values and an order that
  // is not alphabetical all survive a write of one value.
  const std::string before = std::string(kHeader) +
                             "\n[HKEY_CURRENT_USER]\n"
                             "\n[HKEY_CURRENT_USER\\Zeta]\n"
                             "\"z\"=hex(7):61,00,00,00,00,00\n"
                             "\"a\"=hex(b):01,00,00,00,00,00,00,00\n"
                             "\"m\"=hex(0):\n"
                             "\n[HKEY_CURRENT_USER\\Zeta\\Empty]\n"
                             "\n[HKEY_CURRENT_USER\\Alpha]\n"
                             "@=\"d\"\n";
  fs::create_directories(userHive_.parent_path());
  WriteFile(userHive_, before);
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Zeta", false));
    reg.WriteInteger("new", 7);
  }
  std::string expected = before;
  const std::string after = "\"m\"=hex(0):\n";
  // The new value goes right after the last existing value of Zeta, before the blank line that
  // starts Zeta\Empty.
  expected.insert(expected.find(after) + after.size(), "\"new\"=dword:00000007\n");
  EXPECT_EQ(ReadFile(userHive_), expected);
}

// Two objects with the same key open each store only their own changes, so neither overwrites the
// other's.
TEST_F(TRegistryTest, TwoObjectsKeepEachOthersChanges) {
  {
    TRegistry setup;
    ASSERT_TRUE(setup.OpenKey("Shared", true));
    setup.WriteString("old", "x");
  }
  TRegistry a;
  TRegistry b;
  ASSERT_TRUE(a.OpenKey("Shared", true));
  ASSERT_TRUE(b.OpenKey("Shared", true));
  a.WriteInteger("a", 1);
  EXPECT_TRUE(a.DeleteValue("old"));
  b.WriteInteger("b", 2);
  a.CloseKey();
  // b still sees "old" because its view was read at OpenKey, before a stored the deletion.
  EXPECT_TRUE(b.ValueExists("old"));  // b's view stays as opened
  b.CloseKey();

  TRegistry reader;
  ASSERT_TRUE(reader.OpenKey("Shared", false));
  // b's close did not bring back "old", since b never changed it: only changes are merged into the
  // current file.
  EXPECT_EQ(reader.GetValueNames(), (std::vector<std::string>{"a", "b"}));
}

// OpenKey reads the file again, so edits made by another program after the last close are seen.
TEST_F(TRegistryTest, ChangesMadeOutsideAreSeenAtTheNextOpen) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("K", true));
  reg.WriteString("v", "mine");
  reg.CloseKey();
  // Rewritten in place, as an editor might.
  WriteFile(userHive_, std::string(kHeader) + "\n[HKEY_CURRENT_USER\\K]\n\"v\"=\"edited by hand\"\n");
  ASSERT_TRUE(reg.OpenKey("K", false));
  EXPECT_EQ(reg.ReadString("v"), "edited by hand");
}

// Writers in separate processes or threads, each with its own values in one
// key and its own OpenKey/CloseKey rounds: none may lose another's values.
constexpr int kWriters = 3;
// Each writer makes this many separate open/close rounds, so the writers' stores interleave.
constexpr int kRounds = 15;

// Each round writes one value named after the writer and round, e.g. "w2_7" holding 7.
void WriteRounds(int writer) {
  TRegistry reg;
  for (int i = 0; i < kRounds; ++i) {
    reg.OpenKey("Shared\\Key", true);
    reg.WriteInteger("w" + std::to_string(writer) + "_" + std::to_string(i), i);
    reg.CloseKey();
  }
}

// Expects exactly kWriters * kRounds = 45 values, each holding its round number.
void ExpectAllRounds() {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Shared\\Key", false));
  EXPECT_EQ(reg.GetValueNames().size(), static_cast<std::size_t>(kWriters * kRounds));
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int i = 0; i < kRounds; ++i) {
      EXPECT_EQ(reg.ReadInteger("w" + std::to_string(writer) + "_" + std::to_string(i)), i);
    }
  }
}

// Each child runs its writer and ends with _exit, so it skips the test framework's shutdown and
// atexit handlers; exit status 1 means the writer threw.
TEST_F(TRegistryTest, ConcurrentProcessesLoseNothing) {
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 0;
      try {
        WriteRounds(writer);
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ExpectAllRounds();
}

// Each thread uses its own TRegistry object on the same hive file.
TEST_F(TRegistryTest, ConcurrentThreadsLoseNothing) {
  std::vector<std::thread> threads;
  for (int writer = 0; writer < kWriters; ++writer) threads.emplace_back(WriteRounds, writer);
  for (std::thread& thread : threads) thread.join();
  ExpectAllRounds();
}

// A hive that cannot be parsed is read as empty but is never written over, neither on a
// create-open nor at CloseKey.
TEST_F(TRegistryTest, InvalidHiveIsNeverOverwritten) {
  const std::string broken = std::string(kHeader) + "\n[HKEY_CURRENT_USER\\K]\n\"v\"=dword:zz\n\"w\"=\"kept\"\n";
  fs::create_directories(userHive_.parent_path());
  WriteFile(userHive_, broken);
  const std::string message = "Cannot write settings: " + userHive_.string() + " is not a valid registry file (line 4)";

  TRegistry reg;
  EXPECT_FALSE(reg.KeyExists("K"));  // read as empty: defaults apply
  // Without create, the key is simply not found.
  EXPECT_FALSE(reg.OpenKey("K", false));
  try {
    // Opening with create needs to store, so it throws the error with the file name and line.
    reg.OpenKey("K", true);
    ADD_FAILURE() << "no exception";
  } catch (const ERegistryError& e) {
    EXPECT_EQ(e.what(), message);
  }
  // The root key opens even in the broken file, but writing to it throws.
  ASSERT_TRUE(reg.OpenKey("", false));
  EXPECT_THROW(reg.WriteString("x", "y"), ERegistryError);
  reg.CloseKey();

  // A file that breaks while a key is open fails at CloseKey.
  WriteFile(userHive_, std::string(kHeader) + "\n[HKEY_CURRENT_USER\\K]\n");
  ASSERT_TRUE(reg.OpenKey("K", false));
  reg.WriteString("x", "y");
  WriteFile(userHive_, broken);
  try {
    // The file became invalid after the open, so storing at CloseKey throws.
    reg.CloseKey();
    ADD_FAILURE() << "no exception";
  } catch (const ERegistryError& e) {
    EXPECT_EQ(e.what(), message);
  }
  // The key is closed even though storing failed.
  EXPECT_FALSE(reg.HasOpenKey());
  EXPECT_EQ(ReadFile(userHive_), broken);
}

// The machine hive can be read but never written, and its keys are not visible through the user
// hive.
TEST_F(TRegistryTest, MachineHiveIsReadOnly) {
  const std::string machine = std::string(kHeader) +
                              "\n[HKEY_LOCAL_MACHINE\\Software\\SourceCodeControlProvider]\n"
                              "\"ProviderRegKey\"=\"Software\\\\Quorvel Software\\\\Fenwold\"\n";
  WriteFile(machineHive_, machine);
  TRegistry reg(THive::LocalMachine);
  ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\SourceCodeControlProvider"));
  EXPECT_EQ(reg.ReadString("ProviderRegKey"), "Software\\Quorvel Software\\Fenwold");
  // Creating a key in the machine hive fails with false rather than throwing.
  EXPECT_FALSE(reg.OpenKey("Software\\New", true));
  // An existing key opens even when create is requested, but writing or deleting throws.
  ASSERT_TRUE(reg.OpenKey("Software", true));
  EXPECT_THROW(reg.WriteInteger("v", 1), ERegistryError);
  EXPECT_THROW(reg.DeleteKey("Software\\SourceCodeControlProvider"), ERegistryError);
  reg.CloseKey();
  EXPECT_EQ(ReadFile(machineHive_), machine);

  TRegistry user;
  EXPECT_FALSE(user.KeyExists("Software\\SourceCodeControlProvider"));
}

// When the hive path is a symbolic link, writes reach the link's target and the link itself stays.
TEST_F(TRegistryTest, SymbolicLinkToTheHiveSurvivesWrites) {
  const fs::path real = dir_ / "dotfiles" / "registry.reg";
  fs::create_directories(real.parent_path());
  fs::create_directories(userHive_.parent_path());
  WriteFile(real, std::string(kHeader) + "\n[HKEY_CURRENT_USER]\n");
  fs::create_symlink(real, userHive_);
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("K", true));
    reg.WriteString("v", "1");
  }
  EXPECT_TRUE(fs::is_symlink(userHive_));
  EXPECT_NE(ReadFile(real).find("\"v\"=\"1\""), std::string::npos);
}

// When the hive's folder takes no new files, a write is stored in place in the existing file.
TEST_F(TRegistryTest, AHiveInAFolderThatTakesNoNewFilesIsStillWritten) {
  const fs::path folder = userHive_.parent_path();
  fs::create_directories(folder);
  ::chmod(dir_.c_str(), 0755);
  const std::string before = std::string(kHeader) + "\n[HKEY_CURRENT_USER\\Kept]\n\"k\"=\"old\"\n";
  WriteFile(userHive_, before);
  ::chmod(userHive_.c_str(), 0666);
  const ino_t inode = Inode(userHive_);
  // The callback's return value tells which step failed: 3 for the open, 4 for the reopen, 5 for a
  // wrong value read back.
  const int status = test::RunWithoutWriteTo(folder, [] {
    {
      TRegistry reg;
      if (!reg.OpenKey("Software\\New", true)) return 3;
      reg.WriteString("v", "written in place");
      reg.CloseKey();
    }
    TRegistry again;
    if (!again.OpenKeyReadOnly("Software\\New")) return 4;
    return again.ReadString("v") == "written in place" ? 0 : 5;
  });
  // The test is skipped when RunWithoutWriteTo reports kCannotDropRoot.
  if (status == test::kCannotDropRoot) GTEST_SKIP() << "cannot run as another user";
  EXPECT_EQ(status, 0);
  const std::string after = ReadFile(userHive_);
  EXPECT_NE(after.find("\"v\"=\"written in place\""), std::string::npos);
  EXPECT_NE(after.find("\"k\"=\"old\""), std::string::npos);
  // Same inode and still a single entry in the folder: the file was rewritten in place, not
  // replaced.
  EXPECT_EQ(Inode(userHive_), inode);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace xr
