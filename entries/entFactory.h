// The entry factory: the one place where paths become entries.
//
// It knows the entry classes for files, folders and roots, keeps the roots it
// made (each held by one reference) so that later paths on the same storage
// share one tree, resolves a path component by component (optionally making
// missing folders and the final file or folder), and hands out the
// placeholder container that stands where there is no file.
//
// Threads. Resolution runs under the factory's re-entrant lock (TLock), one
// thread at a time; the same thread may resolve again while it resolves. The
// class lists and the roots list have their own mutex as well, held only for
// reading or changing the lists (never while calling into entries), so that
// a thread that creates entries while another one resolves sees whole lists.
// Lock order: factory lock, then container child locks.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "entries/entBase.h"

namespace xr {

// Options of a resolution.
enum : int {
  efFailIfExists = 1,   // no result when the last component already exists
  efCreateMissing = 2,  // make missing components
};

struct TEFFlags {
  int CreateKind = 0;    // what the last component is made as: ekFile, ekFolder or 0
  int ExcludeKinds = 0;  // a result of any of these kinds counts as none
  int Options = 0;       // ef* bits
};

// A re-entrant lock that tells its owner apart from other threads.
class TLock {
 public:
  void Acquire();
  void ReleaseLock();
  bool HeldByCurrentThread() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::thread::id owner_;
  int count_ = 0;
};

// The placeholder: a container that stands where there is no file. All its
// properties are known and empty (size and checksum -1, no time, no
// children); it is a read-only archive whose contents cannot be read, and
// every change fails with "Cannot perform operation without target".
class TNilContainer : public TContainer {
 public:
  TNilContainer();

  void Rename(const std::string& newName) override;
  void SetAttributes(int attributes) override;
  void SetModifiedTime(std::int64_t time) override;
  std::unique_ptr<TStream> OpenRead() override;
  std::unique_ptr<TStream> OpenWrite() override;

  std::unique_ptr<TStream> OpenStream(TEntry& entry, bool forWrite) override;
  void RenameChild(TEntry& entry, const std::string& newName) override;
  std::string GetFolderPathOf(TEntry& entry) override;
  std::string GetFullNameOf(TEntry& entry) override;
  std::string GetDisplayNameOf(TEntry& entry) override;
  int GetAttributesOf(TEntry& entry) override;
  void SetAttributesOf(TEntry& entry, int attributes) override;
  std::int64_t GetTimeOf(TEntry& entry) override;
  void SetTimeOf(TEntry& entry, std::int64_t time) override;
  std::int64_t GetSizeOf(TEntry& entry) override;
  std::int64_t GetCRCOf(TEntry& entry) override;
  void ListChildren(const std::string& path, TContainer& container, bool refresh) override;
  void DeleteChild(TEntry& entry) override;
  TEntryRef CopyInto(TEntry& entry, TContainer& target) override;
  TEntryRef MoveInto(TEntry& entry, TContainer& target) override;
  void MoveOnDisk(TEntry& entry, TContainer& target) override;
  void CopyToStream(TEntry& entry, TStream& stream) override;
  TEntryRef CreateChild(const std::string& name, TContainer& container, int kind) override;
};

class TEntryFactory {
 public:
  // The lists of entry classes, by kind bit.
  enum TClassList : int { clFiles = 0, clFolders = 1, clRoots = 2, clSpare3 = 3, clSpare4 = 4, clCount = 5 };

  // Registers TEntry, TDirectoryContainer and TLocalDiskContainer and makes
  // the placeholder.
  TEntryFactory();
  // Releases the roots and the placeholder.
  ~TEntryFactory();
  TEntryFactory(const TEntryFactory&) = delete;
  TEntryFactory& operator=(const TEntryFactory&) = delete;

  // Adds a class to a list unless it is there already (for clSpare4, unless
  // it is in any list).
  void RegisterClass(const TEntryClass& entryClass, int list);
  // An entry made by the newest class, of the lists whose bit kind has,
  // that accepts (name, container, kind); empty when none does.
  TEntryRef CreateEntry(const std::string& name, TContainer* container, int kind);

  // The entry of path, found or made as flags say; false (and entry empty)
  // when there is none. Failures of the storage count as "none". Blanks and
  // line ends around path are dropped, unless path names an existing entry
  // exactly as given (names may begin or end with a blank).
  bool Resolve(const std::string& path, const TEFFlags& flags, TEntryRef& entry);
  // Resolve without making anything.
  TEntryRef FindEntry(const std::string& path);

  TContainer& GetPlaceholder() { return *placeholder_; }
  // Releases every root (at exit; trees nobody else holds are freed).
  void ClearRoots();
  int RootCount() const;

  TLock& Lock() { return lock_; }

 private:
  struct TRootNode {
    TContainerRef Root;
    std::string Name;
  };

  const TEntryClass* RootClassFor(const std::string& path) const;
  // Resolve of a path already trimmed (or to be taken as it is).
  bool ResolveTrimmed(const std::string& path, const TEFFlags& flags, TEntryRef& entry);

  TLock lock_;
  mutable std::mutex listLock_;  // guards classes_ and roots_
  std::vector<const TEntryClass*> classes_[clCount];
  std::vector<TRootNode> roots_;
  TContainerRef placeholder_;
};

// The factory of the process, made on first use unless one was installed.
TEntryFactory& EntryFactory();
// Installs factory (or none, so that the next use makes a new one) and
// returns the previous one.
std::unique_ptr<TEntryFactory> SetEntryFactory(std::unique_ptr<TEntryFactory> factory);

}  // namespace xr
