// xrdiff's work: resolve the two inputs, choose the rule set, run the
// comparison through the same model as the viewer, and write the report the
// options ask for.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "cli/cliOptions.h"

namespace xr {

// Exit statuses, as diff has them.
enum TCliStatus : int { csSame = 0, csDifferent = 1, csTrouble = 2 };

struct TCliContext {
  std::ostream& Out;
  std::ostream& Err;
  // Standard error is a terminal: a progress line may be shown there.
  bool ProgressAllowed = false;
  // Standard output is a terminal too: a report written there as it goes
  // shows no progress line beside it.
  bool OutIsTerminal = false;
  // The errno of a failed write to Out, when it can be known (0 otherwise).
  std::function<int()> OutError;
};

// Runs xrdiff with parsed options; messages go to context.Err as
// "xrdiff: <file>: <reason>". Never throws.
int RunXrdiff(const TCliOptions& options, TCliContext& context);

// Parses and runs; the whole program but for the streams.
int XrdiffMain(int argc, char** argv, TCliContext& context);

}  // namespace xr
