/*
 * Builds the package's errors and wraps dlopen and dlsym: a failed load or lookup becomes an
 * EzkError that carries the loader's message as its system text, and ErrorBoxText lays any such
 * error out for the box.
 */
#include "ideplug/zkSupport.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>

namespace zk {

EzkError::EzkError(int code, const std::string& message, std::string objectName)
    : std::runtime_error(message), code_(code == 0 ? errno : code), objectName_(std::move(objectName)) {
  // Negative codes end at 0 with no system text, so the -1 of NoSystemError is never looked up.
  if (code_ < 0) code_ = 0;
  if (code_ != 0) {
    char buffer[256];
    systemText_ = strerror_r(code_, buffer, sizeof buffer);
  }
}

EzkError EzkError::WithSystemText(const std::string& message, std::string objectName, std::string systemText) {
  // Passing -1 keeps the constructor from reading errno; the code ends as 0 either way.
  EzkError error(-1, message, std::move(objectName));
  error.code_ = 0;
  error.systemText_ = std::move(systemText);
  return error;
}

std::string ErrorBoxText(const std::string& context, const EzkError& error) {
  std::string text = context + ": " + error.what() + "\n";
  if (!error.SystemText().empty()) text += "System tells us: " + error.SystemText() + "\n";
  if (!error.ObjectName().empty()) text += "    " + error.ObjectName() + "\n";
  return text;
}

TDll::TDll(const std::string& path) : path_(path), handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) {
    const char* why = dlerror();
    throw EzkError::WithSystemText("Cannot load dynamic link library", path, why != nullptr ? why : "");
  }
}

TDll::~TDll() { dlclose(handle_); }

void* TDll::Function(const char* name) const {
  void* function = dlsym(handle_, name);
  if (function == nullptr) {
    // A failed dlsym leaves an error pending in dlerror; reading it here clears it, so a later
    // dlerror call does not report this lookup.
    dlerror();
    throw EzkError::WithSystemText("Cannot find function in the dynamic link library", path_ + ": " + name, "");
  }
  return function;
}

}  // namespace zk
