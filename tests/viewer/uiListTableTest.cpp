// The list-table control: rows and the placeholder, texts shown as they are,
// colours beside the text, the keys, and copying.
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "platform/xrClipboard.h"
#include "platform/xrUiHeadless.h"
#include "viewer/uiListTable.h"

namespace xr::test {
namespace {

// Counts the pixels of a colour inside a rectangle of an image.
int CountPixels(const QImage& image, const QRect& rect, const QColor& colour) {
  // The rectangle's right() and bottom() are inclusive, so every pixel edge to edge is counted;
  // only an exact colour match counts, so blended edge pixels are left out.
  int count = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x)
      if (image.pixelColor(x, y) == colour) ++count;
  return count;
}

// Each test gets a fresh scripted Ui from init, and cleanup restores the previous one; ui_ points
// into the Ui that SetUi now owns.
class TListTableTest : public QObject {
  Q_OBJECT

 private:
  TScriptedUi* ui_ = nullptr;
  std::unique_ptr<TUi> previous_;

  std::unique_ptr<TListTable> Table() {
    auto table = std::make_unique<TListTable>();
    // The header markers are removed from the captions: "$" makes a right-aligned column of fixed
    // width 65, "^" a centred one.
    table->SetHeader({{"Name", 120}, {"$Size", 10}, {"^Mid", 60}});
    table->resize(320, 200);
    return table;
  }

 private slots:
  void init() {
    auto ui = std::make_unique<TScriptedUi>();
    ui_ = ui.get();
    previous_ = SetUi(std::move(ui));
    SetClipboard(nullptr);
  }
  void cleanup() { SetUi(std::move(previous_)); }

  void headerCaptionsLoseTheirMarkers() {
    auto table = Table();
    QCOMPARE(table->SectionCaption(0), QString("Name"));
    QCOMPARE(table->SectionCaption(1), QString("Size"));
    QCOMPARE(table->SectionAlignment(1), Qt::AlignRight);
    QCOMPARE(table->SectionAlignment(2), Qt::AlignHCenter);
    QCOMPARE(table->SectionWidth(1), 65);  // "$" columns get 65 whatever was asked
    QCOMPARE(table->HeaderControl()->model()->headerData(1, Qt::Horizontal).toString(), QString("Size"));
  }

  void emptyTableHasAPlaceholderButNoRows() {
    auto table = Table();
    QCOMPARE(table->Count(), 0);
    QCOMPARE(table->ItemIndex(), -1);
    // An empty table still gives its list one model row, the placeholder, while Count stays 0, and
    // selecting index 0 is refused.
    QCOMPARE(table->ListBox()->model()->rowCount(), 1);
    table->SetItemIndex(0);
    QCOMPARE(table->ItemIndex(), -1);
    QVERIFY(table->SelectedRows().empty());

    table->Add("one");
    QCOMPARE(table->Count(), 1);
    // With one real row the model still has one row, because the row takes the placeholder's
    // place.
    QCOMPARE(table->ListBox()->model()->rowCount(), 1);
    table->SetItemIndex(0);
    QCOMPARE(table->ItemIndex(), 0);
    table->Clear();
    QCOMPARE(table->Count(), 0);
    QCOMPARE(table->ItemIndex(), -1);
  }

  // Texts are shown and copied as they are: no marker inside them is read.
  void textsShowAsTheyAre() {
    auto table = Table();
    table->Add(QString("_x\tcpp"));
    // A leading control character and the text after it stay in the cell exactly as given.
    table->Add(QString(QChar(1)) + "0000FF" + "plain");
    QCOMPARE(table->Cells(0), QStringList({"_x", "cpp"}));
    QCOMPARE(table->Cells(1).front(), QString(QChar(1)) + "0000FFplain");
    // The list model keeps the tab in its display text, while Cells splits the text at it.
    QCOMPARE(table->ListBox()->model()->data(table->ListBox()->model()->index(0, 0)).toString(), QString("_x\tcpp"));
  }

  void tildeSplitsOnlyWhenAsked() {
    auto table = Table();
    table->Add("a~b\tc");
    QCOMPARE(table->Cells(0), QStringList({"a", "b", "c"}));
    table->SetTildeForTab(false);
    // Turning tilde splitting off re-splits a row already added, so Cells reads the stored text
    // each time.
    QCOMPARE(table->Cells(0), QStringList({"a~b", "c"}));
  }

  void sortedTablesKeepTextOrder() {
    auto table = Table();
    table->SetSorted(true);
    for (const char* text : {"pear", "Apple", "fig", "banana"}) table->Add(text);
    QStringList texts;
    for (int i = 0; i < table->Count(); ++i) texts << table->Row(i).Text;
    // Sorting ignores case: "Apple" comes before "banana" although 'A' and 'b' differ in case.
    QCOMPARE(texts, QStringList({"Apple", "banana", "fig", "pear"}));
  }

  // A red row draws every column red; a cell colour wins over the row's; an
  // underline is a grid-coloured line under the row.
  void coloursTravelBesideTheText() {
    auto table = Table();
    table->SetHorizLines(false);
    TListRow red;
    red.Text = "WWWW\tWWWW\tWWWW";
    red.Color = QColor(255, 0, 0);
    table->Add(red);
    TListRow mixed;
    mixed.Text = "WWWW\tWWWW";
    mixed.CellColors = {QColor(), QColor(0, 0, 255)};
    mixed.Underline = true;
    table->Add(mixed);
    table->show();
    QVERIFY(QTest::qWaitForWindowExposed(table.get()));

    // Rows are painted ItemHeight pixels tall from the top of the viewport, so row r starts at y =
    // r * h.
    const QImage image = table->ListBox()->viewport()->grab().toImage();
    const int h = table->ItemHeight();
    const int w = image.width();
    const auto cell = [&](int column, int row) {
      const int left = table->HeaderControl()->sectionViewportPosition(column);
      // The last column runs to the viewport's edge, and every cell stops one pixel short of the
      // row's bottom, where the underline is drawn.
      const int right = column == 2 ? w - 1 : left + table->HeaderControl()->sectionSize(column) - 1;
      return QRect(left, row * h, right - left + 1, h - 1);
    };
    const QColor pureRed(255, 0, 0), pureBlue(0, 0, 255);
    for (int column = 0; column < 3; ++column) QVERIFY2(CountPixels(image, cell(column, 0), pureRed) > 0, "red cell");
    // An invalid QColor in CellColors leaves that cell in the default colour, and this row has no
    // row colour of its own.
    QCOMPARE(CountPixels(image, cell(0, 1), pureRed), 0);
    QCOMPARE(CountPixels(image, cell(0, 1), pureBlue), 0);
    QVERIFY(CountPixels(image, cell(1, 1), pureBlue) > 0);
    // The underline runs along the row's last pixel row.
    QCOMPARE(CountPixels(image, QRect(0, 2 * h - 1, w, 1), table->GridColor()), w);
  }

  void deleteKeyAsksInTheRightNumber_data() {
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("question");
    QTest::newRow("one") << 1 << "Delete selected item?";
    QTest::newRow("two") << 2 << "Delete selected items?";
  }
  void deleteKeyAsksInTheRightNumber() {
    QFETCH(int, selected);
    QFETCH(QString, question);
    auto table = Table();
    table->SetMultiSelect(true);
    table->SetDeleteKey(dkWithConfirm);
    for (const char* text : {"a", "b", "c"}) table->Add(text);
    for (int i = 0; i < selected; ++i) table->SetSelected(i, true);
    // This first press is answered No: nothing is deleted, but the question is recorded, which is
    // why two dialogs are counted later.
    ui_->QueueAnswer(mrNo);
    QTest::keyClick(table->ListBox(), Qt::Key_Delete);
    QCOMPARE(table->Count(), 3);
    ui_->QueueAnswer(mrYes);
    std::vector<int> asked;
    // The handler is set only after the first press, and it refuses index 0, so row "a" always
    // stays.
    table->OnDeleteItem = [&](int index, bool& allow) {
      asked.push_back(index);
      allow = index != 0;  // the owner keeps the first row
    };
    QSignalSpy deleted(table.get(), &TListTable::ItemsDeleted);
    QTest::keyClick(table->ListBox(), Qt::Key_Delete);
    const auto dialogs = ui_->Dialogs();
    QCOMPARE(dialogs.size(), std::size_t{2});
    QCOMPARE(QString::fromStdString(dialogs[1].Text), question);
    QCOMPARE(dialogs[1].Type, mtConfirmation);
    QCOMPARE(dialogs[1].Buttons, TMsgDlgButtons{mbYes | mbNo});
    // From the last selected row to the first.
    QCOMPARE(asked, (selected == 1 ? std::vector<int>{0} : std::vector<int>{1, 0}));
    // With two selected, rows 1 and 0 are asked about and only row 1 goes, leaving 2 rows; with
    // one selected, row 0 is refused and 3 rows stay.
    QCOMPARE(table->Count(), 3 - (selected - 1));
    QCOMPARE(table->Row(0).Text, QString("a"));
    // ItemsDeleted is sent once for the confirmed press even when the owner refused every row, as
    // in the one-row case.
    QCOMPARE(deleted.count(), 1);
  }

  void deletingTheLastRowLetsItsObjectGo() {
    auto table = Table();
    table->SetDeleteKey(dkDeleteSelected);
    auto object = std::make_shared<int>(7);
    const std::weak_ptr<int> watch = object;
    // After the move the row holds the object's only shared_ptr, so the weak_ptr tells whether
    // deleting the row let it go.
    table->Add(TListRow{"only", {}, {}, false, std::move(object)});
    // The current row alone, not selected, is not deleted.
    auto* list = table->ListBox();
    // NoUpdate makes the row current without selecting it, and dkDeleteSelected deletes only
    // selected rows.
    list->selectionModel()->setCurrentIndex(list->model()->index(0, 0), QItemSelectionModel::NoUpdate);
    QCOMPARE(table->ItemIndex(), 0);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(table->Count(), 1);
    table->SetItemIndex(0);
    QTest::keyClick(table->ListBox(), Qt::Key_Delete);
    // dkDeleteSelected deletes without asking, so no dialog is recorded.
    QVERIFY(ui_->Dialogs().empty());
    QCOMPARE(table->Count(), 0);
    QVERIFY(watch.expired());
    QCOMPARE(table->ListBox()->model()->rowCount(), 1);  // the placeholder is back
  }

  void insertAndEnterReachTheOwner() {
    auto table = Table();
    QSignalSpy inserts(table.get(), &TListTable::InsertRequest);
    QSignalSpy doubles(table.get(), &TListTable::DoubleClicked);
    QTest::keyClick(table->ListBox(), Qt::Key_Insert);
    // Insert is ignored until SetInsertKey turns it on.
    QCOMPARE(inserts.count(), 0);  // not asked for
    table->SetInsertKey(true);
    QTest::keyClick(table->ListBox(), Qt::Key_Insert);
    table->Add("a");
    table->Add("b");
    table->SetItemIndex(1);
    QTest::keyClick(table->ListBox(), Qt::Key_Insert);
    QCOMPARE(inserts.count(), 2);
    // With no rows InsertRequest carries the row count, 0; with a current row it carries that
    // row's index, here 1.
    QCOMPARE(inserts.at(0).at(0).toInt(), 0);  // no rows: the row count
    QCOMPARE(inserts.at(1).at(0).toInt(), 1);

    QTest::keyClick(table->ListBox(), Qt::Key_Return);
    // Return is ignored until SetWantReturns, and then it sends DoubleClicked with the current
    // row, 1.
    QCOMPARE(doubles.count(), 0);
    table->SetWantReturns(true);
    QTest::keyClick(table->ListBox(), Qt::Key_Return);
    QCOMPARE(doubles.count(), 1);
    QCOMPARE(doubles.at(0).at(0).toInt(), 1);
  }

  // Copying takes every selected row whole, however long.
  void copyIsNotCutShort() {
    auto table = Table();
    table->SetMultiSelect(true);
    // A row of 70004 characters checks that copying does not cut long rows short.
    const QString longText = QString(70000, u'x') + "\tend";
    table->Add(longText);
    table->Add("skipped");
    table->Add("b\t2");
    table->SetSelected(0, true);
    table->SetSelected(2, true);
    // Ctrl+Insert copies the selected rows in order, each ending in CRLF; the unselected middle
    // row is skipped.
    QTest::keyClick(table->ListBox(), Qt::Key_Insert, Qt::ControlModifier);
    const std::optional<std::u16string> copied = Clipboard().Text();
    QVERIFY(copied.has_value());
    QCOMPARE(QString::fromStdU16String(*copied), longText + "\r\nb\t2\r\n");
  }

  void displayTextCanBeChangedByTheOwner() {
    auto table = Table();
    table->Add("raw");
    // The owner's display text is also what gets copied: the stored "raw" reaches the clipboard as
    // "RAW".
    table->OnGetDisplayText = [](int, QString& text) { text = text.toUpper(); };
    table->SetItemIndex(0);
    table->CopyToClipboard();
    QCOMPARE(QString::fromStdU16String(Clipboard().Text().value_or(u"")), QString("RAW\r\n"));
  }

  void itemAtPosFindsRows() {
    auto table = Table();
    table->Add("a");
    table->Add("b");
    table->show();
    QVERIFY(QTest::qWaitForWindowExposed(table.get()));
    const QRect second = table->ListBox()->visualRect(table->ListBox()->model()->index(1, 0));
    const QPoint inTable = table->ListBox()->viewport()->mapTo(table.get(), second.center());
    QCOMPARE(table->ItemAtPos(inTable, true), 1);
    // Five rows below the second row is past the last row: with true ItemAtPos gives -1 there,
    // with false it gives the row count, 2.
    const QPoint below = inTable + QPoint(0, 5 * table->ItemHeight());
    QCOMPARE(table->ItemAtPos(below, true), -1);
    QCOMPARE(table->ItemAtPos(below, false), 2);
  }
};

}  // namespace

// A new instance of the list-table tests for the test runner in rulesTestMain.
QObject* MakeListTableTest() { return new TListTableTest; }

}  // namespace xr::test

#include "uiListTableTest.moc"
