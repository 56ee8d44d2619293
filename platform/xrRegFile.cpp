/*
 * Reads and writes the registry export text over a TRegFileKey tree. ParseRegFile normalises the
 * encoding and hands the text to TRegFileParser, which takes lines from TLineReader and applies
 * each section and value line to the tree as it meets it, through Ensure, SetValue, DeleteValue
 * and Delete, so later lines override earlier ones. FormatRegFile walks the tree depth first with
 * FormatKey and FormatValue. Keys and values are matched by their Folded field, which Ensure and
 * SetValue fill from FoldRegName and which the lookups compare against.
 */
#include "platform/xrRegFile.h"

#include <algorithm>

#include "platform/xrUtf.h"

namespace xr {
namespace {

// Must be the whole first line, trailing blanks aside, and is written as the first line.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
// Hex lists break after the comma that would take a line past this column,
// leaving room for the "\" that continues it.
constexpr std::size_t kHexLineLimit = 78;

void AppendCodePoint(std::string& out, std::uint32_t c) {
  // Encodes any value below 0x110000, surrogates included: FoldRegName uses
  // U+DC80..U+DCFF for stray bytes precisely because text never contains them.
  if (c < 0x80) {
    // Example: U+00E9 takes the two-byte branch and becomes C3 A9.
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16LE bytes as text units; with stopAtNul they end at the first NUL,
// as a registry string does. A trailing odd byte is ignored.
std::u16string Utf16Units(std::string_view bytes, bool stopAtNul) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto unit =
        static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) | static_cast<std::uint8_t>(bytes[i + 1]) << 8);
    if (unit == 0 && stopAtNul) break;
    units.push_back(unit);
  }
  return units;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One to maxDigits hex digits, the whole of s.
bool ParseHexNumber(std::string_view s, std::size_t maxDigits, std::uint32_t& value) {
  if (s.empty() || s.size() > maxDigits) return false;
  value = 0;
  for (char c : s) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    // At most 8 digits of 4 bits keep the value within 32 bits; "0a" gives 10. Signs, "0x" and
    // inner blanks fail.
    value = value << 4 | static_cast<std::uint32_t>(d);
  }
  return true;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  // Only s is lowered, so prefix must already be lower case; "DWORD:" then matches "dword:".
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[i]) return false;
  }
  return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The lines of a text, with their CR LF or LF removed.
class TLineReader {
 public:
  explicit TLineReader(std::string_view text) : text_(text) {}

  bool Next(std::string_view& line) {
    // A final line break ends the last line; it does not begin another.
    if (pos_ >= text_.size()) return false;
    // A last line without a break ends at the text's end, and pos_ then passes it, so the next
    // call stops. "a\r\nb" gives "a" and "b", and "a\n" gives only "a".
    const std::size_t end = std::min(text_.find('\n', pos_), text_.size());
    line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++number_;
    return true;
  }
  int Number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  int number_ = 0;
};

// A quoted name or text from s[pos] == '"'. Inside, "\\" and "\"" stand for
// "\" and '"'; any other backslash is kept as it is, as hand-written paths
// such as "C:\dir" are meant. CR and NUL are refused: neither belongs in a
// line of text (the writer keeps strings holding them as hex lists).
bool ParseQuoted(std::string_view s, std::size_t& pos, std::string& out) {
  out.clear();
  ++pos;
  while (pos < s.size()) {
    const char c = s[pos++];
    if (c == '"') return true;
    if (c == '\r' || c == '\0') return false;
    if (c == '\\' && pos < s.size() && (s[pos] == '\\' || s[pos] == '"')) {
      // Example: the text "a\"b", quotes included, yields a"b and leaves pos just past the closing
      // quote; text without a closing quote fails.
      out += s[pos++];
    } else {
      out += c;
    }
  }
  return false;
}

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    // Every backslash and quote is escaped, so ParseQuoted gives back the exact text; C:\dir is
    // written as "C:\\dir".
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

bool ParseHexList(std::string_view list, std::string& data) {
  data.clear();
  if (TrimLeft(list).empty()) return true;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = list.find(',', start);
    const std::string_view token = TrimRight(
        TrimLeft(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    std::uint32_t byte = 0;
    // Each token is one or two hex digits, with blanks around it allowed; an empty token fails, so
    // "01,,02" and the trailing comma of "01," are refused.
    if (!ParseHexNumber(token, 2, byte)) return false;
    data += static_cast<char>(byte);
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

class TRegFileParser {
 public:
  TRegFileParser(std::string_view text, std::string_view rootName, TRegFileKey& root)
      : lines_(text), rootName_(rootName), root_(root) {}

  // 0 or the line of the first error.
  int Run() {
    std::string_view line;
    if (!lines_.Next(line) || TrimRight(line) != kHeader) return 1;
    while (lines_.Next(line)) {
      const std::string_view s = TrimLeft(line);
      bool ok = true;
      if (s.empty() || s.front() == ';') continue;
      if (s.front() == '[') {
        ok = Section(TrimRight(s));
      } else if (s.front() == '"' || s.front() == '@') {
        // A value needs a current key: before the first section, or after a deleting one, there is
        // none.
        ok = current_ != nullptr && Value(s);
      } else {
        ok = false;
      }
      if (!ok) return lines_.Number();
    }
    return 0;
  }

 private:
  bool Section(std::string_view s) {
    if (s.size() < 2 || s.back() != ']') return false;
    s = s.substr(1, s.size() - 2);
    // A leading "-" inside the brackets deletes the key with everything below it instead of
    // opening it.
    const bool deleting = !s.empty() && s.front() == '-';
    if (deleting) s.remove_prefix(1);
    const std::size_t slash = s.find('\\');
    // With no "\" the whole text must be the root name: "[HKEY_CURRENT_USER]" opens the root
    // itself, and its deleting form empties it.
    if (!EqualsNoCase(s.substr(0, slash), rootName_)) return false;
    std::vector<std::string> path;
    if (slash != std::string_view::npos) {
      std::size_t start = slash + 1;
      while (true) {
        const std::size_t next = s.find('\\', start);
        std::string_view name = s.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
        // Empty names fail here, so a doubled "\" or one just before the "]" makes the section
        // invalid.
        if (!IsValidRegKeyName(name)) return false;
        path.emplace_back(name);
        if (next == std::string_view::npos) break;
        start = next + 1;
      }
    }
    if (deleting) {
      root_.Delete(path);
      current_ = nullptr;
    } else {
      current_ = &root_.Ensure(path);
    }
    return true;
  }

  bool Value(std::string_view s) {
    TRegFileValue value;
    std::size_t pos = 0;
    if (s.front() == '@') {
      pos = 1;
    } else if (!ParseQuoted(s, pos, value.Name)) {
      return false;
    }
    s = TrimLeft(s.substr(pos));
    if (s.empty() || s.front() != '=') return false;
    s = TrimLeft(s.substr(1));
    if (s.empty()) return false;

    if (s.front() == '-') {
      // "name"=- deletes the value; anything but blanks after the "-" makes the line invalid.
      if (!TrimRight(s.substr(1)).empty()) return false;
      current_->DeleteValue(value.Name);
      return true;
    }
    if (s.front() == '"') {
      pos = 0;
      if (!ParseQuoted(s, pos, value.Data) || !TrimRight(s.substr(pos)).empty()) return false;
      value.Kind = 1;
      value.Form = TRegValueForm::Text;
    } else if (StartsWithNoCase(s, "dword:")) {
      std::uint32_t number = 0;
      if (!ParseHexNumber(TrimRight(s.substr(6)), 8, number)) return false;
      value.Kind = 4;
      value.Form = TRegValueForm::Dword;
      // Stored little-endian: dword:0000000a gives the bytes 0a 00 00 00, and the shorter dword:a
      // gives the same.
      for (int i = 0; i < 4; ++i) value.Data += static_cast<char>(number >> (8 * i) & 0xFF);
    } else if (StartsWithNoCase(s, "hex")) {
      s.remove_prefix(3);
      // Plain "hex:" is kind 3; "hex(7):" gives kind 7, the number read as hex of up to 8 digits.
      value.Kind = 3;
      if (!s.empty() && s.front() == '(') {
        const std::size_t close = s.find(')');
        if (close == std::string_view::npos || !ParseHexNumber(s.substr(1, close - 1), 8, value.Kind)) return false;
        s.remove_prefix(close + 1);
      }
      if (s.empty() || s.front() != ':') return false;
      std::string list;
      // Continuation lines are consumed here, so an error in them is reported at the last line
      // read.
      if (!HexList(s.substr(1), list) || !ParseHexList(list, value.Data)) return false;
      value.Form = TRegValueForm::Hex;
    } else {
      return false;
    }
    current_->SetValue(std::move(value));
    return true;
  }

  // Joins the lines of a hex list that end in "\".
  bool HexList(std::string_view rest, std::string& list) {
    while (true) {
      rest = TrimRight(rest);
      // Example: "01,02,\" followed by "  03" gives the list "01,02,03"; a file that ends after a
      // "\" fails.
      if (rest.empty() || rest.back() != '\\') {
        list += rest;
        return true;
      }
      list += rest.substr(0, rest.size() - 1);
      if (!lines_.Next(rest)) return false;
      rest = TrimLeft(rest);
    }
  }

  TLineReader lines_;
  std::string_view rootName_;
  TRegFileKey& root_;
  TRegFileKey* current_ = nullptr;  // valid until the next section line
};

void FormatValue(std::string& out, const TRegFileValue& value) {
  const std::size_t lineStart = out.size();
  if (value.Name.empty()) {
    out += '@';
  } else {
    AppendQuoted(out, value.Name);
  }
  out += '=';
  static constexpr char kDigits[] = "0123456789abcdef";
  switch (value.Form) {
    case TRegValueForm::Text: AppendQuoted(out, value.Data); break;
    case TRegValueForm::Dword: {
      std::uint32_t number = 0;
      for (std::size_t i = 0; i < 4 && i < value.Data.size(); ++i) {
        number |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(value.Data[i])) << (8 * i);
      }
      out += "dword:";
      // Eight lower-case digits, most significant first: 10 becomes 0000000a, and data shorter
      // than 4 bytes reads as zero above it.
      for (int shift = 28; shift >= 0; shift -= 4) out += kDigits[number >> shift & 0xF];
      break;
    }
    case TRegValueForm::Hex: {
      if (value.Kind == 3) {
        out += "hex:";
      } else {
        out += "hex(";
        std::string digits;
        std::uint32_t kind = value.Kind;
        // The do loop writes at least one digit, so kind 0 becomes "hex(0):"; kind 7 becomes
        // "hex(7):", in lower case without leading zeros.
        do {
          digits += kDigits[kind & 0xF];
          kind >>= 4;
        } while (kind != 0);
        out.append(digits.rbegin(), digits.rend());
        out += "):";
      }
      std::size_t column = out.size() - lineStart;
      for (std::size_t i = 0; i < value.Data.size(); ++i) {
        // Each byte takes "xx," except the last, which takes "xx". Before a byte that would pass
        // column 78, the line gets "\" and a new line indented by two, so no line passes column
        // 79. At column 76 a byte that is not the last needs 79 and wraps, while the last needs 78
        // and does not. The first byte never wraps, however long the name.
        const std::size_t width = i + 1 < value.Data.size() ? 3 : 2;
        if (i > 0 && column + width > kHexLineLimit) {
          out += "\\\n  ";
          column = 2;
        }
        const auto byte = static_cast<std::uint8_t>(value.Data[i]);
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xF];
        if (width == 3) out += ',';
        column += width;
      }
      break;
    }
  }
  out += '\n';
}

void FormatKey(std::string& out, const TRegFileKey& key, const std::string& path) {
  out += "\n[";
  out += path;
  out += "]\n";
  for (const TRegFileValue& value : key.Values) FormatValue(out, value);
  // Children follow their parent's values, each with its full path from the root name, so the text
  // lists keys in depth-first tree order.
  for (const TRegFileKey& child : key.Keys) FormatKey(out, child, path + '\\' + child.Name);
}

}  // namespace

std::string FoldRegName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  // FoldCase gives code points, which are encoded back to UTF-8 so that the folded name compares
  // as a plain string.
  for (const char32_t c : FoldCase(name)) AppendCodePoint(out, c);
  return out;
}

bool IsValidRegValueName(std::string_view name) {
  // The explicit length keeps the NUL in the set of refused characters; a bare literal would end
  // before it.
  return name.find_first_of(std::string_view("\r\n\0", 3)) == name.npos;
}

bool IsValidRegKeyName(std::string_view name) {
  return !name.empty() && name.find_first_of(std::string_view("\\\r\n\0", 4)) == name.npos;
}

bool SplitRegKeyPath(std::string_view path, std::vector<std::string>& names) {
  names.clear();
  // Only one leading and one trailing "\" are dropped: "\a\b" and "a\b\" both give a and b, while
  // a doubled "\" leaves an empty name and fails.
  if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (path.empty()) return true;
  std::size_t start = 0;
  while (true) {
    const std::size_t next = path.find('\\', start);
    const std::string_view name = path.substr(start, next == path.npos ? path.npos : next - start);
    if (!IsValidRegKeyName(name)) return false;
    names.emplace_back(name);
    if (next == path.npos) return true;
    start = next + 1;
  }
}

std::string RegStringBytes(std::string_view utf8) {
  const std::u16string units = Utf8ToUtf16(utf8);
  std::string out;
  out.reserve(units.size() * 2 + 2);
  for (const char16_t unit : units) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  // Example: "A" becomes 41 00, followed by the two-byte terminator 00 00.
  out.append(2, '\0');
  return out;
}

std::string RegStringFromBytes(std::string_view bytes) { return Utf16ToUtf8(Utf16Units(bytes, true)); }

TRegFileKey* TRegFileKey::FindKey(std::string_view folded) {
  for (TRegFileKey& key : Keys) {
    // Linear search on the folded form; Ensure never adds a second sibling with the same folded
    // name, so among keys it added the first hit is the only one.
    if (key.Folded == folded) return &key;
  }
  return nullptr;
}

const TRegFileKey* TRegFileKey::FindKey(std::string_view folded) const {
  return const_cast<TRegFileKey*>(this)->FindKey(folded);
}

TRegFileValue* TRegFileKey::FindValue(std::string_view folded) {
  for (TRegFileValue& value : Values) {
    if (value.Folded == folded) return &value;
  }
  return nullptr;
}

const TRegFileValue* TRegFileKey::FindValue(std::string_view folded) const {
  return const_cast<TRegFileKey*>(this)->FindValue(folded);
}

TRegFileKey* TRegFileKey::Find(const std::vector<std::string>& path) {
  TRegFileKey* key = this;
  for (const std::string& name : path) {
    key = key->FindKey(FoldRegName(name));
    if (key == nullptr) return nullptr;
  }
  return key;
}

const TRegFileKey* TRegFileKey::Find(const std::vector<std::string>& path) const {
  return const_cast<TRegFileKey*>(this)->Find(path);
}

TRegFileKey& TRegFileKey::Ensure(const std::vector<std::string>& path) {
  TRegFileKey* key = this;
  for (const std::string& name : path) {
    std::string folded = FoldRegName(name);
    TRegFileKey* child = key->FindKey(folded);
    if (child == nullptr) {
      // Adding a child may move its siblings in the vector, so pointers to keys at this level
      // taken before it may no longer be valid.
      TRegFileKey& added = key->Keys.emplace_back();
      added.Name = name;
      added.Folded = std::move(folded);
      child = &added;
    }
    key = child;
  }
  return *key;
}

void TRegFileKey::SetValue(TRegFileValue value) {
  // Folded is always recomputed from Name, so the caller need not fill it.
  value.Folded = FoldRegName(value.Name);
  if (TRegFileValue* existing = FindValue(value.Folded)) {
    // The existing entry keeps its Name and its place; only kind, form and data change.
    existing->Kind = value.Kind;
    existing->Form = value.Form;
    existing->Data = std::move(value.Data);
  } else {
    Values.push_back(std::move(value));
  }
}

bool TRegFileKey::DeleteValue(std::string_view name) {
  const std::string folded = FoldRegName(name);
  const auto it =
      std::find_if(Values.begin(), Values.end(), [&](const TRegFileValue& v) { return v.Folded == folded; });
  if (it == Values.end()) return false;
  Values.erase(it);
  return true;
}

bool TRegFileKey::Delete(const std::vector<std::string>& path) {
  if (path.empty()) {
    // An empty path empties this key but keeps it, as the root cannot be removed.
    Values.clear();
    Keys.clear();
    return true;
  }
  // The parent is found through all but the last name; a missing parent or child returns false and
  // changes nothing.
  TRegFileKey* parent = Find(std::vector<std::string>(path.begin(), path.end() - 1));
  if (parent == nullptr) return false;
  const std::string folded = FoldRegName(path.back());
  const auto it =
      std::find_if(parent->Keys.begin(), parent->Keys.end(), [&](const TRegFileKey& k) { return k.Folded == folded; });
  if (it == parent->Keys.end()) return false;
  parent->Keys.erase(it);
  return true;
}

int ParseRegFile(std::string_view bytes, std::string_view rootName, TRegFileKey& root) {
  root = TRegFileKey();
  std::string converted;
  // FF FE marks UTF-16LE: the units after it are read without stopping at NULs and converted to
  // UTF-8. converted lives to the end of the function because bytes then views it.
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    converted = Utf16ToUtf8(Utf16Units(bytes.substr(2), false));
    bytes = converted;
  } else if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    // A UTF-8 byte-order mark is dropped; without any mark the bytes are taken as UTF-8.
    bytes.remove_prefix(3);
  }
  // Text of only blanks and line breaks is an empty hive, so it needs no header.
  if (bytes.find_first_not_of(" \t\r\n") == std::string_view::npos) return 0;
  return TRegFileParser(bytes, rootName, root).Run();
}

std::string FormatRegFile(const TRegFileKey& root, std::string_view rootName) {
  std::string out(kHeader);
  out += '\n';
  FormatKey(out, root, std::string(rootName));
  return out;
}

}  // namespace xr
