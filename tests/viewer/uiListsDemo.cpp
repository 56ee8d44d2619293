// xr_viewer_lists_demo LEFT RIGHT [--filter=all|diff|context|match] [--ws]
// [--numbers] [--ruler] [--row=N]: the comparison lists of two files in a
// bare window, for looking at them (and taking screenshots) before the
// viewer window exists around them.
#include <QApplication>
#include <QFontDatabase>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/qt/xrQtPlatform.h"
#include "uiListsTestSupport.h"

// Opens the two named files side by side in a bare lists window and runs the Qt event loop until
// the window closes. The window is built, titled and shown before any option is read. The
// whitespace, line number and ruler options take effect as they are read. The filter and start row
// are only collected in the loop and applied after Compare, once the rows exist. The window sits
// in its own block, so it is destroyed before main returns the exit code of app.exec().
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  xr::TQtPlatform platform;
  // Fewer than two paths prints the usage line and exits with status 2.
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s LEFT RIGHT [--filter=all|diff|context|match] [--ws] [--numbers] [--ruler] [--row=N]\n",
                 argv[0]);
    return 2;
  }
  xr::test::TListsWindow::UseTestFont();
  int result = 0;
  {
    xr::test::TListsWindow window;
    window.Build(1000, 560);
    window.Window().setWindowTitle("XRDiffer lists");
    window.Show();
    int row = -1;
    // --filter=all has no branch of its own, so it leaves this default-constructed filter in
    // place.
    xr::TDisplayFilter filter;
    for (int i = 3; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--ws") window.View().SetShowWhitespace(true);
      if (arg == "--numbers") window.View().SetShowLineNumbers(true);
      if (arg == "--ruler") window.View().SetRuler(true);
      // Only the last --row= counts; the -1 start value means no row is gone to.
      if (arg.rfind("--row=", 0) == 0) row = std::stoi(arg.substr(6));
      if (arg == "--filter=diff") filter = xr::TDisplayFilter::FromPreset(xr::TFilterPreset::JustDifferences);
      if (arg == "--filter=context") filter = xr::TDisplayFilter::FromPreset(xr::TFilterPreset::DifferencesWithContext);
      if (arg == "--filter=match") filter = xr::TDisplayFilter::FromPreset(xr::TFilterPreset::JustMatching);
    }
    // Both paths are made absolute against the current directory before the comparison.
    window.Compare(std::filesystem::absolute(argv[1]).string(), std::filesystem::absolute(argv[2]).string());
    window.View().SetFilter(filter);
    if (row >= 0) window.View().GoToRow(row, false);
    // Focus goes to the side 1 list, so keys act on the lists as soon as the window appears.
    window.View().ListBox(1)->setFocus();
    result = app.exec();
  }
  return result;
}
