// TLongScroll, a strip with a vertical scroll bar whose content may be taller
// than a scroll bar's 16-bit range (a divisor scales it down), and TThumbnail,
// the overview strip of a comparison on it: every model row one pixel line,
// coloured by what each side's line is, with the lists' visible part framed
// and a click or drag jumping there.
#pragma once

#include <QWidget>
#include <functional>

class QScrollBar;

namespace xr {

class TFileComparison;
class TXListBox;

class TLongScroll : public QWidget {
  Q_OBJECT

 public:
  explicit TLongScroll(QWidget* parent);

  int Range() const { return range_; }
  // A negative range is stored as the largest integer.
  void SetRange(int range);
  int Position() const { return position_; }
  void SetPosition(int position);
  void ScrollBy(int delta);
  // The strip's height: the client height the content scrolls in.
  int StripHeight() const { return height(); }

  int Divisor() const { return divisor_; }
  int ScaledRange() const { return scaledRange_; }
  QScrollBar* ScrollBar() const { return bar_; }
  // What a thumb dragged to position p of the scroll bar does.
  void ThumbTrack(int p);

  QColor Color;

 signals:
  void VScrolled();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // Paints the strip's content over the filled background.
  virtual void PaintStrip(QPainter& painter, const QRect& clip);
  int StripWidth() const;

 private:
  void UpdateScrollBar();
  void OnAction(int action);

  QScrollBar* bar_;
  int range_ = 1000;
  int position_ = 0;
  int divisor_ = 1;
  int scaledRange_ = 1000;
  bool updating_ = false;
};

class TThumbnail : public TLongScroll {
  Q_OBJECT

 public:
  static constexpr int kStripWidth = 30;

  TThumbnail(TFileComparison& model, const TXListBox& left, QWidget* parent);

  // The query's choice for unimportant differences (as the lists show them).
  std::function<bool()> IgnoreUnimportant;

  // Scrolls so that the lists' visible frame (or the current row) is in
  // view, then repaints.
  void RefreshThumbnail();
  // Model rows a to b changed.
  void InvalidateSpan(int a, int b);
  // The visible frame's top and bottom, relative to Position.
  void Frame(int& top, int& bottom) const;
  // The list row a press at strip y jumps to; -1 without rows.
  int TargetAt(int y) const;

 signals:
  void Jump(int listRow);

 protected:
  void PaintStrip(QPainter& painter, const QRect& clip) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TFileComparison& model_;
  const TXListBox& left_;
  bool dragging_ = false;
};

}  // namespace xr
