/*
 * Implements the viewer's Options dialog. A tree on the left picks one page of a stacked widget.
 * Open runs once, on the first show, and copies Preferences() into the controls and into working
 * copies (styleCopy_, keyboardRows_, backupMasks_, font_). Each control change then goes through
 * Changed, which marks the options changed and enables Apply. Apply copies everything back into
 * Preferences(), applies the shortcuts to the menu actions and saves. The rules list and the "Open
 * With" list are edited directly in rules_ and Preferences().OpenWith, and done() saves them. The
 * loading_, loadingStyle_ and pageSwitching_ flags keep fills done by code from counting as edits.
 * TStyleSwatch draws a preview from the dialog's live controls, and TColorButton offers a palette
 * menu plus the colour dialog, whose custom colours are kept in the preferences.
 */
#include "viewer/dlgOptions.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "entries/entBackup.h"
#include "entries/entFactory.h"
#include "platform/qt/xrQtSystem.h"
#include "platform/xrUi.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleManager.h"
#include "settings/xrPreferences.h"
#include "viewer/dlgOpenWith.h"
#include "viewer/frmViewerCommands.h"
#include "viewer/uiCompareList.h"
#include "viewer/uiListTable.h"
#include "viewer/uiShortcuts.h"

namespace xr {
namespace {

// Converts a std::string to QString.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Doubles each '&' in a name for the confirmation texts. "A&B" becomes "A&&B".
QString Doubled(const std::string& text) {
  QString result = Q(text);
  result.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return result;
}

// Combo index i stands for the stored value kPriorities[i]. "High", index 2, is stored as 4. A
// stored value not in the table leaves no selection, and Apply then keeps it.
constexpr std::array<int, 4> kPriorities = {2, 3, 4, 6};
// The swatch's rows 0 to 3 show these styles.
constexpr std::array<int, 4> kRowStyles = {tsMatching, tsUnimportant, tsImportant, tsEdited};

// Used for the first backup choice when the settings hold no BackupOption.
const char* const kDefaultBackupMask = "*.*;$2$4.~$3";
// The BackupMask of the seventh backup choice; the folder itself is kept in BackupPath.
const char* const kFolderMask = "<folder>";

// The values one preset scheme sets. ApplyPreset copies Styles entries 1 to 5, and sets the stripe
// colour only when Stripes is true.
struct TPreset {
  std::array<TXRTextStyle, 6> Styles;
  TColor NotDifferent;
  TColor Selected;
  bool Stripes;
};

// 0 is the default scheme. Any other value shares the "classic" backgrounds; 1 also has its own
// selected colour, and only 2 turns on stripes.
TPreset Preset(int preset) {
  TPreset p;
  const bool classic = preset != 0;
  p.Styles[tsMatching] = {0x000000, 0xFFFFFF, false, false};
  p.Styles[tsUnimportant] = {0xFF0000, classic ? 0xFFFFFFu : 0xFFF0F0u, false, false};
  p.Styles[tsImportant] = {0x0000FF, classic ? 0xFFFFFFu : 0xF0F0FFu, false, false};
  p.Styles[tsReport] = {0x0000FF, classic ? 0xFFFFFFu : 0xF0F0FFu, false, false};
  p.Styles[tsEdited] = {0x808000, 0xA8FFFF, false, true};
  p.NotDifferent = classic ? 0xFF0000 : clWindowText;
  p.Selected = preset == 1 ? 0xCCFFCC : 0xC4FFC4;
  p.Stripes = preset == 2;
  return p;
}

// The label text of a keyboard row's command: its caption without the first
// "&" and the first "...".
QString CommandName(const QAction& action) {
  // "&Find..." gives "Find". Only the first '&' and the first "..." are removed.
  QString name = action.text();
  const int amp = name.indexOf(QLatin1Char('&'));
  if (amp >= 0) name.remove(amp, 1);
  const int dots = name.indexOf(QStringLiteral("..."));
  if (dots >= 0) name.remove(dots, 3);
  return name;
}

// The access key of a menu caption: the character after the first "&" that
// is not part of "&&".
QChar AccessKey(const QString& caption) {
  for (int i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != QLatin1Char('&')) continue;
    if (caption[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    return caption[i + 1].toUpper();
  }
  return {};
}

}  // namespace

// --- TColorButton

TColorButton::TColorButton(QWidget* parent) : QToolButton(parent) {
  // In this mode a click on the button's body opens More, and the arrow drops down the palette
  // menu.
  setPopupMode(QToolButton::MenuButtonPopup);
  setFixedSize(56, 24);
  auto* menu = new QMenu(this);
  // Sixteen swatches, laid out in two rows of eight by n / 8 and n % 8.
  static const TColor palette[] = {0x000000, 0x808080, 0x800000, 0x808000, 0x008000, 0x008080, 0x000080, 0x800080,
                                   0xFFFFFF, 0xC0C0C0, 0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF};
  // The palette: a grid of swatches at the top of the drop-down.
  auto* grid = new QWidget(menu);
  auto* gridLayout = new QGridLayout(grid);
  gridLayout->setSpacing(2);
  gridLayout->setContentsMargins(4, 4, 4, 4);
  int n = 0;
  for (TColor c : palette) {
    QPixmap pixmap(16, 16);
    pixmap.fill(QtColor(c));
    auto* swatch = new QToolButton(grid);
    swatch->setIcon(QIcon(pixmap));
    swatch->setAutoRaise(true);
    // A swatch click closes the menu and goes through PickColor, so ColorChanged is emitted.
    connect(swatch, &QToolButton::clicked, this, [this, menu, c] {
      menu->close();
      PickColor(c);
    });
    gridLayout->addWidget(swatch, n / 8, n % 8);
    ++n;
  }
  // A widget action is how the swatch grid sits inside the menu.
  auto* paletteAction = new QWidgetAction(menu);
  paletteAction->setDefaultWidget(grid);
  menu->addAction(paletteAction);
  menu->addSeparator();
  menu->addAction(QStringLiteral("&More..."), this, [this] { More(); });
  setMenu(menu);
  connect(this, &QToolButton::clicked, this, [this] { More(); });
  Repaint();
}

// Emits nothing, so code can load a colour without being taken for a user edit; PickColor is the
// path that emits.
void TColorButton::SetColor(TColor color) {
  color_ = color;
  Repaint();
}

void TColorButton::PickColor(TColor color) {
  SetColor(color);
  emit ColorChanged();
}

// The 28 by 14 pixmap has a gray outline drawn at 0 to 27 by 0 to 13, so the border stays inside
// the pixmap.
void TColorButton::Repaint() {
  QPixmap pixmap(28, 14);
  pixmap.fill(QtColor(color_));
  QPainter painter(&pixmap);
  painter.setPen(Qt::gray);
  painter.drawRect(0, 0, 27, 13);
  setIcon(QIcon(pixmap));
  setIconSize(pixmap.size());
}

// Each time, the 16 custom slots of QColorDialog are loaded from the preferences before the dialog
// opens.
void TColorButton::More() {
  // The dialog's custom colours are the program's, kept in the preferences.
  const auto& custom = Preferences().Settings.CustomColors;
  for (int i = 0; i < 16; ++i) QColorDialog::setCustomColor(i, QtColor(custom[static_cast<std::size_t>(i)]));
  QColorDialog dialog(QtColor(color_), this);
  // On Cancel neither signal is emitted.
  if (dialog.exec() != QDialog::Accepted) return;
  // Emitted before PickColor, so listeners collect the dialog's custom colours before the
  // ColorChanged handlers run.
  emit DialogConfirmed();
  PickColor(ColorFromQt(dialog.selectedColor()));
}

// --- TStyleSwatch

TStyleSwatch::TStyleSwatch(TOptionsDlg& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
  // Strong focus lets Up and Down reach keyPressEvent, and the highlight of the selected row
  // depends on focus.
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(false);
}

// Six rows plus 4 pixels.
QSize TStyleSwatch::sizeHint() const { return {260, rowHeight_ * 6 + 4}; }

void TStyleSwatch::SetSelected(int row) {
  selected_ = row;
  update();
}

// Rows are at least 8 pixels high; the minimum height follows the row height so all six rows fit.
void TStyleSwatch::SetRowHeight(int height) {
  rowHeight_ = std::max(height, 8);
  setMinimumHeight(rowHeight_ * 6 + 4);
  updateGeometry();
  update();
}

// Draws six rows from the owner's live controls: rows 0 to 3 preview the text styles, and rows 4
// and 5 preview missing lines.
void TStyleSwatch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const auto& styles = owner_.StyleCopy();
  const bool stripes = owner_.Stripes()->isChecked();
  const TColor stripe = owner_.StripeColor()->Color();
  // The selection also shows while the Selected Line button has focus, so a colour picked there is
  // previewed at once.
  const bool focused = hasFocus() || owner_.SelectedLine()->hasFocus();
  const TColor selectedColor = owner_.SelectedLine()->Color();
  const TColor notDifferent = owner_.NotDifferent()->Color();
  QFont base = QtFont(owner_.SwatchFont());
  painter.fillRect(rect(), QtColor(styles[tsMatching].Background));
  static const char* const labels[] = {"Matching Text", "Unimportant <Difference>", "Important <Difference>",
                                       "Edited Text"};
  for (int row = 0; row < 6; ++row) {
    const QRect r(0, row * rowHeight_, width(), rowHeight_);
    const bool selected = row == selected_ && focused;
    // Background rules, first match wins: the selected row, then row 3 in its own style, then odd
    // rows when stripes are on, then the row's own style when stripes are off, then the matching
    // background. With stripes on, row 1 gets the stripe colour and row 2 the matching background.
    TColor background;
    if (selected) {
      background = selectedColor;
    } else if (row == 3) {
      background = styles[tsEdited].Background;
    } else if (stripes && row % 2 == 1) {
      background = stripe;
    } else if (row < 4 && !stripes) {
      background = styles[static_cast<std::size_t>(kRowStyles[static_cast<std::size_t>(row)])].Background;
    } else {
      background = styles[tsMatching].Background;
    }
    // Missing-line rows are either the background hatched in silver or one solid colour. Only row
    // 5 carries text.
    if (row >= 4) {
      if (owner_.Crosshatch()->isChecked()) {
        painter.fillRect(r, QtColor(background));
        painter.fillRect(r, QBrush(QtColor(clSilver), Qt::FDiagPattern));
      } else {
        painter.fillRect(r, QtColor(selected ? selectedColor : owner_.MissingColor()->Color()));
      }
      if (row == 5) {
        const TXRTextStyle& s = styles[tsMatching];
        QFont f = base;
        f.setBold(s.Bold);
        f.setItalic(s.Italic);
        painter.setFont(f);
        painter.setPen(QtColor(s.Color));
        painter.drawText(r.adjusted(24, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("(missing lines)"));
      }
      continue;
    }
    painter.fillRect(r, QtColor(background));
    const QString label = QString::fromLatin1(labels[row]);
    // A label is split at "<...>". "Unimportant <Difference>" gives prefix "Unimportant ", middle
    // "Difference" and an empty suffix.
    QString prefix, middle = label, suffix;
    const int open = label.indexOf(QLatin1Char('<'));
    if (open >= 0) {
      const int close = label.indexOf(QLatin1Char('>'), open);
      prefix = label.left(open);
      middle = label.mid(open + 1, close - open - 1);
      suffix = label.mid(close + 1);
    }
    int x = r.left() + 2;
    const auto draw = [&](const QString& text, const TXRTextStyle& style, TColor color) {
      QFont f = base;
      f.setBold(style.Bold);
      f.setItalic(style.Italic);
      painter.setFont(f);
      painter.setPen(QtColor(color));
      painter.drawText(QRect(x, r.top(), r.width(), r.height()), Qt::AlignLeft | Qt::AlignTop, text);
      // Advancing by the width in the piece's own bold or italic font puts the pieces side by
      // side.
      x += QFontMetrics(f).horizontalAdvance(text);
    };
    const TXRTextStyle& plain = styles[tsMatching];
    const TXRTextStyle& own = styles[static_cast<std::size_t>(kRowStyles[static_cast<std::size_t>(row)])];
    // On the unimportant and important rows, the text around the difference uses the Not Different
    // colour.
    const TColor edge = row == 1 || row == 2 ? notDifferent : plain.Color;
    draw(prefix, plain, edge);
    draw(middle, own, own.Color);
    draw(suffix, plain, edge);
  }
}

void TStyleSwatch::mousePressEvent(QMouseEvent* event) {
  // Example: with a 16-pixel row height, y = 40 gives row 2. Clicks below the sixth row are
  // ignored.
  const int row = static_cast<int>(event->position().y()) / rowHeight_;
  if (row < 0 || row > 5) return;
  setFocus();
  SetSelected(row);
  emit RowChosen();
}

void TStyleSwatch::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
    // With no selection, -1, both Up and Down land on row 0 after the clamp.
    const int row = std::clamp(selected_ + (event->key() == Qt::Key_Up ? -1 : 1), 0, 5);
    SetSelected(row);
    emit RowChosen();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TStyleSwatch::focusInEvent(QFocusEvent* event) {
  // Repaints on gaining or losing focus because the highlight depends on focus.
  update();
  QWidget::focusInEvent(event);
}

void TStyleSwatch::focusOutEvent(QFocusEvent* event) {
  update();
  QWidget::focusOutEvent(event);
}

// --- TOptionsDlg

TOptionsDlg::TOptionsDlg(TRulesManager& rules, QWidget* owner) : QDialog(owner), rules_(rules) {
  setWindowTitle(QStringLiteral("Options"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, true);
  // Each caption is "tree text|page heading". In Open, a tree text starting with '>' becomes a
  // child of the top item before it.
  captions_ = {
      QStringLiteral("File Viewer|File Viewer Settings"),     QStringLiteral("Apperance|File Viewer Appearance"),
      QStringLiteral("Next Difference|Next Difference"),      QStringLiteral("Rules|File Comparison Rules"),
      QStringLiteral("Open With|\"Open With\" Applications"), QStringLiteral("Backups|File Backups"),
      QStringLiteral("Keyboard|Keyboard Shortcuts")};

  auto* outer = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  tree_ = new QTreeWidget(this);
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(false);
  tree_->setFixedWidth(140);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  body->addWidget(tree_);
  auto* right = new QVBoxLayout;
  heading_ = new QLabel(this);
  QFont bold = heading_->font();
  bold.setBold(true);
  heading_->setFont(bold);
  right->addWidget(heading_);
  pages_ = new QStackedWidget(this);
  right->addWidget(pages_, 1);
  body->addLayout(right, 1);
  outer->addLayout(body, 1);

  // pageWidgets_ is indexed by TPage, and the stack gets the pages in the same order.
  pageWidgets_[pgFileViewer] = BuildFileViewerPage();
  pageWidgets_[pgAppearance] = BuildAppearancePage();
  pageWidgets_[pgNextDifference] = BuildNextDifferencePage();
  pageWidgets_[pgRules] = BuildRulesPage();
  pageWidgets_[pgOpenWith] = BuildOpenWithPage();
  pageWidgets_[pgBackups] = BuildBackupsPage();
  pageWidgets_[pgKeyboard] = BuildKeyboardPage();
  for (QWidget* page : pageWidgets_) pages_->addWidget(page);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  apply_ = new QPushButton(QStringLiteral("&Apply"), this);
  for (QPushButton* b : {ok_, cancel_, apply_}) buttons->addWidget(b);
  outer->addLayout(buttons);
  // OK applies even when nothing changed.
  connect(ok_, &QPushButton::clicked, this, [this] {
    Apply();
    accept();
  });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(apply_, &QPushButton::clicked, this, [this] {
    // While a captured key is still down, the Apply click is ignored.
    if (!keyCaptured_) Apply();
  });
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    // The tree item's user data holds its TPage.
    if (item != nullptr) ShowPage(static_cast<TPage>(item->data(0, Qt::UserRole).toInt()));
  });
  resize(640, 430);
}

TOptionsDlg::~TOptionsDlg() = default;

QWidget* TOptionsDlg::BuildFileViewerPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* contextRow = new QHBoxLayout;
  contextRow->addWidget(new QLabel(QStringLiteral("Number of Context Lines ")));
  contextLines_ = new QSpinBox(page);
  // From 1 to 99 context lines.
  contextLines_->setRange(1, 99);
  contextRow->addWidget(contextLines_);
  contextRow->addStretch();
  layout->addLayout(contextRow);
  auto* copyBox = new QGroupBox(QStringLiteral("When Copying Both Sides to Clipboard "), page);
  auto* copyLayout = new QVBoxLayout(copyBox);
  overUnder_ = new QRadioButton(QStringLiteral("Use over/under layout"), copyBox);
  sideBySide_ = new QRadioButton(QStringLiteral("Use side-by-side layout, with tab separator"), copyBox);
  copyLayout->addWidget(overUnder_);
  copyLayout->addWidget(sideBySide_);
  layout->addWidget(copyBox);
  openToFirst_ = new QCheckBox(QStringLiteral("Open to first difference"), page);
  saveState_ = new QCheckBox(QStringLiteral("Save viewer state"), page);
  layout->addWidget(openToFirst_);
  layout->addWidget(saveState_);
  auto* indentBox = new QGroupBox(QStringLiteral("Indent uses"), page);
  auto* indentLayout = new QHBoxLayout(indentBox);
  tabs_ = new QRadioButton(QStringLiteral("Tabs"), indentBox);
  spaces_ = new QRadioButton(QStringLiteral("Spaces"), indentBox);
  indentLayout->addWidget(tabs_);
  indentLayout->addWidget(spaces_);
  indentLayout->addStretch();
  layout->addWidget(indentBox);
  auto* priorityRow = new QHBoxLayout;
  priorityRow->addWidget(new QLabel(QStringLiteral("Comparison priority:")));
  priority_ = new QComboBox(page);
  priority_->addItems({"Low", "Normal", "High", "Realtime"});
  priorityRow->addWidget(priority_);
  priorityRow->addStretch();
  layout->addLayout(priorityRow);
  layout->addWidget(new QLabel(QStringLiteral("View as Web Page Associations:")));
  webMasks_ = new QLineEdit(page);
  layout->addWidget(webMasks_);
  layout->addStretch();

  // Toggles during Open are dropped by Changed through loading_.
  for (QAbstractButton* b :
       std::initializer_list<QAbstractButton*>{overUnder_, sideBySide_, openToFirst_, saveState_, tabs_, spaces_})
    connect(b, &QAbstractButton::toggled, this, [this] { Changed(); });
  connect(contextLines_, &QSpinBox::valueChanged, this, [this] {
    // Value changes reported while ShowPage switches pages are not counted as edits.
    if (!pageSwitching_) Changed();
  });
  connect(priority_, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
  connect(webMasks_, &QLineEdit::textChanged, this, [this] { Changed(); });
  return page;
}

QWidget* TOptionsDlg::BuildAppearancePage() {
  auto* page = new QWidget;
  auto* layout = new QGridLayout(page);
  // The swatch is given the dialog so it can paint from the live controls.
  swatch_ = new TStyleSwatch(*this, page);
  layout->addWidget(swatch_, 0, 0, 1, 5);

  textLabel_ = new QLabel(QStringLiteral("Text:"), page);
  textColor_ = new TColorButton(page);
  backgroundLabel_ = new QLabel(QStringLiteral("Background:"), page);
  backgroundColor_ = new TColorButton(page);
  bold_ = new QToolButton(page);
  bold_->setText(QStringLiteral("Bold"));
  bold_->setCheckable(true);
  italic_ = new QToolButton(page);
  italic_->setText(QStringLiteral("Italic"));
  italic_->setCheckable(true);
  layout->addWidget(textLabel_, 1, 0);
  layout->addWidget(textColor_, 1, 1);
  layout->addWidget(bold_, 1, 2);
  layout->addWidget(italic_, 1, 3);
  layout->addWidget(backgroundLabel_, 2, 0);
  layout->addWidget(backgroundColor_, 2, 1);
  notDifferentLabel_ = new QLabel(QStringLiteral("Not Different:"), page);
  notDifferent_ = new TColorButton(page);
  layout->addWidget(notDifferentLabel_, 3, 0);
  layout->addWidget(notDifferent_, 3, 1);
  missingLabel_ = new QLabel(QStringLiteral("Missing Lines:"), page);
  crosshatch_ = new QRadioButton(QStringLiteral("Crosshatch"), page);
  solid_ = new QRadioButton(QStringLiteral("Solid Color"), page);
  missingColor_ = new TColorButton(page);
  layout->addWidget(missingLabel_, 4, 0);
  layout->addWidget(crosshatch_, 4, 1);
  layout->addWidget(solid_, 4, 2);
  layout->addWidget(missingColor_, 4, 3);

  layout->addWidget(new QLabel(QStringLiteral("Selected Line:"), page), 5, 0);
  selectedLine_ = new TColorButton(page);
  layout->addWidget(selectedLine_, 5, 1);
  stripes_ = new QCheckBox(QStringLiteral("Use stripes on alternating lines"), page);
  layout->addWidget(stripes_, 6, 0, 1, 2);
  stripeLabel_ = new QLabel(QStringLiteral("Stripe Color:"), page);
  stripeColor_ = new TColorButton(page);
  layout->addWidget(stripeLabel_, 6, 2);
  layout->addWidget(stripeColor_, 6, 3);
  layout->addWidget(new QLabel(QStringLiteral("Preset schemes:"), page), 7, 0);
  presets_ = new QComboBox(page);
  presets_->addItems({"Default", "Classic", "Greenbar"});
  // No scheme is shown until one is chosen, and any later manual change clears it again.
  presets_->setCurrentIndex(-1);
  layout->addWidget(presets_, 7, 1, 1, 2);
  fontButton_ = new QPushButton(QStringLiteral("Select Font..."), page);
  layout->addWidget(fontButton_, 8, 0, 1, 2);
  layout->setRowStretch(9, 1);
  // Controls come and go with the chosen row; the columns stay where they are.
  layout->setColumnMinimumWidth(0, 110);
  for (int c = 1; c < 4; ++c) layout->setColumnMinimumWidth(c, 90);
  layout->setColumnStretch(4, 1);

  connect(swatch_, &TStyleSwatch::RowChosen, this, [this] { StyleRowChosen(); });
  connect(textColor_, &TColorButton::ColorChanged, this, [this] { StyleColorChanged(false); });
  connect(backgroundColor_, &TColorButton::ColorChanged, this, [this] { StyleColorChanged(true); });
  for (QToolButton* b : {bold_, italic_}) {
    connect(b, &QToolButton::toggled, this, [this] {
      // Ignored while a row's style is being loaded into the controls, and when no style row (0 to
      // 3) is selected.
      if (loadingStyle_ || swatch_->Selected() < 0 || swatch_->Selected() > 3) return;
      TXRTextStyle& s = styleCopy_[static_cast<std::size_t>(kRowStyles[static_cast<std::size_t>(swatch_->Selected())])];
      s.Bold = bold_->isChecked();
      s.Italic = italic_->isChecked();
      presets_->setCurrentIndex(-1);
      swatch_->update();
      Changed();
    });
  }
  // These colours are drawn straight from their buttons, so a change only repaints and marks the
  // options changed.
  for (TColorButton* b : {notDifferent_, selectedLine_, stripeColor_, missingColor_}) {
    connect(b, &TColorButton::ColorChanged, this, [this] { LooksChanged(); });
    connect(b, &TColorButton::DialogConfirmed, this, [this] { HarvestCustomColors(); });
  }
  for (TColorButton* b : {textColor_, backgroundColor_})
    connect(b, &TColorButton::DialogConfirmed, this, [this] { HarvestCustomColors(); });
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{stripes_, crosshatch_, solid_})
    connect(b, &QAbstractButton::toggled, this, [this] { LooksChanged(); });
  // activated fires only on the user's choice, so the setCurrentIndex calls elsewhere do not call
  // ApplyPreset again.
  connect(presets_, &QComboBox::activated, this, [this](int index) { ApplyPreset(index); });
  connect(fontButton_, &QPushButton::clicked, this, [this] {
    bool ok = false;
    // The font dialog starts from the current swatch font; Cancel changes nothing.
    const QFont chosen = QFontDialog::getFont(&ok, QtFont(font_), this);
    if (!ok) return;
    SetSwatchFont(FontFromQt(chosen));
    Changed();
  });
  return page;
}

QWidget* TOptionsDlg::BuildNextDifferencePage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* advance = new QGroupBox(page);
  auto* advanceLayout = new QVBoxLayout(advance);
  bySection_ = new QRadioButton(QStringLiteral("Advance by section"), advance);
  autoSelect_ = new QCheckBox(QStringLiteral("Auto-select section"), advance);
  byLine_ = new QRadioButton(QStringLiteral("Advance by line"), advance);
  advanceLayout->addWidget(bySection_);
  advanceLayout->addWidget(autoSelect_);
  advanceLayout->addWidget(byLine_);
  layout->addWidget(advance);
  auto* end = new QGroupBox(page);
  auto* endLayout = new QVBoxLayout(end);
  const char* const modes[] = {"Do not change position", "Wrap around to first difference",
                               "Open next mismatched file, go to first difference"};
  // The walkModes_ index is the stored WalkMode, from 0 to 2.
  for (int i = 0; i < 3; ++i) {
    walkModes_[static_cast<std::size_t>(i)] = new QRadioButton(QString::fromLatin1(modes[i]), end);
    endLayout->addWidget(walkModes_[static_cast<std::size_t>(i)]);
  }
  walkConfirm_ = new QCheckBox(QStringLiteral("Confirm open next file"), end);
  walkOneFolder_ = new QCheckBox(QStringLiteral("Current folder only"), end);
  endLayout->addWidget(walkConfirm_);
  endLayout->addWidget(walkOneFolder_);
  layout->addWidget(end);
  walkBeep_ = new QCheckBox(QStringLiteral("Beep"), page);
  layout->addWidget(walkBeep_);
  layout->addStretch();
  for (QAbstractButton* b :
       std::initializer_list<QAbstractButton*>{bySection_, byLine_, autoSelect_, walkModes_[0], walkModes_[1],
                                               walkModes_[2], walkConfirm_, walkOneFolder_, walkBeep_})
    connect(b, &QAbstractButton::toggled, this, [this] { Changed(); });
  return page;
}

QWidget* TOptionsDlg::BuildRulesPage() {
  auto* page = new QWidget;
  auto* layout = new QHBoxLayout(page);
  rulesList_ = new TListTable(page);
  rulesList_->SetHeader({{"Name", 140}, {"File Types", 120}, {"Handled By", 80}});
  rulesList_->SetVertLines(true);
  layout->addWidget(rulesList_, 1);
  auto* buttons = new QVBoxLayout;
  const char* const captions[] = {"&New", "&Clone", "&Delete", "&Edit", "Move Up", "Move Down"};
  // Button order matters to UpdateEnabled: 0 New, 1 Clone, 2 Delete, 3 Edit, 4 Move Up, 5 Move
  // Down.
  for (int i = 0; i < 6; ++i) {
    rulesButtons_[static_cast<std::size_t>(i)] = new QPushButton(QString::fromLatin1(captions[i]), page);
    rulesButtons_[static_cast<std::size_t>(i)]->setAutoDefault(false);
    buttons->addWidget(rulesButtons_[static_cast<std::size_t>(i)]);
  }
  buttons->addStretch();
  layout->addLayout(buttons);
  connect(rulesButtons_[0], &QPushButton::clicked, this, [this] { RulesNew(); });
  connect(rulesButtons_[1], &QPushButton::clicked, this, [this] { RulesClone(); });
  connect(rulesButtons_[2], &QPushButton::clicked, this, [this] { RulesDelete(); });
  connect(rulesButtons_[3], &QPushButton::clicked, this, [this] { RulesEdit(); });
  connect(rulesButtons_[4], &QPushButton::clicked, this, [this] { RulesMove(-1); });
  connect(rulesButtons_[5], &QPushButton::clicked, this, [this] { RulesMove(1); });
  connect(rulesList_, &TListTable::DoubleClicked, this, [this] { RulesEdit(); });
  // Mouse events on the list's viewport go to eventFilter, which reorders rows by dragging.
  rulesList_->ListBox()->viewport()->installEventFilter(this);
  connect(rulesList_, &TListTable::CurrentChanged, this, [this] { UpdateEnabled(); });
  return page;
}

QWidget* TOptionsDlg::BuildOpenWithPage() {
  auto* page = new QWidget;
  auto* layout = new QHBoxLayout(page);
  openWithList_ = new TListTable(page);
  openWithList_->SetHeader({{"Description", 120}, {"Command Line", 150}, {"Shortcut", 70}});
  openWithList_->SetVertLines(true);
  layout->addWidget(openWithList_, 1);
  auto* buttons = new QVBoxLayout;
  const char* const captions[] = {"&New", "&Edit", "&Delete", "Move Up", "Move Down"};
  // Button order matters to UpdateEnabled: 0 New, 1 Edit, 2 Delete, 3 Move Up, 4 Move Down.
  for (int i = 0; i < 5; ++i) {
    openWithButtons_[static_cast<std::size_t>(i)] = new QPushButton(QString::fromLatin1(captions[i]), page);
    openWithButtons_[static_cast<std::size_t>(i)]->setAutoDefault(false);
    buttons->addWidget(openWithButtons_[static_cast<std::size_t>(i)]);
  }
  buttons->addStretch();
  layout->addLayout(buttons);
  connect(openWithButtons_[0], &QPushButton::clicked, this, [this] { OpenWithNew(); });
  connect(openWithButtons_[1], &QPushButton::clicked, this, [this] { OpenWithEdit(); });
  connect(openWithButtons_[2], &QPushButton::clicked, this, [this] { OpenWithDelete(); });
  connect(openWithButtons_[3], &QPushButton::clicked, this, [this] { OpenWithMove(-1); });
  connect(openWithButtons_[4], &QPushButton::clicked, this, [this] { OpenWithMove(1); });
  connect(openWithList_, &TListTable::DoubleClicked, this, [this] { OpenWithEdit(); });
  openWithList_->ListBox()->viewport()->installEventFilter(this);
  connect(openWithList_, &TListTable::CurrentChanged, this, [this] { UpdateEnabled(); });
  return page;
}

QWidget* TOptionsDlg::BuildBackupsPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  backupOnSave_ = new QCheckBox(QStringLiteral("Backup files before save"), page);
  layout->addWidget(backupOnSave_);
  // The group keeps the seven choices exclusive and numbers them 0 to 6. Open later sets the texts
  // of choices 0 to 5.
  auto* group = new QButtonGroup(page);
  for (int i = 0; i < 7; ++i) {
    auto* choice = new QRadioButton(i == 6 ? QStringLiteral("abc.txt in this folder:") : QString(), page);
    backupChoices_[static_cast<std::size_t>(i)] = choice;
    group->addButton(choice, i);
    auto* row = new QHBoxLayout;
    row->addSpacing(20);
    row->addWidget(choice);
    layout->addLayout(row);
    connect(choice, &QRadioButton::toggled, this, [this] { Changed(); });
  }
  backupFolder_ = new QLineEdit(page);
  auto* row = new QHBoxLayout;
  row->addSpacing(40);
  row->addWidget(backupFolder_);
  layout->addLayout(row);
  layout->addStretch();
  connect(backupOnSave_, &QCheckBox::toggled, this, [this] { Changed(); });
  connect(backupFolder_, &QLineEdit::textChanged, this, [this] { Changed(); });
  return page;
}

QWidget* TOptionsDlg::BuildKeyboardPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  keyboard_ = new TListTable(page);
  keyboard_->SetHeader({{"Command", 200}, {"Shortcut", 120}});
  keyboard_->SetVertLines(true);
  layout->addWidget(keyboard_, 1);
  collision1_ = new QLabel(page);
  collision2_ = new QLabel(page);
  collision2_->setTextFormat(Qt::PlainText);
  QPalette red = collision1_->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  collision1_->setPalette(red);
  QFont bold = collision2_->font();
  bold.setBold(true);
  collision2_->setFont(bold);
  layout->addWidget(collision1_);
  layout->addWidget(collision2_);
  collision1_->hide();
  collision2_->hide();
  // Key events arrive at the list widget and mouse events at its viewport, so both are filtered.
  keyboard_->ListBox()->installEventFilter(this);
  keyboard_->ListBox()->viewport()->installEventFilter(this);
  return page;
}

void TOptionsDlg::showEvent(QShowEvent* event) {
  // The controls are filled after the base show, and only once. menuBar_ must be set before the
  // first show for the keyboard page to appear.
  QDialog::showEvent(event);
  if (!opened_) {
    opened_ = true;
    Open();
  }
}

void TOptionsDlg::Open() {
  loading_ = true;
  TXRPreferences& prefs = Preferences();
  const TXRFileViewerSection& fv = prefs.FileViewer;
  const TXRSettingsSection& st = prefs.Settings;

  // 1. The tree.
  tree_->clear();
  QTreeWidgetItem* lastTop = nullptr;
  QTreeWidgetItem* first = nullptr;
  QTreeWidgetItem* fileViewer = nullptr;
  for (int p = 0; p < pgCount; ++p) {
    // Without a menu bar the keyboard page has no tree item, though its widget stays in the stack.
    if (p == pgKeyboard && menuBar_ == nullptr) continue;
    QString text = captions_[static_cast<std::size_t>(p)].section(QLatin1Char('|'), 0, 0);
    QTreeWidgetItem* item;
    if (text.startsWith(QLatin1Char('>')) && lastTop != nullptr) {
      item = new QTreeWidgetItem(lastTop, {text.mid(1)});
    } else {
      item = new QTreeWidgetItem(tree_, {text});
      lastTop = item;
    }
    item->setData(0, Qt::UserRole, p);
    if (first == nullptr) first = item;
    if (p == pgFileViewer) fileViewer = item;
  }
  tree_->expandAll();

  // 2. The keyboard page.
  if (menuBar_ != nullptr) FillKeyboard();
  keyCaptured_ = false;

  // 3. The two live lists.
  FillRules(0);
  FillOpenWith(0);

  // 4. Backups.
  backupOnSave_->setChecked(st.BackupOnSave);
  // Choice i is ticked only when BackupMask equals mask i exactly. A mask that matches none of
  // them, and is not the folder mask, leaves every choice unticked.
  backupMasks_ = {st.BackupOption.empty() ? std::string(kDefaultBackupMask) : st.BackupOption,
                  "*;~$1",
                  "*;$1~",
                  "*.*;$2$4.bak",
                  "*;$1.bak",
                  "*.*;$2$4.bak.$3"};
  for (std::size_t i = 0; i < 6; ++i) {
    // Each choice is labelled with the backup name that its mask gives for "abc.txt".
    backupChoices_[i]->setText(Q(BackupName("abc.txt", backupMasks_[i])));
    backupChoices_[i]->setChecked(st.BackupMask == backupMasks_[i]);
  }
  backupChoices_[6]->setChecked(st.BackupMask == kFolderMask);
  backupFolder_->setText(Q(st.BackupPath));

  // 5. Next Difference and File Viewer.
  bySection_->setChecked(st.WalkSection);
  byLine_->setChecked(!st.WalkSection);
  autoSelect_->setChecked(st.WalkSelect);
  // A stored WalkMode of 3 or more leaves every mode unticked.
  if (st.WalkMode < 3) walkModes_[st.WalkMode]->setChecked(true);
  walkBeep_->setChecked(st.WalkBeep);
  walkConfirm_->setChecked(st.WalkConfirm);
  walkOneFolder_->setChecked(st.Walk1Folder);
  contextLines_->setValue(fv.ContextLines);
  overUnder_->setChecked(fv.CopyBothOverUnder);
  sideBySide_->setChecked(!fv.CopyBothOverUnder);
  openToFirst_->setChecked(fv.OpenToFirstDiff);
  saveState_->setChecked(fv.SaveState);
  spaces_->setChecked(fv.SpaceIndent);
  tabs_->setChecked(!fv.SpaceIndent);
  const auto priority = std::find(kPriorities.begin(), kPriorities.end(), fv.ComparePriority);
  // A priority not found in kPriorities shows no selection.
  priority_->setCurrentIndex(priority == kPriorities.end() ? -1 : static_cast<int>(priority - kPriorities.begin()));
  webMasks_->setText(Q(fv.AsWebPageMasks.Text()));

  // 6. Appearance.
  loadingStyle_ = true;
  styleCopy_ = fv.TextStyles;
  notDifferent_->SetColor(fv.NotDifferentFG);
  selectedLine_->SetColor(fv.SelectedBG);
  stripeColor_->SetColor(fv.StripeColor);
  missingColor_->SetColor(fv.MissingColor);
  stripes_->setChecked(fv.UseStripes);
  crosshatch_->setChecked(fv.Crosshatch);
  solid_->setChecked(!fv.Crosshatch);
  SetSwatchFont(fv.Font);
  // No swatch row is selected, so UpdateEnabled hides the style controls.
  swatch_->SetSelected(-1);
  loadingStyle_ = false;

  // 7.
  loading_ = false;
  // Opens on File Viewer, falling back to the first tree item.
  if (QTreeWidgetItem* start = fileViewer != nullptr ? fileViewer : first) {
    tree_->setCurrentItem(start);
    ShowPage(static_cast<TPage>(start->data(0, Qt::UserRole).toInt()));
  }
  // Cleared after every fill so that Apply starts disabled.
  optionsChanged_ = false;
  UpdateEnabled();
  tree_->setFocus();
}

void TOptionsDlg::ShowPage(TPage page) {
  pageSwitching_ = true;
  // Guarded so that value changes reported during the switch do not mark the options changed.
  pages_->setCurrentWidget(pageWidgets_[page]);
  pageSwitching_ = false;
  // The heading is the part of the caption after '|'.
  heading_->setText(captions_[page].section(QLatin1Char('|'), 1));
}

void TOptionsDlg::SetSwatchFont(const TXRFont& font) {
  font_ = font;
  // The rows are as high as the comparison lists' rows in that font.
  swatch_->SetRowHeight(ListRowHeight(QFontInfo(QtFont(font_)).pixelSize()));
  swatch_->update();
}

// The only route by which a user edit enables Apply, apart from CaptureKey.
void TOptionsDlg::Changed() {
  if (loading_ || loadingStyle_) return;
  optionsChanged_ = true;
  UpdateEnabled();
}

void TOptionsDlg::UpdateEnabled() {
  // With 3 rows and row 2 selected, Up is enabled and Down disabled. With no row selected, every
  // button given in selected is disabled.
  const auto listButtons = [](TListTable* list, QPushButton* up, QPushButton* down,
                              std::initializer_list<QPushButton*> selected) {
    const int row = list->ItemIndex();
    up->setEnabled(row > 0);
    down->setEnabled(row >= 0 && row < list->Count() - 1);
    for (QPushButton* b : selected) b->setEnabled(row >= 0);
  };
  listButtons(rulesList_, rulesButtons_[4], rulesButtons_[5], {rulesButtons_[1], rulesButtons_[2], rulesButtons_[3]});
  listButtons(openWithList_, openWithButtons_[3], openWithButtons_[4], {openWithButtons_[1], openWithButtons_[2]});

  autoSelect_->setEnabled(bySection_->isChecked());
  walkConfirm_->setEnabled(walkModes_[2]->isChecked());
  walkOneFolder_->setEnabled(walkModes_[2]->isChecked());

  const int r = swatch_->Selected();
  const bool styleRow = r >= 0 && r < 4;
  for (QWidget* w :
       std::initializer_list<QWidget*>{textLabel_, textColor_, backgroundLabel_, backgroundColor_, bold_, italic_})
    w->setVisible(styleRow);
  // Enabled for rows 0 and 3, and for rows 1 and 2 only without stripes, matching the backgrounds
  // paintEvent uses for those rows.
  backgroundColor_->setEnabled(r == 0 || r == 3 || ((r == 1 || r == 2) && !stripes_->isChecked()));
  notDifferentLabel_->setVisible(r == 1 || r == 2);
  notDifferent_->setVisible(r == 1 || r == 2);
  const bool missingRow = r == 4 || r == 5;
  missingLabel_->setVisible(missingRow);
  crosshatch_->setVisible(missingRow);
  solid_->setVisible(missingRow);
  // The colour button appears only for the solid missing-line style.
  missingColor_->setVisible(missingRow && solid_->isChecked());
  stripeLabel_->setVisible(stripes_->isChecked());
  stripeColor_->setVisible(stripes_->isChecked());

  const bool backups = backupOnSave_->isChecked();
  for (QRadioButton* choice : backupChoices_) choice->setEnabled(backups);
  // The folder field is usable only when backups are on and the folder choice is ticked.
  backupFolder_->setEnabled(backups && backupChoices_[6]->isChecked());

  apply_->setEnabled(optionsChanged_);
}

// Loads the chosen row's style into the controls under loadingStyle_, so their signals do not
// write it back. Rows 4 and 5 only change which controls are visible.
void TOptionsDlg::StyleRowChosen() {
  const int r = swatch_->Selected();
  static const char* const labels[] = {"Matching:", "Unimportant:", "Important:", "Edited:"};
  if (r >= 0 && r < 4) {
    textLabel_->setText(QString::fromLatin1(labels[r]));
    loadingStyle_ = true;
    const TXRTextStyle& s = styleCopy_[static_cast<std::size_t>(kRowStyles[static_cast<std::size_t>(r)])];
    textColor_->SetColor(s.Color);
    backgroundColor_->SetColor(s.Background);
    bold_->setChecked(s.Bold);
    italic_->setChecked(s.Italic);
    loadingStyle_ = false;
  }
  UpdateEnabled();
}

void TOptionsDlg::StyleColorChanged(bool background) {
  const int r = swatch_->Selected();
  // Ignored while a row is being loaded, and for rows outside 0 to 3.
  if (loadingStyle_ || r < 0 || r > 3) return;
  // A colour may have come from the colour dialog, so its custom slots are collected first.
  HarvestCustomColors();
  TXRTextStyle& s = styleCopy_[static_cast<std::size_t>(kRowStyles[static_cast<std::size_t>(r)])];
  if (background) {
    s.Background = backgroundColor_->Color();
  } else {
    s.Color = textColor_->Color();
  }
  // A manual change means no preset scheme is shown any more.
  presets_->setCurrentIndex(-1);
  swatch_->update();
  Changed();
}

void TOptionsDlg::LooksChanged() {
  // Only appearance controls call this; while Open or ApplyPreset sets them, nothing is recorded.
  if (loadingStyle_) return;
  presets_->setCurrentIndex(-1);
  swatch_->update();
  Changed();
}

// Copies QColorDialog's 16 custom slots back into the preferences and saves the settings at once.
// It does so only when a slot differs, whether or not the Options dialog is later applied or
// cancelled.
void TOptionsDlg::HarvestCustomColors() {
  auto& custom = Preferences().Settings.CustomColors;
  bool any = false;
  for (int i = 0; i < 16; ++i) {
    const TColor c = ColorFromQt(QColorDialog::customColor(i));
    if (c != custom[static_cast<std::size_t>(i)]) {
      custom[static_cast<std::size_t>(i)] = c;
      any = true;
    }
  }
  if (any) Preferences().SaveSettings();
}

void TOptionsDlg::ApplyPreset(int preset) {
  if (preset < 0 || preset > 2) return;
  const TPreset p = Preset(preset);
  loadingStyle_ = true;
  // Entry 0 of styleCopy_ is kept. The missing-line colour, the crosshatch choice and the font are
  // not touched.
  for (int i = 1; i < 6; ++i) styleCopy_[static_cast<std::size_t>(i)] = p.Styles[static_cast<std::size_t>(i)];
  notDifferent_->SetColor(p.NotDifferent);
  selectedLine_->SetColor(p.Selected);
  stripes_->setChecked(p.Stripes);
  // The stripe colour is set only for a scheme that uses stripes.
  if (p.Stripes) stripeColor_->SetColor(0xDFFFE8);
  // Set again because the stripes toggle above may have cleared it through LooksChanged.
  presets_->setCurrentIndex(preset);
  loadingStyle_ = false;
  // Deselecting hides the style controls, whose values would otherwise show the previous row's
  // style.
  swatch_->SetSelected(-1);
  swatch_->update();
  Changed();
}

// --- rules page

void TOptionsDlg::FillRules(int select) {
  // Rebuilt from rules_ after every edit. select is clamped: 7 with three rule sets gives 2, and
  // an empty set list leaves no selection.
  rulesList_->Clear();
  for (int i = 0; i < rules_.Count(); ++i) {
    const TRules& r = rules_.Items(i);
    TListRow row;
    row.Text = Q(r.GetName()) + '\t' + Q(r.GetFileTypes()) + '\t' + Q(r.GetViewerCaption());
    // A rule set that can never be chosen is drawn in red.
    if (IsRulesUnreachable(rules_, i)) row.Color = QColor(0xFF, 0, 0);
    rulesList_->Add(std::move(row));
  }
  if (rules_.Count() > 0) rulesList_->SetItemIndex(std::clamp(select, 0, rules_.Count() - 1));
  UpdateEnabled();
}

void TOptionsDlg::RulesNew() {
  // A new rule set is made from a default TFreeForm1Rules, moved to the top, given an empty name
  // and "*.*", and then edited.
  TFreeForm1Rules prototype;
  const int index = rules_.AddNew(prototype);
  rules_.Move(index, 0);
  TRules& added = rules_.Items(0);
  added.SetName("");
  added.SetFileTypes("*.*");
  if (!added.Edit()) {
    // On Cancel the new rule set is deleted; row 0 is then the rule set that was first before.
    rules_.Delete(0);
  } else {
    rulesChanged_ = true;
  }
  FillRules(0);
  rulesList_->setFocus();
}

void TOptionsDlg::RulesClone() {
  const int selected = rulesList_->ItemIndex();
  if (selected < 0) return;
  const int index = rules_.AddNew(rules_.Items(selected));
  rules_.Move(index, 0);
  // The source moved one down.
  rules_.Items(0).Assign(rules_.Items(selected + 1));
  rules_.Items(0).SetName("");
  if (!rules_.Items(0).Edit()) {
    rules_.Delete(0);
    // On Cancel the clone is removed and the original selection comes back.
    FillRules(selected);
  } else {
    rulesChanged_ = true;
    FillRules(0);
  }
  rulesList_->setFocus();
}

void TOptionsDlg::RulesDelete() {
  const int selected = rulesList_->ItemIndex();
  if (selected < 0) return;
  const QString text = QStringLiteral("Delete rules definition?\r\r") + Doubled(rules_.Items(selected).GetName());
  if (Ui().MessageDlg(text.toStdString(), mtConfirmation, mbYes | mbNo) != mrYes) return;
  rules_.Delete(selected);
  rulesChanged_ = true;
  // Deleting the last of three, index 2, selects index 1. Deleting the only one leaves no
  // selection.
  FillRules(std::min(selected, rules_.Count() - 1));
  rulesList_->setFocus();
}

void TOptionsDlg::RulesEdit() {
  const int selected = rulesList_->ItemIndex();
  if (selected < 0) return;
  // The list is refreshed even on Cancel, but only an accepted edit marks the rules as changed.
  if (rules_.Items(selected).Edit()) rulesChanged_ = true;
  FillRules(selected);
  rulesList_->setFocus();
}

void TOptionsDlg::RulesDrop(int from, int to) {
  // A drop past the end lands on the last row: with four rule sets, to = 9 becomes 3. A negative
  // target is ignored.
  if (to >= rules_.Count()) to = rules_.Count() - 1;
  if (from < 0 || from >= rules_.Count() || to < 0 || to == from) return;
  rules_.Move(from, to);
  rulesChanged_ = true;
  FillRules(to);
  rulesList_->setFocus();
}

void TOptionsDlg::RulesMove(int delta) {
  const int selected = rulesList_->ItemIndex();
  const int target = selected + delta;
  // delta is -1 or +1; a move past either end does nothing.
  if (selected < 0 || target < 0 || target >= rules_.Count()) return;
  rules_.Move(selected, target);
  rulesChanged_ = true;
  FillRules(target);
  rulesList_->setFocus();
}

// --- Open With page

void TOptionsDlg::FillOpenWith(int select) {
  openWithList_->Clear();
  // The list shown is Preferences().OpenWith itself, so every edit on this page changes the
  // preferences at once; done() saves them.
  const TOpenWithList& list = Preferences().OpenWith;
  for (const auto& rec : list)
    openWithList_->Add(Q(rec->Description) + '\t' + Q(rec->CommandLine) + '\t' + ShortcutText(rec->ShortCut));
  if (!list.empty()) openWithList_->SetItemIndex(std::clamp(select, 0, static_cast<int>(list.size()) - 1));
  UpdateEnabled();
}

void TOptionsDlg::OpenWithNew() {
  auto rec = std::make_unique<TOpenWithRec>();
  TOpenWithDlg dialog(*rec, this);
  // Only an accepted new record is added, at the end of the list.
  if (dialog.exec() != QDialog::Accepted) return;
  TOpenWithList& list = Preferences().OpenWith;
  list.push_back(std::move(rec));
  openWithChanged_ = true;
  FillOpenWith(static_cast<int>(list.size()) - 1);
}

void TOptionsDlg::OpenWithEdit() {
  const int selected = openWithList_->ItemIndex();
  TOpenWithList& list = Preferences().OpenWith;
  if (selected < 0 || selected >= static_cast<int>(list.size())) return;
  // The dialog edits the record in place and writes to it only on OK, so Cancel leaves it as it
  // was.
  TOpenWithDlg dialog(*list[static_cast<std::size_t>(selected)], this);
  if (dialog.exec() != QDialog::Accepted) return;
  openWithChanged_ = true;
  FillOpenWith(selected);
}

void TOptionsDlg::OpenWithDelete() {
  const int selected = openWithList_->ItemIndex();
  TOpenWithList& list = Preferences().OpenWith;
  if (selected < 0 || selected >= static_cast<int>(list.size())) return;
  const QString text =
      QStringLiteral("Delete \"Open With\" item?\r\r") + Doubled(list[static_cast<std::size_t>(selected)]->Description);
  if (Ui().MessageDlg(text.toStdString(), mtConfirmation, mbYes | mbNo) != mrYes) return;
  // Rows with an index above selected move up one place.
  list.erase(list.begin() + selected);
  openWithChanged_ = true;
  FillOpenWith(std::min(selected, static_cast<int>(list.size()) - 1));
}

void TOptionsDlg::OpenWithDrop(int from, int to) {
  TOpenWithList& list = Preferences().OpenWith;
  const int count = static_cast<int>(list.size());
  if (to >= count) to = count - 1;
  if (from < 0 || from >= count || to < 0 || to == from) return;
  // The item is erased and then inserted at to, so it ends at to. Moving from 0 to 2 in [A, B, C]
  // gives [B, C, A].
  auto moved = std::move(list[static_cast<std::size_t>(from)]);
  list.erase(list.begin() + from);
  list.insert(list.begin() + to, std::move(moved));
  openWithChanged_ = true;
  FillOpenWith(to);
}

void TOptionsDlg::OpenWithMove(int delta) {
  const int selected = openWithList_->ItemIndex();
  TOpenWithList& list = Preferences().OpenWith;
  const int target = selected + delta;
  if (selected < 0 || target < 0 || target >= static_cast<int>(list.size())) return;
  // Neighbours swap, since delta is -1 or +1.
  std::swap(list[static_cast<std::size_t>(selected)], list[static_cast<std::size_t>(target)]);
  openWithChanged_ = true;
  FillOpenWith(target);
}

// --- keyboard page

std::vector<TOptionsDlg::TKeyboardRow> TOptionsDlg::WalkMenuBar() const {
  std::vector<TKeyboardRow> rows;
  QSet<QString> commands;
  for (const TViewerCommandInfo& info : ViewerCommands()) commands.insert(QString::fromLatin1(info.Name));
  // Walks every submenu in depth. A command that appears in more than one menu yields one row per
  // appearance, all with the same name.
  std::function<void(QMenu*)> walk = [&](QMenu* menu) {
    for (QAction* action : menu->actions()) {
      // The dynamic part of a menu starts here.
      if (action->data().toInt() == 9999) break;
      if (action->isSeparator()) continue;
      if (action->menu() != nullptr) {
        walk(action->menu());
        continue;
      }
      // Commands are the window's own; the items of lists built into a
      // menu (rule sets, toolbars) are not.
      if (!commands.contains(action->objectName()) || !action->isVisible()) continue;
      rows.push_back({action, CommandName(*action), KeySequenceToShortcut(action->shortcut())});
    }
  };
  for (QAction* top : menuBar_->actions())
    if (top->menu() != nullptr) walk(top->menu());
  return rows;
}

void TOptionsDlg::FillKeyboard() {
  // Replaces the working copy, so shortcuts captured but not applied are discarded.
  keyboardRows_ = WalkMenuBar();
  keyboard_->Clear();
  for (std::size_t i = 0; i < keyboardRows_.size(); ++i) {
    // An empty row is added first because KeyboardRowText reads the existing row before it
    // rewrites it.
    keyboard_->Add(QString());
    KeyboardRowText(static_cast<int>(i));
  }
  if (!keyboardRows_.empty()) keyboard_->SetItemIndex(0);
  collision1_->hide();
  collision2_->hide();
}

void TOptionsDlg::KeyboardRowText(int row) {
  const TKeyboardRow& k = keyboardRows_[static_cast<std::size_t>(row)];
  // Copying the row keeps its other attributes and replaces only the text.
  TListRow listRow = keyboard_->Row(row);
  listRow.Text = k.Name + '\t' + ShortcutText(k.Shortcut);
  keyboard_->SetRow(row, listRow);
}

bool TOptionsDlg::CaptureKey(int key, Qt::KeyboardModifiers modifiers) {
  const int row = keyboard_->ItemIndex();
  // With no row selected, or a key that forms no shortcut, false lets the key continue on its way.
  if (row < 0) return false;
  const QString k = CapturedShortcutText(key, modifiers);
  if (k.isEmpty()) return false;
  const std::uint16_t shortcut = TextToShortcut(k);
  // Text that TextToShortcut maps to 0 is not checked for clashes, and the row's shortcut becomes
  // 0.
  if (shortcut != 0) {
    QString other;
    for (std::size_t i = 0; i < keyboardRows_.size() && other.isEmpty(); ++i)
      if (static_cast<int>(i) != row && keyboardRows_[i].Shortcut == shortcut) other = keyboardRows_[i].Name;
    if (other.isEmpty() && menuBar_ != nullptr) {
      for (QAction* top : menuBar_->actions()) {
        const QChar access = AccessKey(top->text());
        // A menu's access key also clashes. With a top menu "&View", capturing Alt+V reports that
        // menu.
        if (!access.isNull() && TextToShortcut(QStringLiteral("Alt+") + access) == shortcut) {
          other = top->text();
          break;
        }
      }
    }
    if (!other.isEmpty()) {
      collision1_->setText(QStringLiteral("%1 is currently assigned to:").arg(k));
      collision2_->setText(other);
      collision1_->show();
      collision2_->show();
      // A clash keeps the row's shortcut and still returns true, so the key is consumed.
      Ui().Beep(0);
      return true;
    }
  }
  keyboardRows_[static_cast<std::size_t>(row)].Shortcut = shortcut;
  KeyboardRowText(row);
  // Set directly, not through Changed, because loading_ is never set here.
  optionsChanged_ = true;
  UpdateEnabled();
  return true;
}

bool TOptionsDlg::eventFilter(QObject* watched, QEvent* event) {
  for (TListTable* list : {rulesList_, openWithList_}) {
    // Rows are reordered by dragging on the rules and "Open With" lists.
    if (list == nullptr || watched != list->ListBox()->viewport()) continue;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const auto at = [&] {
      return list->ItemAtPos(list->ListBox()->viewport()->mapTo(list, mouse->position().toPoint()), false);
    };
    if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
      dragList_ = list;
      // Press remembers the row under the mouse and where the drag started; a plain click then
      // proceeds as usual.
      dragFrom_ = list->ItemAtPos(list->ListBox()->viewport()->mapTo(list, mouse->position().toPoint()), true);
      dragStart_ = mouse->position().toPoint();
      dragging_ = false;
    } else if (event->type() == QEvent::MouseMove && dragList_ == list && dragFrom_ >= 0 &&
               (mouse->buttons() & Qt::LeftButton)) {
      // The move becomes a drag only once it exceeds the platform's start-drag distance.
      if ((mouse->position().toPoint() - dragStart_).manhattanLength() >= QApplication::startDragDistance())
        dragging_ = true;
      // The selection stays on the dragged row while the mouse moves.
      if (dragging_) return true;
    } else if (event->type() == QEvent::MouseButtonRelease && dragList_ == list) {
      // Release ends the drag state before the drop, so any further presses start fresh.
      const bool dropped = dragging_;
      const int from = dragFrom_;
      dragList_ = nullptr;
      dragging_ = false;
      if (dropped) {
        // A drop below the last row moves the row to the end.
        if (list == rulesList_) {
          RulesDrop(from, at());
        } else {
          OpenWithDrop(from, at());
        }
        return true;
      }
    }
  }
  // Keys on the keyboard list are captured as new shortcuts for the selected command.
  if (keyboard_ != nullptr && (watched == keyboard_->ListBox() || watched == keyboard_->ListBox()->viewport())) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        collision1_->hide();
        collision2_->hide();
        break;
      case QEvent::ShortcutOverride: {
        // A key the page takes as a shortcut is the list's: neither the
        // dialog's access keys ("&Apply") nor any menu sees it.
        auto* key = static_cast<QKeyEvent*>(event);
        if (keyboard_->ItemIndex() >= 0 && (!CapturedShortcutText(key->key(), key->modifiers()).isEmpty() ||
                                            (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier)))) {
          event->accept();
          return true;
        }
        break;
      }
      case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Auto-repeats of a captured key are swallowed.
        if (keyCaptured_ && key->isAutoRepeat()) return true;
        if (CaptureKey(key->key(), key->modifiers())) {
          keyCaptured_ = true;
          return true;
        }
        // Until the captured key is up, its characters go nowhere.
        if (keyCaptured_) return true;
        break;
      }
      case QEvent::KeyRelease:
        // Only a real release, not an auto-repeat, ends the capture.
        if (!static_cast<QKeyEvent*>(event)->isAutoRepeat()) keyCaptured_ = false;
        break;
      default: break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// --- applying and closing

void TOptionsDlg::Apply() {
  TXRPreferences& prefs = Preferences();
  TXRSettingsSection& st = prefs.Settings;
  TXRFileViewerSection& fv = prefs.FileViewer;

  // 1. The backup folder is made when the user wants it.
  const std::string folder = backupFolder_->text().toStdString();
  // The folder is offered for creation only when the folder choice is ticked, its text is new and
  // not empty, and no entry exists there. If creation is declined or fails, the path is still
  // stored below.
  if (backupChoices_[6]->isChecked() && folder != st.BackupPath && !folder.empty()) {
    if (!EntryFactory().FindEntry(folder)) {
      const std::string question = "The folder " + folder + " does not exist.  Create it?";
      if (Ui().MessageDlg(question, mtConfirmation, mbYes | mbNo) == mrYes) {
        TEntryRef made;
        if (!EntryFactory().Resolve(folder, TEFFlags{ekFolder, 0, efCreateMissing}, made)) {
          Ui().Beep(0);
          Ui().MessageDlg("Unable to create " + folder, mtWarning, mbOK);
        }
      }
    }
  }
  // 2. Backups.
  st.BackupOnSave = backupOnSave_->isChecked();
  for (std::size_t i = 0; i < 6; ++i)
    if (backupChoices_[i]->isChecked()) st.BackupMask = i == 0 ? backupMasks_[0] : backupMasks_[i];
  // The folder choice stores the folder mask, and BackupPath then names the folder.
  if (backupChoices_[6]->isChecked()) st.BackupMask = kFolderMask;
  st.BackupPath = folder;

  // 3. Shortcuts, by name (the last row of a name wins).
  if (menuBar_ != nullptr) {
    // Each action found by a fresh walk gets the shortcut of the last row with its name. Two
    // "Find" rows with different shortcuts give both actions the second one.
    for (const TKeyboardRow& walked : WalkMenuBar()) {
      for (auto it = keyboardRows_.rbegin(); it != keyboardRows_.rend(); ++it) {
        if (it->Name != walked.Name) continue;
        walked.Action->setShortcut(ShortcutToKeySequence(it->Shortcut));
        break;
      }
    }
  }

  // 4. Next Difference, File Viewer, Appearance.
  st.WalkSection = bySection_->isChecked();
  st.WalkSelect = autoSelect_->isChecked();
  for (std::uint8_t m = 0; m < 3; ++m)
    if (walkModes_[m]->isChecked()) st.WalkMode = m;
  st.WalkBeep = walkBeep_->isChecked();
  st.WalkConfirm = walkConfirm_->isChecked();
  st.Walk1Folder = walkOneFolder_->isChecked();
  fv.ContextLines = contextLines_->value();
  fv.CopyBothOverUnder = overUnder_->isChecked();
  fv.OpenToFirstDiff = openToFirst_->isChecked();
  fv.SaveState = saveState_->isChecked();
  fv.SpaceIndent = spaces_->isChecked();
  // No selection keeps the stored priority.
  if (priority_->currentIndex() >= 0)
    fv.ComparePriority = static_cast<std::uint8_t>(kPriorities[static_cast<std::size_t>(priority_->currentIndex())]);
  fv.AsWebPageMasks.SetText(webMasks_->text().toStdString());
  // Every text style is copied back, including entries no swatch row edits.
  fv.TextStyles = styleCopy_;
  fv.NotDifferentFG = notDifferent_->Color();
  fv.SelectedBG = selectedLine_->Color();
  fv.UseStripes = stripes_->isChecked();
  fv.StripeColor = stripeColor_->Color();
  fv.Crosshatch = crosshatch_->isChecked();
  fv.MissingColor = missingColor_->Color();
  fv.Font = font_;

  // 5.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // ApplyHook is optional. It runs before the save, with the wait cursor shown around both.
  if (ApplyHook) ApplyHook(*this);
  prefs.SaveAll(true);
  QApplication::restoreOverrideCursor();

  // 6.
  optionsChanged_ = false;
  UpdateEnabled();
  emit Applied();
}

void TOptionsDlg::done(int result) {
  // Runs for OK, Cancel and close alike. Rule and "Open With" edits were made live, so they are
  // saved even on Cancel.
  if (rulesChanged_) rules_.SaveToFile();
  if (openWithChanged_) Preferences().SaveOpenWith();
  // The flags are cleared so that a later close of the same dialog does not save again.
  rulesChanged_ = false;
  openWithChanged_ = false;
  QDialog::done(result);
}

}  // namespace xr
