// xr_viewer_save_demo LEFT RIGHT [--both] [--target=FILE]: the viewer window
// on two files with the first line of the left side (and with --both the
// right side) edited, for trying Save, Save As and the close prompt by hand
// while no editing command makes edits. --target names a merge output.
#include <QApplication>
#include <QObject>
#include <filesystem>
#include <string>

#include "compare/textFileComp.h"
#include "platform/qt/xrQtPlatform.h"
#include "rules/ruleManager.h"
#include "settings/xrStartup.h"
#include "viewer/frmFileViewer.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  xr::TQtPlatform platform;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s LEFT RIGHT [--both] [--target=FILE]\n", argv[0]);
    return 2;
  }
  bool both = false;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--both") both = true;
    if (arg.rfind("--target=", 0) == 0) xr::StartupOptions().SaveTarget = std::filesystem::absolute(arg.substr(9));
  }
  xr::TRulesManager rules;
  rules.LoadFromFile(std::string());
  int result = 0;
  {
    xr::TFileViewerForm window(rules);
    bool edited = false;
    QObject::connect(&window, &xr::TFileViewerForm::ComparisonShown, &window, [&] {
      if (edited) return;
      edited = true;
      xr::TFileComparison& model = window.Model();
      model.ReplaceText(0, xr::TSide::Left, u"edited on the left", xr::eaReplaceText, model.NextGroup(),
                        xr::TSide::Left);
      if (both)
        model.ReplaceText(0, xr::TSide::Right, u"edited on the right", xr::eaReplaceText, model.NextGroup(),
                          xr::TSide::Right);
      window.UpdateCommands();
      window.RefreshCaption();
    });
    window.OpenPaths(std::filesystem::absolute(argv[1]), std::filesystem::absolute(argv[2]), false, nullptr);
    window.show();
    result = app.exec();
  }
  return result;
}
