// The viewer window's commands of navigation, find and go to line: walking
// the differences (by row or by section), stepping through the differences
// inside a line, Go To Line, the bookmark, and find and replace over either
// or both sides.
//
// A search reads the lines in batches of the model's rows and yields to the
// event loop every 50 rows behind a delayed progress dialog, so a long one
// can be cancelled and the window keeps painting. Replace All runs as a chain
// of posted steps, each replacing for a short while, so the window stays
// responsive in between; all of its replacements make one undo group.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <optional>

#include "compare/textFileComp.h"
#include "platform/xrRegExpr.h"
#include "platform/xrUi.h"
#include "settings/xrPreferences.h"
#include "settings/xrStartup.h"
#include "text/textSegments.h"
#include "viewer/dlgFind.h"
#include "viewer/dlgProgress.h"
#include "viewer/frmFileViewer.h"
#include "viewer/uiCompareList.h"
#include "viewer/uiCompareView.h"
#include "viewer/uiLineDetails.h"

namespace xr {
namespace {

// Model rows read per query while searching or walking.
constexpr int kBatch = 512;
// Rows searched between two turns of the event loop.
constexpr int kYieldRows = 50;
// How long one posted step of Replace All replaces before the event loop
// runs again (paints, the progress dialog's Cancel).
constexpr int kReplaceStepMs = 30;
// 1-based text positions: "after every position" for a backward search.
constexpr int kLastPosition = INT_MAX - 1;

TSide ModelSideOf(int side) { return side == 2 ? TSide::Right : TSide::Left; }
int Index(int side) { return side == 2 ? 1 : 0; }

bool IsDifferenceClass(int segmentClass) {
  switch (segmentClass) {
    case 1:
    case 2:
    case 3:
    case 5:
    case 6: return true;
    default: return false;
  }
}

// A pattern for plain text: every character the engine treats specially
// escaped, and whole words bounded.
std::u16string PlainPattern(const std::u16string& text, bool wholeWords) {
  static constexpr std::u16string_view kSpecial = u"$()*+.?[\\]^{|}";
  std::u16string pattern;
  for (char16_t c : text) {
    if (kSpecial.find(c) != std::u16string_view::npos) pattern.push_back(u'\\');
    pattern.push_back(c);
  }
  if (wholeWords) pattern = u"\\b" + pattern + u"\\b";
  return pattern;
}

// One side's line as painted: each unit, a tab followed by its fill, one
// display column each (tabs and fill as spaces, for measuring).
struct TDisplayLine {
  std::u16string Text;
  std::vector<int> ColumnOfUnit;  // display column where each unit starts, plus one past the end
};

TDisplayLine DisplayLineOf(const TSegmentedLine& line) {
  TDisplayLine out;
  for (const TSegment& segment : line.Segments()) {
    std::size_t tab = 0;
    for (char16_t unit : segment.Units) {
      out.ColumnOfUnit.push_back(static_cast<int>(out.Text.size()));
      if (unit == u'\t') {
        out.Text.append(static_cast<std::size_t>(1 + segment.FillAfterTab(tab++)), u' ');
      } else {
        out.Text.push_back(unit);
      }
    }
  }
  out.ColumnOfUnit.push_back(static_cast<int>(out.Text.size()));
  return out;
}

}  // namespace

// Everything the commands of this file keep between two of them.
struct TFileViewerForm::TSearchState {
  // The text part of FindMatch: per side the 1-based position and length
  // of the match in the line's own text. Length -1: no match here (the next
  // search starts at Position). Empty: the match had no characters, so the
  // next search starts one character past it.
  struct TSideMatch {
    int Position = 0;
    int Length = -1;
    bool Empty = false;
  };
  struct TMatch {
    int Row = -1;
    TSideMatch Side[2];
    // Display columns as the view paints them (-1 for none).
    int Column[2] = {-1, -1};
    int Width[2] = {0, 0};
  };
  TMatch Match;
  // The match a refresh of the command states cleared (a click, a focus
  // change), kept so that a search that starts on its row goes on after it
  // instead of finding it again.
  TMatch Cleared;
  unsigned ClearedGeneration = 0;

  // The match the next step starts from: the current one, or the one a
  // refresh cleared while its row is still the row the step starts on.
  TMatch At(int row, unsigned generation) const {
    if (Match.Row >= 0) return Match.Row == row ? Match : TMatch{};
    if (Cleared.Row >= 0 && Cleared.Row == row && ClearedGeneration == generation) return Cleared;
    return {};
  }

  // A search is moving to its match: the command refresh keeps it.
  bool Moving = false;
  // The Find dialog has closed and the lists have not had the focus back.
  bool FocusReturning = false;
  // A search or a step of Replace All runs (it pumps events).
  bool Busy = false;
  // Replace All goes on from ContinueRow with the next posted step.
  bool Continuing = false;
  // A step of Replace All replaces in a loop; a search that would post the
  // next step says so in Again instead.
  bool InStep = false;
  bool Again = false;
  int ContinueRow = 0;
  // Where Replace All began, and whether it has wrapped past the end since:
  // a wrapping Replace All ends when it comes back to that row, so that a
  // replacement holding the text it replaced ("cat" by "cats") is not
  // replaced again.
  int ChainStart = 0;
  bool ChainWrapped = false;
  int Group = 0;
  int RowCounter = 0;
  std::unique_ptr<TProgress> Progress;
  std::unique_ptr<TRegExpr> Engine;
  bool EngineIgnoresCase = false;

  // Lines read for the running search, by model row.
  struct TRowText {
    bool Has[2] = {false, false};
    std::u16string Text[2];
  };
  int TextFirst = 0;
  std::vector<TRowText> Texts;

  // Row kinds read for one walk, by model row.
  int KindFirst = 0;
  std::vector<TRowKind> Kinds;
};

// --- commands and their states ------------------------------------------------

void TFileViewerForm::BuildSearchCommands() {
  search_ = std::make_shared<TSearchState>();
  Wire(TViewerCommand::NextDifference, [this] { NextDifference(); });
  Wire(TViewerCommand::PreviousDifference, [this] { PreviousDifference(); });
  Wire(TViewerCommand::NextDifferenceInLine, [this] { DifferenceInLine(true, true); });
  Wire(TViewerCommand::PreviousDifferenceInLine, [this] { DifferenceInLine(false, true); });
  Wire(TViewerCommand::GoToLine, [this] { GoToLine(); });
  Wire(TViewerCommand::SetBookmark, [this] {
    view_->SetBookmark(view_->CurrentRow());
    UpdateCommands();
  });
  Wire(TViewerCommand::GoToBookmark, [this] {
    const int bookmark = view_->Bookmark();
    if (bookmark >= 0 && bookmark < view_->RowCount()) view_->GoToRow(bookmark, false);
    UpdateCommands();
  });
  Wire(TViewerCommand::Find, [this] { OpenFindDialog(false); });
  Wire(TViewerCommand::Replace, [this] { OpenFindDialog(true); });
  Wire(TViewerCommand::FindNext, [this] {
    if (SearchData().FindText.empty()) {
      OpenFindDialog(false);
      return;
    }
    Search(!SearchData().Backward);
  });
  Wire(TViewerCommand::FindPrevious, [this] {
    if (SearchData().FindText.empty()) {
      OpenFindDialog(false);
      return;
    }
    Search(SearchData().Backward);
  });
}

void TFileViewerForm::UpdateSearchCommands() {
  if (!search_) return;
  Command(TViewerCommand::Replace)->setVisible(!StartupOptions().NoEdit);
  // The toolbar's difference buttons: always usable while walking past the
  // last difference does something (wrap round, the message); otherwise only
  // when there is a difference to go to. The menu items stay enabled.
  if (Preferences().Settings.WalkMode == 0 && !search_->Busy) {
    search_->Kinds.clear();
    if (QAction* next = ToolButton("NextDiffBtn")) next->setEnabled(NextDifferenceRow() >= 0);
    if (QAction* previous = ToolButton("PrevDiffBtn")) previous->setEnabled(PrevDifferenceRow() >= 0);
    search_->Kinds.clear();
  }
  // Any refresh but the one a search makes while it moves to its match
  // clears the match, except the focus coming back to the lists after the
  // Find dialog closed (a window manager hands it back only later): that
  // changes nothing the user sees.
  TSearchState& st = *search_;
  if (!st.Moving && !st.Continuing && st.Match.Row >= 0 && !st.FocusReturning) ClearFindMatch();
}

void TFileViewerForm::ClearFindMatch() {
  TSearchState& st = *search_;
  if (st.Match.Row >= 0) {
    st.Cleared = st.Match;
    st.ClearedGeneration = generation_;
  }
  st.Match = {};
  if (view_->FindMatch().Row >= 0) view_->ClearFindMatch();
}

void TFileViewerForm::ShowFindMatch() {
  const TSearchState::TMatch& m = search_->Match;
  TCompareView::TFindMatch shown;
  shown.Row = m.Row;
  for (int k = 0; k < 2; ++k) {
    shown.Start[k] = std::max(0, m.Column[k]);
    shown.Length[k] = m.Column[k] < 0 ? 0 : m.Width[k];
  }
  view_->SetFindMatch(shown);
}

// --- walking the differences --------------------------------------------------

bool TFileViewerForm::RowDiffers(int listRow) {
  TSearchState& st = *search_;
  const int m = view_->ModelRow(listRow);
  if (m < 0) return false;
  if (m < st.KindFirst || m >= st.KindFirst + static_cast<int>(st.Kinds.size())) {
    TRowQuery query;
    query.Content = TRowContent::Facts;
    query.IgnoreUnimportant = view_->IgnoreUnimportant();
    query.First = std::max(0, m - kBatch / 2);
    query.Count = kBatch;
    std::vector<TRowView> rows;
    const int got = model_->QueryRows(query, rows);
    st.KindFirst = query.First;
    st.Kinds.resize(static_cast<std::size_t>(got));
    for (int k = 0; k < got; ++k) st.Kinds[static_cast<std::size_t>(k)] = rows[static_cast<std::size_t>(k)].Kind;
    if (m >= st.KindFirst + got) return false;
  }
  return st.Kinds[static_cast<std::size_t>(m - st.KindFirst)] != TRowKind::Identical;
}

int TFileViewerForm::NextDifferenceRow() {
  const int count = view_->RowCount();
  const bool bySection = Preferences().Settings.WalkSection;
  int i = view_->CurrentRow();
  if (i >= count - 1) return -1;
  for (;;) {
    ++i;
    if (bySection) {
      while (i < count - 1 && !view_->IsSectionStart(i)) ++i;
      if (!view_->IsSectionStart(i)) return -1;
    }
    if (RowDiffers(i)) return i;
    if (i + 1 >= count) return -1;
  }
}

int TFileViewerForm::PrevDifferenceRow() {
  const bool bySection = Preferences().Settings.WalkSection;
  int n = view_->CurrentRow();
  if (n < 0) return -1;
  if (bySection)
    while (n > 0 && !view_->IsSectionStart(n)) --n;
  while (n - 1 >= 0) {
    --n;
    if (bySection)
      while (n > 0 && !view_->IsSectionStart(n)) --n;
    if (RowDiffers(n)) return n;
  }
  return -1;
}

void TFileViewerForm::WalkTo(int row, bool followRun) {
  TSearchState& st = *search_;
  const bool bySection = Preferences().Settings.WalkSection;
  view_->ListBox(1)->ClearSelection();
  view_->ListBox(2)->ClearSelection();
  view_->GoToRow(row, false);
  TXListBox& list = *view_->ListBox(view_->ActiveSide());
  if (followRun && bySection && row != list.TopRow() + 3) {
    // Show as much of the differing run as fits below it.
    int end = row;
    while (end + 1 < view_->RowCount() && RowDiffers(end + 1) && view_->ModelRow(end + 1) == view_->ModelRow(end) + 1)
      ++end;
    if (end > list.TopRow() + list.VisibleRows() - 1) list.SetTopRow(row - 3);
  }
  ScrollDetailsToFirstDifference();
  if (bySection && Preferences().Settings.WalkSelect) view_->SelectSection(false);
  st.Kinds.clear();
}

void TFileViewerForm::NextDifference() {
  search_->Kinds.clear();
  int t = NextDifferenceRow();
  if (t < 0) {
    std::string text;
    if (model_->Result() != TCompareResult::Identical && view_->Filter().Preset() == TFilterPreset::JustMatching)
      text = "Differences hidden by display filter";
    else if (complete_ || model_->IsCancelled())
      text = "Next difference not found.";
    else
      text = "Next difference not found.\r(Comparison not complete)";
    const TXRSettingsSection& prefs = Preferences().Settings;
    if (prefs.WalkBeep) Ui().Beep(prefs.BeepType);
    const int c = view_->CurrentRow();
    if (prefs.WalkMode == 1 && c >= 0) {
      // Round to the first differing section.
      for (int r = 0; r <= c && t < 0; ++r)
        if (view_->IsSectionStart(r) && RowDiffers(r)) t = r;
    } else if (prefs.WalkMode == 2 && !prefs.WalkBeep) {
      Ui().MessageDlg(text, mtWarning, mbOK);
    }
  }
  if (t >= 0) WalkTo(t, true);
  search_->Kinds.clear();
  UpdateCommands();
}

void TFileViewerForm::PreviousDifference() {
  search_->Kinds.clear();
  int t = PrevDifferenceRow();
  if (t < 0) {
    const std::string text =
        model_->Result() != TCompareResult::Identical && view_->Filter().Preset() == TFilterPreset::JustMatching
            ? "Differences hidden by display filter"
            : "Previous difference not found.";
    const TXRSettingsSection& prefs = Preferences().Settings;
    if (prefs.WalkBeep) Ui().Beep(prefs.BeepType);
    const int c = view_->CurrentRow();
    if (prefs.WalkMode == 1 && c >= 0) {
      // Round from the bottom up to the start of the current section.
      int stop = c;
      while (stop > 0 && !view_->IsSectionStart(stop)) --stop;
      for (int r = view_->RowCount() - 1; r >= stop && t < 0; --r)
        if ((!prefs.WalkSection || view_->IsSectionStart(r)) && RowDiffers(r)) t = r;
    } else if (prefs.WalkMode == 2 && !prefs.WalkBeep) {
      Ui().MessageDlg(text, mtWarning, mbOK);
    }
  }
  if (t >= 0) WalkTo(t, false);
  search_->Kinds.clear();
  UpdateCommands();
}

void TFileViewerForm::ScrollDetailsToFirstDifference() {
  if (!detailsShown_) return;
  TLineDetails* pane = view_->LineDetailsPane();
  pane->horizontalScrollBar()->setValue(0);
  if (!pane->HasRow() || pane->Side(1).Missing || pane->Side(2).Missing) return;
  const QFontMetrics metrics(view_->List(1)->font());
  int a = INT_MAX;
  for (int side : {1, 2}) {
    const TSegmentedLine& line = pane->Side(side).Line;
    TSegmentedLine leading;
    for (const TSegment& segment : line.Segments()) {
      if (segment.Class != 0 && segment.Class != 4) break;
      leading.AddCopy(segment);
    }
    a = std::min(a, metrics.horizontalAdvance(QString::fromStdU16String(DisplayLineOf(leading).Text)));
  }
  if (a > pane->viewport()->width() - 100) pane->horizontalScrollBar()->setValue(a - 100);
}

// --- differences inside a line ------------------------------------------------

void TFileViewerForm::DifferenceInLine(bool next, bool fromUser) {
  if (search_->Busy || view_->RowCount() == 0) return;
  const int side = view_->ActiveSide();
  int row = view_->CurrentRow();
  auto kindOf = [this](int listRow) {
    const int m = view_->ModelRow(listRow);
    if (m < 0) return TRowKind::None;
    TRowQuery query;
    query.First = m;
    query.Count = 1;
    query.Content = TRowContent::Facts;
    query.IgnoreUnimportant = view_->IgnoreUnimportant();
    std::vector<TRowView> rows;
    return model_->QueryRows(query, rows) == 1 ? rows[0].Kind : TRowKind::None;
  };
  const TRowKind kind = kindOf(row);
  if (kind != TRowKind::Unimportant && kind != TRowKind::Different && kind != TRowKind::Orphan) {
    const int before = row;
    next ? NextDifference() : PreviousDifference();
    row = view_->CurrentRow();
    if (row == before) return;
  }
  const TSearchState::TMatch m = search_->At(row, generation_);
  const int k = Index(side);
  int start;
  if (next)
    start = m.Column[k] < 0 ? 0 : m.Column[k] + m.Width[k];
  else
    start = m.Column[k] < 0 ? INT_MAX : m.Column[k];
  // A run found refreshes the command states itself, keeping its match.
  if (SearchDifferenceInLine(next, start)) return;
  if (!fromUser) {
    UpdateCommands();
    return;
  }
  // None left in this row: the next (previous) differing row, row by row.
  TXRSettingsSection& prefs = Preferences().Settings;
  const bool bySection = prefs.WalkSection;
  prefs.WalkSection = false;
  const int before = view_->CurrentRow();
  try {
    next ? NextDifference() : PreviousDifference();
  } catch (...) {
    prefs.WalkSection = bySection;
    throw;
  }
  prefs.WalkSection = bySection;
  if (view_->CurrentRow() != before && SearchDifferenceInLine(next, next ? 0 : INT_MAX)) return;
  UpdateCommands();
}

bool TFileViewerForm::SearchDifferenceInLine(bool next, int startColumn) {
  const int row = view_->CurrentRow();
  const int side = view_->ActiveSide();
  const int m = view_->ModelRow(row);
  if (m < 0 || model_->IsMissing(m, ModelSideOf(side))) return false;
  TSegmentedLine line;
  int lineEnd = 0;
  model_->GetSegments(m, ModelSideOf(side), lineEnd, line);
  // Runs of difference segments, in display columns.
  int runStart = -1, runLength = 0, column = 0;
  int foundStart = -1, foundLength = 0;
  auto endRun = [&] {
    if (runStart < 0) return false;
    const bool take = next ? runStart >= startColumn : runStart < startColumn;
    if (take) {
      foundStart = runStart;
      foundLength = runLength;
    }
    runStart = -1;
    runLength = 0;
    return take && next;  // forward: the first one taken ends the walk
  };
  bool done = false;
  for (const TSegment& segment : line.Segments()) {
    const int width = static_cast<int>(segment.Columns());
    if (IsDifferenceClass(segment.Class) && width > 0) {
      if (runStart < 0) runStart = column;
      runLength += width;
    } else if (width > 0 && endRun()) {
      done = true;
      break;
    }
    column += width;
  }
  if (!done) endRun();
  if (foundStart < 0 || foundLength <= 0) return false;

  TSearchState& st = *search_;
  st.Moving = true;
  view_->GoToRow(row, false);
  st.Match = {};
  st.Match.Row = row;
  st.Match.Column[Index(side)] = foundStart;
  st.Match.Width[Index(side)] = foundLength;
  ShowFindMatch();
  const TDisplayLine display = DisplayLineOf(line);
  const QFontMetrics metrics(view_->List(side)->font());
  const QString text = QString::fromStdU16String(display.Text);
  ScrollToShow(side, metrics.horizontalAdvance(text.left(foundStart)),
               metrics.horizontalAdvance(text.mid(foundStart, foundLength)));
  UpdateCommands();
  st.Moving = false;
  return true;
}

void TFileViewerForm::ScrollToShow(int side, int x, int width) {
  QWidget* list = view_->List(side);
  const int textLeft = view_->GutterWidth() + 2;
  const int e = x + textLeft;
  const int visible = list->width() - view_->ListBox(side)->verticalScrollBar()->sizeHint().width() - 15;
  const int position = view_->HorzScrollBar()->value();
  if (e >= position && e + width - position < visible) return;
  int to = 0;
  if (e + width >= visible) {
    to = std::min({e + width / 2 - list->width() / 2,
                   view_->LineDetailsPane()->HorzRange() - view_->HorzScrollBar()->pageStep(), x + textLeft - 15});
  }
  view_->ScrollHorizontally(std::max(0, to));
}

// --- go to line ---------------------------------------------------------------

int TFileViewerForm::FindLineRow(int side, int line) const {
  if (line <= 0) return -1;
  const TSide s = ModelSideOf(side);
  auto number = [&](int listRow) { return model_->LineNumber(view_->ModelRow(listRow), s); };
  // Line numbers grow with the list row wherever the side has a numbered
  // line; a probe that meets a row without one (an inserted line, a line of
  // the other side only) takes the nearest numbered row below it in range.
  int lo = 0, hi = view_->RowCount();
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    int j = mid, v = 0;
    while (j < hi && (v = number(j)) == 0) ++j;
    if (j >= hi) {
      hi = mid;
    } else if (v == line) {
      return j;
    } else if (v < line) {
      lo = j + 1;
    } else {
      hi = mid;
    }
  }
  return -1;
}

void TFileViewerForm::GoToLine() {
  if (search_->Busy) return;
  TGoToLineDialog dialog(view_->ActiveSide(), this);
  const int result = dialog.exec();
  // The keys go back to this window, also where no window manager hands
  // the focus back when a dialog closes.
  activateWindow();
  if (result != QDialog::Accepted) return;
  const std::optional<TGoToLineDialog::TChoice> choice = dialog.Choice();
  if (!choice) return;
  GoToLineNumber() = choice->Line;
  const int row = FindLineRow(choice->Side, choice->Line);
  if (row < 0) {
    Ui().Beep();
    Ui().MessageDlg("Line number not found", mtWarning, mbOK);
    return;
  }
  view_->GoToRow(row, false);
  UpdateCommands();
}

// --- find and replace ---------------------------------------------------------

void TFileViewerForm::OpenFindDialog(bool replaceForm) {
  if (search_->Busy || search_->Continuing) return;
  const int active = view_->ActiveSide();
  std::uint32_t sides = 0;
  for (int side : {1, 2})
    if (Side(side).Entry) sides |= side == 2 ? 2u : 1u;
  TFindDialog dialog(replaceForm, sides, active, view_->SelectedRowCount(active) > 1, this);
  const int result = dialog.exec();
  activateWindow();
  if (result != QDialog::Accepted) return;
  QWidget* list = view_->List(view_->ActiveSide());
  search_->FocusReturning = !list->hasFocus();
  Search(!SearchData().Backward);
  // The refreshes the returning focus makes keep the match; after a short
  // while any refresh clears it again.
  if (search_->FocusReturning) QTimer::singleShot(1000, this, [this] { search_->FocusReturning = false; });
}

void TFileViewerForm::FinishSearch() {
  TSearchState& st = *search_;
  st.Progress.reset();
  st.Continuing = false;
  st.Texts.clear();
}

const std::u16string* TFileViewerForm::SearchLine(int modelRow, int side, bool forward) {
  TSearchState& st = *search_;
  if (modelRow < st.TextFirst || modelRow >= st.TextFirst + static_cast<int>(st.Texts.size())) {
    TRowQuery query;
    query.Content = TRowContent::SideText;
    query.WaitForLines = true;
    query.First = forward ? modelRow : std::max(0, modelRow - kBatch + 1);
    query.Count = kBatch;
    std::vector<TRowView> rows;
    const int got = model_->QueryRows(query, rows);
    st.TextFirst = query.First;
    st.Texts.assign(static_cast<std::size_t>(got), {});
    for (int k = 0; k < got; ++k) {
      TSearchState::TRowText& text = st.Texts[static_cast<std::size_t>(k)];
      for (int i = 0; i < 2; ++i) {
        const TRowSideView& view = rows[static_cast<std::size_t>(k)].Side[i];
        text.Has[i] = !view.Missing && !view.Segments.Removed;
        // The line's own characters, a NUL among them: the engine matches
        // the text with its length, so nothing is mapped.
        if (text.Has[i]) text.Text[i] = view.Segments.PlainText();
      }
    }
    if (modelRow >= st.TextFirst + got) return nullptr;
  }
  const TSearchState::TRowText& text = st.Texts[static_cast<std::size_t>(modelRow - st.TextFirst)];
  return text.Has[Index(side)] ? &text.Text[Index(side)] : nullptr;
}

void TFileViewerForm::Search(bool forward) {
  TSearchState& st = *search_;
  if (st.Busy) return;
  TSearchData& data = SearchData();
  const bool continuing = st.Continuing;
  const int count = view_->RowCount();
  auto notFound = [this](const std::string& text) {
    FinishSearch();
    Ui().MessageDlg(text, mtInformation, mbOK);
  };
  if (count == 0) return notFound("Match not found");
  if (data.FindText.empty()) return notFound("Nothing to search for");
  for (int side : {1, 2})
    if (!Side(side).Entry) data.Sides &= side == 2 ? ~2u : ~1u;
  if ((data.Sides & 3u) == 0) return notFound("Match not found");

  // The start row.
  const int active = view_->ActiveSide();
  TXListBox& list = *view_->ListBox(active);
  int startRow;
  if (continuing)
    startRow = st.ContinueRow;
  else if (!data.EntireScope)
    startRow = std::max(0, list.CurrentRow());
  else
    startRow = forward ? 0 : count - 1;
  startRow = std::clamp(startRow, 0, count - 1);
  const bool entireScope = data.EntireScope;
  data.EntireScope = false;

  // The pattern, compiled once: kept while the next search (a step of
  // Replace All, another Find Next) asks for the same.
  const std::u16string pattern = data.RegularExpression ? data.FindText : PlainPattern(data.FindText, data.WholeWords);
  if (!st.Engine || st.Engine->Pattern() != pattern || st.EngineIgnoresCase != !data.CaseSensitive) {
    st.Engine.reset();
    try {
      TRegExprOptions options;
      options.IgnoreCase = !data.CaseSensitive;
      st.Engine = std::make_unique<TRegExpr>(pattern, options);
      st.EngineIgnoresCase = options.IgnoreCase;
    } catch (const EXRException& e) {
      FinishSearch();
      Ui().MessageDlg(e.what(), mtError, mbOK);
      return;
    }
  }
  TRegExpr* engine = st.Engine.get();

  // Where each side starts in the start row's line.
  const TSearchState::TMatch from = entireScope && !continuing ? TSearchState::TMatch{} : st.At(startRow, generation_);
  int startPos[2];
  bool notEmptyAtStart[2] = {false, false};
  for (int k = 0; k < 2; ++k) {
    const TSearchState::TSideMatch& s = from.Side[k];
    if (forward) {
      if (s.Length < 0) {
        startPos[k] = std::max(1, s.Position);
      } else {
        // An empty match steps one character on; after a match with
        // characters the empty match where it ended is not taken either.
        startPos[k] = s.Position + s.Length + (s.Empty ? 1 : 0);
        notEmptyAtStart[k] = !s.Empty;
      }
    } else {
      startPos[k] = s.Position <= 0 ? kLastPosition : s.Position - 1;
    }
  }

  const bool replaceForm = data.ReplaceMode;
  if (replaceForm && !continuing) {
    for (int side : {1, 2})
      if ((data.Sides & (side == 2 ? 2u : 1u)) != 0 && (Locked(side) || !EnsureEditable(side))) return;
  }

  st.Busy = true;
  if (!st.Progress) {
    st.Progress = std::make_unique<TProgress>(this, -1, "Searching");
    st.Progress->SetDescription("Searching...");
  }
  if (!continuing) {
    st.ChainStart = startRow;
    st.ChainWrapped = false;
    st.RowCounter = 0;
    st.Group = model_->NextGroup();
    st.Texts.clear();
  }

  // Select All changes the selection row by row: one notice at the end.
  // The list may go with the window while events are pumped.
  struct TBlock {
    QPointer<TXListBox> List;
    ~TBlock() { Release(); }
    void Release() {
      if (List) List->blockSignals(false);
      List = nullptr;
    }
  } blockSelection;
  if (data.SelectAll) {
    blockSelection.List = &list;
    list.blockSignals(true);
  }
  if (data.SelectAll) {
    if (!data.SelectedOnly) {
      list.ClearSelection();
    } else if (!data.WrapSearch) {
      if (forward)
        for (int r = 0; r < startRow; ++r) list.SetRowSelected(r, false);
      else
        for (int r = startRow + 1; r < count; ++r) list.SetRowSelected(r, false);
    }
  }

  const int order[2] = {forward ? 1 : 2, forward ? 2 : 1};
  struct TFound {
    int Side = 0;
    int Position = 0;  // 0-based
    int Length = 0;
  } found[2];
  int foundCount = 0;
  int firstSelected = -1;
  bool cancelled = false;
  int row = startRow;
  bool roundAgain = false;
  QPointer<TFileViewerForm> self(this);
  try {
    for (;;) {
      if (++st.RowCounter % kYieldRows == 0) {
        QApplication::processEvents();
        if (!self) return;
        if (st.Progress && st.Progress->Cancelled()) {
          cancelled = true;
          break;
        }
        if (row >= view_->RowCount()) break;  // the lists changed meanwhile
      }
      if (!data.SelectedOnly || list.IsRowSelected(row)) {
        const int m = view_->ModelRow(row);
        for (int side : order) {
          if ((data.Sides & (side == 2 ? 2u : 1u)) == 0) continue;
          const std::u16string* text = SearchLine(m, side, forward);
          if (text == nullptr) continue;
          const int k = Index(side);
          const auto size = static_cast<int>(text->size());
          bool hit = false;
          if (forward) {
            const int at = startPos[k] - 1;
            if (at <= size)
              hit = notEmptyAtStart[k] ? engine->ExecNotEmptyAtStart(*text, static_cast<std::size_t>(at))
                                       : engine->Exec(*text, static_cast<std::size_t>(at));
          } else {
            // The last match starting at or before the start position.
            const long long limit = static_cast<long long>(startPos[k]) - 1;
            long long last = -1;
            if (limit >= 0) {
              engine->ForEachMatch(*text, [&](std::size_t pos, std::size_t) {
                if (static_cast<long long>(pos) <= limit) last = static_cast<long long>(pos);
              });
            }
            if (last >= 0) hit = engine->Exec(*text, static_cast<std::size_t>(last));
          }
          if (hit) {
            found[foundCount++] = {side, static_cast<int>(engine->MatchPos()), static_cast<int>(engine->MatchLen())};
          }
        }
      }
      if (data.SelectAll) {
        if (foundCount > 0 && firstSelected < 0) firstSelected = row;
        list.SetRowSelected(row, foundCount > 0);
        foundCount = 0;
      } else if (foundCount > 0) {
        break;
      }
      for (int k = 0; k < 2; ++k) {
        startPos[k] = forward ? 1 : kLastPosition;
        notEmptyAtStart[k] = false;
      }
      if (forward) {
        if (++row >= count) {
          if (!data.WrapSearch) break;
          row = 0;
          st.ChainWrapped = true;
        }
      } else {
        if (--row < 0) {
          if (!data.WrapSearch) break;
          row = count - 1;
          st.ChainWrapped = true;
        }
      }
      if (continuing && st.ChainWrapped && (forward ? row >= st.ChainStart : row <= st.ChainStart)) break;
      if (row == startRow) {
        // Come round: the start row once more, from its start (end), for
        // what lies before the place the search began; then no further.
        if (roundAgain) break;
        roundAgain = true;
      } else if (roundAgain) {
        break;
      }
    }
  } catch (...) {
    // A matcher that gave up (a pattern too costly for a line) ends the
    // search with its message.
    st.Busy = false;
    FinishSearch();
    ShowException(std::current_exception());
    return;
  }
  st.Busy = false;
  if (data.SelectAll) {
    blockSelection.Release();
    list.RepaintAll();
  }

  const bool silentContinue = data.ReplaceAll && replaceForm && !data.Prompt;
  if (foundCount == 0) {
    if (data.SelectAll && firstSelected >= 0) {
      // The current row moves first: the focus the progress gives back
      // selects the current row.
      view_->GoToRow(firstSelected, true);
      FinishSearch();
      UpdateCommands();
      return;
    }
    view_->ListBox(1)->RepaintRow(view_->ListBox(1)->CurrentRow());
    view_->ListBox(2)->RepaintRow(view_->ListBox(2)->CurrentRow());
    if (continuing) {
      // Replace All has nothing left.
      FinishSearch();
      view_->RowsChanged();
      UpdateCommands();
      return;
    }
    FinishSearch();
    if (cancelled) return;
    Ui().MessageDlg(
        complete_ || model_->IsCancelled() ? "Match not found" : "Match not found\r(Comparison not complete)",
        mtInformation, mbOK);
    return;
  }

  // Record the match: the first side found takes it; in Replace form a
  // second one is found again by the next search.
  TSearchState::TMatch match;
  match.Row = row;
  for (int k = 0; k < 2; ++k) match.Side[k] = {forward ? INT_MAX - 1 : 0, -1, false};
  const TFound& first = found[0];
  const int fk = Index(first.Side);
  match.Side[fk] = {first.Position + 1, first.Length, first.Length == 0};
  if (foundCount > 1 && replaceForm) {
    const TFound& second = found[1];
    match.Side[Index(second.Side)] = {forward ? second.Position + 1 : second.Position + 2, -1, false};
  }
  const int m = view_->ModelRow(row);
  TSegmentedLine segments;
  int x = 0, width = 0;
  if (!silentContinue) {
    int lineEnd = 0;
    model_->GetSegments(m, ModelSideOf(first.Side), lineEnd, segments);
    const TDisplayLine display = DisplayLineOf(segments);
    const auto clampUnit = [&](int unit) {
      return display.ColumnOfUnit[static_cast<std::size_t>(
          std::clamp(unit, 0, static_cast<int>(display.ColumnOfUnit.size()) - 1))];
    };
    const int column = clampUnit(first.Position);
    match.Column[fk] = column;
    match.Width[fk] = clampUnit(first.Position + first.Length) - column;
    const QFontMetrics metrics(view_->List(first.Side)->font());
    const QString text = QString::fromStdU16String(display.Text);
    x = metrics.horizontalAdvance(text.left(column));
    width = metrics.horizontalAdvance(text.mid(column, match.Width[fk]));
  }
  if (!silentContinue) st.Progress.reset();
  st.Match = match;
  st.Cleared = {};

  if (!silentContinue) {
    st.Moving = true;
    ShowFindMatch();
    view_->SetActiveSide(first.Side);
    view_->GoToRow(row, data.SelectedOnly);
    view_->List(first.Side)->setFocus(Qt::OtherFocusReason);
    ScrollToShow(first.Side, x, width);
    UpdateCommands();
    st.Moving = false;
  }

  if (!replaceForm) {
    FinishSearch();
    return;
  }
  int answer = mrYes;
  if (data.Prompt) {
    answer = Ui().MessageDlg("Replace this occurrence?", mtConfirmation,
                             data.ReplaceAll ? (mbYes | mbNo | mbCancel | mbAll) : (mbYes | mbNo));
    if (!self) return;
    if (answer == mrAll) {
      data.Prompt = false;
      answer = mrYes;
    }
  }
  if (answer == mrYes) {
    const std::u16string* text = SearchLine(m, first.Side, forward);
    if (text != nullptr) {
      const std::u16string line = *text;
      const std::u16string replacement = data.RegularExpression
                                             ? (engine->Exec(line, static_cast<std::size_t>(first.Position)),
                                                engine->Substitute(line, data.ReplaceWith))
                                             : data.ReplaceWith;
      const std::u16string updated = line.substr(0, static_cast<std::size_t>(first.Position)) + replacement +
                                     line.substr(static_cast<std::size_t>(first.Position + first.Length));
      // A replacement that changes nothing (an empty match replaced by
      // nothing) makes no edit.
      if (updated != line) {
        const int group = data.ReplaceAll ? st.Group : model_->NextGroup();
        model_->ReplaceText(m, ModelSideOf(first.Side), updated, eaReplaceText, group, ModelSideOf(active));
        st.Texts[static_cast<std::size_t>(m - st.TextFirst)].Text[fk] = updated;
      }
      st.Match.Side[fk].Length = static_cast<int>(replacement.size());
      st.Match.Column[fk] = -1;
      if (!silentContinue) {
        view_->RowsChanged();
        ShowFindMatch();
      }
    }
  }
  if (data.ReplaceAll && answer != mrCancel) {
    st.Continuing = true;
    st.ContinueRow = row;
    if (st.InStep) {
      st.Again = true;
    } else {
      QMetaObject::invokeMethod(
          this,
          [self, forward] {
            if (self) self->ContinueReplaceAll(forward);
          },
          Qt::QueuedConnection);
    }
    return;
  }
  FinishSearch();
  view_->RowsChanged();
  UpdateCommands();
}

// One posted step of Replace All: replaces for a short while (or once, when
// each replacement is asked about), then posts the next step.
void TFileViewerForm::ContinueReplaceAll(bool forward) {
  TSearchState& st = *search_;
  if (!st.Continuing || st.Busy) return;
  QElapsedTimer clock;
  clock.start();
  st.InStep = true;
  QPointer<TFileViewerForm> self(this);
  try {
    do {
      st.Again = false;
      Search(forward);
      if (!self) return;
    } while (st.Again && !SearchData().Prompt && clock.elapsed() < kReplaceStepMs);
  } catch (...) {
    st.InStep = false;
    FinishSearch();
    ShowException(std::current_exception());
    return;
  }
  st.InStep = false;
  if (st.Again) {
    view_->RowsChanged();
    QMetaObject::invokeMethod(
        this,
        [self, forward] {
          if (self) self->ContinueReplaceAll(forward);
        },
        Qt::QueuedConnection);
  }
}

}  // namespace xr
