// Where xrdiff's report goes: a file named by -o, replaced whole and never
// left half-written, or standard output; both remember why a write failed,
// so that the message can name the output and the reason.
#pragma once

#include <streambuf>
#include <string>
#include <vector>

#include "cli/cliCleanup.h"
#include "entries/entReplacingFile.h"
#include "entries/entStreams.h"
#include "platform/xrExceptions.h"
#include "platform/xrStream.h"

namespace xr {

// Trouble: the message is printed after "xrdiff: " and the run ends with 2.
class ECliTrouble : public EXRException {
 public:
  using EXRException::EXRException;
};

// The file of -o, replaced whole (entries/entReplacingFile.h): a file the
// user may not write is refused, a device or FIFO is written in place, and
// the temporary file is registered for the signal handler while it exists.
class TCliOutputFile {
 public:
  // Throws ECliTrouble "NAME: reason".
  explicit TCliOutputFile(const std::string& fileName);
  TCliOutputFile(const TCliOutputFile&) = delete;
  TCliOutputFile& operator=(const TCliOutputFile&) = delete;

  TStream& Stream() { return file_.Stream(); }
  // "NAME: reason" for the failed write, or for an unknown reason
  // "NAME: write error".
  std::string WriteFailure() const;
  // Flushes to the disk and renames; throws ECliTrouble.
  void Finish();

 private:
  std::string fileName_;
  TCleanupName cleanup_;  // destroyed after file_: the name stays registered until the file is gone
  TReplacingFile file_;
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

  TFdStream out_;
  int error_ = 0;
  std::vector<char> buffer_;
};

}  // namespace xr
