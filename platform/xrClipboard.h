// The system clipboard, as the core needs it: plain text and HTML.
//
// The viewer installs an implementation over QClipboard at start-up; until
// then (tests, the command line) a clipboard held in this process's memory is
// used. Implementations accept calls from any thread, since report jobs copy
// their output from a worker thread; the Qt one runs them on the UI thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace xr {

class TClipboard {
 public:
  virtual ~TClipboard() = default;

  // The plain text on the clipboard; none when it holds no text or cannot be
  // read.
  virtual std::optional<std::u16string> Text() = 0;
  // The HTML document on the clipboard (UTF-8); none when it holds none.
  virtual std::optional<std::string> Html() = 0;
  // Replace the whole content. SetHtml puts the document ("text/html") and
  // its plain-text form together, so that a plain editor can paste it too.
  // Both return false when the clipboard cannot be written.
  virtual bool SetText(const std::u16string& text) = 0;
  virtual bool SetHtml(const std::string& html, const std::u16string& text) = 0;
  // Empties the clipboard.
  virtual void Clear() = 0;
};

// The process-wide clipboard.
TClipboard& Clipboard();
// Installs impl (a fresh in-memory clipboard when null) and returns the
// previous one. Install before worker threads start; the caller keeps the
// previous object alive while other threads may still use it.
std::unique_ptr<TClipboard> SetClipboard(std::unique_ptr<TClipboard> impl);

}  // namespace xr
