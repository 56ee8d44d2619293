// Where xrdiff's report goes: a file named by -o, replaced whole and never
// left half-written, or standard output; both remember why a write failed,
// so that the message can name the output and the reason.
#pragma once

#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/cliCleanup.h"
#include "platform/xrExceptions.h"
#include "platform/xrStream.h"

namespace xr {

// Trouble: the message is printed after "xrdiff: " and the run ends with 2.
class ECliTrouble : public EXRException {
 public:
  using EXRException::EXRException;
};

// A stream writing to a file descriptor it does not own.
class TFdStream : public TStream {
 public:
  explicit TFdStream(int fd) : fd_(fd) {}
  std::size_t Read(void*, std::size_t) override { return 0; }
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t, TSeekOrigin) override { return written_; }
  // errno of the first failed write, 0 when none failed.
  int LastError() const { return error_; }

 private:
  int fd_;
  std::int64_t written_ = 0;
  int error_ = 0;
};

// The file of -o. Opening it refuses a file the user may not write; the
// report goes into a temporary file beside it, which takes its name (and
// its permissions) at Finish. A file that is not a regular one (a device, a
// FIFO) is written in place. Unfinished, the temporary file is removed.
class TCliOutputFile {
 public:
  // Throws ECliTrouble "NAME: reason".
  explicit TCliOutputFile(const std::string& fileName);
  ~TCliOutputFile();
  TCliOutputFile(const TCliOutputFile&) = delete;
  TCliOutputFile& operator=(const TCliOutputFile&) = delete;

  TStream& Stream() { return *stream_; }
  // "NAME: reason" for the failed write, or for an unknown reason
  // "NAME: write error".
  std::string WriteFailure() const;
  // Flushes to the disk and renames; throws ECliTrouble.
  void Finish();

 private:
  void Abandon() noexcept;

  std::string fileName_;
  std::string target_;
  std::string temp_;
  TCleanupName cleanup_;
  int fd_ = -1;
  std::unique_ptr<TFdStream> stream_;
};

// A stream buffer over a file descriptor (standard output) that keeps the
// errno of its first failed write.
class TFdStreambuf : public std::streambuf {
 public:
  explicit TFdStreambuf(int fd);
  int LastError() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize count) override;
  int sync() override;

 private:
  bool Drain();

  int fd_;
  int error_ = 0;
  std::vector<char> buffer_;
};

}  // namespace xr
