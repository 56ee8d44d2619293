// The viewer window's own commands (File, View, Tools and Help menus) on Qt's
// offscreen platform, over real files and the real model.
#include <stdlib.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "compare/textFileComp.h"
#include "entries/entFactory.h"
#include "platform/xrRegistry.h"
#include "rules/ruleManager.h"
#include "scc/xrSccApi.h"
#include "scc/xrSccProxy.h"
#include "settings/xrPreferences.h"
#include "settings/xrSettings.h"
#include "settings/xrStartup.h"
#include "tests/scc/sccFakeProvider.h"
#include "tests/scc/sccLibraryHandle.h"
#include "viewer/frmFileViewer.h"
#include "viewer/uiCompareView.h"
#include "viewer/uiSelectionList.h"
#include "xrQtTestRunner.h"

namespace xr::test {
namespace {

namespace fs = std::filesystem;

// Qt test object whose private slots are the tests; init and cleanup run around each one, so every
// test gets its own temporary folder, default preferences and a fresh rules manager.
class ViewerCommandsTest : public QObject {
  Q_OBJECT

 private:
  // Temporary folder made by init and removed with its contents by cleanup; every file from Write
  // lands here.
  std::string folder_;
  // Each window is built over this manager, so it must outlive them; cleanup resets it only after
  // each test's windows, which are locals, are gone.
  std::unique_ptr<TRulesManager> rules_;

  // Binary mode keeps each "\n" exactly as written; an existing file is overwritten. The stream is
  // a temporary, so it is flushed and closed at the end of the statement, before the path is
  // returned and the file opened.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Opens the pair, shows the window and waits for the comparison to finish; returns null if the
  // wait times out, so each caller checks the pointer with QVERIFY.
  std::unique_ptr<TFileViewerForm> Open(const std::string& left, const std::string& right) {
    auto window = std::make_unique<TFileViewerForm>(*rules_);
    window->resize(800, 568);
    window->OpenPaths(left, right, false, nullptr);
    window->show();
    if (!WaitForEnd(*window)) return nullptr;
    return window;
  }
  // Requiring a result text as well as Running() being false keeps a window whose comparison has
  // not yet started from counting as finished.
  static bool WaitForEnd(TFileViewerForm& window, int ms = 20000) {
    return QTest::qWaitFor([&] { return !window.Running() && !window.ResultText().isEmpty(); }, ms);
  }
  // The text of one side of a listed row.
  static QString Text(TFileViewerForm& window, int listRow, TSide side) {
    // Listed rows are mapped to model rows first, since a display filter makes a list index differ
    // from the model row.
    return QString::fromStdU16String(window.Model().LineText(window.View().ModelRow(listRow), side));
  }

 private slots:
  // mkdtemp fills in the XXXXXX in place, hence the writable pattern.data(); a null return fails
  // the test before any file is written.
  void init() {
    std::string pattern = (fs::temp_directory_path() / "xr-commands-XXXXXX").string();
    QVERIFY(mkdtemp(pattern.data()) != nullptr);
    folder_ = pattern;
    Preferences().SetDefaults();
    // Dropping the stored viewer key keeps layouts saved by an earlier test from leaking into this
    // one.
    SettingsStore().DeleteKey("\\FileViewer");
    rules_ = std::make_unique<TRulesManager>();
    rules_->LoadFromFile(folder_ + "/rules.xrru");
  }
  // Errors from remove_all are ignored so a leftover file cannot turn a passing test into a
  // failure.
  void cleanup() {
    rules_.reset();
    EntryFactory().ClearRoots();
    SetEntryFactory(nullptr);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Swap Sides exchanges the files, their headers and states, moves the
  // selection to the other list, and a filter of one side's orphans now
  // shows the other side's.
  void swapSidesExchangesEverySideState() {
    // Each file has one orphan: "left only" on the left and "right" on the right, around two
    // matching lines.
    auto window = Open(Write("left.txt", "same\nleft only\nsame 2\n"), Write("right.txt", "same\nsame 2\nright\n"));
    QVERIFY(window);
    // The lock is put on side 1 so the checks below can see it move to side 2.
    window->SetSideReadOnly(1, true);
    TCompareView& view = window->View();
    TDisplayFilter rightOrphans;
    // Only class 2 stays shown, which keeps the single row "right"; after the swap that row sits
    // on the left and class 1 is shown instead of class 2.
    rightOrphans.Classes[0] = rightOrphans.Classes[1] = rightOrphans.Classes[3] = false;
    view.SetFilter(rightOrphans);
    QCOMPARE(view.RowCount(), 1);
    QCOMPARE(Text(*window, 0, TSide::Right), QString("right"));
    // The left list is made active with its first row selected, so the swap can be seen moving
    // both the active side and the selection to side 2.
    view.SetActiveSide(1);
    view.GoToRow(0, false);

    // The checks follow with no wait, so the swap's results must be visible as soon as trigger
    // returns.
    window->Command(TViewerCommand::SwapSides)->trigger();
    QVERIFY(window->Header(1)->text().endsWith("right.txt"));
    QVERIFY(window->Header(2)->text().endsWith("left.txt"));
    QVERIFY(window->Locked(2));
    QVERIFY(!window->Locked(1));
    QVERIFY(view.Filter().Classes[1]);
    QVERIFY(!view.Filter().Classes[2]);
    QCOMPARE(view.RowCount(), 1);
    QCOMPARE(Text(*window, 0, TSide::Left), QString("right"));
    QCOMPARE(view.ActiveSide(), 2);
    QCOMPARE(view.SelectedRowCount(2), std::int64_t{1});
    QCOMPARE(view.SelectedRowCount(1), std::int64_t{0});
    // The title starts with the new left file's name.
    QVERIFY(window->windowTitle().startsWith("right.txt"));
  }

  // The counts over every row, and their wording with unimportant
  // differences ignored or shown.
  void comparisonInfoCountsRowsAndSections() {
    // Rows: a, c and d match (3); "b; // one" against "b; // two" differs only in its comment (1
    // unimportant); left; and right; are orphans; x against y is important. Sections are {b},
    // {left;} and {right;, x/y}, since d separates the first two orphans but right; and x/y touch.
    auto window = Open(Write("a.cpp", "a;\nb; // one\nc;\nleft;\nd;\nx;\n"),
                       Write("b.cpp", "a;\nb; // two\nc;\nd;\nright;\ny;\n"));
    QVERIFY(window);
    QVERIFY(window->Command(TViewerCommand::Info)->isEnabled());
    const TFileViewerForm::TComparisonInfo info = window->ComparisonInfo();
    QCOMPARE(info.Matching, 3);
    QCOMPARE(info.LeftOnly, 1);
    QCOMPARE(info.RightOnly, 1);
    QCOMPARE(info.Unimportant, 1);
    QCOMPARE(info.Important, 1);
    QCOMPARE(info.Sections, 3);
    // With unimportant differences ignored the b line counts as a match, so 3 + 1 = 4 lines match
    // and only the x/y line is counted as a difference.
    window->View().SetIgnoreUnimportant(true);
    QString text = window->ComparisonInfoText();
    QVERIFY2(text.contains("4 line(s) match") && text.contains("1 line(s) with differences") &&
                 !text.contains("unimportant"),
             qPrintable(text));
    window->View().SetIgnoreUnimportant(false);
    text = window->ComparisonInfoText();
    QVERIFY2(text.contains("3 line(s) match") && text.contains("1 line(s) with important differences") &&
                 text.contains("1 line(s) with only unimportant differences") &&
                 text.contains("3 section(s) different"),
             qPrintable(text));
  }

  // F5 reads both files again, including one that was missing at the open.
  void reloadReadsTheFilesAgain() {
    // The right file is never written, so the first open compares against a missing file and
    // yields 2 rows.
    const std::string left = Write("a.txt", "one\ntwo\n");
    const std::string right = folder_ + "/b.txt";
    auto window = Open(left, right);
    QVERIFY(window);
    QCOMPARE(window->Model().RowCount(), 2);
    // Both files get the same three lines, so a good reload gives 3 rows and an "Exact" result.
    Write("a.txt", "one\ntwo\nthree\n");
    Write("b.txt", "one\ntwo\nthree\n");
    QTest::keyClick(window.get(), Qt::Key_F5);
    // Row count is waited on first because Running() may still be false before the reload starts;
    // WaitForEnd then waits for its result.
    QVERIFY(QTest::qWaitFor([&] { return window->Model().RowCount() == 3 && !window->Running(); }, 20000));
    QVERIFY(WaitForEnd(*window));
    QCOMPARE(window->ResultText(), QString("Exact"));
  }

  // Picking a rule set reopens with it and checks it in the menu; a new
  // rule set whose editor is cancelled leaves the list as it was.
  void pickRulesReopensWithTheChosenSet() {
    auto window = Open(Write("a.cpp", "int a; // x\n"), Write("b.cpp", "int a; // y\n"));
    QVERIFY(window);
    // At least two sets are needed so a different one can be picked.
    QVERIFY(rules_->Count() >= 2);
    QMenu* menu = window->Command(TViewerCommand::PickRules)->menu();
    QVERIFY(menu != nullptr);
    // The menu's items are built on aboutToShow, so emitting it fills the menu without opening a
    // popup.
    emit menu->aboutToShow();
    QList<QAction*> items = menu->actions();
    QCOMPARE(items.size(), rules_->Count() + 2);  // the sets, a separator, "New Rules..."
    QCOMPARE(items.last()->text(), QString("New Rules..."));
    int checked = -1;
    for (int i = 0; i < rules_->Count(); ++i)
      if (items[i]->isChecked()) checked = i;
    QVERIFY(checked >= 0);
    // Any set but the checked one: index 0, or 1 when 0 is already checked.
    const int other = checked == 0 ? 1 : 0;
    // Picking a set reopens the comparison, hence the wait before the menu is read again.
    items[other]->trigger();
    QVERIFY(WaitForEnd(*window));
    emit menu->aboutToShow();
    // Fetched again after a fresh aboutToShow rather than reusing the earlier list.
    items = menu->actions();
    QVERIFY(items[other]->isChecked());
    QVERIFY(!items[checked]->isChecked());
  }

  // Esc stops a running comparison but otherwise ends the window; the
  // browser-back key walks back when its command can run.
  void escapeClosesAndMediaKeysRunTheirCommands() {
    auto window = Open(Write("a.txt", "a\n"), Write("b.txt", "b\n"));
    QVERIFY(window);
    // Walking past the first difference stays silent instead of asking.
    Preferences().Settings.WalkMode = 0;
    QAction* previous = window->Command(TViewerCommand::PreviousDifference);
    // Counts triggers, so the browser-back key must fire the action once while it is enabled and
    // not at all while disabled.
    QSignalSpy walked(previous, &QAction::triggered);
    // Enabled directly, independent of what the window state would allow.
    previous->setEnabled(true);
    QTest::keyClick(window.get(), Qt::Key_Back);
    QCOMPARE(walked.count(), 1);
    previous->setEnabled(false);
    QTest::keyClick(window.get(), Qt::Key_Back);
    QCOMPARE(walked.count(), 1);

    // No comparison is running now, so Esc ends the window; Closed() is polled because the close
    // may complete only in a later event.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return window->Closed(); }, 5000));
  }

  // A button hidden in Customize Toolbars stays hidden in the next window,
  // and its menu item stays.
  void toolbarLayoutSurvivesARestart() {
    {
      auto window = Open(Write("a.txt", "a\n"), Write("b.txt", "b\n"));
      QVERIFY(window);
      QAction* context = window->ToolButton("FilterContextBtn");
      QVERIFY(context != nullptr && context->isVisible());
      // Queued before CustomizeToolbars, whose modal dialog runs its own event loop; the timer
      // fires inside it and finds the dialog as the active modal widget. A failing QVERIFY here
      // only returns from the lambda.
      QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        auto* list = dialog->findChild<QListWidget*>("VisibleButtons");
        // Items are matched by the button name in Qt::UserRole, not by their shown text.
        for (int i = 0; i < list->count(); ++i)
          if (list->item(i)->data(Qt::UserRole).toString() == "FilterContextBtn")
            list->item(i)->setCheckState(Qt::Unchecked);
        // Turning labels on gives the text-under-icon style checked in the second window.
        dialog->findChild<QCheckBox*>("Labels")->setChecked(true);
        dialog->findChild<QPushButton*>("Apply")->click();
        // Apply is disabled again once nothing is pending.
        QVERIFY(!dialog->findChild<QPushButton*>("Apply")->isEnabled());
        // Rejected after Apply, so the applied changes stay, as the next checks show.
        dialog->reject();
      });
      window->CustomizeToolbars();
      QVERIFY(!context->isVisible());
      // The menu command stays visible even though its toolbar button is hidden.
      QVERIFY(window->Command(TViewerCommand::DifferencesWithContext)->isVisible());
      window->close();
    }
    auto window = Open(Write("a.txt", "a\n"), Write("b.txt", "b\n"));
    QVERIFY(window);
    QVERIFY(!window->ToolButton("FilterContextBtn")->isVisible());
    QVERIFY(window->ToolButton("FilterAllBtn")->isVisible());
    // The Labels box saved on maps to Qt::ToolButtonTextUnderIcon.
    QCOMPARE(window->Toolbar("Display Filters")->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  }

  // The pair buttons show in component mode instead of the presets, and
  // each toggles its class of rows.
  void pairButtonsToggleTheirClass() {
    auto window = Open(Write("l.txt", "same\nleft\nsame 2\n"), Write("r.txt", "same\nsame 2\nright\n"));
    QVERIFY(window);
    QAction* leftOrphans = window->ToolButton("LeftOrphansBtn");
    // In the default preset mode the pair buttons are hidden.
    QVERIFY(!leftOrphans->isVisible());
    QMenu* toolbars = window->findChild<QMenu*>("ToolbarsMenu");
    QVERIFY(toolbars != nullptr);
    emit toolbars->aboutToShow();
    // Items are picked by position: 1 is Component and 0 is Composite, so a change of menu order
    // breaks these lines.
    toolbars->actions().at(1)->trigger();  // "Component"
    QVERIFY(window->ComponentFilter());
    QVERIFY(leftOrphans->isVisible());
    QVERIFY(!window->ToolButton("FilterAllBtn")->isVisible());
    // Every class starts shown, so the left-orphans button starts checked.
    QVERIFY(leftOrphans->isChecked());
    const int all = window->View().RowCount();
    // The single left orphan "left" goes, so the count drops by 1.
    leftOrphans->trigger();
    QCOMPARE(window->View().RowCount(), all - 1);
    QVERIFY(!leftOrphans->isChecked());
    // The filter no longer equals any preset, so Show All is unchecked.
    QVERIFY(!window->Command(TViewerCommand::ShowAll)->isChecked());
    // Back to the presets: a custom filter becomes Show All.
    emit toolbars->aboutToShow();
    toolbars->actions().at(0)->trigger();  // "Composite"
    QVERIFY(!window->ComponentFilter());
    // All rows come back, as Show All is applied.
    QCOMPARE(window->View().RowCount(), all);
  }

  // Started for looking only: no editing command or button shows.
  void noEditHidesEveryEditingCommand() {
    // Set only around Open and cleared before the first QVERIFY, whose early return would
    // otherwise leave it set for later tests.
    StartupOptions().NoEdit = true;
    auto window = Open(Write("a.txt", "a\n"), Write("b.txt", "b\n"));
    StartupOptions().NoEdit = false;
    QVERIFY(window);
    for (const char* name :
         {"UndoBtn", "RedoBtn", "CopyToOtherSideBtn", "EditLineBtn", "CutBtn", "PasteBtn", "DeleteBtn"})
      QVERIFY2(!window->ToolButton(name)->isVisible(), name);
    QVERIFY(window->ToolButton("CopyBtn")->isVisible());
    QVERIFY(!window->Command(TViewerCommand::Paste)->isVisible());
    QVERIFY(!window->Command(TViewerCommand::Replace)->isVisible());
    QVERIFY(window->Command(TViewerCommand::Find)->isVisible());
  }

  // The commands' states over the window's states: what shows and what can
  // run, with the left list active and its first row selected.
  void enablingRulesFollowTheWindowState_data() {
    // The state keyword picks the setup; the three lists hold command names looked up in
    // ViewerCommands() and checked for visible and enabled, disabled, or hidden.
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QStringList>("disabled");
    QTest::addColumn<QStringList>("hidden");
    const QStringList none;
    QTest::newRow("no comparison") << "none" << QStringList{"SwapSides", "Find"}
                                   << QStringList{"Info", "Save", "CopyToOtherSide", "EditLine", "Undo"} << none;
    QTest::newRow("complete") << "complete"
                              << QStringList{"Info", "CopyToOtherSide", "EditLine", "Delete", "Copy", "SwapSides"}
                              << QStringList{"Save", "Undo", "Redo"} << none;
    // The copy edits the right side; the right list is then the active one.
    QTest::newRow("edited") << "edited" << QStringList{"Save", "Undo", "SaveAs"} << QStringList{"Redo"} << none;
    QTest::newRow("no-edit run") << "noedit" << QStringList{"Copy", "Find", "Info"} << none
                                 << QStringList{"Save", "EditLine", "Paste", "Replace", "Undo", "CopyToOtherSide"};
    QTest::newRow("restricted run") << "restricted" << QStringList{"EditLine"} << none
                                    << QStringList{"SaveAs", "OpenWith"};
    QTest::newRow("left side locked") << "leftLocked" << QStringList{"CopyToOtherSide", "Copy"}
                                      << QStringList{"EditLine", "Delete", "Cut", "Paste"} << none;
    QTest::newRow("right side locked") << "rightLocked" << QStringList{"EditLine", "Delete"}
                                       << QStringList{"CopyToOtherSide"} << none;
    // A read-only file can be edited; saving it asks first.
    QTest::newRow("read-only file") << "readOnlyFile" << QStringList{"Copy", "EditLine"} << none << none;
  }
  void enablingRulesFollowTheWindowState() {
    QFETCH(QString, state);
    QFETCH(QStringList, enabled);
    QFETCH(QStringList, disabled);
    QFETCH(QStringList, hidden);
    const std::string left = Write("a.txt", "one\ntwo\nthree\n");
    const std::string right = Write("b.txt", "one\n2\nthree\n");
    // Made read-only before the open so the window sees it as such from the start.
    if (state == "readOnlyFile") chmod(left.c_str(), 0444);
    StartupOptions().NoEdit = state == "noedit";
    StartupOptions().Restricted = state == "restricted";
    auto window = std::make_unique<TFileViewerForm>(*rules_);
    window->resize(800, 568);
    // Locks are set before the open, so they apply to the comparison from the start.
    if (state == "leftLocked") window->SetSideReadOnly(1, true);
    if (state == "rightLocked") window->SetSideReadOnly(2, true);
    window->show();
    // For "none" the window is shown with nothing opened.
    if (state != "none") {
      window->OpenPaths(left, right, false, nullptr);
      QVERIFY(WaitForEnd(*window));
      window->View().SetActiveSide(1);
      window->View().GoToRow(0, false);
    }
    if (state == "edited") {
      // Copies the selected left row to the right, which edits the right side and so enables Save
      // and Undo there.
      window->Command(TViewerCommand::CopyToOtherSide)->trigger();
      window->View().SetActiveSide(2);
    }
    if (state == "readOnlyFile") QCOMPARE(window->FileStatusText(1), QString("Read-only"));
    // Command states are refreshed explicitly after the setup changes.
    window->UpdateCommands();
    // Startup options are cleared before any check below can return early.
    StartupOptions().NoEdit = false;
    StartupOptions().Restricted = false;
    // Finds a command by the name in its ViewerCommands() entry; null when none matches, and each
    // check treats null as failure.
    const auto command = [&](const QString& name) {
      for (const TViewerCommandInfo& info : ViewerCommands())
        if (name == info.Name) return window->Command(info.Id);
      return static_cast<QAction*>(nullptr);
    };
    for (const QString& name : enabled) {
      QAction* action = command(name);
      QVERIFY2(action != nullptr && action->isVisible() && action->isEnabled(), qPrintable(name + " enabled"));
    }
    for (const QString& name : disabled) {
      QAction* action = command(name);
      QVERIFY2(action != nullptr && !action->isEnabled(), qPrintable(name + " disabled"));
    }
    for (const QString& name : hidden) {
      QAction* action = command(name);
      QVERIFY2(action != nullptr && !action->isVisible(), qPrintable(name + " hidden"));
    }
  }

  // An HTML side shows as a web page instead of its list and back; a new
  // open closes it.
  void webPageReplacesTheListAndBack() {
    // Only the left side is an HTML file, so only its pane offers the web view.
    auto window = Open(Write("a.html", "<h1>Left page</h1>\n"), Write("b.txt", "b\n"));
    QVERIFY(window);
    QToolButton* web = nullptr;
    // The button is found by its text among the pane's tool buttons.
    for (QToolButton* b : window->Pane(1)->findChildren<QToolButton*>())
      if (b->text() == "View as Web Page") web = b;
    QVERIFY(web != nullptr && web->isVisible());
    for (QToolButton* b : window->Pane(2)->findChildren<QToolButton*>())
      if (b->text() == "View as Web Page") QVERIFY(!b->isVisible());
    // The button toggles: checked shows the page in place of the list, unchecked removes the page
    // and brings the list back.
    web->click();
    QTextBrowser* page = window->WebView(1);
    QVERIFY(page != nullptr);
    QVERIFY(page->toPlainText().contains("Left page"));
    QVERIFY(!window->View().List(1)->isVisible());
    QVERIFY(web->isChecked());
    web->click();
    QVERIFY(window->WebView(1) == nullptr);
    QVERIFY(window->View().List(1)->isVisible());
    web->click();
    QVERIFY(window->WebView(1) != nullptr);
    // A reload closes the web view and unchecks the button; it is polled because the reload
    // finishes later.
    window->Command(TViewerCommand::Reload)->trigger();
    QVERIFY(QTest::qWaitFor([&] { return window->WebView(1) == nullptr; }, 5000));
    QVERIFY(!web->isChecked());
  }

  // Source control through a scripted provider: the items show for a file
  // under control and follow its state; check-in hands over the comment.
  void sourceControlCommandsFollowTheFileState() {
    // The provider's state is shared with the test through an exported function, so the test sets
    // the status it reports and reads the calls and comment it records.
    TLibraryHandle library(FAKE_PROVIDER);
    auto stateOf = library.Symbol<TFakeProviderStateFn>("FakeProviderState");
    QVERIFY(stateOf != nullptr);
    TFakeProviderState& state = *stateOf();
    state.status = XR_SCC_STATUS_CONTROLLED;
    {
      // The provider path is written to the current user's settings before the proxy is opened.
      TRegistry reg(THive::CurrentUser);
      QVERIFY(reg.OpenKey("Software\\Quorvel Software\\Fenwold", true));
      reg.WriteString("SCCServerPath", FAKE_PROVIDER);
      reg.CloseKey();
    }
    OpenSccProxy();
    QVERIFY(SccProxy().Active());
    auto window = Open(Write("a.txt", "a\n"), Write("b.txt", "b\n"));
    QVERIFY(window);
    QAction* checkOut = window->Command(TViewerCommand::CheckOut);
    QAction* checkIn = window->Command(TViewerCommand::CheckIn);
    QVERIFY(checkOut->isVisible() && checkOut->isEnabled());
    QVERIFY(checkIn->isVisible() && !checkIn->isEnabled());
    QCOMPARE(window->FileStatusText(1), QString("Checked in"));

    // Set before the trigger, so the state the window reads after the checkout is checked out by
    // the user.
    state.status = XR_SCC_STATUS_CONTROLLED | XR_SCC_STATUS_OUTBYUSER;
    checkOut->trigger();
    QVERIFY(std::find(state.calls.begin(), state.calls.end(), "SccCheckout") != state.calls.end());
    QVERIFY(!checkOut->isEnabled());
    QVERIFY(checkIn->isEnabled());
    QCOMPARE(window->FileStatusText(1), QString("Checked out"));

    // Replaces the prompt so no dialog opens; the answer carries the comment that the provider
    // should receive.
    window->CheckInPrompt = [] { return TFileViewerForm::TCheckInAnswer{true, "fixed the thing", false}; };
    // Back to plain controlled, so after the check-in the file reads as checked in and Check Out
    // is enabled again.
    state.status = XR_SCC_STATUS_CONTROLLED;
    checkIn->trigger();
    QCOMPARE(state.comment, std::string("fixed the thing"));
    QVERIFY(checkOut->isEnabled());
    CloseSccProxy();
  }
};

}  // namespace
}  // namespace xr::test

// Runs the one test class under WithQtPlatform; the factory makes a new test object for the
// runner.
int main(int argc, char** argv) {
  return xr::test::RunQtTests(argc, argv, {[]() -> QObject* { return new xr::test::ViewerCommandsTest; }},
                              xr::test::WithQtPlatform);
}

#include "frmCommandsTest.moc"
