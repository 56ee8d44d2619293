/*
 * Copies eight file-operation fields of the settings section, one by one, into a TFileOpChoices,
 * and HandDownPreferences passes that to SetFileOpChoices; a field not copied here keeps the value
 * of a default-constructed TFileOpChoices.
 */
#include "app/xrHandDown.h"

namespace xr {

TFileOpChoices FileOpChoicesFrom(const TXRSettingsSection& settings) {
  TFileOpChoices choices;
  choices.Recycle = settings.Recycle;
  choices.OldCopyMethod = settings.OldCopyMethod;
  choices.ConfirmReadonly = settings.ConfirmReadonly;
  choices.ConfirmMoveOverExisting = settings.ConfirmMoveOverExisting;
  choices.BackupOnCopy = settings.BackupOnCopy;
  choices.BackupMask = settings.BackupMask;
  choices.BackupPath = settings.BackupPath;
  choices.LogMode = settings.LogMode;
  return choices;
}

void HandDownPreferences() { SetFileOpChoices(FileOpChoicesFrom(Preferences().Settings)); }

}  // namespace xr
