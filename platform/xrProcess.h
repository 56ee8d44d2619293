// Running outside programs (converters) without a shell.
//
// A configured command line is first split into arguments by its quoting
// rules; whoever fills in values (file names) does so inside single
// arguments afterwards, so a value can never become a second argument or a
// shell command. The program is started with posix_spawn and an argument
// vector; no shell is involved.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xrExceptions.h"

namespace xr {

// A program could not be started, or a command line could not be split:
// "Cannot run "%s". <system text>"; or, where success is required, the
// program ended in failure (see RunProgramToSuccess).
class EProcessError : public EXRException {
 public:
  EProcessError(const std::string& message, int error) : EXRException(message), error_(error) {}
  int Error() const { return error_; }

 private:
  int error_;
};

// Splits a command line into arguments with the shell's quoting rules and
// nothing else: blanks and tabs separate arguments; text in single quotes is
// taken as it is; in double quotes a backslash escapes only \, ", $ and `;
// outside quotes a backslash escapes any character. Quotes are removed, and
// '' or "" give an empty argument. No expansion of any kind happens ($, ~,
// *, ;, > are ordinary characters). Throws EProcessError on an unmatched
// quote.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Runs arguments[0] with the arguments and waits for it to end. A program
// name without "/" is looked up in $PATH. The program starts in its own
// folder, in a new session (no controlling terminal), with standard input
// and output on /dev/null and standard error inherited. While it runs on the
// UI thread, Ui().ProcessEvents() keeps the user interface responsive.
// Returns the exit status (the caller need not look at it; 128 + signal
// number when a signal ended it). Throws EProcessError with the system's
// text when the program cannot be started.
int RunProgram(const std::vector<std::string>& arguments);

// How a program ended: its exit status, or the signal that ended it.
struct TProgramEnd {
  int ExitStatus = 0;  // meaningful when Signal is 0
  int Signal = 0;
  bool Succeeded() const { return Signal == 0 && ExitStatus == 0; }
  // "exit status 3", or "signal 15 (Terminated)".
  std::string Describe() const;
};

// Runs the program as RunProgram does and tells how it ended.
TProgramEnd RunProgramToEnd(const std::vector<std::string>& arguments);

// Runs the program as RunProgram does; unless it ends with exit status 0,
// throws EProcessError ""%s" failed with exit status %d" (or "... was ended
// by signal %d (%s)") naming arguments[0] as given.
void RunProgramToSuccess(const std::vector<std::string>& arguments);

// A program started by StartProgram. A thread of its own reaps the program
// when it ends, so none is left behind as a zombie whether anybody waits or
// not; copies share that knowledge.
class TStartedProgram {
 public:
  int Pid() const;
  bool Ended() const;
  // Waits for the end; on the UI thread the user interface keeps running
  // meanwhile (Ui().ProcessEvents()).
  TProgramEnd Wait() const;

 private:
  friend TStartedProgram StartProgram(const std::vector<std::string>&, const std::string&);
  struct TState;
  std::shared_ptr<TState> state_;
};

// Starts arguments[0] with the arguments as RunProgram does (no shell, a new
// session, standard input on /dev/null, signals at their defaults) but
// returns at once. The program's current folder is workingFolder, or its own
// folder when that is empty. Throws EProcessError with the system's text when
// the program cannot be started or the folder is not there.
TStartedProgram StartProgram(const std::vector<std::string>& arguments, const std::string& workingFolder = {});

}  // namespace xr
