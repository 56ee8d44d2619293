/*
 * Implements the stream helpers that every stream gets from Read, Write and Seek, and a stream
 * over a growable byte vector. Size, ReadBuffer and WriteBuffer call only the three virtual
 * primitives, so any derived stream inherits them. TMemoryStream keeps its bytes and a signed
 * position: writes grow the vector, and seeks never go below zero.
 */
#include "platform/xrStream.h"

#include <algorithm>
#include <cstring>

#include "platform/xrExceptions.h"

namespace xr {

// The end is found by seeking to it, and then the caller's position is restored, so the position
// is unchanged afterwards; TMemoryStream overrides this with the vector's size.
std::int64_t TStream::Size() {
  const std::int64_t here = Position();
  const std::int64_t end = Seek(0, TSeekOrigin::End);
  Seek(here, TSeekOrigin::Begin);
  return end;
}

void TStream::ReadBuffer(void* buffer, std::size_t count) {
  // A zero count never reaches Read, so an empty request succeeds even at the end of the stream;
  // any short read throws.
  if (count != 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EStreamError("Stream write error");
}

TMemoryStream::TMemoryStream(const void* bytes, std::size_t count)
    : data_(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + count) {}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  const auto size = static_cast<std::int64_t>(data_.size());
  // A position at or past the end (seeking beyond it is allowed) reads nothing rather than
  // failing.
  if (position_ >= size || count == 0) return 0;
  const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size - position_, static_cast<std::int64_t>(count)));
  std::memcpy(buffer, data_.data() + position_, n);
  position_ += static_cast<std::int64_t>(n);
  return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return 0;
  // Writing beyond the end grows the vector, and resize fills the gap with zeros: at position 10
  // of a 4-byte stream, writing 2 bytes gives 12 bytes, with bytes 4 to 9 zero.
  const auto end = static_cast<std::size_t>(position_) + count;
  if (end > data_.size()) data_.resize(end);
  std::memcpy(data_.data() + position_, buffer, count);
  position_ = static_cast<std::int64_t>(end);
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = 0;
  switch (origin) {
    case TSeekOrigin::Begin: base = 0; break;
    case TSeekOrigin::Current: base = position_; break;
    case TSeekOrigin::End: base = static_cast<std::int64_t>(data_.size()); break;
  }
  // Saturate rather than overflow: a hostile offset must not wrap around to a
  // position inside the buffer.
  std::int64_t target = 0;
  // For example, End with offset 1 on a base of INT64_MAX gives INT64_MAX, not a negative wrap.
  if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : INT64_MAX;
  // Negative targets clamp to zero: Current with offset -5 at position 3 gives 0.
  position_ = std::max<std::int64_t>(target, 0);
  return position_;
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

}  // namespace xr
