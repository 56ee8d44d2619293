# Includes that point one way: the source folders are layers, listed from the
# top down in the first table under "## Folders" of the README; a file may
# include headers of its own layer and of the layers below, never of one
# above. A nested folder listed on its own (platform/qt/) is a layer of its
# own: files and includes belong to the longest listed folder that holds
# them. Includes that name no listed folder (system headers, generated files
# beside the source) are not layered.
#
# xr_check_layers(<root> <readme> <result-var>) sets <result-var> to the list
# of upward includes found, one "<file> includes "<header>" (...)" text each.
#
# As a script it checks one tree and fails when an include points up:
#   cmake -DXR_ROOT=<root> [-DXR_README=<root>/README.md] -P XrLayerCheck.cmake

# The layer folders of readme, highest first, without their trailing "/".
function(xr_read_layers readme out)
  file(READ "${readme}" text)
  string(FIND "${text}" "\n## Folders\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "${readme}: no \"## Folders\" section to read the layers from")
  endif()
  string(SUBSTRING "${text}" ${at} -1 text)
  string(FIND "${text}" "\n|" at)
  if(at LESS 0)
    message(FATAL_ERROR "${readme}: no folder table under \"## Folders\"")
  endif()
  string(SUBSTRING "${text}" ${at} -1 text)
  # The table ends at the first line that is not a table row.
  string(REGEX MATCH "^(\n\\|[^\n]*)+" table "${text}")
  string(REGEX MATCHALL "\n\\| `[^`]+/` \\|" rows "${table}")
  set(layers "")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\n\\| `([^`]+)/` \\|$" "\\1" folder "${row}")
    list(APPEND layers "${folder}")
  endforeach()
  if(NOT layers)
    message(FATAL_ERROR "${readme}: the folder table lists no folders")
  endif()
  set(${out} "${layers}" PARENT_SCOPE)
endfunction()

# The index in layers of the longest listed folder that holds path (a path
# relative to the root), or -1.
function(xr_layer_of path layers out)
  set(best -1)
  set(bestLength 0)
  set(index 0)
  foreach(folder IN LISTS layers)
    string(LENGTH "${folder}/" length)
    string(SUBSTRING "${path}" 0 ${length} head)
    if(head STREQUAL "${folder}/" AND length GREATER bestLength)
      set(best ${index})
      set(bestLength ${length})
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} ${best} PARENT_SCOPE)
endfunction()

function(xr_check_layers root readme out)
  get_filename_component(root "${root}" ABSOLUTE)
  xr_read_layers("${readme}" layers)
  set(files "")
  foreach(folder IN LISTS layers)
    if(IS_DIRECTORY "${root}/${folder}")
      file(GLOB_RECURSE found RELATIVE "${root}"
        "${root}/${folder}/*.h" "${root}/${folder}/*.hpp" "${root}/${folder}/*.cpp" "${root}/${folder}/*.cc"
        "${root}/${folder}/*.in")
      list(APPEND files ${found})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES files)
  list(SORT files)

  set(upward "")
  foreach(path IN LISTS files)
    xr_layer_of("${path}" "${layers}" own)
    file(STRINGS "${root}/${path}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
      xr_layer_of("${header}" "${layers}" target)
      if(target GREATER_EQUAL 0 AND target LESS own)
        list(GET layers ${own} ownFolder)
        list(GET layers ${target} targetFolder)
        list(APPEND upward "${path} includes \"${header}\" (${targetFolder}/ is above ${ownFolder}/)")
      endif()
    endforeach()
  endforeach()
  set(${out} "${upward}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT XR_ROOT)
    message(FATAL_ERROR "usage: cmake -DXR_ROOT=<root> [-DXR_README=<readme>] -P XrLayerCheck.cmake")
  endif()
  if(NOT XR_README)
    set(XR_README "${XR_ROOT}/README.md")
  endif()
  xr_check_layers("${XR_ROOT}" "${XR_README}" upward)
  xr_read_layers("${XR_README}" layers)
  list(JOIN layers " > " order)
  message(STATUS "Layers, highest first: ${order}")
  if(upward)
    list(LENGTH upward count)
    foreach(item IN LISTS upward)
      message("${item}")
    endforeach()
    message(FATAL_ERROR "layer check: ${count} includes point up")
  endif()
endif()
