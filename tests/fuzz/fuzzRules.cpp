// Feeds arbitrary bytes to the rules file loader. Whatever it accepts must
// save to a file that loads and saves back to the same bytes.
#include <cstdlib>

#include "platform/xrStream.h"
#include "rules/ruleManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace xr;
  TMemoryStream input(data, size);
  TRulesManager manager;
  try {
    manager.LoadFromStream(input);
  } catch (const EXRException&) {
    if (manager.Count() != 0) std::abort();  // a failed load keeps nothing
    return 0;
  }
  constexpr std::uint64_t kStamp = 1;
  TMemoryStream saved;
  manager.SaveToStream(saved, kStamp);
  saved.SetPosition(0);
  TRulesManager again;
  again.LoadFromStream(saved);
  TMemoryStream savedAgain;
  again.SaveToStream(savedAgain, kStamp);
  if (savedAgain.Bytes() != saved.Bytes()) std::abort();
  return 0;
}
