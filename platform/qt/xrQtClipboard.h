// TClipboard over QClipboard: plain text and "text/html".
//
// QClipboard belongs to the GUI thread; calls from other threads (report jobs
// copy from a worker) run there while the caller waits.
#pragma once

#include "platform/qt/xrQtDispatch.h"
#include "platform/xrClipboard.h"

namespace xr {

class TQtClipboard : public TClipboard {
 public:
  // On the GUI thread, once the QGuiApplication exists.
  TQtClipboard() = default;

  std::optional<std::u16string> Text() override;
  std::optional<std::string> Html() override;
  bool SetText(const std::u16string& text) override;
  bool SetHtml(const std::string& html, const std::u16string& text) override;
  void Clear() override;

 private:
  TGuiDispatcher dispatcher_;
};

}  // namespace xr
