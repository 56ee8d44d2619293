// The in-memory form of one registry hive and its text file format, the
// Windows registry export text format ("Windows Registry Editor Version 5.00").
//
// Reading accepts what that format allows and a hand editor is likely to
// write: UTF-8 (with or without a byte-order mark) or UTF-16LE with its mark,
// CR LF or LF line ends, ";" comment lines, blank lines, sections in any order
// and letter case, "hex(N):" for any kind, dword values of one to eight
// digits, line continuations ("\" at the end of a line) inside hex lists, and
// the deletion forms "[-key]" and "name"=-, applied as they are met. The
// result is the hive that importing the file into an empty registry would
// leave.
//
// Writing produces one canonical text: UTF-8 without a mark, LF line ends,
// the header, then every key as its own section in tree order (the root
// first, so keys without values are kept), each preceded by a blank line.
// Values keep the form they were read in: quoted text, dword, or a hex list
// with its kind (hex lists wrap before column 80, continuation lines indented
// by two spaces). A canonical file therefore reads and writes back byte for
// byte, and any file that reads writes a text that reads to the same hive.
//
// Names of keys and values are compared without letter case (Unicode simple
// case folding; bytes that are not UTF-8 compare as themselves); the first
// spelling met is the one kept. A value set twice keeps its first place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xr {

// How a value is written in the file; the registry kind is separate.
enum class TRegValueForm : std::uint8_t {
  Text,   // "name"="text": kind 1, data is the UTF-8 text without terminator
  Dword,  // "name"=dword:0000000a: kind 4, data is 4 bytes little-endian
  Hex,    // "name"=hex:.. or hex(N):..: any kind, data is the bytes as listed
};

struct TRegFileValue {
  std::string Name;    // as stored; empty for the default value ("@")
  std::string Folded;  // Name folded for comparison
  std::uint32_t Kind = 0;
  TRegValueForm Form = TRegValueForm::Hex;
  std::string Data;  // bytes

  bool operator==(const TRegFileValue& other) const {
    return Name == other.Name && Kind == other.Kind && Form == other.Form && Data == other.Data;
  }
};

struct TRegFileKey {
  std::string Name;  // as stored; empty for the root
  std::string Folded;
  std::vector<TRegFileValue> Values;  // in stored order
  std::vector<TRegFileKey> Keys;      // in stored order

  bool operator==(const TRegFileKey& other) const {
    return Name == other.Name && Values == other.Values && Keys == other.Keys;
  }

  // Lookups by folded name; null when missing.
  TRegFileKey* FindKey(std::string_view folded);
  const TRegFileKey* FindKey(std::string_view folded) const;
  TRegFileValue* FindValue(std::string_view folded);
  const TRegFileValue* FindValue(std::string_view folded) const;

  // The key at path (names as given, folded here); null when missing.
  TRegFileKey* Find(const std::vector<std::string>& path);
  const TRegFileKey* Find(const std::vector<std::string>& path) const;
  // The key at path, created with the given spellings where missing.
  TRegFileKey& Ensure(const std::vector<std::string>& path);
  // Sets a value, replacing the data and kind of one with the same folded
  // name in its place and with its stored spelling.
  void SetValue(TRegFileValue value);
  bool DeleteValue(std::string_view name);
  // Deletes the key at path with everything below it; the root is emptied.
  bool Delete(const std::vector<std::string>& path);
};

// Comparison form of a key or value name: Unicode simple case folding, with
// bytes that are not part of well-formed UTF-8 kept distinct from any text.
std::string FoldRegName(std::string_view name);

// Whether a name can be stored in the text format: no CR, LF or NUL, and for
// key names also no "\" and not empty.
bool IsValidRegValueName(std::string_view name);
bool IsValidRegKeyName(std::string_view name);
// Splits a key path at "\" ("a\b", "\a\b", "a\b\" alike; "" and "\" are the
// root). False when a name in it is not valid.
bool SplitRegKeyPath(std::string_view path, std::vector<std::string>& names);

// UTF-8 to UTF-16LE bytes with a two-byte terminator, as the registry keeps
// strings; sequences that are not UTF-8 become U+FFFD.
std::string RegStringBytes(std::string_view utf8);
// UTF-16LE bytes to UTF-8, ending at the first NUL; a trailing odd byte is
// ignored and unpaired surrogates become U+FFFD.
std::string RegStringFromBytes(std::string_view bytes);

// Parses a hive file's bytes into root, whose sections must name rootName
// (e.g. "HKEY_CURRENT_USER"). Empty or blank text is an empty hive. Returns 0,
// or the 1-based line of the first error, in which case root is unspecified.
int ParseRegFile(std::string_view bytes, std::string_view rootName, TRegFileKey& root);
// The canonical text of a hive.
std::string FormatRegFile(const TRegFileKey& root, std::string_view rootName);

}  // namespace xr
