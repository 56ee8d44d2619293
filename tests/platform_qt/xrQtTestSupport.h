// Shared pieces of the Qt platform tests: answering modal dialogs from a
// timer, as a person would, while the code under test sits in exec().
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

namespace xr::test {

// Acts on modal dialogs one after the other: each step gets the next modal
// dialog that shows, after the one before it has been hidden (a dialog shown
// again counts as a new one). The polling timer runs on the GUI thread, so it
// fires inside the dialog's own event loop.
class TDialogScript : public QObject {
 public:
  using TStep = std::function<void(QWidget&)>;

  explicit TDialogScript(std::vector<TStep> steps) : steps_(std::move(steps)) {
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start(5);
  }
  // Every step has acted and its dialog is gone.
  bool Finished() const { return next_ == steps_.size() && acted_.isNull(); }

 protected:
  // A dialog may be hidden and shown again before the next poll (Help), so
  // its hiding is caught as it happens.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == acted_ && event->type() == QEvent::Hide) hidden_ = true;
    return QObject::eventFilter(watched, event);
  }

 private:
  void Poll() {
    if (!acted_.isNull()) {
      if (!hidden_) return;
      acted_->removeEventFilter(this);
      acted_.clear();
    }
    if (next_ == steps_.size()) return;
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr || !dialog->isVisible()) return;
    acted_ = dialog;
    hidden_ = false;
    dialog->installEventFilter(this);
    steps_[next_++](*dialog);
  }

  QTimer timer_;
  std::vector<TStep> steps_;
  std::size_t next_ = 0;
  QPointer<QWidget> acted_;
  bool hidden_ = false;
};

// What a message box showed.
struct TShownBox {
  QString Title;
  QString Text;
  QStringList Buttons;  // captions, sorted: the layout orders them by role
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QPoint Centre;
};

inline TShownBox Inspect(QWidget& dialog) {
  TShownBox shown;
  auto* box = qobject_cast<QMessageBox*>(&dialog);
  if (box == nullptr) return shown;
  shown.Title = box->windowTitle();
  shown.Text = box->text();
  for (QAbstractButton* button : box->buttons()) shown.Buttons << button->text();
  shown.Buttons.sort();
  shown.Icon = box->icon();
  shown.Centre = box->frameGeometry().center();
  return shown;
}

// Clicks the message box's button with this caption; false when there is none.
inline bool Click(QWidget& dialog, const QString& caption) {
  auto* box = qobject_cast<QMessageBox*>(&dialog);
  if (box == nullptr) return false;
  for (QAbstractButton* button : box->buttons()) {
    if (button->text() == caption) {
      button->click();
      return true;
    }
  }
  return false;
}

}  // namespace xr::test
