// A private registry for each test: the user and machine hives and the XDG
// configuration folder point into a fresh temporary folder, so tests read and
// write real hive files and never the user's own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/xrRegistry.h"
#include "settings/xrSettings.h"

namespace xr {

// Sets an environment variable for the life of the object.
class TScopedEnv {
 public:
  TScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~TScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class THiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "xrhive-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    userHive_.emplace("XR_USER_HIVE", UserHive());
    machineHive_.emplace("XR_MACHINE_HIVE", dir_ + "/machine.reg");
    config_.emplace("XDG_CONFIG_HOME", dir_ + "/config");
    ResetWriteErrorReport();
  }
  void TearDown() override {
    config_.reset();
    machineHive_.reset();
    userHive_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  const std::string& Dir() const { return dir_; }
  std::string UserHive() const { return dir_ + "/user.reg"; }
  // Points the user hive at another file of the test's folder.
  void UseHive(const std::string& name) {
    userHive_.reset();
    userHive_.emplace("XR_USER_HIVE", dir_ + "/" + name);
  }

  static std::string ReadFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void WriteFile(const std::string& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
  }

 public:
  // Direct access to the hive below the settings key, bypassing the store.
  static std::string Path(const std::string& key) { return SettingsKey() + key; }
  static void PutInt(const std::string& key, const std::string& name, std::int32_t value) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(Path(key), true));
    reg.WriteInteger(name, value);
    reg.CloseKey();
  }
  static void PutString(const std::string& key, const std::string& name, const std::string& value) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(Path(key), true));
    reg.WriteString(name, value);
    reg.CloseKey();
  }
  static std::optional<std::int32_t> GetInt(const std::string& key, const std::string& name) {
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(Path(key)) || reg.GetDataType(name) != rdInteger) return std::nullopt;
    return reg.ReadInteger(name);
  }
  static std::optional<std::string> GetString(const std::string& key, const std::string& name) {
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(Path(key)) || reg.GetDataType(name) != rdString) return std::nullopt;
    return reg.ReadString(name);
  }
  static std::vector<std::string> ValueNames(const std::string& key) {
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(Path(key))) return {};
    return reg.GetValueNames();
  }
  static bool HasKey(const std::string& key) {
    TRegistry reg;
    return reg.KeyExists(Path(key));
  }

 private:
  std::string dir_;
  std::optional<TScopedEnv> userHive_;
  std::optional<TScopedEnv> machineHive_;
  std::optional<TScopedEnv> config_;
};

}  // namespace xr
