// xrdiff: compare two files on the command line with the comparison engine
// and reports of XRDiffer.
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <memory>

#include "app/xrErrorBox.h"
#include "cli/cliCleanup.h"
#include "cli/cliOutput.h"
#include "cli/cliRun.h"
#include "platform/xrUiHeadless.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  xr::InstallCleanupHandlers();
  // Standard output through a buffer that keeps the reason of a failed
  // write, so that the message can give it.
  xr::TFdStreambuf outBuffer(STDOUT_FILENO);
  std::ostream out(&outBuffer);
  // Questions nobody can answer get their default answer; errors go to
  // standard error. Work for the UI thread runs on this one.
  xr::SetUi(std::make_unique<xr::TConsoleUi>(std::cerr, xr::THeadlessUi::TDispatch::Direct));
  xr::InstallErrorBox();
  xr::TCliContext context{out, std::cerr, isatty(STDERR_FILENO) == 1, isatty(STDOUT_FILENO) == 1,
                          [&outBuffer] { return outBuffer.LastError(); }};
  const int status = xr::XrdiffMain(argc, argv, context);
  out.flush();
  // A failed report has said so already.
  if (!out && status != xr::csTrouble) {
    const int error = outBuffer.LastError();
    std::cerr << "xrdiff: standard output: " << (error != 0 ? std::strerror(error) : "write error") << "\n";
    return xr::csTrouble;
  }
  return status;
}
