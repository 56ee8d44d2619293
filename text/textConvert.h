// Conversion between UTF-16 and the bytes of a code page: one-shot
// (ToCodePage, FromCodePage) and piecewise, for the decoders and for writing a
// file line by line.
//
// Nothing read is lost: a byte that cannot be decoded becomes an escaped byte
// (below) and is reported as malformed, and the encoders write it back as the
// byte itself, so a file that is read and saved again keeps its bytes.
// Characters that the code page cannot represent are written as "?" (ICU's
// usual substitute for many pages is Ctrl+Z, which some rule sets read as the
// end of the file). UTF-8 and UTF-16 use our own routines; everything else
// goes through ICU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/textCodePages.h"

namespace xr {

// An escaped byte is an unpaired low surrogate U+DC00 + byte (as Python's
// "surrogateescape" error handler makes them). Well-formed text never holds
// one, so it compares unequal to every character and to every other byte; it
// survives every edit and comparison as text does, and only the encoders look
// inside it.
constexpr char16_t EscapedByte(std::uint8_t byte) { return static_cast<char16_t>(0xDC00 + byte); }
// True when text[i] is an escaped byte: in U+DC00..U+DCFF and not the second
// half of a surrogate pair.
inline bool IsEscapedByte(std::u16string_view text, std::size_t i) {
  const char16_t c = text[i];
  return c >= 0xDC00 && c <= 0xDCFF && !(i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF);
}

// Turns the bytes of one code page into UTF-16, a piece at a time. A
// character cut by the end of a piece is kept and completed from the next.
class TTextDecoder {
 public:
  virtual ~TTextDecoder() = default;

  // Appends the units decoded from count bytes to units. When offsets is given
  // it receives, per unit, the index in bytes at which the unit's character
  // (or escaped byte) begins; for one that begins at the k-th byte held from
  // an earlier piece, -1 - k. With flush, a character left unfinished at the
  // end becomes escaped bytes.
  virtual void Decode(const std::uint8_t* bytes, std::size_t count, bool flush, std::vector<char16_t>& units,
                      std::vector<std::int32_t>* offsets) = 0;
  // Bytes of an unfinished character held from the last piece.
  virtual std::size_t Pending() const = 0;
  // Forgets held bytes and any shift state, as at the start of a file.
  virtual void Reset() = 0;
  // True for encodings whose bytes depend on a shift state (ISO 2022, HZ,
  // UTF-7, EBCDIC with SO/SI...): a reader that starts in the middle of the
  // input starts in the initial state.
  virtual bool Stateful() const { return false; }

  // Set once any input could not be decoded.
  bool Malformed() const { return malformed_; }

 protected:
  bool malformed_ = false;
};

// Turns UTF-16 into the bytes of one code page. Each call ends in the initial
// shift state, so lines can be encoded one at a time. Escaped bytes are
// written as the bytes they stand for.
class TTextEncoder {
 public:
  virtual ~TTextEncoder() = default;
  virtual void Encode(std::u16string_view text, std::string& out) = 0;
};

// A decoder or encoder for a valid code page (IsValidCodePage); ANSI and
// DOS/OEM stand for what they stand for on this system. Otherwise raises
// ECodePageError "Code page fault".
std::unique_ptr<TTextDecoder> CreateTextDecoder(int codePage);
std::unique_ptr<TTextEncoder> CreateTextEncoder(int codePage);

// The text in the code page's bytes. A code page that is not valid is
// replaced by ANSI. A failing conversion raises ECodePageError with ICU's
// message.
std::string ToCodePage(std::u16string_view text, int codePage);
// The bytes as UTF-16; a code page that is not valid is replaced by ANSI.
std::u16string FromCodePage(std::string_view bytes, int codePage);

}  // namespace xr
