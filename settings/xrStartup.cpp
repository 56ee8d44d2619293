#include "settings/xrStartup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/xrRegistry.h"
#include "settings/xrVersion.h"

namespace xr {

TStartupOptions& StartupOptions() {
  static TStartupOptions options;
  return options;
}

std::array<bool, 4>& SessionTips() {
  static std::array<bool, 4> tips{true, true, true, true};
  return tips;
}

TVersionInfo ProgramVersion() {
  TVersionInfo v;
  v.Major = XR_VERSION_MAJOR;
  v.Minor = XR_VERSION_MINOR;
  v.Release = XR_VERSION_RELEASE;
  v.Build = XR_VERSION_BUILD;
  v.PreRelease = XR_BETA != 0;
  return v;
}

bool ReadNoBetaTitle() {
  try {
    TRegistry reg(THive::CurrentUser);
    if (!reg.OpenKeyReadOnly(R"(\Software\Vexmoor Software)")) return false;
    return reg.ValueExists("NoBetaTitle") && reg.ReadBool("NoBetaTitle");
  } catch (...) {
    // A missing, unreadable or mistyped value only means the title keeps its
    // beta mark.
    return false;
  }
}

std::string MakeVersionText(const TVersionInfo& version) {
  std::string text;
  if (version.Release != 0) text = "." + std::to_string(version.Release);
  if (version.PreRelease && !ReadNoBetaTitle()) text += " beta";
  return text;
}

std::string FormatVersionLine(const TVersionInfo& version, const std::string& versionText) {
  return "Version " + std::to_string(version.Major) + "." + std::to_string(version.Minor) + versionText + " (build " +
         std::to_string(version.Build) + ")";
}

std::string VersionLine() { return FormatVersionLine(ProgramVersion(), StartupOptions().VersionText); }

std::string ReadHistorySuffix() {
  try {
    TRegistry reg(THive::LocalMachine);
    if (!reg.OpenKeyReadOnly(R"(Software\Atria\ClearCase\CurrentVersion)")) return {};
    return reg.ReadString("HistoryModeSuffix");
  } catch (...) {
    return {};
  }
}

namespace {

// True when path is absolute and has no ".", ".." or empty components, i.e.
// it can be used as a lexical base for ".." without surprises.
bool IsNormalAbsolute(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  if (path == "/") return true;
  if (path.back() == '/') return false;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view part(path.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string CurrentDirectory() {
  // The shell keeps the logical directory (through symbolic links) in $PWD;
  // it is only trusted while it still names the directory we are in. Read
  // at start-up, before other threads exist.
  const char* pwd = std::getenv("PWD");  // NOLINT(concurrency-mt-unsafe)
  if (pwd != nullptr && IsNormalAbsolute(pwd)) {
    struct stat a {};
    struct stat b {};
    if (::stat(pwd, &a) == 0 && ::stat(".", &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) return pwd;
  }
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  // A removed current directory leaves nothing to resolve against but the
  // root; relative paths then simply name nothing.
  return ec ? std::string("/") : cwd.string();
}

void PrepareEnvironment() {
  std::srand(static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(::getpid()));
  TStartupOptions& options = StartupOptions();
  options.VersionText = MakeVersionText(ProgramVersion());
  options.StartDirectory = CurrentDirectory();
  options.HistorySuffix = ReadHistorySuffix();
}

}  // namespace xr
