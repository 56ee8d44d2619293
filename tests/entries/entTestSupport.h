// What the entry tests share: a private folder on the real disk, a fresh entry
// factory, a scripted user, the trash inside the private folder, and the
// file-operation choices set to their defaults.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "entries/entFactory.h"
#include "entries/entFileOps.h"
#include "platform/xrUiHeadless.h"

namespace xr::test {

class EntriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/xr-entries-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The real path: /tmp may itself be a link, and entries name what is there.
    root_ = std::filesystem::canonical(pattern).string();
    oldXdg_ = Env("XDG_DATA_HOME");
    setenv("XDG_DATA_HOME", (root_ + "/.xdg").c_str(), 1);

    auto ui = std::make_unique<TScriptedUi>();
    ui_ = ui.get();
    oldUi_ = SetUi(std::move(ui));
    SetEntryFactory(std::make_unique<TEntryFactory>());

    TFileOpChoices choices;  // the defaults, but nothing goes to the real trash
    choices.Recycle = false;
    SetFileOpChoices(choices);
    FileOpState().BeginOperation(0);
    FileOpState().Stop = false;
  }

  void TearDown() override {
    SetEntryFactory(nullptr);
    SetUi(std::move(oldUi_));
    if (oldXdg_.empty()) {
      unsetenv("XDG_DATA_HOME");
    } else {
      setenv("XDG_DATA_HOME", oldXdg_.c_str(), 1);
    }
    // Read-only folders inside would stop the removal.
    std::error_code ignored;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root_, ignored)) {
      if (!item.is_symlink()) chmod(item.path().c_str(), 0700);
    }
    std::filesystem::remove_all(root_, ignored);
  }

  // Changes the file-operation choices handed to the entries.
  template <class TChange>
  static void Choose(TChange change) {
    TFileOpChoices choices = FileOpChoices();
    change(choices);
    SetFileOpChoices(std::move(choices));
  }

  static std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
  }

  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

  void WriteFile(const std::string& relative, const std::string& text) const {
    const std::string path = Path(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  std::string ReadFile(const std::string& relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  bool Exists(const std::string& relative) const {
    struct stat st {};
    return lstat(Path(relative).c_str(), &st) == 0;
  }

  mode_t Mode(const std::string& relative) const {
    struct stat st {};
    stat(Path(relative).c_str(), &st);
    return st.st_mode & 07777;
  }

  TEntryRef Find(const std::string& relative) const { return EntryFactory().FindEntry(Path(relative)); }

  TEntryRef Make(const std::string& relative, int kind) const {
    TEntryRef entry;
    EXPECT_TRUE(EntryFactory().Resolve(Path(relative), TEFFlags{kind, 0, efCreateMissing}, entry)) << relative;
    return entry;
  }

  TContainerRef Folder(const std::string& relative) const { return AsContainer(Find(relative)); }

  std::string root_;
  TScriptedUi* ui_ = nullptr;

 private:
  std::unique_ptr<TUi> oldUi_;
  std::string oldXdg_;
};

}  // namespace xr::test
