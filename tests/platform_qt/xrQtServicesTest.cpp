/*
 * Exercises the Qt clipboard, shell, text canvas, system colours, fonts and the platform object
 * that installs them all, under the offscreen platform the runner sets up. Each test function gets
 * its own home folder below the runner's private home, so trash folders and files never mix
 * between tests. Environment variables such as HOME, XDG_DATA_HOME and the working folder are
 * changed inside tests and must be put back before any check that could return early.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/qt/xrQtCanvas.h"
#include "platform/qt/xrQtClipboard.h"
#include "platform/qt/xrQtPlatform.h"
#include "platform/qt/xrQtShell.h"
#include "platform/qt/xrQtSystem.h"
#include "platform/qt/xrQtUi.h"
#include "platform/xrClipboard.h"
#include "platform/xrShell.h"
#include "platform/xrUi.h"
#include "settings/xrTextForms.h"
#include "text/textCanvas.h"

namespace xr::test {

namespace fs = std::filesystem;

// Receives the URLs QDesktopServices hands to the handlers the test sets.
class TUrlCatcher : public QObject {
  Q_OBJECT

 public:
  // Filled in the order QDesktopServices delivers URLs, so the final comparison also checks the
  // order of the calls.
  QList<QUrl> Opened;

 public slots:
  void Open(const QUrl& url) { Opened << url; }
};

class TQtServicesTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this before each test function, and cleanup after it.
  void init() {
    // A home of our own for every test: the trash lives there.
    home_ = fs::path(std::getenv("HOME")) / QTest::currentTestFunction();
    fs::remove_all(home_);
    fs::create_directories(home_);
    savedHome_ = std::getenv("HOME");
    setenv("HOME", home_.c_str(), 1);
  }
  void cleanup() {
    setenv("HOME", savedHome_.c_str(), 1);
    fs::remove_all(home_);
  }

  // SetText stores plain text only, so Html stays empty; SetHtml stores markup plus a plain
  // alternative, which Text then returns.
  void clipboardRoundTripsTextAndHtml() {
    TQtClipboard clipboard;
    // The sample mixes a CRLF pair, a tab, angle brackets and a surrogate pair to show that
    // nothing is translated or escaped.
    const std::u16string text = u"caf\u00e9\r\nline two \U0001D11E\t<tab>";
    QVERIFY(clipboard.SetText(text));
    QCOMPARE(clipboard.Text(), std::optional<std::u16string>(text));
    QVERIFY(!clipboard.Html().has_value());
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdU16String(text));

    const std::string html = "<html><body><b>caf\xC3\xA9</b></body></html>";
    QVERIFY(clipboard.SetHtml(html, u"caf\u00e9"));
    QCOMPARE(clipboard.Html(), std::optional<std::string>(html));
    QCOMPARE(clipboard.Text(), std::optional<std::u16string>(u"caf\u00e9"));

    clipboard.Clear();
    QVERIFY(!clipboard.Text().has_value());
    QVERIFY(!clipboard.Html().has_value());

    // What another program put there reads back.
    QGuiApplication::clipboard()->setText("from elsewhere");
    QCOMPARE(clipboard.Text(), std::optional<std::u16string>(u"from elsewhere"));
  }

  // A report job copies from a worker thread while the GUI thread waits in
  // its event loop.
  void clipboardWorksFromAWorker() {
    TQtClipboard clipboard;
    std::atomic<bool> done{false};
    std::optional<std::string> html;
    std::thread worker([&] {
      clipboard.SetHtml("<p>report</p>", u"report");
      html = clipboard.Html();
      done = true;
    });
    // The QTRY macro keeps the GUI thread's event loop turning while it polls, for up to ten
    // seconds; html is read only after join, so the worker's write is visible.
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
    worker.join();
    QCOMPARE(html, std::optional<std::string>("<p>report</p>"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("report"));
  }

  // Without ~/.local/share, Qt 6.4 would move the file into "files/" of the
  // current folder (here the test's home); it must land in the home trash,
  // with its info record.
  void trashGoesToTheHomeTrashWhenTheDataFolderIsMissing() {
    // With XDG_DATA_HOME unset, the trash location has to be derived from HOME, which init pointed
    // at the test's own folder.
    unsetenv("XDG_DATA_HOME");
    const fs::path file = home_ / "work" / "old.txt";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "old";
    QVERIFY(!fs::exists(home_ / ".local"));

    const fs::path here = fs::current_path();
    // The working folder is switched to the test home so that a relative "files" folder would show
    // up there, where the check below looks for it.
    fs::current_path(home_);
    TQtShell shell;
    const int error = shell.MoveToTrash(file.string());
    // The old working folder is restored before any comparison, because a failing QCOMPARE returns
    // at once and would otherwise leave it changed.
    fs::current_path(here);
    QCOMPARE(error, 0);
    QVERIFY(!fs::exists(file));
    QVERIFY(!fs::exists(home_ / "files"));
    const fs::path trash = home_ / ".local/share/Trash";
    QVERIFY(fs::exists(trash / "files/old.txt"));
    std::ifstream info(trash / "info/old.txt.trashinfo");
    std::string header;
    std::string path;
    std::getline(info, header);
    std::getline(info, path);
    QCOMPARE(header, std::string("[Trash Info]"));
    // The info record's second line must hold the absolute original path, so restoring from the
    // trash can find where the file came from.
    QCOMPARE(path, "Path=" + file.string());
  }

  void trashKeepsTheSystemsErrorsAndTrashesLinksThemselves() {
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    TQtShell shell;
    // A missing file gives back the system's own error number, ENOENT, rather than a generic
    // failure.
    QCOMPARE(shell.MoveToTrash((home_ / "missing.txt").string()), ENOENT);

    const fs::path target = home_ / "target.txt";
    std::ofstream(target) << "kept";
    const fs::path link = home_ / "link.txt";
    fs::create_symlink(target, link);
    QCOMPARE(shell.MoveToTrash(link.string()), 0);
    // symlink_status does not follow the link, so this proves the link itself is gone while its
    // target, checked next, stays in place.
    QVERIFY(!fs::exists(fs::symlink_status(link)));
    QVERIFY(fs::exists(target));
    QVERIFY(fs::is_symlink(home_ / "data/Trash/files/link.txt"));
    unsetenv("XDG_DATA_HOME");
  }

  void defaultApplicationsGetFilesAndUrls() {
    TUrlCatcher catcher;
    // Routing file and https URLs to the catcher means nothing real is opened; "Open" is the slot
    // name QDesktopServices invokes.
    QDesktopServices::setUrlHandler("file", &catcher, "Open");
    QDesktopServices::setUrlHandler("https", &catcher, "Open");
    // The space in the file name checks that the path is turned into a proper file URL, as
    // QUrl::fromLocalFile would build it.
    const fs::path file = home_ / "report file.html";
    std::ofstream(file) << "<p>";

    TQtShell shell;
    QCOMPARE(shell.OpenWithDefaultApp(file.string()), 0);
    QCOMPARE(shell.OpenWithDefaultApp("https://example.org/a?b=c"), 0);
    // A missing file returns ENOENT and is never handed to QDesktopServices, so the catcher
    // expects exactly two URLs.
    QCOMPARE(shell.OpenWithDefaultApp((home_ / "gone.html").string()), ENOENT);
    QDesktopServices::unsetUrlHandler("file");
    QDesktopServices::unsetUrlHandler("https");
    QCOMPARE(catcher.Opened, (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(file.string())),
                                          QUrl("https://example.org/a?b=c")}));
  }

  // The canvas fills the clip rectangle with the brush when opaque, draws
  // from the top of the text cell, never outside the clip, and measures as
  // the font does.
  void canvasDrawsClippedFromTheTopOfTheCell() {
    QImage image(200, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font("DejaVu Sans Mono");
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.setBrush(QColor(255, 255, 0));
    // With a yellow brush set on the painter, BrushClear is false, so WideTextRect fills the clip
    // rectangle first.
    TQtTextCanvas canvas(painter);
    QVERIFY(!canvas.BrushClear());
    QCOMPARE(canvas.TextWidth(u"WWW"), QFontMetrics(font).horizontalAdvance("WWW"));
    QCOMPARE(WideTextWidth(canvas, u""), 0);

    // The rectangle spans x 10 to 100 and y 5 to 30, with the text starting at 20,8; twenty
    // 14-pixel Ws are far wider than 80 pixels, so the text must be cut at x 100.
    WideTextRect(canvas, TTextRect{10, 5, 100, 30}, 20, 8, u"WWWWWWWWWWWWWWWWWWWW");
    painter.setBrush(Qt::NoBrush);
    // With no brush the canvas reports a clear brush, and the second call draws text without
    // filling its rectangle.
    QVERIFY(canvas.BrushClear());
    WideTextRect(canvas, TTextRect{110, 5, 200, 30}, 112, 8, u"W");
    painter.end();

    const auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 100; };
    // The point 12,6 lies inside the first clip but left of x 20 and above y 8, so only the fill
    // can have coloured it.
    QCOMPARE(image.pixel(12, 6), qRgb(255, 255, 0));     // filled, no text there
    QCOMPARE(image.pixel(5, 10), qRgb(255, 255, 255));   // left of the clip
    QCOMPARE(image.pixel(50, 31), qRgb(255, 255, 255));  // below the clip
    QCOMPARE(image.pixel(150, 6), qRgb(255, 255, 255));  // clear brush: not filled
    int inked = 0;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 200; ++x) {
        if (!dark(x, y)) continue;
        ++inked;
        QVERIFY2((x >= 20 && x < 100) || (x >= 112 && x < 200), qPrintable(QString("ink at %1,%2").arg(x).arg(y)));
        // Ink that stays below y 8 and within one font height shows the y passed in is the top of
        // the cell, not the baseline.
        QVERIFY2(y >= 8 && y < 8 + QFontMetrics(font).height(), qPrintable(QString("ink at %1,%2").arg(x).arg(y)));
      }
    }
    QVERIFY(inked > 0);
    // Text reaches the clip's right edge: it is cut there, not before.
    bool nearEdge = false;
    for (int y = 8; y < 30; ++y) nearEdge = nearEdge || dark(98, y) || dark(99, y) || dark(97, y);
    QVERIFY(nearEdge);
  }

  void systemColoursFollowThePalette() {
    const QPalette original = QGuiApplication::palette();
    {
      // The colour service reads the application palette whenever it is asked, so palette changes
      // made after it exists still show through.
      TQtSystemColors colors;
      QPalette palette = original;
      palette.setColor(QPalette::Base, QColor(10, 20, 30));
      palette.setColor(QPalette::Text, QColor(40, 50, 60));
      palette.setColor(QPalette::Highlight, QColor(1, 2, 3));
      QApplication::setPalette(palette);
      // TColor keeps red in the low byte: Base 10,20,30 becomes 0x1E140A, that is blue 30 = 0x1E,
      // green 20 = 0x14 and red 10 = 0x0A.
      QCOMPARE(ColorToRGB(clWindow), TColor(0x1E140A));
      QCOMPARE(ColorToRGB(clWindowText), TColor(0x3C3228));
      QCOMPARE(ColorToRGB(0xFF00000D), TColor(0x030201));  // selection
      QCOMPARE(ColorToRGB(0xFF0000FF), clBlack);           // no such colour
      QCOMPARE(QtColor(clWindow), QColor(10, 20, 30));
      QCOMPARE(QtColor(0x0000FF), QColor(255, 0, 0));  // low byte red
      QCOMPARE(ColorFromQt(QColor(255, 0, 0)), TColor(0x0000FF));
    }
    QApplication::setPalette(original);
    // Once the service is gone, the defaults are back: white window and black text, whatever the
    // palette holds.
    QCOMPARE(ColorToRGB(clWindow), clWhite);
    QCOMPARE(ColorToRGB(clWindowText), clBlack);
  }

  void fontsResolveMissingFamiliesToTheSystemsFonts() {
    // A missing family falls back to the system font for the hint given, FixedFont here and
    // GeneralFont by default, while size, bold and italic survive.
    const QFont fixed = QtFont(TXRFont{"No Such Family For XR", 11, true, true}, QFontDatabase::FixedFont);
    QCOMPARE(fixed.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    QCOMPARE(fixed.pointSize(), 11);
    QVERIFY(fixed.bold());
    QVERIFY(fixed.italic());
    QCOMPARE(QtFont(TXRFont{"No Such Family For XR", 9}).family(),
             QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());

    const QFont mono = QtFont(TXRFont{"DejaVu Sans Mono", 10});
    QCOMPARE(mono.family(), QString("DejaVu Sans Mono"));
    QCOMPARE(FontFromQt(mono), (TXRFont{"DejaVu Sans Mono", 10}));
    QFont pixels("DejaVu Sans");
    pixels.setPixelSize(16);
    pixels.setBold(true);
    // A pixel-sized font is turned into points: the expected 12 matches 16 × 72 / 96.
    QCOMPARE(FontFromQt(pixels), (TXRFont{"DejaVu Sans", 12, true}));

    const TXRFont general = FontFromQt(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    QCOMPARE(QtSystemFonts().GuiFont, general);
    QCOMPARE(QtSystemFonts().IconFont, general);
  }

  void thePlatformInstallsEverythingAndPutsItBack() {
    TUi* uiBefore = &Ui();
    TClipboard* clipboardBefore = &Clipboard();
    TShell* shellBefore = &Shell();
    const TXRSystemFonts fontsBefore = SystemFonts();
    {
      TQtPlatform platform;
      // While the platform object lives, the core accessors return its services; when it is
      // destroyed they must return exactly the objects they returned before.
      QCOMPARE(&Ui(), static_cast<TUi*>(&platform.Ui()));
      QVERIFY(dynamic_cast<TQtClipboard*>(&Clipboard()) != nullptr);
      QVERIFY(dynamic_cast<TQtShell*>(&Shell()) != nullptr);
      QCOMPARE(SystemFonts().GuiFont, QtSystemFonts().GuiFont);
      QCOMPARE(ColorToRGB(clWindow), ColorFromQt(QGuiApplication::palette().color(QPalette::Base)));
      Clipboard().SetText(u"through the core");
      QCOMPARE(QGuiApplication::clipboard()->text(), QString("through the core"));
    }
    QCOMPARE(&Ui(), uiBefore);
    QCOMPARE(&Clipboard(), clipboardBefore);
    QCOMPARE(&Shell(), shellBefore);
    QCOMPARE(SystemFonts().GuiFont, fontsBefore.GuiFont);
  }

 private:
  fs::path home_;
  std::string savedHome_;
};

// The caller owns the returned object; the runner holds it in a unique_ptr.
QObject* MakeQtServicesTest() { return new TQtServicesTest; }

}  // namespace xr::test

#include "xrQtServicesTest.moc"
