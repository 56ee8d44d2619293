// Moving entries between folders, for every storage: on the storage itself
// where it can, else by copying and deleting.

#include "entries/entBase.h"

#include "entries/entBackup.h"
#include "entries/entFactory.h"
#include "entries/entFileOps.h"

namespace xr {
namespace {

TContainer* RootOf(TEntry& entry) {
  TContainer* root = entry.IsContainer() ? static_cast<TContainer*>(&entry) : entry.Container();
  while (root != nullptr && root->Container() != nullptr) root = root->Container();
  return root;
}

// Both on one storage root, or on two local disk roots (which the system
// moves between by itself).
bool SameStorage(TEntry& entry, TContainer& target) {
  TContainer* from = RootOf(entry);
  TContainer* to = RootOf(target);
  if (from == nullptr || to == nullptr) return false;
  return from == to || ((from->GetCapabilities() & ccLocalDisk) != 0 && (to->GetCapabilities() & ccLocalDisk) != 0);
}

// After a move on the storage: an entry in target with what was known of the
// old one, and the old one out of its folder. The sizes leave one chain of
// folders and join the other.
TEntryRef Rebind(TEntry& entry, TContainer& target) {
  const std::string name = entry.Name();
  TEntryRef moved = EntryFactory().CreateEntry(name, &target, entry.Kind());
  if (!moved) throw EContainerError("Unable to create entry " + name);
  if (entry.IsCached(cfAttributes)) moved->SetCachedProperty(epAttributes, entry.GetAttributes());
  if (entry.IsCached(cfTime)) moved->SetCachedProperty(epTime, entry.GetModifiedTime() - target.GetTimeOffset());
  if (entry.IsCached(cfCRC)) moved->SetCachedProperty(epCRC, entry.GetCRC());
  if (entry.IsCached(cfVersion)) moved->SetCachedProperty(epVersion, entry.GetVersion());
  const bool sized = entry.IsCached(cfSize);
  const std::int64_t size = entry.GetSize();
  target.AddChild(moved.get());
  if (sized && !moved->IsContainer()) moved->SetCachedProperty(epSize, size);
  if (TContainer* parent = entry.Container()) parent->RemoveChild(&entry);
  return moved;
}

}  // namespace

TEntryRef TContainer::MoveInto(TEntry& entry, TContainer& target) {
  TFileOpState& state = FileOpState();
  const TFileOpChoices settings = FileOpChoices();
  if (entry.Container() == &target) return TEntryRef(&entry);
  const std::string name = entry.Name();
  const std::string label = entry.GetFullName();
  const std::string prefix = "Error moving " + label + ": ";
  if (state.Cancel.load()) throw EContainerError(prefix + "Canceled");

  TEntryRef existing;
  if (const int at = target.IndexOfName(name); at >= 0) existing = target.Child(at);
  if (existing && entry.IsFolder() && existing->IsFolder() && settings.ConfirmMoveOverExisting) {
    const int answer = ConfirmForAll(TFileOpState::faFolderInTheWay,
                                     "This folder already contains a folder named '" + name +
                                         "'.\n\nIf the files in the existing folder have the same name as files in "
                                         "the folder you are moving, they will be replaced.  Do you still want to "
                                         "move the folder?",
                                     mbYes | mbNo | mbCancel | mbYesToAll);
    if (answer == mrCancel) throw EContainerError(prefix + "Canceled");
    if (answer == mrNo || answer == mrNoToAll) throw EContainerError(prefix + "File already exists in target");
  }

  if (entry.IsFile()) {
    state.StepItem("Moving", label);
    if (existing && existing->IsFile()) {
      if (settings.BackupOnCopy) {
        const TBackupResult answer = BackupEntry(*existing, true);
        if (answer == brSkip) throw EContainerError("Error moving " + label);
        if (answer == brCancel) throw EContainerError(prefix + "Canceled");
      }
      // The backup may have renamed it out of the way already.
      if (existing->Container() == &target && existing->Name() == name) Delete(*existing);
    }
    if (SameStorage(entry, target)) {
      entry.Container()->MoveOnDisk(entry, target);
      return Rebind(entry, target);
    }
    TEntryRef copied = target.CopyInto(entry, target);
    // Its contents live on in the target: nothing for the trash.
    const TNoRecycleScope noRecycle;
    Delete(entry);
    return copied;
  }

  if (entry.IsFolder()) {
    if (!existing && SameStorage(entry, target)) {
      try {
        entry.Container()->MoveOnDisk(entry, target);
        return Rebind(entry, target);
      } catch (const ECrossStorageMove&) {
        // Another file system: child by child below.
      }
    }
    TContainerRef folder;
    if (existing) {
      if (!existing->IsFolder()) throw EContainerError(prefix + "Target is not a folder");
      folder = AsContainer(existing);
    } else {
      try {
        folder = AsContainer(target.CreateChild(name, target, ekFolder));
      } catch (const EXRException&) {
        folder = TContainerRef();
      }
    }
    if (!folder) throw EContainerError(prefix + "Could not create target location");
    bool allMoved = true;
    if (TContainerRef source = AsContainer(TEntryRef(&entry))) {
      for (const TEntryRef& child : source->Children()) {
        if (state.Cancel.load()) {
          allMoved = false;
          break;
        }
        try {
          folder->MoveInto(*child, *folder);
        } catch (const EXRException&) {
          allMoved = false;  // the rest still moves; the source folder stays
        }
      }
    }
    if (allMoved) {
      const TNoRecycleScope noRecycle;  // an empty folder left behind
      Delete(entry);
    }
    return TEntryRef(folder.get());
  }
  throw EContainerError(prefix + "Source is not a file or directory");
}

}  // namespace xr
