// Conversions before loading and after saving: binary forms turned into text
// and back, rich text stripped to plain text, and outside programs that turn
// a file into text and the saved text back into a file.
#pragma once

#include <memory>

#include "platform/xrStream.h"

namespace xr {

// What a load converted, so that saving can convert back the same way.
struct TConversionState {
  bool Converted = false;            // a binary form was turned into text
  bool ConvertedExternally = false;  // ... by the outside form converter
  bool Utf8StringsSeen = false;      // the form held strings stored as UTF-8
};

// The stream that saved text is written into. Finish completes the save
// (running a conversion back into the real target where there is one) and
// may throw; a stream destroyed without Finish leaves the target untouched
// and removes any temporary file.
class TOutputStream : public TStream {
 public:
  virtual void Finish() {}
};

// Writes straight into a target stream it does not own.
class TPassThroughOutput : public TOutputStream {
 public:
  explicit TPassThroughOutput(TStream& target) : target_(target) {}
  std::size_t Read(void* buffer, std::size_t count) override { return target_.Read(buffer, count); }
  std::size_t Write(const void* buffer, std::size_t count) override { return target_.Write(buffer, count); }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override { return target_.Seek(offset, origin); }

 private:
  TStream& target_;
};

}  // namespace xr
