# What `cmake --install` puts under the prefix: the two programs, the shared
# libraries they need, the manual pages, and the files that make the viewer
# part of a Linux desktop (desktop entry, AppStream metadata, icons).
#
# With XR_LAYER_CHECK the core libraries are shared objects; they go to
# lib/xrdiffer next to the plug-ins, and every installed binary finds them
# there relative to itself, so the prefix can be anywhere.
set(xr_private_libdir lib/xrdiffer)

get_property(xr_installed_libraries GLOBAL PROPERTY XR_CORE_LIBRARIES)
if(TARGET xr_platform_qt)
  list(APPEND xr_installed_libraries xr_platform_qt)
endif()
foreach(lib IN LISTS xr_installed_libraries)
  get_target_property(type ${lib} TYPE)
  if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    set_target_properties(${lib} PROPERTIES INSTALL_RPATH "$ORIGIN")
    # The plug-ins install themselves; the libraries of the layers here.
    if(lib MATCHES "^xr_")
      install(TARGETS ${lib} LIBRARY DESTINATION ${xr_private_libdir})
    endif()
  endif()
endforeach()

foreach(program IN ITEMS xrdiff XRDiffer)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/../${xr_private_libdir}")
  endif()
endforeach()

if(TARGET XRDiffer)
  set(xr_desktop_id com.vexmoor.XRDiffer)
  set(xr_desktop_dir ${PROJECT_SOURCE_DIR}/resources/desktop)
  install(TARGETS XRDiffer RUNTIME DESTINATION bin)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/XRDiffer.1 DESTINATION share/man/man1)
  install(FILES ${xr_desktop_dir}/${xr_desktop_id}.desktop DESTINATION share/applications)
  install(FILES ${xr_desktop_dir}/${xr_desktop_id}.metainfo.xml DESTINATION share/metainfo)
  install(FILES ${xr_desktop_dir}/icons/${xr_desktop_id}.svg DESTINATION share/icons/hicolor/scalable/apps)
  foreach(size IN ITEMS 16 24 32 48 64 128 256)
    install(FILES ${xr_desktop_dir}/icons/${xr_desktop_id}-${size}.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps
            RENAME ${xr_desktop_id}.png)
  endforeach()
endif()
