/*
 * Paints one side of a comparison row with QPainter and measures its text. TLineStyle::Load turns
 * the preferences into colours and one font with metrics per text style, and turns shipped colours
 * to the application palette; the drawing functions only read that style. Text goes from the
 * segmented line through DisplaySegmentText and DisplayTexts, which swap control characters for
 * pictures and move split characters between neighbouring segments. It then reaches WalkPieces,
 * which cuts each segment with PieceEnd and hands every piece with its pen to a visitor.
 * LineTextWidth and the text step of DrawCompareLine share that walk, so measured and drawn widths
 * agree.
 */
#include "viewer/uiDrawLine.h"

#include <QApplication>
#include <QBrush>
#include <QPainter>
#include <QPalette>
#include <QString>

#include "compare/textLineComp.h"
#include "platform/qt/xrQtSystem.h"
#include "settings/xrPreferences.h"
#include "viewer/uiRowFacts.h"

namespace xr {
namespace {

// Left-to-right override around every piece: a piece of Hebrew or Arabic
// then stays in the order of its units, so widths measured piece by piece
// add up and columns stay where the line's other side has them.
constexpr QChar kLro(0x202D);
// Ends the override that kLro opens, so each piece's direction stays within that piece.
constexpr QChar kPdf(0x202C);

// Copies units [start, end) of text between the two marks; the QChar view reads the char16_t data
// directly, so start and end must lie within text. The reserve covers the two marks.
QString Piece(std::u16string_view text, int start, int end) {
  QString s;
  s.reserve(end - start + 2);
  s.append(kLro);
  s.append(QStringView(reinterpret_cast<const QChar*>(text.data()) + start, end - start));
  s.append(kPdf);
  return s;
}

// These characters would change the display order of the text around them, so DisplaySegmentText
// replaces them before anything is drawn.
bool IsBidiFormat(char16_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The text colour and font of a segment class in a row of the given kind.
struct TPen {
  QColor Color;
  // Font and Metrics point into the TLineStyle's text styles, so a pen is valid only while that
  // style lives and is not loaded again.
  const QFont* Font = nullptr;
  const QFontMetrics* Metrics = nullptr;
};

// The background of a row that nothing else colours: by its kind.
QColor KindBackground(const TLineStyle& style, TRowKind kind, const QColor& base) {
  // Unimportant rows take style 1's background, Identical rows the base passed in, and every other
  // kind takes style 2's.
  switch (kind) {
    case TRowKind::Unimportant: return style.Text(1).Background;
    case TRowKind::Identical: return base;
    case TRowKind::None:
    case TRowKind::Different:
    case TRowKind::Orphan:
    case TRowKind::Edited: return style.Text(2).Background;
  }
  // Reached only for a value outside the listed kinds; it gets the same background as a different
  // row.
  return style.Text(2).Background;
}

// Starts from the text style's colour and font. Matching segments drawn in style 0 on a row that
// is not identical take NotDifferentFG instead of style 0's colour.
TPen PenOf(const TLineStyle& style, int styleIndex, int segmentClass, TRowKind rowKind) {
  const TLineStyle::TTextStyle& text = style.Text(styleIndex);
  // Dereferencing Metrics needs the optional to be filled; Load fills it for every style.
  TPen pen{text.Color, &text.Font, &*text.Metrics};
  const bool matching = segmentClass == scMatch || segmentClass == scMatchUnimportant;
  if (styleIndex == 0 && matching && rowKind != TRowKind::Identical) pen.Color = style.NotDifferentFG;
  return pen;
}

// Walks the segments' display text piece by piece with the pen of each
// segment; visit(pen, text, start, end, x, width) returns false to stop.
bool IsMark(char16_t c) {
  // All three mark categories; DisplayTexts uses this to tell that a segment begins inside a
  // character.
  const auto category = QChar::category(char32_t{c});
  return category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
         category == QChar::Mark_SpacingCombining;
}

// Calls visit(pen, text, start, end) for each piece of each segment in order; a false return ends
// the whole walk. A segment whose class has no style keeps the previous segment's style, starting
// from 0. In plain mode every piece is treated as a match in style 0 on an identical row, so it
// keeps style 0's own colour.
template <class TVisit>
void WalkPieces(const TLineStyle& style, const TSegmentedLine& line, TRowKind rowKind, bool plain, TVisit&& visit) {
  int styleIndex = 0;
  // All texts are built up front because DisplayTexts moves units between neighbouring segments,
  // so text i here can differ from DisplaySegmentText for segment i.
  const std::vector<std::u16string> texts = DisplayTexts(line, style.Glyphs, style.ControlGlyph);
  for (int i = 0; i < line.SegmentCount(); ++i) {
    const int segmentClass = line.Segment(i).Class;
    if (!plain) {
      const int s = StyleOfClass(segmentClass);
      if (s >= 0) styleIndex = s;
    }
    const TPen pen =
        PenOf(style, plain ? 0 : styleIndex, plain ? scMatch : segmentClass, plain ? TRowKind::Identical : rowKind);
    const std::u16string& text = texts[static_cast<std::size_t>(i)];
    const int size = static_cast<int>(text.size());
    for (int start = 0; start < size;) {
      // PieceEnd always returns more than start while start < size, so the loop always advances.
      const int end = PieceEnd(text, start);
      if (!visit(pen, std::u16string_view(text), start, end)) return;
      start = end;
    }
  }
}

// a blended over base: weight 0 is base, 1 is a.
QColor Blend(const QColor& base, const QColor& a, double weight) {
  // Rounds to the nearest integer: base 0, a 255 and weight 0.22 give 56.6, stored as 56. The
  // result is opaque.
  const auto mix = [&](int from, int to) { return static_cast<int>(from + (to - from) * weight + 0.5); };
  return QColor(mix(base.red(), a.red()), mix(base.green(), a.green()), mix(base.blue(), a.blue()));
}

// A pale background colour as a tint of its hue over a dark base; a grey
// one as a step from the base towards the text.
QColor DarkTint(const QColor& pale, const QPalette& palette, double weight) {
  const QColor base = palette.color(QPalette::Base);
  // A saturation below 8 of 255 counts as grey.
  if (pale.hsvSaturation() < 8) return Blend(base, palette.color(QPalette::Text), weight);
  return Blend(base, QColor::fromHsv(pale.hsvHue(), 255, 255), weight);
}

// A text colour readable on a dark background: black is the palette's text,
// dark colours are lightened and keep their hue.
QColor LightText(const QColor& color, const QPalette& palette) {
  // Near-grey dark colours, black among them, become the palette's text colour. Colours with
  // lightness of at least 170 stay as they are. All others keep hue and saturation and get
  // lightness 170, so a red of lightness 100 becomes a lighter red.
  if (color.hslSaturation() < 8 && color.lightness() < 128) return palette.color(QPalette::Text);
  if (color.lightness() >= 170) return color;
  return QColor::fromHsl(color.hslHue(), color.hslSaturation(), 170);
}

bool IsDark(const QPalette& palette) {
  // Dark means the base is darker than the text, whatever their absolute values.
  return palette.color(QPalette::Base).lightness() < palette.color(QPalette::Text).lightness();
}

}  // namespace

// Compares against a default-constructed section and skips TextStyles[0], as Load does. Only
// colours count, not bold or italic. Both lists are indexed by prefs' size, so they must have the
// same length.
bool HasShippedListColours(const TXRFileViewerSection& prefs) {
  const TXRFileViewerSection shipped;
  for (std::size_t i = 1; i < prefs.TextStyles.size(); ++i) {
    const TXRTextStyle& a = prefs.TextStyles[i];
    const TXRTextStyle& b = shipped.TextStyles[i];
    if (a.Color != b.Color || a.Background != b.Background) return false;
  }
  return prefs.NotDifferentFG == shipped.NotDifferentFG && prefs.SelectedBG == shipped.SelectedBG &&
         prefs.MissingColor == shipped.MissingColor && prefs.StripeColor == shipped.StripeColor;
}

// Loads the defaults with a fixed font, so fonts and metrics exist before any Load from real
// preferences.
TLineStyle::TLineStyle() {
  TXRFileViewerSection defaults;
  Load(defaults, QFont(QStringLiteral("DejaVu Sans Mono"), 9));
}

void TLineStyle::Load(const TXRFileViewerSection& prefs, const QFont& font) {
  for (std::size_t i = 0; i < text_.size(); ++i) {
    // Preference styles are offset by one: text_[0] comes from TextStyles[1], so prefs needs at
    // least six entries.
    const TXRTextStyle& s = prefs.TextStyles[i + 1];
    text_[i].Color = QtColor(s.Color);
    text_[i].Background = QtColor(s.Background);
    text_[i].Font = font;
    text_[i].Font.setBold(s.Bold);
    text_[i].Font.setItalic(s.Italic);
    // Built after bold and italic are set, so measured widths match the drawn font.
    text_[i].Metrics.emplace(text_[i].Font);
  }
  NotDifferentFG = QtColor(prefs.NotDifferentFG);
  SelectedBG = QtColor(prefs.SelectedBG);
  MissingColor = QtColor(prefs.MissingColor);
  StripeColor = QtColor(prefs.StripeColor);
  Crosshatch = prefs.Crosshatch;
  UseStripes = prefs.UseStripes;
  // VisEnd[0] is never set here; DrawCompareLine draws marks only for kinds 1 to 4.
  VisEnd[1] = prefs.VisCRLF;
  VisEnd[2] = prefs.VisLF;
  VisEnd[3] = prefs.VisCR;
  VisEnd[4] = prefs.VisCRCRLF;
  Glyphs.Fill = prefs.VisFill;
  Glyphs.Space = prefs.VisSpace;
  Glyphs.Tab = prefs.VisTab;
  // Control pictures only where the font has them; elsewhere a glyph every
  // monospace font has, rather than a box.
  ControlGlyph = text_[0].Metrics->inFontUcs4(0x2401) ? 0 : u'\u00BF';
  // Read once per Load, so a later palette change shows only after another Load.
  const QPalette palette = QApplication::palette();
  // Reset on each Load because the dark branch tints the current values; without the reset,
  // repeated Loads would tint them again each time.
  GapColor = Qt::black;
  AnchorBG = Qt::yellow;
  if (HasShippedListColours(prefs)) {
    // Style 0 follows the palette on light and dark palettes alike; the other colours change only
    // on dark ones.
    text_[0].Color = palette.color(QPalette::Text);
    text_[0].Background = palette.color(QPalette::Base);
    if (IsDark(palette)) {
      for (std::size_t i = 1; i < text_.size(); ++i) {
        text_[i].Color = LightText(text_[i].Color, palette);
        // A larger weight moves a colour further from the base: stripes at 0.12 stay closest,
        // style backgrounds take 0.22, selection 0.30 and the anchor 0.40.
        text_[i].Background = DarkTint(text_[i].Background, palette, 0.22);
      }
      NotDifferentFG = LightText(NotDifferentFG, palette);
      SelectedBG = DarkTint(SelectedBG, palette, 0.30);
      MissingColor = DarkTint(MissingColor, palette, 0.25);
      StripeColor = DarkTint(StripeColor, palette, 0.12);
      GapColor = palette.color(QPalette::Text);
      AnchorBG = DarkTint(AnchorBG, palette, 0.40);
    }
  }
  // These colours always come from the palette, whatever the preferences say.
  ButtonFace = palette.color(QPalette::Button);
  ButtonText = palette.color(QPalette::ButtonText);
  Highlight = palette.color(QPalette::Highlight);
  HighlightText = palette.color(QPalette::HighlightedText);
  Shadow = palette.color(QPalette::Dark);
  DarkShadow = palette.color(QPalette::Shadow);
}

// No class maps to style 3.
int StyleOfClass(int segmentClass) {
  switch (segmentClass) {
    case scMatch:
    case scMatchUnimportant: return 0;
    case scCaseMatch:
    case scDifferUnimportant:
    case scOneSidedUnimportant: return 1;
    case scOneSided:
    case scDiffer: return 2;
    case scEdited: return 4;
    default: return -1;
  }
}

// Each unit is replaced one for one, so columns in the result line up with the units of
// SegmentText. With controlGlyph 0, a unit 0x0A becomes 0x240A; otherwise every replaced unit
// becomes controlGlyph.
std::u16string DisplaySegmentText(const TSegmentedLine& line, int i, const TWhitespaceGlyphs& glyphs,
                                  char16_t controlGlyph) {
  std::u16string text = line.SegmentText(i, glyphs);
  for (char16_t& c : text) {
    if (c < 0x20)
      c = controlGlyph != 0 ? controlGlyph : static_cast<char16_t>(0x2400 + c);  // the Control Pictures block
    else if (c == 0x7F)
      c = controlGlyph != 0 ? controlGlyph : u'\u2421';
    else if (IsBidiFormat(c))
      c = controlGlyph != 0 ? controlGlyph : u'\u2426';
  }
  return text;
}

std::vector<std::u16string> DisplayTexts(const TSegmentedLine& line, const TWhitespaceGlyphs& glyphs,
                                         char16_t controlGlyph) {
  std::vector<std::u16string> texts;
  texts.reserve(static_cast<std::size_t>(line.SegmentCount()));
  for (int i = 0; i < line.SegmentCount(); ++i) texts.push_back(DisplaySegmentText(line, i, glyphs, controlGlyph));
  // Starts at segment 1 because segment 0 has no earlier segment to take from. Empty segments are
  // skipped when looking for the one that gives up units.
  for (std::size_t i = 1; i < texts.size(); ++i) {
    std::u16string& next = texts[i];
    // The nearest earlier segment with text gives up its last units.
    std::size_t before = i;
    while (before > 0 && texts[before - 1].empty()) --before;
    if (before == 0) continue;
    std::u16string& prev = texts[before - 1];
    // Takes units one at a time while next starts with a low surrogate or a mark. With "e" before
    // a segment that starts with U+0301, the "e" moves over and the earlier segment becomes empty,
    // which stops the loop. Once the moved unit is a high surrogate or a base letter, the
    // character is whole.
    while (!next.empty() && !prev.empty() && (QChar::isLowSurrogate(next.front()) || IsMark(next.front()))) {
      next.insert(next.begin(), prev.back());
      prev.pop_back();
    }
  }
  return texts;
}

int PieceEnd(std::u16string_view text, int start, int max) {
  const int size = static_cast<int>(text.size());
  int end = std::min(size, start + max);
  // The rest of the text fits in one piece.
  if (end >= size) return size;
  int cut = end;
  // Steps back over low surrogates and marks so the next piece starts on a whole character.
  // Example: for 500 units from 0, end is 200; if unit 200 is a low surrogate, the cut moves to
  // 199 and the pair begins the next piece.
  while (cut > start &&
         (QChar::isLowSurrogate(text[static_cast<std::size_t>(cut)]) ||
          QChar::category(char32_t{text[static_cast<std::size_t>(cut)]}) == QChar::Mark_NonSpacing ||
          QChar::category(char32_t{text[static_cast<std::size_t>(cut)]}) == QChar::Mark_Enclosing ||
          QChar::category(char32_t{text[static_cast<std::size_t>(cut)]}) == QChar::Mark_SpacingCombining))
    --cut;
  // A piece made of nothing but marks is cut where it must be, still never
  // inside a surrogate pair.
  if (cut == start) {
    cut = end;
    // Steps back one only if the piece stays non-empty.
    if (QChar::isLowSurrogate(text[static_cast<std::size_t>(cut)]) && cut - 1 > start) --cut;
  }
  return cut;
}

int LineTextWidth(const TLineStyle& style, const TSegmentedLine& line, TRowKind rowKind, bool plain) {
  int width = 0;
  WalkPieces(style, line, rowKind, plain, [&](const TPen& pen, std::u16string_view text, int start, int end) {
    // Each piece is measured inside its override marks with its pen's metrics, exactly as the draw
    // step measures it.
    width += pen.Metrics->horizontalAdvance(Piece(text, start, end));
    return true;
  });
  return width;
}

// Paints in a fixed order, so later layers cover earlier ones: background, outline, gutter, gap
// line, bookmark and text last.
int DrawCompareLine(QPainter& painter, const TLineStyle& style, const TDrawLineArgs& a) {
  const QRect& rect = a.Rect;
  const QColor base = style.Text(0).Background;
  // Stays -1 unless the caller asks for the extent of a present line. In that case the background
  // stops where the text ends.
  int textWidth = -1;
  if (a.TextExtentOnly && !a.Missing && a.Line != nullptr)
    textWidth = LineTextWidth(style, *a.Line, a.RowKind, a.Plain);
  QRect fill = rect;
  // Example: left 0, textWidth 100 and TextLeft 2 give a right edge of 103. Text starts at 4 and
  // its 100 pixels end at 103. HOffset is not taken into account here.
  if (textWidth >= 0) fill.setRight(std::min(rect.right(), rect.left() + textWidth + a.TextLeft + 2 - 1));

  // 1. Background.
  const bool edited = a.Line != nullptr && a.Line->Edited;
  // The colour under the crosshatch comes from selection, then edited, then stripe; the grey
  // diagonal pattern is painted over it.
  if (a.Missing && style.Crosshatch) {
    QColor under = base;
    if (a.Selected)
      under = style.SelectedBG;
    else if (edited)
      under = style.Text(4).Background;
    else if (a.Stripe && style.UseStripes)
      under = style.StripeColor;
    painter.fillRect(fill, under);
    painter.fillRect(fill, QBrush(QColor(0xC0, 0xC0, 0xC0), Qt::FDiagPattern));
  } else {
    QColor color;
    // The first match wins: anchor, selection, missing, edited, stripes, plain, kind. With stripes
    // on, the kind colours never show.
    if (a.Anchor)
      color = style.AnchorBG;
    else if (a.Selected)
      color = style.SelectedBG;
    else if (a.Missing)
      color = style.MissingColor;
    else if (edited)
      color = style.Text(4).Background;
    else if (style.UseStripes)
      color = a.Stripe ? style.StripeColor : base;
    else if (a.Plain)
      color = base;
    else
      color = KindBackground(style, a.RowKind, base);
    painter.fillRect(fill, color);
  }

  // 2. Outline of the current row of the list without the focus.
  if (a.Outline) {
    painter.setPen(Qt::gray);
    painter.setBrush(Qt::NoBrush);
    // Shrunk by one pixel so the pen's right and bottom lines fall inside rect.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
  }

  // 3. Gutter with the line number.
  if (!a.Missing && a.GutterWidth > 0) {
    const QRect gutter(rect.left(), rect.top(), a.GutterWidth, rect.height());
    painter.fillRect(gutter, style.ButtonFace);
    if (a.Number != 0) {
      painter.setFont(style.Font());
      painter.setPen(style.ButtonText);
      const QString number = a.Number < 0 ? QStringLiteral("*") : QString::number(a.Number);
      const int w = style.Metrics().horizontalAdvance(number);
      // Right-aligned with 4 pixels to spare. With a 40-pixel gutter at 0 and a number 14 pixels
      // wide, the number starts at 22. The baseline is one pixel below the top plus the ascent.
      painter.drawText(QPoint(gutter.right() + 1 - 4 - w, rect.top() + 1 + style.Metrics().ascent()), number);
    }
  }

  // 4. Gap line: rows were left out above.
  if (a.GapLine) {
    painter.setPen(style.GapColor);
    painter.drawLine(rect.left(), rect.top(), rect.right(), rect.top());
  }

  // 5. Bookmark triangle.
  if (a.Bookmark) {
    painter.setPen(style.Highlight);
    const int mid = rect.top() + rect.height() / 2;
    // Four vertical lines of heights 7, 5, 3 and 1 just right of the gutter, so the triangle
    // points right.
    for (int k = 0; k < 4; ++k) {
      const int x = rect.left() + a.GutterWidth + 1 + k;
      const int half = 3 - k;
      painter.drawLine(x, mid - half, x, mid + half);
    }
  }

  // 6. Text, clipped right of the gutter.
  int width = 0;
  if (a.Line != nullptr && !a.Missing) {
    // save and restore keep the layout direction and clip from reaching the caller's later
    // painting.
    painter.save();
    painter.setLayoutDirection(Qt::LeftToRight);
    QRect clip = rect;
    clip.setLeft(rect.left() + (a.GutterWidth > 0 ? a.GutterWidth : 0));
    // IntersectClip keeps any clip the caller already set.
    painter.setClipRect(clip, Qt::IntersectClip);
    // Example: TextLeft 2 and HOffset 30 put the origin 26 pixels left of rect; pieces left of the
    // clip are measured but not drawn.
    const int origin = rect.left() + a.TextLeft + 2 - a.HOffset;
    int x = origin;
    bool past = false;
    // An anchored row's text is drawn like a plain row, in style 0.
    WalkPieces(style, *a.Line, a.RowKind, a.Plain || a.Anchor,
               [&](const TPen& pen, std::u16string_view text, int start, int end) {
                 const QString piece = Piece(text, start, end);
                 const int w = pen.Metrics->horizontalAdvance(piece);
                 // A piece is drawn once it reaches the clip's left edge; after the right edge is
                 // passed, no piece is drawn.
                 if (!past && x + w >= clip.left()) {
                   painter.setFont(*pen.Font);
                   painter.setPen(pen.Color);
                   painter.drawText(QPoint(x, rect.top() + 1 + pen.Metrics->ascent()), piece);
                 }
                 x += w;
                 if (x > rect.right()) past = true;
                 // Past the right edge only the width is still wanted, and
                 // only when the caller measures the text.
                 return !past || textWidth >= 0;
               });
    // Without an up-front measure, x stops at the first piece past the right edge, so a long line
    // reports only a little more than rect's width.
    width = textWidth >= 0 ? textWidth : x - origin;
    // 7. End-of-line mark.
    if (a.Line->ShowWhitespace && a.EndOfLine > 0 && a.EndOfLine < 5 && !past) {
      painter.setFont(style.Text(0).Font);
      painter.setPen(style.Text(0).Color);
      // Always uses style 0's font and colour, whatever the style of the last segment.
      painter.drawText(QPoint(x, rect.top() + 1 + style.Metrics().ascent()), QString(QChar(style.VisEnd[a.EndOfLine])));
    }
    painter.restore();
  }
  return width;
}

// Repeats the segment walk with whole segments instead of pieces. Columns count display-text units
// across segments. Example: "abc" and "defg" with start 2 and length 3 give stop 5. Segment 0
// advances over "ab" and highlights "c". Segment 1 has from 0 and to 2, so it highlights "de" and
// advances over "fg". column reaches 7 and the loop ends.
void DrawFindMatch(QPainter& painter, const TLineStyle& style, const TDrawLineArgs& a, int start, int length) {
  if (a.Line == nullptr || a.Missing || length <= 0) return;
  painter.save();
  painter.setLayoutDirection(Qt::LeftToRight);
  QRect clip = a.Rect;
  clip.setLeft(a.Rect.left() + a.GutterWidth);
  painter.setClipRect(clip, Qt::IntersectClip);
  int x = a.Rect.left() + a.TextLeft + 2 - a.HOffset;
  int column = 0;
  const int stop = start + length;
  int styleIndex = 0;
  const std::vector<std::u16string> texts = DisplayTexts(*a.Line, style.Glyphs, style.ControlGlyph);
  for (int i = 0; i < a.Line->SegmentCount() && column < stop; ++i) {
    const int s = StyleOfClass(a.Line->Segment(i).Class);
    // Unlike WalkPieces, only Plain keeps style 0 here.
    if (s >= 0 && !a.Plain) styleIndex = s;
    const QFontMetrics& metrics = *style.Text(styleIndex).Metrics;
    const std::u16string& text = texts[static_cast<std::size_t>(i)];
    const int size = static_cast<int>(text.size());
    // Clamping keeps from and to within this segment; a negative start - column means the match
    // began in an earlier segment.
    const int from = std::clamp(start - column, 0, size);
    const int to = std::clamp(stop - column, 0, size);
    if (from > 0) x += metrics.horizontalAdvance(Piece(text, 0, from));
    if (to > from) {
      const QString piece = Piece(text, from, to);
      const int w = metrics.horizontalAdvance(piece);
      painter.fillRect(QRect(x, a.Rect.top(), w, a.Rect.height()), style.Highlight);
      painter.setFont(style.Text(styleIndex).Font);
      painter.setPen(style.HighlightText);
      painter.drawText(QPoint(x, a.Rect.top() + 1 + metrics.ascent()), piece);
      x += w;
    }
    if (to < size) x += metrics.horizontalAdvance(Piece(text, to, size));
    column += size;
  }
  painter.restore();
}

}  // namespace xr
