/*
 * Turns paths into entries. A process-wide factory keeps entry classes in lists by role and lets
 * the newest class that accepts a name build it; resolving a path picks a root class, reuses or
 * records a root node by name, then walks the components through folder listings, optionally
 * creating missing ones. A reentrant TLock serialises resolving and clearing, while a plain mutex
 * guards the class and root lists. The placeholder container answers queries with nothing and
 * throws on changes.
 */
#include "entries/entFactory.h"

#include <algorithm>

#include "entries/entLocalDiskContainer.h"

namespace xr {
namespace {

constexpr const char* kNoTarget = "Cannot perform operation without target";

// Strips spaces, tabs, CR and LF at both ends; an all-blank string gives an empty one, and "  a b
// \n" gives "a b".
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Splits on '/', dropping empty pieces, so "/a//b/" gives {"a", "b"}; "." and ".." are kept for
// the caller to interpret.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    if (slash > at) parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return parts;
}

// Holds a TLock for a scope and releases it on exit, including when an exception unwinds.
class TLockHold {
 public:
  explicit TLockHold(TLock& lock) : lock_(lock) { lock_.Acquire(); }
  ~TLockHold() { lock_.ReleaseLock(); }
  TLockHold(const TLockHold&) = delete;
  TLockHold& operator=(const TLockHold&) = delete;

 private:
  TLock& lock_;
};

std::mutex gFactoryLock;
std::unique_ptr<TEntryFactory> gFactory;

}  // namespace

// ---- TLock -----------------------------------------------------------------

void TLock::Acquire() {
  // Reentrant: the owning thread passes straight through and only raises the count, so a thread
  // that took it twice must release twice before a waiter can take it.
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return count_ == 0 || owner_ == self; });
  owner_ = self;
  ++count_;
}

void TLock::ReleaseLock() {
  std::lock_guard lock(mutex_);
  // A release from a thread that does not hold the lock, or when nothing is held, does nothing.
  if (count_ == 0 || owner_ != std::this_thread::get_id()) return;
  if (--count_ == 0) {
    owner_ = std::thread::id();
    freed_.notify_one();
  }
}

bool TLock::HeldByCurrentThread() const {
  std::lock_guard lock(mutex_);
  return count_ > 0 && owner_ == std::this_thread::get_id();
}

// ---- the placeholder -------------------------------------------------------

TNilContainer::TNilContainer() : TContainer(std::string(), ekPlaceholder, nullptr) {
  std::lock_guard lock(propLock_);
  cached_ = cfAttributes | cfTime | cfSize | cfCRC | cfChildren | cfVersion;
  attributes_ = 0;
  modifiedTime_ = kNoTime;
  size_ = -1;
  crc_ = -1;
  SetCapabilities(ccReadOnlyArchive);
}

void TNilContainer::Rename(const std::string&) { throw EContainerError(kNoTarget); }
void TNilContainer::SetAttributes(int) { throw EContainerError(kNoTarget); }
void TNilContainer::SetModifiedTime(std::int64_t) { throw EContainerError(kNoTarget); }
std::unique_ptr<TStream> TNilContainer::OpenRead() { throw EContainerError(kNoTarget); }
std::unique_ptr<TStream> TNilContainer::OpenWrite() { throw EContainerError(kNoTarget); }
std::unique_ptr<TStream> TNilContainer::OpenStream(TEntry&, bool) { throw EContainerError(kNoTarget); }
void TNilContainer::RenameChild(TEntry&, const std::string&) { throw EContainerError(kNoTarget); }
std::string TNilContainer::GetFolderPathOf(TEntry&) { return {}; }
std::string TNilContainer::GetFullNameOf(TEntry&) { return {}; }
std::string TNilContainer::GetDisplayNameOf(TEntry&) { return {}; }
int TNilContainer::GetAttributesOf(TEntry&) { return 0; }
void TNilContainer::SetAttributesOf(TEntry&, int) { throw EContainerError(kNoTarget); }
std::int64_t TNilContainer::GetTimeOf(TEntry&) { return kNoTime; }
void TNilContainer::SetTimeOf(TEntry&, std::int64_t) { throw EContainerError(kNoTarget); }
std::int64_t TNilContainer::GetSizeOf(TEntry&) { return -1; }
std::int64_t TNilContainer::GetCRCOf(TEntry&) { return -1; }
void TNilContainer::ListChildren(const std::string&, TContainer&, bool) {}
void TNilContainer::DeleteChild(TEntry&) { throw EContainerError(kNoTarget); }
TEntryRef TNilContainer::CopyInto(TEntry&, TContainer&) { throw EContainerError(kNoTarget); }
TEntryRef TNilContainer::MoveInto(TEntry&, TContainer&) { throw EContainerError(kNoTarget); }
void TNilContainer::MoveOnDisk(TEntry&, TContainer&) { throw EContainerError(kNoTarget); }
void TNilContainer::CopyToStream(TEntry&, TStream&) { throw EContainerError(kNoTarget); }
TEntryRef TNilContainer::CreateChild(const std::string&, TContainer&, int) { throw EContainerError(kNoTarget); }

// ---- the factory -----------------------------------------------------------

TEntryFactory::TEntryFactory() : placeholder_(new TNilContainer) {
  // Later registrations are tried before earlier ones, so a class registered after these takes
  // precedence over them.
  RegisterClass(TEntry::Class(), clFiles);
  RegisterClass(TDirectoryContainer::Class(), clFolders);
  RegisterClass(TLocalDiskContainer::Class(), clRoots);
}

TEntryFactory::~TEntryFactory() { ClearRoots(); }

// Out-of-range lists are ignored and a class is never listed twice in one list; for clSpare4 it is
// refused if it appears in any list.
void TEntryFactory::RegisterClass(const TEntryClass& entryClass, int list) {
  if (list < 0 || list >= clCount) return;
  std::lock_guard lock(listLock_);
  const auto in = [&](const std::vector<const TEntryClass*>& classes) {
    return std::find(classes.begin(), classes.end(), &entryClass) != classes.end();
  };
  if (list == clSpare4) {
    for (const auto& classes : classes_) {
      if (in(classes)) return;
    }
  } else if (in(classes_[list])) {
    return;
  }
  classes_[list].push_back(&entryClass);
}

// Each bit of kind selects the list with that index: bits 0 and 2 try list 0 newest first, then
// list 2; the first class whose Accepts agrees builds the entry, else an empty reference returns.
// Classes are copied under the lock and asked outside it.
TEntryRef TEntryFactory::CreateEntry(const std::string& name, TContainer* container, int kind) {
  std::vector<const TEntryClass*> candidates;
  {
    std::lock_guard lock(listLock_);
    for (int list = 0; list < clCount; ++list) {
      if ((kind & (1 << list)) == 0) continue;
      candidates.insert(candidates.end(), classes_[list].rbegin(), classes_[list].rend());
    }
  }
  for (const TEntryClass* entryClass : candidates) {
    if (entryClass->Accepts(name, container, kind)) return entryClass->Create(name, kind, container);
  }
  return {};
}

const TEntryClass* TEntryFactory::RootClassFor(const std::string& path) const {
  std::lock_guard lock(listLock_);
  for (auto it = classes_[clRoots].rbegin(); it != classes_[clRoots].rend(); ++it) {
    if ((*it)->Accepts(path, nullptr, ekRoot)) return *it;
  }
  return nullptr;
}

bool TEntryFactory::Resolve(const std::string& rawPath, const TEFFlags& flags, TEntryRef& entry) {
  entry = TEntryRef();
  // TLock is reentrant, so ResolveTrimmed takes it again on this thread without blocking.
  const TLockHold hold(lock_);
  // Typed and pasted paths come with stray blanks around them, so a path is
  // trimmed; but a name here may itself begin or end with a blank, and a
  // path that names something as given means exactly that, never a file
  // that merely looks like it.
  const std::string path = Trimmed(rawPath);
  // The untrimmed path is tried with default flags, so it never creates anything; a hit is then
  // filtered by the caller's fail-if-exists and excluded kinds, and a filtered hit does not fall
  // back to the trimmed path.
  if (path != rawPath && ResolveTrimmed(rawPath, TEFFlags{}, entry)) {
    if ((flags.Options & efFailIfExists) != 0 || (entry->Kind() & flags.ExcludeKinds) != 0) entry = TEntryRef();
    return static_cast<bool>(entry);
  }
  return ResolveTrimmed(path, flags, entry);
}

bool TEntryFactory::ResolveTrimmed(const std::string& path, const TEFFlags& flags, TEntryRef& entry) {
  entry = TEntryRef();
  const TLockHold hold(lock_);
  const TEntryClass* rootClass = RootClassFor(path);
  if (path.empty() || rootClass == nullptr) return false;

  // A known root of that name, newest first.
  const std::string rootName = rootClass->GetRootName(path);
  TContainerRef root;
  {
    std::lock_guard lock(listLock_);
    // Names compare ignoring case and the newest root wins, so a root added later shadows an older
    // one of the same name.
    for (auto it = roots_.rbegin(); it != roots_.rend(); ++it) {
      if (SameTextIgnoringCase(it->Name, rootName)) {
        root = it->Root;
        break;
      }
    }
  }
  const bool known = static_cast<bool>(root);
  // rest starts as the whole path; what remains of it after ResolveRoot is split into components
  // and walked from the entry it returns.
  std::string rest = path;
  TEntryRef current;
  try {
    current = rootClass->ResolveRoot(rest, root);
  } catch (const std::exception&) {
    return false;  // a storage that cannot be reached has no entries
  }
  if (!current) return false;
  // A root that ResolveRoot produced but that was not yet listed is recorded, so later paths reuse
  // it.
  if (!known && root) {
    std::lock_guard lock(listLock_);
    roots_.push_back({root, rootName});
  }

  const std::vector<std::string> parts = Components(rest);
  // A path naming only the root counts as existing, so fail-if-exists refuses it.
  if (parts.empty() && (flags.Options & efFailIfExists) != 0) return false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& name = parts[i];
    const bool last = i + 1 == parts.size();
    if (name == ".") continue;
    if (name == "..") {
      // A ".." at the top stays where it is instead of failing.
      if (TContainer* up = current->Container()) current = TEntryRef(up);
      continue;
    }
    TContainerRef folder = AsContainer(current);
    if (!folder) return false;  // a file where a folder is needed
    int at = -1;
    try {
      const bool listed = folder->IsCached(cfChildren);
      at = folder->IndexOfName(name);
      // The root found no such name on the local disk, so a listing made
      // earlier is out of date whether or not it shows the name: list again.
      if (listed && (folder->GetCapabilities() & ccLocalDisk) != 0) {
        folder->Reload();
        at = folder->FindLoadedChild(name);
      }
    } catch (const std::exception&) {
      at = -1;
    }
    if (at >= 0) {
      // Under fail-if-exists only the last component must be new; existing folders on the way are
      // fine.
      if (last && (flags.Options & efFailIfExists) != 0) return false;
      current = folder->Child(at);
      continue;
    }
    // Everything after a missing component is missing too; when the last
    // one cannot be made, make none of them.
    if ((flags.Options & efCreateMissing) == 0 || flags.CreateKind == 0) return false;
    // Missing intermediate components become folders and only the last takes CreateKind: for
    // "a/b/c" with b missing, b is made a folder and c of CreateKind.
    const int kind = last ? flags.CreateKind : ekFolder;
    try {
      current = folder->CreateChild(name, *folder, kind);
    } catch (const std::exception&) {
      return false;
    }
    if (!current) return false;
  }
  // Excluded kinds are checked on the final entry only, after any creation.
  if ((current->Kind() & flags.ExcludeKinds) != 0) return false;
  entry = current;
  return true;
}

// Returns an empty reference when the path does not resolve; nothing is created.
TEntryRef TEntryFactory::FindEntry(const std::string& path) {
  TEntryRef entry;
  Resolve(path, TEFFlags{}, entry);
  return entry;
}

void TEntryFactory::ClearRoots() {
  std::vector<TRootNode> roots;
  {
    const TLockHold hold(lock_);
    std::lock_guard lock(listLock_);
    roots.swap(roots_);
  }
  roots.clear();  // releases outside the locks: freeing a tree takes its own
}

int TEntryFactory::RootCount() const {
  std::lock_guard lock(listLock_);
  return static_cast<int>(roots_.size());
}

TEntryFactory& EntryFactory() {
  std::lock_guard lock(gFactoryLock);
  if (!gFactory) gFactory = std::make_unique<TEntryFactory>();
  return *gFactory;
}

// Returns the previous factory, possibly null; passing null makes the next EntryFactory() build a
// fresh one, and references from EntryFactory() into the old one stay valid only while the
// returned pointer lives.
std::unique_ptr<TEntryFactory> SetEntryFactory(std::unique_ptr<TEntryFactory> factory) {
  std::lock_guard lock(gFactoryLock);
  std::swap(gFactory, factory);
  return factory;
}

}  // namespace xr
