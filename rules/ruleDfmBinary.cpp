// Binary form → text.
#include <cstring>
#include <string>
#include <vector>

#include "platform/xrStream.h"
#include "platform/xrUtf.h"
#include "rules/ruleDfm.h"
#include "rules/ruleDfmFormat.h"

namespace xr {
namespace {

using namespace dfm;

// Every output line ends with CR LF, including the one after the root object's final "end".
constexpr char kNewLine[] = "\r\n";
constexpr std::size_t kBinaryLine = 32;  // bytes per line of binary data
// A resource header is a few bytes and a name; anything longer is not one.
constexpr std::size_t kLongestHeader = 4096;

// Any reading fault ends the whole conversion with this exception, so a caller never receives
// partial text.
[[noreturn]] void Malformed(const char* what) { throw EFormError(std::string("Invalid binary form: ") + what); }

// Walks a streamed form once, from the signature through the root object, appending text to out_
// as it goes. p_ only moves forward, and every read checks the remaining length against end_
// first, so truncated input throws instead of reading past the buffer.
class TBinaryReader {
 public:
  TBinaryReader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}

  // The signature must come first, and then the single root object is converted at level 0. Bytes
  // after the root's final terminator are not examined. utf8StringsSeen reports whether any
  // vaUtf8String value was met, so a caller can pick the same string kind when converting back.
  std::string Convert(bool& utf8StringsSeen) {
    Need(kSignature.size());
    if (std::memcmp(p_, kSignature.data(), kSignature.size()) != 0) Malformed("no signature");
    p_ += kSignature.size();
    Object(0);
    utf8StringsSeen = utf8_;
    return std::move(out_);
  }

 private:
  // --- reading
  void Need(std::size_t count) const {
    if (static_cast<std::size_t>(end_ - p_) < count) Malformed("unexpected end of data");
  }
  std::uint8_t Byte() {
    Need(1);
    return *p_++;
  }
  std::uint8_t Peek() const {
    Need(1);
    return *p_;
  }
  // Reads a little-endian value of 1 to 8 bytes by accumulating from the last byte down, so the
  // bytes 34 12 give 0x1234.
  std::uint64_t Unsigned(std::size_t bytes) {
    Need(bytes);
    std::uint64_t value = 0;
    for (std::size_t i = bytes; i-- > 0;) value = value << 8 | p_[i];
    p_ += bytes;
    return value;
  }
  std::string_view Bytes(std::size_t count) {
    Need(count);
    const std::string_view bytes(reinterpret_cast<const char*>(p_), count);
    p_ += count;
    return bytes;
  }
  // A one-byte length followed by that many bytes, so names and short strings hold at most 255
  // bytes.
  std::string_view ShortString() { return Bytes(Byte()); }
  // The type byte has already been consumed. The cast to the type's width sign-extends the value:
  // vaInt16 bytes FE FF read as 0xFFFE and then as -2.
  std::int64_t Integer(std::uint8_t type) {
    switch (type) {
      case vaInt8: return static_cast<std::int8_t>(Byte());
      case vaInt16: return static_cast<std::int16_t>(Unsigned(2));
      case vaInt32: return static_cast<std::int32_t>(Unsigned(4));
      case vaInt64: return static_cast<std::int64_t>(Unsigned(8));
      default: Malformed("integer expected");
    }
  }
  static bool IsInteger(std::uint8_t type) {
    return type == vaInt8 || type == vaInt16 || type == vaInt32 || type == vaInt64;
  }

  // --- writing
  void Indent(std::size_t level) { out_.append(2 * level, ' '); }
  void NewLine() { out_ += kNewLine; }

  // A string as #n codes and quoted runs. Narrow strings keep their bytes;
  // wide ones write every unit above 127 as #n, so the text stays ASCII and
  // says by itself that the string was wide.
  template <typename Unit>
  void Quoted(const Unit* units, std::size_t count, bool wide) {
    // An empty string still needs its quotes to read back as a string value.
    if (count == 0) {
      out_ += "''";
      return;
    }
    bool open = false;
    for (std::size_t i = 0; i < count; ++i) {
      const auto unit = static_cast<std::uint32_t>(units[i]);
      // Control codes, the quote itself and, in wide strings, any unit above 127 become #n. A
      // quote opens or closes only when the output switches between the two kinds, so the narrow
      // "a'b" becomes 'a'#39'b'.
      const bool plain = unit >= 32 && unit != '\'' && (!wide || unit <= 127);
      if (plain != open) {
        out_ += '\'';
        open = plain;
      }
      if (plain) {
        out_ += static_cast<char>(unit);
      } else {
        out_ += '#';
        out_ += std::to_string(unit);
      }
    }
    if (open) out_ += '\'';
  }

  // A string value at a line of the given level. Long strings are split into
  // pieces of 64 characters joined by " +": after "Name =" they start on a
  // line of their own one level deeper; as a list item they start in place.
  template <typename Unit>
  void String(const Unit* units, std::size_t count, bool wide, std::size_t level, bool afterEquals) {
    // A short string goes on the "=" line after one space. Value leaves out its own space for
    // strings, so a long string that starts on the next line leaves no trailing blank.
    if (count <= kStringPiece) {
      if (afterEquals) out_ += ' ';
      Quoted(units, count, wide);
      return;
    }
    // For example, 130 units after "Caption =" give pieces of 64, 64 and 2 units, each on its own
    // line at level+1, with the first two ending in " +".
    const std::size_t pieceLevel = afterEquals ? level + 1 : level;
    for (std::size_t at = 0; at < count; at += kStringPiece) {
      if (at != 0) out_ += " +";
      if (at != 0 || afterEquals) {
        NewLine();
        Indent(pieceLevel);
      }
      Quoted(units + at, std::min(kStringPiece, count - at), wide);
    }
  }

  // Objects, lists and collections share this counter. Each Nest is paired with a --depth_ on
  // normal exit, which caps the recursion at kMaxNesting levels.
  void Nest() {
    if (++depth_ > kMaxNesting) Malformed("nested too deeply");
  }

  void Object(std::size_t level) {
    Nest();
    std::uint8_t flags = 0;
    std::int64_t childPos = 0;
    // A prefix byte from F0 to FF carries the filer flags in its low nibble. The text side keeps
    // class name lengths below F0, so the two cannot collide. When ffChildPos is set, a typed
    // integer follows.
    if ((Peek() & 0xF0) == 0xF0) {
      flags = Byte() & 0x0F;
      if (flags & ffChildPos) childPos = Integer(Byte());
    }
    const std::string_view className = ShortString();
    const std::string_view name = ShortString();
    Indent(level);
    // When both flags are set, inline is written rather than inherited.
    out_ += (flags & ffInline) ? "inline " : (flags & ffInherited) ? "inherited " : "object ";
    if (!name.empty()) out_.append(name).append(": ");
    out_ += className;
    if (flags & ffChildPos) out_ += " [" + std::to_string(childPos) + "]";
    NewLine();
    while (Peek() != 0) Property(level + 1);
    // Peek has just confirmed that the zero ending the property list is present, so stepping over
    // it stays in range. The children then run until the next zero byte.
    ++p_;
    while (Peek() != 0) Object(level + 1);
    ++p_;
    Indent(level);
    out_ += "end";
    NewLine();
    --depth_;
  }

  void Property(std::size_t level) {
    const std::string_view name = ShortString();
    Indent(level);
    out_.append(name).append(" =");
    Value(level, true);
    NewLine();
  }

  static bool IsString(std::uint8_t type) {
    return type == vaString || type == vaLString || type == vaWString || type == vaUtf8String;
  }

  // One value; level is that of the line the value starts on.
  void Value(std::size_t level, bool afterEquals) {
    const std::uint8_t type = Byte();
    // String values add their own space, or start on a new line, inside String.
    if (afterEquals && !IsString(type)) out_ += ' ';
    switch (type) {
      case vaNull: out_ += "Null"; break;
      case vaFalse: out_ += "False"; break;
      case vaTrue: out_ += "True"; break;
      case vaNil: out_ += "nil"; break;
      case vaInt8:
      case vaInt16:
      case vaInt32:
      case vaInt64: out_ += std::to_string(Integer(type)); break;
      case vaExtended: {
        TExtended bytes;
        // The 10 raw bytes are passed on unchanged, and ExtendedToText decides how they are
        // spelled.
        std::memcpy(bytes.data(), Bytes(bytes.size()).data(), bytes.size());
        out_ += ExtendedToText(bytes);
        break;
      }
      case vaSingle: {
        const auto bits = static_cast<std::uint32_t>(Unsigned(4));
        float value;
        std::memcpy(&value, &bits, sizeof value);
        // The suffixes s, d and c mark single, date and currency values so that the text side
        // restores the same value type.
        out_ += SingleToText(value) + "s";
        break;
      }
      case vaDouble:
      case vaDate: {
        const std::uint64_t bits = Unsigned(8);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        out_ += DoubleToText(value);
        if (type == vaDate) out_ += 'd';
        break;
      }
      case vaCurrency: out_ += CurrencyToText(static_cast<std::int64_t>(Unsigned(8))) + "c"; break;
      case vaIdent: out_ += ShortString(); break;
      case vaString: {
        const std::string_view s = ShortString();
        String(s.data(), s.size(), false, level, afterEquals);
        break;
      }
      case vaLString: {
        const std::string_view s = Bytes(static_cast<std::size_t>(Unsigned(4)));
        String(s.data(), s.size(), false, level, afterEquals);
        break;
      }
      case vaWString: {
        const auto count = static_cast<std::size_t>(Unsigned(4));
        // This is checked before allocating, because each unit takes 2 bytes; a huge length in
        // corrupt data fails here instead of reserving memory.
        if (count > static_cast<std::size_t>(end_ - p_) / 2) Malformed("unexpected end of data");
        std::u16string units(count, u'\0');
        for (auto& unit : units) unit = static_cast<char16_t>(Unsigned(2));
        String(units.data(), units.size(), true, level, afterEquals);
        break;
      }
      case vaUtf8String: {
        utf8_ = true;
        const std::u16string units = Utf8ToUtf16(Bytes(static_cast<std::size_t>(Unsigned(4))));
        String(units.data(), units.size(), true, level, afterEquals);
        break;
      }
      case vaBinary: Binary(level); break;
      // A set is a run of short strings, and an empty one ends it.
      case vaSet: {
        out_ += '[';
        for (bool first = true;; first = false) {
          const std::string_view element = ShortString();
          if (element.empty()) break;
          if (!first) out_ += ", ";
          out_ += element;
        }
        out_ += ']';
        break;
      }
      case vaList: {
        Nest();
        out_ += '(';
        // A list ends at a vaNull type byte. Each element goes on its own line one level deeper,
        // and ")" follows the last element directly.
        while (Peek() != vaNull) {
          NewLine();
          Indent(level + 1);
          Value(level + 1, false);
        }
        ++p_;
        out_ += ')';
        --depth_;
        break;
      }
      case vaCollection: Collection(level); break;
      default: Malformed("unknown value type");
    }
  }

  void Binary(std::size_t level) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // The output has 32 bytes, that is 64 hex digits, per line at level+1, and an empty block
    // gives "{}".
    const std::string_view data = Bytes(static_cast<std::size_t>(Unsigned(4)));
    out_ += '{';
    for (std::size_t at = 0; at < data.size(); ++at) {
      if (at % kBinaryLine == 0) {
        NewLine();
        Indent(level + 1);
      }
      const auto byte = static_cast<std::uint8_t>(data[at]);
      out_ += kHex[byte >> 4];
      out_ += kHex[byte & 15];
    }
    out_ += '}';
  }

  void Collection(std::size_t level) {
    Nest();
    out_ += '<';
    while (Peek() != vaNull) {
      NewLine();
      Indent(level + 1);
      out_ += "item";
      // An optional typed integer before an item is written as its index in brackets.
      if (IsInteger(Peek())) out_ += " [" + std::to_string(Integer(Byte())) + "]";
      NewLine();
      // Each item is a property list that opens with a vaList byte and ends with a zero byte.
      if (Byte() != vaList) Malformed("collection item expected");
      while (Peek() != 0) Property(level + 2);
      ++p_;
      Indent(level + 1);
      out_ += "end";
    }
    ++p_;
    out_ += '>';
    --depth_;
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::string out_;
  std::size_t depth_ = 0;
  bool utf8_ = false;
};

}  // namespace

// Only the first two header bytes are checked: the FF marker and the low byte of the resource
// type.
bool IsBinaryFormStart(const std::uint8_t* bytes, std::size_t count) {
  return count >= 2 && bytes[0] == 0xFF && bytes[1] == 0x0A;
}

// Converts a streamed form with no resource header, whose data starts at the signature.
std::string StreamedFormToText(const std::uint8_t* data, std::size_t size, bool& utf8StringsSeen) {
  return TBinaryReader(data, size).Convert(utf8StringsSeen);
}

std::string BinaryFormToText(TStream& input, bool& utf8StringsSeen) {
  // The resource header: FF, the type (FF 0A 00 in all), the name as a
  // zero-terminated string or an ordinal (FF and 16 bits), the memory flags
  // and the size of the streamed form that follows.
  const std::int64_t start = input.Position();
  // Up to kLongestHeader bytes are read so that the header can be parsed in memory; a shorter
  // stream just gives a shorter head.
  std::vector<std::uint8_t> head(kLongestHeader);
  head.resize(input.Read(head.data(), head.size()));
  std::size_t at = 0;
  // After an ordinal skip, at can lie past head.size(), so that case is tested before the
  // subtraction.
  const auto need = [&](std::size_t count) {
    if (at > head.size() || head.size() - at < count) Malformed("incomplete resource header");
  };
  need(3);
  if (head[0] != 0xFF || (head[1] | head[2] << 8) != kResourceType) Malformed("not a form resource");
  at = 3;
  need(1);
  if (head[at] == 0xFF) {
    // An ordinal name is FF followed by two bytes.
    at += 3;
  } else {
    while (at < head.size() && head[at] != 0) ++at;
    need(1);
    ++at;
  }
  // Two bytes of memory flags and four bytes of size follow. For a name "AB", at is 6 after the
  // terminator, the flags sit at 6 and 7, the size at 8 to 11, and the body starts at 12.
  need(6);
  at += 2;
  const std::uint32_t size =
      head[at] | head[at + 1] << 8 | head[at + 2] << 16 | static_cast<std::uint32_t>(head[at + 3]) << 24;
  at += 4;
  const std::int64_t bodyStart = start + static_cast<std::int64_t>(at);
  // The size is checked against the stream before the body is allocated.
  if (input.Size() - bodyStart < static_cast<std::int64_t>(size)) Malformed("size beyond the end of the file");
  if (size < kSignature.size() || head.size() - at < kSignature.size() ||
      std::memcmp(head.data() + at, kSignature.data(), kSignature.size()) != 0)
    Malformed("no signature");

  std::vector<std::uint8_t> body(size);
  // The body is read again from the stream, not from head, because it may extend beyond the first
  // kLongestHeader bytes.
  input.SetPosition(bodyStart);
  input.ReadBuffer(body.data(), body.size());
  return StreamedFormToText(body.data(), body.size(), utf8StringsSeen);
}

}  // namespace xr
