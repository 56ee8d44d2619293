// The system's colours and fonts as the desktop's Qt style gives them, for
// the core's colour and font descriptors (settings/xrTextForms.h).
#pragma once

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QObject>
#include <array>
#include <mutex>

#include "settings/xrTextForms.h"

namespace xr {

// A colour value of the core from a Qt colour, and back; a system colour is
// resolved first.
TColor ColorFromQt(const QColor& color);
QColor QtColor(TColor color);

// A font descriptor from a Qt font: family, size in points (rounded; a font
// sized in pixels counts 96 pixels to the inch), bold, italic.
TXRFont FontFromQt(const QFont& font);
// The Qt font of a descriptor. A family the system does not have gives the
// system's font of the fallback kind at the descriptor's size and style, so
// that the stored "Courier New;9" of the lists shows as the system's
// monospace font where no Courier New is installed.
QFont QtFont(const TXRFont& font, QFontDatabase::SystemFont fallback = QFontDatabase::GeneralFont);

// The fonts the core calls the icon and GUI fonts: both the system's general
// font here.
TXRSystemFonts QtSystemFonts();

// Resolves the core's system colour indices (the Windows colour numbers:
// 5 window background, 8 window text, 13 selection, 15 button face, ...)
// from the application palette while it lives, installed with
// SetSystemColorResolver. The palette is copied on the GUI thread when it is
// made and whenever the application palette changes, so that painters on
// other threads (reports) read the copy, never the palette. Unknown indices
// give black, as without a resolver.
class TQtSystemColors : public QObject {
 public:
  // On the GUI thread, once the QGuiApplication exists.
  TQtSystemColors();
  // Removes the resolver: system colours are the defaults again.
  ~TQtSystemColors() override;

  static constexpr int kCount = 31;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void TakePalette();
  TColor Resolve(int index) const;

  mutable std::mutex mutex_;  // guards colors_
  std::array<TColor, kCount> colors_{};
};

}  // namespace xr
