// Conversions between the program's UTF-8 strings (names, messages) and the
// UTF-16 of line text. Ill-formed input becomes U+FFFD; nothing is dropped
// silently beyond that.
#pragma once

#include <string>
#include <string_view>

namespace xr {

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// UTF-8 as code points with letter case folded (Unicode simple folding), for
// comparing names without regard to case. A byte outside a well-formed
// sequence stands for itself as U+DC00 + byte, so that a name that is not
// valid UTF-8 still equals its own spelling and nothing else.
std::u32string FoldCase(std::string_view text);

}  // namespace xr
