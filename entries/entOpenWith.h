// Turning an "Open With" application's command line into the argument vector
// of the program to start.
//
// The command line is split into arguments first (platform/xrProcess.h's
// quoting rules); the placeholders are then filled in inside the single
// argument that holds them, so a file name with blanks, quotes, "$" or ";"
// stays one argument and is never read by a shell. The program itself must
// be written out: a placeholder cannot name it.
//
//   %f  the entry's full path        %p  its folder, ending in "/"
//   %F  its path relative to the base folder, with its name
//   %P  the same without the name (empty, or ending in "/")
//   %n  its name   %b  the name after its last "/"   %x  its extension
//   %l  its line number   %%  a "%"
//
// A "1" or "2" right after the letter picks the first or the second file;
// without it the second %f (and the second %l) take the second file and
// everything else the first. When no placeholder is used, the first file's
// full path is added as the last argument.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/xrExceptions.h"
#include "settings/xrPreferences.h"

namespace xr {

class TEntry;

// A command line that cannot be run: empty, or naming no program.
class EOpenWithError : public EXRException {
 public:
  using EXRException::EXRException;
};

struct TOpenWithFiles {
  TEntry* First = nullptr;   // the active side's file
  TEntry* Second = nullptr;  // the other side's, when both are sent
  TEntry* Base = nullptr;    // the folder %F and %P are relative to
  int FirstLine = 1;
  int SecondLine = 1;
};

// Whether the command line sends both files: "%f" or "%F" twice, or any
// placeholder of a file with "2" right after it.
bool RefersToBothFiles(std::string_view commandLine);

// Whether the command line uses %F or %P (which need a base folder).
bool UsesRelativePaths(std::string_view commandLine);

// The arguments to start for rec with files. Throws EOpenWithError ("The
// command line of "%s" is empty." / "The command line of "%s" must begin with
// the program to run, not with a file placeholder.") and EProcessError for an
// unmatched quote.
std::vector<std::string> ExpandOpenWith(const TOpenWithRec& rec, const TOpenWithFiles& files);

// The path of entry relative to base ("../" for each level up), for %F with
// the name and %P without it. An entry without a container, or a base that is
// absent or on another root, gives the entry's full path.
std::string RelativeEntryPath(TEntry& entry, TEntry* base, bool withName);

}  // namespace xr
