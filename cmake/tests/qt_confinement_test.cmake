cmake_minimum_required(VERSION 3.25)
# The Qt confinement check refuses a Qt include outside the window folders,
# naming the file, and a headless room that links Qt; it lets the window
# folders include Qt.

set(check ${KV_SOURCE_DIR}/cmake/KvQtConfinement.cmake)
file(REMOVE_RECURSE ${KV_WORK_DIR})

function(write_tree root)
  file(WRITE ${root}/ui/main/window.cpp "#include <QMainWindow>\n")
  file(WRITE ${root}/app/main.cpp "#include <QtWidgets/QApplication>\n")
  file(WRITE ${root}/i18n/qt/apply.h "  #  include <QWidget>\n")
  file(WRITE ${root}/platform/qt/pump.cpp "#include <qcoreapplication.h>\n")
  file(WRITE ${root}/core/queue.cpp "#include \"core/queue.h\"\n#include <queue>\n")
  file(WRITE ${root}/build/ui_dialogs_autogen/moc.cpp "#include <QObject>\n")
endfunction()

function(expect_check root expect_failure expected_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DKV_CHECK_ROOT=${root} -P ${check}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expect_failure AND result EQUAL 0)
    message(FATAL_ERROR "check passed ${root}")
  elseif(NOT expect_failure AND NOT result EQUAL 0)
    message(FATAL_ERROR "check refused ${root}: ${err}")
  endif()
  if(expected_text AND NOT err MATCHES "${expected_text}")
    message(FATAL_ERROR "check output lacks '${expected_text}': ${err}")
  endif()
  foreach(allowed ui/main/window.cpp app/main.cpp i18n/qt/apply.h platform/qt/pump.cpp)
    if(err MATCHES "${allowed}")
      message(FATAL_ERROR "check names the window file ${allowed}: ${err}")
    endif()
  endforeach()
endfunction()

# The include check, on a clean tree and on trees with one leak each.
write_tree(${KV_WORK_DIR}/clean)
expect_check(${KV_WORK_DIR}/clean FALSE "")
foreach(leak
    "core/leak.cpp|#include <QString>"
    "engine/sub/leak.h|#include <QtCore/QByteArray>"
    "i18n/leak.cpp|# include \"QWidget\""
    "platform/leak.cpp|#include <qglobal.h>")
  string(REPLACE "|" ";" parts "${leak}")
  list(GET parts 0 file)
  list(GET parts 1 line)
  string(MAKE_C_IDENTIFIER ${file} name)
  write_tree(${KV_WORK_DIR}/${name})
  file(WRITE ${KV_WORK_DIR}/${name}/${file} "// leak\n${line}\n")
  expect_check(${KV_WORK_DIR}/${name} TRUE "${file}")
endforeach()

# The library check, on fixture projects with stand-in Qt targets.
foreach(case
    "core|kv_room(core LIBS Qt6::Widgets)|Headless room core links the window library Qt6::Widgets"
    "engine|kv_qt_room(ui_main)\nkv_room(engine DEPS ui_main)|Headless room engine links the window library ui_main"
    "clean|kv_room(core)\nkv_qt_room(ui_main DEPS core)|")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 rooms)
  list(GET parts 2 expected)
  set(project ${KV_WORK_DIR}/project_${name})
  file(WRITE ${project}/CMakeLists.txt
    "cmake_minimum_required(VERSION 3.25)\nproject(Fixture LANGUAGES NONE)\n"
    "add_library(Threads::Threads INTERFACE IMPORTED)\n"
    "add_library(Qt6::Widgets INTERFACE IMPORTED)\n"
    "include(${KV_SOURCE_DIR}/cmake/KvRoom.cmake)\n"
    "include(${KV_SOURCE_DIR}/cmake/KvQtRoom.cmake)\n"
    "include(${check})\n"
    "${rooms}\n"
    "kv_check_headless_rooms()\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${project} -B ${project}/build
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expected)
    if(result EQUAL 0 OR NOT err MATCHES "${expected}")
      message(FATAL_ERROR "fixture ${name}: expected '${expected}', got ${result}: ${err}")
    endif()
  elseif(NOT result EQUAL 0)
    message(FATAL_ERROR "fixture ${name} refused: ${err}")
  endif()
endforeach()
