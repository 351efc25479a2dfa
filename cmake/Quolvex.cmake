# Helpers shared by every library of the tree.
#
# quolvex_library(<name> [SUBDIRS <folders...>] DEPS <targets...>)
#   A static library from every .cpp beside the calling CMakeLists.txt and in the
#   SUBDIRS given (a library's layers). Headers are included as "<folder>/<Header>.h"
#   (for example "base/String.h", or "<folder>/<layer>/<Header>.h"), so the parent
#   folder is the public include root.
# quolvex_tests(<name> LABEL <label> [DIR <folder>] [TIMEOUT <s>] DEPS <targets...>)
#   One GoogleTest executable from the .cpp files of a tests folder; each test case
#   becomes a CTest test with the label and time-out.
# quolvex_test_properties(<test> LABELS <labels> TIMEOUT <s> [SKIP_RETURN_CODE <n>]
#                         [PROCESSORS <n>] [ENVIRONMENT <vars>])
#   The properties of a test added with add_test. PROCESSORS is how many programs of
#   its own it keeps busy at once (CTest counts them against -j).
#
# Every time-out is written as what the test may take on an idle machine. CTest gives it
# QUOLVEX_TEST_PATIENCE times as long, and the tests' own waits (the shell harness's
# wait_until) stretch their caps by the same factor, which they find in the environment:
# a host that runs four times as many busy threads as it has cores fails no test for its
# load alone, while a test whose event comes ends as soon as it does.
set(QUOLVEX_TEST_PATIENCE 5)

function(quolvex_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(QUOLVEX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(QUOLVEX_SANITIZE)
  string(REPLACE ";" "," _san "${QUOLVEX_SANITIZE}")
  add_compile_options(-fsanitize=${_san} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${_san})
  if(_san MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

function(quolvex_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;SUBDIRS" ${ARGN})
  set(_globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(_sub ${ARG_SUBDIRS})
    list(APPEND _globs ${CMAKE_CURRENT_SOURCE_DIR}/${_sub}/*.cpp)
  endforeach()
  file(GLOB _src CONFIGURE_DEPENDS ${_globs})
  if(NOT _src)
    return()
  endif()
  add_library(${name} STATIC ${_src})
  get_filename_component(_root ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  target_include_directories(${name} PUBLIC ${_root})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  quolvex_warnings(${name})
endfunction()

function(quolvex_tests name)
  if(NOT QUOLVEX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LABEL;DIR;TIMEOUT" "DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR tests)
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  math(EXPR _timeout "${ARG_TIMEOUT} * ${QUOLVEX_TEST_PATIENCE}")
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    QUOLVEX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QUOLVEX_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}"
    QUOLVEX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  quolvex_warnings(${name})
  # The list of test cases is asked for when the tests run, on a machine that may be
  # busy: its time-out is stretched as the tests' are.
  math(EXPR _discovery "10 * ${QUOLVEX_TEST_PATIENCE}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT ${_discovery}
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${_timeout}
               ENVIRONMENT QUOLVEX_TEST_PATIENCE=${QUOLVEX_TEST_PATIENCE})
endfunction()

function(quolvex_test_properties test)
  cmake_parse_arguments(ARG "" "TIMEOUT;SKIP_RETURN_CODE;PROCESSORS" "LABELS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_TIMEOUT OR NOT ARG_LABELS OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quolvex_test_properties(${test}): LABELS and TIMEOUT, and nothing unknown")
  endif()
  math(EXPR _timeout "${ARG_TIMEOUT} * ${QUOLVEX_TEST_PATIENCE}")
  list(PREPEND ARG_ENVIRONMENT QUOLVEX_TEST_PATIENCE=${QUOLVEX_TEST_PATIENCE})
  set_tests_properties(${test} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${_timeout}
                       ENVIRONMENT "${ARG_ENVIRONMENT}")
  if(ARG_SKIP_RETURN_CODE)
    set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE ${ARG_SKIP_RETURN_CODE})
  endif()
  if(ARG_PROCESSORS)
    set_tests_properties(${test} PROPERTIES PROCESSORS ${ARG_PROCESSORS})
  endif()
endfunction()

# quolvex_fuzzer(<name> SOURCES <files...> DEPS <targets...>)
#   A libFuzzer target (with -DQUOLVEX_BUILD_FUZZ=ON and clang). Its seed corpus is
#   fuzz/corpus/<name> in the source tree; scripts/fuzz.sh runs every target.
if(QUOLVEX_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUOLVEX_BUILD_FUZZ needs clang (cmake --preset fuzz)")
  endif()
  # Every library is built with coverage feedback, so the fuzzer sees into the code
  # it drives; only the fuzz executables link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

function(quolvex_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  quolvex_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY QUOLVEX_FUZZERS ${name})
endfunction()

# quolvex_string_table(<target> HEADER <folder/Name.h> NAMESPACE <ns> FILES <texts...>)
#   Generates one string table from text files of `<id> <NAME> "<text>"` lines
#   (cmake/string_table.py): a header of named ids with Install(), included as
#   "<folder/Name.h>", and the table itself, both compiled into the target.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
function(quolvex_string_table target)
  cmake_parse_arguments(ARG "" "HEADER;NAMESPACE" "FILES" ${ARGN})
  set(_gen ${CMAKE_CURRENT_BINARY_DIR}/generated)
  set(_header ${_gen}/${ARG_HEADER})
  string(REGEX REPLACE "\\.h$" ".cpp" _source ${_header})
  get_filename_component(_dir ${_header} DIRECTORY)
  file(MAKE_DIRECTORY ${_dir})
  set(_inputs)
  foreach(f ${ARG_FILES})
    list(APPEND _inputs ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
  add_custom_command(
    OUTPUT ${_header} ${_source}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/string_table.py
            --namespace ${ARG_NAMESPACE} --header ${_header} --include ${ARG_HEADER} --source ${_source} ${_inputs}
    DEPENDS ${_inputs} ${CMAKE_SOURCE_DIR}/cmake/string_table.py
    COMMENT "Generating the string table ${ARG_HEADER}")
  target_sources(${target} PRIVATE ${_header} ${_source})
  target_include_directories(${target} PUBLIC ${_gen})
endfunction()
