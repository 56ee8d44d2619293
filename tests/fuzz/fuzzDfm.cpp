// Feeds arbitrary bytes to both directions of the form conversion.
//
// As a binary form, the bytes must be converted or refused with EFormError.
// As form text, whatever the parser accepts must convert to a binary form
// that reads back to text, and that text must give the same binary form
// again.
#include <cstdlib>
#include <string>

#include "platform/xrStream.h"
#include "rules/ruleDfm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace xr;
  bool utf8 = false;
  try {
    TMemoryStream input(data, size);
    BinaryFormToText(input, utf8);
  } catch (const EFormError&) {
  }
  try {
    StreamedFormToText(data, size, utf8);
  } catch (const EFormError&) {
  }

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool utf8Strings : {false, true}) {
    std::vector<std::uint8_t> binary;
    try {
      binary = FormTextToBinary(text, utf8Strings);
    } catch (const EFormError&) {
      continue;
    }
    TMemoryStream stream(binary);
    bool seen = false;
    const std::string back = BinaryFormToText(stream, seen);
    if (FormTextToBinary(back, utf8Strings) != binary) std::abort();
  }
  return 0;
}
