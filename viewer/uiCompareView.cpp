/*
 * TCompareView joins two TXListBox sides that read one shared entries vector, with a thumbnail
 * strip, a line-details pane and one horizontal bar. Fill walks the model in batches, applies the
 * display filter with context rows, and appends entries that record model row, section start and
 * gap. Painting fetches row views per run of model rows through a cache that lives until the event
 * loop turns, so both lists share one query. The syncing flag makes a change in one list's top or
 * current row copy itself to the other without echoing back. Save and Restore keep the place
 * across rebuilds by line numbers, and the model-row hooks shift entries in place.
 */
#include "viewer/uiCompareView.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "compare/textFileComp.h"
#include "platform/qt/xrQtSystem.h"
#include "settings/xrPreferences.h"
#include "viewer/uiCompareList.h"
#include "viewer/uiDrawLine.h"
#include "viewer/uiLineDetails.h"
#include "viewer/uiRowFacts.h"
#include "viewer/uiThumbnail.h"

namespace xr {
namespace {

// Calls back when the watched widget's palette changes, as it does with the
// application's (the desktop switched between light and dark), so that
// colours taken from it are taken again.
class TPaletteWatch : public QObject {
 public:
  // Parented to the watched object, so it is deleted along with it. The filter returns false, so
  // the palette events still reach the widget.
  TPaletteWatch(QObject* watched, std::function<void()> changed) : QObject(watched), changed_(std::move(changed)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) changed_();
    return false;
  }

 private:
  std::function<void()> changed_;
};

}  // namespace

// Classes is indexed by the clamped difference class that Fill uses, and 0 is the class of
// matching rows. Custom gives the same filter as ShowAll.
TDisplayFilter TDisplayFilter::FromPreset(TFilterPreset preset) {
  TDisplayFilter f;
  switch (preset) {
    case TFilterPreset::ShowAll:
    case TFilterPreset::Custom: break;
    case TFilterPreset::JustDifferences: f.Classes[0] = false; break;
    case TFilterPreset::DifferencesWithContext:
      f.Classes[0] = false;
      f.WithContext = true;
      break;
    case TFilterPreset::JustMatching: f.Classes[1] = f.Classes[2] = f.Classes[3] = false; break;
  }
  return f;
}

TFilterPreset TDisplayFilter::Preset() const {
  // The whole filter is compared, WithContext included. A filter equal to none of the four presets
  // reports Custom, so a Custom filter built from its defaults reads back as ShowAll.
  for (auto p : {TFilterPreset::ShowAll, TFilterPreset::JustDifferences, TFilterPreset::DifferencesWithContext,
                 TFilterPreset::JustMatching})
    if (FromPreset(p) == *this) return p;
  return TFilterPreset::Custom;
}

namespace {

// Model rows examined per query while filling.
constexpr int kFillBatch = 8192;

// The model rows of list rows, grouped into runs of consecutive model rows:
// each run is one query.
template <class TFn>
void ForEachRun(const std::vector<int>& modelRows, TFn&& fn) {
  // Splits at every break in consecutive numbering. Example: rows 4,5,6,10,11 call fn(0,4,3) and
  // then fn(3,10,2).
  std::size_t k = 0;
  while (k < modelRows.size()) {
    std::size_t end = k + 1;
    while (end < modelRows.size() && modelRows[end] == modelRows[end - 1] + 1) ++end;
    fn(k, modelRows[k], static_cast<int>(end - k));
    k = end;
  }
}

}  // namespace

struct TCompareView::TImpl {
  TCompareView& self;
  TFileComparison& model;
  // One entry per listed row, shared by both lists.
  TRowEntries entries;
  TLineStyle style;
  // Index 0 is the list tagged 1 and index 1 the list tagged 2.
  TXListBox* lists[2] = {};
  QWidget* thumbPanel = nullptr;
  TThumbnail* thumb = nullptr;
  TLineDetails* details = nullptr;
  QScrollBar* horz = nullptr;

  TDisplayFilter filter;
  bool ignoreUnimportant = true;
  bool showWhitespace = false;
  bool lineNumbers = false;
  int contextLines = 6;
  // 1 or 2; the selection and the find match are drawn only on this side.
  int activeSide = 1;
  int rowHeight = 16;

  // Filling: model rows examined, in a matching run, last model row listed,
  // trailing context rows owed, differing sections met.
  int examined = 0;
  bool inMatching = true;
  int lastListed = -1;
  int owed = 0;
  int sections = 0;
  bool openToFirst = false;
  // The first difference can be found before the rows below it are listed, so
  // its top row is clamped; later fills finish the placement unless the user
  // moved meanwhile.
  struct TPendingTop {
    int Row = -1;
    int Top = -1;
    int ClampedTop = -1;
  } pendingTop;

  int bookmark = -1;
  TAlignAnchor anchor;
  TFindMatch match;
  int gutter = 0;
  int widest = 0;
  int smallChange = 8;
  int largeChange = 50;
  // Guards every transfer between the two lists.
  bool syncing = false;
  bool destroying = false;

  // Active side, distance of the reference row from the top, and each side's line number at that
  // row.
  struct TSaved {
    bool Pending = false;
    int Side = 1;
    int Distance = 0;
    int Line[2] = {0, 0};
  } saved;

  // The rows of the last paint, kept until the event loop turns so that the
  // other list (painted in the same pass) finds them.
  std::vector<int> cacheRows;
  std::vector<TRowView> cacheViews;
  bool cacheValid = false;
  bool cacheDropPosted = false;

  TImpl(TCompareView& view, TFileComparison& m) : self(view), model(m) {}

  // Any side other than 2 maps to the left list.
  TXListBox& List(int side) const { return *lists[side == 2 ? 1 : 0]; }
  TXListBox& Active() const { return List(activeSide); }
  // Both lists read the same entries and fill together, so the left count stands for both.
  int Count() const { return lists[0]->RowCount(); }

  void DropCache() {
    cacheValid = false;
    cacheRows.clear();
    cacheViews.clear();
  }

  // The views of modelRows (sorted), from the cache or one query per run.
  const std::vector<TRowView>& Fetch(const std::vector<int>& modelRows, std::vector<const TRowView*>& out) {
    // It is a hit only if every requested row is cached. Otherwise the cache is rebuilt with just
    // these rows. A row the model no longer returns is left as nullptr. The pointers in out stay
    // valid until the next miss or drop.
    out.assign(modelRows.size(), nullptr);
    bool hit = cacheValid;
    for (std::size_t k = 0; hit && k < modelRows.size(); ++k) {
      // lower_bound needs cacheRows to be sorted. Runs of ascending input rows are appended in
      // order, which keeps it sorted.
      auto it = std::lower_bound(cacheRows.begin(), cacheRows.end(), modelRows[k]);
      if (it == cacheRows.end() || *it != modelRows[k])
        hit = false;
      else
        out[k] = &cacheViews[static_cast<std::size_t>(it - cacheRows.begin())];
    }
    if (hit) return cacheViews;
    cacheRows.clear();
    cacheViews.clear();
    std::vector<TRowView> run;
    TRowQuery query;
    query.Content = TRowContent::Segments;
    query.IgnoreUnimportant = ignoreUnimportant;
    ForEachRun(modelRows, [&](std::size_t, int first, int count) {
      query.First = first;
      query.Count = count;
      const int got = model.QueryRows(query, run);
      for (int k = 0; k < got; ++k) {
        cacheRows.push_back(first + k);
        cacheViews.push_back(std::move(run[static_cast<std::size_t>(k)]));
      }
    });
    for (std::size_t k = 0; k < modelRows.size(); ++k) {
      auto it = std::lower_bound(cacheRows.begin(), cacheRows.end(), modelRows[k]);
      out[k] = it != cacheRows.end() && *it == modelRows[k]
                   ? &cacheViews[static_cast<std::size_t>(it - cacheRows.begin())]
                   : nullptr;
    }
    cacheValid = true;
    // At most one drop is posted per event-loop turn. Both lists painting in the same pass then
    // reuse the same views.
    if (!cacheDropPosted) {
      cacheDropPosted = true;
      QTimer::singleShot(0, &self, [this] {
        cacheDropPosted = false;
        DropCache();
      });
    }
    return cacheViews;
  }

  void PaintRows(TXListBox& list, QPainter& painter, int first, int last) {
    std::vector<int> modelRows;
    modelRows.reserve(static_cast<std::size_t>(last - first + 1));
    for (int i = first; i <= last; ++i) modelRows.push_back(list.ModelRow(i));
    std::vector<const TRowView*> views;
    Fetch(modelRows, views);
    const int side = list.Tag();
    const bool active = side == activeSide;
    const bool plain = model.NoTextMode();
    const int width = list.viewport()->width();
    for (int i = first; i <= last; ++i) {
      const TRowView* view = views[static_cast<std::size_t>(i - first)];
      TDrawLineArgs args;
      args.Rect = QRect(0, (i - list.TopRow()) * list.RowHeight(), width, list.RowHeight());
      // The current row gets an outline only on the inactive side; the active side shows its
      // selection instead.
      args.Outline = i == list.CurrentRow() && !active;
      args.GapLine = list.HasGapAbove(i);
      args.Stripe = (i % 2) != 0;
      args.Bookmark = i == bookmark;
      args.Anchor = anchor.Side == side && anchor.Row == i;
      args.Plain = plain;
      args.Selected = active && list.IsRowSelected(i);
      args.GutterWidth = gutter;
      args.TextLeft = gutter + 2;
      args.HOffset = list.HorzOffset();
      if (view == nullptr) {
        // The row went away under the paint (the model was cleared).
        args.Missing = true;
        DrawCompareLine(painter, style, args);
        continue;
      }
      const TRowSideView& sideView = SideOf(*view, side);
      // The cached segments carry the whitespace flag, so it is set from the view's current
      // setting before each draw.
      auto& segments = const_cast<TSegmentedLine&>(sideView.Segments);
      segments.ShowWhitespace = showWhitespace;
      args.Missing = sideView.Missing || segments.Removed;
      args.Line = view->Resident ? &segments : nullptr;  // not resident: painted when its lines arrive
      args.EndOfLine = sideView.LineEnd;
      args.Number = sideView.Placeholder ? -1 : sideView.LineNumber;
      args.RowKind = view->Kind;
      DrawCompareLine(painter, style, args);
      // The find match is drawn only when its row is the current row. Its start and length are
      // picked per side.
      if (match.Row == i && i == list.CurrentRow()) {
        const int k = side == 2 ? 1 : 0;
        DrawFindMatch(painter, style, args, match.Start[k], match.Length[k]);
      }
    }
  }

  // --- synchronisation

  void Wire(TXListBox& list) {
    TXListBox& other = List(list.Tag() == 1 ? 2 : 1);
    list.PaintRows = [this](TXListBox& l, QPainter& p, int first, int last) { PaintRows(l, p, first, last); };
    // A top change on one list sets the other's under syncing. The other list then emits
    // TopRowChanged too, but it is not echoed back. The thumbnail refreshes for both lists.
    QObject::connect(&list, &TXListBox::TopRowChanged, &self, [this, &list, &other] {
      if (!syncing) {
        syncing = true;
        other.SetTopRow(list.TopRow());
        syncing = false;
      }
      thumb->RefreshThumbnail();
    });
    QObject::connect(&list, &TXListBox::CurrentRowChanged, &self, [this, &list, &other] {
      // The echoed signal from the other list returns here. Details, thumbnail and the view's
      // signal therefore run once per move.
      if (syncing) return;
      syncing = true;
      other.SetCurrentRow(list.CurrentRow());
      syncing = false;
      RefreshDetails();
      thumb->update();
      emit self.CurrentRowChanged();
    });
    QObject::connect(&list, &TXListBox::UserMoved, &self, [this] {
      // A user move cancels a pending Restore, so a later rebuild will not pull the view back to
      // the saved place.
      saved.Pending = false;
      emit self.UserMoved();
      emit self.CommandsChanged();
    });
    QObject::connect(&list, &TXListBox::SelectionChanged, &self, [this] { emit self.CommandsChanged(); });
    QObject::connect(&list, &TXListBox::RightPressed, &self, [this, &list](QPoint global) {
      SetActive(list.Tag());
      emit self.CommandsChanged();
      emit self.ContextMenuRequested(list.Tag(), global);
    });
    QObject::connect(&list, &TXListBox::ContextMenuKey, &self,
                     [this, &list](QPoint global) { emit self.ContextMenuRequested(list.Tag(), global); });
    QObject::connect(&list, &TXListBox::DoubleClicked, &self, [this, &list](bool ctrl) {
      SetActive(list.Tag());
      SelectSection(ctrl);
    });
    QObject::connect(&list, &TXListBox::FocusEntered, &self, [this, &list] {
      SetActive(list.Tag());
      // Entering a list with no current row makes its top row current, and the current row is then
      // selected.
      if (list.CurrentRow() < 0 && list.RowCount() > 0) list.SetCurrentRow(list.TopRow());
      if (list.CurrentRow() >= 0) list.SetRowSelected(list.CurrentRow(), true);
      emit self.CommandsChanged();
    });
    QObject::connect(&list, &TXListBox::KeyCommand, &self, [this](TListKey key) { OnKey(key); });
  }

  void SetActive(int side) {
    if (side == activeSide) return;
    activeSide = side;
    // Only one side holds a selection. Both lists repaint because the outline and the selection
    // depend on the active side.
    List(side == 1 ? 2 : 1).ClearSelection();
    lists[0]->RepaintAll();
    lists[1]->RepaintAll();
    emit self.ActiveSideChanged(side);
  }

  void OnKey(TListKey key) {
    const int pos = horz->value();
    switch (key) {
      case TListKey::FocusLeft:
      case TListKey::FocusRight: {
        TXListBox& to = List(key == TListKey::FocusLeft ? 1 : 2);
        to.setFocus(Qt::OtherFocusReason);
        to.ResetAnchor();
        break;
      }
      case TListKey::HorzHome: ScrollHorz(0); break;
      // Scrolls so that the last page of the widest line shows.
      case TListKey::HorzEnd: ScrollHorz(std::max(0, details->HorzRange() - largeChange)); break;
      case TListKey::HorzSmallLeft: ScrollHorz(pos - smallChange); break;
      case TListKey::HorzSmallRight: ScrollHorz(pos + smallChange); break;
      case TListKey::HorzLargeLeft: ScrollHorz(pos - largeChange); break;
      case TListKey::HorzLargeRight: ScrollHorz(pos + largeChange); break;
      case TListKey::EditLine: emit self.EditLineRequested(); break;
      case TListKey::Align: emit self.AlignRequested(); break;
      case TListKey::Delete: emit self.DeleteRequested(); break;
      case TListKey::Insert: emit self.InsertRequested(); break;
      case TListKey::PaneNarrower: emit self.PaneResizeRequested(-100); break;
      case TListKey::PaneWider: emit self.PaneResizeRequested(100); break;
      // Only the left list is scrolled; Wire copies the new top to the right one. The current row
      // stays where it was.
      case TListKey::PageDownTop: lists[0]->SetTopRow(lists[0]->TopRow() + lists[0]->VisibleRows()); break;
      case TListKey::PageUpTop: lists[0]->SetTopRow(lists[0]->TopRow() - lists[0]->VisibleRows()); break;
    }
  }

  void ScrollHorz(int offset) {
    horz->setValue(std::clamp(offset, 0, horz->maximum()));
    // setValue does nothing when the value stays: the lists follow anyway.
    lists[0]->SetHorzOffset(horz->value());
    lists[1]->SetHorzOffset(horz->value());
  }

  void UpdateHorzRange() {
    // Steps follow the font: the small step is one average character, the large step is the
    // visible text width. Example: lists 600 and 500 wide, bar 17, no gutter: 500-17-6=477, cut to
    // 476 for 7-pixel characters. A widest size of 2000 then gives a maximum of 2000-476+100=1624.
    const int small = std::max(1, style.Metrics().averageCharWidth());
    smallChange = small;
    const int maxChar = std::max(1, style.Metrics().maxWidth());
    const int wide = std::max(widest, model.MaxWidth() * maxChar + 50);
    const int w0 = lists[0]->width();
    const int w1 = lists[1]->width();
    // When one list has no width yet, the other's width is used.
    int w = w0 > 0 && w1 > 0 ? std::min(w0, w1) : std::max(w0, w1);
    w -= lists[0]->verticalScrollBar()->sizeHint().width() + gutter + 2 + 4;
    w = std::max(w, 50);
    w -= w % small;
    largeChange = w;
    horz->setSingleStep(small);
    horz->setPageStep(w);
    horz->setRange(0, std::max(wide, w) - w + 100);
  }

  void UpdateGutter() {
    int width = 0;
    if (lineNumbers) {
      // No side has more lines than the model has rows: room for that many
      // digits, without asking the stores.
      const int lines = std::max(model.RowCount(), 1);
      const int digits = static_cast<int>(QString::number(lines).size());
      // Example: 12345 rows gives 5 digits; with an 8-pixel '9' that is 48 pixels. Fewer than 2
      // digits are padded to 2. With numbers off the gutter is 0.
      width = style.Metrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 2) + 8;
    }
    if (width == gutter) return;
    gutter = width;
    lists[0]->RepaintAll();
    lists[1]->RepaintAll();
  }

  void RefreshDetails() {
    // The details follow the left list's current row, which the right list mirrors.
    const int current = lists[0]->CurrentRow();
    if (current < 0 || current >= Count()) {
      details->ClearRow();
      return;
    }
    TRowQuery query;
    query.First = lists[0]->ModelRow(current);
    query.Count = 1;
    query.IgnoreUnimportant = ignoreUnimportant;
    std::vector<TRowView> rows;
    if (model.QueryRows(query, rows) != 1 || !rows[0].Resident) {
      // Its lines come with OnLinesReady.
      details->ClearRow();
      return;
    }
    TLineDetails::TSide sides[2];
    for (int k = 0; k < 2; ++k) {
      TRowSideView& view = rows[0].Side[k];
      sides[k].Line = std::move(view.Segments);
      sides[k].Line.ShowWhitespace = showWhitespace;
      sides[k].EndOfLine = view.LineEnd;
      sides[k].Missing = view.Missing || sides[k].Line.Removed;
    }
    const int range = details->SetRow(sides[0], sides[1], rows[0].Kind, model.NoTextMode());
    // widest only grows, here and until Clear or RebuildLists sets it back to 0. A longer line
    // widens the horizontal range.
    if (range > widest) {
      widest = range;
      details->SetWidest(widest);
      UpdateHorzRange();
    }
  }

  // --- filling

  void ResetFilling() {
    examined = 0;
    inMatching = true;
    lastListed = -1;
    owed = 0;
    sections = 0;
  }

  void ClearLists() {
    // The entries are emptied before Reset, because Reset takes its row count from them.
    entries.clear();
    DropCache();
    lists[0]->Reset();
    lists[1]->Reset();
    bookmark = -1;
    anchor = {};
    match = {};
    pendingTop = {};
  }

  // Continues from examined, so repeated calls list only model rows that are new since the last
  // call. Returns true when entries were appended.
  bool Fill() {
    int rows = model.RowCount();
    if (examined >= rows) return false;
    // Context applies only with WithContext. The context count is never negative.
    const int c = filter.WithContext ? std::max(0, contextLines) : 0;
    const std::size_t before = entries.size();
    const int examinedBefore = examined;
    lists[0]->BeginFill();
    lists[1]->BeginFill();
    int firstDifference = -1;
    std::vector<TRowView> batch;
    TRowQuery query;
    query.Content = TRowContent::Facts;
    query.IgnoreUnimportant = ignoreUnimportant;
    for (int start = examined; start < rows;) {
      query.First = start;
      query.Count = std::min(kFillBatch, rows - start);
      const int got = model.QueryRows(query, batch);
      for (int k = 0; k < got; ++k) {
        const int i = start + k;
        // Clamped to 0..3 so it can index Classes.
        const int d = std::clamp(DiffSideOf(batch[static_cast<std::size_t>(k)]), 0, 3);
        bool startsSection = false;
        // A section starts at every switch between matching and differing rows, in either
        // direction. sections counts only the starts of differing runs, including runs the filter
        // hides.
        if ((d == 0) != inMatching) {
          inMatching = !inMatching;
          startsSection = true;
          if (d != 0) ++sections;
        }
        // A row the filter shows lists itself plus c rows after it; owed counts those rows down.
        if (filter.Classes[d]) owed = c + 1;
        if (owed <= 0) continue;
        // Rows skipped before a listed row leave a gap, and the first row appended after it
        // carries the gap mark. Example: c=2, last listed 3, row 10 differs: 8 (gap), 9 and 10 are
        // appended. Rows 11 and 12 follow as trailing context, and 13 is not listed.
        const bool gap = lastListed + 1 < i - c;
        if (gap) lastListed = i - c - 1;
        bool firstAppended = true;
        for (int j = lastListed + 1; j < i; ++j) {
          entries.push_back(MakeRowEntry(false, gap && firstAppended, j));
          firstAppended = false;
        }
        entries.push_back(MakeRowEntry(startsSection, gap && firstAppended, i));
        lastListed = i;
        --owed;
        // Marks only the first differing section found while openToFirst is set, and then turns it
        // off.
        if (openToFirst && startsSection && d != 0) {
          firstDifference = static_cast<int>(entries.size()) - 1;
          openToFirst = false;
        }
      }
      if (got < query.Count) {
        rows = start + got;  // the model shrank meanwhile
        break;
      }
      start += got;
    }
    examined = rows;
    lists[0]->EndFill();
    lists[1]->EndFill();
    lists[0]->RepaintRow(lists[0]->CurrentRow());
    lists[1]->RepaintRow(lists[1]->CurrentRow());
    thumb->SetRange(rows + 4);
    thumb->InvalidateSpan(examinedBefore, rows);
    UpdateGutter();
    // GoTo asks for 3 rows above the difference, but the top is clamped when too few rows are
    // listed. Example: 50 rows, 40 visible, difference at 45: the top wanted is 42, the top
    // reached is 10. pendingTop keeps both values, and later fills retry while the current row and
    // top are unchanged.
    if (firstDifference >= 0) {
      GoTo(firstDifference, false);
      SelectSection(false);
      TXListBox& list = Active();
      if (list.TopRow() < firstDifference - 3) pendingTop = {firstDifference, firstDifference - 3, list.TopRow()};
    } else if (pendingTop.Row >= 0) {
      TXListBox& list = Active();
      if (list.CurrentRow() == pendingTop.Row && list.TopRow() == pendingTop.ClampedTop) {
        list.SetTopRow(pendingTop.Top);
        pendingTop.ClampedTop = list.TopRow();
        if (pendingTop.ClampedTop >= pendingTop.Top) pendingTop = {};
      } else {
        pendingTop = {};
      }
    }
    UpdateHorzRange();
    return entries.size() != before;
  }

  void GoTo(int t, bool keepSelection) {
    TXListBox& list = Active();
    const int count = list.RowCount();
    if (count == 0) return;
    t = std::clamp(t, 0, count - 1);
    const int top = list.TopRow();
    const int lastVisible = top + list.VisibleRows() - 1;
    // Scrolls only when the target lies within 3 rows of an edge. Example: top 100, 30 visible:
    // row 120 stays put, while row 128 sets the top to 125.
    if (t < top + 3 || t > lastVisible - 3) list.SetTopRow(t - 3);
    if (!keepSelection) list.ClearSelection();
    list.SetCurrentRow(t);
    list.SetRowSelected(t, true);
    // Both anchors move to the new current row, so a later Shift move extends the selection from
    // there.
    lists[0]->ResetAnchor();
    lists[1]->ResetAnchor();
  }

  void SelectSection(bool keep) {
    TXListBox& list = Active();
    const int current = list.CurrentRow();
    if (current < 0 || current >= list.RowCount()) return;
    TRowQuery query;
    query.First = list.ModelRow(current);
    query.Count = 1;
    query.Content = TRowContent::Facts;
    query.IgnoreUnimportant = ignoreUnimportant;
    std::vector<TRowView> rows;
    // Identical rows have no section to select. Otherwise the selection widens to the nearest
    // section start above and to the row before the next start below.
    if (model.QueryRows(query, rows) != 1 || rows[0].Kind == TRowKind::Identical) return;
    int up = current;
    while (up > 0 && !list.IsSectionStart(up)) --up;
    int down = current;
    while (down + 1 < list.RowCount() && !list.IsSectionStart(down + 1)) ++down;
    if (!keep) list.ClearSelection();
    list.SelectRange(up, down);
  }

  // --- keeping the place

  // The line number of side shown at model row m, or above it when m has no
  // line there; 0 when none.
  int LineAtOrAbove(int m, int side) {
    TRowQuery query;
    query.Content = TRowContent::Facts;
    std::vector<TRowView> rows;
    for (int end = m + 1; end > 0;) {
      const int first = std::max(0, end - 256);
      query.First = first;
      query.Count = end - first;
      const int got = model.QueryRows(query, rows);
      for (int k = got - 1; k >= 0; --k) {
        const TRowSideView& s = SideOf(rows[static_cast<std::size_t>(k)], side);
        if (!s.Missing) return s.LineNumber;
      }
      end = first;
    }
    return 0;
  }

  // The side's line number at list row i, 0 when it shows none.
  int LineAt(int listRow, int side) {
    TRowQuery query;
    query.First = lists[0]->ModelRow(listRow);
    query.Count = 1;
    query.Content = TRowContent::Facts;
    std::vector<TRowView> rows;
    if (model.QueryRows(query, rows) != 1) return 0;
    const TRowSideView& s = SideOf(rows[0], side);
    return s.Missing ? 0 : s.LineNumber;
  }

  // The first list row showing line n of side; -1 when none. Line numbers
  // grow with the list row wherever the side has a numbered line, so a
  // binary search that steps over rows without one finds it.
  int FindLine(int side, int n) {
    if (n <= 0) return -1;
    // Probes from mid forward to the first row that has a line. If there is none up to hi, the
    // upper half is dropped. An exact hit is remembered, but the search goes on leftwards to find
    // the earliest row with that line.
    int lo = 0, hi = Count(), best = -1;
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      int j = mid, v = 0;
      for (; j < hi; ++j) {
        v = LineAt(j, side);
        if (v != 0) break;
      }
      if (j >= hi) {
        hi = mid;
      } else if (v < n) {
        lo = j + 1;
      } else {
        if (v == n) best = j;
        hi = mid;
      }
    }
    return best;
  }

  void Save() {
    TXListBox& left = *lists[0];
    saved.Side = activeSide;
    // Without a current row, the top row serves as the reference. Line numbers are stored instead
    // of list rows, so the place survives filter changes that renumber the list rows.
    const int reference = left.CurrentRow() >= 0 ? left.CurrentRow() : left.TopRow();
    saved.Distance = reference - left.TopRow();
    saved.Line[0] = saved.Line[1] = 0;
    if (reference >= 0 && reference < left.RowCount()) {
      const int m = left.ModelRow(reference);
      saved.Line[0] = LineAtOrAbove(m, 1);
      saved.Line[1] = LineAtOrAbove(m, 2);
    }
    saved.Pending = true;
  }

  void Restore() {
    if (!saved.Pending || destroying || Count() == 0) return;
    saved.Pending = false;
    const int firstSide = saved.Side == 2 ? 2 : 1;
    // Tries the saved active side's line first, then the other side's, and falls back to row 0.
    // The search needs an exact line match.
    int row = FindLine(firstSide, saved.Line[firstSide - 1]);
    if (row < 0) row = FindLine(3 - firstSide, saved.Line[2 - firstSide]);
    if (row < 0) row = 0;
    // Both lists are set with syncing on, so Wire does not echo. The thumbnail, the details and
    // the signal are therefore refreshed by hand below.
    syncing = true;
    for (TXListBox* list : lists) {
      list->SetTopRow(row - saved.Distance);
      list->SetCurrentRow(row);
      list->ResetAnchor();
      list->RepaintAll();
    }
    syncing = false;
    thumb->RefreshThumbnail();
    RefreshDetails();
    emit self.CurrentRowChanged();
  }

  void ApplyPreferences() {
    const TXRFileViewerSection& prefs = Preferences().FileViewer;
    const QFont font = QtFont(prefs.Font, QFontDatabase::FixedFont);
    style.Load(prefs, font);
    contextLines = prefs.ContextLines;
    rowHeight = ListRowHeight(QFontInfo(font).pixelSize());
    for (TXListBox* list : lists) {
      list->SetRowHeight(rowHeight);
      list->Background = style.Text(0).Background;
      list->setFont(font);
      list->RepaintAll();
    }
    details->SetRowHeight(rowHeight);
    UpdateGutter();
    UpdateHorzRange();
    // Cached views were measured with the old style, so they are dropped.
    DropCache();
  }
};

TCompareView::TCompareView(TFileComparison& model, QWidget* parent)
    : QObject(parent), impl_(std::make_unique<TImpl>(*this, model)) {
  TImpl& d = *impl_;
  // The lists, panels and bar are children of parent; the view itself is a QObject that only wires
  // them together.
  d.lists[0] = new TXListBox(1, d.entries, parent);
  d.lists[1] = new TXListBox(2, d.entries, parent);
  d.thumbPanel = new QWidget(parent);
  d.thumb = new TThumbnail(model, *d.lists[0], d.thumbPanel);
  d.thumb->IgnoreUnimportant = [this] { return impl_->ignoreUnimportant; };
  auto* layout = new QHBoxLayout(d.thumbPanel);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->addWidget(d.thumb);
  const int thumbWidth = TThumbnail::kStripWidth + d.thumb->ScrollBar()->sizeHint().width();
  d.thumb->setFixedWidth(thumbWidth);
  d.thumbPanel->setFixedWidth(thumbWidth + 6);
  d.details = new TLineDetails(d.style, parent);
  d.horz = new QScrollBar(Qt::Horizontal, parent);
  d.Wire(*d.lists[0]);
  d.Wire(*d.lists[1]);
  connect(d.horz, &QScrollBar::valueChanged, this, [this](int value) {
    impl_->lists[0]->SetHorzOffset(value);
    impl_->lists[1]->SetHorzOffset(value);
  });
  connect(d.thumb, &TThumbnail::Jump, this, [this](int row) {
    impl_->GoTo(row, false);
    emit CommandsChanged();
  });
  connect(d.thumb, &TLongScroll::VScrolled, this, [this] { impl_->thumb->update(); });
  // Lines that arrive late invalidate the cache and the details. The destructor clears this
  // callback so the model cannot call into a destroyed view.
  model.OnLinesReady = [this] {
    impl_->DropCache();
    impl_->lists[0]->RepaintAll();
    impl_->lists[1]->RepaintAll();
    impl_->RefreshDetails();
  };
  d.ApplyPreferences();
  d.thumb->SetRange(4);
  // Only the left list is watched; a change reapplies the preferences to both lists.
  new TPaletteWatch(d.lists[0], [this] { impl_->ApplyPreferences(); });
}

TCompareView::~TCompareView() {
  // Makes any later Restore a no-op while the parts are being torn down.
  impl_->destroying = true;
  impl_->model.OnLinesReady = nullptr;
}

QWidget* TCompareView::List(int side) const { return impl_->lists[side == 2 ? 1 : 0]; }
QWidget* TCompareView::Thumbnail() const { return impl_->thumbPanel; }
QWidget* TCompareView::LineDetails() const { return impl_->details; }
QScrollBar* TCompareView::HorzScrollBar() const { return impl_->horz; }
TXListBox* TCompareView::ListBox(int side) const { return impl_->lists[side == 2 ? 1 : 0]; }
TThumbnail* TCompareView::ThumbnailStrip() const { return impl_->thumb; }
TLineDetails* TCompareView::LineDetailsPane() const { return impl_->details; }

void TCompareView::SetFilter(const TDisplayFilter& filter) {
  // An equal filter is ignored; any other filter rebuilds both lists.
  if (filter == impl_->filter) return;
  impl_->filter = filter;
  RebuildLists();
}
const TDisplayFilter& TCompareView::Filter() const { return impl_->filter; }

void TCompareView::SetIgnoreUnimportant(bool on) {
  if (on == impl_->ignoreUnimportant) return;
  impl_->ignoreUnimportant = on;
  RebuildLists();
  impl_->thumb->update();
}
bool TCompareView::IgnoreUnimportant() const { return impl_->ignoreUnimportant; }

void TCompareView::SetShowWhitespace(bool on) {
  if (on == impl_->showWhitespace) return;
  impl_->showWhitespace = on;
  impl_->lists[0]->RepaintAll();
  impl_->lists[1]->RepaintAll();
  impl_->details->SetShowWhitespace(on);
}

void TCompareView::SetShowLineNumbers(bool on) {
  impl_->lineNumbers = on;
  impl_->UpdateGutter();
  // The gutter takes room from the text, so the horizontal range is recomputed.
  impl_->UpdateHorzRange();
}

void TCompareView::SetRuler(bool on) { impl_->details->SetRuler(on); }
void TCompareView::ApplyPreferences() { impl_->ApplyPreferences(); }
int TCompareView::RowHeight() const { return impl_->rowHeight; }

void TCompareView::Clear() {
  TImpl& d = *impl_;
  d.ClearLists();
  d.ResetFilling();
  d.widest = 0;
  d.details->SetWidest(0);
  d.thumb->SetRange(4);
  d.thumb->update();
  d.RefreshDetails();
}

void TCompareView::SetOpenToFirstDifference(bool on) { impl_->openToFirst = on; }
bool TCompareView::FillLists() { return impl_->Fill(); }

void TCompareView::RebuildLists() {
  TImpl& d = *impl_;
  // The place is saved before the lists are cleared, and restored after the refill while repaints
  // are still held. If Fill throws, the updates are ended before the exception is rethrown, so the
  // hold count stays balanced.
  d.Save();
  d.ClearLists();
  d.ResetFilling();
  d.widest = 0;
  for (TXListBox* list : d.lists) list->BeginUpdate();
  try {
    d.Fill();
  } catch (...) {
    for (TXListBox* list : d.lists) list->EndUpdate();
    throw;
  }
  d.Restore();
  for (TXListBox* list : d.lists) list->EndUpdate();
  d.thumb->update();
  emit CommandsChanged();
}

void TCompareView::SavePosition() { impl_->Save(); }
void TCompareView::RestorePosition() { impl_->Restore(); }
void TCompareView::ForgetPosition() { impl_->saved.Pending = false; }
int TCompareView::Sections() const { return impl_->sections; }

void TCompareView::ComparisonEnded() {
  impl_->UpdateHorzRange();
  // Sets the current offset again so it is clamped to the new range.
  impl_->ScrollHorz(impl_->lists[0]->HorzOffset());
  impl_->thumb->RefreshThumbnail();
}

int TCompareView::ActiveSide() const { return impl_->activeSide; }
// Any side other than 2 selects side 1.
void TCompareView::SetActiveSide(int side) { impl_->SetActive(side == 2 ? 2 : 1); }
int TCompareView::RowCount() const { return impl_->Count(); }
int TCompareView::CurrentRow() const { return impl_->lists[0]->CurrentRow(); }
int TCompareView::ModelRow(int listRow) const {
  // Out-of-range list rows give -1.
  return listRow >= 0 && listRow < impl_->Count() ? impl_->lists[0]->ModelRow(listRow) : -1;
}
void TCompareView::GoToRow(int listRow, bool keepSelection) { impl_->GoTo(listRow, keepSelection); }

int TCompareView::Bookmark() const { return impl_->bookmark; }
void TCompareView::SetBookmark(int listRow) {
  // RepaintRow skips -1, so clearing or setting a bookmark repaints only real rows.
  const int old = impl_->bookmark;
  impl_->bookmark = listRow;
  for (TXListBox* list : impl_->lists) {
    list->RepaintRow(old);
    list->RepaintRow(listRow);
  }
}

TCompareView::TAlignAnchor TCompareView::AlignAnchor() const { return impl_->anchor; }
void TCompareView::SetAlignAnchor(int side, int listRow) {
  // A side other than 1 or 2 clears the anchor.
  impl_->anchor = side == 1 || side == 2 ? TAlignAnchor{side, listRow} : TAlignAnchor{};
  impl_->lists[0]->RepaintAll();
  impl_->lists[1]->RepaintAll();
}

const TCompareView::TFindMatch& TCompareView::FindMatch() const { return impl_->match; }
void TCompareView::SetFindMatch(const TFindMatch& match) {
  const int old = impl_->match.Row;
  impl_->match = match;
  for (TXListBox* list : impl_->lists) {
    list->RepaintRow(old);
    list->RepaintRow(match.Row);
  }
}
void TCompareView::ClearFindMatch() { SetFindMatch({}); }

const TSelectionList& TCompareView::Selection(int side) const { return impl_->List(side).Selection(); }
std::int64_t TCompareView::SelectedRowCount(int side) const { return impl_->List(side).SelectedRowCount(); }
void TCompareView::SelectSection(bool keepSelection) { impl_->SelectSection(keepSelection); }
bool TCompareView::IsSectionStart(int listRow) const { return impl_->lists[0]->IsSectionStart(listRow); }
bool TCompareView::HasGapAbove(int listRow) const { return impl_->lists[0]->HasGapAbove(listRow); }

int TCompareView::ListRowOfModelRow(int modelRow) const {
  const std::size_t count = static_cast<std::size_t>(impl_->Count());
  // Returns the position entries.LowerBound reports within the published rows, or -1 when that
  // position is at or past the count.
  const std::size_t at = impl_->entries.LowerBound(modelRow, count);
  return at >= count ? -1 : static_cast<int>(at);
}

void TCompareView::ModelRowInserted(int modelRow) {
  TImpl& d = *impl_;
  d.DropCache();
  // Rows past examined are left for Fill to reach. An inserted row is always listed, whatever the
  // filter.
  if (modelRow < 0 || modelRow > d.examined) return;
  // Without a list position the new row goes at the end.
  const int at = std::max(0, ListRowOfModelRow(modelRow) < 0 ? d.Count() : ListRowOfModelRow(modelRow));
  d.entries.ShiftFrom(static_cast<std::size_t>(at), 1);
  d.entries.Insert(static_cast<std::size_t>(at), MakeRowEntry(false, false, modelRow));
  ++d.examined;
  if (d.lastListed >= modelRow) ++d.lastListed;
  for (TXListBox* list : d.lists) list->RowInserted(at);
  // Bookmark and anchor rows at or after the insert point move down, so they stay on their rows.
  if (d.bookmark >= at) ++d.bookmark;
  if (d.anchor.Row >= at) ++d.anchor.Row;
  d.thumb->SetRange(d.examined + 4);
  d.thumb->update();
}

void TCompareView::ModelRowDeleted(int modelRow) {
  TImpl& d = *impl_;
  d.DropCache();
  if (modelRow < 0 || modelRow >= d.examined) return;
  const int at = ListRowOfModelRow(modelRow);
  // The model row may not be listed. In that case only the entries after it are renumbered, and
  // the list just repaints.
  const bool listed = at >= 0 && d.lists[0]->ModelRow(at) == modelRow;
  // When the row is listed, its own entry is erased below, so shifting starts at the next one.
  const int from = at < 0 ? d.Count() : listed ? at + 1 : at;
  d.entries.ShiftFrom(static_cast<std::size_t>(from), -1);
  --d.examined;
  if (d.lastListed >= modelRow) --d.lastListed;
  if (listed) {
    d.entries.Erase(static_cast<std::size_t>(at));
    for (TXListBox* list : d.lists) list->RowDeleted(at);
    if (d.bookmark == at)
      d.bookmark = -1;
    else if (d.bookmark > at)
      --d.bookmark;
    if (d.anchor.Row == at)
      d.anchor = {};
    else if (d.anchor.Row > at)
      --d.anchor.Row;
  } else {
    for (TXListBox* list : d.lists) list->RepaintAll();
  }
  d.thumb->SetRange(d.examined + 4);
  d.thumb->update();
}

void TCompareView::RowsChanged() {
  impl_->DropCache();
  impl_->lists[0]->RepaintAll();
  impl_->lists[1]->RepaintAll();
  impl_->thumb->update();
  impl_->RefreshDetails();
}

void TCompareView::SidesSwapped() {
  TImpl& d = *impl_;
  const int from = d.activeSide;
  const int to = from == 1 ? 2 : 1;
  const bool focused = d.lists[0]->hasFocus() || d.lists[1]->hasFocus();
  // The selection moves to the side that becomes active, and focus follows if a list held it.
  d.List(to).CopySelection(d.List(from));
  d.SetActive(to);
  if (focused) d.List(to).setFocus(Qt::OtherFocusReason);
  if (d.anchor.Side != 0) d.anchor.Side = d.anchor.Side == 1 ? 2 : 1;
  // One side's orphans are the other side's now: the same rows stay listed.
  std::swap(d.filter.Classes[1], d.filter.Classes[2]);
  RowsChanged();
}

int TCompareView::GutterWidth() const { return impl_->gutter; }
int TCompareView::WidestLine() const { return impl_->widest; }
void TCompareView::ScrollHorizontally(int offset) { impl_->ScrollHorz(offset); }

}  // namespace xr
