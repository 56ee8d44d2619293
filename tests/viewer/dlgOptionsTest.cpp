// The options dialog, the "Open With" dialog and menu, and the stored
// shortcuts, on Qt's offscreen platform.
#include <stdlib.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "entries/entFactory.h"
#include "platform/xrUi.h"
#include "rules/ruleBase.h"
#include "rules/ruleManager.h"
#include "settings/xrPreferences.h"
#include "settings/xrSettings.h"
#include "uiScriptedUi.h"
#include "viewer/dlgOpenWith.h"
#include "viewer/dlgOptions.h"
#include "viewer/frmFileViewer.h"
#include "viewer/uiListTable.h"
#include "viewer/uiShortcuts.h"
#include "xrQtTestRunner.h"

namespace xr::test {
namespace {

namespace fs = std::filesystem;

// Scans the rows in order and returns the index of the first row whose first cell equals name, or
// -1 when no row has it; callers pass the result straight to SetItemIndex, so a misspelt command
// name selects no row.
int RowNamed(const TListTable& list, const QString& name) {
  for (int i = 0; i < list.Count(); ++i)
    if (list.Cells(i).value(0) == name) return i;
  return -1;
}

// Runs fn on the next modal dialog that shows up.
template <class TDialog, class TFn>
void OnNextDialog(TFn fn) {
  // The zero-delay timer fires only once the event loop runs, which happens inside the modal
  // dialog's own loop started by the caller's next step, so this must be called before the action
  // that opens the dialog; fn is copied into the lambda.
  QTimer::singleShot(0, [fn] {
    // Polls while events are processed until the active modal widget is a TDialog, since the
    // dialog may still be starting its loop when the timer fires.
    QTRY_VERIFY(qobject_cast<TDialog*>(QApplication::activeModalWidget()) != nullptr);
    // The macro keeps no value, so the widget is looked up again once it is known to be there.
    auto* dialog = qobject_cast<TDialog*>(QApplication::activeModalWidget());
    fn(*dialog);
    // A check that failed inside fn leaves the dialog open: close it, so
    // the test ends instead of waiting forever.
    if (QApplication::activeModalWidget() == dialog) dialog->reject();
  });
}

}  // namespace

// Each slot runs between init and cleanup, so every test gets an empty temporary folder, default
// preferences, cleared settings keys and a rules manager of its own.
class OptionsDialogTest : public QObject {
  Q_OBJECT

 private:
  // Temporary folder made by init with mkdtemp; it holds the rules file and every file a test
  // writes, and cleanup removes it whole.
  std::string folder_;
  // Windows and dialogs are built on a reference to this manager, so it has to outlive them;
  // cleanup resets it only after a test's own locals are gone.
  std::unique_ptr<TRulesManager> rules_;

  std::unique_ptr<TFileViewerForm> MakeWindow() { return std::make_unique<TFileViewerForm>(*rules_); }

  // The dialog as the window opens it, shown and active.
  std::unique_ptr<TOptionsDlg> MakeDialog(TFileViewerForm& window) {
    // Built as a child of the window, with the window's shared rules manager, as the window's
    // Options command opens it.
    auto dialog = std::make_unique<TOptionsDlg>(*rules_, &window);
    // The keyboard page lists the menu bar's commands and their access keys; a dialog without a
    // menu bar has six pages instead of seven.
    dialog->SetMenuBar(window.menuBar());
    // The text before the bar becomes the tree item's caption and the text after it the page
    // heading: "Keyboard" and "File Viewer Keyboard Shortcuts", as opensOnFileViewerPage reads
    // back.
    dialog->SetPageCaption(TOptionsDlg::pgKeyboard, "Keyboard|File Viewer Keyboard Shortcuts");
    dialog->show();
    dialog->activateWindow();
    // QVERIFY returns from the function it is in, which cannot compile in a function returning a
    // pointer, so it sits in a lambda; a failure is still recorded and the dialog is returned
    // regardless.
    [&] { QVERIFY(QTest::qWaitForWindowActive(dialog.get())); }();
    return dialog;
  }

  // Makes current the top-level tree item whose user data equals the page number, which switches
  // the stacked page and the heading; with no such item, as for the keyboard page of a dialog
  // without a menu bar, nothing changes.
  void ShowPage(TOptionsDlg& dialog, TOptionsDlg::TPage page) {
    QTreeWidget* tree = dialog.Tree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      if (tree->topLevelItem(i)->data(0, Qt::UserRole).toInt() == page) tree->setCurrentItem(tree->topLevelItem(i));
  }

  // Selects the command's row on the keyboard page and gives the list focus, so key events sent to
  // the returned list are taken as a new shortcut for that command.
  QListView* KeyboardOn(TOptionsDlg& dialog, const QString& command) {
    ShowPage(dialog, TOptionsDlg::pgKeyboard);
    const int row = RowNamed(*dialog.Keyboard(), command);
    dialog.Keyboard()->SetItemIndex(row);
    QListView* list = dialog.Keyboard()->ListBox();
    list->setFocus();
    return list;
  }

 private slots:
  void init() {
    // mkdtemp replaces the trailing XXXXXX in place, which is why it gets the string's writable
    // buffer and the folder name is read back from pattern.
    std::string pattern = (fs::temp_directory_path() / "xr-options-XXXXXX").string();
    QVERIFY(mkdtemp(pattern.data()) != nullptr);
    folder_ = pattern;
    // Preferences and the three settings keys are reset so values stored by an earlier test, such
    // as menu shortcuts or Open With entries, do not leak into this one.
    Preferences().SetDefaults();
    SettingsStore().DeleteKey("\\FileViewer");
    SettingsStore().DeleteKey("\\Settings");
    SettingsStore().DeleteKey("\\OpenWith");
    rules_ = std::make_unique<TRulesManager>();
    rules_->LoadFromFile(folder_ + "/Rules.xrru");
  }
  void cleanup() {
    // The manager goes first, then the entry factory's roots and the factory itself; the folder is
    // removed with an error code so a file that cannot be deleted does not throw out of cleanup.
    rules_.reset();
    EntryFactory().ClearRoots();
    SetEntryFactory(nullptr);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Each row is checked four ways: stored code to key sequence and back, and stored code to
  // display text and back. The text column is the dialog's own wording, unlike Qt's portable text:
  // Alt before Ctrl, BkSp for Backspace and Enter for Return. Across the rows the key sits in the
  // low byte and 0x2000, 0x4000 and 0x8000 go with Shift, Ctrl and Alt, so 0xE070 carries all
  // three.
  void shortcutsConvertBothWays() {
    const struct {
      std::uint16_t stored;
      const char* sequence;
      const char* text;
    } rows[] = {
        {0x4053, "Ctrl+S", "Ctrl+S"},
        {0x6000 | 0x4E, "Ctrl+Shift+N", "Ctrl+Shift+N"},
        {0xE070, "Ctrl+Alt+Shift+F1", "Alt+Ctrl+Shift+F1"},
        {0x2E, "Del", "Del"},
        {0xA008, "Alt+Shift+Backspace", "Alt+Shift+BkSp"},
        {0x4031, "Ctrl+1", "Ctrl+1"},
        {0x2025, "Shift+Left", "Shift+Left"},
        {0x400D, "Ctrl+Return", "Ctrl+Enter"},
        {0x7B, "F12", "F12"},
        {0x4020, "Ctrl+Space", "Ctrl+Space"},
    };
    for (const auto& row : rows) {
      const QKeySequence sequence(QString::fromLatin1(row.sequence), QKeySequence::PortableText);
      QCOMPARE(ShortcutToKeySequence(row.stored), sequence);
      QCOMPARE(KeySequenceToShortcut(sequence), row.stored);
      QCOMPARE(ShortcutText(row.stored), QString::fromLatin1(row.text));
      QCOMPARE(TextToShortcut(QString::fromLatin1(row.text)), row.stored);
    }
    // Every shortcut the Open With list offers must survive both round trips, not only the sample
    // rows.
    for (std::uint16_t s : OpenWithShortcuts()) {
      QCOMPARE(KeySequenceToShortcut(ShortcutToKeySequence(s)), s);
      QCOMPARE(TextToShortcut(ShortcutText(s)), s);
    }
    QCOMPARE(OpenWithShortcuts().size(), std::size_t{108});
    // Zero means no shortcut and gives an empty sequence; a Ctrl code whose key is unknown gives
    // an empty one too, not a bare Ctrl.
    QVERIFY(ShortcutToKeySequence(0).isEmpty());
    QVERIFY(ShortcutToKeySequence(0x4000 | 0xE5).isEmpty());  // a key code of no known key
    // A key with no stored code converts to zero, as do the text "(None)" and a modifier with
    // nothing after it.
    QCOMPARE(KeySequenceToShortcut(QKeySequence(Qt::CTRL | Qt::Key_Launch0)), std::uint16_t{0});
    QCOMPARE(TextToShortcut("(None)"), std::uint16_t{0});
    QCOMPARE(TextToShortcut("Ctrl+"), std::uint16_t{0});
  }

  // Each row is a key press on the keyboard page and what the row would then show: an empty text
  // means the press is ignored, "(None)" means the shortcut is removed. Delete alone clears; plain
  // and Shift letters are refused; Alt+F4 and Ctrl+Home are refused while Alt+Ctrl+F4 is taken;
  // plain Left and Space are refused while F5 and Shift+Up are taken.
  void capturedKeysFollowTheRules() {
    using M = Qt::KeyboardModifier;
    const struct {
      int key;
      Qt::KeyboardModifiers modifiers;
      const char* text;
    } rows[] = {
        {Qt::Key_Delete, {}, "(None)"},
        {Qt::Key_Delete, M::ShiftModifier, ""},
        {Qt::Key_S, M::ControlModifier, "Ctrl+S"},
        {Qt::Key_S, {}, ""},
        {Qt::Key_S, M::ShiftModifier, ""},
        {Qt::Key_A, M::AltModifier, "Alt+A"},
        {Qt::Key_7, M::ControlModifier | M::ShiftModifier, "Ctrl+Shift+7"},
        {Qt::Key_F5, {}, "F5"},
        {Qt::Key_F4, M::AltModifier, ""},
        {Qt::Key_F4, M::AltModifier | M::ControlModifier, "Alt+Ctrl+F4"},
        {Qt::Key_Space, {}, ""},
        {Qt::Key_Space, M::ControlModifier, "Ctrl+Space"},
        {Qt::Key_Escape, M::ControlModifier, "Ctrl+Esc"},
        {Qt::Key_Return, M::ControlModifier, "Ctrl+Enter"},
        {Qt::Key_Left, {}, ""},
        {Qt::Key_Up, M::ShiftModifier, "Shift+Up"},
        {Qt::Key_Home, M::ControlModifier, ""},
    };
    for (const auto& row : rows) QCOMPARE(CapturedShortcutText(row.key, row.modifiers), QString::fromLatin1(row.text));
  }

  void menuShortcutsStoredOnlyWhenChanged() {
    // Each entry holds a name, a default and a current shortcut: Save is unchanged, Find moved
    // from Ctrl+F to F12, and Exit gained one where it had none.
    std::array<TMenuShortcut, 3> commands{{{"Save", 0x4053, 0x4053}, {"Find", 0x4046, 0x7B}, {"Exit", 0, 0x4051}}};
    SaveMenuShortcuts(commands, SettingsStore());
    TXRSettings& store = SettingsStore();
    store.OpenKey("\\FileViewer\\Menu");
    const auto names = store.GetValueNames();
    const int find = store.ReadInteger("Find");
    const int exit = store.ReadInteger("Exit");
    store.CloseKey();
    // Only Find and Exit differ from their defaults, so only two values are written.
    QCOMPARE(names.size(), std::size_t{2});
    // The stored value is the shortcut with 0x1000000 set above it: F12 is 0x7B, so Find reads
    // 0x100007B.
    QCOMPARE(find, 0x1000000 | 0x7B);
    QCOMPARE(exit, 0x1000000 | 0x4051);

    // Every current value is spoiled first so the load has to set each one, Save included, which
    // has no stored value and so takes its default.
    for (auto& c : commands) c.Current = 0xFFFF;
    LoadMenuShortcuts(commands, store);
    QCOMPARE(commands[0].Current, std::uint16_t{0x4053});
    QCOMPARE(commands[1].Current, std::uint16_t{0x7B});
    QCOMPARE(commands[2].Current, std::uint16_t{0x4051});

    // A value that says its shortcut was not changed keeps the default.
    store.OpenKey("\\FileViewer\\Menu");
    // Same low bits as before, F12, yet the extra flag sends Find back to its default Ctrl+F.
    store.WriteInteger("Find", 0x3000000 | 0x7B);
    store.CloseKey();
    LoadMenuShortcuts(commands, store);
    QCOMPARE(commands[1].Current, std::uint16_t{0x4046});

    // Set back to their defaults, nothing is stored.
    for (auto& c : commands) c.Current = c.Default;
    // Saving with every entry at its default removes the values written earlier, leaving the key
    // empty.
    SaveMenuShortcuts(commands, store);
    store.OpenKey("\\FileViewer\\Menu");
    const auto none = store.GetValueNames();
    store.CloseKey();
    QVERIFY(none.empty());
  }

  void opensOnFileViewerPage() {
    auto window = MakeWindow();
    auto dialog = MakeDialog(*window);
    // The dialog opens on the File Viewer page with nothing to apply yet.
    QCOMPARE(dialog->windowTitle(), QString("Options"));
    QCOMPARE(dialog->Heading()->text(), QString("File Viewer Settings"));
    QCOMPARE(dialog->Pages()->currentWidget(), dialog->Page(TOptionsDlg::pgFileViewer));
    QVERIFY(!dialog->ApplyButton()->isEnabled());
    // Seven pages when the dialog has a menu bar, with Keyboard last.
    QCOMPARE(dialog->Tree()->topLevelItemCount(), 7);
    QCOMPARE(dialog->Tree()->topLevelItem(6)->text(0), QString("Keyboard"));
    ShowPage(*dialog, TOptionsDlg::pgKeyboard);
    QCOMPARE(dialog->Heading()->text(), QString("File Viewer Keyboard Shortcuts"));
    // Without a menu bar there is no Keyboard page.
    TOptionsDlg plain(*rules_, window.get());
    // Built without SetMenuBar, this dialog shows one page fewer.
    plain.show();
    QCOMPARE(plain.Tree()->topLevelItemCount(), 6);
    // The context-lines box counts as a change; the page switch does not.
    dialog->ContextLines()->setValue(9);
    QVERIFY(dialog->ApplyButton()->isEnabled());
  }

  void keyboardPageCapturesKeys() {
    // The script scope records beeps and questions instead of showing them, and feeds the answers
    // queued on it.
    TScriptScope ui;
    auto window = MakeWindow();
    auto dialog = MakeDialog(*window);
    // Counts Applied signals, to tell a real Apply from a key press that only set a shortcut.
    QSignalSpy applied(dialog.get(), &TOptionsDlg::Applied);

    // Delete removes the shortcut; Shift+Delete does nothing.
    QListView* list = KeyboardOn(*dialog, "Find");
    // Shift+Delete is not a capture key, so Find keeps Ctrl+F.
    QTest::keyClick(list, Qt::Key_Delete, Qt::ShiftModifier);
    QCOMPARE(dialog->Keyboard()->Cells(dialog->Keyboard()->ItemIndex()).value(1), QString("Ctrl+F"));
    // Delete alone clears the cell to an empty string and counts as a change, which enables Apply.
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(dialog->Keyboard()->Cells(dialog->Keyboard()->ItemIndex()).value(1), QString());
    QVERIFY(dialog->ApplyButton()->isEnabled());

    // Ctrl+S belongs to Save: nothing is assigned and the collision shows.
    list = KeyboardOn(*dialog, "Find");
    // The refused key leaves the row empty, shows the two collision labels naming the key and its
    // owner, and beeps once.
    QTest::keyClick(list, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(dialog->Collision(0)->isVisible());
    QCOMPARE(dialog->Collision(0)->text(), QString("Ctrl+S is currently assigned to:"));
    QCOMPARE(dialog->Collision(1)->text(), QString("Save"));
    QCOMPARE(dialog->Keyboard()->Cells(dialog->Keyboard()->ItemIndex()).value(1), QString());
    QCOMPARE(ui->Beeps, 1);
    // Alt+F is the File menu's access key.
    QTest::keyClick(list, Qt::Key_F, Qt::AltModifier);
    // Menu access keys count as taken: the owner shown is the File menu's caption, ampersand
    // included.
    QCOMPARE(dialog->Collision(0)->text(), QString("Alt+F is currently assigned to:"));
    QCOMPARE(dialog->Collision(1)->text(), QString("&File"));
    // A click in the list hides the labels.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    // A click on the first row's centre is enough to hide the collision labels again.
    QVERIFY(!dialog->Collision(0)->isVisible());

    // Alt+A is taken by the row, not by "&Apply"; until the key is up,
    // "&Apply" does nothing.
    list = KeyboardOn(*dialog, "Find");
    // Only a press, no release, so the key is still held while the checks below run.
    QTest::keyPress(list, Qt::Key_A, Qt::AltModifier);
    QVERIFY(dialog->KeyCaptured());
    QTest::qWait(300);  // a button's access key clicks it after a short animation
    QCOMPARE(applied.count(), 0);
    QCOMPARE(dialog->Keyboard()->Cells(dialog->Keyboard()->ItemIndex()).value(1), QString("Alt+A"));
    // Even a direct click on Apply is ignored while a key is held in the list.
    dialog->ApplyButton()->click();
    QCOMPARE(applied.count(), 0);
    // The release ends the capture; from then on Alt+A reaches the dialog's buttons.
    QTest::keyRelease(list, Qt::Key_A, Qt::AltModifier);
    QVERIFY(!dialog->KeyCaptured());
    // Elsewhere in the dialog Alt+A is "&Apply" as ever.
    dialog->OkButton()->setFocus();
    QTest::keyClick(dialog->OkButton(), Qt::Key_A, Qt::AltModifier);
    // QTRY, because the access key clicks the button only after its animation.
    QTRY_COMPARE(applied.count(), 1);
    // Apply pushes the new shortcut to the window's Find action at once.
    QCOMPARE(window->Command(TViewerCommand::Find)->shortcut(), QKeySequence("Alt+A"));
  }

  // Every page changed, OK, then the stored preferences read back into a new
  // window and dialog ("restart") show the same.
  void everyPageRoundTripsThroughTheStore() {
    TScriptScope ui;
    {
      // Opened by the window's command, as the user does.
      auto window = MakeWindow();
      // The window is shown so its Options command opens the dialog modally over it.
      window->show();
      bool done = false;
      // Registered before the command that opens the dialog; done is set only if every step here
      // ran, so a check that failed part way shows after trigger returns.
      OnNextDialog<TOptionsDlg>([this, &done](TOptionsDlg& dialogRef) {
        TOptionsDlg* dialog = &dialogRef;
        dialog->ContextLines()->setValue(17);
        dialog->SideBySide()->setChecked(true);
        dialog->OpenToFirstDiff()->setChecked(true);
        dialog->SaveState()->setChecked(false);
        dialog->IndentSpaces()->setChecked(true);
        // Combo index 3, which the stored preferences below hold as 6.
        dialog->Priority()->setCurrentIndex(3);
        dialog->WebMasks()->setText("*.htm;*.md");
        dialog->ApplyPreset(2);  // Greenbar: stripes on
        // Row 0 is picked and RowChosen emitted as a user's choice would; the colour and Bold set
        // next land in tsMatching, as the stored result shows.
        dialog->Swatch()->SetSelected(0);
        emit dialog->Swatch()->RowChosen();
        dialog->TextColor()->PickColor(0x123456);
        dialog->Bold()->setChecked(true);
        dialog->SolidColor()->setChecked(true);
        dialog->MissingColor()->PickColor(0x0A0B0C);
        dialog->SetSwatchFont({"DejaVu Sans Mono", 11});
        dialog->ByLine()->setChecked(true);
        dialog->WalkChoice(1)->setChecked(true);
        dialog->WalkBeep()->setChecked(true);
        dialog->BackupOnSave()->setChecked(true);
        dialog->BackupChoice(3)->setChecked(true);
        // The backup folder lies inside the temporary folder, so cleanup removes it.
        dialog->BackupFolder()->setText(QString::fromStdString(folder_ + "/bak"));
        QListView* list = KeyboardOn(*dialog, "Find");
        // Shift+F7 is accepted on the Find row, replacing its shortcut.
        QTest::keyClick(list, Qt::Key_F7, Qt::ShiftModifier);
        QCOMPARE(dialog->Keyboard()->Cells(dialog->Keyboard()->ItemIndex()).value(1), QString("Shift+F7"));
        // OK closes the modal dialog, so trigger returns after this lambda has finished.
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
        done = true;
      });
      window->Command(TViewerCommand::Options)->trigger();
      // A failed check inside the lambda ends it early and leaves done false, which fails here.
      QVERIFY(done);
      // OK applies the shortcut to the open window, before the window is destroyed at the end of
      // the block.
      QCOMPARE(window->Command(TViewerCommand::Find)->shortcut(), QKeySequence("Shift+F7"));
    }
    // Defaults first, then a load, so each value checked below can only have come from the
    // settings store.
    Preferences().SetDefaults();
    Preferences().Load();
    const TXRFileViewerSection& fv = Preferences().FileViewer;
    QCOMPARE(fv.ContextLines, 17);
    // Side by side is kept inverted: checking it turned CopyBothOverUnder off.
    QVERIFY(!fv.CopyBothOverUnder);
    QVERIFY(fv.OpenToFirstDiff && !fv.SaveState && fv.SpaceIndent);
    QCOMPARE(int(fv.ComparePriority), 6);
    QCOMPARE(fv.AsWebPageMasks.Text(), std::string("*.htm;*.md"));
    QVERIFY(fv.UseStripes);
    QCOMPARE(fv.StripeColor, TColor{0xDFFFE8});
    QCOMPARE(fv.TextStyles[tsMatching].Color, TColor{0x123456});
    QVERIFY(fv.TextStyles[tsMatching].Bold);
    QCOMPARE(fv.TextStyles[tsUnimportant].Background, TColor{0xFFFFFF});  // from the preset
    // The solid colour choice is stored as Crosshatch off.
    QVERIFY(!fv.Crosshatch);
    QCOMPARE(fv.MissingColor, TColor{0x0A0B0C});
    QCOMPARE(fv.Font.Name, std::string("DejaVu Sans Mono"));
    QCOMPARE(fv.Font.Size, 11);
    const TXRSettingsSection& st = Preferences().Settings;
    // Walk choice 1 is stored as WalkMode 1 with WalkSection off.
    QVERIFY(!st.WalkSection && st.WalkMode == 1 && st.WalkBeep);
    QVERIFY(st.BackupOnSave);
    // The chosen backup choice is stored as its mask string.
    QCOMPARE(st.BackupMask, std::string("*.*;$2$4.bak"));

    // A new window reads the stored menu shortcuts: Find has Shift+F7, and Save, never changed,
    // keeps Ctrl+S.
    auto window = MakeWindow();
    QCOMPARE(window->Command(TViewerCommand::Find)->shortcut(), QKeySequence("Shift+F7"));
    QCOMPARE(window->Command(TViewerCommand::Save)->shortcut(), QKeySequence("Ctrl+S"));
    auto dialog = MakeDialog(*window);
    // A new dialog reads the same values back into its controls.
    QCOMPARE(dialog->ContextLines()->value(), 17);
    QVERIFY(dialog->SideBySide()->isChecked());
    QCOMPARE(dialog->Priority()->currentIndex(), 3);
    QVERIFY(dialog->Stripes()->isChecked());
    QVERIFY(dialog->SolidColor()->isChecked());
    // The dependent controls are set on loading too: ByLine disables AutoSelect and walk choice 1
    // disables WalkConfirm.
    QVERIFY(dialog->ByLine()->isChecked() && !dialog->AutoSelect()->isEnabled());
    QVERIFY(dialog->WalkChoice(1)->isChecked() && !dialog->WalkConfirm()->isEnabled());
    QVERIFY(dialog->BackupChoice(3)->isChecked());
    // The choices are captioned with an example file name.
    QCOMPARE(dialog->BackupChoice(3)->text(), QString("abc.bak"));
    QCOMPARE(dialog->BackupChoice(0)->text(), QString("abc~.txt"));
    QCOMPARE(dialog->Keyboard()->Cells(RowNamed(*dialog->Keyboard(), "Find")).value(1), QString("Shift+F7"));
    // Loading stored values into the controls does not count as a change.
    QVERIFY(!dialog->ApplyButton()->isEnabled());
  }

  void appearanceRules() {
    auto window = MakeWindow();
    auto dialog = MakeDialog(*window);
    ShowPage(*dialog, TOptionsDlg::pgAppearance);
    dialog->Stripes()->setChecked(false);
    // With stripes off, rows 1 and 2 have an editable background and show NotDifferent.
    for (int row : {1, 2}) {
      dialog->Swatch()->SetSelected(row);
      emit dialog->Swatch()->RowChosen();
      QVERIFY(dialog->BackgroundColor()->isEnabled());
      QVERIFY(dialog->NotDifferent()->isVisible());
    }
    // With stripes on, rows 1 and 2 lose their background colour control.
    dialog->Stripes()->setChecked(true);
    for (int row : {1, 2}) {
      dialog->Swatch()->SetSelected(row);
      emit dialog->Swatch()->RowChosen();
      QVERIFY(!dialog->BackgroundColor()->isEnabled());
    }
    // Row 0 keeps its background control whatever the stripes, and hides NotDifferent.
    dialog->Swatch()->SetSelected(0);
    emit dialog->Swatch()->RowChosen();
    QVERIFY(dialog->BackgroundColor()->isEnabled());
    QVERIFY(!dialog->NotDifferent()->isVisible());
    // Row 4 has no text colour but shows the Crosshatch box.
    dialog->Swatch()->SetSelected(4);
    emit dialog->Swatch()->RowChosen();
    QVERIFY(!dialog->TextColor()->isVisible());
    QVERIFY(dialog->Crosshatch()->isVisible());

    // A colour chosen after a preset leaves the preset box empty.
    dialog->ApplyPreset(1);
    // Preset 1 is "Classic"; its styles go into the dialog's working copy, read back through
    // StyleCopy.
    QCOMPARE(dialog->Presets()->currentText(), QString("Classic"));
    QCOMPARE(dialog->StyleCopy()[tsUnimportant].Background, TColor{0xFFFFFF});
    // Row 3 is the tsEdited style, as the last check shows.
    dialog->Swatch()->SetSelected(3);
    emit dialog->Swatch()->RowChosen();
    dialog->TextColor()->PickColor(0x00FF00);
    QCOMPARE(dialog->Presets()->currentIndex(), -1);
    QCOMPARE(dialog->StyleCopy()[tsEdited].Color, TColor{0x00FF00});
  }

  void rulesListActsOnTheManagerAndIsWrittenOnCancel() {
    TScriptScope ui;
    auto window = MakeWindow();
    auto dialog = MakeDialog(*window);
    ShowPage(*dialog, TOptionsDlg::pgRules);
    TListTable& list = *dialog->RulesList();
    QCOMPARE(list.Count(), rules_->Count());
    const int count = rules_->Count();
    // The catch-all goes up one: the rule set now below it is red.
    int everything = -1;
    // Finds the last rule whose file types are "*.*"; it must not be the first, or it could not
    // move up.
    for (int i = 0; i < count; ++i)
      if (rules_->Items(i).GetFileTypes() == "*.*") everything = i;
    QVERIFY(everything > 0);
    const std::string below = rules_->Items(everything - 1).GetName();
    list.SetItemIndex(everything);
    // Button 4 moves the selected rule up one place, and the selection follows it.
    dialog->RulesButton(4)->click();
    QCOMPARE(list.ItemIndex(), everything - 1);
    // The rule now under the catch-all, the one that was above it, is coloured red; the
    // catch-all's row has no colour set.
    QCOMPARE(list.Row(everything).Color, QColor(0xFF, 0, 0));
    QCOMPARE(list.Cells(everything).value(0), QString::fromStdString(below));
    QVERIFY(!list.Row(everything - 1).Color.isValid());

    // Deleted after a question; Cancel still writes the rules file.
    const std::string first = rules_->Items(0).GetName();
    list.SetItemIndex(0);
    // Answers are taken in order: the first Delete gets No and leaves the count, the second gets
    // Yes.
    ui->Answers = {mrNo, mrYes};
    dialog->RulesButton(2)->click();
    QCOMPARE(rules_->Count(), count);
    dialog->RulesButton(2)->click();
    // The question joins its text and the rule's name with two carriage returns.
    QCOMPARE(ui->Questions.back(), "Delete rules definition?\r\r" + first);
    QCOMPARE(rules_->Count(), count - 1);
    // After the delete the first row is selected, so moving up is disabled.
    QVERIFY(!dialog->RulesButton(4)->isEnabled());  // the first row is selected
    // Cancel does not undo the delete; the rules file is written anyway.
    QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
    // Reads the file from disk, proving the delete reached it and not only the live manager.
    TRulesManager reread;
    reread.LoadFromFile(folder_ + "/Rules.xrru");
    QCOMPARE(reread.Count(), count - 1);
    QVERIFY(reread.Items(0).GetName() != first);
  }

  // A row dragged below the last row goes to the end; onto another row, to
  // that row's place.
  void rulesRowsMoveByDragging() {
    auto window = MakeWindow();
    auto dialog = MakeDialog(*window);
    ShowPage(*dialog, TOptionsDlg::pgRules);
    QListView* view = dialog->RulesList()->ListBox();
    QWidget* viewport = view->viewport();
    const int count = rules_->Count();
    const std::string first = rules_->Items(0).GetName();
    const std::string third = rules_->Items(2).GetName();
    // A press, a short move to start the drag, a move to the target and a release, all in viewport
    // coordinates, which visualRect returns.
    const auto drag = [&](QPoint from, QPoint to) {
      QTest::mousePress(viewport, Qt::LeftButton, {}, from);
      QTest::mouseMove(viewport, from + QPoint(0, 4));
      QTest::mouseMove(viewport, to);
      QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    };
    // Makes the view four rows taller than its rows need, so there is empty space below the last
    // row to drop into.
    view->resize(view->width(), (count + 4) * view->visualRect(view->model()->index(0, 0)).height());
    const QRect last = view->visualRect(view->model()->index(count - 1, 0));
    // Dropped two row heights below the last row's centre, in the empty space, so the first rule
    // goes to the end.
    drag(view->visualRect(view->model()->index(0, 0)).center(), last.center() + QPoint(0, last.height() * 2));
    QCOMPARE(rules_->Items(count - 1).GetName(), first);
    // The moved rule stays selected, and the move counts as a change to the rules.
    QCOMPARE(dialog->RulesList()->ItemIndex(), count - 1);
    QVERIFY(dialog->RulesChanged());
    // Now the third is at 1; drag it onto row 0.
    drag(view->visualRect(view->model()->index(1, 0)).center(), view->visualRect(view->model()->index(0, 0)).center());
    // Moving the first rule to the end put the old third at 1; dropped on row 0's centre, it takes
    // row 0.
    QCOMPARE(rules_->Items(0).GetName(), third);
  }

  void openWithListEditsTheLiveListAndWritesOnClose() {
    TScriptScope ui;
    auto window = MakeWindow();
    auto dialog = MakeDialog(*window);
    ShowPage(*dialog, TOptionsDlg::pgOpenWith);
    const std::size_t before = Preferences().OpenWith.size();
    // Registered before button 0, which opens the entry dialog for a new entry; a new entry opens
    // on the simple panel.
    OnNextDialog<TOpenWithDlg>([](TOpenWithDlg& d) {
      QVERIFY(!d.AdvancedShown());
      // Leading and trailing spaces are trimmed when saved; the inner ampersand stays.
      d.Description()->setText("  Log & View ");
      d.CommandLine()->setText("less +%l %f");
      // Picks the Ctrl+Alt+L item under either spelling of its modifiers, since the shortcut text
      // writes Alt before Ctrl.
      d.Shortcut()->setCurrentIndex(d.Shortcut()->findText("Ctrl+Alt+L") >= 0 ? d.Shortcut()->findText("Ctrl+Alt+L")
                                                                              : d.Shortcut()->findText("Alt+Ctrl+L"));
      // The advanced panel holds the working folder and Wait controls.
      d.Advanced()->click();
      d.WorkingDir()->setEditText("<parent folder>");
      d.Wait()->setChecked(true);  // disabled: Multiple instances is off
      d.accept();
    });
    dialog->OpenWithButton(0)->click();
    // The entry joins the live preferences list at once, before any OK or Cancel of the options
    // dialog.
    QCOMPARE(Preferences().OpenWith.size(), before + 1);
    const TOpenWithRec& added = *Preferences().OpenWith.back();
    QCOMPARE(added.Description, std::string("Log & View"));
    QCOMPARE(added.WorkingDir, std::string("<parent folder>"));
    // Wait is stored off though it was checked, because its box was disabled.
    QVERIFY(!added.WaitForPrevious);
    // 0xC04C is the L key's code 0x4C with the Ctrl and Alt bits of the shortcut table in
    // shortcutsConvertBothWays.
    QCOMPARE(added.ShortCut, std::uint16_t{0xC04C});
    // Column 2 of the new row shows the shortcut in the dialog's own order of modifiers.
    QCOMPARE(dialog->OpenWithList()->Cells(dialog->OpenWithList()->ItemIndex()).value(2), QString("Alt+Ctrl+L"));
    // An entry with advanced settings opens on the advanced panel.
    OnNextDialog<TOpenWithDlg>([](TOpenWithDlg& d) {
      QVERIFY(d.AdvancedShown());
      d.reject();
    });
    // Button 1 edits the selected entry, the new one; that dialog is only checked and cancelled.
    dialog->OpenWithButton(1)->click();
    // Moves the new entry from the end, index before, to before minus 1.
    dialog->OpenWithButton(3)->click();  // up
    QCOMPARE(Preferences().OpenWith[before - 1]->Description, std::string("Log & View"));
    // Cancel of the options dialog still leaves the list stored, as the reload below shows.
    QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);

    // Defaults then a load, so the entries checked come from the store.
    Preferences().SetDefaults();
    Preferences().Load();
    QCOMPARE(Preferences().OpenWith.size(), before + 1);
    QCOMPARE(Preferences().OpenWith[before - 1]->CommandLine, std::string("less +%l %f"));

    // The window's menu lists it after "Associated Application".
    auto second = MakeWindow();
    // A second window builds its Open With menu from the reloaded list.
    QMenu* menu = second->Command(TViewerCommand::OpenWith)->menu();
    QVERIFY(menu != nullptr);
    // The menu is filled when about to show, so the signal is emitted by hand.
    emit menu->aboutToShow();
    QStringList captions;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) captions << a->text();
    QCOMPARE(captions.first(), QString("Associated Application"));
    // Qt shows a doubled ampersand as one literal "&", so the entry's ampersand is escaped in the
    // caption.
    QVERIFY(captions.contains("Log && View"));
  }

  // A backup folder that is not there is made when the user says so; the
  // settings are stored either way.
  void backupFolderIsMadeOnRequest() {
    TScriptScope ui;
    auto window = MakeWindow();
    auto dialog = MakeDialog(*window);
    const std::string folder = folder_ + "/new/backups";
    dialog->BackupOnSave()->setChecked(true);
    // Choice 6 keeps backups in a folder and enables the folder edit.
    dialog->BackupChoice(6)->setChecked(true);
    QVERIFY(dialog->BackupFolder()->isEnabled());
    dialog->BackupFolder()->setText(QString::fromStdString(folder));
    // One answer is queued, No, for the question Apply is expected to ask.
    ui->Answers = {mrNo};
    dialog->Apply();
    QCOMPARE(ui->Questions.back(), "The folder " + folder + " does not exist.  Create it?");
    // Refused, the folder is not made; the settings are stored regardless.
    QVERIFY(!fs::exists(folder));
    QCOMPARE(Preferences().Settings.BackupMask, std::string("<folder>"));
    QCOMPARE(Preferences().Settings.BackupPath, folder);
    // Asked again only when the folder differs from the stored one.
    dialog->BackupFolder()->setText(QString::fromStdString(folder + "2"));
    // A name that differs from the stored one asks again; Yes creates it, along with its missing
    // parent "new".
    ui->Answers = {mrYes};
    dialog->Apply();
    QVERIFY(fs::is_directory(folder + "2"));
  }

  // Custom colours of the colour dialog go back to the preferences when a
  // style colour is chosen.
  void customColorsAreHarvested() {
    auto window = MakeWindow();
    auto dialog = MakeDialog(*window);
    // Custom colour slot 5 is set as if chosen in an earlier colour dialog.
    QColorDialog::setCustomColor(5, QColor(0x12, 0x34, 0x56));
    dialog->Swatch()->SetSelected(1);
    emit dialog->Swatch()->RowChosen();
    // Choosing a style colour copies the colour dialog's custom colours into the preferences.
    dialog->BackgroundColor()->PickColor(0xABCDEF);
    // TColor keeps red in the low byte, so red 0x12, green 0x34 and blue 0x56 read back as
    // 0x563412.
    QCOMPARE(Preferences().Settings.CustomColors[5], TColor{0x563412});
    // Cleared in memory and reloaded, proving the colour was written to the store and not only
    // set.
    Preferences().Settings.CustomColors[5] = 0;
    Preferences().Load();
    QCOMPARE(Preferences().Settings.CustomColors[5], TColor{0x563412});
  }

  // The window runs an entry: the program gets the files as single
  // arguments in the chosen folder, and does not keep the window waiting.
  void windowRunsAnEntryWithoutAShell() {
    TScriptScope ui;
    const std::string record = folder_ + "/record.txt";
    const std::string fake = folder_ + "/fake";
    // The script writes its current folder and then each argument in brackets, one per line, to a
    // .part file and renames it, so the record appears complete and the wait below never reads
    // half of it.
    std::ofstream(fake) << "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \"" << record
                        << ".part\"\nmv \"" << record << ".part\" \"" << record << "\"\n";
    // Made executable so it runs as a program.
    chmod(fake.c_str(), 0755);
    fs::create_directories(folder_ + "/l");
    fs::create_directories(folder_ + "/r");
    // A name that starts with a dash and holds quotes, a dollar, a semicolon and spaces; it
    // arrives unchanged only if no shell parses the command.
    const std::string leftName = "-it's \"a\" $x; y.txt";
    std::ofstream(folder_ + "/l/" + leftName) << "a\nb\n";
    std::ofstream(folder_ + "/r/right.txt") << "a\nc\n";

    auto rec = std::make_unique<TOpenWithRec>();
    rec->Description = "Fake";
    // The program's path is quoted as one token; the rest are placeholders the window fills from
    // the open comparison.
    rec->CommandLine = "'" + fake + "' %F %f %l %P2 %F2";
    // The program runs in the left file's folder, which the record's first line, folder_/l, shows;
    // the right-hand paths in the record are relative to it, as ../r/.
    rec->WorkingDir = "<parent folder>";
    Preferences().OpenWith.push_back(std::move(rec));
    const int index = static_cast<int>(Preferences().OpenWith.size()) - 1;

    auto window = MakeWindow();
    // Opens the two files as a comparison, then waits up to 20 seconds for it to finish.
    window->OpenPaths(folder_ + "/l/" + leftName, folder_ + "/r/right.txt", false, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(window->Complete(), 20000);
    window->RunOpenWith(index, 1);
    // Waits for the rename; the program runs apart from the window.
    QTRY_VERIFY(fs::exists(record));
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    QCOMPARE(text.str(), folder_ + "/l\n[./" + leftName + "]\n[" + folder_ + "/l/" + leftName +
                             "]\n[1]\n[../r/]\n[../r/right.txt]\n");
    // The window was not disabled while the program ran.
    QVERIFY(window->isEnabled());

    // An empty command line is refused with a message, not run.
    Preferences().OpenWith[static_cast<std::size_t>(index)]->CommandLine = "";
    // The refusal is recorded in Questions by the script scope, and nothing is launched.
    window->RunOpenWith(index, 1);
    QCOMPARE(ui->Questions.back(), std::string("The command line of \"Fake\" is empty."));
  }
};

}  // namespace xr::test

int main(int argc, char** argv) {
  return xr::test::RunQtTests(argc, argv, {[]() -> QObject* { return new xr::test::OptionsDialogTest; }},
                              xr::test::WithQtPlatform);
}

#include "dlgOptionsTest.moc"
