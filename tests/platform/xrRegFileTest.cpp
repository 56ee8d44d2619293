/*
 * Tests reading and writing registry export text under one hive name. ParseRegFile fills a
 * TRegFileKey tree and returns 0, or the number of the first faulty line. FormatRegFile writes the
 * tree back in one canonical layout, and a canonical sample must come back byte for byte. Keys and
 * values are found by names folded with FoldRegName, which ignores letter case only. Further tests
 * cover hand-written imports, UTF-16 input, blank input, error lines, name folding, registry
 * string bytes and key path splitting.
 */
#include "platform/xrRegFile.h"

#include <gtest/gtest.h>

namespace xr {
namespace {

// The hive name every section must start with; a section under another hive is reported as an
// error.
constexpr std::string_view kRoot = "HKEY_CURRENT_USER";

// Every form the writer produces, in canonical layout: quoted text with both
// escapes, the default value, dwords, hex lists of several kinds (one long
// enough to wrap), an empty list, non-ASCII names, a key without values.
constexpr std::string_view kSample = R"(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER]

[HKEY_CURRENT_USER\Software]

[HKEY_CURRENT_USER\Software\Vexmoor Software]
@="default text"
"Plain"="hello"
"Quoted \"name\""="C:\\Program Files\\X \"y\""
"Empty"=""
"Count"=dword:0000000a
"Negative"=dword:ffffffff
"Blob"=hex:00,01,7f,80,ff
"NoBytes"=hex:
"Path"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00
"Multi"=hex(7):61,00,00,00,62,00,00,00,00,00
"Qword"=hex(b):01,00,00,00,00,00,00,00
"Long"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\
  16,17,18,19,1a,1b,1c,1d
"Ünïcödé"="日本語"

[HKEY_CURRENT_USER\Software\Vexmoor Software\Empty Key]

[HKEY_CURRENT_USER\Software\Zeta]
"z"="last"
)";

// Bytes 0 to count - 1; Counting(30) equals the wrapped "Long" list, 00 through 1d.
std::string Counting(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += static_cast<char>(i);
  return bytes;
}

TEST(TRegFileTest, CanonicalSampleReadsAndWritesBackByteForByte) {
  TRegFileKey root;
  ASSERT_EQ(ParseRegFile(kSample, kRoot, root), 0);
  EXPECT_EQ(FormatRegFile(root, kRoot), kSample);

  // The lookup uses different letter case from the file, so Find must compare folded names.
  const TRegFileKey* key = root.Find({"software", "VEXMOOR SOFTWARE"});
  ASSERT_NE(key, nullptr);
  struct Row {
    const char* name;
    std::uint32_t kind;
    TRegValueForm form;
    std::string data;
  };
  // Kind holds the registry type number: text 1, hex(2) 2, plain hex 3, dword 4, hex(7) 7, hex(b)
  // 11. A dword is kept as four little-endian bytes, so dword:0000000a becomes 0a 00 00 00. The
  // empty name is the @ default value.
  const Row rows[] = {
      {"", 1, TRegValueForm::Text, "default text"},
      {"Plain", 1, TRegValueForm::Text, "hello"},
      {"Quoted \"name\"", 1, TRegValueForm::Text, "C:\\Program Files\\X \"y\""},
      {"Empty", 1, TRegValueForm::Text, ""},
      {"Count", 4, TRegValueForm::Dword, std::string("\x0a\0\0\0", 4)},
      {"Negative", 4, TRegValueForm::Dword, "\xff\xff\xff\xff"},
      {"Blob", 3, TRegValueForm::Hex, std::string("\x00\x01\x7f\x80\xff", 5)},
      {"NoBytes", 3, TRegValueForm::Hex, ""},
      {"Path", 2, TRegValueForm::Hex, RegStringBytes("%HOME%")},
      {"Multi", 7, TRegValueForm::Hex, std::string("a\0\0\0b\0\0\0\0\0", 10)},
      {"Qword", 11, TRegValueForm::Hex, std::string("\x01\0\0\0\0\0\0\0", 8)},
      {"Long", 3, TRegValueForm::Hex, Counting(30)},
      {"Ünïcödé", 1, TRegValueForm::Text, "日本語"},
  };
  // Values are kept in file order, so row i must match value i.
  ASSERT_EQ(key->Values.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    const TRegFileValue& value = key->Values[i];
    EXPECT_EQ(value.Name, row.name);
    EXPECT_EQ(value.Kind, row.kind);
    EXPECT_EQ(value.Form, row.form);
    EXPECT_EQ(value.Data, row.data);
  }
  // FindValue expects a name that is already folded.
  EXPECT_NE(key->FindValue(FoldRegName("ÜNÏCÖDÉ")), nullptr);
  // Only the "Empty Key" subkey sits below; the key after it is a sibling, not a child.
  ASSERT_EQ(key->Keys.size(), 1u);
  EXPECT_EQ(key->Keys[0].Name, "Empty Key");
}

TEST(TRegFileTest, HandWrittenFileIsReadAsAnImportAndWrittenCanonically) {
  // BOM, CR LF, comments, indentation, other letter case, short dwords,
  // "hex(3)", spaced hex lists with a continuation, a backslash that escapes
  // nothing, repeated sections and values, and both deletion forms.
  const std::string text =
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; settings of the test\r\n"
      "[hkey_current_user\\Software\\A]\r\n"
      "  \"x\" = dword:A\r\n"
      "\"B\"=hex(3):01, 02 ,\\\r\n"
      "    FF\r\n"
      "\"gone\"=\"soon\"\r\n"
      "\"p\"=\"C:\\dir\\\\x\"\r\n"
      "[HKEY_CURRENT_USER\\Software\\Doomed\\Child]\r\n"
      "\"v\"=\"1\"\r\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\a]\r\n"
      "\"X\"=\"replaced\"\r\n"
      "\"gone\"=-\r\n"
      "[-HKEY_CURRENT_USER\\Software\\Doomed]\r\n";
  // In the expected output the BOM, CRs and comment are gone, and parent sections are written even
  // though the file omits them. The later section naming "a" in other case is the same key: "X"
  // replaces the value of "x" but keeps the first spelling and position. hex(3) is written as hex.
  // The "gone" value and the "Doomed" key with its child are deleted. The stray backslash in
  // "C:\dir" is kept as a literal one.
  const std::string expected =
      "Windows Registry Editor Version 5.00\n"
      "\n"
      "[HKEY_CURRENT_USER]\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software]\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\A]\n"
      "\"x\"=\"replaced\"\n"
      "\"B\"=hex:01,02,ff\n"
      "\"p\"=\"C:\\\\dir\\\\x\"\n";
  TRegFileKey root;
  ASSERT_EQ(ParseRegFile(text, kRoot, root), 0);
  const std::string written = FormatRegFile(root, kRoot);
  EXPECT_EQ(written, expected);
  // Reading the written text back must give the same tree, so the canonical form round-trips.
  TRegFileKey again;
  ASSERT_EQ(ParseRegFile(written, kRoot, again), 0);
  EXPECT_EQ(again, root);
}

TEST(TRegFileTest, Utf16FileReadsAsItsUtf8Twin) {
  const std::string utf8 = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Ä]\r\n\"ß\"=\"€𝄞\"\r\n";
  const std::u16string units =
      u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Ä]\r\n\"ß\"=\"€𝄞\"\r\n";
  // UTF-16 text starts with bytes FF FE, then each code unit's low byte before its high byte.
  std::string utf16 = "\xFF\xFE";
  for (char16_t unit : units) {
    utf16 += static_cast<char>(unit & 0xFF);
    utf16 += static_cast<char>(unit >> 8);
  }
  TRegFileKey fromUtf8;
  TRegFileKey fromUtf16;
  ASSERT_EQ(ParseRegFile(utf8, kRoot, fromUtf8), 0);
  ASSERT_EQ(ParseRegFile(utf16, kRoot, fromUtf16), 0);
  EXPECT_EQ(fromUtf16, fromUtf8);
  // Find folds "ä" to match the key written as "Ä".
  EXPECT_EQ(fromUtf8.Find({"ä"})->Values.at(0).Data, "€𝄞");
}

TEST(TRegFileTest, BlankFileIsAnEmptyHive) {
  for (std::string_view text : {"", "\n\r\n  \t\n"}) {
    TRegFileKey root;
    // The keys put here beforehand must vanish, so parsing replaces the tree rather than merging
    // into it.
    root.Ensure({"left", "over"});
    // Blank or whitespace-only text needs no header and is not an error.
    EXPECT_EQ(ParseRegFile(text, kRoot, root), 0);
    EXPECT_EQ(root, TRegFileKey());
  }
}

TEST(TRegFileTest, ErrorsGiveTheLineOfTheFirstFault) {
  const std::string header = "Windows Registry Editor Version 5.00\n\n";
  const std::string inKey = header + "[HKEY_CURRENT_USER\\k]\n";  // values below are on line 4
  struct Row {
    std::string text;
    int line;
  };
  const Row rows[] = {
      {"REGEDIT4\n\n[HKEY_CURRENT_USER\\k]\n", 1},
      {"\n" + header, 1},
      {header + "\"a\"=\"b\"\n", 3},
      {header + "[HKEY_LOCAL_MACHINE\\k]\n", 3},
      {header + "[HKEY_CURRENT_USERS\\k]\n", 3},
      {header + "[HKEY_CURRENT_USER\\a\\\\b]\n", 3},
      {header + "[HKEY_CURRENT_USER\\a\\]\n", 3},
      {header + "[HKEY_CURRENT_USER\\a\n", 3},
      {header + "[HKEY_CURRENT_USER\\a] x\n", 3},
      {header + "[HKEY_CURRENT_USER\\a\rb]\n", 3},
      {header + "[-HKEY_CURRENT_USER\\k]\n\"a\"=\"b\"\n", 4},
      {inKey + "junk\n", 4},
      {inKey + "\"a\"\"b\"\n", 4},
      {inKey + "\"a\"=\n", 4},
      {inKey + "\"a\"=\"b\n", 4},
      {inKey + "\"a\"=\"b\\\"\n", 4},
      {inKey + "\"a\"=\"b\" x\n", 4},
      {inKey + "\"a\"=\"b\rc\"\n", 4},
      {inKey + std::string("\"a\0\"=\"b\"\n", 9), 4},
      {inKey + "\"a\"=- x\n", 4},
      {inKey + "\"a\"=dword:\n", 4},
      {inKey + "\"a\"=dword:123456789\n", 4},
      {inKey + "\"a\"=dword:12g\n", 4},
      {inKey + "\"a\"=hex:1,2g\n", 4},
      {inKey + "\"a\"=hex:100\n", 4},
      {inKey + "\"a\"=hex:01,,02\n", 4},
      {inKey + "\"a\"=hex:01,\n", 4},
      {inKey + "\"a\"=hex(2:01\n", 4},
      {inKey + "\"a\"=hex():01\n", 4},
      {inKey + "\"a\"=hex(123456789):01\n", 4},
      {inKey + "\"a\"=hexa:01\n", 4},
      {inKey + "\"a\"=hex:01,\\", 4},
      {inKey + "\"a\"=hex:01,\\\n  02,\\\n  zz\n", 6},
      {inKey + "\"a\"=\"ok\"\n\"b\"=bogus\n", 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    TRegFileKey root;
    EXPECT_EQ(ParseRegFile(row.text, kRoot, root), row.line);
  }
}

// Only letter case is ignored: a space still makes names differ.
TEST(TRegFileTest, FoldingMatchesLetterCaseOnly) {
  EXPECT_EQ(FoldRegName("Vexmoor SOFTWARE"), FoldRegName("vexmoor software"));
  EXPECT_EQ(FoldRegName("ÄRGER Σ"), FoldRegName("ärger σ"));
  EXPECT_NE(FoldRegName("a b"), FoldRegName("ab"));
  // A stray byte is itself: not U+FFFD, nor the Latin-1 letter it would be.
  EXPECT_NE(FoldRegName("\xC4"), FoldRegName("Ä"));
  EXPECT_NE(FoldRegName("\xC4"), FoldRegName("\xEF\xBF\xBD"));
  EXPECT_NE(FoldRegName("\xC4"), FoldRegName("\xE4"));
  EXPECT_EQ(FoldRegName("\xC4x"), FoldRegName("\xC4X"));
}

TEST(TRegFileTest, RegistryStringBytes) {
  // An empty string still gets its two-byte terminator.
  EXPECT_EQ(RegStringBytes(""), std::string(2, '\0'));
  EXPECT_EQ(RegStringBytes("aé𝄞"), std::string("a\0\xe9\0\x34\xd8\x1e\xdd\0\0", 10));
  EXPECT_EQ(RegStringFromBytes(std::string("a\0\xe9\0\x34\xd8\x1e\xdd\0\0", 10)), "aé𝄞");
  // Ends at the first NUL; a trailing odd byte and an unpaired surrogate are
  // not fatal.
  EXPECT_EQ(RegStringFromBytes(std::string("a\0\0\0b\0", 6)), "a");
  EXPECT_EQ(RegStringFromBytes(std::string("a\0b", 3)), "a");
  EXPECT_EQ(RegStringFromBytes(std::string("\x00\xd8x\0", 4)), "\xEF\xBF\xBDx");
}

TEST(TRegFileTest, KeyPaths) {
  struct Row {
    const char* path;
    bool ok;
    std::vector<std::string> names;
  };
  // Leading and trailing backslashes are ignored, so "" and "\" both name the root. An empty
  // component in the middle or a newline makes SplitRegKeyPath return false.
  const Row rows[] = {
      {"", true, {}},
      {"\\", true, {}},
      {"Software\\X", true, {"Software", "X"}},
      {"\\Software\\X\\", true, {"Software", "X"}},
      {"a\\\\b", false, {}},
      {"a\nb", false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    std::vector<std::string> names;
    EXPECT_EQ(SplitRegKeyPath(row.path, names), row.ok);
    if (row.ok) {
      EXPECT_EQ(names, row.names);
    }
  }
}

}  // namespace
}  // namespace xr
