// The values the program hands down from its preferences to the layers below
// that are given them instead of reading the preferences (entries/ keeps no
// preferences of its own).
#pragma once

#include "entries/entFileOps.h"
#include "settings/xrPreferences.h"

namespace xr {

// The file-operation choices of the "\Settings" section.
TFileOpChoices FileOpChoicesFrom(const TXRSettingsSection& settings);

// Hands every such value down from Preferences(). Start-up calls it after
// loading the preferences, the options dialog after changing them. UI thread.
void HandDownPreferences();

}  // namespace xr
