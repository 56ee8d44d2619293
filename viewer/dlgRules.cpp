/*
 * Builds and runs a modal, four-tab editor for one free-form rule set, then writes the result back
 * into that rule set. The constructor clones the rule set's classifiers, builds the tabs in TPage
 * order, fills every control from the rules, and only then connects the handlers that tie controls
 * together. The classifier lists and the weight table edit the dialog's own copies. accept()
 * checks tab stops, line length and skew first, then copies every control and both collections
 * back into rules_. InstallRulesEditor registers a hook that runs EditFreeFormRules over the
 * active window.
 */
#include "viewer/dlgRules.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

#include "platform/xrUi.h"
#include "rules/ruleFreeForm.h"
#include "text/textCodePages.h"
#include "viewer/dlgCommon.h"
#include "viewer/dlgCriteria.h"
#include "viewer/dlgWeight.h"
#include "viewer/uiListTable.h"

namespace xr {
namespace {

// Upper bound for the line-length field: ClampLineLength replaces any larger parsed value with it,
// and accept's range message names the same figure.
constexpr int kLongestLine = 8192;
// Item data of the "<Prompt when loading>" combo entry, so Fill selects that entry when the rule
// set holds this value and accept writes it back unchanged.
constexpr int kPromptCodePage = 65535;

// Indexed by tab position, so the order must match the order in which the constructor builds the
// pages.
const std::array<const char*, 4> kHelpTopics = {"Rules_general.html", "Rules_importance.html", "Rules_alignment.html",
                                                "Rules_conversion.html"};

// Used both as group-box titles and as the caption passed to EditCriteria, so the criteria editor
// is titled after the list it was opened from.
const QString kUnimportantCaption = QStringLiteral("Unimportant Text");
const QString kImportantCaption = QStringLiteral("String Literals");

// Returns the same pointer with its own type, so creating, naming and storing a widget fit in one
// expression.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// autoDefault is off so that Enter reaches the OK button, which is the default, rather than a
// New/Edit/Delete button that happens to have focus.
QPushButton* Button(const QString& caption, const char* name, QWidget* parent) {
  auto* button = Named(new QPushButton(caption, parent), name);
  button->setAutoDefault(false);
  return button;
}

// Word-wrapped label for the explanatory paragraphs inside group boxes.
QLabel* Note(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  return label;
}

// The slider position for a skew: its Speed value when the stored form can
// write one, else the middle.
int SliderPosition(const TFreeForm1Rules& rules) {
  const int s = rules.Skew;
  // Skew 30 without closeness reads as position 0, the reverse of MoveSlider's max(30, 400 *
  // position); the slider's 2..10 range pulls a 0 (or a 1 from skew 400) to its left end.
  if (rules.LineAlign == 0 && s == 30 && !rules.Closeness) return 0;
  // Only multiples of 400 up to 4000 whose closeness agrees with the position's side of 4 map back
  // exactly. For example, 1600 with Closeness off gives 4, and 2400 with Closeness on gives 6.
  if (rules.LineAlign == 0 && s >= 1 && s <= 4000 && s % 400 == 0 && (s / 400 > 4) == rules.Closeness) return s / 400;
  // Everything else ends up here: the alternate method, a skew off the 400 grid, or closeness not
  // matching. Examples are 1500, or 2400 with Closeness off.
  return 5;
}

void BrowseForApplication(QWidget* parent, QLineEdit& field, const QString& fallback) {
  // An empty field starts the file dialog at the fallback; getOpenFileName returns an empty string
  // on Cancel, which leaves the field as it was.
  const QString start = field.text().isEmpty() ? fallback : field.text();
  const QString chosen = QFileDialog::getOpenFileName(parent, "Browse for Application", start,
                                                      "Executable Files (*.exe *.com *.bat);;All files (*)");
  if (!chosen.isEmpty()) field.setText(chosen);
}

}  // namespace

// rules_ is a reference, so the rule set must outlive the dialog; nothing is written to it before
// accept().
TFreeForm1Properties::TFreeForm1Properties(TFreeForm1Rules& rules, QWidget* parent) : QDialog(parent), rules_(rules) {
  setWindowTitle(QString::fromStdString("File Comparison Rules - " + rules.GetName()));
  // Cloned so that editing, adding or deleting classifiers leaves rules.Classifiers untouched
  // until OK.
  for (const auto& classifier : rules.Classifiers) classifiers_.push_back(classifier->Clone());

  auto* layout = new QVBoxLayout(this);
  pages_ = new QTabWidget(this);
  layout->addWidget(pages_);
  // Tab indices come from this call order and must equal the TPage values that Refuse and the help
  // topics use.
  BuildGeneral();
  BuildImportance();
  BuildAlignment();
  BuildConversion();

  auto* buttons = new QDialogButtonBox(this);
  auto* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  buttons->addButton("Help", QDialogButtonBox::HelpRole);
  // Default button, so Enter in a line edit accepts the dialog.
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this,
          [this] { ShowHelpTopic(kHelpTopics.at(std::clamp(pages_->currentIndex(), 0, 3))); });
  layout->addWidget(buttons);

  // The handlers that tie controls together are connected only after the
  // controls hold the rule set, so filling them changes nothing.
  Fill();

  // Each of these controls governs whether others are enabled, so any toggle recomputes all
  // enabled states.
  connect(onlySpaces_, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });
  connect(compareLineEnds_, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
  connect(standardMethod_, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });
  connect(conversion_, &QButtonGroup::idToggled, this, [this] { UpdateEnabled(); });
  connect(convertedReadOnly_, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
  // Moving the slider rewrites skew and closeness; connecting it before Fill would overwrite a
  // stored skew that is off the slider's grid.
  connect(slider_, &QSlider::valueChanged, this, [this](int position) { MoveSlider(position); });
  // Keeps the two check boxes from both being on; unchecking one leaves the other alone, so both
  // may be off.
  connect(closeness_, &QCheckBox::toggled, this, [this](bool on) {
    if (on) noAlignMismatches_->setChecked(false);
  });
  connect(noAlignMismatches_, &QCheckBox::toggled, this, [this](bool on) {
    if (on) closeness_->setChecked(false);
  });
  // Watched for focus-out so that an oversized line length is corrected as the user leaves the
  // field.
  maxLineLength_->installEventFilter(this);
  // Needed once here because Fill ran with none of the enabling handlers connected.
  UpdateEnabled();

  pages_->setCurrentIndex(pgGeneral);
  name_->setFocus();
  resize(560, 500);
}

TFreeForm1Properties::~TFreeForm1Properties() = default;

// --- building the pages

void TFreeForm1Properties::BuildGeneral() {
  auto* page = new QWidget(pages_);
  auto* layout = new QVBoxLayout(page);
  auto* names = new QFormLayout;
  name_ = Named(new QLineEdit(page), "Name");
  fileTypes_ = Named(new QLineEdit(page), "FileTypes");
  names->addRow("Name:", name_);
  names->addRow("Associated with:", fileTypes_);
  layout->addLayout(names);

  auto* whitespace = new QGroupBox("Whitespace Includes", page);
  auto* wsLayout = new QGridLayout(whitespace);
  onlySpaces_ = Named(new QRadioButton("Only spaces", whitespace), "OnlySpaces");
  tabsAndSpaces_ = Named(new QRadioButton("Tabs and spaces", whitespace), "TabsAndSpaces");
  tabStops_ = Named(new QLineEdit(whitespace), "TabStops");
  tabStops_->setMaximumWidth(60);
  compareLineEnds_ = Named(new QCheckBox("Line endings (PC/MAC/Unix)", whitespace), "CompareLineEnds");
  auto* tabRow = new QHBoxLayout;
  tabRow->addWidget(tabsAndSpaces_);
  tabRow->addSpacing(12);
  tabRow->addWidget(new QLabel("Tab stops =", whitespace));
  tabRow->addWidget(tabStops_);
  tabRow->addWidget(new QLabel("character positions", whitespace));
  tabRow->addStretch(1);
  wsLayout->addWidget(onlySpaces_, 0, 0);
  wsLayout->addLayout(tabRow, 1, 0);
  wsLayout->addWidget(compareLineEnds_, 2, 0);
  layout->addWidget(whitespace);

  auto* length = new QGroupBox("Maximum Line Length", page);
  auto* lengthRow = new QHBoxLayout(length);
  maxLineLength_ = Named(new QLineEdit(length), "MaxLineLength");
  maxLineLength_->setMaximumWidth(80);
  lengthRow->addWidget(maxLineLength_);
  lengthRow->addWidget(new QLabel("characters/line", length));
  lengthRow->addStretch(1);
  layout->addWidget(length);

  auto* charset = new QGroupBox("Character Set", page);
  auto* csLayout = new QVBoxLayout(charset);
  codePage_ = Named(new QComboBox(charset), "CodePage");
  // The prompt entry comes first; Fill finds entries by their data, not by position.
  codePage_->addItem("<Prompt when loading>", kPromptCodePage);
  for (const TCodePageItem& item : CodePageList()) {
    // An entry whose text is a single space becomes a separator, which carries no code page data.
    if (item.Text == " ")
      codePage_->insertSeparator(codePage_->count());
    else
      codePage_->addItem(QString::fromStdString(item.Text), item.CodePage);
  }
  ctrlZ_ = Named(new QCheckBox("Ctrl+Z indicates end of file", charset), "CtrlZ");
  auto* pageRow = new QHBoxLayout;
  pageRow->addWidget(codePage_, 1);
  pageRow->addWidget(new QLabel("(Unicode files are detected automatically)", charset));
  csLayout->addLayout(pageRow);
  csLayout->addWidget(ctrlZ_);
  layout->addWidget(charset);
  layout->addStretch(1);
  pages_->addTab(page, "General");
}

void TFreeForm1Properties::BuildImportance() {
  auto* page = new QWidget(pages_);
  auto* layout = new QVBoxLayout(page);

  // Builds one list with its New/Edit/Delete column. edit and remove are written through
  // references into member pointers so UpdateEnabled can reach them. importance is captured by
  // value, so each button acts on its own list.
  auto listGroup = [this](QWidget* parent, TImportance importance, QPushButton*& edit, QPushButton*& remove) {
    const bool unimportant = importance == imUnimportant;
    auto* list = Named(new QListWidget(parent), unimportant ? "UnimportantList" : "ImportantList");
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets eventFilter turn the Delete key into DeleteClassifier for this list.
    list->installEventFilter(this);
    auto* add = Button("New", unimportant ? "UnimportantNew" : "ImportantNew", parent);
    edit = Button("Edit", unimportant ? "UnimportantEdit" : "ImportantEdit", parent);
    remove = Button("Delete", unimportant ? "UnimportantDelete" : "ImportantDelete", parent);
    connect(add, &QPushButton::clicked, this, [this, importance] { NewClassifier(importance); });
    connect(edit, &QPushButton::clicked, this, [this, importance] { EditClassifier(importance); });
    connect(remove, &QPushButton::clicked, this, [this, importance] { DeleteClassifier(importance); });
    connect(list, &QListWidget::itemDoubleClicked, this, [this, importance] { EditClassifier(importance); });
    auto* row = new QHBoxLayout;
    row->addWidget(list, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(edit);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    row->addLayout(buttons);
    return std::pair{list, row};
  };

  auto* unimportant = new QGroupBox(kUnimportantCaption, page);
  auto* uLayout = new QVBoxLayout(unimportant);
  uLayout->addWidget(
      Note("This text is unimportant to the comparison, unless it is contained in a string "
           "literal (as defined below).",
           unimportant));
  auto* checks = new QGridLayout;
  ignoreCase_ = Named(new QCheckBox("Character case (ABC = abc)", unimportant), "IgnoreCase");
  leadingWS_ = Named(new QCheckBox("Leading whitespace", unimportant), "LeadingWS");
  embeddedWS_ = Named(new QCheckBox("Embedded whitespace", unimportant), "EmbeddedWS");
  trailingWS_ = Named(new QCheckBox("Trailing whitespace", unimportant), "TrailingWS");
  blankLines_ = Named(new QCheckBox("Blank lines", unimportant), "BlankLines");
  lineEndsUnimportant_ = Named(new QCheckBox("Line endings", unimportant), "LineEndsUnimportant");
  checks->addWidget(ignoreCase_, 0, 0);
  checks->addWidget(leadingWS_, 1, 0);
  checks->addWidget(embeddedWS_, 2, 0);
  checks->addWidget(trailingWS_, 0, 1);
  checks->addWidget(blankLines_, 1, 1);
  checks->addWidget(lineEndsUnimportant_, 2, 1);
  uLayout->addLayout(checks);
  auto [uList, uRow] = listGroup(unimportant, imUnimportant, unimportantEdit_, unimportantDelete_);
  unimportant_ = uList;
  uLayout->addLayout(uRow);
  layout->addWidget(unimportant, 3);

  auto* literals = new QGroupBox(kImportantCaption, page);
  auto* lLayout = new QVBoxLayout(literals);
  auto [iList, iRow] = listGroup(literals, imImportant, importantEdit_, importantDelete_);
  important_ = iList;
  lLayout->addLayout(iRow);
  defaultIgnore_ = Named(new QCheckBox("All other text is unimportant", literals), "DefaultIgnore");
  lLayout->addWidget(defaultIgnore_);
  layout->addWidget(literals, 2);

  // One selection between the two lists.
  for (QListWidget* list : {unimportant_, important_}) {
    // Selecting in one list clears the other, so at most one classifier is selected across both.
    // The other list's handler then sees an empty selection and clears nothing back, so the
    // handlers do not loop.
    connect(list, &QListWidget::itemSelectionChanged, this, [this, list] {
      QListWidget* other = list == unimportant_ ? important_ : unimportant_;
      if (!list->selectedItems().isEmpty()) other->clearSelection();
      UpdateEnabled();
    });
  }
  pages_->addTab(page, "Importance");
}

void TFreeForm1Properties::BuildAlignment() {
  auto* page = new QWidget(pages_);
  auto* layout = new QVBoxLayout(page);

  auto* lines = new QGroupBox("Line Alignment", page);
  auto* grid = new QGridLayout(lines);
  standardMethod_ = Named(new QRadioButton("Standard Method", lines), "StandardMethod");
  alternateMethod_ = Named(new QRadioButton("Alternate Method", lines), "AlternateMethod");
  slider_ = Named(new QSlider(Qt::Horizontal, lines), "Slider");
  // Positions 2..10 map to skews 800..4000 through MoveSlider, with closeness on from position 5
  // up.
  slider_->setRange(2, 10);
  slider_->setPageStep(1);
  slider_->setTickPosition(QSlider::TicksBelow);
  slider_->setTickInterval(1);
  skew_ = Named(new QSpinBox(lines), "Skew");
  // The spin box accepts far more than kMaxEditorSkew, so that a large stored value can be shown;
  // accept refuses only a new value above that limit.
  skew_->setRange(1, 30000);
  skew_->setSingleStep(50);
  closeness_ = Named(new QCheckBox("Align similar lines", lines), "Closeness");
  noAlignMismatches_ = Named(new QCheckBox("Never align mismatches", lines), "NoAlignMismatches");
  auto* sliderRow = new QHBoxLayout;
  sliderRow->addWidget(new QLabel("Fast and coarse", lines));
  sliderRow->addWidget(slider_, 1);
  sliderRow->addWidget(new QLabel("Slow and thorough", lines));
  auto* skewRow = new QHBoxLayout;
  skewRow->addWidget(new QLabel("Skew Tolerance", lines));
  skewRow->addWidget(skew_);
  skewRow->addStretch(1);
  grid->addWidget(standardMethod_, 0, 0, 1, 2);
  grid->addLayout(sliderRow, 1, 1);
  grid->addLayout(skewRow, 2, 1);
  grid->addWidget(closeness_, 3, 1);
  grid->addWidget(noAlignMismatches_, 4, 1);
  grid->addWidget(alternateMethod_, 5, 0, 1, 2);
  grid->setColumnMinimumWidth(0, 16);
  layout->addWidget(lines);

  auto* chars = new QGroupBox("Character Alignment", page);
  auto* charRow = new QHBoxLayout(chars);
  charAlign_ = new QButtonGroup(chars);
  // Button ids are the values stored in CharAlign (Simple 1, Standard 0, Column-based 2),
  // independent of the order in which they are shown.
  charAlign_->addButton(Named(new QRadioButton("Simple", chars), "CharSimple"), 1);
  charAlign_->addButton(Named(new QRadioButton("Standard", chars), "CharStandard"), 0);
  charAlign_->addButton(Named(new QRadioButton("Column-based", chars), "CharColumns"), 2);
  for (QAbstractButton* button : charAlign_->buttons()) charRow->addWidget(button);
  charRow->addStretch(1);
  layout->addWidget(chars);

  auto* weights = new QGroupBox("Line Weights", page);
  auto* weightRow = new QHBoxLayout(weights);
  weights_ = Named(new TListTable(weights), "Weights");
  weights_->SetHeader({{"Expression", 300}, {"$Weight", 65}});
  weights_->SetStretchColumn(0);
  // A regular expression may hold "~": only the tab separates the columns.
  weights_->SetTildeForTab(false);
  // The Delete key in the table removes the selected rows directly, matching the Delete button.
  weights_->SetDeleteKey(dkDeleteSelected);
  auto* buttons = new QVBoxLayout;
  auto* add = Button("New", "WeightNew", weights);
  auto* edit = Button("Edit", "WeightEdit", weights);
  auto* remove = Button("Delete", "WeightDelete", weights);
  buttons->addWidget(add);
  buttons->addWidget(edit);
  buttons->addWidget(remove);
  buttons->addStretch(1);
  weightRow->addWidget(weights_, 1);
  weightRow->addLayout(buttons);
  connect(add, &QPushButton::clicked, this, [this] { NewWeight(); });
  connect(edit, &QPushButton::clicked, this, [this] { EditWeightRow(); });
  connect(weights_, &TListTable::DoubleClicked, this, [this] { EditWeightRow(); });
  connect(remove, &QPushButton::clicked, this, [this] { weights_->DeleteSelected(); });
  layout->addWidget(weights, 1);
  pages_->addTab(page, "Alignment");
}

void TFreeForm1Properties::BuildConversion() {
  auto* page = new QWidget(pages_);
  auto* layout = new QVBoxLayout(page);

  auto* type = new QGroupBox("Conversion Type", page);
  auto* typeLayout = new QVBoxLayout(type);
  conversion_ = new QButtonGroup(type);
  // Ids are the cv values stored in rules.Conversion, so checkedId() can be written back as it is.
  conversion_->addButton(Named(new QRadioButton("Detect Handled Types", type), "ConvDetect"), cvDetect);
  conversion_->addButton(Named(new QRadioButton("No Conversion", type), "ConvNone"), cvNone);
  conversion_->addButton(Named(new QRadioButton("Remove Rich Text Formatting", type), "ConvRichText"), cvRichText);
  conversion_->addButton(Named(new QRadioButton("External Program", type), "ConvExternal"), cvExternal);
  for (QAbstractButton* button : conversion_->buttons()) typeLayout->addWidget(button);
  layout->addWidget(type);

  auto pathRow = [this](QWidget* parent, QLineEdit*& field, QPushButton*& browse, const char* name,
                        const QString& fallback) {
    field = Named(new QLineEdit(parent), name);
    // The temporary std::string lives until the end of this full expression, which covers the
    // naming call.
    browse = Button("Browse...", (std::string(name) + "Browse").c_str(), parent);
    browse->setToolTip("Browse for Application");
    // The pointer just created is captured by value, so the lambda does not depend on the
    // reference parameter after this lambda returns.
    QLineEdit* target = field;
    connect(browse, &QPushButton::clicked, this,
            [this, target, fallback] { BrowseForApplication(this, *target, fallback); });
    auto* row = new QHBoxLayout;
    row->addWidget(field, 1);
    row->addWidget(browse);
    return row;
  };

  auto* dfm = new QGroupBox("Binary DFM Conversion", page);
  auto* dfmLayout = new QVBoxLayout(dfm);
  dfmLayout->addWidget(
      Note("Binary Delphi forms are detected and converted automatically.  If the built in "
           "conversion fails use Delphi's convert.exe:",
           dfm));
  // An empty field starts the browse dialog at "convert.exe".
  dfmLayout->addLayout(pathRow(dfm, dfmConverter_, dfmBrowse_, "DFMConverter", "convert.exe"));
  layout->addWidget(dfm);

  auto* external = new QGroupBox("External Conversion", page);
  auto* extLayout = new QVBoxLayout(external);
  extLayout->addWidget(new QLabel("Run when loading:", external));
  extLayout->addLayout(pathRow(external, loadCommand_, loadBrowse_, "LoadCommand", {}));
  convertedReadOnly_ = Named(new QCheckBox("Read-only", external), "ConvertedReadOnly");
  extLayout->addWidget(convertedReadOnly_);
  extLayout->addWidget(new QLabel("Run when saving:", external));
  extLayout->addLayout(pathRow(external, saveCommand_, saveBrowse_, "SaveCommand", {}));
  layout->addWidget(external);
  layout->addStretch(1);
  pages_->addTab(page, "Conversion");
}

// --- filling and enabling

void TFreeForm1Properties::Fill() {
  const TFreeForm1Rules& r = rules_;
  name_->setText(QString::fromStdString(r.GetName()));
  fileTypes_->setText(QString::fromStdString(r.GetFileTypes()));
  (r.TabWidth == 0 ? onlySpaces_ : tabsAndSpaces_)->setChecked(true);
  tabStops_->setText(QString::number(r.TabWidth == 0 ? 8 : r.TabWidth));
  compareLineEnds_->setChecked(r.CompareLineEnds);
  maxLineLength_->setText(QString::number(r.MaxLineLength));
  // findData gives -1 for a code page that is not listed, which leaves the combo with no
  // selection; accept then keeps r.CodePage as it was.
  codePage_->setCurrentIndex(codePage_->findData(r.CodePage));
  ctrlZ_->setChecked(r.CtrlZ);

  ignoreCase_->setChecked(r.IgnoreCase);
  leadingWS_->setChecked(r.LeadingWS);
  embeddedWS_->setChecked(r.EmbeddedWS);
  trailingWS_->setChecked(r.TrailingWS);
  blankLines_->setChecked(r.BlankLines);
  lineEndsUnimportant_->setChecked(r.LineEndsUnimportant);
  defaultIgnore_->setChecked(r.DefaultIgnore);
  RefreshClassifierLists();

  // A LineAlign other than 0 or 1 checks neither radio, and accept then keeps the stored value.
  if (r.LineAlign == 0) standardMethod_->setChecked(true);
  if (r.LineAlign == 1) alternateMethod_->setChecked(true);
  {
    // Connected later anyway; blocked here as well so that moving this line
    // can never make the slider rewrite the skew.
    const QSignalBlocker blocker(slider_);
    // A skew that SliderPosition cannot read still shows position 5, while skew_ below keeps the
    // exact stored number.
    slider_->setValue(SliderPosition(r));
  }
  skew_->setValue(r.Skew);
  closeness_->setChecked(r.Closeness);
  noAlignMismatches_->setChecked(r.NoAlignMismatches);
  // An unknown CharAlign has no button, so none is checked; checkedId() is then -1 and accept
  // keeps the old value.
  if (QAbstractButton* button = charAlign_->button(r.CharAlign)) button->setChecked(true);
  // Each row owns a clone through a shared_ptr, so removing or replacing rows never touches
  // r.Weights.
  for (const auto& weight : r.Weights) AddWeightRow(std::shared_ptr<TWeightClassification>(weight->Clone()), -1);

  if (QAbstractButton* button = conversion_->button(r.Conversion)) button->setChecked(true);
  dfmConverter_->setText(QString::fromStdString(r.DFMConverter));
  loadCommand_->setText(QString::fromStdString(r.LoadCommand));
  saveCommand_->setText(QString::fromStdString(r.SaveCommand));
  // Converted files are read-only unless the rule set says otherwise.
  convertedReadOnly_->setChecked(r.Conversion == cvExternal ? r.ConvertedReadOnly : true);
}

void TFreeForm1Properties::UpdateEnabled() {
  // Derives every enabled state from the current checks and selections, so it can be called after
  // any change in any order.
  tabStops_->setEnabled(tabsAndSpaces_->isChecked());
  // Line endings can be marked unimportant only while they are compared; accept applies the same
  // rule when storing.
  lineEndsUnimportant_->setEnabled(compareLineEnds_->isChecked());
  const bool standard = standardMethod_->isChecked();
  slider_->setEnabled(standard);
  skew_->setEnabled(standard);
  closeness_->setEnabled(standard);
  const int conversion = conversion_->checkedId();
  dfmConverter_->setEnabled(conversion == cvDetect);
  dfmBrowse_->setEnabled(conversion == cvDetect);
  for (QWidget* widget : std::initializer_list<QWidget*>{loadCommand_, loadBrowse_, convertedReadOnly_})
    widget->setEnabled(conversion == cvExternal);
  // The save command applies only to an editable conversion. For example, External with Read-only
  // checked enables the load command but disables the save command.
  const bool saving = conversion == cvExternal && !convertedReadOnly_->isChecked();
  saveCommand_->setEnabled(saving);
  saveBrowse_->setEnabled(saving);
  // Edit and Delete need a selection in their own list; RefreshClassifierLists clears both
  // selections, which disables all four buttons.
  unimportantEdit_->setEnabled(!unimportant_->selectedItems().isEmpty());
  unimportantDelete_->setEnabled(!unimportant_->selectedItems().isEmpty());
  importantEdit_->setEnabled(!important_->selectedItems().isEmpty());
  importantDelete_->setEnabled(!important_->selectedItems().isEmpty());
}

void TFreeForm1Properties::MoveSlider(int position) {
  // Position 5 gives skew 2000 with closeness on, and position 4 gives 1600 with it off.
  // SliderPosition reads both back to the same position.
  skew_->setValue(std::max(30, 400 * position));
  closeness_->setChecked(position > 4);
  noAlignMismatches_->setChecked(false);
}

void TFreeForm1Properties::ClampLineLength() {
  // Only a parsed value above the limit is changed; text that does not parse, or a value below 1,
  // is left for accept to report.
  const std::optional<int> value = ParseInteger(maxLineLength_->text());
  if (value && *value > kLongestLine) {
    Ui().Beep();
    maxLineLength_->setText(QString::number(kLongestLine));
  }
}

bool TFreeForm1Properties::eventFilter(QObject* watched, QEvent* event) {
  // A focus-out is not consumed; it continues to the default handling below.
  if (watched == maxLineLength_ && event->type() == QEvent::FocusOut) ClampLineLength();
  if ((watched == unimportant_ || watched == important_) && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    DeleteClassifier(watched == unimportant_ ? imUnimportant : imImportant);
    // The Delete key is consumed, so the list itself never sees it.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// --- classifiers

QListWidget* TFreeForm1Properties::ClassifierList(TImportance importance) const {
  // Any importance other than imUnimportant maps to the string-literal list.
  return importance == imUnimportant ? unimportant_ : important_;
}

void TFreeForm1Properties::RefreshClassifierLists() {
  for (QListWidget* list : {unimportant_, important_}) {
    // Blocked so that clearing does not run the selection handler while the other list is half
    // rebuilt.
    const QSignalBlocker blocker(list);
    list->clear();
  }
  for (std::size_t i = 0; i < classifiers_.size(); ++i) {
    const TClassification& classifier = *classifiers_[i];
    auto* item = new QListWidgetItem(QString::fromStdString(classifier.GetDescription()));
    // Each item stores its position in classifiers_, because each list shows only part of that
    // vector and its row numbers differ from those positions.
    item->setData(Qt::UserRole, static_cast<int>(i));
    ClassifierList(classifier.Importance == imUnimportant ? imUnimportant : imImportant)->addItem(item);
  }
  // Skips enabling while the Edit buttons do not exist yet.
  if (unimportantEdit_ != nullptr) UpdateEnabled();
}

int TFreeForm1Properties::SelectedClassifier(TImportance importance) const {
  const QList<QListWidgetItem*> selected = ClassifierList(importance)->selectedItems();
  // Single selection mode means the first selected item is the only one.
  return selected.isEmpty() ? -1 : selected.front()->data(Qt::UserRole).toInt();
}

void TFreeForm1Properties::NewClassifier(TImportance importance) {
  // A null argument asks EditCriteria for a new classifier; a null result means it was cancelled.
  std::unique_ptr<TClassification> made =
      EditCriteria(this, importance == imUnimportant ? kUnimportantCaption : kImportantCaption, nullptr);
  if (!made) return;
  // The new classifier takes the importance of the list whose New button was pressed, and is
  // appended at the end of the order.
  made->Importance = importance;
  classifiers_.push_back(std::move(made));
  RefreshClassifierLists();
}

void TFreeForm1Properties::EditClassifier(TImportance importance) {
  const int index = SelectedClassifier(importance);
  if (index < 0) return;
  std::unique_ptr<TClassification> edited = EditCriteria(
      this, importance == imUnimportant ? kUnimportantCaption : kImportantCaption, classifiers_[index].get());
  if (!edited) return;
  // Replaced at the same index, so the classifier keeps its place in the order.
  classifiers_[index] = std::move(edited);
  RefreshClassifierLists();
}

void TFreeForm1Properties::DeleteClassifier(TImportance importance) {
  const int index = SelectedClassifier(importance);
  if (index < 0) return;
  // Erasing shifts later positions down; the refresh rebuilds the item data, so every stored index
  // stays correct.
  classifiers_.erase(classifiers_.begin() + index);
  RefreshClassifierLists();
}

// --- weights

void TFreeForm1Properties::AddWeightRow(std::shared_ptr<TWeightClassification> weight, int index) {
  TListRow row;
  row.Text = QString::fromStdString(weight->GetDisplayText());
  row.Object = std::move(weight);
  // A negative index appends a row; any other index replaces that row in place, which keeps the
  // weight order.
  if (index < 0)
    weights_->Add(std::move(row));
  else
    weights_->SetRow(index, std::move(row));
}

void TFreeForm1Properties::NewWeight() {
  std::unique_ptr<TWeightClassification> made = EditWeight(this, nullptr);
  if (!made) return;
  AddWeightRow(std::move(made), -1);
  // Selects the row just appended, so Edit acts on it straight away.
  weights_->SetItemIndex(weights_->Count() - 1);
}

void TFreeForm1Properties::EditWeightRow() {
  // Beeps when no row is selected rather than editing whatever ItemIndex reports.
  const int index = weights_->SelectedRows().empty() ? -1 : weights_->ItemIndex();
  if (index < 0) {
    Ui().Beep();
    return;
  }
  // Every row added in this file holds a TWeightClassification, which this cast depends on.
  const auto* weight = static_cast<const TWeightClassification*>(weights_->Row(index).Object.get());
  std::unique_ptr<TWeightClassification> edited = EditWeight(this, weight);
  if (edited) AddWeightRow(std::move(edited), index);
}

// --- OK

void TFreeForm1Properties::Refuse(TPage page, QWidget* field) {
  pages_->setCurrentIndex(page);
  field->setFocus();
  // Only line edits get their text selected; the skew spin box just receives focus.
  if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
}

void TFreeForm1Properties::accept() {
  // Every field is checked before anything is stored.
  if (name_->text().trimmed().isEmpty()) {
    Ui().Beep();
    Ui().ErrorBox("Rules must have a non-empty name");
    Refuse(pgGeneral, name_);
    return;
  }
  // Stays 0 when Only spaces is chosen, which is how Fill reads the rule set back.
  int tabWidth = 0;
  if (tabsAndSpaces_->isChecked()) {
    const std::optional<int> value = ParseInteger(tabStops_->text());
    if (!value) {
      Ui().ErrorBox(InvalidIntegerText(tabStops_->text()));
      Refuse(pgGeneral, tabStops_);
      return;
    }
    // For example, "0" or "-3" in the field is refused with this message.
    if (*value < 1) {
      Ui().ErrorBox("Tab stops must be greater than zero");
      Refuse(pgGeneral, tabStops_);
      return;
    }
    tabWidth = *value;
  }
  // OK may come without leaving the field: correct it as leaving would.
  ClampLineLength();
  const std::optional<int> maxLineLength = ParseInteger(maxLineLength_->text());
  if (!maxLineLength) {
    Ui().ErrorBox(InvalidIntegerText(maxLineLength_->text()));
    Refuse(pgGeneral, maxLineLength_);
    return;
  }
  if (*maxLineLength < 1) {
    Ui().ErrorBox("The maximum line length must be from 1 to 8192 characters");
    Refuse(pgGeneral, maxLineLength_);
    return;
  }
  // Commits text the user has typed but the spin box has not yet parsed, so value() sees it.
  skew_->interpretText();
  const int skew = skew_->value();
  // A stored value above the limit is kept as it is; a new one is refused.
  if (skew > kMaxEditorSkew && skew != rules_.Skew) {
    // Skew squared shifted right by 20 gives whole megabytes. For example, 9000 gives 81,000,000
    // >> 20 = 77 MB.
    const long long megabytes = (static_cast<long long>(skew) * skew) >> 20;
    Ui().MessageDlg("A skew tolerance of " + std::to_string(skew) + " would need an alignment table of " +
                        std::to_string(megabytes) + " MB. Enter a skew tolerance of " + std::to_string(kMaxEditorSkew) +
                        " or less.",
                    mtWarning, mbOK);
    Refuse(pgAlignment, skew_);
    return;
  }

  TFreeForm1Rules& r = rules_;
  r.SetName(name_->text().toStdString());
  r.SetFileTypes(fileTypes_->text().toStdString());
  r.Version = "###";
  r.TabWidth = tabWidth;
  r.CompareLineEnds = compareLineEnds_->isChecked();
  r.Skew = skew;
  r.Closeness = closeness_->isChecked();
  r.NoAlignMismatches = noAlignMismatches_->isChecked();
  if (standardMethod_->isChecked()) r.LineAlign = 0;
  if (alternateMethod_->isChecked()) r.LineAlign = 1;
  // -1 when no button is checked, which keeps the stored CharAlign.
  if (charAlign_->checkedId() >= 0) r.CharAlign = static_cast<std::uint8_t>(charAlign_->checkedId());
  r.MaxLineLength = *maxLineLength;
  // A missing selection or a data-less entry leaves r.CodePage unchanged.
  if (codePage_->currentIndex() >= 0 && codePage_->currentData().isValid())
    r.CodePage = codePage_->currentData().toInt();
  r.CtrlZ = ctrlZ_->isChecked();
  r.IgnoreCase = ignoreCase_->isChecked();
  r.LeadingWS = leadingWS_->isChecked();
  r.EmbeddedWS = embeddedWS_->isChecked();
  r.TrailingWS = trailingWS_->isChecked();
  r.BlankLines = blankLines_->isChecked();
  r.DefaultIgnore = defaultIgnore_->isChecked();
  // Stored as false whenever line endings are not compared, even if the box stays checked.
  r.LineEndsUnimportant = r.CompareLineEnds && lineEndsUnimportant_->isChecked();

  const int conversion = conversion_->checkedId();
  if (conversion >= 0) {
    // All conversion fields are cleared first, and then only those of the chosen type are set; No
    // Conversion therefore stores no paths at all.
    r.DFMConverter.clear();
    r.LoadCommand.clear();
    r.SaveCommand.clear();
    r.ConvertedReadOnly = false;
    r.Conversion = static_cast<std::uint8_t>(conversion);
    if (conversion == cvDetect) r.DFMConverter = dfmConverter_->text().toStdString();
    if (conversion == cvExternal) {
      r.LoadCommand = loadCommand_->text().toStdString();
      r.SaveCommand = saveCommand_->text().toStdString();
      r.ConvertedReadOnly = convertedReadOnly_->isChecked();
    }
  }

  // The classifiers keep the order they had, so that a delimiter that wins
  // today still wins; new ones were added at the end.
  r.Classifiers.clear();
  // Clones are stored, so the rule set owns its copies and the dialog's copies go away with the
  // dialog.
  for (const auto& classifier : classifiers_) r.Classifiers.push_back(classifier->Clone());
  r.Weights.clear();
  for (int i = 0; i < weights_->Count(); ++i)
    r.Weights.push_back(static_cast<const TWeightClassification*>(weights_->Row(i).Object.get())->Clone());
  // Runs only after every field has been stored, so the dialog closes with Accepted only when
  // rules_ is fully updated.
  QDialog::accept();
}

bool EditFreeFormRules(TFreeForm1Rules& rules, QWidget* parent) {
  // Built on the stack, so all the dialog's copies are freed when this function returns.
  TFreeForm1Properties dialog(rules, parent);
  return dialog.exec() == QDialog::Accepted;
}

void InstallRulesEditor() {
  TFreeForm1Rules::SetEditorHook(
      [](TFreeForm1Rules& rules) { return EditFreeFormRules(rules, QApplication::activeWindow()); });
}

}  // namespace xr
