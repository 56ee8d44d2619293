// TFileComparison's lifetime, its files and saving. The row table is in
// textFileRows.cpp, the edit history in textFileEdits.cpp, the comparison
// run in textFileRun.cpp and the read side in textFileView.cpp.
#include "compare/textFileComp.h"

#include <utility>

#include "compare/textFileCompParts.h"
#include "compare/textLineComp.h"
#include "entries/entBase.h"
#include "rules/ruleFreeForm.h"
#include "text/textSegments.h"

namespace xr {

// --- lifetime

TFileComparison::TFileComparison(bool interactive)
    : interactive_(interactive),
      lineComparison_(std::make_unique<TLineComparison>()),
      fetcher_(std::make_unique<TFetcher>()),
      notices_(std::make_shared<TNotices>()) {
  lines_[0] = std::make_unique<TFullLineList>();
  lines_[1] = std::make_unique<TFullLineList>();
  cache_.resize(kCacheSlots);
}

TFileComparison::~TFileComparison() {
  notices_->Alive.store(false);
  try {
    Clear();
  } catch (...) {
    // The stores stop in their own destructors; nothing more can be done.
  }
}

bool TFileComparison::Prepare(TEntry* left, TEntry* right, const TRules* rules) {
  Clear();
  TEntry* entries[2] = {left, right};
  for (int i = 0; i < 2; ++i) {
    TEntry* entry = entries[i];
    TContainer* container = entry != nullptr ? entry->Container() : nullptr;
    noText_[i] = entry == nullptr || (container != nullptr && (container->GetCapabilities() & ccReadable) == 0);
    std::unique_ptr<TTextRules> copy;
    if (rules != nullptr) {
      std::unique_ptr<TRules> clone = rules->Clone();
      if (auto* text = dynamic_cast<TTextRules*>(clone.get())) {
        clone.release();
        copy.reset(text);
      }
    }
    if (!copy) copy = std::make_unique<TFreeForm1Rules>();
    rules_[i] = std::move(copy);
    // Shared, so that a loader stalled on this side's input can be let go of
    // (it keeps the rule set it reads through).
    lines_[i]->SetReader(rules_[i]);
  }
  for (int i = 0; i < 2; ++i) {
    codePage_[i] = noText_[i] ? 65535 : rules_[i]->BeginLoad(*entries[i], interactive_);
    saveLineEnd_[i] = 0;
  }
  ignoreCase_ = rules_[0]->GetIgnoreCase() && rules_[1]->GetIgnoreCase();
  return ignoreCase_;
}

void TFileComparison::Clear() {
  Cancel();
  StopFetcher();
  // No comparison thread now, so nobody appends rows; the stores stop their
  // loaders before the rule sets they read through go.
  lines_[0]->Clear();
  lines_[1]->Clear();
  TGuard guard(lock_);
  stopped_.store(false, std::memory_order_relaxed);
  rules_[0].reset();
  rules_[1].reset();
  noText_[0] = noText_[1] = false;
  rows_.clear();
  rowEdits_.clear();
  freeRowEdits_.clear();
  placeholders_.clear();
  freePlaceholders_.clear();
  for (TCacheSlot& slot : cache_) {
    slot.Row = -1;
    slot.Segments.reset();
  }
  nextSlot_ = 0;
  edits_.clear();
  current_ = -1;
  insertAt_ = -1;
  swapped_ = false;
}

// --- files and saving

bool TFileComparison::IsModified(TSideMask sides) const {
  TGuard guard(lock_);
  for (int k = 0; k <= current_; ++k)
    if (Contains(sides, edits_[static_cast<std::size_t>(k)]->Side)) return true;
  return false;
}

int TFileComparison::LoadErrors(TSideMask sides) const {
  int errors = 0;
  for (TSide side : kSides)
    if (Contains(sides, side) && Rules(side) != nullptr) errors |= Rules(side)->GetLoadErrors();
  return errors;
}

bool TFileComparison::IsReadOnly(TSideMask sides) const {
  if (HasLoadErrors(sides)) return true;
  for (TSide side : kSides)
    if (Contains(sides, side) && Rules(side) != nullptr && Rules(side)->IsReadOnly()) return true;
  return false;
}

void TFileComparison::ReleaseInput(TSide side) {
  if (Rules(side) != nullptr) lines_[Index(side)]->EndInput();
}

int TFileComparison::FileLineEnd(TSide side) const {
  const TTextRules* rules = Rules(side);
  return rules != nullptr ? rules->GetLineEndKind() : leLF;
}

void TFileComparison::SaveSide(TSide side, TStream& stream) {
  TGuard guard(lock_);
  TTextRules& writer = *Rules(side);
  auto* form = dynamic_cast<TFreeForm1Rules*>(&writer);
  int codePage = codePage_[Index(side)];
  int writerLineEnd = saveLineEnd_[Index(side)];
  if (NoTextMode() && form != nullptr && noText_[Index(side)] && !noText_[Index(Other(side))]) {
    codePage = codePage_[Index(Other(side))];
    writerLineEnd = saveLineEnd_[Index(Other(side))];
  }
  if (codePage != 65535 && form != nullptr) form->SetSaveCodePage(codePage);
  // The ending a line gets when it has none of its own but needs one.
  const int newLineEnd = writerLineEnd != 0 ? writerLineEnd : FileLineEnd(side);

  // A line without a line end is the first piece of a line that was cut
  // when it was read (or the file's last line). It is written without one
  // only when the next line written is its continuation, so that a cut line
  // goes back together; in front of anything else it would glue two lines.
  // The continuation of the side's own line s is its line s + 1; that of a
  // copy of the other side's line s is a copy of line s + 1.
  struct TPiece {
    bool Copy = false;
    int Next = -1;  // the line that continues it; -1 when it needs no continuation
  };
  const auto pieceOf = [&](const TDisplayNode& row, const TEditNode* edit, int lineEnd) {
    TPiece piece;
    if (lineEnd != 0) return piece;
    if (!row.IsPlaceholder(side)) {
      piece.Next = row.Ref(side) + 1;
    } else if (edit != nullptr && edit->Operation == eoCopy &&
               lines_[Index(Other(side))]->Info(edit->SourceLine).LineEnd == 0) {
      piece.Copy = true;
      piece.Next = edit->SourceLine + 1;
    }
    return piece;
  };
  const auto continues = [&](const TPiece& piece, const TDisplayNode& row, const TEditNode* edit) {
    if (piece.Copy) return edit != nullptr && edit->Operation == eoCopy && edit->SourceLine == piece.Next;
    return !row.IsPlaceholder(side) && row.Ref(side) == piece.Next;
  };

  writer.BeginSave(stream);
  bool pending = false;  // a line is waiting for its successor to decide its ending
  std::u16string pendingText;
  int pendingLineEnd = 0;
  TPiece pendingPiece;
  bool pendingPlaceholder = false;
  for (const TDisplayNode& row : rows_) {
    if (row.IsMissing(side)) continue;
    const TEditNode* edit = Head(row, side);
    if (edit != nullptr && edit->Operation == eoDelete) continue;
    if (pending) {
      if (pendingLineEnd == 0 && !continues(pendingPiece, row, edit)) pendingLineEnd = newLineEnd;
      writer.WriteLine(pendingText, pendingLineEnd);
    }
    const bool placeholder = row.IsPlaceholder(side);
    int lineEnd;
    if (placeholder) {
      // Copied or typed text: a line of this file now, with its ending.
      lineEnd = newLineEnd;
      if (pieceOf(row, edit, 0).Next >= 0) lineEnd = 0;  // unless it may join its continuation
    } else {
      TLineHandle record = SideRecord(row, side);
      const int own = record ? record->LineEnd : 0;
      lineEnd = own != 0 && writerLineEnd != 0 ? writerLineEnd : own;
    }
    pending = true;
    pendingText = EffectiveText(row, side);
    pendingLineEnd = lineEnd;
    pendingPiece = pieceOf(row, edit, lineEnd);
    pendingPlaceholder = placeholder;
  }
  if (pending) {
    // The file's last line keeps its missing line end; copied or typed text
    // does not end the file without one.
    if (pendingLineEnd == 0 && pendingPlaceholder) pendingLineEnd = newLineEnd;
    writer.WriteLine(pendingText, pendingLineEnd);
  }
  writer.EndSave();
}

void TFileComparison::SwapSides() {
  TGuard guard(lock_);
  std::swap(rules_[0], rules_[1]);
  std::swap(noText_[0], noText_[1]);
  std::swap(codePage_[0], codePage_[1]);
  std::swap(saveLineEnd_[0], saveLineEnd_[1]);
  std::swap(lines_[0], lines_[1]);
  swapped_ = !swapped_;
  for (TDisplayNode& row : rows_) {
    std::swap(row.left_, row.right_);
    row.flags_ = static_cast<std::uint8_t>(((row.flags_ & 1) << 1) | ((row.flags_ & 2) >> 1));
    if (row.edits_ != 0) std::swap(rowEdits_[row.edits_ - 1].Head[0], rowEdits_[row.edits_ - 1].Head[1]);
    if (row.slot_ != 0) cache_[row.slot_ - 1u].Segments->SwapSides();
  }
  for (auto& edit : edits_) {
    edit->Side = Other(edit->Side);
    edit->FocusSide = Other(edit->FocusSide);
  }
}

}  // namespace xr
