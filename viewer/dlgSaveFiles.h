// The viewer's save dialogs: "Save Files" (what to do with each side's edits
// before the comparison goes or when both sides are to be saved) and the
// Save As dialog with its panel for the file format and the encoding.
#pragma once

#include <QDialog>
#include <QFileDialog>
#include <array>

#include "compare/textFileSave.h"

class QAbstractButton;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

namespace xr {

// "Save Files": per side a group ("Left File", "Right File") of "Save
// changes", "Save changes as..." and "Discard changes", less the items the
// set-up does not allow; OK, Cancel and, for closing, "&Discard All".
class TSaveFilesDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TSaveFilesDialog(const TSaveFilesSetup& setup, QWidget* parent = nullptr);

  // The answer after OK (or "&Discard All", which clears every choice).
  TSaveFilesAnswer Answer() const;
  QGroupBox* Group(TSide side) const { return groups_[SideIndex(side)]; }
  QPushButton* DiscardAllButton() const { return discardAll_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TSaveFilesSetup setup_;
  std::array<QGroupBox*, 2> groups_{};
  std::array<QRadioButton*, 2> save_{};
  std::array<QRadioButton*, 2> saveAs_{};
  std::array<QRadioButton*, 2> discard_{};
  QPushButton* discardAll_ = nullptr;
  bool discardedAll_ = false;
};

// A save dialog (Qt's own, since a native one cannot hold widgets of ours)
// with a panel of the window's controls below the dialog's (kind 2) or to
// their right (kind 4); any other kind raises "Invalid property value".
class TXRSaveDialog : public QFileDialog {
  Q_OBJECT

 public:
  explicit TXRSaveDialog(QWidget* parent = nullptr, int kind = 2);

  // The panel the caller fills; laid out where kind says.
  QWidget* Panel() const { return panel_; }
  int Kind() const { return kind_; }

 private:
  QWidget* panel_ = nullptr;
  int kind_ = 2;
};

// The window's Save As dialog: a TXRSaveDialog whose panel holds "File
// format:" and "Encoding:".
class TSaveAsDialog : public TXRSaveDialog {
  Q_OBJECT

 public:
  explicit TSaveAsDialog(QWidget* parent = nullptr);

  // Sets the dialog up for a side: title, folder, name, filter and the
  // panel's choices from the side's line end and code page (otherCodePage
  // when the side has none).
  void Prepare(TSide side, const std::string& target, bool locked, int lineEnd, int codePage, int otherCodePage);
  // After OK: the file chosen and the panel's choices.
  std::string ChosenFile() const;
  int LineEnd() const;
  int CodePage() const;
  QComboBox* FormatBox() const { return format_; }
  QComboBox* EncodingBox() const { return encoding_; }

 private:
  QComboBox* format_ = nullptr;
  QComboBox* encoding_ = nullptr;
};

}  // namespace xr
