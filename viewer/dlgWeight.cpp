/*
 * Builds the "Edit Weight" dialog: one line for a regular expression and a spin box for its
 * weight. OK stays disabled while the expression is empty. accept builds a fresh
 * TWeightClassification from the two fields into result_, and TakeResult moves it out. EditWeight
 * runs the dialog modally on the stack and returns that result, or null when the dialog was not
 * accepted.
 */
#include "viewer/dlgWeight.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "rules/ruleClassify.h"
#include "viewer/dlgCommon.h"

namespace xr {

TEditWeightDlg::TEditWeightDlg(const TWeightClassification* weight, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Edit Weight");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  expression_ = new QLineEdit(this);
  expression_->setObjectName("Expression");
  weight_ = new QSpinBox(this);
  weight_->setObjectName("Weight");
  // Weights run from 0 to 30000. A new rule starts at 100; an edited one takes the rule's own
  // weight below.
  weight_->setRange(0, 30000);
  weight_->setValue(100);
  weight_->setMaximumWidth(100);
  form->addRow("Regular Expression:", expression_);
  form->addRow("Weight:", weight_);
  layout->addLayout(form);

  auto* buttons = new QDialogButtonBox(this);
  // A help-role button does not close the dialog. It only opens the examples page.
  auto* examples = buttons->addButton("RE Examples", QDialogButtonBox::HelpRole);
  ok_ = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  ok_->setDefault(true);
  connect(examples, &QPushButton::clicked, this, [] { ShowHelpTopic("Sample_regular_expressions.html"); });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  if (weight != nullptr) {
    expression_->setText(QString::fromStdU16String(weight->ExpressionText()));
    weight_->setValue(weight->Weight);
  }
  // A rule without an expression would have nothing to match.
  connect(expression_, &QLineEdit::textChanged, this,
          [this](const QString& text) { ok_->setEnabled(!text.isEmpty()); });
  // OK's state is set once here, after the text was filled in, because textChanged is connected
  // only after setText.
  ok_->setEnabled(!expression_->text().isEmpty());
  resize(400, sizeHint().height());
}

TEditWeightDlg::~TEditWeightDlg() = default;

void TEditWeightDlg::accept() {
  // Return can reach accept without the button, so the empty-expression rule is checked again
  // here.
  if (!ok_->isEnabled()) return;
  // interpretText commits digits still being typed, so value() sees them.
  weight_->interpretText();
  auto weight = std::make_unique<TWeightClassification>();
  weight->SetExpression(expression_->text().toStdU16String());
  weight->Weight = weight_->value();
  result_ = std::move(weight);
  QDialog::accept();
}

std::unique_ptr<TWeightClassification> EditWeight(QWidget* parent, const TWeightClassification* weight) {
  TEditWeightDlg dialog(weight, parent);
  // The dialog lives on the stack. Its result is moved out before the dialog is destroyed.
  if (dialog.exec() != QDialog::Accepted) return nullptr;
  return dialog.TakeResult();
}

}  // namespace xr
