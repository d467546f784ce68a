# kv_room(NAME [DEPS target...] [LIBS lib...] [TEST_LIBS lib...] [TEST_MAIN target])
#
# One room is one library: every .cpp beside the room's CMakeLists.txt is a
# source of the library, every .cpp in tests/ belongs to the room's single
# test binary NAME_tests.  Headers are included from the project root
# ("platform/ini_file.h").  The test binary's main() comes from TEST_MAIN
# (GoogleTest's own by default).  Rooms made here are headless unless
# kv_qt_room made them (see cmake/KvQtRoom.cmake).
function(kv_room name)
  cmake_parse_arguments(ARG "QT" "TEST_MAIN" "DEPS;LIBS;TEST_LIBS" ${ARGN})
  if(NOT ARG_TEST_MAIN)
    set(ARG_TEST_MAIN GTest::gtest_main)
  endif()
  if(ARG_QT)
    set_property(GLOBAL APPEND PROPERTY KV_QT_ROOMS ${name})
  else()
    set_property(GLOBAL APPEND PROPERTY KV_HEADLESS_ROOMS ${name})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} ${scope} ${ARG_DEPS} ${ARG_LIBS} Threads::Threads)

  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(test_sources)
    add_executable(${name}_tests ${test_sources})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_LIBS} ${ARG_TEST_MAIN} GTest::gtest GTest::gmock)
    target_compile_definitions(${name}_tests PRIVATE
      KV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      KV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
    gtest_discover_tests(${name}_tests
      TEST_PREFIX "${name}."
      DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300)
  endif()
endfunction()
