/*
 * Converts parameter lists between memory and their compact tagged byte form, and provides the
 * list's container and typed-access operations. Saving goes through SaveList, which writes each
 * name and then calls the item's virtual WriteValue to emit its tag, size field and payload. A
 * list item calls back into SaveList. Loading runs LoadList, which reads the name, tag and size,
 * builds the item type chosen by the kind, then consumes or skips the payload. It recurses for
 * nested lists, carrying a depth counter. The typed getters and setters all find items through
 * IndexOf, so they share its case-insensitive first-match rule.
 */
#include "settings/ruleParams.h"

#include <algorithm>
#include <array>

#include "platform/xrStream.h"

namespace xr {
namespace {

// Nesting deeper than this is refused as malformed. Real rule sets nest three
// or four levels; the limit keeps a hostile stream of nested empty lists from
// exhausting the stack while reading, writing or destroying the result.
constexpr int kMaxDepth = 256;

// Payloads are read in steps of this size so that a size field claiming far
// more bytes than the stream holds cannot make us allocate them up front.
constexpr std::size_t kReadStep = 64 * 1024;

// Set in the tag of string items. On load it tells LoadList that n bytes (or n UTF-16 units)
// follow the size field, rather than n being the value itself.
constexpr std::uint8_t kPayloadBit = 0x80;

// Only 'A' to 'Z' are folded, so the comparison does not depend on the locale and the bytes of
// multi-byte characters compare unchanged.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void ReadExact(TStream& stream, void* buffer, std::size_t count) {
  // A zero count returns without touching the stream. Any short read becomes
  // EParameterSyntaxError, which is how every truncated stream is reported.
  if (count != 0 && stream.Read(buffer, count) != count) throw EParameterSyntaxError();
}

std::uint8_t ReadByte(TStream& stream) {
  std::uint8_t b = 0;
  ReadExact(stream, &b, 1);
  return b;
}

// Width of the size field for n, taken as an unsigned 32-bit quantity.
int WidthFor(std::uint32_t n) {
  // Zero needs no size bytes, so an integer 0 or an empty string is stored as the tag alone.
  // Example: 300 has bits above 0xFF but none above 0xFFFF, so it gets width 2.
  if (n == 0) return 0;
  if ((n & ~0xFFu) == 0) return 1;
  if ((n & ~0xFFFFu) == 0) return 2;
  return 4;
}

void WriteTagAndSize(TStream& stream, std::uint8_t tag, std::uint32_t n) {
  const int width = WidthFor(n);
  std::array<std::uint8_t, 5> bytes{};
  // The width lands in bits 4-6, so width 4 adds 0x40. For the integer 300 the tag is 0x01 + 0x20
  // = 0x21, followed by 0x2C 0x01, least significant byte first.
  bytes[0] = static_cast<std::uint8_t>(tag + 16 * width);
  for (int i = 0; i < width; ++i) bytes[1 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  stream.WriteBuffer(bytes.data(), static_cast<std::size_t>(1 + width));
}

std::uint32_t ReadSize(TStream& stream, int width) {
  // A width of 0 means the value is 0 and nothing follows. Widths 3, 5, 6 and 7 also yield 0 and
  // read no bytes.
  if (width != 1 && width != 2 && width != 4) return 0;
  std::array<std::uint8_t, 4> bytes{};
  ReadExact(stream, bytes.data(), static_cast<std::size_t>(width));
  std::uint32_t n = 0;
  // Bytes are assembled least significant first, mirroring WriteTagAndSize. A negative integer was
  // written as its 32-bit pattern with width 4 and comes back unchanged after the cast to int32.
  for (int i = 0; i < width; ++i) n |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  return n;
}

std::string ReadBytes(TStream& stream, std::size_t count) {
  std::string text;
  std::size_t left = count;
  while (left > 0) {
    // Each step grows the buffer by at most 64 KiB before reading. A size claiming gigabytes on a
    // short stream therefore fails at the first short read instead of allocating everything up
    // front.
    const std::size_t step = std::min(left, kReadStep);
    const std::size_t old = text.size();
    text.resize(old + step);
    ReadExact(stream, text.data() + old, step);
    left -= step;
  }
  return text;
}

std::u16string ReadUnits(TStream& stream, std::uint32_t count) {
  // count is widened before doubling so the byte count cannot wrap. Each unit is rebuilt from a
  // low byte followed by a high byte.
  const std::string bytes = ReadBytes(stream, static_cast<std::size_t>(count) * 2);
  std::u16string text(count, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                    (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
  return text;
}

void WriteName(TStream& stream, const std::string& name) {
  // The length must fit the single length byte that precedes the name.
  if (name.size() > 255) throw EParameterSyntaxError();
  const auto length = static_cast<std::uint8_t>(name.size());
  stream.WriteBuffer(&length, 1);
  stream.WriteBuffer(name.data(), name.size());
}

void SaveList(TStream& stream, const TParameterList& list) {
  const auto count = static_cast<std::uint16_t>(list.Count());
  const std::array<std::uint8_t, 2> bytes{static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)};
  stream.WriteBuffer(bytes.data(), bytes.size());
  for (int i = 0; i < list.Count(); ++i) {
    const TParameter& item = list.Items(i);
    WriteName(stream, item.Name);
    item.WriteValue(stream);
  }
}

void LoadList(TStream& stream, TParameterList& list, int depth) {
  if (depth > kMaxDepth) throw EParameterSyntaxError();
  std::array<std::uint8_t, 2> countBytes{};
  ReadExact(stream, countBytes.data(), 2);
  // The count is read as signed 16-bit, so stored counts of 0x8000 and above are negative and the
  // loop reads no items.
  const auto count = static_cast<std::int16_t>(countBytes[0] | (countBytes[1] << 8));
  for (int i = 0; i < count; ++i) {
    const std::uint8_t nameLength = ReadByte(stream);
    std::string name(nameLength, '\0');
    ReadExact(stream, name.data(), nameLength);
    const std::uint8_t tag = ReadByte(stream);
    // Bits 4-6 give the size field width. A nested list's tag is written with width 0, so n is 0
    // and no size bytes are read.
    const std::uint32_t n = ReadSize(stream, (tag >> 4) & 0x07);
    const bool payload = (tag & kPayloadBit) != 0;

    std::unique_ptr<TParameter> item;
    switch (tag & 0x0F) {
      // For integers the size field is the value itself, so a stored 0xFFFFFFFF comes back as -1.
      case pkInteger: item = std::make_unique<TValueParameter>(std::move(name), static_cast<std::int32_t>(n)); break;
      case pkString:
        // Without the payload bit the string is empty and nothing more is read.
        item = std::make_unique<TStringParameter>(std::move(name), payload ? ReadBytes(stream, n) : std::string());
        break;
      case pkWideString:
        item =
            std::make_unique<TWideStringParameter>(std::move(name), payload ? ReadUnits(stream, n) : std::u16string());
        break;
      case pkList: {
        auto nested = std::make_unique<TListParameter>(std::move(name));
        // A nested list's items follow its tag directly. depth+1 is checked on entry, so a chain
        // deeper than kMaxDepth throws before the stack grows further.
        LoadList(stream, nested->List, depth + 1);
        item = std::move(nested);
        break;
      }
      // An unknown kind is kept by name only. When saved it is written back as a pkNone tag with
      // no value.
      default: item = std::make_unique<TParameter>(std::move(name)); break;
    }
    const int kind = tag & 0x0F;
    // Strings have already consumed their payload. Any other item with the payload bit set, such
    // as an unknown kind, has its n bytes skipped so the next name is read from the right place.
    if (payload && kind != pkString && kind != pkWideString && n != 0) {
      // A skip past the end is not an error by itself: the next read fails.
      stream.Seek(static_cast<std::int64_t>(n), TSeekOrigin::Current);
    }
    // Items are appended in stream order and never replace an existing item of the same name.
    // Duplicates can result, and IndexOf finds only the first.
    list.Add(std::move(item));
  }
}

}  // namespace

bool SameParameterName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// --- items ---------------------------------------------------------------

void TParameter::WriteValue(TStream& stream) const {
  // A valueless item is one zero tag byte: kind pkNone, width 0, no payload bit.
  const std::uint8_t tag = pkNone;
  stream.WriteBuffer(&tag, 1);
}

std::unique_ptr<TParameter> TParameter::Clone() const { return std::make_unique<TParameter>(Name); }

void TValueParameter::WriteValue(TStream& stream) const {
  // The signed value is stored as its 32-bit pattern, so a negative value always takes the 4-byte
  // width.
  WriteTagAndSize(stream, pkInteger, static_cast<std::uint32_t>(Value));
}

std::unique_ptr<TParameter> TValueParameter::Clone() const { return std::make_unique<TValueParameter>(Name, Value); }

void TStringParameter::WriteValue(TStream& stream) const {
  WriteTagAndSize(stream, kPayloadBit | pkString, static_cast<std::uint32_t>(Text.size()));
  stream.WriteBuffer(Text.data(), Text.size());
}

std::unique_ptr<TParameter> TStringParameter::Clone() const { return std::make_unique<TStringParameter>(Name, Text); }

void TWideStringParameter::WriteValue(TStream& stream) const {
  // The size field counts UTF-16 units, not bytes. Each unit is written low byte first, which
  // ReadUnits reverses.
  WriteTagAndSize(stream, kPayloadBit | pkWideString, static_cast<std::uint32_t>(Text.size()));
  std::string bytes;
  bytes.reserve(Text.size() * 2);
  for (char16_t unit : Text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  stream.WriteBuffer(bytes.data(), bytes.size());
}

std::unique_ptr<TParameter> TWideStringParameter::Clone() const {
  return std::make_unique<TWideStringParameter>(Name, Text);
}

void TListParameter::WriteValue(TStream& stream) const {
  const std::uint8_t tag = pkList;
  stream.WriteBuffer(&tag, 1);
  // No size field is written: the list's own count and items follow the tag, as LoadList expects
  // for pkList.
  SaveList(stream, List);
}

std::unique_ptr<TParameter> TListParameter::Clone() const {
  auto copy = std::make_unique<TListParameter>(Name);
  // Assign clones every item, so the nested copy shares no items with the original.
  copy->List.Assign(List);
  return copy;
}

// --- list ----------------------------------------------------------------

TParameterList::~TParameterList() = default;

TParameter& TParameterList::Items(int index) const {
  // Delete and every caller of Items rely on this check. A negative or too-large index throws
  // instead of reaching the vector.
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return *items_[static_cast<std::size_t>(index)];
}

int TParameterList::Add(std::unique_ptr<TParameter> item) {
  items_.push_back(std::move(item));
  return Count() - 1;
}

void TParameterList::Delete(int index) {
  Items(index);  // bounds check
  items_.erase(items_.begin() + index);
}

void TParameterList::Clear() { items_.clear(); }

void TParameterList::Assign(const TParameterList& other) {
  if (&other == this) return;
  // Copies are built in a separate vector and moved in only after all succeed, so a throwing Clone
  // leaves this list unchanged.
  std::vector<std::unique_ptr<TParameter>> copies;
  copies.reserve(other.items_.size());
  for (const auto& item : other.items_) copies.push_back(item->Clone());
  items_ = std::move(copies);
}

int TParameterList::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (SameParameterName(items_[i]->Name, name)) return static_cast<int>(i);
  return -1;
}

std::int32_t TParameterList::GetInteger(std::string_view name) const {
  const int i = IndexOf(name);
  // A missing name and an item of another kind both give 0, so a stored 0 cannot be told apart
  // from an absent value here.
  if (i < 0 || items_[static_cast<std::size_t>(i)]->Kind() != pkInteger) return 0;
  return static_cast<const TValueParameter&>(*items_[static_cast<std::size_t>(i)]).Value;
}

std::string TParameterList::GetString(std::string_view name) const {
  const int i = IndexOf(name);
  if (i < 0 || items_[static_cast<std::size_t>(i)]->Kind() != pkString) return {};
  return static_cast<const TStringParameter&>(*items_[static_cast<std::size_t>(i)]).Text;
}

std::u16string TParameterList::GetWideString(std::string_view name) const {
  const int i = IndexOf(name);
  if (i < 0 || items_[static_cast<std::size_t>(i)]->Kind() != pkWideString) return {};
  return static_cast<const TWideStringParameter&>(*items_[static_cast<std::size_t>(i)]).Text;
}

TParameterList* TParameterList::GetList(std::string_view name) const {
  const int i = IndexOf(name);
  if (i < 0 || items_[static_cast<std::size_t>(i)]->Kind() != pkList) return nullptr;
  // The pointer leads into the owning TListParameter. It becomes invalid when that item is
  // deleted, for example by a setter of another kind under the same name.
  return &static_cast<TListParameter&>(*items_[static_cast<std::size_t>(i)]).List;
}

int TParameterList::PrepareSet(std::string_view name, TParameterKind kind) {
  int i = IndexOf(name);
  // Example: SetInteger("Mode", 1) over a string item named "mode" deletes it. The new integer is
  // then appended at the end of the list, not at the old position.
  if (i >= 0 && items_[static_cast<std::size_t>(i)]->Kind() != kind) {
    Delete(i);
    i = -1;
  }
  return i;
}

void TParameterList::SetInteger(std::string_view name, std::int32_t value) {
  const int i = PrepareSet(name, pkInteger);
  if (i < 0)
    Add(std::make_unique<TValueParameter>(std::string(name), value));
  else
    static_cast<TValueParameter&>(*items_[static_cast<std::size_t>(i)]).Value = value;
}

void TParameterList::SetString(std::string_view name, std::string_view text) {
  const int i = PrepareSet(name, pkString);
  if (i < 0)
    Add(std::make_unique<TStringParameter>(std::string(name), std::string(text)));
  else
    static_cast<TStringParameter&>(*items_[static_cast<std::size_t>(i)]).Text = std::string(text);
}

// Starts at depth 0 and appends to whatever the list already holds.
void TParameterList::LoadFromStream(TStream& stream) { LoadList(stream, *this, 0); }

void TParameterList::SaveToStream(TStream& stream) const { SaveList(stream, *this); }

}  // namespace xr
