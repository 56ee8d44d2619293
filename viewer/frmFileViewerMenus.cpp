// The window's menu bar, made from the command table, and the commands of
// the View menu.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>

#include "compare/textFileComp.h"
#include "entries/entFactory.h"
#include "platform/xrUi.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleManager.h"
#include "scc/xrSccProxy.h"
#include "settings/xrPreferences.h"
#include "settings/xrStartup.h"
#include "viewer/dlgCommon.h"
#include "viewer/frmFileViewer.h"
#include "viewer/uiCompareView.h"
#include "viewer/uiThumbnail.h"

namespace xr {
namespace {

// Tooltip for every command that no part of the window has wired yet; Wire clears it again.
constexpr const char* kNotAvailable = "Not available in this version";

// Converts a std::string to QString so the many path and title comparisons below stay short.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Maps the form's side numbers onto the model's sides: 2 becomes Right, and any other value, 1
// included, becomes Left.
TSide ModelSide(int side) { return side == 2 ? TSide::Right : TSide::Left; }

}  // namespace

// The six menus are created in a fixed order, so the menu bar's order is this list's order. menus_
// and commands_ are indexed by the enum values, so Menu() and Command() are plain array lookups.
void TFileViewerForm::BuildMenus() {
  QMenuBar* bar = menuBar();
  for (TViewerMenu menu : {TViewerMenu::File, TViewerMenu::Edit, TViewerMenu::Search, TViewerMenu::View,
                           TViewerMenu::Tools, TViewerMenu::Help}) {
    QMenu* m = bar->addMenu(ViewerMenuCaption(menu));
    m->setToolTipsVisible(true);
    menus_[static_cast<std::size_t>(menu)] = m;
  }
  // Each command in the table gets one action, added both to its menu and to the window, so the
  // window owns every command's action. All actions start disabled; a later Build*Commands call
  // brings each one to life through Wire.
  for (const TViewerCommandInfo& info : ViewerCommands()) {
    QMenu* menu = Menu(info.Menu);
    if (info.Separator) menu->addSeparator();
    auto* action = new QAction(info.Caption, this);
    action->setObjectName(info.Name);
    action->setCheckable(info.Checkable);
    // An empty Shortcut string means the command has no key. PortableText parses the table's text
    // the same way on every platform.
    if (*info.Shortcut != '\0') action->setShortcut(QKeySequence(info.Shortcut, QKeySequence::PortableText));
    // The window's shortcuts work wherever the focus is inside it.
    action->setShortcutContext(Qt::WindowShortcut);
    action->setVisible(!info.Hidden);
    // Until a part of the window takes the command on, it says why it
    // cannot be used rather than doing nothing.
    action->setEnabled(false);
    action->setToolTip(kNotAvailable);
    menu->addAction(action);
    addAction(action);
    // Later callers reach the action only through this slot, so a table Id that appears twice
    // would leave just the last action reachable.
    commands_[static_cast<std::size_t>(info.Id)] = action;
  }
}

// Enables the command, drops the "not available" tip and connects run to triggered. Each call adds
// a connection, so wiring the same id twice would run both handlers. The action is returned so
// callers can put it in a QActionGroup.
QAction* TFileViewerForm::Wire(TViewerCommand id, std::function<void()> run) {
  QAction* action = Command(id);
  action->setEnabled(true);
  action->setToolTip(QString());
  connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
  return action;
}

void TFileViewerForm::BuildViewCommands() {
  Wire(TViewerCommand::Exit, [this] { close(); });

  // The group keeps at most one preset checked. ExclusiveOptional also lets all four be unchecked,
  // which UpdateViewCommands does when the current filter matches none of these presets.
  auto* presets = new QActionGroup(this);
  const std::pair<TViewerCommand, TFilterPreset> presetCommands[] = {
      {TViewerCommand::ShowAll, TFilterPreset::ShowAll},
      {TViewerCommand::JustDifferences, TFilterPreset::JustDifferences},
      {TViewerCommand::DifferencesWithContext, TFilterPreset::DifferencesWithContext},
      {TViewerCommand::JustMatching, TFilterPreset::JustMatching},
  };
  for (const auto& [id, preset] : presetCommands) {
    presets->addAction(Wire(id, [this, preset] {
      // Choosing the preset already shown rebuilds nothing.
      if (view_->Filter().Preset() != preset) view_->SetFilter(TDisplayFilter::FromPreset(preset));
      // Qt has already flipped the checkable action's state; UpdateCommands sets it again from the
      // real state, so the menu and the view cannot drift apart.
      UpdateCommands();
    }));
  }
  presets->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);

  // The section count depends on this setting, so a finished comparison's "N Section(s) Different"
  // result is rewritten with the new count. Any other result text is left alone.
  Wire(TViewerCommand::IgnoreUnimportant, [this] {
    view_->SetIgnoreUnimportant(!view_->IgnoreUnimportant());
    if (complete_ && resultPanel_->text().endsWith("Section(s) Different"))
      resultPanel_->setText(QString::asprintf("%d Section(s) Different", view_->Sections()));
    UpdateCommands();
  });

  // A default exclusive group: exactly one of the two layouts is checked once one has been chosen.
  // overUnder_ holds the choice and ApplyOrientation acts on it.
  auto* layouts = new QActionGroup(this);
  for (TViewerCommand id : {TViewerCommand::SideBySide, TViewerCommand::OverUnder}) {
    layouts->addAction(Wire(id, [this, id] {
      overUnder_ = id == TViewerCommand::OverUnder;
      ApplyOrientation();
      UpdateCommands();
    }));
  }

  // Each toggle below flips a form member, pushes it to the widget it controls and resyncs the
  // check marks. The member, not the action's checked state, is the source of truth.
  Wire(TViewerCommand::ShowWhitespace, [this] {
    showWhitespace_ = !showWhitespace_;
    view_->SetShowWhitespace(showWhitespace_);
    UpdateCommands();
  });
  Wire(TViewerCommand::ShowLineNumbers, [this] {
    showLineNumbers_ = !showLineNumbers_;
    view_->SetShowLineNumbers(showLineNumbers_);
    UpdateCommands();
  });
  Wire(TViewerCommand::ThumbnailView, [this] {
    thumbnailShown_ = !thumbnailShown_;
    thumbnailPanel_->setVisible(thumbnailShown_);
    UpdateCommands();
  });
  Wire(TViewerCommand::LineDetails, [this] {
    detailsShown_ = !detailsShown_;
    view_->LineDetails()->setVisible(detailsShown_);
    UpdateCommands();
  });
  Wire(TViewerCommand::Ruler, [this] {
    ruler_ = !ruler_;
    view_->SetRuler(ruler_);
    UpdateCommands();
  });
}

// Sets every View check mark from the state it shows. It undoes the automatic toggling Qt does on
// a checkable action whenever a handler leaves the state unchanged.
void TFileViewerForm::UpdateViewCommands() {
  const TFilterPreset preset = view_->Filter().Preset();
  Command(TViewerCommand::ShowAll)->setChecked(preset == TFilterPreset::ShowAll);
  Command(TViewerCommand::JustDifferences)->setChecked(preset == TFilterPreset::JustDifferences);
  Command(TViewerCommand::DifferencesWithContext)->setChecked(preset == TFilterPreset::DifferencesWithContext);
  Command(TViewerCommand::JustMatching)->setChecked(preset == TFilterPreset::JustMatching);
  Command(TViewerCommand::IgnoreUnimportant)->setChecked(view_->IgnoreUnimportant());
  Command(TViewerCommand::SideBySide)->setChecked(!overUnder_);
  Command(TViewerCommand::OverUnder)->setChecked(overUnder_);
  Command(TViewerCommand::ShowWhitespace)->setChecked(showWhitespace_);
  Command(TViewerCommand::ShowLineNumbers)->setChecked(showLineNumbers_);
  Command(TViewerCommand::ThumbnailView)->setChecked(thumbnailShown_);
  Command(TViewerCommand::LineDetails)->setChecked(detailsShown_);
  Command(TViewerCommand::Ruler)->setChecked(ruler_);
}

}  // namespace xr

// --- File, Tools and Help ---------------------------------------------------

namespace xr {
namespace {

// A name shown in a menu as it is: "&" would mark an access key.
QString Literal(const std::string& text) { return QString::fromStdString(text).replace("&", "&&"); }

// The tip flag of the "Associating rules with *.*" tip.
constexpr int kRulesTip = 0;

}  // namespace

// Open acts on whichever side is active in the compare view at the moment it is triggered.
void TFileViewerForm::BuildFileCommands() {
  Wire(TViewerCommand::Open, [this] { OpenFileForSide(view_->ActiveSide()); });
  Wire(TViewerCommand::Reload, [this] { ReloadFiles(); });
  Wire(TViewerCommand::SwapSides, [this] { SwapSides(); });
  Wire(TViewerCommand::Info, [this] { ShowComparisonInfo(); });

  // PickRules is not given a handler; it opens a submenu. So it is enabled by hand, and the
  // submenu is rebuilt each time it is about to show, so its list follows the rules manager's
  // current contents and order.
  rulesMenu_ = new QMenu(this);
  Command(TViewerCommand::PickRules)->setMenu(rulesMenu_);
  Command(TViewerCommand::PickRules)->setEnabled(true);
  Command(TViewerCommand::PickRules)->setToolTip(QString());
  connect(rulesMenu_, &QMenu::aboutToShow, this, [this] { RebuildRulesMenu(); });
  Wire(TViewerCommand::EditCurrentRules, [this] { EditCurrentRules(); });

  // The separator is kept so UpdateFileCommands can hide it together with the three source-control
  // items.
  sccSeparator_ = Menu(TViewerMenu::File)->insertSeparator(Command(TViewerCommand::CheckOut));
  Wire(TViewerCommand::CheckOut, [this] { SccCheckOut(); });
  Wire(TViewerCommand::CheckIn, [this] { SccCheckIn(); });
  Wire(TViewerCommand::UndoCheckOut, [this] { SccUndoCheckOut(); });
  connect(view_, &TCompareView::ContextMenuRequested, this,
          [this](int side, QPoint globalPos) { ShowListContextMenu(side, globalPos); });

  Wire(TViewerCommand::ContentsAndIndex, [] { ShowHelpTopic("Overview_of_Tandemry.html"); });
  Wire(TViewerCommand::About, [this] { ShowAbout(); });

  // The keys of multimedia keyboards and the mouse's side buttons run the
  // commands they stand for, when those can run.
  const std::pair<Qt::Key, TViewerCommand> keys[] = {
      {Qt::Key_Back, TViewerCommand::PreviousDifference},
      {Qt::Key_Forward, TViewerCommand::NextDifference},
      {Qt::Key_Refresh, TViewerCommand::Reload},
      {Qt::Key_Search, TViewerCommand::Find},
      {Qt::Key_Find, TViewerCommand::Find},
      {Qt::Key_Help, TViewerCommand::ContentsAndIndex},
      {Qt::Key_Undo, TViewerCommand::Undo},
      {Qt::Key_Redo, TViewerCommand::Redo},
      {Qt::Key_Copy, TViewerCommand::Copy},
      {Qt::Key_Cut, TViewerCommand::Cut},
      {Qt::Key_Paste, TViewerCommand::Paste},
  };
  // Each extra key forwards to its command's action, but only while that action is enabled.
  // Contents and Index is the one exception and is triggered even when disabled.
  for (const auto& [key, id] : keys) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, id] {
      QAction* action = Command(id);
      if (action->isEnabled() || id == TViewerCommand::ContentsAndIndex) action->trigger();
    });
  }
  // The Stop key has no menu command; it cancels only a comparison that is running.
  auto* stop = new QShortcut(QKeySequence(Qt::Key_Stop), this);
  connect(stop, &QShortcut::activated, this, [this] {
    if (Running()) CancelComparison();
  });
  // Buttons[0] and Buttons[1] are wired only when the header bar has at least two buttons, so a
  // pane built with fewer buttons skips them.
  for (int side : {1, 2}) {
    TPaneWidgets& w = PaneOf(side);
    // "Go", "Open File...": the header bar's first two buttons.
    if (w.Buttons.size() >= 2) {
      QToolButton* go = w.Buttons[0];
      QToolButton* open = w.Buttons[1];
      go->setToolTip(QString());
      open->setToolTip(QString());
      open->setEnabled(true);
      connect(go, &QToolButton::clicked, this, [this, side] { GoToHeaderPath(side); });
      connect(open, &QToolButton::clicked, this, [this, side] { OpenFileForSide(side); });
    }
    w.WebPage->setToolTip(QString());
    w.WebPage->setEnabled(true);
    connect(w.WebPage, &QToolButton::clicked, this, [this, side] { ToggleWebPage(side); });
    // The header becomes an editable path box. Return goes to the typed path, and each edit
    // re-evaluates the Go button through UpdateCommands.
    w.Header->setReadOnly(false);
    connect(w.Header, &QLineEdit::returnPressed, this, [this, side] { GoToHeaderPath(side); });
    connect(w.Header, &QLineEdit::textEdited, this, [this] { UpdateCommands(); });
  }
}

// Only hides the editing commands and never shows them again, so running with NoEdit is decided
// once per window, not toggled.
void TFileViewerForm::UpdateFileCommands() {
  // A viewer started for looking only shows no command that changes a file;
  // a restricted one none that reaches outside the comparison.
  const bool noEdit = StartupOptions().NoEdit;
  for (TViewerCommand id : {TViewerCommand::Save, TViewerCommand::Undo, TViewerCommand::Redo,
                            TViewerCommand::CopyToOtherSide, TViewerCommand::EditLine, TViewerCommand::InsertBlankLines,
                            TViewerCommand::IncreaseIndent, TViewerCommand::DecreaseIndent, TViewerCommand::Cut,
                            TViewerCommand::Delete, TViewerCommand::Paste, TViewerCommand::Replace}) {
    if (noEdit) Command(id)->setVisible(false);
  }
  if (noEdit) {
    for (int side : {1, 2})
      if (PaneOf(side).Buttons.size() >= 3) PaneOf(side).Buttons[2]->setVisible(false);
  }
  // Source control: shown for a side under it, each item as its state allows.
  const TSideState& active = Side(view_->ActiveSide());
  for (TViewerCommand id : {TViewerCommand::CheckOut, TViewerCommand::CheckIn, TViewerCommand::UndoCheckOut})
    Command(id)->setVisible(active.UnderSourceControl);
  if (sccSeparator_ != nullptr) sccSeparator_->setVisible(active.UnderSourceControl);
  Command(TViewerCommand::CheckOut)->setEnabled(active.UnderSourceControl && !active.CheckedOut);
  Command(TViewerCommand::CheckIn)->setEnabled(active.UnderSourceControl && active.CheckedOut);
  Command(TViewerCommand::UndoCheckOut)->setEnabled(active.UnderSourceControl && active.CheckedOut);

  if (StartupOptions().Restricted) {
    Command(TViewerCommand::SaveAs)->setVisible(false);
    Command(TViewerCommand::OpenWith)->setVisible(false);
  }
  Command(TViewerCommand::SwapSides)->setEnabled(!Running());
  // Info needs a row set that has stopped changing: a finished comparison or a cancelled one,
  // never a running one.
  Command(TViewerCommand::Info)->setEnabled(!Running() && (complete_ || model_->IsCancelled()));
  // Reload needs something to reopen: an opened entry or a given path on either side. A path that
  // failed to open still counts, because ReloadFiles looks it up again.
  Command(TViewerCommand::Reload)
      ->setEnabled(Side(1).Entry || Side(2).Entry || !Side(1).GivenPath.empty() || !Side(2).GivenPath.empty());
  Command(TViewerCommand::EditCurrentRules)->setEnabled(chosenRules_ != nullptr || rulesCopy_ != nullptr);
  for (int side : {1, 2}) {
    TPaneWidgets& w = PaneOf(side);
    if (w.Buttons.empty()) continue;
    const QString typed = w.Header->text();
    // The ternary binds after ||. Go is enabled only while the header has focus (or the side
    // records it as focused), and only when the typed text is non-empty and differs from both the
    // shown path and the title. For example, typing the current path back in keeps Go disabled.
    w.Buttons[0]->setEnabled(w.Header->hasFocus() || Side(side).HeaderFocused
                                 ? !typed.isEmpty() && typed != Q(Side(side).DisplayPath) &&
                                       typed != Q(Side(side).Title)
                                 : false);
  }
}

// The reload is posted through the event queue rather than run here, so it runs only after the
// cancelled comparison's end has been handled.
void TFileViewerForm::ReloadFiles() {
  if (Running()) CancelComparison();
  // The reload runs once the cancelled comparison's end has been handled.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // The window may have begun closing while the call waited in the queue; the user may also
        // refuse to discard unsaved edits.
        if (closed_ || closing_ || !CanCloseComparison()) return;
        view_->SavePosition();
        TEntryRef entries[2];
        for (int side : {1, 2}) {
          TSideState& s = Side(side);
          entries[side - 1] = s.Entry;
          // A file missing at the last open may be there now.
          if (!entries[side - 1] && !s.GivenPath.empty()) entries[side - 1] = EntryFactory().FindEntry(s.GivenPath);
        }
        // The rules used last time are passed again, so a reload keeps the comparison's rules.
        OpenEntries(entries[0], entries[1], false, rulesCopy_.get());
      },
      Qt::QueuedConnection);
}

void TFileViewerForm::SwapSides() {
  // Swapping during a comparison is refused outright, with no queuing.
  if (Running()) return;
  // A side shown as a web page is shown so on its new side.
  const bool web[2] = {WebView(1) != nullptr, WebView(2) != nullptr};
  // Web panels live inside the panes, which do not move. They are closed before the swap and
  // reopened afterwards on the side their file now occupies.
  CloseWebView(1);
  CloseWebView(2);
  std::swap(sides_[0], sides_[1]);
  model_->SwapSides();
  view_->SidesSwapped();

  // The headers: their colours (red for a missing file) and a focus.
  QPalette left = PaneOf(1).Header->palette();
  PaneOf(1).Header->setPalette(PaneOf(2).Header->palette());
  PaneOf(2).Header->setPalette(left);
  for (int side : {1, 2}) PaneOf(side).WebPage->setVisible(false);
  // The web-page button is shown only for a side whose entry name matches the AsWebPageMasks
  // preference.
  for (int side : {1, 2}) {
    if (Side(side).Entry)
      PaneOf(side).WebPage->setVisible(Preferences().FileViewer.AsWebPageMasks.Matches(Side(side).Entry->Name()));
  }
  // Focus follows the file: a focused left header hands focus to the right one, and the reverse.
  if (PaneOf(1).Header->hasFocus()) {
    PaneOf(2).Header->setFocus();
  } else if (PaneOf(2).Header->hasFocus()) {
    PaneOf(1).Header->setFocus();
  }
  LayoutHeader(1);
  LayoutHeader(2);

  // After the swap, side 1 shows what was side 2, so it reads web[1], and side 2 reads web[0]. The
  // page is reopened only if the button is now visible for that file.
  for (int side : {1, 2})
    if (web[side == 1 ? 1 : 0] && PaneOf(side).WebPage->isVisible()) ToggleWebPage(side);
  view_->ThumbnailStrip()->update();
  RefreshRowStatus();
  RefreshCaption();
  UpdateCommands();
}

// Reads the model's rows in pages of 4096 with only facts, not text, so large comparisons do not
// load every row at once. A page that returns no rows ends the count early.
TFileViewerForm::TComparisonInfo TFileViewerForm::ComparisonInfo() const {
  TComparisonInfo info;
  std::vector<TRowView> rows;
  TRowQuery query;
  query.Content = TRowContent::Facts;
  bool inSection = false;
  const int total = model_->RowCount();
  for (int first = 0; first < total; first += 4096) {
    query.First = first;
    query.Count = 4096;
    const int n = model_->QueryRows(query, rows);
    if (n <= 0) break;
    for (int k = 0; k < n; ++k) {
      const TRowView& row = rows[static_cast<std::size_t>(k)];
      // A section is a run of consecutive non-identical rows. For example, rows Identical,
      // Changed, Changed, Identical, Changed give 2 sections and 2 matching lines.
      if (row.Kind == TRowKind::Identical) {
        ++info.Matching;
        inSection = false;
        continue;
      }
      if (!inSection) ++info.Sections;
      inSection = true;
      // A row with nothing on the left counts as right-only, and the reverse. Otherwise the row
      // kind decides between unimportant and important.
      if (row.Side[0].Missing) {
        ++info.RightOnly;
      } else if (row.Side[1].Missing) {
        ++info.LeftOnly;
      } else if (row.Kind == TRowKind::Unimportant) {
        ++info.Unimportant;
      } else {
        ++info.Important;
      }
    }
  }
  return info;
}

QString TFileViewerForm::ComparisonInfoText() const {
  const TComparisonInfo info = ComparisonInfo();
  const bool ignore = view_->IgnoreUnimportant();
  QStringList lines;
  // With unimportant differences ignored, those lines count as matching. For example, Matching 10
  // and Unimportant 3 give "13 line(s) match", and the separate unimportant line is left out.
  lines << QString("%1 line(s) match").arg(info.Matching + (ignore ? info.Unimportant : 0));
  lines << QString("%1 line(s) on left side only").arg(info.LeftOnly);
  lines << QString("%1 line(s) on right side only").arg(info.RightOnly);
  if (ignore) {
    lines << QString("%1 line(s) with differences").arg(info.Important);
  } else {
    lines << QString("%1 line(s) with important differences").arg(info.Important);
    lines << QString("%1 line(s) with only unimportant differences").arg(info.Unimportant);
  }
  lines << QString("%1 section(s) different").arg(info.Sections);
  return lines.join('\n');
}

void TFileViewerForm::ShowComparisonInfo() {
  QMessageBox box(QMessageBox::Information, "Comparison Info", ComparisonInfoText(), QMessageBox::Ok, this);
  box.exec();
}

// The dialog starts at the side's current file, or at its given path when nothing was opened. The
// comparison is closed only after a file is chosen, so cancelling the dialog changes nothing.
void TFileViewerForm::OpenFileForSide(int side) {
  const TSideState& s = Side(side);
  const QString start = s.Entry ? Q(s.Entry->GetFullName()) : Q(s.GivenPath);
  const QString path =
      QFileDialog::getOpenFileName(this, side == 1 ? "Open Left File" : "Open Right File", start, "All files (*)");
  if (path.isEmpty() || !CanCloseComparison()) return;
  const std::string chosen = path.toStdString();
  // The other side keeps its own file or given path, and the chosen file takes this side's place
  // in the argument order.
  const std::string other =
      Side(side == 1 ? 2 : 1).Entry ? Side(side == 1 ? 2 : 1).Entry->GetFullName() : Side(side == 1 ? 2 : 1).GivenPath;
  OpenPaths(side == 1 ? chosen : other, side == 1 ? other : chosen, Preferences().FileViewer.OpenToFirstDiff, nullptr);
}

void TFileViewerForm::GoToHeaderPath(int side) {
  const std::string typed = PaneOf(side).Header->text().trimmed().toStdString();
  // Leading and trailing blanks are trimmed. An empty path, or one equal to the path already
  // shown, reopens nothing.
  if (typed.empty() || typed == Side(side).DisplayPath || !CanCloseComparison()) return;
  const int other = side == 1 ? 2 : 1;
  const std::string otherPath = Side(other).Entry ? Side(other).Entry->GetFullName() : Side(other).GivenPath;
  OpenPaths(side == 1 ? typed : otherPath, side == 1 ? otherPath : typed, Preferences().FileViewer.OpenToFirstDiff,
            nullptr);
}

// Lists only text rules, in manager order, each under its own name with & shown literally. The
// index captured for each item is valid for this build of the menu, which is why the menu is
// rebuilt before every showing.
void TFileViewerForm::RebuildRulesMenu() {
  rulesMenu_->clear();
  auto* group = new QActionGroup(rulesMenu_);
  for (int i = 0; i < rulesManager_.Count(); ++i) {
    TRules& rules = rulesManager_.Items(i);
    if (dynamic_cast<TTextRules*>(&rules) == nullptr) continue;
    QAction* item = rulesMenu_->addAction(Literal(rules.GetName()));
    item->setCheckable(true);
    item->setChecked(&rules == chosenRules_);
    group->addAction(item);
    connect(item, &QAction::triggered, this, [this, i] { PickRules(i); });
  }
  rulesMenu_->addSeparator();
  connect(rulesMenu_->addAction("New Rules..."), &QAction::triggered, this, [this] { NewRules(); });
}

void TFileViewerForm::PickRules(int index) {
  // The index is checked again because the manager can change between the menu's build and the
  // click.
  if (index < 0 || index >= rulesManager_.Count() || !CanCloseComparison()) return;
  // The view's position is saved so the reopened comparison returns to the same place.
  view_->SavePosition();
  OpenEntries(Side(1).Entry, Side(2).Entry, false, &rulesManager_.Items(index));
}

// Edits the rules in use. That is the manager's entry when chosenRules_ is still in it, and
// otherwise rulesCopy_, the copy the comparison holds.
void TFileViewerForm::EditCurrentRules() {
  TRules* target = nullptr;
  const int index = rulesManager_.IndexOf(chosenRules_);
  if (index >= 0) {
    target = &rulesManager_.Items(index);
  } else if (rulesCopy_) {
    target = rulesCopy_.get();
  }
  if (target == nullptr) return;
  // A cancelled edit saves nothing and reopens nothing.
  if (!target->Edit()) return;
  if (index < 0) {
    // The manager no longer has the rule set: the edited copy joins it, first.
    rulesManager_.Add(rulesCopy_->Clone());
    // The clone goes to the top of the list, the position searched first, as the rules tip below
    // describes.
    rulesManager_.Move(rulesManager_.Count() - 1, 0);
    target = &rulesManager_.Items(0);
  }
  rulesManager_.SaveToFile();
  if (!CanCloseComparison()) return;
  view_->SavePosition();
  OpenEntries(Side(1).Entry, Side(2).Entry, false, target);
}

// A new free-form rule set is created at the top of the list and matches every file name.
// Cancelling its editor deletes it again, so nothing is saved.
void TFileViewerForm::NewRules() {
  TFreeForm1Rules prototype;
  const int added = rulesManager_.AddNew(prototype);
  rulesManager_.Move(added, 0);
  TRules& rules = rulesManager_.Items(0);
  rules.SetFileTypes("*.*");
  if (!rules.Edit()) {
    rulesManager_.Delete(0);
    return;
  }
  rulesManager_.SaveToFile();
  bool wide = false;
  // A failing match test is treated as not matching, so the tip is simply not shown.
  try {
    wide = rules.MatchesFileName("*.*");
  } catch (...) {
  }
  if (wide) ShowRulesTip();
  if (!CanCloseComparison()) return;
  OpenEntries(Side(1).Entry, Side(2).Entry, false, &rulesManager_.Items(0));
}

// SessionTips()[kRulesTip] lets the tip show at most once per session. It is cleared on the first
// call, and later calls return at once.
void TFileViewerForm::ShowRulesTip() {
  bool& shown = SessionTips()[kRulesTip];
  if (!shown) return;
  shown = false;
  // The tip window is built once and kept in rulesTip_; later showings reuse it.
  if (!rulesTip_) {
    auto* tip = new QDialog(this, Qt::Tool | Qt::WindowStaysOnTopHint);
    tip->setWindowTitle("Tip");
    tip->setObjectName("RulesTip");
    auto* layout = new QVBoxLayout(tip);
    auto* title = new QLabel("Associating rules with *.*", tip);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    for (const char* text : {"Since your new rules definition is associated with *.*, and is at the top of the list "
                             "of rules, it will effectively block all other rules definitions.",
                             "If you don't want every file loaded to use these rules by default, select Tools -> "
                             "Options -> Rules, and either edit the rule's file association, or change the order of "
                             "rules."}) {
      auto* label = new QLabel(text, tip);
      label->setWordWrap(true);
      layout->addWidget(label);
    }
    auto* box = new QCheckBox("Don't show this tip again", tip);
    box->setObjectName("DontShowAgain");
    layout->addWidget(box);
    auto* ok = new QPushButton("OK", tip);
    layout->addWidget(ok, 0, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, tip, &QDialog::accept);
    // On close, the checkbox's choice is written to the saved settings only when it differs from
    // them. A failing save is reported instead of propagating out of the slot.
    connect(tip, &QDialog::finished, tip, [box] {
      std::array<bool, 4>& tips = Preferences().Settings.Tips;
      const bool keepShowing = !box->isChecked();
      if (tips[kRulesTip] != keepShowing) {
        tips[kRulesTip] = keepShowing;
        try {
          Preferences().SaveSettings();
        } catch (...) {
          ShowException(std::current_exception());
        }
      }
    });
    tip->resize(420, tip->sizeHint().height());
    rulesTip_ = tip;
  }
  // The checkbox is resynced from the preference each time, since the settings may have changed
  // while the window was hidden.
  if (auto* box = rulesTip_->findChild<QCheckBox*>("DontShowAgain"))
    box->setChecked(!Preferences().Settings.Tips[kRulesTip]);
  rulesTip_->show();
  rulesTip_->raise();
}

void TFileViewerForm::ShowAbout() {
  QMessageBox box(this);
  box.setWindowTitle("About Tandemry");
  box.setIconPixmap(windowIcon().pixmap(48, 48));
  box.setText("<b>XR Differ</b>");
  // The version line is HTML-escaped and its spaces made non-breaking, so the rich-text box shows
  // it as written on one line.
  box.setInformativeText(Q(VersionLine()).toHtmlEscaped().replace(' ', "&nbsp;"));
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

}  // namespace xr

namespace xr {

// webPanels_[0] is side 1 and [1] is side 2; any other side number maps to slot 0. The QPointer
// becomes null once its panel is deleted, so this returns nullptr then.
QTextBrowser* TFileViewerForm::WebView(int side) const {
  const QPointer<QWidget>& panel = webPanels_[side == 2 ? 1 : 0];
  return panel ? panel->findChild<QTextBrowser*>() : nullptr;
}

void TFileViewerForm::CloseWebView(int side) {
  QPointer<QWidget>& panel = webPanels_[side == 2 ? 1 : 0];
  TPaneWidgets& w = PaneOf(side);
  // The button is unchecked even when no panel exists, keeping its check mark in step with the
  // pane.
  if (w.WebPage != nullptr) w.WebPage->setChecked(false);
  if (!panel) return;
  // Deleting the panel also deletes its browser and buttons and nulls the QPointer. The line list
  // and the line-number column hidden by ToggleWebPage come back.
  delete panel.data();
  view_->List(side)->show();
  w.LineNumber->parentWidget()->show();
}

void TFileViewerForm::ToggleWebPage(int side) {
  if (WebView(side) != nullptr) {
    CloseWebView(side);
    return;
  }
  const TSideState& s = Side(side);
  // Without an entry there is no file to show, so the button's own toggle is undone.
  if (!s.Entry) {
    PaneOf(side).WebPage->setChecked(false);
    return;
  }
  TPaneWidgets& w = PaneOf(side);
  w.WebPage->setChecked(true);
  view_->List(side)->hide();
  w.LineNumber->parentWidget()->hide();

  auto* panel = new QWidget(w.Pane);
  panel->setObjectName(side == 1 ? "LeftWebPanel" : "RightWebPanel");
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* bar = new QHBoxLayout;
  auto* back = new QToolButton(panel);
  back->setText("Go Back");
  auto* forward = new QToolButton(panel);
  forward->setText("Go Forward");
  auto* refresh = new QToolButton(panel);
  refresh->setText("Refresh");
  auto* status = new QLabel(panel);
  status->setObjectName("LinkStatus");
  bar->addWidget(back);
  bar->addWidget(forward);
  bar->addWidget(refresh);
  bar->addWidget(status, 1);
  layout->addLayout(bar);
  auto* browser = new QTextBrowser(panel);
  browser->setOpenExternalLinks(true);
  layout->addWidget(browser, 1);
  back->setEnabled(false);
  forward->setEnabled(false);
  connect(back, &QToolButton::clicked, browser, &QTextBrowser::backward);
  connect(forward, &QToolButton::clicked, browser, &QTextBrowser::forward);
  connect(refresh, &QToolButton::clicked, browser, &QTextBrowser::reload);
  // Back and Forward follow the browser's history, and the label shows the link under the mouse.
  connect(browser, &QTextBrowser::backwardAvailable, back, &QToolButton::setEnabled);
  connect(browser, &QTextBrowser::forwardAvailable, forward, &QToolButton::setEnabled);
  connect(browser, qOverload<const QUrl&>(&QTextBrowser::highlighted), status,
          [status](const QUrl& link) { status->setText(link.toDisplayString()); });
  // Giving the browser focus makes its side the active one, so side-based commands act on it. The
  // connection's context is the browser, so it ends when the panel is deleted.
  connect(qApp, &QApplication::focusChanged, browser, [this, browser, side](QWidget*, QWidget* now) {
    if (now == browser) view_->SetActiveSide(side);
  });
  // The panel takes index 2 of the pane's vertical layout with stretch 1, filling the room the
  // hidden list left. A pane without a QVBoxLayout keeps the panel unplaced.
  if (auto* paneLayout = qobject_cast<QVBoxLayout*>(w.Pane->layout())) paneLayout->insertWidget(2, panel, 1);
  webPanels_[side == 2 ? 1 : 0] = panel;
  browser->setSource(QUrl::fromLocalFile(Q(s.Entry->GetFullName())));
}

}  // namespace xr

namespace xr {

// Runs after a source-control command succeeds. Each side's container is refreshed, with failures
// ignored. A file counts as gone only when the existence check ran without error and found
// nothing.
void TFileViewerForm::AfterSccAction(int side) {
  TSideState& s = Side(side);
  bool gone[2] = {false, false};
  for (int k : {1, 2}) {
    TSideState& t = Side(k);
    if (!t.Entry) continue;
    if (TContainer* container = t.Entry->Container()) {
      try {
        container->Refresh(*t.Entry);
      } catch (...) {
      }
    }
    std::error_code error;
    gone[k - 1] = !std::filesystem::exists(t.Entry->GetFullName(), error) && !error;
  }
  // The acted-on side records the file's new time and size as now seen.
  if (s.Entry) {
    s.FileTime = s.Entry->GetModifiedTime();
    s.FileSize = s.Entry->GetSize();
  }
  RefreshSourceControlState();
  UpdateCommands();
  if (gone[0] || gone[1]) {
    // The provider took the file away (a check-in that does not keep a
    // working copy): what is left is compared again.
    TEntryRef entries[2] = {gone[0] ? TEntryRef() : Side(1).Entry, gone[1] ? TEntryRef() : Side(2).Entry};
    OpenEntries(entries[0], entries[1], false, rulesCopy_.get());
  }
}

void TFileViewerForm::SccCheckOut() {
  const int side = view_->ActiveSide();
  // A failed check-out leaves every state as it was.
  if (!SccProxy().CheckOut(Side(side).DisplayPath)) return;
  AfterSccAction(side);
}

void TFileViewerForm::SccCheckIn() {
  const int side = view_->ActiveSide();
  TCheckInAnswer answer;
  // A CheckInPrompt function, when set, replaces the built-in comment dialog.
  if (CheckInPrompt) {
    answer = CheckInPrompt();
  } else {
    QDialog dialog(this);
    dialog.setWindowTitle("Check-In Comment");
    auto* layout = new QVBoxLayout(&dialog);
    auto* comment = new QPlainTextEdit(&dialog);
    comment->setObjectName("Comment");
    auto* label = new QLabel("&Comment:", &dialog);
    label->setBuddy(comment);
    layout->addWidget(label);
    layout->addWidget(comment, 1);
    auto* keep = new QCheckBox("&Keep files checked-out", &dialog);
    layout->addWidget(keep);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(box);
    dialog.resize(420, 220);
    answer.Ok = dialog.exec() == QDialog::Accepted;
    answer.Comment = comment->toPlainText().toStdString();
    answer.KeepCheckedOut = keep->isChecked();
  }
  if (!answer.Ok) return;
  // Only edits on the side being checked in matter. Buttons[2] is clicked to save them. If they
  // are still unsaved afterwards, because of a refused or failed save or a missing or disabled
  // button, the check-in does not happen.
  if (model_->IsModified(MaskOf(ModelSide(side)))) {
    // The edits go in with the check-in: saved first, and a save that did
    // not happen stops it.
    TPaneWidgets& w = PaneOf(side);
    if (w.Buttons.size() >= 3 && w.Buttons[2]->isEnabled()) w.Buttons[2]->click();
    if (model_->IsModified(MaskOf(ModelSide(side)))) return;
  }
  if (!SccProxy().CheckIn(Side(side).DisplayPath, answer.Comment, answer.KeepCheckedOut)) return;
  AfterSccAction(side);
}

void TFileViewerForm::SccUndoCheckOut() {
  const int side = view_->ActiveSide();
  TSideState& s = Side(side);
  const std::string question = s.DisplayPath +
                               "\rAre you sure you want to restore this file to its previous state?\rAll edits made "
                               "since check-out wil be lost.";
  if (Ui().MessageDlg(question, mtConfirmation, mbYes | mbNo, std::string(), 0) != mrYes) return;
  // DiscardOnSave tells the close step to drop this side's edits. TClear's destructor resets the
  // flag on every return path, including an early one.
  s.DiscardOnSave = true;
  struct TClear {
    TFileViewerForm& Form;
    int Side;
    ~TClear() { Form.Side(Side).DiscardOnSave = false; }
  } clear{*this, side};
  // The other side's edits are offered for saving; this side's are dropped.
  if (!CanCloseComparison()) return;
  if (!SccProxy().UndoCheckOut(s.DisplayPath)) return;
  AfterSccAction(side);
  // The comparison is reopened only if this side has an entry and no comparison is running.
  if (s.Entry && !Running()) OpenEntries(Side(1).Entry, Side(2).Entry, false, rulesCopy_.get());
}

// Shares the menu bar's own actions, so enabled states and handlers are the same. Commands hidden
// for a NoEdit or restricted viewer are left out because only visible ones are added.
void TFileViewerForm::ShowListContextMenu(int side, QPoint globalPos) {
  QMenu menu(this);
  menu.setObjectName("ListContextMenu");
  const auto add = [&](TViewerCommand id) {
    QAction* action = Command(id);
    if (action->isVisible()) menu.addAction(action);
  };
  for (TViewerCommand id : {TViewerCommand::AlignManually, TViewerCommand::Isolate, TViewerCommand::CopyToOtherSide,
                            TViewerCommand::EditLine, TViewerCommand::InsertBlankLines, TViewerCommand::IncreaseIndent,
                            TViewerCommand::DecreaseIndent, TViewerCommand::Revert, TViewerCommand::CompareToClipboard})
    add(id);
  menu.addSeparator();
  for (TViewerCommand id : {TViewerCommand::Cut, TViewerCommand::Copy, TViewerCommand::Paste, TViewerCommand::Delete})
    add(id);
  QAction* openWith = Command(TViewerCommand::OpenWith);
  if (openWith->isVisible()) {
    menu.addSeparator();
    menu.addAction(openWith);
  }
  // The source-control group appears only when the clicked side is under source control.
  if (Side(side).UnderSourceControl) {
    menu.addSeparator();
    for (TViewerCommand id : {TViewerCommand::CheckOut, TViewerCommand::CheckIn, TViewerCommand::UndoCheckOut}) add(id);
  }
  menu.exec(globalPos);
}

}  // namespace xr
