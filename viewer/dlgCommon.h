// Small pieces the viewer's dialogs share: reading integers from text fields
// with the platform's conversion message, and opening help topics.
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace xr {

// The value of a decimal integer field (surrounding blanks allowed); none
// when the text is not an integer of 32 bits.
std::optional<int> ParseInteger(const QString& text);
// "'%s' is not a valid integer value".
std::string InvalidIntegerText(const QString& text);

// Opens a help topic such as "Rules_general.html". Until a handler is set,
// it beeps, as help that is not there does.
void ShowHelpTopic(const std::string& topic);
// Installs handler (empty: back to the beep).
void SetHelpTopicHandler(std::function<void(const std::string& topic)> handler);
// The folder of the help pages: XR_HELP_DIR when set, else "help" beside the
// program, else share/xrdiffer/help of its installation; empty when none
// holds the overview page.
std::string HelpFolder();
// Help topics open in the desktop's browser from HelpFolder(); without one,
// a beep and "HTML help not installed".
void InstallHtmlHelp();

}  // namespace xr
