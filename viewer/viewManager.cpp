/*
 * A built-in handler that creates, shows, closes and frees viewer windows, and a manager that
 * holds handlers in the order they were added. Each window lives in a TViewer next to the owner
 * value it was created for, and its handle is the window's address, so every call finds it by a
 * linear search that throws EViewerNotFound for an unknown handle. CreateViewer must precede any
 * other call on a handle, and FreeViewer ends it.
 */
#include "viewer/viewManager.h"

#include <algorithm>

#include "entries/entBase.h"
#include "viewer/frmFileViewer.h"

namespace xr {

TBuiltinViewerHandler::TBuiltinViewerHandler(TRulesManager& rules) : rules_(rules) {}
TBuiltinViewerHandler::~TBuiltinViewerHandler() = default;

const TBuiltinViewerHandler::TViewer& TBuiltinViewerHandler::Find(TViewerHandle handle) const {
  for (const TViewer& viewer : viewers_)
    if (reinterpret_cast<TViewerHandle>(viewer.Window.get()) == handle) return viewer;
  throw EViewerNotFound();
}

TFileViewerForm& TBuiltinViewerHandler::Viewer(TViewerHandle handle) const { return *Find(handle).Window; }
std::uintptr_t TBuiltinViewerHandler::Owner(TViewerHandle handle) const { return Find(handle).Owner; }

TViewerHandle TBuiltinViewerHandler::CreateViewer(std::uintptr_t owner) {
  TViewer viewer{std::make_unique<TFileViewerForm>(rules_), owner};
  // Taken before the move; moving the unique_ptr keeps the same address, so the handle stays
  // valid.
  const auto handle = reinterpret_cast<TViewerHandle>(viewer.Window.get());
  viewers_.push_back(std::move(viewer));
  return handle;
}

void TBuiltinViewerHandler::ShowViewer(TViewerHandle handle) { Viewer(handle).show(); }

bool TBuiltinViewerHandler::CloseViewer(TViewerHandle handle) {
  TFileViewerForm& window = Viewer(handle);
  window.close();
  // The window may refuse to close; the result reports whether it did.
  return window.Closed();
}

void TBuiltinViewerHandler::FreeViewer(TViewerHandle handle) {
  // Throws for an unknown handle, so the iterator below always names an entry.
  Find(handle);
  auto it = std::find_if(viewers_.begin(), viewers_.end(), [handle](const TViewer& viewer) {
    return reinterpret_cast<TViewerHandle>(viewer.Window.get()) == handle;
  });
  // Holding the window here means it is destroyed only after its entry has left the list, when
  // this function returns.
  std::unique_ptr<TFileViewerForm> window = std::move(it->Window);
  viewers_.erase(it);
}

void TBuiltinViewerHandler::OpenFiles(TViewerHandle handle, bool openToFirstDifference, const std::string& leftPath,
                                      const std::string& rightPath) {
  TFileViewerForm& window = Viewer(handle);
  // Nothing is opened when the current comparison may not be closed.
  if (window.CanCloseComparison()) window.OpenPaths(leftPath, rightPath, openToFirstDifference, nullptr);
}

void TBuiltinViewerHandler::NotifyActivated(TViewerHandle handle) { Viewer(handle).ApplicationActivated(); }

void TBuiltinViewerHandler::SetSideReadOnly(TViewerHandle handle, int side, bool readOnly) {
  Viewer(handle).SetSideReadOnly(side, readOnly);
}

void TBuiltinViewerHandler::GetPaths(TViewerHandle handle, std::vector<std::string>& paths) {
  TFileViewerForm& window = Viewer(handle);
  paths.clear();
  // The list always ends up with two entries, left first then right.
  for (int side : {1, 2}) {
    TEntry* entry = window.Entry(side);
    paths.push_back(entry != nullptr ? entry->GetDisplayName() : std::string());
  }
}

TViewerManager::TViewerManager() = default;

TViewerManager::~TViewerManager() {
  // Windows go before the handlers that made them, newest first.
  while (!handlers_.empty()) handlers_.pop_back();
}

void TViewerManager::Add(std::unique_ptr<TViewHandler> handler) { handlers_.push_back(std::move(handler)); }

TBuiltinViewerHandler* TViewerManager::Builtin() const {
  // The first handler of the built-in type wins, in order of addition.
  for (const auto& handler : handlers_)
    if (auto* builtin = dynamic_cast<TBuiltinViewerHandler*>(handler.get())) return builtin;
  return nullptr;
}

}  // namespace xr
