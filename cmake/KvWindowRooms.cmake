# The rooms of the window side, lowest first, the program body app/ on top:
# a file of one room of ui/ includes from its own room and from the rooms
# before it, never from a room after it (nor from another function page,
# which stand side by side).
#
# Usable from a CMakeLists (include this file and call the function) and as
# a script:  cmake -DKV_CHECK_ROOT=folder -P cmake/KvWindowRooms.cmake
# checks the includes of that tree.

set(KV_WINDOW_ROOMS ui/dialogs ui/frame ui/openers ui/tasks ui/detail ui/pages ui/main app)

# The position of the room holding `file` (a path below the root) in
# KV_WINDOW_ROOMS, and that room's folder ("ui/pages/<page>" for a page);
# -1 for a file outside them.
function(kv_window_room_of file out_level out_room)
  set(${out_level} -1 PARENT_SCOPE)
  set(${out_room} "" PARENT_SCOPE)
  set(level 0)
  foreach(room ${KV_WINDOW_ROOMS})
    string(FIND "${file}" "${room}/" at)
    if(at EQUAL 0)
      set(folder ${room})
      if(room STREQUAL "ui/pages" AND file MATCHES "^ui/pages/([^/]+)/")
        set(folder "ui/pages/${CMAKE_MATCH_1}")
      endif()
      set(${out_level} ${level} PARENT_SCOPE)
      set(${out_room} ${folder} PARENT_SCOPE)
      return()
    endif()
    math(EXPR level "${level} + 1")
  endforeach()
endfunction()

# Fails, naming every file and what it includes, when a file of a window
# room includes from a higher room or from another function page.
function(kv_check_window_rooms root)
  set(offenders "")
  file(GLOB_RECURSE files RELATIVE ${root} ${root}/ui/*.h ${root}/ui/*.cpp)
  foreach(file ${files})
    kv_window_room_of(${file} level room)
    if(level LESS 0)
      continue()
    endif()
    file(STRINGS ${root}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"(ui|app)/")
    foreach(line ${includes})
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" included "${line}")
      kv_window_room_of(${included} included_level included_room)
      if(included_room STREQUAL room OR included_level LESS 0)
        continue()
      endif()
      if(included_level GREATER level OR
         (included_level EQUAL level AND NOT included_room STREQUAL room))
        list(APPEND offenders "${file} includes ${included}")
      endif()
    endforeach()
  endforeach()
  if(offenders)
    list(JOIN KV_WINDOW_ROOMS " < " order)
    list(JOIN offenders "\n  " names)
    message(FATAL_ERROR "Window room includes a room above it (${order}):\n  ${names}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED KV_CHECK_ROOT)
  kv_check_window_rooms(${KV_CHECK_ROOT})
endif()
