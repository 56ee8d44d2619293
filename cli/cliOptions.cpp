/*
 * Turns the command-line arguments into a TCliOptions: GNU-style long options (a unique prefix is
 * enough, and a value comes after "=" or as the next argument), bundled short options, "--" to end
 * options, and operands. Each long option is a table entry whose Apply function sets fields, and
 * the short letters reuse the same setters or set fields directly. Once every argument is scanned,
 * exactly two operands are required unless help, version or a rule listing was asked for.
 * CliHelpText returns the usage text the options follow.
 */
#include "cli/cliOptions.h"

#include <algorithm>
#include <charconv>
#include <functional>

namespace xr {

namespace {

// None takes no value; Optional takes one only as "--name=value"; Required takes "=value" or else
// the next argument.
enum class TArg { None, Optional, Required };

// One row of the long-option table; Apply receives an empty optional when no value was given,
// which only happens for None and Optional rows.
struct TLongOption {
  const char* Name;
  TArg Arg;
  std::function<void(TCliOptions&, const std::optional<std::string>&)> Apply;
};

// Accepts only a whole decimal int within [low, high]. For "12x", from_chars stops at 'x', so ptr
// != end and it throws. For "-1" with low 0 the range check throws. The error message names the
// option.
int Number(const std::string& text, const std::string& option, int low, int high) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || ptr != end || value < low || value > high)
    throw ECliUsage("invalid " + option + " value '" + text + "'");
  return value;
}

// With no value, ContextLines keeps whatever it already holds, so "-U 5 -u" still gives 5 lines.
void SetUnified(TCliOptions& o, const std::optional<std::string>& value) {
  o.Layout = TCliLayout::Patch;
  o.PatchStyle = psUnified;
  if (value) o.ContextLines = Number(*value, "context length", 0, 1000000);
}

void SetContext(TCliOptions& o, const std::optional<std::string>& value) {
  o.Layout = TCliLayout::Patch;
  o.PatchStyle = psContext;
  if (value) o.ContextLines = Number(*value, "context length", 0, 1000000);
}

// Built once on first use and shared by every later lookup.
const std::vector<TLongOption>& LongOptions() {
  static const std::vector<TLongOption> options = {
      {"unified", TArg::Optional, SetUnified},
      {"context", TArg::Optional, SetContext},
      {"normal", TArg::None,
       [](TCliOptions& o, auto&) {
         o.Layout = TCliLayout::Patch;
         o.PatchStyle = psNormal;
       }},
      {"classic", TArg::None,
       [](TCliOptions& o, auto&) {
         o.Layout = TCliLayout::Patch;
         o.PatchStyle = psClassic;
       }},
      {"side-by-side", TArg::None, [](TCliOptions& o, auto&) { o.Layout = TCliLayout::SideBySide; }},
      {"no-line-numbers", TArg::None, [](TCliOptions& o, auto&) { o.LineNumbers = false; }},
      {"over-under", TArg::None, [](TCliOptions& o, auto&) { o.Layout = TCliLayout::OverUnder; }},
      {"composite", TArg::None, [](TCliOptions& o, auto&) { o.Layout = TCliLayout::Composite; }},
      {"xml", TArg::None, [](TCliOptions& o, auto&) { o.Layout = TCliLayout::Xml; }},
      {"stats", TArg::Optional,
       [](TCliOptions& o, const std::optional<std::string>& value) {
         o.Layout = TCliLayout::Stats;
         // "--stats" alone or "--stats=text" gives text, and only "csv" sets StatsCsv; any other
         // value throws.
         if (value && *value != "csv" && *value != "text")
           throw ECliUsage("invalid --stats value '" + *value + "' (csv or text)");
         o.StatsCsv = value && *value == "csv";
       }},
      {"brief", TArg::None, [](TCliOptions& o, auto&) { o.Brief = true; }},
      {"html", TArg::None, [](TCliOptions& o, auto&) { o.Html = true; }},
      {"style", TArg::Required,
       [](TCliOptions& o, const std::optional<std::string>& value) {
         // A Required row is always applied with a value, so dereferencing is sound here; only the
         // empty string is rejected.
         if (value->empty()) throw ECliUsage("invalid --style value ''");
         o.Style = *value;
       }},
      {"output", TArg::Required,
       [](TCliOptions& o, const std::optional<std::string>& value) { o.OutputFile = *value; }},
      {"title", TArg::Required, [](TCliOptions& o, const std::optional<std::string>& value) { o.Title = *value; }},
      {"label", TArg::Required,
       [](TCliOptions& o, const std::optional<std::string>& value) {
         // The first --label names the left file and the second the right; a third throws.
         if (o.Labels.size() == 2) throw ECliUsage("too many file label options");
         o.Labels.push_back(*value);
       }},
      {"filter", TArg::Required,
       [](TCliOptions& o, const std::optional<std::string>& value) {
         static const char* const kNames[] = {"all", "diffs", "context", "matching"};
         const auto* found = std::find(std::begin(kNames), std::end(kNames), *value);
         if (found == std::end(kNames))
           throw ECliUsage("invalid --filter value '" + *value + "' (all, diffs, context or matching)");
         // Filter is the index into kNames: all 0, diffs 1, context 2, matching 3.
         o.Filter = static_cast<int>(found - std::begin(kNames));
       }},
      {"rules", TArg::Required, [](TCliOptions& o, const std::optional<std::string>& value) { o.RulesName = *value; }},
      {"rules-file", TArg::Required,
       [](TCliOptions& o, const std::optional<std::string>& value) { o.RulesFile = *value; }},
      {"list-rules", TArg::None, [](TCliOptions& o, auto&) { o.ListRules = true; }},
      {"ignore-unimportant", TArg::None, [](TCliOptions& o, auto&) { o.IgnoreUnimportant = true; }},
      {"code-page", TArg::Required,
       [](TCliOptions& o, const std::optional<std::string>& value) {
         // Any value from 0 to 65535 passes here; whether it names a usable code page is not
         // checked.
         o.CodePage = Number(*value, "code page", 0, 65535);
       }},
      {"help", TArg::None, [](TCliOptions& o, auto&) { o.Help = true; }},
      {"version", TArg::None, [](TCliOptions& o, auto&) { o.Version = true; }},
  };
  return options;
}

// An exact name wins even when it is also a prefix of longer names. Otherwise "--xm" resolves to
// xml, while "--co" matches context, composite and code-page and throws as ambiguous. An empty
// name ("--=x") is a prefix of every name, so it too is ambiguous.
const TLongOption& FindLong(const std::string& name) {
  const TLongOption* prefixMatch = nullptr;
  int prefixMatches = 0;
  for (const TLongOption& option : LongOptions()) {
    if (name == option.Name) return option;
    if (std::string_view(option.Name).starts_with(name)) {
      prefixMatch = &option;
      ++prefixMatches;
    }
  }
  if (prefixMatches == 1) return *prefixMatch;
  if (prefixMatches > 1) throw ECliUsage("option '--" + name + "' is ambiguous");
  throw ECliUsage("unrecognized option '--" + name + "'");
}

}  // namespace

TCliOptions ParseCliOptions(const std::vector<std::string>& args) {
  TCliOptions options;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" (standard input), an empty argument, and everything after "--" count as operands.
    // Operands and options may be interleaved.
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      options.Operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg.starts_with("--")) {
      const std::size_t equals = arg.find('=');
      // For "--unified=5" the name is "unified" and the value "5"; without '=' the whole rest is
      // the name.
      const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const TLongOption& option = FindLong(name);
      std::optional<std::string> value;
      if (equals != std::string::npos) {
        // The message uses the table's full name, even when the user typed an abbreviation.
        if (option.Arg == TArg::None)
          throw ECliUsage("option '--" + std::string(option.Name) + "' doesn't allow an argument");
        value = arg.substr(equals + 1);
      } else if (option.Arg == TArg::Required) {
        if (i + 1 >= args.size()) throw ECliUsage("option '--" + std::string(option.Name) + "' requires an argument");
        value = args[++i];
      }
      option.Apply(options, value);
      continue;
    }
    // Bundled short options.
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const char letter = arg[k];
      // Takes the rest of this argument or, if nothing follows the letter, the next argument. It
      // then moves k to the end so no later letter is read. "-U 5" gives "5", and "-U5q" gives
      // "5q", which Number rejects.
      const auto valueOf = [&] {
        std::string value;
        if (k + 1 < arg.size()) {
          value = arg.substr(k + 1);
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          throw ECliUsage(std::string("option requires an argument -- '") + letter + "'");
        }
        k = arg.size();
        return value;
      };
      switch (letter) {
        case 'u': SetUnified(options, std::nullopt); break;
        case 'c': SetContext(options, std::nullopt); break;
        case 'U': SetUnified(options, valueOf()); break;
        case 'C': SetContext(options, valueOf()); break;
        case 'q': options.Brief = true; break;
        case 'o': options.OutputFile = valueOf(); break;
        case 'y': options.Layout = TCliLayout::SideBySide; break;
        case 'h': options.Help = true; break;
        case 'v': options.Version = true; break;
        default: throw ECliUsage(std::string("invalid option -- '") + letter + "'");
      }
    }
  }
  // Help, version and rule listing need no files, so the operand checks are skipped.
  if (options.Help || options.Version || options.ListRules) return options;
  if (options.Operands.empty()) throw ECliUsage("missing operand");
  if (options.Operands.size() == 1) throw ECliUsage("missing operand after '" + options.Operands[0] + "'");
  // The message names only the first extra operand, the third argument kept as an operand.
  if (options.Operands.size() > 2) throw ECliUsage("extra operand '" + options.Operands[2] + "'");
  return options;
}

std::string CliHelpText() {
  return R"(Usage: xrdiff [OPTION]... LEFT RIGHT
Compare two text files line by line, with rules that tell important text
from unimportant text (comments, whitespace...) per file type.

Output (default: a unified patch with 3 lines of context):
  -u, --unified[=N], -U N   unified patch with N (default 3) lines of context
  -c, --context[=N], -C N   context patch with N (default 3) lines of context
      --normal              normal diff
      --classic             the line-count style (copy, add, delete, replace)
  -y, --side-by-side        both files side by side, with line numbers
      --no-line-numbers     side by side without line numbers
      --over-under          each difference as the left lines over the right
      --composite           one column: matching, deleted and added lines
      --xml                 an XML dump of every line
      --stats[=csv]         statistics, as text or comma-separated values
  -q, --brief               only say whether the files differ
      --html                write HTML instead of plain text
      --style=color|mono|URL  style sheet of the HTML output
  -o, --output=FILE         write to FILE instead of standard output
      --title=TEXT          the report's title
      --label=LEFT --label=RIGHT  names for the patch headings
      --filter=all|diffs|context|matching  rows to report (not for patches)

Comparison:
      --rules=NAME          compare with the rule set NAME
      --rules-file=PATH     read the rule sets from PATH (default: the user's
                            Rules.xrru, else the built-in rules)
      --list-rules          list each rule set's name and file types
      --ignore-unimportant  report unimportant differences as matching
      --code-page=N         read both files in code page N

  -h, --help                show this help and exit
  -v, --version             show the version and exit

LEFT or RIGHT may be "-" for standard input.
Exit status is 0 if the report shows no difference, 1 if it shows
differences, 2 if trouble.
)";
}

}  // namespace xr
