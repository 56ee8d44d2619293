// TShell over Qt: QFile::moveToTrash for the trash and QDesktopServices for
// the default application, each falling back on the POSIX implementation
// where Qt cannot do the job, so callers keep getting the system's error
// numbers.
#pragma once

#include "platform/qt/xrQtDispatch.h"
#include "platform/xrShell.h"

namespace xr {

class TQtShell : public TShell {
 public:
  // On the GUI thread, once the QGuiApplication exists.
  TQtShell() = default;

  // Any thread. Without the data folder (~/.local/share) Qt 6.4 cannot set
  // up the home trash and moves the file into "files/" of the current folder,
  // so the folder is made first. A name that is not UTF-8, a symbolic link
  // (Qt would look through it for the file system) and anything Qt refuses
  // go to TPosixShell, which gives the error number.
  int MoveToTrash(const std::string& path) override;
  // Any thread; opened on the GUI thread. A missing local file gives ENOENT
  // without starting anything; a URL ("scheme://...") is passed as it is.
  int OpenWithDefaultApp(const std::string& path) override;

 private:
  TGuiDispatcher dispatcher_;
  TPosixShell posix_;
};

}  // namespace xr
