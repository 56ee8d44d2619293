// The Fenwold expert: a top-level "F&enwold" menu in the IDE's main menu whose
// commands send the files of the current module to the version-control
// product's agent.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ideplug/ipToolsApi.h"

namespace zk {
class EzkError;
}

namespace ideplug {

// The IDE generation a package is built for: 6 has the full menu; 5 has
// Launch, Check-Out (of the module's own file and its companions) and About.
enum class TIdeGeneration { Ide5 = 5, Ide6 = 6 };

class Integrator final : public ide::IOTAWizard {
 public:
  static constexpr const char* ExpertName = "Quorvel Software.Fenwold Expert";
  static constexpr const char* Title = "Fenwold";

  // Creates the menu and puts it into the IDE's main menu. The reference
  // count starts at 0: the IDE's registration takes the first reference.
  Integrator(ide::IBorlandIDEServices& services, TIdeGeneration generation);

  bool QueryInterface(std::string_view iid, void** object) override;
  int AddRef() override;
  int Release() override;

  void AfterSave() override {}
  void BeforeSave() override {}
  void Destroyed() override {}
  void Modified() override {}

  std::string GetIDString() override { return ExpertName; }
  std::string GetName() override { return ExpertName; }
  int GetState() override { return ide::wsEnabled; }
  // The expert acts through its menu only.
  void Execute() override {}

  // The menu (for hosts that look at it).
  ide::TMenuItem& TopItem() { return *fenwold_; }

  // Menu handlers.
  void MenuUpdate();
  void Launch();
  void CheckOut();
  void UncheckOut();
  void CheckIn();
  void About();

 private:
  friend std::default_delete<Integrator>;
  // Removes the menu from the IDE's main menu; only Release frees the
  // object.
  ~Integrator() override;

  std::vector<std::string> CurrentModuleFiles();
  ide::IOTAModule* CurrentModule();
  ide::IOTAEditBuffer* TopBuffer();
  // Makes the top edit buffer read-only when file is read-only on disk.
  void UpdateTopBuffer(const std::string& file);
  // Runs a command: the package's errors go to the error box with context,
  // anything else to "<context>: Unknown problem". onError runs first.
  template <typename Fn>
  void Guarded(const char* context, Fn command, void (Integrator::*onError)() = nullptr);
  void ShowError(const char* context, const zk::EzkError& error);
  void DisableFileItems();
  void MenuUpdate5();
  void CheckOut5();

  std::atomic<int> refCount_{0};
  ide::IBorlandIDEServices& services_;
  const TIdeGeneration generation_;
  std::unique_ptr<ide::TMenuItem> fenwold_;
  std::unique_ptr<ide::TMenuItem> launch_;
  std::unique_ptr<ide::TMenuItem> checkIn_;
  std::unique_ptr<ide::TMenuItem> checkOut_;
  std::unique_ptr<ide::TMenuItem> uncheckOut_;
  std::unique_ptr<ide::TMenuItem> separator_;
  std::unique_ptr<ide::TMenuItem> about_;
};

// The check-in prompt's texts.
extern const char* const CheckInCaption;
extern const char* const CheckInNote;

}  // namespace ideplug
