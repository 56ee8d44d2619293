/*
 * Maps the local POSIX file system onto entries. TLocalDiskClass is the entry class for absolute
 * paths: it makes the '/' root and turns the existing part of a path into a chain of folder and
 * file children under it. TLocalDiskContainer answers property questions straight from stat, opens
 * file streams, lists folders into children and renames. Listing and Refresh share StoreStatus and
 * DropStaleChecksum, so a child's attributes, time, size and checksum are cached the same way
 * whichever route filled them.
 */
#include "entries/entLocalDiskContainer.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <vector>

#include "entries/entFactory.h"
#include "entries/entFileOps.h"
#include "entries/entLocalDiskShared.h"
#include "entries/entTime.h"
#include "settings/xrStartup.h"

namespace xr {

using localdisk::ChildOfKind;
using localdisk::Join;
using localdisk::NotValidFile;
using localdisk::OpenRegular;

namespace {

bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix) {
  // An empty suffix matches nothing, so when no history suffix is set no child is kept.
  return !suffix.empty() && text.size() >= suffix.size() &&
         SameTextIgnoringCase(std::string_view(text).substr(text.size() - suffix.size()), suffix);
}

void StoreStatus(TEntry& entry, const struct stat& st, const std::string& name) {
  entry.SetCachedProperty(epAttributes, AttributesOf(st, name));
  entry.SetCachedProperty(epTime, LocalFileTimeOf(st.st_mtim));
  // A folder's size is the total of what is known below it.
  if (!S_ISDIR(st.st_mode)) entry.SetCachedProperty(epSize, static_cast<std::int64_t>(st.st_size));
}

// A checksum is kept only while the size and time it was taken with are
// known to be unchanged.
void DropStaleChecksum(TEntry& entry, const struct stat& st) {
  if (!entry.IsFile() || !entry.IsCached(cfCRC)) return;
  TContainer* container = entry.Container();
  // The file's time is shifted by the container's time offset before it is compared with the
  // cached time.
  const std::int64_t time = LocalFileTimeOf(st.st_mtim) + (container != nullptr ? container->GetTimeOffset() : 0);
  const bool same = entry.IsCached(cfSize) && entry.IsCached(cfTime) && entry.GetSize() == st.st_size &&
                    entry.GetModifiedTime() == time;
  // A missing or differing size or time drops the checksum, e.g. for a file rewritten at the same
  // size but with a later time.
  if (!same) entry.InvalidateCache(cfCRC);
}

// Status of path, following links; a dangling link is reported as itself.
bool StatusOf(const std::string& path, struct stat& st) {
  // stat describes a link's target; when the target is gone stat fails and lstat describes the
  // link itself.
  return stat(path.c_str(), &st) == 0 || lstat(path.c_str(), &st) == 0;
}

class TLocalDiskClass : public TEntryClass {
 public:
  const char* ClassName() const override { return "TLocalDiskContainer"; }

  bool Accepts(const std::string& name, TContainer* container, int) const override {
    return container == nullptr && !name.empty() && name[0] == '/';
  }

  TEntryRef Create(const std::string& name, int kind, TContainer* container) const override {
    return TEntryRef(new TLocalDiskContainer(name, kind, container));
  }

  std::string GetRootName(const std::string& path) const override {
    return !path.empty() && path[0] == '/' ? "/" : std::string();
  }

  TEntryRef ResolveRoot(std::string& path, TContainerRef& root) const override {
    // An existing root is first climbed to the top of its tree; when there is none, a new root
    // folder for '/' is made.
    if (root) {
      while (root->Container() != nullptr) root = TContainerRef(root->Container());
    } else {
      root = AsContainer(Create("/", ekRoot | ekFolder, nullptr));
    }
    const std::string full = NormalizePath(path);
    // The deepest part of the path that exists.
    std::string existing = full;
    struct stat st {};
    // Components that do not exist are stripped from the end; st is left holding the status of the
    // deepest existing path, which decides below whether its last component is a file or a folder.
    while (existing != "/" && stat(existing.c_str(), &st) != 0) {
      const std::size_t slash = existing.rfind('/');
      existing = slash == 0 ? "/" : existing.substr(0, slash);
    }
    // path comes back holding only the missing remainder: for '/a/b/c' with '/a' existing it
    // becomes 'b/c', with only '/' existing 'a/b/c', and empty when all of it exists.
    path = existing.size() < full.size() ? full.substr(existing == "/" ? 1 : existing.size() + 1) : std::string();

    const std::string& suffix = StartupOptions().HistorySuffix;
    TEntryRef current(root.get());
    std::size_t at = 1;
    // Walks the existing components from the root, getting a child for each; every component but
    // the last is taken as a folder.
    while (at < existing.size()) {
      const std::size_t slash = existing.find('/', at);
      const std::string name = existing.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
      const bool last = slash == std::string::npos;
      at = last ? existing.size() : slash + 1;
      const bool folder = !last || S_ISDIR(st.st_mode);
      TContainerRef parent = AsContainer(current);
      // Whether the child was loaded before is noted first, so only children added by this walk
      // are marked to be kept.
      const bool known = parent->FindLoadedChild(name) >= 0;
      current = ChildOfKind(*parent, name, folder ? ekFolder : ekFile);
      // Version-extended names of ClearCase never show in a listing; keep
      // them when the folder is listed again.
      if (!known && EndsWithIgnoringCase(name, suffix)) {
        // The keep flag is changed under the parent's child lock, the same lock ListChildren reads
        // it under.
        TContainer::TChildLock lock(*parent);
        current->SetKeep(true);
      }
    }
    // The entry of the deepest existing path, with path now holding what lies below it.
    return current;
  }
};

}  // namespace

// ---- helpers ---------------------------------------------------------------

int AttributesOf(const struct stat& status, const std::string& name) {
  int attributes = 0;
  // Read-only means only that the owner's write bit is clear; the group and other bits are not
  // looked at.
  if ((status.st_mode & S_IWUSR) == 0) attributes |= faReadOnly;
  if (!name.empty() && name[0] == '.') attributes |= faHidden;
  if (S_ISDIR(status.st_mode)) attributes |= faDirectory;
  return attributes;
}

std::string NormalizePath(const std::string& path) {
  std::string full = path;
  // A relative path is put under the current folder before it is split.
  if (full.empty() || full[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) full = std::string(cwd) + "/" + path;
  }
  std::vector<std::string> parts;
  std::size_t at = 0;
  // Splitting on every '/' gives empty parts for doubled or trailing slashes, which are dropped
  // like '.'; '..' drops the part before it and is ignored at the top, e.g. '/a/./b/../c//' gives
  // '/a/c' and '/../x' gives '/x'.
  while (at <= full.size()) {
    std::size_t slash = full.find('/', at);
    if (slash == std::string::npos) slash = full.size();
    const std::string part = full.substr(at, slash - at);
    at = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  return result.empty() ? "/" : result;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::int64_t GetModifiedTimeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? LocalFileTimeOf(st.st_mtim) : kNoTime;
}

// ---- the root --------------------------------------------------------------

const TEntryClass& TLocalDiskContainer::Class() {
  static const TLocalDiskClass kClass;
  return kClass;
}

TLocalDiskContainer::TLocalDiskContainer(std::string name, int kind, TContainer* container)
    : TContainer(name.empty() || name.back() != '/' ? name + "/" : name, kind, container) {
  struct stat st {};
  const std::string folder = Name();
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw EContainerError(folder + " does not exist");
}

int TLocalDiskContainer::GetCapabilities() {
  // The base's recycle bit is cleared and set again only by the Recycle choice, which is read anew
  // on each call.
  int capabilities = (TContainer::GetCapabilities() | ccLocalDisk) & ~ccRecycle;
  if (FileOpChoices().Recycle) capabilities |= ccRecycle;
  return capabilities;
}

std::string TLocalDiskContainer::GetRootPattern() { return "^(/)(.*)"; }

std::string TLocalDiskContainer::GetFolderPathOf(TEntry& entry) {
  TContainer* container = entry.Container();
  if (container == nullptr) return {};
  const std::string folder = container->GetFullName();
  // Folder paths always end in '/'; a root's name already does, so the slash is not doubled.
  return folder.back() == '/' ? folder : folder + "/";
}

std::string TLocalDiskContainer::GetDisplayNameOf(TEntry& entry) { return GetFullNameOf(entry); }

// ---- properties ------------------------------------------------------------

int TLocalDiskContainer::GetAttributesOf(TEntry& entry) {
  struct stat st {};
  return StatusOf(entry.GetFullName(), st) ? AttributesOf(st, entry.Name()) : 0;
}

void TLocalDiskContainer::SetAttributesOf(TEntry& entry, int attributes) {
  const std::string path = entry.GetFullName();
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    throw EContainerError("Error setting attributes of " + path + ": " + SystemErrorText(errno));
  }
  // Only the permission bits are compared and changed; setting read-only clears the write bits of
  // owner, group and other, while clearing it adds back only the owner's.
  mode_t mode = st.st_mode & 07777;
  if ((attributes & faReadOnly) != 0) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else if ((st.st_mode & S_IWUSR) == 0) {
    mode |= S_IWUSR;
  }
  // chmod runs only when the mode actually changes, so a file already in the wanted state is not
  // touched.
  if (mode != (st.st_mode & 07777) && chmod(path.c_str(), mode) != 0) {
    throw EContainerError("Error setting attributes of " + path + ": " + SystemErrorText(errno));
  }
}

std::int64_t TLocalDiskContainer::GetTimeOf(TEntry& entry) {
  struct stat st {};
  return StatusOf(entry.GetFullName(), st) ? LocalFileTimeOf(st.st_mtim) : kNoTime;
}

void TLocalDiskContainer::SetTimeOf(TEntry& entry, std::int64_t time) {
  const std::string path = entry.GetFullName();
  timespec times[2];
  // UTIME_OMIT leaves the access time alone; only the modification time is set, following links.
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = TimespecOfLocalFileTime(time);
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    throw EXRException("Unable to set last modified time on " + path + ": " + SystemErrorText(errno));
  }
}

std::int64_t TLocalDiskContainer::GetSizeOf(TEntry& entry) {
  struct stat st {};
  if (!StatusOf(entry.GetFullName(), st)) return -1;
  return S_ISDIR(st.st_mode) ? 0 : static_cast<std::int64_t>(st.st_size);
}

std::int64_t TLocalDiskContainer::GetCRCOf(TEntry& entry) {
  // Folders have no checksum; StreamCRC also answers -1 when the operation is stopped or canceled
  // partway through the file.
  if (!entry.IsFile()) return -1;
  const auto stream = OpenRegular<TXRFileStream>(entry.GetFullName(), fmOpenRead | fmShareDenyNone | fmSequentialScan);
  return StreamCRC(*stream);
}

void TLocalDiskContainer::Refresh(TEntry& entry) {
  struct stat st {};
  // A vanished entry keeps its place, but its properties are cleared: no attributes, no time, size
  // -1 for a non-container.
  if (!StatusOf(entry.GetFullName(), st)) {
    entry.SetCachedProperty(epAttributes, 0);
    entry.SetCachedProperty(epTime, kNoTime);
    if (!entry.IsContainer()) entry.SetCachedProperty(epSize, -1);
    entry.InvalidateCache(cfCRC);
    return;
  }
  // The checksum check must come before StoreStatus, which overwrites the cached size and time it
  // compares against.
  DropStaleChecksum(entry, st);
  StoreStatus(entry, st, entry.Name());
}

// ---- streams ---------------------------------------------------------------

TLocalDiskStream::TLocalDiskStream(TEntry& entry, const std::string& fileName, std::uint16_t mode)
    : TXRFileStream(fileName, mode), entry_(&entry) {}

// Writing through the stream changes the file, so its cached time, size, checksum and version are
// dropped when the stream is destroyed.
TLocalDiskStream::~TLocalDiskStream() { entry_->InvalidateCache(cfTime | cfSize | cfCRC | cfVersion); }

std::unique_ptr<TStream> TLocalDiskContainer::OpenStream(TEntry& entry, bool forWrite) {
  const std::string path = entry.GetFullName();
  if (!forWrite) return OpenRegular<TXRFileStream>(path, fmOpenRead | fmShareDenyNone);
  auto stream = OpenRegular<TLocalDiskStream>(path, fmOpenWrite | fmShareDenyWrite, entry);
  // A stream opened for writing empties the file first; if that fails, the errno is reported in
  // EFOpenError.
  if (!stream->SetSize(0)) {
    throw EFOpenError("Cannot open file \"" + path + "\". " + SystemErrorText(stream->LastError()),
                      stream->LastError());
  }
  return stream;
}

void TLocalDiskContainer::CopyToStream(TEntry& entry, TStream& stream) {
  const std::string path = entry.GetFullName();
  const auto source = OpenRegular<TXRFileStream>(path, fmOpenRead | fmShareDenyNone | fmSequentialScan);
  try {
    StreamCopy(*source, stream);
  } catch (const EContainerError& error) {
    throw EContainerError("Error copying " + path + ": " + error.what());
  }
}

// ---- listing ---------------------------------------------------------------

void TLocalDiskContainer::ListChildren(const std::string& path, TContainer& container, bool refresh) {
  // A folder always lists "." and "..", so a folder that cannot be opened is
  // never merely empty: one that vanished or became a file is an error like
  // any other, and the children known so far stay as they were.
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.c_str()), closedir);
  if (!dir) throw EContainerError(path + ": " + SystemErrorText(errno));
  std::vector<TEntryRef> old;
  if (refresh) {
    // Before a refresh every known child is marked unseen under the child lock; the pass below
    // marks each one that is still on disk.
    TContainer::TChildLock lock(container);
    old = container.LoadedChildren();
    for (const TEntryRef& child : old) child->SetSeen(false);
  }
  const int fd = dirfd(dir.get());
  for (;;) {
    // Only readdir's own failure counts: a child's status that cannot be
    // read (gone meanwhile, a dangling link) leaves its errno behind too.
    errno = 0;
    const dirent* item = readdir(dir.get());
    if (item == nullptr) break;
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // A failing stat falls back to lstat, so a dangling link is still listed; a name that is gone
    // between readdir and stat is skipped.
    if (fstatat(fd, item->d_name, &st, 0) != 0 && fstatat(fd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;  // gone meanwhile
    }
    const int kind = S_ISDIR(st.st_mode) ? ekFolder : ekFile;
    if (!refresh) {
      // A first listing makes children through the factory; a name that no class accepts is left
      // out.
      TEntryRef entry = EntryFactory().CreateEntry(name, &container, kind);
      if (!entry) continue;
      container.AddChildUnsorted(entry.get());
      StoreStatus(*entry, st, name);
      continue;
    }
    // A refresh goes through ChildOfKind with the kind seen on disk, then checks the checksum
    // before storing the new status.
    TEntryRef entry = ChildOfKind(container, name, kind);
    DropStaleChecksum(*entry, st);
    StoreStatus(*entry, st, name);
    TContainer::TChildLock lock(container);
    entry->SetSeen(true);
  }
  if (const int error = errno; error != 0) throw EContainerError(path + ": " + SystemErrorText(error));
  if (refresh) {
    // Children not seen in this pass and not marked to keep are removed; the decision is read
    // under the child lock, and the removal happens after that lock is released.
    for (const TEntryRef& child : container.LoadedChildren()) {
      bool drop = false;
      {
        TContainer::TChildLock lock(container);
        drop = !child->Seen() && !child->Keep();
      }
      if (drop) container.RemoveChild(child.get());
    }
  }
}

// ---- rename ----------------------------------------------------------------

void TLocalDiskContainer::RenameChild(TEntry& entry, const std::string& newName) {
  const std::string oldPath = entry.GetFullName();
  const std::string prefix = "Error renaming " + oldPath + ": ";
  // Names that are empty, '.' or '..', or that hold '/' or NUL, cannot name a single file in one
  // folder.
  if (newName.empty() || newName == "." || newName == ".." || newName.find('/') != std::string::npos ||
      newName.find('\0') != std::string::npos) {
    throw EContainerError(prefix + "Target filename is invalid");
  }
  const std::string folder = entry.GetFolderPath();
  long maxName = pathconf(folder.c_str(), _PC_NAME_MAX);
  // pathconf gives the name limit of that folder's file system; when it fails or reports no limit,
  // NAME_MAX is used.
  if (maxName <= 0) maxName = NAME_MAX;
  if (static_cast<long>(newName.size()) > maxName) throw EContainerError(prefix + "Target filename too long");
  if (newName == entry.Name()) return;
  const std::string newPath = Join(folder, newName);

  // Only the file itself may already answer to the new name: that is a file
  // system that ignores letter case, and the name differs only in case.
  struct stat source {};
  struct stat existing {};
  bool sameFile = false;
  if (lstat(newPath.c_str(), &existing) == 0) {
    sameFile =
        lstat(oldPath.c_str(), &source) == 0 && source.st_dev == existing.st_dev && source.st_ino == existing.st_ino;
    if (!sameFile) throw EContainerError(prefix + "Target file already exists");
  }
  // For a case-only rename the new name already resolves to the same file, which RENAME_NOREPLACE
  // would refuse, so plain rename is used; otherwise the kernel refuses to replace a file that
  // appeared after the check.
  int result = sameFile ? rename(oldPath.c_str(), newPath.c_str())
                        : renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE);
  if (result != 0 && !sameFile && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the no-replace form; the check above stands in.
    result = rename(oldPath.c_str(), newPath.c_str());
  }
  if (result != 0) {
    if (errno == EEXIST) throw EContainerError(prefix + "Target file already exists");
    throw EContainerError(prefix + SystemErrorText(errno));
  }
  // The entry keeps its place in the tree under the new name, and its cached properties are read
  // again from disk.
  if (TContainer* parent = entry.Container()) parent->SetChildName(entry, newName);
  Refresh(entry);
}

}  // namespace xr
