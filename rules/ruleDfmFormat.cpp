/*
 * Converts 10-byte x87 extended values to and from native floating point, and spells extended,
 * double, single and currency values as text and reads them back. Where long double is the x87
 * format, the bytes are copied directly. Elsewhere they are decoded to, or built from, a double by
 * hand. The ...ToText functions give special words for infinities and NaN, and otherwise the
 * shortest to_chars spelling, forced to contain a point or an exponent. ExtendedToText first tries
 * an 18-decimal fixed spelling and keeps it only when TextToExtended reads it back to identical
 * bytes.
 */
#include "rules/ruleDfmFormat.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace xr::dfm {
namespace {

// Where long double is the x87 format itself (x86), extended values are
// converted exactly; elsewhere they pass through double.
#if LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384

long double LongDoubleFromExtended(const TExtended& b) {
  long double value = 0;
  // Only the 10 significant bytes are copied. Any padding of the long double lies after them and
  // stays zero from the initializer.
  std::memcpy(&value, b.data(), b.size());
  return value;
}

TExtended ExtendedFromLongDouble(long double value) {
  TExtended b{};
  std::memcpy(b.data(), &value, b.size());
  return b;
}

#else

double DoubleFromExtended(const TExtended& b) {
  std::uint64_t mantissa = 0;
  // Bytes 0 to 7 hold the mantissa, including its explicit integer bit, in little-endian order.
  // Bytes 8 and 9 hold the sign and a 15-bit exponent biased by 16383.
  for (int i = 7; i >= 0; --i) mantissa = mantissa << 8 | b[static_cast<std::size_t>(i)];
  const int signAndExponent = b[8] | b[9] << 8;
  const bool negative = (signAndExponent & 0x8000) != 0;
  const int exponent = signAndExponent & 0x7FFF;
  double value = 0;
  if (exponent == 0x7FFF) {
    // The shift drops the explicit integer bit; if nothing remains the value is infinity,
    // otherwise it is NaN.
    value = (mantissa << 1) == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
  } else {
    // The value is mantissa × 2^(exponent−16383−63). For 1.0 the mantissa is 2^63 and the exponent
    // 16383, which gives 2^63 × 2^−63 = 1. The conversion to double rounds the 64-bit mantissa to
    // 53 bits.
    value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
  }
  return negative ? -value : value;
}

TExtended ExtendedFromDouble(double value) {
  TExtended b{};
  std::uint64_t mantissa = 0;
  int exponent = 0;
  if (std::isnan(value)) {
    // A quiet NaN has the integer bit and the top fraction bit set.
    mantissa = 0xC000000000000000u;
    exponent = 0x7FFF;
  } else if (std::isinf(value)) {
    mantissa = 0x8000000000000000u;
    exponent = 0x7FFF;
  } else if (value != 0) {
    int e = 0;
    const double fraction = std::frexp(std::fabs(value), &e);  // [0.5, 1)
    // The fraction lies in [0.5, 1), and scaling it by 2^64 sets the mantissa's top bit exactly.
    // For 1.0, frexp gives 0.5 and e = 1, so the mantissa is 2^63 and the exponent 16383.
    mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
    exponent = e - 1 + 16383;
  }
  // signbit also marks −0.0 and negative infinities or NaNs.
  if (std::signbit(value)) exponent |= 0x8000;
  for (std::size_t i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(mantissa >> (8 * i));
  b[8] = static_cast<std::uint8_t>(exponent);
  b[9] = static_cast<std::uint8_t>(exponent >> 8);
  return b;
}

long double LongDoubleFromExtended(const TExtended& b) { return DoubleFromExtended(b); }

TExtended ExtendedFromLongDouble(long double value) { return ExtendedFromDouble(static_cast<double>(value)); }

#endif

template <typename T>
std::optional<T> Parse(std::string_view text) {
  // from_chars does not accept a leading '+', so one is dropped here; a '-' is left for from_chars
  // to read.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text == "INF") return std::numeric_limits<T>::infinity();
  if (text == "-INF") return -std::numeric_limits<T>::infinity();
  if (text == "NAN") return std::numeric_limits<T>::quiet_NaN();
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so "1.5x" gives nullopt.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "NAN", "INF", "-INF"; empty for a finite value.
template <typename T>
std::string SpecialSpelling(T value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  return {};
}

std::string WithPoint(std::string text) {
  // "1" becomes "1.0", while "1e+20" and "0.5" stay as they are.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

template <typename T>
std::string Shortest(T value) {
  char buffer[128];
  // Without a format, to_chars gives the shortest spelling that reads back to the same value.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return WithPoint(std::string(buffer, result.ptr));
}

}  // namespace

std::string ExtendedToText(const TExtended& value) {
  const long double v = LongDoubleFromExtended(value);
  if (std::string special = SpecialSpelling(v); !special.empty()) return special;
  // The IDE writes ordinary magnitudes with 18 decimals; that spelling is
  // kept whenever it reads back to the same bits.
  const long double magnitude = std::fabs(v);
  // Zero and magnitudes in [1e-4, 1e15) first try the fixed form, so 1.5 becomes
  // "1.500000000000000000".
  if (v == 0 || (magnitude >= 1e-4L && magnitude < 1e15L)) {
    char buffer[128];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 18);
    std::string text(buffer, result.ptr);
    if (const auto back = TextToExtended(text); back && *back == value) return text;
  }
  return Shortest(v);
}

std::string DoubleToText(double value) {
  if (std::string special = SpecialSpelling(value); !special.empty()) return special;
  return Shortest(value);
}

std::string SingleToText(float value) {
  if (std::string special = SpecialSpelling(value); !special.empty()) return special;
  return Shortest(value);
}

std::string CurrencyToText(std::int64_t value) {
  const bool negative = value < 0;
  // Subtracting in unsigned arithmetic gives the magnitude even for INT64_MIN, whose signed
  // negation would overflow.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string text = (negative ? "-" : "") + std::to_string(magnitude / 10000);
  std::uint64_t fraction = magnitude % 10000;
  if (fraction != 0) {
    std::string digits = std::to_string(fraction);
    // The fraction is padded to four digits and its trailing zeros are dropped: 10500 gives "1"
    // and "0500", then "05", so "1.05"; -12345 gives "-1.2345".
    digits.insert(0, 4 - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text;
}

std::optional<TExtended> TextToExtended(std::string_view text) {
  const auto value = Parse<long double>(text);
  if (!value) return std::nullopt;
  return ExtendedFromLongDouble(*value);
}

std::optional<double> TextToDouble(std::string_view text) { return Parse<double>(text); }

std::optional<float> TextToSingle(std::string_view text) { return Parse<float>(text); }

std::optional<std::int64_t> TextToCurrency(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // Plain decimals are read exactly; anything else (an exponent) as a float.
  if (digits.empty() || digits.find_first_not_of("0123456789.") != std::string_view::npos ||
      digits.find('.') != digits.rfind('.')) {
    // Fallback path: the value is scaled to 1/10000 units and rounded, and the range check keeps
    // the cast within int64.
    const auto value = Parse<long double>(text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    const long double scaled = std::round(*value * 10000);
    if (scaled < -9.2233720368547758e18L || scaled >= 9.2233720368547758e18L) return std::nullopt;
    return static_cast<std::int64_t>(scaled);
  }
  const auto point = digits.find('.');
  const std::string_view whole = digits.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
  // A lone "." has no digits and is rejected.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  std::uint64_t units = 0;
  // Appends one decimal digit to units, and returns false on overflow.
  const auto add = [&units](std::uint64_t digit) {
    return !__builtin_mul_overflow(units, 10u, &units) && !__builtin_add_overflow(units, digit, &units);
  };
  for (const char c : whole)
    if (!add(static_cast<std::uint64_t>(c - '0'))) return std::nullopt;
  // Exactly four fraction digits are taken, padded with zeros: "1.05" gives 1, then 0, 5, 0, 0, so
  // 10500.
  for (std::size_t i = 0; i < 4; ++i)
    if (!add(i < fraction.size() ? static_cast<std::uint64_t>(fraction[i] - '0') : 0)) return std::nullopt;
  // Digits beyond the fourth decimal round half away from zero.
  if (fraction.size() > 4 && fraction[4] >= '5' && __builtin_add_overflow(units, 1u, &units)) return std::nullopt;
  constexpr std::uint64_t kLimit = 0x8000000000000000u;
  // A negative value may reach 2^63, so INT64_MIN is reachable; 0 − units wraps to it.
  if (units > (negative ? kLimit : kLimit - 1)) return std::nullopt;
  return negative ? static_cast<std::int64_t>(0 - units) : static_cast<std::int64_t>(units);
}

}  // namespace xr::dfm
