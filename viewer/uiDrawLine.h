// DrawCompareLine: one side of one comparison row as the lists and the Line
// Details pane show it: the background by row kind and state, the line-number
// gutter, the gap line and markers, and the text segments in the colours of
// their classes.
//
// Text goes through the segmented line's own accessor (SegmentText), so
// whatever carries tab stops and fill in the line stays the line's business;
// here control and bidi-format characters are swapped for visible pictures,
// and every piece is drawn strictly left to right. Long segments are measured
// and drawn in pieces of at most 200 units, cut between characters, and
// drawing stops at the right edge, so a megabyte line costs one screen width.
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "compare/textLineComp.h"
#include "text/textSegments.h"

class QPainter;

namespace xr {

struct TXRFileViewerSection;

// The list preferences resolved to Qt values, with one font per text style.
class TLineStyle {
 public:
  // Styles are Text0 to Text4 (0 matching, 1 unimportant, 2 important,
  // 3 reports only, 4 edited).
  struct TTextStyle {
    QColor Color;
    QColor Background;
    QFont Font;
    std::optional<QFontMetrics> Metrics;
  };

  TLineStyle();
  // From the "\FileViewer" preferences, with font as the lists' font. While
  // the list colours are the ones the program ships with (the user chose no
  // scheme of their own), they follow the application's palette instead:
  // matching rows in its text and base colours, and on a dark palette every
  // other colour turned into a dark tint of its hue with readable text.
  void Load(const TXRFileViewerSection& prefs, const QFont& font);

  const TTextStyle& Text(int style) const { return text_[static_cast<std::size_t>(style)]; }
  const QFont& Font() const { return text_[0].Font; }
  const QFontMetrics& Metrics() const { return *text_[0].Metrics; }

  QColor NotDifferentFG, SelectedBG, MissingColor, StripeColor;
  QColor ButtonFace, ButtonText, Highlight, HighlightText, Shadow, DarkShadow;
  // The line over a row after left-out rows, and the anchored row's
  // background.
  QColor GapColor = Qt::black, AnchorBG = Qt::yellow;
  bool Crosshatch = true;
  bool UseStripes = false;
  char16_t VisEnd[5] = {0, u'\u00A4', u'\u00B6', u'\u00AB', u'\u00A4'};  // by line-end kind 1 to 4
  TWhitespaceGlyphs Glyphs;
  // What a control character shows as: 0 for its picture (U+2400 on), else
  // this glyph, when the font has no pictures.
  char16_t ControlGlyph = 0;

 private:
  std::array<TTextStyle, 5> text_;
};

struct TDrawLineArgs {
  QRect Rect;
  const TSegmentedLine* Line = nullptr;  // null draws no text
  int EndOfLine = 0;
  bool Outline = false;
  bool GapLine = false;
  bool Stripe = false;
  bool Bookmark = false;
  bool Anchor = false;
  bool Plain = false;
  bool Missing = false;
  bool Selected = false;
  bool TextExtentOnly = false;
  // Shown as "*" when negative; nothing when 0.
  int Number = 0;
  int GutterWidth = 0;
  int HOffset = 0;
  int TextLeft = 2;
  TRowKind RowKind = TRowKind::Identical;
};

// Draws the row; returns the pixel width of its text (all segments, without
// the end-of-line mark).
int DrawCompareLine(QPainter& painter, const TLineStyle& style, const TDrawLineArgs& args);

// Over-paints the characters [start, start + length) of the line (columns of
// the segments' display text) in the highlight colours, as a found match.
void DrawFindMatch(QPainter& painter, const TLineStyle& style, const TDrawLineArgs& args, int start, int length);

// The pixel width of all segments as DrawCompareLine measures them.
int LineTextWidth(const TLineStyle& style, const TSegmentedLine& line, TRowKind rowKind, bool plain);

// Segment i's display text: SegmentText with the style's glyphs, control and
// bidi-format characters replaced by visible pictures (or controlGlyph), one
// unit for one.
std::u16string DisplaySegmentText(const TSegmentedLine& line, int i, const TWhitespaceGlyphs& glyphs,
                                  char16_t controlGlyph = 0);
// Every segment's display text, with the boundaries between segments moved
// back to the start of a character: a segment that would begin with the low
// half of a surrogate pair or a combining mark (the comparison found only
// that unit different) takes the character it belongs to from the segment
// before, so no character is drawn in halves. The units add up to the same.
std::vector<std::u16string> DisplayTexts(const TSegmentedLine& line, const TWhitespaceGlyphs& glyphs,
                                         char16_t controlGlyph = 0);

// Where a piece starting at start ends: at most max units on, never inside a
// surrogate pair or before a combining mark (unless that leaves nothing).
int PieceEnd(std::u16string_view text, int start, int max = 200);

// True when the colours of the lists in prefs are all those of a fresh
// installation.
bool HasShippedListColours(const TXRFileViewerSection& prefs);

// The style (0 to 4) a segment class is drawn in; -1 for an unknown class.
int StyleOfClass(int segmentClass);

}  // namespace xr
