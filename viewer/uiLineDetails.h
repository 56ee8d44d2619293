// The Line Details pane: the current row's two sides one above the other,
// the whole line scrollable on its own, with an optional column ruler.
#pragma once

#include <QAbstractScrollArea>

#include "compare/textLineComp.h"
#include "text/textSegments.h"

namespace xr {

class TLineStyle;

class TLineDetails : public QAbstractScrollArea {
  Q_OBJECT

 public:
  TLineDetails(const TLineStyle& style, QWidget* parent);

  struct TSide {
    TSegmentedLine Line;
    int EndOfLine = 0;
    bool Missing = true;
  };
  // The current row's sides (index 0 left) and kind; measures them and
  // returns the pane's horizontal range (the widest line it now knows of).
  int SetRow(const TSide& left, const TSide& right, TRowKind rowKind, bool plain);
  // No current row: both lines empty.
  void ClearRow();
  bool HasRow() const { return hasRow_; }
  const TSide& Side(int side) const { return sides_[side == 2 ? 1 : 0]; }

  void SetRuler(bool on);
  bool Ruler() const { return ruler_; }
  void SetRowHeight(int height);
  void SetShowWhitespace(bool on);
  // The widest known line of the lists, for the ruler's length and the
  // height rule (a scroll bar shows when the widest line passes the width).
  void SetWidest(int pixels);
  int HorzRange() const { return range_; }
  // The height the pane wants.
  int WantedHeight() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void UpdateGeometry();

  const TLineStyle& style_;
  TSide sides_[2];
  TRowKind rowKind_ = TRowKind::Identical;
  bool plain_ = false;
  bool hasRow_ = false;
  bool ruler_ = false;
  int rowHeight_ = 16;
  int range_ = 0;
  int widest_ = 0;
};

}  // namespace xr
