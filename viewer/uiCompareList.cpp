/*
 * Implements TXListBox, a scroll area that draws only the rows in view by handing them to the
 * owner's PaintRows callback. The row count is published in steps: BeginFill lets RowCount follow
 * the growing shared entries, and EndFill fixes count_ and extends the scroll bar. top_ and the
 * vertical bar's value mirror each other, and settingScroll_ stops the two from feeding back into
 * each other. Mouse and key handling move the current row, extend the selection from anchor_ and
 * scroll the row into view. Keys that belong to the owner are passed on as KeyCommand, and changes
 * are reported through the Top/Current/Selection signals.
 */
#include "viewer/uiCompareList.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>

namespace xr {

// fontPixels may come in negative, so its magnitude is used. After the evening step the height is
// always even, so only a remainder of 2 can match, and that moves the height down by 2. Example:
// h=12 gives 12+3+2=17, then 18, then 16. h=16 gives 22, whose remainder of 6 keeps it at 22.
int ListRowHeight(int fontPixels) {
  const int h = std::abs(fontPixels);
  int height = h + h / 4 + 2;
  height += height % 2;
  const int rest = height % 8;
  if (rest == 1 || rest == 2 || rest == 7) height = (height + 1) / 8 * 8;
  return height;
}

// The vertical bar stays shown even with few rows, and a single step of 1 makes one bar unit one
// row, because the bar's value is top_. The viewport is marked opaque because paintEvent covers
// every pixel itself: rows through PaintRows and the rest with Background.
TXListBox::TXListBox(int tag, const TRowEntries& entries, QWidget* parent)
    : QAbstractScrollArea(parent), tag_(tag), entries_(entries) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(QFrame::NoFrame);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(1);
  UpdateScrollBar();
}

// While filling, rows are counted as soon as they are appended, so the rows being added can
// already be painted and hit-tested. Outside a fill, the count is only what EndFill or the row
// edits last published.
int TXListBox::RowCount() const { return filling_ ? static_cast<int>(entries_.size()) : count_; }

void TXListBox::BeginFill() { filling_ = true; }

void TXListBox::EndFill() {
  filling_ = false;
  const int old = count_;
  count_ = static_cast<int>(entries_.size());
  // An unchanged count skips even the scroll bar update. When the list grows, only the new rows
  // are repainted; a smaller count only resizes the bar.
  if (count_ == old) return;
  UpdateScrollBar();
  if (old < count_) RepaintRange(old, count_ - 1);
}

// The count is taken from entries, so the owner must have emptied them first. TopRowChanged fires
// only if the list was scrolled; CurrentRowChanged fires every time.
void TXListBox::Reset() {
  count_ = static_cast<int>(entries_.size());
  filling_ = false;
  selection_.Clear();
  current_ = -1;
  anchor_ = -1;
  const bool moved = top_ != 0;
  top_ = 0;
  UpdateScrollBar();
  RepaintAll();
  if (moved) emit TopRowChanged();
  emit CurrentRowChanged();
}

void TXListBox::RowInserted(int i) {
  ++count_;
  selection_.RowInserted(i);
  // Indexes at or after i move down, so they keep pointing at the same entry. Example: current 5
  // with an insert at 5 becomes 6.
  if (current_ >= i) ++current_;
  if (anchor_ >= i) ++anchor_;
  UpdateScrollBar();
  RepaintAll();
}

void TXListBox::RowDeleted(int i) {
  count_ = std::max(0, count_ - 1);
  selection_.RowDeleted(i);
  // A row after i moves up by one. The deleted row itself keeps its index unless that index now
  // falls past the end. Example: count 10 to 9 with row 9 deleted: 9 >= 9, so current becomes 8.
  if (current_ > i || current_ >= count_) --current_;
  if (anchor_ > i || anchor_ >= count_) --anchor_;
  UpdateScrollBar();
  // Clamps the top row again against the smaller count, so the view cannot end up scrolled past
  // the last row.
  SetTopRow(top_);
  RepaintAll();
}

// Counts whole rows only, and never returns less than 1, even for a collapsed viewport or a zero
// height.
int TXListBox::VisibleRows() const { return std::max(1, viewport()->height() / std::max(1, rowHeight_)); }

void TXListBox::SetRowHeight(int height) {
  // Zero or negative heights are refused, which keeps the divisions by rowHeight_ in RowAt and
  // paintEvent well defined.
  if (height <= 0 || height == rowHeight_) return;
  rowHeight_ = height;
  UpdateScrollBar();
  SetTopRow(top_);
  RepaintAll();
}

int TXListBox::RowAt(int y) const {
  if (y < 0) return -1;
  // A y below the last row yields -1 rather than a row past the count.
  const int row = top_ + y / rowHeight_;
  return row < RowCount() ? row : -1;
}

QRect TXListBox::RowRect(int row) const { return QRect(0, (row - top_) * rowHeight_, viewport()->width(), rowHeight_); }

void TXListBox::SetTopRow(int row) {
  // The highest top row is count minus visible rows. Example: 100 rows with 20 visible allows tops
  // 0 to 80. When everything fits, the top is 0.
  row = std::clamp(row, 0, std::max(0, RowCount() - VisibleRows()));
  if (row == top_) return;
  top_ = row;
  // When the change came from the bar through scrollContentsBy, the bar already holds the value,
  // so it is not set again.
  if (!settingScroll_) {
    settingScroll_ = true;
    verticalScrollBar()->setValue(top_);
    settingScroll_ = false;
  }
  if (updating_ == 0) viewport()->update();
  emit TopRowChanged();
}

void TXListBox::SetCurrentRow(int row) {
  // Accepts -1 for no row. The old row and the new row are both repainted, and RepaintRow ignores
  // -1.
  row = std::clamp(row, -1, RowCount() - 1);
  if (row == current_) return;
  const int old = current_;
  current_ = row;
  RepaintRow(old);
  RepaintRow(current_);
  emit CurrentRowChanged();
}

void TXListBox::ClearSelection() {
  if (selection_.Empty()) return;
  // The ranges are copied before clearing, so the rows they covered can still be repainted
  // afterwards.
  const auto ranges = selection_.Ranges();
  selection_.Clear();
  for (const TSelectionRange& r : ranges) RepaintRange(r.First, r.Last);
  emit SelectionChanged();
}

void TXListBox::SetRowSelected(int i, bool on) {
  // Out-of-range rows and rows already in the requested state are ignored, so no signal is sent
  // for them.
  if (i < 0 || i >= RowCount() || selection_.Contains(i) == on) return;
  selection_.SetRow(i, on);
  RepaintRow(i);
  emit SelectionChanged();
}

void TXListBox::CopySelection(const TXListBox& other) {
  selection_.Assign(other.selection_);
  RepaintAll();
  emit SelectionChanged();
}

void TXListBox::SelectRange(int first, int last) {
  first = std::max(first, 0);
  // Both ends are clamped to existing rows; a range that ends up empty changes nothing.
  last = std::min(last, RowCount() - 1);
  if (last < first) return;
  selection_.AddRange(first, last);
  RepaintRange(first, last);
  emit SelectionChanged();
}

void TXListBox::SelectAll() {
  if (RowCount() == 0) return;
  selection_.AddRange(0, RowCount() - 1);
  RepaintAll();
  emit SelectionChanged();
}

void TXListBox::SelectAtPoint(const QPoint& point) {
  const int row = RowAt(point.y());
  // A row that is already selected keeps the whole selection, so a right click inside a multi-row
  // selection leaves it intact.
  if (row < 0 || selection_.Contains(row)) return;
  ClearSelection();
  SetCurrentRow(row);
  anchor_ = row;
  SetRowSelected(row, true);
}

void TXListBox::SetHorzOffset(int offset) {
  if (offset == horzOffset_) return;
  horzOffset_ = offset;
  if (updating_ == 0) viewport()->update();
}

void TXListBox::EndUpdate() {
  // Nested calls are counted, and only the outermost EndUpdate resynchronises the bar and
  // repaints. An extra EndUpdate at zero is ignored.
  if (updating_ > 0 && --updating_ == 0) {
    UpdateScrollBar();
    viewport()->update();
  }
}

void TXListBox::RepaintRow(int row) {
  if (row >= 0) RepaintRange(row, row);
}

void TXListBox::RepaintRange(int first, int last) {
  // While updates are held, single-row repaints are dropped, because the last EndUpdate repaints
  // the whole viewport.
  if (updating_ > 0) return;
  // One past the last whole visible row, so a partly shown row at the bottom is repainted too.
  const int visibleLast = top_ + VisibleRows();
  first = std::max(first, top_);
  last = std::min(last, visibleLast);
  if (last < first) return;
  viewport()->update(QRect(0, (first - top_) * rowHeight_, viewport()->width(), (last - first + 1) * rowHeight_));
}

void TXListBox::UpdateScrollBar() {
  QScrollBar* bar = verticalScrollBar();
  const int visible = VisibleRows();
  settingScroll_ = true;
  bar->setPageStep(visible);
  // The bar's maximum matches SetTopRow's clamp, so every bar position is a valid top row.
  bar->setRange(0, std::max(0, RowCount() - visible));
  bar->setValue(top_);
  settingScroll_ = false;
}

void TXListBox::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect area = event->rect();
  const int count = RowCount();
  // Only rows that meet the dirty rectangle are painted. Example: height 16, top 10, area y 0..99
  // gives rows 10 to 16. With just 13 rows, rows 10 to 12 are painted and y 48..99 is filled with
  // Background.
  const int first = top_ + std::max(0, area.top()) / rowHeight_;
  const int last = std::min(count - 1, top_ + area.bottom() / rowHeight_);
  if (first <= last && PaintRows) PaintRows(*this, painter, first, last);
  const int below = std::max(0, last - top_ + 1) * rowHeight_;
  if (below <= area.bottom())
    painter.fillRect(QRect(area.left(), below, area.width(), area.bottom() - below + 1), Background);
}

void TXListBox::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBar();
  SetTopRow(top_);
}

// The scroll deltas are ignored; the bar's value is read as the new top row. Changes made by this
// class itself are skipped through settingScroll_.
void TXListBox::scrollContentsBy(int, int) {
  if (settingScroll_) return;
  settingScroll_ = true;
  SetTopRow(verticalScrollBar()->value());
  settingScroll_ = false;
}

void TXListBox::MoveTo(int row, Qt::KeyboardModifiers modifiers) {
  const int count = RowCount();
  if (count == 0) return;
  row = std::clamp(row, 0, count - 1);
  // Shift selects from the anchor to the target. Ctrl with Shift adds that range to the selection.
  // Ctrl alone moves only the current row and leaves the selection as it is. No modifier selects
  // just the target row and makes it the anchor.
  const bool shift = (modifiers & Qt::ShiftModifier) != 0;
  const bool ctrl = (modifiers & Qt::ControlModifier) != 0;
  if (shift) {
    if (anchor_ < 0) anchor_ = current_ >= 0 ? current_ : row;
    if (!ctrl) ClearSelection();
    SelectRange(std::min(anchor_, row), std::max(anchor_, row));
  } else if (!ctrl) {
    ClearSelection();
    SetRowSelected(row, true);
    anchor_ = row;
  }
  SetCurrentRow(row);
  // Scrolls just enough to bring the row into view, at the top edge or the bottom edge.
  if (row < top_)
    SetTopRow(row);
  else if (row >= top_ + VisibleRows())
    SetTopRow(row - VisibleRows() + 1);
  emit UserMoved();
}

void TXListBox::keyPressEvent(QKeyEvent* event) {
  // Only Shift, Ctrl and Alt count, so keypad or meta modifiers do not change which branch a key
  // takes.
  const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const bool ctrl = (mods & Qt::ControlModifier) != 0;
  const bool shift = (mods & Qt::ShiftModifier) != 0;
  const bool alt = (mods & Qt::AltModifier) != 0;
  const auto command = [&](TListKey key) {
    event->accept();
    emit KeyCommand(key);
  };
  const int page = VisibleRows();
  // With no current row, moves start from the top row. Down therefore lands on the top row itself,
  // and Up lands on the row above it.
  const int current = current_ >= 0 ? current_ : top_;
  switch (event->key()) {
    case Qt::Key_Menu:
      event->accept();
      if (current_ >= 0)
        emit ContextMenuKey(viewport()->mapToGlobal(QPoint(10, rowHeight_ * (current_ - top_ + 1) - 2)));
      return;
    case Qt::Key_Left:
      if (alt) return command(TListKey::PaneNarrower);
      if (ctrl) return command(TListKey::HorzLargeLeft);
      if (shift) return command(TListKey::HorzSmallLeft);
      return command(TListKey::FocusLeft);
    case Qt::Key_Right:
      if (alt) return command(TListKey::PaneWider);
      if (ctrl) return command(TListKey::HorzLargeRight);
      if (shift) return command(TListKey::HorzSmallRight);
      return command(TListKey::FocusRight);
    case Qt::Key_Home:
      // Home and End without Ctrl scroll horizontally. With Ctrl they jump to the first or last
      // row, and Ctrl is removed so that MoveTo selects as a plain or Shift move would.
      if (!ctrl) return command(TListKey::HorzHome);
      MoveTo(0, mods & ~Qt::ControlModifier);
      break;
    case Qt::Key_End:
      if (!ctrl) return command(TListKey::HorzEnd);
      MoveTo(RowCount() - 1, mods & ~Qt::ControlModifier);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter: return command(TListKey::EditLine);
    case Qt::Key_Space:
      if (mods == Qt::NoModifier) return command(TListKey::Align);
      break;
    case Qt::Key_Delete: return command(TListKey::Delete);
    case Qt::Key_Insert: return command(TListKey::Insert);
    case Qt::Key_Up: MoveTo(current - 1, mods); break;
    case Qt::Key_Down: MoveTo(current_ < 0 ? top_ : current + 1, mods); break;
    case Qt::Key_PageUp:
      if (ctrl) return command(TListKey::PageUpTop);
      MoveTo(current - page, mods);
      break;
    case Qt::Key_PageDown:
      if (ctrl) return command(TListKey::PageDownTop);
      MoveTo(current + page, mods);
      break;
    case Qt::Key_A:
      // Only Ctrl+A exactly selects all rows; any other modifier mix goes to the base class.
      if (mods == Qt::ControlModifier) {
        SelectAll();
        break;
      }
      return QAbstractScrollArea::keyPressEvent(event);
    default: return QAbstractScrollArea::keyPressEvent(event);
  }
  event->accept();
}

bool TXListBox::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride: {
      // The keys the list answers win over window shortcuts bound to them.
      auto* key = static_cast<QKeyEvent*>(event);
      switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Delete:
        case Qt::Key_Insert:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        // Accepting the override makes Qt deliver these keys to keyPressEvent instead of firing a
        // window shortcut bound to the same key.
        case Qt::Key_Menu: event->accept(); return true;
        case Qt::Key_Space:
          if (key->modifiers() == Qt::NoModifier) {
            event->accept();
            return true;
          }
          break;
        default: break;
      }
      break;
    }
    case QEvent::ContextMenu:
      // The right button and the menu key are answered on press.
      event->accept();
      // Context menus are raised from mousePressEvent and the menu key instead, so Qt's later
      // context-menu event is swallowed.
      return true;
    default: break;
  }
  return QAbstractScrollArea::event(event);
}

void TXListBox::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (event->button() == Qt::RightButton) {
    // On an empty list a right click does nothing, not even take focus.
    if (RowCount() == 0) return;
    setFocus(Qt::MouseFocusReason);
    SelectAtPoint(pos);
    emit RightPressed(event->globalPosition().toPoint());
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  setFocus(Qt::MouseFocusReason);
  int row = RowAt(pos.y());
  if (row < 0) {
    if (RowCount() == 0) return;
    // A click below the last row acts on the last row.
    row = RowCount() - 1;
  }
  const Qt::KeyboardModifiers mods = event->modifiers();
  // Ctrl without Shift toggles the clicked row and makes it the anchor. Every other combination
  // goes through MoveTo, like a key move.
  if ((mods & Qt::ControlModifier) != 0 && (mods & Qt::ShiftModifier) == 0) {
    SetRowSelected(row, !selection_.Contains(row));
    anchor_ = row;
    SetCurrentRow(row);
  } else {
    MoveTo(row, mods);
  }
  dragging_ = true;
  emit LeftPressed(row);
  emit UserMoved();
}

void TXListBox::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || (event->buttons() & Qt::LeftButton) == 0 || RowCount() == 0) return;
  const int y = event->position().toPoint().y();
  int row;
  if (y < 0)
    row = top_ - 1;
  else if (y >= VisibleRows() * rowHeight_)
    row = top_ + VisibleRows();
  else
    row = top_ + y / rowHeight_;
  row = std::clamp(row, 0, RowCount() - 1);
  if (row == current_) return;
  if (anchor_ < 0) anchor_ = row;
  const bool keep = (event->modifiers() & Qt::ControlModifier) != 0;
  // Without Ctrl the selection is replaced by the anchor-to-row range. With Ctrl the range is
  // added. The edits go straight to selection_, so the whole list is repainted.
  if (!keep) selection_.Clear();
  selection_.AddRange(std::min(anchor_, row), std::max(anchor_, row));
  SetCurrentRow(row);
  if (row < top_)
    SetTopRow(row);
  else if (row >= top_ + VisibleRows())
    SetTopRow(row - VisibleRows() + 1);
  RepaintAll();
  emit SelectionChanged();
  emit UserMoved();
}

void TXListBox::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
}

void TXListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  const int row = RowAt(event->position().toPoint().y());
  if (event->button() != Qt::LeftButton || row < 0) return;
  // The double click stands for the second press too: a double click that
  // arrives without its first press on this row moves there as a press does.
  if (row != current_) mousePressEvent(event);
  dragging_ = false;
  emit DoubleClicked((event->modifiers() & Qt::ControlModifier) != 0);
}

void TXListBox::wheelEvent(QWheelEvent* event) {
  wheelRest_ += event->angleDelta().y();
  const int notches = wheelRest_ / 120;
  // Deltas build up until a full notch of 120 units. Example: three touchpad events of 40 make one
  // notch and scroll up 3 lines. The remainder keeps its sign, so scrolling down works the same
  // way.
  wheelRest_ -= notches * 120;
  // The system's lines per notch; 3 where it says none.
  const int lines = QApplication::wheelScrollLines() > 0 ? QApplication::wheelScrollLines() : 3;
  if (notches != 0) SetTopRow(top_ - notches * lines);
  event->accept();
}

void TXListBox::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // FocusEntered goes out before the repaint; in the compare view it can make this side the active
  // one, and the painting depends on that.
  emit FocusEntered();
  RepaintAll();
}

void TXListBox::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  RepaintAll();
}

}  // namespace xr
