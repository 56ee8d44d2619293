/*
 * Tests how backup masks turn a file name into a backup name, and how BackupEntry acts on a real
 * file. Each test sets the shared TFileOpChoices through Choose, writes files under the fixture's
 * temporary tree and finds their entries. The fixture's ui_ takes queued answers for the Backup
 * Error box and records every dialog it shows, so a test can check both the outcome and the
 * questions asked on the way.
 */
#include "entries/entBackup.h"

#include <gtest/gtest.h>

#include "entTestSupport.h"

namespace xr::test {
namespace {

// Each mask is applied to four shapes of name. A dot-file such as ".profile" gets the same
// treatment as a name without an extension, and with two dots only the last one splits off the
// extension: "a.tar.gz" gives "a.tar~.gz" under the first mask. The last row shows that a mask
// outside the known set returns the name unchanged.
TEST(BackupNameTest, EverySchemeOfTheOptions) {
  struct TCase {
    const char* mask;
    const char* abc;      // abc.txt
    const char* noExt;    // Makefile
    const char* dotFile;  // .profile
    const char* twoDots;  // a.tar.gz
  };
  const TCase cases[] = {
      {"*.*;$2$4.~$3", "abc~.txt", "Makefile~", ".profile~", "a.tar~.gz"},
      {"*;~$1", "~abc.txt", "~Makefile", "~.profile", "~a.tar.gz"},
      {"*;$1~", "abc.txt~", "Makefile~", ".profile~", "a.tar.gz~"},
      {"*.*;$2$4.bak", "abc.bak", "Makefile.bak", ".profile.bak", "a.tar.bak"},
      {"*;$1.bak", "abc.txt.bak", "Makefile.bak", ".profile.bak", "a.tar.gz.bak"},
      {"*.*;$2$4.bak.$3", "abc.bak.txt", "Makefile.bak", ".profile.bak", "a.tar.bak.gz"},
      {"*.*;$1.old", "abc.txt", "Makefile", ".profile", "a.tar.gz"},  // unknown: the name itself
  };
  for (const TCase& c : cases) {
    // Streaming c.mask into each expectation names the failing row, because one loop covers every
    // mask.
    EXPECT_EQ(BackupName("abc.txt", c.mask), c.abc) << c.mask;
    EXPECT_EQ(BackupName("Makefile", c.mask), c.noExt) << c.mask;
    EXPECT_EQ(BackupName(".profile", c.mask), c.dotFile) << c.mask;
    EXPECT_EQ(BackupName("a.tar.gz", c.mask), c.twoDots) << c.mask;
  }
}

// For each mask the test writes w/abc.txt and, where a backup is expected, plants an old read-only
// backup in its place. BackupEntry must then return brGoOn and the backup must hold "current". The
// renaming schemes turn the held entry itself into the backup, so its full name changes and
// w/abc.txt is gone. "<folder>" copies into BackupPath and keeps the original, and "unknown" makes
// nothing.
TEST_F(EntriesTest, EachSchemeMakesItsBackupAndReplacesAnOldReadOnlyOne) {
  struct TCase {
    const char* mask;
    const char* backup;  // relative; empty: none made
    bool renames;        // the file itself becomes the backup
  };
  const TCase cases[] = {
      {"*.*;$2$4.~$3", "w/abc~.txt", true},
      {"*;~$1", "w/~abc.txt", true},
      {"*;$1~", "w/abc.txt~", true},
      {"*.*;$2$4.bak", "w/abc.bak", true},
      {"*;$1.bak", "w/abc.txt.bak", true},
      {"*.*;$2$4.bak.$3", "w/abc.bak.txt", true},
      {"<folder>", "saved/deep/abc.txt", false},
      {"unknown", "", false},
  };
  // BackupPath is set once for every row, but only the "<folder>" row leads into it.
  Choose([&](TFileOpChoices& choices) { choices.BackupPath = Path("saved/deep"); });
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.mask);
    Choose([&](TFileOpChoices& choices) { choices.BackupMask = c.mask; });
    WriteFile("w/abc.txt", "current");
    if (c.backup[0] != '\0') {
      WriteFile(c.backup, "old backup");
      // Mode 0444 makes the old backup read-only, so the row also checks that replacing it neither
      // fails on the permission nor asks (see the empty dialog list below).
      chmod(Path(c.backup).c_str(), 0444);
    }
    TEntryRef file = Find("w/abc.txt");
    // The false second argument is the saving case; the copy case, with its extra Cancel button,
    // is tested further down.
    EXPECT_EQ(BackupEntry(*file, false), brGoOn);
    if (c.backup[0] != '\0') {
      EXPECT_EQ(ReadFile(c.backup), "current");
    }
    EXPECT_EQ(Exists("w/abc.txt"), !c.renames);
    if (c.renames) {
      EXPECT_EQ(file->GetFullName(), Path(c.backup));
    }
    // Both trees are removed so that each row starts with no file, folder or old backup left by
    // the previous row.
    std::filesystem::remove_all(Path("w"));
    std::filesystem::remove_all(Path("saved"));
  }
  EXPECT_TRUE(ui_->Dialogs().empty());
  // Old backups are removed, never sent to the trash.
  EXPECT_FALSE(Exists(".xdg/Trash"));
}

// No mask is chosen here, so the fixture's default applies, and it puts "~" before the extension.
// The colon and question mark pass through into the backup name unchanged.
TEST_F(EntriesTest, ColonsAndQuestionMarksAreBackedUpLikeAnyName) {
  WriteFile("odd/a:b?.txt", "x");
  EXPECT_EQ(BackupEntry(*Find("odd/a:b?.txt"), false), brGoOn);
  EXPECT_EQ(ReadFile("odd/a:b?~.txt"), "x");
}

TEST_F(EntriesTest, AMissingBackupFolderAsksInTheBackupErrorBoxWhenSaving) {
  WriteFile("in/abc.txt", "current");
  WriteFile("blocker", "a file where the folder should be");
  Choose([&](TFileOpChoices& choices) { choices.BackupMask = "<folder>"; });
  Choose([&](TFileOpChoices& choices) { choices.BackupPath = Path("blocker/backups"); });
  TEntryRef file = Find("in/abc.txt");

  // The backup folder would have to sit below a regular file, so it can never be found. Retry
  // leads to a second question, and No then gives brSkip, which is why two dialogs are recorded.
  ui_->QueueAnswer(mrRetry);
  ui_->QueueAnswer(mrNo);  // "Discard Changes"
  EXPECT_EQ(BackupEntry(*file, false), brSkip);
  auto dialogs = ui_->Dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].Text, "Unable to find backup path.  Continue anyway?");
  EXPECT_EQ(dialogs[0].Caption, "Backup Error");
  EXPECT_EQ(dialogs[0].Type, mtWarning);
  EXPECT_EQ(dialogs[0].Buttons, TMsgDlgButtons(mbYes | mbNo | mbRetry));
  EXPECT_EQ(dialogs[0].ButtonCaptions, (TMsgDlgButtonCaptions{{mbYes, "&Save Anyway"}, {mbNo, "&Discard Changes"}}));

  // Yes skips only the backup: the call returns brGoOn and the file keeps its contents.
  ui_->QueueAnswer(mrYes);  // "Save Anyway": no backup
  EXPECT_EQ(BackupEntry(*file, false), brGoOn);
  EXPECT_EQ(ReadFile("in/abc.txt"), "current");

  // For a copy the question box has Cancel as well, which stops everything.
  ui_->ClearRecords();
  ui_->QueueAnswer(mrCancel);
  // With true, the box is a confirmation that also offers Cancel. Choosing it returns brCancel and
  // sets the shared Cancel flag, which stops the rest of the operation.
  EXPECT_EQ(BackupEntry(*file, true), brCancel);
  EXPECT_TRUE(FileOpState().Cancel);
  dialogs = ui_->Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].Type, mtConfirmation);
  EXPECT_EQ(dialogs[0].Buttons, TMsgDlgButtons(mbYes | mbNo | mbCancel | mbRetry));
}

// With BackupOnCopy set, copying over to/f.txt first keeps the old contents as f~.txt under the
// default mask. Both names are then in the held listing of "to" without a reload.
TEST_F(EntriesTest, CopyOverAFileBacksItUpFirstWhenAsked) {
  Choose([&](TFileOpChoices& choices) { choices.BackupOnCopy = true; });
  WriteFile("from/f.txt", "new");
  WriteFile("to/f.txt", "old");
  CopyTo(*Find("from/f.txt"), *Folder("to"));
  EXPECT_EQ(ReadFile("to/f.txt"), "new");
  EXPECT_EQ(ReadFile("to/f~.txt"), "old");
  TContainerRef to = Folder("to");
  EXPECT_GE(to->IndexOfName("f~.txt"), 0);
  EXPECT_GE(to->IndexOfName("f.txt"), 0);
}

}  // namespace
}  // namespace xr::test
