// The program's multi-column list: a header of titled columns above a list
// whose rows are texts with their cells separated by tabs. The options
// dialog's lists and the rules editor's weights table use it.
//
// A row's looks travel beside its text, never inside it: the text is shown
// as it is (a rule set named "_x" shows "_x"), and a row's colour, its cells'
// colours and a line under it are fields of the row. Only the column
// captions carry markers, since the program writes them: a leading '"' or
// '$' right-aligns the column's cells, '^' centres them, and a leading '"',
// '$', '\'', '/' or '^' is not shown.
//
// While the table has no rows its list shows one empty placeholder row in the
// table's colour; Count() is then 0 and ItemIndex() -1.
//
// UI thread only.
#pragma once

#include <QColor>
#include <QFrame>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QHeaderView;
class QListView;

namespace xr {

enum TDeleteKey { dkNothing, dkDeleteSelected, dkWithConfirm };

struct TListRow {
  QString Text;  // the cells, separated by tabs (and "~" with TildeForTab)
  QColor Color;  // the row's text colour; invalid: the list's own
  // Per cell, in column order; an invalid or missing entry takes the row's.
  std::vector<QColor> CellColors;
  bool Underline = false;  // a line under the row, in the grid-line colour
  // The owner's object for the row; the row holds a share of it, so deleting
  // the row or clearing the table lets it go.
  std::shared_ptr<void> Object;
};

struct TListSection {
  QString Caption;  // with its alignment marker, if any
  int Width = 50;
};

class TListTableModel;
class TSpecialListBox;
class TFormattedHeader;
class TListFooter;

class TListTable : public QFrame {
  Q_OBJECT

 public:
  explicit TListTable(QWidget* parent = nullptr);
  ~TListTable() override;

  // --- columns
  // Sections whose caption begins with "$" get the width 65.
  void SetHeader(const std::vector<TListSection>& sections);
  int SectionCount() const;
  int SectionWidth(int section) const;
  // The caption as shown, markers removed.
  QString SectionCaption(int section) const;
  Qt::Alignment SectionAlignment(int section) const;
  // The column that takes the room the others leave; the last one unless
  // set (-1 puts the last back).
  void SetStretchColumn(int section);
  void SetHeaderHeight(int height);
  int HeaderHeight() const;
  void SetHeaderFont(const QFont& font);
  // h + h / 4 for the height h of the list's font.
  int ItemHeight() const { return itemHeight_; }

  // --- rows
  int Count() const;
  // Appends the row, or puts it in its place by text when Sorted; returns
  // its index.
  int Add(TListRow row);
  int Add(const QString& text) { return Add(TListRow{text, {}, {}, false, {}}); }
  void Insert(int index, TListRow row);
  void Delete(int index);
  // Deletes every row (their objects are let go).
  virtual void Clear();
  const TListRow& Row(int index) const;
  void SetRow(int index, TListRow row);
  // The row's text, then OnGetDisplayText when it is set.
  virtual QString GetDisplayText(int index) const;
  // The display text cut into cells.
  QStringList Cells(int index) const;

  // --- selection and position
  // -1 without rows, else the list's current row.
  int ItemIndex() const;
  void SetItemIndex(int index);
  std::vector<int> SelectedRows() const;
  void SetSelected(int index, bool selected);
  // The row under a point of the table; -1 when there is none. With
  // existingOnly false a point below the last row gives Count().
  int ItemAtPos(const QPoint& point, bool existingOnly) const;
  void InvalidateRow(int index);

  // The display texts of the selected rows, each followed by CR LF, as plain
  // text on the clipboard.
  virtual void CopyToClipboard();
  // The selected rows, from the last to the first: each is deleted when
  // OnDeleteItem allows it; then ItemsDeleted. With dkWithConfirm the user
  // is asked first.
  void DeleteSelected();

  // --- settings
  void SetTildeForTab(bool on);
  bool TildeForTab() const { return tildeForTab_; }
  void SetHorizLines(bool on);
  void SetVertLines(bool on);
  bool HorizLines() const { return horizLines_; }
  bool VertLines() const { return vertLines_; }
  void SetDeleteKey(TDeleteKey key) { deleteKey_ = key; }
  TDeleteKey DeleteKey() const { return deleteKey_; }
  void SetInsertKey(bool on) { insertKey_ = on; }
  void SetWantReturns(bool on) { wantReturns_ = on; }
  void SetFooter(const QString& text);
  void SetFooterEnabled(bool on);
  QString Footer() const { return footer_; }
  void SetAllowColResize(bool on);
  // Several rows at a time; with ExtendedSelect (the default) by Shift and
  // Ctrl, else each click toggles a row.
  void SetMultiSelect(bool on);
  void SetExtendedSelect(bool on);
  void SetSorted(bool on);
  bool Sorted() const { return sorted_; }

  // The colour grid lines and underlines are drawn in: silver on a white or
  // window-coloured table, else grey.
  QColor GridColor() const;

  // The parts, for the owner's own wiring and for tests.
  QListView* ListBox() const;
  QHeaderView* HeaderControl() const;

  // Asked before a row is deleted by the Delete key; allow starts true.
  std::function<void(int index, bool& allow)> OnDeleteItem;
  // May change the text a row shows and copies.
  std::function<void(int index, QString& text)> OnGetDisplayText;

 signals:
  void Clicked(int index);
  // Also raised by Enter with WantReturns.
  void DoubleClicked(int index);
  void CurrentChanged(int index);
  void SelectionChanged();
  void ItemsDeleted();
  // Insert with InsertKey: the current row, or Count() when there is none.
  void InsertRequest(int index);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  virtual void AdjustLayout();

 private:
  friend class TSpecialListBox;
  friend class TListTableDelegate;
  friend class TListFooter;

  // Paints one row's cells (or the footer's) in rect, from text.
  void PaintCells(class QPainter& painter, const QRect& rect, const QString& text, const QColor& rowColor,
                  const std::vector<QColor>& cellColors) const;
  void PaintVertLines(QPainter& painter, const QRect& rect) const;
  // Left and right edge of a column in list coordinates; the last column
  // runs to right.
  std::pair<int, int> ColumnEdges(int section, int right) const;
  bool HandleKey(class QKeyEvent& event);
  void UpdateItemHeight();
  void ApplyColumnModes();
  int InsertPosition(const QString& text) const;

  std::unique_ptr<TListTableModel> model_;
  TSpecialListBox* list_ = nullptr;
  TFormattedHeader* header_ = nullptr;
  TListFooter* footerWidget_ = nullptr;
  std::vector<TListSection> sections_;
  int headerHeight_ = 18;
  int itemHeight_ = 15;
  bool tildeForTab_ = true;
  bool horizLines_ = false;
  bool vertLines_ = false;
  TDeleteKey deleteKey_ = dkNothing;
  bool insertKey_ = false;
  bool wantReturns_ = false;
  QString footer_;
  bool footerEnabled_ = false;
  bool multiSelect_ = false;
  bool extendedSelect_ = true;
  bool sorted_ = false;
  bool allowColResize_ = false;
  int stretchColumn_ = -1;
};

}  // namespace xr
