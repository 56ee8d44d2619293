/*
 * Exercises TXRPreferences against the private hive that THiveTest sets up for each test. The
 * usual sequence plants values directly under the settings key with Put, PutInt or PutString, then
 * calls SetDefaults and Load(SettingsStore()), so anything missing or unreadable keeps its
 * default. Saves are checked by reading the hive back with Get, GetInt, GetString and ValueNames.
 * Tests outside the fixture cover the text forms of open-with entries and sync records, and
 * TRecordingStore logs key opens and deletions to pin the order of SaveAll.
 */
#include "settings/xrPreferences.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <variant>

#include "xrHiveFixture.h"

namespace xr {
namespace {

using TPreferencesTest = THiveTest;
using TValue = std::variant<std::int32_t, std::string>;

// Writes an integer alternative as a registry integer and a string alternative as a registry
// string, so rows can plant values of the wrong type on purpose.
void Put(const std::string& key, const std::string& name, const TValue& value) {
  if (const auto* number = std::get_if<std::int32_t>(&value))
    THiveTest::PutInt(key, name, *number);
  else
    THiveTest::PutString(key, name, std::get<std::string>(value));
}

// Tries the integer form first. GetInt yields nothing for a string value, so a string falls
// through to GetString, and a missing value of either type gives nullopt.
std::optional<TValue> Get(const std::string& key, const std::string& name) {
  if (auto number = THiveTest::GetInt(key, name)) return TValue(*number);
  if (auto text = THiveTest::GetString(key, name)) return TValue(*text);
  return std::nullopt;
}

TEST_F(TPreferencesTest, FirstRunKeepsTheDefaultsAndStoresNothing) {
  TXRPreferences prefs;
  prefs.SetDefaults();
  prefs.Load(SettingsStore());

  // Reading opened every section, and created none on disk.
  EXPECT_FALSE(std::filesystem::exists(UserHive()));
  EXPECT_FALSE(std::filesystem::exists(UserHive() + ".lock"));
  EXPECT_FALSE(std::filesystem::exists(Dir() + "/config"));
  EXPECT_TRUE(prefs.Settings.Recycle);
  EXPECT_EQ(prefs.Settings.BackupMask, "*.*;$2$4.~$3");
  EXPECT_EQ(prefs.Settings.Tips, (std::array<bool, 4>{true, true, true, true}));
  EXPECT_EQ(prefs.FileViewer.Font, (TXRFont{"Courier New", 9}));
  EXPECT_EQ(prefs.FileViewer.TextStyles[tsEdited], (TXRTextStyle{0x808000, 0xA8FFFF, false, true}));
  EXPECT_EQ(prefs.FileViewer.TextStyles[0], TXRTextStyle{});
  EXPECT_EQ(prefs.FileViewer.VisTab, u'\u00BB');
  EXPECT_EQ(prefs.Settings.SyncRight, (TXRSyncRec{{0, 0, 0, 2, 0, 2, 0}, {true, false, false}}));
  EXPECT_EQ(prefs.Settings.ArchiveMasks.Text(), "*.zip;*.gz;*.tgz;*.tar;*.cab;*.jar;*.ear;*.war");
  ASSERT_EQ(prefs.OpenWith.size(), 1u);
  // With no stored OpenWith entries, the list holds just the single default entry.
  EXPECT_EQ(*prefs.OpenWith[0], DefaultOpenWith());
  EXPECT_EQ(prefs.Filters.size(), 5u);
  EXPECT_EQ(prefs.Filters[0], "All files (*.*)");
  EXPECT_EQ(prefs.Passwords.Count(), 0);
}

TEST_F(TPreferencesTest, UnreadableValuesKeepTheDefault) {
  // Each row stores a value of the wrong type or unreadable text and checks that the field keeps
  // its default: MRUSize stored as the string 12 stays 9, and Recycle stored as the string 0 stays
  // true.
  const struct {
    const char* key;
    const char* name;
    TValue stored;
    std::function<bool(const TXRPreferences&)> check;
  } rows[] = {
      {"\\Settings", "MRUSize", std::string("12"), [](auto& p) { return p.Settings.MRUSize == 9; }},
      {"\\Settings", "Recycle", std::string("0"), [](auto& p) { return p.Settings.Recycle; }},
      {"\\Settings", "BackupMask", 5, [](auto& p) { return p.Settings.BackupMask == "*.*;$2$4.~$3"; }},
      {"\\FileViewer", "Font", 10,
       [](auto& p) {
         return p.FileViewer.Font == TXRFont{"Courier New", 9};
       }},
      {"\\FileViewer", "Text1", std::string(""),
       [](auto& p) {
         // An empty text cannot be read as a style, so the unimportant-text style keeps its
         // default colours.
         return p.FileViewer.TextStyles[tsUnimportant] == TXRTextStyle{0xFF0000, 0xFFF0F0};
       }},
      {"\\Settings", "SyncRight", std::string(""),
       [](auto& p) {
         return p.Settings.SyncRight == TXRSyncRec{{0, 0, 0, 2, 0, 2, 0}, {true, false, false}};
       }},
      {"\\Settings", "ArchiveMasks", std::string("***"),
       [](auto& p) { return p.Settings.ArchiveMasks.Text() == "*.zip;*.gz;*.tgz;*.tar;*.cab;*.jar;*.ear;*.war"; }},
      // Narrow fields take the low bits.
      {"\\Settings", "WalkMode", 0x1FF, [](auto& p) { return p.Settings.WalkMode == 0xFF; }},
      {"\\FileViewer", "VisTab", 0x12345, [](auto& p) { return p.FileViewer.VisTab == u'\u2345'; }},
      // An empty mask text is a deliberate empty set, not a missing one.
      {"\\FileViewer", "AsWebPageMasks", std::string(""),
       [](auto& p) { return p.FileViewer.AsWebPageMasks.Count() == 0; }},
  };
  // All rows are planted before a single Load, so each check also relies on the load going on past
  // the other bad values. WalkMode's 0x1FF keeps its low 8 bits, 0xFF, and VisTab's 0x12345 keeps
  // its low 16 bits, 0x2345.
  for (const auto& row : rows) Put(row.key, row.name, row.stored);

  TXRPreferences prefs;
  prefs.SetDefaults();
  prefs.Load(SettingsStore());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(row.check(prefs));
  }
}

TEST_F(TPreferencesTest, TipFlags) {
  const struct {
    std::array<bool, 4> tips;
    std::uint32_t value;
  } writes[] = {
      {{true, true, true, true}, 0xFFFFFFFF},
      {{false, false, false, false}, 0xFFFFFFF0},
      {{true, false, true, false}, 0xFFFFFFF5},
  };
  // Writing sets the four low bits from the flags and sets every higher bit. The flags true,
  // false, true, false give bits 0 and 2, which is 5, hence 0xFFFFFFF5.
  for (const auto& row : writes) {
    TXRPreferences prefs;
    prefs.SetDefaults();
    prefs.Settings.Tips = row.tips;
    prefs.SaveSettings(SettingsStore());
    EXPECT_EQ(GetInt("\\Settings", "Tip_0"), static_cast<std::int32_t>(row.value));
  }

  const struct {
    std::uint32_t stored;
    std::array<bool, 4> tips;
  } reads[] = {
      {0, {false, false, false, false}},
      {0xFFFFFFFF, {true, false, true, true}},  // "unset": the flags stay
      {0xFFFFFFF2, {false, true, false, false}},
  };
  // Reading takes bit i as tip i, so 0xFFFFFFF2 sets only tip 1. The all-ones value leaves the
  // flags as they were before Load, here true, false, true, true.
  for (const auto& row : reads) {
    PutInt("\\Settings", "Tip_0", static_cast<std::int32_t>(row.stored));
    TXRPreferences prefs;
    prefs.SetDefaults();
    prefs.Settings.Tips = {true, false, true, true};
    prefs.Load(SettingsStore());
    EXPECT_EQ(prefs.Settings.Tips, row.tips) << std::hex << row.stored;
  }
}

TEST_F(TPreferencesTest, OnlyChangedCustomColoursAreStored) {
  TXRPreferences prefs;
  prefs.SetDefaults();
  // A colour is stored only while it differs from its default, and setting it back to the default
  // removes the stored value.
  prefs.Settings.CustomColors[3] = 0x123456;
  prefs.SaveSettings(SettingsStore());
  EXPECT_EQ(GetInt("\\Settings", "CustomColor3"), 0x123456);
  EXPECT_FALSE(GetInt("\\Settings", "CustomColor0"));

  prefs.Settings.CustomColors[3] = 0xFBFBE9;  // its default
  prefs.SaveSettings(SettingsStore());
  EXPECT_FALSE(GetInt("\\Settings", "CustomColor3"));

  PutInt("\\Settings", "CustomColor15", 0x010203);
  TXRPreferences loaded;
  loaded.SetDefaults();
  // Loading takes index 15 from the store and leaves the unstored entries, such as index 0, at
  // their defaults.
  loaded.Load(SettingsStore());
  EXPECT_EQ(loaded.Settings.CustomColors[15], 0x010203u);
  EXPECT_EQ(loaded.Settings.CustomColors[0], 0xE9E9E9u);
}

TEST_F(TPreferencesTest, FilterList) {
  TXRPreferences prefs;
  prefs.SetDefaults();
  PutString("\\Filters", "Stale", "x");
  // Saving rewrites the whole key: the planted Stale value is removed, and a list equal to the
  // defaults leaves the key empty.
  prefs.SaveFilters(SettingsStore());
  EXPECT_TRUE(ValueNames("\\Filters").empty());  // the defaults are not stored

  prefs.Filters[1] = "c++ source (*.cpp;*.hpp;*.c;*.h)";  // letter case counts
  // Once one filter differs, all five filters are written, each named by its position counted from
  // 1, so Filters[1] is stored as value 2.
  prefs.SaveFilters(SettingsStore());
  EXPECT_EQ(ValueNames("\\Filters"), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(GetString("\\Filters", "2"), "c++ source (*.cpp;*.hpp;*.c;*.h)");

  // Reading takes the store's order, not the names' numbers.
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(Path("\\Filters"), true));
  // Every value is deleted first, so that only the two planted names remain, written out of
  // numeric order.
  for (const auto& name : reg.GetValueNames()) reg.DeleteValue(name);
  reg.WriteString("2", "second");
  reg.WriteString("1", "first");
  reg.CloseKey();
  TXRPreferences loaded;
  loaded.SetDefaults();
  loaded.Load(SettingsStore());
  EXPECT_EQ(loaded.Filters, (std::vector<std::string>{"second", "first"}));
}

TEST(OpenWithTextTest, StoredForms) {
  // Builds a record with the stated options. Its parameter defaults, Accepts 1 and all flags off,
  // are the state that TextToOpenWith reads into, as the rows without a prefix show.
  const auto rec = [](std::string command, std::uint8_t accepts = 1, bool m = false, bool x = false, bool r = false,
                      std::string delimiter = {}, std::string dir = {}) {
    TOpenWithRec result;
    result.CommandLine = std::move(command);
    result.Accepts = accepts;
    result.MultipleInstances = m;
    result.WaitForPrevious = x;
    result.RefreshWhenFinished = r;
    result.PathDelimiter = std::move(delimiter);
    result.WorkingDir = std::move(dir);
    return result;
  };
  // A prefix in angle brackets appears only when some option differs from the defaults: a digit
  // for Accepts other than 1, M, X and R for the three flags, P for the delimiter, and W for a
  // quoted working directory with its inner quotes doubled. A command that itself starts with <
  // gets an empty <> prefix.
  const struct {
    TOpenWithRec rec;
    const char* text;
  } rows[] = {
      {rec("gedit %f"), "gedit %f"},
      {rec("meld %f %f", 1, true), "<M>meld %f %f"},
      {rec("tool", 3, true, true, true, "/", "<parent folder>"), "<3MXRP/W\"<parent folder>\">tool"},
      {rec("tool", 2, false, false, false, "\\\\"), "<2P\"\\\\\">tool"},
      {rec("tool", 1, false, false, false, ">"), "<P\">\">tool"},
      {rec("tool", 1, false, false, false, {}, "/a \"q\" b"), "<W\"/a \"\"q\"\" b\">tool"},
      {rec("<not options>"), "<><not options>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(OpenWithToText(row.rec), row.text);
    TOpenWithRec back;
    back.Accepts = 2;  // reading starts from the defaults
    TextToOpenWith(row.text, back);
    EXPECT_EQ(back, row.rec);
  }

  // Hand-written prefixes: letters in any case, unknown ones ignored, and no
  // closing ">" makes the whole text the command line.
  TOpenWithRec read;
  // Here p takes the single character after it, W, as the delimiter, the quoted /w that follows
  // sets nothing, and q is skipped.
  TextToOpenWith("<mxq2pW\"/w\">cmd", read);
  EXPECT_EQ(read, rec("cmd", 2, true, true, false, "W", {}));
  // The > inside the quotes does not end the prefix. With no other >, the whole text is the
  // command, and the M and X from the previous call are cleared.
  TextToOpenWith("<MX\"a>b\" c", read);
  EXPECT_EQ(read, rec("<MX\"a>b\" c"));
}

TEST_F(TPreferencesTest, OpenWithList) {
  TXRPreferences prefs;
  prefs.SetDefaults();
  prefs.OpenWith.clear();
  // Zed is added before Alpha and must be stored in that order, not sorted. Only Zed allows
  // multiple instances, which gives it the <M> prefix.
  for (const char* name : {"Zed", "Alpha"}) {
    auto rec = std::make_unique<TOpenWithRec>();
    rec->Description = name;
    rec->CommandLine = std::string(name) + " %f";
    rec->MultipleInstances = name[0] == 'Z';
    prefs.OpenWith.push_back(std::move(rec));
  }
  // Only Alpha has a shortcut, so only Alpha gets a value under the Menu subkey.
  prefs.OpenWith[1]->ShortCut = 0x4000 | 'E';
  // This stale Menu value must disappear, because SaveOpenWith deletes the Menu key before it
  // rewrites it.
  PutInt("\\OpenWith\\Menu", "Gone", 5);
  prefs.SaveOpenWith(SettingsStore());

  EXPECT_EQ(ValueNames("\\OpenWith"), (std::vector<std::string>{"Zed", "Alpha"}));
  EXPECT_EQ(GetString("\\OpenWith", "Zed"), "<M>Zed %f");
  EXPECT_EQ(ValueNames("\\OpenWith\\Menu"), std::vector<std::string>{"Alpha"});

  TXRPreferences loaded;
  loaded.SetDefaults();
  loaded.Load(SettingsStore());
  ASSERT_EQ(loaded.OpenWith.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(*loaded.OpenWith[i], *prefs.OpenWith[i]);

  // No entries: an empty key, and the next start has the default entry again.
  loaded.OpenWith.clear();
  loaded.SaveOpenWith(SettingsStore());
  EXPECT_TRUE(ValueNames("\\OpenWith").empty());
  EXPECT_TRUE(ValueNames("\\OpenWith\\Menu").empty());
  TXRPreferences next;
  next.SetDefaults();
  next.Load(SettingsStore());
  ASSERT_EQ(next.OpenWith.size(), 1u);
  EXPECT_EQ(*next.OpenWith[0], DefaultOpenWith());
}

TEST_F(TPreferencesTest, PasswordsAreKeptAsStored) {
  // Scrambled texts of any shape: quotes, backslashes, non-ASCII, line breaks.
  const std::string scrambled[] = {"\"q\\\\x=\xC3\xA9", "a\r\nb\t;$", "\x01\x7F~"};
  PutString("\\FTP\\Passwords", "ftp.example.org", scrambled[0]);
  PutString("\\FTP\\Passwords", "Other", scrambled[1]);
  PutString("\\FTP", "ProxyPassword", scrambled[2]);
  PutString("\\FTP\\WebEquiv", "site", "http://example.org/");
  PutString("\\FTP\\WebEquiv", "empty", "");

  TXRPreferences prefs;
  prefs.SetDefaults();
  prefs.Load(SettingsStore());
  EXPECT_EQ(prefs.FTP.ProxyPassword, scrambled[2]);
  // Password names are looked up without regard to case, and the scrambled text comes back
  // unchanged.
  EXPECT_EQ(prefs.Passwords.GetString("FTP.EXAMPLE.ORG"), scrambled[0]);

  // Without the flag the key is not touched, even when the list changed.
  prefs.Passwords.SetString("New", "n");
  prefs.SaveAll(false, SettingsStore());
  EXPECT_EQ(ValueNames("\\FTP\\Passwords"), (std::vector<std::string>{"ftp.example.org", "Other"}));
  // ProxyPassword is likewise left as it was planted.
  EXPECT_EQ(GetString("\\FTP", "ProxyPassword"), scrambled[2]);

  // New is removed again, and the save goes to an empty hive file, so everything read back below
  // was written by this SaveAll.
  prefs.Passwords.Delete(prefs.Passwords.IndexOf("New"));
  UseHive("second.reg");
  prefs.SaveAll(true, SettingsStore());
  EXPECT_EQ(GetString("\\FTP\\Passwords", "ftp.example.org"), scrambled[0]);
  EXPECT_EQ(GetString("\\FTP\\Passwords", "Other"), scrambled[1]);
  EXPECT_EQ(GetString("\\FTP", "ProxyPassword"), scrambled[2]);
  EXPECT_EQ(ValueNames("\\FTP\\WebEquiv"), std::vector<std::string>{"site"});  // empty texts are dropped
}

TEST_F(TPreferencesTest, SharedSessionsFollowSharedDataPath) {
  const struct {
    const char* dataPath;
    const char* sessions;
    const char* expected;
  } rows[] = {
      {"D:\\Data", "", "D:\\Data\\Shared.xrse"},
      {"/srv/data", "", "/srv/data/Shared.xrse"},
      {"/srv/data/", "", "/srv/data/Shared.xrse"},
      {"/srv/data", "/mine.xrse", "/mine.xrse"},
      {"", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.dataPath);
    // Both values are rewritten on each pass, so nothing carries over from the previous row.
    PutString("\\Settings", "SharedDataPath", row.dataPath);
    PutString("\\Settings", "SharedSessions", row.sessions);
    TXRPreferences prefs;
    prefs.SetDefaults();
    prefs.Load(SettingsStore());
    EXPECT_EQ(prefs.Settings.SharedSessions, row.expected);
  }
}

TEST_F(TPreferencesTest, SavingTheSettingsSection) {
  PutString("\\Settings", "SessionPick", "old");
  TXRPreferences prefs;
  prefs.SetDefaults();
  prefs.Settings.Hints = false;
  std::vector<bool> hints;
  prefs.OnHintsWritten = [&](bool on) { hints.push_back(on); };
  prefs.SaveSettings(SettingsStore());

  // OnHintsWritten received the Hints value being saved, once, as false.
  EXPECT_EQ(hints, std::vector<bool>{false});
  // SaveSettings dropped the planted SessionPick and wrote none of the sync values, the read-only
  // names or the unchanged custom colour.
  const std::vector<std::string> names = ValueNames("\\Settings");
  const std::set<std::string> written(names.begin(), names.end());
  for (const char* absent : {"SessionPick", "SyncRight", "SyncLeft", "SyncInteractive", "OldCopyMethod", "BackupOption",
                             "SharedDataPath", "CustomColor0"}) {
    EXPECT_EQ(written.count(absent), 0u) << absent;
  }
  EXPECT_EQ(written.count("ConfigMode"), 1u);
  EXPECT_EQ(written.count("Hints"), 1u);

  prefs.Settings.SyncLeft = {{9, 8, 7, 6, 5, 4, 3}, {false, true, true}};
  prefs.SaveSync(SettingsStore());
  // SyncLeft is the seven digits followed by the three flags as 0 or 1, that is 9876543 then 011.
  // SyncRight keeps its default text.
  EXPECT_EQ(GetString("\\Settings", "SyncLeft"), "9876543011");
  EXPECT_EQ(GetString("\\Settings", "SyncRight"), "0002020100");
  EXPECT_EQ(GetInt("\\Settings", "SyncInteractive"), 0);
}

TEST(SyncTextTest, Reading) {
  // Every field starts at 1 or true, so any field a text leaves unread keeps that value.
  const TXRSyncRec start{{1, 1, 1, 1, 1, 1, 1}, {true, true, true}};
  const struct {
    const char* text;
    TXRSyncRec rec;
  } rows[] = {
      {"0002020100", {{0, 0, 0, 2, 0, 2, 0}, {true, false, false}}},
      {"2x", {{2, 0, 1, 1, 1, 1, 1}, {true, true, true}}},  // stops early
      {"12345672Y1", {{1, 2, 3, 4, 5, 6, 7}, {false, false, true}}},
      {"00000000001111", {{0, 0, 0, 0, 0, 0, 0}, {false, false, false}}},
  };
  // Digits fill the seven slots, then the three flags are read. In 2x, the non-digit x stops the
  // reading after one slot. In the flag part only 1 gives true, so 2 and Y read as false, and
  // characters past the tenth are ignored.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    TXRSyncRec rec = start;
    TextToSync(row.text, rec);
    EXPECT_EQ(rec, row.rec);
  }
}

// Records the store operations, to see the order of a full save.
class TRecordingStore : public TXRRegSettings {
 public:
  using TXRRegSettings::TXRRegSettings;
  // Logs the subkey and then forwards the call, so the real store still changes.
  void OpenKey(std::string_view subkey) override {
    log.push_back(std::string(subkey));
    TXRRegSettings::OpenKey(subkey);
  }
  // Logs deletions with a leading minus so that they stand apart from opens in the same log.
  bool DeleteKey(std::string_view subkey) override {
    log.push_back("-" + std::string(subkey));
    return TXRRegSettings::DeleteKey(subkey);
  }
  std::vector<std::string> log;
};

TEST_F(TPreferencesTest, SaveAllOrder) {
  TXRPreferences prefs;
  prefs.SetDefaults();
  for (bool withPasswords : {false, true}) {
    // Each pass uses a fresh recording store, while the same prefs object is saved both times.
    TRecordingStore store(SettingsKey());
    prefs.SaveAll(withPasswords, store);
    std::vector<std::string> expected = {
        "\\Settings",      "\\Settings",  "\\FolderViewer",    "\\FileViewer",     "\\FTP",
        "\\Snapshot",      "\\OpenWith",  "-\\OpenWith\\Menu", "\\OpenWith\\Menu", "\\Filters",
        "\\FTP\\WebEquiv", "\\Scripting", "\\Settings"};
    // With passwords, their key is opened right after Filters and before WebEquiv; otherwise the
    // order is unchanged.
    if (withPasswords) expected.insert(expected.begin() + 10, "\\FTP\\Passwords");
    EXPECT_EQ(store.log, expected);
  }
}

// Every stored value of the product family, none at its default. "Read" rows
// are read but never written back; "Written" rows are what a full save must
// write, with nothing else beside them.
enum TRowUse { ruBoth, ruRead, ruWritten };
// One row of the family table. Use defaults to ruBoth, which means the value is read by Load and
// expected back after SaveAll.
struct TStoredRow {
  const char* key;
  const char* name;
  TValue value;
  TRowUse use = ruBoth;
};

// Built once, on the first call. ExpandZips is only read and ExpandArchives only written, so
// loading the former must set the field that saving stores under the latter.
const std::vector<TStoredRow>& FamilyValues() {
  static const std::vector<TStoredRow> rows = {
      {"\\Settings", "ConfigMode", 3},
      {"\\Settings", "Recycle", 0},
      {"\\Settings", "OldCopyMethod", 1, ruRead},
      {"\\Settings", "StripCDReadonly", 1},
      {"\\Settings", "ConfirmReadonly", 0},
      {"\\Settings", "BackupOnCopy", 1},
      {"\\Settings", "BackupOnSave", 1},
      {"\\Settings", "BackupMask", std::string("*.txt;$1.bak")},
      {"\\Settings", "BackupPath", std::string("/tmp/backups")},
      {"\\Settings", "BackupOption", std::string("x"), ruRead},
      {"\\Settings", "WalkMode", 1},
      {"\\Settings", "WalkBeep", 1},
      {"\\Settings", "WalkConfirm", 0},
      {"\\Settings", "WalkSection", 0},
      {"\\Settings", "WalkSelect", 1},
      {"\\Settings", "Walk1Folder", 0},
      {"\\Settings", "BeepType", 4},
      {"\\Settings", "Tip_0", static_cast<std::int32_t>(0xFFFFFFF5)},
      {"\\Settings", "CustomColor3", 0x123456},
      {"\\Settings", "LogMode", 2},
      {"\\Settings", "Font", std::string("Serif;10;B")},
      {"\\Settings", "Hints", 0},
      {"\\Settings", "MRUSize", 15},
      {"\\Settings", "AllowMultipleViewers", 0},
      {"\\Settings", "AllowMultiInstances", 0},
      {"\\Settings", "ShowOnStartup", 1},
      {"\\Settings", "FileOnlyCompare", 1},
      {"\\Settings", "FileOnlySkipOnMismatch", 1},
      {"\\Settings", "AudibleNotice", 1},
      {"\\Settings", "LastCompareType", 1},
      {"\\Settings", "LastSync", 5},
      {"\\Settings", "LastPathType", 2},
      {"\\Settings", "SyncUseSelection", 1},
      {"\\Settings", "SyncCreateEmpty", 0},
      {"\\Settings", "SyncDisplayFilters", 0},
      {"\\Settings", "SyncInteractive", 1},
      {"\\Settings", "SyncRight", std::string("1234567101")},
      {"\\Settings", "SyncLeft", std::string("7654321010")},
      {"\\Settings", "ConfirmFileCopy", 0},
      {"\\Settings", "ConfirmFileMove", 0},
      {"\\Settings", "ConfirmFolderCreate", 0},
      {"\\Settings", "ConfirmMoveOverExisting", 0},
      {"\\Settings", "ConfirmCopyOverNewer", 0},
      {"\\Settings", "ConfirmContentCompare", 0},
      {"\\Settings", "ConfirmFileCompare", 0},
      {"\\Settings", "AutoSave", 0},
      {"\\Settings", "ArchiveMasks", std::string("*.7z;*.rar")},
      {"\\Settings", "LogFile", std::string("/tmp/log.txt")},
      {"\\Settings", "SharedSessions", std::string("/srv/s.xrse")},
      {"\\Settings", "StreamCacheSize", 1024},
      {"\\Settings", "ViewersInExplorer", 0},
      {"\\Settings", "ConfirmFileDelete", 0, ruRead},
      {"\\Settings", "SafeDeleteConfirm", 1, ruRead},
      {"\\Settings", "NoCommaInRules", 1, ruRead},
      {"\\Settings", "SharedDataPath", std::string("/srv"), ruRead},
      {"\\Settings", "FullArchiveCompare", 1, ruRead},
      {"\\Settings", "DisableXRSSAssoc", 1, ruRead},
      {"\\Settings", "SessionPick", std::string("old"), ruRead},
      {"\\FolderViewer", "Font", std::string("Sans;7")},
      {"\\FolderViewer", "MatchingColor", 1},
      {"\\FolderViewer", "OlderThanColor", 2},
      {"\\FolderViewer", "OrphanColor", 3},
      {"\\FolderViewer", "NewerColor", 4},
      {"\\FolderViewer", "OlderColor", 5},
      {"\\FolderViewer", "FolderStampColor", 6},
      {"\\FolderViewer", "BGColor", 7},
      {"\\FolderViewer", "SelectedBG", 8},
      {"\\FolderViewer", "StripeColor", 9},
      {"\\FolderViewer", "LogColor", 10},
      {"\\FolderViewer", "ClassicIcons", 1},
      {"\\FolderViewer", "UseStripes", 0},
      {"\\FolderViewer", "ColoredFolders", 0},
      {"\\FolderViewer", "DisplayFilterStyle", 2},
      {"\\FolderViewer", "DisplayFilters", 3},
      {"\\FolderViewer", "ShowEmpties", 1},
      {"\\FolderViewer", "SimilarAreExact", 1},
      {"\\FileViewer", "ComparePriority", 4},
      {"\\FileViewer", "ContextLines", 2},
      {"\\FileViewer", "CopyBothOverUnder", 0},
      {"\\FileViewer", "CopyBothSeperator", std::string("--"), ruRead},
      {"\\FileViewer", "DetailsOnTop", 1, ruRead},
      {"\\FileViewer", "MissingColor", 0x111111},
      {"\\FileViewer", "Crosshatch", 0},
      {"\\FileViewer", "NotDifferentFG", 0x222222},
      {"\\FileViewer", "OpenToFirstDiff", 1},
      {"\\FileViewer", "HideVScroll", 1, ruRead},
      {"\\FileViewer", "SaveState", 0},
      {"\\FileViewer", "SpaceIndent", 1},
      {"\\FileViewer", "SelectedBG", 0x333333},
      {"\\FileViewer", "Font", std::string("DejaVu Sans Mono;11;I")},
      {"\\FileViewer", "StateFlags", 0x41},
      {"\\FileViewer", "Text0", std::string("$000001;$000002")},
      {"\\FileViewer", "Text1", std::string("$000003;$000004;B")},
      {"\\FileViewer", "Text2", std::string("$000005;$000006;BI")},
      {"\\FileViewer", "Text3", std::string("$000007;$000008;I")},
      {"\\FileViewer", "Text4", std::string("$000009;$00000A")},
      {"\\FileViewer", "StripeColor", 0x444444},
      {"\\FileViewer", "UseStripes", 1},
      {"\\FileViewer", "VisSpace", 0xB7, ruRead},
      {"\\FileViewer", "VisTab", 0x2192, ruRead},
      {"\\FileViewer", "VisFill", 0x2D, ruRead},
      {"\\FileViewer", "VisLF", 0x21B5, ruRead},
      {"\\FileViewer", "VisCRLF", 0x21B2, ruRead},
      {"\\FileViewer", "VisCR", 0x2190, ruRead},
      {"\\FileViewer", "VisCRCRLF", 0x21C7, ruRead},
      {"\\FileViewer", "AsWebPageMasks", std::string("*.md")},
      {"\\FileViewer", "IgnoreUnicodeErrors", 1},
      {"\\FileViewer", "ReadonlyOnError", 1},
      {"\\FTP", "AutoReconnect", 1},
      {"\\FTP", "DetailedTimestamps", 1},
      {"\\FTP", "FTPStripVMSVersions", 1},
      {"\\FTP", "PromptOnInitialFTP", 0},
      {"\\FTP", "LastDontSave", 1},
      {"\\FTP", "EMail", std::string("me@example.org")},
      {"\\FTP", "LinkResolution", 1},
      {"\\FTP", "TransferType", 0},
      {"\\FTP", "ASCIIMasks", std::string("*.txt")},
      {"\\FTP", "ListOptions", std::string("-la")},
      {"\\FTP", "NameMangling", 2},
      {"\\FTP", "PASVMode", 1},
      {"\\FTP", "UseFirewall", 1},
      {"\\FTP", "ProxyHost", std::string("proxy")},
      {"\\FTP", "ProxyUsername", std::string("user")},
      {"\\FTP", "ProxyPassword", std::string("~scr\"amb\\led")},
      {"\\FTP", "ProxyPort", 2121},
      {"\\FTP", "ProxyType", 3},
      {"\\FTP", "Timeout", 30},
      {"\\FTP", "AfterLogin", std::string("cd /")},
      {"\\FTP", "NoMDTM", 1, ruRead},
      {"\\Snapshot", "CRC", 0},
      {"\\Snapshot", "StoreVersion", 1},
      {"\\Snapshot", "ExpandZips", 1, ruRead},
      {"\\Snapshot", "ExpandArchives", 1, ruWritten},
      {"\\Snapshot", "UseFilters", 0},
      {"\\Scripting", "BeepWhenDone", 1},
      {"\\Scripting", "CloseWhenDone", 1},
      {"\\Scripting", "SharedPath", std::string("/srv/scripts")},
      {"\\OpenWith", "Kate", std::string("<2W\"/w\">kate %f")},
      {"\\OpenWith\\Menu", "Kate", 0x4000 | 'K'},
      {"\\Filters", "1", std::string("Text (*.txt)")},
      {"\\FTP\\Passwords", "host", std::string("$crambled")},
      {"\\FTP\\WebEquiv", "host", std::string("http://host/")},
  };
  return rows;
}

TEST_F(TPreferencesTest, EveryValueIsReadAndWrittenBackUnchanged) {
  // One write per key: each write of the hive file is flushed to disk.
  std::map<std::string, std::vector<const TStoredRow*>> byKey;
  // Written-only rows are left out of the planted hive, so they can appear only after the save.
  for (const TStoredRow& row : FamilyValues())
    if (row.use != ruWritten) byKey[row.key].push_back(&row);
  for (const auto& [key, rows] : byKey) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(Path(key), true));
    for (const TStoredRow* row : rows) {
      if (const auto* number = std::get_if<std::int32_t>(&row->value))
        reg.WriteInteger(row->name, *number);
      else
        reg.WriteString(row->name, std::get<std::string>(row->value));
    }
    reg.CloseKey();
  }

  TXRPreferences prefs;
  prefs.SetDefaults();
  prefs.Load(SettingsStore());
  // A few of the values that are read but not written show they were read.
  EXPECT_EQ(prefs.FileViewer.VisTab, u'\u2192');
  EXPECT_FALSE(prefs.Settings.ConfirmFileDelete);
  EXPECT_EQ(prefs.Settings.Tips, (std::array<bool, 4>{true, false, true, false}));
  EXPECT_EQ(prefs.FolderViewer.SecondFont, (TXRFont{"Sans", 7}));
  EXPECT_TRUE(prefs.Snapshot.ExpandArchives);

  // Saving into an empty file means that every value found below was written by this SaveAll.
  UseHive("written.reg");
  prefs.SaveAll(true, SettingsStore());
  std::map<std::string, std::set<std::string>> expectedNames;
  for (const TStoredRow& row : FamilyValues()) {
    if (row.use == ruRead) continue;
    expectedNames[row.key].insert(row.name);
    SCOPED_TRACE(std::string(row.key) + " " + row.name);
    // Each row that is not read-only must come back with the same type and value.
    EXPECT_EQ(Get(row.key, row.name), row.value);
  }
  for (const auto& [key, names] : expectedNames) {
    const std::vector<std::string> stored = ValueNames(key);
    // The names under each key must match exactly, so the save writes nothing beyond the table.
    EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), names) << key;
  }

  // A fresh object reading what was written writes the very same hive.
  TXRPreferences again;
  again.SetDefaults();
  again.Load(SettingsStore());
  UseHive("again.reg");
  again.SaveAll(true, SettingsStore());
  // Two saves of the same loaded data must give byte-identical files.
  EXPECT_EQ(ReadFile(Dir() + "/again.reg"), ReadFile(Dir() + "/written.reg"));
}

TEST_F(TPreferencesTest, DefaultsSurviveARoundTrip) {
  TXRPreferences prefs;
  prefs.SetDefaults();
  prefs.SaveAll(true, SettingsStore());
  // The file holds the defaults as SaveAll writes them, Recycle among them, since the reload below
  // relies on it.
  const std::string first = ReadFile(UserHive());

  TXRPreferences again;
  again.SetDefaults();
  again.Settings.Recycle = false;  // must come back from the store
  again.Load(SettingsStore());
  EXPECT_TRUE(again.Settings.Recycle);
  UseHive("again.reg");
  again.SaveAll(true, SettingsStore());
  // The reloaded defaults must save to exactly the same file.
  EXPECT_EQ(ReadFile(Dir() + "/again.reg"), first);
}

}  // namespace
}  // namespace xr
