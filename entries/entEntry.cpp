// What every entry does with its properties, the storage operations a
// container has by default, folders passing operations up to their root, and
// the operations on any entry.

#include "entries/entBase.h"

#include "entries/entFileOps.h"

namespace xr {

// ---- properties ------------------------------------------------------------

std::string TEntry::Name() const {
  std::lock_guard lock(propLock_);
  return name_;
}

// With several flags passed, this is true when any one of them is cached, not all.
bool TEntry::IsCached(int flag) const {
  std::lock_guard lock(propLock_);
  return (cached_ & flag) != 0;
}

// Clears the given cache bits so the next getter asks the container again; the stored values
// themselves stay as they were.
void TEntry::InvalidateCache(int flags) {
  std::lock_guard lock(propLock_);
  // A container's size is the running total of what is known below it; it
  // never comes from the storage, so it stays valid.
  if (IsContainer()) flags &= ~cfSize;
  cached_ &= ~flags;
}

// Only the immediate container's ccReadOnlyArchive bit is consulted; with no container nothing is
// refused here.
void TEntry::CheckWritable() {
  if (TContainer* container = Container()) {
    if ((container->GetCapabilities() & ccReadOnlyArchive) != 0) {
      throw EContainerError("Modifying read-only archives is not supported");
    }
  }
}

// Without a container the new name is simply stored; otherwise the container renames the child in
// its storage, then the parent, looked up again, records the name through SetChildName.
void TEntry::Rename(const std::string& newName) {
  CheckWritable();
  TContainer* container = Container();
  if (container == nullptr) {
    std::lock_guard lock(propLock_);
    name_ = newName;
    return;
  }
  container->RenameChild(*this, newName);
  if (TContainer* parent = Container()) parent->SetChildName(*this, newName);
}

std::string TEntry::GetFolderPath() {
  TContainer* container = Container();
  return container != nullptr ? container->GetFolderPathOf(*this) : std::string();
}

// Without a container the full and display names fall back to the bare name, while the folder path
// above is empty.
std::string TEntry::GetFullName() {
  TContainer* container = Container();
  return container != nullptr ? container->GetFullNameOf(*this) : Name();
}

std::string TEntry::GetDisplayName() {
  TContainer* container = Container();
  return container != nullptr ? container->GetDisplayNameOf(*this) : Name();
}

// The cache is read under the lock, but the container is asked with the lock released, so a slow
// storage query does not block other property reads; no container gives 0.
int TEntry::GetAttributes() {
  {
    std::lock_guard lock(propLock_);
    if ((cached_ & cfAttributes) != 0) return attributes_;
  }
  TContainer* container = Container();
  const int attributes = container != nullptr ? container->GetAttributesOf(*this) : 0;
  std::lock_guard lock(propLock_);
  attributes_ = attributes;
  cached_ |= cfAttributes;
  return attributes;
}

void TEntry::SetAttributes(int attributes) {
  CheckWritable();
  // An unchanged value costs no storage call; the comparison may itself fetch and cache the
  // current attributes.
  if (GetAttributes() == attributes) return;
  TContainer* container = Container();
  if (container == nullptr) return;
  container->SetAttributesOf(*this, attributes);
  // The storage may keep only some of the bits; ask again when next needed.
  InvalidateCache(cfAttributes);
}

// The cache holds the storage's own time and the container's offset is added only on the way out:
// stored 1000 with offset 3600 returns 4600, while kNoTime passes through.
std::int64_t TEntry::GetModifiedTime() {
  TContainer* container = Container();
  if (container == nullptr) return kNoTime;
  std::int64_t time = kNoTime;
  bool cached = false;
  {
    std::lock_guard lock(propLock_);
    cached = (cached_ & cfTime) != 0;
    time = modifiedTime_;
  }
  if (!cached) {
    time = container->GetTimeOf(*this);
    std::lock_guard lock(propLock_);
    modifiedTime_ = time;
    cached_ |= cfTime;
  }
  return time != kNoTime ? time + container->GetTimeOffset() : kNoTime;
}

void TEntry::SetModifiedTime(std::int64_t time) {
  CheckWritable();
  TContainer* container = Container();
  if (container == nullptr) return;
  // The offset is undone so the value compares and stores in storage terms: setting 4600 with
  // offset 3600 writes 1000, which GetModifiedTime reads back as 4600.
  time -= container->GetTimeOffset();
  {
    std::lock_guard lock(propLock_);
    if ((cached_ & cfTime) != 0 && modifiedTime_ == time) return;
  }
  container->SetTimeOf(*this, time);
  std::lock_guard lock(propLock_);
  modifiedTime_ = time;
  cached_ |= cfTime;
}

// Replaces the cached size and moves the folder totals above by the difference, counting negative
// (unknown) sizes as 0: old -1, new 500 gives +500; old 500, new -1 gives -500.
void TEntry::StoreSize(std::int64_t size) {
  std::int64_t old = 0;
  {
    std::lock_guard lock(propLock_);
    old = size_;
    size_ = size;
    cached_ |= cfSize;
  }
  const std::int64_t delta = std::max<std::int64_t>(size, 0) - std::max<std::int64_t>(old, 0);
  if (delta != 0) PropagateSize(delta);
}

// Walks up the containers and stops at the first one that is itself a file, so totals go no
// further than it; an ancestor's negative total is taken as 0 before the delta is added.
void TEntry::PropagateSize(std::int64_t delta) {
  for (TContainer* container = Container(); container != nullptr && !container->IsFile();
       container = container->Container()) {
    std::lock_guard lock(container->propLock_);
    container->size_ = std::max<std::int64_t>(container->size_, 0) + delta;
  }
}

// A storage failure is cached as -1 like any other answer, so it is not retried until the size bit
// is cleared; only EContainerError becomes -1, other exceptions pass to the caller.
std::int64_t TEntry::GetSize() {
  {
    std::lock_guard lock(propLock_);
    if ((cached_ & cfSize) != 0) return size_;
  }
  TContainer* container = Container();
  if (container == nullptr) return -1;
  std::int64_t size = -1;
  try {
    size = container->GetSizeOf(*this);
  } catch (const EContainerError&) {
    size = -1;
  }
  StoreSize(size);
  return size;
}

// Unlike GetSize, any std::exception raised while checksumming becomes -1.
std::int64_t TEntry::GetCRC() {
  {
    std::lock_guard lock(propLock_);
    if ((cached_ & cfCRC) != 0) return crc_;
  }
  TContainer* container = Container();
  if (container == nullptr) return -1;
  std::int64_t crc = -1;
  try {
    crc = container->GetCRCOf(*this);
  } catch (const std::exception&) {
    crc = -1;
  }
  // A checksum cut short by the stop or cancel flag is not the file's: only a
  // complete one is kept.
  if (crc != -1) {
    std::lock_guard lock(propLock_);
    crc_ = crc;
    cached_ |= cfCRC;
  }
  return crc;
}

std::unique_ptr<TStream> TEntry::OpenRead() {
  TContainer* container = Container();
  if (container == nullptr) throw EContainerError("Stream not supported in this container.");
  return container->OpenStream(*this, false);
}

// Differs from OpenRead only in the read-only check and the flag passed to OpenStream.
std::unique_ptr<TStream> TEntry::OpenWrite() {
  CheckWritable();
  TContainer* container = Container();
  if (container == nullptr) throw EContainerError("Stream not supported in this container.");
  return container->OpenStream(*this, true);
}

// A failure and a missing container both yield an empty version, which is cached like a real one.
std::string TEntry::GetVersion() {
  {
    std::lock_guard lock(propLock_);
    if ((cached_ & cfVersion) != 0) return version_;
  }
  TContainer* container = Container();
  std::string version;
  if (container != nullptr) {
    try {
      version = container->GetVersionOf(*this);
    } catch (const EContainerError&) {
      version.clear();
    }
  }
  std::lock_guard lock(propLock_);
  version_ = version;
  cached_ |= cfVersion;
  return version;
}

// Seeds the cache directly without telling the storage; size goes through StoreSize so folder
// totals above stay in step, and any other property number is refused.
void TEntry::SetCachedProperty(int which, std::int64_t value) {
  switch (which) {
    case epAttributes: {
      std::lock_guard lock(propLock_);
      attributes_ = static_cast<int>(value);
      cached_ |= cfAttributes;
      return;
    }
    case epTime: {
      std::lock_guard lock(propLock_);
      modifiedTime_ = value;
      cached_ |= cfTime;
      return;
    }
    case epSize: StoreSize(value); return;
    case epCRC: {
      std::lock_guard lock(propLock_);
      crc_ = value;
      cached_ |= cfCRC;
      return;
    }
    default: throw EContainerError("Setting specified property is not allowed");
  }
}

// The name has no cache bit: with a container it goes through SetChildName, otherwise it is
// written straight into name_.
void TEntry::SetCachedProperty(int which, const std::string& value) {
  switch (which) {
    case epName:
      if (TContainer* container = Container()) {
        container->SetChildName(*this, value);
      } else {
        std::lock_guard lock(propLock_);
        name_ = value;
      }
      return;
    case epVersion: {
      std::lock_guard lock(propLock_);
      version_ = value;
      cached_ |= cfVersion;
      return;
    }
    default: throw EContainerError("Setting specified property is not allowed");
  }
}

// ---- container defaults ----------------------------------------------------

std::unique_ptr<TStream> TContainer::OpenRead() {
  // Only a container that is itself a file has a stream; other containers refuse before any parent
  // is asked.
  if (!IsFile()) throw EContainerError("Stream not supported in this container.");
  return TEntry::OpenRead();
}

std::unique_ptr<TStream> TContainer::OpenWrite() {
  if (!IsFile()) throw EContainerError("Stream not supported in this container.");
  return TEntry::OpenWrite();
}

// Joins folder path and name as they are, adding no separator, so any separator must come from
// GetFolderPathOf.
std::string TContainer::GetFullNameOf(TEntry& entry) { return GetFolderPathOf(entry) + entry.Name(); }

// The owner is the entry's direct container, or the entry itself when it has none.
TEntry* TContainer::GetOwnerOf(TEntry& entry) {
  TContainer* container = entry.Container();
  return container != nullptr ? static_cast<TEntry*>(container) : &entry;
}

// Reads the whole file through its own OpenRead to compute the checksum, so the cost grows with
// the file's size; non-files give -1.
std::int64_t TContainer::GetCRCOf(TEntry& entry) {
  if (!entry.IsFile()) return -1;
  const std::unique_ptr<TStream> stream = entry.OpenRead();
  return StreamCRC(*stream);
}

std::string TContainer::GetVersionOf(TEntry&) { return {}; }

void TContainer::Refresh(TEntry&) {}

void TContainer::ChildDestroyed(TEntry&) {}

std::string TContainer::GetRootPattern() { return {}; }

int TContainer::GetCapabilities() { return capabilities_.load(); }

void TContainer::SetCapabilities(int capabilities) { capabilities_.store(capabilities); }

// -1 means no offset of its own: the value comes from the nearest ancestor that sets one, else 0;
// a root with 3600 and a folder left at -1 gives 3600 for the folder.
std::int64_t TContainer::GetTimeOffset() {
  const std::int64_t offset = timeOffset_.load();
  if (offset != -1) return offset;
  TContainer* container = Container();
  return container != nullptr ? container->GetTimeOffset() : 0;
}

void TContainer::SetTimeOffset(std::int64_t offset) { timeOffset_.store(offset); }

// ---- folders ---------------------------------------------------------------

TDirectoryContainer::TDirectoryContainer(std::string name, int kind, TContainer* container)
    : TContainer(std::move(name), kind, container) {}

// Folders keep no storage of their own; each operation below is passed to the parent, and through
// nested folders further up, throwing when the chain of parents ends.
TContainer& TDirectoryContainer::Up() const {
  TContainer* container = Container();
  if (container == nullptr) throw EContainerError("Cannot perform operation without target");
  return *container;
}

std::unique_ptr<TStream> TDirectoryContainer::OpenStream(TEntry& entry, bool forWrite) {
  return Up().OpenStream(entry, forWrite);
}
void TDirectoryContainer::RenameChild(TEntry& entry, const std::string& newName) { Up().RenameChild(entry, newName); }
std::string TDirectoryContainer::GetFolderPathOf(TEntry& entry) { return Up().GetFolderPathOf(entry); }
std::string TDirectoryContainer::GetFullNameOf(TEntry& entry) { return Up().GetFullNameOf(entry); }
std::string TDirectoryContainer::GetDisplayNameOf(TEntry& entry) { return Up().GetDisplayNameOf(entry); }
TEntry* TDirectoryContainer::GetOwnerOf(TEntry& entry) { return Up().GetOwnerOf(entry); }
int TDirectoryContainer::GetAttributesOf(TEntry& entry) { return Up().GetAttributesOf(entry); }
void TDirectoryContainer::SetAttributesOf(TEntry& entry, int attributes) { Up().SetAttributesOf(entry, attributes); }
std::int64_t TDirectoryContainer::GetTimeOf(TEntry& entry) { return Up().GetTimeOf(entry); }
void TDirectoryContainer::SetTimeOf(TEntry& entry, std::int64_t time) { Up().SetTimeOf(entry, time); }
std::int64_t TDirectoryContainer::GetSizeOf(TEntry& entry) { return Up().GetSizeOf(entry); }
std::int64_t TDirectoryContainer::GetCRCOf(TEntry& entry) { return Up().GetCRCOf(entry); }
std::string TDirectoryContainer::GetVersionOf(TEntry& entry) { return Up().GetVersionOf(entry); }
void TDirectoryContainer::Refresh(TEntry& entry) { Up().Refresh(entry); }
void TDirectoryContainer::ListChildren(const std::string& path, TContainer& container, bool refresh) {
  Up().ListChildren(path, container, refresh);
}
// Unlike the other passes upward, a destroyed child with no parent above is ignored rather than an
// error.
void TDirectoryContainer::ChildDestroyed(TEntry& entry) {
  if (TContainer* container = Container()) container->ChildDestroyed(entry);
}
void TDirectoryContainer::DeleteChild(TEntry& entry) { Up().DeleteChild(entry); }
TEntryRef TDirectoryContainer::CopyInto(TEntry& entry, TContainer& target) { return Up().CopyInto(entry, target); }
TEntryRef TDirectoryContainer::MoveInto(TEntry& entry, TContainer& target) { return Up().MoveInto(entry, target); }
void TDirectoryContainer::MoveOnDisk(TEntry& entry, TContainer& target) { Up().MoveOnDisk(entry, target); }
void TDirectoryContainer::CopyToStream(TEntry& entry, TStream& stream) { Up().CopyToStream(entry, stream); }
TEntryRef TDirectoryContainer::CreateChild(const std::string& name, TContainer& container, int kind) {
  return Up().CreateChild(name, container, kind);
}
// A folder reports its parent's capabilities, so a folder inside a read-only archive is read-only
// too; only a folder with no parent uses its own.
int TDirectoryContainer::GetCapabilities() {
  TContainer* container = Container();
  return container != nullptr ? container->GetCapabilities() : TContainer::GetCapabilities();
}

// ---- operations on any entry -----------------------------------------------

void Delete(TEntry& entry) {
  TContainer* container = entry.Container();
  if (container == nullptr) throw EContainerError("Cannot perform operation without target");
  if ((container->GetCapabilities() & ccReadOnlyArchive) != 0) {
    throw EContainerError("Modifying read-only archives is not supported");
  }
  container->DeleteChild(entry);
}

// Here the check is on the target, which is passed both as receiver and as destination of
// CopyInto.
void CopyTo(TEntry& entry, TContainer& target) {
  if ((target.GetCapabilities() & ccReadOnlyArchive) != 0) {
    throw EContainerError("Modifying read-only archives is not supported");
  }
  target.CopyInto(entry, target);
}

// The move goes straight to the target's MoveInto, with no read-only check at this level.
TEntryRef MoveTo(TEntry& entry, TContainer& target) { return target.MoveInto(entry, target); }

}  // namespace xr
