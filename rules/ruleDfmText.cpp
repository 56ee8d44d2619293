// Form text → binary form.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "platform/xrUtf.h"
#include "rules/ruleDfm.h"
#include "rules/ruleDfmFormat.h"

namespace xr {
namespace {

using namespace dfm;

// The resource header has room for names of 64 characters; the limit the
// IDE enforces on reading is 70.
constexpr std::size_t kLongestRootClass = 69;

// The comparison ignores case for ASCII letters only; bytes of 0x80 and above must match exactly.
bool SameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool IsObjectKeyword(std::string_view word) {
  return SameWord(word, "object") || SameWord(word, "inherited") || SameWord(word, "inline");
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Call this only after IsDigit or IsHexDigit. The | 0x20 lowercases A to F, so 'B' and 'b' both
// give 11.
int HexValue(char c) { return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
// Bytes of UTF-8 sequences count as letters; FE and FF are never part of
// one (and an FF would read as an ordinal in the resource header).
bool IsIdentStart(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (byte >= 0x80 && byte < 0xFE);
}
// Dots are allowed after the first character, so a dotted name reads as one identifier. Digits
// cannot start one, so numbers are never taken as identifiers.
bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c) || c == '.'; }

// Writes the low bytes in little-endian order and drops the higher bits: (0x1234, 2) gives 34 12.
void PutUnsigned(std::string& out, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

// Picks the smallest type that holds the value: 100 gives vaInt8 64, 200 gives vaInt16 C8 00, and
// -129 gives vaInt16 7F FF.
void PutInteger(std::string& out, std::int64_t value) {
  if (value >= -128 && value <= 127) {
    out += static_cast<char>(vaInt8);
    PutUnsigned(out, static_cast<std::uint64_t>(value), 1);
  } else if (value >= -32768 && value <= 32767) {
    out += static_cast<char>(vaInt16);
    PutUnsigned(out, static_cast<std::uint64_t>(value), 2);
  } else if (value >= INT32_MIN && value <= INT32_MAX) {
    out += static_cast<char>(vaInt32);
    PutUnsigned(out, static_cast<std::uint64_t>(value), 4);
  } else {
    out += static_cast<char>(vaInt64);
    PutUnsigned(out, static_cast<std::uint64_t>(value), 8);
  }
}

// A recursive-descent parser. p_ only moves forward, and each construct appends its binary
// encoding to the string it is given. depth_ limits nesting, and utf8_ chooses how strings with
// codes above 127 are stored.
class TTextParser {
 public:
  TTextParser(std::string_view text, bool utf8Strings)
      : text_(text), p_(text.data()), end_(text.data() + text.size()), utf8_(utf8Strings) {}

  std::vector<std::uint8_t> Convert() {
    // A leading UTF-8 byte order mark is skipped.
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    const std::string_view keyword = Ident();
    if (!IsObjectKeyword(keyword)) Fail("\"object\" expected");
    std::string streamed(kSignature);
    std::string rootClass;
    Object(streamed, keyword, &rootClass);
    // What may follow a form: blanks, and the end-of-file marks of old.
    while (p_ < end_ && (static_cast<unsigned char>(*p_) <= ' ' || *p_ == '\x1A')) ++p_;
    if (p_ != end_) Fail("text after the form's last \"end\"");

    std::string result;
    // The resource header consists of FF, the resource type, the ASCII-uppercased root class with
    // a terminating zero, the memory flags and the streamed size. BinaryFormToText parses this
    // same layout.
    result += '\xFF';
    PutUnsigned(result, kResourceType, 2);
    for (char c : rootClass) result += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    result += '\0';
    PutUnsigned(result, kResourceMemoryFlags, 2);
    PutUnsigned(result, streamed.size(), 4);
    result += streamed;
    return {result.begin(), result.end()};
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    // The line number is 1-based and counts newlines from the start of the text up to p_, clamped
    // to end_.
    const auto line = 1 + std::count(text_.data(), std::min(p_, end_), '\n');
    throw EFormError("Invalid form text, line " + std::to_string(line) + ": " + what);
  }

  void SkipSpace() {
    while (p_ < end_ && static_cast<unsigned char>(*p_) <= ' ') ++p_;
  }
  char Peek() {
    SkipSpace();
    // At the end of the text this returns '\0', which matches no construct, so callers fail there.
    return p_ < end_ ? *p_ : '\0';
  }
  void Expect(char c) {
    if (Peek() != c) Fail(std::string("\"") + c + "\" expected");
    ++p_;
  }
  std::string_view Ident() {
    SkipSpace();
    if (p_ == end_ || !IsIdentStart(*p_)) Fail("identifier expected");
    const char* start = p_;
    while (p_ < end_ && IsIdentChar(*p_)) ++p_;
    return {start, static_cast<std::size_t>(p_ - start)};
  }
  void PutShortString(std::string& out, std::string_view text) {
    // A single length byte limits a name to 255 bytes.
    if (text.size() > 255) Fail("name longer than 255 characters");
    out += static_cast<char>(text.size());
    out += text;
  }
  void Nest() {
    if (++depth_ > kMaxNesting) Fail("nested too deeply");
  }

  // An integer: decimal or "$" hexadecimal, with an optional sign.
  std::int64_t Integer() {
    SkipSpace();
    const char* start = p_;
    bool negative = false;
    if (p_ < end_ && (*p_ == '-' || *p_ == '+')) negative = *p_++ == '-';
    std::uint64_t magnitude = 0;
    if (p_ < end_ && *p_ == '$') {
      ++p_;
      const char* digits = p_;
      while (p_ < end_ && IsHexDigit(*p_)) {
        // More than 16 hex digits cannot fit in 64 bits.
        if (p_ - digits >= 16) Fail("number too large");
        magnitude = magnitude << 4 | static_cast<std::uint64_t>(HexValue(*p_++));
      }
      if (p_ == digits) Fail("hexadecimal digits expected");
      // Negation happens in unsigned arithmetic, so "-$10" gives -16 and "$FFFFFFFFFFFFFFFF" gives
      // -1.
      return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    }
    const char* digits = p_;
    while (p_ < end_ && IsDigit(*p_)) ++p_;
    std::int64_t value = 0;
    // For a minus sign, parsing starts one byte back so that from_chars sees the '-' and can reach
    // INT64_MIN. A '+' is left out because from_chars does not accept one.
    const auto [end, error] = std::from_chars(negative ? digits - 1 : digits, p_, value);
    if (p_ == digits || error != std::errc() || end != p_) {
      // p_ is reset to the start of the number so that the error reports the line where the number
      // began.
      p_ = start;
      Fail("integer expected");
    }
    return value;
  }

  void Object(std::string& out, std::string_view keyword, std::string* rootClass) {
    Nest();
    std::uint8_t flags = SameWord(keyword, "inherited") ? ffInherited : SameWord(keyword, "inline") ? ffInline : 0;
    std::string_view name;
    std::string_view className = Ident();
    // In the "Name: Class" form both are read. Otherwise the single identifier is the class and
    // the name stays empty.
    if (Peek() == ':') {
      ++p_;
      name = className;
      className = Ident();
    }
    std::int64_t childPos = 0;
    if (Peek() == '[') {
      ++p_;
      childPos = Integer();
      Expect(']');
      flags |= ffChildPos;
    }
    // Only the root object passes rootClass, and its class becomes the resource name.
    if (rootClass != nullptr) {
      if (className.size() > kLongestRootClass)
        throw EFormError("Component name '" + std::string(className) + "' exceeds 64 character limit");
      *rootClass = className;
    }
    // A length byte of F0 or more would read as the flags of an object.
    if (className.size() >= 0xF0) Fail("class name longer than 239 characters");
    // The prefix byte is written only when some flag is set.
    if (flags != 0) {
      out += static_cast<char>(0xF0 | flags);
      if (flags & ffChildPos) PutInteger(out, childPos);
    }
    PutShortString(out, className);
    PutShortString(out, name);

    // The binary form lists all properties before the children, whatever
    // order the text has them in.
    std::string children;
    for (;;) {
      SkipSpace();
      if (p_ == end_) Fail("\"end\" expected");
      const std::string_view word = Ident();
      if (SameWord(word, "end")) break;
      // An object keyword followed by "=" is a property with that name; otherwise it opens a child
      // object.
      if (IsObjectKeyword(word) && Peek() != '=') {
        Object(children, word, nullptr);
        continue;
      }
      PutShortString(out, word);
      Expect('=');
      Value(out);
    }
    // The output is the properties, a zero, the buffered children, and another zero, which is the
    // order Object in the binary reader expects.
    out += '\0';
    out += children;
    out += '\0';
    --depth_;
  }

  // Reads a collection item's property list up to "end"; child objects are not allowed here.
  void Properties(std::string& out) {
    for (;;) {
      const std::string_view word = Ident();
      if (SameWord(word, "end")) break;
      PutShortString(out, word);
      Expect('=');
      Value(out);
    }
    out += '\0';
  }

  // inList: a value of a list, where a null would end the list.
  void Value(std::string& out, bool inList = false) {
    // Dispatches on the first non-blank character. A '-' or '+' goes to Number, which also handles
    // "-INF".
    const char c = Peek();
    if (c == '\'' || c == '#') {
      String(out);
    } else if (IsDigit(c) || c == '-' || c == '+' || c == '$') {
      Number(out);
    } else if (c == '[') {
      Set(out);
    } else if (c == '(') {
      List(out);
    } else if (c == '{') {
      Binary(out);
    } else if (c == '<') {
      Collection(out);
    } else if (IsIdentStart(c)) {
      const std::string_view word = Ident();
      if (SameWord(word, "False")) {
        out += static_cast<char>(vaFalse);
      } else if (SameWord(word, "True")) {
        out += static_cast<char>(vaTrue);
      } else if (SameWord(word, "nil")) {
        out += static_cast<char>(vaNil);
      } else if (SameWord(word, "Null")) {
        // A vaNull inside a list would be read back as the end of the list.
        if (inList) Fail("Null cannot stand in a list");
        out += static_cast<char>(vaNull);
      } else if (IsSpecialFloat(word)) {
        PutFloat(out, word);
      } else {
        out += static_cast<char>(vaIdent);
        PutShortString(out, word);
      }
    } else {
      Fail("value expected");
    }
  }

  // "INF", "NAN" and "-INF", with the suffix of their kind, are how
  // values without digits are spelled.
  static bool IsSpecialFloat(std::string_view word) {
    const auto special = [](std::string_view w) { return w == "INF" || w == "NAN" || w == "-INF"; };
    if (special(word)) return true;
    // A special word may carry an s or d suffix, as in "INFs" or "NANd"; a c suffix is not
    // accepted.
    return (word.ends_with('s') || word.ends_with('d')) && special(word.substr(0, word.size() - 1));
  }

  // A float spelled as text, with its suffix: s single, d date, c currency,
  // none extended.
  void PutFloat(std::string& out, std::string_view text) {
    char suffix = 0;
    if (!text.empty() && std::strchr("sScCdD", text.back()) != nullptr) {
      // The suffix is lowercased, so "1.5S" is read as a single; text without a suffix becomes an
      // extended.
      suffix = static_cast<char>(text.back() | 0x20);
      text.remove_suffix(1);
    }
    switch (suffix) {
      case 's': {
        const auto value = TextToSingle(text);
        if (!value) Fail("invalid number");
        std::uint32_t bits;
        std::memcpy(&bits, &*value, sizeof bits);
        out += static_cast<char>(vaSingle);
        PutUnsigned(out, bits, 4);
        break;
      }
      case 'd': {
        const auto value = TextToDouble(text);
        if (!value) Fail("invalid number");
        std::uint64_t bits;
        std::memcpy(&bits, &*value, sizeof bits);
        out += static_cast<char>(vaDate);
        PutUnsigned(out, bits, 8);
        break;
      }
      case 'c': {
        const auto value = TextToCurrency(text);
        if (!value) Fail("invalid number");
        out += static_cast<char>(vaCurrency);
        PutUnsigned(out, static_cast<std::uint64_t>(*value), 8);
        break;
      }
      default: {
        const auto value = TextToExtended(text);
        if (!value) Fail("invalid number");
        out += static_cast<char>(vaExtended);
        out.append(reinterpret_cast<const char*>(value->data()), value->size());
        break;
      }
    }
  }

  void Number(std::string& out) {
    SkipSpace();
    const char* start = p_;
    const char* q = p_;
    if (*q == '-' || *q == '+') ++q;
    if (q < end_ && *q == '$') {
      PutInteger(out, Integer());
      return;
    }
    // After an optional sign, an 'I' can only begin an INF spelling.
    if (q < end_ && *q == 'I') {
      while (q < end_ && IsIdentChar(*q)) ++q;
      const std::string_view word(start, static_cast<std::size_t>(q - start));
      if (!IsSpecialFloat(word)) Fail("number expected");
      p_ = q;
      PutFloat(out, word);
      return;
    }
    bool isFloat = false;
    const char* digits = q;
    while (q < end_ && IsDigit(*q)) ++q;
    if (q < end_ && *q == '.') {
      isFloat = true;
      ++q;
      while (q < end_ && IsDigit(*q)) ++q;
    }
    // At least one digit is needed, so "." or a bare sign fails.
    if (q == digits || (q == digits + 1 && *digits == '.')) Fail("number expected");
    // An exponent is taken only when digits follow it; "1e" leaves the 'e', which the identifier
    // check below rejects.
    if (q < end_ && (*q == 'e' || *q == 'E')) {
      const char* exponent = q + 1;
      if (exponent < end_ && (*exponent == '-' || *exponent == '+')) ++exponent;
      if (exponent < end_ && IsDigit(*exponent)) {
        isFloat = true;
        q = exponent;
        while (q < end_ && IsDigit(*q)) ++q;
      }
    }
    // A suffix counts only when no identifier character follows it. The '\0' test is there because
    // strchr also finds the string's terminating zero.
    if (q < end_ && std::strchr("sScCdD", *q) != nullptr && *q != '\0' && (q + 1 == end_ || !IsIdentChar(q[1]))) {
      isFloat = true;
      ++q;
    }
    // Text such as "12abc" fails here.
    if (q < end_ && IsIdentChar(*q)) Fail("invalid number");
    if (!isFloat) {
      // Integers are read again from the unchanged p_ by Integer, which applies its range checks;
      // "12" becomes an integer, "12.5" an extended and "12c" a currency.
      PutInteger(out, Integer());
      return;
    }
    p_ = q;
    PutFloat(out, std::string_view(start, static_cast<std::size_t>(q - start)));
  }

  // Quoted runs and #n codes, joined by " +" across lines. Raw bytes stay
  // bytes; a code above 127 only comes from a wide string, which makes the
  // whole string wide.
  void String(std::string& out) {
    // Bytes inside quotes are stored as units from 0 to 255, and #n codes as given.
    std::u16string units;
    bool wide = false;
    for (;;) {
      while (p_ < end_ && (*p_ == '\'' || *p_ == '#')) {
        if (*p_ == '#') {
          ++p_;
          std::uint32_t code = 0;
          const bool hex = p_ < end_ && *p_ == '$';
          if (hex) ++p_;
          const char* digits = p_;
          while (p_ < end_ && (hex ? IsHexDigit(*p_) : IsDigit(*p_))) {
            code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(HexValue(*p_++));
            // A code must fit in one 16-bit unit.
            if (code > 0xFFFF) Fail("character code too large");
          }
          if (p_ == digits) Fail("character code expected");
          if (code > 127) wide = true;
          units += static_cast<char16_t>(code);
          continue;
        }
        for (++p_;; ++p_) {
          if (p_ == end_ || *p_ == '\r' || *p_ == '\n') Fail("unterminated string");
          if (*p_ == '\'') {
            // A doubled quote inside a run stands for a single quote.
            if (p_ + 1 < end_ && p_[1] == '\'') {
              units += u'\'';
              ++p_;
              continue;
            }
            ++p_;
            break;
          }
          units += static_cast<char16_t>(static_cast<unsigned char>(*p_));
        }
      }
      const char* after = p_;
      // Peek skips blanks, so p_ is restored when no "+" follows, leaving it just after the
      // string.
      if (Peek() != '+') {
        p_ = after;
        break;
      }
      ++p_;
      const char next = Peek();
      if (next != '\'' && next != '#') Fail("string expected after \"+\"");
    }

    // With no code above 127 the string is stored as bytes, and narrowing each unit is exact
    // because every unit is at most 255. For example, 'caf'#233 is wide.
    if (!wide) {
      std::string bytes(units.begin(), units.end());
      // vaString holds at most 255 bytes; longer narrow strings become vaLString.
      if (bytes.size() < 256) {
        out += static_cast<char>(vaString);
        out += static_cast<char>(bytes.size());
      } else {
        out += static_cast<char>(vaLString);
        PutUnsigned(out, bytes.size(), 4);
      }
      out += bytes;
    } else if (utf8_) {
      const std::string bytes = Utf16ToUtf8(units);
      out += static_cast<char>(vaUtf8String);
      PutUnsigned(out, bytes.size(), 4);
      out += bytes;
    } else {
      out += static_cast<char>(vaWString);
      PutUnsigned(out, units.size(), 4);
      for (const char16_t unit : units) PutUnsigned(out, unit, 2);
    }
  }

  // Each element is written as a short string, and a zero length byte ends the set, so "[]" gives
  // vaSet 00.
  void Set(std::string& out) {
    ++p_;
    out += static_cast<char>(vaSet);
    if (Peek() != ']') {
      for (;;) {
        PutShortString(out, Ident());
        if (Peek() == ']') break;
        Expect(',');
      }
    }
    ++p_;
    out += '\0';
  }

  void List(std::string& out) {
    Nest();
    ++p_;
    out += static_cast<char>(vaList);
    // Values are read until ")", and a vaNull type byte closes the list.
    while (Peek() != ')') {
      if (p_ == end_) Fail("\")\" expected");
      Value(out, true);
    }
    ++p_;
    out += static_cast<char>(vaNull);
    --depth_;
  }

  // Blanks, including line breaks, may appear between digits, which are paired high then low: "{0A
  // FF}" gives the bytes 0A FF.
  void Binary(std::string& out) {
    ++p_;
    std::string bytes;
    int high = -1;
    for (;; ++p_) {
      SkipSpace();
      if (p_ == end_) Fail("\"}\" expected");
      if (*p_ == '}') break;
      if (!IsHexDigit(*p_)) Fail("hexadecimal digit expected");
      if (high < 0) {
        high = HexValue(*p_);
      } else {
        bytes += static_cast<char>(high << 4 | HexValue(*p_));
        high = -1;
      }
    }
    if (high >= 0) Fail("odd number of hexadecimal digits");
    ++p_;
    out += static_cast<char>(vaBinary);
    PutUnsigned(out, bytes.size(), 4);
    out += bytes;
  }

  void Collection(std::string& out) {
    Nest();
    ++p_;
    out += static_cast<char>(vaCollection);
    while (Peek() != '>') {
      if (p_ == end_) Fail("\">\" expected");
      if (!SameWord(Ident(), "item")) Fail("\"item\" expected");
      // An optional bracketed index is written as a typed integer before the item's vaList.
      if (Peek() == '[') {
        ++p_;
        PutInteger(out, Integer());
        Expect(']');
      }
      out += static_cast<char>(vaList);
      Properties(out);
    }
    ++p_;
    out += static_cast<char>(vaNull);
    --depth_;
  }

  std::string_view text_;
  const char* p_;
  const char* end_;
  bool utf8_;
  std::size_t depth_ = 0;
};

}  // namespace

// utf8Strings chooses vaUtf8String over vaWString for strings that contain codes above 127.
std::vector<std::uint8_t> FormTextToBinary(std::string_view text, bool utf8Strings) {
  return TTextParser(text, utf8Strings).Convert();
}

}  // namespace xr
