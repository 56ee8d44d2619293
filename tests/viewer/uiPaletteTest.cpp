// The comparison lists on the desktop's terms, on Qt's offscreen platform:
// their colours follow the application palette (a dark palette gives dark
// rows with light text) until the user picks colours of their own, and at a
// device pixel ratio of 2 they paint at the full resolution of the screen.
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "uiListsTestSupport.h"
#include "viewer/uiDrawLine.h"
#include "xrQtTestRunner.h"

namespace xr::test {
namespace {

QPalette DarkPalette() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
  p.setColor(QPalette::WindowText, QColor(0xE6, 0xE6, 0xE6));
  p.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
  p.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
  p.setColor(QPalette::Text, QColor(0xE6, 0xE6, 0xE6));
  p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
  p.setColor(QPalette::ButtonText, QColor(0xE6, 0xE6, 0xE6));
  p.setColor(QPalette::Highlight, QColor(0x3D, 0x6E, 0xB4));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
  p.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x40));
  p.setColor(QPalette::Mid, QColor(0x24, 0x24, 0x24));
  p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
  p.setColor(QPalette::Shadow, Qt::black);
  return p;
}

QColor Rgb(TColor c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// Whether some pixel of the box passes the test.
bool AnyPixel(const QImage& image, const QRect& box, const std::function<bool(const QColor&)>& test) {
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x)
      if (test(image.pixelColor(x, y))) return true;
  return false;
}

}  // namespace

class TPaletteTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  std::unique_ptr<TListsWindow> w_;
  QPalette original_;

  // Row 1 exact, row 2 different, row 3 a left line the right lacks.
  TListsWindow& Compare() {
    const std::filesystem::path dir = dir_.path().toStdString();
    w_ = std::make_unique<TListsWindow>();
    w_->Build(900, 300);
    w_->Show();
    w_->Compare(WriteFile(dir / "left.txt", "same\nalpha beta\nonly left\nend\n"),
                WriteFile(dir / "right.txt", "same\nalpha gamma\nend\n"));
    w_->View().ApplyPreferences();
    QApplication::processEvents();
    return *w_;
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    original_ = QApplication::palette();
  }
  void cleanup() {
    w_.reset();
    QApplication::setPalette(original_);
    Preferences().FileViewer = TXRFileViewerSection();
    TListsWindow::UseTestFont();
  }

  void darkPaletteGivesDarkRowsWithLightText() {
    TListsWindow::UseTestFont();
    QApplication::setPalette(DarkPalette());
    TListsWindow& w = Compare();
    const int h = w.View().RowHeight();
    const QImage left = w.List(1).viewport()->grab().toImage();
    const int x = left.width() - 20;  // right of the text

    // The exact row: the palette's base, and its text light.
    QCOMPARE(left.pixelColor(x, h / 2), QColor(0x1E, 0x1E, 0x1E));
    QVERIFY(AnyPixel(left, QRect(0, 0, 200, h), [](const QColor& c) { return c.lightness() > 170; }));
    // The different row: a dark red tint, and its changed word light red.
    const QColor different = left.pixelColor(x, h + h / 2);
    QVERIFY2(different.lightness() < 90, qPrintable(different.name()));
    QVERIFY2(different.red() > different.green() + 20 && different.red() > different.blue() + 20,
             qPrintable(different.name()));
    QVERIFY(AnyPixel(left, QRect(0, h, 200, h),
                     [](const QColor& c) { return c.red() > 200 && c.green() < 160 && c.blue() < 160; }));
    // The missing side of the orphan row stays dark under its hatching.
    const QImage right = w.List(2).viewport()->grab().toImage();
    int darkPixels = 0;
    for (int dx = 0; dx < 16; ++dx) darkPixels += right.pixelColor(x - dx, 2 * h + h / 2).lightness() < 90;
    QVERIFY(darkPixels > 0);
    // The thumbnail's frame of the visible rows is no white box.
    const QImage thumbnail = w.View().Thumbnail()->grab().toImage();
    QVERIFY(!AnyPixel(thumbnail, thumbnail.rect(), [](const QColor& c) { return c.lightness() > 240; }));
    // Just Differences: the gap line shows on the dark rows.
    w.View().SetFilter(TDisplayFilter::FromPreset(TFilterPreset::JustDifferences));
    QApplication::processEvents();
    const QImage filtered = w.List(1).viewport()->grab().toImage();
    QVERIFY(filtered.pixelColor(x, 0).lightness() > 170);
  }

  // The desktop turning dark while the window is open turns the lists dark.
  void followsThePaletteWhileOpen() {
    TListsWindow::UseTestFont();
    TListsWindow& w = Compare();
    const int h = w.View().RowHeight();
    const int x = w.List(1).viewport()->width() - 20;
    QCOMPARE(w.List(1).viewport()->grab().toImage().pixelColor(x, h / 2), QColor(Qt::white));
    QApplication::setPalette(DarkPalette());
    QApplication::processEvents();
    QCOMPARE(w.List(1).viewport()->grab().toImage().pixelColor(x, h / 2), QColor(0x1E, 0x1E, 0x1E));
  }

  // Colours the user chose are kept as they are, dark palette or not.
  void chosenColoursWinOverThePalette() {
    TListsWindow::UseTestFont();
    Preferences().FileViewer.TextStyles[tsMatching].Background = 0xCCEEFF;
    QVERIFY(!HasShippedListColours(Preferences().FileViewer));
    QApplication::setPalette(DarkPalette());
    TListsWindow& w = Compare();
    const int h = w.View().RowHeight();
    const QImage left = w.List(1).viewport()->grab().toImage();
    const int x = left.width() - 20;
    QCOMPARE(left.pixelColor(x, h / 2), Rgb(0xCCEEFF));
    QCOMPARE(left.pixelColor(x, h + h / 2), Rgb(Preferences().FileViewer.TextStyles[tsImportant].Background));
  }

  // A light palette gives its own base to matching rows and keeps the
  // shipped tints for the others.
  void lightPaletteKeepsTheShippedTints() {
    TListsWindow::UseTestFont();
    QPalette light = original_;
    light.setColor(QPalette::Base, QColor(0xFA, 0xF8, 0xF0));
    QApplication::setPalette(light);
    TListsWindow& w = Compare();
    const int h = w.View().RowHeight();
    const QImage left = w.List(1).viewport()->grab().toImage();
    const int x = left.width() - 20;
    QCOMPARE(left.pixelColor(x, h / 2), QColor(0xFA, 0xF8, 0xF0));
    QCOMPARE(left.pixelColor(x, h + h / 2), Rgb(TXRFileViewerSection().TextStyles[tsImportant].Background));
  }

  // At a device pixel ratio of 2 the rows' edges fall on device pixels and
  // the text is drawn at the device's resolution, not doubled up.
  void paintsAtTheDevicePixelRatio() {
    TListsWindow::UseTestFont();
    TListsWindow& w = Compare();
    const int h = w.View().RowHeight();
    QWidget& viewport = *w.List(1).viewport();
    QPixmap pixmap(viewport.size() * 2);
    pixmap.setDevicePixelRatio(2);
    viewport.render(&pixmap);
    const QImage image = pixmap.toImage();
    const int x = image.width() - 40;
    const QColor exact = Rgb(TXRFileViewerSection().TextStyles[tsMatching].Background);
    const QColor different = Rgb(TXRFileViewerSection().TextStyles[tsImportant].Background);
    QCOMPARE(image.pixelColor(x, 2 * h - 1), exact);
    QCOMPARE(image.pixelColor(x, 2 * h), different);
    // Text scaled up from half the resolution would repeat every column in
    // pairs; text drawn at full resolution does not.
    int unpaired = 0;
    for (int y = 0; y < 2 * h; ++y)
      for (int px = 0; px + 1 < 200; px += 2) unpaired += image.pixelColor(px, y) != image.pixelColor(px + 1, y);
    QVERIFY2(unpaired > 20, qPrintable(QString::number(unpaired)));
    // And the glyphs are twice as tall as at a ratio of 1.
    const auto inkHeight = [](const QImage& img, int rows) {
      int top = -1, bottom = -1;
      for (int y = 0; y < rows; ++y)
        for (int px = 0; px < 200; ++px)
          if (img.pixelColor(px, y).lightness() < 128) {
            if (top < 0) top = y;
            bottom = y;
          }
      return top < 0 ? 0 : bottom - top + 1;
    };
    const int single = inkHeight(viewport.grab().toImage(), h);
    const int twice = inkHeight(image, 2 * h);
    QVERIFY2(single > 0 && twice >= 2 * single - 2 && twice <= 2 * single + 2,
             qPrintable(QString("%1 %2").arg(single).arg(twice)));
  }
};

}  // namespace xr::test

int main(int argc, char** argv) {
  return xr::test::RunQtTests(argc, argv, {[] { return new xr::test::TPaletteTest; }}, xr::test::WithQtPlatform);
}

#include "uiPaletteTest.moc"
