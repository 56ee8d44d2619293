/*
 * Moves files to the trash, and opens files or URLs, through Qt. Each path is first checked with
 * the system, so a missing file returns its errno. Every case Qt cannot take goes to the POSIX
 * shell.
 */
#include "platform/qt/xrQtShell.h"

#include <sys/stat.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <cerrno>

#include "platform/xrExceptions.h"

namespace xr {
namespace {

// The name as Qt reads it, when Qt gives the same bytes back.
bool QtKeepsName(const std::string& path, QString& name) {
  // Qt decodes with the locale's file-name encoding. A name whose bytes do not survive decoding
  // and encoding again would name another file, so the caller hands that name to the POSIX shell
  // instead.
  name = QFile::decodeName(QByteArray::fromStdString(path));
  return QFile::encodeName(name).toStdString() == path;
}

}  // namespace

int TQtShell::MoveToTrash(const std::string& path) {
  struct stat st {};
  // lstat rather than stat, so a link is seen as a link and a dangling link still reaches the
  // POSIX shell instead of failing here.
  if (lstat(path.c_str(), &st) != 0) return errno;
  QString name;
  if (!S_ISLNK(st.st_mode) && QtKeepsName(path, name)) {
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dataFolder.isEmpty()) QDir().mkpath(dataFolder);
    if (QFile::moveToTrash(name)) return 0;
  }
  return posix_.MoveToTrash(path);
}

int TQtShell::OpenWithDefaultApp(const std::string& path) {
  QUrl url;
  if (path.find("://") != std::string::npos) {
    url = QUrl(QString::fromStdString(path));
  } else {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return errno;
    QString name;
    if (!QtKeepsName(path, name)) return posix_.OpenWithDefaultApp(path);
    url = QUrl::fromLocalFile(QFileInfo(name).absoluteFilePath());
  }
  bool opened = false;
  try {
    dispatcher_.Run([&] { opened = QDesktopServices::openUrl(url); });
  } catch (const EXRException&) {
    // The user interface has closed; xdg-open needs none.
  }
  // A refused URL, or a closed user interface, falls back on the POSIX opener with the original
  // path.
  return opened ? 0 : posix_.OpenWithDefaultApp(path);
}

}  // namespace xr
