// A provider library with scripted answers. Built in variants that leave out
// one function (FAKE_NO_GETVERSION, FAKE_NO_INITIALIZE, FAKE_NO_CHECKIN).
#include "tests/scc/sccFakeProvider.h"

#include <algorithm>
#include <cstring>

#include "scc/xrSccApi.h"

// Exports each function as a plain C symbol with default visibility, so the proxy under test can
// look it up by name after loading the library.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Every exported function reads its answers from this one state and writes its records into it;
// tests reach it through FakeProviderState.
TFakeProviderState state;
[[maybe_unused]] int contextToken;  // the connection context handed out

// Shared by the query, check-out, undo and check-in functions. The file names are copied into
// strings, so the caller's pointers need only live through the call.
void Record(const char* call, void* context, int32_t fileCount, const char** files) {
  state.calls.push_back(call);
  state.context = context;
  state.fileCount = fileCount;
  state.files.assign(files, files + fileCount);
}

// Zero-fills a field of XR_SCC_NAME_LEN bytes and copies at most that many bytes of text, so a
// text of exactly that length leaves no terminating zero.
[[maybe_unused]] void Fill(char* buffer, const std::string& text) {
  std::memset(buffer, 0, XR_SCC_NAME_LEN);
  std::memcpy(buffer, text.data(), std::min<std::size_t>(text.size(), XR_SCC_NAME_LEN));
}

// hasComment keeps a null comment apart from an empty one, which the check-in tests compare.
void RecordComment(const char* comment) {
  state.hasComment = comment != nullptr;
  state.comment = comment != nullptr ? comment : "";
}

}  // namespace

FAKE_EXPORT TFakeProviderState* FakeProviderState() { return &state; }

#ifndef FAKE_NO_GETVERSION
FAKE_EXPORT int32_t SccGetVersion(void) {
  state.calls.push_back("SccGetVersion");
  return state.version;
}
#endif

#ifndef FAKE_NO_INITIALIZE
// Hands out the address of contextToken as the connection context, which later calls record. Fills
// the caller's buffers and lengths from the scripted answers, then returns initResult.
FAKE_EXPORT int32_t SccInitialize(void** context, void* window, const char* caller, char* providerName,
                                  int32_t* capabilities, char* auxPathLabel, int32_t* checkoutCommentLen,
                                  int32_t* commentLen) {
  state.calls.push_back("SccInitialize");
  state.caller = caller;
  state.window = window;
  *context = &contextToken;
  Fill(providerName, state.name);
  Fill(auxPathLabel, state.label);
  *capabilities = state.capabilities;
  *checkoutCommentLen = state.checkoutCommentLength;
  *commentLen = state.commentLength;
  return state.initResult;
}
#endif

FAKE_EXPORT int32_t SccUninitialize(void* context) {
  state.calls.push_back("SccUninitialize");
  state.context = context;
  return 0;
}

FAKE_EXPORT int32_t SccQueryInfo(void* context, int32_t fileCount, const char** files, int32_t* status) {
  Record("SccQueryInfo", context, fileCount, files);
  for (int32_t i = 0; i < fileCount; ++i) status[i] = state.status;
  return state.queryResult;
}

FAKE_EXPORT int32_t SccCheckout(void* context, void* window, int32_t fileCount, const char** files, const char* comment,
                                int32_t flags, void* options) {
  Record("SccCheckout", context, fileCount, files);
  state.window = window;
  RecordComment(comment);
  state.flags = flags;
  state.options = options;
  return state.checkoutResult;
}

FAKE_EXPORT int32_t SccUncheckout(void* context, void* window, int32_t fileCount, const char** files, int32_t flags,
                                  void* options) {
  Record("SccUncheckout", context, fileCount, files);
  state.window = window;
  state.flags = flags;
  state.options = options;
  return state.uncheckoutResult;
}

#ifndef FAKE_NO_CHECKIN
FAKE_EXPORT int32_t SccCheckin(void* context, void* window, int32_t fileCount, const char** files, const char* comment,
                               int32_t flags, void* options) {
  Record("SccCheckin", context, fileCount, files);
  state.window = window;
  RecordComment(comment);
  state.flags = flags;
  state.options = options;
  return state.checkinResult;
}
#endif
