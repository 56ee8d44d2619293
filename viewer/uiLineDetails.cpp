/*
 * Shows the current row's two sides stacked, with an optional ruler strip above them. Each side is
 * drawn by DrawCompareLine into a rect shifted left by the horizontal scroll bar's value. SetRow
 * stores and measures the sides to set range_. UpdateGeometry derives the scroll range and the
 * pane's fixed height from range_, widest_, the ruler and the row height, so each setter that
 * changes one of these calls it.
 */
#include "viewer/uiLineDetails.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "viewer/uiDrawLine.h"
#include "viewer/uiRowFacts.h"

namespace xr {

namespace {
// Rows start below this strip, and the longest tick, 14 pixels, fills it.
constexpr int kRulerHeight = 14;
}

// WA_OpaquePaintEvent fits paintEvent, which fills the whole viewport first. The call to
// UpdateGeometry fixes the height before any row exists.
TLineDetails::TLineDetails(const TLineStyle& style, QWidget* parent) : QAbstractScrollArea(parent), style_(style) {
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFocusPolicy(Qt::NoFocus);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  UpdateGeometry();
}

int TLineDetails::SetRow(const TSide& left, const TSide& right, TRowKind rowKind, bool plain) {
  sides_[0] = left;
  sides_[1] = right;
  rowKind_ = rowKind;
  plain_ = plain;
  hasRow_ = true;
  const bool exact = rowKind == TRowKind::Identical && !left.Missing && !right.Missing;
  const int leftWidth = left.Missing ? 0 : LineTextWidth(style_, left.Line, rowKind, plain);
  // On an identical row with both sides present, the right side is not measured and counts as
  // zero. Range is the wider side plus 16: widths 300 and 250 give 316.
  const int rightWidth = right.Missing || exact ? 0 : LineTextWidth(style_, right.Line, rowKind, plain);
  range_ = std::max(leftWidth + 16, rightWidth + 16);
  UpdateGeometry();
  viewport()->update();
  return range_;
}

void TLineDetails::ClearRow() {
  // ClearRow leaves range_ and the scroll range as they were until the next SetRow.
  if (!hasRow_) return;
  hasRow_ = false;
  sides_[0] = TSide();
  sides_[1] = TSide();
  viewport()->update();
}

void TLineDetails::SetRuler(bool on) {
  if (on == ruler_) return;
  ruler_ = on;
  UpdateGeometry();
  viewport()->update();
}

void TLineDetails::SetRowHeight(int height) {
  rowHeight_ = height;
  UpdateGeometry();
  viewport()->update();
}

void TLineDetails::SetShowWhitespace(bool on) {
  // Takes effect at the next paint; range_ is not measured again.
  sides_[0].Line.ShowWhitespace = on;
  sides_[1].Line.ShowWhitespace = on;
  viewport()->update();
}

void TLineDetails::SetWidest(int pixels) {
  if (pixels == widest_) return;
  widest_ = pixels;
  UpdateGeometry();
}

int TLineDetails::WantedHeight() const {
  // Two row pitches plus frames plus 4: row height 16 with a frame of 1 gives 38, or 52 with the
  // ruler.
  int h = 2 * rowHeight_ + 2 * frameWidth() + 4;
  if (ruler_) h += kRulerHeight;
  // Depends on the current viewport width, which is why resizeEvent calls UpdateGeometry.
  if (std::max(widest_, range_) >= viewport()->width()) h += horizontalScrollBar()->sizeHint().height() + 2;
  return h;
}

void TLineDetails::UpdateGeometry() {
  QScrollBar* bar = horizontalScrollBar();
  const int w = viewport()->width();
  bar->setPageStep(std::max(1, w));
  bar->setSingleStep(std::max(1, style_.Metrics().averageCharWidth()));
  // The maximum is range_ minus the width, so at full scroll the right end of the range meets the
  // viewport's right edge.
  bar->setRange(0, std::max(0, range_ - w));
  const int h = WantedHeight();
  // Set only when the height differs.
  if (minimumHeight() != h || maximumHeight() != h) setFixedHeight(h);
}

void TLineDetails::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateGeometry();
}

// The deltas are ignored because paintEvent redraws everything from the bar's value.
void TLineDetails::scrollContentsBy(int, int) { viewport()->update(); }

void TLineDetails::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const int w = viewport()->width();
  painter.fillRect(viewport()->rect(), style_.Text(0).Background);
  const int scroll = horizontalScrollBar()->value();
  const int pitch = rowHeight_ + 2;
  const int r = ruler_ ? kRulerHeight : 0;
  if (hasRow_) {
    for (int k = 0; k < 2; ++k) {
      const TSide& side = sides_[k];
      if (side.Missing) continue;
      TDrawLineArgs args;
      // Starts at -scroll and widens by scroll, so the right edge stays at w - 1; with scroll 50
      // and w 400, the rect spans -50 to 399.
      args.Rect = QRect(-scroll, r + k * pitch, w + scroll, pitch - 2);
      args.Line = &side.Line;
      args.EndOfLine = side.EndOfLine;
      args.Plain = plain_;
      // The row background stops at the end of the text; the rest keeps the base fill.
      args.TextExtentOnly = true;
      args.TextLeft = 2;
      args.RowKind = rowKind_;
      DrawCompareLine(painter, style_, args);
    }
  }
  painter.setPen(style_.Shadow);
  painter.drawLine(0, pitch + r, w, pitch + r);
  if (!ruler_) return;
  // The ruler: a tick per character cell, longer at fives and tens, the
  // number of every tenth cell after the first.
  const int right = std::max(widest_, w) - scroll + 3;
  painter.drawLine(3 - scroll, r - 1, right, r - 1);
  // The width of 'T' counts as one cell and is at least 1, so the loop always advances.
  const int cell = std::max(1, style_.Metrics().horizontalAdvance(QLatin1Char('T')));
  QFont small = style_.Font();
  painter.setFont(small);
  const QFontMetrics& metrics = style_.Metrics();
  for (int n = 0, x = 3 - scroll; x <= right; ++n, x += cell) {
    // Off-view ticks still count n, so numbers follow the line, not the view.
    if (x < -cell) continue;
    // Ticks end at y 13: a tens tick runs from 0 to 13, and a plain tick from 9 to 13.
    const int length = n % 10 == 0 ? 14 : n % 5 == 0 ? 9 : 5;
    painter.setPen(style_.Shadow);
    painter.drawLine(x, 13 - length + 1, x, 13);
    if (n % 10 == 0 && n > 0) {
      painter.setPen(style_.DarkShadow);
      const QString number = QString::number(n);
      // The number ends one pixel left of its tick.
      painter.drawText(QPoint(x - 1 - metrics.horizontalAdvance(number), metrics.ascent()), number);
    }
  }
}

}  // namespace xr
