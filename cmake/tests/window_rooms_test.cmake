cmake_minimum_required(VERSION 3.25)
# The window rooms' check refuses an include of a higher room or of another
# function page, naming the file and what it includes, and lets a room
# include itself and the rooms below it; the project's own tree passes.

set(check ${KV_SOURCE_DIR}/cmake/KvWindowRooms.cmake)
file(REMOVE_RECURSE ${KV_WORK_DIR})

function(write_tree root)
  file(WRITE ${root}/ui/main/window.cpp
    "#include \"ui/main/window.h\"\n#include \"ui/pages/proxy/page_proxy.h\"\n"
    "#include \"ui/tasks/task_list.h\"\n#include \"ui/dialogs/about_win.h\"\n")
  file(WRITE ${root}/ui/pages/proxy/page_proxy.cpp
    "#include \"ui/pages/proxy/page_proxy.h\"\n#include \"ui/detail/block_map.h\"\n")
  file(WRITE ${root}/ui/detail/block_map.cpp
    "#include \"ui/tasks/task_list.h\"\n#include \"ui/frame/main_frame.h\"\n")
  file(WRITE ${root}/ui/tasks/tests/task_list_test.cpp "#include \"ui/openers/dialog_openers.h\"\n")
  file(WRITE ${root}/ui/openers/dialog_openers.cpp "#include \"ui/dialogs/about_win.h\"\n")
  file(WRITE ${root}/app/startup.cpp "#include \"ui/main/window.h\"\n")
endfunction()

write_tree(${KV_WORK_DIR}/clean)
execute_process(COMMAND ${CMAKE_COMMAND} -DKV_CHECK_ROOT=${KV_WORK_DIR}/clean -P ${check}
  RESULT_VARIABLE result ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "check refused the clean tree: ${err}")
endif()

foreach(upward
    "ui/tasks/recycle_bin.cpp|ui/main/main_window.h"
    "ui/detail/tests/detail_test.cpp|ui/main/tests/main_window_test_env.h"
    "ui/openers/opener_options.cpp|ui/tasks/task_list.h"
    "ui/dialogs/about_win.h|ui/frame/main_frame.h"
    "ui/tasks/task_commands.cpp|ui/detail/detail_area.h"
    "ui/pages/search/page_search.cpp|ui/pages/proxy/page_proxy.h"
    "ui/main/main_window.cpp|app/startup.h")
  string(REPLACE "|" ";" parts "${upward}")
  list(GET parts 0 file)
  list(GET parts 1 included)
  string(MAKE_C_IDENTIFIER ${file} name)
  write_tree(${KV_WORK_DIR}/${name})
  file(WRITE ${KV_WORK_DIR}/${name}/${file} "// upward\n  #  include \"${included}\"\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DKV_CHECK_ROOT=${KV_WORK_DIR}/${name} -P ${check}
    RESULT_VARIABLE result ERROR_VARIABLE err)
  if(result EQUAL 0)
    message(FATAL_ERROR "check passed ${file} including ${included}")
  endif()
  if(NOT err MATCHES "${file} includes ${included}")
    message(FATAL_ERROR "check output does not name ${file} and ${included}: ${err}")
  endif()
  if(err MATCHES "ui/main/window.cpp|page_proxy.cpp|block_map.cpp|app/startup.cpp")
    message(FATAL_ERROR "check names a file that includes downward: ${err}")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -DKV_CHECK_ROOT=${KV_SOURCE_DIR} -P ${check}
  RESULT_VARIABLE result ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the project's tree includes upward: ${err}")
endif()
