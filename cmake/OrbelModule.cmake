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

function(orbel_add_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  add_library(orbel_${name} STATIC ${srcs})
  target_include_directories(orbel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(orbel_${name} PRIVATE ${ORBEL_WARNINGS})
  target_link_libraries(orbel_${name} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY ORBEL_MODULES orbel_${name})
endfunction()

# One test program per module: every tests/<module>/*.cpp file.
function(orbel_add_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/tests/${name}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(test_${name} PRIVATE ${ORBEL_WARNINGS})
  target_compile_definitions(test_${name} PRIVATE
    ORBEL_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    ORBEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(test_${name} PRIVATE orbel_${name} ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ORBEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
