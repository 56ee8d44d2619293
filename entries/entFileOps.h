// The machinery that long-running file operations share: the program-wide
// cancel and stop flags, the progress state the progress window shows, the
// questions asked of the user with their answers "for all", and the block
// loops (CRC-32 of a stream, stream copy) that poll the flags.
//
// Threads. The flags, counters and remembered answers are atomics and the
// progress text has its own lock: one working thread writes them while the UI
// thread reads them. Questions go through Ui(), which shows them on the UI
// thread and makes a worker wait for the answer. One long operation runs at a
// time; BeginOperation starts the next.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "entries/entBase.h"
#include "platform/xrStream.h"
#include "platform/xrUi.h"

namespace xr {

class TFileOpState {
 public:
  // The questions whose "Yes to All" or "No to All" holds for the rest of one
  // operation.
  enum TForAll : int { faSystemFile, faReadOnlyFile, faNewerFile, faFolderInTheWay, faCount };

  // Set by any Cancel answer and by a full disk; every step tests it.
  std::atomic<bool> Cancel{false};
  // The program-wide stop: the program is closing or the comparison stopped.
  std::atomic<bool> Stop{false};
  // Progress reporting on; a backup turns it off for its duration.
  std::atomic<bool> ShowProgress{false};
  std::atomic<int> ItemsDone{0};
  std::atomic<int> ItemsTotal{0};
  std::atomic<std::int64_t> BytesDone{0};
  std::atomic<int> Percent{0};

  // Starts an operation of itemsTotal items: clears the cancel flag, the
  // counters, the text and the answers given for all.
  void BeginOperation(int itemsTotal);
  std::string ProgressText() const;
  void SetProgressText(std::string text);
  // Counts one more item and, with progress on, sets the text
  // "<verb> (<done> of <total>): <name>".
  void StepItem(const char* verb, const std::string& name);

  // mrNone, mrYesToAll or mrNoToAll.
  int ForAllAnswer(TForAll kind) const;
  void SetForAllAnswer(TForAll kind, int answer);

 private:
  mutable std::mutex textLock_;
  std::string text_;
  std::atomic<int> forAll_[faCount] = {};
};

// The one state of the process.
TFileOpState& FileOpState();

// The user's choices for file operations. Entries keep no preferences of
// their own: the program hands these down from its preferences (the
// "\Settings" values of the same names) at start-up and whenever they change.
// The defaults are the preferences' defaults.
struct TFileOpChoices {
  bool Recycle = true;                      // deletions go to the trash
  bool OldCopyMethod = false;               // copy local files through streams
  bool ConfirmReadonly = true;              // ask before replacing a read-only file
  bool ConfirmMoveOverExisting = true;      // ask before moving a folder onto one
  bool BackupOnCopy = false;                // back up a file a copy or move replaces
  std::string BackupMask = "*.*;$2$4.~$3";  // the backup scheme (entries/entBackup.h)
  std::string BackupPath;                   // the folder of the "<folder>" scheme
  std::uint8_t LogMode = 1;                 // 2: errors name entries by full name

  friend bool operator==(const TFileOpChoices&, const TFileOpChoices&) = default;
};
// A copy of the choices in force; an operation reads them once as it starts.
// Any thread.
TFileOpChoices FileOpChoices();
void SetFileOpChoices(TFileOpChoices choices);

// Deletions made on this thread inside the scope never go to the trash,
// whatever the preference "Recycle" says (old backups, displaced files).
class TNoRecycleScope {
 public:
  TNoRecycleScope();
  ~TNoRecycleScope();
  TNoRecycleScope(const TNoRecycleScope&) = delete;
  TNoRecycleScope& operator=(const TNoRecycleScope&) = delete;
};
bool RecycleSuppressed();

// Progress reporting off for the scope, restored after.
class TProgressPause {
 public:
  TProgressPause();
  ~TProgressPause();
  TProgressPause(const TProgressPause&) = delete;
  TProgressPause& operator=(const TProgressPause&) = delete;

 private:
  bool was_;
};

// Asks text as a confirmation with buttons; a Cancel answer sets the cancel
// flag. Returns the modal result.
int AskFileQuestion(const std::string& text, TMsgDlgButtons buttons);
// The same for a question that may be answered for all: when "Yes to All" or
// "No to All" was given for kind in this operation, that answer is returned
// without asking; a new such answer is remembered.
int ConfirmForAll(TFileOpState::TForAll kind, const std::string& text, TMsgDlgButtons buttons);

// "Skipped <action> <what> file: <name>", e.g. "Skipped deleting read-only
// file: a.txt".
EXRSkipError SkipError(const char* action, const char* what, const std::string& name);

// The system's text for an errno value.
std::string SystemErrorText(int error);
// The errno value of the last failed read or write of a stream, 0 when
// unknown.
int StreamError(TStream& stream);

// CRC-32 (reflected EDB88320, initial and final inversion) of the rest of
// stream, read in 16 KB blocks; -1 when the stop or the cancel flag is set
// before the end.
std::int64_t StreamCRC(TStream& stream);

// Copies count bytes (to the end when negative) from source to target in
// blocks of 61,440 bytes, advancing the progress. A read or write failure
// throws EContainerError with the system's text; a full disk also sets the
// cancel flag; a set cancel flag ends the copy with "Stream copy canceled".
void StreamCopy(TStream& source, TStream& target, std::int64_t count = -1);

}  // namespace xr
