# Runs the layer check on the fixture tree and insists that it fails with
# exactly the two upward includes planted there: one from a folder into a
# higher one, one into a nested folder listed above its parent. Everything
# else in the fixture points down, sideways into unlisted folders, or lives in
# a folder that is not a layer, and must pass.
#   cmake -DXR_SOURCE_DIR=<repo> -P checkFixture.cmake
set(fixture "${XR_SOURCE_DIR}/tests/layers/fixture")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -DXR_ROOT=${fixture} -P "${XR_SOURCE_DIR}/cmake/XrLayerCheck.cmake"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
set(problems "")
if(result EQUAL 0)
  list(APPEND problems "the check passed")
endif()
foreach(expected IN ITEMS
    "Layers, highest first: top > low/qt > mid > low\n"
    "low/lowUp.h includes \"mid/midThing.h\" (mid/ is above low/)\n"
    "mid/midUpToNested.h includes \"low/qt/qtThing.h\" (low/qt/ is above mid/)\n"
    "layer check: 2 includes point up")
  string(FIND "${output}" "${expected}" at)
  if(at LESS 0)
    list(APPEND problems "missing: ${expected}")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "layer check on the fixture: ${problems}\noutput:\n${output}")
endif()
