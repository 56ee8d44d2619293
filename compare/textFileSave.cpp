#include "compare/textFileSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "entries/entBackup.h"
#include "entries/entFactory.h"
#include "entries/entFileCopy.h"
#include "entries/entFileOps.h"
#include "entries/entStreams.h"
#include "platform/xrFiles.h"
#include "platform/xrUi.h"

namespace xr {
namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Subst(std::string text, const std::string& value) {
  const auto at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

void Error(const std::string& text) { Ui().ErrorBox(text); }

// Removes a file of ours; a failure is shown.
void RemoveFile(const std::string& path) {
  if (path.empty()) return;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) Error(path + ": " + SystemErrorText(errno));
}

// A temporary file in folder, unless the fault hook says the folder takes
// none; empty when none could be made.
std::string TempIn(const std::string& folder, const TSaveFaults& faults) {
  if (faults.TempIn) {
    if (const int error = faults.TempIn(folder)) {
      errno = error;
      return {};
    }
  }
  return GetTempFileName(folder);
}

// Writes the side into the temporary file and flushes it; 0 or the errno.
// The model's own errors (an encoder that failed) pass as exceptions.
int WriteSide(TFileComparison& model, TSide side, const std::string& temp) {
  int fd;
  do {
    fd = ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  int error = 0;
  try {
    TFdStream stream(fd);
    model.SaveSide(side, stream);
    error = stream.LastError();
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

// Gives the new file what the old one had before it takes the old one's
// name; the old one is only read.
void TakeOverMetadata(const std::string& oldFile, const std::string& temp) {
  const int source = ::open(oldFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (source < 0) return;
  struct stat st {};
  const int target = ::open(temp.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (target >= 0 && ::fstat(source, &st) == 0) CopyFileMetadata(source, st, target);
  if (target >= 0) ::close(target);
  ::close(source);
}

// Puts the old contents back over a target whose rewrite failed.
int Restore(const std::string& copy, const std::string& target) { return RewriteInPlace(copy, target); }

// The owner's write permission for a rewrite in place; the old mode to put
// back afterwards, or -1 when nothing was changed. Root writes regardless.
int AllowWrite(const std::string& path) {
  if (::access(path.c_str(), W_OK) == 0) return -1;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

struct TSideSave {
  TSide Side = TSide::Left;
  bool Active = false;  // still to be saved
  TEntryRef Entry;      // the target's entry when it existed
  std::string Target;
};

}  // namespace

std::string DisplacedName(const std::string& file) {
  const std::string folder = FolderOf(file);
  std::string name = file.substr(file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) name.erase(dot);
  for (int n = 0; n <= 999; ++n) {
    const std::string candidate = (folder == "/" ? "/" : folder + "/") + name + ".~" + std::to_string(n);
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) return candidate;
  }
  return {};
}

TSaveTargets ChooseSaveTargets(const std::string& mergeTarget, const TSaveTargets& ownPaths, TSideMask sides,
                               TSide mergeSide) {
  TSaveTargets targets;
  for (TSide side : kSides) {
    if (!Contains(sides, side)) continue;
    const bool toMerge = !mergeTarget.empty() && (sides != TSideMask::Both || side == mergeSide);
    targets[SideIndex(side)] = toMerge ? mergeTarget : ownPaths[SideIndex(side)];
  }
  return targets;
}

bool SaveSides(TFileComparison& model, TSideMask sides, const TSaveTargets& targets, const TSaveOptions& options,
               TSaveRecords& records) {
  const TSaveFaults& faults = options.Faults;
  // 1. Fresh records.
  records = {};
  std::array<TSideSave, 2> work;
  const auto dropTemps = [&] {
    for (TSaveRecord& record : records) {
      RemoveFile(record.TempName);
      record.TempName.clear();
    }
  };
  for (TSide side : kSides) {
    TSideSave& w = work[SideIndex(side)];
    w.Side = side;
    w.Active = Contains(sides, side);
    w.Target = targets[SideIndex(side)];
    if (w.Active && w.Target.empty()) {
      Error(Subst("Unable to create target file \"%s\"", w.Target));
      return false;
    }
  }

  // 2. The questions about an existing target; Cancel writes nothing.
  for (TSideSave& w : work) {
    if (!w.Active) continue;
    TSaveRecord& record = records[SideIndex(w.Side)];
    w.Entry = EntryFactory().FindEntry(w.Target);
    if (!w.Entry) continue;
    record.TargetExisted = true;
    if (TContainer* folder = w.Entry->Container()) {
      try {
        folder->Refresh(*w.Entry);
      } catch (const EXRException&) {
        // Asked about as it was known.
      }
    }
    if (IsFolder(w.Target)) {
      Error(Subst("Unable to create target file \"%s\"", w.Target));
      return false;
    }
    const int attributes = w.Entry->GetAttributes();
    int answer = mrYes;
    if ((attributes & faSysFile) != 0) {
      answer = Ui().MessageDlg(Subst("%s is a system file.  If you change it, your computer or one of its programs may "
                                     "no longer work correctly.  Are you sure you want to overwrite it?",
                                     w.Target),
                               mtWarning, mbYes | mbCancel);
    } else if ((attributes & faReadOnly) != 0) {
      answer = Ui().MessageDlg(Subst("%s is read-only.  Are you sure you want to overwrite it?", w.Target), mtWarning,
                               mbYes | mbCancel);
    }
    if (answer != mrYes) return false;
  }

  // 3. The new contents, complete and flushed, in a temporary file: beside
  // the file it replaces where that folder takes one.
  for (TSideSave& w : work) {
    if (!w.Active) continue;
    TSaveRecord& record = records[SideIndex(w.Side)];
    record.WritePath = WriteTarget(w.Target);
    const std::string folder = FolderOf(record.WritePath);
    struct stat st {};
    const bool exists = ::stat(record.WritePath.c_str(), &st) == 0;
    if (!IsFolder(folder)) {
      std::error_code ignored;
      std::filesystem::create_directories(folder, ignored);
    }
    std::string temp;
    if (IsFolder(folder)) temp = TempIn(folder, faults);
    record.TempInTargetFolder = !temp.empty();
    if (temp.empty()) temp = TempIn(TempFolder(), faults);
    if (temp.empty()) {
      Error(Subst("Unable to create temporary file.  Unable to save %s.", w.Target));
      dropTemps();
      return false;
    }
    record.TempName = temp;
    // Several names for one file: each must still see it, so it is written
    // where it is. So is a file with no temporary file beside it, and
    // anything that is not a regular file.
    record.InPlace = !record.TempInTargetFolder || (exists && (!S_ISREG(st.st_mode) || st.st_nlink > 1));
    int error = 0;
    try {
      error = WriteSide(model, w.Side, temp);
      if (error == ENOENT && record.TempInTargetFolder) {
        // The folder lost the file meanwhile: once more in the system's folder.
        RemoveFile(temp);
        record.TempName = temp = TempIn(TempFolder(), faults);
        record.TempInTargetFolder = false;
        record.InPlace = true;
        error = temp.empty() ? errno : WriteSide(model, w.Side, temp);
      }
    } catch (const EXRException& e) {
      Error(e.what());
      dropTemps();
      return false;
    }
    if (error != 0) {
      Error(Subst("Unable to save %s.", w.Target) + "\n\n" + (temp.empty() ? w.Target : temp) + ": " +
            SystemErrorText(error));
      dropTemps();
      return false;
    }
    if (exists && !record.InPlace) TakeOverMetadata(record.WritePath, temp);
  }

  // 4. The files the sides were read from stay open: an open file is no
  // obstacle to replacing it here, the descriptor keeps reading the old
  // contents for lines not in memory, and a save tried again after a
  // failure needs every line once more.

  // 5. The backup, made beside the file as a link (the file is replaced by a
  // rename, which leaves the old inode to the backup) or as a copy (the file
  // is rewritten where it is).
  for (TSideSave& w : work) {
    TSaveRecord& record = records[SideIndex(w.Side)];
    if (!w.Active || !record.TargetExisted) continue;
    TEntryRef file = EntryFactory().FindEntry(record.WritePath);
    if (!file) file = w.Entry;
    if (TContainer* folder = file->Container()) {
      try {
        folder->Refresh(*file);
      } catch (const EXRException&) {
      }
    }
    record.Attributes = file->GetAttributes();
    if (!options.BackupOnSave) continue;
    const TBackupResult result = BackupEntry(*file, false, record.InPlace ? TBackupMethod::Copy : TBackupMethod::Link);
    if (result == brGoOn) {
      record.DisplaceOld = false;
    } else {
      w.Active = false;
    }
  }
  FileOpState().Cancel = false;

  // 6. The old file's second name: a link while the new file is renamed
  // over it; a copy where the file is rewritten in place, made whether or
  // not there is a backup, since a failed rewrite is put right from it (in
  // the system's folder when the file's folder takes none).
  for (TSideSave& w : work) {
    TSaveRecord& record = records[SideIndex(w.Side)];
    if (!w.Active || !record.TargetExisted) continue;
    struct stat st {};
    const bool regular = ::stat(record.WritePath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (!record.InPlace) {
      if (!record.DisplaceOld) continue;
      const std::string name = DisplacedName(record.WritePath);
      if (name.empty() || ::link(record.WritePath.c_str(), name.c_str()) != 0) {
        Error(record.WritePath + ": " + SystemErrorText(name.empty() ? EEXIST : errno));
        continue;
      }
      record.DisplacedName = name;
    } else if (regular) {
      std::string name = DisplacedName(record.WritePath);
      if (name.empty() || (faults.TempIn && faults.TempIn(FolderOf(name)) != 0) ||
          MakeFileCopy(record.WritePath, name, true) != 0) {
        name = TempIn(TempFolder(), faults);
        if (!name.empty() && MakeFileCopy(record.WritePath, name, false) != 0) {
          RemoveFile(name);
          name.clear();
        }
      }
      if (name.empty()) {
        // Without a copy a failed rewrite could not be put right.
        Error(Subst("Unable to create temporary file.  Unable to save %s.", w.Target));
        RemoveFile(record.TempName);
        record.TempName.clear();
        w.Active = false;
        continue;
      }
      record.DisplacedName = name;
    }
  }

  // 7. The new contents take the target's place.
  bool ok = true;
  for (TSideSave& w : work) {
    TSaveRecord& record = records[SideIndex(w.Side)];
    if (!w.Active) continue;
    const std::string temp = record.TempName;
    if (!record.InPlace) {
      int error = faults.Rename ? faults.Rename(record.WritePath) : 0;
      if (error == 0 && ::rename(temp.c_str(), record.WritePath.c_str()) != 0) error = errno;
      if (error == 0) {
        SyncFolderOf(record.WritePath);
        record.TempName.clear();
        record.Saved = true;
        continue;
      }
      Error(record.WritePath + ": " + SystemErrorText(error) + "\n\nThe file is unchanged; the new contents are in " +
            temp + ".");
      // The old file never left its place: its second name is not needed
      // (step 8 removes it).
    } else {
      bool created = false;
      if (!record.TargetExisted) {
        TEntryRef made;
        const TEFFlags flags{ekFile, 0, efCreateMissing};
        if (!EntryFactory().Resolve(record.WritePath, flags, made) || !made) {
          Error(Subst("Unable to create target file \"%s\"", w.Target) + "\n\nThe new contents are in " + temp + ".");
          record.KeptTemp = temp;
          record.TempName.clear();
          ok = false;
          continue;
        }
        created = true;
      }
      const int oldMode = AllowWrite(record.WritePath);
      const int error = RewriteInPlace(temp, record.WritePath, faults.InPlaceWrite);
      if (error == 0) {
        if (oldMode >= 0) ::chmod(record.WritePath.c_str(), static_cast<mode_t>(oldMode));
        record.Saved = true;  // the temporary file goes at step 9
        continue;
      }
      std::string text = record.WritePath + ": " + SystemErrorText(error);
      if (created) {
        RemoveFile(record.WritePath);
        text += "\n\nThe new contents are in " + temp + ".";
      } else if (!record.DisplacedName.empty() && Restore(record.DisplacedName, record.WritePath) == 0) {
        text += "\n\nThe file is unchanged; the new contents are in " + temp + ".";
      } else if (!record.DisplacedName.empty()) {
        record.CopyFailed = true;
        text += "\n\nThe old contents are in " + record.DisplacedName + "; the new contents are in " + temp + ".";
      } else {
        text += "\n\nThe new contents are in " + temp + ".";
      }
      if (oldMode >= 0) ::chmod(record.WritePath.c_str(), static_cast<mode_t>(oldMode));
      Error(text);
    }
    record.KeptTemp = temp;
    record.TempName.clear();
    ok = false;
  }

  // 8. The old file's second name goes (right side first), unless it is all
  // that is left of the old contents.
  for (TSide side : {TSide::Right, TSide::Left}) {
    TSaveRecord& record = records[SideIndex(side)];
    if (record.CopyFailed || record.DisplacedName.empty()) continue;
    RemoveFile(record.DisplacedName);
  }

  // 9. Temporary files still named.
  dropTemps();

  // 10. The entries see the new files.
  for (const TSideSave& w : work) {
    if (!records[SideIndex(w.Side)].Saved) continue;
    if (TEntryRef entry = EntryFactory().FindEntry(w.Target)) {
      if (TContainer* folder = entry->Container()) {
        try {
          folder->Refresh(*entry);
        } catch (const EXRException&) {
        }
      }
    }
  }
  return ok;
}

// --- the save prompt ------------------------------------------------------------

TSaveFilesSetup TSavePrompt::Setup(TSaveCommand command, TSide active, bool complete,
                                   const std::array<TSaveSideInfo, 2>& sides) const {
  TSaveFilesSetup setup;
  setup.Closing = command == TSaveCommand::None;
  for (TSide side : kSides) {
    const int i = SideIndex(side);
    const TSaveSideInfo& info = sides[i];
    setup.Edited[i] = Edited(side);
    setup.SaveAllowed[i] = Edited(side) && complete && info.HasEntry;
    setup.SaveAsAllowed[i] = command == TSaveCommand::SaveAs ||
                             (setup.Closing && Edited(side) && (!(complete && info.HasEntry) || info.ClipboardOrNil));
    setup.SaveAsPreselected[i] = command == TSaveCommand::SaveAs && (side == active || Edited(side));
  }
  return setup;
}

bool TSavePrompt::Save(TSideMask sides) {
  TSaveRecords records;
  const bool ok = SaveSides(model_, sides, targets_, options_, records);
  for (TSide side : kSides)
    if (records[SideIndex(side)].Saved) saved_[SideIndex(side)] = true;
  return ok;
}

TSavePrompt::TResult TSavePrompt::Run(TSaveCommand command, TSide active, bool complete, const std::string& mergeTarget,
                                      const std::array<TSaveSideInfo, 2>& sides) {
  saved_ = {};
  mergeTarget_ = mergeTarget;
  mergeSide_ = active;
  for (TSide side : kSides) {
    const int i = SideIndex(side);
    edited_[i] = model_.IsModified(MaskOf(side)) && !sides[i].DiscardOnSave;
    ownPaths_[i] = sides[i].HasEntry && !sides[i].ClipboardOrNil ? sides[i].DisplayPath : std::string();
    targets_[i] = mergeTarget.empty() ? sides[i].DisplayPath : mergeTarget;
  }
  const bool left = Edited(TSide::Left);
  const bool right = Edited(TSide::Right);
  const bool saveAs = command == TSaveCommand::SaveAs;
  if ((command == TSaveCommand::None && (left || right)) || (left && right) ||
      (saveAs && active == TSide::Left && right) || (saveAs && active == TSide::Right && left))
    return SaveFilesLoop(command, active, complete, sides);

  for (TSide side : kSides) {
    const int i = SideIndex(side);
    const TSaveCommand button = side == TSide::Left ? TSaveCommand::SaveLeft : TSaveCommand::SaveRight;
    const bool wanted =
        ((command == TSaveCommand::Save || command == button) && Edited(side)) || (saveAs && active == side);
    if (!wanted) continue;
    if (saveAs || !sides[i].HasEntry || sides[i].ClipboardOrNil) {
      if (!dialogs_.SaveAs(side, targets_[i])) return Cancelled;
    }
    bool attempt = true;
    while (!(attempt && Save(MaskOf(side)))) {
      // A failed save (or a cancelled file name): save again, choose another
      // file, or give up the edits.
      const TSaveFilesSetup setup = Setup(command, active, complete, sides);
      TSaveFilesAnswer answer;
      if (!dialogs_.SaveFiles(setup, answer)) return Cancelled;
      if (!answer.Save[i]) break;
      attempt = !(answer.SaveAs[i] && setup.SaveAsAllowed[i]) || dialogs_.SaveAs(side, targets_[i]);
    }
  }
  return Done;
}

TSavePrompt::TResult TSavePrompt::SaveFilesLoop(TSaveCommand command, TSide active, bool complete,
                                                const std::array<TSaveSideInfo, 2>& sides) {
  const TSaveFilesSetup setup = Setup(command, active, complete, sides);
  const TSaveTargets first = targets_;
  std::array<bool, 2> namedBefore{};
  for (;;) {
    // Each round starts from the files named so far, not from the choice a
    // failed round made for the merge output.
    for (int i : {0, 1})
      if (!namedBefore[i]) targets_[i] = first[i];
    TSaveFilesAnswer answer;
    if (!dialogs_.SaveFiles(setup, answer)) return Cancelled;
    TSideMask mask = TSideMask::None;
    bool cancelled = false;
    for (TSide side : kSides) {
      const int i = SideIndex(side);
      if (!answer.Save[i] || !(setup.SaveAllowed[i] || setup.SaveAsAllowed[i])) continue;
      mask = mask | MaskOf(side);
      if (answer.SaveAs[i] && setup.SaveAsAllowed[i]) {
        if (!dialogs_.SaveAs(side, targets_[i])) {
          cancelled = true;
          break;
        }
        namedBefore[i] = true;
      }
    }
    if (cancelled) continue;
    if (mask == TSideMask::None) return Done;
    if (mask == TSideMask::Both && !mergeTarget_.empty() && !namedBefore[0] && !namedBefore[1]) {
      // Both sides into one output would leave only the side written last:
      // the output takes the side merged into, the other side its own file.
      const TSaveTargets chosen = ChooseSaveTargets(mergeTarget_, ownPaths_, mask, mergeSide_);
      for (TSide side : kSides) {
        const int i = SideIndex(side);
        targets_[i] = chosen[i];
        if (targets_[i].empty() && !dialogs_.SaveAs(side, targets_[i])) cancelled = true;
        if (cancelled) break;
      }
      if (cancelled) continue;
    }
    if (Save(mask)) return Done;
  }
}

}  // namespace xr
