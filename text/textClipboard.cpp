/*
 * Wraps the platform clipboard for UTF-16 text: set or clear, read with empty as fallback, and
 * copy as raw bytes into a stream.
 */
#include "text/textClipboard.h"

#include <vector>

#include "platform/xrClipboard.h"
#include "platform/xrStream.h"

namespace xr {

void SetClipboardText(std::u16string_view text) {
  if (text.empty()) {
    Clipboard().Clear();
  } else {
    Clipboard().SetText(std::u16string(text));
  }
}

std::u16string GetClipboardText() { return Clipboard().Text().value_or(std::u16string()); }

bool ClipboardToStream(TStream& stream) {
  const std::optional<std::u16string> text = Clipboard().Text();
  if (!text) return false;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(2 * text->size());
  for (const char16_t unit : *text) {
    // Low byte first: "A", unit 0x0041, writes 0x41 then 0x00.
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  stream.WriteBuffer(bytes.data(), bytes.size());
  return true;
}

}  // namespace xr
