/*
 * Shows a report page by page in a modal Qt preview dialog and tells the caller whether the user
 * asked to print. The constructor builds a toolbar and a scroll area holding a TPreviewPaper,
 * restores the saved window position, reads the page geometry from the report's print handler and
 * renders page 1. Render draws the current page into image_, scaled by screen-to-printer
 * resolution and zoom, and the paper widget paints that image. Jumping to the last page of an
 * uncounted report lays out the whole document on a worker thread while a local event loop keeps
 * the dialog responsive. During that count, closing the dialog only sets cancel_.
 */
#include "viewer/frmPrintPreview.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QProgressDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <climits>
#include <exception>
#include <thread>

#include "platform/xrUi.h"
#include "reports/rptPrint.h"
#include "settings/xrSettings.h"
#include "settings/xrTextForms.h"
#include "viewer/dlgPageSetup.h"
#include "viewer/uiReportPrinter.h"

namespace xr {

namespace {

// PageCount() reports this while the total is not yet known. Passing it as a page number to
// RenderPage lays out the whole document.
constexpr int kUnknownPageCount = INT_MAX;
// kBorder is the white margin around the page picture and kShadow the width of the grey shadow
// strip, both in pixels. kScrollStep is the pixels scrolled per arrow key or per wheel line.
constexpr int kBorder = 8;
constexpr int kShadow = 3;
constexpr int kScrollStep = 20;

// The device whose metrics the preview measures with: the printer's, or
// for the simulated page the page picture itself (null).
const QPaintDevice* MeasureDevice(const TXXReport& report) {
  if (report.PreviewOnly) return nullptr;
  // Only a TQtReportPrinter supplies a device; any other printer also yields null.
  auto* printer = dynamic_cast<TQtReportPrinter*>(ReportPrinter());
  return printer != nullptr ? &printer->Printer() : nullptr;
}

// The preview as the window-position texts see it.
class TPlacedPreview : public TXRPlacedWindow {
 public:
  explicit TPlacedPreview(QWidget& window) : window_(window) {}

  int PixelsPerInch() const override { return window_.logicalDpiY(); }
  TXRWindowPlacement GetPlacement() const override {
    TXRWindowPlacement placement;
    // When the window is maximized, normalGeometry() keeps the restored rectangle, so that
    // rectangle is what gets saved.
    const QRect r = window_.normalGeometry().isValid() ? window_.normalGeometry() : window_.geometry();
    // QRect::right() is inclusive, so +1 gives the exclusive edge the placement uses: left 10 and
    // width 100 give right 109, stored as 110.
    placement.NormalRect = {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    placement.ShowCmd = window_.isMaximized() ? swShowMaximized : swShowNormal;
    return placement;
  }
  void SetPlacement(const TXRWindowPlacement& placement) override {
    const TXRRect& r = placement.NormalRect;
    // An empty or inverted rectangle is ignored. The normal geometry is applied before maximizing
    // so that un-maximizing returns to it.
    if (r.Right > r.Left && r.Bottom > r.Top) window_.setGeometry(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    if (placement.ShowCmd == swShowMaximized) window_.setWindowState(window_.windowState() | Qt::WindowMaximized);
  }
  TXRRect Bounds() const override {
    const QRect r = window_.geometry();
    return {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
  }
  void UseDesignedPosition() override {}
  void SetWindowState(TXRWindowState state) override {
    window_.setWindowState(state == TXRWindowState::Maximized ? Qt::WindowMaximized : Qt::WindowNoState);
  }
  bool HasWindow() const override { return true; }
  bool IsLoading() const override { return false; }
  bool IsVisible() const override { return window_.isVisible(); }
  int FrameWidth() const override { return window_.frameGeometry().width() - window_.width(); }
  int FrameHeight() const override { return window_.frameGeometry().height() - window_.height(); }

 private:
  QWidget& window_;
};

constexpr const char* kReportsKey = "\\Reports";
constexpr const char* kPreviewPos = "PreviewPos";

}  // namespace

// The white paper with the page picture inside its 8-pixel border and the
// grey shadows to the right and below; dragged with the left button when the
// page does not fit the window.
class TPreviewPaper : public QWidget {
 public:
  // Created without a parent; QScrollArea::setWidget in the form's constructor takes it over.
  explicit TPreviewPaper(TPreviewFrm& form) : QWidget(nullptr), form_(form) {}

  // Only the pointer is kept, so the image must outlive this widget; the form passes its own
  // image_. A 600×800 image gives a 619×819 widget (2×8 border plus 3 shadow).
  void SetImage(const QImage* image) {
    image_ = image;
    setFixedSize(image->width() + 2 * kBorder + kShadow, image->height() + 2 * kBorder + kShadow);
    update();
  }
  void SetDraggable(bool on) {
    draggable_ = on;
    setCursor(on ? Qt::OpenHandCursor : Qt::ArrowCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The shadow is filled first, offset by 3, and the paper then covers it except for the right
    // and bottom strips.
    const QRect paper(0, 0, width() - kShadow, height() - kShadow);
    painter.fillRect(paper.translated(kShadow, kShadow), Qt::gray);
    painter.fillRect(paper, Qt::white);
    if (image_ != nullptr) painter.drawImage(kBorder, kBorder, *image_);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (draggable_ && event->button() == Qt::LeftButton) {
      dragFrom_ = event->globalPosition().toPoint();
      dragging_ = true;
      setCursor(Qt::ClosedHandCursor);
    }
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!dragging_) return;
    const QPoint now = event->globalPosition().toPoint();
    QScrollArea* area = form_.Canvas();
    // Subtracting the cursor movement makes the page follow the hand. The scroll bars clamp values
    // past their range.
    area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->value() - (now.x() - dragFrom_.x()));
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() - (now.y() - dragFrom_.y()));
    // Moving the reference point makes each move apply only the step since the previous event.
    dragFrom_ = now;
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    if (!dragging_) return;
    dragging_ = false;
    // SetDraggable may have changed during the drag, so the cursor follows the current setting.
    setCursor(draggable_ ? Qt::OpenHandCursor : Qt::ArrowCursor);
  }

 private:
  TPreviewFrm& form_;
  const QImage* image_ = nullptr;
  bool draggable_ = false;
  bool dragging_ = false;
  QPoint dragFrom_;
};

TPreviewFrm::TPreviewFrm(TXXReport& report, QWidget* parent) : QDialog(parent), report_(report) {
  setWindowTitle("Print Preview");
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  resize(900, 700);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  toolbar_ = new QToolBar;
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  QAction* close = toolbar_->addAction("&Close");
  QAction* print = toolbar_->addAction("&Print");
  print->setShortcut(QKeySequence("Ctrl+P"));
  print->setToolTip("Print");
  QAction* setup = toolbar_->addAction("&Setup");
  setup->setToolTip("Page Setup");
  toolbar_->addSeparator();
  QAction* zoomIn = toolbar_->addAction("Zoom In");
  QAction* zoomOut = toolbar_->addAction("Zoom Out");
  zoomIn->setData(1);
  zoomOut->setData(-1);
  zoomLabel_ = new QLabel("  100%");
  // Sized for the widest label; SetZoom never goes above 200%.
  zoomLabel_->setMinimumWidth(zoomLabel_->fontMetrics().horizontalAdvance("  200%") + 6);
  toolbar_->addWidget(zoomLabel_);
  toolbar_->addSeparator();
  pageLabel_ = new QLabel;
  pageLabel_->setMinimumWidth(pageLabel_->fontMetrics().horizontalAdvance("Page 99999 of 99999") + 6);
  toolbar_->addWidget(pageLabel_);
  first_ = toolbar_->addAction("First Page");
  prior_ = toolbar_->addAction("Prior Page");
  next_ = toolbar_->addAction("Next Page");
  last_ = toolbar_->addAction("Last Page");
  layout->addWidget(toolbar_);

  scroll_ = new QScrollArea;
  scroll_->setAlignment(Qt::AlignCenter);
  scroll_->setWidgetResizable(false);
  QPalette palette = scroll_->palette();
  palette.setColor(QPalette::Window, QColor(0xD9, 0xEA, 0xD9));
  scroll_->setPalette(palette);
  scroll_->setBackgroundRole(QPalette::Window);
  scroll_->viewport()->setPalette(palette);
  scroll_->viewport()->setAutoFillBackground(true);
  paper_ = new TPreviewPaper(*this);
  scroll_->setWidget(paper_);
  // Filtering the scroll area, its viewport and the paper routes keys and wheel turns to HandleKey
  // and HandleWheel before the scroll area scrolls on its own.
  scroll_->installEventFilter(this);
  scroll_->viewport()->installEventFilter(this);
  paper_->installEventFilter(this);
  layout->addWidget(scroll_, 1);

  connect(close, &QAction::triggered, this, &TPreviewFrm::reject);
  connect(print, &QAction::triggered, this, [this] {
    // RunPrintPreview reads this flag after the dialog closes; accept() alone does not tell print
    // from other accepts.
    printAsked_ = true;
    accept();
  });
  connect(setup, &QAction::triggered, this, [this] { Setup(); });
  connect(zoomIn, &QAction::triggered, this, [this] { SetZoom(zoom_ + 10); });
  connect(zoomOut, &QAction::triggered, this, [this] { SetZoom(zoom_ - 10); });
  connect(first_, &QAction::triggered, this, [this] { FirstPage(); });
  connect(prior_, &QAction::triggered, this, [this] { PriorPage(); });
  connect(next_, &QAction::triggered, this, [this] { NextPage(); });
  connect(last_, &QAction::triggered, this, [this] { LastPage(); });

  // TakeGeometry must come before rendering because Render uses the page size and scale it sets.
  // It throws when the report has no print handler, and that error leaves the constructor.
  RestorePosition();
  TakeGeometry();
  ShowPage(1);
  LayOut();
}

void TPreviewFrm::RestorePosition() {
  // The inner try still reaches CloseKey after a failed read. The outer one leaves the window
  // where it opens when the settings store itself fails.
  try {
    TXRSettings& store = SettingsStore();
    store.OpenKey(kReportsKey);
    std::string text;
    try {
      if (store.ValueExists(kPreviewPos)) text = store.ReadString(kPreviewPos);
    } catch (...) {
      // An unreadable position leaves the window where it opens.
    }
    store.CloseKey();
    if (!text.empty()) {
      TPlacedPreview placed(*this);
      RestoreWindowPos(placed, text);
    }
  } catch (...) {
    // No settings: the designed position.
  }
}

void TPreviewFrm::SavePosition() {
  // A minimized geometry is not worth keeping, so the previous saved position stays.
  if (isMinimized()) return;
  try {
    TXRSettings& store = SettingsStore();
    store.OpenKey(kReportsKey);
    try {
      TPlacedPreview placed(*this);
      store.WriteString(kPreviewPos, WindowPosToText(placed));
    } catch (...) {
      // The key is closed on the failure path too before the error is rethrown. Only
      // std::exception types are then reported; others leave SavePosition.
      store.CloseKey();
      throw;
    }
    store.CloseKey();
  } catch (const std::exception& error) {
    ReportWriteError(error);
  }
}

void TPreviewFrm::done(int result) {
  // While CountAllPages runs, the worker thread is using the report and this form. So Close,
  // Escape and the window's close button only request cancellation, and the dialog stays open.
  if (counting_) {
    cancel_ = true;
    return;
  }
  SavePosition();
  QDialog::done(result);
}

TPreviewFrm::~TPreviewFrm() = default;

// Matches the exact action text, including any '&', such as "&Print". Returns null when none
// matches.
QAction* TPreviewFrm::Action(const QString& text) const {
  for (QAction* action : toolbar_->actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

void TPreviewFrm::TakeGeometry() {
  auto* handler = dynamic_cast<TPrintHandler*>(report_.Handler.get());
  if (handler == nullptr) throw EReportError("The report is not prepared for printing");
  const TPrintGeometry& geometry = handler->Geometry;
  pageWidth_ = geometry.PhysicalWidth;
  pageHeight_ = geometry.PhysicalHeight;
  offsetX_ = geometry.OffsetX;
  offsetY_ = geometry.OffsetY;
  if (report_.PreviewOnly) {
    scaleX_ = 1;
    scaleY_ = 1;
  } else {
    // Handler sizes are in printer pixels; this converts them to screen pixels. A 600 dpi printer
    // and a 96 dpi screen give 0.16, so a 5100-pixel page is 816 pixels wide at 100%.
    scaleX_ = static_cast<double>(logicalDpiX()) / geometry.PixelsPerInchX;
    scaleY_ = static_cast<double>(logicalDpiY()) / geometry.PixelsPerInchY;
  }
}

void TPreviewFrm::Render() {
  // At 150% the 5100-pixel page becomes 5100 × 0.16 × 1.5 = 1224 pixels. The max keeps a
  // degenerate page at least 1 pixel.
  const int width = std::max(1, static_cast<int>(pageWidth_ * scaleX_ * zoom_ / 100));
  const int height = std::max(1, static_cast<int>(pageHeight_ * scaleY_ * zoom_ / 100));
  image_ = QImage(width, height, QImage::Format_RGB32);
  image_.fill(Qt::white);
  QPainter painter(&image_);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setRenderHint(QPainter::Antialiasing);
  // Maps page units onto image pixels, here 1224 / 5100 = 0.24, so the handler draws in its own
  // page coordinates.
  painter.scale(static_cast<double>(width) / pageWidth_, static_cast<double>(height) / pageHeight_);
  // The handler draws from the printable area's corner.
  painter.translate(offsetX_, offsetY_);
  TQtPrintCanvas canvas(&painter, MeasureDevice(report_));
  canvas.ClearBrush();
  try {
    report_.RenderPage(page_, canvas);
  } catch (...) {
    // On failure the partly drawn page is still attached to the paper before the error is passed
    // on.
    painter.end();
    paper_->SetImage(&image_);
    throw;
  }
  painter.end();
  paper_->SetImage(&image_);
}

void TPreviewFrm::UpdateButtons() {
  const int count = report_.PageCount();
  // With an unknown total, count is INT_MAX, so Next and Last stay enabled on every page.
  const QString total = count == kUnknownPageCount ? QString("??") : QString::number(count);
  pageLabel_->setText(QString("Page %1 of %2").arg(page_).arg(total));
  first_->setEnabled(page_ > 1);
  prior_->setEnabled(page_ > 1);
  next_->setEnabled(page_ < count);
  last_->setEnabled(page_ < count);
}

void TPreviewFrm::ShowPage(int page) {
  // Only the lower bound is clamped; callers keep the page within the count.
  page_ = std::max(1, page);
  try {
    Render();
  } catch (...) {
    // Render errors are shown here, and the buttons are still updated.
    ShowException(std::current_exception());
  }
  UpdateButtons();
}

void TPreviewFrm::LayOut() {
  zoomLabel_->setText(QString("  %1%").arg(zoom_));
  // Unlike ShowPage, a render failure here is not caught.
  Render();
  scroll_->horizontalScrollBar()->setValue(0);
  scroll_->verticalScrollBar()->setValue(0);
  // The page becomes draggable when it is larger than the viewport in either direction.
  const bool scrolls =
      paper_->width() > scroll_->viewport()->width() || paper_->height() > scroll_->viewport()->height();
  paper_->SetDraggable(scrolls);
}

void TPreviewFrm::SetZoom(int zoom) {
  // Zoom moves in steps of 10 within 20–200%; 200 + 10 stays 200 and re-renders the same size.
  zoom_ = std::clamp(zoom, 20, 200);
  LayOut();
}

void TPreviewFrm::FirstPage() {
  if (page_ <= 1) return;
  ShowPage(1);
  scroll_->verticalScrollBar()->setValue(0);
}

void TPreviewFrm::PriorPage() {
  if (page_ <= 1) return;
  ShowPage(page_ - 1);
  scroll_->verticalScrollBar()->setValue(0);
}

void TPreviewFrm::NextPage() {
  // While the count is unknown, PageCount is INT_MAX, so this always advances.
  if (page_ >= report_.PageCount()) return;
  ShowPage(page_ + 1);
  scroll_->verticalScrollBar()->setValue(0);
}

bool TPreviewFrm::CountAllPages() {
  auto* handler = dynamic_cast<TPrintHandler*>(report_.Handler.get());
  if (handler == nullptr) return false;
  const QPaintDevice* device = MeasureDevice(report_);
  // Without a printer device, text is measured on a 1×1 image.
  QImage measureImage(1, 1, QImage::Format_RGB32);
  if (device == nullptr) device = &measureImage;

  cancel_ = false;
  // done() checks counting_ and turns close requests into cancel_.
  counting_ = true;
  std::atomic<bool> done{false};
  std::exception_ptr error;
  // The handler reads cancel_ through this pointer, which lets the Cancel button stop the worker.
  // It is cleared once the worker has ended.
  handler->CancelFlag = &cancel_;
  // A 0..0 range makes the progress dialog show a busy indicator instead of a percentage.
  QProgressDialog progress("Counting pages...", "Cancel", 0, 0, this);
  progress.setWindowTitle("Print Preview");
  progress.setMinimumDuration(0);
  progress.setWindowModality(Qt::WindowModal);
  connect(&progress, &QProgressDialog::canceled, this, [this] { cancel_ = true; });
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Page "infinity": nothing is drawn, and the whole document is laid out.
  std::thread worker([&] {
    try {
      TQtPrintCanvas canvas(nullptr, device);
      report_.RenderPage(kUnknownPageCount, canvas);
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
  });
  QEventLoop loop;
  QTimer poll;
  // Every 20 ms the timer checks whether the worker has finished. Meanwhile loop.exec() keeps
  // processing events, so Cancel and repaints still work.
  connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done) loop.quit();
  });
  poll.start(20);
  progress.show();
  // The preview keeps painting; the report stays the worker's until it
  // ends.
  loop.exec();
  worker.join();
  progress.hide();
  QApplication::restoreOverrideCursor();
  handler->CancelFlag = nullptr;
  counting_ = false;
  if (error) {
    ShowException(error);
    return false;
  }
  // Succeeds only when the count finished uncancelled and left a known total.
  return !cancel_ && report_.PageCount() != kUnknownPageCount;
}

void TPreviewFrm::LastPage() {
  if (report_.PageCount() == kUnknownPageCount) {
    // A failed or cancelled count shows any error, refreshes the labels and stays on the current
    // page.
    if (!CountAllPages()) {
      UpdateButtons();
      return;
    }
  }
  const int count = report_.PageCount();
  // Already on or past the last page: nothing new to show.
  if (count <= page_) {
    UpdateButtons();
    return;
  }
  ShowPage(count);
  scroll_->verticalScrollBar()->setValue(0);
}

void TPreviewFrm::Setup() {
  if (!RunPageSetup(report_, this)) return;
  try {
    // The new page setup can change the page size and pagination, so pages are recounted before
    // the geometry is read again. On failure, the error is shown and the old view remains.
    report_.RunJob([this] { report_.CountPages(); });
    TakeGeometry();
  } catch (...) {
    ShowException(std::current_exception());
    return;
  }
  ShowPage(1);
  LayOut();
}

void TPreviewFrm::ScrollBy(int dx, int dy) {
  // QScrollBar::setValue clamps, so stepping past either end stops at the edge.
  scroll_->horizontalScrollBar()->setValue(scroll_->horizontalScrollBar()->value() + dx);
  scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->value() + dy);
}

bool TPreviewFrm::HandleKey(QKeyEvent* event) {
  QScrollBar* vertical = scroll_->verticalScrollBar();
  QScrollBar* horizontal = scroll_->horizontalScrollBar();
  // Dropping the keypad modifier makes number-pad keys act like the main ones.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (modifiers == Qt::ControlModifier) {
    switch (event->key()) {
      case Qt::Key_End:
        LastPage();
        vertical->setValue(vertical->maximum());
        return true;
      case Qt::Key_Home:
        FirstPage();
        vertical->setValue(0);
        return true;
      case Qt::Key_Left: horizontal->setValue(0); return true;
      case Qt::Key_Right: horizontal->setValue(horizontal->maximum()); return true;
      default: return false;
    }
  }
  // Other modifier combinations are left unhandled, so they reach the normal handlers.
  if (modifiers != Qt::NoModifier) return false;
  switch (event->key()) {
    case Qt::Key_Escape: reject(); return true;
    case Qt::Key_PageUp: PriorPage(); return true;
    case Qt::Key_PageDown: NextPage(); return true;
    case Qt::Key_Home: vertical->setValue(0); return true;
    case Qt::Key_End: vertical->setValue(vertical->maximum()); return true;
    case Qt::Key_Up: ScrollBy(0, -kScrollStep); return true;
    case Qt::Key_Down: ScrollBy(0, kScrollStep); return true;
    case Qt::Key_Left: ScrollBy(-kScrollStep, 0); return true;
    case Qt::Key_Right: ScrollBy(kScrollStep, 0); return true;
    default: return false;
  }
}

bool TPreviewFrm::HandleWheel(QWheelEvent* event) {
  // One notch is 120 units. Smaller deltas from fine-grained wheels divide to 0 and are swallowed.
  const int notches = event->angleDelta().y() / 120;
  if (notches == 0) return true;
  if (event->modifiers() & Qt::ControlModifier) {
    // Ctrl zooms by 10 per event, however many notches it holds.
    SetZoom(zoom_ + (notches > 0 ? 10 : -10));
  } else {
    // One notch down (−120) with 3 wheel lines scrolls 1 × 3 × 20 = 60 pixels down.
    ScrollBy(0, -notches * QApplication::wheelScrollLines() * kScrollStep);
  }
  return true;
}

bool TPreviewFrm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent*>(event))) return true;
  // Wheel events are always consumed, so the scroll area never scrolls by itself.
  if (event->type() == QEvent::Wheel) return HandleWheel(static_cast<QWheelEvent*>(event));
  return QDialog::eventFilter(watched, event);
}

void TPreviewFrm::keyPressEvent(QKeyEvent* event) {
  if (HandleKey(event)) return;
  QDialog::keyPressEvent(event);
}

void TPreviewFrm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Resize events can arrive before these widgets exist. Only the drag mode is recomputed; the
  // page is not re-rendered.
  if (scroll_ != nullptr && paper_ != nullptr) {
    const bool scrolls =
        paper_->width() > scroll_->viewport()->width() || paper_->height() > scroll_->viewport()->height();
    paper_->SetDraggable(scrolls);
  }
}

bool RunPrintPreview(TXXReport& report, QWidget* parent) {
  TPreviewFrm preview(report, parent);
  preview.exec();
  // True only when the Print button closed the dialog.
  return preview.PrintAsked();
}

}  // namespace xr
