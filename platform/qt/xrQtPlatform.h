// The Qt platform layer as one piece: the viewer makes a TQtPlatform on the
// GUI thread after its QApplication and before any window or worker, and the
// core then reaches the user, the clipboard, the shell, the system colours
// and the system fonts through Qt.
#pragma once

#include <memory>

#include "settings/xrTextForms.h"

namespace xr {

class TClipboard;
class TQtSystemColors;
class TQtUi;
class TShell;
class TUi;

class TQtPlatform {
 public:
  // Installs TQtUi, TQtClipboard, TQtShell, the palette's system colours and
  // the system fonts.
  TQtPlatform();
  // Puts back what was installed before (the system colours go back to the
  // defaults). On the GUI thread, after every worker that may use them ended.
  ~TQtPlatform();
  TQtPlatform(const TQtPlatform&) = delete;
  TQtPlatform& operator=(const TQtPlatform&) = delete;

  // The installed user interface, for what only the viewer sets (the help
  // handler).
  TQtUi& Ui() const { return *ui_; }

 private:
  TQtUi* ui_ = nullptr;
  std::unique_ptr<TUi> previousUi_;
  std::unique_ptr<TClipboard> previousClipboard_;
  std::unique_ptr<TShell> previousShell_;
  TXRSystemFonts previousFonts_;
  std::unique_ptr<TQtSystemColors> colors_;
};

}  // namespace xr
