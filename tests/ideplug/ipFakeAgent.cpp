// A scripted agent library; FAKE_NO_ADD builds one without SccAdd.
#include "tests/ideplug/ipFakeAgent.h"

#include "scc/xrSccApi.h"

// C names with default visibility, so that the packages' dlsym can find each function by its plain
// name.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One state for each loaded copy of the library; tests reach it through FakeAgentState to script
// answers and to read the calls.
TFakeAgentState state;

// Logs one call with its files and comment, then answers with the result scripted for that
// function name, or 0 when none is.
int32_t Record(const char* function, void* context, void* window, int32_t count, const char** files,
               const char* comment, bool nullRest) {
  TFakeAgentCall call;
  call.function = function;
  // With a count of 0 the range is empty, so a null files pointer is accepted.
  call.files.assign(files, files + count);
  if (comment != nullptr) call.comment = comment;
  call.nullContextAndWindow = context == nullptr && window == nullptr;
  call.nullRest = nullRest;
  state.calls.push_back(call);
  const auto it = state.results.find(function);
  return it == state.results.end() ? 0 : it->second;
}

}  // namespace

FAKE_EXPORT TFakeAgentState* FakeAgentState() { return &state; }

FAKE_EXPORT int32_t SccRunScc(void* context, void* window, int32_t count, const char** files) {
  // Launch passes no files, so nullRest records whether the file list pointer itself was null.
  return Record("SccRunScc", context, window, count, files, nullptr, files == nullptr);
}

FAKE_EXPORT int32_t SccQueryInfo(void* context, int32_t count, const char** files, int32_t* status) {
  // Fills the status array before logging. A file with no scripted status gets 0, because the
  // map's operator[] inserts it.
  for (int32_t i = 0; i < count; ++i) status[i] = state.status[files[i]];
  return Record("SccQueryInfo", context, nullptr, count, files, nullptr, true);
}

FAKE_EXPORT int32_t SccCheckout(void* context, void* window, int32_t count, const char** files, const char* comment,
                                int32_t flags, void* options) {
  // For check-out, nullRest needs all three: no comment, zero flags and no options.
  return Record("SccCheckout", context, window, count, files, comment,
                comment == nullptr && flags == 0 && options == nullptr);
}

FAKE_EXPORT int32_t SccUncheckout(void* context, void* window, int32_t count, const char** files, int32_t flags,
                                  void* options) {
  return Record("SccUncheckout", context, window, count, files, nullptr, flags == 0 && options == nullptr);
}

#ifndef FAKE_NO_ADD
// Left out under FAKE_NO_ADD, so the host can be tested against a library that lacks this export.
FAKE_EXPORT int32_t SccAdd(void* context, void* window, int32_t count, const char** files, const char* comment,
                           int32_t* flags, void* options) {
  return Record("SccAdd", context, window, count, files, comment,
                comment == nullptr && flags == nullptr && options == nullptr);
}
#endif

FAKE_EXPORT int32_t SccCheckin(void* context, void* window, int32_t count, const char** files, const char* comment,
                               int32_t flags, void* options) {
  // The comment is recorded but left out of nullRest, since a check-in passes one.
  return Record("SccCheckin", context, window, count, files, comment, flags == 0 && options == nullptr);
}
