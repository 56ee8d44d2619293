// The package's exports, built once per IDE generation (IDEPLUG_GENERATION 5
// or 6).
#include "ideplug/ipIntegrator.h"
#include "ideplug/ipToolsApi.h"

#include <memory>

#ifndef IDEPLUG_GENERATION
#error "IDEPLUG_GENERATION must be 5 or 6"
#endif

namespace {

// The IDE's services, from Initialize to Finalize.
ide::IBorlandIDEServices* BorlandIDEServices = nullptr;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void Initialize(ide::IBorlandIDEServices* services) {
  BorlandIDEServices = services;
}

__attribute__((visibility("default"))) void Register() {
  if (BorlandIDEServices == nullptr) return;
  // A failure here must not stop the IDE: without a menu the package just
  // does nothing.
  try {
    auto wizard = std::make_unique<ideplug::Integrator>(*BorlandIDEServices,
                                                        static_cast<ideplug::TIdeGeneration>(IDEPLUG_GENERATION));
    BorlandIDEServices->RegisterPackageWizard(wizard.get());
    // The IDE's reference owns the expert from here on.
    wizard.release();
  } catch (...) {
  }
}

__attribute__((visibility("default"))) void Finalize() { BorlandIDEServices = nullptr; }

}  // extern "C"
