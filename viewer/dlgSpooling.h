// The "Printing" progress dialog of a print job: "Sending report to printer"
// with dots that come and go every half second, and Cancel, which throws the
// job away. While it is open the other windows of the process are disabled
// under the hourglass; it closes only when the job marks it finished.
#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;
class QPushButton;

namespace xr {

class TQtReportPrinter;

class TSpoolingDlg : public QDialog {
  Q_OBJECT

 public:
  TSpoolingDlg(TQtReportPrinter& printer, QWidget* parent = nullptr);
  ~TSpoolingDlg() override;

  // Begins waiting: the hourglass and disabled windows; the first timer
  // tick shows the dialog.
  void Open();
  // The job has ended: the dialog closes and the windows come back.
  void Finish();

  QLabel* Message() const { return message_; }
  QPushButton* CancelButton() const { return cancel_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void Tick();

  TQtReportPrinter& printer_;
  QLabel* message_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QTimer timer_;
  int ticks_ = 0;
  bool open_ = false;
  bool finished_ = false;
  QList<QWidget*> disabled_;
};

}  // namespace xr
