/*
 * Builds the multi-column table out of a header view, a list view and a footer band laid out
 * inside a frame, with one list model holding the rows. The model, delegate, list and footer call
 * back into TListTable for display text, column edges, grid colour and cell painting. Every row
 * and the footer are therefore cut into cells the same way, at the header's section positions.
 * Keys reaching the list go first to HandleKey, and model and selection changes become the table's
 * own signals. With no rows the model reports one placeholder row that cannot be selected and
 * shows no text.
 */
#include "viewer/uiListTable.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>

#include <algorithm>

#include "platform/xrClipboard.h"
#include "platform/xrUi.h"

namespace xr {
namespace {

// Only the first character decides: '"' and '$' right-align, '^' centres, and anything else,
// including '\'' and '/', left-aligns.
Qt::Alignment CaptionAlignment(const QString& caption) {
  if (caption.startsWith(u'"') || caption.startsWith(u'$')) return Qt::AlignRight;
  if (caption.startsWith(u'^')) return Qt::AlignHCenter;
  return Qt::AlignLeft;
}

QString CaptionText(const QString& caption) {
  static const QString kMarkers = QStringLiteral("\"$'/^");
  // Strips one leading marker, so "$Size" shows "Size". An empty caption is returned as is, since
  // front() is only read after the isEmpty check.
  if (!caption.isEmpty() && kMarkers.contains(caption.front())) return caption.mid(1);
  return caption;
}

// Windows' inactive-caption colours: the desktop has no role for a row that
// is selected in a list without the focus, and the highlight alone would
// look as if the list still had it.
const QColor kInactiveCaption(0xBF, 0xCD, 0xDB);
const QColor kInactiveCaptionText(0x43, 0x4E, 0x54);

}  // namespace

// The rows, and one placeholder row while there are none. Column headers
// come from the sections.
class TListTableModel : public QAbstractListModel {
 public:
  explicit TListTableModel(TListTable& table) : table_(table) {}

  int rowCount(const QModelIndex& parent = {}) const override {
    // At least one row, so the placeholder exists: with 0 rows this returns 1. A valid parent has
    // no children, since the list is flat.
    return parent.isValid() ? 0 : std::max<int>(1, static_cast<int>(Rows.size()));
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    // At least one column, so the header has a section even before SetHeader.
    return parent.isValid() ? 0 : std::max(1, table_.SectionCount());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    // The placeholder and out-of-range rows give an empty variant, so GetDisplayText is never
    // asked for them.
    if (role != Qt::DisplayRole || Rows.empty() || index.row() >= static_cast<int>(Rows.size())) return {};
    return table_.GetDisplayText(index.row());
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section >= table_.SectionCount()) return {};
    return table_.SectionCaption(section);
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    // The placeholder is enabled but not selectable, so clicking it selects nothing.
    if (Rows.empty() || !index.isValid()) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  }

  void Insert(int index, TListRow row) {
    // The first row takes the placeholder's place, so rowCount stays 1. An insert notification
    // would not match, and a reset is used instead.
    if (Rows.empty()) {
      beginResetModel();
      Rows.push_back(std::move(row));
      endResetModel();
      return;
    }
    beginInsertRows({}, index, index);
    Rows.insert(Rows.begin() + index, std::move(row));
    endInsertRows();
  }
  void Remove(int index) {
    // Removing the last row leaves rowCount at 1 (the placeholder), so this is a reset rather than
    // a removal.
    if (Rows.size() == 1) {
      beginResetModel();
      Rows.clear();
      endResetModel();
      return;
    }
    beginRemoveRows({}, index, index);
    Rows.erase(Rows.begin() + index);
    endRemoveRows();
  }
  void Clear() {
    beginResetModel();
    Rows.clear();
    endResetModel();
  }
  void Changed(int index) { emit dataChanged(this->index(index), this->index(index)); }
  // A reset with unchanged rows makes the views re-read columnCount and headerData after the
  // sections change.
  void ColumnsChanged() {
    beginResetModel();
    endResetModel();
  }

  // Public so TListTable can read and move rows directly. Any change made outside these methods
  // needs its own notification, as SetRow does with Changed.
  std::vector<TListRow> Rows;

 private:
  TListTable& table_;
};

// The header painted by the table: raised button-face cells with the
// captions centred; the last one stretches to the right edge.
class TFormattedHeader : public QHeaderView {
 public:
  explicit TFormattedHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

 protected:
  // Every section is drawn as a raised bevel with its caption centred, whatever the column's
  // SectionAlignment; headerData already gives the caption without its marker.
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
    painter->save();
    QStyleOptionButton button;
    button.initFrom(this);
    button.rect = rect;
    button.state = QStyle::State_Raised | QStyle::State_Enabled;
    style()->drawControl(QStyle::CE_PushButtonBevel, &button, painter, this);
    painter->setFont(font());
    painter->setPen(palette().color(QPalette::ButtonText));
    const QString caption =
        model() != nullptr ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString();
    painter->drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignCenter | Qt::TextSingleLine, caption);
    painter->restore();
  }
};

class TSpecialListBox : public QListView {
 public:
  TSpecialListBox(TListTable& table, QWidget* parent) : QListView(parent), table_(table) {
    setFrameShape(QFrame::NoFrame);
    // With the scroll bar always on, its width, which AdjustLayout takes off the header and
    // footer, never changes, so the columns stay aligned.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideNone);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // HandleKey sees each key first; only keys it does not handle reach the usual navigation.
    if (!table_.HandleKey(*event)) QListView::keyPressEvent(event);
  }
  void paintEvent(QPaintEvent* event) override {
    QListView::paintEvent(event);
    // Vertical lines are drawn after the rows, over the whole viewport, including the empty space
    // below the last row.
    if (!table_.VertLines()) return;
    QPainter painter(viewport());
    table_.PaintVertLines(painter, viewport()->rect());
  }

 private:
  TListTable& table_;
};

class TListTableDelegate : public QStyledItemDelegate {
 public:
  TListTableDelegate(TListTable& table, QObject* parent) : QStyledItemDelegate(parent), table_(table) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    // Every row is ItemHeight tall; UpdateItemHeight calls doItemsLayout so the view asks again
    // after a font change.
    return {option.rect.width(), table_.ItemHeight()};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    const QRect rect = option.rect;
    const QPalette& palette = table_.ListBox()->palette();
    // The placeholder is painted with the plain base colour even when selected, and shows no text.
    const bool placeholder = table_.Count() == 0;
    QColor background = palette.color(QPalette::Active, QPalette::Base);
    QColor text = palette.color(QPalette::Active, QPalette::Text);
    if (!placeholder && (option.state & QStyle::State_Selected)) {
      // The focus decides between the palette's highlight and the inactive-caption colours.
      if (table_.ListBox()->hasFocus()) {
        background = palette.color(QPalette::Active, QPalette::Highlight);
        text = palette.color(QPalette::Active, QPalette::HighlightedText);
      } else {
        background = kInactiveCaption;
        text = kInactiveCaptionText;
      }
    }
    painter->fillRect(rect, background);
    if (table_.HorizLines()) {
      painter->setPen(table_.GridColor());
      painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    }
    if (!placeholder) {
      const TListRow& row = table_.Row(index.row());
      painter->setPen(text);
      // The display text is painted, so OnGetDisplayText changes what is shown as well as what is
      // copied.
      table_.PaintCells(*painter, rect, table_.GetDisplayText(index.row()), row.Color, row.CellColors);
      if (row.Underline) {
        painter->setPen(table_.GridColor());
        painter->drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
      }
    }
    painter->restore();
  }

 private:
  TListTable& table_;
};

// The band under the list that shows Footer like a row.
class TListFooter : public QWidget {
 public:
  TListFooter(TListTable& table, QWidget* parent) : QWidget(parent), table_(table) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), table_.ListBox()->palette().color(QPalette::Base));
    if (table_.VertLines()) table_.PaintVertLines(painter, rect());
    painter.setPen(table_.ListBox()->palette().color(QPalette::Text));
    // The footer has no row or cell colours, so every cell takes the Text pen set just above.
    table_.PaintCells(painter, rect(), table_.Footer(), {}, {});
  }

 private:
  TListTable& table_;
};

// model_ is created before the views that are given it.
TListTable::TListTable(QWidget* parent) : QFrame(parent), model_(std::make_unique<TListTableModel>(*this)) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  header_ = new TFormattedHeader(this);
  header_->setModel(model_.get());
  header_->setStretchLastSection(true);
  header_->setSectionsClickable(false);
  header_->setSectionResizeMode(QHeaderView::Fixed);
  header_->setFocusPolicy(Qt::NoFocus);
  list_ = new TSpecialListBox(*this, this);
  list_->setModel(model_.get());
  // The delegate is a child of the list and goes with it.
  list_->setItemDelegate(new TListTableDelegate(*this, list_));
  footerWidget_ = new TListFooter(*this, this);
  footerWidget_->hide();
  // Focusing the table focuses the list.
  setFocusProxy(list_);
  setFocusPolicy(Qt::StrongFocus);
  UpdateItemHeight();

  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
    // Clicks on the placeholder are not reported.
    if (Count() > 0) emit Clicked(index.row());
  });
  connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
    if (Count() > 0) emit DoubleClicked(index.row());
  });
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex&, const QModelIndex&) { emit CurrentChanged(ItemIndex()); });
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection&, const QItemSelection&) { emit SelectionChanged(); });
  // A reset (the first row, the last row, Clear or a column change) clears the current row and
  // selection without the selection model's signals, so both are raised here.
  connect(model_.get(), &QAbstractItemModel::modelReset, this, [this] {
    emit CurrentChanged(ItemIndex());
    emit SelectionChanged();
  });
  connect(header_, &QHeaderView::sectionResized, this, [this](int logical, int, int newSize) {
    // Dragged widths are written back to sections_. Sections past sections_, such as the default
    // single column, are ignored.
    if (logical < static_cast<int>(sections_.size())) sections_[logical].Width = newSize;
    list_->viewport()->update();
    footerWidget_->update();
  });
}

TListTable::~TListTable() {
  // The views go before the model they show.
  delete list_;
  // Members are destroyed before the QFrame base deletes its children, so without these deletes
  // the views would outlive model_.
  delete header_;
}

// --- columns

void TListTable::SetHeader(const std::vector<TListSection>& sections) {
  sections_ = sections;
  for (TListSection& section : sections_)
    if (section.Caption.startsWith(u'$')) section.Width = 65;
  // The reset comes first, so the header already has the new section count when resizeSection is
  // called.
  model_->ColumnsChanged();
  for (int i = 0; i < SectionCount(); ++i) header_->resizeSection(i, sections_[i].Width);
  ApplyColumnModes();
  AdjustLayout();
  list_->viewport()->update();
}

int TListTable::SectionCount() const { return static_cast<int>(sections_.size()); }

// Taken from the header, which may differ from sections_ while a column stretches.
int TListTable::SectionWidth(int section) const { return header_->sectionSize(section); }

void TListTable::SetStretchColumn(int section) {
  stretchColumn_ = section;
  ApplyColumnModes();
}

void TListTable::ApplyColumnModes() {
  // Only a valid column other than the last counts. With three sections, 1 makes section 1 stretch
  // while the last keeps its width; -1 or 2 makes the last stretch.
  const bool stretchOther = stretchColumn_ >= 0 && stretchColumn_ < SectionCount() - 1;
  // All sections are reset first, so a column that stretched before goes back to Interactive or
  // Fixed.
  header_->setSectionResizeMode(allowColResize_ ? QHeaderView::Interactive : QHeaderView::Fixed);
  header_->setStretchLastSection(!stretchOther);
  if (stretchOther) header_->setSectionResizeMode(stretchColumn_, QHeaderView::Stretch);
}

QString TListTable::SectionCaption(int section) const { return CaptionText(sections_.at(section).Caption); }

Qt::Alignment TListTable::SectionAlignment(int section) const {
  return CaptionAlignment(sections_.at(section).Caption);
}

void TListTable::SetHeaderHeight(int height) {
  headerHeight_ = height;
  AdjustLayout();
}

int TListTable::HeaderHeight() const { return headerHeight_; }

void TListTable::SetHeaderFont(const QFont& font) {
  header_->setFont(font);
  header_->viewport()->update();
}

void TListTable::UpdateItemHeight() {
  const int h = list_->fontMetrics().height();
  // For example, a font height of 16 gives 20; with integer division, 13 gives 16.
  itemHeight_ = h + h / 4;
  list_->doItemsLayout();
  AdjustLayout();
}

// --- rows

int TListTable::Count() const { return static_cast<int>(model_->Rows.size()); }

int TListTable::InsertPosition(const QString& text) const {
  const auto before =
      std::upper_bound(model_->Rows.begin(), model_->Rows.end(), text, [](const QString& value, const TListRow& row) {
        // upper_bound with a case-insensitive locale comparison puts a new row after any equal
        // texts. The rows must already be sorted: for "apple" and "Cherry", "banana" gets index 1.
        return QString::localeAwareCompare(value.toLower(), row.Text.toLower()) < 0;
      });
  return static_cast<int>(before - model_->Rows.begin());
}

int TListTable::Add(TListRow row) {
  const int index = sorted_ ? InsertPosition(row.Text) : Count();
  model_->Insert(index, std::move(row));
  return index;
}

// The index is clamped, so -3 becomes 0 and 99 on five rows appends at 5. Sorted is not applied
// here.
void TListTable::Insert(int index, TListRow row) { model_->Insert(std::clamp(index, 0, Count()), std::move(row)); }

void TListTable::Delete(int index) {
  // Out-of-range indexes are ignored.
  if (index < 0 || index >= Count()) return;
  model_->Remove(index);
}

void TListTable::Clear() { model_->Clear(); }

// at() throws std::out_of_range for a bad index, including any index while Count() is 0.
const TListRow& TListTable::Row(int index) const { return model_->Rows.at(index); }

void TListTable::SetRow(int index, TListRow row) {
  model_->Rows.at(index) = std::move(row);
  model_->Changed(index);
}

QString TListTable::GetDisplayText(int index) const {
  QString text = Row(index).Text;
  if (OnGetDisplayText) OnGetDisplayText(index, text);
  return text;
}

QStringList TListTable::Cells(int index) const {
  QString text = GetDisplayText(index);
  // "a~b" gives two cells with TildeForTab on and one without.
  if (tildeForTab_) text.replace(u'~', u'\t');
  return text.split(u'\t');
}

// --- selection and position

int TListTable::ItemIndex() const { return Count() == 0 ? -1 : list_->currentIndex().row(); }

void TListTable::SetItemIndex(int index) {
  // An out-of-range index such as -1 clears the current row and the selection.
  if (index < 0 || index >= Count()) {
    list_->selectionModel()->clear();
    return;
  }
  // The row becomes current and the only selected row, even with MultiSelect.
  list_->selectionModel()->setCurrentIndex(model_->index(index), QItemSelectionModel::ClearAndSelect);
}

std::vector<int> TListTable::SelectedRows() const {
  std::vector<int> rows;
  if (Count() == 0) return rows;
  for (const QModelIndex& index : list_->selectionModel()->selectedIndexes()) rows.push_back(index.row());
  // Sorting and removing duplicates gives ascending, distinct rows, which DeleteSelected relies on
  // when it walks backwards.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

void TListTable::SetSelected(int index, bool selected) {
  if (index < 0 || index >= Count()) return;
  list_->selectionModel()->select(model_->index(index),
                                  selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

int TListTable::ItemAtPos(const QPoint& point, bool existingOnly) const {
  // The point is in table coordinates; points over the header, frame or footer give -1.
  const QPoint inList = list_->viewport()->mapFrom(this, point);
  if (!list_->viewport()->rect().contains(inList)) return -1;
  const QModelIndex index = list_->indexAt(inList);
  if (index.isValid() && Count() > 0) return index.row();
  // A point in the viewport below the rows gives Count() unless existingOnly. With no rows the
  // placeholder's area counts too and gives 0.
  return existingOnly ? -1 : Count();
}

void TListTable::InvalidateRow(int index) {
  if (index < 0 || index >= Count()) return;
  list_->viewport()->update(list_->visualRect(model_->index(index)));
}

void TListTable::CopyToClipboard() {
  std::u16string text;
  for (int row : SelectedRows()) {
    text += GetDisplayText(row).toStdU16String();
    // Every row, the last included, ends in CR LF, in ascending row order.
    text += u"\r\n";
  }
  Clipboard().SetText(text);
}

void TListTable::DeleteSelected() {
  if (deleteKey_ == dkNothing) return;
  std::vector<int> rows = SelectedRows();
  // Without selected rows nothing is deleted, even in single-choice mode.
  if (rows.empty()) return;
  // A single-choice list deletes its current row.
  if (!multiSelect_) {
    if (ItemIndex() < 0) return;
    rows = {ItemIndex()};
  }
  if (deleteKey_ == dkWithConfirm) {
    // The plural is used for two rows or more.
    const std::string question = std::string("Delete selected item") + (rows.size() >= 2 ? "s" : "") + "?";
    if (Ui().MessageDlg(question, mtConfirmation, mbYes | mbNo) != mrYes) return;
  }
  // Deleting from the last row to the first keeps the smaller indexes valid. For rows {1, 3}, row
  // 3 goes first, then row 1.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    // allow starts true again for each row.
    bool allow = true;
    if (OnDeleteItem) OnDeleteItem(*it, allow);
    if (allow) Delete(*it);
  }
  // Raised even when OnDeleteItem refused every row.
  emit ItemsDeleted();
}

bool TListTable::HandleKey(QKeyEvent& event) {
  // Ignoring the keypad modifier lets keypad Delete, Insert and Enter match.
  const auto modifiers = event.modifiers() & ~Qt::KeypadModifier;
  switch (event.key()) {
    case Qt::Key_Delete:
      // Returning false lets QListView handle the key.
      if (modifiers != Qt::NoModifier || deleteKey_ == dkNothing) return false;
      DeleteSelected();
      return true;
    case Qt::Key_Insert:
      // Ctrl+Insert copies whatever InsertKey is set to.
      if (modifiers == Qt::ControlModifier) {
        CopyToClipboard();
        return true;
      }
      if (modifiers != Qt::NoModifier || !insertKey_) return false;
      emit InsertRequest(ItemIndex() >= 0 ? ItemIndex() : Count());
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (!wantReturns_) return false;
      // With no rows this emits -1.
      emit DoubleClicked(ItemIndex());
      return true;
    default:
      // Ctrl+C as well: the desktop's copy key.
      if (event.matches(QKeySequence::Copy)) {
        CopyToClipboard();
        return true;
      }
      return false;
  }
}

// --- settings

void TListTable::SetTildeForTab(bool on) {
  tildeForTab_ = on;
  list_->viewport()->update();
}

void TListTable::SetHorizLines(bool on) {
  horizLines_ = on;
  list_->viewport()->update();
}

void TListTable::SetVertLines(bool on) {
  vertLines_ = on;
  list_->viewport()->update();
}

void TListTable::SetFooter(const QString& text) {
  footer_ = text;
  footerWidget_->update();
}

void TListTable::SetFooterEnabled(bool on) {
  footerEnabled_ = on;
  footerWidget_->setVisible(on);
  AdjustLayout();
}

void TListTable::SetAllowColResize(bool on) {
  allowColResize_ = on;
  ApplyColumnModes();
}

void TListTable::SetMultiSelect(bool on) {
  multiSelect_ = on;
  // Reapplies the selection mode, which depends on both flags.
  SetExtendedSelect(extendedSelect_);
}

void TListTable::SetExtendedSelect(bool on) {
  extendedSelect_ = on;
  // Single choice gives SingleSelection whatever ExtendedSelect is; with MultiSelect it gives
  // ExtendedSelection, or MultiSelection when ExtendedSelect is off.
  list_->setSelectionMode(!multiSelect_ ? QAbstractItemView::SingleSelection
                          : on          ? QAbstractItemView::ExtendedSelection
                                        : QAbstractItemView::MultiSelection);
}

void TListTable::SetSorted(bool on) {
  sorted_ = on;
  // Turning Sorted off keeps the current order; fewer than two rows are already in order.
  if (!on || Count() < 2) return;
  std::vector<TListRow> rows = std::move(model_->Rows);
  model_->Clear();
  // Re-adding each row through InsertPosition sorts the list. The reset from Clear drops the
  // current row and selection.
  for (TListRow& row : rows) Add(std::move(row));
}

QColor TListTable::GridColor() const {
  const QColor colour = list_->palette().color(QPalette::Base);
  // The base colour is compared with white and with this frame's window colour.
  return colour == QColor(Qt::white) || colour == palette().color(QPalette::Window) ? QColor(0xC0, 0xC0, 0xC0)
                                                                                    : QColor(0x80, 0x80, 0x80);
}

QListView* TListTable::ListBox() const { return list_; }

QHeaderView* TListTable::HeaderControl() const { return header_; }

// --- layout and painting

void TListTable::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  AdjustLayout();
}

void TListTable::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // The list takes the frame's font, then the row height is computed again.
    list_->setFont(font());
    UpdateItemHeight();
  }
}

void TListTable::AdjustLayout() {
  // Guards calls made before the constructor has created the views.
  if (list_ == nullptr || header_ == nullptr) return;
  const QRect inside = contentsRect();
  const int scrollBar = list_->verticalScrollBar()->sizeHint().width();
  // The header is never lower than its font height plus 4, whatever SetHeaderHeight gave.
  const int headerHeight = std::max(headerHeight_, header_->fontMetrics().height() + 4);
  // The header leaves out the scroll bar's width, so its sections line up with the viewport's
  // columns.
  header_->setGeometry(inside.left(), inside.top(), std::max(0, inside.width() - scrollBar), headerHeight);
  // With the footer on and itemHeight_ 20, the footer is 22 high.
  const int footer = footerEnabled_ ? itemHeight_ + 2 : 0;
  // The list starts one pixel up, over the header's bottom edge.
  const int top = inside.top() + headerHeight - 1;
  // For example, contents 200 high at top 0 with a header of 18 put the list at 17, with height
  // 183 less the footer.
  list_->setGeometry(inside.left(), top, inside.width(), std::max(0, inside.bottom() + 1 - top - footer));
  footerWidget_->setGeometry(inside.left(), inside.bottom() + 1 - footer, inside.width() - scrollBar, footer);
}

std::pair<int, int> TListTable::ColumnEdges(int section, int right) const {
  const int left = header_->sectionViewportPosition(section);
  // The last column ends at right, so it reaches the edge of the area even where the header,
  // narrowed by the scroll bar, stops short.
  if (section == SectionCount() - 1) return {left, right};
  return {left, left + header_->sectionSize(section)};
}

void TListTable::PaintVertLines(QPainter& painter, const QRect& rect) const {
  painter.setPen(GridColor());
  for (int section = 0; section + 1 < SectionCount(); ++section) {
    // A line on the last pixel of each column but the last: a column at 0 and 50 wide gets x 49.
    const int x = ColumnEdges(section, rect.right()).second - 1;
    painter.drawLine(x, rect.top(), x, rect.bottom());
  }
}

void TListTable::PaintCells(QPainter& painter, const QRect& rect, const QString& text, const QColor& rowColor,
                            const std::vector<QColor>& cellColors) const {
  // An invalid row colour falls back to the pen the caller set.
  const QColor base = rowColor.isValid() ? rowColor : painter.pen().color();
  const int flags = Qt::AlignVCenter | Qt::TextSingleLine;
  // Without sections the whole text is drawn left-aligned, tabs included.
  if (sections_.empty()) {
    painter.setPen(base);
    painter.drawText(rect.adjusted(2, 0, 0, 0), flags | Qt::AlignLeft, text);
    return;
  }
  QString cellsText = text;
  if (tildeForTab_) cellsText.replace(u'~', u'\t');
  const QStringList cells = cellsText.split(u'\t');
  // Cells beyond the section count are not drawn; missing cells leave their columns empty.
  for (int section = 0; section < SectionCount() && section < cells.size(); ++section) {
    auto [left, right] = ColumnEdges(section, rect.right() + 1);
    const Qt::Alignment alignment = SectionAlignment(section);
    QRect cell(left, rect.top(), right - left, rect.height());
    // Right-aligned cells keep 6 pixels from the right edge, left-aligned cells 2 on each side,
    // and centred cells 2 on the right.
    if (alignment == Qt::AlignRight)
      cell.adjust(0, 0, -6, 0);
    else if (alignment == Qt::AlignLeft)
      cell.adjust(2, 0, -2, 0);
    else
      cell.adjust(0, 0, -2, 0);
    // cellColors may be shorter than the cells; missing entries take the row's colour.
    const QColor own = section < static_cast<int>(cellColors.size()) ? cellColors[section] : QColor();
    painter.setPen(own.isValid() ? own : base);
    painter.drawText(cell, flags | static_cast<int>(alignment), cells[section]);
  }
}

}  // namespace xr
