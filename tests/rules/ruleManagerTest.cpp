/*
 * Tests for TRulesManager. They cover loading the built-in rule bytes and rules files, picking a
 * rule set for file names, rejecting damaged headers, dropping foreign entries on save, and saving
 * into read-only or unwritable places. They also cover the write-error dialog and finding rule
 * sets that can never be chosen. Each fixture test gets its own empty temp folder. Most tests
 * first load from a path where no file exists, which gives the built-in rules, and then call
 * SaveToFile, which writes them to that path. Later loads and byte comparisons read that saved
 * file.
 */
#include "rules/ruleManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/xrStream.h"
#include "platform/xrUiHeadless.h"
#include "rules/ruleDescription.h"
#include "rules/ruleFreeForm.h"
#include "settings/ruleParams.h"
#include "settings/xrSettings.h"
#include "tests/platform/xrFolderWithoutWrite.h"

namespace xr {
namespace {

namespace fs = std::filesystem;

class TRulesManagerTest : public ::testing::Test {
 protected:
  // The folder name holds the process id and the test name, so parallel runs and separate tests
  // never share a folder. remove_all clears anything an earlier crashed run left behind.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("xr-rules-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // Owner permissions come back first because a test may have locked the folder. The error_code
  // overloads keep TearDown from throwing when the folder is already gone or cannot be changed.
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }

  // Reads the whole file as raw bytes. A missing file gives an empty vector.
  static std::vector<std::uint8_t> Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Replaces the file's content with exactly these bytes, with no line-end translation.
  static void Spit(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  fs::path dir_;
};

// Returns the rule set names in list order, so a whole list can be checked with one comparison.
std::vector<std::string> Names(const TRulesManager& manager) {
  std::vector<std::string> names;
  for (int i = 0; i < manager.Count(); ++i) names.push_back(manager.Items(i).GetName());
  return names;
}

// The built-in bytes must match what BuildRulesFile makes from resources/defaultRules.txt. Loading
// them must also consume the stream exactly, with no trailing bytes. The static_casts assume the
// items at those indexes are TFreeForm1Rules.
TEST_F(TRulesManagerTest, BuiltInRulesMatchTheirDescription) {
  std::ifstream in(fs::path(XR_SOURCE_DIR) / "resources" / "defaultRules.txt");
  std::stringstream description;
  description << in.rdbuf();
  EXPECT_EQ(BuildRulesFile(description.str()), DefaultRulesBytes());
  EXPECT_EQ(DefaultRulesBytes().size(), 2340u);

  TMemoryStream stream(DefaultRulesBytes());
  TRulesManager manager;
  manager.LoadFromStream(stream);
  EXPECT_EQ(stream.Position(), stream.Size());
  EXPECT_EQ(Names(manager),
            (std::vector<std::string>{"C/C++ Source", "Comma Separated Values", "Delphi Source", "Delphi Forms",
                                      "General Text", "HTML", "Java", "Python", "Registry Dump", "UTF8 Text",
                                      "Visual Basic", "XML", "Everything Else"}));
  const auto& cpp = static_cast<const TFreeForm1Rules&>(manager.Items(0));
  EXPECT_EQ(cpp.TabWidth, 4);
  EXPECT_EQ(cpp.Skew, 2400);
  EXPECT_TRUE(cpp.Closeness);
  EXPECT_FALSE(cpp.IgnoreCase);
  EXPECT_TRUE(cpp.LeadingWS && cpp.TrailingWS && cpp.EmbeddedWS && cpp.BlankLines);
  ASSERT_EQ(cpp.Classifiers.size(), 4u);
  EXPECT_EQ(cpp.Classifiers[0]->GetDescription(), "Text from /* to */");
  const auto& delphi = static_cast<const TFreeForm1Rules&>(manager.Items(2));
  ASSERT_EQ(delphi.Weights.size(), 4u);
  EXPECT_EQ(delphi.Weights[3]->Weight, 1000);
  EXPECT_NE(delphi.Weights[3]->Expression(), nullptr);
  const auto& python = static_cast<const TFreeForm1Rules&>(manager.Items(7));
  EXPECT_EQ(python.Skew, 2000);
  EXPECT_FALSE(python.LeadingWS);
  EXPECT_EQ(static_cast<const TFreeForm1Rules&>(manager.Items(9)).CodePage, 65001);
}

// When several names are given, the order of the rule sets decides which one wins, not the order
// of the names. Both "a.cpp, b.txt" and "b.txt, a.cpp" pick C/C++ Source because it comes first.
// Empty names are passed over, so names that are all empty find nothing. "Makefile" falls through
// to the last rule set, the catch-all.
TEST_F(TRulesManagerTest, ChoosesRulesByNames) {
  TRulesManager manager;
  manager.LoadFromFile((dir_ / "Rules.xrru").string());  // no file: built-in rules
  ASSERT_EQ(manager.Count(), 13);
  struct Row {
    std::vector<std::string> names;
    const char* expected;
  };
  const Row rows[] = {
      {{"notes.txt"}, "General Text"},      {{"DATA.XML"}, "XML"},
      {{"Makefile"}, "Everything Else"},    {{"a.cpp", "b.txt"}, "C/C++ Source"},
      {{"b.txt", "a.cpp"}, "C/C++ Source"}, {{"", "x.py"}, "Python"},
      {{"same.java", "same.java"}, "Java"},
  };
  for (const Row& row : rows) {
    TRules* rules = FindRulesForFiles(manager, row.names);
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules->GetName(), row.expected) << row.names[0];
  }
  EXPECT_EQ(FindRulesForFile(manager, ""), nullptr);
  EXPECT_EQ(FindRulesForFiles(manager, {"", ""}), nullptr);

  // Moving General Text ahead of C/C++ Source makes it match "b.txt" before any rule set sees
  // "a.cpp". This shows that the first match in list order wins.
  manager.Move(4, 0);  // General Text first
  EXPECT_EQ(FindRulesForFiles(manager, {"a.cpp", "b.txt"})->GetName(), "General Text");
}

TEST_F(TRulesManagerTest, HeaderChecks) {
  const auto good = DefaultRulesBytes();
  struct Row {
    const char* name;
    std::size_t offset;
    std::uint8_t value;
    bool accepted;
  };
  // Header layout used here: bytes 0-3 are the signature, bytes 4-5 the format version and bytes
  // 6-7 the lowest reader version. A reader version it cannot meet and a bad signature are
  // refused, but a format version of 0 still loads.
  const Row rows[] = {
      {"lowest reader version 255", 6, 0xFF, false},
      {"format version 0", 4, 0x00, true},
      {"wrong magic", 0, 'Y', false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto bytes = good;
    bytes[row.offset] = row.value;
    // Each version field is two bytes wide, so the other byte is cleared too. That way the field
    // holds only the row's value.
    if (row.offset == 6) bytes[7] = 0x00;
    if (row.offset == 4) bytes[5] = 0x00;
    TMemoryStream stream(bytes);
    TRulesManager manager;
    if (row.accepted) {
      manager.LoadFromStream(stream);
      EXPECT_EQ(manager.Count(), 13);
    } else {
      EXPECT_THROW(manager.LoadFromStream(stream), ERulesFileError);
      // A refused load leaves the manager empty rather than half filled.
      EXPECT_EQ(manager.Count(), 0);
    }
  }
  // Every size is shorter than the 18-byte header, from empty to one byte short, so every one of
  // them must be refused.
  for (std::size_t size : {0u, 3u, 17u}) {
    TMemoryStream stream(good.data(), size);
    TRulesManager manager;
    EXPECT_THROW(manager.LoadFromStream(stream), ERulesFileError) << size;
  }
  // A list cut short: the syntax error propagates and nothing stays loaded.
  TMemoryStream cut(good.data(), good.size() - 10);
  TRulesManager manager;
  // The header passes, but the parameter list ends early. That raises a different exception type
  // from a header failure.
  EXPECT_THROW(manager.LoadFromStream(cut), EParameterSyntaxError);
  EXPECT_EQ(manager.Count(), 0);
}

// Builds a rules file by hand: a top-level value that is not a list, a list whose RulesClass names
// another class, and one TFreeForm1Rules list. Only the last becomes a rule set. Saving then
// rewrites the file with only the rule sets the manager holds.
TEST_F(TRulesManagerTest, ForeignItemsAreSkippedAndDroppedOnSave) {
  TParameterList list;
  list.SetInteger("NotAList", 1);
  auto foreign = std::make_unique<TListParameter>("Other");
  foreign->List.SetString("RulesClass", "TFolderRules");
  list.Add(std::move(foreign));
  auto mine = std::make_unique<TListParameter>("Mine");
  mine->List.SetString("RulesClass", "TFreeForm1Rules");
  mine->List.SetString("FileTypes", "*.abc");
  mine->List.SetString("Version", "###");
  mine->List.SetInteger("Tab", 2);
  list.Add(std::move(mine));
  TMemoryStream stream;
  // Only the signature and version bytes are set. The other ten header bytes, including the time
  // stamp, stay zero.
  const std::uint8_t header[18] = {'X', 'R', 'R', 'U', 0, 1, 0, 1};
  stream.WriteBuffer(header, sizeof header);
  list.SaveToStream(stream);
  Spit(dir_ / "Rules.xrru", stream.Bytes());

  TRulesManager manager;
  manager.LoadFromFile((dir_ / "Rules.xrru").string());
  ASSERT_EQ(Names(manager), std::vector<std::string>{"Mine"});
  EXPECT_EQ(manager.Items(0).Version, "###");
  // The "*.abc" mask matches "x.ABC", so file-name matching here ignores case.
  EXPECT_TRUE(manager.Items(0).MatchesFileName("x.ABC"));

  manager.SaveToFile();
  EXPECT_FALSE(manager.ReadOnly());
  TRulesManager again;
  again.LoadFromFile((dir_ / "Rules.xrru").string());
  ASSERT_EQ(Names(again), std::vector<std::string>{"Mine"});
  // The "Tab" key written by hand comes back as TabWidth 2 after a save and reload.
  EXPECT_EQ(static_cast<const TFreeForm1Rules&>(again.Items(0)).TabWidth, 2);
  // Nothing but the one rule set and its keys is left in the file.
  const auto bytes = Slurp(dir_ / "Rules.xrru");
  TMemoryStream saved(bytes);
  // Skips the 18-byte header so the rest parses as one parameter list.
  saved.SetPosition(18);
  TParameterList top;
  top.LoadFromStream(saved);
  EXPECT_EQ(top.Count(), 1);
  EXPECT_EQ(saved.Position(), saved.Size());
}

// With the file made read-only, SaveToFile writes nothing: the deleted rule set is not saved and
// the bytes stay the same. The manager then reports ReadOnly.
TEST_F(TRulesManagerTest, ReadOnlyFileIsLeftAlone) {
  const fs::path file = dir_ / "Rules.xrru";
  TRulesManager manager;
  manager.LoadFromFile(file.string());
  manager.SaveToFile();
  const auto before = Slurp(file);
  ASSERT_EQ(before.size(), 2340u + 13 * 9);  // every rule set now carries a Version key
  ::chmod(file.c_str(), 0444);
  manager.Delete(0);
  manager.SaveToFile();
  EXPECT_TRUE(manager.ReadOnly());
  EXPECT_EQ(Slurp(file), before);
}

}  // namespace
}  // namespace xr

namespace xr {
namespace {

// The folder refuses new files, but the file itself stays writable. The save must still succeed,
// with no dialog and no second file left in the folder. The lambda runs as another user. Its
// return codes tell the failures apart: 3 means read-only or a dialog was shown, and 4 means the
// rule set count was wrong after reload.
TEST_F(TRulesManagerTest, AWritableFileInAFolderThatTakesNoNewFilesIsSaved) {
  const fs::path file = dir_ / "Rules.xrru";
  {
    TRulesManager manager;
    manager.LoadFromFile(file.string());
    manager.SaveToFile();
  }
  ::chmod(file.c_str(), 0666);
  const int status = test::RunWithoutWriteTo(dir_, [&] {
    auto ui = std::make_unique<TScriptedUi>();
    TScriptedUi* shown = ui.get();
    // Installs a scripted UI in the lambda, so any error dialog is recorded and can be checked
    // through shown.
    SetUi(std::move(ui));
    ResetWriteErrorReport();
    TRulesManager manager;
    manager.LoadFromFile(file.string());
    manager.Delete(0);
    manager.SaveToFile();
    if (manager.ReadOnly() || !shown->Dialogs().empty()) return 3;
    TRulesManager again;
    again.LoadFromFile(file.string());
    return again.Count() == 12 ? 0 : 4;
  });
  if (status == test::kCannotDropRoot) GTEST_SKIP() << "cannot run as another user";
  EXPECT_EQ(status, 0);
  // Only Rules.xrru stays in the folder, so no temporary or backup file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// Both variables point into the test folder before LocateSettings runs, so RulesFile resolves
// there. Loading must not create the config folder, but the first save must. The old values are
// put back at the end.
TEST_F(TRulesManagerTest, TheSettingsFolderIsMadeByTheFirstSave) {
  const auto setEnv = [](const char* name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  };
  const auto getEnv = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  };
  const auto oldConfig = getEnv("XDG_CONFIG_HOME");
  const auto oldHive = getEnv("XR_USER_HIVE");
  setEnv("XDG_CONFIG_HOME", (dir_ / "config").string());
  setEnv("XR_USER_HIVE", (dir_ / "user.reg").string());
  LocateSettings();
  TRulesManager manager;
  manager.LoadFromFile(RulesFile());
  EXPECT_EQ(manager.Count(), 13);
  EXPECT_FALSE(fs::exists(dir_ / "config"));  // reading made nothing
  manager.SaveToFile();
  EXPECT_FALSE(manager.ReadOnly());
  EXPECT_TRUE(fs::is_regular_file(RulesFile()));
  setEnv("XDG_CONFIG_HOME", oldConfig);
  setEnv("XR_USER_HIVE", oldHive);
}

// Saving the loaded file again gives the same bytes, except for the time stamp in header bytes 8
// to 15. That part is copied across before the comparison.
TEST_F(TRulesManagerTest, SaveLoadSaveIsStableButForTheTimeStamp) {
  const fs::path file = dir_ / "Rules.xrru";
  TRulesManager manager;
  manager.LoadFromFile(file.string());
  manager.SaveToFile();
  const auto first = Slurp(file);
  TRulesManager again;
  again.LoadFromFile(file.string());
  ASSERT_EQ(again.Count(), 13);
  again.SaveToFile();
  auto second = Slurp(file);
  ASSERT_EQ(first.size(), second.size());
  std::copy(first.begin() + 8, first.begin() + 16, second.begin() + 8);  // the time stamp
  EXPECT_EQ(first, second);
}

// The target folder does not exist, so both saves fail. Only the first shows a dialog, because
// ResetWriteErrorReport re-arms the once-per-run report. The test puts back the previous UI and
// resets the report at the end, so later tests start fresh.
TEST_F(TRulesManagerTest, AFailedSaveIsReportedOncePerRun) {
  auto owned = std::make_unique<TScriptedUi>();
  TScriptedUi* ui = owned.get();
  auto previous = SetUi(std::move(owned));
  ResetWriteErrorReport();
  TRulesManager manager;
  manager.LoadFromFile((dir_ / "missing-folder" / "Rules.xrru").string());
  manager.SaveToFile();
  manager.SaveToFile();
  EXPECT_TRUE(manager.ReadOnly());  // a stream error
  ASSERT_EQ(ui->Dialogs().size(), 1u);
  EXPECT_EQ(ui->Dialogs()[0].Caption, "Error writing settings");
  EXPECT_NE(ui->Dialogs()[0].Text.find("Rules.xrru"), std::string::npos);
  // A failed save does not create the missing folder.
  EXPECT_FALSE(fs::exists(dir_ / "missing-folder"));
  SetUi(std::move(previous));
  ResetWriteErrorReport();
}

// Which rule sets of a list can never be chosen (drawn in red in the options
// list): each case is the lists' masks in order and the expected marks.
TEST(RulesUnreachableTest, Table) {
  // Red[i] is the expected IsRulesUnreachable result for the i-th rule set.
  struct TCase {
    const char* Label;
    std::vector<std::string> Masks;
    std::vector<bool> Red;
  };
  // Take "duplicate masks": "*.H;*.cpp" is red because "*.H" matches like "*.h" from the first
  // set, which also has "*.cpp". "*.h;*.hpp" stays reachable because nothing before it covers
  // "*.hpp".
  const TCase cases[] = {
      {"a top catch-all blocks everything below it",
       {"*.*", "*.cpp;*.h", "*.txt", "Makefile", "*"},
       {false, true, true, true, true}},
      {"a catch-all at the end blocks nothing", {"*.cpp", "*.txt", "*.*"}, {false, false, false}},
      {"duplicate masks", {"*.cpp;*.h", "*.h", "*.H;*.cpp", "*.h;*.hpp"}, {false, true, true, false}},
      {"masks spread over several earlier sets", {"*.c", "*.h", "*.c;*.h"}, {false, false, true}},
      {"a set without masks, also first", {"", "*.txt", "", "*.txt"}, {true, false, true, true}},
      {"a pattern inside an earlier extension", {"*.c", "a*.c", "b?.c"}, {false, true, true}},
      {"an earlier pattern does not cover a wider mask", {"a*.c", "*.c"}, {false, false}},
      {"an earlier broken pattern takes nothing", {"[a-", "*.txt"}, {false, false}},
  };
  // Each case starts from an empty manager and adds one TFreeForm1Rules per mask string. An empty
  // string gives a set with no masks.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TRulesManager manager;
    for (const std::string& masks : c.Masks) {
      auto rules = std::make_unique<TFreeForm1Rules>();
      rules->SetFileTypes(masks);
      manager.Add(std::move(rules));
    }
    std::vector<bool> red;
    for (int i = 0; i < manager.Count(); ++i) red.push_back(IsRulesUnreachable(manager, i));
    EXPECT_EQ(red, c.Red);
  }
}

}  // namespace
}  // namespace xr
