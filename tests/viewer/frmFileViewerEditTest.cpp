// The viewer window's edits on Qt's offscreen platform: real files, the real
// model and its threads. The list's row entries and the line editor's text
// are looked at on their own too.
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compare/textFileComp.h"
#include "entries/entClipboard.h"
#include "entries/entFactory.h"
#include "platform/qt/xrQtPlatform.h"
#include "platform/xrClipboard.h"
#include "platform/xrUi.h"
#include "rules/ruleFreeForm.h"
#include "rules/ruleManager.h"
#include "settings/xrPreferences.h"
#include "settings/xrSettings.h"
#include "viewer/frmFileViewer.h"
#include "viewer/uiCompareList.h"
#include "viewer/uiCompareView.h"
#include "viewer/uiLineDetails.h"
#include "viewer/uiLineEditor.h"
#include "viewer/uiRowEntries.h"
#include "xrQtTestRunner.h"

namespace xr::test {
namespace {

namespace fs = std::filesystem;

std::string Lines(int count, const std::string& prefix = "line") {
  std::string text;
  for (int i = 1; i <= count; ++i) text += prefix + std::to_string(i) + "\n";
  return text;
}

QString Q16(const std::u16string& text) { return QString::fromStdU16String(text); }

// Questions answered with Cancel and recorded.
class TRecordingUi : public TUi {
 public:
  explicit TRecordingUi(TUi& inner) : inner_(inner) {}
  int MessageDlg(const std::string& text, TMsgDlgType, TMsgDlgButtons, const std::string&, int) override {
    Questions.push_back(text);
    return mrCancel;
  }
  void ErrorBox(const std::string& text) override { Questions.push_back(text); }
  void Beep(int) override {}
  void RunOnUiThread(const std::function<void()>& fn) override { inner_.RunOnUiThread(fn); }
  void PostToUiThread(std::function<void()> fn) override { inner_.PostToUiThread(std::move(fn)); }
  void ProcessEvents() override { inner_.ProcessEvents(); }
  bool IsUiThread() const override { return inner_.IsUiThread(); }
  std::vector<std::string> Questions;

 private:
  TUi& inner_;
};

}  // namespace

class FileViewerEditTest : public QObject {
  Q_OBJECT

 private:
  std::string folder_;
  std::unique_ptr<TRulesManager> rules_;
  std::unique_ptr<TFileViewerForm> window_;

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // A window comparing the two texts (tab size 4), shown and finished.
  TFileViewerForm& Open(const std::string& left, const std::string& right, bool leftReadOnly = false) {
    window_ = std::make_unique<TFileViewerForm>(*rules_);
    window_->resize(900, 600);
    if (leftReadOnly) window_->SetSideReadOnly(1, true);
    TFreeForm1Rules rules;
    rules.TabWidth = 4;
    window_->show();
    window_->OpenPaths(Write("left.txt", left), Write("right.txt", right), false, &rules);
    const bool ended = QTest::qWaitFor([&] { return !window_->Running() && !window_->ResultText().isEmpty(); }, 20000);
    if (!ended) qWarning("the comparison did not end");
    return *window_;
  }
  TCompareView& View() { return window_->View(); }
  TFileComparison& Model() { return window_->Model(); }
  QAction* Cmd(TViewerCommand id) { return window_->Command(id); }
  std::u16string Text(int listRow, int side) {
    return Model().LineText(View().ModelRow(listRow), side == 2 ? TSide::Right : TSide::Left);
  }
  bool Missing(int listRow, int side) {
    const int m = View().ModelRow(listRow);
    const TSide s = side == 2 ? TSide::Right : TSide::Left;
    if (Model().IsMissing(m, s)) return true;
    const TEditNode* edit = Model().RowEdit(m, s);
    return edit != nullptr && edit->Operation == eoDelete;
  }
  // Selects the list rows on side (its list made active, the first row current).
  void Select(int side, std::initializer_list<int> rows) {
    View().SetActiveSide(side);
    TXListBox* list = View().ListBox(side);
    list->ClearSelection();
    list->SetCurrentRow(*rows.begin());
    for (int r : rows) list->SetRowSelected(r, true);
    window_->UpdateCommands();
  }
  TLineEditor* Editor() { return window_->findChild<TLineEditor*>("LineEditor"); }

 private slots:
  void init() {
    std::string pattern = (fs::temp_directory_path() / "xr-edit-XXXXXX").string();
    QVERIFY(mkdtemp(pattern.data()) != nullptr);
    folder_ = pattern;
    Preferences().SetDefaults();
    SettingsStore().DeleteKey("\\FileViewer");
    rules_ = std::make_unique<TRulesManager>();
    rules_->LoadFromFile(std::string());
  }
  void cleanup() {
    window_.reset();
    rules_.reset();
    EntryFactory().ClearRoots();
    SetEntryFactory(nullptr);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // --- the row entries on their own

  // Random inserts, removals and shifts over a long list agree with a plain
  // vector that moves every later entry one by one.
  void rowEntriesMapRowsAsAPlainListWould() {
    TRowEntries entries;
    std::vector<TRowEntry> plain;
    const auto shift = [&](std::size_t from, int delta) {
      for (std::size_t k = from; k < plain.size(); ++k)
        plain[k] = (plain[k] & ~kEntryModelRow) | ((plain[k] + static_cast<TRowEntry>(delta)) & kEntryModelRow);
    };
    for (int i = 0; i < 100000; ++i) {
      const TRowEntry e = MakeRowEntry(i % 7 == 0, i % 11 == 0, 2 * i + 5);
      entries.push_back(e);
      plain.push_back(e);
    }
    std::mt19937 random(7);
    for (int step = 0; step < 3000; ++step) {
      const std::size_t at = random() % (plain.size() + 1);
      switch (random() % 3) {
        case 0: {
          // The model inserted the row shown at: it and the later ones move down.
          const int modelRow =
              at < plain.size() ? static_cast<int>(plain[at] & kEntryModelRow) : 2 * 100000 + 10 + step;
          shift(at, 1);
          entries.ShiftFrom(at, 1);
          const TRowEntry e = MakeRowEntry(step % 2 == 0, false, modelRow);
          plain.insert(plain.begin() + static_cast<std::ptrdiff_t>(at), e);
          entries.Insert(at, e);
          break;
        }
        case 1:
          if (at < plain.size()) {
            plain.erase(plain.begin() + static_cast<std::ptrdiff_t>(at));
            entries.Erase(at);
            shift(at, -1);
            entries.ShiftFrom(at, -1);
          }
          break;
        default:
          shift(at, 3);
          entries.ShiftFrom(at, 3);
          break;
      }
      if (step % 500 == 0) {
        QCOMPARE(entries.size(), plain.size());
        for (std::size_t k = 0; k < plain.size(); k += 97) QCOMPARE(entries[k], plain[k]);
      }
    }
    QCOMPARE(entries.size(), plain.size());
    for (std::size_t k = 0; k < plain.size(); ++k)
      if (entries[k] != plain[k]) QFAIL(qPrintable(QString("entry %1 differs").arg(k)));
    // Model rows still grow down the list, so a binary search finds them.
    for (int probe : {0, 5, 6, 1000, 77777, 150000, 200000, 400000}) {
      const auto it = std::lower_bound(plain.begin(), plain.end(), probe, [](TRowEntry e, int value) {
        return static_cast<int>(e & kEntryModelRow) < value;
      });
      QCOMPARE(entries.LowerBound(probe, plain.size()), static_cast<std::size_t>(it - plain.begin()));
    }
    // Emptied down to nothing and filled again.
    while (!plain.empty()) {
      plain.pop_back();
      entries.Erase(entries.size() - 1);
    }
    QVERIFY(entries.empty());
    entries.push_back(MakeRowEntry(true, true, 3));
    QCOMPARE(entries.ModelRow(0), 3);
  }

  // --- the line editor's text

  // Every line comes back unchanged from an edit that changed nothing,
  // whatever private-use characters it holds; the control characters show
  // as private-use characters the line does not hold.
  void editTextRoundTripsEveryCharacter_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("formFeedShownAs");
    QTest::newRow("form feed") << QString::fromStdU16String(u"a\fb") << QString(QChar(0xF10C));
    QTest::newRow("nul and vertical tab") << QString::fromStdU16String(std::u16string(u"a\0b\vc", 5)) << QString();
    QTest::newRow("real U+F10C beside a form feed") << QString::fromStdU16String(u"x\uF10Cy\fz") << QString();
    QTest::newRow("real U+F000") << QString::fromStdU16String(u"\uF000\tb\uF000") << QString();
    QTest::newRow("every stand-in taken")
        << QString::fromStdU16String(std::u16string(u"\uF100\uF10B\uF10C\0\v\f\uF000", 7)) << QString();
  }
  void editTextRoundTripsEveryCharacter() {
    QFETCH(QString, line);
    QFETCH(QString, formFeedShownAs);
    const std::u16string original = line.toStdU16String();
    const TEditTextMap map = EditTextMapFor(original);
    const std::u16string shown = ToEditText(original, map);
    for (char16_t c : shown) QVERIFY(c != u'\0' && c != u'\v' && c != u'\f');
    QCOMPARE(Q16(FromEditText(shown, map)), line);
    if (!formFeedShownAs.isEmpty()) QVERIFY(Q16(shown).contains(formFeedShownAs));
  }

  void editColumnExpandsTabs() {
    QCOMPARE(EditColumn(u"abc", 0, 4), 1);
    QCOMPARE(EditColumn(u"abc", 2, 4), 3);
    QCOMPARE(EditColumn(u"a\tb", 2, 4), 5);
    QCOMPARE(EditColumn(u"a\tb", 3, 4), 6);
    QCOMPARE(EditColumn(u"\tb", 1, 4), 5);
    QCOMPARE(EditColumn(u"abcd\tb", 5, 4), 9);
  }

  // --- edits in the window

  // Edit Line with the keys: F2 opens the editor over the line, Enter
  // commits, Escape cancels; a form feed and a U+F10C survive.
  void editLineWithKeys() {
    Open("one\ntw\x0Co \xEF\x84\x8C end\nthree\n", "one\ntwo\nthree\n");
    View().SetActiveSide(1);
    View().GoToRow(1, false);
    View().List(1)->setFocus();
    QTest::keyClick(View().List(1), Qt::Key_F2);
    TLineEditor* editor = Editor();
    QVERIFY(editor != nullptr);
    QVERIFY(editor->isVisible());
    QVERIFY(editor->text().contains(QChar(0xF10C)));
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, "!");
    QTest::keyClick(editor, Qt::Key_Return);
    QVERIFY(!editor->isVisible());
    QCOMPARE(Q16(Text(1, 1)), Q16(u"tw\fo \uF10C end!"));
    QCOMPARE(Cmd(TViewerCommand::Undo)->text(), QString("&Undo Edit Line"));
    // Escape leaves the line as it was.
    QTest::keyClick(View().List(1), Qt::Key_Return);
    QVERIFY(editor->isVisible());
    QTest::keyClicks(editor, "zzz");
    QTest::keyClick(editor, Qt::Key_Escape);
    QVERIFY(!editor->isVisible());
    // Escape went to the editor, not to the window (where it closes).
    QVERIFY(window_->isVisible());
    QVERIFY(!window_->Closed());
    QCOMPARE(Q16(Text(1, 1)), Q16(u"tw\fo \uF10C end!"));
    // Ctrl+Z in the lists undoes the edit.
    QTest::keyClick(View().List(1), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Q16(Text(1, 1)), Q16(u"tw\fo \uF10C end"));
    QVERIFY(!Model().IsModified(TSideMask::Left));

    // A double click on the right line of the Line Details pane edits it,
    // the caret where the click was; a change of the display filter
    // rebuilds the lists and commits the edit to its line.
    QWidget* pane = View().LineDetailsPane()->viewport();
    QTest::mouseDClick(pane, Qt::LeftButton, {}, QPoint(2, View().RowHeight() + 2 + View().RowHeight() / 2));
    QVERIFY(editor->isVisible());
    QCOMPARE(View().ActiveSide(), 2);
    QCOMPARE(editor->text(), QString("two"));
    QCOMPARE(editor->cursorPosition(), 0);
    QTest::keyClicks(editor, ">");
    // The ruler moves the editor down with the line.
    const int top = editor->y();
    Cmd(TViewerCommand::Ruler)->trigger();
    QCOMPARE(editor->y(), top + 14);
    QVERIFY(editor->isVisible());
    Cmd(TViewerCommand::JustDifferences)->trigger();
    QVERIFY(!editor->isVisible());
    QCOMPARE(Q16(Model().LineText(1, TSide::Right)), QString(">two"));
  }

  // Pasting three lines at row 10 inserts rows 10 to 12 on the active side
  // (missing on the other); one undo takes all three away, redo brings them.
  void pasteThreeLinesUndoesInOneStep() {
    Open(Lines(20), Lines(20));
    Select(1, {10});
    Clipboard().SetText(u"a\r\nb\r\nc\r\n");
    Cmd(TViewerCommand::Paste)->trigger();
    QCOMPARE(View().RowCount(), 23);
    QCOMPARE(Q16(Text(10, 1)), QString("a"));
    QCOMPARE(Q16(Text(12, 1)), QString("c"));
    for (int r = 10; r <= 12; ++r) QVERIFY(Missing(r, 2));
    QCOMPARE(Q16(Text(13, 1)), QString("line11"));
    QCOMPARE(Q16(Text(13, 2)), QString("line11"));
    QCOMPARE(Cmd(TViewerCommand::Undo)->text(), QString("&Undo Insert Line"));
    Cmd(TViewerCommand::Undo)->trigger();
    QCOMPARE(View().RowCount(), 20);
    for (int r = 0; r < 20; ++r) QCOMPARE(Q16(Text(r, 1)), QString("line%1").arg(r + 1));
    QVERIFY(!Cmd(TViewerCommand::Undo)->isEnabled());
    QCOMPARE(Cmd(TViewerCommand::Redo)->text(), QString("&Redo Insert Line"));
    Cmd(TViewerCommand::Redo)->trigger();
    QCOMPARE(View().RowCount(), 23);
    QCOMPARE(Q16(Text(11, 1)), QString("b"));
  }

  // Insert Blank Lines over separate rows puts a blank line above each row
  // that was selected, not above the row that later moved into its place.
  void insertBlankLinesOverSeparateRows() {
    Open(Lines(10), Lines(10));
    Select(1, {2});
    QCOMPARE(Cmd(TViewerCommand::InsertBlankLines)->text(), QString("Insert Blank Line"));
    Select(1, {2, 5, 6});
    QCOMPARE(Cmd(TViewerCommand::InsertBlankLines)->text(), QString("Insert Blank Lines"));
    Cmd(TViewerCommand::InsertBlankLines)->trigger();
    QCOMPARE(View().RowCount(), 13);
    const char* expected[] = {"line1", "line2", "", "line3", "line4", "line5", "", "line6", "", "line7", "line8"};
    for (int r = 0; r < 11; ++r) QCOMPARE(Q16(Text(r, 1)), QString(expected[r]));
    QVERIFY(!Missing(2, 1));
    QVERIFY(Missing(2, 2));
    QCOMPARE(Q16(Text(3, 2)), QString("line3"));
    Cmd(TViewerCommand::Undo)->trigger();
    QCOMPARE(View().RowCount(), 10);
    for (int r = 0; r < 10; ++r) QCOMPARE(Q16(Text(r, 1)), QString("line%1").arg(r + 1));
  }

  // Copying a whole differing section to the other side makes its rows
  // match; undo restores them.
  void copySectionToOtherSide() {
    Open("a\nb\nleft1\nleft2\nc\n", "a\nb\nright1\nc\n");
    View().SetActiveSide(1);
    View().GoToRow(2, false);
    View().SelectSection(false);
    const int rows = static_cast<int>(View().SelectedRowCount(1));
    QVERIFY(rows >= 2);
    Cmd(TViewerCommand::CopyToOtherSide)->trigger();
    for (int r = 0; r < View().RowCount(); ++r) {
      QCOMPARE(Missing(r, 2), Missing(r, 1));
      if (!Missing(r, 1)) QCOMPARE(Q16(Text(r, 2)), Q16(Text(r, 1)));
    }
    QCOMPARE(Cmd(TViewerCommand::Undo)->text(), QString("&Undo Copy Line"));
    Cmd(TViewerCommand::Undo)->trigger();
    QVERIFY(!Model().IsModified(TSideMask::Both));
    bool right1 = false;
    for (int r = 0; r < View().RowCount(); ++r) right1 = right1 || (!Missing(r, 2) && Text(r, 2) == u"right1");
    QVERIFY(right1);
    // Ctrl+L copies the right side's lines of the selected rows to the left.
    View().List(1)->setFocus();
    QTest::keyClick(View().List(1), Qt::Key_L, Qt::ControlModifier);
    QVERIFY(Model().IsModified(TSideMask::Left));
    for (int r = 0; r < View().RowCount(); ++r) {
      if (!View().Selection(1).Contains(r)) continue;
      QCOMPARE(Missing(r, 1), Missing(r, 2));
    }
  }

  // Decrease Indent with tab size 4 takes one indent off the start.
  void decreaseIndent_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("after");
    QTest::newRow("four spaces") << "    x"
                                 << "x";
    QTest::newRow("a tab") << "\tx"
                           << "x";
    QTest::newRow("a letter first") << "x  "
                                    << "x  ";
    QTest::newRow("six spaces") << "      x"
                                << "  x";
    QTest::newRow("two spaces then a tab") << "  \tx"
                                           << "x";
    QTest::newRow("a tab then spaces") << "\t  x"
                                       << "  x";
    QTest::newRow("one space") << " x"
                               << "x";
  }
  void decreaseIndent() {
    QFETCH(QString, line);
    QFETCH(QString, after);
    Open("top\n" + line.toStdString() + "\nend\n", "top\nother\nend\n");
    Select(1, {1});
    Cmd(TViewerCommand::DecreaseIndent)->trigger();
    QCOMPARE(Q16(Text(1, 1)), after);
    // Increase Indent puts one tab back in front.
    Cmd(TViewerCommand::IncreaseIndent)->trigger();
    QCOMPARE(Q16(Text(1, 1)), "\t" + after);
  }

  // Each edit's undo caption names it, and the whole of a group goes at once.
  void undoCaptionsNameTheEdit_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("caption");
    QTest::newRow("delete") << int(TViewerCommand::Delete) << "&Undo Delete Line";
    QTest::newRow("cut") << int(TViewerCommand::Cut) << "&Undo Delete Line";
    QTest::newRow("copy to other side") << int(TViewerCommand::CopyToOtherSide) << "&Undo Copy Line";
    QTest::newRow("increase indent") << int(TViewerCommand::IncreaseIndent) << "&Undo Edit Line";
    QTest::newRow("insert") << int(TViewerCommand::InsertBlankLines) << "&Undo Insert Line";
  }
  void undoCaptionsNameTheEdit() {
    QFETCH(int, command);
    QFETCH(QString, caption);
    Open(Lines(6), Lines(6, "other"));
    QCOMPARE(Cmd(TViewerCommand::Undo)->text(), QString("&Undo"));
    QVERIFY(!Cmd(TViewerCommand::Undo)->isEnabled());
    Select(1, {1, 2, 4});
    Cmd(static_cast<TViewerCommand>(command))->trigger();
    QCOMPARE(Cmd(TViewerCommand::Undo)->text(), caption);
    QVERIFY(Model().IsModified(TSideMask::Both));
    QVERIFY(window_->windowTitle().contains(" *"));
    Cmd(TViewerCommand::Undo)->trigger();
    QVERIFY(!Model().IsModified(TSideMask::Both));
    QVERIFY(!Cmd(TViewerCommand::Undo)->isEnabled());
    QCOMPARE(Cmd(TViewerCommand::Redo)->text(), QString(caption).replace("&Undo", "&Redo"));
    // Revert undoes by an edit of its own and shows only over edited rows.
    Cmd(TViewerCommand::Redo)->trigger();
    window_->Menu(TViewerMenu::Edit)->popup(QPoint(0, 0));
    const bool edited = Model().IsModified(TSideMask::Left);
    QCOMPARE(Cmd(TViewerCommand::Revert)->isVisible(), edited);
    window_->Menu(TViewerMenu::Edit)->hide();
  }

  // The enabling rules of the row commands: a locked side, and how many rows
  // are selected.
  void enablingRules_data() {
    QTest::addColumn<bool>("leftLocked");
    QTest::addColumn<int>("activeSide");
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("rowEdits");  // Delete, Edit Line, insert, indents, Cut
    QTest::addColumn<bool>("copyToOther");
    QTest::addColumn<bool>("paste");
    QTest::addColumn<bool>("copy");
    QTest::newRow("editable, none selected") << false << 1 << 0 << false << false << true << false;
    QTest::newRow("editable, one selected") << false << 1 << 1 << true << true << true << true;
    QTest::newRow("editable, three selected") << false << 1 << 3 << true << true << true << true;
    QTest::newRow("left locked, on the left") << true << 1 << 2 << false << true << false << true;
    QTest::newRow("left locked, on the right") << true << 2 << 2 << true << false << true << true;
  }
  void enablingRules() {
    QFETCH(bool, leftLocked);
    QFETCH(int, activeSide);
    QFETCH(int, selected);
    QFETCH(bool, rowEdits);
    QFETCH(bool, copyToOther);
    QFETCH(bool, paste);
    QFETCH(bool, copy);
    Open(Lines(8), Lines(8, "x"), leftLocked);
    QCOMPARE(window_->Locked(1), leftLocked);
    View().SetActiveSide(activeSide);
    View().ListBox(activeSide)->ClearSelection();
    if (selected > 0) {
      View().ListBox(activeSide)->SetCurrentRow(1);
      View().ListBox(activeSide)->SelectRange(1, selected);
    }
    window_->UpdateCommands();
    for (TViewerCommand id : {TViewerCommand::Delete, TViewerCommand::EditLine, TViewerCommand::InsertBlankLines,
                              TViewerCommand::IncreaseIndent, TViewerCommand::DecreaseIndent, TViewerCommand::Cut})
      QVERIFY2(Cmd(id)->isEnabled() == rowEdits, ViewerCommand(id).Name);
    QCOMPARE(Cmd(TViewerCommand::CopyToOtherSide)->isEnabled(), copyToOther);
    QCOMPARE(Cmd(TViewerCommand::Paste)->isEnabled(), paste);
    QCOMPARE(Cmd(TViewerCommand::Copy)->isEnabled(), copy);
    // On a locked side the keys change nothing: Ctrl+L copies nothing onto it.
    if (leftLocked && activeSide == 1) {
      View().List(1)->setFocus();
      QTest::keyClick(View().List(1), Qt::Key_L, Qt::ControlModifier);
      QVERIFY(!Model().IsModified(TSideMask::Both));
      View().List(1)->setFocus();
      View().GoToRow(1, false);
      QTest::keyClick(View().List(1), Qt::Key_F2);
      QVERIFY(!Editor()->isVisible());
      QTest::keyClick(View().List(1), Qt::Key_Delete);
      QTest::keyClick(View().List(1), Qt::Key_Insert);
      QVERIFY(!Model().IsModified(TSideMask::Both));
      QCOMPARE(View().RowCount(), 8);
    }
  }

  // Cut puts the lines on the clipboard and removes them; Copy Both Sides
  // puts the left block over the right one.
  void clipboardCommands() {
    Open("a\nb\nc\n", "a\nB\nc\n");
    Select(1, {0, 1});
    Cmd(TViewerCommand::Copy)->trigger();
    QCOMPARE(Q16(Clipboard().Text().value_or(u"")), QString("a\r\nb"));
    Cmd(TViewerCommand::CopyBothSides)->trigger();
    QCOMPARE(Q16(Clipboard().Text().value_or(u"")), QString("a\r\nb\r\n==================\r\na\r\nB"));
    Preferences().FileViewer.CopyBothOverUnder = false;
    Cmd(TViewerCommand::CopyBothSides)->trigger();
    QCOMPARE(Q16(Clipboard().Text().value_or(u"")), QString("a\ta\r\nb\tB"));
    Cmd(TViewerCommand::Cut)->trigger();
    QCOMPARE(Q16(Clipboard().Text().value_or(u"")), QString("a\r\nb"));
    QVERIFY(Missing(0, 1));
    QVERIFY(Missing(1, 1));
    QCOMPARE(View().RowCount(), 3);
    // Removed lines are not copied: the clipboard is emptied.
    Cmd(TViewerCommand::Copy)->trigger();
    QVERIFY(!Clipboard().Text().has_value() || Clipboard().Text()->empty());
  }

  // Compare to Clipboard: the clipboard's text on the left, the selected
  // lines on the right (and on the clipboard afterwards). Open Clipboard
  // puts the clipboard on the active side and keeps the other file.
  void clipboardComparisons() {
    Open("a\nb\nc\n", "a\nb\nc\n");
    Clipboard().SetText(u"x\ny\n");
    Select(1, {0, 1});
    Cmd(TViewerCommand::CompareToClipboard)->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !window_->Running() && !window_->ResultText().isEmpty(); }, 20000));
    QCOMPARE(Q16(Clipboard().Text().value_or(u"")), QString("a\r\nb"));
    QCOMPARE(View().RowCount(), 2);
    QCOMPARE(Q16(Text(0, 1)), QString("x"));
    QCOMPARE(Q16(Text(1, 1)), QString("y"));
    QCOMPARE(Q16(Text(0, 2)), QString("a"));
    QCOMPARE(Q16(Text(1, 2)), QString("b"));

    Open("a\nb\nc\n", "a\nb\nc\n");
    Clipboard().SetText(u"one\ntwo");
    View().SetActiveSide(2);
    QVERIFY(Cmd(TViewerCommand::OpenClipboard)->isEnabled());
    Cmd(TViewerCommand::OpenClipboard)->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !window_->Running() && !window_->ResultText().isEmpty(); }, 20000));
    QCOMPARE(Q16(Text(0, 1)), QString("a"));
    bool one = false;
    for (int r = 0; r < View().RowCount(); ++r) one = one || (!Missing(r, 2) && Text(r, 2) == u"one");
    QVERIFY(one);
    QVERIFY(window_->Entry(1) != nullptr && !TClipboardEntry::Is(window_->Entry(1)));
    QVERIFY(TClipboardEntry::Is(window_->Entry(2)));

    // An empty clipboard says so when the comparison reads it.
    auto ui = std::make_unique<TRecordingUi>(Ui());
    TRecordingUi* recording = ui.get();
    auto previous = SetUi(std::move(ui));
    Clipboard().Clear();
    Cmd(TViewerCommand::OpenClipboard)->trigger();
    const bool ended = QTest::qWaitFor([&] { return !window_->Running() && !window_->ResultText().isEmpty(); }, 20000);
    const auto mine = SetUi(std::move(previous));
    QVERIFY(ended);
    QVERIFY(std::find(recording->Questions.begin(), recording->Questions.end(), "No text found on clipboard") !=
            recording->Questions.end());
  }

  // Align Manually: an anchor on one side, a row on the other, and the two
  // lines end up in one row; over edited lines it says it cannot.
  void alignManually() {
    Open("a\nb\nc\nd\n", "x\ny\nc\nd\n");
    Select(1, {0});
    QCOMPARE(Cmd(TViewerCommand::AlignManually)->text(), QString("Align &Manually"));
    Cmd(TViewerCommand::AlignManually)->trigger();
    QCOMPARE(View().AlignAnchor().Side, 1);
    QCOMPARE(Cmd(TViewerCommand::AlignManually)->text(), QString("Cancel Align"));
    // Space on the anchor row drops it again.
    View().List(1)->setFocus();
    QTest::keyClick(View().List(1), Qt::Key_Space);
    QCOMPARE(View().AlignAnchor().Side, 0);
    Cmd(TViewerCommand::AlignManually)->trigger();
    int rightY = -1;
    for (int r = 0; r < View().RowCount(); ++r)
      if (!Missing(r, 2) && Text(r, 2) == u"y") rightY = r;
    QVERIFY(rightY >= 0);
    Select(2, {rightY});
    Cmd(TViewerCommand::AlignManually)->trigger();
    QCOMPARE(View().AlignAnchor().Side, 0);
    bool paired = false;
    for (int r = 0; r < View().RowCount(); ++r)
      if (!Missing(r, 1) && Text(r, 1) == u"a") paired = !Missing(r, 2) && Text(r, 2) == u"y";
    QVERIFY(paired);

    // An inserted line in the way of the line that would move: the error,
    // and nothing changes.
    auto ui = std::make_unique<TRecordingUi>(Ui());
    TRecordingUi* recording = ui.get();
    auto previous = SetUi(std::move(ui));
    int rowD = -1;
    for (int r = 0; r < View().RowCount(); ++r)
      if (!Missing(r, 2) && Text(r, 2) == u"d") rowD = r;
    Select(2, {rowD});
    Cmd(TViewerCommand::InsertBlankLines)->trigger();
    const int rows = View().RowCount();
    Select(1, {0});
    Cmd(TViewerCommand::AlignManually)->trigger();
    Select(2, {rowD + 1});
    Cmd(TViewerCommand::AlignManually)->trigger();
    const auto mine = SetUi(std::move(previous));
    QCOMPARE(recording->Questions, std::vector<std::string>{"Cannot realign edited text"});
    QCOMPARE(View().RowCount(), rows);
    QCOMPARE(View().AlignAnchor().Side, 1);
  }
};

}  // namespace xr::test

int main(int argc, char** argv) {
  return xr::test::RunQtTests(argc, argv, {[]() -> QObject* { return new xr::test::FileViewerEditTest; }},
                              xr::test::WithQtPlatform);
}

#include "frmFileViewerEditTest.moc"
