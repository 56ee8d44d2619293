// File names are bytes here: whatever a name holds, the entries must name
// the same file on disk through every operation, and never one of its
// look-alikes.

#include <gtest/gtest.h>

#include <set>

#include "entTestSupport.h"
#include "entries/entBackup.h"

namespace xr::test {
namespace {

// Every name is in one folder at once, so look-alikes must stay apart.
const std::vector<std::string>& OddNames() {
  static const std::vector<std::string> kNames = {
      "caf\xE9.txt",          // Latin-1: not UTF-8 at all
      "caf\xC3\xA9.txt",      // the same word in UTF-8
      "caf\xED\xB3\xA9.txt",  // what a lone surrogate for the byte E9 would be written as
      "half\xC3.txt",         // a sequence cut short
      "\xFF\xFE.txt",         // bytes that never occur in UTF-8
      "with space.txt",       // blanks inside,
      " leading",             // at the start,
      "trailing ",            // and at the end, which a path must not lose:
      "trailing",             // this is another file
      "Case.txt",             // three that differ only in case
      "case.txt",
      "CASE.TXT",
  };
  return kNames;
}

std::set<std::string> NamesOnDisk(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder)) names.insert(item.path().filename().string());
  return names;
}

TEST_F(EntriesTest, EveryOperationKeepsANameByteForByte) {
  const std::vector<std::string>& names = OddNames();
  const std::set<std::string> all(names.begin(), names.end());
  ASSERT_EQ(all.size(), names.size());
  for (const std::string& name : names) WriteFile("n/" + name, "was " + name);
  std::filesystem::create_directory(Path("copies"));
  std::filesystem::create_directory(Path("made"));
  TContainerRef made = Folder("made");
  Choose([&](TFileOpChoices& choices) { choices.Recycle = true; });

  // Listed: each name once, in an order the lookups can rely on.
  TContainerRef folder = Folder("n");
  ASSERT_TRUE(folder);
  std::set<std::string> listed;
  for (const TEntryRef& child : folder->Children()) listed.insert(child->Name());
  EXPECT_EQ(listed, all);
  for (int i = 1; i < folder->Count(); ++i) {
    EXPECT_LT(CompareChildren(folder->Items(i - 1)->Name(), false, folder->Items(i)->Name(), false), 0) << i;
  }

  for (const std::string& name : names) {
    SCOPED_TRACE(testing::PrintToString(name));
    const std::string relative = "n/" + name;
    TEntryRef file = Find(relative);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Name(), name);
    EXPECT_EQ(file->GetFullName(), Path(relative));
    EXPECT_EQ(folder->Items(folder->IndexOfName(name)), file.get());
    EXPECT_EQ(file->GetSize(), static_cast<std::int64_t>(4 + name.size()));

    // Opened and saved.
    {
      const auto in = file->OpenRead();
      std::string text(static_cast<std::size_t>(in->Size()), '\0');
      in->ReadBuffer(text.data(), text.size());
      EXPECT_EQ(text, "was " + name);
    }
    {
      const auto out = file->OpenWrite();
      out->WriteBuffer("saved", 5);
    }
    EXPECT_EQ(ReadFile(relative), "saved");

    // Backed up by renaming, then renamed back.
    const std::string backup = BackupName(name, FileOpChoices().BackupMask);
    EXPECT_EQ(BackupEntry(*file, false), brGoOn);
    EXPECT_EQ(file->Name(), backup);
    EXPECT_EQ(ReadFile("n/" + backup), "saved");
    EXPECT_FALSE(Exists(relative));
    file->Rename(name);
    EXPECT_EQ(ReadFile(relative), "saved");
    EXPECT_FALSE(Exists("n/" + backup));

    // Copied, made anew, and sent to the trash.
    CopyTo(*file, *Folder("copies"));
    EXPECT_EQ(ReadFile("copies/" + name), "saved");
    made->CreateChild(name, *made, ekFile);
    Delete(*file);
    EXPECT_EQ(ReadFile(".xdg/Trash/files/" + name), "saved");
  }

  // Nothing else appeared anywhere: each step named its own file.
  EXPECT_EQ(NamesOnDisk(Path("copies")), all);
  EXPECT_EQ(NamesOnDisk(Path("made")), all);
  EXPECT_EQ(NamesOnDisk(Path(".xdg/Trash/files")), all);
  EXPECT_TRUE(NamesOnDisk(Path("n")).empty());
  EXPECT_EQ(folder->Count(), 0);
  EXPECT_NE(ReadFile(".xdg/Trash/info/caf\xE9.txt.trashinfo").find("/n/caf%E9.txt\n"), std::string::npos);
}

}  // namespace
}  // namespace xr::test
