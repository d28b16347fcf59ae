# One static library per folder under src/. Sources are collected by glob so
# that adding a file to a module needs no edit here.
set(ORBEL_WARNINGS -Wall -Wextra -Wpedantic)
if(ORBEL_WERROR)
  list(APPEND ORBEL_WARNINGS -Werror)
endif()
list(APPEND ORBEL_WARNINGS -Wno-missing-field-initializers)
# g++ 12 at -O3 (Release) reports -Wrestrict and -Wstringop-overflow inside
# libstdc++'s own std::string and std::variant code: known false positives of
# that compiler. The -O2 builds (RelWithDebInfo, what CI tests) keep both.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND ORBEL_WARNINGS $<$<CONFIG:Release>:-Wno-restrict> $<$<CONFIG:Release>:-Wno-stringop-overflow>)
endif()

# Precompiled headers: most of a unit's compile time is spent parsing the same
# standard, fmt and (in the desktop program) toolkit and state headers, so
# each target parses them once. Every unit still includes what it uses, so a
# build without them (ORBEL_PCH=OFF) compiles too.
function(orbel_precompile target module tests)
  if(NOT ORBEL_PCH)
    return()
  endif()
  set(headers <algorithm> <cstdint> <expected> <filesystem> <functional> <memory> <optional> <span> <string>
    <string_view> <vector> <fmt/format.h>)
  # Only the system's and the toolkit's headers are precompiled. A header of
  # this tree in a precompiled header ties it to that file's modification
  # time: in another checkout (or after a touch) the compiler cache hands
  # back the same precompiled header, the compiler no longer recognises the
  # files it holds, includes them a second time and fails. Their absolute
  # path in the generated header also made every unit miss the cache in a
  # checkout at another path.
  if(module STREQUAL "app")
    list(APPEND headers <imgui.h>)
  endif()
  if(tests)
    list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
  # g++ 12 at -O2 misreports std::string concatenation as out-of-bounds or
  # overflowing copies (-Warray-bounds, -Wstringop-overflow, -Wrestrict inside
  # libstdc++'s char_traits) once the string header comes precompiled, the
  # same false positives its -O3 builds report; the test programs build
  # strings that way throughout. The libraries keep the warnings.
  if(tests AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-restrict)
  endif()
endfunction()

function(orbel_add_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  add_library(orbel_${name} STATIC ${srcs})
  target_include_directories(orbel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(orbel_${name} PRIVATE ${ORBEL_WARNINGS})
  target_link_libraries(orbel_${name} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY ORBEL_MODULES orbel_${name})
  orbel_precompile(orbel_${name} ${name} OFF)
endfunction()

# One test program per module: every tests/<module>/*.cpp file.
function(orbel_add_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/tests/${name}/*.cpp)
  # Files that several test programs share are compiled once, in an object
  # library of their own, and left out of the suite's own sources.
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM srcs ${PROJECT_SOURCE_DIR}/tests/${excluded})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(test_${name} PRIVATE ${ORBEL_WARNINGS})
  # A test unit is assertions around library calls, and the libraries keep
  # -O2: at -O1 the test programs compile about a tenth faster, which counts
  # on a machine with few cores.
  target_compile_options(test_${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1>)
  # Paths come from orbel_test_paths (tests/test_paths.hpp), not from compile
  # definitions, so that a checkout at another path hits the compiler cache.
  target_link_libraries(test_${name} PRIVATE orbel_${name} ${ARG_DEPS} orbel_test_paths GTest::gtest GTest::gmock
    orbel_test_main)
  orbel_precompile(test_${name} ${name} ON)
  # Each suite carries a label, so that one suite can be run or repeated
  # alone (`ctest -L desktop --repeat until-fail:10`).
  set(label ${name})
  if(name STREQUAL "app")
    set(label desktop)
  elseif(name STREQUAL "control_api")
    set(label control)
  elseif(name STREQUAL "mcp")
    set(label adapter)
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ORBEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}" LABELS ${label})
endfunction()
