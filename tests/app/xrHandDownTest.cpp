#include "app/xrHandDown.h"

#include <gtest/gtest.h>

namespace xr {
namespace {

// Entries start with their own defaults, before anything is handed down: they
// must be the preferences' defaults, or a program that never hands them down
// would act unlike its preferences say.
TEST(HandDownTest, FileOpChoicesDefaultAsThePreferencesDo) {
  EXPECT_EQ(FileOpChoicesFrom(TXRSettingsSection{}), TFileOpChoices{});
}

TEST(HandDownTest, EveryFileOpChoiceComesFromItsPreference) {
  TXRSettingsSection settings;
  settings.Recycle = false;
  settings.OldCopyMethod = true;
  settings.ConfirmReadonly = false;
  settings.ConfirmMoveOverExisting = false;
  settings.BackupOnCopy = true;
  settings.BackupMask = "<folder>";
  settings.BackupPath = "/var/backups/xr";
  settings.LogMode = 2;
  TFileOpChoices expected;
  expected.Recycle = false;
  expected.OldCopyMethod = true;
  expected.ConfirmReadonly = false;
  expected.ConfirmMoveOverExisting = false;
  expected.BackupOnCopy = true;
  expected.BackupMask = "<folder>";
  expected.BackupPath = "/var/backups/xr";
  expected.LogMode = 2;
  EXPECT_EQ(FileOpChoicesFrom(settings), expected);

  const TFileOpChoices before = FileOpChoices();
  const TXRSettingsSection saved = Preferences().Settings;
  Preferences().Settings = settings;
  HandDownPreferences();
  EXPECT_EQ(FileOpChoices(), expected);
  Preferences().Settings = saved;
  SetFileOpChoices(before);
}

}  // namespace
}  // namespace xr
