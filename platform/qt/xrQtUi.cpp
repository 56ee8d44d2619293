/*
 * Shows the core's message boxes, error boxes and code page choice as Qt dialogs, and carries its
 * calls to the GUI thread. Each dialog entry point runs its work through RunOnUiThread, which on a
 * worker waits for the GUI thread and passes exceptions back. Beep and PostToUiThread queue their
 * work without waiting. Dialogs are parented to the modal or active window and centred when shown.
 * They are held through TOwnedDialog, and code that reads a dialog after exec first asks whether
 * it still exists.
 */
#include "platform/qt/xrQtUi.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

#include "text/textCodePages.h"

namespace xr {
namespace {

// A dialog that centres itself each time it is shown. The move comes after
// the base class's show handling, because QMessageBox sizes itself there.
template <class TDialog>
class TCentred : public TDialog {
 public:
  using TDialog::TDialog;

 protected:
  void showEvent(QShowEvent* event) override {
    TDialog::showEvent(event);
    CentreOnScreen(*this);
  }
};

// A dialog over the window it belongs to. That window owns it and may be
// destroyed while the dialog's event loop runs (a nested event closes it), so
// the dialog is held through a guard, never on the stack.
template <class TDialog>
class TOwnedDialog {
 public:
  explicit TOwnedDialog(QWidget* parent) : dialog_(new TCentred<TDialog>(parent)) {}
  // Deleting through the guard covers both cases: a dialog that went with its window leaves a null
  // pointer, and deleting null does nothing.
  ~TOwnedDialog() { delete dialog_.data(); }
  TOwnedDialog(const TOwnedDialog&) = delete;
  TOwnedDialog& operator=(const TOwnedDialog&) = delete;

  // Gives null once the dialog is gone, so after any event loop, check Alive before calling
  // through it.
  TDialog* operator->() const { return dialog_.data(); }
  // False once the dialog went with its window.
  bool Alive() const { return !dialog_.isNull(); }

 private:
  QPointer<TDialog> dialog_;
};

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

// Message texts may break lines the Windows way ("\r", "\r\n").
QString MessageText(const std::string& text) {
  QString result = FromUtf8(text);
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // The pairs are replaced first; replacing lone "\r" first would turn "a\r\nb" into two line
  // breaks. With this order, "a\r\nb\rc" becomes "a\nb\nc".
  result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return result;
}

QMessageBox::ButtonRole RoleOf(TMsgDlgBtn button) {
  switch (button) {
    case mbYes:
    case mbAll:
    case mbYesToAll: return QMessageBox::YesRole;
    case mbNo:
    case mbNoToAll: return QMessageBox::NoRole;
    case mbOK:
    case mbRetry:
    case mbIgnore: return QMessageBox::AcceptRole;
    case mbCancel:
    case mbAbort: return QMessageBox::RejectRole;
    case mbHelp: return QMessageBox::HelpRole;
  }
  // Reached only for a value the switch does not list; such a button acts as an accept.
  return QMessageBox::AcceptRole;
}

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    case mtCustom: break;
  }
  return QMessageBox::NoIcon;
}

// The window a dialog belongs to: the modal dialog on top, else the active
// window; none before the first window shows.
QWidget* DialogParent() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return QApplication::activeWindow();
}

}  // namespace

void CentreOnScreen(QWidget& window) {
  QScreen* screen = window.screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  // frameGeometry includes the title bar, so the whole window, not just its contents, is centred
  // in the screen's available area.
  QRect frame = window.frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  window.move(frame.topLeft());
}

TQtUi::TQtUi() = default;
TQtUi::~TQtUi() = default;

int TQtUi::MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, const std::string& caption,
                      int helpContext) {
  return CaptionedMessageDlg(text, type, buttons, {}, caption, helpContext);
}

int TQtUi::CaptionedMessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                               const TMsgDlgButtonCaptions& buttonCaptions, const std::string& caption,
                               int helpContext) {
  int result = mrNone;
  // Exceptions from the dispatcher, such as the closed user interface, leave through RunOnUiThread
  // to the caller instead of giving mrNone.
  RunOnUiThread([&] { result = ShowMessageDlg(text, type, buttons, buttonCaptions, caption, helpContext); });
  return result;
}

int TQtUi::ShowMessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                          const TMsgDlgButtonCaptions& buttonCaptions, const std::string& caption, int helpContext) {
  TOwnedDialog<QMessageBox> box(DialogParent());
  // The title falls back from the caption to the type's title, and then to the application's
  // display name when both are empty.
  const std::string title = caption.empty() ? MsgDlgTitle(type) : caption;
  box->setWindowTitle(title.empty() ? QGuiApplication::applicationDisplayName() : FromUtf8(title));
  box->setIcon(IconOf(type));
  // A file name with "<" in it is not markup.
  box->setTextFormat(Qt::PlainText);
  box->setText(MessageText(text));

  std::vector<std::pair<QAbstractButton*, TMsgDlgBtn>> shown;
  const auto find = [&](TMsgDlgBtn wanted) -> QAbstractButton* {
    for (const auto& [widget, button] : shown) {
      if (button == wanted) return widget;
    }
    return nullptr;
  };
  // Each TMsgDlgBtn is taken as a single bit with mbHelp the highest, so the loop visits each bit
  // up to mbHelp once and adds the buttons in bit order.
  for (std::uint32_t bit = 1; bit <= mbHelp; bit <<= 1) {
    if ((buttons & bit) == 0) continue;
    const auto button = static_cast<TMsgDlgBtn>(bit);
    QPushButton* widget = box->addButton(FromUtf8(MsgDlgButtonCaption(button, buttonCaptions)), RoleOf(button));
    shown.emplace_back(widget, button);
  }
  // An empty set still gets an OK button, so the box can always be answered and shown is never
  // empty below.
  if (shown.empty()) shown.emplace_back(box->addButton(FromUtf8(MsgDlgButtonCaption(mbOK)), RoleOf(mbOK)), mbOK);

  // The default button is OK, else Yes, else Retry, else the first one added. For mbYes | mbNo |
  // mbCancel the default is Yes, and Escape gives Cancel.
  QAbstractButton* defaultButton = find(mbOK);
  if (defaultButton == nullptr) defaultButton = find(mbYes);
  if (defaultButton == nullptr) defaultButton = find(mbRetry);
  if (defaultButton == nullptr) defaultButton = shown.front().first;
  if (auto* push = qobject_cast<QPushButton*>(defaultButton)) box->setDefaultButton(push);
  for (TMsgDlgBtn escape : {mbCancel, mbNo, mbOK}) {
    if (QAbstractButton* widget = find(escape)) {
      box->setEscapeButton(widget);
      break;
    }
  }

  // Help does not end the dialog: the handler runs, or the system beeps, and the box is shown
  // again. Any other button gives its result.
  for (;;) {
    box->exec();
    // The owning window closed the box from a nested event, so the box must not be read now.
    if (!box.Alive()) return mrCancel;
    QAbstractButton* clicked = box->clickedButton();
    const auto it = std::find_if(shown.begin(), shown.end(), [&](const auto& entry) { return entry.first == clicked; });
    if (it == shown.end()) return mrCancel;  // closed without a button
    if (it->second != mbHelp) return MsgDlgButtonResult(it->second);
    if (helpHandler_) {
      helpHandler_(helpContext);
    } else {
      QApplication::beep();
    }
  }
}

void TQtUi::ErrorBox(const std::string& text) {
  RunOnUiThread([&] {
    TOwnedDialog<QMessageBox> box(DialogParent());
    box->setWindowTitle(QGuiApplication::applicationDisplayName());
    box->setIcon(QMessageBox::Critical);
    box->setTextFormat(Qt::PlainText);
    box->setText(MessageText(text));
    // The one OK button is both the default and the escape button, so Enter and Escape both
    // dismiss the box.
    QPushButton* ok = box->addButton(FromUtf8(MsgDlgButtonCaption(mbOK)), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    box->exec();
  });
}

void TQtUi::Beep(int /*kind*/) {
  // One system sound serves every kind: the desktop has no sound per kind.
  if (IsUiThread()) {
    QApplication::beep();
  } else {
    // Off the GUI thread the beep is posted, so the worker never waits for the event loop.
    dispatcher_.Post([] { QApplication::beep(); });
  }
}

int TQtUi::SelectCodePage(const std::string& fileName) {
  int codePage = 0;
  RunOnUiThread([&] {
    const std::vector<TCodePageItem>& offered = CodePageList();
    QStringList items;
    for (const TCodePageItem& item : offered) items << FromUtf8(item.Text);
    TOwnedDialog<QInputDialog> dialog(DialogParent());
    dialog->setWindowTitle(QStringLiteral("Select Code Page"));
    dialog->setOption(QInputDialog::UseListViewForComboBoxItems);
    dialog->setComboBoxEditable(false);
    dialog->setComboBoxItems(items);
    // The choice starts on the first item, so accepting at once picks it.
    if (!items.isEmpty()) dialog->setTextValue(items.first());
    // Long file names are shortened in the middle to 360 pixels of the dialog's font, which keeps
    // both the start of the path and the file name.
    const QString name = QFontMetrics(dialog->font()).elidedText(FromUtf8(fileName), Qt::ElideMiddle, 360);
    dialog->setLabelText(QStringLiteral("Select Code Page for:\n") + name);
    if (dialog->exec() != QDialog::Accepted || !dialog.Alive()) return;
    // items follows offered one for one, so the index carries over; with two equal texts, the
    // first one's code page wins. The result stays 0 when the dialog is cancelled or closed.
    const qsizetype index = items.indexOf(dialog->textValue());
    if (index >= 0) codePage = offered[static_cast<std::size_t>(index)].CodePage;
  });
  return codePage;
}

void TQtUi::RunOnUiThread(const std::function<void()>& fn) { dispatcher_.Run(fn); }

void TQtUi::PostToUiThread(std::function<void()> fn) {
  dispatcher_.Post([this, fn = std::move(fn)] {
    try {
      fn();
    } catch (...) {
      // Nothing may leave into Qt's event handling, not even a failing box.
      try {
        // Here on the GUI thread, ErrorBox's RunOnUiThread runs the box at once instead of
        // queueing it.
        ErrorBox(ExceptionText(std::current_exception()));
      } catch (...) {
      }
    }
  });
}

void TQtUi::ProcessEvents() {
  // Off the GUI thread it does nothing, since processEvents would serve the calling thread's
  // events, not the UI's.
  if (IsUiThread()) QCoreApplication::processEvents();
}

bool TQtUi::IsUiThread() const { return dispatcher_.OnGuiThread(); }

void TQtUi::SetHelpHandler(std::function<void(int)> handler) { helpHandler_ = std::move(handler); }

}  // namespace xr
