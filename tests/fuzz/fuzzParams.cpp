// Feeds arbitrary bytes to the parameter stream reader. Whatever it accepts
// must save to a stream that reads back to the same bytes again.
#include <cstdlib>

#include "platform/xrStream.h"
#include "settings/ruleParams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace xr;
  TMemoryStream input(data, size);
  TParameterList list;
  try {
    list.LoadFromStream(input);
  } catch (const EParameterSyntaxError&) {
    return 0;
  }
  TMemoryStream saved;
  list.SaveToStream(saved);
  saved.SetPosition(0);
  TParameterList again;
  again.LoadFromStream(saved);
  TMemoryStream savedAgain;
  again.SaveToStream(savedAgain);
  if (savedAgain.Bytes() != saved.Bytes()) std::abort();
  return 0;
}
