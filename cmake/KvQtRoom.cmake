# kv_qt_room(NAME [DEPS target...] [LIBS lib...] [TEST_LIBS lib...])
#
# A room of the window side: kv_room with Qt Widgets and moc.  Its test
# binary's main() (kv_qt_test_main, platform/qt/testing) creates the
# QApplication, on the offscreen platform unless QT_QPA_PLATFORM is set.
function(kv_qt_room name)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS;TEST_LIBS" ${ARGN})
  kv_room(${name} QT
    DEPS ${ARG_DEPS}
    LIBS Qt6::Widgets ${ARG_LIBS}
    TEST_LIBS ${ARG_TEST_LIBS}
    TEST_MAIN kv_qt_test_main)
  get_target_property(type ${name} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  if(TARGET ${name}_tests)
    set_target_properties(${name}_tests PROPERTIES AUTOMOC ON)
  endif()
endfunction()

# kv_screenshot_tests(TARGET)
#
# A second CTest entry for a Qt room's test binary: only its *Screenshot*
# tests, on a private X server (scripts/with-xvfb), where they grab the real
# windows into build/screenshots/.  Run by the offscreen suite, those tests
# skip themselves.  Nothing happens while the room has no test binary.
function(kv_screenshot_tests target)
  if(NOT TARGET ${target})
    return()
  endif()
  add_test(NAME ${target}.screenshots
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-xvfb
            $<TARGET_FILE:${target}> --gtest_filter=*Screenshot*)
  set_tests_properties(${target}.screenshots PROPERTIES TIMEOUT 300)
endfunction()
