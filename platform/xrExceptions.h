// The program's exception classes. Every failure the user may see carries the
// program's own message text (UTF-8), ready for the error box.
#pragma once

#include <stdexcept>
#include <string>

namespace xr {

class EXRException : public std::runtime_error {
 public:
  explicit EXRException(const std::string& message) : std::runtime_error(message) {}
};

// A stream that cannot deliver or take the bytes asked of it.
class EStreamError : public EXRException {
 public:
  using EXRException::EXRException;
};

// An index outside a list's bounds.
class EListError : public EXRException {
 public:
  using EXRException::EXRException;
};

}  // namespace xr
