#include "compare/textLineComp.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "platform/xrExceptions.h"
#include "rules/ruleBase.h"
#include "rules/ruleClassify.h"
#include "text/textSegments.h"

namespace xr {

namespace {

constexpr int kNoClass = -1;

// Table directions.
enum : std::uint8_t { dirNone = 0, dirVertical = 1, dirHorizontal = 2, dirDiagonal = 3 };

void UpperCaseAscii(std::u16string& text) {
  for (char16_t& c : text)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
}

bool IsMatchingClass(int segmentClass) { return segmentClass == scMatch || segmentClass == scMatchUnimportant; }

}  // namespace

TRowKind ClassifyPair(const TLineRecord* left, const TLineRecord* right, bool blankLinesUnimportant,
                      bool lineEndsUnimportant, bool compareLineEnds, bool ignoreCase) {
  if (left == nullptr && right == nullptr) return TRowKind::None;
  if (left == nullptr || right == nullptr) {
    const TLineRecord& only = left != nullptr ? *left : *right;
    return blankLinesUnimportant && only.ImportantLength == 0 ? TRowKind::Unimportant : TRowKind::Orphan;
  }
  TRowKind kind = TRowKind::Different;
  if (SameImportantText(*left, *right, ignoreCase))
    kind = SameLine(*left, *right) ? TRowKind::Identical : TRowKind::Unimportant;
  if (compareLineEnds && left->LineEnd != right->LineEnd && kind != TRowKind::Different)
    return lineEndsUnimportant ? TRowKind::Unimportant : TRowKind::Different;
  return kind;
}

void CompareLinePair(TRowKind rowKind, const TLineRecord* left, const TLineRecord* right, TLineComparisonType mode,
                     bool ignoreCase, int tabWidth, TSegmentedLine& target) {
  TLineComparison comparison;
  comparison.Compare(rowKind, left, right, mode, ignoreCase, tabWidth, target);
}

void TLineComparison::Compare(TRowKind rowKind, const TLineRecord* left, const TLineRecord* right,
                              TLineComparisonType mode, bool ignoreCase, int tabWidth, TSegmentedLine& target) {
  if (rowKind == TRowKind::Identical) {
    const TLineRecord* record = left != nullptr ? left : right;
    if (record == nullptr) return;
    const int sides = left == nullptr ? 2 : right == nullptr ? 1 : 3;
    target.AddRecord(record, sides, tabWidth, record->ImportantLength == 0 ? scMatchUnimportant : scMatch);
    return;
  }

  const TLineRecord* records[2] = {left, right};
  for (int s = 0; s < 2; ++s) {
    TSide& side = side_[s];
    ExpandRecord(records[s], side.Text, side.Classes);
    side.Compared = side.Text;
    side.Pending.clear();
    side.PendingFill.clear();
    side.Column = 0;
    side.RunClass = kNoClass;
  }
  if (ignoreCase && !side_[0].Text.empty() && !side_[1].Text.empty()) {
    UpperCaseAscii(side_[0].Compared);
    UpperCaseAscii(side_[1].Compared);
  }
  tabWidth_ = tabWidth;
  target_ = &target;

  const int n = Length(0);
  const int m = Length(1);
  int prefix = 0;
  while (prefix < n && prefix < m &&
         side_[0].Compared[static_cast<std::size_t>(prefix)] == side_[1].Compared[static_cast<std::size_t>(prefix)])
    ++prefix;
  const bool align = prefix < n && prefix < m;
  // Refused before anything is appended, so a failed row leaves no half line.
  if (align && mode != lcStandard && mode != lcSimple && mode != lcColumns) {
    target_ = nullptr;
    throw EXRException("Unrecognized TLineComparisonType value: " + std::to_string(static_cast<int>(mode)));
  }

  for (int k = 0; k < prefix; ++k) EmitPair(k, k, false);
  if (!align) {
    for (int i = prefix; i < n; ++i) EmitOneSided(0, i);
    for (int j = prefix; j < m; ++j) EmitOneSided(1, j);
  } else if (mode == lcColumns) {
    AlignColumns(prefix, prefix);
  } else if (mode == lcSimple) {
    AlignSimple(prefix, prefix);
  } else if (n - prefix > kMaxTableRest || m - prefix > kMaxTableRest) {
    AlignByDiff(prefix, prefix);
  } else {
    AlignByTable(prefix, prefix);
  }
  Flush();
  target_ = nullptr;
}

// --- aligning the rests after the common prefix

void TLineComparison::AlignColumns(int i, int j) {
  const int n = Length(0);
  const int m = Length(1);
  for (; i < n && j < m; ++i, ++j) EmitPair(i, j, false);
  for (; i < n; ++i) EmitOneSided(0, i);
  for (; j < m; ++j) EmitOneSided(1, j);
}

void TLineComparison::AlignSimple(int i, int j) {
  int n = Length(0);
  int m = Length(1);
  const std::u16string& a = side_[0].Compared;
  const std::u16string& b = side_[1].Compared;
  while (n > i && m > j && a[static_cast<std::size_t>(n - 1)] == b[static_cast<std::size_t>(m - 1)]) {
    --n;
    --m;
  }
  for (int x = i; x < n; ++x) EmitDiffer(0, x);
  for (int y = j; y < m; ++y) EmitDiffer(1, y);
  for (; n < Length(0); ++n, ++m) EmitPair(n, m, false);
}

void TLineComparison::AlignByDiff(int i, int j) {
  const std::u16string& a = side_[0].Compared;
  const std::u16string& b = side_[1].Compared;
  const int n = Length(0);
  const int m = Length(1);
  if (!diff_.Execute(a.data() + i, n - i, b.data() + j, m - j)) {
    // Only a cancel or an input past the algorithm's limit fails, and line
    // records are far shorter; show the rests as unmatched all the same.
    for (; i < n; ++i) EmitOneSided(0, i);
    for (; j < m; ++j) EmitOneSided(1, j);
    return;
  }
  // x and y count from the start of the rests.
  int x = 0;
  int y = 0;
  for (const TChangeRec& change : diff_.ChangeList()) {
    const int equal = change.X - x;
    // A lone equal character between two changes is more noise than help.
    for (int k = 0; k < equal; ++k) EmitPair(i + x + k, j + y + k, equal == 1);
    x += equal;
    y += equal;
    switch (change.Kind) {
      case ckModify:
        for (int k = 0; k < change.Range; ++k) EmitPair(i + x + k, j + y + k, false);
        x += change.Range;
        y += change.Range;
        break;
      case ckDelete:
        for (int k = 0; k < change.Range; ++k) EmitOneSided(0, i + x + k);
        x += change.Range;
        break;
      case ckAdd:
        for (int k = 0; k < change.Range; ++k) EmitOneSided(1, j + y + k);
        y += change.Range;
        break;
    }
  }
  assert(n - i - x == m - j - y && "the difference records cover the rests");
  for (; i + x < n && j + y < m; ++x, ++y) EmitPair(i + x, j + y, false);
}

// The rests are aligned back to front on a table of suffixes, so that the
// trace-back from the full rests emits the characters from the front. A pair
// scores most for important text, less for unimportant text and little when
// the classes differ; continuing a run of pairs earns a bonus and opening a
// run of lone characters costs a penalty, so matches gather into long runs.
void TLineComparison::AlignByTable(int i, int j) {
  const int n = Length(0) - i;
  const int m = Length(1) - j;
  const int rows = n + 1;  // cells of one column (u = 0..n)
  const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(m + 1);
  score_.assign(cells, 0);
  direction_.assign(cells, dirNone);
  const auto at = [rows](int u, int v) {
    return static_cast<std::size_t>(v) * static_cast<std::size_t>(rows) + static_cast<std::size_t>(u);
  };

  for (int u = 1; u <= n; ++u) direction_[at(u, 0)] = dirVertical;
  for (int v = 1; v <= m; ++v) direction_[at(0, v)] = dirHorizontal;

  const char16_t* a = side_[0].Compared.data() + i;
  const char16_t* b = side_[1].Compared.data() + j;
  const std::uint8_t* ca = side_[0].Classes.data() + i;
  const std::uint8_t* cb = side_[1].Classes.data() + j;
  for (int v = 1; v <= m; ++v) {
    const char16_t right = b[m - v];
    const std::uint8_t rightClass = cb[m - v];
    for (int u = 1; u <= n; ++u) {
      int pair = 0;
      if (a[n - u] == right) pair = ca[n - u] != rightClass ? 1 : rightClass == imImportant ? 5 : 3;
      const std::size_t diagonalCell = at(u - 1, v - 1);
      const std::size_t leftCell = at(u, v - 1);
      const std::size_t upperCell = at(u - 1, v);
      int best = score_[diagonalCell] + pair + (direction_[diagonalCell] == dirDiagonal ? 2 : 0);
      std::uint8_t direction = dirDiagonal;
      const int horizontal = score_[leftCell] - (direction_[leftCell] == dirHorizontal ? 0 : 2);
      if (horizontal > best) {
        best = horizontal;
        direction = dirHorizontal;
      }
      const int vertical = score_[upperCell] - (direction_[upperCell] == dirVertical ? 0 : 2);
      if (vertical > best) {
        best = vertical;
        direction = dirVertical;
      }
      score_[at(u, v)] = static_cast<std::int16_t>(best);
      direction_[at(u, v)] = direction;
    }
  }

  int u = n;
  int v = m;
  while (u > 0 || v > 0) {
    switch (direction_[at(u, v)]) {
      case dirDiagonal:
        EmitPair(i + n - u, j + m - v, false);
        --u;
        --v;
        break;
      case dirVertical:
        EmitOneSided(0, i + n - u);
        --u;
        break;
      default:
        EmitOneSided(1, j + m - v);
        --v;
        break;
    }
  }
}

// --- classifying characters

bool TLineComparison::Important(int side, int i) const {
  return side_[side].Classes[static_cast<std::size_t>(i)] == imImportant;
}

void TLineComparison::EmitPair(int i, int j, bool forceDiffer) {
  const TSide& l = side_[0];
  const TSide& r = side_[1];
  const std::size_t li = static_cast<std::size_t>(i);
  const std::size_t rj = static_cast<std::size_t>(j);
  if (forceDiffer || l.Compared[li] != r.Compared[rj] || l.Classes[li] != r.Classes[rj]) {
    EmitDiffer(0, i);
    EmitDiffer(1, j);
    return;
  }
  int segmentClass = l.Text[li] == r.Text[rj] ? scMatchUnimportant : scDifferUnimportant;
  if (l.Classes[li] == imImportant) segmentClass = segmentClass == scMatchUnimportant ? scMatch : scCaseMatch;
  Append(0, l.Text[li], segmentClass);
  Append(1, r.Text[rj], segmentClass);
}

void TLineComparison::EmitOneSided(int side, int i) {
  Append(side, side_[side].Text[static_cast<std::size_t>(i)], Important(side, i) ? scOneSided : scOneSidedUnimportant);
}

void TLineComparison::EmitDiffer(int side, int i) {
  Append(side, side_[side].Text[static_cast<std::size_t>(i)], Important(side, i) ? scDiffer : scDifferUnimportant);
}

// --- collecting segments

void TLineComparison::Append(int side, char16_t unit, int segmentClass) {
  TSide& s = side_[side];
  if (segmentClass != s.RunClass) {
    if (IsMatchingClass(s.RunClass)) {
      // A matching run ends on both sides at once.
      WriteMatchingRuns();
      side_[1 - side].RunClass = kNoClass;
    } else {
      WriteRun(side);
    }
    s.RunClass = segmentClass;
  }
  s.Pending.push_back(unit);
  ++s.Column;
  if (unit == u'\t' && tabWidth_ > 0) {
    const int fill = (tabWidth_ - s.Column % tabWidth_) % tabWidth_;
    s.PendingFill.push_back(fill);
    s.Column += fill;
  }
}

void TLineComparison::WriteRun(int side) {
  TSide& s = side_[side];
  if (!s.Pending.empty()) target_->AddUnits(s.Pending, s.PendingFill, side + 1, s.RunClass);
  s.Pending.clear();
  s.PendingFill.clear();
}

// Both pending runs take the same columns: as many units, and tabs filled
// alike.
bool TLineComparison::SameColumns() const {
  return side_[0].Pending.size() == side_[1].Pending.size() && side_[0].PendingFill == side_[1].PendingFill;
}

// Matching text is shared (one segment for both sides) only when both sides
// take the same columns; the same tab at another distance from its stop gets
// another fill, and then each side keeps its own segment.
void TLineComparison::WriteMatchingRuns() {
  TSide& l = side_[0];
  TSide& r = side_[1];
  if (SameColumns()) {
    if (!l.Pending.empty()) target_->AddUnits(l.Pending, l.PendingFill, 3, l.RunClass);
    l.Pending.clear();
    l.PendingFill.clear();
    r.Pending.clear();
    r.PendingFill.clear();
  } else {
    WriteRun(0);
    WriteRun(1);
  }
}

void TLineComparison::Flush() {
  if (IsMatchingClass(side_[0].RunClass) && SameColumns()) {
    WriteMatchingRuns();
  } else {
    WriteRun(0);
    WriteRun(1);
  }
}

}  // namespace xr
