#include "platform/xrRegistry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include "platform/xrFiles.h"
#include "platform/xrRegFile.h"

namespace xr {
namespace {

// Concurrency: TRegistry objects are used by one thread each. What they share
// is the snapshot cache below (its mutex guards only the map; snapshots are
// immutable once published) and the hive files themselves. Readers never
// lock a file: writers replace it by rename, so a reader sees the old or the
// new text whole; a hive that has to be rewritten in place is read again
// until it did not change during the read. Writers serialise on flock() of "<hive>.lock"; flock locks
// belong to the open file description, so two objects of one process exclude
// each other as two processes do.

std::string_view RootName(THive hive) {
  return hive == THive::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

std::string SystemText(int error) { return std::system_category().message(error); }

std::string CannotWrite(const std::string& file, std::string_view why) {
  return "Cannot write settings: " + file + std::string(why);
}

// What identifies one version of a hive file without reading it. Writers
// always rename a new file into place, so the inode alone changes with every
// write of ours; size and times catch editors that write in place.
struct TFileSig {
  bool known = false;   // false: the file could not be examined
  bool exists = false;  // false: no file (an empty hive)
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};

  bool operator==(const TFileSig& o) const {
    return known && o.known && exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

TFileSig SigOf(const struct stat& st) {
  TFileSig sig;
  sig.known = true;
  sig.exists = true;
  sig.dev = st.st_dev;
  sig.ino = st.st_ino;
  sig.size = st.st_size;
  sig.mtime = st.st_mtim;
  sig.ctime = st.st_ctim;
  return sig;
}

TFileSig StatSig(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) return SigOf(st);
  TFileSig sig;
  sig.known = errno == ENOENT || errno == ENOTDIR;
  return sig;
}

// One version of a hive as read from its file.
struct THiveSnapshot {
  TFileSig sig;
  TRegFileKey root;
  // Empty when the file read (or is missing); otherwise the message every
  // write gives, since a file that cannot be read must not be replaced.
  std::string error;
};

// Whether the file open as fd still is the version sig describes.
bool Unchanged(int fd, const TFileSig& sig) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && SigOf(st) == sig;
}

std::shared_ptr<THiveSnapshot> ReadHive(const std::string& file, std::string_view rootName, std::string* bytes) {
  auto snapshot = std::make_shared<THiveSnapshot>();
  std::string text;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      snapshot->sig.known = true;
    } else {
      snapshot->error = CannotWrite(file, ": " + SystemText(error));
    }
    return snapshot;
  }
  struct stat st {};
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else {
    // A hive rewritten in place (see THiveLock) may change while it is
    // read: read again until a whole version is seen, a few times at most.
    constexpr int kAttempts = 5;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      snapshot->sig = SigOf(st);
      text.clear();
      char buffer[65536];
      for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n > 0) {
          text.append(buffer, static_cast<std::size_t>(n));
          at += n;
        } else if (n == 0) {
          break;
        } else if (errno != EINTR) {
          error = errno;
          break;
        }
      }
      if (error != 0 || Unchanged(fd, snapshot->sig)) break;
      if (::fstat(fd, &st) != 0) {
        error = errno;
        break;
      }
    }
  }
  ::close(fd);
  if (error != 0) {
    snapshot->sig = TFileSig();
    snapshot->error = CannotWrite(file, ": " + SystemText(error));
    return snapshot;
  }
  if (const int line = ParseRegFile(text, rootName, snapshot->root); line != 0) {
    snapshot->root = TRegFileKey();
    snapshot->error = CannotWrite(file, " is not a valid registry file (line " + std::to_string(line) + ")");
  }
  if (bytes != nullptr) *bytes = std::move(text);
  return snapshot;
}

// The latest snapshot of each hive file this process has read, so that the
// many short OpenKey/CloseKey rounds of the settings store cost one stat()
// each while the file is unchanged.
class THiveCache {
 public:
  std::shared_ptr<const THiveSnapshot> Get(const std::string& file, std::string_view rootName) {
    const std::string key = CacheKey(file, rootName);
    const TFileSig now = StatSig(file);
    {
      std::lock_guard lock(mutex_);
      const auto it = snapshots_.find(key);
      if (it != snapshots_.end() && it->second->sig == now) return it->second;
    }
    std::shared_ptr<const THiveSnapshot> fresh = ReadHive(file, rootName, nullptr);
    Put(file, rootName, fresh);
    return fresh;
  }

  void Put(const std::string& file, std::string_view rootName, std::shared_ptr<const THiveSnapshot> snapshot) {
    std::lock_guard lock(mutex_);
    snapshots_[CacheKey(file, rootName)] = std::move(snapshot);
  }

 private:
  static std::string CacheKey(const std::string& file, std::string_view rootName) {
    return std::string(rootName) + '\n' + file;
  }

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const THiveSnapshot>> snapshots_;
};

THiveCache& Cache() {
  static THiveCache cache;
  return cache;
}

// The exclusive advisory lock of a hive's writers. The lock file stays in
// place: removing it would let a later writer lock a different file. In a
// folder that takes no new files, where no lock file can be made, the hive
// is rewritten in place (ReplaceFileAtomically) and its writers lock the
// hive file itself, which every writer there opens alike.
class THiveLock {
 public:
  explicit THiveLock(const std::string& file) {
    const std::string name = file + ".lock";
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      const int error = errno;
      if (error == EACCES || error == EPERM) fd_ = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
      if (fd_ < 0) throw ERegistryError(CannotWrite(name, ": " + SystemText(error)));
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        const int error = errno;
        ::close(fd_);
        throw ERegistryError(CannotWrite(name, ": " + SystemText(error)));
      }
    }
  }
  ~THiveLock() { ::close(fd_); }  // closing the last descriptor releases the lock
  THiveLock(const THiveLock&) = delete;
  THiveLock& operator=(const THiveLock&) = delete;

 private:
  int fd_ = -1;
};

void CreateFolderOf(const std::string& file) {
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  if (folder.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw ERegistryError(CannotWrite(file, ": " + error.message()));
}

// Replaces the hive file as a whole, so a crash leaves the old or the new hive.
void ReplaceFile(const std::string& file, const std::string& text) {
  if (const int error = ReplaceFileAtomically(file, text))
    throw ERegistryError(CannotWrite(file, ": " + SystemText(error)));
}

// A change made through a TRegistry, kept so that it can be applied again to
// the file's latest text when written.
struct TRegChange {
  enum TKind { CreateKey, SetValue, DeleteValue, DeleteKey } Kind;
  std::vector<std::string> Path;
  TRegFileValue Value;  // SetValue; DeleteValue uses its name only
};

void ApplyChange(TRegFileKey& root, const TRegChange& change) {
  switch (change.Kind) {
    case TRegChange::CreateKey: root.Ensure(change.Path); break;
    case TRegChange::SetValue: root.Ensure(change.Path).SetValue(change.Value); break;
    case TRegChange::DeleteValue:
      if (TRegFileKey* key = root.Find(change.Path)) key->DeleteValue(change.Value.Name);
      break;
    case TRegChange::DeleteKey: root.Delete(change.Path); break;
  }
}

std::string Quote(std::string_view name) { return "Registry value \"" + std::string(name) + "\""; }

}  // namespace

std::string HiveFileName(THive hive) {
  const char* named = std::getenv(hive == THive::CurrentUser ? "XR_USER_HIVE" : "XR_MACHINE_HIVE");
  if (named != nullptr && *named != '\0') return named;
  if (hive == THive::LocalMachine) return "/etc/xrdiffer/registry.reg";
  std::string base;
  // The XDG rules ignore a relative XDG_CONFIG_HOME.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    std::string fromPasswd;
    if (home == nullptr || *home == '\0') {
      struct passwd entry {};
      struct passwd* found = nullptr;
      char buffer[4096];
      if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        fromPasswd = found->pw_dir;
      }
      home = fromPasswd.c_str();
    }
    base = std::string(home) + "/.config";
  }
  return base + "/Vexmoor Software/registry.reg";
}

// A TRegistry reads from a snapshot of its hive, taken when a key is opened
// (or by KeyExists/DeleteKey with no key open) and kept while the key is open.
// Changes go to a private copy of that snapshot, so reads see them at once,
// and to a list of changes. CloseKey locks the hive, reads its file again,
// applies the list to what is there now and writes the result: another
// writer's values in between survive, and each CloseKey writes once.
struct TRegistry::TImpl {
  THive hive;
  std::string file;
  std::string_view rootName;
  std::shared_ptr<const THiveSnapshot> base;
  std::optional<TRegFileKey> work;  // base with changes applied; made at the first change
  std::vector<TRegChange> changes;
  bool open = false;
  bool openReadOnly = false;
  std::vector<std::string> openPath;

  const TRegFileKey& View() const { return work ? *work : base->root; }

  void Refresh() {
    if (changes.empty()) {
      work.reset();
      base = Cache().Get(file, rootName);
    }
  }

  const TRegFileKey* OpenNode() const { return open ? View().Find(openPath) : nullptr; }

  const TRegFileValue* FindValue(std::string_view name) const {
    const TRegFileKey* key = OpenNode();
    return key == nullptr ? nullptr : key->FindValue(FoldRegName(name));
  }

  const TRegFileValue& GetValue(std::string_view name) const {
    const TRegFileValue* value = FindValue(name);
    if (value == nullptr) throw ERegistryError(Quote(name) + " does not exist");
    return *value;
  }

  void CheckWritable() const {
    if (hive == THive::LocalMachine) throw ERegistryError(CannotWrite(file, " is read-only"));
    if (!base->error.empty()) throw ERegistryError(base->error);
  }

  void Change(TRegChange change) {
    CheckWritable();
    if (!work) work = base->root;
    ApplyChange(*work, change);
    changes.push_back(std::move(change));
  }

  void Write(std::string_view name, std::uint32_t kind, TRegValueForm form, std::string data) {
    if (!open) throw ERegistryError("Cannot write settings: no key is open");
    if (openReadOnly) throw ERegistryError(CannotWrite(file, ": the key is open for reading only"));
    if (!IsValidRegValueName(name)) throw ERegistryError(Quote(name) + " has an invalid name");
    TRegChange change{TRegChange::SetValue, openPath, {}};
    change.Value.Name = name;
    change.Value.Kind = kind;
    change.Value.Form = form;
    change.Value.Data = std::move(data);
    Change(std::move(change));
  }

  void Flush() {
    if (changes.empty()) return;
    const std::vector<TRegChange> pending = std::move(changes);
    changes.clear();
    // A failed write drops the changes: the file stays as it was.
    work.reset();
    // Keys that were only opened, with nothing written into them, are not
    // stored: reading settings creates no folder, lock or file, and a key
    // without values reads the same whether it is there or not.
    if (std::all_of(pending.begin(), pending.end(),
                    [](const TRegChange& change) { return change.Kind == TRegChange::CreateKey; }))
      return;
    CreateFolderOf(file);
    THiveLock lock(file);
    std::string before;
    std::shared_ptr<THiveSnapshot> now = ReadHive(file, rootName, &before);
    if (!now->error.empty()) {
      Cache().Put(file, rootName, now);
      base = now;
      throw ERegistryError(now->error);
    }
    for (const TRegChange& change : pending) ApplyChange(now->root, change);
    // Nothing to store and no file yet: leave it so.
    const bool nothing = !now->sig.exists && now->root == TRegFileKey();
    const std::string text = FormatRegFile(now->root, rootName);
    if (!nothing && text != before) {
      ReplaceFile(file, text);
      now->sig = StatSig(file);
    }
    Cache().Put(file, rootName, now);
    base = now;
  }
};

TRegistry::TRegistry(THive hive) : impl_(std::make_unique<TImpl>()) {
  impl_->hive = hive;
  impl_->file = HiveFileName(hive);
  impl_->rootName = RootName(hive);
  impl_->base = std::make_shared<THiveSnapshot>();
}

TRegistry::~TRegistry() {
  try {
    CloseKey();
  } catch (const std::exception&) {
    // A destructor cannot report; callers that care call CloseKey first.
  }
}

bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
  CloseKey();
  std::vector<std::string> path;
  if (!SplitRegKeyPath(key, path)) return false;
  impl_->Refresh();
  if (impl_->View().Find(path) == nullptr) {
    if (!canCreate || impl_->hive == THive::LocalMachine) return false;
    impl_->Change({TRegChange::CreateKey, path, {}});
  }
  impl_->open = true;
  impl_->openReadOnly = false;
  impl_->openPath = std::move(path);
  return true;
}

bool TRegistry::OpenKeyReadOnly(std::string_view key) {
  if (!OpenKey(key, false)) return false;
  impl_->openReadOnly = true;
  return true;
}

void TRegistry::CloseKey() {
  impl_->open = false;
  impl_->openReadOnly = false;
  impl_->openPath.clear();
  impl_->Flush();
}

bool TRegistry::HasOpenKey() const { return impl_->open; }

bool TRegistry::KeyExists(std::string_view key) {
  std::vector<std::string> path;
  if (!SplitRegKeyPath(key, path)) return false;
  if (!impl_->open) impl_->Refresh();
  return impl_->View().Find(path) != nullptr;
}

bool TRegistry::DeleteKey(std::string_view key) {
  std::vector<std::string> path;
  // The root is not a key that can go.
  if (!SplitRegKeyPath(key, path) || path.empty()) return false;
  if (!impl_->open) impl_->Refresh();
  if (impl_->View().Find(path) == nullptr) return false;
  impl_->Change({TRegChange::DeleteKey, path, {}});
  if (!impl_->open) impl_->Flush();
  return true;
}

std::vector<std::string> TRegistry::GetKeyNames() const {
  std::vector<std::string> names;
  if (const TRegFileKey* key = impl_->OpenNode()) {
    for (const TRegFileKey& child : key->Keys) names.push_back(child.Name);
  }
  return names;
}

std::vector<std::string> TRegistry::GetValueNames() const {
  std::vector<std::string> names;
  if (const TRegFileKey* key = impl_->OpenNode()) {
    for (const TRegFileValue& value : key->Values) names.push_back(value.Name);
  }
  return names;
}

bool TRegistry::ValueExists(std::string_view name) const { return impl_->FindValue(name) != nullptr; }

bool TRegistry::DeleteValue(std::string_view name) {
  if (impl_->FindValue(name) == nullptr) return false;
  if (impl_->openReadOnly) throw ERegistryError(CannotWrite(impl_->file, ": the key is open for reading only"));
  TRegChange change{TRegChange::DeleteValue, impl_->openPath, {}};
  change.Value.Name = name;
  impl_->Change(std::move(change));
  return true;
}

TRegDataType TRegistry::GetDataType(std::string_view name) const {
  const TRegFileValue* value = impl_->FindValue(name);
  if (value == nullptr || value->Kind < rdString || value->Kind > rdInteger) return rdUnknown;
  return static_cast<TRegDataType>(value->Kind);
}

int TRegistry::GetDataSize(std::string_view name) const {
  const TRegFileValue* value = impl_->FindValue(name);
  if (value == nullptr) return -1;
  // Text is counted as the registry keeps it, in UTF-16 with its terminator.
  const std::size_t size = value->Form == TRegValueForm::Text ? RegStringBytes(value->Data).size() : value->Data.size();
  return static_cast<int>(size);
}

std::string TRegistry::ReadString(std::string_view name) const {
  const TRegFileValue& value = impl_->GetValue(name);
  if (value.Form == TRegValueForm::Text) return value.Data;
  if (value.Kind == rdString || value.Kind == rdExpandString) return RegStringFromBytes(value.Data);
  throw ERegistryError(Quote(name) + " is not a string");
}

std::int32_t TRegistry::ReadInteger(std::string_view name) const {
  const TRegFileValue& value = impl_->GetValue(name);
  if (value.Kind != rdInteger || value.Data.size() != 4) throw ERegistryError(Quote(name) + " is not an integer");
  std::uint32_t number = 0;
  for (int i = 0; i < 4; ++i) number |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(value.Data[i])) << (8 * i);
  return static_cast<std::int32_t>(number);
}

bool TRegistry::ReadBool(std::string_view name) const { return ReadInteger(name) != 0; }

std::vector<std::uint8_t> TRegistry::ReadBinary(std::string_view name) const {
  const TRegFileValue& value = impl_->GetValue(name);
  // Kinds this interface has no name for are binary to it, as to the registry
  // classes it follows.
  if (value.Kind != rdBinary && value.Kind >= rdString && value.Kind <= rdInteger) {
    throw ERegistryError(Quote(name) + " is not binary data");
  }
  return {value.Data.begin(), value.Data.end()};
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
  // Line breaks and NULs cannot stand in quoted text; such a string is kept
  // as UTF-16 bytes of kind "string", as the registry holds it.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != value.npos) {
    impl_->Write(name, rdString, TRegValueForm::Hex, RegStringBytes(value));
  } else {
    impl_->Write(name, rdString, TRegValueForm::Text, std::string(value));
  }
}

void TRegistry::WriteExpandString(std::string_view name, std::string_view value) {
  impl_->Write(name, rdExpandString, TRegValueForm::Hex, RegStringBytes(value));
}

void TRegistry::WriteInteger(std::string_view name, std::int32_t value) {
  std::string data(4, '\0');
  for (int i = 0; i < 4; ++i) data[i] = static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i) & 0xFF);
  impl_->Write(name, rdInteger, TRegValueForm::Dword, std::move(data));
}

void TRegistry::WriteBool(std::string_view name, bool value) { WriteInteger(name, value ? 1 : 0); }

void TRegistry::WriteBinary(std::string_view name, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  impl_->Write(name, rdBinary, TRegValueForm::Hex, size == 0 ? std::string() : std::string(bytes, size));
}

}  // namespace xr
