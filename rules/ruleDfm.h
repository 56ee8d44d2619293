// Binary form files (the streamed component trees an IDE stores as .dfm
// resources) and their text representation, both ways.
//
// A binary form is a 16-bit resource header (FF, type 10, the root class
// name in upper case, flags, size) followed by the streamed form: "TPF0" and
// the root object with its properties and children. Its text is what the IDE
// shows: "object Name: TClass" ... "end", one indent of two blanks per level,
// properties as "Name = value", lists in parentheses, collections in angle
// brackets with "item" ... "end", binary data as hexadecimal in braces (32
// bytes a line), strings in single quotes with control characters, the
// apostrophe and the non-ASCII characters of wide strings written as #n,
// and strings longer than 64 characters continued with " +". Lines end with
// CR LF, as in the IDE's own text forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xrExceptions.h"

namespace xr {

class TStream;

// Bytes that do not make a form, in either representation.
class EFormError : public EXRException {
 public:
  using EXRException::EXRException;
};

// True when the bytes begin as a binary form does (FF 0A).
bool IsBinaryFormStart(const std::uint8_t* bytes, std::size_t count);

// Reads a binary form from input's position (its resource header first) and
// returns its text. utf8StringsSeen tells whether any string was stored as
// UTF-8. Throws EFormError when the bytes are not a well-formed binary form;
// reads no more of input than the header announces.
std::string BinaryFormToText(TStream& input, bool& utf8StringsSeen);
// The same for the streamed form alone ("TPF0" onwards), from memory.
std::string StreamedFormToText(const std::uint8_t* data, std::size_t size, bool& utf8StringsSeen);

// Parses form text and returns the binary form with its resource header.
// Strings go out as short strings (below 256 bytes), long strings, and wide
// strings as UTF-16; with utf8Strings, strings that are not plain ASCII go
// out as UTF-8 instead, as the IDEs that store UTF-8 write them. Throws
// EFormError on text that is not a form, and "Component name '%s' exceeds 64
// character limit" for a root class name of 70 characters or more.
std::vector<std::uint8_t> FormTextToBinary(std::string_view text, bool utf8Strings);

}  // namespace xr
