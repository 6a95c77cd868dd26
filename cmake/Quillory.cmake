# Helpers shared by every folder of the project.

# The project's compile settings: one interface target that every library, program and test links
# (PRIVATE), so the warnings and Qt's checks are the same everywhere and stated once.
if(NOT TARGET quillory_options)
  add_library(quillory_options INTERFACE)
  target_compile_options(quillory_options INTERFACE
    -Wall -Wextra -Wshadow
    $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual -Wnon-virtual-dtor>)
  target_compile_definitions(quillory_options INTERFACE QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
endif()

# quillory_add_library(<target> [EXCLUDE <names...>] [PUBLIC <targets...>] [PRIVATE <targets...>])
# One static library from the calling folder: every .cpp/.h of the folder and of its private/
# subfolder, less the units named in EXCLUDE (a unit is a name without extension, relative to the
# folder: "main"). A library is its folder: a core/ subfolder is a library of its own.
# PUBLIC dependencies are those a public header of the library exposes; PRIVATE ones only its .cpp
# files use.
function(quillory_add_library target)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;PUBLIC;PRIVATE" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
    "${CMAKE_CURRENT_SOURCE_DIR}/private/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/private/*.h")
  foreach(unit ${ARG_EXCLUDE})
    list(REMOVE_ITEM _src "${CMAKE_CURRENT_SOURCE_DIR}/${unit}.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/${unit}.h")
  endforeach()
  add_library(${target} STATIC ${_src})
  # Units include each other as "folder/Unit.h" from the source root.
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE} quillory_options)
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
# into each program rather than compiled again for each of them. q_testmain makes a QApplication
# (widgets), q_testmain_core a QCoreApplication for the programs of the headless libraries.
function(quillory_test_common_objects)
  if(TARGET q_testenv)
    return()
  endif()
  add_library(q_testenv OBJECT "${CMAKE_SOURCE_DIR}/tests/support/TestEnvironment.cpp")
  target_link_libraries(q_testenv PUBLIC Qt6::Core GTest::gtest PRIVATE quillory_options)
  quillory_test_definitions(q_testenv)
  add_library(q_testmain OBJECT "${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp")
  target_link_libraries(q_testmain PUBLIC Qt6::Widgets GTest::gtest PRIVATE quillory_options)
  add_library(q_testmain_core OBJECT "${CMAKE_SOURCE_DIR}/tests/support/TestMainCore.cpp")
  target_link_libraries(q_testmain_core PUBLIC Qt6::Core GTest::gtest PRIVATE quillory_options)
endfunction()

# quillory_add_test(<target> SOURCES <files...> DEPS <targets...> [LABELS <labels...>] [BROWSER | CORE]
#                   [ENVIRONMENT <one var=value>])
# The test links tests/support/TestMain.cpp (a QApplication on the offscreen platform); with CORE
# it links tests/support/TestMainCore.cpp (a QCoreApplication) and no widgets; with BROWSER
# tests/support/TestMainBrowser.cpp (the link schemes registered before the QApplication exists).
# A GoogleTest executable whose cases CTest runs one by one, in parallel, with a private home folder
# and Qt's offscreen platform, so that no test touches the real home folder or needs a display.
function(quillory_add_test target)
  cmake_parse_arguments(ARG "BROWSER;CORE" "ENVIRONMENT" "SOURCES;DEPS;LABELS" ${ARGN})
  quillory_test_common_objects()
  if(ARG_CORE)
    list(APPEND ARG_DEPS q_testmain_core)
  elseif(ARG_BROWSER)
    if(NOT TARGET q_testmain_browser)
      add_library(q_testmain_browser OBJECT "${CMAKE_SOURCE_DIR}/tests/support/TestMainBrowser.cpp")
      target_include_directories(q_testmain_browser PRIVATE "${CMAKE_SOURCE_DIR}")
      target_link_libraries(q_testmain_browser PUBLIC q_browser Qt6::Widgets GTest::gtest PRIVATE quillory_options)
    endif()
    list(APPEND ARG_DEPS q_testmain_browser Qt6::Widgets)
  else()
    list(APPEND ARG_DEPS q_testmain Qt6::Widgets)
  endif()
  add_executable(${target} ${ARG_SOURCES})
  # tests/CMakeLists.txt checks the case names of every such program.
  set_property(GLOBAL APPEND PROPERTY QUILLORY_TEST_PROGRAMS ${target})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock quillory_options)
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  # The test home, XDG folders and program folder are set by tests/support/TestEnvironment.cpp
  # before main runs (CTest's ENVIRONMENT cannot carry a list through gtest_discover_tests).
  target_link_libraries(${target} PRIVATE q_testenv)
  quillory_test_definitions(${target})
  set(_env_property "")
  if(ARG_ENVIRONMENT)
    set(_env_property ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  # A case's own time-out outranks the preset's: under a sanitizer the slow cases (the skin
  # fuzzers run whole) need three times as long.
  set(_case_timeout 300)
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    set(_case_timeout 900)
  endif()
  gtest_discover_tests(${target}
    TEST_PREFIX "${target}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      LABELS "${ARG_LABELS}"
      TIMEOUT ${_case_timeout}
      ${_env_property})
endfunction()

# Everything under res/ mirrors the program folder: res/const.dat, res/lang/, res/skins/, res/res/.
function(quillory_copy_shipped_files)
  add_custom_target(shipped_files ALL
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${CMAKE_SOURCE_DIR}/res" "${QUILLORY_PROGRAM_DIR}"
    COMMENT "Copying shipped files beside the executable")
endfunction()

# quillory_add_test_folder(<prefix> DEPS <targets...> [LABELS ...] [BROWSER] [ENVIRONMENT <var=value>]
#                          [CORE [GUI_TESTS <names...> GUI_DEPS <targets...>]])
# Every *Test.cpp of the calling folder becomes its own test program <prefix>_<name>, linked with the
# folder's other .cpp files (fixtures and helpers) and tests/support. One broken test file then
# breaks only its own program. CORE: the folder tests headless libraries, its programs get a
# QCoreApplication and no widgets; the files named in GUI_TESTS (without extension) are the
# exceptions that need windows: they get the QApplication main and GUI_DEPS besides DEPS. BROWSER:
# the programs show browser views and get the main that registers the link schemes first.
function(quillory_add_test_folder prefix)
  cmake_parse_arguments(ARG "BROWSER;CORE" "ENVIRONMENT" "DEPS;LABELS;GUI_TESTS;GUI_DEPS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp")
  file(GLOB _helpers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(REMOVE_ITEM _helpers ${_tests})
  # The folder's fixtures and helpers are compiled once and linked into each of its programs.
  set(_helper_lib "")
  if(_helpers)
    set(_helper_lib ${prefix}_helpers)
    add_library(${_helper_lib} OBJECT ${_helpers})
    target_include_directories(${_helper_lib} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests")
    target_link_libraries(${_helper_lib} PUBLIC ${ARG_DEPS} q_testsupport GTest::gtest GTest::gmock
      PRIVATE quillory_options)
    if(NOT ARG_CORE)
      target_link_libraries(${_helper_lib} PUBLIC Qt6::Widgets)
    endif()
    quillory_test_definitions(${_helper_lib})
  endif()
  foreach(t ${_tests})
    get_filename_component(_name "${t}" NAME_WE)
    set(_extra "")
    set(_deps ${ARG_DEPS})
    if(ARG_BROWSER)
      set(_extra BROWSER)
    elseif(ARG_CORE)
      if(_name IN_LIST ARG_GUI_TESTS)
        list(APPEND _deps ${ARG_GUI_DEPS})
      else()
        set(_extra CORE)
      endif()
    endif()
    set(_env "")
    if(ARG_ENVIRONMENT)
      set(_env ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    quillory_add_test(${prefix}_${_name} SOURCES "${t}" DEPS ${_deps} q_testsupport ${_helper_lib}
      LABELS ${ARG_LABELS} ${_extra} ${_env})
  endforeach()
endfunction()
