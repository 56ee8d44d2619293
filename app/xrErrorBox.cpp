/*
 * Turns an exception_ptr into the error box's text by rethrowing it and letting the handlers sort
 * it. The program's own EXRException gives its message through WithFullStop. Any other
 * std::exception, or a throw of any other type, gets the version line and the demangled type of
 * the exception being handled in front of it. ShowErrorBox passes that text to Ui().ErrorBox.
 * InstallErrorBox registers ErrorBoxText through SetExceptionText.
 */
#include "app/xrErrorBox.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/xrExceptions.h"
#include "platform/xrUi.h"
#include "settings/xrStartup.h"

namespace xr {
namespace {

struct TFreeDeleter {
  // The demangler hands back memory from malloc.
  void operator()(char* p) const {
    std::free(p);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
  }
};

std::string TypeName(const std::type_info* type) {
  // A null type means no exception is being handled.
  if (type == nullptr) return "unknown";
  int status = 0;
  // A status of 0 means demangling worked; on any other status the mangled name is shown as it is.
  const std::unique_ptr<char, TFreeDeleter> demangled(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status));
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(type->name());
}

// The type of the exception being handled; only valid inside a handler.
const std::type_info* CurrentExceptionType() { return abi::__cxa_current_exception_type(); }

// This works only while ErrorBoxText's handlers run, because the type comes from the exception
// currently being handled.
std::string RunTimeErrorText(const std::string& message) {
  return "Tandemry " + VersionLine() + "\nException class: " + TypeName(CurrentExceptionType()) + "\n" +
         WithFullStop(message);
}

}  // namespace

std::string ErrorBoxText(const std::exception_ptr& error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const EXRException& e) {
    return WithFullStop(e.what());
  } catch (const std::exception& e) {
    return RunTimeErrorText(e.what());
  } catch (...) {
    return RunTimeErrorText("Unknown exception");
  }
}

void ShowErrorBox(const std::exception_ptr& error) {
  if (error) Ui().ErrorBox(ErrorBoxText(error));
}

void InstallErrorBox() { SetExceptionText(ErrorBoxText); }

}  // namespace xr
