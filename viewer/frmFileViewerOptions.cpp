// The viewer window's commands of the options dialog and Open With.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <filesystem>

#include "compare/textFileComp.h"
#include "entries/entFactory.h"
#include "entries/entOpenWith.h"
#include "platform/xrProcess.h"
#include "platform/xrShell.h"
#include "platform/xrUi.h"
#include "settings/xrPreferences.h"
#include "viewer/dlgOptions.h"
#include "viewer/frmFileViewer.h"
#include "viewer/uiCompareView.h"
#include "viewer/uiShortcuts.h"

namespace xr {
namespace {

// Data value that tags the last fixed item of an Open With menu; BuildOpenWithMenu keeps
// everything up to the item carrying it and rebuilds everything after it.
constexpr int kDynamicMark = 9999;

// Compares without regard to case after converting the std::string with QString::fromStdString,
// which reads it as UTF-8.
bool SameTextNoCase(const std::string& a, const char* b) {
  return QString::fromStdString(a).compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// The busy cursor and a disabled window while an entry runs.
class TBusyWindow {
 public:
  // Sets the wait cursor and disables the window until the object goes out of scope, so every
  // return and exception path in RunOpenWith enables the window again. Copying is deleted so that
  // each override cursor is restored exactly once.
  explicit TBusyWindow(QWidget& window) : window_(window) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    window_.setEnabled(false);
  }
  ~TBusyWindow() {
    window_.setEnabled(true);
    QApplication::restoreOverrideCursor();
  }
  TBusyWindow(const TBusyWindow&) = delete;
  TBusyWindow& operator=(const TBusyWindow&) = delete;

 private:
  QWidget& window_;
};

}  // namespace

// The Open With action has no handler of its own and only carries the submenu. The submenu is
// rebuilt for the active side each time it is about to show. It is also built once here for side
// 1, so the items' shortcuts are on the window before the menu is ever opened.
void TFileViewerForm::BuildOptionsCommands() {
  Wire(TViewerCommand::Options, [this] { OpenOptions(); });

  QAction* openWith = Wire(TViewerCommand::OpenWith, [] {});
  openWithMenu_ = new QMenu(this);
  openWith->setMenu(openWithMenu_);
  connect(openWithMenu_, &QMenu::aboutToShow, this,
          [this] { BuildOpenWithMenu(*openWithMenu_, view_->ActiveSide(), true); });
  BuildOpenWithMenu(*openWithMenu_, 1, true);

  LoadShortcutCustomisation();
}

void TFileViewerForm::UpdateOptionsCommands() {}

// Default and Current both start as the command's standard shortcut, parsed from its portable
// text. LoadMenuShortcuts may replace Current from the settings, and only the entries that then
// differ are applied. This relies on commands_ having the same order as ViewerCommands().
void TFileViewerForm::LoadShortcutCustomisation() {
  std::vector<TMenuShortcut> shortcuts;
  for (const TViewerCommandInfo& info : ViewerCommands()) {
    const std::uint16_t standard =
        KeySequenceToShortcut(QKeySequence(QString::fromLatin1(info.Shortcut), QKeySequence::PortableText));
    shortcuts.push_back({info.Name, standard, standard});
  }
  LoadMenuShortcuts(shortcuts, SettingsStore());
  for (std::size_t i = 0; i < shortcuts.size(); ++i) {
    if (shortcuts[i].Current != shortcuts[i].Default)
      commands_[i]->setShortcut(ShortcutToKeySequence(shortcuts[i].Current));
  }
}

// Default is again the standard shortcut and Current is whatever the action has now, so the store
// can tell which shortcuts were customised.
void TFileViewerForm::SaveShortcutCustomisation() {
  std::vector<TMenuShortcut> shortcuts;
  for (const TViewerCommandInfo& info : ViewerCommands()) {
    const std::uint16_t standard =
        KeySequenceToShortcut(QKeySequence(QString::fromLatin1(info.Shortcut), QKeySequence::PortableText));
    shortcuts.push_back({info.Name, standard, KeySequenceToShortcut(Command(info.Id)->shortcut())});
  }
  SaveMenuShortcuts(shortcuts, SettingsStore());
}

// font and contextLines are captured by reference and updated at the end of each call to the hook.
// Each Apply is therefore compared with the previous one, not with the state before the dialog
// opened. After the dialog closes the Open With menu is rebuilt, because its list may have
// changed.
void TFileViewerForm::OpenOptions() {
  TOptionsDlg dialog(rulesManager_, this);
  dialog.SetMenuBar(menuBar());
  dialog.SetPageCaption(TOptionsDlg::pgKeyboard, QStringLiteral("Keyboard|File Viewer Keyboard Shortcuts"));
  std::string font = FontToText(Preferences().FileViewer.Font);
  int contextLines = Preferences().FileViewer.ContextLines;
  dialog.ApplyHook = [this, &font, &contextLines](TOptionsDlg&) {
    SaveShortcutCustomisation();
    // The lists take the new colours, font and row height; their rows are
    // made again when the font changed or the context shown did.
    const TXRFileViewerSection& prefs = Preferences().FileViewer;
    view_->ApplyPreferences();
    // For example, changing context lines from 3 to 5 rebuilds the lists only when the filter
    // shows context. A font change always rebuilds them.
    if (FontToText(prefs.Font) != font || (prefs.ContextLines != contextLines && view_->Filter().WithContext))
      view_->RebuildLists();
    font = FontToText(prefs.Font);
    contextLines = prefs.ContextLines;
  };
  dialog.exec();
  BuildOpenWithMenu(*openWithMenu_, view_->ActiveSide(), true);
  UpdateCommands();
}

// The marker is the last action whose data equals kDynamicMark. In the main menu it is a hidden
// separator after Associated Application; in other menus it is that item itself. The side is kept
// as a menu property, so each trigger reads the side set by the latest rebuild.
void TFileViewerForm::BuildOpenWithMenu(QMenu& menu, int side, bool mainMenu) {
  // Everything after the mark is rebuilt; without the mark the menu is new.
  QList<QAction*> actions = menu.actions();
  int mark = -1;
  for (int i = 0; i < actions.size(); ++i)
    if (actions[i]->data().toInt() == kDynamicMark) mark = i;
  if (mark < 0) {
    menu.clear();
    QAction* associated = menu.addAction(QStringLiteral("Associated Application"));
    connect(associated, &QAction::triggered, this, [this, &menu] { OpenAssociated(menu.property("xrSide").toInt()); });
    if (mainMenu) {
      QAction* separator = menu.addSeparator();
      separator->setVisible(false);
      separator->setData(kDynamicMark);
    } else {
      associated->setData(kDynamicMark);
    }
  } else {
    // Old items are also removed from the window, which received the ones that had shortcuts. They
    // are deleted later because one of them may be the action whose trigger is still being
    // handled.
    for (int i = static_cast<int>(actions.size()) - 1; i > mark; --i) {
      menu.removeAction(actions[i]);
      removeAction(actions[i]);
      actions[i]->deleteLater();
    }
  }
  menu.setProperty("xrSide", side);
  const TOpenWithList& list = Preferences().OpenWith;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const TOpenWithRec& rec = *list[i];
    // Only records whose Accepts value is 1 or 3 are listed, but each item's data and handler use
    // the record's index in the whole list.
    if (rec.Accepts != 1 && rec.Accepts != 3) continue;
    QString caption = QString::fromStdString(rec.Description);
    // Each '&' is doubled so that it shows as itself instead of marking a mnemonic.
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QAction* item = menu.addAction(caption);
    item->setData(static_cast<int>(i));
    connect(item, &QAction::triggered, this,
            [this, &menu, i] { RunOpenWith(static_cast<int>(i), menu.property("xrSide").toInt()); });
    // Shortcuts are set only in the main menu and are added to the window with WindowShortcut, so
    // they work while the menu is closed.
    if (mainMenu && rec.ShortCut != 0) {
      item->setShortcut(ShortcutToKeySequence(rec.ShortCut));
      item->setShortcutContext(Qt::WindowShortcut);
      addAction(item);
    }
  }
}

void TFileViewerForm::OpenAssociated(int side) {
  TEntry* entry = Entry(side);
  TContainer* container = entry != nullptr ? entry->Container() : nullptr;
  // Beeps, without opening anything, when there is no entry or its container lacks ccLocalDisk.
  if (container == nullptr || (container->GetCapabilities() & ccLocalDisk) == 0) {
    Ui().Beep(0);
    return;
  }
  const int error = Shell().OpenWithDefaultApp(entry->GetFullName());
  if (error != 0) Ui().Beep(0);
}

void TFileViewerForm::RunOpenWith(int index, int side) {
  const TOpenWithList& list = Preferences().OpenWith;
  if (index < 0 || index >= static_cast<int>(list.size())) return;
  const TOpenWithRec rec = *list[static_cast<std::size_t>(index)];
  TBusyWindow busy(*this);

  // Both files are passed when the program cannot run as several instances or its command line
  // refers to both files. If the given side has no entry, collect makes the other side's entry
  // first, with no second. For example, with side 1 empty, first is side 2's entry and firstSide
  // is 2.
  const bool bothSides = !rec.MultipleInstances || RefersToBothFiles(rec.CommandLine);
  const int other = side == 1 ? 2 : 1;
  TEntryRef first, second;
  int firstSide = side;
  const auto collect = [&] {
    first = Side(side).Entry;
    second = bothSides ? Side(other).Entry : TEntryRef();
    firstSide = side;
    if (!first) {
      first = std::move(second);
      second = TEntryRef();
      firstSide = other;
    }
  };
  collect();
  if (!first) return;

  // The program reads the files from disk: edits are offered for saving
  // first, and the comparison is made again from what was saved.
  const TSideMask sides = bothSides ? TSideMask::Both : side == 2 ? TSideMask::Right : TSideMask::Left;
  // Saving is offered only when the sides being passed are modified. After saving, the references
  // are dropped, the comparison is reopened from the saved files, and the entries are collected
  // again.
  if (model_->IsModified(sides) &&
      Ui().MessageDlg("Save files before sending to " + rec.Description + "?", mtConfirmation, mbYes | mbNo) == mrYes &&
      CanCloseComparison()) {
    first = TEntryRef();
    second = TEntryRef();
    view_->SavePosition();
    OpenEntries(Side(1).Entry, Side(2).Entry, false, rulesCopy_.get());
    collect();
    if (!first) return;
  }

  // The working folder and the folder %F and %P are relative to.
  std::string folder;
  TEntryRef base;
  // A working folder of "<parent folder>" or "<base folder>" means the first file's container. Any
  // other non-empty value is looked up as an entry. When the value is empty, only a command line
  // with relative paths uses the process's current directory; if that fails, the error is ignored
  // and the folder stays empty.
  if (SameTextNoCase(rec.WorkingDir, "<parent folder>") || SameTextNoCase(rec.WorkingDir, "<base folder>")) {
    if (TContainer* parent = first->Container()) {
      base = TEntryRef(parent);
      folder = parent->GetDisplayName();
    }
  } else if (!rec.WorkingDir.empty()) {
    base = EntryFactory().FindEntry(rec.WorkingDir);
    if (base) folder = base->GetDisplayName();
  } else if (UsesRelativePaths(rec.CommandLine)) {
    std::error_code ignored;
    folder = std::filesystem::current_path(ignored).string();
    base = EntryFactory().FindEntry(folder);
  }

  // The line on each file's side at the active list's current row.
  const auto lineOf = [this](int onSide) {
    const int listRow = view_->CurrentRow();
    if (listRow < 0) return 1;
    int row = view_->ModelRow(listRow);
    const TSide s = onSide == 2 ? TSide::Right : TSide::Left;
    while (row > 0 && model_->IsMissing(row, s)) --row;
    const int line = row >= 0 ? model_->LineNumber(row, s) : 0;
    return line == 0 ? 1 : line;
  };
  TOpenWithFiles files;
  files.First = first.get();
  files.Second = second.get();
  files.Base = base.get();
  files.FirstLine = lineOf(firstSide);
  files.SecondLine = lineOf(firstSide == 1 ? 2 : 1);

  try {
    // The arguments are built while the entry references are still alive; the references are then
    // released before the program starts. With WaitForPrevious the call waits for the program
    // while the window stays disabled. An EXRException from expanding or starting is shown as an
    // error message.
    const std::vector<std::string> arguments = ExpandOpenWith(rec, files);
    first = TEntryRef();
    second = TEntryRef();
    base = TEntryRef();
    const TStartedProgram started = StartProgram(arguments, folder);
    if (rec.WaitForPrevious) started.Wait();
  } catch (const EXRException& error) {
    Ui().MessageDlg(error.what(), mtError, mbOK);
  }
}

}  // namespace xr
