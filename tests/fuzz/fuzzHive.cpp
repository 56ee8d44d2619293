// Feeds arbitrary bytes to the hive file reader. Whatever it accepts must
// write a text that reads back to the same hive, and that text must write
// back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/xrRegFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace xr;
  constexpr std::string_view kRoot = "HKEY_CURRENT_USER";
  TRegFileKey hive;
  if (ParseRegFile(std::string_view(reinterpret_cast<const char*>(data), size), kRoot, hive) != 0) return 0;
  const std::string written = FormatRegFile(hive, kRoot);
  TRegFileKey again;
  if (ParseRegFile(written, kRoot, again) != 0) std::abort();
  if (!(again == hive)) std::abort();
  if (FormatRegFile(again, kRoot) != written) std::abort();
  return 0;
}
