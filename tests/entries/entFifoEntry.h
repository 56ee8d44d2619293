// A test entry read from a FIFO: its input waits for as long as the writer
// writes nothing (a local file of that kind is refused as no valid file), as
// a hung network file would.
#pragma once

#include <memory>
#include <string>

#include "entries/entBase.h"
#include "platform/xrStream.h"

namespace xr::test {

class TFifoEntry : public TEntry {
 public:
  explicit TFifoEntry(std::string path) : TEntry("fifo.cpp", ekFile, nullptr), path_(std::move(path)) {}
  std::unique_ptr<TStream> OpenRead() override { return std::make_unique<TXRFileStream>(path_, fmOpenRead); }
  std::string GetFullName() override { return path_; }

 private:
  std::string path_;
};

}  // namespace xr::test
