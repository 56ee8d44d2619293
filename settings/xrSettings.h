// The per-user settings store and the settings folder.
//
// Every persistent setting of the program lives below one base key of the
// current user's registry hive ("\Software\Vexmoor Software\Tandemry"); every
// file that belongs to the user's settings (the rules file above all) lives in
// one settings folder. Keys handed to the store are relative to the base key,
// begin with "\" and nest with "\"; value names ignore letter case.
//
// Threads: the store has one lock. OpenKey takes it and CloseKey releases it,
// so a thread that opens a key waits while another thread has one open.
// KeyExists and DeleteKey take and release the lock by themselves and must not
// be called while the calling thread has a key open. A thread never has two
// keys open at once; trying to is refused with ESettingsError instead of
// dead-locking.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xrExceptions.h"

namespace xr {

class ESettingsError : public EXRException {
 public:
  using EXRException::EXRException;
};

// The abstract store. Every read or write addresses the key opened by the
// last OpenKey. Reading a missing value, or one of another kind than asked
// for, throws; so does a write the platform refuses.
class TXRSettings {
 public:
  virtual ~TXRSettings() = default;

  // When true, the toolbar layout is not written. Nothing in the program sets
  // it; it exists for a store that must not be changed.
  virtual bool ReadOnly() const = 0;
  // Opens the base key + subkey, creating every missing key on the way. The
  // key stays open, with the lock held, until CloseKey. On failure the lock is
  // released before the exception propagates.
  virtual void OpenKey(std::string_view subkey) = 0;
  // Writes what the open key collected and releases the lock; the lock is
  // released even when writing fails (and the failure then propagates).
  virtual void CloseKey() = 0;
  // Complete by themselves: take the lock, act, release it.
  virtual bool KeyExists(std::string_view subkey) = 0;
  virtual std::vector<std::string> GetKeyNames() = 0;
  // In the store's own order.
  virtual std::vector<std::string> GetValueNames() = 0;
  virtual bool ValueExists(std::string_view name) = 0;
  virtual bool DeleteValue(std::string_view name) = 0;
  // Deletes the base key + subkey with everything below it; complete by itself.
  virtual bool DeleteKey(std::string_view subkey) = 0;
  // The value's kind, numbered as TRegDataType (0 when missing).
  virtual int GetDataType(std::string_view name) = 0;
  // Size of the value's data in bytes; -1 when missing.
  virtual int GetDataSize(std::string_view name) = 0;
  // Copies at most size bytes of a binary value; returns the bytes copied.
  virtual int ReadBinary(std::string_view name, void* buffer, int size) = 0;
  virtual bool ReadBool(std::string_view name) = 0;
  // A floating value (an 8-byte IEEE double in a binary value), rounded.
  virtual std::int64_t ReadWhole(std::string_view name) = 0;
  virtual std::int32_t ReadInteger(std::string_view name) = 0;
  virtual std::string ReadString(std::string_view name) = 0;
  virtual void WriteBinary(std::string_view name, const void* buffer, int size) = 0;
  // Writes the integer 1 or 0.
  virtual void WriteBool(std::string_view name, bool value) = 0;
  virtual void WriteFloat(std::string_view name, double value) = 0;
  virtual void WriteInteger(std::string_view name, std::int32_t value) = 0;
  virtual void WriteString(std::string_view name, std::string_view value) = 0;
};

// The store over the current user's registry hive (platform/xrRegistry.h). A
// registry access object exists only while a key is open, so every OpenKey
// sees what other programs wrote to the hive up to then.
class TXRRegSettings : public TXRSettings {
 public:
  explicit TXRRegSettings(std::string baseKey);
  ~TXRRegSettings() override;
  TXRRegSettings(const TXRRegSettings&) = delete;
  TXRRegSettings& operator=(const TXRRegSettings&) = delete;

  const std::string& BaseKey() const { return baseKey_; }
  void SetReadOnly(bool value);

  bool ReadOnly() const override;
  void OpenKey(std::string_view subkey) override;
  void CloseKey() override;
  bool KeyExists(std::string_view subkey) override;
  std::vector<std::string> GetKeyNames() override;
  std::vector<std::string> GetValueNames() override;
  bool ValueExists(std::string_view name) override;
  bool DeleteValue(std::string_view name) override;
  bool DeleteKey(std::string_view subkey) override;
  int GetDataType(std::string_view name) override;
  int GetDataSize(std::string_view name) override;
  int ReadBinary(std::string_view name, void* buffer, int size) override;
  bool ReadBool(std::string_view name) override;
  std::int64_t ReadWhole(std::string_view name) override;
  std::int32_t ReadInteger(std::string_view name) override;
  std::string ReadString(std::string_view name) override;
  void WriteBinary(std::string_view name, const void* buffer, int size) override;
  void WriteBool(std::string_view name, bool value) override;
  void WriteFloat(std::string_view name, double value) override;
  void WriteInteger(std::string_view name, std::int32_t value) override;
  void WriteString(std::string_view name, std::string_view value) override;

 private:
  struct TImpl;
  std::string baseKey_;
  std::unique_ptr<TImpl> impl_;
};

// Kinds of store for CreateSettings.
enum TXRSettingsKind : int {
  skNone = 0,
  skRegistry = 1,
};

// Makes a store of the given kind: skRegistry makes a TXRRegSettings with
// baseKey; any other kind throws ESettingsError ("Unable to create settings
// handler").
std::unique_ptr<TXRSettings> CreateSettings(int kind, const std::string& baseKey);

// The process-wide store, used by every part of the program that keeps
// settings. LocateSettings installs it; until then the first call makes the
// registry store under SettingsKey().
TXRSettings& SettingsStore();
// Installs store as the process-wide store and returns the previous one
// (tests install their own).
std::unique_ptr<TXRSettings> SetSettingsStore(std::unique_ptr<TXRSettings> store);

// "\Software\Vexmoor Software\Tandemry".
const std::string& SettingsKey();
// The settings folder, a full path ending in "/"; empty before LocateSettings.
const std::string& SettingsFolder();
// SettingsFolder() + "Rules.xrru".
const std::string& RulesFile();
// SettingsFolder() + "Session.xrse" (computed only; nothing reads or writes it).
const std::string& SessionFile();

// Finds the settings folder, computes RulesFile and SessionFile, and
// installs the process-wide registry store. The folder is the string
// "SettingsPath" of "\Software\Vexmoor Software" in the user's hive when
// there is one; else "$XDG_CONFIG_HOME/Vexmoor Software/Tandemry/"
// (XDG_CONFIG_HOME defaulting to ~/.config); else programFolder (the folder of
// the running program when empty). No failure is reported. Nothing is
// created: a run that only reads settings leaves no trace, and the folder is
// made by the first file written into it (MakeFolderFor).
void LocateSettings(const std::string& programFolder = {});

// Creates the folder of file with its missing parents when file lies
// directly in the settings folder, before the file is written there. Not
// reported: the write that follows reports its own failure.
void MakeFolderFor(const std::string& file);

// The one report of a failed settings write: the first call in a run shows a
// message box with the failure's text, the caption "Error writing settings"
// and an OK button, through Ui(); every later call shows nothing.
void ReportWriteError(const std::exception& error);
// Starts a new run for ReportWriteError, so that the next failure is shown
// again; for tests, which run many "runs" in one process.
void ResetWriteErrorReport();

}  // namespace xr
