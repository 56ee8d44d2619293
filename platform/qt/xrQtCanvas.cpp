/*
 * Measures and draws UTF-16 line text through a QPainter, clipping each draw to its cell and
 * handing the painter back in the state it was in.
 */
#include "platform/qt/xrQtCanvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <QString>

namespace xr {
namespace {

QString FromUtf16(std::u16string_view text) {
  // char16_t and QChar are both 16-bit UTF-16 units, so the view's units are taken as they are,
  // without conversion.
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

}  // namespace

TQtTextCanvas::TQtTextCanvas(QPainter& painter) : painter_(painter) { painter_.setLayoutDirection(Qt::LeftToRight); }

int TQtTextCanvas::TextWidth(std::u16string_view text) {
  return painter_.fontMetrics().horizontalAdvance(FromUtf16(text));
}

void TQtTextCanvas::DrawText(const TTextRect& clip, int x, int y, std::u16string_view text, bool opaque) {
  const QRect rect(clip.Left, clip.Top, clip.Right - clip.Left, clip.Bottom - clip.Top);
  if (rect.isEmpty()) return;
  // save and restore undo the narrowed clip and the fill, so they do not carry over to the next
  // cell.
  painter_.save();
  painter_.setClipRect(rect, Qt::IntersectClip);
  if (opaque) painter_.fillRect(rect, painter_.brush());
  // QPainter places text by its base line; adding the ascent turns the cell's top y into that base
  // line.
  painter_.drawText(QPoint(x, y + painter_.fontMetrics().ascent()), FromUtf16(text));
  painter_.restore();
}

bool TQtTextCanvas::BrushClear() const { return painter_.brush().style() == Qt::NoBrush; }

}  // namespace xr
