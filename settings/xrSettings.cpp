/*
 * Implements the settings store over the current-user hive and works out where the settings files
 * live. TXRRegSettings opens one subkey at a time below its base key: OpenKey takes a mutex that
 * stays held until CloseKey, and the value reads and writes in between must run on that thread
 * against that open key. A value call without an open key, a call from another thread, or a second
 * OpenKey on the same thread throws ESettingsError, while KeyExists and DeleteKey need no open key
 * but take the same lock briefly. LocateSettings runs at start-up: it takes the folder from a hive
 * value, else the XDG configuration folder, else the program folder, and installs a fresh store,
 * while SettingsStore creates one on first use if none exists. Only the first write failure is
 * shown, until ResetWriteErrorReport.
 */
#include "settings/xrSettings.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include <pwd.h>
#include <unistd.h>

#include "platform/xrRegistry.h"
#include "platform/xrUi.h"

namespace xr {
namespace {

constexpr char kSettingsKey[] = "\\Software\\Vexmoor Software\\Tandemry";
// The key above the settings key, where a user (or an installer) may point the
// settings folder elsewhere.
constexpr char kVendorKey[] = "\\Software\\Vexmoor Software";
// Value name under kVendorKey that FolderFromHive reads.
constexpr char kSettingsPathValue[] = "SettingsPath";
// Appended to the configuration home; LocateSettings then adds the trailing slash.
constexpr char kFolderBelowConfig[] = "Vexmoor Software/Tandemry";

// Adds a backslash only when subkey does not start with one, so "Settings" and "\Settings" both
// give base + "\Settings"; an empty subkey returns base unchanged.
std::string JoinKey(const std::string& base, std::string_view subkey) {
  std::string path = base;
  if (!subkey.empty() && subkey.front() != '\\') path += '\\';
  path += subkey;
  return path;
}

// An empty folder stays empty so callers can still test for "no folder"; "/tmp" becomes "/tmp/"
// and "/tmp/" stays as it is.
std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The process-wide location and store. The location is written once by
// LocateSettings during start-up, before any other thread exists.
struct TGlobals {
  // Reset to the constant by every LocateSettings call.
  std::string settingsKey = kSettingsKey;
  std::string settingsFolder;
  std::string rulesFile;
  std::string sessionFile;
  std::mutex storeLock;  // guards store, not what the store does
  std::unique_ptr<TXRSettings> store;
};

TGlobals& Globals() {
  static TGlobals globals;
  return globals;
}

// Set by the first ReportWriteError, so later failures stay silent until ResetWriteErrorReport
// clears it.
std::atomic<bool> writeErrorShown{false};

// Reads the /proc link to the running executable; any error gives an empty string.
std::string ProgramFolder() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return WithSlash(exe.parent_path().string());
}

// The user's configuration folder by the XDG base directory rules: an
// absolute $XDG_CONFIG_HOME, else ~/.config. Empty when there is no home.
std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules require.
  if (xdg != nullptr && xdg[0] == '/') return WithSlash(xdg);
  const char* home = std::getenv("HOME");
  std::string homeDir = home != nullptr ? home : "";
  // An unset or empty HOME falls back to the password database entry of the current user.
  if (homeDir.empty()) {
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) homeDir = entry->pw_dir;
  }
  if (homeDir.empty() || homeDir.front() != '/') return {};
  return WithSlash(homeDir) + ".config/";
}

// Returns the SettingsPath string under the vendor key as stored, or empty when the key or value
// is missing or the registry throws.
std::string FolderFromHive() {
  try {
    TRegistry registry(THive::CurrentUser);
    if (!registry.OpenKeyReadOnly(kVendorKey)) return {};
    if (!registry.ValueExists(kSettingsPathValue)) return {};
    return registry.ReadString(kSettingsPathValue);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// TXRRegSettings

struct TXRRegSettings::TImpl {
  // Locked by OpenKey and released by CloseKey, so one thread at a time has a key open.
  std::mutex lock;
  // The thread that holds lock through an open key; lets a second OpenKey on
  // the same thread fail instead of dead-locking.
  std::atomic<std::thread::id> owner{};
  std::unique_ptr<TRegistry> registry;  // only while a key is open
  // Only set and returned here; the reads and writes below do not consult it.
  std::atomic<bool> readOnly{false};

  // Every value operation goes through this, so a call without an open key on this thread throws
  // instead of using a null registry.
  TRegistry& Open() {
    if (owner.load() != std::this_thread::get_id() || !registry) throw ESettingsError("No settings key is open");
    return *registry;
  }
  void RefuseNested() const {
    if (owner.load() == std::this_thread::get_id()) throw ESettingsError("A settings key is already open");
  }
};

TXRRegSettings::TXRRegSettings(std::string baseKey) : baseKey_(std::move(baseKey)), impl_(std::make_unique<TImpl>()) {}

TXRRegSettings::~TXRRegSettings() = default;

void TXRRegSettings::SetReadOnly(bool value) { impl_->readOnly = value; }

bool TXRRegSettings::ReadOnly() const { return impl_->readOnly; }

void TXRRegSettings::OpenKey(std::string_view subkey) {
  // Checked before locking, since the owning thread would otherwise block on its own mutex.
  impl_->RefuseNested();
  impl_->lock.lock();
  try {
    auto registry = std::make_unique<TRegistry>(THive::CurrentUser);
    const std::string path = JoinKey(baseKey_, subkey);
    // The second argument asks the registry to create the key, so a missing subkey is created
    // rather than refused.
    if (!registry->OpenKey(path, true)) throw ESettingsError("Unable to open settings key " + path);
    // Ownership is recorded only after the key opened, so a failed OpenKey leaves no owner behind.
    impl_->registry = std::move(registry);
    impl_->owner = std::this_thread::get_id();
  } catch (...) {
    // CloseKey will never be called after a failure, so the lock must be released here.
    impl_->lock.unlock();
    throw;
  }
}

// Only the owning thread may close; the lock is adopted because OpenKey left it locked.
void TXRRegSettings::CloseKey() {
  if (impl_->owner.load() != std::this_thread::get_id()) throw ESettingsError("No settings key is open");
  // Declared first so that it is released last: the registry object is gone
  // before another thread may open a key.
  std::unique_lock<std::mutex> release(impl_->lock, std::adopt_lock);
  std::unique_ptr<TRegistry> registry = std::move(impl_->registry);
  impl_->owner = std::thread::id();
  registry->CloseKey();
}

// Uses its own registry object under the lock: it waits while another thread has a key open.
bool TXRRegSettings::KeyExists(std::string_view subkey) {
  impl_->RefuseNested();
  std::lock_guard<std::mutex> guard(impl_->lock);
  TRegistry registry(THive::CurrentUser);
  return registry.KeyExists(JoinKey(baseKey_, subkey));
}

std::vector<std::string> TXRRegSettings::GetKeyNames() { return impl_->Open().GetKeyNames(); }

std::vector<std::string> TXRRegSettings::GetValueNames() { return impl_->Open().GetValueNames(); }

bool TXRRegSettings::ValueExists(std::string_view name) { return impl_->Open().ValueExists(name); }

bool TXRRegSettings::DeleteValue(std::string_view name) { return impl_->Open().DeleteValue(name); }

bool TXRRegSettings::DeleteKey(std::string_view subkey) {
  impl_->RefuseNested();
  std::lock_guard<std::mutex> guard(impl_->lock);
  TRegistry registry(THive::CurrentUser);
  return registry.DeleteKey(JoinKey(baseKey_, subkey));
}

int TXRRegSettings::GetDataType(std::string_view name) { return impl_->Open().GetDataType(name); }

int TXRRegSettings::GetDataSize(std::string_view name) { return impl_->Open().GetDataSize(name); }

// Copies at most size bytes, a negative size counting as 0, and returns the count copied; 8 stored
// bytes read with size 4 give 4.
int TXRRegSettings::ReadBinary(std::string_view name, void* buffer, int size) {
  const std::vector<std::uint8_t> data = impl_->Open().ReadBinary(name);
  const std::size_t count = std::min(data.size(), static_cast<std::size_t>(std::max(size, 0)));
  if (count != 0) std::memcpy(buffer, data.data(), count);
  return static_cast<int>(count);
}

// Any nonzero stored integer reads as true.
bool TXRRegSettings::ReadBool(std::string_view name) { return impl_->Open().ReadInteger(name) != 0; }

// Expects exactly the 8 little-endian bytes WriteFloat stores and rounds halves away from zero:
// 2.5 gives 3, -2.5 gives -3.
std::int64_t TXRRegSettings::ReadWhole(std::string_view name) {
  const std::vector<std::uint8_t> data = impl_->Open().ReadBinary(name);
  if (data.size() != sizeof(double)) throw ESettingsError("Invalid floating value " + std::string(name));
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < sizeof bits; ++i) bits |= static_cast<std::uint64_t>(data[i]) << (8 * i);
  return std::llround(std::bit_cast<double>(bits));
}

std::int32_t TXRRegSettings::ReadInteger(std::string_view name) { return impl_->Open().ReadInteger(name); }

std::string TXRRegSettings::ReadString(std::string_view name) { return impl_->Open().ReadString(name); }

void TXRRegSettings::WriteBinary(std::string_view name, const void* buffer, int size) {
  // A negative size writes zero bytes.
  impl_->Open().WriteBinary(name, buffer, static_cast<std::size_t>(std::max(size, 0)));
}

// Stored as the integer 1 or 0, which ReadBool reads back.
void TXRRegSettings::WriteBool(std::string_view name, bool value) { impl_->Open().WriteInteger(name, value ? 1 : 0); }

void TXRRegSettings::WriteFloat(std::string_view name, double value) {
  // Stored little-endian whatever the machine, so the hive file travels.
  const auto bits = std::bit_cast<std::uint64_t>(value);
  std::uint8_t data[sizeof bits];
  for (std::size_t i = 0; i < sizeof bits; ++i) data[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  impl_->Open().WriteBinary(name, data, sizeof data);
}

void TXRRegSettings::WriteInteger(std::string_view name, std::int32_t value) {
  impl_->Open().WriteInteger(name, value);
}

void TXRRegSettings::WriteString(std::string_view name, std::string_view value) {
  impl_->Open().WriteString(name, value);
}

// ---------------------------------------------------------------------------
// Factory, process-wide store and location

std::unique_ptr<TXRSettings> CreateSettings(int kind, const std::string& baseKey) {
  // Only skRegistry is supported; any other kind throws.
  if (kind == skRegistry) return std::make_unique<TXRRegSettings>(baseKey);
  throw ESettingsError("Unable to create settings handler");
}

// The returned reference points at the store installed at that moment; SetSettingsStore hands that
// object back to its own caller.
TXRSettings& SettingsStore() {
  TGlobals& globals = Globals();
  std::lock_guard<std::mutex> guard(globals.storeLock);
  if (!globals.store) globals.store = CreateSettings(skRegistry, globals.settingsKey);
  return *globals.store;
}

std::unique_ptr<TXRSettings> SetSettingsStore(std::unique_ptr<TXRSettings> store) {
  TGlobals& globals = Globals();
  std::lock_guard<std::mutex> guard(globals.storeLock);
  // Returns the previous store, which is null if none had been created.
  std::swap(globals.store, store);
  return store;
}

const std::string& SettingsKey() { return Globals().settingsKey; }
const std::string& SettingsFolder() { return Globals().settingsFolder; }
const std::string& RulesFile() { return Globals().rulesFile; }
const std::string& SessionFile() { return Globals().sessionFile; }

// With no hive value, XDG_CONFIG_HOME unset and HOME "/home/u", the folder is "/home/u/.config/" +
// kFolderBelowConfig + "/", and the session and rules files sit directly inside it.
void LocateSettings(const std::string& programFolder) {
  TGlobals& globals = Globals();
  globals.settingsKey = kSettingsKey;

  std::string folder = FolderFromHive();
  if (folder.empty()) {
    const std::string config = ConfigHome();
    if (!config.empty()) folder = config + kFolderBelowConfig;
  }
  // A non-empty programFolder argument wins over the /proc link.
  if (folder.empty()) folder = programFolder.empty() ? ProgramFolder() : programFolder;
  folder = WithSlash(folder);
  globals.settingsFolder = folder;
  // Replaces any store that SettingsStore created earlier with the default base key.
  SetSettingsStore(CreateSettings(skRegistry, globals.settingsKey));
  globals.sessionFile = folder + "Session.xrse";
  globals.rulesFile = folder + "Rules.xrru";
}

// Acts only for a file directly inside the settings folder: with folder "/a/", "/a/Rules.xrru"
// qualifies but "/a/b/x" does not.
void MakeFolderFor(const std::string& file) {
  const std::string& folder = Globals().settingsFolder;
  if (folder.empty() || !file.starts_with(folder) || file.find('/', folder.size()) != std::string::npos) return;
  // Not reported here: the write that follows reports its own failure, with
  // the system's reason.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
}

void ReportWriteError(const std::exception& error) {
  // The exchange lets only the first caller show the dialog, even when calls come at once.
  if (writeErrorShown.exchange(true)) return;
  Ui().MessageDlg(error.what(), mtError, mbOK, "Error writing settings");
}

void ResetWriteErrorReport() { writeErrorShown = false; }

}  // namespace xr
