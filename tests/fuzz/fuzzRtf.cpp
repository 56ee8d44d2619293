// Feeds arbitrary bytes to the rich-text stripper. Whatever the document, it
// must end, and the plain text can never be much longer than the document:
// at most one line break is added for each byte read.
#include <cstdlib>

#include "platform/xrStream.h"
#include "rules/ruleRtf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace xr;
  // A short line length now and then, so that wrapping is exercised too.
  const int maxLineLength = size > 0 && data[0] < 0x10 ? data[0] : 4096;
  TMemoryStream input(data, size);
  TMemoryStream output;
  StripRichText(input, output, maxLineLength);
  if (output.Bytes().size() > 3 * size + 2) std::abort();
  return 0;
}
