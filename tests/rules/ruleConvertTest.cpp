/*
 * Runs outside programs around loading and saving, and tests that path from the placeholder and
 * argument helpers up to full loads and saves through TFreeForm1Rules with shell scripts written
 * on the fly. The ConversionTest fixture points TMPDIR at a fresh folder whose name holds blanks,
 * quotes and shell characters. Every temporary file the conversion makes therefore lands there,
 * and its names strain argument handling. Most tests end by checking that this folder is empty
 * again. Scripts log their arguments NUL-separated to a file beside them, and Arguments splits
 * that log back. Binary forms, the outside form converter and rich text are driven the same way.
 */
#include "rules/ruleConvert.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "entries/entLocalDiskContainer.h"
#include "platform/xrProcess.h"
#include "platform/xrUtf.h"
#include "rules/ruleDfm.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleManager.h"
#include "tests/entries/entTestSupport.h"
#include "tests/rules/ruleTestSupport.h"

namespace xr {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

TEST(ConversionCommands, Placeholders) {
  // The source holds a blank, an apostrophe and double quotes, so any splitting or requoting
  // inside ExpandPlaceholders would show as a mismatch: expansion here is plain text substitution.
  const TCommandValues values{"/src dir/it's \"a\".txt", "/tmp/XR2ABCDEF01.tmp", "Unit1.pas"};
  // Rows cover each spelling of a placeholder and the % edge cases. "%%" gives one %. A % before a
  // letter that is no placeholder is dropped ("%q%" gives "q%"). A lone % stays, and "%%1" yields
  // a literal "%1" rather than the source. "%N%X" gives "Unit1.pas.pas" because %N is the whole
  // name and %X only its extension.
  const struct {
    const char* argument;
    std::string expected;
  } rows[] = {
      {"%1", values.Source},
      {"%s", values.Source},
      {"%S", values.Source},
      {"%2", values.Target},
      {"%t", values.Target},
      {"%T", values.Target},
      {"%n", "Unit1.pas"},
      {"%N", "Unit1.pas"},
      {"%x", ".pas"},
      {"%X", ".pas"},
      {"--in=%1", "--in=" + values.Source},
      {"%N%X", "Unit1.pas.pas"},
      {"100%%", "100%"},
      {"%q%", "q%"},
      {"%", "%"},
      {"%%1", "%1"},
      {"plain", "plain"},
  };
  for (const auto& row : rows) {
    // SCOPED_TRACE names the row in a failure message, since inside the loop the line alone would
    // not tell which row failed.
    SCOPED_TRACE(row.argument);
    EXPECT_EQ(ExpandPlaceholders(row.argument, values), row.expected);
  }

  // NameExtension takes the text from the last dot. "a.b.txt" gives ".txt". A name with no dot, or
  // only a leading one like ".bashrc", has none. A trailing dot gives "." alone.
  const struct {
    const char* name;
    const char* extension;
  } extensions[] = {{"a.b.txt", ".txt"}, {"Makefile", ""}, {".bashrc", ""}, {"x.", "."}, {"", ""}};
  for (const auto& row : extensions) EXPECT_EQ(NameExtension(row.name), row.extension) << row.name;
}

TEST(ConversionCommands, ValuesStayInsideTheirArgument) {
  const TCommandValues values{"/a b/-x; rm -rf ~ $(id) `id` 'q' \"d\"", "/t/out", "-n"};
  // Whether or not the user quoted a placeholder, the value is one argument,
  // unchanged: nothing is quoted twice and nothing is split. Only a name
  // that would begin the argument with "-" gains "./", so that it is not
  // read as an option.
  EXPECT_EQ(BuildCommand("conv %1 \"%1\" '%1' %2 %N x%N %N%X", values),
            (Lines{"conv", values.Source, values.Source, values.Source, "/t/out", "./-n", "x-n", "./-n"}));
  // Quotes around the program name are removed and keep its blank inside one argument. --out="%T"
  // joins into one word, and %% becomes a lone %.
  EXPECT_EQ(BuildCommand("'/opt/my conv/run' --out=\"%T\" %%", values),
            (Lines{"/opt/my conv/run", "--out=/t/out", "%"}));
  // A double quote that never closes makes BuildCommand throw EProcessError instead of deciding
  // where the argument ends.
  EXPECT_THROW(BuildCommand("conv \"%1", values), EProcessError);

  // FormConverterCommand puts -i first, then -t when its flag is true or -b when false, then the
  // file. Surrounding quotes on the converter path are dropped, as the second call shows.
  EXPECT_EQ(FormConverterCommand("/opt/dfm tools/convert", true, "/t/f"),
            (Lines{"/opt/dfm tools/convert", "-i", "-t", "/t/f"}));
  EXPECT_EQ(FormConverterCommand("\"/opt/dfm tools/convert\"", false, "/t/f"),
            (Lines{"/opt/dfm tools/convert", "-i", "-b", "/t/f"}));
}

// Files with awkward names, converters in folders with blanks, and the
// temporary folder itself under an awkward name, so that every path handed
// to an outside program has blanks, quotes and shell characters in it.
class ConversionTest : public test::EntriesTest {
 protected:
  void SetUp() override {
    EntriesTest::SetUp();
    // The name mixes a blank, $, ;, both kinds of quote and " -x", so a shell or an option parser
    // that saw it unprotected would misread it.
    temp_ = Path("tmp dir $T;'q\" -x");
    fs::create_directories(temp_);
    // TearDown treats an empty saved value as unset and removes TMPDIR in that case.
    oldTmp_ = Env("TMPDIR");
    setenv("TMPDIR", temp_.c_str(), 1);
  }
  void TearDown() override {
    if (oldTmp_.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", oldTmp_.c_str(), 1);
    }
    // FormsThatDoNotConvertBackAskTheUser leaves this shared cancel flag set; clearing it here
    // keeps it from reaching the next test.
    FileOpState().Cancel = false;
    EntriesTest::TearDown();
  }

  // What is left in the temporary folder.
  Lines TempFiles() const {
    Lines names;
    // Only the top level is listed, so a leftover subfolder counts as one entry and is still
    // caught.
    for (const auto& item : fs::directory_iterator(temp_)) names.push_back(item.path().filename().string());
    return names;
  }

  std::string Script(const std::string& relative, const std::string& body) const {
    WriteFile(relative, "#!/bin/sh\n" + body);
    // The script must be executable because commands run it directly by its path; its #!/bin/sh
    // line picks the shell.
    chmod(Path(relative).c_str(), 0755);
    return Path(relative);
  }

  // Every line the rule set reads, rebuilt from its layout.
  static Lines Load(TFreeForm1Rules& rules, TEntry& entry, bool interactive = false) {
    // BeginLoad, ReadLine until it returns false, then EndLoad is the required order.
    // RichTextLoadsAsItsPlainText shows that the temporary file lives until EndLoad.
    rules.BeginLoad(entry, interactive);
    Lines lines;
    TLineRecordPtr record;
    int width = 0, weight = 0;
    std::uint32_t hash = 0;
    while (rules.ReadLine(record, width, weight, hash, true)) {
      std::u16string text;
      const char16_t* important = record->Important();
      for (std::size_t i = 0; i < record->LayoutLength; ++i) {
        // A 0xFFFF unit in the layout marks a run: the next unit is its length, and that many
        // characters are taken in order from the important text. Any other unit is a literal
        // character. For example, layout {'x', 0xFFFF, 3} with important text "abc" rebuilds
        // "xabc".
        if (record->Layout()[i] == 0xFFFF) {
          const std::size_t run = record->Layout()[++i];
          text.append(important, run);
          important += run;
        } else {
          text.push_back(record->Layout()[i]);
        }
      }
      lines.push_back(Utf16ToUtf8(text));
    }
    rules.EndLoad();
    return lines;
  }

  // Saves lines with CR LF into the file through the rule set.
  void Save(TFreeForm1Rules& rules, const std::string& relative, const Lines& lines) const {
    // The file is opened for reading and writing. The failure tests check that a save which cannot
    // convert leaves the file exactly as it was.
    TXRFileStream target(Path(relative), fmOpenReadWrite);
    rules.BeginSave(target);
    // Every line gets CR LF, which is why saved files are compared against text ending in \r\n.
    for (const auto& line : lines) rules.WriteLine(Utf8ToUtf16(line), leCRLF);
    rules.EndSave();
  }

  // Splits the log that a script writes with printf '%s\0': each argument ends with a NUL, so an
  // empty argument shows up as an empty string between two NULs.
  static Lines Arguments(const std::string& text) {
    Lines arguments;
    for (std::size_t at = 0; at < text.size();) {
      const auto end = text.find('\0', at);
      arguments.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return arguments;
  }

  // Whether a file name handed to a program lies in the temporary folder,
  // directly or in a folder of its own there.
  bool InTemp(const std::string& name) const {
    // Parent folders are compared as paths, so this holds only for full names under temp_; a
    // relative name inside the folder would not match.
    const fs::path folder = fs::path(name).parent_path();
    return folder == temp_ || folder.parent_path() == temp_;
  }

  std::string temp_;
  std::string oldTmp_;
  // After the folder part the name begins with "-", so placeholder expansion must keep it from
  // being read as an option. Quotes, $ and ; test the shell side.
  const std::string awkward_ = "src dir/-it's \"q\" $x;y.txt";
};

TEST_F(ConversionTest, LoadCommandsRunRealPrograms) {
  WriteFile(awkward_, "a cat\nsat\n");
  TEntryRef entry = Find(awkward_);
  ASSERT_TRUE(entry);
  TFreeForm1Rules rules;
  // cvExternal lets LoadCommand decide the conversion. With the command empty, the file is read as
  // it is, as the end of this test shows.
  rules.Conversion = cvExternal;

  // The command quotes its own shell script and passes %1 and %2 as $1 and $2; the "sh" before
  // them fills $0. The program writes the upper-cased text to the target, and that is what gets
  // loaded.
  rules.LoadCommand = "sh -c 'tr a-z A-Z < \"$1\" > \"$2\"' sh %1 %2";
  EXPECT_EQ(Load(rules, *entry), (Lines{"A CAT", "SAT"}));
  EXPECT_TRUE(TempFiles().empty());

  // sed writes through its own "w" command, so the output name is embedded inside a larger
  // argument and must still expand in place.
  rules.LoadCommand = "sed -n -e s/cat/dog/ -e \"w %2\" %1";
  EXPECT_EQ(Load(rules, *entry), (Lines{"a dog", "sat"}));

  // Every placeholder, quoted or not, arrives as one argument.
  const std::string script = Script("conv tools/log args", "printf '%s\\0' \"$@\" > args\ncp \"$1\" \"$2\"\n");
  // Seven arguments: source, target, name, extension, the quoted source, the name inside other
  // text, and %%. The script copies $1 to $2, so the loaded lines are unchanged.
  rules.LoadCommand = "'" + script + "' %1 %2 %N %X \"%S\" pre%Npost %%";
  EXPECT_EQ(Load(rules, *entry), (Lines{"a cat", "sat"}));
  const Lines arguments = Arguments(ReadFile("conv tools/args"));
  ASSERT_EQ(arguments.size(), 7u);
  const std::string name = "-it's \"q\" $x;y.txt";
  EXPECT_EQ(arguments[0], Path(awkward_));  // the file itself, being on the local disk
  // The target is a fresh name in the temporary folder for the program to create.
  EXPECT_TRUE(InTemp(arguments[1]));
  EXPECT_EQ(arguments[2], "./" + name);  // a name beginning with "-" is no option
  EXPECT_EQ(arguments[3], ".txt");
  EXPECT_EQ(arguments[4], Path(awkward_));
  EXPECT_EQ(arguments[5], "pre" + name + "post");
  EXPECT_EQ(arguments[6], "%");
  EXPECT_TRUE(TempFiles().empty());

  // A program that writes an empty file gives an empty file.
  rules.LoadCommand = "cp /dev/null %2";
  // An empty output file is a valid result. Only a missing output counts as failure, as
  // ProgramsThatFailChangeNothing checks.
  EXPECT_TRUE(Load(rules, *entry).empty());
  EXPECT_TRUE(TempFiles().empty());
  // Without a command the file is read as it is.
  rules.LoadCommand.clear();
  EXPECT_EQ(Load(rules, *entry), (Lines{"a cat", "sat"}));
}

TEST_F(ConversionTest, FilesElsewhereAreCopiedOutFirst) {
  // A storage that is not the local disk: the converter gets a copy.
  class TOtherDisk : public TLocalDiskContainer {
   public:
    using TLocalDiskContainer::TLocalDiskContainer;
    // Clearing ccLocalDisk makes the entry seem to live elsewhere. The loader then cannot hand its
    // path to the program and copies it into the temporary folder first.
    int GetCapabilities() override { return TLocalDiskContainer::GetCapabilities() & ~ccLocalDisk; }
  };
  WriteFile("remote/data.txt", "remote text\n");
  TContainerRef root(new TOtherDisk(Path("remote"), ekFolder | ekRoot, nullptr));
  ASSERT_EQ(root->Count(), 1);
  TEntryRef entry = root->Child(0);
  const std::string script = Script("conv tools/copy", "printf '%s' \"$1\" > source\ncp \"$1\" \"$2\"\n");
  TFreeForm1Rules rules;
  rules.Conversion = cvExternal;
  rules.LoadCommand = "'" + script + "' %1 %2";
  EXPECT_EQ(Load(rules, *entry), (Lines{"remote text"}));
  // The script recorded $1. Its folder being temp_ shows the program read the copy, not the file
  // under "remote".
  EXPECT_EQ(fs::path(ReadFile("conv tools/source")).parent_path(), temp_);
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(ConversionTest, SaveCommandWritesItsResultIntoTheTarget) {
  // The old contents are longer than the result, so a target that was not truncated would keep a
  // tail after "world".
  WriteFile(awkward_, "old contents that are longer than the result\n");
  TFreeForm1Rules rules;
  rules.Conversion = cvExternal;
  rules.SaveCommand = "sh -c 'tr A-Z a-z < \"$1\" > \"$2\"' sh %1 %2";
  EXPECT_FALSE(rules.IsReadOnly());
  Save(rules, awkward_, {"Hello", "WORLD"});
  // Lines written by Save reach the program through %1, and its %2 output replaces the file. The
  // lower-casing shows the result came from the program.
  EXPECT_EQ(ReadFile(awkward_), "hello\r\nworld\r\n");
  EXPECT_TRUE(TempFiles().empty());

  // %N and %X are empty when saving.
  const std::string script = Script("conv tools/log args", "printf '%s\\0' \"$@\" > args\ncp \"$1\" \"$2\"\n");
  rules.SaveCommand = "'" + script + "' %1 %2 %N %X";
  Save(rules, awkward_, {"x"});
  const Lines arguments = Arguments(ReadFile("conv tools/args"));
  ASSERT_EQ(arguments.size(), 4u);
  // On saving, %1 and %2 are both temporary files, unlike loading, where %1 can be the file
  // itself.
  EXPECT_TRUE(InTemp(arguments[0]));
  EXPECT_TRUE(InTemp(arguments[1]));
  EXPECT_EQ(arguments[2], "");
  EXPECT_EQ(arguments[3], "");
  EXPECT_TRUE(TempFiles().empty());

  // Read-only conversions are not saved back, and so need no command.
  rules.ConvertedReadOnly = true;
  EXPECT_TRUE(rules.IsReadOnly());
  TMemoryStream target;
  EXPECT_NE(dynamic_cast<TPassThroughOutput*>(rules.WrapOutput(target).get()), nullptr);
}

TEST_F(ConversionTest, ProgramsThatCannotStart) {
  WriteFile("a.txt", "text\n");
  TEntryRef entry = Find("a.txt");
  TFreeForm1Rules rules;
  rules.Conversion = cvExternal;
  rules.LoadCommand = "xr-no-such-converter %1 %2";
  try {
    // Without interactivity, EProcessError reaches the caller and the failure is recorded in bit 1
    // of GetLoadErrors.
    rules.BeginLoad(*entry, false);
    FAIL() << "loaded";
  } catch (const EProcessError& error) {
    EXPECT_STREQ(error.what(), "Cannot run \"xr-no-such-converter\". No such file or directory");
  }
  EXPECT_EQ(rules.GetLoadErrors() & 1, 1);
  EXPECT_TRUE(TempFiles().empty());

  // Loading interactively, the user is told and the file compares as empty.
  EXPECT_TRUE(Load(rules, *entry, true).empty());
  EXPECT_EQ(rules.GetLoadErrors() & 1, 1);
  EXPECT_EQ(ui_->ErrorBoxes(), (Lines{"Cannot run \"xr-no-such-converter\". No such file or directory"}));

  // A save that cannot run its program leaves the target as it was.
  rules.SaveCommand = "xr-no-such-converter %1 %2";
  // Although Save throws, a.txt keeps its old text and no temporary file is left behind.
  EXPECT_THROW(Save(rules, "a.txt", {"new"}), EProcessError);
  EXPECT_EQ(ReadFile("a.txt"), "text\n");
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(ConversionTest, ProgramsThatFailChangeNothing) {
  const std::string kept = "contents to keep\n";
  WriteFile("a.txt", kept);
  // The script writes an output file and then exits 3, so a partial result must be discarded
  // rather than copied into the target.
  const std::string partial = Script("conv tools/partial", "echo partial > \"$2\"\nexit 3\n");
  // Each row pairs a way a program can fail with its exact message: a non-zero exit, an exit after
  // writing, death by signal 9, success without an output file, and a program that is not found.
  const struct {
    std::string command;
    std::string message;
  } failures[] = {
      {"false %1 %2", "\"false\" failed with exit status 1"},
      {"'" + partial + "' %1 %2", "\"" + partial + "\" failed with exit status 3"},
      {"sh -c 'kill -KILL $$' sh %1 %2", "\"sh\" was ended by signal 9 (Killed)"},
      {"true %1 %2", "\"true\" ended without writing its output file"},
      {"xr-no-such-converter %1 %2", "Cannot run \"xr-no-such-converter\". No such file or directory"},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.command);
    TFreeForm1Rules rules;
    rules.Conversion = cvExternal;
    rules.SaveCommand = failure.command;
    // ADD_FAILURE, unlike FAIL, does not return, so the row still goes on to its load half.
    try {
      Save(rules, "a.txt", {"new"});
      ADD_FAILURE() << "saved";
    } catch (const EProcessError& error) {
      EXPECT_EQ(error.what(), failure.message);
    }
    EXPECT_EQ(ReadFile("a.txt"), kept);
    EXPECT_TRUE(TempFiles().empty());

    // Loading through the same program fails the same way.
    rules.LoadCommand = failure.command;
    try {
      rules.BeginLoad(*Find("a.txt"), false);
      ADD_FAILURE() << "loaded";
    } catch (const EProcessError& error) {
      EXPECT_EQ(error.what(), failure.message);
    }
    // Bit 1 of GetLoadErrors is set for each failing command, just as in ProgramsThatCannotStart.
    EXPECT_EQ(rules.GetLoadErrors() & 1, 1);
    EXPECT_TRUE(TempFiles().empty());
  }

  // The form converter is held to the same.
  const std::vector<std::uint8_t> binary = FormTextToBinary("object F: TF\r\nend\r\n", false);
  const std::string form(binary.begin(), binary.end());
  WriteFile("F.dfm", form);
  auto rules = test::BuiltInRules("Delphi Forms");
  // For -t the script writes text, so loading works. For -b it empties the output and exits 2, so
  // only saving fails, and F.dfm must keep its binary bytes.
  rules->DFMConverter = Script("dfm tools/convert",
                               "[ \"$2\" = -t ] && printf 'object F: TF\\r\\nend\\r\\n' > \"$3\"\n"
                               "[ \"$2\" = -b ] && { : > \"$3\"; exit 2; }\nexit 0\n");
  EXPECT_EQ(Load(*rules, *Find("F.dfm")), (Lines{"object F: TF", "end"}));
  EXPECT_THROW(Save(*rules, "F.dfm", {"object F: TF", "end"}), EProcessError);
  EXPECT_EQ(ReadFile("F.dfm"), form);
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(ConversionTest, ARelativeTemporaryFolderStillGivesProgramsFullNames) {
  // The program runs in its own folder, so a relative name would point
  // elsewhere.
  const fs::path relative = fs::relative(temp_, fs::current_path());
  ASSERT_TRUE(relative.is_relative()) << relative;
  // Only TMPDIR is relative here. InTemp matches only full paths, so passing it below proves the
  // programs still got full names.
  setenv("TMPDIR", relative.c_str(), 1);
  WriteFile("a.txt", "old\n");
  const std::string script = Script("conv tools/copy", "printf '%s\\0' \"$@\" > args\ncp \"$1\" \"$2\"\n");
  TFreeForm1Rules rules;
  rules.Conversion = cvExternal;
  rules.SaveCommand = "'" + script + "' %1 %2";
  Save(rules, "a.txt", {"new"});
  EXPECT_EQ(ReadFile("a.txt"), "new\r\n");
  const Lines arguments = Arguments(ReadFile("conv tools/args"));
  ASSERT_EQ(arguments.size(), 2u);
  EXPECT_TRUE(InTemp(arguments[0])) << arguments[0];
  EXPECT_TRUE(InTemp(arguments[1])) << arguments[1];
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(ConversionTest, BinaryFormsLoadAsTextAndSaveBackAsBinary) {
  // Both string encodings of the binary form are tried. The same text must load, and saving it
  // must give back the exact original bytes.
  for (const bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "UTF-8 strings" : "UTF-16 strings");
    // 'caf'#233 holds a character outside ASCII, which is what makes the UTF-8 mode produce
    // different bytes.
    const Lines text = {"object Form1: TForm1", "  Caption = 'caf'#233", "  Left = 10", "end"};
    std::string joined;
    for (const auto& line : text) joined += line + "\r\n";
    const std::vector<std::uint8_t> binary = FormTextToBinary(joined, utf8);
    WriteFile("Form1.dfm", std::string(binary.begin(), binary.end()));
    auto rules = test::BuiltInRules("Delphi Forms");
    EXPECT_EQ(Load(*rules, *Find("Form1.dfm")), text);
    // Converted comes from the built-in binary reader. ConvertedExternally stays false because no
    // outside converter is set in this test.
    EXPECT_TRUE(rules->ConversionState().Converted);
    EXPECT_FALSE(rules->ConversionState().ConvertedExternally);
    EXPECT_EQ(rules->ConversionState().Utf8StringsSeen, utf8);
    Save(*rules, "Form1.dfm", text);
    EXPECT_EQ(ReadFile("Form1.dfm"), std::string(binary.begin(), binary.end()));
    EXPECT_TRUE(TempFiles().empty());
  }

  // A text form is no binary form: nothing to convert either way.
  WriteFile("Text.dfm", "object Form1: TForm1\r\nend\r\n");
  auto rules = test::BuiltInRules("Delphi Forms");
  EXPECT_EQ(Load(*rules, *Find("Text.dfm")), (Lines{"object Form1: TForm1", "end"}));
  EXPECT_FALSE(rules->ConversionState().Converted);
  TMemoryStream target;
  // Nothing was converted on load, so the output is passed through unchanged.
  EXPECT_NE(dynamic_cast<TPassThroughOutput*>(rules->WrapOutput(target).get()), nullptr);

  // A damaged binary form is shown as it is.
  const std::string broken("\xFF\x0A\x00TFORM1\x00\x30\x10\x40\x00\x00\x00TPF0junk", 25);
  WriteFile("Broken.dfm", broken);
  const std::unique_ptr<TStream> input = rules->OpenInput(*Find("Broken.dfm"));
  std::string read(64, '\0');
  read.resize(input->Read(read.data(), read.size()));
  EXPECT_EQ(read, broken);
  EXPECT_FALSE(rules->ConversionState().Converted);
}

TEST_F(ConversionTest, FormsThatDoNotConvertBackAskTheUser) {
  const std::vector<std::uint8_t> binary = FormTextToBinary("object F: TF\r\nend\r\n", false);
  const std::string original(binary.begin(), binary.end());
  // "  Left = " has no value, so converting this text back to binary fails on save.
  const Lines broken = {"object F: TF", "  Left = ", "end"};

  WriteFile("F.dfm", original);
  auto rules = test::BuiltInRules("Delphi Forms");
  Load(*rules, *Find("F.dfm"));
  // The queued mrNo answers the question of saving as text instead. The save is cancelled with
  // EConversionError, FileOpState().Cancel is set, and the file keeps its binary form.
  ui_->QueueAnswer(mrNo);
  try {
    Save(*rules, "F.dfm", broken);
    FAIL() << "saved";
  } catch (const EConversionError& error) {
    EXPECT_STREQ(error.what(), "Failed to write DFM.  Save canceled.");
  }
  EXPECT_TRUE(FileOpState().Cancel);
  EXPECT_EQ(ReadFile("F.dfm"), original);
  ASSERT_EQ(ui_->Dialogs().size(), 1u);
  EXPECT_EQ(ui_->Dialogs()[0].Text, "Failure saving DFM in binary.  Save as text instead?");
  EXPECT_EQ(ui_->Dialogs()[0].Type, mtWarning);
  EXPECT_EQ(ui_->Dialogs()[0].Buttons, mbYes | mbNo);
  // One beep accompanies the warning dialog.
  EXPECT_EQ(ui_->Beeps().size(), 1u);
  EXPECT_TRUE(TempFiles().empty());

  // Answering mrYes writes the lines as text, unconverted, over the binary file.
  ui_->QueueAnswer(mrYes);
  Save(*rules, "F.dfm", broken);
  EXPECT_EQ(ReadFile("F.dfm"), "object F: TF\r\n  Left = \r\nend\r\n");
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(ConversionTest, TheOutsideFormConverterRunsBothWays) {
  // The converter rewrites the named file in place: as text with -t, as
  // "binary" (here the text behind a mark) with -b. It logs its arguments in
  // its own folder, which is where it runs.
  const std::string converter = Script("dfm tools/convert",
                                       "printf '%s\\0' \"$@\" >> calls\n"
                                       "case \"$2\" in\n"
                                       "  -t) printf 'object Fake: TFake\\r\\nend\\r\\n' > \"$3\" ;;\n"
                                       "  -b) { printf 'BIN:'; cat \"$3\"; } > \"$3.new\" && mv \"$3.new\" \"$3\" ;;\n"
                                       "esac\n");
  const std::vector<std::uint8_t> binary = FormTextToBinary("object F: TF\r\nend\r\n", false);
  WriteFile("F.dfm", std::string(binary.begin(), binary.end()));
  auto rules = test::BuiltInRules("Delphi Forms");
  rules->DFMConverter = converter;
  // The converter's -t output, not the real form, is what loads. This proves the outside program
  // ran instead of the built-in reader.
  EXPECT_EQ(Load(*rules, *Find("F.dfm")), (Lines{"object Fake: TFake", "end"}));
  EXPECT_TRUE(rules->ConversionState().ConvertedExternally);
  EXPECT_TRUE(TempFiles().empty());
  Save(*rules, "F.dfm", {"object Edited: TFake", "end"});
  // "BIN:" before the edited text shows the save went through the converter's -b and its result
  // was copied back into F.dfm.
  EXPECT_EQ(ReadFile("F.dfm"), "BIN:object Edited: TFake\r\nend\r\n");
  EXPECT_TRUE(TempFiles().empty());

  const Lines calls = Arguments(ReadFile("dfm tools/calls"));
  // The log holds three arguments per run, load first and then save. Each file named lies directly
  // in temp_, so the converter only ever worked on copies.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0], "-i");
  EXPECT_EQ(calls[1], "-t");
  EXPECT_EQ(fs::path(calls[2]).parent_path(), temp_);
  EXPECT_EQ(calls[3], "-i");
  EXPECT_EQ(calls[4], "-b");
  EXPECT_EQ(fs::path(calls[5]).parent_path(), temp_);
}

TEST_F(ConversionTest, RichTextLoadsAsItsPlainText) {
  // The font table and the picture group hold no plain text. Only Hello and World, split at \par,
  // should survive.
  WriteFile("doc.rtf", "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\pict 0123abcd}Hello\\par World}");
  WriteFile("plain.rtf", "Hello\\par World");
  TFreeForm1Rules rules;
  rules.Conversion = cvRichText;
  // cvRichText is read-only without any command or flag being set.
  EXPECT_TRUE(rules.IsReadOnly());

  // The plain text sits in a temporary file for as long as the load lasts.
  rules.BeginLoad(*Find("doc.rtf"), false);
  EXPECT_EQ(TempFiles().size(), 1u);
  rules.EndLoad();
  EXPECT_TRUE(TempFiles().empty());
  EXPECT_EQ(Load(rules, *Find("doc.rtf")), (Lines{"Hello", "World"}));
  // Without the {\rtf header the file is not treated as rich text and loads literally, control
  // word included.
  EXPECT_EQ(Load(rules, *Find("plain.rtf")), (Lines{"Hello\\par World"}));
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(ConversionTest, AConverterStreamDroppedWithoutFinishChangesNothing) {
  TMemoryStream target("keep", 4);
  {
    // Bytes written go to a temporary file, not to the target.
    TUConvertWriterStream stream(target, "xr-no-such-converter %1 %2");
    stream.WriteBuffer("new", 3);
    EXPECT_EQ(TempFiles().size(), 1u);
  }
  // Leaving scope without finishing deletes the temporary file and leaves the target untouched,
  // still reading "keep".
  EXPECT_TRUE(TempFiles().empty());
  EXPECT_EQ(target.Bytes(), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
}

}  // namespace
}  // namespace xr
