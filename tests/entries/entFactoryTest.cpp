/*
 * Tests how the entry factory turns path strings into entries. All paths on the local disk share
 * one cached tree, and different spellings of a path reach the same entry. Resolve finds or
 * creates an entry according to its TEFFlags, surrounding blanks are trimmed unless a name really
 * ends in them, and stale listings are corrected when a lookup touches them. It also tests the
 * placeholder container, which refuses every change, the re-entrant TLock, and concurrent lookups
 * that must not create duplicate entries.
 */
#include "entries/entFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "entTestSupport.h"

namespace xr::test {
namespace {

using namespace std::chrono_literals;

TEST_F(EntriesTest, PathsOnOneDiskShareOneTree) {
  WriteFile("p/q/left.txt", "l");
  WriteFile("p/q/right.txt", "r");
  TEntryRef left = Find("p/q/left.txt");
  TEntryRef right = Find("p/q/right.txt");
  ASSERT_TRUE(left && right);
  EXPECT_EQ(left->Container(), right->Container());
  EXPECT_EQ(left->GetFullName(), Path("p/q/left.txt"));
  // The folder path keeps its trailing slash.
  EXPECT_EQ(left->GetFolderPath(), Path("p/q/"));
  EXPECT_EQ(EntryFactory().RootCount(), 1);
  // Spellings of the same path reach the same entry.
  EXPECT_EQ(EntryFactory().FindEntry(root_ + "//p/./q/../q/left.txt/").get(), left.get());
  EXPECT_EQ(EntryFactory().FindEntry("  " + Path("p/q/left.txt") + " ").get(), left.get());
  // "/" resolves to the root entry itself, whose kind has both the ekRoot and ekFolder bits.
  TEntryRef root = EntryFactory().FindEntry("/");
  EXPECT_EQ(root->Kind(), ekRoot | ekFolder);
  EXPECT_EQ(root->GetFullName(), "/");
}

TEST_F(EntriesTest, ResolveFindsOrMakesAsItsFlagsSay) {
  WriteFile("r/file.txt", "f");
  struct TCase {
    const char* path;
    TEFFlags flags;
    bool found;
    const char* made;  // what exists on disk afterwards, or ""
  };
  // Judging by the cases, the three TEFFlags fields act as the kind to create, the kinds to
  // exclude, and the behaviour flags. "r" is still found when files are excluded, because it is a
  // folder. "r/e/f" has no kind to create, so nothing is made, not even the missing r/e.
  const TCase cases[] = {
      {"r/missing.txt", {}, false, ""},
      {"r/FILE.txt", {}, false, ""},  // letter case makes another name
      {"r/File.txt", {ekFile, 0, efCreateMissing}, true, "r/File.txt"},
      {"r/file.txt/below", {}, false, ""},                            // through a file
      {"r/file.txt/below", {ekFile, 0, efCreateMissing}, false, ""},  // not even when making
      {"r/file.txt", {0, 0, efFailIfExists}, false, ""},
      {"r/file.txt", {0, ekFile, 0}, false, ""},  // excluded kind
      {"r", {0, ekFile, 0}, true, ""},
      {"r/a/b/new.txt", {ekFile, 0, efCreateMissing}, true, "r/a/b/new.txt"},
      {"r/c/d", {ekFolder, 0, efCreateMissing}, true, "r/c/d"},
      {"r/e/f", {0, 0, efCreateMissing}, false, ""},  // nothing to make the last as
      {"relative/path", {ekFile, 0, efCreateMissing}, false, ""},
      {"/xr-no-such-top-folder/below", {}, false, ""},  // missing right below the root
      {"", {}, false, ""},
  };
  for (const TCase& c : cases) {
    TEntryRef entry;
    const std::string_view given = c.path;
    // Only paths under "r" get the temporary root in front. The relative, top-level and empty
    // paths are passed exactly as written.
    const std::string path = given == "r" || given.starts_with("r/") ? Path(c.path) : c.path;
    EXPECT_EQ(EntryFactory().Resolve(path, c.flags, entry), c.found) << c.path;
    EXPECT_EQ(static_cast<bool>(entry), c.found) << c.path;
    if (c.made[0] != '\0') {
      EXPECT_TRUE(Exists(c.made)) << c.made;
      EXPECT_EQ(entry->GetFullName(), Path(c.made));
    }
  }
  // A created file is empty, and the efFailIfExists row left the existing one-byte file untouched.
  EXPECT_EQ(std::filesystem::file_size(Path("r/a/b/new.txt")), 0u);
  EXPECT_EQ(std::filesystem::file_size(Path("r/file.txt")), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(Path("r/c/d")));
  EXPECT_FALSE(Exists("r/e"));
  EXPECT_FALSE(Exists("r/file.txt/below"));
}

TEST_F(EntriesTest, BlanksAroundAPathGoUnlessANameEndsWithThem) {
  WriteFile("b/x.txt", "x");
  WriteFile("b/blank ", "b");
  struct TCase {
    std::string path;
    TEFFlags flags;
    const char* found;  // the name found or made, or ""
  };
  // The exact untrimmed name wins when it exists, as "blank " does. The efFailIfExists and
  // excluded-kind rules still apply to that match. A created file takes the trimmed name, so
  // "new.txt " becomes "new.txt".
  const TCase cases[] = {
      {" \t" + Path("b/x.txt") + " \r\n", {}, "x.txt"},
      {Path("b/blank "), {}, "blank "},
      {Path("b/blank") + " \n", {}, ""},  // trimmed to a name that is not there
      {Path("b/blank "), {0, 0, efFailIfExists}, ""},
      {Path("b/blank "), {0, ekFile, 0}, ""},
      {Path("b/new.txt") + " ", {ekFile, 0, efCreateMissing}, "new.txt"},  // made as trimmed
  };
  for (const TCase& c : cases) {
    TEntryRef entry;
    EXPECT_EQ(EntryFactory().Resolve(c.path, c.flags, entry), c.found[0] != '\0') << c.path;
    EXPECT_EQ(entry ? entry->Name() : "", c.found) << c.path;
  }
  EXPECT_TRUE(Exists("b/new.txt"));
  EXPECT_FALSE(Exists("b/new.txt "));
}

// The listing of "late" was made before second.txt existed. A lookup still finds the new file and
// adds it to the listing, and a lookup of a file deleted since then removes it from the listing.
TEST_F(EntriesTest, ListingsOutOfDateDoNotHideOrInventFiles) {
  WriteFile("late/first.txt", "1");
  TContainerRef folder = Folder("late");
  ASSERT_EQ(folder->Count(), 1);
  WriteFile("late/second.txt", "2");
  TEntryRef second = Find("late/second.txt");
  ASSERT_TRUE(second);
  EXPECT_EQ(folder->Count(), 2);
  // A file deleted since the listing is not found, and leaves the listing.
  std::filesystem::remove(Path("late/first.txt"));
  EXPECT_FALSE(Find("late/first.txt"));
  EXPECT_EQ(folder->Count(), 1);
}

TEST_F(EntriesTest, ThePlaceholderRefusesEveryChange) {
  // Every query on the placeholder returns an empty value: -1 for size and checksum, 0 for
  // attributes and count, kNoTime, an empty name and no readable capability. Every change,
  // including those aimed at a real file or folder, throws the same error and leaves x.txt as it
  // was.
  TContainer& nil = EntryFactory().GetPlaceholder();
  EXPECT_EQ(nil.Kind(), ekPlaceholder);
  EXPECT_EQ(nil.GetSize(), -1);
  EXPECT_EQ(nil.GetCRC(), -1);
  EXPECT_EQ(nil.GetAttributes(), 0);
  EXPECT_EQ(nil.GetModifiedTime(), kNoTime);
  EXPECT_EQ(nil.GetFullName(), "");
  EXPECT_EQ(nil.Count(), 0);
  EXPECT_EQ(nil.GetCapabilities() & ccReadable, 0);
  WriteFile("x.txt", "x");
  TEntryRef file = Find("x.txt");
  TContainerRef folder = Folder("");
  const std::vector<std::function<void()>> changes{
      [&] { nil.Rename("y"); },
      [&] { nil.SetAttributes(faReadOnly); },
      [&] { nil.SetModifiedTime(1); },
      [&] { nil.OpenRead(); },
      [&] { nil.OpenWrite(); },
      [&] { nil.OpenStream(*file, false); },
      [&] { nil.RenameChild(*file, "y"); },
      [&] { nil.SetAttributesOf(*file, 0); },
      [&] { nil.SetTimeOf(*file, 1); },
      [&] { nil.DeleteChild(*file); },
      [&] { nil.CopyInto(*file, *folder); },
      [&] { nil.MoveOnDisk(*file, *folder); },
      [&] { nil.CreateChild("y", nil, ekFile); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    try {
      changes[i]();
      ADD_FAILURE() << "change " << i << " went through";
    } catch (const EContainerError& error) {
      EXPECT_STREQ(error.what(), "Cannot perform operation without target") << i;
    }
  }
  EXPECT_EQ(ReadFile("x.txt"), "x");
}

TEST(TLockTest, TheOwnerMayEnterAgainOthersWait) {
  TLock lock;
  lock.Acquire();
  lock.Acquire();  // would hang if the lock were not re-entrant
  // The owner can acquire twice in a row. The other thread's Acquire must then wait through both
  // releases.
  EXPECT_TRUE(lock.HeldByCurrentThread());

  std::atomic<bool> entered{false};
  std::thread other([&] {
    lock.Acquire();
    entered = true;
    lock.ReleaseLock();
  });
  // The sleeps give the other thread time to try to enter, so that an early entry would be seen.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(entered) << "another thread entered while the lock was held";
  lock.ReleaseLock();
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(entered) << "entered while the owner still held it once";
  lock.ReleaseLock();
  other.join();
  EXPECT_TRUE(entered);
  EXPECT_FALSE(lock.HeldByCurrentThread());
}

TEST_F(EntriesTest, ResolvingFromManyThreadsGivesOneEntryPerPath) {
  for (int i = 0; i < 8; ++i) WriteFile("many/f" + std::to_string(i), "x");
  // Slot t * 8 + i holds what thread t found for file i.
  std::vector<TEntry*> seen(8 * 4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 8; ++i) {
        TEntryRef entry = Find("many/f" + std::to_string(i));
        seen[static_cast<std::size_t>(t * 8 + i)] = entry.get();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < 8; ++i) {
    // Every thread must see the same entry for a path, so concurrent resolution never builds two
    // entries for one file. The cached tree keeps the entries alive after the local references
    // end, which makes the pointer comparison valid.
    for (int t = 1; t < 4; ++t) EXPECT_EQ(seen[static_cast<std::size_t>(t * 8 + i)], seen[static_cast<std::size_t>(i)]);
  }
}

}  // namespace
}  // namespace xr::test
