# Helpers shared by every folder of the project.

# quillory_add_library(<target> DEPS <targets...>)
# One static library per folder, built from the folder's .cpp/.h files and its private/ subfolder.
function(quillory_add_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
    "${CMAKE_CURRENT_SOURCE_DIR}/private/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/private/*.h")
  if(NOT _src)
    # A folder whose first sources have not landed yet still gives a library to link against.
    set(_empty "${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp")
    file(WRITE "${_empty}" "// no sources yet\n")
    set(_src "${_empty}")
  endif()
  add_library(${target} STATIC ${_src})
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# The definitions every test source may use: the test home, the source folder, the program folder.
function(quillory_test_definitions target)
  target_compile_definitions(${target} PRIVATE
    QUILLORY_TEST_HOME="${CMAKE_BINARY_DIR}/test-home"
    QUILLORY_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QUILLORY_TEST_PROGRAM_DIR="${QUILLORY_PROGRAM_DIR}")
endfunction()

# The test entry and the test environment are the same for every test program: compiled once, as
# object libraries, so that their objects (and the environment's static set-up) are linked whole
# into each program rather than compiled again for each of them.
function(quillory_test_common_objects)
  if(TARGET q_testenv)
    return()
  endif()
  add_library(q_testenv OBJECT "${CMAKE_SOURCE_DIR}/tests/support/TestEnvironment.cpp")
  target_link_libraries(q_testenv PUBLIC Qt6::Core GTest::gtest)
  quillory_test_definitions(q_testenv)
  add_library(q_testmain OBJECT "${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp")
  target_link_libraries(q_testmain PUBLIC Qt6::Widgets GTest::gtest)
endfunction()

# quillory_add_test(<target> SOURCES <files...> DEPS <targets...> [LABELS <labels...>] [OWN_MAIN])
# Without OWN_MAIN the test links tests/support/TestMain.cpp (a QApplication on the offscreen platform).
# A GoogleTest executable whose cases CTest runs one by one, in parallel, with a private home folder
# and Qt's offscreen platform, so that no test touches the real home folder or needs a display.
function(quillory_add_test target)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "SOURCES;DEPS;LABELS" ${ARGN})
  quillory_test_common_objects()
  if(NOT ARG_OWN_MAIN)
    list(APPEND ARG_DEPS q_testmain Qt6::Widgets)
  endif()
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  # The test home, XDG folders and program folder are set by tests/support/TestEnvironment.cpp
  # before main runs (CTest's ENVIRONMENT cannot carry a list through gtest_discover_tests).
  target_link_libraries(${target} PRIVATE q_testenv)
  quillory_test_definitions(${target})
  gtest_discover_tests(${target}
    TEST_PREFIX "${target}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      LABELS "${ARG_LABELS}"
      TIMEOUT 300)
endfunction()

# Everything under res/ mirrors the program folder: res/const.dat, res/lang/, res/skins/, res/res/.
function(quillory_copy_shipped_files)
  add_custom_target(shipped_files ALL
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${CMAKE_SOURCE_DIR}/res" "${QUILLORY_PROGRAM_DIR}"
    COMMENT "Copying shipped files beside the executable")
endfunction()

# quillory_add_test_folder(<prefix> DEPS <targets...> [LABELS ...])
# Every *Test.cpp of the calling folder becomes its own test program <prefix>_<name>, linked with the
# folder's other .cpp files (fixtures and helpers) and tests/support. One broken test file then
# breaks only its own program.
function(quillory_add_test_folder prefix)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "DEPS;LABELS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp")
  file(GLOB _helpers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(REMOVE_ITEM _helpers ${_tests})
  # The folder's fixtures and helpers are compiled once and linked into each of its programs.
  set(_helper_lib "")
  if(_helpers)
    set(_helper_lib ${prefix}_helpers)
    add_library(${_helper_lib} OBJECT ${_helpers})
    target_include_directories(${_helper_lib} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests")
    target_link_libraries(${_helper_lib} PUBLIC ${ARG_DEPS} q_testsupport GTest::gtest GTest::gmock)
    if(NOT ARG_OWN_MAIN)
      target_link_libraries(${_helper_lib} PUBLIC Qt6::Widgets)
    endif()
    quillory_test_definitions(${_helper_lib})
  endif()
  foreach(t ${_tests})
    get_filename_component(_name "${t}" NAME_WE)
    set(_extra "")
    if(ARG_OWN_MAIN)
      set(_extra OWN_MAIN)
    endif()
    quillory_add_test(${prefix}_${_name} SOURCES "${t}" DEPS ${ARG_DEPS} q_testsupport ${_helper_lib}
      LABELS ${ARG_LABELS} ${_extra})
  endforeach()
endfunction()
