// The weight dialog ("Edit Weight"): the expression and weight of one line
// weight rule.
#pragma once

#include <QDialog>

#include <memory>

class QLineEdit;
class QPushButton;
class QSpinBox;

namespace xr {

class TWeightClassification;

class TEditWeightDlg : public QDialog {
  Q_OBJECT

 public:
  // weight: the rule to edit, or null for a new one (weight 100). The given
  // rule is never changed: OK makes a new one.
  explicit TEditWeightDlg(const TWeightClassification* weight, QWidget* parent = nullptr);
  ~TEditWeightDlg() override;

  // After OK. The expression is not compiled here: one that does not compile
  // never matches.
  std::unique_ptr<TWeightClassification> TakeResult() { return std::move(result_); }

  void accept() override;

 private:
  QLineEdit* expression_ = nullptr;
  QSpinBox* weight_ = nullptr;
  QPushButton* ok_ = nullptr;
  std::unique_ptr<TWeightClassification> result_;
};

// Shows the dialog; the new rule on OK, null on Cancel.
std::unique_ptr<TWeightClassification> EditWeight(QWidget* parent, const TWeightClassification* weight);

}  // namespace xr
