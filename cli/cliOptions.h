// The command line of xrdiff: GNU diff's conventions where they fit.
//
// Short options may be bundled ("-uq") and take their value attached or as
// the next argument ("-U5", "-U 5"); long options take "--name=value", or for
// those that require a value, "--name value"; a unique prefix of a long name
// is accepted, as getopt_long does. "--" ends the options; "-" alone is an
// operand (standard input).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/xrExceptions.h"

namespace xr {

// A command line that cannot be obeyed; the message is printed after
// "xrdiff: ", followed by the hint to try --help.
class ECliUsage : public EXRException {
 public:
  using EXRException::EXRException;
};

enum class TCliLayout {
  Patch,       // a patch style below
  SideBySide,  // with or without line numbers
  OverUnder,
  Composite,
  Xml,
  Stats,  // descriptive or CSV
};

// Values of the report's patch style.
enum TCliPatchStyle : int { psNormal = 1, psContext = 2, psUnified = 3, psClassic = 4 };

// Values of the report's display filter presets.
enum TCliFilter : int { cfAll = 0, cfDiffs = 1, cfContext = 2, cfMatching = 3 };

struct TCliOptions {
  TCliLayout Layout = TCliLayout::Patch;
  int PatchStyle = psUnified;
  int ContextLines = 3;
  bool LineNumbers = true;
  bool StatsCsv = false;
  bool Brief = false;
  bool Html = false;
  std::string Style = "color";  // color, mono or a style sheet's URL
  std::string OutputFile;       // empty: standard output
  std::optional<std::string> Title;
  std::vector<std::string> Labels;  // at most two: left, right
  std::optional<int> Filter;        // a TCliFilter; the layout's own default when absent
  std::string RulesName;
  std::string RulesFile;
  bool ListRules = false;
  bool IgnoreUnimportant = false;
  std::optional<int> CodePage;
  bool Help = false;
  bool Version = false;
  std::vector<std::string> Operands;
};

// Parses arguments (without the program name). Throws ECliUsage.
TCliOptions ParseCliOptions(const std::vector<std::string>& args);

// The text of --help.
std::string CliHelpText();

}  // namespace xr
