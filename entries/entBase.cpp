/*
 * Implements the lifetime and child lists of entry trees: counted releases, freeing whole trees
 * from the top down, the order of names and listing on demand. A release that could drop a count
 * to 1 or 0 runs under the process-wide tree lock. While a thread holds that lock or any child
 * lock, such releases are queued per thread and flushed once the last guard or lock on that thread
 * is gone. FreeUnheldTree climbs from a container to the highest one nobody else holds, checks the
 * subtree, and DestroyNow frees it children first. Child lists stay sorted by CompareChildren;
 * EnsureLoaded fills them through the storage's ListChildren and sorts once at the end.
 */
#include "entries/entBase.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cassert>
#include <climits>

#include "entries/entFactory.h"

namespace xr {

// ---- the tree lock and deferred releases -----------------------------------
//
// Freeing a tree takes the tree lock and then child locks, top down. A
// release that might free something (a count falling to 1 or 0) needs the
// tree lock, so a thread that holds a child lock, or the tree lock while it
// frees, must not take it there: its release is queued and runs once the
// thread holds neither. Delaying a release only keeps an entry alive a little
// longer.

namespace {

std::recursive_mutex gTreeLock;
// Per-thread counts of tree guards and child locks held; while either is above zero MustDefer is
// true and releases are queued instead of run.
thread_local int tTreeDepth = 0;
thread_local int tChildDepth = 0;

// A queued release. detached marks the list reference of an entry already erased from its list, so
// the flush uses ReleaseDetached, which clears the entry's container pointer instead of walking up
// through it.
struct TPendingRelease {
  TEntry* entry;
  bool detached;  // taken out of its container's list
};
// A plain pointer, not a vector: it must still work while the program exits,
// after thread-local objects are gone and the factory frees its trees.
thread_local std::vector<TPendingRelease>* tPending = nullptr;

// The queue is allocated on first use; FlushPending takes ownership and deletes it.
void Defer(TEntry* entry, bool detached) {
  if (tPending == nullptr) tPending = new std::vector<TPendingRelease>;
  tPending->push_back({entry, detached});
}

bool MustDefer() { return tTreeDepth > 0 || tChildDepth > 0; }

// Replaces only the first "%s"; text without one comes back unchanged. Example: Subst("Unable to
// create entry %s", "a.txt") gives "Unable to create entry a.txt".
std::string Subst(const char* text, const std::string& arg) {
  std::string out = text;
  const auto at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, arg);
  return out;
}

}  // namespace

struct TEntryAccess {
  static void FlushPending() noexcept {
    // Runs only once the thread holds no lock; the destructor of the last guard or child lock
    // calls it again.
    if (MustDefer() || tPending == nullptr) return;
    // The queue is detached before running, so releases queued while these run (inside
    // ReleaseDetached's guard) go to a new queue, flushed when that guard ends.
    const std::unique_ptr<std::vector<TPendingRelease>> pending(std::exchange(tPending, nullptr));
    for (const TPendingRelease& item : *pending) {
      if (item.detached) {
        ReleaseDetached(item.entry);
      } else {
        item.entry->Release();
      }
    }
  }

  // The list's reference of an entry taken out of the list.
  static void ReleaseDetached(TEntry* entry) noexcept;
  static void DestroyNow(TEntry* entry) noexcept;
  static void FreeUnheldTree(TContainer* start) noexcept;
  static bool ChildrenUnheld(TContainer& container, std::vector<TContainer*>& below);
  static void ReleaseChildren(TContainer& container) noexcept;
  static void QueueDetached(TEntry* entry) { Defer(entry, true); }
};

namespace {

class TTreeLockGuard {
 public:
  // The lock is taken before the depth rises, so anything this thread releases while holding it is
  // deferred.
  TTreeLockGuard() {
    gTreeLock.lock();
    ++tTreeDepth;
  }
  ~TTreeLockGuard() {
    --tTreeDepth;
    gTreeLock.unlock();
    // The flush comes after unlocking and lowering the depth, so the queued releases can take the
    // tree lock themselves.
    TEntryAccess::FlushPending();
  }
  TTreeLockGuard(const TTreeLockGuard&) = delete;
  TTreeLockGuard& operator=(const TTreeLockGuard&) = delete;
};

// ---- names -----------------------------------------------------------------

// The next code point of text at i, case-folded; a byte that is not
// well-formed UTF-8 sorts after every character, by its value.
UChar32 NextFolded(std::string_view text, std::size_t& i) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  auto at = static_cast<std::int32_t>(i);
  const std::int32_t start = at;
  UChar32 c = 0;
  // U8_NEXT sets c negative for a malformed sequence; at then points past it.
  U8_NEXT(s, at, length, c);
  if (c < 0) {
    i = static_cast<std::size_t>(start) + 1;
    // Above the largest code point 0x10FFFF, one byte at a time: a lone byte 0xFF becomes
    // 0x1100FF.
    return 0x110000 + s[start];
  }
  i = static_cast<std::size_t>(at);
  return static_cast<UChar32>(u_foldCase(c, U_FOLD_CASE_DEFAULT));
}

int CompareFolded(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    // The fast path lowercases only A to Z, which matches Unicode simple folding for ASCII, so
    // mixed runs compare the same way as the slow path.
    if (ca < 0x80 && cb < 0x80) {  // most names are plain ASCII
      const int la = (ca >= 'A' && ca <= 'Z') ? ca + 32 : ca;
      const int lb = (cb >= 'A' && cb <= 'Z') ? cb + 32 : cb;
      if (la != lb) return la < lb ? -1 : 1;
      ++i;
      ++j;
      continue;
    }
    const UChar32 fa = NextFolded(a, i);
    const UChar32 fb = NextFolded(b, j);
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  // One name running out first sorts first: "ab" against "abc" gives -1.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

// ---- the two standard classes ----------------------------------------------

class TPlainEntryClass : public TEntryClass {
 public:
  const char* ClassName() const override { return "TEntry"; }
  bool Accepts(const std::string&, TContainer* container, int kind) const override {
    // Any entry of a file kind inside a container; a plain entry is never a root.
    return container != nullptr && (kind & ekFile) != 0;
  }
  TEntryRef Create(const std::string& name, int kind, TContainer* container) const override {
    return TEntryRef(new TEntry(name, kind, container));
  }
};

class TDirectoryContainerClass : public TEntryClass {
 public:
  const char* ClassName() const override { return "TDirectoryContainer"; }
  bool Accepts(const std::string&, TContainer* container, int kind) const override {
    return container != nullptr && (kind & ekFolder) != 0;
  }
  TEntryRef Create(const std::string& name, int kind, TContainer* container) const override {
    return TEntryRef(new TDirectoryContainer(name, kind, container));
  }
  TEntryRef ResolveRoot(std::string& path, TContainerRef&) const override {
    throw EContainerError(Subst("%s not available as a root container", path));
  }
};

}  // namespace

int CompareNames(std::string_view a, std::string_view b) { return CompareFolded(a, b); }

bool SameTextIgnoringCase(std::string_view a, std::string_view b) { return CompareFolded(a, b) == 0; }

int CompareChildren(std::string_view nameA, bool folderA, std::string_view nameB, bool folderB) {
  // Example: "Readme" and "readme" fold equal and are both files, so bytes decide: 'R' (0x52)
  // before 'r' (0x72), -1. A folder "a" comes before a file "A".
  if (const int byName = CompareFolded(nameA, nameB); byName != 0) return byName;
  if (folderA != folderB) return folderA ? -1 : 1;
  const int bytes = nameA.compare(nameB);
  return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

TContainerRef AsContainer(const TEntryRef& entry) {
  // The cast holds because IsContainer returns true only for TContainer and classes below it.
  return TContainerRef(entry && entry->IsContainer() ? static_cast<TContainer*>(entry.get()) : nullptr);
}

std::string TEntryClass::GetRootName(const std::string& path) const { return path; }

TEntryRef TEntryClass::ResolveRoot(std::string& path, TContainerRef& root) const {
  if (!root) {
    // A new root named by the whole path, of kind ekRoot | ekFolder; a class whose Create returns
    // no container throws.
    root = AsContainer(Create(path, ekRoot | ekFolder, nullptr));
    if (!root) throw EContainerError(Subst("%s not available as a root container", path));
  }
  // All of path named the root, so no components remain to be created.
  path.clear();
  return TEntryRef(root.get());
}

const TEntryClass& TEntry::Class() {
  static const TPlainEntryClass kClass;
  return kClass;
}

const TEntryClass& TDirectoryContainer::Class() {
  static const TDirectoryContainerClass kClass;
  return kClass;
}

// ---- reference counting ----------------------------------------------------

TEntry::TEntry(std::string name, int kind, TContainer* container)
    : name_(std::move(name)), kind_(kind), container_(container) {}

TEntry::~TEntry() = default;

void TEntry::AddRef() {
  // The count stops below INT32_MAX; the increment is undone before throwing, so a failed AddRef
  // leaves the count as it was.
  if (refCount_.fetch_add(1, std::memory_order_relaxed) + 1 >= INT32_MAX) {
    refCount_.fetch_sub(1, std::memory_order_relaxed);
    throw EContainerError(Subst("Maximum reference count exceeded for %s", GetFullName()));
  }
}

void TEntry::Release() noexcept {
  // Above 2 nothing can be freed, so no lock is needed.
  std::int32_t current = refCount_.load(std::memory_order_relaxed);
  // A count above 2 ends at 2 or more, which frees nothing: 3 becomes 2 without the lock. At 2 or
  // below the locked path runs.
  while (current > 2) {
    if (refCount_.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel)) return;
  }
  // The decrement itself waits in the queue, so the count stays higher until the flush.
  if (MustDefer()) {
    Defer(this, false);
    return;
  }
  TTreeLockGuard tree;
  const std::int32_t now = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  assert(now >= 0 && "an entry was released more often than it was referenced");
  TContainer* parent = Container();
  if (now == 0) {
    // A container with no references may still have held children; then it
    // stays until the last of them is released.
    if (IsContainer()) {
      TEntryAccess::FreeUnheldTree(static_cast<TContainer*>(this));
    } else {
      TEntryAccess::DestroyNow(this);
    }
  } else if (now == 1 && parent != nullptr) {
    TEntryAccess::FreeUnheldTree(parent);
  }
}

void TEntry::Destroy() {
  TTreeLockGuard tree;
  // Refuses while any reference exists; the message names the entry.
  if (RefCount() != 0) throw EContainerError(Subst("Deleting %s with a nonzero reference count!", GetFullName()));
  TEntryAccess::DestroyNow(this);
}

bool TEntryAccess::ChildrenUnheld(TContainer& container, std::vector<TContainer*>& below) {
  TContainer::TChildLock lock(container);
  for (TEntry* child : container.children_) {
    // More than the list's one reference means someone outside holds this child, so the tree
    // stays.
    if (child->RefCount() > 1) return false;
    if (child->IsContainer()) below.push_back(static_cast<TContainer*>(child));
  }
  return true;
}

void TEntryAccess::FreeUnheldTree(TContainer* start) noexcept {
  // Up through containers held only by their parent's list; the top must be
  // held by nobody at all.
  TContainer* top = start;
  while (top->Container() != nullptr && top->RefCount() == 1) top = top->Container();
  if (top->RefCount() != 0) return;
  std::vector<TContainer*> pending{top};
  while (!pending.empty()) {
    TContainer* container = pending.back();
    pending.pop_back();
    // Depth-first over every container below top; one held child anywhere leaves the whole tree
    // alone.
    if (!ChildrenUnheld(*container, pending)) return;
  }
  DestroyNow(top);
}

void TEntryAccess::ReleaseChildren(TContainer& container) noexcept {
  TContainer::TChildLock lock(container);
  std::vector<TEntry*> children;
  // The list is emptied before the children are released, and listCreated_ is reset.
  children.swap(container.children_);
  container.listCreated_ = false;
  for (TEntry* child : children) {
    if (child->refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      DestroyNow(child);
    } else {
      // A child still held elsewhere outlives this container, so it loses its container pointer
      // instead.
      child->container_.store(nullptr, std::memory_order_release);
    }
  }
}

void TEntryAccess::DestroyNow(TEntry* entry) noexcept {
  // Children go first, so each ChildDestroyed call reaches a container that still exists.
  if (entry->IsContainer()) ReleaseChildren(*static_cast<TContainer*>(entry));
  if (TContainer* parent = entry->Container()) {
    try {
      // The parent is told before the entry is deleted; a throw from it is swallowed because
      // DestroyNow must not throw.
      parent->ChildDestroyed(*entry);
    } catch (...) {
      // Nothing to undo: the child is gone either way.
    }
  }
  delete entry;
}

void TEntryAccess::ReleaseDetached(TEntry* entry) noexcept {
  TTreeLockGuard tree;
  // The list's reference was the last one: the entry goes at once. Otherwise it survives with no
  // container.
  if (entry->refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    DestroyNow(entry);
  } else {
    entry->container_.store(nullptr, std::memory_order_release);
  }
}

// ---- containers ------------------------------------------------------------

TContainer::TChildLock::TChildLock(const TContainer& container) : lock_(container.childLock_) {
  lock_.lock();
  // Counted so releases on this thread are queued while any child lock is held.
  ++tChildDepth;
}

TContainer::TChildLock::~TChildLock() {
  --tChildDepth;
  lock_.unlock();
  TEntryAccess::FlushPending();
}

TContainer::TContainer(std::string name, int kind, TContainer* container) : TEntry(std::move(name), kind, container) {
  // The size of a container is the total of what is known below it.
  size_ = 0;
  cached_ |= cfSize;
}

TContainer::~TContainer() { assert(children_.empty() && "a container was freed with children in its list"); }

TEntry* TContainer::Items(int index) {
  TChildLock lock(*this);
  if (index < 0 || index >= static_cast<int>(children_.size())) {
    // Example: index 3 in a list of 3 throws "List index out of bounds (3)".
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return children_[static_cast<std::size_t>(index)];
}

TEntryRef TContainer::Child(int index) {
  TChildLock lock(*this);
  // Items takes the recursive lock again; the reference is taken before the lock ends, so the
  // child cannot be released in between.
  return TEntryRef(Items(index));
}

int TContainer::Count() {
  EnsureLoaded();
  TChildLock lock(*this);
  return static_cast<int>(children_.size());
}

std::vector<TEntryRef> TContainer::Children() {
  EnsureLoaded();
  TChildLock lock(*this);
  return std::vector<TEntryRef>(children_.begin(), children_.end());
}

std::vector<TEntryRef> TContainer::LoadedChildren() {
  TChildLock lock(*this);
  return std::vector<TEntryRef>(children_.begin(), children_.end());
}

int TContainer::InsertPosition(const TEntry& entry) const {
  // upper_bound places the entry after those that compare equal to it.
  const auto at = std::upper_bound(children_.begin(), children_.end(), &entry, [](const TEntry* a, const TEntry* b) {
    return CompareChildren(a->name_, a->IsFolder(), b->name_, b->IsFolder()) < 0;
  });
  return static_cast<int>(at - children_.begin());
}

int TContainer::PositionOf(const TEntry* entry) const {
  // Found by pointer, not by name.
  const auto at = std::find(children_.begin(), children_.end(), entry);
  return at == children_.end() ? -1 : static_cast<int>(at - children_.begin());
}

void TContainer::SortChildren() {
  // Stable, so entries equal in folded name, kind and bytes keep their listing order.
  std::stable_sort(children_.begin(), children_.end(), [](const TEntry* a, const TEntry* b) {
    return CompareChildren(a->name_, a->IsFolder(), b->name_, b->IsFolder()) < 0;
  });
}

int TContainer::FindLoadedChild(const std::string& name) {
  TChildLock lock(*this);
  // Names equal but for letter case are neighbours; the exact one is among
  // them.
  auto at = std::lower_bound(children_.begin(), children_.end(), name, [](const TEntry* child, const std::string& key) {
    return CompareFolded(child->name_, key) < 0;
  });
  for (; at != children_.end() && CompareFolded((*at)->name_, name) == 0; ++at) {
    if ((*at)->name_ == name) return static_cast<int>(at - children_.begin());
  }
  return -1;
}

int TContainer::IndexOfName(const std::string& name) {
  EnsureLoaded();
  return FindLoadedChild(name);
}

void TContainer::AddChild(TEntry* entry) {
  TChildLock lock(*this);
  if (!listCreated_) {
    // Children added before the first listing: the listing must still be
    // made, and must keep them.
    listCreated_ = true;
    // Unless a listing is running or done, the list must later be made with refresh, so
    // EnsureLoaded merges instead of dropping these children.
    if (!loading_ && !IsCached(cfChildren)) needsReload_ = true;
  }
  // Adding an entry already in the list changes nothing and takes no second reference.
  if (PositionOf(entry) >= 0) return;
  // Taken before the list changes, so a throwing AddRef leaves the list as it was.
  entry->AddRef();
  const int existing = FindLoadedChild(entry->Name());
  if (existing >= 0) {
    TEntry* old = children_[static_cast<std::size_t>(existing)];
    children_.erase(children_.begin() + existing);
    // The replaced entry's list reference is queued, since this thread holds the child lock.
    TEntryAccess::QueueDetached(old);
  }
  entry->container_.store(this, std::memory_order_release);
  children_.insert(children_.begin() + InsertPosition(*entry), entry);
}

void TContainer::AddChildUnsorted(TEntry* entry) {
  TChildLock lock(*this);
  // Only during the first fill; no duplicate check and no sorting here.
  if (!loading_) throw EContainerError("AddChildEntryUnsorted can only be called during initial container load");
  entry->AddRef();
  entry->container_.store(this, std::memory_order_release);
  children_.push_back(entry);
}

void TContainer::RemoveChild(TEntry* entry) {
  TChildLock lock(*this);
  const int at = PositionOf(entry);
  if (at < 0) return;
  std::int64_t size = 0;
  {
    std::lock_guard props(entry->propLock_);
    size = entry->size_;
  }
  // The entry's known size is taken off every container above before it leaves the list.
  if (size > 0) entry->PropagateSize(-size);
  children_.erase(children_.begin() + at);
  TEntryAccess::QueueDetached(entry);
}

void TContainer::SetChildName(TEntry& entry, const std::string& name) {
  TChildLock lock(*this);
  {
    std::lock_guard props(entry.propLock_);
    if (entry.name_ == name) return;
  }
  const int at = PositionOf(&entry);
  // Erased and reinserted around the name change, so the list stays sorted; an entry not in the
  // list only gets the new name.
  if (at >= 0) children_.erase(children_.begin() + at);
  {
    std::lock_guard props(entry.propLock_);
    entry.name_ = name;
  }
  if (at >= 0) children_.insert(children_.begin() + InsertPosition(entry), &entry);
}

TEntryRef TContainer::ChildFor(const std::string& name, int kind) {
  TChildLock lock(*this);
  const int at = FindLoadedChild(name);
  // An exact name match is returned as is, whatever kind was asked for.
  if (at >= 0) return TEntryRef(children_[static_cast<std::size_t>(at)]);
  TEntryRef entry = EntryFactory().CreateEntry(name, this, kind);
  if (!entry) throw EContainerError(Subst("Unable to create entry %s", name));
  // During the first fill the sort at its end places it; otherwise AddChild places it now.
  if (loading_) {
    AddChildUnsorted(entry.get());
  } else {
    AddChild(entry.get());
  }
  return entry;
}

void TContainer::EnsureLoaded() {
  TChildLock lock(*this);
  if (needsReload_) {
    // Some children were added before the first listing: list and merge.
    ListChildren(GetFullName(), *this, true);
    needsReload_ = false;
    {
      std::lock_guard props(propLock_);
      cached_ |= cfChildren;
    }
    RecomputeSize();
    return;
  }
  if (IsCached(cfChildren)) return;
  // Entries left from a former listing lose their list references (queued until the lock ends).
  for (TEntry* old : children_) TEntryAccess::QueueDetached(old);
  children_.clear();
  listCreated_ = true;
  loading_ = true;
  try {
    ListChildren(GetFullName(), *this, false);
  } catch (...) {
    // On failure the list is emptied and not marked listed, so the next call lists again; the
    // exception goes on to the caller.
    loading_ = false;
    for (TEntry* child : children_) TEntryAccess::QueueDetached(child);
    children_.clear();
    listCreated_ = false;
    throw;
  }
  loading_ = false;
  SortChildren();
  {
    std::lock_guard props(propLock_);
    cached_ |= cfChildren;
  }
  RecomputeSize();
}

void TContainer::Reload() {
  TChildLock lock(*this);
  // Never listed: a first listing instead of a refresh.
  if (!IsCached(cfChildren)) {
    EnsureLoaded();
    return;
  }
  ListChildren(GetFullName(), *this, true);
  RecomputeSize();
}

void TContainer::RecomputeSize() {
  std::int64_t total = 0;
  {
    TChildLock lock(*this);
    for (TEntry* child : children_) {
      std::lock_guard props(child->propLock_);
      // Unknown sizes (-1) add nothing. The sum is taken under the child lock and stored after it
      // is released.
      if (child->size_ > 0) total += child->size_;
    }
  }
  StoreSize(total);
}

void TContainer::MarkChanged() {
  // Stops above the root, whose container is null.
  for (TContainer* container = this; container != nullptr; container = container->Container()) {
    container->changed_.store(true);
  }
}

}  // namespace xr
