// Files that must not outlive the program when SIGINT or SIGTERM ends it:
// the temporary copies of standard input and pipes, and the temporary file
// a report is written into before it takes the output's name.
//
// The signal handler only unlinks the registered names and lets the signal
// end the program as it would have; everything it touches is set up before
// a name is registered, so it stays async-signal-safe.
#pragma once

#include <string>

namespace xr {

// Keeps a file name registered while it lives.
class TCleanupName {
 public:
  TCleanupName() = default;
  explicit TCleanupName(const std::string& path) { Set(path); }
  ~TCleanupName() { Clear(); }
  TCleanupName(const TCleanupName&) = delete;
  TCleanupName& operator=(const TCleanupName&) = delete;

  // Registers path (replacing this object's earlier one). Throws
  // std::length_error when the table is full or the name too long.
  void Set(const std::string& path);
  // Unregisters the name; the file itself is left alone.
  void Clear() noexcept;

 private:
  int slot_ = -1;
};

// Installs the handler for SIGINT, SIGTERM, SIGHUP (a closed terminal) and
// SIGPIPE (a reader of standard output that went away), except for a signal
// the parent made the program ignore.
void InstallCleanupHandlers();

}  // namespace xr
