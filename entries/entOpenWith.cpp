/*
 * Turns an Open With command line into the argument vector of the program to start. ExpandOpenWith
 * splits the line into arguments, then passes every argument in order through one TExpander. That
 * expander keeps its state for the whole line, so "the second %f" is counted across arguments, not
 * within one. RelativeEntryPath builds "../" paths by comparing the container chains of the base
 * and the entry. RefersToBothFiles and UsesRelativePaths scan the raw line without splitting it.
 */
#include "entries/entOpenWith.h"

#include <algorithm>

#include "entries/entBase.h"
#include "platform/xrProcess.h"

namespace xr {
namespace {

// The file placeholders; "%l" is one too but does not name a file.
constexpr std::string_view kFileLetters = "FPbfnpx";

// Only the file letters are listed; callers that also accept %l test for 'l' themselves.
bool IsPlaceholderLetter(char c) { return kFileLetters.find(c) != std::string_view::npos; }

// From the outermost container down to entry's own container (with
// includeSelf, down to entry itself).
std::vector<TEntry*> Chain(TEntry& entry, bool includeSelf) {
  std::vector<TEntry*> chain;
  if (includeSelf) chain.push_back(&entry);
  for (TContainer* c = entry.Container(); c != nullptr; c = c->Container()) chain.push_back(c);
  // Reversed so that index 0 is the outermost root; RelativeEntryPath compares the chains from the
  // front.
  std::reverse(chain.begin(), chain.end());
  return chain;
}

std::string FolderOfDisplayName(TEntry& entry) {
  std::string display = entry.GetDisplayName();
  const std::string name = entry.Name();
  // Strips the name off the end. For example, display "/home/a/x.txt" with name "x.txt" gives
  // "/home/a/". A display that does not end with the name is returned whole.
  if (display.size() >= name.size() && display.compare(display.size() - name.size(), name.size(), name) == 0)
    display.resize(display.size() - name.size());
  return display;
}

std::string Extension(const std::string& name) {
  const auto dot = name.rfind('.');
  // The dot is kept: "a.tar.gz" gives ".gz", and a name without a dot gives an empty string.
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Names on this system separate folders with "/" only; a "\" is an ordinary
// character of a name and stays.
std::string WithDelimiter(std::string text, const std::string& delimiter) {
  // An empty delimiter leaves the text as it is. A delimiter of "\" turns "a/b" into "a\b".
  if (delimiter.empty()) return text;
  std::string result;
  for (char c : text) {
    if (c == '/') {
      result += delimiter;
    } else {
      result += c;
    }
  }
  return result;
}

class TExpander {
 public:
  TExpander(const TOpenWithRec& rec, const TOpenWithFiles& files) : rec_(rec), files_(files) {}

  // Expands one argument; counts what it used.
  std::string Argument(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      // A "%" that ends the argument is copied literally.
      if (c != '%' || i + 1 == text.size()) {
        out += c;
        continue;
      }
      const char letter = text[++i];
      if (letter == '%') {
        out += '%';
        continue;
      }
      // An unknown letter stays as written, so "%z" stays "%z".
      if (!IsPlaceholderLetter(letter) && letter != 'l') {
        out += '%';
        out += letter;
        continue;
      }
      int which = 1;
      // An explicit digit is consumed and picks the file, so "%f2" is the second file. Without a
      // digit, only a repeated %f or %l falls to the second file.
      if (i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2')) {
        which = text[++i] - '0';
      } else if ((letter == 'f' && fSeen_) || (letter == 'l' && lSeen_)) {
        which = 2;
      }
      // The flags are set after the choice is made. The first %f takes file 1 and every later one
      // takes file 2, even in a later argument.
      if (letter == 'f') fSeen_ = true;
      if (letter == 'l') lSeen_ = true;
      // Every placeholder counts, including %l and one whose file is absent. This keeps
      // ExpandOpenWith from appending the first file's path.
      ++expanded_;
      std::string value = Value(letter, which);
      // A file name that begins with "-" must not be read as an option: the
      // name is given as "./-name", which names the same file.
      if (out.empty() && letter != 'l' && letter != 'x' && !value.empty() && value.front() == '-')
        value.insert(0, "./");
      out += value;
    }
    return out;
  }

  int Expanded() const { return expanded_; }

 private:
  std::string Value(char letter, int which) {
    // Any value other than 2 selects the first file.
    TEntry* entry = which == 2 ? files_.Second : files_.First;
    // An absent file stands for a file without names.
    if (entry == nullptr) return {};
    const std::string& delimiter = rec_.PathDelimiter;
    switch (letter) {
      case 'F': return WithDelimiter(RelativeEntryPath(*entry, files_.Base, true), delimiter);
      case 'P': return WithDelimiter(RelativeEntryPath(*entry, files_.Base, false), delimiter);
      case 'f': return WithDelimiter(entry->GetDisplayName(), delimiter);
      case 'p': return WithDelimiter(FolderOfDisplayName(*entry), delimiter);
      case 'n': return entry->Name();
      case 'b': {
        const std::string name = entry->Name();
        const auto slash = name.rfind('/');
        return slash == std::string::npos ? name : name.substr(slash + 1);
      }
      case 'x': return Extension(entry->Name());
      case 'l': return std::to_string(which == 2 ? files_.SecondLine : files_.FirstLine);
    }
    return {};
  }

  const TOpenWithRec& rec_;
  const TOpenWithFiles& files_;
  bool fSeen_ = false;
  bool lSeen_ = false;
  int expanded_ = 0;
};

// Also true for empty text.
bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

}  // namespace

bool RefersToBothFiles(std::string_view commandLine) {
  int files = 0;
  // The loop stops one character early, so the ++i that reads the letter stays in range. After
  // "%%" the index has passed the second "%", so "%%f" is not counted as %f.
  for (std::size_t i = 0; i + 1 < commandLine.size(); ++i) {
    if (commandLine[i] != '%') continue;
    const char letter = commandLine[++i];
    if (letter == '%' || !IsPlaceholderLetter(letter)) continue;
    if (letter == 'f' || letter == 'F') ++files;
    if (i + 1 < commandLine.size() && commandLine[i + 1] == '2') return true;
  }
  // "diff %f %f" counts two and is true. "%l2" is skipped because 'l' is not a file letter.
  return files >= 2;
}

bool UsesRelativePaths(std::string_view commandLine) {
  for (std::size_t i = 0; i + 1 < commandLine.size(); ++i) {
    if (commandLine[i] != '%') continue;
    const char letter = commandLine[++i];
    if (letter == 'F' || letter == 'P') return true;
  }
  return false;
}

std::string RelativeEntryPath(TEntry& entry, TEntry* base, bool withName) {
  // Without a container or a base there is nothing to compare, so the full path or its folder is
  // given.
  if (entry.Container() == nullptr || base == nullptr) {
    return withName ? entry.GetDisplayName() : FolderOfDisplayName(entry);
  }
  const std::vector<TEntry*> from = Chain(*base, true);
  const std::vector<TEntry*> to = Chain(entry, false);
  // Chains that start at different roots share no path.
  if (from.front() != to.front()) return withName ? entry.GetDisplayName() : FolderOfDisplayName(entry);
  std::size_t common = 0;
  while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
  std::string result;
  for (std::size_t i = common; i < from.size(); ++i) result += "../";
  for (std::size_t i = common; i < to.size(); ++i) result += to[i]->Name() + "/";
  if (withName) result += entry.Name();
  return result;
}

std::vector<std::string> ExpandOpenWith(const TOpenWithRec& rec, const TOpenWithFiles& files) {
  // Left to itself, an empty command line would become the file's own name
  // and run the compared file as a program.
  if (IsBlank(rec.CommandLine)) throw EOpenWithError("The command line of \"" + rec.Description + "\" is empty.");
  std::vector<std::string> arguments = SplitCommandLine(rec.CommandLine);
  // A line that splits into no arguments at all is refused with the same message.
  if (arguments.empty()) throw EOpenWithError("The command line of \"" + rec.Description + "\" is empty.");

  TExpander expander(rec, files);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const int before = expander.Expanded();
    arguments[i] = expander.Argument(arguments[i]);
    // Only the first argument is checked. A placeholder in it would make a file name the program
    // to run.
    if (i == 0 && expander.Expanded() != before)
      throw EOpenWithError("The command line of \"" + rec.Description +
                           "\" must begin with the program to run, not with a file placeholder.");
  }
  // Applies only when the whole line used no placeholder. The first file's path gets the same
  // delimiter as expanded ones.
  if (expander.Expanded() == 0 && files.First != nullptr)
    arguments.push_back(WithDelimiter(files.First->GetDisplayName(), rec.PathDelimiter));
  return arguments;
}

}  // namespace xr
