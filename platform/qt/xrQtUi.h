// TUi over Qt Widgets: the message dialog helper on QMessageBox, the error
// box, the beep, the "Select Code Page" prompt, and work handed to the GUI
// thread through its event loop (see xrQtDispatch.h).
//
// Dialogs keep the product's conventions: the title is the type's ("Warning",
// "Error", "Information", "Confirm") unless the caller gives one, buttons
// carry the standard captions with their "&" accelerators (or the caller's
// own), the pressed button's modal result is returned, and the dialog is
// centred on the screen. Escape presses Cancel, else No, else OK when the
// dialog has one of them. The buttons are laid out in the order the desktop
// uses for their roles (affirmative, negative, reject), as every other
// dialog on it; Help keeps the dialog open.
//
// Every dialog runs on the GUI thread; a worker that asks waits for the
// answer while the GUI thread keeps handling events.
#pragma once

#include <functional>
#include <string>

#include "platform/qt/xrQtDispatch.h"
#include "platform/xrUi.h"

class QWidget;

namespace xr {

class TQtUi : public TUi {
 public:
  // On the GUI thread, once the QApplication exists.
  TQtUi();
  ~TQtUi() override;

  int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, const std::string& caption = {},
                 int helpContext = 0) override;
  int CaptionedMessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                          const TMsgDlgButtonCaptions& buttonCaptions, const std::string& caption = {},
                          int helpContext = 0) override;
  // An error dialog captioned with the application's display name, with OK.
  void ErrorBox(const std::string& text) override;
  // QApplication::beep; from a worker it is queued for the GUI thread.
  void Beep(int kind = 0) override;
  // "Select Code Page" with "Select Code Page for:", the file's name shortened
  // in the middle to fit, and the offered code pages, the first preselected.
  int SelectCodePage(const std::string& fileName) override;

  void RunOnUiThread(const std::function<void()>& fn) override;
  // An exception of posted work is shown in the error box; the work after it
  // still runs.
  void PostToUiThread(std::function<void()> fn) override;
  // Delivers pending events; does nothing on other threads.
  void ProcessEvents() override;
  bool IsUiThread() const override;

  // What the Help button of a message dialog does, given the dialog's help
  // context; the dialog then stays open. Until set, Help beeps. GUI thread.
  void SetHelpHandler(std::function<void(int helpContext)> handler);

 private:
  int ShowMessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                     const TMsgDlgButtonCaptions& buttonCaptions, const std::string& caption, int helpContext);

  TGuiDispatcher dispatcher_;
  std::function<void(int)> helpHandler_;
};

// Moves a top-level window so that it stands in the middle of the available
// area of its screen (the primary screen when it has none yet).
void CentreOnScreen(QWidget& window);

}  // namespace xr
