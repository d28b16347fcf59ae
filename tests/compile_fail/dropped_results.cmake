# A result that is dropped must not compile: the compiler refuses exactly the
# four drops in dropped_results.cpp, and nothing else in it.
execute_process(
  COMMAND ${CXX} -std=c++23 -fsyntax-only -Wall -Wextra -I${SRC} ${CMAKE_CURRENT_LIST_DIR}/dropped_results.cpp
  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
string(REGEX MATCHALL "dropped_results.cpp:[0-9]+:[0-9]+: (warning|error): [^\n]*" lines "${err}")
set(refused 0)
foreach(line IN LISTS lines)
  if(line MATCHES "ignoring returned value of type .*nodiscard")
    math(EXPR refused "${refused} + 1")
  else()
    message(FATAL_ERROR "unexpected diagnostic: ${line}")
  endif()
endforeach()
if(NOT refused EQUAL 4)
  message(FATAL_ERROR "${refused} of 4 dropped results refused:\n${err}")
endif()
