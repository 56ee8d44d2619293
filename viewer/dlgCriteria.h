// The criteria dialog: creates or edits one classifier of a rule set
// (delimited text, a regular expression, columns or page headings).
#pragma once

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace xr {

class TClassification;

class TEditCriteriaDlg : public QDialog {
  Q_OBJECT

 public:
  enum TCategory { ccDelimited, ccRegExp, ccColumns, ccHeadings };

  // title: the caption of the group that opens it. classifier: the one to
  // edit, whose category then cannot change; null to create one. The given
  // classifier is never changed: OK makes a new one.
  TEditCriteriaDlg(const QString& title, const TClassification* classifier, QWidget* parent = nullptr);
  ~TEditCriteriaDlg() override;

  // After OK: the classifier made from the fields, with the importance of
  // the one given (important for a new one).
  std::unique_ptr<TClassification> TakeResult() { return std::move(result_); }

  void accept() override;

 private:
  void Fill(const TClassification& classifier);
  void UpdateOk();
  // The classifier of the fields; throws EXRException with the text to show.
  std::unique_ptr<TClassification> Build() const;

  QComboBox* category_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QLineEdit* startText_ = nullptr;
  QLineEdit* endText_ = nullptr;
  QLineEdit* escape_ = nullptr;
  QCheckBox* delimStop_ = nullptr;
  QLineEdit* expression_ = nullptr;
  QLineEdit* startColumn_ = nullptr;
  QLineEdit* stopColumn_ = nullptr;
  QCheckBox* columnStop_ = nullptr;
  QLineEdit* lineCount_ = nullptr;
  QPushButton* ok_ = nullptr;
  int importance_;
  std::unique_ptr<TClassification> result_;
};

// Shows the dialog; the new classifier on OK, null on Cancel.
std::unique_ptr<TClassification> EditCriteria(QWidget* parent, const QString& title, const TClassification* classifier);

}  // namespace xr
