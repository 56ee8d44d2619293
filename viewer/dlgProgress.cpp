/*
 * Builds the delayed progress window and the guard object that drives it. TProgress disables the
 * owner, then a single-shot timer shows TProgressDlg only if the work is still running when the
 * timer fires, which needs the work to let events run. The dialog has no parent, so it stays
 * usable while the owner is disabled. Cancel, Escape and the close button only raise a flag that
 * the work polls. The destructor hides the dialog and gives back the owner's enabled state and
 * focus.
 */
#include "viewer/dlgProgress.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace xr {

TProgressDlg::TProgressDlg(int maximum, const QString& caption, QWidget* owner)
    // No parent: the owner is disabled while the work runs, and a child
    // window would be disabled with it, Cancel included.
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint) {
  setWindowTitle(caption);
  setObjectName("Progress");
  setWindowModality(Qt::NonModal);
  auto* layout = new QVBoxLayout(this);
  description_ = new QLabel(this);
  description_->setMinimumWidth(260);
  bar_ = new QProgressBar(this);
  // A negative maximum is clamped to an empty 0..0 range, and the bar is then hidden.
  bar_->setRange(0, std::max(maximum, 0));
  bar_->setValue(0);
  bar_->setTextVisible(false);
  // With no bar, the extra stretch above pushes the description down toward the middle.
  if (maximum < 0) {
    bar_->hide();
    layout->addStretch();
  }
  layout->addWidget(description_);
  layout->addWidget(bar_);
  layout->addStretch();
  auto* row = new QHBoxLayout;
  row->addStretch();
  cancel_ = new QPushButton("Cancel", this);
  row->addWidget(cancel_);
  row->addStretch();
  layout->addLayout(row);
  connect(cancel_, &QPushButton::clicked, this, [this] { cancelled_ = true; });
  adjustSize();
  // The dialog is centred on the owner's top-level frame using the size adjustSize just computed;
  // e.g. a frame centred at (600,400) and a 300x120 dialog give a top-left of (451,341).
  if (owner != nullptr) {
    const QRect frame = owner->window()->frameGeometry();
    move(frame.center() - rect().center());
  }
}

void TProgressDlg::SetDescription(const QString& text) { description_->setText(text); }
void TProgressDlg::SetPosition(int position) { bar_->setValue(position); }

// Escape and the close button count as Cancel; the owner closes it.
void TProgressDlg::reject() { cancelled_ = true; }

TProgress::TProgress(QWidget* owner, int maximum, const QString& caption)
    : owner_(owner),
      dialog_(std::make_unique<TProgressDlg>(maximum, caption, owner)),
      timer_(std::make_unique<QTimer>()) {
  // The enabled state is saved before disabling, so the destructor gives back only what it took;
  // an owner already disabled, e.g. by an outer TProgress, stays disabled.
  if (owner_ != nullptr) {
    focus_ = QApplication::focusWidget();
    ownerWasEnabled_ = owner_->isEnabled();
    owner_->setEnabled(false);
  }
  timer_->setSingleShot(true);
  timer_->setInterval(kDelayMs);
  // The dialog is the connection's context, so the slot dies with it.
  QObject::connect(timer_.get(), &QTimer::timeout, dialog_.get(), [this] {
    dialog_->show();
    dialog_->raise();
  });
  timer_->start();
}

TProgress::~TProgress() {
  // Stopping first keeps a pending tick from showing the dialog after the work has ended.
  timer_->stop();
  dialog_->hide();
  if (owner_ != nullptr && ownerWasEnabled_) {
    owner_->setEnabled(true);
    if (focus_ != nullptr && focus_->window() == owner_->window()) focus_->setFocus(Qt::OtherFocusReason);
  }
}

void TProgress::SetDescription(const QString& text) {
  dialog_->SetDescription(text);
  // Events are pumped only once the dialog is up, so the new text paints and a Cancel click gets
  // through.
  if (dialog_->isVisible()) QApplication::processEvents();
}

void TProgress::SetPosition(int position) { dialog_->SetPosition(position); }

}  // namespace xr
