// Drawing and measuring UTF-16 text for the painters of the comparison lists
// and of printed reports. The core knows no drawing library: the viewer and
// the print renderer implement TTextCanvas over their painter, and these
// helpers add the rules that both share.
#pragma once

#include <string_view>

namespace xr {

struct TTextRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
};

class TTextCanvas {
 public:
  virtual ~TTextCanvas() = default;

  // Width of text in the canvas's current font, in device units.
  virtual int TextWidth(std::u16string_view text) = 0;
  // Draws text with its start at (x, y), clipped to clip; opaque fills clip
  // with the brush colour first.
  virtual void DrawText(const TTextRect& clip, int x, int y, std::u16string_view text, bool opaque) = 0;
  // The brush is clear (text is drawn over what is there).
  virtual bool BrushClear() const = 0;
  // The canvas lays text out from right to left.
  virtual bool RightToLeft() const { return false; }
};

// Draws text clipped to rect: opaque unless the brush is clear. A
// right-to-left canvas places text by its right end, so there the start moves
// right by the text's width + 1.
void WideTextRect(TTextCanvas& canvas, const TTextRect& rect, int x, int y, std::u16string_view text);
// The width of text on the canvas.
int WideTextWidth(TTextCanvas& canvas, std::u16string_view text);

}  // namespace xr
