// File streams over POSIX descriptors, and temporary files.
//
// Opening never blocks: every open is made with O_NONBLOCK, which is taken
// off again once the descriptor is known (a FIFO without a writer would
// otherwise hold the opening thread forever). Whether the file is a regular
// file is recorded, so that callers that must refuse devices, FIFOs and
// sockets can do so before reading a byte.
//
// The sharing bits of an open mode have no counterpart here: POSIX does not
// let one program keep others out of a file. They are accepted and ignored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/xrExceptions.h"
#include "platform/xrStream.h"

namespace xr {

// The file could not be opened: "Cannot open file "%s". <system text>".
class EFOpenError : public EStreamError {
 public:
  EFOpenError(const std::string& message, int error) : EStreamError(message), error_(error) {}
  int Error() const { return error_; }

 private:
  int error_;
};

// The file could not be created: "Cannot create file "%s". <system text>".
class EFCreateError : public EStreamError {
 public:
  EFCreateError(const std::string& message, int error) : EStreamError(message), error_(error) {}
  int Error() const { return error_; }

 private:
  int error_;
};

// Open modes: bits 0-1 access, bits 4-7 sharing, bits 8-11 access hints; the
// whole word fmCreate creates or truncates for reading and writing.
enum : std::uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareCompat = 0x0000,
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,  // others may read
  fmShareDenyRead = 0x0030,   // others may write
  fmShareDenyNone = 0x0040,   // others may read and write
  fmSequentialScan = 0x0100,
  fmCreate = 0xFFFF,
};

class TXRFileStream : public TStream {
 public:
  // Opens an existing file (never creates one) with an open mode, or with
  // fmCreate creates it or empties an existing one. New files get the
  // ordinary permissions (0666 less the umask). Throws EFOpenError or
  // EFCreateError.
  TXRFileStream(const std::string& fileName, std::uint16_t mode);
  ~TXRFileStream() override;
  TXRFileStream(const TXRFileStream&) = delete;
  TXRFileStream& operator=(const TXRFileStream&) = delete;

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override;

  // Cuts or extends the file at size; false with LastError on failure.
  bool SetSize(std::int64_t size);
  // Writes the file's data through to the disk.
  bool Flush();

  int Handle() const { return fd_; }
  const std::string& FileName() const { return fileName_; }
  bool IsRegularFile() const { return regular_; }
  // errno of the last failed read, write or resize; 0 when none failed.
  int LastError() const { return lastError_; }

 protected:
  // Closes the descriptor early (a deleting stream removes the file after).
  void Close();

 private:
  std::string fileName_;
  int fd_ = -1;
  bool regular_ = false;
  int lastError_ = 0;
};

// A stream writing to a file descriptor it does not own; a write that fails
// is not retried, and every later one writes nothing.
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

// A stream whose file is deleted when the stream is destroyed; for
// temporary files that a conversion produced.
class TXRDeleteFileStream : public TXRFileStream {
 public:
  using TXRFileStream::TXRFileStream;
  ~TXRDeleteFileStream() override;
};

// The folder for temporary files, as an absolute name: $TMPDIR when it names
// a folder (a relative one taken from the current folder), else /tmp.
std::string TempFolder();

// Creates a new empty file named "XR2" and eight hexadecimal digits with the
// extension ".tmp" in folder (TempFolder() when empty) and returns its full
// name; empty, with errno set, when none could be made. The file is created
// exclusively and never through a symbolic link, so a name planted by
// someone else in a shared folder is skipped, not followed.
std::string GetTempFileName(const std::string& folder = {});
// The same with the numbers of the candidate names taken from nextNumber.
std::string GetTempFileName(const std::string& folder, const std::function<std::uint32_t()>& nextNumber);

}  // namespace xr
