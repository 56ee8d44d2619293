#include "settings/xrToolbarLayout.h"

#include "settings/xrSettings.h"
#include "settings/xrTextForms.h"

namespace xr {
namespace {

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Keeps one section's key open while the kit works through it, since the kit
// writes a section's values one after another; a key is reopened only when
// the kit moves to another section.
class TLayoutAdapter : public TXRToolbarLayoutStore {
 public:
  TLayoutAdapter(TXRSettings& store, const std::string& key) : store_(store), key_(key) {
    if (key_.empty() || key_.back() != '\\') key_ += '\\';
  }
  ~TLayoutAdapter() override {
    try {
      Close();
    } catch (const std::exception&) {
      // Finish() reports; a destructor that runs during a failure must not.
    }
  }

  void WriteInteger(std::string_view section, std::string_view name, int value) override {
    Select(section);
    store_.WriteString(name, std::to_string(value));
  }
  void WriteString(std::string_view section, std::string_view name, std::string_view value) override {
    Select(section);
    store_.WriteString(name, value);
  }
  int ReadInteger(std::string_view section, std::string_view name, int defaultValue) override {
    const std::optional<std::string> text = Read(section, name);
    if (!text) return defaultValue;
    const std::optional<std::uint32_t> number = ParseNumber(*text);
    return number ? static_cast<int>(*number) : defaultValue;
  }
  std::string ReadString(std::string_view section, std::string_view name, std::string_view defaultValue) override {
    return Read(section, name).value_or(std::string(defaultValue));
  }

  // Closes the last key; a failure to write it propagates.
  void Finish() { Close(); }

 private:
  void Select(std::string_view section) {
    if (open_ && SameText(section, section_)) return;
    Close();
    store_.OpenKey(key_ + std::string(section));
    open_ = true;
    section_ = std::string(section);
  }
  void Close() {
    if (!open_) return;
    open_ = false;
    store_.CloseKey();
  }
  // A value that is missing or cannot be read gives the kit its default.
  std::optional<std::string> Read(std::string_view section, std::string_view name) {
    try {
      Select(section);
      if (store_.ValueExists(name)) return store_.ReadString(name);
    } catch (const std::exception&) {
    }
    return std::nullopt;
  }

  TXRSettings& store_;
  std::string key_;
  std::string section_;
  bool open_ = false;
};

}  // namespace

void SaveToolbarLayout(const std::string& key, TXRToolbarLayoutWindow& window, TXRSettings& store) {
  if (store.ReadOnly()) return;
  try {
    TLayoutAdapter adapter(store, key);
    window.SaveLayout(adapter);
    adapter.Finish();
  } catch (const std::exception& error) {
    ReportWriteError(error);
  }
}

void LoadToolbarLayout(const std::string& key, TXRToolbarLayoutWindow& window, TXRSettings& store) {
  {
    TLayoutAdapter adapter(store, key);
    window.LoadLayout(adapter);
  }
  window.SetOverflowHint("More Buttons|");
}

}  // namespace xr
