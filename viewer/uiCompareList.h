// TXListBox: one side's comparison list. A custom-painted virtual list: it
// keeps no widget and no text per row, only the row entries (shared by both
// sides' lists), its selection as ranges, the current and top rows, and the
// horizontal pixel offset. Painting hands the visible rows to the owner in
// one call (PaintRows), which asks the model for them as one batch.
#pragma once

#include <QAbstractScrollArea>
#include <cstdint>
#include <functional>
#include <vector>

#include "viewer/uiRowEntries.h"
#include "viewer/uiSelectionList.h"

namespace xr {

// The row height for a font of h pixels: h + h div 4 + 2, made even, then
// moved to a multiple of 8 when just off one (so rows line up with the
// thumbnail's and the toolbar's eights).
int ListRowHeight(int fontPixels);

// Keys the owner answers (the list consumes them).
enum class TListKey {
  FocusLeft,
  FocusRight,
  HorzHome,
  HorzEnd,
  HorzSmallLeft,
  HorzSmallRight,
  HorzLargeLeft,
  HorzLargeRight,
  EditLine,
  Align,
  Delete,
  Insert,
  PaneNarrower,
  PaneWider,
  PageDownTop,
  PageUpTop,
};

class TXListBox : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // entries are the owner's, shared with the other side's list.
  TXListBox(int tag, const TRowEntries& entries, QWidget* parent);

  int Tag() const { return tag_; }

  // --- rows
  // The published row count: while filling, every entry (rows added are
  // counted), else the count EndFill published.
  int RowCount() const;
  int ModelRow(int i) const { return static_cast<int>(Entry(i) & kEntryModelRow); }
  bool IsSectionStart(int i) const { return (Entry(i) & kEntrySectionStart) != 0; }
  bool HasGapAbove(int i) const { return (Entry(i) & kEntryGapAbove) != 0; }
  void BeginFill();
  void EndFill();
  // The entries were emptied: no rows, no selection, no current row.
  void Reset();
  // The owner inserted or removed entry i.
  void RowInserted(int i);
  void RowDeleted(int i);

  // --- place
  int TopRow() const { return top_; }
  void SetTopRow(int row);
  int CurrentRow() const { return current_; }
  // -1 for none; the row is not selected by this.
  void SetCurrentRow(int row);
  // Whole rows the viewport shows (at least 1).
  int VisibleRows() const;
  int RowHeight() const { return rowHeight_; }
  void SetRowHeight(int height);
  int RowAt(int y) const;  // -1 when no row is there
  QRect RowRect(int row) const;
  void ResetAnchor() { anchor_ = current_; }

  // --- selection
  void ClearSelection();
  void SetRowSelected(int i, bool on);
  bool IsRowSelected(int i) const { return selection_.Contains(i); }
  std::int64_t SelectedRowCount() const { return selection_.SelectedTotal(); }
  void CopySelection(const TXListBox& other);
  void SelectRange(int first, int last);
  void SelectAll();
  const TSelectionList& Selection() const { return selection_; }
  void SelectAtPoint(const QPoint& point);

  int HorzOffset() const { return horzOffset_; }
  void SetHorzOffset(int offset);

  // Repaints are held until the last EndUpdate.
  void BeginUpdate() { ++updating_; }
  void EndUpdate();
  void RepaintRow(int row);
  void RepaintAll() { viewport()->update(); }

  // Paints list rows first to last (both visible, first <= last) with the
  // painter of the viewport.
  std::function<void(TXListBox& list, QPainter& painter, int first, int last)> PaintRows;
  QColor Background = Qt::white;

 signals:
  void TopRowChanged();
  void CurrentRowChanged();
  void SelectionChanged();
  // A click or key the user made that moved the current row.
  void UserMoved();
  void LeftPressed(int row);
  void RightPressed(QPoint globalPos);
  void DoubleClicked(bool ctrl);
  void FocusEntered();
  void KeyCommand(xr::TListKey key);
  void ContextMenuKey(QPoint globalPos);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool event(QEvent* event) override;

 private:
  TRowEntry Entry(int i) const { return entries_[static_cast<std::size_t>(i)]; }
  void UpdateScrollBar();
  void MoveTo(int row, Qt::KeyboardModifiers modifiers);
  void RepaintRange(int first, int last);

  int tag_;
  const TRowEntries& entries_;
  int count_ = 0;
  bool filling_ = false;
  TSelectionList selection_;
  int top_ = 0;
  int current_ = -1;
  int anchor_ = -1;
  int horzOffset_ = 0;
  int rowHeight_ = 16;
  int updating_ = 0;
  bool dragging_ = false;
  bool settingScroll_ = false;
  int wheelRest_ = 0;  // partial notches of a touchpad
};

}  // namespace xr
