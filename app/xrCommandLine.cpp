#include "app/xrCommandLine.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>

namespace xr {
namespace {

// Switch names of the product family. The viewer acts on some of them; the
// rest (the folder viewer's, the quick compare's, the script runner's) are
// accepted and ignored, but still have to be known so that "/qc" is not taken
// for a path.
constexpr std::string_view kPlainSwitches[] = {
    "leftreadonly", "lro", "rightreadonly", "rro",       "readonly",     "ro", "noedit",      "amengr",
    "fileviewer",   "fv",  "silent",        "expandall", "quickcompare", "qc", "closescript",
};
constexpr std::string_view kValuedSwitches[] = {
    "title1=",  "title2=", "savetarget=", "mergeoutput=", "rules=",        "fileviewer=", "fv=",
    "filters=", "filter=", "f=",          "out=",         "quickcompare=", "qc=",
};

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Switch names are ASCII, so ASCII folding is all their comparison needs.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool IsPlainSwitch(std::string_view text) {
  return std::any_of(std::begin(kPlainSwitches), std::end(kPlainSwitches),
                     [&](std::string_view name) { return EqualsIgnoreCase(text, name); });
}

bool IsValuedSwitch(std::string_view text) {
  return std::any_of(std::begin(kValuedSwitches), std::end(kValuedSwitches),
                     [&](std::string_view name) { return StartsWithIgnoreCase(text, name); });
}

void AddTitle(const std::string& title, TStartupOptions& options) {
  if (options.Title1.empty()) {
    options.Title1 = title;
  } else if (options.Title2.empty()) {
    options.Title2 = title;
  }
}

std::string Join(const std::vector<std::string>& parts) {
  if (parts.empty()) return "/";
  std::string path;
  for (const std::string& part : parts) path.append("/").append(part);
  return path;
}

// Resolves "." and ".." by name alone. Letter case is part of a name here:
// two names that differ only in case are two files, so a component keeps the
// spelling given even when the folder lists another name equal to it but for
// case; taking that one instead would open, and save over, a different file.
std::string Normalise(std::string_view full) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= full.size()) {
    std::size_t end = full.find('/', start);
    if (end == std::string_view::npos) end = full.size();
    const std::string_view part = full.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.emplace_back(part);
  }
  return Join(parts);
}

}  // namespace

bool IsKnownSwitch(std::string_view text) { return IsPlainSwitch(text) || IsValuedSwitch(text); }

TCommandLine ScanCommandLine(const std::vector<std::string>& args, TStartupOptions& options) {
  TCommandLine result;
  int positional = 0;
  bool switchesEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty()) break;
    if (!switchesEnded) {
      if (arg == "--") {
        switchesEnded = true;
        continue;
      }
      if (arg[0] == '/' && IsKnownSwitch(std::string_view(arg).substr(1))) {
        result.Switches.push_back(arg.substr(1));
        continue;
      }
      if (arg.starts_with("--")) {
        std::string rest = arg.substr(2);
        if (EqualsIgnoreCase(rest, "help")) {
          result.ShowHelp = true;
        } else if (EqualsIgnoreCase(rest, "version")) {
          result.ShowVersion = true;
        } else if (rest.find('=') == std::string::npos && !IsPlainSwitch(rest) && IsValuedSwitch(rest + "=") &&
                   i + 1 < args.size()) {
          // "--title1 abc": a switch that only exists with a value takes the
          // next argument, as getopt does. Switches that exist both ways
          // ("--fv") stay plain. An empty next argument is the empty value,
          // and it still ends the command line as it does after
          // "/title1=": nothing after it is read.
          if (args[i + 1].empty()) {
            result.Switches.push_back(rest + "=");
            break;
          }
          result.Switches.push_back(rest + "=" + args[++i]);
        } else {
          // Known or not: an unknown switch is ignored by the parsing, as
          // it is in the "/" form.
          result.Switches.push_back(std::move(rest));
        }
        continue;
      }
      if (EqualsIgnoreCase(arg, "-fname")) {
        if (i + 1 < args.size()) AddTitle(args[++i], options);
        continue;
      }
    }
    if (positional == 0) {
      result.RawLeftPath = arg;
    } else if (positional == 1) {
      result.RawRightPath = arg;
    }
    ++positional;
  }
  return result;
}

TCommandLine ScanCommandLine(int argc, const char* const* argv, TStartupOptions& options) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return ScanCommandLine(args, options);
}

void ParseSwitches(const std::vector<std::string>& switches, TStartupOptions& options) {
  const auto plain = [&](std::string_view name) {
    return std::any_of(switches.begin(), switches.end(),
                       [&](const std::string& s) { return EqualsIgnoreCase(s, name); });
  };
  const auto valued = [&](std::string_view name) -> std::optional<std::string> {
    for (const std::string& s : switches) {
      if (StartsWithIgnoreCase(s, name)) return s.substr(name.size());
    }
    return std::nullopt;
  };

  if (plain("leftreadonly") || plain("lro")) options.LeftReadOnly = true;
  if (plain("rightreadonly") || plain("rro")) options.RightReadOnly = true;
  if (plain("readonly") || plain("ro")) options.LeftReadOnly = options.RightReadOnly = true;
  if (auto value = valued("title1=")) options.Title1 = std::move(*value);
  if (auto value = valued("title2=")) options.Title2 = std::move(*value);
  std::optional<std::string> target = valued("savetarget=");
  if (auto value = valued("mergeoutput=")) target = std::move(value);
  if (target) options.SaveTarget = target->empty() ? std::string() : ExpandPath(*target, options.StartDirectory);
  if (plain("noedit")) options.NoEdit = true;
  if (plain("amengr")) options.NoEdit = options.Restricted = true;
  if (auto value = valued("rules=")) options.RulesName = std::move(*value);
}

std::string ExpandPath(std::string_view path, std::string_view startDirectory) {
  if (path.empty()) return {};
  if (path.front() == '/') return Normalise(path);
  std::string base(startDirectory);
  if (base.empty() || base.front() != '/') base = CurrentDirectory() + "/" + base;
  return Normalise(base + "/" + std::string(path));
}

std::string ExpandPath(std::string_view path) { return ExpandPath(path, StartupOptions().StartDirectory); }

std::string HelpText(std::string_view programName) {
  std::string text = "Usage: " + std::string(programName) + " [SWITCH]... [LEFT [RIGHT]]\n";
  text +=
      "Compare two text files side by side.\n"
      "\n"
      "Switches are written /name or --name, with a value /name=value, --name=value\n"
      "or --name value, in any letter case. An argument beginning with \"/\" that\n"
      "names no switch is a path.\n"
      "\n"
      "  -fname TITLE            title of the next side without one (left, then right)\n"
      "  /title1=TEXT            title of the left side\n"
      "  /title2=TEXT            title of the right side\n"
      "  /lro, /leftreadonly     open the left side read-only\n"
      "  /rro, /rightreadonly    open the right side read-only\n"
      "  /ro, /readonly          open both sides read-only\n"
      "  /noedit                 no editing; both sides are read-only\n"
      "  /amengr                 as /noedit, and no Save As or Open With either\n"
      "  /savetarget=PATH        file that saving the merged result writes\n"
      "  /mergeoutput=PATH       the same; wins over /savetarget=\n"
      "  /rules=NAME             compare with the named rule set\n"
      "  --                      every later argument is a path\n"
      "  --help                  print this help and exit\n"
      "  --version               print the version and exit\n"
      "\n"
      "An empty argument ends the command line; arguments after it are ignored.\n";
  return text;
}

std::string VersionOutput() { return "Tandemry " + VersionLine() + "\n"; }

}  // namespace xr
