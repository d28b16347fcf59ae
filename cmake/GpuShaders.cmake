# GLSL embedded at build time: every file of src/<module>/shaders matching
# PATTERN becomes the generated header <module>/shaders/<name>.hpp holding the
# source text as the constant orbel::<module>::shaders::<name>, compiled by
# the driver at run time.
function(orbel_embed_shaders module pattern)
  file(GLOB shader_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${module}/shaders/${pattern})
  set(headers)
  foreach(shader ${shader_files})
    get_filename_component(name ${shader} NAME_WE)
    set(header ${PROJECT_BINARY_DIR}/generated/${module}/shaders/${name}.hpp)
    add_custom_command(OUTPUT ${header}
      COMMAND ${CMAKE_COMMAND} -DSRC=${shader} -DOUT=${header} -DNAME=${name}
              -DNAMESPACE=orbel::${module}::shaders -P ${PROJECT_SOURCE_DIR}/cmake/EmbedShader.cmake
      DEPENDS ${shader} ${PROJECT_SOURCE_DIR}/cmake/EmbedShader.cmake
      COMMENT "Embedding GLSL ${module}/${name}")
    list(APPEND headers ${header})
  endforeach()
  target_sources(orbel_${module} PRIVATE ${headers})
  target_include_directories(orbel_${module} PUBLIC ${PROJECT_BINARY_DIR}/generated)
endfunction()

orbel_embed_shaders(gpu "*.comp")
