// xrdiff: compare two files on the command line with the comparison engine
// and reports of XRDiffer.
#include <unistd.h>

#include <iostream>
#include <memory>

#include "cli/cliRun.h"
#include "platform/xrUiHeadless.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // Questions nobody can answer get their default answer; errors go to
  // standard error. Work for the UI thread runs on this one.
  xr::SetUi(std::make_unique<xr::TConsoleUi>(std::cerr, xr::THeadlessUi::TDispatch::Direct));
  xr::TCliContext context{std::cout, std::cerr, isatty(STDERR_FILENO) == 1, isatty(STDOUT_FILENO) == 1};
  const int status = xr::XrdiffMain(argc, argv, context);
  std::cout.flush();
  // A failed report has said so already.
  if (!std::cout && status != xr::csTrouble) {
    std::cerr << "xrdiff: standard output: write error\n";
    return xr::csTrouble;
  }
  return status;
}
