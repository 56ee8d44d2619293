// Registry fixtures for the provider lookup: the machine hive is written as a
// file (the program only reads it), the user's keys through the registry.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/xrRegistry.h"
#include "sccLibraryHandle.h"
#include "xrHiveFixture.h"

namespace xr {

class TSccHiveTest : public THiveTest {
 public:
  struct TValue {
    std::string key;
    std::string name;
    std::string text;  // a string value; "dword:..." is written as it stands
  };

 protected:
  static std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
    return out + "\"";
  }

  // Replaces the machine hive by these values.
  void SetMachine(const std::vector<TValue>& values) {
    std::string text = "Windows Registry Editor Version 5.00\n";
    for (const TValue& value : values) {
      text += "\n[HKEY_LOCAL_MACHINE\\" + value.key + "]\n" + Quoted(value.name) + "=" +
              (value.text.starts_with("dword:") ? value.text : Quoted(value.text)) + "\n";
    }
    WriteFile(Dir() + "/machine.reg", text);
  }

  static void SetUser(const std::string& key, const std::string& name, const std::string& value) {
    TRegistry reg(THive::CurrentUser);
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteString(name, value);
    reg.CloseKey();
  }
};

}  // namespace xr
