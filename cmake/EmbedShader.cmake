# Writes the text file SRC (GLSL, or the share page and script) to the header
# OUT as the string constant
# NAMESPACE::NAME (run as a script by orbel_embed_shaders, GpuShaders.cmake).
file(READ ${SRC} text)
file(WRITE ${OUT}.tmp "// Generated from ${SRC}; edit that file.\n#pragma once\n\nnamespace ${NAMESPACE} {\n\ninline constexpr char ${NAME}[] = R\"glsl(${text})glsl\";\n\n}  // namespace ${NAMESPACE}\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
