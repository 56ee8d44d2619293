// The save engine and the save prompt on real files, with a scripted user:
// the old file is never lost, whatever fails, and what a file was (a link, a
// file of several names, its owner, mode and attributes) survives the save.
#include "compare/textFileSave.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "entries/entFactory.h"
#include "entries/entFileOps.h"
#include "platform/xrStream.h"
#include "platform/xrUiHeadless.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleManager.h"

namespace xr {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.insert(item.path().filename().string());
  return names;
}

std::unique_ptr<TFreeForm1Rules> DefaultRules() {
  TMemoryStream stream(DefaultRulesBytes());
  TRulesManager manager;
  manager.LoadFromStream(stream);
  auto rules = std::make_unique<TFreeForm1Rules>();
  TRules* text = FindRulesForFile(manager, "a.cpp");
  (text != nullptr ? *text : manager.Items(0)).AssignTo(*rules);
  return rules;
}

// The Save Files and Save As dialogs answered from a script.
class TScriptedDialogs : public TSaveDialogs {
 public:
  struct TFilesAnswer {
    bool Ok = true;
    TSaveFilesAnswer Answer;
  };
  bool SaveFiles(const TSaveFilesSetup& setup, TSaveFilesAnswer& answer) override {
    Setups.push_back(setup);
    if (Files.empty()) return false;
    const TFilesAnswer next = Files.front();
    Files.pop_front();
    answer = next.Answer;
    return next.Ok;
  }
  bool SaveAs(TSide side, std::string& target) override {
    AsSides.push_back(side);
    if (Names.empty()) return false;
    target = Names.front();
    Names.pop_front();
    return !target.empty();
  }

  std::deque<TFilesAnswer> Files;
  std::deque<std::string> Names;  // "" cancels
  std::vector<TSaveFilesSetup> Setups;
  std::vector<TSide> AsSides;
};

TScriptedDialogs::TFilesAnswer SaveBoth() { return {true, {{true, true}, {false, false}}}; }
TScriptedDialogs::TFilesAnswer DiscardAll() { return {true, {}}; }

class FileSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/xrfilesaveXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = fs::canonical(pattern);
    tmp_ = dir_ / "tmp";
    fs::create_directory(tmp_);
    oldTmp_ = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", tmp_.c_str(), 1);
    auto ui = std::make_unique<TScriptedUi>();
    ui_ = ui.get();
    previousUi_ = SetUi(std::move(ui));
    SetEntryFactory(std::make_unique<TEntryFactory>());
    TFileOpChoices choices;
    choices.Recycle = false;
    SetFileOpChoices(choices);
    FileOpState().BeginOperation(0);
  }
  void TearDown() override {
    model_.reset();
    entries_.clear();
    SetEntryFactory(nullptr);
    SetUi(std::move(previousUi_));
    if (oldTmp_.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", oldTmp_.c_str(), 1);
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Compares the two files to the end (the paths as given, links and all).
  TFileComparison& Open(const fs::path& left, const fs::path& right, const TRules* rules = nullptr) {
    model_ = std::make_unique<TFileComparison>(false);
    entries_ = {EntryFactory().FindEntry(left.string()), EntryFactory().FindEntry(right.string())};
    std::unique_ptr<TFreeForm1Rules> defaults;
    if (rules == nullptr) rules = (defaults = DefaultRules()).get();
    model_->Prepare(entries_[0].get(), entries_[1].get(), rules);
    model_->Start({});
    model_->Wait();
    return *model_;
  }

  // Replaces the text of the left side's first line.
  void EditFirstLeft(const std::u16string& text) {
    TFileComparison& model = *model_;
    for (int row = 0; row < model.RowCount(); ++row) {
      if (model.IsMissing(row, TSide::Left)) continue;
      model.ReplaceText(row, TSide::Left, text, eaReplaceText, model.NextGroup(), TSide::Left);
      return;
    }
  }

  bool Save(TSideMask sides, const TSaveTargets& targets, const TSaveOptions& options = {}) {
    return SaveSides(*model_, sides, targets, options, records_);
  }
  bool SaveLeft(const fs::path& target, const TSaveOptions& options = {}) {
    return Save(TSideMask::Left, {target.string(), ""}, options);
  }

  fs::path dir_, tmp_;
  std::string oldTmp_;
  TScriptedUi* ui_ = nullptr;
  std::unique_ptr<TUi> previousUi_;
  std::unique_ptr<TFileComparison> model_;
  std::vector<TEntryRef> entries_;
  TSaveRecords records_;
};

// The new file replaces the old one under its name; meanwhile the old one
// had the first free ".~N" name as well, which is gone afterwards, and no
// temporary file is left anywhere.
TEST_F(FileSaveTest, OldFileIsDisplacedToTheFirstFreeNumberAndRemovedAfter) {
  for (int taken : {0, 4}) {
    SCOPED_TRACE(taken);
    fs::remove_all(dir_ / "w");
    const fs::path notes = Write("w/notes.txt", "old one\nold two\n");
    for (int n = 0; n < taken; ++n) Write("w/notes.~" + std::to_string(n), "older " + std::to_string(n));
    Open(notes, Write("right.txt", "right\n"));
    EditFirstLeft(u"new one");
    std::string seen;
    TSaveOptions options;
    options.Faults.Rename = [&](const std::string& target) {
      // Just before the new file takes the name: both names hold the old file.
      EXPECT_EQ(target, notes.string());
      EXPECT_EQ(Read(notes), "old one\nold two\n") << "the file left its place before the new one was there";
      seen = Read(dir_ / "w" / ("notes.~" + std::to_string(taken)));
      return 0;
    };
    ASSERT_TRUE(SaveLeft(notes, options));
    EXPECT_EQ(seen, "old one\nold two\n");
    EXPECT_EQ(records_[0].DisplacedName, (dir_ / "w" / ("notes.~" + std::to_string(taken))).string());
    EXPECT_EQ(Read(notes), "new one\nold two\n");
    std::set<std::string> want = {"notes.txt"};
    for (int n = 0; n < taken; ++n) {
      want.insert("notes.~" + std::to_string(n));
      EXPECT_EQ(Read(dir_ / "w" / ("notes.~" + std::to_string(n))), "older " + std::to_string(n));
    }
    EXPECT_EQ(Names(dir_ / "w"), want);
    EXPECT_TRUE(fs::is_empty(tmp_));
    EXPECT_TRUE(records_[0].Saved);
    EXPECT_TRUE(ui_->ErrorBoxes().empty());
  }
}

TEST_F(FileSaveTest, DisplacedNameReplacesTheExtension) {
  const fs::path folder = dir_ / "n";
  Write("n/x", "");
  EXPECT_EQ(DisplacedName((folder / "notes.txt").string()), (folder / "notes.~0").string());
  EXPECT_EQ(DisplacedName((folder / "Makefile").string()), (folder / "Makefile.~0").string());
  EXPECT_EQ(DisplacedName((folder / ".profile").string()), (folder / ".profile.~0").string());
  EXPECT_EQ(DisplacedName((folder / "a.tar.gz").string()), (folder / "a.tar.~0").string());
}

// With a backup made the old file needs no second name; the backup holds
// the old contents although the file never left its place.
TEST_F(FileSaveTest, BackupMeansNoDisplacedFile) {
  const fs::path notes = Write("w/notes.txt", "old\n");
  Open(notes, Write("right.txt", "right\n"));
  EditFirstLeft(u"new");
  TSaveOptions options;
  options.BackupOnSave = true;
  bool stillThere = false;
  options.Faults.Rename = [&](const std::string&) {
    stillThere = Read(notes) == "old\n";
    return 0;
  };
  ASSERT_TRUE(SaveLeft(notes, options));
  EXPECT_TRUE(stillThere) << "the backup took the file away before the new one was in place";
  EXPECT_TRUE(records_[0].DisplacedName.empty());
  EXPECT_FALSE(records_[0].DisplaceOld);
  EXPECT_EQ(Read(notes), "new\n");
  EXPECT_EQ(Read(dir_ / "w/notes~.txt"), "old\n");
  EXPECT_EQ(Names(dir_ / "w"), (std::set<std::string>{"notes.txt", "notes~.txt"}));
}

// A rename the system refuses: the old file as it was, the new contents in
// the temporary file beside it, and the message says where.
TEST_F(FileSaveTest, RefusedRenameKeepsTheOldFileAndTheNewContents) {
  const fs::path notes = Write("w/notes.txt", "old\n");
  Open(notes, Write("right.txt", "right\n"));
  EditFirstLeft(u"new");
  TSaveOptions options;
  options.Faults.Rename = [](const std::string&) { return EACCES; };
  EXPECT_FALSE(SaveLeft(notes, options));
  EXPECT_EQ(Read(notes), "old\n");
  const std::string kept = records_[0].KeptTemp;
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(fs::path(kept).parent_path(), dir_ / "w");
  EXPECT_EQ(Read(kept), "new\n");
  EXPECT_EQ(Names(dir_ / "w"), (std::set<std::string>{"notes.txt", fs::path(kept).filename().string()}));
  ASSERT_EQ(ui_->ErrorBoxes().size(), 1u);
  EXPECT_NE(ui_->ErrorBoxes()[0].find(kept), std::string::npos) << ui_->ErrorBoxes()[0];
  EXPECT_FALSE(records_[0].Saved);
}

// Through a symbolic link the file it names gets the new contents, and the
// link stays a link.
TEST_F(FileSaveTest, SymlinkedTargetStaysALink) {
  const fs::path real = Write("real/notes.txt", "old\n");
  fs::create_directories(dir_ / "links");
  const fs::path link = dir_ / "links/notes.txt";
  fs::create_symlink(real, link);
  Open(link, Write("right.txt", "right\n"));
  EditFirstLeft(u"new");
  ASSERT_TRUE(SaveLeft(link));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), real);
  EXPECT_EQ(Read(real), "new\n");
  EXPECT_EQ(Names(dir_ / "links"), (std::set<std::string>{"notes.txt"}));
  EXPECT_EQ(Names(dir_ / "real"), (std::set<std::string>{"notes.txt"}));
}

// A file of several names is rewritten where it is: every name sees the new
// contents, and the displaced copy it was rewritten from is gone.
TEST_F(FileSaveTest, HardLinkedFileKeepsItsLinks) {
  const fs::path notes = Write("w/notes.txt", "old\n");
  const fs::path other = dir_ / "w/other-name.txt";
  fs::create_hard_link(notes, other);
  const auto inode = fs::status(notes).type() == fs::file_type::regular ? fs::hard_link_count(notes) : 0;
  ASSERT_EQ(inode, 2u);
  struct stat before {};
  ASSERT_EQ(stat(notes.c_str(), &before), 0);
  Open(notes, Write("right.txt", "right\n"));
  EditFirstLeft(u"new and longer");
  ASSERT_TRUE(SaveLeft(notes));
  struct stat after {};
  ASSERT_EQ(stat(notes.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(Read(other), "new and longer\n");
  EXPECT_TRUE(records_[0].InPlace);
  EXPECT_EQ(Names(dir_ / "w"), (std::set<std::string>{"notes.txt", "other-name.txt"}));
  EXPECT_TRUE(fs::is_empty(tmp_));
}

// A backup of a file that is rewritten in place is a copy: a second name
// would show the new contents too.
TEST_F(FileSaveTest, BackupOfAHardLinkedFileIsACopy) {
  const fs::path notes = Write("w/notes.txt", "old\n");
  fs::create_hard_link(notes, dir_ / "w/other-name.txt");
  Open(notes, Write("right.txt", "right\n"));
  EditFirstLeft(u"new");
  TSaveOptions options;
  options.BackupOnSave = true;
  ASSERT_TRUE(SaveLeft(notes, options));
  EXPECT_EQ(Read(notes), "new\n");
  EXPECT_EQ(Read(dir_ / "w/other-name.txt"), "new\n");
  EXPECT_EQ(Read(dir_ / "w/notes~.txt"), "old\n");
  EXPECT_EQ(fs::hard_link_count(dir_ / "w/notes~.txt"), 1u);
}

// A rewrite in place that fails halfway (a disk that fills up) puts the old
// contents back: the file is never left truncated or mixed.
TEST_F(FileSaveTest, FailedRewriteInPlacePutsTheOldContentsBack) {
  std::string old;
  for (int i = 0; i < 20000; ++i) old += "old line " + std::to_string(i) + "\n";  // several blocks
  const fs::path notes = Write("w/notes.txt", old);
  fs::create_hard_link(notes, dir_ / "w/other-name.txt");
  Open(notes, Write("right.txt", "right\n"));
  EditFirstLeft(u"new first line that is longer than the old one");
  TSaveOptions options;
  options.Faults.InPlaceWrite = [](std::int64_t offset) { return offset > 0 ? ENOSPC : 0; };
  EXPECT_FALSE(SaveLeft(notes, options));
  EXPECT_EQ(Read(notes), old);
  EXPECT_EQ(Read(dir_ / "w/other-name.txt"), old);
  ASSERT_FALSE(records_[0].KeptTemp.empty());
  EXPECT_EQ(Read(records_[0].KeptTemp).substr(0, 20), "new first line that ");
  EXPECT_FALSE(records_[0].CopyFailed);
  ASSERT_EQ(ui_->ErrorBoxes().size(), 1u);
  EXPECT_NE(ui_->ErrorBoxes()[0].find(records_[0].KeptTemp), std::string::npos);
}

// A folder that takes no new file: the new contents are made complete in
// the system's temporary folder and only then copied over the file; a copy
// that fails leaves the file as it was.
TEST_F(FileSaveTest, FolderWithoutNewFilesIsWrittenInPlaceOnlyWhenComplete) {
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    const fs::path notes = Write("ro/notes.txt", "old one\nold two\n");
    Open(notes, Write("right.txt", "right\n"));
    EditFirstLeft(u"new one");
    TSaveOptions options;
    const std::string folder = (dir_ / "ro").string();
    options.Faults.TempIn = [&](const std::string& in) { return in == folder ? EACCES : 0; };
    bool complete = false;
    options.Faults.InPlaceWrite = [&](std::int64_t) {
      // By now the temporary file holds everything.
      complete = Read(records_[0].TempName) == "new one\nold two\n";
      return fail ? ENOSPC : 0;
    };
    EXPECT_EQ(SaveLeft(notes, options), !fail);
    EXPECT_TRUE(complete);
    EXPECT_FALSE(records_[0].TempInTargetFolder);
    EXPECT_EQ(Read(notes), fail ? "old one\nold two\n" : "new one\nold two\n");
    EXPECT_EQ(Names(dir_ / "ro"), (std::set<std::string>{"notes.txt"}));
    if (fail) {
      EXPECT_EQ(fs::path(records_[0].KeptTemp).parent_path(), tmp_);
      EXPECT_EQ(Read(records_[0].KeptTemp), "new one\nold two\n");
      fs::remove(records_[0].KeptTemp);
    }
    EXPECT_TRUE(fs::is_empty(tmp_));
  }
}

// Owner, group, permissions and extended attributes of the old file are the
// new file's.
TEST_F(FileSaveTest, OwnerGroupModeAndAttributesAreKept) {
  const fs::path notes = Write("w/notes.txt", "old\n");
  ASSERT_EQ(chmod(notes.c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(notes.c_str(), 1234, 5678), 0);
  }
  const bool xattrs = setxattr(notes.c_str(), "user.xr.test", "kept", 4, 0) == 0;
  Open(notes, Write("right.txt", "right\n"));
  EditFirstLeft(u"new");
  ASSERT_TRUE(SaveLeft(notes));
  EXPECT_EQ(Read(notes), "new\n");
  struct stat st {};
  ASSERT_EQ(stat(notes.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
  }
  if (xattrs) {
    char value[16] = {};
    EXPECT_EQ(getxattr(notes.c_str(), "user.xr.test", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
  }
}

// A read-only file is asked about; Cancel writes nothing, Yes saves and the
// file stays read-only.
TEST_F(FileSaveTest, ReadOnlyTargetIsAskedAbout) {
  const fs::path notes = Write("w/notes.txt", "old\n");
  ASSERT_EQ(chmod(notes.c_str(), 0444), 0);
  Open(notes, Write("right.txt", "right\n"));
  EditFirstLeft(u"new");
  ui_->QueueAnswer(mrCancel);
  EXPECT_FALSE(SaveLeft(notes));
  ASSERT_EQ(ui_->Dialogs().size(), 1u);
  EXPECT_EQ(ui_->Dialogs()[0].Text, notes.string() + " is read-only.  Are you sure you want to overwrite it?");
  EXPECT_EQ(ui_->Dialogs()[0].Buttons, mbYes | mbCancel);
  EXPECT_EQ(Read(notes), "old\n");
  EXPECT_EQ(Names(dir_ / "w"), (std::set<std::string>{"notes.txt"}));
  ui_->QueueAnswer(mrYes);
  EXPECT_TRUE(SaveLeft(notes));
  EXPECT_EQ(Read(notes), "new\n");
  struct stat st {};
  ASSERT_EQ(stat(notes.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

// A new file in a folder that does not exist yet (a merge output named on
// the command line): the folder is made.
TEST_F(FileSaveTest, NewTargetInAMissingFolder) {
  Open(Write("left.txt", "l\n"), Write("right.txt", "r\n"));
  const fs::path target = dir_ / "new/deeper/merged.txt";
  ASSERT_TRUE(SaveLeft(target));
  EXPECT_EQ(Read(target), "l\n");
  EXPECT_EQ(Names(dir_ / "new/deeper"), (std::set<std::string>{"merged.txt"}));
}

// Every line-end form and encoding comes back byte for byte from a save
// without edits, and a deleted line takes only its own bytes with it.
TEST_F(FileSaveTest, EveryEncodingSurvivesASaveByteForByte) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    int CodePage;  // the rule set's setting; 0 detects
  };
  const std::string latin = "caf\xE9\r\nna\xEFve\r\n\x80uro\r\n";
  std::string everyByte;
  for (int b = 0; b < 256; ++b)
    for (const char* before : {"x", "\xE2\x82", "\xF0"})
      everyByte += before + std::string(1, static_cast<char>(b)) + "\n";
  const std::vector<TCase> cases = {
      {"crlf", "a\r\nb\r\nc\r\n", 0},
      {"lf", "a\nb\nc\n", 0},
      {"cr", "a\rb\rc\r", 0},
      {"mixed", "a\r\nb\nc\rd\r\r\ne", 0},
      {"no final end", "a\nb", 0},
      {"empty", "", 0},
      {"blank lines", "\n\n\n", 0},
      {"utf8 bom",
       "\xEF\xBB\xBF"
       "caf\xC3\xA9\nx\n",
       0},
      {"utf8", "caf\xC3\xA9 \xE2\x82\xAC\nzwei\n", 65001},
      {"utf16le bom",
       std::string("\xFF\xFE"
                   "a\0\r\0\n\0\xE9\0\n\0z\0",
                   14),
       0},
      {"utf16be bom", std::string("\xFE\xFF\0a\0\n\0b\0\n\0c", 12), 0},
      {"cp1252", latin, 1252},
      {"latin-1 read as utf8", latin, 65001},
      {"latin-1 read as ansi", latin, 0},
      {"every byte read as utf8", everyByte, 65001},
      {"shift-jis with bad bytes", "a\x82\n\x93\xFA\x80x\xA0\r\n\xFD\x93", 932},
      {"gb18030 with bad bytes", "a\x81\x30\n\xB0\xA1\xFF\n", 54936},
      {"tabs and trailing blanks", "\tint x;  \n  // c\t\n", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto rules = DefaultRules();
    rules->CodePage = c.CodePage;
    const fs::path file = Write("enc/file.txt", c.Bytes);
    Open(file, Write("right.txt", "other\n"), rules.get());
    ASSERT_TRUE(SaveLeft(file));
    EXPECT_EQ(Read(file), c.Bytes);

    // Delete the second line (the first when there is one): the rest stays.
    int row = -1;
    for (int i = 0; i < model_->RowCount(); ++i) {
      if (model_->IsMissing(i, TSide::Left)) continue;
      row = i;
      if (model_->LineNumber(i, TSide::Left) == 2) break;
    }
    if (row < 0) continue;
    Open(file, Write("right.txt", "other\n"), rules.get());
    model_->DeleteLine(row, TSide::Left, eaDeleteLine, model_->NextGroup(), TSide::Left);
    ASSERT_TRUE(SaveLeft(file));
    const std::string saved = Read(file);
    ASSERT_LT(saved.size(), c.Bytes.size());
    std::size_t prefix = 0;
    while (prefix < saved.size() && saved[prefix] == c.Bytes[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < saved.size() - prefix && saved[saved.size() - 1 - suffix] == c.Bytes[c.Bytes.size() - 1 - suffix])
      ++suffix;
    EXPECT_EQ(prefix + suffix, saved.size()) << "bytes outside the deleted line changed";
  }
}

// A save loop killed at random moments: each time the file holds the old
// contents or one save's new contents whole, never a part, never nothing.
TEST_F(FileSaveTest, KilledSaveLeavesTheOldOrTheNewFileWhole) {
  std::string tail;
  for (int i = 0; i < 3000; ++i) tail += "line " + std::to_string(i) + " of the file that is saved\n";
  const fs::path notes = Write("k/notes.txt", "original\n" + tail);
  const fs::path right = Write("right.txt", "x\n");
  std::mt19937 random(20261216);
  for (int round = 0; round < 25; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      Open(notes, right);
      for (int i = 0;; ++i) {
        const std::string first = "saved " + std::to_string(i);
        model_->ReplaceText(0, TSide::Left, std::u16string(first.begin(), first.end()), eaReplaceText,
                            model_->NextGroup(), TSide::Left);
        if (!SaveLeft(notes)) _exit(3);
        if (i == 0 && write(ready[1], "r", 1) != 1) _exit(4);
      }
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    usleep(std::uniform_int_distribution<useconds_t>(0, 30000)(random));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save loop ended on its own with " << WEXITSTATUS(status);
    const std::string text = Read(notes);
    const auto end = text.find('\n');
    ASSERT_NE(end, std::string::npos) << "round " << round << ": the file is empty or cut";
    EXPECT_TRUE(text.substr(0, end) == "original" || text.compare(0, 6, "saved ") == 0) << text.substr(0, end);
    EXPECT_TRUE(text.substr(end + 1) == tail) << "round " << round << ": the file is cut";
    // What a killed save leaves beside the file (its temporary file, the
    // old file's second name) is not the file.
    for (const auto& item : fs::directory_iterator(dir_ / "k"))
      if (item.path() != notes) fs::remove(item.path());
  }
}

// --- the save prompt

class SavePromptTest : public FileSaveTest {
 protected:
  std::array<TSaveSideInfo, 2> Sides(const fs::path& left, const fs::path& right) {
    return {TSaveSideInfo{true, false, false, left.string()}, TSaveSideInfo{true, false, false, right.string()}};
  }
  TScriptedDialogs dialogs_;
};

// Closing with both sides edited and "Discard All": nothing is written.
TEST_F(SavePromptTest, DiscardAllWritesNothing) {
  const fs::path left = Write("w/left.txt", "l\n");
  const fs::path right = Write("w/right.txt", "r\n");
  Open(left, right);
  EditFirstLeft(u"L");
  model_->ReplaceText(0, TSide::Right, u"R", eaReplaceText, model_->NextGroup(), TSide::Right);
  const auto before = fs::last_write_time(left);
  dialogs_.Files = {DiscardAll()};
  TSavePrompt prompt(*model_, dialogs_);
  EXPECT_EQ(prompt.Run(TSaveCommand::None, TSide::Left, true, "", Sides(left, right)), TSavePrompt::Done);
  ASSERT_EQ(dialogs_.Setups.size(), 1u);
  EXPECT_TRUE(dialogs_.Setups[0].Closing);
  EXPECT_EQ(dialogs_.Setups[0].SaveAllowed, (std::array<bool, 2>{true, true}));
  EXPECT_FALSE(prompt.AnySaved());
  EXPECT_EQ(Read(left), "l\n");
  EXPECT_EQ(Read(right), "r\n");
  EXPECT_EQ(fs::last_write_time(left), before);
  EXPECT_EQ(Names(dir_ / "w"), (std::set<std::string>{"left.txt", "right.txt"}));
}

// Cancel keeps everything, edits included; nothing edited asks nothing.
TEST_F(SavePromptTest, CancelAndNothingEdited) {
  const fs::path left = Write("w/left.txt", "l\n");
  const fs::path right = Write("w/right.txt", "r\n");
  Open(left, right);
  TSavePrompt prompt(*model_, dialogs_);
  EXPECT_EQ(prompt.Run(TSaveCommand::None, TSide::Left, true, "", Sides(left, right)), TSavePrompt::Done);
  EXPECT_TRUE(dialogs_.Setups.empty());
  EditFirstLeft(u"L");
  EXPECT_EQ(prompt.Run(TSaveCommand::None, TSide::Left, true, "", Sides(left, right)), TSavePrompt::Cancelled);
  EXPECT_EQ(dialogs_.Setups.size(), 1u);
  EXPECT_EQ(dialogs_.Setups[0].SaveAllowed, (std::array<bool, 2>{true, false}));
  EXPECT_TRUE(model_->IsModified(TSideMask::Left));
  EXPECT_EQ(Read(left), "l\n");
}

// With a merge output, saving both sides writes it once: the side merged
// into goes there, the other side to its own file, and no side's edits are
// lost.
TEST_F(SavePromptTest, BothSidesWithAMergeOutputLoseNoEdits) {
  for (const TSide active : kSides) {
    SCOPED_TRACE(static_cast<int>(active));
    const fs::path left = Write("m/left.txt", "l\n");
    const fs::path right = Write("m/right.txt", "r\n");
    const fs::path merged = dir_ / "m/merged.txt";
    Open(left, right);
    EditFirstLeft(u"L edited");
    model_->ReplaceText(0, TSide::Right, u"R edited", eaReplaceText, model_->NextGroup(), TSide::Right);
    dialogs_.Files = {SaveBoth()};
    TSavePrompt prompt(*model_, dialogs_);
    ASSERT_EQ(prompt.Run(TSaveCommand::Save, active, true, merged.string(), Sides(left, right)), TSavePrompt::Done);
    EXPECT_TRUE(prompt.Saved(TSide::Left) && prompt.Saved(TSide::Right));
    EXPECT_EQ(Read(merged), active == TSide::Left ? "L edited\n" : "R edited\n");
    EXPECT_EQ(Read(left), active == TSide::Left ? "l\n" : "L edited\n");
    EXPECT_EQ(Read(right), active == TSide::Left ? "R edited\n" : "r\n");
    EXPECT_EQ(prompt.Target(active), merged.string());
    fs::remove(merged);
  }
}

// One side saved with a merge output goes to the output.
TEST_F(SavePromptTest, OneSideWithAMergeOutputGoesThere) {
  const fs::path left = Write("m/left.txt", "l\n");
  const fs::path right = Write("m/right.txt", "r\n");
  const fs::path merged = dir_ / "m/merged.txt";
  Open(left, right);
  model_->ReplaceText(0, TSide::Right, u"R edited", eaReplaceText, model_->NextGroup(), TSide::Right);
  TSavePrompt prompt(*model_, dialogs_);
  ASSERT_EQ(prompt.Run(TSaveCommand::SaveRight, TSide::Right, true, merged.string(), Sides(left, right)),
            TSavePrompt::Done);
  EXPECT_TRUE(dialogs_.Setups.empty());
  EXPECT_EQ(Read(merged), "R edited\n");
  EXPECT_EQ(Read(right), "r\n");
}

// Save As names another file; a failed save there shows the Save Files
// dialog, and "Save changes" tries again.
TEST_F(SavePromptTest, FailedSaveAsAsksAgain) {
  const fs::path left = Write("w/left.txt", "l\n");
  const fs::path right = Write("w/right.txt", "r\n");
  Open(left, right);
  EditFirstLeft(u"L");
  TSaveOptions options;
  int renames = 0;
  options.Faults.Rename = [&](const std::string&) { return ++renames == 1 ? EIO : 0; };
  dialogs_.Files = {{true, {{true, false}, {false, false}}}};
  const fs::path other = dir_ / "w/elsewhere.txt";
  dialogs_.Names = {other.string()};
  TSavePrompt prompt(*model_, dialogs_, options);
  ASSERT_EQ(prompt.Run(TSaveCommand::SaveAs, TSide::Left, true, "", Sides(left, right)), TSavePrompt::Done);
  ASSERT_EQ(dialogs_.AsSides.size(), 1u);
  EXPECT_EQ(Read(other), "L\n");
  EXPECT_EQ(prompt.Target(TSide::Left), other.string());
  EXPECT_EQ(Read(left), "l\n");
  ASSERT_EQ(dialogs_.Setups.size(), 1u);
  EXPECT_EQ(dialogs_.Setups[0].SaveAsPreselected, (std::array<bool, 2>{true, false}));
  EXPECT_EQ(renames, 2);
}

}  // namespace
}  // namespace xr
