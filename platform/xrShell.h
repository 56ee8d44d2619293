// The desktop shell as the core uses it: the user's trash and the default
// application for a file.
//
// The process-wide implementation keeps the freedesktop.org trash layout
// (files/ and info/ with .trashinfo records) and starts "xdg-open"; the viewer
// may install one over Qt.
// Both operations report the system's error number instead of throwing, so
// that a caller can tell "nothing there" (ENOENT) from a real failure and put
// its own prefix before the system's text.
#pragma once

#include <memory>
#include <string>

namespace xr {

class TShell {
 public:
  virtual ~TShell() = default;

  // Moves a file or folder into the user's trash, where the desktop's file
  // manager can restore it. A symbolic link is trashed itself, never what it
  // points to. Returns 0 or an errno value.
  virtual int MoveToTrash(const std::string& path) = 0;
  // Starts the desktop's default application for a file or URL and returns
  // without waiting for it. Returns 0 or an errno value.
  virtual int OpenWithDefaultApp(const std::string& path) = 0;
};

// The freedesktop.org implementation.
//
// A file on the same file system as the home trash ($XDG_DATA_HOME/Trash,
// XDG_DATA_HOME defaulting to ~/.local/share) goes there, with its original
// absolute path in the info file. A file on another file system goes to that
// file system's own trash, "$topdir/.Trash/$uid" when the administrator has
// made a sticky ".Trash" there, else "$topdir/.Trash-$uid", with its path
// relative to $topdir; it is never copied across file systems. The info file
// is created first with O_EXCL, so two processes trashing equal names never
// take the same slot.
class TPosixShell : public TShell {
 public:
  int MoveToTrash(const std::string& path) override;
  int OpenWithDefaultApp(const std::string& path) override;
};

// The home trash folder as the current environment names it.
std::string HomeTrashFolder();

// The process-wide implementation; a TPosixShell until another is installed.
TShell& Shell();
// Installs impl and returns the previous one.
std::unique_ptr<TShell> SetShell(std::unique_ptr<TShell> impl);

}  // namespace xr
