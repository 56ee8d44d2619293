/*
 * Tests the local-disk container on a POSIX system: attributes from permission bits, file times,
 * CRC-32 checksums, read and write streams, files replaced or removed behind held entries, and the
 * system's error text in every failure. It also covers special files, rename rules, trash or
 * direct deletion, the two copy methods, moves that merge folders, and creation of new files.
 * Questions go through the fixture's ui_ with queued answers. FileOpState carries the Stop and
 * Cancel flags and the answers remembered between BeginOperation calls.
 */
#include "entries/entLocalDiskContainer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <future>

#include "entTestSupport.h"
#include "entries/entTime.h"

namespace xr::test {
namespace {

using namespace std::chrono_literals;

// Bit by bit, as the checksum is defined; slow and obviously right.
std::int64_t ReferenceCrc(const std::string& bytes) {
  // The reflected CRC-32: the value starts with all bits set and is XORed with all bits set at the
  // end. "0u - (crc & 1u)" is all ones when the low bit is set and zero otherwise, so the
  // polynomial is applied without a branch. The result is widened to int64, the type in which
  // GetCRC uses -1 for "none".
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// Returns the text of any std::exception thrown by fn, or "(no error)", so tests can compare exact
// error messages. Exceptions of other types pass through.
std::string MessageOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(no error)";
}

TEST_F(EntriesTest, AttributesComeFromPermissionsAndNames) {
  WriteFile("attr/plain.txt", "x");
  WriteFile("attr/.hidden", "x");
  chmod(Path("attr/plain.txt").c_str(), 0664);
  TEntryRef plain = Find("attr/plain.txt");
  // With mode 0664 a plain name has no attributes. A leading dot gives faHidden, and a folder
  // gives faDirectory.
  EXPECT_EQ(plain->GetAttributes(), 0);
  EXPECT_EQ(Find("attr/.hidden")->GetAttributes(), faHidden);
  EXPECT_EQ(Find("attr")->GetAttributes(), faDirectory);

  // Read-only takes every write bit away; clearing it gives the owner's back.
  plain->SetAttributes(faReadOnly);
  // Read-only clears the group's write bit as well, so 0664 becomes 0444. Clearing it gives back
  // only the owner's write bit, which yields 0644.
  EXPECT_EQ(Mode("attr/plain.txt"), 0444u);
  EXPECT_EQ(plain->GetAttributes(), faReadOnly);
  plain->SetAttributes(0);
  EXPECT_EQ(Mode("attr/plain.txt"), 0644u);
  // System and archive have no counterpart and change nothing.
  plain->SetAttributes(faArchive | faSysFile);
  EXPECT_EQ(Mode("attr/plain.txt"), 0644u);
}

TEST_F(EntriesTest, TimesRoundTripThroughLocalFileTime) {
  WriteFile("t.txt", "x");
  TEntryRef file = Find("t.txt");
  struct stat st {};
  stat(Path("t.txt").c_str(), &st);
  // The entry's time is the stat modification time converted by LocalFileTimeOf.
  EXPECT_EQ(file->GetModifiedTime(), LocalFileTimeOf(st.st_mtim));

  // 2001-09-09 01:46:40 UTC, in local time.
  const std::int64_t when = UtcToLocalFileTime(kFileTimeUnixEpoch + 1000000000LL * 10000000);
  file->SetModifiedTime(when);
  stat(Path("t.txt").c_str(), &st);
  // On disk the time is stored as UTC seconds.
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  // The cached time is dropped so that the next read comes from disk.
  file->InvalidateCache(cfTime);
  EXPECT_EQ(file->GetModifiedTime(), when);
  // A time 9999999 units (just under a second) later compares as equal, and one a whole second
  // later compares as later.
  EXPECT_EQ(CompareFileTimes(when, when + 9999999), 0);
  EXPECT_EQ(CompareFileTimes(when, when + 10000000), -1);
  EXPECT_EQ(LocalToUtcFileTime(UtcToLocalFileTime(when)), when);
  EXPECT_EQ(DateTimeToFileTime(FileTimeToDateTime(kFileTimeUnixEpoch)), kFileTimeUnixEpoch);
  EXPECT_DOUBLE_EQ(FileTimeToDateTime(kFileTimeUnixEpoch), 25569.0);  // 1970-01-01 as a date-time
}

TEST_F(EntriesTest, ChecksumIsTheCrc32OfTheContents) {
  WriteFile("crc/check.txt", "123456789");
  std::string big(100000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  WriteFile("crc/big.bin", big);
  // 0xCBF43926 is the standard CRC-32 check value for "123456789". The 100000-byte buffer follows
  // the pattern i * 7 and is checked against the bitwise version, while a folder has no checksum.
  EXPECT_EQ(Find("crc/check.txt")->GetCRC(), 0xCBF43926);
  EXPECT_EQ(Find("crc/big.bin")->GetCRC(), ReferenceCrc(big));
  EXPECT_EQ(Find("crc")->GetCRC(), -1);

  // A file changed on disk loses its checksum when it is listed or refreshed.
  TEntryRef check = Find("crc/check.txt");
  WriteFile("crc/check.txt", "12345678");
  // Both a reload and a Refresh of the file drop the cached checksum, so the next GetCRC reads the
  // new contents.
  Folder("crc")->Reload();
  EXPECT_EQ(check->GetCRC(), ReferenceCrc("12345678"));
  WriteFile("crc/check.txt", "1234567");
  Folder("crc")->Refresh(*check);
  EXPECT_EQ(check->GetCRC(), ReferenceCrc("1234567"));

  // Stopped or cancelled: no checksum, and none remembered.
  TEntryRef file = Find("crc/big.bin");
  // The cached checksum is dropped first, so each GetCRC below must read the file. While Stop or
  // Cancel is set the result is -1, and the value after both are cleared shows that -1 was not
  // cached.
  file->InvalidateCache(cfCRC);
  FileOpState().Stop = true;
  EXPECT_EQ(file->GetCRC(), -1);
  FileOpState().Stop = false;
  FileOpState().Cancel = true;
  EXPECT_EQ(file->GetCRC(), -1);
  FileOpState().Cancel = false;
  EXPECT_NE(file->GetCRC(), -1);
}

TEST_F(EntriesTest, StreamsReadAndWriteTheFile) {
  WriteFile("s.txt", "old contents");
  TEntryRef file = Find("s.txt");
  EXPECT_EQ(file->GetSize(), 12);
  {
    auto out = file->OpenWrite();
    // Opening for write truncates the file.
    EXPECT_EQ(out->Size(), 0) << "a write stream starts empty";
    out->WriteBuffer("new", 3);
  }
  // Writing dropped what the entry knew.
  EXPECT_EQ(file->GetSize(), 3);
  auto in = file->OpenRead();
  // The buffer is zeroed and one byte larger than the data read, so STREQ sees a terminated
  // string.
  char text[8] = {};
  EXPECT_EQ(in->Read(text, sizeof text), 3u);
  EXPECT_STREQ(text, "new");

  // Write streams open existing files only.
  std::filesystem::remove(Path("s.txt"));
  // A write stream does not create the file, and the message ends with the system's error text.
  EXPECT_EQ(MessageOf([&] { file->OpenWrite(); }),
            "Cannot open file \"" + Path("s.txt") + "\". No such file or directory");
}

// Reads the whole stream in one buffer sized from the stream.
std::string ContentsOf(TEntry& entry) {
  const auto in = entry.OpenRead();
  std::string text(static_cast<std::size_t>(in->Size()), '\0');
  in->ReadBuffer(text.data(), text.size());
  return text;
}

TEST_F(EntriesTest, AFileReplacedOnDiskIsSeenByTheEntryHoldingIt) {
  WriteFile("rep/file.txt", "old");
  TEntryRef file = Find("rep/file.txt");
  TContainerRef folder = Folder("rep");
  EXPECT_EQ(file->GetSize(), 3);
  EXPECT_EQ(file->GetCRC(), ReferenceCrc("old"));

  // Saved as editors save: a new file renamed over the old one, so another
  // inode with another size and time. Refresh and a listing both see it.
  struct TCase {
    const char* text;
    std::time_t seconds;
    bool byListing;
  };
  // Row one picks the change up through Refresh of the file, and row two through a reload of the
  // folder. Each row must update size, time, checksum, contents and folder size, and the reload
  // must keep the same entry object.
  const TCase cases[] = {{"replaced, and longer", 1200000000, false}, {"again", 1300000000, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    WriteFile("rep/file.new", c.text);
    // UTIME_OMIT leaves the access time alone, and the modification time is set to whole seconds.
    const timespec times[2] = {{0, UTIME_OMIT}, {c.seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path("rep/file.new").c_str(), times, 0), 0);
    std::filesystem::rename(Path("rep/file.new"), Path("rep/file.txt"));
    if (c.byListing) {
      folder->Reload();
      EXPECT_EQ(Find("rep/file.txt").get(), file.get()) << "the listing keeps the entry it had";
    } else {
      folder->Refresh(*file);
    }
    const std::string text = c.text;
    EXPECT_EQ(file->GetSize(), static_cast<std::int64_t>(text.size()));
    EXPECT_EQ(file->GetModifiedTime(), UtcToLocalFileTime(kFileTimeUnixEpoch + c.seconds * 10000000LL));
    EXPECT_EQ(file->GetCRC(), ReferenceCrc(text));
    EXPECT_EQ(ContentsOf(*file), text);
    EXPECT_EQ(folder->GetSize(), static_cast<std::int64_t>(text.size()));
  }

  // Replaced by a folder: a file is expected, so nothing opens it.
  std::filesystem::remove(Path("rep/file.txt"));
  std::filesystem::create_directory(Path("rep/file.txt"));
  // After Refresh the entry's attributes show a directory. It still refuses to open as a file, its
  // checksum is -1, and a fresh lookup returns a folder.
  folder->Refresh(*file);
  EXPECT_EQ(file->GetAttributes() & faDirectory, faDirectory);
  EXPECT_EQ(MessageOf([&] { file->OpenRead(); }), Path("rep/file.txt") + " is not a valid file");
  EXPECT_EQ(MessageOf([&] { file->OpenWrite(); }), Path("rep/file.txt") + " is not a valid file");
  EXPECT_EQ(file->GetCRC(), -1);
  EXPECT_TRUE(Find("rep/file.txt")->IsFolder());
}

TEST_F(EntriesTest, UnreadableFilesAndFoldersGiveTheSystemsMessage) {
  // The superuser ignores permission bits, so the expected errors could not occur.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser";
  WriteFile("perm/secret.txt", "hidden");
  WriteFile("perm/fixed.txt", "fixed");
  WriteFile("perm/locked/inside.txt", "in");
  std::filesystem::create_directory(Path("copies"));
  TEntryRef secret = Find("perm/secret.txt");
  TEntryRef fixed = Find("perm/fixed.txt");
  // 0200 allows writing but not reading, 0444 allows reading but not writing, and 0300 lets the
  // folder be entered but not listed.
  chmod(Path("perm/secret.txt").c_str(), 0200);
  chmod(Path("perm/fixed.txt").c_str(), 0444);
  chmod(Path("perm/locked").c_str(), 0300);  // may be entered, not listed

  const std::string denied = "Permission denied";
  EXPECT_EQ(MessageOf([&] { secret->OpenRead(); }), "Cannot open file \"" + Path("perm/secret.txt") + "\". " + denied);
  EXPECT_EQ(secret->GetCRC(), -1);
  EXPECT_EQ(MessageOf([&] { fixed->OpenWrite(); }), "Cannot open file \"" + Path("perm/fixed.txt") + "\". " + denied);
  EXPECT_EQ(ReadFile("perm/fixed.txt"), "fixed");
  EXPECT_EQ(MessageOf([&] { Folder("perm/locked")->Count(); }), Path("perm/locked") + ": " + denied);

  // Both ways of copying fail before they make anything.
  for (const bool streamCopy : {false, true}) {
    Choose([&](TFileOpChoices& choices) { choices.OldCopyMethod = streamCopy; });
    const std::string expected =
        streamCopy ? "Cannot open file \"" + Path("perm/secret.txt") + "\". " + denied : denied;
    EXPECT_EQ(MessageOf([&] { CopyTo(*secret, *Folder("copies")); }), "Error copying secret.txt: " + expected);
    EXPECT_FALSE(Exists("copies/secret.txt")) << streamCopy;
  }
}

TEST_F(EntriesTest, ADanglingLinkIsListedAsAFile) {
  WriteFile("links/real.txt", "r");
  std::filesystem::create_symlink(Path("links/nowhere"), Path("links/dangling"));
  TContainerRef folder = Folder("links");
  ASSERT_EQ(folder->Count(), 2);
  // A symlink whose target is missing is listed as a file. Opening it fails with the system's "No
  // such file or directory", and a reload still lists both entries.
  TEntryRef link = folder->Child(folder->IndexOfName("dangling"));
  EXPECT_TRUE(link->IsFile());
  EXPECT_EQ(MessageOf([&] { link->OpenRead(); }),
            "Cannot open file \"" + Path("links/dangling") + "\". No such file or directory");
  folder->Reload();
  EXPECT_EQ(folder->Count(), 2);
}

TEST_F(EntriesTest, AVanishedFolderGivesTheSystemsMessage) {
  WriteFile("gone/sub/f.txt", "f");
  WriteFile("other/x.txt", "x");
  TEntryRef file = Find("gone/sub/f.txt");
  TContainerRef sub = Folder("gone/sub");
  ASSERT_EQ(sub->Count(), 1);
  // The whole tree is removed while the file and its folder are held, so every operation below
  // reaches a missing path.
  std::filesystem::remove_all(Path("gone"));

  const std::string path = Path("gone/sub/f.txt");
  const std::string missing = "No such file or directory";
  const std::string messages[] = {
      MessageOf([&] { file->OpenRead(); }),
      MessageOf([&] { file->OpenWrite(); }),
      MessageOf([&] { file->Rename("g.txt"); }),
      MessageOf([&] { file->SetAttributes(faReadOnly); }),
      MessageOf([&] { file->SetModifiedTime(UtcToLocalFileTime(kFileTimeUnixEpoch)); }),
      MessageOf([&] { CopyTo(*Find("other/x.txt"), *sub); }),
      MessageOf([&] { sub->CreateChild("new.txt", *sub, ekFile); }),
      MessageOf([&] { sub->Reload(); }),
  };
  const std::string expected[] = {
      "Cannot open file \"" + path + "\". " + missing,
      "Cannot open file \"" + path + "\". " + missing,
      "Error renaming " + path + ": " + missing,
      "Error setting attributes of " + path + ": " + missing,
      "Unable to set last modified time on " + path + ": " + missing,
      "Error copying x.txt: " + missing,
      "Error creating " + Path("gone/sub/new.txt") + ": " + missing,
      Path("gone/sub") + ": " + missing,
  };
  // Each operation has its own message prefix, always followed by the system's text. The order
  // follows messages[] one for one.
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(messages[i], expected[i]) << i;
  EXPECT_FALSE(Exists("gone"));

  // A failed listing keeps what was known; the file's own properties say
  // that it is gone.
  EXPECT_EQ(sub->Count(), 1);
  // The failed reload left the listing as it was. Refresh, however, sets the file's size to -1 and
  // its time to kNoTime, and a new lookup finds nothing.
  sub->Refresh(*file);
  EXPECT_EQ(file->GetSize(), -1);
  EXPECT_EQ(file->GetModifiedTime(), kNoTime);
  EXPECT_FALSE(Find("gone/sub/f.txt"));
}

TEST_F(EntriesTest, SpecialFilesAreRefusedWithoutBlocking) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = Path("sock");
  // Checks that the path fits sun_path, including its terminator, before strcpy.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::filesystem::create_directory(Path("dev"));
  std::filesystem::create_symlink("/dev/null", Path("dev/null"));

  // A FIFO, a socket and a symlink to /dev/null must each be refused as "not a valid file" for
  // reading and writing. GetCRC throws nothing and gives -1, and the copy reports some error.
  for (const std::string name : {"fifo", "sock", "dev/null"}) {
    TEntryRef entry = Find(name);
    ASSERT_TRUE(entry) << name;
    // A FIFO without a writer would hold an ordinary open forever.
    auto attempt = std::async(std::launch::async, [&] {
      return std::vector<std::string>{MessageOf([&] { entry->OpenRead(); }), MessageOf([&] { entry->OpenWrite(); }),
                                      MessageOf([&] { entry->GetCRC(); }),
                                      MessageOf([&] { CopyTo(*entry, *Folder("dev")); })};
    });
    // If any call blocked, a read-write open of the FIFO gives it a writer without blocking
    // itself. The wait is needed because a future from std::async blocks in its destructor until
    // the task ends.
    if (attempt.wait_for(10s) != std::future_status::ready) {
      // Give the blocked open a writer so that the test can end.
      const int writer = open(Path("fifo").c_str(), O_RDWR);
      attempt.wait();
      close(writer);
      FAIL() << name << " blocked";
    }
    const auto messages = attempt.get();
    EXPECT_EQ(messages[0], Path(name) + " is not a valid file");
    EXPECT_EQ(messages[1], Path(name) + " is not a valid file");
    EXPECT_EQ(messages[2], "(no error)");
    EXPECT_EQ(entry->GetCRC(), -1);
    EXPECT_NE(messages[3], "(no error)");
  }
  close(sock);
}

TEST_F(EntriesTest, RenameRefusesOnlyWhatThisSystemCannotName) {
  WriteFile("ren/a.txt", "a");
  WriteFile("ren/taken.txt", "t");
  TEntryRef file = Find("ren/a.txt");
  struct TCase {
    std::string name;
    std::string error;  // empty: renamed
  };
  const TCase cases[] = {
      {"b/c.txt", "Target filename is invalid"},
      {std::string("nul\0l", 5), "Target filename is invalid"},
      {"..", "Target filename is invalid"},
      {std::string(300, 'n'), "Target filename too long"},
      {"taken.txt", "Target file already exists"},
      {"why?.txt", ""},
      {"c:d*e<f>|g\"h\\.txt", ""},
      {"A.TXT", ""},  // only letter case changes
      {"a.txt", ""},
  };
  for (const TCase& c : cases) {
    const std::string before = file->Name();
    const std::string message = MessageOf([&] { file->Rename(c.name); });
    if (c.error.empty()) {
      EXPECT_EQ(message, "(no error)") << c.name;
      EXPECT_EQ(file->Name(), c.name);
      EXPECT_EQ(ReadFile("ren/" + c.name), "a");
      // After a real rename the old name is gone from disk.
      EXPECT_FALSE(before != c.name && Exists("ren/" + before));
    } else {
      EXPECT_EQ(message, "Error renaming " + Path("ren/" + before) + ": " + c.error) << c.name.substr(0, 20);
      EXPECT_EQ(file->Name(), before);
    }
    // Each row starts from a.txt again. In the last row this renames the file to its own name.
    file->Rename("a.txt");
  }
  // The refused rename onto taken.txt left that file untouched.
  EXPECT_EQ(ReadFile("ren/taken.txt"), "t");
}

TEST_F(EntriesTest, DeleteGoesToTheTrashWhenRecycleIsOn) {
  Choose([&](TFileOpChoices& choices) { choices.Recycle = true; });
  WriteFile("del/gone.txt", "bye");
  TEntryRef file = Find("del/gone.txt");
  TContainerRef folder = Folder("del");
  ASSERT_EQ(folder->Count(), 1);
  Delete(*file);
  EXPECT_FALSE(Exists("del/gone.txt"));
  EXPECT_EQ(folder->Count(), 0);
  // With Recycle on, the file goes to the trash folder under the fixture's .xdg home, with a
  // .trashinfo record whose Path= line gives the original path. The folder listing drops the file
  // as well.
  EXPECT_EQ(ReadFile(".xdg/Trash/files/gone.txt"), "bye");
  const std::string info = ReadFile(".xdg/Trash/info/gone.txt.trashinfo");
  EXPECT_NE(info.find("Path=" + Path("del/gone.txt") + "\n"), std::string::npos) << info;

  // Inside a no-recycle scope (old backups) the file is simply removed.
  WriteFile("del/direct.txt", "x");
  {
    const TNoRecycleScope scope;
    Delete(*Find("del/direct.txt"));
  }
  EXPECT_FALSE(Exists("del/direct.txt"));
  EXPECT_FALSE(Exists(".xdg/Trash/files/direct.txt"));
}

TEST_F(EntriesTest, DeletingAFolderRemovesItsContentsButNotWhatALinkPointsTo) {
  WriteFile("tree/sub/a.txt", "a");
  WriteFile("tree/b.txt", "b");
  WriteFile("outside/keep.txt", "k");
  std::filesystem::create_directory_symlink(Path("outside"), Path("tree/link"));
  // The link inside the tree is removed as a link, and the files it points to stay.
  Delete(*Find("tree"));
  EXPECT_FALSE(Exists("tree"));
  EXPECT_EQ(ReadFile("outside/keep.txt"), "k");
}

TEST_F(EntriesTest, DeletingReadOnlyFilesAsksAndRemembersYesToAll) {
  for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt"}) {
    WriteFile(std::string("ro/") + name, name);
    chmod(Path(std::string("ro/") + name).c_str(), 0444);
  }
  // No skips the file, Yes to All deletes this one and every later one
  // without asking again.
  ui_->QueueAnswer(mrNo);
  ui_->QueueAnswer(mrYesToAll);
  // BeginOperation starts a new operation, and remembered answers last only within it. No throws
  // EXRSkipError for 1.txt, Yes to All deletes 2.txt, and 3.txt and 4.txt go without a dialog,
  // which makes two dialogs in all.
  FileOpState().BeginOperation(4);
  try {
    Delete(*Find("ro/1.txt"));
    FAIL();
  } catch (const EXRSkipError& error) {
    EXPECT_STREQ(error.what(), ("Skipped deleting read-only file: " + Path("ro/1.txt")).c_str());
  }
  for (const char* name : {"2.txt", "3.txt", "4.txt"}) Delete(*Find(std::string("ro/") + name));
  const auto dialogs = ui_->Dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].Text, Path("ro/1.txt") + " is read-only.  Are you sure you want to delete it?");
  EXPECT_EQ(dialogs[0].Type, mtConfirmation);
  EXPECT_EQ(dialogs[0].Buttons, TMsgDlgButtons(mbYes | mbNo | mbCancel | mbYesToAll));
  EXPECT_TRUE(Exists("ro/1.txt"));
  EXPECT_FALSE(Exists("ro/2.txt") || Exists("ro/3.txt") || Exists("ro/4.txt"));

  // A new operation asks again; Cancel stops it.
  FileOpState().BeginOperation(1);
  ui_->QueueAnswer(mrCancel);
  EXPECT_EQ(MessageOf([&] { Delete(*Find("ro/1.txt")); }), "Error deleting " + Path("ro/1.txt") + ": Canceled");
  EXPECT_TRUE(FileOpState().Cancel);
  EXPECT_TRUE(Exists("ro/1.txt"));

  // Without ConfirmReadonly nothing is asked.
  FileOpState().BeginOperation(1);
  Choose([&](TFileOpChoices& choices) { choices.ConfirmReadonly = false; });
  ui_->ClearRecords();
  Delete(*Find("ro/1.txt"));
  EXPECT_FALSE(Exists("ro/1.txt"));
  EXPECT_TRUE(ui_->Dialogs().empty());
}

TEST_F(EntriesTest, CopyKeepsContentsTimesAndPermissions) {
  WriteFile("src/data.bin", std::string(200000, 'q'));
  chmod(Path("src/data.bin").c_str(), 0640);
  // The modification time has a nanosecond part, so the test can show where precision is cut.
  const timespec old[2] = {{1000000000, 5}, {1100000000, 123456789}};
  utimensat(AT_FDCWD, Path("src/data.bin").c_str(), old, 0);
  std::filesystem::create_directory(Path("dst"));

  // Both copy methods must keep the contents and the modification time to 100 ns, so 123456789 ns
  // becomes 1234567. Permission bits are checked for the native copy only. Each time, the held
  // listing of dst must show the new file's size.
  for (const bool streamCopy : {false, true}) {
    Choose([&](TFileOpChoices& choices) { choices.OldCopyMethod = streamCopy; });
    std::filesystem::remove(Path("dst/data.bin"));
    TContainerRef target = Folder("dst");
    CopyTo(*Find("src/data.bin"), *target);
    EXPECT_EQ(ReadFile("dst/data.bin"), ReadFile("src/data.bin"));
    struct stat st {};
    stat(Path("dst/data.bin").c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 1100000000) << streamCopy;
    EXPECT_EQ(st.st_mtim.tv_nsec / 100, 1234567) << "100 ns is what the time form keeps";
    if (!streamCopy) {
      EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
    EXPECT_EQ(target->Items(target->IndexOfName("data.bin"))->GetSize(), 200000);
  }

  // A folder with its files.
  WriteFile("src/sub/inner.txt", "inner");
  chmod(Path("src/sub").c_str(), 0750);
  CopyTo(*Find("src/sub"), *Folder("dst"));
  EXPECT_EQ(ReadFile("dst/sub/inner.txt"), "inner");
  EXPECT_EQ(Mode("dst/sub"), 0750u);
  // Never into itself.
  EXPECT_EQ(MessageOf([&] { CopyTo(*Find("src"), *Folder("src/sub")); }), "Error copying src: Invalid argument");
}

TEST_F(EntriesTest, CopyOverAReadOnlyFileAsks) {
  WriteFile("a/f.txt", "new");
  WriteFile("b/f.txt", "old");
  chmod(Path("b/f.txt").c_str(), 0444);
  // No skips the copy with its own message and keeps the old contents. Yes on the second try
  // overwrites, and that is the second dialog recorded.
  ui_->QueueAnswer(mrNo);
  EXPECT_EQ(MessageOf([&] { CopyTo(*Find("a/f.txt"), *Folder("b")); }), "Skipped copying over read-only file: f.txt");
  EXPECT_EQ(ReadFile("b/f.txt"), "old");
  ui_->QueueAnswer(mrYes);
  CopyTo(*Find("a/f.txt"), *Folder("b"));
  EXPECT_EQ(ReadFile("b/f.txt"), "new");
  ASSERT_EQ(ui_->Dialogs().size(), 2u);
  EXPECT_EQ(ui_->Dialogs()[1].Text, Path("b/f.txt") + " is read-only.  Are you sure you want to overwrite it?");
}

TEST_F(EntriesTest, AFullDiskStopsTheCopyAndCancelsTheOperation) {
  // /dev/full refuses every write with "No space left on device".
  WriteFile("big.bin", std::string(100000, 'z'));
  TXRFileStream target("/dev/full", fmOpenWrite);
  auto source = Find("big.bin")->OpenRead();
  // The failed write raises the shared Cancel flag. After that, StreamCopy and CopyTo refuse at
  // once without trying to copy.
  EXPECT_EQ(MessageOf([&] { StreamCopy(*source, target); }), "No space left on device");
  EXPECT_TRUE(FileOpState().Cancel);
  // The rest of the operation is skipped.
  EXPECT_EQ(MessageOf([&] { StreamCopy(*source, target); }), "Stream copy canceled");
  EXPECT_EQ(MessageOf([&] { CopyTo(*Find("big.bin"), *Folder("")); }), "Error copying big.bin: Canceled");
}

TEST_F(EntriesTest, MovingAFolderOverAnotherAsksOnceForYesToAll) {
  for (const char* name : {"x", "y"}) {
    WriteFile(std::string("from/") + name + "/new.txt", "moved");
    WriteFile(std::string("to/") + name + "/old.txt", "stays");
  }
  WriteFile("from/plain.txt", "plain");
  ui_->QueueAnswer(mrYesToAll);
  FileOpState().BeginOperation(3);
  TContainerRef to = Folder("to");
  // One Yes to All covers both folder clashes, and plain.txt has no clash. Each folder is merged:
  // moved files join the files already there, and the source folders are gone.
  for (const char* name : {"x", "y", "plain.txt"}) MoveTo(*Find(std::string("from/") + name), *to);
  ASSERT_EQ(ui_->Dialogs().size(), 1u);
  EXPECT_EQ(ui_->Dialogs()[0].Text,
            "This folder already contains a folder named 'x'.\n\nIf the files in the existing folder have the same "
            "name as files in the folder you are moving, they will be replaced.  Do you still want to move the "
            "folder?");
  for (const char* name : {"x", "y"}) {
    EXPECT_EQ(ReadFile(std::string("to/") + name + "/new.txt"), "moved");
    EXPECT_EQ(ReadFile(std::string("to/") + name + "/old.txt"), "stays");
    EXPECT_FALSE(Exists(std::string("from/") + name));
  }
  EXPECT_EQ(ReadFile("to/plain.txt"), "plain");
  EXPECT_GE(to->IndexOfName("plain.txt"), 0);
  EXPECT_EQ(Folder("from")->Count(), 0);

  // Declined in a new operation.
  WriteFile("from/x/again.txt", "a");
  FileOpState().BeginOperation(1);
  // A new operation asks again, and No fails the move with "File already exists in target" while
  // the source stays as it was.
  ui_->QueueAnswer(mrNo);
  EXPECT_EQ(MessageOf([&] { MoveTo(*Find("from/x"), *to); }),
            "Error moving " + Path("from/x") + ": File already exists in target");
  EXPECT_TRUE(Exists("from/x/again.txt"));
}

TEST_F(EntriesTest, CreateMakesEmptyFilesAndFoldersButNeverThroughALink) {
  TContainerRef folder = Folder("");
  // CreateChild makes an empty file or folder. An existing regular file is left unchanged rather
  // than truncated.
  TEntryRef made = folder->CreateChild("new.txt", *folder, ekFile);
  EXPECT_EQ(made->GetSize(), 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(Path("new.txt")));
  EXPECT_TRUE(folder->CreateChild("dir", *folder, ekFolder)->IsFolder());
  EXPECT_TRUE(std::filesystem::is_directory(Path("dir")));
  // An existing file is left as it is.
  WriteFile("kept.txt", "keep");
  folder->CreateChild("kept.txt", *folder, ekFile);
  EXPECT_EQ(ReadFile("kept.txt"), "keep");

  std::filesystem::create_symlink(Path("elsewhere.txt"), Path("dangling"));
  // A dangling link counts as an existing name, and its missing target is not created through it.
  EXPECT_EQ(MessageOf([&] { folder->CreateChild("dangling", *folder, ekFile); }),
            "Error creating " + Path("dangling") + ": File exists");
  EXPECT_FALSE(Exists("elsewhere.txt"));
}

}  // namespace
}  // namespace xr::test
