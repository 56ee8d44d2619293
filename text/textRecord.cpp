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

}  // namespace xr
