// The delayed progress dialog: long work shows it, short work never does.
// TProgress disables its owner window and starts a 500 ms timer; the dialog
// ("Processing.." unless a caption is given) appears at the first tick only.
// The work reads Cancelled() while it pumps events; freeing the TProgress
// closes the dialog and enables the owner again.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace xr {

class TProgressDlg : public QDialog {
  Q_OBJECT

 public:
  // maximum -1: no bar, the description sits lower.
  TProgressDlg(int maximum, const QString& caption, QWidget* owner);

  void SetDescription(const QString& text);
  void SetPosition(int position);
  bool Cancelled() const { return cancelled_; }
  QPushButton* CancelButton() const { return cancel_; }

 protected:
  void reject() override;

 private:
  QLabel* description_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool cancelled_ = false;
};

class TProgress {
 public:
  static constexpr int kDelayMs = 500;

  TProgress(QWidget* owner, int maximum, const QString& caption = "Processing..");
  ~TProgress();
  TProgress(const TProgress&) = delete;
  TProgress& operator=(const TProgress&) = delete;

  // Shown at once when the dialog is up (the events are processed).
  void SetDescription(const QString& text);
  void SetPosition(int position);
  bool Cancelled() const { return dialog_->Cancelled(); }
  // The dialog has appeared.
  bool Shown() const { return dialog_->isVisible(); }
  TProgressDlg* Dialog() const { return dialog_.get(); }

 private:
  QPointer<QWidget> owner_;
  QPointer<QWidget> focus_;  // given back when the owner is enabled again
  bool ownerWasEnabled_ = true;
  std::unique_ptr<TProgressDlg> dialog_;
  std::unique_ptr<QTimer> timer_;
};

}  // namespace xr
