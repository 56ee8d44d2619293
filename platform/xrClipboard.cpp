/*
 * A process-wide clipboard: a mutex-guarded in-memory implementation, plus one
 * installed-implementation slot that readers reach through a single atomic pointer. Clipboard()
 * creates the in-memory one on first use, and SetClipboard swaps in another and hands back the
 * previous owner.
 */
#include "platform/xrClipboard.h"

#include <atomic>
#include <mutex>

namespace xr {
namespace {

// A clipboard private to the process: what tests and the command line see.
class TMemoryClipboard final : public TClipboard {
 public:
  std::optional<std::u16string> Text() override {
    std::lock_guard lock(mutex_);
    return text_;
  }
  std::optional<std::string> Html() override {
    std::lock_guard lock(mutex_);
    return html_;
  }
  bool SetText(const std::u16string& text) override {
    std::lock_guard lock(mutex_);
    text_ = text;
    // Setting plain text drops any HTML, so Html() never returns a document that no longer matches
    // the text.
    html_.reset();
    return true;
  }
  bool SetHtml(const std::string& html, const std::u16string& text) override {
    std::lock_guard lock(mutex_);
    html_ = html;
    text_ = text;
    return true;
  }
  void Clear() override {
    std::lock_guard lock(mutex_);
    text_.reset();
    html_.reset();
  }

 private:
  std::mutex mutex_;
  std::optional<std::u16string> text_;
  std::optional<std::string> html_;
};

// As with the Ui: one atomic load on the hot path, the lock only to install.
std::mutex gInstallMutex;
std::unique_ptr<TClipboard> gInstalled;
std::atomic<TClipboard*> gCurrent{nullptr};

}  // namespace

TClipboard& Clipboard() {
  // Acquire pairs with the release stores below, so a non-null pointer always sees a fully built
  // clipboard.
  if (TClipboard* current = gCurrent.load(std::memory_order_acquire)) return *current;
  std::lock_guard lock(gInstallMutex);
  if (!gInstalled) {
    gInstalled = std::make_unique<TMemoryClipboard>();
    gCurrent.store(gInstalled.get(), std::memory_order_release);
  }
  return *gInstalled;
}

std::unique_ptr<TClipboard> SetClipboard(std::unique_ptr<TClipboard> impl) {
  std::lock_guard lock(gInstallMutex);
  std::unique_ptr<TClipboard> previous = std::move(gInstalled);
  // A null impl still installs a fresh in-memory clipboard, so gCurrent never goes back to null
  // once set.
  gInstalled = impl ? std::move(impl) : std::make_unique<TMemoryClipboard>();
  gCurrent.store(gInstalled.get(), std::memory_order_release);
  return previous;
}

}  // namespace xr
