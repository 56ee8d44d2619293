/*
 * Converts between Qt's colours and fonts and the core's descriptors, and keeps a copy of the
 * application palette mapped onto the Windows system colour numbers. TQtSystemColors copies the
 * palette when it is made, and again on every palette change through an event filter on the
 * application. The resolver it installs reads that copy under the mutex from any thread. The
 * constructor installs the resolver and the destructor removes it.
 */
#include "platform/qt/xrQtSystem.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <cmath>

namespace xr {

TColor ColorFromQt(const QColor& color) {
  const QRgb rgb = color.rgb();
  // Red goes in the low byte, green in the next and blue in the third: QColor(255, 128, 0) gives
  // 0x0080FF.
  return static_cast<TColor>(qRed(rgb)) | static_cast<TColor>(qGreen(rgb)) << 8 | static_cast<TColor>(qBlue(rgb)) << 16;
}

QColor QtColor(TColor color) {
  const TColor rgb = ColorToRGB(color);
  return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>((rgb >> 16) & 0xFF));
}

TXRFont FontFromQt(const QFont& font) {
  TXRFont result;
  result.Name = font.family().toStdString();
  // A font set in pixels reports no point size (Qt gives -1), so the pixel branch takes over: 12
  // pixels give 12 × 72 / 96 = 9 points. A font with neither size leaves Size as TXRFont sets it.
  if (font.pointSizeF() > 0) {
    result.Size = static_cast<int>(std::lround(font.pointSizeF()));
  } else if (font.pixelSize() > 0) {
    result.Size = static_cast<int>(std::lround(font.pixelSize() * 72.0 / 96.0));
  }
  // Weights from Bold upward, such as ExtraBold and Black, count as bold; DemiBold does not.
  result.Bold = font.weight() >= QFont::Bold;
  result.Italic = font.italic();
  return result;
}

QFont QtFont(const TXRFont& font, QFontDatabase::SystemFont fallback) {
  const QString family = QString::fromStdString(font.Name);
  QFont result = QFontDatabase::hasFamily(family) ? QFont(family) : QFontDatabase::systemFont(fallback);
  // A size of 0 or less keeps the chosen font's own size, which is the system font's size in the
  // fallback case.
  if (font.Size > 0) result.setPointSize(font.Size);
  result.setBold(font.Bold);
  result.setItalic(font.Italic);
  return result;
}

TXRSystemFonts QtSystemFonts() {
  const TXRFont general = FontFromQt(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  return TXRSystemFonts{general, general};
}

TQtSystemColors::TQtSystemColors() {
  // The copy is taken before the resolver goes in, so the resolver's first call already sees the
  // palette rather than the zeroed array.
  TakePalette();
  QCoreApplication::instance()->installEventFilter(this);
  SetSystemColorResolver([this](int index) { return Resolve(index); });
}

TQtSystemColors::~TQtSystemColors() { SetSystemColorResolver({}); }

bool TQtSystemColors::eventFilter(QObject* watched, QEvent* event) {
  // Only the application's own palette change is taken. QObject::eventFilter returns false, so
  // every event still reaches its target.
  if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) TakePalette();
  return QObject::eventFilter(watched, event);
}

void TQtSystemColors::TakePalette() {
  const QPalette palette = QGuiApplication::palette();
  const auto active = [&](QPalette::ColorRole role) { return ColorFromQt(palette.color(QPalette::Active, role)); };
  const auto inactive = [&](QPalette::ColorRole role) { return ColorFromQt(palette.color(QPalette::Inactive, role)); };
  // The array is filled outside the lock and copied in under it, so Resolve reads either the whole
  // old set or the whole new one.
  std::array<TColor, kCount> colors{};
  colors[0] = active(QPalette::Button);                                         // scroll bar
  colors[1] = active(QPalette::Dark);                                           // desktop
  colors[2] = active(QPalette::Highlight);                                      // active caption
  colors[3] = inactive(QPalette::Highlight);                                    // inactive caption
  colors[4] = active(QPalette::Window);                                         // menu
  colors[5] = active(QPalette::Base);                                           // window
  colors[6] = active(QPalette::Shadow);                                         // window frame
  colors[7] = active(QPalette::WindowText);                                     // menu text
  colors[8] = active(QPalette::Text);                                           // window text
  colors[9] = active(QPalette::HighlightedText);                                // caption text
  colors[10] = active(QPalette::Window);                                        // active border
  colors[11] = inactive(QPalette::Window);                                      // inactive border
  colors[12] = active(QPalette::Mid);                                           // application workspace
  colors[13] = active(QPalette::Highlight);                                     // selection
  colors[14] = active(QPalette::HighlightedText);                               // selected text
  colors[15] = active(QPalette::Button);                                        // button face
  colors[16] = active(QPalette::Dark);                                          // button shadow
  colors[17] = ColorFromQt(palette.color(QPalette::Disabled, QPalette::Text));  // grey text
  colors[18] = active(QPalette::ButtonText);                                    // button text
  colors[19] = inactive(QPalette::HighlightedText);                             // inactive caption text
  colors[20] = active(QPalette::Light);                                         // button highlight
  colors[21] = active(QPalette::Shadow);                                        // 3-D dark shadow
  colors[22] = active(QPalette::Midlight);                                      // 3-D light
  colors[23] = active(QPalette::ToolTipText);                                   // tool tip text
  colors[24] = active(QPalette::ToolTipBase);                                   // tool tip background
  colors[25] = 0;                                                               // not a colour
  colors[26] = active(QPalette::Link);                                          // hot-tracked item
  colors[27] = active(QPalette::Highlight);                                     // active caption gradient
  colors[28] = inactive(QPalette::Highlight);                                   // inactive caption gradient
  colors[29] = active(QPalette::Highlight);                                     // highlighted menu item
  colors[30] = active(QPalette::Window);                                        // menu bar
  std::lock_guard lock(mutex_);
  colors_ = colors;
}

TColor TQtSystemColors::Resolve(int index) const {
  // The range is checked before the lock: -1, or 31 and above, give clBlack, while 5 gives the
  // active Base colour.
  if (index < 0 || index >= kCount) return clBlack;
  std::lock_guard lock(mutex_);
  return colors_[static_cast<std::size_t>(index)];
}

}  // namespace xr
