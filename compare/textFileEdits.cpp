// TFileComparison's edit history: the edits, undo and redo, and
// re-aligning rows by hand with the records following their lines.
#include <algorithm>
#include <map>
#include <utility>

#include "compare/textFileComp.h"
#include "compare/textFileCompParts.h"
#include "compare/textLineComp.h"
#include "compare/textSync.h"
#include "rules/ruleFreeForm.h"
#include "text/textSegments.h"

namespace xr {

namespace {

// A row of the kind belongs to a stretch of matching rows, where re-aligning
// by hand may stop.
bool IsMatchingKind(TRowKind kind) {
  switch (kind) {
    case TRowKind::Identical:
    case TRowKind::Unimportant: return true;
    case TRowKind::None:
    case TRowKind::Different:
    case TRowKind::Orphan:
    case TRowKind::Edited: return false;
  }
  return false;
}

}  // namespace

// --- edits

TEditNode& TFileComparison::AddEdit(int row, TSide side, int action, int group, TSide focusSide, int operation) {
  // What could have been redone can no longer be.
  edits_.resize(static_cast<std::size_t>(current_ + 1));
  auto edit = std::make_unique<TEditNode>();
  edit->Action = static_cast<std::uint8_t>(action);
  edit->Side = side;
  edit->Group = static_cast<std::uint8_t>(group & 7);
  edit->Operation = static_cast<std::uint8_t>(operation);
  edit->FocusSide = focusSide;
  edit->Row = row;
  edits_.push_back(std::move(edit));
  current_ = static_cast<int>(edits_.size()) - 1;
  return *edits_.back();
}

void TFileComparison::AttachLine(TEditNode& edit, TDisplayNode& row, TSide side, int lineEnd) {
  if (row.IsPlaceholder(side)) {
    edit.OnPlaceholder = true;
    edit.LineRef = row.Ref(side);
    Reference(edit.LineRef);
  } else if (row.Ref(side) >= 0) {
    edit.OnPlaceholder = false;
    edit.LineRef = row.Ref(side);
  } else {
    const int kind = lineEnd >= 0 ? lineEnd : FileLineEnd(side);
    const int id = NewPlaceholder(kind);
    row.SetPlaceholder(side, id);
    edit.OnPlaceholder = true;
    edit.LineRef = id;
    Reference(id);
    DropSegments(row);
  }
  edit.Previous = Head(row, side);
  SetHead(row, side, &edit);
}

void TFileComparison::DeleteLine(int row, TSide side, int action, int group, TSide focusSide) {
  TGuard guard(lock_);
  TDisplayNode& node = rows_.at(static_cast<std::size_t>(row));
  if (node.IsMissing(side)) return;
  TEditNode& edit = AddEdit(row, side, action, group, focusSide, eoDelete);
  AttachLine(edit, node, side);
}

void TFileComparison::RevertLine(int row, TSide side, int action, int group, TSide focusSide) {
  TGuard guard(lock_);
  TDisplayNode& node = rows_.at(static_cast<std::size_t>(row));
  if (node.IsPlaceholder(side)) {
    DeleteLine(row, side, action, group, focusSide);
    return;
  }
  if (Head(node, side) == nullptr) return;
  TEditNode& edit = AddEdit(row, side, action, group, focusSide, eoOriginal);
  AttachLine(edit, node, side);
}

void TFileComparison::ReplaceText(int row, TSide side, const std::u16string& text, int action, int group,
                                  TSide focusSide) {
  TGuard guard(lock_);
  TDisplayNode& node = rows_.at(static_cast<std::size_t>(row));
  TEditNode& edit = AddEdit(row, side, action, group, focusSide, eoText);
  edit.SourceText = text;
  AttachLine(edit, node, side);
}

void TFileComparison::InsertLine(int row, TSide side, const std::u16string& text, int action, int group,
                                 TSide focusSide) {
  TGuard guard(lock_);
  if (row < 0 || row > static_cast<int>(rows_.size())) throw EListError("List index out of bounds");
  TDisplayNode node;
  node.Kind = TRowKind::Edited;
  InsertRow(row, node);
  TEditNode& edit = AddEdit(row, side, action, group, focusSide, eoInsert);
  edit.SourceText = text;
  AttachLine(edit, rows_[static_cast<std::size_t>(row)], side);
}

void TFileComparison::CopyLine(int row, TSide fromSide, int action, int group, TSide focusSide) {
  TGuard guard(lock_);
  const TSide to = Other(fromSide);
  TDisplayNode& node = rows_.at(static_cast<std::size_t>(row));
  const TEditNode* source = Head(node, fromSide);
  if (node.IsMissing(fromSide) || (source != nullptr && source->Operation == eoDelete)) {
    DeleteLine(row, to, action, group, focusSide);
    return;
  }
  int placeholderLineEnd = -1;
  if (node.IsMissing(to)) {
    TLineHandle sourceRecord = SideRecord(node, fromSide);
    placeholderLineEnd = sourceRecord && sourceRecord->LineEnd == 0 ? 0 : FileLineEnd(to);
    TFullLineList& target = *lines_[Index(to)];
    if (target.LastLineEnd() == 0) {
      // A line copied below the target file's last line, which has no line
      // end: that line needs one now.
      for (int k = row - 1; k >= 0; --k) {
        const TDisplayNode& above = rows_[static_cast<std::size_t>(k)];
        if (above.IsPlaceholder(to) || above.Ref(to) < 0) continue;
        if (target.Finished() && above.Ref(to) == target.Count() - 1) {
          const int kind = FileLineEnd(to);
          if (TLineHandle last = target.Line(above.Ref(to))) last->LineEnd = static_cast<std::uint8_t>(kind);
          target.SetLastLineEnd(kind);
          DropSegments(rows_[static_cast<std::size_t>(k)]);
        }
        break;
      }
    }
  }
  int operation = eoCopy;
  int sourceLine = -1;
  std::u16string text;
  if (source != nullptr && (source->Operation == eoText || source->Operation == eoInsert)) {
    operation = eoText;
    text = source->SourceText;
  } else if (source != nullptr && source->Operation == eoCopy) {
    if (!node.IsPlaceholder(to) && node.Ref(to) == source->SourceLine) {
      operation = eoOriginal;  // copied back and forth: the target's own line
    } else {
      operation = eoText;
      text = ExpandRecord(StoreLine(to, source->SourceLine).get());
    }
  } else if (node.IsPlaceholder(fromSide)) {
    operation = eoText;
    text = EffectiveText(node, fromSide);
  } else {
    sourceLine = node.Ref(fromSide);
  }
  TEditNode& edit = AddEdit(row, to, action, group, focusSide, operation);
  edit.SourceLine = sourceLine;
  edit.SourceText = std::move(text);
  AttachLine(edit, node, to, placeholderLineEnd);
}

bool TFileComparison::CanUndo() const {
  TGuard guard(lock_);
  return current_ >= 0;
}

bool TFileComparison::CanRedo() const {
  TGuard guard(lock_);
  return current_ + 1 < static_cast<int>(edits_.size());
}

TFileComparison::TUndoStep TFileComparison::Undo() {
  TGuard guard(lock_);
  if (current_ < 0) return {};
  TEditNode& edit = *edits_[static_cast<std::size_t>(current_)];
  --current_;
  TDisplayNode& row = rows_.at(static_cast<std::size_t>(edit.Row));
  SetHead(row, edit.Side, edit.Previous);
  if (edit.OnPlaceholder) Unreference(edit.LineRef, edit.Row);
  DropSegments(row);
  if (edit.Operation == eoInsert) {
    const TDisplayNode& now = rows_[static_cast<std::size_t>(edit.Row)];
    if (!now.IsMissing(TSide::Left) || !now.IsMissing(TSide::Right)) throw EXRException("Undo fault!");
    if (OnRowDeleted) OnRowDeleted(*this, edit.Row);
    RemoveRow(edit.Row);
  }
  return {edit.Row, edit.Side, edit.FocusSide};
}

TFileComparison::TUndoStep TFileComparison::Redo() {
  TGuard guard(lock_);
  if (current_ + 1 >= static_cast<int>(edits_.size())) return {};
  ++current_;
  TEditNode& edit = *edits_[static_cast<std::size_t>(current_)];
  if (edit.Operation == eoInsert) {
    TDisplayNode node;
    node.Kind = TRowKind::Edited;
    InsertRow(edit.Row, node);
    if (OnRowInserted) OnRowInserted(*this, edit.Row);
  }
  TDisplayNode& row = rows_.at(static_cast<std::size_t>(edit.Row));
  // A placeholder made again is a new line of this file: it takes the file's
  // line end. Saving decides whether it joins the line after it.
  AttachLine(edit, row, edit.Side);
  DropSegments(row);
  return {edit.Row, edit.Side, edit.FocusSide};
}

int TFileComparison::UndoGroup() const {
  TGuard guard(lock_);
  return current_ >= 0 ? edits_[static_cast<std::size_t>(current_)]->Group : 0;
}

int TFileComparison::RedoGroup() const {
  TGuard guard(lock_);
  return current_ + 1 < static_cast<int>(edits_.size()) ? edits_[static_cast<std::size_t>(current_ + 1)]->Group : 255;
}

namespace {
const char* const kOperationNames[] = {"Revert", "Delete Line", "Copy Line", "Edit Line", "Insert Line"};
}

std::string TFileComparison::UndoCaption() const {
  TGuard guard(lock_);
  if (current_ < 0) return "Undo";
  return std::string("Undo ") + kOperationNames[edits_[static_cast<std::size_t>(current_)]->Operation % 5];
}

std::string TFileComparison::RedoCaption() const {
  TGuard guard(lock_);
  if (current_ + 1 >= static_cast<int>(edits_.size())) return "Redo";
  return std::string("Redo ") + kOperationNames[edits_[static_cast<std::size_t>(current_ + 1)]->Operation % 5];
}

int TFileComparison::Current() const {
  TGuard guard(lock_);
  return current_;
}

int TFileComparison::EditCount() const {
  TGuard guard(lock_);
  return static_cast<int>(edits_.size());
}

const TEditNode& TFileComparison::Edit(int index) const {
  TGuard guard(lock_);
  return *edits_.at(static_cast<std::size_t>(index));
}

const TEditNode* TFileComparison::RowEdit(int row, TSide side) const {
  TGuard guard(lock_);
  return Head(rows_.at(static_cast<std::size_t>(row)), side);
}

void TFileComparison::RenumberEdits(int fromRow) {
  // A record is undone in the layout it was made in: by then every insertion
  // made after it has been undone and its row is gone. So its row number is
  // its row's index less the rows above that later insertions still in
  // effect made.
  std::map<const TEditNode*, int> order;
  for (int k = 0; k <= current_; ++k) order[edits_[static_cast<std::size_t>(k)].get()] = k;
  std::vector<int> insertedAbove;  // the records that made the rows above, in effect
  int k = -1;
  for (const TDisplayNode& row : rows_) {
    ++k;
    if (row.edits_ == 0) continue;
    int inserter = -1;
    for (TEditNode* edit : rowEdits_[row.edits_ - 1].Head) {
      for (; edit != nullptr; edit = edit->Previous) {
        const auto found = order.find(edit);
        const int index = found != order.end() ? found->second : -1;
        if (edit->Operation == eoInsert) inserter = index;
        if (k < fromRow) continue;
        const auto later = std::count_if(insertedAbove.begin(), insertedAbove.end(), [&](int i) { return i > index; });
        edit->Row = k - static_cast<int>(later);
      }
    }
    if (inserter >= 0) insertedAbove.push_back(inserter);
  }
}

void TFileComparison::SettleInsertions(int first, int last) {
  // A row that holds no line of either file, only placeholders, goes when
  // the last of them is undone: the record that made the earliest one is an
  // insertion, so that its undo removes the row, and the record that made
  // any other is not. Re-alignment can leave a placeholder alone in a row
  // (the line beside it moved away) or put one beside a line.
  const auto indexOf = [&](const TEditNode* edit) {
    for (int k = 0; k <= current_; ++k)
      if (edits_[static_cast<std::size_t>(k)].get() == edit) return k;
    return -1;
  };
  for (int k = std::max(first, 0); k <= last && k < static_cast<int>(rows_.size()); ++k) {
    TDisplayNode& row = rows_[static_cast<std::size_t>(k)];
    if (!row.IsPlaceholder(TSide::Left) && !row.IsPlaceholder(TSide::Right)) continue;
    TEditNode* makers[2] = {nullptr, nullptr};
    for (TSide side : kSides) {
      if (!row.IsPlaceholder(side)) continue;
      TEditNode* edit = Head(row, side);
      while (edit != nullptr && edit->Previous != nullptr) edit = edit->Previous;
      makers[Index(side)] = edit;
    }
    const bool linesOnly[2] = {row.IsPlaceholder(TSide::Left) || row.IsMissing(TSide::Left),
                               row.IsPlaceholder(TSide::Right) || row.IsMissing(TSide::Right)};
    TEditNode* insertion = nullptr;
    if (linesOnly[0] && linesOnly[1]) {
      insertion = makers[0] != nullptr ? makers[0] : makers[1];
      if (makers[0] != nullptr && makers[1] != nullptr && indexOf(makers[1]) < indexOf(makers[0]))
        insertion = makers[1];
    }
    for (int i = 0; i < 2; ++i) {
      TEditNode* maker = makers[i];
      if (maker == nullptr) continue;
      if (maker == insertion && maker->Operation != eoInsert) {
        if (maker->Operation == eoCopy) {
          maker->SourceText = ExpandRecord(StoreLine(i == 0 ? TSide::Right : TSide::Left, maker->SourceLine).get());
          maker->SourceLine = -1;
        }
        maker->Operation = eoInsert;
      } else if (maker != insertion && maker->Operation == eoInsert) {
        maker->Operation = eoText;
      }
    }
    row.Kind = ClassifyRow(row);
  }
}

TFileComparison::TRowId TFileComparison::RowId(const TDisplayNode& row) {
  TRowId id;
  for (TSide side : kSides) {
    if (row.IsMissing(side)) continue;
    const std::int64_t ref = row.Ref(side);
    id.Side[Index(side)] = row.IsPlaceholder(side) ? -(ref + 1) : ref + 1;
  }
  return id;
}

void TFileComparison::RemapRedo(int start, std::vector<TRowId> before, std::vector<TRowId> after) {
  // Each record that can be redone names a row of the layout it will be
  // redone in: the rows as they were, plus the rows the records before it
  // insert when redone. Rows before the re-aligned region and after it keep
  // their order; inside it a row is found again by the line it held on the
  // record's side, or, where the record will make a placeholder, by the
  // line on the other side beside a still empty slot. The rows inserted and
  // the placeholders made by the records redone before are followed with
  // tokens of their own. A record that finds no such row, and every one
  // after it, can no longer be redone.
  std::int64_t fresh = std::int64_t{1} << 40;
  const auto find = [&](int side, std::int64_t token, bool emptyOther) {
    for (std::size_t j = 0; j < after.size(); ++j)
      if (after[j].Side[side] == token && (!emptyOther || after[j].Side[1 - side] == 0)) return static_cast<int>(j);
    return -1;
  };
  for (int k = current_ + 1; k < static_cast<int>(edits_.size()); ++k) {
    TEditNode& edit = *edits_[static_cast<std::size_t>(k)];
    const int s = Index(edit.Side);
    const int o = 1 - s;
    const bool insert = edit.Operation == eoInsert;
    const int r = edit.Row;
    const int regionEnd = start + static_cast<int>(before.size());
    if (r < start || (insert && r == start && before.empty())) {
      if (insert) ++start;
      continue;
    }
    if (r >= regionEnd) {
      edit.Row = r - static_cast<int>(before.size()) + static_cast<int>(after.size());
      continue;
    }
    const auto i = static_cast<std::size_t>(r - start);
    int j = -1;
    if (insert) {
      // Inserted in front of the row that stood there.
      for (int side = 0; side < 2 && j < 0; ++side)
        if (before[i].Side[side] != 0) j = find(side, before[i].Side[side], false);
      if (j >= 0) {
        TRowId row;
        row.Side[s] = fresh++;
        before.insert(before.begin() + static_cast<std::ptrdiff_t>(i), row);
        after.insert(after.begin() + j, row);
      }
    } else if (before[i].Side[s] != 0) {
      j = find(s, before[i].Side[s], false);
    } else if (before[i].Side[o] != 0) {
      j = find(o, before[i].Side[o], true);
      if (j >= 0) before[i].Side[s] = after[static_cast<std::size_t>(j)].Side[s] = fresh++;
    }
    if (j < 0) {
      edits_.resize(static_cast<std::size_t>(k));
      break;
    }
    edit.Row = start + j;
  }
}

// --- re-alignment by hand

bool TFileComparison::AlignLines(int leftRow, int rightRow) {
  if (leftRow == rightRow) return true;
  TGuard guard(lock_);
  const int count = static_cast<int>(rows_.size());
  if (leftRow < 0 || rightRow < 0 || leftRow >= count || rightRow >= count) return false;
  const TSide moving = leftRow < rightRow ? TSide::Left : TSide::Right;
  const int upper = std::min(leftRow, rightRow);
  int lower = std::max(leftRow, rightRow);
  // Nothing to move: the lower row would be left with nothing in it.
  if (rows_[static_cast<std::size_t>(upper)].IsMissing(moving)) return false;

  struct TChain {
    TSide Side;
    int Line;
    TEditNode* Head;
  };
  std::vector<TChain> chains;
  int movingFirst = -1;
  int movingLast = -1;
  // 1: the moving side's lines between the two rows go back to be aligned
  // again; placeholders there cannot be placed and stop us.
  for (int k = upper + 1; k <= lower; ++k) {
    const TDisplayNode& row = rows_[static_cast<std::size_t>(k)];
    if (row.IsPlaceholder(moving)) return false;
    const int line = row.Ref(moving);
    if (line < 0) continue;
    if (movingFirst < 0) movingFirst = line;
    movingLast = line;
    if (TEditNode* head = Head(row, moving)) chains.push_back({moving, line, head});
  }
  // The rows as they were, for the records that can be redone.
  std::vector<TRowId> before;
  for (int k = upper; k <= lower; ++k) before.push_back(RowId(rows_[static_cast<std::size_t>(k)]));
  DropAllSegments();
  // 2: the upper row's line moves down beside the lower row's.
  {
    TDisplayNode& from = rows_[static_cast<std::size_t>(upper)];
    TDisplayNode& to = rows_[static_cast<std::size_t>(lower)];
    TEditNode* head = Head(from, moving);
    for (TEditNode* edit = head; edit != nullptr; edit = edit->Previous)
      if (edit->Operation == eoInsert) edit->Operation = eoText;
    SetHead(to, moving, nullptr);
    to.ClearSide(moving);
    if (from.IsPlaceholder(moving))
      to.SetPlaceholder(moving, from.Ref(moving));
    else
      to.SetLine(moving, from.Ref(moving));
    SetHead(to, moving, head);
    SetHead(from, moving, nullptr);
    from.ClearSide(moving);
    to.Kind = ClassifyRow(to);
  }
  // 3: the rows above lose their moving-side lines; empty ones go.
  for (int k = lower - 1; k >= upper; --k) {
    TDisplayNode& row = rows_[static_cast<std::size_t>(k)];
    SetHead(row, moving, nullptr);
    row.ClearSide(moving);
    if (row.IsMissing(TSide::Left) && row.IsMissing(TSide::Right)) {
      RemoveRow(k);
      --lower;
    } else {
      row.Kind = ClassifyRow(row);
    }
  }
  // 4: re-align only down to the next solid stretch of matching rows.
  int end = lower + 1;
  {
    int scanned = 0;
    int stretchStart = -1;
    int weight = 0;
    int k = lower + 1;
    for (; k < static_cast<int>(rows_.size()); ++k) {
      const TDisplayNode& row = rows_[static_cast<std::size_t>(k)];
      if (row.IsPlaceholder(TSide::Left) || row.IsPlaceholder(TSide::Right)) break;
      if (++scanned > 11) {
        if (IsMatchingKind(row.Kind)) {
          if (stretchStart < 0) {
            stretchStart = k;
            weight = 0;
          }
          weight += row.Ref(TSide::Left) >= 0 ? lines_[0]->Info(row.Ref(TSide::Left)).Weight
                                              : lines_[1]->Info(row.Ref(TSide::Right)).Weight;
          if (weight > 499) break;
        } else {
          stretchStart = -1;
        }
      }
    }
    end = stretchStart >= 0 ? stretchStart : k;
  }
  // 5: the region's lines and edits.
  int first[2] = {-1, -1};
  int last[2] = {-2, -2};
  const auto take = [&](TSide side, int line) {
    if (line < 0) return;
    if (first[Index(side)] < 0) first[Index(side)] = line;
    last[Index(side)] = line;
  };
  if (movingFirst >= 0) {
    take(moving, movingFirst);
    take(moving, movingLast);
  }
  for (int k = lower + 1; k < end; ++k) {
    const TDisplayNode& row = rows_[static_cast<std::size_t>(k)];
    for (TSide side : kSides) {
      take(side, row.Ref(side));
      if (TEditNode* head = Head(row, side)) chains.push_back({side, row.Ref(side), head});
    }
  }
  for (int k = lower + 1; k < end; ++k) before.push_back(RowId(rows_[static_cast<std::size_t>(k)]));
  for (int k = end - 1; k > lower; --k) RemoveRow(k);
  const int rowsLeft = static_cast<int>(rows_.size());
  // 6: the standard alignment over what was collected, its rows placed after
  // the lower row.
  if (first[0] >= 0 || first[1] >= 0) {
    TSmartSync sync;
    // Rows of this alignment belong to the stores as they are now.
    sync.OnRows = [this](TTextSync&, int left, int n, int right) {
      AppendRows(left, n, right, FetchRun(*lines_[0], left, n), FetchRun(*lines_[1], right, n));
    };
    const TFreeForm1Rules* form = FreeForm(rules_[0].get());
    insertAt_ = lower + 1;
    try {
      sync.Execute({*lines_[0], first[0] >= 0 ? first[0] : 0, first[0] >= 0 ? last[0] : -1},
                   {*lines_[1], first[1] >= 0 ? first[1] : 0, first[1] >= 0 ? last[1] : -1},
                   {form != nullptr && form->NoAlignMismatches, rules_[0]->GetNoCloseness(), rules_[0]->GetSkew()});
    } catch (...) {
      insertAt_ = -1;
      throw;
    }
    insertAt_ = -1;
  }
  // 7: every chain goes back to the row that now shows its line.
  for (const TChain& chain : chains) {
    for (auto it = rows_.From(static_cast<std::size_t>(upper)); it != rows_.end(); ++it) {
      TDisplayNode& row = *it;
      if (!row.IsPlaceholder(chain.Side) && row.Ref(chain.Side) == chain.Line) {
        SetHead(row, chain.Side, chain.Head);
        break;
      }
    }
  }
  const int regionEnd = lower + 1 + static_cast<int>(rows_.size()) - rowsLeft;
  SettleInsertions(upper, regionEnd - 1);
  RenumberEdits(upper);
  std::vector<TRowId> after;
  for (int k = upper; k < regionEnd; ++k) after.push_back(RowId(rows_[static_cast<std::size_t>(k)]));
  RemapRedo(upper, std::move(before), std::move(after));
  return true;
}

bool TFileComparison::Isolate(int firstRow, int lastRow, TSide /*side*/) {
  TGuard guard(lock_);
  firstRow = std::max(firstRow, 0);
  lastRow = std::min(lastRow, static_cast<int>(rows_.size()) - 1);
  if (firstRow > lastRow) return true;
  DropAllSegments();
  std::vector<TRowId> before;
  for (int k = firstRow; k <= lastRow; ++k) before.push_back(RowId(rows_[static_cast<std::size_t>(k)]));
  std::vector<TDisplayNode> replaced;
  std::vector<std::pair<TSide, TEditNode*>> heads;  // side and chain of each new row
  for (int k = firstRow; k <= lastRow; ++k) {
    TDisplayNode& row = rows_[static_cast<std::size_t>(k)];
    for (TSide side : kSides) {
      if (row.IsMissing(side)) continue;
      TDisplayNode single;
      if (row.IsPlaceholder(side))
        single.SetPlaceholder(side, row.Ref(side));
      else
        single.SetLine(side, row.Ref(side));
      if (NoTextMode())
        single.Kind = TRowKind::Orphan;
      else if (single.IsPlaceholder(side))
        single.Kind = TRowKind::Edited;
      else
        single.Kind = side == TSide::Left ? Classify(SideRecord(single, side).get(), nullptr)
                                          : Classify(nullptr, SideRecord(single, side).get());
      replaced.push_back(single);
      heads.emplace_back(side, Head(row, side));
    }
    if (row.edits_ != 0) {
      freeRowEdits_.push_back(row.edits_ - 1);
      rowEdits_[row.edits_ - 1] = {};
      row.edits_ = 0;
    }
  }
  rows_.erase(static_cast<std::size_t>(firstRow), static_cast<std::size_t>(lastRow) + 1);
  rows_.insert(static_cast<std::size_t>(firstRow), replaced.begin(), replaced.end());
  for (std::size_t k = 0; k < heads.size(); ++k)
    SetHead(rows_[static_cast<std::size_t>(firstRow) + k], heads[k].first, heads[k].second);
  SettleInsertions(firstRow, firstRow + static_cast<int>(replaced.size()) - 1);
  RenumberEdits(firstRow);
  std::vector<TRowId> after;
  for (const TDisplayNode& row : replaced) after.push_back(RowId(row));
  RemapRedo(firstRow, std::move(before), std::move(after));
  return true;
}

}  // namespace xr
