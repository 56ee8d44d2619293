// The IDE as the packages see it: a minimal host interface written from what
// the Fenwold expert needs of an IDE (its main menu, the current module and
// its files, the top edit buffer, a message box, the check-in comment prompt
// and the registration of an expert). An IDE (or a test host) implements the
// services; a package implements the expert.
//
// A package exports three C functions:
//   void Initialize(ide::IBorlandIDEServices* services)  the host, at load;
//   void Register(void)                                  then, once;
//   void Finalize(void)                                  before unloading,
//                                                        after the host has
//                                                        released the expert.
// Host and package are built by the same compiler and share this header; all
// calls happen on the host's main thread.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ide {

// A menu item. An item does not own its children: whoever creates an item
// frees it, after taking it out of its parent.
class TMenuItem {
 public:
  TMenuItem() = default;
  TMenuItem(std::string caption, std::string name) : Caption(std::move(caption)), Name(std::move(name)) {}
  ~TMenuItem() {
    if (parent_ != nullptr) parent_->Remove(this);
    for (TMenuItem* item : items_) item->parent_ = nullptr;
  }
  TMenuItem(const TMenuItem&) = delete;
  TMenuItem& operator=(const TMenuItem&) = delete;

  std::string Caption;  // "-" is a separator
  std::string Name;
  bool Enabled = true;
  bool Checked = false;
  int ShortCut = 0;
  int HelpContext = 0;
  // Runs when the item is clicked; for an item with children, before they
  // are shown.
  std::function<void()> OnClick;

  bool IsSeparator() const { return Caption == "-"; }
  void Click() {
    if (OnClick) OnClick();
  }

  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const { return items_.at(static_cast<std::size_t>(index)); }
  TMenuItem* Parent() const { return parent_; }
  int IndexOf(const TMenuItem* item) const {
    const auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
  }
  void Add(TMenuItem* item) { Insert(Count(), item); }
  // Puts item at index (clamped to the list); it leaves its former parent.
  void Insert(int index, TMenuItem* item) {
    if (item->parent_ != nullptr) item->parent_->Remove(item);
    index = std::clamp(index, 0, Count());
    items_.insert(items_.begin() + index, item);
    item->parent_ = this;
  }
  void Remove(TMenuItem* item) {
    const auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return;
    items_.erase(it);
    item->parent_ = nullptr;
  }
  // The first child of that name, or null.
  TMenuItem* Find(std::string_view name) const {
    for (TMenuItem* item : items_)
      if (item->Name == name) return item;
    return nullptr;
  }

 private:
  TMenuItem* parent_ = nullptr;
  std::vector<TMenuItem*> items_;
};

// An object whose life is its reference count: it frees itself when the last
// reference is released.
class IInterface {
 public:
  // Answers the identities "IUnknown", "IOTANotifier", "IOTAWizard", ... the
  // object implements; on success *object is the object and a reference was
  // added.
  virtual bool QueryInterface(std::string_view iid, void** object) = 0;
  virtual int AddRef() = 0;
  virtual int Release() = 0;

 protected:
  virtual ~IInterface() = default;
};

class IOTANotifier : public IInterface {
 public:
  virtual void AfterSave() = 0;
  virtual void BeforeSave() = 0;
  virtual void Destroyed() = 0;
  virtual void Modified() = 0;
};

enum TWizardState { wsEnabled = 1, wsChecked = 2 };

class IOTAWizard : public IOTANotifier {
 public:
  virtual std::string GetIDString() = 0;
  virtual std::string GetName() = 0;
  virtual int GetState() = 0;
  virtual void Execute() = 0;
};

// The IDE's main menu.
class INTAServices {
 public:
  virtual TMenuItem& MainMenu() = 0;

 protected:
  ~INTAServices() = default;
};

class IOTAEditor {
 public:
  virtual std::string FileName() = 0;

 protected:
  ~IOTAEditor() = default;
};

class IOTAModule {
 public:
  virtual std::string FileName() = 0;
  virtual int GetModuleFileCount() = 0;
  virtual IOTAEditor* GetModuleFileEditor(int index) = 0;

 protected:
  ~IOTAModule() = default;
};

class IOTAModuleServices {
 public:
  // Null when no module is open.
  virtual IOTAModule* CurrentModule() = 0;

 protected:
  ~IOTAModuleServices() = default;
};

class IOTAEditBuffer {
 public:
  virtual bool IsReadOnly() = 0;
  virtual void SetIsReadOnly(bool value) = 0;

 protected:
  ~IOTAEditBuffer() = default;
};

class IOTAEditorServices {
 public:
  // Null when no buffer is open.
  virtual IOTAEditBuffer* TopBuffer() = 0;

 protected:
  ~IOTAEditorServices() = default;
};

// A modal dialog with a one-line edit, a note and OK/Cancel, shown centred on
// the screen; the host fills Comment on OK.
struct TCommentPrompt {
  std::string Caption;
  std::string Note;
  std::string Comment;
};

enum TModalResult { mrOk = 1, mrCancel = 2 };

class IBorlandIDEServices {
 public:
  // Each is null when the IDE cannot give the service.
  virtual INTAServices* QueryNTAServices() = 0;
  virtual IOTAModuleServices* QueryModuleServices() = 0;
  virtual IOTAEditorServices* QueryEditorServices() = 0;

  // Takes a reference on the expert and keeps it until the IDE releases it.
  virtual void RegisterPackageWizard(IOTAWizard* wizard) = 0;
  // A message box with no owner window and an OK button.
  virtual void MessageBox(const std::string& text, const std::string& caption) = 0;
  // Shows the prompt modally; returns mrOk or mrCancel.
  virtual int ShowCommentPrompt(TCommentPrompt& prompt) = 0;

 protected:
  ~IBorlandIDEServices() = default;
};

using TInitializeFn = void (*)(IBorlandIDEServices* services);
using TRegisterFn = void (*)();
using TFinalizeFn = void (*)();

}  // namespace ide
