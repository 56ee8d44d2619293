/*
 * Keeps one process-wide help handler in a function-local static. ShowHelpTopic calls that
 * handler, or beeps while it is empty. InstallHtmlHelp sets a handler that finds HelpFolder anew
 * on each call and opens the topic through the desktop, falling back to the overview page when the
 * topic file is absent. ParseInteger and InvalidIntegerText give dialogs a decimal reading and its
 * message.
 */
#include "viewer/dlgCommon.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "platform/xrUi.h"

namespace xr {
namespace {

std::function<void(const std::string&)>& HelpHandler() {
  static std::function<void(const std::string&)> handler;
  return handler;
}

}  // namespace

std::optional<int> ParseInteger(const QString& text) {
  bool ok = false;
  // toInt fails on empty text and on values outside int, so both give none rather than 0.
  const int value = text.trimmed().toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}

std::string InvalidIntegerText(const QString& text) {
  return "'" + text.toStdString() + "' is not a valid integer value";
}

void ShowHelpTopic(const std::string& topic) {
  if (HelpHandler())
    HelpHandler()(topic);
  else
    Ui().Beep();
}

void SetHelpTopicHandler(std::function<void(const std::string& topic)> handler) { HelpHandler() = std::move(handler); }

std::string HelpFolder() {
  QStringList candidates;
  const QString given = qEnvironmentVariable("XR_HELP_DIR");
  if (!given.isEmpty()) candidates << given;
  const QString program = QCoreApplication::applicationDirPath();
  candidates << program + "/help" << program + "/../share/xrdiffer/help";
  // The first candidate that holds the overview page wins, so XR_HELP_DIR overrides the folders
  // beside the program.
  for (const QString& folder : candidates) {
    if (QFileInfo::exists(folder + "/Overview_of_Tandemry.html"))
      return QDir::cleanPath(QFileInfo(folder).absoluteFilePath()).toStdString();
  }
  return {};
}

void InstallHtmlHelp() {
  SetHelpTopicHandler([](const std::string& topic) {
    const std::string folder = HelpFolder();
    if (folder.empty()) {
      Ui().Beep();
      Ui().ErrorBox("HTML help not installed");
      return;
    }
    QString page = QString::fromStdString(folder + "/" + topic);
    if (!QFileInfo::exists(page)) page = QString::fromStdString(folder + "/Overview_of_Tandemry.html");
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(page))) Ui().Beep();
  });
}

}  // namespace xr
