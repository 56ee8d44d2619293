// The options dialog: the viewer's preferences on seven pages chosen from a
// tree. Most pages are copied into the preferences by OK and "&Apply"; the
// Rules and "Open With" pages act on the live rules manager and the live
// "Open With" list at once, and those two are written when the dialog
// closes, whichever button closed it.
#pragma once

#include <QDialog>
#include <QString>
#include <QToolButton>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "settings/xrTextForms.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class QTreeWidget;

namespace xr {

class TColorButton;
class TListTable;
class TRulesManager;
class TStyleSwatch;

class TOptionsDlg : public QDialog {
  Q_OBJECT

 public:
  enum TPage { pgFileViewer, pgAppearance, pgNextDifference, pgRules, pgOpenWith, pgBackups, pgKeyboard, pgCount };

  TOptionsDlg(TRulesManager& rules, QWidget* owner);
  ~TOptionsDlg() override;

  // The source of the Keyboard page's commands: every action of the bar's
  // menus that has an object name (submenus are not commands). Without it
  // the page is left out.
  void SetMenuBar(QMenuBar* bar) { menuBar_ = bar; }
  void SetPageCaption(TPage page, const QString& caption) { captions_[page] = caption; }
  // Called after the settings were copied into the preferences and before
  // they are written.
  std::function<void(TOptionsDlg&)> ApplyHook;

  // OK and "&Apply" do this (Apply does nothing while a captured key is
  // still held).
  void Apply();

  // --- the parts, for the opener and for tests
  QTreeWidget* Tree() const { return tree_; }
  QLabel* Heading() const { return heading_; }
  QStackedWidget* Pages() const { return pages_; }
  QWidget* Page(TPage page) const { return pageWidgets_[page]; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* ApplyButton() const { return apply_; }
  QPushButton* CancelButton() const { return cancel_; }
  bool OptionsChanged() const { return optionsChanged_; }
  bool RulesChanged() const { return rulesChanged_; }
  bool OpenWithChanged() const { return openWithChanged_; }

  QSpinBox* ContextLines() const { return contextLines_; }
  QRadioButton* OverUnder() const { return overUnder_; }
  QRadioButton* SideBySide() const { return sideBySide_; }
  QCheckBox* OpenToFirstDiff() const { return openToFirst_; }
  QCheckBox* SaveState() const { return saveState_; }
  QRadioButton* IndentSpaces() const { return spaces_; }
  QRadioButton* IndentTabs() const { return tabs_; }
  QComboBox* Priority() const { return priority_; }
  QLineEdit* WebMasks() const { return webMasks_; }

  TStyleSwatch* Swatch() const { return swatch_; }
  TColorButton* TextColor() const { return textColor_; }
  TColorButton* BackgroundColor() const { return backgroundColor_; }
  QToolButton* Bold() const { return bold_; }
  QToolButton* Italic() const { return italic_; }
  TColorButton* NotDifferent() const { return notDifferent_; }
  TColorButton* SelectedLine() const { return selectedLine_; }
  QCheckBox* Stripes() const { return stripes_; }
  TColorButton* StripeColor() const { return stripeColor_; }
  QRadioButton* Crosshatch() const { return crosshatch_; }
  QRadioButton* SolidColor() const { return solid_; }
  TColorButton* MissingColor() const { return missingColor_; }
  QComboBox* Presets() const { return presets_; }
  QPushButton* FontButton() const { return fontButton_; }
  const std::array<TXRTextStyle, 6>& StyleCopy() const { return styleCopy_; }
  // The font the swatch shows (the one OK stores).
  const TXRFont& SwatchFont() const { return font_; }
  void SetSwatchFont(const TXRFont& font);
  void ApplyPreset(int preset);

  QRadioButton* BySection() const { return bySection_; }
  QRadioButton* ByLine() const { return byLine_; }
  QCheckBox* AutoSelect() const { return autoSelect_; }
  QRadioButton* WalkChoice(int mode) const { return walkModes_[mode]; }
  QCheckBox* WalkBeep() const { return walkBeep_; }
  QCheckBox* WalkConfirm() const { return walkConfirm_; }
  QCheckBox* WalkOneFolder() const { return walkOneFolder_; }

  TListTable* RulesList() const { return rulesList_; }
  QPushButton* RulesButton(int i) const { return rulesButtons_[i]; }  // New, Clone, Delete, Edit, Up, Down
  TListTable* OpenWithList() const { return openWithList_; }
  QPushButton* OpenWithButton(int i) const { return openWithButtons_[i]; }  // New, Edit, Delete, Up, Down
  void RulesNew();
  void RulesClone();
  void RulesDelete();
  void RulesEdit();
  void RulesMove(int delta);
  void OpenWithNew();
  void OpenWithEdit();
  void OpenWithDelete();
  void OpenWithMove(int delta);
  // Moves a row as dragging it onto row to does (Count() is the end).
  void RulesDrop(int from, int to);
  void OpenWithDrop(int from, int to);

  QCheckBox* BackupOnSave() const { return backupOnSave_; }
  QRadioButton* BackupChoice(int i) const { return backupChoices_[i]; }  // 0-5 masks, 6 folder
  QLineEdit* BackupFolder() const { return backupFolder_; }

  TListTable* Keyboard() const { return keyboard_; }
  QLabel* Collision(int i) const { return i == 0 ? collision1_ : collision2_; }
  bool KeyCaptured() const { return keyCaptured_; }

 signals:
  void Applied();

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TKeyboardRow {
    QAction* Action;
    QString Name;
    std::uint16_t Shortcut;
  };

  QWidget* BuildFileViewerPage();
  QWidget* BuildAppearancePage();
  QWidget* BuildNextDifferencePage();
  QWidget* BuildRulesPage();
  QWidget* BuildOpenWithPage();
  QWidget* BuildBackupsPage();
  QWidget* BuildKeyboardPage();
  void Open();
  void ShowPage(TPage page);
  void UpdateEnabled();
  void Changed();
  void StyleRowChosen();
  void StyleColorChanged(bool background);
  void LooksChanged();
  void HarvestCustomColors();
  void FillRules(int select);
  void FillOpenWith(int select);
  void FillKeyboard();
  void KeyboardRowText(int row);
  bool CaptureKey(int key, Qt::KeyboardModifiers modifiers);
  std::vector<TKeyboardRow> WalkMenuBar() const;

  TRulesManager& rules_;
  QMenuBar* menuBar_ = nullptr;
  std::array<QString, pgCount> captions_;
  std::array<QWidget*, pgCount> pageWidgets_{};

  QTreeWidget* tree_ = nullptr;
  QLabel* heading_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* apply_ = nullptr;

  QSpinBox* contextLines_ = nullptr;
  QRadioButton* overUnder_ = nullptr;
  QRadioButton* sideBySide_ = nullptr;
  QCheckBox* openToFirst_ = nullptr;
  QCheckBox* saveState_ = nullptr;
  QRadioButton* tabs_ = nullptr;
  QRadioButton* spaces_ = nullptr;
  QComboBox* priority_ = nullptr;
  QLineEdit* webMasks_ = nullptr;

  TStyleSwatch* swatch_ = nullptr;
  QLabel* textLabel_ = nullptr;
  TColorButton* textColor_ = nullptr;
  QLabel* backgroundLabel_ = nullptr;
  TColorButton* backgroundColor_ = nullptr;
  QToolButton* bold_ = nullptr;
  QToolButton* italic_ = nullptr;
  QLabel* notDifferentLabel_ = nullptr;
  TColorButton* notDifferent_ = nullptr;
  TColorButton* selectedLine_ = nullptr;
  QCheckBox* stripes_ = nullptr;
  QLabel* stripeLabel_ = nullptr;
  TColorButton* stripeColor_ = nullptr;
  QLabel* missingLabel_ = nullptr;
  QRadioButton* crosshatch_ = nullptr;
  QRadioButton* solid_ = nullptr;
  TColorButton* missingColor_ = nullptr;
  QComboBox* presets_ = nullptr;
  QPushButton* fontButton_ = nullptr;
  std::array<TXRTextStyle, 6> styleCopy_{};
  TXRFont font_;

  QRadioButton* bySection_ = nullptr;
  QRadioButton* byLine_ = nullptr;
  QCheckBox* autoSelect_ = nullptr;
  std::array<QRadioButton*, 3> walkModes_{};
  QCheckBox* walkBeep_ = nullptr;
  QCheckBox* walkConfirm_ = nullptr;
  QCheckBox* walkOneFolder_ = nullptr;

  TListTable* rulesList_ = nullptr;
  std::array<QPushButton*, 6> rulesButtons_{};
  TListTable* openWithList_ = nullptr;
  std::array<QPushButton*, 5> openWithButtons_{};

  QCheckBox* backupOnSave_ = nullptr;
  std::array<QRadioButton*, 7> backupChoices_{};
  std::array<std::string, 6> backupMasks_;
  QLineEdit* backupFolder_ = nullptr;

  TListTable* keyboard_ = nullptr;
  QLabel* collision1_ = nullptr;
  QLabel* collision2_ = nullptr;
  std::vector<TKeyboardRow> keyboardRows_;

  // A row being dragged in the Rules or Open With list.
  TListTable* dragList_ = nullptr;
  int dragFrom_ = -1;
  QPoint dragStart_;
  bool dragging_ = false;

  bool opened_ = false;
  bool optionsChanged_ = false;
  bool rulesChanged_ = false;
  bool openWithChanged_ = false;
  bool keyCaptured_ = false;
  bool pageSwitching_ = false;
  bool loadingStyle_ = false;
  bool loading_ = false;
};

// A colour button: its colour as a swatch, a drop-down palette and "&More..."
// for the full colour dialog, whose custom colours come from and go back to
// the preferences.
class TColorButton : public QToolButton {
  Q_OBJECT

 public:
  explicit TColorButton(QWidget* parent = nullptr);
  TColor Color() const { return color_; }
  // Does not signal.
  void SetColor(TColor color);
  // As if the user had picked the colour.
  void PickColor(TColor color);

 signals:
  void ColorChanged();
  // The full colour dialog was confirmed (before ColorChanged).
  void DialogConfirmed();

 private:
  void More();
  void Repaint();
  TColor color_ = 0;
};

// The six rows of the Appearance page: four text styles and two rows of
// missing lines, drawn as the comparison lists draw them.
class TStyleSwatch : public QWidget {
  Q_OBJECT

 public:
  explicit TStyleSwatch(TOptionsDlg& owner, QWidget* parent = nullptr);
  int Selected() const { return selected_; }
  void SetSelected(int row);
  void SetRowHeight(int height);
  int RowHeight() const { return rowHeight_; }
  QSize sizeHint() const override;

 signals:
  void RowChosen();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  TOptionsDlg& owner_;
  int selected_ = -1;
  int rowHeight_ = 16;
};

}  // namespace xr
