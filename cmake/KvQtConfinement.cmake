# Qt stays on the window side: only ui/, app/, i18n/qt/ and platform/qt/ may
# include a Qt header, and no headless room may link Qt.
#
# Usable from a CMakeLists (include this file and call the functions) and as
# a script:  cmake -DKV_CHECK_ROOT=folder -P cmake/KvQtConfinement.cmake
# checks the includes of that tree.

set(KV_QT_ALLOWED_FOLDERS ui app i18n/qt platform/qt)

# Fails, naming every offending file, when a C++ file outside the allowed
# folders of `root` includes a Qt header.  Build and install trees (build*,
# local) and hidden folders are not looked at.
function(kv_check_qt_includes root)
  file(GLOB top RELATIVE ${root} ${root}/*)
  set(offenders "")
  foreach(entry ${top})
    if(NOT IS_DIRECTORY ${root}/${entry} OR entry MATCHES "^(build.*|local|\\..*)$")
      continue()
    endif()
    file(GLOB_RECURSE files RELATIVE ${root}
      ${root}/${entry}/*.h ${root}/${entry}/*.hpp ${root}/${entry}/*.cpp ${root}/${entry}/*.cc)
    foreach(file ${files})
      set(allowed FALSE)
      foreach(folder ${KV_QT_ALLOWED_FOLDERS})
        string(FIND "${file}" "${folder}/" at)
        if(at EQUAL 0)
          set(allowed TRUE)
        endif()
      endforeach()
      if(allowed)
        continue()
      endif()
      file(STRINGS ${root}/${file} qt_includes
        REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Qt[A-Za-z]*/|Q[A-Za-z0-9_]*[>\"]|q[a-z0-9_]+\\.h>)")
      if(qt_includes)
        list(APPEND offenders ${file})
      endif()
    endforeach()
  endforeach()
  if(offenders)
    list(JOIN offenders "\n  " names)
    message(FATAL_ERROR "Qt header included outside ui/, app/, i18n/qt/ and platform/qt/:\n  ${names}")
  endif()
endfunction()

# Fails when a headless room (made by kv_room without QT) links Qt or a Qt room.
function(kv_check_headless_rooms)
  get_property(headless GLOBAL PROPERTY KV_HEADLESS_ROOMS)
  get_property(qt_rooms GLOBAL PROPERTY KV_QT_ROOMS)
  foreach(room ${headless})
    set(libs "")
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(more ${room} ${property})
      if(more)
        list(APPEND libs ${more})
      endif()
    endforeach()
    foreach(lib ${libs})
      if(lib MATCHES "^Qt[0-9]*::" OR lib IN_LIST qt_rooms)
        message(FATAL_ERROR "Headless room ${room} links the window library ${lib}")
      endif()
    endforeach()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED KV_CHECK_ROOT)
  kv_check_qt_includes(${KV_CHECK_ROOT})
endif()
