/*
 * Tests TMemoryStream: reads never go past the end of the data, whatever the seeks, and writes
 * overwrite in place and grow the buffer as needed.
 */
#include "platform/xrStream.h"

#include <gtest/gtest.h>

#include "platform/xrExceptions.h"

namespace xr {
namespace {

TEST(TMemoryStreamTest, ReadsNeverPassTheEnd) {
  TMemoryStream stream(std::vector<std::uint8_t>{1, 2, 3});
  std::uint8_t buffer[8] = {};
  EXPECT_EQ(stream.Read(buffer, 8), 3u);
  EXPECT_EQ(stream.Read(buffer, 8), 0u);
  stream.Seek(100, TSeekOrigin::Current);
  EXPECT_EQ(stream.Read(buffer, 1), 0u);
  // A seek this large from the current position must not wrap around into the data.
  stream.Seek(INT64_MAX, TSeekOrigin::Current);
  EXPECT_EQ(stream.Read(buffer, 1), 0u);
  // A negative position from the start ends at 0.
  stream.Seek(-5, TSeekOrigin::Begin);
  EXPECT_EQ(stream.Position(), 0);
  // ReadBuffer throws when fewer bytes than asked are there: 3 exist but 4 are asked.
  EXPECT_THROW(stream.ReadBuffer(buffer, 4), EStreamError);
}

TEST(TMemoryStreamTest, WritesGrowAndOverwrite) {
  TMemoryStream stream;
  stream.WriteBuffer("abcd", 4);
  // Position 2: "cd" is overwritten by "XY" and "Z" extends the size from 4 to 5.
  stream.Seek(-2, TSeekOrigin::End);
  stream.WriteBuffer("XYZ", 3);
  EXPECT_EQ(stream.Size(), 5);
  EXPECT_EQ(std::string(stream.Bytes().begin(), stream.Bytes().end()), "abXYZ");
}

}  // namespace
}  // namespace xr
