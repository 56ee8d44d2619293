// The viewer window's toolbars: their buttons stand for the window's
// commands (each button is an action of its own that follows its command's
// state, so a button can be hidden while its menu item stays), the filter
// toolbar's two sets of buttons, the Toolbars submenu, the Customize
// Toolbars dialog, and the layout kept in the settings store.
#include <QAction>
#include <QBoxLayout>
#include <QByteArray>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QToolButton>
#include <map>
#include <set>

#include "settings/xrSettings.h"
#include "settings/xrToolbarLayout.h"
#include "viewer/frmFileViewer.h"
#include "viewer/uiCompareView.h"

namespace xr {
namespace {

// Builds the viewer window's five toolbars from the kButtons table and keeps each button in step
// with the window command it stands for, or with the display filter and the running comparison for
// the buttons without one. Each button is a separate QAction that carries its table index in the
// "xrButton" property and the user's choice in "xrUserHidden", and RefreshButtonVisibility turns
// those plus the command's state into what shows. The Toolbars submenu switches bars on and off
// and opens the Customize dialog, which edits a copy of the choices and writes them back on Apply
// or OK. TLayoutAdapter moves the same properties, label styles, bar visibility and dock state to
// and from the settings store under kLayoutKey.
constexpr TViewerCommand kNoCommand = TViewerCommand::Count_;
constexpr const char* kLayoutKey = "\\FileViewer\\Toolbars";

// The filter toolbar's pair buttons stand for these classes of the filter.
enum TButtonKind { bkCommand, bkPair, bkCancel };

// One row of kButtons; a button's index in the table is what the "xrButton" property holds, so
// rows must not be reordered without all stored indices being rebuilt together.
struct TButtonInfo {
  const char* Toolbar;
  const char* Name;  // item name; the customisation key is it without "Btn"
  const char* Caption;
  const char* Hint;  // nullptr: the command's caption
  // kNoCommand for pair and cancel buttons, which act on the view directly; every bkCommand row
  // must name a real command, since the follow lambda dereferences it.
  TViewerCommand Command;
  bool HiddenByDefault;
  const char* Icon;  // a freedesktop icon name; text alone when the theme has none
  TButtonKind Kind = bkCommand;
  // Index into TDisplayFilter::Classes; only read for bkPair rows.
  int Pair = -1;  // the filter class of a pair button
};

// clang-format off
const TButtonInfo kButtons[] = {
  {"Display Filters", "FilterAllBtn", "All", "Show All", TViewerCommand::ShowAll, false, ""},
  {"Display Filters", "FilterDiffsBtn", "Diffs", "Just Differences", TViewerCommand::JustDifferences, false, ""},
  {"Display Filters", "FilterContextBtn", "Diffs +", "Differences with Context", TViewerCommand::DifferencesWithContext, false, ""},
  {"Display Filters", "FilterMatchBtn", "Match", "Just Matching Text", TViewerCommand::JustMatching, false, ""},
  {"Display Filters", "MatchingPairsBtn", "Matching", "Show Matching Pairs", kNoCommand, false, "", bkPair, 0},
  {"Display Filters", "DifferentPairsBtn", "Different", "Show Different Pairs", kNoCommand, false, "", bkPair, 3},
  {"Display Filters", "LeftOrphansBtn", "Left", "Show Left Orphans", kNoCommand, false, "", bkPair, 1},
  {"Display Filters", "RightOrphansBtn", "Right", "Show Right Orphans", kNoCommand, false, "", bkPair, 2},
  {"Display Filters", "MinorBtn", "Minor", "Ignore Unimportant Differences", TViewerCommand::IgnoreUnimportant, false, ""},
  {"Display Filters", "RulesBtn", "Rules", "Edit Current Rules", TViewerCommand::EditCurrentRules, false, ""},

  {"View", "ReloadBtn", "Reload", "Reload Files", TViewerCommand::Reload, false, "view-refresh"},
  {"View", "SwapBtn", "Swap", "Swap Sides", TViewerCommand::SwapSides, false, ""},
  {"View", "ReportBtn", "Report", "File Differences Report", TViewerCommand::Report, true, ""},
  {"View", "InfoBtn", "Info", "Comparison Info", TViewerCommand::Info, true, "dialog-information"},
  {"View", "CancelBtn", "Cancel", "Stop Loading", kNoCommand, false, "process-stop", bkCancel},
  {"View", "NormalBtn", "Normal", "Side-by-side Layout", TViewerCommand::SideBySide, false, ""},
  {"View", "StackedBtn", "Stacked", "Over-under Layout", TViewerCommand::OverUnder, false, ""},
  {"View", "SpaceBtn", "Space", "Show Whitespace", TViewerCommand::ShowWhitespace, false, ""},
  {"View", "LineNumbersBtn", "Line #s", "Show Line Numbers", TViewerCommand::ShowLineNumbers, false, ""},
  {"View", "ThumbBtn", "Thumb", "Thumbnail View", TViewerCommand::ThumbnailView, true, ""},
  {"View", "DetailsBtn", "Details", "Line Details", TViewerCommand::LineDetails, false, ""},
  {"View", "OptionsBtn", "Options", "Options", TViewerCommand::Options, false, "preferences-system"},
  {"View", "CloseBtn", "Close", "Exit", TViewerCommand::Exit, true, "window-close"},

  {"Search", "NextDiffBtn", "Next", "Next Difference", TViewerCommand::NextDifference, false, "go-down"},
  {"Search", "PrevDiffBtn", "Prev", "Previous Difference", TViewerCommand::PreviousDifference, false, "go-up"},
  {"Search", "FindBtn", "Find", "Find", TViewerCommand::Find, false, "edit-find"},
  {"Search", "FindNextBtn", "Next", "Find Next", TViewerCommand::FindNext, false, ""},
  {"Search", "FindPrevBtn", "Prev", "Find Previous", TViewerCommand::FindPrevious, false, ""},
  {"Search", "GoToBtn", "Go To", "Go To Line", TViewerCommand::GoToLine, true, "go-jump"},

  {"Edit", "UndoBtn", "Undo", nullptr, TViewerCommand::Undo, false, "edit-undo"},
  {"Edit", "RedoBtn", "Redo", nullptr, TViewerCommand::Redo, false, "edit-redo"},
  {"Edit", "CopyToOtherSideBtn", "Copy", "Copy to Other Side", TViewerCommand::CopyToOtherSide, false, ""},
  {"Edit", "EditLineBtn", "Edit", "Edit Line", TViewerCommand::EditLine, false, ""},
  {"Edit", "InsertBtn", "Insert", nullptr, TViewerCommand::InsertBlankLines, true, ""},
  {"Edit", "CutBtn", "Cut", "Cut", TViewerCommand::Cut, false, "edit-cut"},
  {"Edit", "CopyBtn", "Copy", "Copy", TViewerCommand::Copy, false, "edit-copy"},
  {"Edit", "PasteBtn", "Paste", "Paste", TViewerCommand::Paste, false, "edit-paste"},
  {"Edit", "DeleteBtn", "Delete", "Delete", TViewerCommand::Delete, false, "edit-delete"},
};
// clang-format on

// The toolbars in their order; the first four are the customisable ones.
const char* const kToolbars[] = {"Display Filters", "View", "Search", "Edit", "Windows"};
// Relies on BuildToolbars pushing the bars into toolbars_ in kToolbars order, so indices 0 to 3
// are the first four names and "Windows" is never offered in the dialog.
constexpr int kCustomisable = 4;

// Turns a menu caption into tooltip text, e.g. "&Options..." becomes "Options".
QString StripAccelerator(QString text) { return text.remove(QLatin1Char('&')).remove("..."); }

// Only valid on actions made by BuildToolbars; every caller checks that "xrButton" is set before
// calling it, since other toolbar actions have no such property.
const TButtonInfo& InfoOf(const QAction* button) { return kButtons[button->property("xrButton").toInt()]; }
bool UserHidden(const QAction* button) { return button->property("xrUserHidden").toBool(); }

// A button shows when the user wants it, its command is shown in this
// window, and (on the filter toolbar) it belongs to the chosen set.
void RefreshButtonVisibility(QAction* button, const QAction* command, bool componentFilter) {
  const TButtonInfo& info = InfoOf(button);
  // command is nullptr for pair and cancel buttons, so only the user's choice and the filter mode
  // apply to them.
  bool visible = !UserHidden(button) && (command == nullptr || command->isVisible());
  if (info.Kind == bkPair) visible = visible && componentFilter;
  // The four preset buttons and the four pair buttons are the two sets of the filter toolbar:
  // presets show only outside component mode, pairs only inside it, and Minor and Rules show in
  // both.
  const bool preset = info.Command == TViewerCommand::ShowAll || info.Command == TViewerCommand::JustDifferences ||
                      info.Command == TViewerCommand::DifferencesWithContext ||
                      info.Command == TViewerCommand::JustMatching;
  if (preset) visible = visible && !componentFilter;
  button->setVisible(visible);
}

// The toolbars as the layout store sees them.
class TLayoutAdapter : public TXRToolbarLayoutWindow {
 public:
  // Holds references to the form's toolbar list and lock flag, so it must not outlive the form;
  // both callers keep it on the stack for one load or save.
  TLayoutAdapter(QMainWindow& window, const std::vector<QToolBar*>& toolbars, bool& locked)
      : window_(window), toolbars_(toolbars), locked_(locked) {}

  // Stores only differences from the table's defaults: a button goes in "Hidden" if the user hid a
  // shown-by-default one, and in "Shown" if the user showed a hidden-by-default one such as
  // ReportBtn, so a button whose user state matches its default is written in neither list.
  void SaveLayout(TXRToolbarLayoutStore& store) override {
    for (QToolBar* bar : toolbars_) {
      const std::string section = bar->objectName().toStdString();
      store.WriteInteger(section, "Labels", bar->toolButtonStyle() == Qt::ToolButtonTextUnderIcon ? 1 : 0);
      // isVisibleTo measures against the window, so the saved value is the bar's own setting even
      // while the window itself is hidden.
      store.WriteInteger(section, "Visible", bar->isVisibleTo(&window_) ? 1 : 0);
      QStringList hidden;
      QStringList shown;
      for (QAction* button : bar->actions()) {
        if (!button->property("xrButton").isValid()) continue;
        const bool userHidden = UserHidden(button);
        if (userHidden != InfoOf(button).HiddenByDefault) (userHidden ? hidden : shown) << button->objectName();
      }
      store.WriteString(section, "Hidden", hidden.join(',').toStdString());
      store.WriteString(section, "Shown", shown.join(',').toStdString());
    }
    store.WriteString("Dock", "State", window_.saveState().toBase64().toStdString());
    store.WriteInteger("Dock", "Locked", locked_ ? 1 : 0);
  }

  // Sets only the "xrUserHidden" property, not the actions' visibility; LoadToolbarLayout calls
  // UpdateToolbars afterwards to make the buttons show or hide.
  void LoadLayout(TXRToolbarLayoutStore& store) override {
    for (QToolBar* bar : toolbars_) {
      const std::string section = bar->objectName().toStdString();
      bar->setToolButtonStyle(store.ReadInteger(section, "Labels", 0) != 0 ? Qt::ToolButtonTextUnderIcon
                                                                           : Qt::ToolButtonIconOnly);
      // An empty stored string splits into one empty entry, which matches no button because every
      // button has a non-empty name.
      const QStringList hidden = QString::fromStdString(store.ReadString(section, "Hidden", "")).split(',');
      const QStringList shown = QString::fromStdString(store.ReadString(section, "Shown", "")).split(',');
      for (QAction* button : bar->actions()) {
        if (!button->property("xrButton").isValid()) continue;
        bool userHidden = InfoOf(button).HiddenByDefault;
        if (hidden.contains(button->objectName())) userHidden = true;
        // Read after "Hidden", so a name present in both lists ends up shown.
        if (shown.contains(button->objectName())) userHidden = false;
        button->setProperty("xrUserHidden", userHidden);
      }
      // The Windows bar starts hidden, as BuildToolbars leaves it, when nothing has been stored.
      const int defaultVisible = bar->objectName() == "Windows" ? 0 : 1;
      bar->setVisible(store.ReadInteger(section, "Visible", defaultVisible) != 0);
    }
    const QByteArray state = QByteArray::fromBase64(QByteArray::fromStdString(store.ReadString("Dock", "State", "")));
    // An empty or undecodable state leaves the docking as it is rather than resetting it.
    if (!state.isEmpty()) window_.restoreState(state);
    locked_ = store.ReadInteger("Dock", "Locked", 0) != 0;
    for (QToolBar* bar : toolbars_) bar->setMovable(!locked_);
  }

  // Only the part before the first '|' is used, and it goes on each bar's overflow extension
  // button, found by its Qt object name.
  void SetOverflowHint(const std::string& hint) override {
    const QString text = QString::fromStdString(hint).section('|', 0, 0);
    for (QToolBar* bar : toolbars_) {
      for (QToolButton* button : bar->findChildren<QToolButton*>("qt_toolbar_ext_button")) button->setToolTip(text);
    }
  }

 private:
  QMainWindow& window_;
  const std::vector<QToolBar*>& toolbars_;
  bool& locked_;
};

// The dialog's copy of one toolbar's settings.
struct TToolbarChoice {
  // Object names of the buttons the user wants hidden on this bar.
  std::set<QString> Hidden;
  bool Labels = false;
};

}  // namespace

// Linear lookup by object name; nullptr for an unknown name, though the callers here pass only
// names from kToolbars and dereference the result directly.
QToolBar* TFileViewerForm::Toolbar(const QString& name) const {
  for (QToolBar* bar : toolbars_)
    if (bar->objectName() == name) return bar;
  return nullptr;
}

// Returns the first action with that name across all bars, so button names must stay unique across
// toolbars.
QAction* TFileViewerForm::ToolButton(const QString& name) const {
  for (QToolBar* bar : toolbars_)
    for (QAction* action : bar->actions())
      if (action->objectName() == name) return action;
  return nullptr;
}

void TFileViewerForm::BuildToolbars() {
  for (const char* name : kToolbars) {
    // At the designed width the filter and view toolbars fill one row.
    if (QString(name) == "Search") addToolBarBreak(Qt::TopToolBarArea);
    auto* bar = new QToolBar(name, this);
    bar->setObjectName(name);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->setIconSize(QSize(16, 16));
    addToolBar(Qt::TopToolBarArea, bar);
    toolbars_.push_back(bar);
  }
  // It has no buttons in kButtons and starts hidden; its visibility is then governed by the
  // Toolbars menu and the stored layout.
  Toolbar("Windows")->hide();

  for (std::size_t i = 0; i < std::size(kButtons); ++i) {
    const TButtonInfo& info = kButtons[i];
    QToolBar* bar = Toolbar(info.Toolbar);
    QAction* command = info.Command == kNoCommand ? nullptr : Command(info.Command);
    auto* button = new QAction(info.Caption, bar);
    button->setObjectName(info.Name);
    // The table index lets InfoOf find the row again from the action alone.
    button->setProperty("xrButton", static_cast<int>(i));
    button->setProperty("xrUserHidden", info.HiddenByDefault);
    // Empty icon names give a text-only button.
    if (*info.Icon != '\0') button->setIcon(QIcon::fromTheme(info.Icon));
    // A nullptr hint becomes an empty string, which the follow lambda treats as "use the command's
    // own caption".
    const QString hint = info.Hint != nullptr ? QString(info.Hint) : QString();
    button->setToolTip(hint);
    bar->addAction(button);

    switch (info.Kind) {
      case bkCommand: {
        // Copies the command's enabled, checkable and checked state onto the button; it runs once
        // now and again on every change signal of the command, so a click that toggles the command
        // also resyncs the button's check mark.
        auto follow = [this, button, command, hint] {
          button->setEnabled(command->isEnabled());
          button->setCheckable(command->isCheckable());
          button->setChecked(command->isChecked());
          // Undo and Redo name what they would undo or redo.
          button->setToolTip(!hint.isEmpty() && command->isEnabled() ? hint : StripAccelerator(command->text()));
          // A disabled command's own tooltip takes over, so the button can show why it is
          // unavailable.
          if (!command->isEnabled() && !command->toolTip().isEmpty()) button->setToolTip(command->toolTip());
          RefreshButtonVisibility(button, command, componentFilter_);
        };
        connect(command, &QAction::changed, button, follow);
        // The button never runs the command's work itself; it triggers the command, so menu and
        // toolbar share one code path and one state.
        connect(button, &QAction::triggered, command, [command] { command->trigger(); });
        follow();
        break;
      }
      case bkPair: {
        button->setCheckable(true);
        const int cls = info.Pair;
        // Each click flips one class of the current filter and drops the context option, so the
        // result is a plain class set that may match no preset.
        connect(button, &QAction::triggered, this, [this, cls] {
          TDisplayFilter filter = view_->Filter();
          filter.Classes[cls] = !filter.Classes[cls];
          filter.WithContext = false;
          view_->SetFilter(filter);
          UpdateCommands();
        });
        break;
      }
      case bkCancel:
        connect(button, &QAction::triggered, this, [this] {
          // The click does nothing once the comparison has finished; UpdateToolbars also disables
          // the button whenever nothing is running.
          if (Running()) CancelComparison();
        });
        break;
    }
  }
  // "Rules": a click edits the current rules, the arrow picks other rules.
  if (auto* rules = qobject_cast<QToolButton*>(Toolbar("Display Filters")->widgetForAction(ToolButton("RulesBtn")))) {
    // MenuButtonPopup splits the button: the main part triggers EditCurrentRules, the arrow opens
    // rulesMenu_.
    rules->setMenu(rulesMenu_);
    rules->setPopupMode(QToolButton::MenuButtonPopup);
  }

  // View > Toolbars.
  toolbarsMenu_ = new QMenu("Toolbars", this);
  toolbarsMenu_->setObjectName("ToolbarsMenu");
  QAction* composite = toolbarsMenu_->addAction("Composite");
  QAction* component = toolbarsMenu_->addAction("Component");
  composite->setCheckable(true);
  component->setCheckable(true);
  // Acts like a toggle of a radio pair: when the filter bar is hidden or in component mode it is
  // shown in composite mode, and only when it already shows composite mode does a click hide it.
  connect(composite, &QAction::triggered, this, [this] {
    QToolBar* filters = Toolbar("Display Filters");
    if (!filters->isVisible() || componentFilter_) {
      filters->show();
      SetComponentFilter(false);
    } else {
      filters->hide();
    }
    UpdateCommands();
  });
  // The mirror of Composite: it hides the bar only when the bar already shows component mode,
  // otherwise it shows the bar and switches to component mode.
  connect(component, &QAction::triggered, this, [this] {
    QToolBar* filters = Toolbar("Display Filters");
    if (filters->isVisible() && componentFilter_) {
      filters->hide();
    } else {
      filters->show();
      SetComponentFilter(true);
    }
    UpdateCommands();
  });
  for (const char* name : {"Search", "Edit", "View", "Windows"}) {
    QAction* item = toolbarsMenu_->addAction(name);
    item->setCheckable(true);
    // name points to a string literal, so capturing the pointer stays valid for the window's life.
    connect(item, &QAction::triggered, this, [this, name](bool on) {
      Toolbar(name)->setVisible(on);
      UpdateCommands();
    });
  }
  toolbarsMenu_->addSeparator();
  connect(toolbarsMenu_->addAction("Customize..."), &QAction::triggered, this, [this] { CustomizeToolbars(); });
  // The check marks are recomputed each time the menu opens rather than kept in step, so changes
  // made through the dialog or the stored layout are reflected too.
  connect(toolbarsMenu_, &QMenu::aboutToShow, this, [this, composite, component] {
    const bool filters = Toolbar("Display Filters")->isVisible();
    composite->setChecked(filters && !componentFilter_);
    component->setChecked(filters && componentFilter_);
    // Items are matched to bars by their text; Composite, Component and Customize match no bar
    // name, and the first two are also excluded explicitly.
    for (QAction* item : toolbarsMenu_->actions())
      if (QToolBar* bar = Toolbar(item->text()); bar != nullptr && item != composite && item != component)
        item->setChecked(bar->isVisible());
  });
  // Places the submenu just above the Line Details item of the View menu.
  Menu(TViewerMenu::View)->insertMenu(Command(TViewerCommand::LineDetails), toolbarsMenu_);
}

// Switching sets decides which buttons of the filter toolbar RefreshButtonVisibility lets show.
void TFileViewerForm::SetComponentFilter(bool on) {
  componentFilter_ = on;
  // Leaving the pair buttons for the presets: a filter no preset shows
  // becomes Show All.
  if (!on && view_->Filter().Preset() == TFilterPreset::Custom)
    view_->SetFilter(TDisplayFilter::FromPreset(TFilterPreset::ShowAll));
  // Refreshes check marks and visibility so the other set of filter buttons appears at once.
  UpdateToolbars();
}

// Pair check marks come from the filter rather than from the clicks, so after a filter change made
// elsewhere they still show the view's real classes.
void TFileViewerForm::UpdateToolbars() {
  const TDisplayFilter& filter = view_->Filter();
  for (QToolBar* bar : toolbars_) {
    for (QAction* button : bar->actions()) {
      if (!button->property("xrButton").isValid()) continue;
      const TButtonInfo& info = InfoOf(button);
      QAction* command = info.Command == kNoCommand ? nullptr : Command(info.Command);
      if (info.Kind == bkPair) button->setChecked(filter.Classes[info.Pair]);
      if (info.Kind == bkCancel) button->setEnabled(Running());
      RefreshButtonVisibility(button, command, componentFilter_);
    }
  }
}

// The adapter only sets properties; UpdateToolbars afterwards makes the stored hidden and shown
// choices take effect on screen.
void TFileViewerForm::LoadToolbarLayout() {
  TLayoutAdapter adapter(*this, toolbars_, toolbarsLocked_);
  try {
    ::xr::LoadToolbarLayout(kLayoutKey, adapter, SettingsStore());
  } catch (...) {
    // A layout that cannot be read leaves the designed one.
  }
  // Runs whether or not loading threw, so the buttons always match whatever properties are in
  // place.
  UpdateToolbars();
}

// Writes the current bars, buttons, dock state and lock flag; called from the dialog's apply step
// as well.
void TFileViewerForm::SaveToolbarLayout() {
  TLayoutAdapter adapter(*this, toolbars_, toolbarsLocked_);
  try {
    ::xr::SaveToolbarLayout(kLayoutKey, adapter, SettingsStore());
  } catch (...) {
    // As with the view state: a store that refuses it loses nothing made.
  }
}

// Runs modally through exec, so the lambdas below can capture the local widgets and the choices
// map by reference; their connections use the dialog as context and end with it.
void TFileViewerForm::CustomizeToolbars() {
  QDialog dialog(this);
  dialog.setWindowTitle("Customize Toolbars");
  dialog.setObjectName("CustomizeToolbars");
  auto* layout = new QVBoxLayout(&dialog);

  auto* chooser = new QComboBox(&dialog);
  chooser->setObjectName("ToolbarChooser");
  auto* chooserLabel = new QLabel("Select &Toolbar:", &dialog);
  chooserLabel->setBuddy(chooser);
  layout->addWidget(chooserLabel);
  layout->addWidget(chooser);

  auto* buttonsBox = new QGroupBox("Configure Visible Buttons", &dialog);
  auto* buttonsLayout = new QVBoxLayout(buttonsBox);
  auto* list = new QListWidget(buttonsBox);
  list->setObjectName("VisibleButtons");
  buttonsLayout->addWidget(list);
  layout->addWidget(buttonsBox);

  auto* labels = new QCheckBox("Large buttons with text labels", &dialog);
  labels->setObjectName("Labels");
  layout->addWidget(labels);

  auto* positions = new QGroupBox("Toolbar Positions", &dialog);
  auto* positionsLayout = new QHBoxLayout(positions);
  auto* draggable = new QRadioButton("Draggable", positions);
  auto* locked = new QRadioButton("Locked", positions);
  locked->setObjectName("Locked");
  positionsLayout->addWidget(draggable);
  positionsLayout->addWidget(locked);
  (toolbarsLocked_ ? locked : draggable)->setChecked(true);
  layout->addWidget(positions);

  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QPushButton* apply = box->addButton("&Apply", QDialogButtonBox::ApplyRole);
  apply->setObjectName("Apply");
  // Stays disabled until an edit is made, and is disabled again after each apply.
  apply->setEnabled(false);
  layout->addWidget(box);

  // The dialog works on a copy; Apply and OK hand it to the toolbars.
  std::map<QString, TToolbarChoice> choices;
  // choices is filled before any signal is connected, so the combo's first index change while
  // items are added does not run fill on a half-built map.
  for (int i = 0; i < kCustomisable; ++i) {
    QToolBar* bar = toolbars_[static_cast<std::size_t>(i)];
    TToolbarChoice& choice = choices[bar->objectName()];
    choice.Labels = bar->toolButtonStyle() == Qt::ToolButtonTextUnderIcon;
    for (QAction* button : bar->actions())
      if (button->property("xrButton").isValid() && UserHidden(button)) choice.Hidden.insert(button->objectName());
    chooser->addItem(bar->windowTitle(), bar->objectName());
  }

  // Set while fill rebuilds the list and the label box; those rebuilds emit itemChanged and
  // toggled, and the guard stops them from editing the copy or enabling Apply.
  bool filling = false;
  auto fill = [&] {
    filling = true;
    list->clear();
    const QString name = chooser->currentData().toString();
    // Reads from the copy, so switching away from a toolbar and back keeps unapplied edits.
    const TToolbarChoice& choice = choices[name];
    for (QAction* button : Toolbar(name)->actions()) {
      if (!button->property("xrButton").isValid()) continue;
      const TButtonInfo& info = InfoOf(button);
      // Rows without a hint in the table (Undo, Redo, Insert) fall back to their command's
      // caption; all of them have a command, so Command() is not given kNoCommand here.
      const QString hint = info.Hint != nullptr ? QString(info.Hint) : StripAccelerator(Command(info.Command)->text());
      // The list text shows the hint with the button's caption after it, e.g. "Reload Files
      // (Reload)".
      auto* item = new QListWidgetItem(button->icon(), hint + "  (" + info.Caption + ")", list);
      item->setData(Qt::UserRole, button->objectName());
      item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      // A checked row means visible, so an unchecked row is a hidden button.
      item->setCheckState(choice.Hidden.count(button->objectName()) != 0 ? Qt::Unchecked : Qt::Checked);
    }
    labels->setChecked(choice.Labels);
    filling = false;
  };
  auto changed = [&] {
    if (!filling) apply->setEnabled(true);
  };
  connect(chooser, &QComboBox::currentIndexChanged, &dialog, [&] { fill(); });
  connect(list, &QListWidget::itemChanged, &dialog, [&](QListWidgetItem* item) {
    if (filling) return;
    TToolbarChoice& choice = choices[chooser->currentData().toString()];
    const QString name = item->data(Qt::UserRole).toString();
    if (item->checkState() == Qt::Checked) {
      choice.Hidden.erase(name);
    } else {
      choice.Hidden.insert(name);
    }
    changed();
  });
  connect(labels, &QCheckBox::toggled, &dialog, [&](bool on) {
    if (filling) return;
    choices[chooser->currentData().toString()].Labels = on;
    changed();
  });
  // With the two radios exclusive, choosing either toggles this one, so any change of position
  // mode enables Apply.
  connect(locked, &QRadioButton::toggled, &dialog, [&] { changed(); });

  // Writes every customisable toolbar's choice, not only the one on screen, then refreshes the
  // buttons, saves the layout at once and lets the commands update; changes applied before a later
  // Cancel stay in force.
  auto applyChoices = [&] {
    for (const auto& [name, choice] : choices) {
      QToolBar* bar = Toolbar(name);
      bar->setToolButtonStyle(choice.Labels ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
      for (QAction* button : bar->actions())
        if (button->property("xrButton").isValid())
          button->setProperty("xrUserHidden", choice.Hidden.count(button->objectName()) != 0);
    }
    toolbarsLocked_ = locked->isChecked();
    for (QToolBar* bar : toolbars_) bar->setMovable(!toolbarsLocked_);
    UpdateToolbars();
    SaveToolbarLayout();
    UpdateCommands();
    apply->setEnabled(false);
  };
  connect(apply, &QPushButton::clicked, &dialog, applyChoices);
  connect(box, &QDialogButtonBox::accepted, &dialog, [&] {
    applyChoices();
    dialog.accept();
  });
  connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

  // Fills the list for the first toolbar explicitly, since no index change arrives after the
  // connections are made.
  fill();
  dialog.resize(380, 460);
  dialog.exec();
}

}  // namespace xr
