// The version-control product's agent library, libVcAgent.so in the
// product's program folder, found through the product's registry key and
// loaded for one command at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ideplug/zkSupport.h"
#include "platform/xrRegistry.h"

namespace ideplug {

// "Software\Quorvel Software\Fenwold".
extern const char* const ProductKey;
// The agent library's file name in the program folder.
extern const char* const AgentFileName;

// The hive that holds the product's settings: the current user's when its
// product key has a non-empty "ProgramPath", else the machine's. Decided
// anew at each call.
xr::THive DecideAgentRoot();
// DecideAgentRoot, decided once per process.
xr::THive AgentRoot();

// "ProgramPath" of the product key under root; empty when the value is
// missing. Throws EzkError when the key cannot be opened or the value is not
// a string.
std::string ReadProgramPath(xr::THive root);
// The agent's full path from the program path: the folder without trailing
// "/" or "\", "/", AgentFileName. Throws EzkError when the program path is
// empty or not accessible.
std::string AgentPath(const std::string& programPath);

// The agent, loaded for one command. Every call passes null for the
// context and the window and throws EzkError when the agent lacks the
// function; the results are the agent's (0 for success).
class SccProxy {
 public:
  // Finds and loads the agent under AgentRoot().
  SccProxy();
  // Loads the agent at path (tests).
  explicit SccProxy(const std::string& path);

  std::int32_t RunScc();
  std::int32_t QueryInfo(const std::vector<std::string>& files, std::vector<std::int32_t>& status);
  std::int32_t Checkout(const std::vector<std::string>& files);
  std::int32_t Uncheckout(const std::vector<std::string>& files);
  std::int32_t Add(const std::vector<std::string>& files);
  std::int32_t Checkin(const std::vector<std::string>& files, const std::string& comment);

  const std::string& VcAgentFile() const { return vcAgentFile_; }

 private:
  std::string vcAgentFile_;
  std::unique_ptr<zk::TDll> dll_;
};

}  // namespace ideplug
