// TFileComparison's row table: the display rows, the lines and
// placeholders they show, and the questions asked of rows.
#include <algorithm>
#include <sstream>

#include "compare/textFileComp.h"
#include "compare/textFileCompParts.h"
#include "compare/textLineComp.h"
#include "platform/xrUi.h"
#include "rules/ruleFreeForm.h"
#include "settings/xrPreferences.h"
#include "text/textSegments.h"

namespace xr {

// TRowStore keeps each TDisplayNode by value, so this size times the row count is the memory the
// row table takes, apart from the store's per-block starts.
static_assert(sizeof(TDisplayNode) == 16, "a row is 16 bytes: rows are the per-line memory of a comparison");

namespace {

// What a row of the kind makes of the comparison's result, its edits aside.
TCompareResult ResultOfKind(TRowKind kind) {
  // A row that is None or Edited adds nothing to the result. Edited rows are judged by their
  // effective text in EditedResult, not by this mapping.
  switch (kind) {
    case TRowKind::None:
    case TRowKind::Identical:
    case TRowKind::Edited: return TCompareResult::Identical;
    case TRowKind::Unimportant: return TCompareResult::Unimportant;
    case TRowKind::Different:
    case TRowKind::Orphan: return TCompareResult::Different;
  }
  // Reached only for a value that matches none of the enumerators.
  return TCompareResult::Identical;
}

}  // namespace

// --- TDisplayNode

int TDisplayNode::Line(TSide side) const {
  // Ref holds either a line index or a placeholder id, and the side's flag bit tells which. Line
  // refuses placeholder sides so an id is never read as a line index.
  if (IsPlaceholder(side)) throw EPlaceholderFault();
  return Ref(side);
}

int TDisplayNode::Placeholder(TSide side) const {
  if (!IsPlaceholder(side)) throw EPlaceholderFault();
  return Ref(side);
}

// SetLine refuses a placeholder side, so turning a placeholder side back into a line needs
// ClearSide first.
void TDisplayNode::SetLine(TSide side, int index) {
  if (IsPlaceholder(side)) throw EPlaceholderFault();
  Ref(side) = index;
}

void TDisplayNode::SetPlaceholder(TSide side, int id) {
  flags_ = static_cast<std::uint8_t>(flags_ | SideBit(side));
  Ref(side) = id;
}

void TDisplayNode::ClearSide(TSide side) {
  flags_ = static_cast<std::uint8_t>(flags_ & ~SideBit(side));
  // A cleared side keeps -1, which StoreLine turns into an empty handle.
  Ref(side) = -1;
}

// --- rows

TLineHandle TFileComparison::StoreLine(TSide side, int index) const {
  // A negative index means no line on that side; an empty handle is returned instead of indexing
  // the line store.
  if (index < 0) return {};
  return lines_[Index(side)]->Line(index);
}

const TLineRecord* TFileComparison::PlaceholderRecord(int id) const {
  // Throws for an id out of range and for a freed id, whose record was reset in Unreference.
  if (id < 0 || id >= static_cast<int>(placeholders_.size()) || !placeholders_[static_cast<std::size_t>(id)])
    throw EPlaceholderFault();
  return placeholders_[static_cast<std::size_t>(id)].get();
}

TLineHandle TFileComparison::SideRecord(const TDisplayNode& row, TSide side) const {
  if (row.IsPlaceholder(side)) {
    // Placeholders live as long as the model; the handle does not own them.
    return TLineHandle(TLineHandle(), const_cast<TLineRecord*>(PlaceholderRecord(row.Ref(side))));
  }
  return StoreLine(side, row.Ref(side));
}

TRowKind TFileComparison::Classify(const TLineRecord* left, const TLineRecord* right) const {
  const TTextRules& rules = *rules_[0];
  return ClassifyPair(left, right, rules.GetBlankLinesUnimportant(), rules.GetLineEndsUnimportant(),
                      rules.GetCompareLineEnds(), ignoreCase_);
}

TRowKind TFileComparison::ClassifyRow(const TDisplayNode& row) const {
  // When there is no text to compare, every row counts as orphan, whatever its sides hold.
  if (NoTextMode()) return TRowKind::Orphan;
  const bool leftPh = row.IsPlaceholder(TSide::Left);
  const bool rightPh = row.IsPlaceholder(TSide::Right);
  // A placeholder facing a missing side is a line being edited in, not a difference.
  if ((leftPh && row.IsMissing(TSide::Right)) || (rightPh && row.IsMissing(TSide::Left))) return TRowKind::Edited;
  return Classify(SideRecord(row, TSide::Left).get(), SideRecord(row, TSide::Right).get());
}

void TFileComparison::AddRow(const TDisplayNode& row) {
  // insertAt_ >= 0 puts a run of added rows in the middle. Each row goes after the one before, so
  // rows added at 10 land at 10, 11, 12 in their order.
  if (insertAt_ >= 0) {
    InsertRow(insertAt_, row);
    ++insertAt_;
  } else {
    rows_.push_back(row);
  }
}

void TFileComparison::InsertRow(int at, const TDisplayNode& row) {
  rows_.insert(static_cast<std::size_t>(at), row);
  // Cache slots that note row at or after `at` move down by one. The new row carries no slot.
  ShiftSegments(at, 1);
}

void TFileComparison::RemoveRow(int at) {
  // The reference is used only before rows_.erase, which would leave it pointing at another row or
  // at none.
  TDisplayNode& row = rows_.at(static_cast<std::size_t>(at));
  DropSegments(row);
  // edits_ is a 1-based index into rowEdits_, and 0 means none. The entry is emptied and its index
  // offered for reuse.
  if (row.edits_ != 0) {
    freeRowEdits_.push_back(row.edits_ - 1);
    rowEdits_[row.edits_ - 1] = {};
  }
  rows_.erase(static_cast<std::size_t>(at));
  // The removed row's slot now notes -1, so only the slots of the rows after it move up.
  ShiftSegments(at + 1, -1);
}

void TFileComparison::DropSegments(TDisplayNode& row) {
  // slot_ is a 1-based index into cache_; 0 means the row has no cached segments.
  if (row.slot_ == 0) return;
  TCacheSlot& slot = cache_[row.slot_ - 1u];
  slot.Row = -1;
  slot.Segments.reset();
  row.slot_ = 0;
}

void TFileComparison::DropAllSegments() {
  for (TCacheSlot& slot : cache_) {
    // The bounds check keeps a slot noting a row past the end from indexing the store.
    if (slot.Row >= 0 && slot.Row < static_cast<int>(rows_.size())) rows_[static_cast<std::size_t>(slot.Row)].slot_ = 0;
    slot.Row = -1;
    slot.Segments.reset();
  }
}

void TFileComparison::ShiftSegments(int row, int delta) {
  // A row carries its slot with it when rows above it come or go; only the
  // slot's note of the row number changes. The new row (on insertion) has
  // no slot; the removed row gave up its own.
  for (TCacheSlot& slot : cache_)
    if (slot.Row >= row) slot.Row += delta;
}

void TFileComparison::SetHead(TDisplayNode& row, TSide side, TEditNode* edit) {
  // An edit entry is taken only when a non-null head is set, reusing a freed index before growing
  // rowEdits_.
  if (row.edits_ == 0) {
    if (edit == nullptr) return;
    if (!freeRowEdits_.empty()) {
      row.edits_ = freeRowEdits_.back() + 1;
      freeRowEdits_.pop_back();
    } else {
      rowEdits_.emplace_back();
      row.edits_ = static_cast<std::uint32_t>(rowEdits_.size());
    }
  }
  TRowEdits& edits = rowEdits_[row.edits_ - 1];
  edits.Head[Index(side)] = edit;
  // With both heads null the entry goes back to the free list, so rows without edits cost no
  // entry.
  if (edits.Head[0] == nullptr && edits.Head[1] == nullptr) {
    freeRowEdits_.push_back(row.edits_ - 1);
    row.edits_ = 0;
  }
}

int TFileComparison::RowCount() const {
  TGuard guard(lock_);
  return static_cast<int>(rows_.size());
}

// A copy is returned, so the caller holds no reference into the store once the lock is released.
TDisplayNode TFileComparison::Row(int i) const {
  TGuard guard(lock_);
  return rows_.at(static_cast<std::size_t>(i));
}

TRowKind TFileComparison::RowKind(int i) const {
  TGuard guard(lock_);
  return ViewKind(rows_.at(static_cast<std::size_t>(i)), false);
}

TSideMask TFileComparison::DiffSide(int i) const {
  TGuard guard(lock_);
  return ViewDiffSide(rows_.at(static_cast<std::size_t>(i)), false);
}

TRowKind TFileComparison::SideKind(int i, TSide side) const {
  TGuard guard(lock_);
  const TDisplayNode& row = rows_.at(static_cast<std::size_t>(i));
  // A missing side is None even when the row's other side is edited.
  if (row.IsMissing(side)) return TRowKind::None;
  if (const TEditNode* edit = Head(row, side); edit != nullptr && edit->Operation != eoOriginal)
    return TRowKind::Edited;
  return RowKind(i);
}

bool TFileComparison::IsMissing(int i, TSide side) const {
  TGuard guard(lock_);
  return rows_.at(static_cast<std::size_t>(i)).IsMissing(side);
}

int TFileComparison::LineNumber(int i, TSide side) const {
  TGuard guard(lock_);
  const TDisplayNode& row = rows_.at(static_cast<std::size_t>(i));
  // Line numbers shown are 1-based; 0 means the side has no line of its own.
  if (row.IsPlaceholder(side) || row.IsMissing(side)) return 0;
  return row.Line(side) + 1;
}

std::u16string TFileComparison::EffectiveText(const TDisplayNode& row, TSide side) const {
  if (row.IsMissing(side)) return {};
  const TEditNode* edit = Head(row, side);
  // With no edit, or only the original, the text is the stored line or placeholder record.
  if (edit == nullptr || edit->Operation == eoOriginal) return ExpandRecord(SideRecord(row, side).get());
  switch (edit->Operation) {
    case eoDelete: return {};
    // A copy shows the other side's line at SourceLine; the other operations carry their text in
    // SourceText.
    case eoCopy: return ExpandRecord(StoreLine(Other(side), edit->SourceLine).get());
    default: return edit->SourceText;
  }
}

std::u16string TFileComparison::LineText(int i, TSide side) const {
  TGuard guard(lock_);
  return EffectiveText(rows_.at(static_cast<std::size_t>(i)), side);
}

std::u16string TFileComparison::DisplayText(int i, TSide side) const {
  std::u16string text = LineText(i, side);
  const TTextRules* rules = Rules(side);
  const int tabWidth = rules != nullptr ? rules->GetTabWidth() : 0;
  const TXRFileViewerSection& viewer = Preferences().FileViewer;
  // The text is shown as it is when there is no tab width, or when tabs show as tabs with no fill.
  if (tabWidth <= 0 || (viewer.VisTab == u'\t' && viewer.VisFill == 0)) return text;
  std::u16string shown;
  shown.reserve(text.size());
  // Columns count UTF-16 units. With width 4, "ab\tc" puts the tab at column 2: VisTab takes
  // column 3 and one VisFill column 4, so the tab shows as two characters and c lands in column 5.
  int column = 0;
  for (char16_t c : text) {
    if (c == u'\t') {
      shown += viewer.VisTab;
      ++column;
      while (column % tabWidth != 0) {
        shown += viewer.VisFill;
        ++column;
      }
    } else {
      shown += c == u' ' ? viewer.VisSpace : c;
      ++column;
    }
  }
  return shown;
}

int TFileComparison::MaxWidth() const { return std::max(lines_[0]->MaxWidth(), lines_[1]->MaxWidth()); }

TCompareResult TFileComparison::Result() const {
  TGuard guard(lock_);
  TCompareResult result = TCompareResult::Identical;
  for (const TDisplayNode& row : rows_) {
    const TCompareResult kind = ResultOfKind(row.Kind);
    if (kind == TCompareResult::Different) return kind;
    // Rows are folded with std::max in the enum's order; the first Different row ends the loop.
    result = std::max(result, kind);
  }
  return result;
}

TCompareResult TFileComparison::EditedResult() const {
  TGuard guard(lock_);
  TCompareResult result = TCompareResult::Identical;
  for (const TDisplayNode& row : rows_) {
    const TEditNode* left = Head(row, TSide::Left);
    const TEditNode* right = Head(row, TSide::Right);
    // A row with a real edit on either side is judged only by its effective texts: any difference
    // is Different, and equal texts add nothing to the result.
    if ((left != nullptr && left->Operation != eoOriginal) || (right != nullptr && right->Operation != eoOriginal)) {
      if (EffectiveText(row, TSide::Left) != EffectiveText(row, TSide::Right)) return TCompareResult::Different;
      continue;
    }
    const TCompareResult kind = ResultOfKind(row.Kind);
    if (kind == TCompareResult::Different) return kind;
    result = std::max(result, kind);
  }
  return result;
}

std::string TFileComparison::SegmentsDump(int i) const {
  TGuard guard(lock_);
  const TDisplayNode& row = rows_.at(static_cast<std::size_t>(i));
  std::ostringstream out;
  // A row without a slot gives an empty dump.
  if (row.slot_ != 0) {
    for (const TSegment& segment : cache_[row.slot_ - 1u].Segments->Segments())
      out << int{segment.Sides} << ' ' << int{segment.Class} << ' ' << segment.Columns() << '\n';
  }
  return out.str();
}

void TFileComparison::DumpSegments(int i) const { Ui().MessageDlg(SegmentsDump(i), mtInformation, mbOK); }

// --- placeholders

int TFileComparison::NewPlaceholder(int lineEnd) {
  TLineRecordPtr record = AllocateLineRecord(0, 0);
  record->LineEnd = static_cast<std::uint8_t>(lineEnd);
  // For a placeholder, LineNumber serves as a reference count that runs downward from 0.
  record->LineNumber = 0;  // no reference yet
  int id;
  // Freed ids are reused before the table grows, so ids stay dense.
  if (!freePlaceholders_.empty()) {
    id = freePlaceholders_.back();
    freePlaceholders_.pop_back();
    placeholders_[static_cast<std::size_t>(id)] = std::move(record);
  } else {
    id = static_cast<int>(placeholders_.size());
    placeholders_.push_back(std::move(record));
  }
  return id;
}

void TFileComparison::Reference(int id) {
  // PlaceholderRecord also checks the id; the cast drops the const it returns with.
  auto* record = const_cast<TLineRecord*>(PlaceholderRecord(id));
  // The line number of a placeholder counts its references downwards.
  record->LineNumber = static_cast<std::uint32_t>(static_cast<std::int32_t>(record->LineNumber) - 1);
}

void TFileComparison::Unreference(int id, int nearRow) {
  auto* record = const_cast<TLineRecord*>(PlaceholderRecord(id));
  // One reference taken makes -1, and its undo brings the count back to 0. Any value still below 0
  // means other references remain, so the record stays.
  const std::int32_t number = static_cast<std::int32_t>(record->LineNumber) + 1;
  record->LineNumber = static_cast<std::uint32_t>(number);
  if (number < 0) return;
  // A placeholder stands in one row, the one the record being undone names:
  // that row and its neighbours are looked at first, and every row only
  // when it is in none of them, so that undoing a paste into millions of
  // rows does not pass over them all for each line.
  const auto clear = [&](TDisplayNode& row) {
    bool found = false;
    for (TSide side : kSides) {
      if (row.IsPlaceholder(side) && row.Ref(side) == id) {
        row.ClearSide(side);
        DropSegments(row);
        found = true;
      }
    }
    return found;
  };
  bool found = false;
  const int rows = static_cast<int>(rows_.size());
  if (nearRow >= 0) {
    // The search stops at the first of the three rows that held the id.
    for (int k = std::max(nearRow - 1, 0); k <= nearRow + 1 && k < rows && !found; ++k)
      found = clear(rows_[static_cast<std::size_t>(k)]);
  }
  if (!found)
    for (TDisplayNode& row : rows_) clear(row);
  // Reset before the id is offered for reuse, so PlaceholderRecord throws for it until
  // NewPlaceholder fills it again.
  placeholders_[static_cast<std::size_t>(id)].reset();
  freePlaceholders_.push_back(id);
}

}  // namespace xr
