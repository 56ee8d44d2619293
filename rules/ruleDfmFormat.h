// What the two directions of the form conversion share: the value types of
// the streamed form and the spellings of its numbers. Private to the rules
// library.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xr::dfm {

// The value type byte that precedes every value of a streamed form.
enum TValueType : std::uint8_t {
  vaNull = 0,  // also ends lists, collections and property lists
  vaList = 1,
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaExtended = 5,  // 10-byte x87 extended
  vaString = 6,    // 1-byte length
  vaIdent = 7,
  vaFalse = 8,
  vaTrue = 9,
  vaBinary = 10,
  vaSet = 11,
  vaLString = 12,  // 4-byte length
  vaNil = 13,
  vaCollection = 14,
  vaSingle = 15,
  vaCurrency = 16,  // 64-bit integer, 1/10000 units
  vaDate = 17,      // double, days
  vaWString = 18,   // 4-byte length in UTF-16 units
  vaInt64 = 19,
  vaUtf8String = 20,  // 4-byte length in bytes
  vaDouble = 21,
};

// The filer flags of an object prefix byte (F0 | flags).
enum : std::uint8_t { ffInherited = 1, ffChildPos = 2, ffInline = 4 };

constexpr std::string_view kSignature = "TPF0";
constexpr std::uint16_t kResourceType = 10;  // RCDATA
constexpr std::uint16_t kResourceMemoryFlags = 0x1030;
constexpr std::size_t kMaxNesting = 256;  // objects, lists and collections inside each other
constexpr std::size_t kStringPiece = 64;  // characters per line of a long string

using TExtended = std::array<std::uint8_t, 10>;

// Spellings of floating-point values. Every spelling contains a "." or an
// exponent (or a suffix), so it reads back as a float and not an integer,
// and reads back to the same bits (NaNs aside, which have no spelling and
// are written as "NAN").
std::string ExtendedToText(const TExtended& value);
std::string DoubleToText(double value);
std::string SingleToText(float value);
std::string CurrencyToText(std::int64_t value);  // exact, without suffix

std::optional<TExtended> TextToExtended(std::string_view text);
std::optional<double> TextToDouble(std::string_view text);
std::optional<float> TextToSingle(std::string_view text);
std::optional<std::int64_t> TextToCurrency(std::string_view text);

}  // namespace xr::dfm
