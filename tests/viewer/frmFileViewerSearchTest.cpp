// The viewer window's navigation, find and replace and Go To Line, on Qt's
// offscreen platform with real files and the real model; the window's
// questions are answered by a script, its dialogs by keys typed into them.
#include <stdlib.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compare/textFileComp.h"
#include "entries/entFactory.h"
#include "platform/xrUi.h"
#include "rules/ruleManager.h"
#include "settings/xrPreferences.h"
#include "settings/xrSettings.h"
#include "uiScriptedUi.h"
#include "viewer/dlgFind.h"
#include "viewer/dlgProgress.h"
#include "viewer/frmFileViewer.h"
#include "viewer/uiCompareList.h"
#include "viewer/uiCompareView.h"
#include "xrQtTestRunner.h"

namespace xr::test {
namespace {

namespace fs = std::filesystem;

// Runs fn on the modal dialog that the next command opens.
void OnNextDialog(std::function<void(QWidget*)> fn) {
  // The single-shot timer runs once the event loop spins, which happens inside the modal loop of
  // the command triggered next, so this must be called before that Trigger. It polls up to 200
  // times with 10 ms waits, about two seconds; if no modal widget appears by then, fn is silently
  // never called.
  QTimer::singleShot(0, [fn = std::move(fn)] {
    QWidget* dialog = nullptr;
    for (int i = 0; i < 200 && dialog == nullptr; ++i) {
      dialog = QApplication::activeModalWidget();
      if (dialog == nullptr) QTest::qWait(10);
    }
    if (dialog != nullptr) fn(dialog);
  });
}

// The search choices for one search, the rest as at start-up.
TSearchData Choices(const std::u16string& text) {
  // Only FindText and Sides are set here (Sides to 3); tests that need another side count or other
  // options overwrite the returned copy before storing it in SearchData().
  TSearchData data;
  data.FindText = text;
  data.Sides = 3;
  return data;
}

// Every line, the last included, gets a trailing newline, so the joined text always ends with one;
// an empty vector gives an empty string.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace

// Qt runs each private slot as a test, calling init before and cleanup after every test and every
// data row, so each gets a fresh temporary folder, fresh preferences and its own rules manager.
class FileViewerSearchTest : public QObject {
  Q_OBJECT

 private:
  // Made unique by mkdtemp in init and deleted with everything in it by cleanup.
  std::string folder_;
  // Each window is built on a reference to this manager; the windows live in unique_ptrs local to
  // a test, so they are gone before cleanup resets it.
  std::unique_ptr<TRulesManager> rules_;

  // Binary mode writes the bytes unchanged, which keeps the embedded NUL in nulStaysNul and the
  // bare newlines; a second write with the same name replaces the file.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Both sides are always written as left.txt and right.txt in the test folder, so calling this
  // twice in one test would overwrite the first pair.
  std::unique_ptr<TFileViewerForm> Open(const std::string& left, const std::string& right) {
    auto window = std::make_unique<TFileViewerForm>(*rules_);
    window->resize(900, 600);
    window->OpenPaths(Write("left.txt", left), Write("right.txt", right), false, nullptr);
    window->show();
    // Waits up to 20 seconds for the comparison to stop running and report a result; on timeout it
    // returns nullptr, which each caller turns into a failure with QVERIFY(window).
    if (!QTest::qWaitFor([&] { return !window->Running() && !window->ResultText().isEmpty(); }, 20000)) return nullptr;
    return window;
  }
  // Fires the command's action, the same object the window's menus and toolbar use.
  static void Trigger(TFileViewerForm& window, TViewerCommand id) { window.Command(id)->trigger(); }
  // A list row of the view, which the tests compare with row numbers, not with file line numbers.
  static int Current(TFileViewerForm& window) { return window.View().CurrentRow(); }
  static std::u16string Text(TFileViewerForm& window, int modelRow, TSide side) {
    return window.Model().LineText(modelRow, side);
  }
  // Undoes the last group of edits, as the window's Undo does.
  static int UndoGroup(TFileComparison& model) {
    const int group = model.UndoGroup();
    int steps = 0;
    while (model.CanUndo() && model.UndoGroup() == group) {
      model.Undo();
      ++steps;
    }
    return steps;
  }

 private slots:
  // mkdtemp rewrites the XXXXXX in the buffer in place, so pattern holds the created folder's name
  // afterwards. The global search choices, recent lists and Go To Line number are reset because
  // tests store into them and some check them afterwards.
  void init() {
    std::string pattern = (fs::temp_directory_path() / "xr-search-XXXXXX").string();
    QVERIFY(mkdtemp(pattern.data()) != nullptr);
    folder_ = pattern;
    Preferences().SetDefaults();
    SettingsStore().DeleteKey("\\Recent");
    SearchData() = TSearchData{};
    GoToLineNumber() = 0;
    rules_ = std::make_unique<TRulesManager>();
    rules_->LoadFromFile(std::string());
  }
  // The rules manager goes first, then the entry factory is emptied and unset. remove_all gets an
  // error_code so a folder that cannot be removed does not throw from cleanup.
  void cleanup() {
    rules_.reset();
    EntryFactory().ClearRoots();
    SetEntryFactory(nullptr);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // --- walking the differences

  // Rows: 0 same, 1-2 a differing section of two rows, 3-4 same, 5 a
  // one-row section, 6 same.
  void nextDifference_data() {
    // From the rows below: walkMode 1 wraps from the last difference to the first, 0 stays put
    // without a word, and 2 stays put and asks the question given in message. from and expected
    // are list rows.
    QTest::addColumn<bool>("bySection");
    QTest::addColumn<int>("walkMode");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("message");
    // Row 1 starts the two-row section 1 to 2, so walking by section skips row 2 and lands on row
    // 5; walking by row lands on row 2.
    QTest::newRow("by section: from inside a section to the next") << true << 2 << 1 << 5 << "";
    QTest::newRow("by row: the next row of the same section") << false << 2 << 1 << 2 << "";
    QTest::newRow("from the top") << true << 2 << 0 << 1 << "";
    QTest::newRow("last difference, wrap round") << true << 1 << 5 << 1 << "";
    QTest::newRow("last difference, stay silently") << true << 0 << 5 << 5 << "";
    QTest::newRow("last difference, say so") << true << 2 << 5 << 5 << "Next difference not found.";
  }
  void nextDifference() {
    QFETCH(bool, bySection);
    QFETCH(int, walkMode);
    QFETCH(int, from);
    QFETCH(int, expected);
    QFETCH(QString, message);
    TScriptScope ui;
    // The walk preferences are set before the window opens.
    Preferences().Settings.WalkSection = bySection;
    Preferences().Settings.WalkMode = static_cast<std::uint8_t>(walkMode);
    auto window = Open(Lines({"same", "a1", "a2", "same3", "same4", "b", "same6"}),
                       Lines({"same", "x1", "x2", "same3", "same4", "y", "same6"}));
    QVERIFY(window);
    // Both files have seven lines and the differing ones pair up, so the list has exactly seven
    // rows.
    QCOMPARE(window->View().RowCount(), 7);
    window->View().GoToRow(from, false);
    Trigger(*window, TViewerCommand::NextDifference);
    QCOMPARE(Current(*window), expected);
    // An empty message means the walk must ask nothing at all.
    if (message.isEmpty())
      QCOMPARE(ui->Questions.size(), std::size_t{0});
    else
      QCOMPARE(ui->Questions, std::vector<std::string>{message.toStdString()});
    // The toolbar's button: without a way past the last difference, usable
    // only while there is one to go to.
    QAction* button = window->ToolButton("NextDiffBtn");
    QVERIFY(button != nullptr);
    // Traced over the rows, only "stay silently" (walkMode 0, ending on row 5) expects a disabled
    // button, while the menu command below stays enabled in every row.
    QCOMPARE(button->isEnabled(), walkMode != 0 || expected != 5);
    QVERIFY(window->Command(TViewerCommand::NextDifference)->isEnabled());
  }

  // With the walk preferences as init leaves them: from row 5 the one-row section at 4 comes
  // first, then the two-row section is entered at its first row 1, not at 2, and a third press
  // stays on 1 and says it found nothing.
  void previousDifference() {
    TScriptScope ui;
    auto window =
        Open(Lines({"same", "a1", "a2", "same3", "b", "same5"}), Lines({"same", "x1", "x2", "same3", "y", "same5"}));
    QVERIFY(window);
    window->View().GoToRow(5, false);
    Trigger(*window, TViewerCommand::PreviousDifference);
    QCOMPARE(Current(*window), 4);
    Trigger(*window, TViewerCommand::PreviousDifference);
    QCOMPARE(Current(*window), 1);  // the start of the section
    Trigger(*window, TViewerCommand::PreviousDifference);
    QCOMPARE(Current(*window), 1);
    QCOMPARE(ui->Questions, std::vector<std::string>{"Previous difference not found."});
  }

  // JustMatching hides the single differing row 1, so the walk from row 0 reports the hidden
  // differences in one question.
  void hiddenDifferencesAreNamed() {
    TScriptScope ui;
    auto window = Open(Lines({"one", "two", "three"}), Lines({"one", "2", "three"}));
    QVERIFY(window);
    Trigger(*window, TViewerCommand::JustMatching);
    window->View().GoToRow(0, false);
    Trigger(*window, TViewerCommand::NextDifference);
    QCOMPARE(ui->Questions, std::vector<std::string>{"Differences hidden by display filter"});
  }

  // Two differing runs in one line, then the next differing row.
  void differenceInLine() {
    // In row 1 "alpha " is six characters, so the first differing run starts at 6 with length 4.
    // "alpha 1234 gamma " is 17 characters, so the second run starts at 17. "one " puts row 3's
    // run at 4, and going back from there returns to the last run of row 1.
    TScriptScope ui;
    auto window = Open(Lines({"same", "alpha 1234 gamma 5678", "same", "one two"}),
                       Lines({"same", "alpha wxyz gamma qrsu", "same", "one 999"}));
    QVERIFY(window);
    TCompareView& view = window->View();
    view.GoToRow(1, false);
    Trigger(*window, TViewerCommand::NextDifferenceInLine);
    QCOMPARE(Current(*window), 1);
    QCOMPARE(view.FindMatch().Row, 1);
    QCOMPARE(view.FindMatch().Start[0], 6);
    QCOMPARE(view.FindMatch().Length[0], 4);
    Trigger(*window, TViewerCommand::NextDifferenceInLine);
    QCOMPARE(view.FindMatch().Start[0], 17);
    Trigger(*window, TViewerCommand::NextDifferenceInLine);
    QCOMPARE(Current(*window), 3);
    QCOMPARE(view.FindMatch().Start[0], 4);
    Trigger(*window, TViewerCommand::PreviousDifferenceInLine);
    QCOMPARE(Current(*window), 1);
    QCOMPARE(view.FindMatch().Start[0], 17);
    QCOMPARE(ui->Questions.size(), std::size_t{0});
  }

  // Identical files: the bookmark is the row that was current when it was set, and going to it
  // from row 0 restores that row.
  void bookmark() {
    auto window = Open(Lines({"a", "b", "c", "d"}), Lines({"a", "b", "c", "d"}));
    QVERIFY(window);
    window->View().GoToRow(2, false);
    Trigger(*window, TViewerCommand::SetBookmark);
    QCOMPARE(window->View().Bookmark(), 2);
    window->View().GoToRow(0, false);
    Trigger(*window, TViewerCommand::GoToBookmark);
    QCOMPARE(Current(*window), 2);
  }

  // --- go to line

  // Left: 1..6; right: 1..3, twenty lines the left lacks, then 4..6. The
  // rows without a left number sit where a binary search probes first.
  void goToLine_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("right");
    QTest::addColumn<int>("expected");  // list row, -1 for the warning
    QTest::newRow("left line past the right-only rows") << "5" << false << 24;
    QTest::newRow("left line before them") << "2" << false << 1;
    QTest::newRow("left last line") << "6" << false << 25;
    QTest::newRow("right-only line") << "12" << true << 11;
    QTest::newRow("right last line") << "26" << true << 25;
    // The right file has 26 lines, so 27 lies past the end.
    QTest::newRow("past the end") << "27" << true << -1;
    QTest::newRow("letters are dropped") << "2x" << false << 1;
  }
  // The row count is 3 + 20 + 3 = 26, which the expected rows in the data rely on.
  void goToLine() {
    QFETCH(QString, keys);
    QFETCH(bool, right);
    QFETCH(int, expected);
    TScriptScope ui;
    std::vector<std::string> left{"1", "2", "3", "4", "5", "6"}, rightLines{"1", "2", "3"};
    for (int i = 0; i < 20; ++i) rightLines.push_back("extra " + std::to_string(i));
    for (const char* s : {"4", "5", "6"}) rightLines.push_back(s);
    auto window = Open(Lines(left), Lines(rightLines));
    QVERIFY(window);
    QCOMPARE(window->View().RowCount(), 26);
    window->View().GoToRow(0, false);
    // selectAll makes the typed keys replace the number the dialog offers. The radio texts carry
    // their & shortcut markers, and Return accepts the dialog.
    OnNextDialog([&](QWidget* dialog) {
      auto* box = dialog->findChild<QLineEdit*>("LineNumber");
      box->selectAll();
      QTest::keyClicks(box, keys);
      for (auto* radio : dialog->findChildren<QRadioButton*>())
        if (radio->text() == (right ? "At &Right" : "At &Left")) radio->setChecked(true);
      QTest::keyClick(box, Qt::Key_Return);
    });
    Trigger(*window, TViewerCommand::GoToLine);
    // On a missing line the window asks one question, beeps at least once and leaves the cursor on
    // row 0.
    if (expected < 0) {
      QCOMPARE(ui->Questions, std::vector<std::string>{"Line number not found"});
      QVERIFY(ui->Beeps >= 1);
      QCOMPARE(Current(*window), 0);
    } else {
      QCOMPARE(ui->Questions.size(), std::size_t{0});
      QCOMPARE(Current(*window), expected);
    }
    // The dialog offers the last number next time.
    QCOMPARE(GoToLineNumber(), keys.remove('x').toInt());
  }

  // --- find

  void find_data() {
    // Lines are "axb", "a.b", "concat" and "the Cat sat", and the search starts on row 0. The
    // regex row shows that a match on the current row itself is found first.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<bool>("wholeWords");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<QList<int>>("rows");  // rows found by Find, then Find Next...
    QTest::newRow("plain a.b is literal") << "a.b" << false << false << false << QList<int>{1};
    QTest::newRow("regex a.b matches axb too") << "a.b" << true << false << false << QList<int>{0, 1};
    // Whole words rejects the "cat" inside "concat", and case is ignored, so "Cat" in row 3
    // matches.
    QTest::newRow("whole word cat skips concat") << "cat" << false << true << false << QList<int>{3};
    QTest::newRow("cat anywhere") << "cat" << false << false << false << QList<int>{2, 3};
    QTest::newRow("case sensitive") << "Cat" << false << false << true << QList<int>{3};
    QTest::newRow("case ignored") << "CAT" << false << false << false << QList<int>{2, 3};
  }
  void find() {
    QFETCH(QString, text);
    QFETCH(bool, regex);
    QFETCH(bool, wholeWords);
    QFETCH(bool, caseSensitive);
    QFETCH(QList<int>, rows);
    TScriptScope ui;
    const std::string lines = Lines({"axb", "a.b", "concat", "the Cat sat"});
    auto window = Open(lines, lines);
    QVERIFY(window);
    window->View().GoToRow(0, false);
    TSearchData data = Choices(text.toStdU16String());
    data.RegularExpression = regex;
    data.WholeWords = wholeWords;
    data.CaseSensitive = caseSensitive;
    // Overwrites the 3 from Choices.
    data.Sides = 1;
    SearchData() = data;
    for (int row : rows) {
      Trigger(*window, TViewerCommand::FindNext);
      QCOMPARE(Current(*window), row);
      QCOMPARE(window->View().FindMatch().Row, row);
    }
    QCOMPARE(ui->Questions.size(), std::size_t{0});
    // One more Find Next than the listed rows: it reports the miss and leaves the cursor on the
    // last match.
    Trigger(*window, TViewerCommand::FindNext);
    QCOMPARE(ui->Questions, std::vector<std::string>{"Match not found"});
    QCOMPARE(Current(*window), rows.back());
  }

  // Find Previous right after a Find goes to the match before it on the
  // same line first; wrapping goes round.
  void findPreviousAndWrap() {
    TScriptScope ui;
    const std::string lines = Lines({"x", "foo bar foo baz foo", "y"});
    auto window = Open(lines, lines);
    QVERIFY(window);
    TCompareView& view = window->View();
    view.GoToRow(1, false);
    SearchData() = Choices(u"foo");
    SearchData().Sides = 2;
    // "foo bar foo baz foo" has its matches at columns 0, 8 and 16, and here they are read from
    // Start[1] after Sides is set to 2.
    for (int start : {0, 8, 16}) {
      Trigger(*window, TViewerCommand::FindNext);
      QCOMPARE(view.FindMatch().Start[1], start);
    }
    // From the match at 16, going back lands on 8 in the same line.
    Trigger(*window, TViewerCommand::FindPrevious);
    QCOMPARE(view.FindMatch().Row, 1);
    QCOMPARE(view.FindMatch().Start[1], 8);
    QCOMPARE(view.FindMatch().Length[1], 3);
    SearchData().WrapSearch = true;
    // From 8 the first step back lands on 0; rows 0 and 2 hold no "foo", so the second step wraps
    // round to 16, the last match.
    Trigger(*window, TViewerCommand::FindPrevious);
    Trigger(*window, TViewerCommand::FindPrevious);  // wraps to the last one
    QCOMPARE(view.FindMatch().Start[1], 16);
    QCOMPARE(ui->Questions.size(), std::size_t{0});
    SearchData().FindText.clear();
    SearchData().Sides = 0;
    // The dialog Find Next opens here is modal, so it is closed from the timer to let the Trigger
    // call below return.
    OnNextDialog([](QWidget* dialog) { dialog->close(); });
    Trigger(*window, TViewerCommand::FindNext);  // nothing to find: the dialog
  }

  // Backward over lines with tabs: the columns count the tabs' fill.
  void backwardRegexColumnsWithTabs() {
    // Backward over the entire scope, the first Find Next lands on row 1, the last matching row
    // since row 2 has no match, and the next on row 0.
    TScriptScope ui;
    const std::string lines = Lines({"\tid = 1;", "ab\tcd\tid = 22;", "no match"});
    auto window = Open(lines, lines);
    QVERIFY(window);
    TCompareView& view = window->View();
    TSearchData data = Choices(u"id = \\d+");
    data.RegularExpression = true;
    data.Backward = true;
    data.EntireScope = true;
    data.Sides = 1;
    SearchData() = data;
    Trigger(*window, TViewerCommand::FindNext);
    // "ab" and its tab fill up to the first stop, "cd" and its tab to the
    // second.
    const int tab = window->Model().Rules(TSide::Left)->GetTabWidth();
    // The tab must be at least 3 wide for "cd", which starts at column tab, to end before the
    // second stop at 2 * tab.
    QVERIFY(tab >= 3);
    QCOMPARE(view.FindMatch().Row, 1);
    // "id = 22" is seven characters; in row 0 the single tab puts "id = 1" (six) at column tab.
    QCOMPARE(view.FindMatch().Start[0], 2 * tab);
    QCOMPARE(view.FindMatch().Length[0], 7);
    Trigger(*window, TViewerCommand::FindNext);
    QCOMPARE(view.FindMatch().Row, 0);
    QCOMPARE(view.FindMatch().Start[0], tab);
    QCOMPARE(view.FindMatch().Length[0], 6);
    QCOMPARE(ui->Questions.size(), std::size_t{0});
  }

  // "x" occurs in rows 1 ("box") and 3 ("xx") of the left file. Select All over the entire scope
  // selects both even though the search starts on row 4, and the cursor moves to the first, row 1.
  void selectAll() {
    TScriptScope ui;
    auto window = Open(Lines({"a", "box", "c", "xx", "d"}), Lines({"a", "b", "c", "d", "e"}));
    QVERIFY(window);
    window->View().GoToRow(4, false);
    TSearchData data = Choices(u"x");
    data.SelectAll = true;
    data.EntireScope = true;
    SearchData() = data;
    Trigger(*window, TViewerCommand::FindNext);
    const TSelectionList& selected = window->View().Selection(window->View().ActiveSide());
    QCOMPARE(selected.SelectedTotal(), std::int64_t{2});
    QVERIFY(selected.Contains(1));
    QVERIFY(selected.Contains(3));
    QCOMPARE(Current(*window), 1);
    QCOMPARE(ui->Questions.size(), std::size_t{0});
  }

  // --- replace

  void replaceAllAnsweredAll() {
    // "cat" occurs in rows 0, 1 and 3. mrAll answers the one prompt and lets the rest be replaced
    // without asking, so only one question is recorded.
    TScriptScope ui;
    auto window = Open(Lines({"cat", "dog cat", "none", "cat"}), Lines({"x", "y", "z", "w"}));
    QVERIFY(window);
    window->View().GoToRow(0, false);
    TSearchData data = Choices(u"cat");
    data.ReplaceWith = u"lion";
    data.ReplaceMode = true;
    data.ReplaceAll = true;
    data.Prompt = true;
    data.Sides = 1;
    SearchData() = data;
    ui->Answers = {mrAll};
    Trigger(*window, TViewerCommand::FindNext);
    TFileComparison& model = window->Model();
    // The replacements complete while the event loop runs, so the test waits for the last row to
    // change, then for another 50 ms so that any further step would show.
    QTRY_COMPARE(Text(*window, 3, TSide::Left), std::u16string(u"lion"));
    QTest::qWait(50);
    QCOMPARE(ui->Questions, std::vector<std::string>{"Replace this occurrence?"});
    QCOMPARE(Text(*window, 0, TSide::Left), std::u16string(u"lion"));
    QCOMPARE(Text(*window, 1, TSide::Left), std::u16string(u"dog lion"));
    QCOMPARE(model.EditCount(), 3);
    // All three replacements share one undo group, and undoing it restores row 1.
    QCOMPARE(UndoGroup(model), 3);
    QCOMPARE(Text(*window, 1, TSide::Left), std::u16string(u"dog cat"));
  }

  // Each answer to "Replace this occurrence?": No leaves the match and goes
  // on, Cancel stops and keeps what was replaced.
  void replaceAllAnswers() {
    // Yes replaces row 0, No skips row 1, and Cancel at row 2 stops before row 3 is even asked
    // about.
    TScriptScope ui;
    auto window = Open(Lines({"cat", "cat", "cat", "cat"}), Lines({"a", "b", "c", "d"}));
    QVERIFY(window);
    window->View().GoToRow(0, false);
    TSearchData data = Choices(u"cat");
    data.ReplaceWith = u"dog";
    data.ReplaceMode = true;
    data.ReplaceAll = true;
    data.Prompt = true;
    data.Sides = 1;
    SearchData() = data;
    ui->Answers = {mrYes, mrNo, mrCancel};
    Trigger(*window, TViewerCommand::FindNext);
    // Once three questions are recorded, the wait of 100 ms checks that no fourth one follows.
    QTRY_COMPARE(ui->Questions.size(), std::size_t{3});
    QTest::qWait(100);
    QCOMPARE(ui->Questions.size(), std::size_t{3});
    const std::u16string expected[] = {u"dog", u"cat", u"cat", u"cat"};
    for (int row = 0; row < 4; ++row) QCOMPARE(Text(*window, row, TSide::Left), expected[row]);
    // Only the Yes answer made an edit, and the window is usable again after the Cancel.
    QCOMPARE(window->Model().EditCount(), 1);
    QVERIFY(window->isEnabled());
  }

  // A wrapping Replace All ends where it began, even when each replacement
  // holds the text it replaced.
  void replaceAllWrapsOnce() {
    // Starting on row 1 the occurrences are row 1, the two in row 2, then row 0 after wrapping,
    // four in all. Each "cats" holds "cat" again, so searching on past the starting point would
    // replace the same text again.
    TScriptScope ui;
    auto window = Open(Lines({"cat x", "cat", "cat cat"}), Lines({"a", "b", "c"}));
    QVERIFY(window);
    window->View().GoToRow(1, false);
    TSearchData data = Choices(u"cat");
    data.ReplaceWith = u"cats";
    data.ReplaceMode = true;
    data.ReplaceAll = true;
    data.WrapSearch = true;
    data.Sides = 1;
    SearchData() = data;
    Trigger(*window, TViewerCommand::FindNext);
    // Waits for the window to be enabled and four edits to exist; the following pause shows that
    // no fifth edit is made.
    QTRY_VERIFY_WITH_TIMEOUT(window->isEnabled() && window->Model().EditCount() >= 4, 10000);
    QTest::qWait(100);
    QCOMPARE(Text(*window, 0, TSide::Left), std::u16string(u"cats x"));
    QCOMPARE(Text(*window, 1, TSide::Left), std::u16string(u"cats"));
    QCOMPARE(Text(*window, 2, TSide::Left), std::u16string(u"cats cats"));
    QCOMPARE(window->Model().EditCount(), 4);
  }

  // Empty matches step on, so Replace All ends; its replacements undo in
  // one step.
  void replaceAllEmptyMatches_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("with");
    QTest::addColumn<QStringList>("expected");
    const QStringList original{"axxb  ", "x", "plain\t", "tail x  "};
    // "x*" also matches the empty string between characters; the x runs vanish and the empty
    // matches elsewhere leave the text unchanged.
    QTest::newRow("x* by nothing") << "x*"
                                   << "" << QStringList{"ab  ", "", "plain\t", "tail   "};
    QTest::newRow("trailing blanks by nothing") << "[ \\t]*$"
                                                << "" << QStringList{"axxb", "x", "plain", "tail x"};
    // "^" matches only an empty string at each line start, so each line gains "> " once.
    QTest::newRow("line start") << "^"
                                << "> " << QStringList{"> axxb  ", "> x", "> plain\t", "> tail x  "};
    // $1 puts the text of the first group into the replacement.
    QTest::newRow("group reference") << "(x+)"
                                     << "<$1>" << QStringList{"a<xx>b  ", "<x>", "plain\t", "tail <x>  "};
  }
  void replaceAllEmptyMatches() {
    QFETCH(QString, pattern);
    QFETCH(QString, with);
    QFETCH(QStringList, expected);
    TScriptScope ui;
    const std::string lines = Lines({"axxb  ", "x", "plain\t", "tail x  "});
    auto window = Open(lines, lines);
    QVERIFY(window);
    window->View().GoToRow(0, false);
    TSearchData data = Choices(pattern.toStdU16String());
    data.ReplaceWith = with.toStdU16String();
    data.RegularExpression = true;
    data.ReplaceMode = true;
    data.ReplaceAll = true;
    data.Sides = 1;
    SearchData() = data;
    Trigger(*window, TViewerCommand::FindNext);
    TFileComparison& model = window->Model();
    // Row 3 is the last line changed from a start on row 0, so the wait ends once the last
    // replacement is done and the window is enabled again.
    QTRY_VERIFY_WITH_TIMEOUT(window->isEnabled() && Text(*window, 3, TSide::Left) == expected[3].toStdU16String(),
                             10000);
    QTest::qWait(100);  // no step left running
    for (int row = 0; row < 4; ++row)
      QCOMPARE(QString::fromStdU16String(Text(*window, row, TSide::Left)), expected[row]);
    QCOMPARE(ui->Questions.size(), std::size_t{0});
    QVERIFY(window->isEnabled());
    // Both files hold the same lines, so after undoing the one group, with nothing left to undo,
    // each left line must equal its right line again.
    UndoGroup(model);
    QVERIFY(!model.CanUndo());
    for (int row = 0; row < 4; ++row) QCOMPARE(Text(*window, row, TSide::Right), Text(*window, row, TSide::Left));
  }

  // Find Next with a pattern that matches nothing moves from row to row.
  void emptyMatchFindNextMovesOn() {
    // "x*" matches only the empty string in these lines. Each Find Next moves one column: 0, 1,
    // then 2, the end of "ab", before going on to the start of row 1.
    TScriptScope ui;
    const std::string lines = Lines({"ab", "cd", "ef"});
    auto window = Open(lines, lines);
    QVERIFY(window);
    window->View().GoToRow(0, false);
    TSearchData data = Choices(u"x*");
    data.RegularExpression = true;
    data.Sides = 1;
    SearchData() = data;
    std::vector<std::pair<int, int>> seen;
    for (int i = 0; i < 5; ++i) {
      Trigger(*window, TViewerCommand::FindNext);
      seen.emplace_back(window->View().FindMatch().Row, window->View().FindMatch().Start[0]);
    }
    const std::vector<std::pair<int, int>> expected{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}};
    QCOMPARE(seen, expected);
  }

  // A line's own NUL and U+F000 are different characters to find and stay
  // what they are after a replacement elsewhere in the line.
  void nulStaysNul() {
    // The explicit length of 12 keeps the NUL byte in the string: a, NUL, b, three UTF-8 bytes, c,
    // a space, "key" and the newline. The literal is split so the \x escape does not also take in
    // the c.
    TScriptScope ui;
    const std::string lines = std::string(
                                  "a\0b\xEF\x80\x80"
                                  "c key\n",
                                  12) +
                              "other\n";
    auto window = Open(lines, lines);
    QVERIFY(window);
    window->View().GoToRow(0, false);
    TSearchData data = Choices(u"\\x{F000}");
    data.RegularExpression = true;
    data.Sides = 1;
    SearchData() = data;
    Trigger(*window, TViewerCommand::FindNext);
    // Counting a, NUL and b, the U+F000 is the fourth character, at column 3.
    QCOMPARE(window->View().FindMatch().Row, 0);
    QCOMPARE(window->View().FindMatch().Start[0], 3);

    data = Choices(u"key");
    data.ReplaceWith = u"KEY";
    data.ReplaceMode = true;
    // With Prompt off the replacement is made without a question.
    data.Prompt = false;
    data.Sides = 1;
    SearchData() = data;
    window->View().GoToRow(0, false);
    Trigger(*window, TViewerCommand::FindNext);
    // Nine UTF-16 units: a, NUL, b, U+F000, c, a space and "KEY"; the literal is split for the
    // same reason as above.
    const std::u16string expected(
        u"a\0b\xF000"
        u"c KEY",
        9);
    QCOMPARE(Text(*window, 0, TSide::Left), expected);
  }

  // A click on the match's row clears the match; Find Next then goes on
  // after it rather than finding it again.
  void findNextAfterClick() {
    TScriptScope ui;
    const std::string lines = Lines({"zero", "foo one", "two", "foo three"});
    auto window = Open(lines, lines);
    QVERIFY(window);
    TCompareView& view = window->View();
    view.GoToRow(0, false);
    SearchData() = Choices(u"foo");
    SearchData().Sides = 1;
    Trigger(*window, TViewerCommand::FindNext);
    QCOMPARE(view.FindMatch().Row, 1);
    TXListBox* list = view.ListBox(1);
    // Clicks the centre of row 1 in view.ListBox(1).
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->RowRect(1).center());
    QCOMPARE(Current(*window), 1);
    // The click made row 1 current and left no match, so the next search goes on to row 3 instead
    // of finding row 1 again.
    QCOMPARE(view.FindMatch().Row, -1);
    Trigger(*window, TViewerCommand::FindNext);
    QCOMPARE(view.FindMatch().Row, 3);
  }

  // --- the dialogs and what they keep

  void findDialogStoresRecentTexts() {
    // With three recent entries kept, a stray value "7" under the find list's key and a stray key
    // beside it test that storing the list drops both.
    TScriptScope ui;
    Preferences().Settings.MRUSize = 3;
    WriteRecentList(kRecentFindKey, {u"old1", u"old2", u"old3"});
    {
      TXRSettings& store = SettingsStore();
      store.OpenKey(kRecentFindKey);
      store.WriteString("7", "stray");
      store.CloseKey();
      store.OpenKey("\\FileViewer\\Find");
      store.WriteString("x", "y");
      store.CloseKey();
    }
    const std::string lines = Lines({"zero", "needle", "two"});
    auto window = Open(lines, lines);
    QVERIFY(window);
    window->View().GoToRow(0, false);
    OnNextDialog([](QWidget* dialog) {
      auto* find = dialog->findChild<QComboBox*>("FindTextBox");
      // The most recent text is offered first, and the list holds the three stored texts.
      QCOMPARE(find->currentText(), QString("old1"));
      QCOMPARE(find->count(), 3);
      // In Find form the replace box is hidden and the extra button reads Select All.
      QVERIFY(dialog->findChild<QComboBox*>("ReplaceBox")->isHidden());
      QCOMPARE(dialog->findChild<QPushButton*>("ExtraButton")->text(), QString("Select &All"));
      find->lineEdit()->selectAll();
      QTest::keyClicks(find->lineEdit(), "needle");
      QTest::keyClick(find->lineEdit(), Qt::Key_Return);
    });
    Trigger(*window, TViewerCommand::Find);
    QCOMPARE(Current(*window), 1);
    // The new text goes first, and the list is cut back to three entries, dropping old3.
    QCOMPARE(ReadRecentList(kRecentFindKey), (std::vector<std::u16string>{u"needle", u"old1", u"old2"}));
    TXRSettings& store = SettingsStore();
    store.OpenKey(kRecentFindKey);
    QVERIFY(!store.ValueExists("7"));
    store.CloseKey();
    QVERIFY(!store.KeyExists("\\FileViewer\\Find"));
    QCOMPARE(ui->Questions.size(), std::size_t{0});
  }

  void replaceDialogForm() {
    TScriptScope ui;
    const std::string lines = Lines({"zero", "one"});
    auto window = Open(lines, lines);
    QVERIFY(window);
    OnNextDialog([](QWidget* dialog) {
      // In Replace form the replace box shows and the extra button reads Replace All.
      QVERIFY(!dialog->findChild<QComboBox*>("ReplaceBox")->isHidden());
      QCOMPARE(dialog->findChild<QPushButton*>("ExtraButton")->text(), QString("Replace &All"));
      QCheckBox* whole = nullptr;
      QCheckBox* regex = nullptr;
      for (auto* box : dialog->findChildren<QCheckBox*>()) {
        if (box->text() == "&Whole words only") whole = box;
        if (box->text() == "Regular e&xpression") regex = box;
      }
      QVERIFY(whole && regex);
      QVERIFY(whole->isEnabled());
      // Turning on regular expressions disables Whole words only.
      regex->setChecked(true);
      QVERIFY(!whole->isEnabled());
      dialog->close();
    });
    Trigger(*window, TViewerCommand::Replace);
    QCOMPARE(ui->Questions.size(), std::size_t{0});
  }

  // The progress dialog appears only after its delay; Cancel is seen by
  // the work, and the owner is enabled again when it ends.
  void delayedProgress() {
    // A progress object disables its owner while it lives. One destroyed within 100 ms is never
    // shown, and the owner is enabled again once it is gone.
    QWidget owner;
    owner.show();
    {
      TProgress quick(&owner, -1, "Searching");
      QVERIFY(!owner.isEnabled());
      QTest::qWait(100);
      QVERIFY(!quick.Shown());
    }
    QVERIFY(owner.isEnabled());
    TProgress slow(&owner, -1, "Searching");
    // A progress object that lives longer shows its dialog within two seconds, titled with the
    // text it was given.
    QTRY_VERIFY_WITH_TIMEOUT(slow.Shown(), 2000);
    QCOMPARE(slow.Dialog()->windowTitle(), QString("Searching"));
    QVERIFY(!slow.Cancelled());
    // Clicking Cancel on the shown dialog sets Cancelled, which the work checks.
    QTest::mouseClick(slow.Dialog()->CancelButton(), Qt::LeftButton);
    QVERIFY(slow.Cancelled());
  }
};

}  // namespace xr::test

// Hands the runner a factory for the test object together with WithQtPlatform.
int main(int argc, char** argv) {
  return xr::test::RunQtTests(argc, argv, {[]() -> QObject* { return new xr::test::FileViewerSearchTest; }},
                              xr::test::WithQtPlatform);
}

#include "frmFileViewerSearchTest.moc"
