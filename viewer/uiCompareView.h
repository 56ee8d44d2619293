// The comparison as the window shows it: the two synchronised lists (one per
// side, row i of both showing the same model row), the thumbnail strip, the
// Line Details pane and the shared horizontal scroll bar, with the display
// filter that decides which model rows the lists hold.
//
// The lists are virtual: they keep one 32-bit entry per listed row and paint
// only what is visible, asking the model for a screen of rows at a time
// (TFileComparison::QueryRows); nothing here holds the model's lock or waits
// for a line. All of it lives on the UI thread.
#pragma once

#include <QObject>
#include <QPoint>

#include <cstdint>
#include <memory>

class QFont;
class QScrollBar;
class QWidget;

namespace xr {

class TFileComparison;
class TLineDetails;
class TSelectionList;
class TThumbnail;
class TXListBox;

// Row classes of the display filter: 0 matching pairs, 1 left orphans,
// 2 right orphans, 3 different pairs.
enum class TFilterPreset { ShowAll, JustDifferences, DifferencesWithContext, JustMatching, Custom };

struct TDisplayFilter {
  bool Classes[4] = {true, true, true, true};
  bool WithContext = false;

  static TDisplayFilter FromPreset(TFilterPreset preset);
  // Custom when the classes and context match no preset.
  TFilterPreset Preset() const;
  bool operator==(const TDisplayFilter&) const = default;
};

class TCompareView : public QObject {
  Q_OBJECT

 public:
  // The widgets are created with parent as their parent; the window places
  // them (List(1) in the left pane, List(2) in the right, and so on).
  TCompareView(TFileComparison& model, QWidget* parent);
  ~TCompareView() override;

  QWidget* List(int side) const;
  QWidget* Thumbnail() const;  // the strip with its panel
  QWidget* LineDetails() const;
  QScrollBar* HorzScrollBar() const;

  // --- view options (each repaints; those that change the listed rows rebuild)
  void SetFilter(const TDisplayFilter& filter);
  const TDisplayFilter& Filter() const;
  void SetIgnoreUnimportant(bool on);
  bool IgnoreUnimportant() const;
  void SetShowWhitespace(bool on);
  void SetShowLineNumbers(bool on);
  void SetRuler(bool on);
  // Font, colours, stripes, hatching and the other list preferences, re-read
  // from the preferences.
  void ApplyPreferences();
  int RowHeight() const;

  // --- one comparison
  // Empties both lists and the filling state; no bookmark, anchor or match.
  void Clear();
  // The next FillLists that meets the first differing section goes there.
  void SetOpenToFirstDifference(bool on);
  // Lists the model rows added since the last call; returns whether the
  // lists grew.
  bool FillLists();
  void RebuildLists();
  void SavePosition();
  void RestorePosition();
  void ForgetPosition();
  // Differing sections met so far.
  int Sections() const;
  // Called when the comparison has ended (scroll ranges, thumbnail).
  void ComparisonEnded();

  // --- place
  int ActiveSide() const;
  void SetActiveSide(int side);
  int RowCount() const;    // listed rows
  int CurrentRow() const;  // listed row, -1 for none
  int ModelRow(int listRow) const;
  void GoToRow(int listRow, bool keepSelection);

  // --- markers the window keeps and the lists paint
  // The bookmarked list row, -1 for none.
  int Bookmark() const;
  void SetBookmark(int listRow);
  // The row chosen as the anchor of a manual alignment: Side 0 for none.
  struct TAlignAnchor {
    int Side = 0;
    int Row = -1;
  };
  TAlignAnchor AlignAnchor() const;
  void SetAlignAnchor(int side, int listRow);
  // A match found by Find: its list row and, per side (index 0 left), the
  // start column and length in the row's display text. Painted while its
  // row is the current row.
  struct TFindMatch {
    int Row = -1;
    int Start[2] = {0, 0};
    int Length[2] = {0, 0};
  };
  const TFindMatch& FindMatch() const;
  void SetFindMatch(const TFindMatch& match);
  void ClearFindMatch();

  // --- selection and listing
  const TSelectionList& Selection(int side) const;
  std::int64_t SelectedRowCount(int side) const;
  // The differing run around the active list's current row (nothing on an
  // exact row); keepSelection adds it to what is selected.
  void SelectSection(bool keepSelection);
  bool IsSectionStart(int listRow) const;
  bool HasGapAbove(int listRow) const;
  // The first listed row showing modelRow or a later model row; -1 when none.
  int ListRowOfModelRow(int modelRow) const;
  int GutterWidth() const;
  // The widest line met so far, in pixels.
  int WidestLine() const;
  // Both lists and the shared scroll bar to this horizontal offset.
  void ScrollHorizontally(int offset);
  // Edits: the model inserted display row modelRow (it is listed where it
  // belongs, later entries move down one), removed one (its entry goes when
  // listed, later entries move up one), or changed rows in place (what the
  // lists hold of them is dropped and they repaint).
  void ModelRowInserted(int modelRow);
  void ModelRowDeleted(int modelRow);
  void RowsChanged();
  // The model swapped its sides: the selection moves to the other list,
  // which becomes active (taking the focus when a list had it), and the
  // anchor and the filter's orphan classes change side with it.
  void SidesSwapped();
  // The typed widgets behind List, Thumbnail and LineDetails.
  TXListBox* ListBox(int side) const;
  TThumbnail* ThumbnailStrip() const;
  TLineDetails* LineDetailsPane() const;

 signals:
  // The current row moved (row status, Line Details, command states).
  void CurrentRowChanged();
  void ActiveSideChanged(int side);
  // Something the command states depend on changed (selection, focus).
  void CommandsChanged();
  // A click in a list: the window forgets its remembered position.
  void UserMoved();
  void ContextMenuRequested(int side, QPoint globalPos);
  // Keys the window's commands answer: Enter, Space, Delete, Insert.
  void EditLineRequested();
  void AlignRequested();
  void DeleteRequested();
  void InsertRequested();
  // Alt+Left / Alt+Right: the left pane grows by delta pixels (negative shrinks).
  void PaneResizeRequested(int delta);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace xr
