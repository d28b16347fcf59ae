# The share bundle's page and script (src/cli/headless/share/index.html and
# viewer.js) embedded at build time as the constants
# orbel::cli::headless::share_files::index_html and ::viewer_js in the
# generated headers cli/headless/share/<name>.hpp, written out unchanged.
function(orbel_embed_share_files target)
  set(headers)
  foreach(file index.html viewer.js)
    string(REPLACE "." "_" name ${file})
    set(src ${PROJECT_SOURCE_DIR}/src/cli/headless/share/${file})
    set(header ${PROJECT_BINARY_DIR}/generated/cli/headless/share/${name}.hpp)
    add_custom_command(OUTPUT ${header}
      COMMAND ${CMAKE_COMMAND} -DSRC=${src} -DOUT=${header} -DNAME=${name}
              -DNAMESPACE=orbel::cli::headless::share_files -P ${PROJECT_SOURCE_DIR}/cmake/EmbedShader.cmake
      DEPENDS ${src} ${PROJECT_SOURCE_DIR}/cmake/EmbedShader.cmake
      COMMENT "Embedding the share bundle's ${file}")
    list(APPEND headers ${header})
  endforeach()
  target_sources(${target} PRIVATE ${headers})
  target_include_directories(${target} PUBLIC ${PROJECT_BINARY_DIR}/generated)
endfunction()
