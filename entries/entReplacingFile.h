// Writing a file that is replaced whole or not at all, for outputs written a
// piece at a time (a report, xrdiff's -o). The bytes go into a temporary file
// beside the target, which is flushed to the disk and renamed over it at
// Finish, taking the target's permissions; through a symbolic link the file
// it names is replaced and the link stays a link. A file the user may not
// write is refused, although the rename would not need the permission. A
// target that is not a regular file (a device, a FIFO), or a regular one
// whose folder takes no new file, is written in place.
//
// Whole contents held in memory are better written by ReplaceFileAtomically
// (platform/xrFiles.h), which also keeps the old contents when an in-place
// rewrite fails.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "entries/entStreams.h"
#include "platform/xrExceptions.h"

namespace xr {

// The step of replacing a file that failed.
enum class TReplaceStep {
  Refused,  // the target exists and the user may not write it
  Create,   // no temporary file could be made and there is no target to write in place
  Open,     // the temporary file or the target could not be opened
  Write,    // writing, emptying, flushing or closing failed
  Rename,   // the temporary file could not take the target's name
};

// A failure of TReplacingFile. Callers word their own messages from the
// step, the errno and the file the step was working on (the temporary file
// or the target, links resolved); what() is "FILE: system text".
class EReplaceError : public EXRException {
 public:
  EReplaceError(TReplaceStep step, int error, const std::string& file);
  TReplaceStep Step() const { return step_; }
  int Error() const { return error_; }
  const std::string& File() const { return file_; }

 private:
  TReplaceStep step_;
  int error_;
  std::string file_;
};

struct TReplaceOptions {
  // A FIFO that no one reads yet: wait until someone does (a command line's
  // output, as a shell redirection would), or fail at once with ENXIO (a
  // program with windows must not hang on it).
  bool WaitForReader = false;
  // Called with the temporary file's name as soon as the file exists, before
  // anything else is done with it (xrdiff registers the name for its signal
  // handler). When it throws, the file is removed and the exception passes.
  std::function<void(const std::string&)> OnTemporary;
};

class TReplacingFile {
 public:
  TReplacingFile() = default;
  // Abandons an unfinished file.
  ~TReplacingFile();
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;

  // Opens file for writing (abandoning one still open). Throws
  // EReplaceError; nothing is left behind then.
  void Open(const std::string& file, const TReplaceOptions& options = {});
  bool IsOpen() const { return fd_ >= 0; }
  // Where the bytes go while open; keeps the errno of its first failed write.
  TFdStream& Stream() { return *stream_; }
  const TFdStream& Stream() const { return *stream_; }
  // The temporary file while one is written, else empty.
  const std::string& TempName() const { return temp_; }

  // Flushes the temporary file to the disk and renames it over the target
  // (a target written in place is only closed). Closed afterwards, also
  // when it fails: a failed write, flush, close or rename throws
  // EReplaceError, and the temporary file is removed.
  void Finish();
  // Closes without replacing anything: the temporary file is removed, a
  // target written in place keeps what it got.
  void Abandon() noexcept;

 private:
  std::string target_;  // the file replaced, links resolved
  std::string temp_;    // empty when written in place
  int fd_ = -1;
  std::unique_ptr<TFdStream> stream_;
};

}  // namespace xr
