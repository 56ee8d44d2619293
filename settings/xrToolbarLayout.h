// Persistence of a window's toolbar layout through the settings store.
//
// The toolbar kit (the viewer's menu bar and toolbars) decides which sections
// and values exist; it is handed four callbacks that take a section name and a
// value name. Values of a section live in the store key made of the given key,
// "\" and the section name. Integers are kept as their decimal text.
#pragma once

#include <string>
#include <string_view>

namespace xr {

class TXRSettings;

// The four callbacks handed to the kit.
class TXRToolbarLayoutStore {
 public:
  virtual ~TXRToolbarLayoutStore() = default;
  virtual void WriteInteger(std::string_view section, std::string_view name, int value) = 0;
  virtual void WriteString(std::string_view section, std::string_view name, std::string_view value) = 0;
  virtual int ReadInteger(std::string_view section, std::string_view name, int defaultValue) = 0;
  virtual std::string ReadString(std::string_view section, std::string_view name, std::string_view defaultValue) = 0;
};

// A window whose toolbars persist; the viewer implements it over its kit.
class TXRToolbarLayoutWindow {
 public:
  virtual ~TXRToolbarLayoutWindow() = default;
  virtual void SaveLayout(TXRToolbarLayoutStore& store) = 0;
  virtual void LoadLayout(TXRToolbarLayoutStore& store) = 0;
  // Gives every toolbar's overflow button this hint.
  virtual void SetOverflowHint(const std::string& hint) = 0;
};

// Does nothing when the store is read-only; a failure is reported with
// ReportWriteError and the layout stays as far as it was written.
void SaveToolbarLayout(const std::string& key, TXRToolbarLayoutWindow& window, TXRSettings& store);
// Reads never fail: what cannot be read gives the kit its default. Afterwards
// every toolbar's overflow button gets the hint "More Buttons|".
void LoadToolbarLayout(const std::string& key, TXRToolbarLayoutWindow& window, TXRSettings& store);

}  // namespace xr
