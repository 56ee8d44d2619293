// A handle of the test's own on a library, so that the library (and its
// state) stays loaded while the code under test loads and unloads it.
#pragma once

#include <dlfcn.h>

namespace xr {

class TLibraryHandle {
 public:
  explicit TLibraryHandle(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  ~TLibraryHandle() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  TLibraryHandle(const TLibraryHandle&) = delete;
  TLibraryHandle& operator=(const TLibraryHandle&) = delete;

  template <typename T>
  T Symbol(const char* name) const {
    return handle_ != nullptr ? reinterpret_cast<T>(dlsym(handle_, name)) : nullptr;
  }

 private:
  void* handle_;
};

}  // namespace xr
