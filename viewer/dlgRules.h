// The rules editor: one modal dialog with four pages (general settings,
// importance, alignment, conversion) for a free-form rule set.
//
// The dialog works on copies of the rule set's classifiers and weight rules
// and touches the rule set only when OK has checked every field, so Cancel
// (or a refused OK) leaves it exactly as it was. Filling the controls raises
// none of their change handlers, so opening a rule set and pressing OK
// stores what was there.
#pragma once

#include <QDialog>

#include <memory>

#include "rules/ruleClassify.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;

namespace xr {

class TFreeForm1Rules;
class TListTable;

// Above this skew tolerance the alignment's gap table (one byte per cell,
// skew x skew) would take more than 64 MB; the editor refuses a new value
// above it.
constexpr int kMaxEditorSkew = 8000;

class TFreeForm1Properties : public QDialog {
  Q_OBJECT

 public:
  enum TPage { pgGeneral, pgImportance, pgAlignment, pgConversion };

  explicit TFreeForm1Properties(TFreeForm1Rules& rules, QWidget* parent = nullptr);
  ~TFreeForm1Properties() override;

  // Checks every field, then stores them all; a field that is refused keeps
  // the dialog open on its page.
  void accept() override;

  QTabWidget* Pages() const { return pages_; }

 private:
  void BuildGeneral();
  void BuildImportance();
  void BuildAlignment();
  void BuildConversion();
  void Fill();
  void UpdateEnabled();
  void Refuse(TPage page, QWidget* field);
  // Leaving the line-length field with more than the longest line.
  void ClampLineLength();
  bool eventFilter(QObject* watched, QEvent* event) override;

  void RefreshClassifierLists();
  void NewClassifier(TImportance importance);
  void EditClassifier(TImportance importance);
  void DeleteClassifier(TImportance importance);
  // The position in classifiers_ of the list's selected entry; -1 for none.
  int SelectedClassifier(TImportance importance) const;
  QListWidget* ClassifierList(TImportance importance) const;

  void NewWeight();
  void EditWeightRow();
  void AddWeightRow(std::shared_ptr<TWeightClassification> weight, int index);

  void MoveSlider(int position);

  TFreeForm1Rules& rules_;
  // The dialog's own copies: the classifiers in their stored order (both
  // lists show a part of it), the weight rules as the table's row objects.
  TClassificationList classifiers_;

  QTabWidget* pages_ = nullptr;
  // General
  QLineEdit* name_ = nullptr;
  QLineEdit* fileTypes_ = nullptr;
  QRadioButton* onlySpaces_ = nullptr;
  QRadioButton* tabsAndSpaces_ = nullptr;
  QLineEdit* tabStops_ = nullptr;
  QCheckBox* compareLineEnds_ = nullptr;
  QLineEdit* maxLineLength_ = nullptr;
  QComboBox* codePage_ = nullptr;
  QCheckBox* ctrlZ_ = nullptr;
  // Importance
  QCheckBox* ignoreCase_ = nullptr;
  QCheckBox* leadingWS_ = nullptr;
  QCheckBox* embeddedWS_ = nullptr;
  QCheckBox* trailingWS_ = nullptr;
  QCheckBox* blankLines_ = nullptr;
  QCheckBox* lineEndsUnimportant_ = nullptr;
  QListWidget* unimportant_ = nullptr;
  QListWidget* important_ = nullptr;
  QPushButton* unimportantEdit_ = nullptr;
  QPushButton* unimportantDelete_ = nullptr;
  QPushButton* importantEdit_ = nullptr;
  QPushButton* importantDelete_ = nullptr;
  QCheckBox* defaultIgnore_ = nullptr;
  // Alignment
  QRadioButton* standardMethod_ = nullptr;
  QRadioButton* alternateMethod_ = nullptr;
  QSlider* slider_ = nullptr;
  QSpinBox* skew_ = nullptr;
  QCheckBox* closeness_ = nullptr;
  QCheckBox* noAlignMismatches_ = nullptr;
  QButtonGroup* charAlign_ = nullptr;
  TListTable* weights_ = nullptr;
  // Conversion
  QButtonGroup* conversion_ = nullptr;
  QLineEdit* dfmConverter_ = nullptr;
  QPushButton* dfmBrowse_ = nullptr;
  QLineEdit* loadCommand_ = nullptr;
  QPushButton* loadBrowse_ = nullptr;
  QCheckBox* convertedReadOnly_ = nullptr;
  QLineEdit* saveCommand_ = nullptr;
  QPushButton* saveBrowse_ = nullptr;
};

// Shows the rules editor for rules; true when it closed with OK.
bool EditFreeFormRules(TFreeForm1Rules& rules, QWidget* parent = nullptr);

// Makes TFreeForm1Rules::Edit open the rules editor over the active window.
// Called once at start-up, after the QApplication exists.
void InstallRulesEditor();

}  // namespace xr
