// TTextCanvas over a QPainter: the comparison lists and printed reports draw
// and measure line text through it.
#pragma once

#include "text/textCanvas.h"

class QPainter;

namespace xr {

// Draws with the painter's font and pen; the painter's brush is the text
// background, and a brush of Qt::NoBrush is the clear brush. Text is laid out
// left to right whatever the application's layout direction, and y is the
// top of the text cell (the painter's font ascent above the base line), as
// the painters count rows. The painter must outlive the canvas.
class TQtTextCanvas : public TTextCanvas {
 public:
  explicit TQtTextCanvas(QPainter& painter);

  int TextWidth(std::u16string_view text) override;
  void DrawText(const TTextRect& clip, int x, int y, std::u16string_view text, bool opaque) override;
  bool BrushClear() const override;

 private:
  QPainter& painter_;
};

}  // namespace xr
