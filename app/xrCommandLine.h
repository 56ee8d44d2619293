// The viewer's command line: the scan of the arguments into two raw paths,
// "-fname" titles and a list of switches; the parsing of that list into the
// start-up options; and the expansion of paths to full paths.
//
// Switches are written "/name" or "/name=value" as the product family has
// always written them, and "--name", "--name=value" or "--name value" in the
// GNU manner. Because a POSIX absolute path also begins with "/", an argument
// "/rest" is a switch only when rest names a switch the viewer knows (see
// IsKnownSwitch); "/tmp/a.txt" stays a path. After "--" every argument is a
// path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/xrStartup.h"

namespace xr {

// The result of the scan, besides the titles it writes into the options.
struct TCommandLine {
  std::string RawLeftPath;
  std::string RawRightPath;
  // Switch texts without their "/" or "--", letter case kept.
  std::vector<std::string> Switches;
  bool ShowHelp = false;     // --help
  bool ShowVersion = false;  // --version
};

// True when text (without its "/" or "--") is a switch the viewer knows:
// equal to a plain switch name, or beginning with a valued one ("title1=...").
// Letter case is ignored.
bool IsKnownSwitch(std::string_view text);

// Scans args (the arguments after the program name) in order, stopping at the
// first empty one. "-fname" (any case) makes the next argument a title: into
// options.Title1 while that is empty, else options.Title2 while that is
// empty, else it is dropped.
TCommandLine ScanCommandLine(const std::vector<std::string>& args, TStartupOptions& options);
TCommandLine ScanCommandLine(int argc, const char* const* argv, TStartupOptions& options);

// Sets the switch-controlled fields of options from switches. A plain switch
// matches an equal entry, a valued switch ("title1=") the first entry that
// begins with it, both ignoring case; the value is the rest of that entry,
// possibly empty, and is not unquoted. A non-empty save target is expanded
// against options.StartDirectory. Unknown switches change nothing.
void ParseSwitches(const std::vector<std::string>& switches, TStartupOptions& options);

// Makes path absolute against startDirectory (the current directory when
// that is empty) and normalises it: repeated "/" collapse, "." and ".." are
// resolved by name (".." above the root stays at the root, and a symbolic
// link is not followed to find its parent), and a trailing "/" is dropped.
// Every component keeps the spelling given: names that differ in letter case
// are different files, so only the exact name on disk is that file. Never
// fails; an empty path gives an empty result.
std::string ExpandPath(std::string_view path, std::string_view startDirectory);
// The same against StartupOptions().StartDirectory.
std::string ExpandPath(std::string_view path);

// What --help and --version print on standard output.
std::string HelpText(std::string_view programName);
std::string VersionOutput();

}  // namespace xr
