// The scripted agent library (libVcAgent.so) the IDE packages' tests install
// in a program folder: its answers and the calls it received.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct TFakeAgentCall {
  std::string function;
  std::vector<std::string> files;
  std::optional<std::string> comment;
  bool nullContextAndWindow = true;
  bool nullRest = true;  // flags and options (and the comment where none is passed)
};

struct TFakeAgentState {
  std::map<std::string, std::int32_t> results;  // by function; 0 when missing
  std::map<std::string, std::int32_t> status;   // by file; 0 (not controlled) when missing
  std::vector<TFakeAgentCall> calls;
};

using TFakeAgentStateFn = TFakeAgentState* (*)();
