/*
 * Allocates line records, each in its own heap block or in one reused scratch buffer. Both paths
 * zero the 12-byte header and set the two lengths, leaving the units after the header for the
 * caller to write.
 */
#include "text/textRecord.h"

#include <cstring>
#include <new>

namespace xr {

TLineRecordPtr AllocateLineRecord(std::uint16_t importantLength, std::uint16_t layoutLength) {
  const std::size_t size = sizeof(TLineRecord) + 2u * (std::size_t{importantLength} + layoutLength);
  auto* record = static_cast<TLineRecord*>(::operator new(size));
  std::memset(record, 0, sizeof(TLineRecord));
  record->ImportantLength = importantLength;
  record->LayoutLength = layoutLength;
  return TLineRecordPtr(record);
}

TLineRecord* TScratchRecordRoom::Place(std::uint16_t importantLength, std::uint16_t layoutLength) {
  const std::size_t bytes = LineRecordBytes(importantLength, layoutLength);
  // The buffer only ever grows, so a record no larger than the biggest one so far reuses the same
  // room.
  if (bytes > capacity_) {
    // Fresh memory from operator new is aligned for any record.
    room_ = std::make_unique_for_overwrite<std::byte[]>(bytes);
    capacity_ = bytes;
  }
  return Begin(room_.get(), importantLength, layoutLength);
}

}  // namespace xr
