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

// The section holds mask sets and cannot be copied: the test sets its values
// field by field.
void SetFileOpPreferences(TXRSettingsSection& settings, const TFileOpChoices& choices) {
  settings.Recycle = choices.Recycle;
  settings.OldCopyMethod = choices.OldCopyMethod;
  settings.ConfirmReadonly = choices.ConfirmReadonly;
  settings.ConfirmMoveOverExisting = choices.ConfirmMoveOverExisting;
  settings.BackupOnCopy = choices.BackupOnCopy;
  settings.BackupMask = choices.BackupMask;
  settings.BackupPath = choices.BackupPath;
  settings.LogMode = choices.LogMode;
}

TEST(HandDownTest, EveryFileOpChoiceComesFromItsPreference) {
  TFileOpChoices expected;
  expected.Recycle = false;
  expected.OldCopyMethod = true;
  expected.ConfirmReadonly = false;
  expected.ConfirmMoveOverExisting = false;
  expected.BackupOnCopy = true;
  expected.BackupMask = "<folder>";
  expected.BackupPath = "/var/backups/xr";
  expected.LogMode = 2;
  // One at a time, so that a choice taken from the wrong preference shows.
  const TFileOpChoices defaults;
  for (int field = 0; field < 8; ++field) {
    SCOPED_TRACE(field);
    TFileOpChoices one = defaults;
    switch (field) {
      case 0: one.Recycle = expected.Recycle; break;
      case 1: one.OldCopyMethod = expected.OldCopyMethod; break;
      case 2: one.ConfirmReadonly = expected.ConfirmReadonly; break;
      case 3: one.ConfirmMoveOverExisting = expected.ConfirmMoveOverExisting; break;
      case 4: one.BackupOnCopy = expected.BackupOnCopy; break;
      case 5: one.BackupMask = expected.BackupMask; break;
      case 6: one.BackupPath = expected.BackupPath; break;
      default: one.LogMode = expected.LogMode; break;
    }
    TXRSettingsSection settings;
    SetFileOpPreferences(settings, one);
    EXPECT_EQ(FileOpChoicesFrom(settings), one);
  }

  const TFileOpChoices before = FileOpChoices();
  const TFileOpChoices saved = FileOpChoicesFrom(Preferences().Settings);
  SetFileOpPreferences(Preferences().Settings, expected);
  HandDownPreferences();
  EXPECT_EQ(FileOpChoices(), expected);
  SetFileOpPreferences(Preferences().Settings, saved);
  SetFileOpChoices(before);
}

}  // namespace
}  // namespace xr
