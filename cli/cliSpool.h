// Inputs that can be read only once (standard input, a pipe, a FIFO) are
// copied into a temporary file as they arrive, on a thread of their own, so
// that the loader can re-read parts of them. The loader does not wait for
// the copy to finish: it reads the copy as it grows, so the comparison
// starts at once and can stop early (xrdiff -q) while the writer of a pipe
// has not finished.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "cli/cliCleanup.h"
#include "entries/entBase.h"

namespace xr {

class TSpool {
 public:
  // Starts copying from fd, which the spool closes when ownFd; name is what
  // messages call the input. Throws ECliTrouble when no temporary file can
  // be made.
  TSpool(int fd, bool ownFd, std::string name);
  ~TSpool();
  TSpool(const TSpool&) = delete;
  TSpool& operator=(const TSpool&) = delete;

  // Ends the copy: readers see the end of the input at once. Any thread.
  void Stop();
  // Reads up to count bytes at position, waiting while the copy has not got
  // that far; 0 at the end of the input (or once stopped).
  std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count);
  // Waits for the end of the input (or a stop) and returns its size.
  std::int64_t WaitForEnd();
  // What ended the copy early ("NAME: reason"), empty when nothing did.
  std::string Error() const;
  const std::string& Name() const { return name_; }

 private:
  void Copy();
  void Fail(const std::string& message);

  const std::string name_;
  const int source_;
  const bool ownSource_;
  std::string temp_;
  TCleanupName cleanup_;
  int out_ = -1;
  int in_ = -1;
  int wake_[2] = {-1, -1};

  mutable std::mutex lock_;
  std::condition_variable grown_;
  std::int64_t written_ = 0;
  bool ended_ = false;
  bool stopped_ = false;
  std::string error_;
  std::thread thread_;
};

// An entry without a folder whose contents are the spool's.
TEntryRef MakeSpoolEntry(const std::shared_ptr<TSpool>& spool);

}  // namespace xr
