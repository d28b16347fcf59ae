/*
 * Labels a GL object after cutting the text to one byte below GL_MAX_LABEL_LENGTH, because GL
 * rejects a length that reaches the limit.
 */
#include "gpu/gl_object.hpp"

#include <algorithm>

namespace orbel::gpu {

void label_object(GLenum kind, GLuint name, std::string_view label) {
  if (label.empty() || name == 0) return;
  GLint max_length = 0;
  glGetIntegerv(GL_MAX_LABEL_LENGTH, &max_length);
  auto const length = std::min<std::size_t>(label.size(), max_length > 1 ? static_cast<std::size_t>(max_length - 1) : 0);
  glObjectLabel(kind, name, static_cast<GLsizei>(length), label.data());
}

}  // namespace orbel::gpu
