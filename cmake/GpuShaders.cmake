# The GPU module's GLSL kernels: every src/gpu/shaders/<name>.comp becomes
# the generated header gpu/shaders/<name>.hpp holding the source text as the
# constant orbel::gpu::shaders::<name>, compiled by the driver at run time.
file(GLOB ORBEL_GPU_SHADER_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/gpu/shaders/*.comp)
set(ORBEL_GPU_SHADER_HEADERS)
foreach(shader ${ORBEL_GPU_SHADER_FILES})
  get_filename_component(name ${shader} NAME_WE)
  set(header ${PROJECT_BINARY_DIR}/generated/gpu/shaders/${name}.hpp)
  add_custom_command(OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -DSRC=${shader} -DOUT=${header} -DNAME=${name}
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedShader.cmake
    DEPENDS ${shader} ${PROJECT_SOURCE_DIR}/cmake/EmbedShader.cmake
    COMMENT "Embedding GLSL kernel ${name}")
  list(APPEND ORBEL_GPU_SHADER_HEADERS ${header})
endforeach()
target_sources(orbel_gpu PRIVATE ${ORBEL_GPU_SHADER_HEADERS})
target_include_directories(orbel_gpu PUBLIC ${PROJECT_BINARY_DIR}/generated)
