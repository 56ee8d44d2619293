/*
 * Tests the command-line scan that splits arguments into raw paths, -fname titles and switch
 * texts, the parser that turns switch texts into startup options, and path expansion against a
 * start directory. The scan and the parse are separate steps on one TStartupOptions:
 * ScanCommandLine fills Title1 and Title2 from -fname pairs and returns the switches without their
 * leading "/" or "--", and ParseSwitches then applies those switches, so a switch title overrides
 * an -fname title. Path tests run inside a fresh, canonical temporary directory and expect file
 * names to be case-sensitive.
 */
#include "app/xrCommandLine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>

namespace xr {

// Readable failures for whole-record comparisons.
void PrintTo(const TStartupOptions& o, std::ostream* os) {
  *os << "{left='" << o.LeftPath << "' right='" << o.RightPath << "' lro=" << o.LeftReadOnly
      << " rro=" << o.RightReadOnly << " title1='" << o.Title1 << "' title2='" << o.Title2 << "' save='" << o.SaveTarget
      << "' rules='" << o.RulesName << "' noedit=" << o.NoEdit << " restricted=" << o.Restricted << "}";
}

namespace {

namespace fs = std::filesystem;

// One scan case: the arguments without a program name, the expected raw left and right paths, the
// -fname titles and the switch texts in their order.
struct ScanRow {
  const char* name;
  std::vector<std::string> args;
  std::string left;
  std::string right;
  std::string title1;
  std::string title2;
  std::vector<std::string> switches;
};

TEST(ScanCommandLineTest, SplitsArgumentsIntoPathsTitlesAndSwitches) {
  // A "/" word is a switch only when it names a known switch; otherwise it is a path. Any "--"
  // word is a switch, and "--name value" becomes "name=value" for a valued switch. Texts keep
  // their letter case. An empty argument stops the whole scan, and "--" makes everything after it
  // positional.
  const ScanRow rows[] = {
      {"no arguments", {}, "", "", "", "", {}},
      {"empty argument ends the scan", {"a.txt", "", "b.txt", "/ro"}, "a.txt", "", "", "", {}},
      {"empty first argument", {"", "a.txt"}, "", "", "", "", {}},
      {"absolute paths are paths", {"/tmp/a.txt", "/tmp/b.txt"}, "/tmp/a.txt", "/tmp/b.txt", "", "", {}},
      {"known switch before paths", {"/ro", "/tmp/a", "b"}, "/tmp/a", "b", "", "", {"ro"}},
      {"switch letter case kept", {"/Ro", "/TITLE1=abc"}, "", "", "", "", {"Ro", "TITLE1=abc"}},
      {"valued switch needs its equals sign", {"/title1", "/rules"}, "/title1", "/rules", "", "", {}},
      {"valued switch with empty value", {"/title1=", "x"}, "x", "", "", "", {"title1="}},
      {"value may hold slashes and equals", {"/out=/tmp/o=1"}, "", "", "", "", {"out=/tmp/o=1"}},
      {"lone slash is the root", {"/", "/ro"}, "/", "", "", "", {"ro"}},
      {"unknown slash word is a path", {"/usr", "/silentx"}, "/usr", "/silentx", "", "", {}},
      {"family switches are known",
       {"/fv", "/FileViewer=x", "/qc", "/quickcompare=1", "/filters=*.c", "/f=a", "/silent", "/expandall",
        "/closescript"},
       "",
       "",
       "",
       "",
       {"fv", "FileViewer=x", "qc", "quickcompare=1", "filters=*.c", "f=a", "silent", "expandall", "closescript"}},
      {"GNU valued form", {"--title1=abc", "--RULES=C"}, "", "", "", "", {"title1=abc", "RULES=C"}},
      {"GNU plain form", {"--ro", "--noedit", "a"}, "a", "", "", "", {"ro", "noedit"}},
      {"GNU value as next argument", {"--title2", "T", "a"}, "a", "", "", "", {"title2=T"}},
      // An empty argument ends the scan in both forms, even as a value.
      {"slash form, empty argument after it", {"/title1=", "", "a.txt", "b.txt"}, "", "", "", "", {"title1="}},
      {"GNU form, empty value", {"--title1", "", "a.txt", "b.txt"}, "", "", "", "", {"title1="}},
      {"GNU form, empty value after a path", {"l", "--TITLE2", "", "r"}, "l", "", "", "", {"TITLE2="}},
      {"GNU plain-and-valued switch stays plain", {"--fv", "a"}, "a", "", "", "", {"fv"}},
      {"GNU valued switch at the end", {"a", "--rules"}, "a", "", "", "", {"rules"}},
      {"GNU unknown switch is not a path", {"--bogus", "a"}, "a", "", "", "", {"bogus"}},
      {"double dash ends switches", {"--", "/ro", "-fname", "--noedit"}, "/ro", "-fname", "", "", {}},
      {"fname pairs, third dropped",
       {"-fname", "A", "-FName", "B", "-fname", "C", "left", "right"},
       "left",
       "right",
       "A",
       "B",
       {}},
      {"fname title is taken even when it looks like a switch", {"-fname", "/ro", "x"}, "x", "", "/ro", "", {}},
      {"empty fname title leaves the slot free", {"-fname", "", "-fname", "B"}, "", "", "B", "", {}},
      {"fname at the end", {"a", "-fname"}, "a", "", "", "", {}},
      {"surplus positionals ignored", {"a", "b", "c"}, "a", "b", "", "", {}},
      {"at sign and dash are paths", {"@list", "-x"}, "@list", "-x", "", "", {}},
  };
  for (const ScanRow& row : rows) {
    SCOPED_TRACE(row.name);
    TStartupOptions options;
    // The options receive the -fname titles. The returned record carries the paths, the switches
    // and the help and version flags.
    const TCommandLine cl = ScanCommandLine(row.args, options);
    EXPECT_EQ(cl.RawLeftPath, row.left);
    EXPECT_EQ(cl.RawRightPath, row.right);
    EXPECT_EQ(options.Title1, row.title1);
    EXPECT_EQ(options.Title2, row.title2);
    // Switches are compared as an ordered list, so the order of arguments matters.
    EXPECT_EQ(cl.Switches, row.switches);
    EXPECT_FALSE(cl.ShowHelp);
    EXPECT_FALSE(cl.ShowVersion);
  }
}

TEST(ScanCommandLineTest, HelpAndVersion) {
  TStartupOptions options;
  // argv[0] is the program name and is skipped. The help and version words set flags and neither
  // appears among the switches nor stops the scan.
  const char* argv[] = {"XRDiffer", "a", "--help", "--version"};
  const TCommandLine cl = ScanCommandLine(4, argv, options);
  EXPECT_TRUE(cl.ShowHelp);
  EXPECT_TRUE(cl.ShowVersion);
  EXPECT_EQ(cl.RawLeftPath, "a");
  EXPECT_TRUE(cl.Switches.empty());
  // "/help" names no switch, so it is a path like "/tmp".
  EXPECT_EQ(ScanCommandLine({"/help"}, options).RawLeftPath, "/help");

  // HelpText puts the program name it is given into the usage line.
  EXPECT_NE(HelpText("XRDiffer").find("Usage: XRDiffer "), std::string::npos);
  // rfind with position 0 checks whether the output starts with the given text.
  EXPECT_EQ(VersionOutput().rfind("Tandemry Version ", 0), 0u);
  EXPECT_EQ(VersionOutput().back(), '\n');
}

// Expected results are whole records, compared with operator== and printed by PrintTo when they
// differ.
struct ParseRow {
  const char* name;
  std::vector<std::string> switches;
  TStartupOptions expected;  // starting from titles "fname1"/"fname2"
};

// Starting from non-empty titles lets each row show whether a switch replaces an -fname title,
// including with an empty one.
TStartupOptions WithTitles() {
  TStartupOptions o;
  o.Title1 = "fname1";
  o.Title2 = "fname2";
  return o;
}

// Copies the starting record and applies the row's change, so each row spells out only the fields
// it expects to differ.
template <typename F>
TStartupOptions Titled(F change) {
  TStartupOptions o = WithTitles();
  change(o);
  return o;
}

TEST(ParseSwitchesTest, SetsFieldsByFirstMatchIgnoringCase) {
  // Names compare ignoring case but must equal the whole text before any "=": "ro=1", "readonlyx"
  // and "lro " set nothing. Values are kept verbatim, quotes included, and only the first entry of
  // a valued switch counts. Family and unknown switches are ignored. mergeoutput wins over
  // savetarget, even with an empty value.
  const ParseRow rows[] = {
      {"none", {}, WithTitles()},
      {"ro sets both", {"ro"}, Titled([](auto& o) { o.LeftReadOnly = o.RightReadOnly = true; })},
      {"readonly sets both", {"ReadOnly"}, Titled([](auto& o) { o.LeftReadOnly = o.RightReadOnly = true; })},
      {"lro leaves right editable", {"lro"}, Titled([](auto& o) { o.LeftReadOnly = true; })},
      {"leftreadonly", {"LEFTREADONLY"}, Titled([](auto& o) { o.LeftReadOnly = true; })},
      {"rro", {"rro"}, Titled([](auto& o) { o.RightReadOnly = true; })},
      {"rightreadonly", {"rightReadOnly"}, Titled([](auto& o) { o.RightReadOnly = true; })},
      {"capital valued switch", {"TITLE1=abc"}, Titled([](auto& o) { o.Title1 = "abc"; })},
      {"valued switch overrides fname title with empty", {"title2="}, Titled([](auto& o) { o.Title2 = ""; })},
      {"first valued entry wins", {"title1=one", "Title1=two"}, Titled([](auto& o) { o.Title1 = "one"; })},
      {"value is not unquoted", {"rules=\"My Rules\""}, Titled([](auto& o) { o.RulesName = "\"My Rules\""; })},
      {"value keeps its case and equals", {"RULES=C++=x"}, Titled([](auto& o) { o.RulesName = "C++=x"; })},
      {"noedit", {"noedit"}, Titled([](auto& o) { o.NoEdit = true; })},
      {"amengr", {"AmEngr"}, Titled([](auto& o) { o.NoEdit = o.Restricted = true; })},
      {"mergeoutput wins even when empty", {"mergeoutput=", "savetarget=x"}, WithTitles()},
      {"ignored family and unknown switches",
       {"out=file.txt", "fv", "qc=1", "silent", "bogus", "filter=*.c"},
       WithTitles()},
      {"plain switch needs equality", {"ro=1", "readonlyx", "lro "}, WithTitles()},
      {"valued switch needs its name", {"title1x=abc", "title=abc"}, WithTitles()},
  };
  for (const ParseRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from a fresh record, so no field set by one row carries into the next.
    TStartupOptions options = WithTitles();
    ParseSwitches(row.switches, options);
    EXPECT_EQ(options, row.expected);
  }
}

// A uniquely named directory that is created on construction and removed with all its contents on
// destruction.
class TTempDir {
 public:
  TTempDir() {
    std::string pattern = (fs::temp_directory_path() / "xrapp-XXXXXX").string();
    // mkdtemp replaces the Xs in place, which is why it writes into the string's own buffer.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // Expected paths are built from this one; /tmp could be a symbolic link.
    path_ = fs::canonical(pattern).string();
  }
  ~TTempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(path_, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Joins with "/" as plain text, with no normalising, to match ExpandPath's results exactly.
  std::string operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }
  // Writes one character, which creates the file or replaces one already there.
  void File(std::string_view rel) const { std::ofstream(*this / rel) << "x"; }
  void Dir(std::string_view rel) const { fs::create_directories(*this / rel); }

 private:
  std::string path_;
};

TEST(ParseSwitchesTest, SaveTargetIsExpandedAgainstTheStartDirectory) {
  TTempDir tmp;
  tmp.Dir("Out");
  TStartupOptions options;
  options.StartDirectory = tmp.Path();
  // MergeOutput wins although it comes second. Its ".." is resolved, and the relative path is made
  // absolute against StartDirectory.
  ParseSwitches({"savetarget=a.txt", "MergeOutput=Out/../Out/merged.txt"}, options);
  EXPECT_EQ(options.SaveTarget, tmp / "Out/merged.txt");
}

TEST(ParseSwitchesTest, SaveTargetInAnotherCaseIsNotTheFileOnDisk) {
  // Saving the merge to "Merged.txt" must not overwrite "merged.txt" beside
  // it: on this system they are two files.
  TTempDir tmp;
  tmp.Dir("case");
  tmp.File("case/merged.txt");
  TStartupOptions options;
  options.StartDirectory = tmp.Path();
  // Only "case" exists on disk; the expanded target keeps "CASE" and "Merged.txt" as written
  // rather than taking the listed names.
  ParseSwitches({"savetarget=CASE/Merged.txt"}, options);
  EXPECT_EQ(options.SaveTarget, tmp / "CASE/Merged.txt");
}

TEST(CommandLineTest, SwitchTitleOverridesFnameTitle) {
  TStartupOptions options;
  // "/title1=S" comes after both -fname pairs; the parse replaces only the first title.
  const TCommandLine cl = ScanCommandLine({"-fname", "F1", "-fname", "F2", "/title1=S", "l", "r"}, options);
  ParseSwitches(cl.Switches, options);
  EXPECT_EQ(options.Title1, "S");
  EXPECT_EQ(options.Title2, "F2");
  EXPECT_EQ(cl.RawLeftPath, "l");
  EXPECT_EQ(cl.RawRightPath, "r");
}

TEST(ExpandPathTest, ResolvesAgainstStartDirectoryKeepingTheSpellingGiven) {
  TTempDir tmp;
  tmp.Dir("Alpha/Gamma");
  tmp.File("Alpha/Beta.TXT");
  tmp.File("Dup");
  tmp.File("DUP");
  tmp.File("Caf\xC3\xA9.txt");  // "Café.txt"
  tmp.File("raw\xFF.bin");      // not UTF-8
  const std::string& s = tmp.Path();
  struct Row {
    std::string path;
    std::string expected;
  };
  // Names that differ only in letter case are different files, so no
  // component is re-spelled after one the folder lists.
  const Row rows[] = {
      {"", ""},
      {"x", s + "/x"},
      {".", s},
      {"Alpha/Beta.TXT", s + "/Alpha/Beta.TXT"},
      {"alpha/beta.txt", s + "/alpha/beta.txt"},
      {"ALPHA/gamma/", s + "/ALPHA/gamma"},
      {"Alpha/../alpha/./BETA.txt", s + "/alpha/BETA.txt"},
      {"alpha//gamma/../Beta.txt", s + "/alpha/Beta.txt"},
      {"Alpha/missing/../Beta.TXT", s + "/Alpha/Beta.TXT"},
      {"ALPHA/NoSuch/gamma", s + "/ALPHA/NoSuch/gamma"},
      {"Alpha/Beta.TXT/more", s + "/Alpha/Beta.TXT/more"},
      {"dup", s + "/dup"},
      {"Dup", s + "/Dup"},
      {"DUP", s + "/DUP"},
      {"CAF\xC3\x89.TXT", s + "/CAF\xC3\x89.TXT"},
      {"raw\xFF.BIN", s + "/raw\xFF.BIN"},
      {s + "/Alpha", s + "/Alpha"},  // absolute: the start directory plays no part
      {s + "/ALPHA", s + "/ALPHA"},
      {"/", "/"},
      {"/..", "/"},
      {"/../../tmp/../", "/"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(ExpandPath(row.path, s), row.expected);
  }
  // Enough ".." to climb past the root stays at the root.
  std::string up;
  const fs::path start(s);
  // One "../" per component of the start directory, root included, climbs to the root; the extra
  // "../" then checks that it stops there.
  for (auto it = start.begin(); it != start.end(); ++it) up += "../";
  EXPECT_EQ(ExpandPath(up + "../" + "x", s), "/x");
}

TEST(ExpandPathTest, UsesTheProcessStartDirectory) {
  TTempDir tmp;
  tmp.Dir("Sub");
  // StartupOptions() is one shared, changeable record, so its StartDirectory is saved and put back
  // for tests that run after this one.
  const std::string saved = StartupOptions().StartDirectory;
  StartupOptions().StartDirectory = tmp.Path();
  // The one-argument form expands against the process-wide start directory set above.
  EXPECT_EQ(ExpandPath("Sub"), tmp / "Sub");
  EXPECT_EQ(ExpandPath("sub"), tmp / "sub");
  StartupOptions().StartDirectory = saved;
}

}  // namespace
}  // namespace xr
