// The scripted provider library the proxy's tests load: what it answers and
// what it was called with. The test reaches the library's one state through
// FakeProviderState() of its own handle on the library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TFakeProviderState {
  // Answers.
  std::int32_t version = 0x00010002;
  std::int32_t initResult = 0;
  std::string name = "Fake";  // copied without its terminating zero when 32 bytes long
  std::string label = "Fake project";
  std::int32_t capabilities = 0x55;
  std::int32_t checkoutCommentLength = 40;
  std::int32_t commentLength = 200;
  std::int32_t queryResult = 0;
  std::int32_t status = 0x0001;
  std::int32_t checkoutResult = 0;
  std::int32_t uncheckoutResult = 0;
  std::int32_t checkinResult = 0;

  // Records.
  std::vector<std::string> calls;  // function names in call order
  std::string caller;
  const void* window = nullptr;
  const void* context = nullptr;  // the context the last call received
  std::int32_t fileCount = 0;
  std::vector<std::string> files;
  bool hasComment = false;
  std::string comment;
  std::int32_t flags = 0;
  const void* options = nullptr;
};

using TFakeProviderStateFn = TFakeProviderState* (*)();
