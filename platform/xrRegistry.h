// A registry of two hives, the current user's and the local machine's, kept in
// files in the Windows registry export text format ("Windows Registry Editor
// Version 5.00").
//
// Key paths use "\" between names and are compared without letter case; so are
// value names. Values keep their stored order. A hive file is written
// atomically (temporary file in the same folder, fsync, rename) under an
// advisory lock, or, in a folder that takes no new files, rewritten in place
// with the old contents put back if that fails; before writing, the file is read again under that lock and
// only this object's own changes are applied to it, so two programs writing
// different values both keep theirs. A hive file that cannot be parsed is
// never overwritten: reads see an empty hive and every write fails with
// ERegistryError naming the file.
//
// Where the hives are: the user hive is "$XDG_CONFIG_HOME/Vexmoor Software/
// registry.reg" (XDG_CONFIG_HOME defaults to ~/.config), the machine hive
// "/etc/xrdiffer/registry.reg"; the variables XR_USER_HIVE and XR_MACHINE_HIVE
// name other files. The machine hive is read-only to the program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xrExceptions.h"

namespace xr {

class ERegistryError : public EXRException {
 public:
  using EXRException::EXRException;
};

enum class THive { CurrentUser, LocalMachine };

// Value kinds, numbered as the registry numbers them.
enum TRegDataType : int {
  rdUnknown = 0,
  rdString = 1,        // REG_SZ
  rdExpandString = 2,  // REG_EXPAND_SZ
  rdBinary = 3,        // REG_BINARY
  rdInteger = 4,       // REG_DWORD
};

// File of a hive, after the environment overrides.
std::string HiveFileName(THive hive);

// A registry access object over one hive, with at most one open key, in the
// manner of a registry class of a desktop framework. Writes made while a key
// is open are collected and written to the hive file by CloseKey (and by the
// destructor); reads see them at once.
class TRegistry {
 public:
  explicit TRegistry(THive hive = THive::CurrentUser);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // Opens key (absolute, a leading "\" optional). With canCreate, creates
  // every missing key on the way. Returns false when the key does not exist
  // and may not be created. Throws ERegistryError when the hive file cannot
  // be written.
  bool OpenKey(std::string_view key, bool canCreate);
  bool OpenKeyReadOnly(std::string_view key);
  // Writes pending changes; throws ERegistryError when that fails (the key is
  // closed all the same).
  void CloseKey();
  bool HasOpenKey() const;

  bool KeyExists(std::string_view key);
  // Deletes key with everything below it.
  bool DeleteKey(std::string_view key);

  // In the open key:
  std::vector<std::string> GetKeyNames() const;
  std::vector<std::string> GetValueNames() const;  // in stored order
  bool ValueExists(std::string_view name) const;
  bool DeleteValue(std::string_view name);
  TRegDataType GetDataType(std::string_view name) const;  // rdUnknown when missing
  int GetDataSize(std::string_view name) const;           // -1 when missing

  // Reading a missing value or one of another kind throws ERegistryError.
  // ReadString accepts strings and expandable strings.
  std::string ReadString(std::string_view name) const;
  std::int32_t ReadInteger(std::string_view name) const;
  bool ReadBool(std::string_view name) const;
  std::vector<std::uint8_t> ReadBinary(std::string_view name) const;

  void WriteString(std::string_view name, std::string_view value);
  void WriteExpandString(std::string_view name, std::string_view value);
  void WriteInteger(std::string_view name, std::int32_t value);
  void WriteBool(std::string_view name, bool value);
  void WriteBinary(std::string_view name, const void* data, std::size_t size);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace xr
