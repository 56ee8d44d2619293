// The application's error box: what the user sees of any exception that
// reaches the application, escapes start-up, or ends a background thread.
#pragma once

#include <exception>
#include <string>

#include "platform/xrUi.h"  // WithFullStop

namespace xr {

// The text shown for error. The program's own errors (EXRException and its
// descendants) show their message alone. Anything else is a fault of the run
// time or of the program and is preceded by two lines: "Tandemry " with the
// version line, and "Exception class: " with the exception's type, which
// says more here than a code address would (see docs/architecture.md).
std::string ErrorBoxText(const std::exception_ptr& error);

// Shows ErrorBoxText(error) through Ui().ErrorBox. Any thread; a null error
// shows nothing.
void ShowErrorBox(const std::exception_ptr& error);

// Makes ErrorBoxText the text of every exception shown by the layers below
// (platform/xrUi.h ShowException); the start-up of each program calls it.
void InstallErrorBox();

}  // namespace xr
