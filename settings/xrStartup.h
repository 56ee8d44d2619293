// The process-wide facts fixed at start-up: the start-up options that the
// command line fills and the viewer window reads, the operating-system kind,
// the version text, the start-up directory and the ClearCase history suffix.
//
// Everything here is written on the UI thread before the viewer window exists
// and only read afterwards (the window clears RulesName once it has used it),
// so none of it is locked.
#pragma once

#include <array>
#include <string>

namespace xr {

enum class TRunMode { None = 0, FileViewer = 1 };

struct TStartupOptions {
  std::string StartDirectory;
  std::string LeftPath;
  std::string RightPath;
  bool LeftReadOnly = false;
  bool RightReadOnly = false;
  std::string Title1;
  std::string Title2;
  std::string SaveTarget;
  std::string RulesName;
  bool NoEdit = false;
  bool Restricted = false;
  TRunMode RunMode = TRunMode::None;
  std::string HistorySuffix;
  std::string VersionText;

  bool operator==(const TStartupOptions&) const = default;
};

// The one record of the process.
TStartupOptions& StartupOptions();

// The tip flags of this run, copied from the preferences at start-up: a tip
// shown once stays away for the rest of the run whatever the user ticked.
std::array<bool, 4>& SessionTips();

// Operating-system kinds, numbered as the rest of the program tests them.
enum TOsKind : int {
  osWin32s = 0,
  osNT3 = 1,
  osNT4 = 2,
  osWin95 = 3,
  osWin9xLater = 4,
  osWin2000 = 5,
  osWinNT5Later = 6,
};

// The file and text routines were written for both Windows families; on a
// POSIX system only the NT family's code paths (wide names, long paths) make
// sense, so the kind is fixed to the newest NT value.
constexpr int OsKind() { return osWinNT5Later; }
constexpr bool IsNTFamily(int kind) { return kind == osNT4 || kind == osWin2000 || kind == osWinNT5Later; }
// Whether message dialogs move the mouse onto their default button. Desktops
// here have no such setting, so it is always off.
constexpr bool SnapToDefaultButton() { return false; }

// The program's version as built (project version, build number, pre-release
// mark).
struct TVersionInfo {
  int Major = 0;
  int Minor = 0;
  int Release = 0;
  int Build = 0;
  bool PreRelease = false;
};
TVersionInfo ProgramVersion();

// "." and the release when it is not 0, then " beta" for a pre-release unless
// the user's "NoBetaTitle" value asks for a plain title.
std::string MakeVersionText(const TVersionInfo& version);
// "Version %d.%d%s (build %d)".
std::string FormatVersionLine(const TVersionInfo& version, const std::string& versionText);
// The version line of this program with StartupOptions().VersionText.
std::string VersionLine();

// True when "NoBetaTitle" under the user's "\Software\Vexmoor Software"
// exists and is true; false on any failure.
bool ReadNoBetaTitle();
// "HistoryModeSuffix" of the machine's ClearCase key; empty on any failure.
std::string ReadHistorySuffix();
// The current directory as the user's shell names it: $PWD when it is an
// absolute, normalised name of the same directory (so a path through a
// symbolic link keeps its spelling), else the physical one.
std::string CurrentDirectory();

// The environment step, run once before anything else reads these facts:
// seeds the C random generator and fills VersionText, StartDirectory and
// HistorySuffix of StartupOptions().
void PrepareEnvironment();

}  // namespace xr
