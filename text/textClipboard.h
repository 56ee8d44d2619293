// Clipboard text for the viewer and the reports, over the platform
// clipboard. The text is always exchanged as Unicode: this system is of the
// NT family, where the ANSI and OEM clipboard forms are not used.
#pragma once

#include <string>
#include <string_view>

namespace xr {

class TStream;

// Puts text on the clipboard, replacing what was there; empty text clears
// the clipboard.
void SetClipboardText(std::u16string_view text);
// The clipboard's text; empty when it holds none.
std::u16string GetClipboardText();
// Appends the clipboard's text to stream as UTF-16 little-endian bytes,
// without a terminating zero. False, writing nothing, when the clipboard
// cannot be read or holds no text.
bool ClipboardToStream(TStream& stream);

}  // namespace xr
