#include "viewer/dlgCommon.h"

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

}  // namespace xr
