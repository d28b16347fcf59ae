# Writes the GLSL file SRC to the header OUT as the string constant
# orbel::gpu::shaders::NAME (run as a script by GpuShaders.cmake).
file(READ ${SRC} text)
file(WRITE ${OUT}.tmp "// Generated from ${SRC}; edit that file.\n#pragma once\n\nnamespace orbel::gpu::shaders {\n\ninline constexpr char ${NAME}[] = R\"glsl(${text})glsl\";\n\n}  // namespace orbel::gpu::shaders\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
