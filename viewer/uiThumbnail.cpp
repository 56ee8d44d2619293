/*
 * A scrolling strip whose content may be taller than a scroll bar's range, and a thumbnail of a
 * file comparison painted on it, one pixel line per model row. TLongScroll keeps the content
 * height (range_) and top position in pixels, and divides both by divisor_ for the QScrollBar;
 * updating_ marks its own changes to the bar so they are not read back as thumb drags. TThumbnail
 * asks the comparison model for row facts over the clip box and reads the left list's top, visible
 * and current rows to draw the framed visible part and the current-row pointer. A click or drag in
 * the strip maps the y back to a list row and emits Jump.
 */
#include "viewer/uiThumbnail.h"

#include <qdrawutil.h>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <climits>
#include <vector>

#include "compare/textFileComp.h"
#include "platform/qt/xrQtSystem.h"
#include "viewer/uiCompareList.h"
#include "viewer/uiRowFacts.h"

namespace xr {

// --- TLongScroll

TLongScroll::TLongScroll(QWidget* parent) : QWidget(parent), bar_(new QScrollBar(Qt::Vertical, this)) {
  // The strip's fill colour, used by paintEvent under the painted content.
  Color = palette().color(QPalette::Window);
  // Safe to declare opaque because paintEvent fills its whole clip before drawing.
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(42, 100);
  connect(bar_, &QScrollBar::actionTriggered, this, [this](int action) { OnAction(action); });
  // Only a drag with the thumb held goes to ThumbTrack; setValue calls made while updating_ is set
  // are not taken as user moves.
  connect(bar_, &QScrollBar::valueChanged, this, [this](int value) {
    if (!updating_ && bar_->isSliderDown()) ThumbTrack(value);
  });
  UpdateScrollBar();
}

int TLongScroll::StripWidth() const { return bar_->isVisible() ? width() - bar_->width() : width(); }

void TLongScroll::SetRange(int range) {
  // A negative range becomes INT_MAX, which UpdateScrollBar then scales down through the divisor.
  if (range < 0) range = INT_MAX;
  if (range == range_) return;
  const int old = range_;
  range_ = range;
  const int h = StripHeight();
  // Keeps position + height within the range, so a shrinking range pulls the top back; for example
  // range 500 with height 300 moves a top of 400 to 200.
  if (range_ < position_ + h) {
    position_ = std::max(0, range_ - h);
  }
  // Repaints only when the content fits in the strip before or after the change; otherwise the
  // visible pixels are unchanged and only the bar is updated.
  if (h >= old || h >= range_) update();
  UpdateScrollBar();
}

void TLongScroll::SetPosition(int position) {
  // Positions outside 0 to range - 1 are ignored rather than clamped.
  if (position == position_ || position < 0 || position > range_ - 1) return;
  const int h = StripHeight();
  // Clamps to the last top position; the second check is needed because the clamp may land on the
  // current position.
  if (position > range_ - h) position = std::max(0, range_ - h);
  if (position == position_) return;
  position_ = position;
  UpdateScrollBar();
  update();
}

void TLongScroll::ScrollBy(int delta) {
  const int h = StripHeight();
  // Summed in 64 bits so that a delta as large as the range (SliderToMaximum) cannot overflow;
  // with range 1000, height 300, top 650 and delta 100, 750 is clamped to 700.
  long long p = static_cast<long long>(position_) + delta;
  if (p < 0) p = delta > 0 ? range_ - 1 : 0;
  if (p > static_cast<long long>(range_) - h) p = std::max(0, range_ - h);
  SetPosition(static_cast<int>(p));
}

void TLongScroll::ThumbTrack(int p) {
  const int h = StripHeight();
  // A thumb at the scaled range goes to the last top exactly; otherwise p times the divisor,
  // capped at INT_MAX, may fall short of it through rounding.
  if (p == scaledRange_ && p != 0)
    SetPosition(range_ <= h ? 0 : range_ - h);
  else
    SetPosition(static_cast<int>(std::min<long long>(static_cast<long long>(p) * divisor_, INT_MAX)));
  emit VScrolled();
}

void TLongScroll::OnAction(int action) {
  const int h = StripHeight();
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: ScrollBy(-8); break;
    case QAbstractSlider::SliderSingleStepAdd: ScrollBy(8); break;
    // A page is the strip height less 2, so two pixel lines of the old view stay visible.
    case QAbstractSlider::SliderPageStepSub: ScrollBy(2 - h); break;
    case QAbstractSlider::SliderPageStepAdd: ScrollBy(h - 2); break;
    case QAbstractSlider::SliderToMinimum: SetPosition(0); break;
    case QAbstractSlider::SliderToMaximum: ScrollBy(range_); break;
    // ThumbTrack emits VScrolled itself, so this case returns before the code below.
    case QAbstractSlider::SliderMove: ThumbTrack(bar_->sliderPosition()); return;
    default: return;
  }
  // The slider shows where the content went, not Qt's own step.
  updating_ = true;
  // Set with updating_ raised so that the valueChanged handler does not treat the change as a
  // drag.
  bar_->setSliderPosition(position_ / divisor_);
  updating_ = false;
  emit VScrolled();
}

void TLongScroll::UpdateScrollBar() {
  const int h = StripHeight();
  divisor_ = 1;
  if (range_ < h)
    scaledRange_ = 1;
  else if (range_ > 32767) {
    // With range 100000, range >> 15 is 3, so the divisor is 6 and the scaled range 16666; with
    // height 600 the page is 100 and the bar's maximum 16566.
    divisor_ = (range_ >> 15) * 2;
    scaledRange_ = range_ / divisor_;
  } else {
    scaledRange_ = range_;
  }
  // At least 1 so that a very tall strip divided down still has a page step.
  const int page = std::max(1, h / divisor_);
  updating_ = true;
  // A scroll bar's maximum here is the last top position, not the content's
  // end: the content's end minus the page.
  bar_->setPageStep(page);
  bar_->setSingleStep(std::max(1, 8 / divisor_));
  bar_->setRange(0, std::max(0, scaledRange_ - page));
  bar_->setValue(position_ / divisor_);
  updating_ = false;
}

void TLongScroll::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int w = bar_->sizeHint().width();
  // The bar sits at the right edge with its hinted width; its page depends on the height, so the
  // scaling is recomputed.
  bar_->setGeometry(width() - w, 0, w, height());
  UpdateScrollBar();
}

void TLongScroll::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // The clip leaves out the bar's column, which the bar paints itself.
  const QRect clip = event->rect() & QRect(0, 0, StripWidth(), height());
  painter.fillRect(clip, Color);
  PaintStrip(painter, clip);
}

void TLongScroll::PaintStrip(QPainter&, const QRect&) {}

// --- TThumbnail

namespace {

// The colours of a side's thumbnail kind; invalid for none.
// A side's colour in the strip (0x00BBGGRR values); none for exact lines.
QColor KindColor(TRowKind kind, const QColor& shadow) {
  // Identical rows give an invalid colour, and PaintStrip draws nothing for them; Different and
  // Orphan share a colour.
  switch (kind) {
    case TRowKind::None: return shadow;
    case TRowKind::Identical: return {};
    case TRowKind::Unimportant: return QtColor(0xFF4040);
    case TRowKind::Different:
    case TRowKind::Orphan: return QtColor(0x4040FF);
    case TRowKind::Edited: return QtColor(0x63E7FA);
  }
  return {};
}

// A side's own kind: None where it has no line.
TRowKind SideKindOf(const TRowView& row, int side) {
  // Side 1 is the left list and side 2 the right, as PaintStrip uses them.
  const TRowSideView& s = SideOf(row, side);
  if (s.Missing) return TRowKind::None;
  if (s.Edited) return TRowKind::Edited;
  return row.Kind;
}

}  // namespace

TThumbnail::TThumbnail(TFileComparison& model, const TXListBox& left, QWidget* parent)
    : TLongScroll(parent), model_(model), left_(left) {
  // The inherited paintEvent fills the clip itself, so the system background is not needed.
  setAttribute(Qt::WA_NoSystemBackground);
  setMouseTracking(false);
}

void TThumbnail::Frame(int& top, int& bottom) const {
  const int count = left_.RowCount();
  // With no rows, the frame spans from 0 to the visible row count plus 2.
  if (count == 0) {
    top = 0;
    bottom = left_.VisibleRows() + 2;
    return;
  }
  // For TopRow 10 at model row 40, Position 30 and 20 visible rows ending at model row 70, top is
  // 10 and bottom 43.
  const int last = std::min(left_.TopRow() + left_.VisibleRows() - 1, count - 1);
  top = left_.ModelRow(std::min(left_.TopRow(), count - 1)) - Position();
  bottom = left_.ModelRow(last) - Position() + 3;
}

void TThumbnail::PaintStrip(QPainter& painter, const QRect& clip) {
  const QPalette& pal = palette();
  const int pos = Position();
  int top, bottom;
  Frame(top, bottom);
  // The lists' visible part, in the palette's text and base colours (black
  // on white on a light desktop).
  painter.setPen(pal.color(QPalette::Text));
  painter.setBrush(pal.color(QPalette::Base));
  painter.drawRect(QRect(5, top, 30 - 5 - 1, std::max(1, bottom - top)));
  painter.setBrush(Qt::NoBrush);
  // The strip's sunken edge.
  const int rows = Range() - 4;
  // The edge is cut to at most 16 pixels beyond the view, so a very long range does not give a
  // huge rectangle.
  const int edgeTop = std::max(-pos, -16);
  const int edgeBottom = std::min(rows + 2 - pos, height() + 16);
  qDrawShadePanel(&painter, QRect(8, edgeTop, 26 - 8, std::max(0, edgeBottom - edgeTop)), pal, true, 1);
  // One pixel line per model row in the clip box.
  const int first = std::max(0, pos + clip.top() - 1);
  const int last = std::min(rows - 1, pos + clip.bottom() - 1);
  if (last >= first) {
    TRowQuery query;
    query.First = first;
    query.Count = last - first + 1;
    query.Content = TRowContent::Facts;
    // An unset function counts as not ignoring.
    query.IgnoreUnimportant = IgnoreUnimportant && IgnoreUnimportant();
    std::vector<TRowView> views;
    const int got = model_.QueryRows(query, views);
    const QColor shadow = pal.color(QPalette::Dark);
    for (int k = 0; k < got; ++k) {
      // Model row r is drawn at strip y r - Position + 1; TargetAt reverses this offset.
      const int y = first + k - pos + 1;
      const TRowView& row = views[static_cast<std::size_t>(k)];
      const QColor l = KindColor(SideKindOf(row, 1), shadow);
      const QColor r = KindColor(SideKindOf(row, 2), shadow);
      if (l.isValid()) painter.fillRect(QRect(9, y, 8, 1), l);
      if (r.isValid()) painter.fillRect(QRect(17, y, 8, 1), r);
    }
  }
  // The current row's pointer.
  int current = left_.CurrentRow();
  // A current row one past the end points at the last row.
  if (current >= 0 && current == left_.RowCount()) --current;
  if (current >= 0) {
    const int y = left_.ModelRow(current) - pos - 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(pal.color(QPalette::WindowText));
    painter.drawPolygon(QPolygon({QPoint(0, y), QPoint(6, y + 4), QPoint(0, y + 8)}));
    painter.setBrush(Qt::NoBrush);
  }
}

// Scrolls the strip to follow the list's frame or current row, then repaints.
void TThumbnail::RefreshThumbnail() {
  const int h = StripHeight();
  int d, b;
  Frame(d, b);
  // The frame fills the strip, so the scroll follows the current row's pointer instead; a current
  // row outside the list only repaints.
  if (d <= 0 && b >= h - 1) {
    const int current = left_.CurrentRow();
    if (current < 0 || current >= left_.RowCount()) {
      update();
      return;
    }
    const int y = left_.ModelRow(current) - Position();
    // Scrolls only when the pointer nears the bottom, so that the lesser of the frame bottom and y
    // + 4 lands on the last line; with height 200, y 198 and b 250, the shift is 3.
    if (y + 1 < d || y >= 2) {
      if (!(b < y + 1 || y + 4 < h)) SetPosition(Position() + (b < y + 4 ? b - h + 1 : y - h + 5));
    } else if (y - 2 >= d) {
      SetPosition(Position() + y - 2);
    } else {
      SetPosition(Position() + d);
    }
  } else if (d >= 0) {
    // The frame top is in view; a bottom below the strip scrolls it onto the last line (height
    // 200, b 230 shifts by 31).
    if (b >= h) ScrollBy(b - h + 1);
  } else {
    SetPosition(Position() + d);
  }
  update();
}

// The repaint box covers model rows a to b in strip coordinates, with margins, across the edge's
// columns only.
void TThumbnail::InvalidateSpan(int a, int b) { update(QRect(8, a - Position() - 1, 26 - 8, b - a + 4)); }

int TThumbnail::TargetAt(int y) const {
  const int count = left_.RowCount();
  const int rows = model_.RowCount();
  if (count == 0 || rows == 0) return -1;
  // Reverses the paint offset and clamps to the model's rows.
  const int modelRow = std::clamp(y + Position() - 1, 0, rows - 1);
  // The binary search needs ModelRow to rise with the list row; a model row past the last list row
  // gives the last row, so model rows 0, 3, 7 and a target of 5 give list row 2.
  int lo = 0, hi = count;  // first list row whose model row >= modelRow
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (left_.ModelRow(mid) < modelRow)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < count ? lo : count - 1;
}

void TThumbnail::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int x = event->position().toPoint().x();
  // Presses on the scroll bar's column are left to the bar.
  if (x >= StripWidth()) return;
  const int target = TargetAt(event->position().toPoint().y());
  if (target >= 0) emit Jump(target);
  // Set even when no row was found, so a later drag can still jump.
  dragging_ = true;
}

void TThumbnail::mouseMoveEvent(QMouseEvent* event) {
  // Mouse tracking is off, and only an unfinished left press lets moves through.
  if (!dragging_) return;
  const int target = TargetAt(event->position().toPoint().y());
  if (target >= 0) emit Jump(target);
}

void TThumbnail::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
}

}  // namespace xr
