/*
 * Locates and loads the agent library, then forwards source-control commands to it. AgentRoot
 * picks the settings hive once per process, ReadProgramPath reads the install folder from that
 * hive, and AgentPath turns the folder into the library's path, which the default SccProxy
 * constructor loads. Each command looks up its exported function by name when called, turns the
 * file list into a C array of pointers into the caller's strings, clears errno and returns the
 * agent's result unchanged.
 */
#include "ideplug/ipAgent.h"

#include <sys/stat.h>

#include <cerrno>

#include "scc/xrSccApi.h"

namespace ideplug {

const char* const ProductKey = "Software\\Quorvel Software\\Fenwold";
const char* const AgentFileName = "libVcAgent.so";

namespace {

// The C array of names the agent takes; valid while files lives.
std::vector<const char*> Names(const std::vector<std::string>& files) {
  // The pointers point into the strings of files, so the result must not outlive files or any
  // change to it. Every caller here keeps files alive for the whole agent call.
  std::vector<const char*> names;
  names.reserve(files.size());
  for (const std::string& file : files) names.push_back(file.c_str());
  return names;
}

}  // namespace

xr::THive DecideAgentRoot() {
  try {
    xr::TRegistry user(xr::THive::CurrentUser);
    // Only a non-empty plain string value selects the user's hive. An expandable string there,
    // which ReadProgramPath would accept, falls through to the machine's hive.
    if (user.OpenKeyReadOnly(ProductKey) && user.GetDataType("ProgramPath") == xr::rdString &&
        !user.ReadString("ProgramPath").empty())
      return xr::THive::CurrentUser;
  } catch (const std::exception&) {
    // An unreadable user hive: the machine's settings it is.
  }
  return xr::THive::LocalMachine;
}

xr::THive AgentRoot() {
  // A function-local static is initialised on the first call only, so later registry changes do
  // not move the agent within one process.
  static const xr::THive root = DecideAgentRoot();
  return root;
}

std::string ReadProgramPath(xr::THive root) {
  xr::TRegistry reg(root);
  try {
    if (!reg.OpenKeyReadOnly(ProductKey))
      throw zk::EzkError(ENOENT, "Registry operation failed - cannot open read-only key.", ProductKey);
    const xr::TRegDataType type = reg.GetDataType("ProgramPath");
    // An absent value reads as an empty path, which AgentPath then reports as an installation
    // problem rather than a registry failure.
    if (type == xr::rdUnknown && !reg.ValueExists("ProgramPath")) return {};
    if (type != xr::rdString && type != xr::rdExpandString)
      throw zk::EzkError(EINVAL, "Registry operation failed. Wrong type of value.", "ProgramPath");
    return reg.ReadString("ProgramPath");
  } catch (const xr::ERegistryError& error) {
    throw zk::EzkError::WithSystemText("Registry operation failed. Cannot query value.", "ProgramPath", error.what());
  }
}

std::string AgentPath(const std::string& programPath) {
  if (programPath.empty())
    throw zk::EzkError(zk::EzkError::NoSystemError,
                       "Program installation problem: program path is not set.\nYou should reinstall the program.");
  // A trailing "\" is a separator here too, as the product's Windows
  // installers write it, so the folder is looked at without it.
  std::string folder = programPath;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  // Only the folder's existence is checked here; the library file is first opened when the proxy
  // loads it. Example: "/opt/app/" becomes "/opt/app", and the result is that folder, "/" and
  // AgentFileName.
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) throw zk::EzkError(errno, "Setup path is not accessible: ", programPath);
  return folder + "/" + AgentFileName;
}

SccProxy::SccProxy() : SccProxy(AgentPath(ReadProgramPath(AgentRoot()))) {}

SccProxy::SccProxy(const std::string& path) : vcAgentFile_(path), dll_(std::make_unique<zk::TDll>(path)) {}

std::int32_t SccProxy::RunScc() {
  auto run = reinterpret_cast<TSccRunSccFn>(dll_->Function("SccRunScc"));
  // errno is cleared so that any errno value seen after the call was set during the agent call,
  // not by an earlier operation.
  errno = 0;
  return run(nullptr, nullptr, 0, nullptr);
}

std::int32_t SccProxy::QueryInfo(const std::vector<std::string>& files, std::vector<std::int32_t>& status) {
  auto query = reinterpret_cast<TSccQueryInfoFn>(dll_->Function("SccQueryInfo"));
  auto names = Names(files);
  // status gets one zeroed word per file before the agent writes into it, so its size matches the
  // count passed.
  status.assign(files.size(), 0);
  errno = 0;
  return query(nullptr, static_cast<std::int32_t>(names.size()), names.data(), status.data());
}

std::int32_t SccProxy::Checkout(const std::vector<std::string>& files) {
  auto checkout = reinterpret_cast<TSccCheckoutFn>(dll_->Function("SccCheckout"));
  auto names = Names(files);
  errno = 0;
  return checkout(nullptr, nullptr, static_cast<std::int32_t>(names.size()), names.data(), nullptr, 0, nullptr);
}

std::int32_t SccProxy::Uncheckout(const std::vector<std::string>& files) {
  auto uncheckout = reinterpret_cast<TSccUncheckoutFn>(dll_->Function("SccUncheckout"));
  auto names = Names(files);
  errno = 0;
  return uncheckout(nullptr, nullptr, static_cast<std::int32_t>(names.size()), names.data(), 0, nullptr);
}

std::int32_t SccProxy::Add(const std::vector<std::string>& files) {
  auto add = reinterpret_cast<TSccAddFn>(dll_->Function("SccAdd"));
  auto names = Names(files);
  errno = 0;
  return add(nullptr, nullptr, static_cast<std::int32_t>(names.size()), names.data(), nullptr, nullptr, nullptr);
}

std::int32_t SccProxy::Checkin(const std::vector<std::string>& files, const std::string& comment) {
  auto checkin = reinterpret_cast<TSccCheckinFn>(dll_->Function("SccCheckin"));
  auto names = Names(files);
  errno = 0;
  return checkin(nullptr, nullptr, static_cast<std::int32_t>(names.size()), names.data(), comment.c_str(), 0, nullptr);
}

}  // namespace ideplug
