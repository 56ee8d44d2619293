// TClipboardEntry: a file whose content is the clipboard's text at the
// moment it is first read, as UTF-16 (little-endian) behind a byte-order
// mark. It stands where no file is (a placeholder): it has no name, folder
// or time, and cannot be written; every read gives the same text, however
// the clipboard changes afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "entries/entFactory.h"

namespace xr {

class TClipboardEntry : public TNilContainer {
 public:
  TClipboardEntry() = default;

  // Takes the clipboard's text now unless it was taken already; throws
  // EContainerError "No text found on clipboard" when it holds none.
  void ReadClipboard();
  // A new stream over the text taken (taking it first when needed).
  std::unique_ptr<TStream> OpenRead() override;
  std::int64_t GetSize() override;

  static bool Is(const TEntry* entry) { return dynamic_cast<const TClipboardEntry*>(entry) != nullptr; }

 private:
  std::mutex mutex_;
  bool read_ = false;
  std::vector<std::uint8_t> content_;
};

}  // namespace xr
