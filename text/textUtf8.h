// UTF-8 to UTF-16 for the decoders, our own routine: they need to know where
// every character begins and to keep an unfinished character for the next
// buffer, which a one-shot conversion does not tell. (The other direction is
// platform/xrUtf.h.)
//
// Ill-formed input follows the Unicode recommendation of "maximal subparts":
// each longest prefix of a well-formed sequence that cannot be completed is
// given up, and decoding resumes at the byte that broke it. Each byte given
// up becomes an escaped byte (textConvert.h), so that nothing is lost.
// Overlong forms, encoded surrogates, code points above U+10FFFF and the old
// five- and six-byte forms are all ill-formed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xr {

// The outcome of decoding one character at p (avail bytes available).
struct TUtf8Step {
  // > 0: a character of that many bytes, in CodePoint.
  // < 0: an ill-formed subpart of -Length bytes.
  // 0: a well-formed prefix that needs more bytes than are available.
  int Length = 0;
  char32_t CodePoint = 0;
};
TUtf8Step DecodeUtf8Step(const std::uint8_t* p, std::size_t avail);

// Decodes bytes into units (one or two per character, one escaped byte per
// byte of an ill-formed subpart, so never more units than bytes). Offsets,
// when given, receive for each unit the index in bytes of the byte its
// character begins at (for an escaped byte, its own). Returns the number of
// bytes consumed: with final false a trailing well-formed but unfinished
// character (at most 3 bytes) is left unconsumed; with final true its bytes
// are escaped. malformed is set when any byte was escaped.
std::size_t DecodeUtf8(const std::uint8_t* bytes, std::size_t count, bool final, char16_t* units, std::int32_t* offsets,
                       std::size_t& produced, bool& malformed);

// What DecodeUtf8 would tell of bytes without producing units: sets
// malformed when a byte would be escaped, and returns the number of bytes
// looked at (with final false, a trailing unfinished character is left).
std::size_t CheckUtf8(const std::uint8_t* bytes, std::size_t count, bool final, bool& malformed);

}  // namespace xr
