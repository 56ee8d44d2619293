// The small support library of the IDE packages: the error type that carries
// a system error code and the name of the object it concerns, and a loaded
// shared library.
#pragma once

#include <stdexcept>
#include <string>

namespace zk {

// An error of the package, shown in its error box. The code is a system error
// number (errno); 0 takes the thread's errno at the time of the error, and
// NoSystemError says that the error has no system cause.
class EzkError : public std::runtime_error {
 public:
  static constexpr int NoSystemError = -1;

  EzkError(int code, const std::string& message, std::string objectName = {});
  // An error whose system text is given as it stands (the loader's, say).
  static EzkError WithSystemText(const std::string& message, std::string objectName, std::string systemText);

  int Code() const { return code_; }
  const std::string& ObjectName() const { return objectName_; }
  // The system's text for the code; empty when there is none.
  const std::string& SystemText() const { return systemText_; }

 private:
  int code_;
  std::string objectName_;
  std::string systemText_;
};

// The error box's text: "<context>: <message>\n", then "System tells us:
// <system text>\n" when there is a system text, then "    <object name>\n"
// when there is an object name.
std::string ErrorBoxText(const std::string& context, const EzkError& error);

// A shared library, unloaded with the object.
class TDll {
 public:
  // Throws EzkError "Cannot load dynamic link library" with the path.
  explicit TDll(const std::string& path);
  ~TDll();
  TDll(const TDll&) = delete;
  TDll& operator=(const TDll&) = delete;

  // Throws EzkError "Cannot find function in the dynamic link library" with
  // the path and the name.
  void* Function(const char* name) const;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  void* handle_;
};

}  // namespace zk
