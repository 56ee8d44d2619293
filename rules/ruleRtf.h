// Rich text (RTF) stripped down to its plain text, so that two documents can
// be compared by what they say rather than by how they are formatted.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xr {

class TStream;

// True when the bytes begin with "{\rtf" in any letter case.
bool IsRichTextStart(const std::uint8_t* bytes, std::size_t count);

// Reads a rich-text document from input's position to its end and writes its
// plain text to output.
//
// Groups: text outside any group is copied byte for byte; inside groups the
// document's own line breaks are ignored, "\par" and an escaped line break
// end a line (CR LF), "\tab" gives a tab, "\ldblquote" and "\rdblquote" a
// double quote, "\'hh" the byte hh, and "\\", "\{", "\}" those characters.
// Groups marked by "\*" or by one of the destinations that hold no body text
// (font and colour tables, style sheets, pictures, headers and footers,
// footnotes, document information, index and table-of-contents entries...)
// are dropped whole, control output included. "\binN" skips N bytes.
//
// Lines are wrapped at maxLineLength bytes (4096 when it is not positive):
// after the last tab, blank or hyphen of a full line, or, with none, by
// writing it on without a line break.
//
// Never fails on malformed input: unbalanced braces are tolerated, and a
// document cut short (inside a group, a control, or a "\bin" reaching past
// the end) ends cleanly with the text found so far. Throws EStreamError only
// when output cannot be written.
void StripRichText(TStream& input, TStream& output, int maxLineLength);

}  // namespace xr
