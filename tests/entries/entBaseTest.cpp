/*
 * Tests how entries live and die in the factory's cached trees, how they are ordered and found in
 * a folder, and what folders and files refuse. Counted file and folder classes are registered in
 * the entry factory for each test, so every non-root entry the factory makes adds to gAlive and
 * takes away from it when freed. A test can then see whether a tree is still cached, kept alive by
 * a held entry, or gone. Threaded tests hammer the reference counts and the factory together, then
 * check that the counts return and that the tree is freed exactly once.
 */
#include "entries/entBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "entTestSupport.h"
#include "entries/entFactory.h"

namespace xr::test {
namespace {

// Files and folders that count how many of them are alive, so that a test
// sees exactly when a tree is freed.
std::atomic<int> gAlive{0};

// Counts itself in gAlive while it exists. The destructor is protected, so code outside the class
// hierarchy cannot delete an entry directly and must release it through its references.
class TCountedEntry : public TEntry {
 public:
  TCountedEntry(const std::string& name, int kind, TContainer* container) : TEntry(name, kind, container) { ++gAlive; }

 protected:
  ~TCountedEntry() override { --gAlive; }
};

// The folder counterpart of TCountedEntry, counted in the same gAlive total.
class TCountedFolder : public TDirectoryContainer {
 public:
  TCountedFolder(const std::string& name, int kind, TContainer* container)
      : TDirectoryContainer(name, kind, container) {
    ++gAlive;
  }

 protected:
  ~TCountedFolder() override { --gAlive; }
};

// Claims an entry only when it has a parent container and its kind has KindBit set. Entries
// without a parent, such as roots, are left to other classes and are never counted, so gAlive is
// zero once all non-root entries are gone.
template <class T, int KindBit>
class TCountedClass : public TEntryClass {
 public:
  const char* ClassName() const override { return "counted"; }
  bool Accepts(const std::string&, TContainer* container, int kind) const override {
    return container != nullptr && (kind & KindBit) != 0;
  }
  TEntryRef Create(const std::string& name, int kind, TContainer* container) const override {
    return TEntryRef(new T(name, kind, container));
  }
};

// Registered anew in each SetUp, under the file and folder lists of the factory.
const TCountedClass<TCountedEntry, ekFile> kCountedFiles;
const TCountedClass<TCountedFolder, ekFolder> kCountedFolders;

class EntryLifetimeTest : public EntriesTest {
 protected:
  void SetUp() override {
    EntriesTest::SetUp();
    // Reset after the base SetUp and before any file is resolved, so that only entries built by
    // the counted classes in this test are counted.
    gAlive = 0;
    EntryFactory().RegisterClass(kCountedFiles, TEntryFactory::clFiles);
    EntryFactory().RegisterClass(kCountedFolders, TEntryFactory::clFolders);
    WriteFile("a/b/f.txt", "0123456789");
    WriteFile("a/b/g.txt", "x");
  }
};

TEST_F(EntryLifetimeTest, TreesStayWhileTheFactoryHoldsTheirRoot) {
  TEntryRef file = Find("a/b/f.txt");
  ASSERT_TRUE(file);
  const int alive = gAlive;
  EXPECT_GT(alive, 0);
  // The count of 2 is the folder's child list plus the local reference.
  EXPECT_EQ(file->RefCount(), 2);  // the folder's list and ours
  file.reset();
  // Dropping the local reference leaves the folder's own reference, so nothing is freed and a new
  // lookup returns the same cached entry, again with a count of 2.
  EXPECT_EQ(gAlive, alive) << "released the last outside reference; the tree must stay cached";
  EXPECT_EQ(Find("a/b/f.txt")->RefCount(), 2);

  // With no outside reference left, dropping the factory's roots frees the whole tree and brings
  // gAlive back to 0.
  EntryFactory().ClearRoots();
  EXPECT_EQ(gAlive, 0);
}

TEST_F(EntryLifetimeTest, AHeldEntryKeepsItsTreeUntilReleased) {
  TEntryRef file = Find("a/b/f.txt");
  // The held leaf keeps its chain of parent folders alive after the roots are dropped, which is
  // why its full path and size still work. Releasing it frees everything.
  EntryFactory().ClearRoots();
  ASSERT_GT(gAlive, 0);
  // Its folders are still there, with their names.
  EXPECT_EQ(file->GetFullName(), Path("a/b/f.txt"));
  EXPECT_EQ(file->GetSize(), 10);
  file.reset();
  EXPECT_EQ(gAlive, 0);
}

TEST_F(EntryLifetimeTest, DestroyingAHeldEntryIsRefused) {
  // A plain TEntry with no container is not counted. Destroy must throw while a reference exists,
  // and the entry must stay valid so that the final reset can free it.
  TEntry* loose = new TEntry("loose.txt", ekFile, nullptr);
  TEntryRef held(loose);
  try {
    loose->Destroy();
    FAIL() << "destroyed a held entry";
  } catch (const EContainerError& error) {
    EXPECT_STREQ(error.what(), "Deleting loose.txt with a nonzero reference count!");
  }
  held.reset();  // frees it (the sanitizer build would report a leak or a double free)
}

// Six threads each take, copy and drop references 20000 times, to the file and to either the other
// file or the folder on alternate rounds. Thread 0 also resolves a path every 1000 rounds, so
// factory lookups run alongside. If any increment or decrement were lost, the final counts would
// differ from the counts taken before the threads started.
TEST_F(EntryLifetimeTest, CountsStayRightUnderManyThreads) {
  TEntryRef file = Find("a/b/f.txt");
  TEntryRef other = Find("a/b/g.txt");
  TContainerRef folder = Folder("a/b");
  const int fileCount = file->RefCount();
  const int folderCount = folder->RefCount();

  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 20000; ++i) {
        TEntryRef a(file.get());
        TEntryRef b(i % 2 == 0 ? other.get() : folder.get());
        TEntryRef c = a;
        if (t == 0 && i % 1000 == 0) {
          EXPECT_TRUE(Find("a/b/g.txt"));
        }
      }
    });
  }
  // Every worker spins until this flag is set, so they all start together and overlap as much as
  // possible.
  go = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(file->RefCount(), fileCount);
  EXPECT_EQ(folder->RefCount(), folderCount);
}

TEST_F(EntryLifetimeTest, TheLastReleaseOnAnyThreadFreesTheTreeOnce) {
  // The factory lets go of the root while workers still hold entries of the
  // tree; whichever worker lets go last frees it, exactly once.
  std::vector<TEntryRef> held{Find("a/b/f.txt"), Find("a/b/g.txt"), Find("a")};
  // After this call only the three held references keep the tree alive. Each worker churns copies
  // of its own entry and then drops it, so the final free happens on whichever thread lets go
  // last.
  EntryFactory().ClearRoots();
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < held.size(); ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 5000; ++i) TEntryRef copy(held[t].get());
      held[t].reset();
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(gAlive, 0);
}

TEST_F(EntryLifetimeTest, ThreadsResolvingHoldingAndReloadingOneTree) {
  // Workers resolve paths of one tree (finding or making them), hold a few
  // entries for a while, read them, list and reload their folders, delete
  // and write files on disk behind the listings' backs, and now and then the
  // factory lets go of its roots. Nothing held may be freed, and once
  // everybody has let go the whole tree is.
  constexpr int kFolders = 3;
  constexpr int kFiles = 4;
  constexpr int kRounds = 300;
  // Arbitrary random numbers are folded into the fixed set of paths with modulo: folder 7 and file
  // 9 give "t/d1/f1".
  const auto pathOf = [](unsigned folder, unsigned file) {
    return "t/d" + std::to_string(folder % kFolders) + "/f" + std::to_string(file % kFiles);
  };
  for (unsigned d = 0; d < kFolders; ++d) {
    for (unsigned f = 0; f < kFiles; ++f) WriteFile(pathOf(d, f), "x");
  }
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Each thread gets its own seed (t + 1), so the threads follow different sequences while
      // every run repeats the same ones.
      std::minstd_rand random(t + 1);
      std::vector<TEntryRef> held(3);
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) {
        const unsigned folder = random();
        const std::string path = pathOf(folder, random());
        const std::string folderPath = "t/d" + std::to_string(folder % kFolders);
        // The three slots are reused in turn. Assigning to a slot releases whatever it held
        // before.
        TEntryRef& slot = held[static_cast<std::size_t>(i) % held.size()];
        try {
          // Cases 0 to 5 find, resolve-or-create, reload, list and size, delete on disk and
          // rewrite with a random length of 0 to 99 bytes. The default case, 6, drops a slot, and
          // on thread 0 it also drops the factory's roots under the other workers.
          switch (random() % 7) {
            case 0: slot = Find(path); break;
            // With ekFile and efCreateMissing this brings back a file that case 4 deleted on disk.
            case 1: EntryFactory().Resolve(Path(path), TEFFlags{ekFile, 0, efCreateMissing}, slot); break;
            case 2:
              if (TContainerRef list = Folder(folderPath)) list->Reload();
              break;
            case 3:
              if (TContainerRef list = Folder(folderPath)) {
                for (const TEntryRef& child : list->Children()) {
                  // Every file in the tree is named "f…", so any other first letter would mean a
                  // corrupted or foreign child in the listing.
                  EXPECT_EQ(child->Name()[0], 'f');
                  child->GetSize();
                }
              }
              break;
            case 4: std::filesystem::remove(Path(path)); break;
            case 5: WriteFile(path, std::string(random() % 100, 'y')); break;
            default:
              if (t == 0) EntryFactory().ClearRoots();
              slot.reset();
              break;
          }
          for (const TEntryRef& entry : held) {
            if (!entry) continue;
            // Taken out of its folder's list meanwhile, it keeps its name.
            const std::string name = entry->GetFullName();
            // A held entry must report either its bare name, once detached from its folder, or a
            // full path under t/d.
            EXPECT_TRUE(name == entry->Name() || name.starts_with(Path("t/d"))) << name;
          }
        } catch (const std::exception& error) {
          ADD_FAILURE() << error.what();
        }
      }
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  // By now every worker has ended and its held vector has been destroyed, so dropping the roots
  // must free the whole tree.
  EntryFactory().ClearRoots();
  EXPECT_EQ(gAlive, 0);
}

// The order compares names ignoring case first, puts the folder first when two names fold to the
// same text, and finally uses byte order so that two different names never compare as 0. Each case
// is also checked with its sides swapped, which requires the opposite sign. For example, the file
// "readme" against the folder "README" gives 1.
TEST(EntryOrderTest, NamesIgnoreCaseFoldersFirstThenBytes) {
  struct TCase {
    const char* a;
    bool folderA;
    const char* b;
    bool folderB;
    int expected;
  };
  const TCase cases[] = {
      {"apple", false, "Banana", false, -1},
      {"B", false, "a", false, 1},
      {"readme", false, "README", true, 1},  // the folder first on equal names
      {"ABC", false, "abc", false, -1},      // then byte order, so both have a place
      {"abc", false, "abc", false, 0},
      {"\xC3\x84rger", false, "\xC3\xA4rger", true, 1},  // "Ärger" and "ärger" are equal names
      {"\xC3\xA4", false, "z", false, 1},                // by code point after folding
      {"a\xFF", false, "a\xC3\xBF", false, 1},           // a stray byte sorts after characters
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(CompareChildren(c.a, c.folderA, c.b, c.folderB), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareChildren(c.b, c.folderB, c.a, c.folderA), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST_F(EntriesTest, ChildrenAreSortedAndFoundByTheirExactName) {
  for (const char* name : {"b", "A", "a", "c", "d.txt"}) WriteFile(std::string("list/") + name, name);
  std::filesystem::create_directory(Path("list/B"));
  TContainerRef list = Folder("list");
  ASSERT_TRUE(list);
  std::vector<std::string> names;
  for (const TEntryRef& child : list->Children()) names.push_back(child->Name());
  // "A" comes before "a" by the byte tie-break, and the folder "B" comes before the file "b",
  // which is why Items(2) is a folder.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "a", "B", "b", "c", "d.txt"}));
  EXPECT_TRUE(list->Items(2)->IsFolder());

  for (const std::string& name : names) EXPECT_EQ(list->Items(list->IndexOfName(name))->Name(), name);
  // IndexOfName matches the exact name, so a name that differs only in case is not found.
  EXPECT_EQ(list->IndexOfName("C"), -1) << "only \"c\" is there";
  EXPECT_EQ(list->IndexOfName("e"), -1);
  // Six children means index 6 is one past the end and throws.
  EXPECT_THROW(list->Items(6), EListError);

  // A rename keeps the order.
  list->Items(list->IndexOfName("c"))->Rename("0");
  EXPECT_EQ(list->Items(0)->Name(), "0");
  EXPECT_TRUE(Exists("list/0"));
}

// A folder's size is the total of the files below it. A Refresh of the file carries 10 → 25 up
// through c, b and a, a reload that finds the 5-byte g.txt makes 30, and deleting f.txt leaves 5.
TEST_F(EntriesTest, SizeChangesReachEveryFolderAbove) {
  WriteFile("a/b/c/f.txt", "0123456789");
  TEntryRef file = Find("a/b/c/f.txt");
  TContainerRef c = Folder("a/b/c");
  TContainerRef b = Folder("a/b");
  TContainerRef a = Folder("a");
  EXPECT_EQ(file->GetSize(), 10);
  for (const auto& folder : {c, b, a}) EXPECT_EQ(folder->GetSize(), 10) << folder->Name();

  WriteFile("a/b/c/f.txt", std::string(25, 'x'));
  c->Refresh(*file);
  EXPECT_EQ(file->GetSize(), 25);
  for (const auto& folder : {c, b, a}) EXPECT_EQ(folder->GetSize(), 25) << folder->Name();

  // A second file found by listing counts as well; a deleted one no longer.
  WriteFile("a/b/c/g.txt", "12345");
  c->Reload();
  EXPECT_EQ(a->GetSize(), 30);
  Delete(*file);
  EXPECT_EQ(a->GetSize(), 5);
}

TEST_F(EntriesTest, ReloadDropsVanishedChildrenButKeepsMarkedOnes) {
  WriteFile("r/old.txt", "1");
  WriteFile("r/kept.txt", "2");
  TContainerRef folder = Folder("r");
  ASSERT_EQ(folder->Count(), 2);
  TEntryRef kept = folder->Child(folder->IndexOfName("kept.txt"));
  {
    // The keep mark is set while the folder's child lock is held.
    const TContainer::TChildLock lock(*folder);
    kept->SetKeep(true);
  }
  std::filesystem::remove(Path("r/old.txt"));
  std::filesystem::remove(Path("r/kept.txt"));
  WriteFile("r/new.txt", "3");
  // The reload removes old.txt and adds new.txt, but it keeps kept.txt because of its mark, even
  // though that file is gone from disk as well.
  folder->Reload();
  EXPECT_EQ(folder->IndexOfName("old.txt"), -1);
  EXPECT_GE(folder->IndexOfName("kept.txt"), 0);
  EXPECT_GE(folder->IndexOfName("new.txt"), 0);
}

TEST_F(EntriesTest, ContainerRulesForStreamsPropertiesAndArchives) {
  WriteFile("d/f.txt", "x");
  TEntryRef file = Find("d/f.txt");
  TContainerRef folder = Folder("d");
  try {
    // A folder offers no stream of its own.
    folder->OpenRead();
    FAIL();
  } catch (const EContainerError& error) {
    EXPECT_STREQ(error.what(), "Stream not supported in this container.");
  }
  try {
    // Property 5 and epName are both refused as cached settings.
    file->SetCachedProperty(5, 1);
    FAIL();
  } catch (const EContainerError& error) {
    EXPECT_STREQ(error.what(), "Setting specified property is not allowed");
  }
  EXPECT_THROW(file->SetCachedProperty(epName, 1), EContainerError);

  // Under a read-only archive nothing changes.
  TContainer* root = folder->Container();
  while (root->Container() != nullptr) root = root->Container();
  // The read-only-archive bit is set on the topmost container, which is reached by walking
  // Container() until it returns null. Each change below its file must then throw this message,
  // and the file stays on disk.
  root->SetCapabilities(root->GetCapabilities() | ccReadOnlyArchive);
  for (const auto& change :
       std::vector<std::function<void()>>{[&] { file->Rename("g.txt"); }, [&] { Delete(*file); },
                                          [&] { file->SetAttributes(faReadOnly); }, [&] { file->OpenWrite(); }}) {
    try {
      change();
      ADD_FAILURE() << "a change went through";
    } catch (const EContainerError& error) {
      EXPECT_STREQ(error.what(), "Modifying read-only archives is not supported");
    }
  }
  EXPECT_TRUE(Exists("d/f.txt"));
}

}  // namespace
}  // namespace xr::test
