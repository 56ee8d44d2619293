# xr_add_library(<name> SOURCES <files...> [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
#
# One target per core subsystem folder (the viewer and the IDE packages use
# plain add_library: they are not core, and only core targets are checked to
# stay free of Qt). With XR_LAYER_CHECK the library is built
# shared and linked with --no-undefined, so a symbol used from a library that
# is not among its declared dependencies fails the link of that library, not
# some distant executable that happens to pull both in.
function(xr_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(XR_LAYER_CHECK)
    add_library(${name} SHARED ${ARG_SOURCES})
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY XR_CORE_LIBRARIES ${name})
endfunction()

# xr_add_test(<name> SOURCES <files...> DEPS <targets...> [THREADS <regex>])
#
# Every test gets the label "core". THREADS matches, over "Suite.Test", the
# tests that run several threads of our code at once; they are labelled
# "threads" as well, and the ThreadSanitizer build (preset "tsan") runs only
# those. The names are known only once the executable has listed them, so
# the labels are set by a CTest script read after that list.
function(xr_add_test name)
  cmake_parse_arguments(ARG "" "THREADS" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS core)
  if(ARG_THREADS)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_threads.cmake)
    file(WRITE ${script}
      "foreach(test IN LISTS ${name}_TESTS)\n"
      "  if(test MATCHES [==[${ARG_THREADS}]==])\n"
      "    set_tests_properties(\"\${test}\" PROPERTIES LABELS \"core;threads\")\n"
      "  endif()\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()

# xr_embed_file(<target> <input> <symbol>): compiles the bytes of <input> into
# <target> as `const std::vector<std::uint8_t>& xr::<symbol>()`.
function(xr_embed_file target input symbol)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/XrEmbed.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/XrEmbed.cmake
    COMMENT "Embedding ${input}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()

# xr_plugin_link(<target> <version-script>): a shared library that others
# load with dlopen exports only what its version script names and, in a
# plain build, must resolve every symbol it uses. Instrumented builds
# (sanitizers, fuzzing with clang) leave the sanitizer runtime to the
# program that loads the library, so there its symbols stay undefined.
function(xr_plugin_link target script)
  target_link_options(${target} PRIVATE -Wl,--version-script=${script})
  if(NOT XR_FUZZ AND NOT XR_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${script})
endfunction()
