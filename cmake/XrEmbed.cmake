# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -P XrEmbed.cmake
#
# Writes a C++ source defining `const std::vector<std::uint8_t>& SYMBOL()` in
# namespace xr that returns the bytes of INPUT.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" length)
set(body "")
set(line "")
set(count 0)
math(EXPR last "${length} - 2")
if(length GREATER 0)
  foreach(i RANGE 0 ${last} 2)
    string(SUBSTRING "${hex}" ${i} 2 byte)
    string(APPEND line "0x${byte},")
    math(EXPR count "${count} + 1")
    if(count EQUAL 16)
      string(APPEND body "    ${line}\n")
      set(line "")
      set(count 0)
    endif()
  endforeach()
endif()
if(line)
  string(APPEND body "    ${line}\n")
endif()
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.
#include <cstdint>
#include <vector>

namespace xr {

const std::vector<std::uint8_t>& ${SYMBOL}() {
  static const std::vector<std::uint8_t> bytes = {
${body}  };
  return bytes;
}

}  // namespace xr
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
