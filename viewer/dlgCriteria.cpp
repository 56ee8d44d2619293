/*
 * A dialog that edits an existing classification criterion or makes a new one. A category combo
 * selects one of four stacked form pages, and its index is switched on as the cc constants, so the
 * order of addItems and of the pages must match them. An existing criterion fills its page and
 * locks the category. The criterion's importance is carried over to the result unchanged, and a
 * new one gets imImportant. UpdateOk enables OK only while the current page's required fields are
 * non-empty. accept then builds the criterion, shows any EXRException as a warning and stays open;
 * EditCriteria returns the result, or null on cancel.
 */
#include "viewer/dlgCriteria.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <limits>

#include "platform/xrExceptions.h"
#include "platform/xrUi.h"
#include "rules/ruleClassify.h"
#include "viewer/dlgCommon.h"

namespace xr {
namespace {

// Hands back the page's own form through form, so the caller adds rows to it until the next Page
// call overwrites it; zero margins keep the pages aligned with the category row.
QWidget* Page(QWidget* parent, QFormLayout*& form) {
  auto* page = new QWidget(parent);
  form = new QFormLayout(page);
  form->setContentsMargins(0, 0, 0, 0);
  return page;
}

// A maxLength of 0 keeps Qt's default limit; the escape field passes 1 so it holds a single
// character.
QLineEdit* Field(QWidget* parent, const char* name, int maxLength = 0) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(name);
  if (maxLength > 0) field->setMaxLength(maxLength);
  return field;
}

int Integer(const QLineEdit& field) {
  const std::optional<int> value = ParseInteger(field.text());
  // The thrown message is what accept shows as the warning.
  if (!value) throw EXRException(InvalidIntegerText(field.text()));
  return *value;
}

// Example: "0" gives "Columns must be greater than zero", while "40000" passes Integer but exceeds
// 32767 and is reported as not a valid integer.
std::int16_t Column(const QLineEdit& field) {
  const int value = Integer(field);
  if (value <= 0) throw EXRException("Columns must be greater than zero");
  // Columns are kept in 16 bits.
  if (value > std::numeric_limits<std::int16_t>::max()) throw EXRException(InvalidIntegerText(field.text()));
  return static_cast<std::int16_t>(value);
}

}  // namespace

TEditCriteriaDlg::TEditCriteriaDlg(const QString& title, const TClassification* classifier, QWidget* parent)
    : QDialog(parent), importance_(classifier != nullptr ? classifier->Importance : imImportant) {
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);

  auto* categoryRow = new QHBoxLayout;
  category_ = new QComboBox(this);
  category_->setObjectName("Category");
  category_->addItems({"Delimited", "Regular Expression", "Columns", "Page Headings"});
  auto* categoryLabel = new QLabel("Category", this);
  categoryLabel->setBuddy(category_);
  categoryRow->addWidget(categoryLabel);
  categoryRow->addWidget(category_, 1);
  layout->addLayout(categoryRow);

  pages_ = new QStackedWidget(this);
  QFormLayout* form = nullptr;

  QWidget* delimited = Page(pages_, form);
  startText_ = Field(delimited, "StartText");
  endText_ = Field(delimited, "EndText");
  escape_ = Field(delimited, "EscapeChar", 1);
  escape_->setMaximumWidth(40);
  delimStop_ = new QCheckBox("stopping at end of line", delimited);
  delimStop_->setObjectName("DelimStopAtEnd");
  form->addRow("Beginning with:", startText_);
  form->addRow("and ending with:", endText_);
  form->addRow("Escape character:", escape_);
  form->addRow(QString(), delimStop_);
  pages_->addWidget(delimited);

  QWidget* regExp = Page(pages_, form);
  expression_ = Field(regExp, "Expression");
  auto* examples = new QPushButton("RE Examples", regExp);
  examples->setAutoDefault(false);
  // Without autoDefault, Enter in a field triggers the default OK button rather than opening the
  // examples.
  connect(examples, &QPushButton::clicked, this, [] { ShowHelpTopic("Sample_regular_expressions.html"); });
  form->addRow("Regular expression:", expression_);
  form->addRow(QString(), examples);
  pages_->addWidget(regExp);

  QWidget* columns = Page(pages_, form);
  startColumn_ = Field(columns, "StartColumn");
  stopColumn_ = Field(columns, "StopColumn");
  columnStop_ = new QCheckBox("stopping at end of line", columns);
  columnStop_->setObjectName("ColumnStopAtEnd");
  form->addRow("Start column:", startColumn_);
  form->addRow("Stop column:", stopColumn_);
  form->addRow(QString(), columnStop_);
  pages_->addWidget(columns);

  QWidget* headings = Page(pages_, form);
  lineCount_ = Field(headings, "LineCount");
  auto* countRow = new QHBoxLayout;
  countRow->addWidget(lineCount_);
  countRow->addWidget(new QLabel("lines at top of each page", headings), 1);
  form->addRow(countRow);
  pages_->addWidget(headings);

  layout->addWidget(pages_);
  layout->addStretch(1);
  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  ok_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // Fill runs before the signal connections below, so its setCurrentIndex and setChecked calls
  // reach no handler; that is why Fill sets the page itself and the stop-column state and UpdateOk
  // are applied by hand afterwards.
  if (classifier != nullptr) Fill(*classifier);
  // An existing criterion keeps its category; only a new one may choose.
  category_->setEnabled(classifier == nullptr);
  stopColumn_->setEnabled(!columnStop_->isChecked());

  connect(category_, &QComboBox::currentIndexChanged, this, [this](int index) {
    pages_->setCurrentIndex(index);
    UpdateOk();
  });
  for (QLineEdit* field : {startText_, endText_, expression_, startColumn_, stopColumn_, lineCount_})
    connect(field, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  connect(delimStop_, &QCheckBox::toggled, this, [this] { UpdateOk(); });
  connect(columnStop_, &QCheckBox::toggled, this, [this](bool on) {
    stopColumn_->setEnabled(!on);
    UpdateOk();
  });
  UpdateOk();
  resize(420, sizeHint().height());
}

TEditCriteriaDlg::~TEditCriteriaDlg() = default;

// A classifier of none of these four types leaves the Delimited page with empty fields. An escape
// character of 0 means none and leaves the field empty. A StopColumn of -1 stands for stopping at
// end of line, shown as the checked box with no stop text.
void TEditCriteriaDlg::Fill(const TClassification& classifier) {
  int category = ccDelimited;
  if (const auto* delim = dynamic_cast<const TDelimiterClassification*>(&classifier)) {
    startText_->setText(QString::fromStdU16String(delim->StartText));
    endText_->setText(QString::fromStdU16String(delim->EndText));
    if (delim->EscapeChar != 0) escape_->setText(QString(QChar(delim->EscapeChar)));
    delimStop_->setChecked(!delim->MultiLine);
  } else if (const auto* regExp = dynamic_cast<const TRegExpClassification*>(&classifier)) {
    category = ccRegExp;
    expression_->setText(QString::fromStdU16String(regExp->ExpressionText()));
  } else if (const auto* columns = dynamic_cast<const TColumnClassification*>(&classifier)) {
    category = ccColumns;
    startColumn_->setText(QString::number(columns->StartColumn));
    columnStop_->setChecked(columns->StopColumn == -1);
    if (columns->StopColumn != -1) stopColumn_->setText(QString::number(columns->StopColumn));
  } else if (const auto* headings = dynamic_cast<const TPageHeadingClassification*>(&classifier)) {
    category = ccHeadings;
    lineCount_->setText(QString::number(headings->LineCount));
  }
  category_->setCurrentIndex(category);
  pages_->setCurrentIndex(category);
}

void TEditCriteriaDlg::UpdateOk() {
  bool enabled = false;
  switch (category_->currentIndex()) {
    case ccDelimited:
      enabled = !startText_->text().isEmpty() && (!endText_->text().isEmpty() || delimStop_->isChecked());
      break;
    case ccRegExp: enabled = !expression_->text().isEmpty(); break;
    case ccColumns:
      enabled = !startColumn_->text().isEmpty() && (!stopColumn_->text().isEmpty() || columnStop_->isChecked());
      break;
    case ccHeadings: enabled = !lineCount_->text().isEmpty(); break;
  }
  ok_->setEnabled(enabled);
}

std::unique_ptr<TClassification> TEditCriteriaDlg::Build() const {
  std::unique_ptr<TClassification> made;
  // The default branch serves Page Headings, index ccHeadings.
  switch (category_->currentIndex()) {
    case ccDelimited: {
      auto delim = std::make_unique<TDelimiterClassification>();
      delim->StartText = startText_->text().toStdU16String();
      delim->EndText = endText_->text().toStdU16String();
      // Only the first UTF-16 unit of the field is kept; an empty field gives 0, which Fill reads
      // back as no escape.
      delim->EscapeChar = escape_->text().isEmpty() ? 0 : escape_->text().front().unicode();
      delim->MultiLine = !delimStop_->isChecked();
      made = std::move(delim);
      break;
    }
    case ccRegExp: {
      auto regExp = std::make_unique<TRegExpClassification>();
      regExp->SetExpression(expression_->text().toStdU16String());  // throws the pack's error
      made = std::move(regExp);
      break;
    }
    case ccColumns: {
      auto columns = std::make_unique<TColumnClassification>();
      columns->StartColumn = Column(*startColumn_);
      // With the box checked, the stop field is not parsed, so disabled leftover text in it cannot
      // make Build fail.
      columns->StopColumn = columnStop_->isChecked() ? std::int16_t{-1} : Column(*stopColumn_);
      made = std::move(columns);
      break;
    }
    default: {
      auto headings = std::make_unique<TPageHeadingClassification>();
      headings->LineCount = Integer(*lineCount_);
      made = std::move(headings);
      break;
    }
  }
  // The importance is set after the switch so that every category gets it.
  made->Importance = static_cast<TImportance>(importance_);
  return made;
}

void TEditCriteriaDlg::accept() {
  // The same rule as the OK button holds whatever path calls accept.
  if (!ok_->isEnabled()) return;
  try {
    // result_ changes only when Build succeeds; on an error the dialog stays open with the user's
    // input.
    result_ = Build();
  } catch (const EXRException& error) {
    Ui().MessageDlg(error.what(), mtWarning, mbOK);
    return;
  }
  QDialog::accept();
}

std::unique_ptr<TClassification> EditCriteria(QWidget* parent, const QString& title,
                                              const TClassification* classifier) {
  TEditCriteriaDlg dialog(title, classifier, parent);
  // Cancel or closing the dialog gives null; otherwise the criterion built in accept is returned.
  if (dialog.exec() != QDialog::Accepted) return nullptr;
  return dialog.TakeResult();
}

}  // namespace xr
