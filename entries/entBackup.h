// Backups made before the viewer saves over a file (preference
// "BackupOnSave") and before a copy or move replaces one ("BackupOnCopy").
//
// The preference "BackupMask" chooses the scheme: one of six name schemes,
// each making the backup beside the file under a new name (for abc.txt):
//   "*.*;$2$4.~$3"  abc~.txt  (the default)
//   "*;~$1"         ~abc.txt
//   "*;$1~"         abc.txt~
//   "*.*;$2$4.bak"  abc.bak
//   "*;$1.bak"      abc.txt.bak
//   "*.*;$2$4.bak.$3" abc.bak.txt
// or "<folder>": a copy of the same name in the folder "BackupPath", which
// is created when missing. A name's extension begins at its last "." that
// is not its first character, so ".profile" has none and its backups are
// ".profile~" and ".profile.bak".
#pragma once

#include <string>

#include "entries/entBase.h"

namespace xr {

// The answers of BackupEntry, equal to the modal results they come from.
enum TBackupResult : int {
  brGoOn = 6,    // make or write the file
  brSkip = 7,    // do not write this file
  brCancel = 2,  // stop the whole operation (the cancel flag is set)
};

// How a name scheme makes its backup. Rename moves the file itself to the
// backup name (a copy or move writes a new file in its place afterwards).
// Saving must never take the file away before the new contents are in place:
// Link gives the file a second name (for a file that will be replaced by a
// rename, which leaves the old inode to the backup), Copy makes an
// independent copy (for a file that will be rewritten where it is). A link
// the file system refuses becomes a copy.
enum class TBackupMethod { Rename, Link, Copy };

// The backup name of name under scheme mask; name itself for a scheme that
// is none of the six.
std::string BackupName(const std::string& name, const std::string& mask);

// Backs entry up under the current preferences. forCopy chooses the
// questions: the confirmation box with Yes, No, Cancel and Retry for copies,
// the "Backup Error" warning for saves (Yes captioned "&Save Anyway", No
// "&Discard Changes"). A name scheme renames entry itself to the backup name;
// the caller then writes a new file in its place. An unknown scheme makes no
// backup at all, never deleting the file it would back up.
TBackupResult BackupEntry(TEntry& entry, bool forCopy, TBackupMethod method = TBackupMethod::Rename);

}  // namespace xr
