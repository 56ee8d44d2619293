// Files and folders as entries: reference-counted objects that know their
// name and container, cache what the storage told them, and hand out streams.
//
// Entries form trees. A root container stands for a storage (the local disk,
// entLocalDiskContainer.h); folders are TDirectoryContainer objects below it
// and pass every storage operation up, so that the root alone talks to the
// storage for its whole tree; files are plain TEntry objects.
//
// Lifetime. Every holder keeps a reference (TEntryRef does AddRef/Release).
// A container's child list holds one reference on each child. A child holds
// none on its container; instead a tree is freed as a whole once nothing
// outside holds anything in it: when a release leaves an entry held only by
// its parent's list, the walk goes up through containers that are held only
// by their own parent's list; a top container with no references at all whose
// subtree holds nothing above the lists' own references is freed. The entry
// factory holds its roots, so listed trees stay cached until it clears them.
//
// Threads and locks.
// - Reference counts are atomic. A release that may end a tree (a count
//   dropping to 1 or 0) takes the process-wide tree lock, so two threads never
//   both decide to free one tree, and a freeing thread never frees an entry
//   that another thread is still releasing.
// - A container's child lock (recursive) guards its child list, the list's
//   load state and its children's two marks. Take a reference on a child while
//   holding it (Child() does): a bare pointer from Items() is valid only as
//   long as someone else holds the entry.
// - Each entry's property lock guards its name and cached properties; it is a
//   leaf lock, never held while calling out. A name changes only with both
//   that lock and the container's child lock held.
// - Lock order: a container's child lock before its children's, the tree lock
//   before any child lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/xrExceptions.h"
#include "platform/xrStream.h"

namespace xr {

// Any failure of an entry or container operation, with the program's text and
// the system's message appended where the system failed.
class EContainerError : public EXRException {
 public:
  using EXRException::EXRException;
};

// A file the user chose to skip; callers count it as skipped, not failed.
class EXRSkipError : public EXRException {
 public:
  using EXRException::EXRException;
};

// Raised by MoveOnDisk when the storage cannot move a folder as a whole (it
// lies on another file system); MoveInto then moves its children one by one.
class ECrossStorageMove : public EContainerError {
 public:
  using EContainerError::EContainerError;
};

// Kind bits.
enum : int {
  ekFile = 1,         // has contents
  ekFolder = 2,       // has children
  ekRoot = 4,         // top of a storage
  ekPlaceholder = 16  // stands where there is no file
};

// Attributes, numbered as the program has always stored them.
enum : int {
  faReadOnly = 1,
  faHidden = 2,
  faSysFile = 4,
  faDirectory = 16,
  faArchive = 32,
};

// Which cached properties are valid.
enum : int {
  cfAttributes = 2,
  cfTime = 4,
  cfSize = 8,
  cfCRC = 16,
  cfChildren = 32,
  cfVersion = 64,
};

// Container capabilities.
enum : int {
  ccLocalDisk = 4,
  ccReadOnlyArchive = 8,  // every change is refused
  ccRecycle = 16,         // deleting sends to the trash
  ccReadable = 32,        // the contents of its entries can be read
  ccReserved = 64,
  ccDefault = ccReadable | ccReserved,
};

// What SetCachedProperty may store.
enum TEntryProperty : int {
  epName = 0,
  epAttributes = 1,
  epTime = 2,
  epSize = 3,
  epCRC = 4,
  epVersion = 6,
};

// The program's value for "no time" (a FILETIME of zero).
constexpr std::int64_t kNoTime = 0;

class TEntry;
class TContainer;
class TEntryClass;

// A counted reference to an entry.
template <class T>
class TRef {
 public:
  TRef() = default;
  TRef(T* entry) : p_(entry) {  // NOLINT: taking a reference is the point
    if (p_ != nullptr) p_->AddRef();
  }
  TRef(const TRef& other) : TRef(other.p_) {}
  TRef(TRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U>
  TRef(const TRef<U>& other) : TRef(other.get()) {}  // NOLINT: upcast
  ~TRef() { reset(); }
  TRef& operator=(TRef other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() noexcept {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }

  friend bool operator==(const TRef& a, const TRef& b) { return a.p_ == b.p_; }

 private:
  T* p_ = nullptr;
};

using TEntryRef = TRef<TEntry>;
using TContainerRef = TRef<TContainer>;

// The container side of a reference, or an empty one when the entry is not a
// container.
TContainerRef AsContainer(const TEntryRef& entry);

class TEntry {
 public:
  TEntry(std::string name, int kind, TContainer* container);
  TEntry(const TEntry&) = delete;
  TEntry& operator=(const TEntry&) = delete;

  // The class object the factory uses: a plain entry accepts a file inside a
  // container.
  static const TEntryClass& Class();

  // Throws EContainerError "Maximum reference count exceeded for %s".
  void AddRef();
  // Never throws; may free this entry and its tree (see the top of the file).
  void Release() noexcept;
  int RefCount() const { return refCount_.load(std::memory_order_acquire); }
  // Frees an entry that nobody holds. Throws EContainerError "Deleting %s with
  // a nonzero reference count!" when somebody does.
  void Destroy();

  std::string Name() const;
  TContainer* Container() const { return container_.load(std::memory_order_acquire); }
  int Kind() const { return kind_; }
  bool IsFile() const { return (kind_ & ekFile) != 0; }
  bool IsFolder() const { return (kind_ & ekFolder) != 0; }
  virtual bool IsContainer() const { return false; }

  virtual void Rename(const std::string& newName);
  // The folder holding the entry, ending in "/".
  virtual std::string GetFolderPath();
  virtual std::string GetFullName();
  virtual std::string GetDisplayName();
  // Unavailable attributes read as 0.
  virtual int GetAttributes();
  virtual void SetAttributes(int attributes);
  // A FILETIME (100 ns units since 1601) of local time, with the container's
  // time offset added; kNoTime when there is none.
  virtual std::int64_t GetModifiedTime();
  virtual void SetModifiedTime(std::int64_t time);
  // Bytes; -1 when unknown.
  virtual std::int64_t GetSize();
  // CRC-32 of the contents (0 to 0xFFFFFFFF); -1 when unavailable.
  virtual std::int64_t GetCRC();
  // A new stream at position 0, owned by the caller.
  virtual std::unique_ptr<TStream> OpenRead();
  // A new, emptied stream, owned by the caller.
  virtual std::unique_ptr<TStream> OpenWrite();
  virtual std::string GetVersion();

  // Stores a value the container learned and marks it valid. Other kinds
  // throw EContainerError "Setting specified property is not allowed".
  void SetCachedProperty(int which, std::int64_t value);
  void SetCachedProperty(int which, const std::string& value);
  // Marks cached properties (cf* bits) as no longer valid.
  void InvalidateCache(int flags);
  bool IsCached(int flag) const;

  // Marks used while a container's listing is rebuilt; guarded by the
  // container's child lock.
  bool Seen() const { return seen_; }
  void SetSeen(bool seen) { seen_ = seen; }
  bool Keep() const { return keep_; }
  void SetKeep(bool keep) { keep_ = keep; }

 protected:
  virtual ~TEntry();

  // Adds delta to the size of every container above, up to the first one
  // that is itself a file.
  void PropagateSize(std::int64_t delta);
  // Stores a size and passes the change up; unknown (-1) counts as 0.
  void StoreSize(std::int64_t size);
  // Refuses any change when the container is a read-only archive.
  void CheckWritable();

  mutable std::mutex propLock_;
  std::string name_;
  int cached_ = 0;
  int attributes_ = 0;
  std::int64_t modifiedTime_ = kNoTime;
  std::int64_t size_ = -1;
  std::int64_t crc_ = -1;
  std::string version_;

 private:
  friend class TContainer;
  friend struct TEntryAccess;

  const int kind_;
  std::atomic<TContainer*> container_;
  std::atomic<std::int32_t> refCount_{0};
  bool seen_ = false;
  bool keep_ = false;
};

class TContainer : public TEntry {
 public:
  TContainer(std::string name, int kind, TContainer* container);

  bool IsContainer() const override { return true; }

  // The entry operations on the container itself.
  std::unique_ptr<TStream> OpenRead() override;
  std::unique_ptr<TStream> OpenWrite() override;

  // Storage operations; the root of a tree implements them for every entry
  // below it.
  virtual std::unique_ptr<TStream> OpenStream(TEntry& entry, bool forWrite) = 0;
  virtual void RenameChild(TEntry& entry, const std::string& newName) = 0;
  virtual std::string GetFolderPathOf(TEntry& entry) = 0;
  virtual std::string GetFullNameOf(TEntry& entry);
  virtual std::string GetDisplayNameOf(TEntry& entry) = 0;
  // The entry's container, or the entry itself when it has none.
  virtual TEntry* GetOwnerOf(TEntry& entry);
  virtual int GetAttributesOf(TEntry& entry) = 0;
  virtual void SetAttributesOf(TEntry& entry, int attributes) = 0;
  virtual std::int64_t GetTimeOf(TEntry& entry) = 0;
  virtual void SetTimeOf(TEntry& entry, std::int64_t time) = 0;
  virtual std::int64_t GetSizeOf(TEntry& entry) = 0;
  // For a file, the CRC-32 of its contents read through OpenRead; else -1.
  virtual std::int64_t GetCRCOf(TEntry& entry);
  virtual std::string GetVersionOf(TEntry& entry);
  // Reads the entry's properties from storage again.
  virtual void Refresh(TEntry& entry);
  // Fills (refresh false) or brings up to date (refresh true) the child list
  // of container, whose full name is path.
  virtual void ListChildren(const std::string& path, TContainer& container, bool refresh) = 0;
  virtual void ChildDestroyed(TEntry& entry);
  virtual void DeleteChild(TEntry& entry) = 0;
  // Copies entry into target and returns the new or replaced entry there.
  virtual TEntryRef CopyInto(TEntry& entry, TContainer& target) = 0;
  // Moves entry into target (folder-to-folder moves, with the questions of a
  // long operation); returns the entry in the target, empty when skipped.
  virtual TEntryRef MoveInto(TEntry& entry, TContainer& target);
  // Moves entry's file or folder into target on the storage itself.
  virtual void MoveOnDisk(TEntry& entry, TContainer& target) = 0;
  virtual void CopyToStream(TEntry& entry, TStream& stream) = 0;
  // Creates an empty file (kind ekFile) or a folder (ekFolder) in container
  // and returns its entry.
  virtual TEntryRef CreateChild(const std::string& name, TContainer& container, int kind) = 0;
  // A regular expression recognising the paths this root class serves.
  virtual std::string GetRootPattern();

  // Child list. Items gives no reference; Child takes one under the lock.
  TEntry* Items(int index);
  TEntryRef Child(int index);
  // Loads the children when needed; then their number.
  int Count();
  // A snapshot of the children, each held.
  std::vector<TEntryRef> Children();
  // The same without listing first (for the storage while it lists).
  std::vector<TEntryRef> LoadedChildren();
  virtual int GetCapabilities();
  void SetCapabilities(int capabilities);
  // Added to every time read below this container and subtracted when
  // writing; -1 means the parent's (0 at the top).
  std::int64_t GetTimeOffset();
  void SetTimeOffset(std::int64_t offset);

  // Lists the children when they were not listed yet.
  void EnsureLoaded();
  // Lists the children again: those found are marked seen, those not seen and
  // not marked keep are released. Then recomputes this container's size.
  virtual void Reload();
  // Sets Changed here and on every container above.
  void MarkChanged();
  bool Changed() const { return changed_.load(); }
  bool Loading() const { return loading_; }
  bool NeedsReload() const { return needsReload_; }

  // Index of the child named exactly name (letter case counts: the local
  // file systems here keep "a" and "A" apart); -1 when absent. Loads first.
  int IndexOfName(const std::string& name);
  // Index of the child named name, without loading; -1 when absent.
  int FindLoadedChild(const std::string& name);
  // Inserts in order, or replaces the entry of the same name; takes a
  // reference.
  void AddChild(TEntry* entry);
  // Removes and releases; the entry no longer has a container.
  void RemoveChild(TEntry* entry);
  // Only while the list is first filled (Loading); sorted once at the end.
  void AddChildUnsorted(TEntry* entry);
  // The existing child of that name, or a new one of that kind made by the
  // factory. Throws EContainerError "Unable to create entry %s".
  TEntryRef ChildFor(const std::string& name, int kind);

  // Sets the name of a child (as its storage now spells it) and moves it to
  // its place in the order.
  void SetChildName(TEntry& entry, const std::string& name);

  // Holds the child lock for a scope. Releases made meanwhile on this thread
  // that might free entries wait until no child lock is held.
  class TChildLock {
   public:
    explicit TChildLock(const TContainer& container);
    ~TChildLock();
    TChildLock(const TChildLock&) = delete;
    TChildLock& operator=(const TChildLock&) = delete;

   private:
    std::recursive_mutex& lock_;
  };

 protected:
  ~TContainer() override;

  // The sum of the known sizes of the children; this container's size
  // becomes it and the change is passed up.
  void RecomputeSize();

 private:
  friend class TEntry;
  friend struct TEntryAccess;

  int InsertPosition(const TEntry& entry) const;  // lock held
  int PositionOf(const TEntry* entry) const;      // lock held; -1 when absent
  void SortChildren();                            // lock held

  mutable std::recursive_mutex childLock_;
  std::vector<TEntry*> children_;
  bool listCreated_ = false;
  bool loading_ = false;
  bool needsReload_ = false;
  std::atomic<bool> changed_{false};
  std::atomic<int> capabilities_{ccDefault};
  std::atomic<std::int64_t> timeOffset_{-1};
};

// A folder inside a root. Every storage operation goes to its container, so
// the root alone talks to the storage.
class TDirectoryContainer : public TContainer {
 public:
  TDirectoryContainer(std::string name, int kind, TContainer* container);

  // Accepts a folder inside a container; refuses to be a root with
  // EContainerError "%s not available as a root container".
  static const TEntryClass& Class();

  std::unique_ptr<TStream> OpenStream(TEntry& entry, bool forWrite) override;
  void RenameChild(TEntry& entry, const std::string& newName) override;
  std::string GetFolderPathOf(TEntry& entry) override;
  std::string GetFullNameOf(TEntry& entry) override;
  std::string GetDisplayNameOf(TEntry& entry) override;
  TEntry* GetOwnerOf(TEntry& entry) override;
  int GetAttributesOf(TEntry& entry) override;
  void SetAttributesOf(TEntry& entry, int attributes) override;
  std::int64_t GetTimeOf(TEntry& entry) override;
  void SetTimeOf(TEntry& entry, std::int64_t time) override;
  std::int64_t GetSizeOf(TEntry& entry) override;
  std::int64_t GetCRCOf(TEntry& entry) override;
  std::string GetVersionOf(TEntry& entry) override;
  void Refresh(TEntry& entry) override;
  void ListChildren(const std::string& path, TContainer& container, bool refresh) override;
  void ChildDestroyed(TEntry& entry) override;
  void DeleteChild(TEntry& entry) override;
  TEntryRef CopyInto(TEntry& entry, TContainer& target) override;
  TEntryRef MoveInto(TEntry& entry, TContainer& target) override;
  void MoveOnDisk(TEntry& entry, TContainer& target) override;
  void CopyToStream(TEntry& entry, TStream& stream) override;
  TEntryRef CreateChild(const std::string& name, TContainer& container, int kind) override;
  // The storage's capabilities: those of the root.
  int GetCapabilities() override;

 private:
  TContainer& Up() const;
};

// What the factory knows of an entry class: whether it takes a name, how to
// make one, and for root classes how paths map to roots.
class TEntryClass {
 public:
  virtual ~TEntryClass() = default;

  virtual const char* ClassName() const = 0;
  virtual bool Accepts(const std::string& name, TContainer* container, int kind) const = 0;
  // A new entry with an unknown size.
  virtual TEntryRef Create(const std::string& name, int kind, TContainer* container) const = 0;
  // The part of path that names the root (the whole path by default).
  virtual std::string GetRootName(const std::string& path) const;
  // Finds or creates the root for path (root, when given, is used instead)
  // and the deepest existing entry below it. On return root is the root of
  // the tree and path holds the components that do not exist yet (empty
  // when all exist). By default a root named by the whole path.
  virtual TEntryRef ResolveRoot(std::string& path, TContainerRef& root) const;
};

// Operations on an entry wherever it lives.
// Throws EContainerError "Modifying read-only archives is not supported" in a
// read-only archive; otherwise DeleteChild on the entry's container.
void Delete(TEntry& entry);
// CopyInto on target; the new entry is not kept.
void CopyTo(TEntry& entry, TContainer& target);
// MoveInto on target.
TEntryRef MoveTo(TEntry& entry, TContainer& target);

// The order of children: names compared ignoring letter case (Unicode simple
// case folding), a folder before a file of an equal name, then byte order so
// that "a" and "A" have fixed places. Negative, 0 or positive.
int CompareNames(std::string_view a, std::string_view b);
int CompareChildren(std::string_view nameA, bool folderA, std::string_view nameB, bool folderB);
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

}  // namespace xr
