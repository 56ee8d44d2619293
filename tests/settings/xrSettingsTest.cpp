/*
 * Tests the registry-backed settings store against a per-test hive supplied by THiveTest. It
 * covers the factory, typed values under keys whose names ignore case, and the open-key lock. That
 * lock blocks other threads and refuses nested use on the owning thread. It also covers merging
 * the writes of two stores, finding the settings folder, and reporting a failed write through a
 * scripted UI. Each store needs OpenKey before value calls and CloseKey afterwards to release the
 * lock; the fixture's HasKey and GetInt check what reached the hive without going through the
 * store.
 */
#include "settings/xrSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/xrUiHeadless.h"
#include "settings/xrPreferences.h"
#include "xrHiveFixture.h"

namespace xr {
namespace {

using TSettingsTest = THiveTest;

// skRegistry is the kind the factory builds here; skNone must throw ESettingsError with a fixed
// message, and FAIL catches the case where it returns normally.
TEST_F(TSettingsTest, FactoryMakesOnlyTheRegistryStore) {
  auto store = CreateSettings(skRegistry, SettingsKey());
  ASSERT_NE(dynamic_cast<TXRRegSettings*>(store.get()), nullptr);
  EXPECT_FALSE(store->ReadOnly());
  try {
    CreateSettings(skNone, SettingsKey());
    FAIL() << "kind 0 made a store";
  } catch (const ESettingsError& error) {
    EXPECT_STREQ(error.what(), "Unable to create settings handler");
  }
}

TEST_F(TSettingsTest, ValuesOfEveryKind) {
  TXRRegSettings store(SettingsKey());
  store.OpenKey("\\Deep\\Below");
  // The text mixes a two-byte UTF-8 character, embedded quotes and a backslash, so each escape in
  // the hive file has to survive the round trip.
  store.WriteString("Text", "caf\xC3\xA9 \"quoted\" back\\slash");
  store.WriteInteger("Number", -7);
  store.WriteBool("Flag", true);
  store.WriteFloat("Real", 2.5);
  const std::uint8_t bytes[] = {1, 2, 3, 0, 255};
  store.WriteBinary("Blob", bytes, sizeof bytes);
  store.CloseKey();
  EXPECT_TRUE(HasKey("\\Deep\\Below"));

  store.OpenKey("\\deep\\BELOW");  // key and value names ignore letter case
  EXPECT_EQ(store.ReadString("TEXT"), "caf\xC3\xA9 \"quoted\" back\\slash");
  EXPECT_EQ(store.ReadInteger("number"), -7);
  EXPECT_TRUE(store.ReadBool("Flag"));
  EXPECT_EQ(store.ReadWhole("Real"), 3);  // rounded half away from zero
  std::uint8_t back[8] = {};
  // Asking for 3 of the 5 stored bytes returns the count copied, while GetDataSize still reports
  // the full 5.
  EXPECT_EQ(store.ReadBinary("Blob", back, 3), 3);
  EXPECT_EQ(std::memcmp(back, bytes, 3), 0);
  EXPECT_EQ(store.GetDataSize("Blob"), 5);
  EXPECT_EQ(store.GetDataType("Number"), rdInteger);
  // Names come back in the order they were written and with their written case, even though
  // lookups ignore case.
  EXPECT_EQ(store.GetValueNames(), (std::vector<std::string>{"Text", "Number", "Flag", "Real", "Blob"}));

  // Missing values and values of another kind fail.
  EXPECT_THROW(store.ReadInteger("Missing"), EXRException);
  EXPECT_THROW(store.ReadInteger("Text"), EXRException);
  EXPECT_THROW(store.ReadString("Number"), EXRException);
  EXPECT_THROW(store.ReadBool("Text"), EXRException);

  // Deleting ignores case as well; a second delete of the same value finds nothing and returns
  // false.
  EXPECT_TRUE(store.DeleteValue("flag"));
  EXPECT_FALSE(store.DeleteValue("flag"));
  EXPECT_FALSE(store.ValueExists("Flag"));
  store.CloseKey();

  store.OpenKey("\\Deep");
  EXPECT_EQ(store.GetKeyNames(), std::vector<std::string>{"Below"});
  store.CloseKey();
  EXPECT_TRUE(store.KeyExists("\\Deep\\Below"));
  // Deleting the parent takes its subkeys with it, so Below is gone too.
  EXPECT_TRUE(store.DeleteKey("\\Deep"));
  EXPECT_FALSE(store.KeyExists("\\Deep\\Below"));
  EXPECT_FALSE(HasKey("\\Deep"));
}

TEST_F(TSettingsTest, OneOpenKeyPerThread) {
  TXRRegSettings store(SettingsKey());
  // With no key open, closing and reading throw ESettingsError instead of acting on nothing.
  EXPECT_THROW(store.CloseKey(), ESettingsError);
  EXPECT_THROW(store.ReadString("x"), ESettingsError);
  store.OpenKey("\\A");
  // A second key, or a self-contained operation, while one is open would wait
  // for this very thread for ever; it is refused instead.
  EXPECT_THROW(store.OpenKey("\\B"), ESettingsError);
  EXPECT_THROW(store.KeyExists("\\A"), ESettingsError);
  // The refused calls leave the first key open and usable, and CloseKey writes what was set.
  store.WriteInteger("Still", 1);
  store.CloseKey();
  EXPECT_EQ(GetInt("\\A", "Still"), 1);
}

TEST_F(TSettingsTest, AnOpenKeyHoldsOtherThreadsBack) {
  TXRRegSettings store(SettingsKey());
  store.OpenKey("\\A");
  store.WriteInteger("First", 1);
  // Atomics because the other thread stores these while the main thread reads them.
  std::atomic<bool> sawKey{false};
  std::atomic<bool> done{false};
  std::thread other([&] {
    sawKey = store.KeyExists("\\A");
    done = true;
  });
  // After 50 ms the other thread still has not finished, which shows KeyExists waiting on the lock
  // held by the open key.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done);
  store.CloseKey();
  other.join();
  EXPECT_TRUE(sawKey);
}

TEST_F(TSettingsTest, FailedOpenReleasesTheLock) {
  // A hive file that cannot be parsed makes OpenKey throw.
  WriteFile(UserHive(), "this is no registry file\n");
  TXRRegSettings store(SettingsKey());
  EXPECT_THROW(store.OpenKey("\\Settings"), EXRException);
  // The lock is free again: another thread gets through.
  std::thread other([&] { EXPECT_FALSE(store.KeyExists("\\Settings")); });
  other.join();
}

TEST_F(TSettingsTest, TwoStoresOnOneHiveKeepEachOthersWrites) {
  TXRRegSettings first(SettingsKey());
  TXRRegSettings second(SettingsKey());
  first.OpenKey("\\FileViewer");
  second.OpenKey("\\FolderViewer");
  first.WriteInteger("ContextLines", 3);
  second.WriteInteger("OrphanColor", 0x123456);
  // second's close writes OrphanColor first; first's later close has to merge with that write, not
  // replace the file with its own older view.
  second.CloseKey();
  first.CloseKey();  // written after second's; must not undo it
  EXPECT_EQ(GetInt("\\FileViewer", "ContextLines"), 3);
  EXPECT_EQ(GetInt("\\FolderViewer", "OrphanColor"), 0x123456);
}

TEST_F(TSettingsTest, LocatingTheSettingsFolder) {
  {
    SCOPED_TRACE("XDG_CONFIG_HOME");
    // The folder argument does not exist, so the expected paths sit below the test folder's config
    // directory; nothing is created just by locating.
    LocateSettings("/nowhere/");
    const std::string folder = Dir() + "/config/Vexmoor Software/Tandemry/";
    EXPECT_EQ(SettingsFolder(), folder);
    EXPECT_FALSE(std::filesystem::exists(Dir() + "/config"));  // made by the first write only
    EXPECT_EQ(RulesFile(), folder + "Rules.xrru");
    EXPECT_EQ(SessionFile(), folder + "Session.xrse");
    EXPECT_EQ(SettingsKey(), "\\Software\\Vexmoor Software\\Tandemry");
    EXPECT_NE(dynamic_cast<TXRRegSettings*>(&SettingsStore()), nullptr);
  }
  {
    SCOPED_TRACE("~/.config when XDG_CONFIG_HOME is relative");
    // A relative XDG_CONFIG_HOME is passed over in favour of HOME/.config; each TScopedEnv
    // restores its variable at the end of the block.
    TScopedEnv xdg("XDG_CONFIG_HOME", "relative/config");
    TScopedEnv home("HOME", Dir() + "/home");
    LocateSettings("/nowhere/");
    EXPECT_EQ(SettingsFolder(), Dir() + "/home/.config/Vexmoor Software/Tandemry/");
  }
  {
    SCOPED_TRACE("SettingsPath in the user's hive wins");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Vexmoor Software", true));
    // The stored path has no trailing slash; LocateSettings adds one, as the expected folder
    // ending in "deeper/" shows.
    reg.WriteString("SettingsPath", Dir() + "/elsewhere/deeper");
    reg.CloseKey();
    LocateSettings("/nowhere/");
    EXPECT_EQ(SettingsFolder(), Dir() + "/elsewhere/deeper/");
    EXPECT_FALSE(std::filesystem::exists(Dir() + "/elsewhere"));
    EXPECT_EQ(RulesFile(), Dir() + "/elsewhere/deeper/Rules.xrru");
    // Only a file written into the folder makes it, and only that folder.
    MakeFolderFor(Dir() + "/elsewhere/deeper/sub/x");
    MakeFolderFor(Dir() + "/elsewhere/other");
    EXPECT_FALSE(std::filesystem::exists(Dir() + "/elsewhere"));
    MakeFolderFor(RulesFile());
    EXPECT_TRUE(std::filesystem::is_directory(Dir() + "/elsewhere/deeper"));
  }
}

class TWriteErrorTest : public THiveTest {
 protected:
  // Installs a scripted UI that records dialogs. ui_ keeps a raw pointer while SetUi takes
  // ownership, and TearDown puts the previous UI back so later tests do not see this one.
  void SetUp() override {
    THiveTest::SetUp();
    auto ui = std::make_unique<TScriptedUi>();
    ui_ = ui.get();
    previous_ = SetUi(std::move(ui));
  }
  void TearDown() override {
    SetUi(std::move(previous_));
    THiveTest::TearDown();
  }

  TScriptedUi* ui_ = nullptr;

 private:
  std::unique_ptr<TUi> previous_;
};

TEST_F(TWriteErrorTest, ABrokenHiveIsLeftAloneAndReportedOnce) {
  // The last line opens a quoted name that never closes, so the whole file fails to parse.
  const std::string broken =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Vexmoor Software\\Tandemry\\Settings]\r\n"
      "\"Recycle\"=dword:00000000\r\n"
      "\"Unclosed=\"text\r\n";
  WriteFile(UserHive(), broken);

  TXRSettings& store = SettingsStore();
  TXRPreferences prefs;
  prefs.SetDefaults();
  // The stored Recycle of 0 is not read, so the default true stands, and a failed read shows no
  // dialog.
  prefs.Load(store);  // reading a broken hive gives the defaults, silently
  EXPECT_TRUE(prefs.Settings.Recycle);
  EXPECT_TRUE(ui_->Dialogs().empty());

  prefs.Settings.Recycle = false;
  // All three saves fail; the file must stay unchanged byte for byte, and only one dialog may
  // appear.
  prefs.SaveAll(true, store);
  prefs.SaveFileViewer(store);

  EXPECT_EQ(ReadFile(UserHive()), broken);
  const auto dialogs = ui_->Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].Caption, "Error writing settings");
  EXPECT_EQ(dialogs[0].Buttons, TMsgDlgButtons{mbOK});
  EXPECT_NE(dialogs[0].Text.find(UserHive()), std::string::npos) << dialogs[0].Text;
  EXPECT_FALSE(prefs.Settings.Recycle);  // memory keeps what the user chose

  // The store is usable again once the file is mended.
  std::filesystem::remove(UserHive());
  // With the broken file gone, saving creates a fresh hive; no new dialog appears, since only the
  // run's first report is shown.
  prefs.SaveSettings(store);
  EXPECT_EQ(GetInt("\\Settings", "Recycle"), 0);
  EXPECT_EQ(ui_->Dialogs().size(), 1u);
}

TEST_F(TWriteErrorTest, OnlyTheFirstReportOfARunIsShown) {
  // The second report is dropped; the first appears as an error dialog whose text is the
  // exception's message.
  ReportWriteError(ESettingsError("first"));
  ReportWriteError(ESettingsError("second"));
  const auto dialogs = ui_->Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].Text, "first");
  EXPECT_EQ(dialogs[0].Type, mtError);
}

}  // namespace
}  // namespace xr
