#include "text/textUtf8.h"

#include <cstring>

#include "text/textConvert.h"

namespace xr {

TUtf8Step DecodeUtf8Step(const std::uint8_t* p, std::size_t avail) {
  const std::uint8_t lead = p[0];
  if (lead < 0x80) return {1, lead};
  // The second byte's range depends on the lead byte: that is what rules out
  // overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
  int trail = 0;
  char32_t cp = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {-1, 0};
  }
  for (int i = 1; i <= trail; ++i) {
    if (static_cast<std::size_t>(i) >= avail) return {0, 0};
    const std::uint8_t b = p[i];
    if (b < lo || b > hi) return {-i, 0};
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return {trail + 1, cp};
}

namespace {

// Where the run of ASCII bytes from i ends. Most text is ASCII: eight bytes
// are taken at a time while none has its high bit set.
std::size_t AsciiRunEnd(const std::uint8_t* bytes, std::size_t i, std::size_t count) {
  while (i + 8 <= count) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    if (word & 0x8080808080808080ull) break;
    i += 8;
  }
  while (i < count && bytes[i] < 0x80) ++i;
  return i;
}

}  // namespace

std::size_t DecodeUtf8(const std::uint8_t* bytes, std::size_t count, bool final, char16_t* units, std::int32_t* offsets,
                       std::size_t& produced, bool& malformed) {
  std::size_t i = 0;
  std::size_t o = 0;
  const auto put = [&](char16_t unit, std::size_t at) {
    units[o] = unit;
    if (offsets) offsets[o] = static_cast<std::int32_t>(at);
    ++o;
  };
  while (i < count) {
    if (bytes[i] < 0x80) {
      for (const std::size_t end = AsciiRunEnd(bytes, i, count); i < end; ++i) put(bytes[i], i);
      continue;
    }
    TUtf8Step step = DecodeUtf8Step(bytes + i, count - i);
    if (step.Length == 0) {
      if (!final) break;
      // The input ends inside a character: what there is of it is one
      // maximal subpart.
      step.Length = -static_cast<int>(count - i);
    }
    if (step.Length < 0) {
      for (int k = 0; k < -step.Length; ++k, ++i) put(EscapedByte(bytes[i]), i);
      malformed = true;
      continue;
    }
    if (step.CodePoint >= 0x10000) {
      const char32_t v = step.CodePoint - 0x10000;
      put(static_cast<char16_t>(0xD800 + (v >> 10)), i);
      put(static_cast<char16_t>(0xDC00 + (v & 0x3FF)), i);
    } else {
      put(static_cast<char16_t>(step.CodePoint), i);
    }
    i += static_cast<std::size_t>(step.Length);
  }
  produced = o;
  return i;
}

std::size_t CheckUtf8(const std::uint8_t* bytes, std::size_t count, bool final, bool& malformed) {
  std::size_t i = 0;
  while (i < count) {
    if (bytes[i] < 0x80) {
      i = AsciiRunEnd(bytes, i, count);
      continue;
    }
    const TUtf8Step step = DecodeUtf8Step(bytes + i, count - i);
    if (step.Length == 0) {
      if (!final) break;
      malformed = true;
      return count;
    }
    if (step.Length < 0) {
      malformed = true;
      i += static_cast<std::size_t>(-step.Length);
    } else {
      i += static_cast<std::size_t>(step.Length);
    }
  }
  return i;
}

}  // namespace xr
