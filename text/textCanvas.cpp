/*
 * Adds the right-to-left shift and the opaque-unless-clear choice; measuring and drawing
 * themselves are left to the canvas.
 */
#include "text/textCanvas.h"

namespace xr {

void WideTextRect(TTextCanvas& canvas, const TTextRect& rect, int x, int y, std::u16string_view text) {
  if (canvas.RightToLeft()) x += canvas.TextWidth(text) + 1;
  canvas.DrawText(rect, x, y, text, !canvas.BrushClear());
}

int WideTextWidth(TTextCanvas& canvas, std::u16string_view text) { return canvas.TextWidth(text); }

}  // namespace xr
