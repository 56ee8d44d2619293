// The one way the core reaches the user: message dialogs, the error box, a
// beep, and running work on the UI thread.
//
// The viewer installs a Qt implementation that posts to its event loop; the
// command line and the tests install a headless one. Questions asked from a
// worker thread are handed to the UI thread and the worker waits for the
// answer.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace xr {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons, as bits of a set.
enum TMsgDlgBtn : std::uint32_t {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
  mbAll = 1u << 7,
  mbNoToAll = 1u << 8,
  mbYesToAll = 1u << 9,
  mbHelp = 1u << 10,
};
using TMsgDlgButtons = std::uint32_t;

// The pressed button's modal result.
enum TModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrAll = 8,
  mrNoToAll = 9,
  mrYesToAll = 10,
};

// The dialog title of a type: "Warning", "Error", "Information", "Confirm";
// empty for mtCustom.
std::string MsgDlgTitle(TMsgDlgType type);
// The caption of one button: "OK", "Cancel", "&Yes", "&No", ...
std::string MsgDlgButtonCaption(TMsgDlgBtn button);
// The modal result a button returns.
TModalResult MsgDlgButtonResult(TMsgDlgBtn button);

// A button shown with a caption of the caller's ("&Save Anyway" in place of
// "&Yes"); it still returns its own modal result.
struct TMsgDlgButtonCaption {
  TMsgDlgBtn Button = mbOK;
  std::string Caption;

  friend bool operator==(const TMsgDlgButtonCaption&, const TMsgDlgButtonCaption&) = default;
};
using TMsgDlgButtonCaptions = std::vector<TMsgDlgButtonCaption>;

// The caption of a button: the caller's when captions name it, else the
// standard one.
std::string MsgDlgButtonCaption(TMsgDlgBtn button, const TMsgDlgButtonCaptions& captions);

class TUi {
 public:
  virtual ~TUi() = default;

  // Shows a modal message dialog and returns the pressed button's result.
  // An empty caption means the type's title. Safe to call from any thread:
  // from a worker it runs on the UI thread while the worker waits.
  virtual int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                         const std::string& caption = {}, int helpContext = 0) = 0;
  // MessageDlg with some buttons captioned by the caller; the results stay
  // those of the buttons. Where nobody reads the captions (no window), the
  // question is the same and the default asks it through MessageDlg.
  virtual int CaptionedMessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                  const TMsgDlgButtonCaptions& /*buttonCaptions*/, const std::string& caption = {},
                                  int helpContext = 0) {
    return MessageDlg(text, type, buttons, caption, helpContext);
  }
  // The application's error box: a modal error message with the application
  // title as caption. Any thread.
  virtual void ErrorBox(const std::string& text) = 0;
  // A system beep; kind is the preference BeepType where a caller has one.
  virtual void Beep(int kind = 0) = 0;
  // The "Select Code Page" question for a file about to be read: the code
  // page the user picks, or 0 (the system default) on Cancel. Without a
  // window to ask in, the answer is Cancel.
  virtual int SelectCodePage(const std::string& /*fileName*/) { return 0; }

  // Runs fn on the UI thread and returns when it has run (at once when
  // called on the UI thread). Exceptions of fn reach the caller.
  virtual void RunOnUiThread(const std::function<void()>& fn) = 0;
  // Queues fn for the UI thread and returns at once.
  virtual void PostToUiThread(std::function<void()> fn) = 0;
  // Handles pending UI events; called while the UI thread waits for a worker.
  virtual void ProcessEvents() = 0;
  virtual bool IsUiThread() const = 0;
};

// The process-wide implementation. Until one is installed, a headless one
// that prints to standard error and answers every question with its first
// offered button of Cancel, No, OK is used.
TUi& Ui();
// Installs impl and returns the previous one.
std::unique_ptr<TUi> SetUi(std::unique_ptr<TUi> impl);

// message with a full stop appended when its last character comes after "."
// in code order, so that "Done!", "(see log)", "a," and "end." stay as they
// are while "File not found" becomes "File not found.". An empty message
// stays empty.
std::string WithFullStop(std::string message);

// The text the error box shows for an exception that ends work nobody waits
// for (a loader thread, a comparison run, work posted to the UI thread). The
// layers that run such work sit below the program's entry, which installs
// its own text at start-up (app/xrErrorBox.h); until then an exception shows
// its message with a full stop, and one of no exception class "Unknown
// exception.". A null error gives an empty text.
using TExceptionText = std::function<std::string(const std::exception_ptr&)>;
std::string ExceptionText(const std::exception_ptr& error);
// Installs text (an empty function puts the default back) and returns the
// previous one. Any thread.
TExceptionText SetExceptionText(TExceptionText text);
// Shows ExceptionText(error) through Ui().ErrorBox. Any thread; a null error
// shows nothing.
void ShowException(const std::exception_ptr& error);

}  // namespace xr
