// XRDiffer, the viewer program: starts the services in their order, opens
// the one viewer window on the two paths of the command line, runs the event
// loop and takes everything down again in the reverse order, every worker
// thread joined before the entry factory and the process's statics go.
#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QFileInfo>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/xrCommandLine.h"
#include "app/xrErrorBox.h"
#include "app/xrHandDown.h"
#include "app/xrPairing.h"
#include "entries/entFactory.h"
#include "platform/qt/xrQtPlatform.h"
#include "platform/qt/xrQtSystem.h"
#include "rules/ruleManager.h"
#include "scc/xrSccProxy.h"
#include "settings/xrPreferences.h"
#include "settings/xrSettings.h"
#include "settings/xrStartup.h"
#include "settings/xrTextForms.h"
#include "viewer/dlgCommon.h"
#include "viewer/dlgRules.h"
#include "viewer/frmFileViewer.h"
#include "viewer/viewManager.h"

namespace xr {
namespace {

// The services of one run, taken down in the reverse order of their making.
struct TServices {
  std::unique_ptr<TQtPlatform> Platform;
  std::unique_ptr<TRulesManager> Rules;
  std::unique_ptr<TViewerManager> Viewers;

  ~TServices() {
    // The windows first: each model joins its comparison and loader threads.
    Viewers.reset();
    Rules.reset();
    CloseSccProxy();
    EntryFactory().ClearRoots();
    SetEntryFactory(nullptr);
    Platform.reset();
  }
};

// The name the desktop entry, the AppStream metadata and the icons are
// installed under.
constexpr const char* kDesktopId = "com.vexmoor.XRDiffer";

// The window icon: the desktop's icon theme's, so that a theme that draws its
// own for us is followed, else the sizes built into the program.
QIcon ApplicationIcon() {
  QIcon builtin;
  for (int size : {16, 24, 32, 48, 64, 128, 256})
    builtin.addFile(QStringLiteral(":/icons/%1-%2.png").arg(QLatin1String(kDesktopId)).arg(size), QSize(size, size));
  return QIcon::fromTheme(QLatin1String(kDesktopId), builtin);
}

// git difftool hands over /dev/null for the missing side of an added or
// deleted file. The entries take regular files only, so that side shows an
// empty file instead: a private one, read-only, removed when the program
// ends (after the windows, which read it).
class TNullDeviceStandIn {
 public:
  TNullDeviceStandIn() = default;
  TNullDeviceStandIn(const TNullDeviceStandIn&) = delete;
  TNullDeviceStandIn& operator=(const TNullDeviceStandIn&) = delete;
  ~TNullDeviceStandIn() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  static bool IsNullDevice(const std::string& path) {
    struct stat info {};
    struct stat null {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode) &&
           ::stat("/dev/null", &null) == 0 && info.st_rdev == null.st_rdev;
  }

  // The empty file, made on the first call.
  const std::string& Path() {
    if (path_.empty()) {
      const char* tmp = std::getenv("TMPDIR");
      std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/XRDiffer-empty-XXXXXX";
      const int fd = ::mkstemp(pattern.data());
      if (fd < 0) throw std::runtime_error("Cannot create an empty file in place of /dev/null");
      ::close(fd);
      path_ = pattern;
    }
    return path_;
  }

  // Puts the empty file in place of a side that is the null device, titled
  // "/dev/null" unless the command line gave that side a title.
  void Replace(std::string& path, bool& readOnly, std::string& title) {
    if (!IsNullDevice(path)) return;
    path = Path();
    readOnly = true;
    if (title.empty()) title = "/dev/null";
  }

 private:
  std::string path_;
};

int Run(int argc, char** argv) {
  // --help and --version answer without a window (and without a display).
  {
    TStartupOptions scratch;
    const TCommandLine line = ScanCommandLine(argc, argv, scratch);
    if (line.ShowHelp) {
      std::cout << HelpText("XRDiffer");
      return 0;
    }
    if (line.ShowVersion) {
      std::cout << VersionOutput();
      return 0;
    }
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("Tandemry");
  QApplication::setOrganizationName("Vexmoor Software");
  // Wayland compositors and task bars match the window to its desktop entry
  // by this name.
  QGuiApplication::setDesktopFileName(QLatin1String(kDesktopId));
  QApplication::setWindowIcon(ApplicationIcon());

  TNullDeviceStandIn nullDevice;
  TServices services;
  try {
    PrepareEnvironment();
    LocateSettings(QFileInfo(QCoreApplication::applicationDirPath()).absoluteFilePath().toStdString());
    Preferences().SetDefaults();
    Preferences().Load();
    TStartupOptions& options = StartupOptions();
    const TCommandLine line = ScanCommandLine(argc, argv, options);
    ParseSwitches(line.Switches, options);
    InstallErrorBox();
    HandDownPreferences();
    SessionTips() = Preferences().Settings.Tips;
    services.Platform = std::make_unique<TQtPlatform>();
    InstallRulesEditor();
    InstallHtmlHelp();
    // The dialog font: the desktop's ("", "icon", "gui") or the one named.
    const std::string& font = Preferences().Settings.Font;
    if (!font.empty() && font != "icon" && font != "gui") {
      TXRFont dialogFont = SystemFonts().GuiFont;
      TextToFont(font, dialogFont);
      QApplication::setFont(QtFont(dialogFont));
    }

    EntryFactory();
    services.Rules = std::make_unique<TRulesManager>();
    services.Viewers = std::make_unique<TViewerManager>();
    services.Viewers->Add(std::make_unique<TBuiltinViewerHandler>(*services.Rules));
    try {
      services.Rules->LoadFromFile(RulesFile());
    } catch (...) {
      // A rules file that cannot be read leaves the built-in rules.
      ShowErrorBox(std::current_exception());
      services.Rules->LoadFromFile(std::string());
    }
    services.Viewers->LoadList();
    OpenSccProxy();

    const TPairedPaths paths =
        ResolveAndPair(line.RawLeftPath, line.RawRightPath, options.StartDirectory, EntryFactory());
    if (paths.LeftIsFolder || paths.RightIsFolder) {
      std::cerr << "XRDiffer: folders are not compared, only files: "
                << (paths.BothFolders() ? paths.Left + " and " + paths.Right + " are folders"
                                        : (paths.LeftIsFolder ? paths.Left : paths.Right) + " is a folder")
                << "\n";
      return 2;
    }
    options.LeftPath = paths.Left;
    options.RightPath = paths.Right;
    nullDevice.Replace(options.LeftPath, options.LeftReadOnly, options.Title1);
    nullDevice.Replace(options.RightPath, options.RightReadOnly, options.Title2);
    options.RunMode = TRunMode::FileViewer;

    TBuiltinViewerHandler& handler = *services.Viewers->Builtin();
    const TViewerHandle handle = handler.CreateViewer(0);
    TFileViewerForm& window = handler.Viewer(handle);
    window.SetSideReadOnly(1, options.LeftReadOnly);
    window.SetSideReadOnly(2, options.RightReadOnly);
    handler.ShowViewer(handle);
    window.OpenPaths(options.LeftPath, options.RightPath, Preferences().FileViewer.OpenToFirstDiff, nullptr);
  } catch (...) {
    ShowErrorBox(std::current_exception());
    return 1;
  }
  return QApplication::exec();
}

}  // namespace
}  // namespace xr

int main(int argc, char** argv) {
  try {
    return xr::Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "XRDiffer: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "XRDiffer: unknown error\n");
  }
  return 1;
}
