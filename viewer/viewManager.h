// The process's registry of viewer handlers, and the built-in handler that
// makes and drives viewer windows, each named by an opaque handle.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/xrExceptions.h"

namespace xr {

class TFileViewerForm;
class TRulesManager;

using TViewerHandle = std::uintptr_t;

// A handle that names no viewer of the handler.
class EViewerNotFound : public EXRException {
 public:
  EViewerNotFound() : EXRException("Unable to find viewer") {}
};

class TViewHandler {
 public:
  virtual ~TViewHandler() = default;
  virtual std::string GetViewerName() const = 0;
  virtual TViewerHandle CreateViewer(std::uintptr_t owner) = 0;
  virtual void ShowViewer(TViewerHandle handle) = 0;
  virtual bool CloseViewer(TViewerHandle handle) = 0;
  virtual void FreeViewer(TViewerHandle handle) = 0;
  virtual int GetViewerValue() const = 0;
  virtual void OpenFiles(TViewerHandle handle, bool openToFirstDifference, const std::string& leftPath,
                         const std::string& rightPath) = 0;
  virtual void NotifyActivated(TViewerHandle handle) = 0;
  virtual void SetSideReadOnly(TViewerHandle handle, int side, bool readOnly) = 0;
  virtual void GetPaths(TViewerHandle handle, std::vector<std::string>& paths) = 0;
};

class TBuiltinViewerHandler : public TViewHandler {
 public:
  explicit TBuiltinViewerHandler(TRulesManager& rules);
  ~TBuiltinViewerHandler() override;

  std::string GetViewerName() const override { return "File Viewer"; }
  TViewerHandle CreateViewer(std::uintptr_t owner) override;
  void ShowViewer(TViewerHandle handle) override;
  bool CloseViewer(TViewerHandle handle) override;
  void FreeViewer(TViewerHandle handle) override;
  int GetViewerValue() const override { return -1; }
  void OpenFiles(TViewerHandle handle, bool openToFirstDifference, const std::string& leftPath,
                 const std::string& rightPath) override;
  void NotifyActivated(TViewerHandle handle) override;
  void SetSideReadOnly(TViewerHandle handle, int side, bool readOnly) override;
  // The display names of the left and right entries (empty for a side
  // without one).
  void GetPaths(TViewerHandle handle, std::vector<std::string>& paths) override;

  // The window behind a handle; EViewerNotFound for an unknown one.
  TFileViewerForm& Viewer(TViewerHandle handle) const;
  std::uintptr_t Owner(TViewerHandle handle) const;

 private:
  struct TViewer {
    std::unique_ptr<TFileViewerForm> Window;
    std::uintptr_t Owner = 0;
  };
  const TViewer& Find(TViewerHandle handle) const;

  TRulesManager& rules_;
  std::vector<TViewer> viewers_;
};

class TViewerManager {
 public:
  TViewerManager();
  // Frees the built-in handlers it holds.
  ~TViewerManager();
  TViewerManager(const TViewerManager&) = delete;
  TViewerManager& operator=(const TViewerManager&) = delete;

  // Takes a handler; the manager frees it if it is a built-in one.
  void Add(std::unique_ptr<TViewHandler> handler);
  int Count() const { return static_cast<int>(handlers_.size()); }
  TViewHandler& Handler(int index) const { return *handlers_.at(static_cast<std::size_t>(index)); }
  // The first built-in handler, or null.
  TBuiltinViewerHandler* Builtin() const;
  // The list of the handlers known beyond the built-in one; nothing adds
  // to it in this program.
  void LoadList() {}

 private:
  std::vector<std::unique_ptr<TViewHandler>> handlers_;
};

}  // namespace xr
