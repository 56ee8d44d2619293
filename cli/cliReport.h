// The report xrdiff writes: the file comparison report of the viewer, with
// the layout, filter and output the command line chose.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "cli/cliOptions.h"

namespace xr {

class TEntry;
class TFileComparison;
class TStream;

struct TCliReportInput {
  std::string LeftName;  // as given on the command line ("-" for standard input)
  std::string RightName;
  std::string LeftPath;  // the file read
  std::string RightPath;
  TEntry* LeftEntry = nullptr;
  TEntry* RightEntry = nullptr;
  bool LeftSpooled = false;  // read from a pipe or standard input into a temporary file
  bool RightSpooled = false;
};

// Writes the report of a started comparison to file, or to out when file is
// null, as the comparison proceeds where the layout allows; the comparison
// has ended when it returns. idle runs between steps and should wait a
// little, processing UI events. Throws on failure; EStreamError when
// writing failed.
void WriteCliReport(const TCliOptions& options, TFileComparison& model, const TCliReportInput& input, std::ostream& out,
                    TStream* file, const std::function<void()>& idle);

}  // namespace xr
