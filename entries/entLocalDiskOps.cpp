// The local disk's file operations: delete, create, copy and move.

#include "entries/entLocalDiskContainer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "entries/entBackup.h"
#include "entries/entFileOps.h"
#include "entries/entLocalDiskShared.h"
#include "entries/entTime.h"
#include "platform/xrShell.h"

namespace xr {

using localdisk::ChildOfKind;
using localdisk::Join;
using localdisk::NotValidFile;
using localdisk::OpenRegular;

namespace {

// Bytes moved per step of NativeCopy, 1 << 20 = 1048576. It is both the largest copy_file_range
// request and the size of the read buffer, and the cancel flag is checked once per step, so a
// cancel takes effect within one such chunk.
constexpr std::size_t kNativeCopyChunk = 1 << 20;

// Writes all count bytes, looping because write may take fewer than asked. With count 1048576 and
// a first write of 300000, data moves on by 300000 and 748576 remain. Returns false with errno set
// on failure.
bool WriteFully(int fd, const char* data, std::size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, data, count);
    // An interrupted write took nothing and is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes no bytes would loop forever, so it is reported as an I/O error.
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies the file at source to target with its contents, permissions and
// times, as the system copy of the original platform did. Returns 0 or the
// errno of the failure (a partial target is removed); a full disk sets the
// cancel flag and the cancel flag ends the copy with ECANCELED. When either
// side is not a regular file, notValid names it and nothing is copied.
int NativeCopy(const std::string& source, const std::string& target, std::string& notValid) {
  TFileOpState& state = FileOpState();
  notValid.clear();
  struct stat pre {};
  // Checks by path before anything is opened, so a FIFO or device source is refused without being
  // opened. A source that does not exist falls through to open and returns its errno.
  if (stat(source.c_str(), &pre) == 0 && !S_ISREG(pre.st_mode)) {
    notValid = source;
    return EINVAL;
  }
  // O_NONBLOCK keeps the open itself from waiting if the path has become a FIFO since the stat;
  // the fstat below then checks the opened file itself.
  const int in = open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat st {};
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    notValid = source;
    return EINVAL;
  }
  // Blocking is restored once the file is known to be regular, so reads behave normally.
  fcntl(in, F_SETFL, fcntl(in, F_GETFL) & ~O_NONBLOCK);
  // Only a hint to the kernel; its result is not checked.
  posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
  // New files start private and get the source's permissions once complete.
  const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (out < 0) {
    const int error = errno;
    close(in);
    return error;
  }
  struct stat outStat {};
  // The target path may name an existing non-regular file; it is then refused, and because this
  // returns before the cleanup at the end, it is not unlinked.
  if (fstat(out, &outStat) != 0 || !S_ISREG(outStat.st_mode)) {
    close(in);
    close(out);
    notValid = target;
    return EINVAL;
  }
  fcntl(out, F_SETFL, fcntl(out, F_GETFL) & ~O_NONBLOCK);

  int error = 0;
  bool useKernelCopy = true;
  std::vector<char> buffer;
  for (;;) {
    if (state.Cancel.load()) {
      error = ECANCELED;
      break;
    }
    ssize_t n = -1;
    if (useKernelCopy) {
      // Null offsets make both descriptors' own file positions advance, so if the buffered copy
      // takes over, it carries on from where the kernel copy stopped.
      n = copy_file_range(in, nullptr, out, nullptr, kNativeCopyChunk, 0);
      // These errors mean the kernel cannot copy between this pair of files. The loop then
      // switches to read and write for the rest of the copy and repeats the same step.
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        useKernelCopy = false;
        continue;
      }
    } else {
      // The buffer is allocated only once the fallback is actually used.
      if (buffer.empty()) buffer.resize(kNativeCopyChunk);
      n = read(in, buffer.data(), buffer.size());
      // A short or failed write turns the step into an error carrying WriteFully's errno.
      if (n > 0 && !WriteFully(out, buffer.data(), static_cast<std::size_t>(n))) n = -1;
    }
    if (n < 0) {
      // EINTR from either path repeats the step; any other error stops the loop.
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    // Zero bytes means the end of the source, which is the normal way out of the loop.
    if (n == 0) break;
    // Progress is added per chunk as it lands, to the shared operation state.
    state.BytesDone.fetch_add(n);
  }
  // Permissions and times are set only after a complete copy, through the open descriptor rather
  // than the path. The mask 01777 keeps the sticky bit and the rwx bits.
  if (error == 0) {
    // Set-user and set-group bits are not carried over: the copy belongs to
    // whoever made it.
    if (fchmod(out, st.st_mode & 01777) != 0) error = errno;
    // Both the access and modification times come from the source's fstat.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (error == 0 && futimens(out, times) != 0) error = errno;
  }
  close(in);
  // Closing the written file can report a late write error, which counts only if nothing failed
  // earlier.
  if (close(out) != 0 && error == 0) error = errno;
  if (error != 0) {
    // Running out of space or quota would make every following copy fail too, so the whole
    // operation is cancelled. Any failure removes the partial target.
    if (error == ENOSPC || error == EDQUOT) state.Cancel.store(true);
    unlink(target.c_str());
  }
  return error;
}

}  // namespace

// ---- delete ----------------------------------------------------------------

void TLocalDiskContainer::DeleteChild(TEntry& entry) {
  TFileOpState& state = FileOpState();
  const std::string path = entry.GetFullName();
  const std::string prefix = "Error deleting " + path + ": ";
  // A cancel from earlier in the operation stops here, before the disk is touched.
  if (state.Cancel.load()) throw EContainerError(prefix + "Canceled");
  state.StepItem("Deleting", path);

  // Re-reads the entry from disk so the attribute checks below see its current state rather than a
  // cached one.
  Refresh(entry);
  const int attributes = entry.GetAttributes();
  const TMsgDlgButtons buttons = mbYes | mbNo | mbCancel | mbYesToAll;
  // System is checked before read-only, so a file that is both gets only the system-file question,
  // and that question is asked even when read-only confirmation is off.
  if ((attributes & faSysFile) != 0) {
    const int answer = ConfirmForAll(TFileOpState::faSystemFile,
                                     path +
                                         " is a system file.  If you delete it, your computer or one of its programs "
                                         "may no longer work correctly.  Are you sure you want to delete it?",
                                     buttons);
    if (answer == mrNo || answer == mrNoToAll) throw SkipError("deleting", "system", path);
    if (answer == mrCancel) throw EContainerError(prefix + "Canceled");
    SetAttributesOf(entry, attributes & ~(faReadOnly | faHidden | faSysFile));
  } else if ((attributes & faReadOnly) != 0 && !entry.IsFolder() && FileOpChoices().ConfirmReadonly) {
    const int answer = ConfirmForAll(TFileOpState::faReadOnlyFile,
                                     path + " is read-only.  Are you sure you want to delete it?", buttons);
    if (answer == mrNo || answer == mrNoToAll) throw SkipError("deleting", "read-only", path);
    if (answer == mrCancel) throw EContainerError(prefix + "Canceled");
    SetAttributesOf(entry, attributes & ~faReadOnly);
  }

  // Taken before removal, because the entry is detached from its parent only after the disk
  // operation has succeeded.
  TContainer* parent = entry.Container();
  // The trash is used only when this container offers it and recycling is not suppressed for the
  // current operation.
  if ((GetCapabilities() & ccRecycle) != 0 && !RecycleSuppressed()) {
    const int error = Shell().MoveToTrash(path);
    if (error == ENAMETOOLONG) throw EXRException("Cannot move " + path + " to recycle bin.  Filename too long.");
    // ENOENT counts as done, since the item is already gone.
    if (error != 0 && error != ENOENT) throw EContainerError(prefix + SystemErrorText(error));
  } else {
    struct stat st {};
    // lstat looks at a symbolic link as itself, so a link is removed by unlink below and never
    // through its target.
    if (lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) throw EContainerError(prefix + SystemErrorText(errno));
    } else if (S_ISDIR(st.st_mode)) {
      // A link to a folder is removed as a link (above); only a real folder
      // is emptied first.
      if (rmdir(path.c_str()) != 0) {
        // The first rmdir removes an empty folder. Otherwise its children are deleted one by one
        // through this same method, and rmdir is tried again; it fails with its errno if any child
        // stayed or a cancel cut the loop short.
        if (TContainerRef folder = AsContainer(TEntryRef(&entry))) {
          for (const TEntryRef& child : folder->Children()) {
            if (state.Cancel.load()) break;
            try {
              DeleteChild(*child);
            } catch (const EXRException&) {
              // One child that stays makes the folder stay; the rest go.
            }
          }
        }
        if (rmdir(path.c_str()) != 0) throw EContainerError(prefix + SystemErrorText(errno));
      }
    } else if (!entry.IsFile() && !entry.IsFolder()) {
      // Reached for an entry that, by its own account, is neither a file nor a folder.
      throw EContainerError(prefix + "Type not recognized");
    } else if (unlink(path.c_str()) != 0) {
      throw EContainerError(prefix + SystemErrorText(errno));
    }
  }
  // Runs only after the disk removal succeeded; any throw above leaves the entry in its parent.
  if (parent != nullptr) parent->RemoveChild(&entry);
}

// ---- create ----------------------------------------------------------------

TEntryRef TLocalDiskContainer::CreateChild(const std::string& name, TContainer& container, int kind) {
  const std::string path = Join(container.GetFullName(), name);
  const std::string prefix = "Error creating " + path + ": ";
  // An empty name, ".", ".." or a name containing "/" would not name one new child of container,
  // so each is refused with EINVAL.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    throw EContainerError(prefix + SystemErrorText(EINVAL));
  }
  struct stat st {};
  if ((kind & ekFolder) != 0) {
    // The modes 0777 here and 0666 below are narrowed by the process umask.
    if (mkdir(path.c_str(), 0777) != 0) {
      const int error = errno;
      // A folder that already exists is accepted and returned, so creating it twice is not an
      // error; anything else under that name is.
      if (!(error == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        throw EContainerError(prefix + SystemErrorText(error));
      }
    }
  } else if ((kind & ekFile) != 0) {
    // Never through a link: a dangling one would create its target.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
    } else {
      const int error = errno;
      // O_EXCL never truncates, so an existing regular file keeps its contents and is returned.
      // This stat follows links, but only to decide whether to accept the existing item.
      if (!(error == EEXIST && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))) {
        throw EContainerError(prefix + SystemErrorText(error));
      }
    }
  } else {
    throw EContainerError(prefix + "Type not recognized");
  }
  // Only the file and folder bits of kind are passed on; Refresh then brings the new entry up to
  // date with the disk.
  TEntryRef entry = ChildOfKind(container, name, kind & (ekFile | ekFolder));
  Refresh(*entry);
  return entry;
}

// ---- copy ------------------------------------------------------------------

TEntryRef TLocalDiskContainer::CopyInto(TEntry& entry, TContainer& target) {
  TFileOpState& state = FileOpState();
  const TFileOpChoices settings = FileOpChoices();
  const std::string name = entry.Name();
  // With LogMode 2, messages name the source's full path; otherwise they name only its file name.
  const std::string label = settings.LogMode == 2 ? entry.GetFullName() : name;
  const std::string prefix = "Error copying " + label + ": ";
  if (state.Cancel.load()) throw EContainerError(prefix + "Canceled");
  // Walks from target up through its containers. Meeting entry means a folder would be copied into
  // itself or one of its own descendants, which would never end.
  for (TContainer* above = &target; above != nullptr; above = above->Container()) {
    if (above == &entry) throw EContainerError(prefix + SystemErrorText(EINVAL));  // a folder into itself
  }
  const std::string targetPath = Join(target.GetFullName(), name);
  struct stat st {};
  // lstat makes a link at the target count as existing, even when it dangles.
  bool exists = lstat(targetPath.c_str(), &st) == 0;

  if (exists && entry.IsFile()) {
    // The same file under another name (a hard link, or the entry itself):
    // copying would empty it before reading it.
    struct stat source {};
    // Both stats follow links, so a link at targetPath that points to the source is also caught.
    if (stat(entry.GetFullName().c_str(), &source) == 0 && stat(targetPath.c_str(), &st) == 0 &&
        source.st_dev == st.st_dev && source.st_ino == st.st_ino) {
      throw EContainerError(prefix + SystemErrorText(EINVAL));
    }
  }
  if (exists && entry.IsFile() && !S_ISDIR(st.st_mode) && settings.BackupOnCopy) {
    TEntryRef old = ChildOfKind(target, name, ekFile);
    const TBackupResult answer = BackupEntry(*old, true);
    if (answer == brSkip) throw EContainerError("Error copying " + label);
    if (answer == brCancel) throw EContainerError(prefix + "Canceled");
    // The backup may have moved or removed the old file, so its existence is checked again.
    exists = lstat(targetPath.c_str(), &st) == 0;
  }
  if (exists && entry.IsFile() && !S_ISDIR(st.st_mode)) {
    struct stat followed {};
    // Attributes come from what a link points to, falling back to the link itself when it dangles.
    if (stat(targetPath.c_str(), &followed) == 0) st = followed;
    const int attributes = AttributesOf(st, name);
    const TMsgDlgButtons buttons = mbYes | mbNo | mbCancel | mbYesToAll;
    int answer = mrYes;
    const char* what = nullptr;
    if ((attributes & faSysFile) != 0) {
      what = "system";
      answer = ConfirmForAll(TFileOpState::faSystemFile,
                             targetPath +
                                 " is a system file.  If you change it, your computer or one of its programs may no "
                                 "longer work correctly.  Are you sure you want to overwrite it?",
                             buttons);
    } else if ((attributes & faReadOnly) != 0 && settings.ConfirmReadonly) {
      what = "read-only";
      answer = ConfirmForAll(TFileOpState::faReadOnlyFile,
                             targetPath + " is read-only.  Are you sure you want to overwrite it?", buttons);
    }
    if (answer == mrNo || answer == mrNoToAll) throw SkipError("copying over", what, label);
    if (answer == mrCancel) throw EContainerError(prefix + "Canceled");
    // A read-only target gets owner write permission back so the copy can open it for writing; its
    // other mode bits are kept.
    if ((attributes & faReadOnly) != 0 && chmod(targetPath.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) {
      throw EContainerError(prefix + SystemErrorText(errno));
    }
  }

  if (entry.IsFile()) {
    state.StepItem("Copying", label);
    TContainer* sourceRoot = entry.Container();
    while (sourceRoot != nullptr && sourceRoot->Container() != nullptr) sourceRoot = sourceRoot->Container();
    const bool localSource = sourceRoot != nullptr && (sourceRoot->GetCapabilities() & ccLocalDisk) != 0;
    if (settings.OldCopyMethod || !localSource) {
      try {
        const std::unique_ptr<TStream> source = entry.OpenRead();
        {
          // An existing target is opened and truncated in place, which keeps its inode, owner and
          // permissions; a missing one is created.
          const auto copy = exists ? OpenRegular<TXRFileStream>(targetPath, fmOpenWrite | fmShareDenyWrite)
                                   : std::make_unique<TXRFileStream>(targetPath, fmCreate);
          if (exists && !copy->SetSize(0)) throw EContainerError(SystemErrorText(copy->LastError()));
          try {
            StreamCopy(*source, *copy, entry.GetSize());
          } catch (...) {
            // A failed stream copy leaves no partial target behind.
            unlink(targetPath.c_str());
            throw;
          }
        }
        const std::int64_t time = entry.GetModifiedTime();
        if (time != kNoTime) {
          // The inner scope has already closed the target stream, so the time is set on a closed
          // file. UTIME_OMIT leaves the access time as it is.
          const timespec times[2] = {{0, UTIME_OMIT}, TimespecOfLocalFileTime(time)};
          utimensat(AT_FDCWD, targetPath.c_str(), times, 0);
        }
        struct stat made {};
        if ((entry.GetAttributes() & faReadOnly) != 0 && stat(targetPath.c_str(), &made) == 0) {
          // For a read-only source, every write bit is cleared on the copy.
          chmod(targetPath.c_str(), made.st_mode & 07777 & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH));
        }
      } catch (const EContainerError& error) {
        // Errors from the stream path are rethrown with the copy's prefix in front.
        throw EContainerError(prefix + error.what());
      } catch (const EStreamError& error) {
        throw EContainerError(prefix + error.what());
      }
    } else {
      std::string notValid;
      // A refused non-regular file, a cancel and any other errno each get their own message.
      const int error = NativeCopy(entry.GetFullName(), targetPath, notValid);
      if (!notValid.empty()) throw EContainerError(prefix + NotValidFile(notValid));
      if (error == ECANCELED) throw EContainerError(prefix + "Canceled");
      if (error != 0) throw EContainerError(prefix + SystemErrorText(error));
    }
    TEntryRef copied = ChildOfKind(target, name, ekFile);
    // The entry may be cached from before the copy, so every cached value is dropped and the size
    // is read again at once.
    copied->InvalidateCache(cfSize | cfTime | cfCRC | cfAttributes | cfVersion);
    copied->GetSize();
    return copied;
  }

  if (entry.IsFolder()) {
    struct stat source {};
    // localSource here means the source's full name is a folder on this machine. Only then are its
    // permissions and times taken over at the end.
    const bool localSource = stat(entry.GetFullName().c_str(), &source) == 0 && S_ISDIR(source.st_mode);
    // A copy of a local folder starts private and gets its source's
    // permissions at the end; any other gets the ordinary ones.
    if (!exists && mkdir(targetPath.c_str(), localSource ? 0700 : 0777) != 0) {
      throw EContainerError(prefix + SystemErrorText(errno));
    }
    // A non-folder at the target is accepted only when it is a link to a folder; the children are
    // then copied through that link.
    if (exists && !S_ISDIR(st.st_mode) && stat(targetPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      throw EContainerError(prefix + SystemErrorText(ENOTDIR));
    }
    TContainerRef folder = AsContainer(ChildOfKind(target, name, ekFolder));
    if (TContainerRef from = AsContainer(TEntryRef(&entry))) {
      for (const TEntryRef& child : from->Children()) {
        if (state.Cancel.load()) break;
        try {
          // Each child is copied by the new folder's own CopyInto, so whole subtrees are copied
          // recursively.
          folder->CopyInto(*child, *folder);
        } catch (const EXRException&) {
          // One child that fails does not stop its siblings.
        }
      }
    }
    // The folder gets its source's permissions and time last, after the
    // children changed it.
    if (!exists && localSource) {
      // As in NativeCopy, 01777 drops the set-user and set-group bits. A folder that existed
      // before keeps its own permissions and times.
      chmod(targetPath.c_str(), source.st_mode & 01777);
      const timespec times[2] = {source.st_atim, source.st_mtim};
      utimensat(AT_FDCWD, targetPath.c_str(), times, 0);
    }
    // The children's copies changed the folder's time, so its cached time and attributes are
    // dropped.
    folder->InvalidateCache(cfTime | cfAttributes);
    return TEntryRef(folder.get());
  }
  throw EContainerError(prefix + "Type not recognized");
}

// ---- move ------------------------------------------------------------------

void TLocalDiskContainer::MoveOnDisk(TEntry& entry, TContainer& target) {
  const std::string source = entry.GetFullName();
  const std::string destination = Join(target.GetFullName(), entry.Name());
  const std::string prefix = "Error moving " + source + ": ";
  // RENAME_NOREPLACE makes the rename fail with EEXIST rather than replace whatever is at the
  // destination.
  int result = renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE);
  // File systems or kernels without that flag report EINVAL or ENOSYS; the no-replace check is
  // then done by lstat before a plain rename.
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    struct stat st {};
    if (lstat(destination.c_str(), &st) == 0) throw EContainerError(prefix + SystemErrorText(EEXIST));
    result = rename(source.c_str(), destination.c_str());
  }
  if (result == 0) return;
  // Any error other than a cross-file-system move is final.
  if (errno != EXDEV) throw EContainerError(prefix + SystemErrorText(errno));
  // Another file system: a file is copied with its times and permissions and
  // then removed; a folder is moved child by child by MoveInto.
  if (entry.IsFolder()) throw ECrossStorageMove(prefix + SystemErrorText(EXDEV));
  std::string notValid;
  // The same copy as CopyInto's native path, with the same cancel and full-disk handling.
  const int error = NativeCopy(source, destination, notValid);
  if (!notValid.empty()) throw EContainerError(prefix + NotValidFile(notValid));
  if (error != 0) throw EContainerError(prefix + (error == ECANCELED ? "Canceled" : SystemErrorText(error)));
  // The source is removed only after a complete copy; if this unlink fails, both copies remain.
  if (unlink(source.c_str()) != 0) throw EContainerError(prefix + SystemErrorText(errno));
}

}  // namespace xr
