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
  set(warning_flags "")
  if(tests AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    set(warning_flags -Wno-array-bounds -Wno-stringop-overflow -Wno-restrict)
  endif()
  if(module STREQUAL "app")
    target_precompile_headers(${target} PRIVATE ${headers})
  else()
    # One precompiled header for all modules and one for all test programs
    # (the desktop's, with the toolkit, are their own): each took as long as
    # a unit, once a target. The owner is a target of one empty unit with the
    # flags and definitions its users compile with; a user whose flags differ
    # is told by -Winvalid-pch, an error under ORBEL_WERROR.
    set(owner orbel_pch_modules)
    if(tests)
      set(owner orbel_pch_tests)
    endif()
    if(NOT TARGET ${owner})
      file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/pch/${owner}.cpp CONTENT "// The precompiled header's own unit.\n")
      add_library(${owner} OBJECT ${CMAKE_BINARY_DIR}/pch/${owner}.cpp)
      target_compile_options(${owner} PRIVATE ${ORBEL_WARNINGS} ${warning_flags})
      target_link_libraries(${owner} PRIVATE fmt::fmt spdlog::spdlog)
      if(tests)
        target_compile_options(${owner} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1>)
        target_link_libraries(${owner} PRIVATE GTest::gtest GTest::gmock)
      endif()
      target_precompile_headers(${owner} PRIVATE ${headers})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endif()
  # g++ 12 at -O2 misreports std::string concatenation as out-of-bounds or
  # overflowing copies (-Warray-bounds, -Wstringop-overflow, -Wrestrict inside
  # libstdc++'s char_traits) once the string header comes precompiled, the
  # same false positives its -O3 builds report; the test programs build
  # strings that way throughout. The libraries keep the warnings.
  target_compile_options(${target} PRIVATE ${warning_flags})
endfunction()

# Unity builds: a target's units are compiled a batch at a time, each batch
# one unit that includes its files in turn, so the headers they share (this
# tree's own above all, which the precompiled header leaves out) are parsed
# once a batch instead of once a file. In the desktop program and its tests
# those headers are most of a unit's time. A batch is up to
# ORBEL_UNITY_BATCH_SIZE files of one folder in name order, so a file added
# to a folder changes the batches of that folder only.
#
# The batches are written here rather than by CMake's UNITY_BUILD, whose
# batch files include each source by its absolute path: those paths are in
# the text the compiler cache hashes, so no batch would hit the cache in a
# checkout at another path. These include their files by a path relative to
# the batch file.
#
# Names in a file's anonymous namespace are seen by the files after it in its
# batch: a file whose names collide with a neighbour's is listed in
# cmake/UnityAlone.cmake and compiled alone, as is a file with compile
# definitions or options of its own.
include(${CMAKE_CURRENT_LIST_DIR}/UnityAlone.cmake)
#
# PROLOGUE: lines each batch begins with, for a switch that a file sets
# before its first include and that holds only up to the header's first
# inclusion in the batch (Dear ImGui's IMGUI_DEFINE_MATH_OPERATORS).
function(orbel_unity target)
  cmake_parse_arguments(ARG "" "PROLOGUE" "" ${ARGN})
  if(NOT ORBEL_UNITY)
    return()
  endif()
  get_target_property(srcs ${target} SOURCES)
  list(SORT srcs)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/unity/${target})
  set(folder "")
  set(group 0)
  set(count 0)
  set(batches "")
  set(batched "")
  foreach(src IN LISTS srcs)
    if(NOT src MATCHES "\\.cpp$" OR NOT IS_ABSOLUTE "${src}")
      continue()
    endif()
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    get_source_file_property(defs ${src} COMPILE_DEFINITIONS)
    get_source_file_property(opts ${src} COMPILE_OPTIONS)
    get_source_file_property(generated ${src} GENERATED)
    if(rel IN_LIST ORBEL_UNITY_ALONE OR rel MATCHES "^\\.\\." OR defs OR opts OR generated)
      continue()
    endif()
    get_filename_component(dir ${rel} DIRECTORY)
    if(NOT dir STREQUAL folder OR count EQUAL ORBEL_UNITY_BATCH_SIZE)
      math(EXPR group "${group} + 1")
      set(folder ${dir})
      set(count 0)
      list(APPEND batches ${group})
      set(text_${group} "// A unity batch of ${target} (cmake/OrbelModule.cmake).\n${ARG_PROLOGUE}\n")
    endif()
    math(EXPR count "${count} + 1")
    file(RELATIVE_PATH from_batch ${out_dir} ${src})
    string(APPEND text_${group} "#include \"${from_batch}\"\n")
    list(APPEND batched ${src})
  endforeach()
  # Out of the target's own list (not marked as headers, which would take a
  # file shared with another target of the folder from that one too).
  list(REMOVE_ITEM srcs ${batched})
  set_property(TARGET ${target} PROPERTY SOURCES ${srcs})
  foreach(group IN LISTS batches)
    file(CONFIGURE OUTPUT ${out_dir}/batch_${group}.cpp CONTENT "${text_${group}}")
    target_sources(${target} PRIVATE ${out_dir}/batch_${group}.cpp)
  endforeach()
  # A type of the anonymous namespace in a class is what this warns about
  # outside the main file; in a batch every file is outside it. The build
  # without batches (ORBEL_UNITY=OFF) keeps the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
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
# PROLOGUE: what each unity batch of the program begins with (orbel_unity).
function(orbel_add_tests name)
  cmake_parse_arguments(ARG "" "PROLOGUE" "DEPS;EXCLUDE" ${ARGN})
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
  orbel_unity(test_${name} PROLOGUE "${ARG_PROLOGUE}")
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
