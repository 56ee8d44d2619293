/*
 * Tests that SaveToolbarLayout and LoadToolbarLayout carry a toolbar layout through a
 * registry-backed settings store. TFakeToolbars writes fixed values through TXRToolbarLayoutStore
 * and records what it reads back. One test checks the stored keys and the loaded fields. The other
 * checks that a read-only store neither writes nor reports a failed write.
 */
#include "settings/xrToolbarLayout.h"

#include <gtest/gtest.h>

#include "platform/xrUiHeadless.h"
#include "xrHiveFixture.h"

namespace xr {
namespace {

// A toolbar kit stand-in: what it writes and what it read back.
class TFakeToolbars : public TXRToolbarLayoutWindow {
 public:
  // Writes to sections Main, MAIN and Find. The round-trip test expects the first two to land in
  // one key, in the order they were written.
  void SaveLayout(TXRToolbarLayoutStore& store) override {
    store.WriteInteger("Main", "Left", -12);
    store.WriteString("Main", "Dock", "Top");
    store.WriteInteger("MAIN", "Visible", 1);  // same section, other letter case
    store.WriteInteger("Find", "Row", 2);
  }
  void LoadLayout(TXRToolbarLayoutStore& store) override {
    // Reads the section in lower case and expects -12, so section lookup ignores letter case.
    left = store.ReadInteger("main", "Left", 99);
    dock = store.ReadString("Main", "Dock", "Bottom");
    row = store.ReadInteger("Find", "Row", 99);
    missing = store.ReadInteger("Find", "Nothing", 7);
    // Reads the string "Top" as an integer; the test expects the default 5 back.
    notNumber = store.ReadInteger("Main", "Dock", 5);
    absentSection = store.ReadString("Gone", "X", "default");
  }
  void SetOverflowHint(const std::string& text) override { hint = text; }

  int left = 0, row = 0, missing = 0, notNumber = 0;
  std::string dock, absentSection, hint;
};

using TToolbarLayoutTest = THiveTest;

TEST_F(TToolbarLayoutTest, LayoutRoundTrip) {
  TXRRegSettings store(SettingsKey());
  TFakeToolbars toolbars;
  SaveToolbarLayout("\\FileViewer\\Toolbars", toolbars, store);
  EXPECT_EQ(GetString("\\FileViewer\\Toolbars\\Main", "Left"), "-12");
  EXPECT_EQ(ValueNames("\\FileViewer\\Toolbars\\Main"), (std::vector<std::string>{"Left", "Dock", "Visible"}));
  EXPECT_EQ(GetString("\\FileViewer\\Toolbars\\Find", "Row"), "2");

  TFakeToolbars loaded;
  LoadToolbarLayout("\\FileViewer\\Toolbars\\", loaded, store);  // a trailing "\" is not doubled
  EXPECT_EQ(loaded.left, -12);
  EXPECT_EQ(loaded.dock, "Top");
  EXPECT_EQ(loaded.row, 2);
  EXPECT_EQ(loaded.missing, 7);
  EXPECT_EQ(loaded.notNumber, 5);
  EXPECT_EQ(loaded.absentSection, "default");
  // The hint is whatever LoadToolbarLayout passed to SetOverflowHint.
  EXPECT_EQ(loaded.hint, "More Buttons|");
}

TEST_F(TToolbarLayoutTest, ReadOnlyStoreWritesNothingAndReportsNothing) {
  TScriptedUi* ui = nullptr;
  auto previous = SetUi([&] {
    auto made = std::make_unique<TScriptedUi>();
    ui = made.get();
    return made;
  }());
  WriteFile(UserHive(), "not a hive\n");  // any write would fail and be reported

  TXRRegSettings store(SettingsKey());
  // With the store read-only, SaveToolbarLayout must not touch the corrupted hive, so no dialog
  // appears.
  store.SetReadOnly(true);
  TFakeToolbars toolbars;
  SaveToolbarLayout("\\FileViewer\\Toolbars", toolbars, store);
  EXPECT_TRUE(ui->Dialogs().empty());

  store.SetReadOnly(false);
  SaveToolbarLayout("\\FileViewer\\Toolbars", toolbars, store);
  // Once writable again, the same save fails once on the unreadable hive. The failure is reported
  // in one dialog, and the file's bytes stay as they were.
  EXPECT_EQ(ui->Dialogs().size(), 1u);
  EXPECT_EQ(ReadFile(UserHive()), "not a hive\n");
  SetUi(std::move(previous));
}

}  // namespace
}  // namespace xr
