// The comparison lists on Qt's offscreen platform, over real comparisons of
// small files: selection ranges, the row height rule, the display filter and
// the place it keeps, the thumbnail's scroll range and jumps, section
// selection, keys, zero rows everywhere, and a few pixels of a painted list.
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <memory>

#include "compare/textLineComp.h"
#include "uiListsTestSupport.h"
#include "viewer/uiDrawLine.h"
#include "viewer/uiLineDetails.h"
#include "viewer/uiRowFacts.h"
#include "viewer/uiSelectionList.h"
#include "viewer/uiThumbnail.h"

// Lets QTest data columns and QFETCH carry a vector of selection ranges, as the expected column of
// the selection test does.
Q_DECLARE_METATYPE(std::vector<xr::TSelectionRange>)

namespace xr::test {

namespace {

using TRanges = std::vector<TSelectionRange>;

// Operations on a selection, one per character group: "+a-b" adds [a, b],
// "-a-b" removes it.
struct TSelectionOp {
  bool Add;
  int First;
  int Last;
};

// Reads one pixel as a QColor, so that painted output can be compared with the colours in the
// preferences.
QColor Pixel(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

// The type the model's edits take a side as (the second parameter of
// InsertLine), so that side 1 is passed as the model spells it.
template <class T>
struct TSecondParameter;
// The specialization matches a pointer to a member function and takes its second parameter type B.
// The primary template has no definition, so any other type fails to compile.
template <class R, class C, class A, class B, class... Rest>
struct TSecondParameter<R (C::*)(A, B, Rest...)> {
  using type = B;
};
using TSideArg = TSecondParameter<decltype(&TFileComparison::InsertLine)>::type;

}  // namespace

// Each test builds its window through Compare or by hand. cleanup drops the window, resets the
// file viewer preferences and sets the test font again, so a change made in one test never reaches
// the next.
class TListsTest : public QObject {
  Q_OBJECT

 private:
  // Holds left.txt and right.txt; each Compare writes both files under these same two names.
  QTemporaryDir dir_;
  // This is the current window. Each Compare replaces it, and cleanup resets it.
  std::unique_ptr<TListsWindow> w_;

  // Returns what WriteFile returns for the file under the temporary directory; Compare passes that
  // result on as a path.
  std::string File(const char* name, const std::string& bytes) {
    return WriteFile(std::filesystem::path(dir_.path().toStdString()) / name, bytes);
  }
  // The height passed to Build decides how many rows are visible. filterKeepsTheAnchoredLine uses
  // 300 so that fewer than 20 rows fit.
  TListsWindow& Compare(const std::string& left, const std::string& right, int height = 400) {
    w_ = std::make_unique<TListsWindow>();
    w_->Build(900, height);
    w_->Show();
    w_->Compare(File("left.txt", left), File("right.txt", right));
    return *w_;
  }
  // The left line number list row i shows (0 for none).
  int LeftLine(int row) {
    // List rows are first mapped to model rows, because a filtered list skips model rows. Then the
    // model is asked for the facts of that one row.
    std::vector<TRowView> rows;
    TRowQuery q;
    q.First = w_->View().ModelRow(row);
    q.Count = 1;
    q.Content = TRowContent::Facts;
    w_->Model().QueryRows(q, rows);
    // A side marked Missing has no line on the left, and it reads as 0.
    return SideOf(rows[0], 1).Missing ? 0 : SideOf(rows[0], 1).LineNumber;
  }

 private slots:
  void initTestCase() {
    // Stops the whole run early if the temporary directory could not be created.
    QVERIFY(dir_.isValid());
    TListsWindow::UseTestFont();
  }
  void cleanup() {
    w_.reset();
    // A default-constructed section undoes tweaks such as ContextLines = 6, so they do not leak
    // into later tests.
    Preferences().FileViewer = TXRFileViewerSection();
    TListsWindow::UseTestFont();
  }

  // Each ops string holds space-separated groups. total is the number of selected rows, so {1,3}
  // and {5,6} give 3 + 2 = 5.
  void selectionKeepsSortedSeparateRanges_data() {
    QTest::addColumn<QString>("ops");
    QTest::addColumn<TRanges>("ranges");
    QTest::addColumn<qint64>("total");
    QTest::newRow("one row") << "+5-5" << TRanges{{5, 5}} << qint64(1);
    QTest::newRow("reversed adds nothing") << "+7-3" << TRanges{} << qint64(0);
    QTest::newRow("adjacent merge") << "+1-3 +4-6" << TRanges{{1, 6}} << qint64(6);
    QTest::newRow("adjacent below merge") << "+4-6 +1-3" << TRanges{{1, 6}} << qint64(6);
    QTest::newRow("gap stays") << "+1-3 +5-6" << TRanges{{1, 3}, {5, 6}} << qint64(5);
    // Adding 3-8 touches {1,2} and {9,9} at adjacent rows and covers {5,6}, so all of them fold
    // into the single range {1,9}.
    QTest::newRow("bridge three") << "+1-2 +5-6 +9-9 +3-8" << TRanges{{1, 9}} << qint64(9);
    QTest::newRow("sorted inserts") << "+20-21 +1-1 +10-12" << TRanges{{1, 1}, {10, 12}, {20, 21}} << qint64(6);
    QTest::newRow("remove splits") << "+1-10 -4-6" << TRanges{{1, 3}, {7, 10}} << qint64(7);
    // Removals are clipped at both ends: -0-2 drops rows 1-2 and -9-12 drops rows 9-10, leaving
    // 3-8.
    QTest::newRow("remove ends") << "+1-10 -0-2 -9-12" << TRanges{{3, 8}} << qint64(6);
    // Removing 2-10 trims the first range to 1 and the last to 11, and drops 5-7 entirely.
    QTest::newRow("remove across") << "+1-3 +5-7 +9-11 -2-10" << TRanges{{1, 1}, {11, 11}} << qint64(2);
    QTest::newRow("remove reversed nothing") << "+1-3 -3-1" << TRanges{{1, 3}} << qint64(3);
    // Ranges at the very top of int must keep their order and count without overflow: 2 rows plus
    // 1 row makes 3.
    QTest::newRow("int ends") << "+2147483646-2147483647 +0-0" << TRanges{{0, 0}, {2147483646, 2147483647}}
                              << qint64(3);
  }
  void selectionKeepsSortedSeparateRanges() {
    QFETCH(QString, ops);
    QFETCH(TRanges, ranges);
    QFETCH(qint64, total);
    TSelectionList list;
    // op.mid(1) drops the sign, so "+4-6" splits on '-' into 4 and 6. For this reason no bound in
    // the data is negative.
    for (const QString& op : ops.split(' ', Qt::SkipEmptyParts)) {
      const QStringList bounds = op.mid(1).split('-');
      const int a = bounds[0].toInt(), b = bounds[1].toInt();
      op[0] == '+' ? list.AddRange(a, b) : list.RemoveRange(a, b);
    }
    QCOMPARE(list.Ranges(), ranges);
    QCOMPARE(list.SelectedTotal(), total);
    for (const TSelectionRange& r : ranges) {
      QVERIFY(list.Contains(r.First) && list.Contains(r.Last));
      // The row just before each range must be unselected. This shows that adjacent ranges were
      // merged rather than kept side by side.
      if (r.First > 0) QVERIFY(!list.Contains(r.First - 1));
    }
  }

  // Starting from {2-4} and {8-9}, inserting row 3 gives {2-5} and {9-10}. Three deletions of row
  // 6 then pull the second range to {6-7}, which touches {2-5} and merges into {2-7}.
  void selectionFollowsInsertedAndDeletedRows() {
    TSelectionList list;
    list.AddRange(2, 4);
    list.AddRange(8, 9);
    list.RowInserted(3);  // inside the first range: it grows
    QCOMPARE(list.Ranges(), (TRanges{{2, 5}, {9, 10}}));
    list.RowDeleted(6);  // the row between the ranges: they touch and merge
    list.RowDeleted(6);
    list.RowDeleted(6);
    QCOMPARE(list.Ranges(), (TRanges{{2, 7}}));
  }

  // Each row gives a font pixel size and the row height the lists use for it. A negative size
  // gives 16, the same as 13.
  void rowHeightRule_data() {
    QTest::addColumn<int>("font");
    QTest::addColumn<int>("height");
    QTest::newRow("18 px") << 18 << 24;
    QTest::newRow("13 px cut to 16") << 13 << 16;
    QTest::newRow("12 px") << 12 << 16;
    QTest::newRow("negative height") << -13 << 16;
    QTest::newRow("20 px") << 20 << 28;
    QTest::newRow("19 px, 26 cut to 24") << 19 << 24;
  }
  void rowHeightRule() {
    QFETCH(int, font);
    QFETCH(int, height);
    QCOMPARE(ListRowHeight(font), height);
  }

  // Files of 40 lines; the right one changes the given lines.
  void filterPresets_data() {
    QTest::addColumn<int>("preset");
    QTest::addColumn<QList<int>>("changed");
    QTest::addColumn<QList<int>>("leftLines");  // left line of each listed row
    QTest::addColumn<QList<int>>("gaps");       // listed rows with GapAbove
    QTest::addColumn<int>("sections");
    // This helper builds the inclusive list a, a+1, …, b of left line numbers.
    auto range = [](int a, int b) {
      QList<int> r;
      for (int i = a; i <= b; ++i) r << i;
      return r;
    };
    // Show All lists all 40 lines, with no gap and one section.
    QTest::newRow("show all") << int(TFilterPreset::ShowAll) << QList<int>{20} << range(1, 40) << QList<int>{} << 1;
    QTest::newRow("just differences") << int(TFilterPreset::JustDifferences) << QList<int>{20} << QList<int>{20}
                                      << QList<int>{0} << 1;
    QTest::newRow("context 6") << int(TFilterPreset::DifferencesWithContext) << QList<int>{20} << range(14, 26)
                               << QList<int>{0} << 1;
    // Changes 15 and 20 give the runs 9-21 and 14-26. They overlap into one run, 9-26, with no
    // inner gap, yet the run still counts two sections.
    QTest::newRow("context joins two 5 apart")
        << int(TFilterPreset::DifferencesWithContext) << QList<int>{15, 20} << range(9, 26) << QList<int>{0} << 2;
    QTest::newRow("context apart") << int(TFilterPreset::DifferencesWithContext) << QList<int>{8, 30}
                                   << range(2, 14) + range(24, 36) << QList<int>{0, 13} << 2;
    QTest::newRow("context at the top") << int(TFilterPreset::DifferencesWithContext) << QList<int>{2} << range(1, 8)
                                        << QList<int>{} << 1;
    QTest::newRow("just matching") << int(TFilterPreset::JustMatching) << QList<int>{20} << range(1, 19) + range(21, 40)
                                   << QList<int>{19} << 1;
  }
  void filterPresets() {
    QFETCH(int, preset);
    QFETCH(QList<int>, changed);
    QFETCH(QList<int>, leftLines);
    QFETCH(QList<int>, gaps);
    QFETCH(int, sections);
    // This is set before ApplyPreferences, so that the context preset uses six lines.
    Preferences().FileViewer.ContextLines = 6;
    std::vector<int> changes(changed.begin(), changed.end());
    Compare(NumberedText(40), NumberedText(40, changes));
    TCompareView& view = w_->View();
    view.ApplyPreferences();
    view.SetFilter(TDisplayFilter::FromPreset(static_cast<TFilterPreset>(preset)));
    QCOMPARE(view.Filter().Preset(), static_cast<TFilterPreset>(preset));
    QCOMPARE(view.RowCount(), int(leftLines.size()));
    // The list for side 2 must have exactly as many rows as the view.
    QCOMPARE(w_->List(2).RowCount(), view.RowCount());
    QList<int> shown, gapRows;
    for (int i = 0; i < view.RowCount(); ++i) {
      shown << LeftLine(i);
      if (view.HasGapAbove(i)) gapRows << i;
    }
    QCOMPARE(shown, leftLines);
    QCOMPARE(gapRows, gaps);
    QCOMPARE(view.Sections(), sections);
    // A differing row that follows a matching one starts a section.
    for (int i = 0; i < view.RowCount(); ++i)
      if (changed.contains(LeftLine(i))) QVERIFY(view.IsSectionStart(i));
  }

  // Turns off classes 0, 1 and 3. For this comparison only the three inserted right lines remain
  // listed, and the view reports the filter as Custom.
  void customFilterOfOneSideOrphans() {
    // Right orphans only: the three lines the right file inserts.
    std::string right = NumberedText(10);
    right.insert(right.find("line 6\n"), "new a\nnew b\nnew c\n");
    Compare(NumberedText(10), right);
    TDisplayFilter filter;
    filter.Classes[0] = filter.Classes[1] = filter.Classes[3] = false;
    w_->View().SetFilter(filter);
    QCOMPARE(w_->View().Filter().Preset(), TFilterPreset::Custom);
    QCOMPARE(w_->View().RowCount(), 3);
    // Each listed row has no left line, which marks it as a line of the right file only.
    for (int i = 0; i < 3; ++i) QCOMPARE(LeftLine(i), 0);
  }

  void filterKeepsTheAnchoredLine() {
    // A difference every 20 lines; line 120 is one of them.
    std::vector<int> changes;
    for (int i = 20; i <= 300; i += 20) changes.push_back(i);
    Compare(NumberedText(300), NumberedText(300, changes), 300);
    TCompareView& view = w_->View();
    TXListBox& left = w_->List(1);
    QVERIFY(left.VisibleRows() < 20);
    // Left line 120 is row 119 of Show All; put it 5 rows below the top.
    left.SetTopRow(114);
    view.GoToRow(119, false);
    QCOMPARE(LeftLine(view.CurrentRow()), 120);
    // The distance from the top row to the current row is 5. Each filter change below should keep
    // it, unless the top would have to go above row 0.
    const int distance = view.CurrentRow() - left.TopRow();
    QCOMPARE(distance, 5);
    for (TFilterPreset preset : {TFilterPreset::DifferencesWithContext, TFilterPreset::ShowAll,
                                 TFilterPreset::JustDifferences, TFilterPreset::ShowAll}) {
      view.SetFilter(TDisplayFilter::FromPreset(preset));
      QCOMPARE(LeftLine(view.CurrentRow()), 120);
      QCOMPARE(w_->List(2).CurrentRow(), view.CurrentRow());
      // Just Differences lists 15 rows, line 120 the sixth: the top cannot
      // go above row 0.
      const int want = preset == TFilterPreset::JustDifferences ? std::min(distance, view.CurrentRow()) : distance;
      QCOMPARE(view.CurrentRow() - left.TopRow(), want);
      QCOMPARE(w_->List(2).TopRow(), left.TopRow());
    }
    // A click forgets the place: the next restore does nothing.
    view.SavePosition();
    // The point (50, 2) lies inside the first visible row.
    QTest::mouseClick(left.viewport(), Qt::LeftButton, {}, QPoint(50, 2));
    const int clicked = view.CurrentRow();
    // After a click, RestorePosition has nothing saved to return to and leaves the clicked row
    // current.
    view.RestorePosition();
    QCOMPARE(view.CurrentRow(), clicked);
  }

  // An inserted line gets its own list row; undoing it takes the row away,
  // and the rows after it keep showing their lines.
  void editsInsertAndDeleteListRows() {
    Compare(NumberedText(10), NumberedText(10, {8}));
    TCompareView& view = w_->View();
    TFileComparison& model = w_->Model();
    // These callbacks forward the model's row deletions and insertions to the view, so Undo and
    // Redo below update the lists without being told directly.
    model.OnRowDeleted = [&](TFileComparison&, int row) { view.ModelRowDeleted(row); };
    model.OnRowInserted = [&](TFileComparison&, int row) { view.ModelRowInserted(row); };
    view.GoToRow(6, false);
    view.SetBookmark(7);
    // Inserts at model row 3 as a new undo group. TSideArg gives the literal 1 the side type that
    // InsertLine declares.
    model.InsertLine(3, TSideArg(1), u"inserted", eaInsertLine, model.NextGroup(), TSideArg(1));
    // The view is told of this insertion directly.
    view.ModelRowInserted(3);
    QCOMPARE(view.RowCount(), 11);
    QCOMPARE(w_->List(2).RowCount(), 11);
    QCOMPARE(view.ModelRow(3), 3);
    QCOMPARE(LeftLine(3), 0);
    QCOMPARE(LeftLine(4), 4);
    // The current row (6) and the bookmark (7) each move down by one, because they lie after the
    // inserted row.
    QCOMPARE(view.CurrentRow(), 7);
    QCOMPARE(view.Bookmark(), 8);
    (void)w_->Window().grab();
    // Undo removes the row through OnRowDeleted. That brings the row count, the left lines, the
    // current row and the bookmark back to their earlier values.
    model.Undo();
    QCOMPARE(view.RowCount(), 10);
    for (int i = 0; i < 10; ++i) QCOMPARE(LeftLine(i), i + 1);
    QCOMPARE(view.CurrentRow(), 6);
    QCOMPARE(view.Bookmark(), 7);
    // Under Just Differences a row that is not listed only shifts the rest.
    view.SetFilter(TDisplayFilter::FromPreset(TFilterPreset::JustDifferences));
    QCOMPARE(view.RowCount(), 1);
    QCOMPARE(view.ModelRow(0), 7);
    model.Redo();
    QCOMPARE(view.RowCount(), 2);
    QCOMPARE(view.ModelRow(1), 8);
    QCOMPARE(LeftLine(1), 8);
  }

  void opensAtTheFirstDifference() {
    w_ = std::make_unique<TListsWindow>();
    w_->Build(900, 300);
    w_->Show();
    // This is set before Compare, so that it acts on the first fill of the lists.
    w_->View().SetOpenToFirstDifference(true);
    w_->Compare(File("left.txt", NumberedText(100)), File("right.txt", NumberedText(100, {60, 61, 90})));
    TCompareView& view = w_->View();
    QCOMPARE(view.CurrentRow(), 59);
    QCOMPARE(w_->List(1).TopRow(), 56);
    QCOMPARE(view.Selection(1).Ranges(), (TRanges{{59, 60}}));
    QCOMPARE(view.Sections(), 2);
    // Once only: a rebuild keeps the place instead.
    view.GoToRow(10, false);
    // The rebuild keeps row 10 rather than going back to the first difference at row 59.
    view.RebuildLists();
    QCOMPARE(view.CurrentRow(), 10);
  }

  // TLongScroll maps a long range onto a smaller scaled range. With range 100004 the divisor is 6
  // and the scaled range is 16667 (100004 / 6, rounded down), so thumb position 100 means position
  // 600.
  void thumbnailScaledRange() {
    QWidget host;
    TLongScroll scroll(&host);
    scroll.resize(42, 300);
    scroll.SetRange(100004);
    QCOMPARE(scroll.Divisor(), 6);
    QCOMPARE(scroll.ScaledRange(), 16667);
    scroll.ThumbTrack(100);
    QCOMPARE(scroll.Position(), 600);
    // The thumb at the scaled end shows the last page.
    scroll.ThumbTrack(16667);
    // The position is capped at the range minus 300, the height the widget was resized to.
    QCOMPARE(scroll.Position(), 100004 - 300);
    // Scrolling far upward stops at 0, and small steps move one unit each.
    scroll.ScrollBy(-1000000);
    QCOMPARE(scroll.Position(), 0);
    scroll.ScrollBy(8);
    QCOMPARE(scroll.Position(), 8);
    // Short content: one scaled unit, no divisor.
    scroll.SetRange(120);
    QCOMPARE(scroll.Divisor(), 1);
    QCOMPARE(scroll.ScaledRange(), 1);
    QCOMPARE(scroll.Position(), 0);
    // A negative range reads back as the largest int.
    scroll.SetRange(-5);
    QCOMPARE(scroll.Range(), 2147483647);
  }

  void thumbnailClickGoesToTheRowOfTheModelRow() {
    Compare(NumberedText(60), NumberedText(60, {30}));
    TThumbnail& thumb = *w_->View().ThumbnailStrip();
    // The strip reports a range of 64 for these 60 rows.
    QCOMPARE(thumb.Range(), 64);
    // Model row y + Position - 1.
    QTest::mousePress(&thumb, Qt::LeftButton, {}, QPoint(12, 21));
    QTest::mouseRelease(&thumb, Qt::LeftButton, {}, QPoint(12, 21));
    // With y = 21 and position 0, the model row is 21 + 0 - 1 = 20, and that row becomes current.
    QCOMPARE(w_->View().CurrentRow(), 20);
    // Filtered: the first listed row at or after the clicked model row.
    w_->View().SetFilter(TDisplayFilter::FromPreset(TFilterPreset::JustDifferences));
    QTest::mousePress(&thumb, Qt::LeftButton, {}, QPoint(12, 5));
    QTest::mouseRelease(&thumb, Qt::LeftButton, {}, QPoint(12, 5));
    QCOMPARE(w_->View().CurrentRow(), 0);
    QCOMPARE(LeftLine(0), 30);
  }

  void doubleClickSelectsTheRun() {
    Compare(NumberedText(30), NumberedText(30, {10, 11, 12}));
    TCompareView& view = w_->View();
    TXListBox& left = w_->List(1);
    const int h = left.RowHeight();
    // A double click in the middle of row 10 makes it current and selects the whole differing run,
    // rows 9-11.
    QTest::mouseDClick(left.viewport(), Qt::LeftButton, {}, QPoint(40, 10 * h + h / 2));
    QCOMPARE(view.CurrentRow(), 10);
    QCOMPARE(view.Selection(1).Ranges(), (TRanges{{9, 11}}));
    // An exact row: the click selects it, the double click adds nothing.
    QTest::mouseDClick(left.viewport(), Qt::LeftButton, {}, QPoint(40, 3 * h + h / 2));
    QCOMPARE(view.Selection(1).Ranges(), (TRanges{{3, 3}}));
    // With Ctrl the earlier selection stays.
    QTest::mouseDClick(left.viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(40, 11 * h + h / 2));
    QCOMPARE(view.Selection(1).Ranges(), (TRanges{{3, 3}, {9, 11}}));
  }

  void listsFollowEachOther() {
    Compare(NumberedText(200), NumberedText(200, {50}));
    TXListBox& left = w_->List(1);
    TXListBox& right = w_->List(2);
    // Setting the top row of the left list moves the right list to the same top.
    left.SetTopRow(40);
    QCOMPARE(right.TopRow(), 40);
    // One notch of the wheel down: the system's lines per notch.
    QWheelEvent wheel(QPointF(20, 20), left.viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(left.viewport(), &wheel);
    // Falls back to 3 lines when Qt reports a non-positive wheel step.
    const int lines = QApplication::wheelScrollLines() > 0 ? QApplication::wheelScrollLines() : 3;
    QCOMPARE(left.TopRow(), 40 + lines);
    QCOMPARE(right.TopRow(), 40 + lines);
    // Following works in the other direction too, through the right list's scroll bar.
    right.verticalScrollBar()->setValue(77);
    QCOMPARE(left.TopRow(), 77);
    // A click in the third visible row, with the top at 77, makes row 79 current and side 2
    // active.
    QTest::mouseClick(right.viewport(), Qt::LeftButton, {}, QPoint(30, 2 * right.RowHeight() + 1));
    QCOMPARE(left.CurrentRow(), 79);
    QCOMPARE(w_->View().ActiveSide(), 2);
    QTest::keyClick(right.viewport(), Qt::Key_Down);
    QCOMPARE(left.CurrentRow(), 80);
    // Two Shift+Down presses from row 80 extend the side 2 selection to rows 80-82.
    QTest::keyClick(right.viewport(), Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(right.viewport(), Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(w_->View().Selection(2).Ranges(), (TRanges{{80, 82}}));
    // Ctrl+End goes to the last row, 199, and scrolls so that it sits on the bottom visible row of
    // both lists.
    QTest::keyClick(right.viewport(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(left.CurrentRow(), 199);
    QCOMPARE(left.TopRow(), right.TopRow());
    QCOMPARE(left.TopRow() + left.VisibleRows() - 1, 199);
    // Ctrl+Page Up moves the top a page, not the current row.
    const int top = left.TopRow();
    QTest::keyClick(right.viewport(), Qt::Key_PageUp, Qt::ControlModifier);
    QCOMPARE(left.TopRow(), top - left.VisibleRows());
    QCOMPARE(left.CurrentRow(), 199);
  }

  // Each row gives a key, its modifiers, the signal the view must emit exactly once, and the first
  // argument to check. An argument of 0 skips that check.
  void keysAskTheWindow_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<int>("argument");
    QTest::newRow("enter") << int(Qt::Key_Return) << 0 << QByteArray(SIGNAL(EditLineRequested())) << 0;
    QTest::newRow("space") << int(Qt::Key_Space) << 0 << QByteArray(SIGNAL(AlignRequested())) << 0;
    QTest::newRow("delete") << int(Qt::Key_Delete) << 0 << QByteArray(SIGNAL(DeleteRequested())) << 0;
    QTest::newRow("insert") << int(Qt::Key_Insert) << 0 << QByteArray(SIGNAL(InsertRequested())) << 0;
    QTest::newRow("alt left") << int(Qt::Key_Left) << int(Qt::AltModifier)
                              << QByteArray(SIGNAL(PaneResizeRequested(int))) << -100;
    QTest::newRow("alt right") << int(Qt::Key_Right) << int(Qt::AltModifier)
                               << QByteArray(SIGNAL(PaneResizeRequested(int))) << 100;
    // The menu key's signal must carry 1 as its first argument.
    QTest::newRow("menu key") << int(Qt::Key_Menu) << 0 << QByteArray(SIGNAL(ContextMenuRequested(int, QPoint))) << 1;
  }
  void keysAskTheWindow() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QByteArray, signal);
    QFETCH(int, argument);
    Compare(NumberedText(20), NumberedText(20, {5}));
    w_->View().GoToRow(2, false);
    // SIGNAL() yields the normalized signature string that QSignalSpy expects.
    QSignalSpy spy(&w_->View(), signal.constData());
    QTest::keyClick(w_->List(1).viewport(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(spy.count(), 1);
    if (argument != 0) QCOMPARE(spy.at(0).at(0).toInt(), argument);
    // None of these keys may move the current row.
    QCOMPARE(w_->View().CurrentRow(), 2);
  }

  void horizontalKeysMoveBothLists() {
    std::string longLine(400, 'x');
    // Row 1 holds a 400-character line, wide enough to need horizontal scrolling.
    Compare("a\n" + longLine + "\n", "b\n" + longLine + "y\n");
    TCompareView& view = w_->View();
    view.GoToRow(1, false);
    QScrollBar* bar = view.HorzScrollBar();
    QVERIFY(bar->maximum() > 0);
    QTest::keyClick(w_->List(1).viewport(), Qt::Key_Right, Qt::ShiftModifier);
    // Shift+Right scrolls by one single step of the shared bar, and both lists take the bar's
    // offset.
    QCOMPARE(bar->value(), bar->singleStep());
    QCOMPARE(w_->List(1).HorzOffset(), bar->value());
    QCOMPARE(w_->List(2).HorzOffset(), bar->value());
    QTest::keyClick(w_->List(1).viewport(), Qt::Key_Right, Qt::ControlModifier);
    // Ctrl+Right adds one page step on top of that.
    QCOMPARE(bar->value(), bar->singleStep() + bar->pageStep());
    QTest::keyClick(w_->List(1).viewport(), Qt::Key_Home);
    // Home returns both lists to offset 0.
    QCOMPARE(w_->List(2).HorzOffset(), 0);
    QTest::keyClick(w_->List(1).viewport(), Qt::Key_Left, Qt::ControlModifier);
    QCOMPARE(bar->value(), 0);
    // Right focuses the right list.
    QTest::keyClick(w_->List(1).viewport(), Qt::Key_Right);
    QCOMPARE(view.ActiveSide(), 2);
  }

  void zeroRowsEverywhere() {
    // Two empty files give zero rows. Every call, key and click below must cope with that, and at
    // the end the current row is still -1 and nothing is selected.
    Compare("", "");
    TCompareView& view = w_->View();
    QCOMPARE(w_->Model().RowCount(), 0);
    // FillLists reports false when there is nothing to list.
    QVERIFY(!view.FillLists());
    QCOMPARE(view.RowCount(), 0);
    QCOMPARE(view.CurrentRow(), -1);
    // Looking up a row that does not exist gives -1.
    QCOMPARE(view.ModelRow(0), -1);
    QCOMPARE(view.ListRowOfModelRow(0), -1);
    // Both an out-of-range row and a negative row are passed to GoToRow.
    view.GoToRow(5, false);
    view.GoToRow(-1, true);
    view.SelectSection(false);
    view.SavePosition();
    view.RebuildLists();
    view.RestorePosition();
    for (TFilterPreset preset : {TFilterPreset::JustDifferences, TFilterPreset::DifferencesWithContext,
                                 TFilterPreset::JustMatching, TFilterPreset::ShowAll})
      view.SetFilter(TDisplayFilter::FromPreset(preset));
    view.SetIgnoreUnimportant(false);
    view.SetShowWhitespace(true);
    view.SetShowLineNumbers(true);
    view.SetRuler(true);
    TXListBox& left = w_->List(1);
    for (int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_End, Qt::Key_Home, Qt::Key_Menu, Qt::Key_Return,
                    Qt::Key_Right, Qt::Key_Left})
      QTest::keyClick(left.viewport(), Qt::Key(key));
    QTest::keyClick(left.viewport(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(left.viewport(), Qt::Key_A, Qt::ControlModifier);
    QTest::mouseClick(left.viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(left.viewport(), Qt::RightButton, {}, QPoint(10, 10));
    QTest::mouseDClick(left.viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(view.SelectedRowCount(1), qint64(0));
    TThumbnail& thumb = *view.ThumbnailStrip();
    // No row lies under point 10 of the thumbnail.
    QCOMPARE(thumb.TargetAt(10), -1);
    QTest::mouseClick(&thumb, Qt::LeftButton, {}, QPoint(12, 10));
    thumb.RefreshThumbnail();
    QVERIFY(!view.LineDetailsPane()->HasRow());
    // Everything paints.
    const QImage image = w_->Window().grab().toImage();
    QVERIFY(!image.isNull());
    QCOMPARE(view.CurrentRow(), -1);
  }

  void paintedRowsShowTheirKind() {
    TListsWindow::UseTestFont();
    // Row 1 exact, row 2 different, row 3 a left line the right lacks.
    Compare("same\nalpha beta\nonly left\nend\n", "same\nalpha gamma\nend\n");
    TCompareView& view = w_->View();
    view.ApplyPreferences();
    QApplication::processEvents();
    const QImage image = w_->List(1).viewport()->grab().toImage();
    const int h = view.RowHeight();
    QCOMPARE(h, 16);                   // DejaVu Sans Mono 9 is 12 pixels
    const int x = image.width() - 20;  // right of the text
    const TXRFileViewerSection& prefs = Preferences().FileViewer;
    // TColor keeps red in the low byte, green in the next and blue in the third, so the value is
    // read as 0x00BBGGRR.
    auto color = [](TColor c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); };
    QCOMPARE(Pixel(image, x, h / 2), color(prefs.TextStyles[1].Background));      // exact: Text0
    QCOMPARE(Pixel(image, x, h + h / 2), color(prefs.TextStyles[3].Background));  // different: Text2
    // The right side of the orphan row is missing: silver hatching over white.
    const QImage right = w_->List(2).viewport()->grab().toImage();
    bool silver = false, white = false;
    // Scans 16 pixels leftward from x across the middle of row 2, a span wide enough to meet both
    // colours of the hatching.
    for (int dx = 0; dx < 16; ++dx) {
      const QColor c = Pixel(right, x - dx, 2 * h + h / 2);
      silver = silver || c == QColor(0xC0, 0xC0, 0xC0);
      white = white || c == QColor(Qt::white);
    }
    QVERIFY(silver && white);
    // Some text pixel of the different row is red (Text2's colour).
    bool red = false;
    // Looks for text in the first 200 columns of row 1, which covers pixel rows h to 2h - 1.
    for (int px = 0; px < 200 && !red; ++px)
      for (int py = h; py < 2 * h && !red; ++py) {
        const QColor c = Pixel(image, px, py);
        red = c.red() > 150 && c.green() < 100 && c.blue() < 100;
      }
    QVERIFY(red);
    // Just Differences: a black gap line on the first row's top edge.
    view.SetFilter(TDisplayFilter::FromPreset(TFilterPreset::JustDifferences));
    QApplication::processEvents();
    const QImage filtered = w_->List(1).viewport()->grab().toImage();
    // Row 0 is now the differing line. Its top pixel row carries the gap line, and its middle
    // shows the differing background.
    QCOMPARE(Pixel(filtered, x, 0), QColor(Qt::black));
    QCOMPARE(Pixel(filtered, x, h / 2), color(prefs.TextStyles[3].Background));
  }

  // Lines the stores let go of paint without text at once; the model reads
  // them on its own thread and its notice repaints them with text.
  void rowsNotInMemoryPaintLaterWithoutWaiting() {
    const std::string text = NumberedText(120000);
    Compare(text, NumberedText(120000, {5}));
    TCompareView& view = w_->View();
    QCOMPARE(view.RowCount(), 120000);
    // The last row is made current first, so that the jump to the middle lands far from the
    // recently shown rows.
    view.GoToRow(view.RowCount() - 1, false);
    QApplication::processEvents();
    // Up to the middle, whose chunk the stores dropped long ago. Not the
    // top: the line details asked for the first row while it was current,
    // so its text may be in the model's cache by now.
    TXListBox& left = w_->List(1);
    left.SetTopRow(60000);
    // Counts dark pixels, those with lightness below 128, in the first 200 columns of the top
    // three rows.
    auto textPixels = [&] {
      const QImage image = left.viewport()->grab().toImage();
      int dark = 0;
      for (int y = 0; y < left.RowHeight() * 3; ++y)
        for (int x = 0; x < 200; ++x) dark += image.pixelColor(x, y).lightness() < 128;
      return dark;
    };
    // The first paint shows no text, because it does not wait for the model to read the lines.
    QCOMPARE(textPixels(), 0);
    // Text must appear within 10 seconds, after the model's thread has read the lines and sent its
    // notice.
    QTRY_VERIFY_WITH_TIMEOUT(textPixels() > 0, 10000);
  }

  void lineDetailsShowTheCurrentRow() {
    // The left line has a tab and the right line has two spaces, so the row differs.
    Compare("one\ttwo\n", "one  three\n");
    TCompareView& view = w_->View();
    view.GoToRow(0, false);
    TLineDetails& details = *view.LineDetailsPane();
    QVERIFY(details.HasRow());
    QVERIFY(!details.Side(1).Missing && !details.Side(2).Missing);
    // PlainText keeps the tab as it is, unexpanded.
    QCOMPARE(details.Side(1).Line.PlainText(), u"one\ttwo");
    QVERIFY(details.HorzRange() > 16);
    QVERIFY(view.WidestLine() >= details.HorzRange());
    const int plain = details.height();
    view.SetRuler(true);
    // Turning the ruler on makes the details pane 14 pixels taller.
    QCOMPARE(details.height(), plain + 14);
  }

  void piecesCutBetweenCharacters_data() {
    // The columns are the text, the start index, the most UTF-16 units a piece may take, and the
    // index where the piece must end.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("end");
    QTest::newRow("plain") << "abcdefgh" << 0 << 4 << 4;
    // With 200 units allowed from index 1, the end is clipped to the text's length, 3.
    QTest::newRow("short") << "abc" << 1 << 200 << 3;
    // Cutting at 4 would split the pair held in units 3 and 4, so the piece ends at 3.
    QTest::newRow("before a pair") << QString("abc") + QChar(0xD83D) + QChar(0xDE00) + "x" << 0 << 4 << 3;
    // Here the pair fills units 2 and 3, so a cut at 4 falls after it and stands.
    QTest::newRow("after a pair") << QString("ab") + QChar(0xD83D) + QChar(0xDE00) + "x" << 0 << 4 << 4;
    // Cutting at 3 would part e from its combining mark, so the piece ends before e, at 2.
    QTest::newRow("before a mark") << QString("abe") + QChar(0x0301) + "x" << 0 << 3 << 2;
    // Starting on a mark with no base to back up to, the cut stays at 1 + 2 = 3.
    QTest::newRow("only marks") << QString("a") + QChar(0x0301) + QChar(0x0301) + QChar(0x0301) << 1 << 2 << 3;
  }
  void piecesCutBetweenCharacters() {
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, max);
    QFETCH(int, end);
    // Copies the QString's UTF-16 units into the std::u16string that PieceEnd takes.
    const std::u16string s(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
    QCOMPARE(PieceEnd(s, start, max), end);
  }

  void controlCharactersShowVisibly() {
    TSegmentedLine line;
    // The units are a, U+0001, b, U+007F, U+202E and c: six units, three of them control
    // characters.
    line.AddUnits(std::u16string_view(u"a\u0001b\u007F\u202Ec"), 3, 0);
    const std::u16string shown = DisplaySegmentText(line, 0, TWhitespaceGlyphs());
    QCOMPARE(shown.size(), std::size_t(6));
    // Each control character becomes its Control Pictures glyph: U+0001 shows as U+2401, DEL as
    // U+2421 and U+202E as U+2426.
    QCOMPARE(int(shown[1]), 0x2401);
    QCOMPARE(int(shown[3]), 0x2421);
    QCOMPARE(int(shown[4]), 0x2426);
    // A font without the pictures gets one glyph for them all.
    const std::u16string plain = DisplaySegmentText(line, 0, TWhitespaceGlyphs(), u'?');
    // With a replacement glyph given, each of the three control characters becomes that one '?'.
    QCOMPARE(plain, std::u16string(u"a?b??c"));
  }

  // The comparison may find only the second half of a character different;
  // the character is drawn whole, in the later segment.
  void segmentBoundariesMoveToCharacterStarts() {
    TSegmentedLine line;
    // The high half of the pair ends a matching segment, and its low half starts a differing one.
    line.AddUnits(std::u16string_view(u"a\xD83D"), 3, scMatch);
    line.AddUnits(std::u16string_view(u"\xDE00"
                                      u"b"),
                  3, scDiffer);
    line.AddUnits(std::u16string_view(u"e"), 3, scMatch);
    // The combining marks begin a differing segment, separated from the e they belong to.
    line.AddUnits(std::u16string_view(u"\u0301\u0301x"), 3, scDiffer);
    const std::vector<std::u16string> texts = DisplayTexts(line, TWhitespaceGlyphs());
    const std::vector<std::u16string> want{u"a",
                                           u"\xD83D\xDE00"
                                           u"b",
                                           u"", u"e\u0301\u0301x"};
    // The whole pair moves into the second text and the marks join e in the fourth, leaving the
    // third text empty.
    QVERIFY(texts == want);
  }
};

// Creates the test object for the runner that calls this function.
QObject* MakeListsTest() { return new TListsTest; }

}  // namespace xr::test

#include "uiListsTest.moc"
