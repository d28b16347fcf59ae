# The sample datasets the program ships with, made by the build from nothing
# but this tree: orbel-samples writes each sample's tables from fixed seeds,
# the freshly built orbel-graph imports, analyses and lays them out, writes
# the default view, a composition and the sample's 512 x 288 still. The
# bundles land in resources/ beside the programs (where find_resource looks in
# the build tree) and are installed to share/orbel; the stills are compiled
# into the desktop program (orbel_embed_sample_stills). orbel-samples settle
# replaces the recorded run times, so the bundles are the same bytes on every
# build.
#
# Each sample: its name for orbel-samples, its bundle name, the orbel-graph
# steps between the import and the view (STEPS) and the arguments of the
# composition (COMPOSE: its name and options; its trial still is dropped).
# A step is a "|"-separated argument list run in the sample's work folder,
# with @B@ standing for the bundle there.
set(ORBEL_SAMPLE_DIR "${CMAKE_BINARY_DIR}/samples")

function(orbel_sample name bundle)
  cmake_parse_arguments(ARG "" "" "STEPS;COMPOSE" ${ARGN})
  set(work "${ORBEL_SAMPLE_DIR}/${bundle}")
  set(out "${CMAKE_BINARY_DIR}/resources/${bundle}.orbel")
  set(stamp "${ORBEL_SAMPLE_DIR}/${bundle}.stamp")
  set(still "${ORBEL_SAMPLE_DIR}/${bundle}.png")
  file(MAKE_DIRECTORY "${work}")
  set(commands)
  foreach(step IN LISTS ARG_STEPS)
    string(REPLACE "@B@" "${bundle}.orbel" step "${step}")
    string(REPLACE "|" ";" step "${step}")
    list(APPEND commands COMMAND $<TARGET_FILE:orbel-graph> ${step})
  endforeach()
  string(REPLACE "@B@" "${bundle}.orbel" compose "${ARG_COMPOSE}")
  string(REPLACE "|" ";" compose "${compose}")
  add_custom_command(
    OUTPUT "${stamp}" "${still}"
    COMMAND ${CMAKE_COMMAND} -E rm -rf tables ${bundle}.orbel still.png compose.png
    COMMAND $<TARGET_FILE:orbel-samples> tables ${name} tables
    COMMAND $<TARGET_FILE:orbel-graph> import tables/graph.json --out ${bundle}.orbel
    ${commands}
    COMMAND $<TARGET_FILE:orbel-samples> view ${name} ${bundle}.orbel
    COMMAND $<TARGET_FILE:orbel-graph> compose ${bundle}.orbel ${compose} --out compose.png
    COMMAND $<TARGET_FILE:orbel-samples> settle ${bundle}.orbel
    COMMAND $<TARGET_FILE:orbel-graph> render ${bundle}.orbel --out still.png --width 512 --height 288 --no-legend
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/resources"
    COMMAND ${CMAKE_COMMAND} -E rename ${bundle}.orbel "${out}"
    COMMAND ${CMAKE_COMMAND} -E copy still.png "${still}"
    COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
    WORKING_DIRECTORY "${work}"
    DEPENDS orbel-samples orbel-graph
    COMMENT "Building the ${bundle} sample"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY ORBEL_SAMPLE_OUTPUTS "${stamp}" "${still}")
  install(DIRECTORY "${out}" DESTINATION share/orbel)
endfunction()

# The stills as read-only data of the desktop program, behind
# app/state/sample_stills.hpp; a sample not built gives no bytes. The source
# is written when the stills exist, with their hashes in it, so that a
# compiler cache tells a new picture from the old one.
function(orbel_embed_sample_stills target)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/generated/sample_stills_data.cpp")
  set(script "${PROJECT_SOURCE_DIR}/cmake/SampleStills.cmake")
  set(pngs)
  foreach(bundle IN LISTS ARGN)
    list(APPEND pngs "${ORBEL_SAMPLE_DIR}/${bundle}.png")
  endforeach()
  string(REPLACE ";" "," bundles "${ARGN}")
  if(pngs)
    add_custom_command(
      OUTPUT "${out}"
      COMMAND ${CMAKE_COMMAND} "-DOUT=${out}" "-DDIR=${ORBEL_SAMPLE_DIR}" "-DBUNDLES=${bundles}" -P "${script}"
      DEPENDS ${pngs} "${script}"
      COMMENT "Embedding the sample stills"
      VERBATIM)
  else()
    execute_process(COMMAND ${CMAKE_COMMAND} "-DOUT=${out}" "-DDIR=${ORBEL_SAMPLE_DIR}" "-DBUNDLES=" -P "${script}")
  endif()
  target_sources(${target} PRIVATE "${out}")
endfunction()
