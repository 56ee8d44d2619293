/*
 * Installs the Qt implementations while keeping what they replace, and puts those back in the
 * reverse order on destruction.
 */
#include "platform/qt/xrQtPlatform.h"

#include "platform/qt/xrQtClipboard.h"
#include "platform/qt/xrQtShell.h"
#include "platform/qt/xrQtSystem.h"
#include "platform/qt/xrQtUi.h"

namespace xr {

// The fonts in force are read in the initialiser, before SetSystemFonts replaces them.
TQtPlatform::TQtPlatform() : previousFonts_(SystemFonts()) {
  auto ui = std::make_unique<TQtUi>();
  auto clipboard = std::make_unique<TQtClipboard>();
  auto shell = std::make_unique<TQtShell>();
  colors_ = std::make_unique<TQtSystemColors>();
  SetSystemFonts(QtSystemFonts());
  // The raw pointer is taken before the move hands ownership to SetUi.
  ui_ = ui.get();
  previousUi_ = SetUi(std::move(ui));
  previousClipboard_ = SetClipboard(std::move(clipboard));
  previousShell_ = SetShell(std::move(shell));
}

TQtPlatform::~TQtPlatform() {
  SetShell(std::move(previousShell_));
  SetClipboard(std::move(previousClipboard_));
  SetUi(std::move(previousUi_));
  SetSystemFonts(previousFonts_);
  colors_.reset();
}

}  // namespace xr
