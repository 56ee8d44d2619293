/*
 * Runs the "Printing" progress dialog for a TQtReportPrinter job. Open disables the other visible,
 * enabled top-level windows, pushes a wait cursor and starts a half-second timer. The first tick
 * shows the dialog, and later ticks cycle the dots. Finish undoes all of this once. The Cancel
 * button and Esc abort the printer, but the dialog refuses to close until Finish has run. The
 * destructor calls Finish in case the owner did not.
 */
#include "viewer/dlgSpooling.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "viewer/uiReportPrinter.h"

namespace xr {

namespace {
constexpr const char* kMessage = "Sending report to printer";
}

TSpoolingDlg::TSpoolingDlg(TQtReportPrinter& printer, QWidget* parent) : QDialog(parent), printer_(printer) {
  setWindowTitle("Printing");
  auto* layout = new QVBoxLayout(this);
  message_ = new QLabel(kMessage);
  // The minimum width fits the message with four dots plus a margin, so the label does not resize
  // as the dots change.
  message_->setMinimumWidth(message_->fontMetrics().horizontalAdvance(QString(kMessage) + "....") + 8);
  layout->addWidget(message_);
  auto* row = new QHBoxLayout;
  row->addStretch();
  cancel_ = new QPushButton("Cancel");
  row->addWidget(cancel_);
  row->addStretch();
  layout->addLayout(row);
  // The printer is aborted at most once from here, and the button disables itself. The dialog
  // stays open until the job calls Finish.
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (!printer_.Aborted()) printer_.Abort();
    cancel_->setEnabled(false);
  });
  timer_.setInterval(500);
  connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

// Finish is guarded by open_ and finished_, so calling it again here is harmless. It restores the
// windows and the cursor if the owner never did.
TSpoolingDlg::~TSpoolingDlg() { Finish(); }

void TSpoolingDlg::Open() {
  // A second Open would push a second override cursor that Finish pops only once; open_ prevents
  // that.
  if (open_) return;
  open_ = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Every other window waits for the job; this one stays usable for Cancel.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    // Hidden or already disabled windows are skipped. Finish then re-enables only the windows this
    // dialog turned off.
    if (window == this || !window->isVisible() || !window->isEnabled()) continue;
    window->setEnabled(false);
    disabled_.append(window);
  }
  timer_.start();
}

void TSpoolingDlg::Tick() {
  if (ticks_ == 0) {
    // Shown without a modal loop of its own: the job's wait processes
    // events.
    show();
  } else {
    // ticks_ 1, 2, 3, 4, 5 give 1, 2, 3, 0, 1 dots.
    message_->setText(QString(kMessage) + QString(ticks_ % 4, '.'));
  }
  ++ticks_;
}

void TSpoolingDlg::Finish() {
  // Nothing happens before Open or on a second call. open_ stays true afterwards, so the dialog
  // cannot be opened again.
  if (!open_ || finished_) return;
  finished_ = true;
  timer_.stop();
  hide();
  for (QWidget* window : disabled_) window->setEnabled(true);
  disabled_.clear();
  QApplication::restoreOverrideCursor();
}

void TSpoolingDlg::closeEvent(QCloseEvent* event) {
  if (open_ && !finished_) {
    // While the job runs, the window's close button does nothing.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TSpoolingDlg::reject() {
  // Esc cancels the job like the button; the dialog stays until it ends.
  if (open_ && !finished_) {
    cancel_->click();
    return;
  }
  QDialog::reject();
}

}  // namespace xr
