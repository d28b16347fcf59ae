# One smoke run of a fuzz target in the test build: every seed (the committed
# corpus and the test data fuzz/seeds.txt names) is run once as it is, then
# the driver mutates them for SECONDS. Fails when the target faults (a
# non-zero exit or a saved crash or timeout input).
#
#   cmake -DFUZZER=<fuzz_target> -DTARGET=<name> -DROOT=<repository> -DWORK=<folder> -DSECONDS=3 -P smoke.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)

file(GLOB seeds ${ROOT}/fuzz/corpus/${TARGET}/*)
set(dict "")
file(STRINGS ${ROOT}/fuzz/seeds.txt lines)
foreach(line IN LISTS lines)
  if(line MATCHES "^seed ${TARGET} (.+)$")
    file(GLOB found ${ROOT}/${CMAKE_MATCH_1})
    if(NOT found)
      message(FATAL_ERROR "fuzz/seeds.txt: no file matches ${CMAKE_MATCH_1}")
    endif()
    list(APPEND seeds ${found})
  elseif(line MATCHES "^dict ${TARGET} (.+)$")
    set(dict -dict=${ROOT}/${CMAKE_MATCH_1})
  endif()
endforeach()
set(i 0)
foreach(seed IN LISTS seeds)
  get_filename_component(name ${seed} NAME)
  math(EXPR i "${i} + 1")
  file(COPY_FILE ${seed} ${WORK}/corpus/seed-${i}-${name})
endforeach()

# One pool thread, as scripts/fuzz.sh runs them.
if(seeds)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ORBEL_THREADS=1 ${FUZZER} -timeout=60 ${seeds}
    RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "a seed of ${TARGET} faults (exit ${rc}):\n${err}")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ORBEL_THREADS=1
  ${FUZZER} -max_total_time=${SECONDS} -timeout=10 -artifact_prefix=${WORK}/artifacts/ ${dict} ${WORK}/corpus
  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
file(GLOB artifacts ${WORK}/artifacts/*)
if(NOT rc EQUAL 0 OR artifacts)
  message(FATAL_ERROR "${TARGET} faulted (exit ${rc}; saved: ${artifacts}):\n${err}")
endif()
string(REGEX MATCH "==fuzz== done[^\n]*" done "${err}")
list(LENGTH seeds n)
message(STATUS "${TARGET}: ${n} seeds; ${done}")
