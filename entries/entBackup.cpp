#include "entries/entBackup.h"

#include <sys/stat.h>
#include <unistd.h>

#include "entries/entFileCopy.h"

#include "entries/entFactory.h"
#include "entries/entFileOps.h"
#include "platform/xrUi.h"

namespace xr {
namespace {

constexpr const char* kFolderScheme = "<folder>";

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The question after a failed step: the confirmation box for copies, the
// "Backup Error" warning for saves.
int AskAfterFailure(bool forCopy, const std::string& copyText, const std::string& saveText) {
  if (forCopy) return AskFileQuestion(copyText, mbYes | mbNo | mbCancel | mbRetry);
  return Ui().CaptionedMessageDlg(saveText, mtWarning, mbYes | mbNo | mbRetry,
                                  {{mbYes, "&Save Anyway"}, {mbNo, "&Discard Changes"}}, "Backup Error");
}

TBackupResult ResultOf(int answer) {
  switch (answer) {
    case mrYes: return brGoOn;
    case mrNo: return brSkip;
    default: FileOpState().Cancel.store(true); return brCancel;
  }
}

// The backup as a second name or a copy of the file, which itself stays.
void KeepingBackup(const std::string& file, const std::string& backup, TBackupMethod method) {
  struct stat st {};
  const bool link = method == TBackupMethod::Link && ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (link && ::link(file.c_str(), backup.c_str()) == 0) return;
  if (const int error = MakeFileCopy(file, backup, true))
    throw EContainerError("Cannot create backup file " + backup + ". " + SystemErrorText(error));
}

}  // namespace

std::string BackupName(const std::string& name, const std::string& mask) {
  // A leading "." marks a hidden file, not an extension.
  const auto dot = name.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot != 0;
  const std::string base = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot + 1) : std::string();
  if (mask == "*.*;$2$4.~$3") return hasExtension ? base + "~." + extension : name + "~";
  if (mask == "*;~$1") return "~" + name;
  if (mask == "*;$1~") return name + "~";
  if (mask == "*.*;$2$4.bak") return base + ".bak";
  if (mask == "*;$1.bak") return name + ".bak";
  if (mask == "*.*;$2$4.bak.$3") return hasExtension ? base + ".bak." + extension : name + ".bak";
  return name;
}

TBackupResult BackupEntry(TEntry& entry, bool forCopy, TBackupMethod method) {
  const TProgressPause pause;
  const TFileOpChoices settings = FileOpChoices();
  const bool toFolder = settings.BackupMask == kFolderScheme;
  int answer = mrYes;

  // Where the backup goes, and what stands there now.
  TContainerRef folder;
  std::string backupName;
  if (toFolder) {
    for (;;) {
      TEntryRef found;
      const TEFFlags flags{ekFolder, 0, efCreateMissing};
      if (!settings.BackupPath.empty() && EntryFactory().Resolve(settings.BackupPath, flags, found)) {
        folder = AsContainer(found);
      }
      if (folder) break;
      answer = AskAfterFailure(forCopy, "Unable to find backup path.  Continue anyway?",
                               "Unable to find backup path.  Continue anyway?");
      if (answer != mrRetry) break;
    }
    // Going on without a folder makes no backup.
    if (!folder) return ResultOf(answer);
    backupName = entry.Name();
  } else {
    backupName = BackupName(entry.Name(), settings.BackupMask);
    // A scheme that names the file itself would delete what it should keep.
    if (backupName == entry.Name() || entry.Container() == nullptr) return brGoOn;
    folder = TContainerRef(entry.Container());
  }
  const std::string backupPath = JoinPath(folder->GetFullName(), backupName);
  if (backupPath == entry.GetFullName()) return brGoOn;  // the file is its own backup already

  // An old backup goes first, whatever its attributes, and never to the trash.
  bool cleared = true;
  if (TEntryRef old = EntryFactory().FindEntry(backupPath)) {
    cleared = false;
    for (;;) {
      try {
        old->SetAttributes(old->GetAttributes() & ~(faReadOnly | faSysFile));
      } catch (const EXRException&) {
        // The deletion below says whether it mattered.
      }
      try {
        const TNoRecycleScope noRecycle;
        Delete(*old);
        cleared = true;
        break;
      } catch (const EXRException&) {
        answer = AskAfterFailure(forCopy, "Cannot create backup file.  Copy anyway?",
                                 "Cannot create backup file.  Save anyway?");
        if (answer != mrRetry) break;
      }
    }
  }
  if (answer != mrYes) return ResultOf(answer);
  if (!cleared) return brGoOn;  // the user goes on without a backup

  for (;;) {
    try {
      if (toFolder) {
        CopyTo(entry, *folder);
      } else if (method == TBackupMethod::Rename) {
        entry.Rename(backupName);
      } else {
        KeepingBackup(entry.GetFullName(), backupPath, method);
        try {
          folder->ChildFor(backupName, ekFile);
        } catch (const EXRException&) {
          // The next listing finds it.
        }
      }
      return brGoOn;
    } catch (const EXRException&) {
      answer = AskAfterFailure(forCopy, "Cannot create backup file.  Copy anyway?",
                               "Cannot create backup file.  Save anyway?");
      if (answer != mrRetry) return ResultOf(answer);
    }
  }
}

}  // namespace xr
