/*
 * Snapshots the clipboard text once into a byte buffer under a mutex, then serves each read as a
 * new memory stream over that buffer; the size reads -1 until the first snapshot.
 */
#include "entries/entClipboard.h"

#include "platform/xrClipboard.h"
#include "platform/xrStream.h"

namespace xr {

void TClipboardEntry::ReadClipboard() {
  std::lock_guard lock(mutex_);
  if (read_) return;
  const std::optional<std::u16string> text = Clipboard().Text();
  if (!text) throw EContainerError("No text found on clipboard");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(2 + 2 * text->size());
  bytes.push_back(0xFF);
  bytes.push_back(0xFE);
  // Each UTF-16 unit goes out low byte first, so 'A' (0x0041) becomes 0x41, 0x00.
  for (char16_t c : *text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  content_ = std::move(bytes);
  read_ = true;
}

std::unique_ptr<TStream> TClipboardEntry::OpenRead() {
  ReadClipboard();
  std::lock_guard lock(mutex_);
  return std::make_unique<TMemoryStream>(content_);
}

std::int64_t TClipboardEntry::GetSize() {
  std::lock_guard lock(mutex_);
  return read_ ? static_cast<std::int64_t>(content_.size()) : -1;
}

}  // namespace xr
