/*
 * Collects buffer ranges and textures, then checks and applies them to the GL context in one pass.
 * The recording methods only append and return the set for chaining, so a bad range first shows up
 * in bind. bind takes buffers before textures, checks each entry just before binding it and stops
 * at the first failure; entries bound by then stay bound.
 */
#include "gpu/binding.hpp"

#include <fmt/format.h>

namespace orbel::gpu {

// An absent size is stored as absent and worked out in bind, so the range follows the buffer: with
// offset 64 it covers 192 bytes of a 256-byte buffer and 448 once that has grown to 512.
BindingSet& BindingSet::storage(std::uint32_t index, Buffer const& buffer, std::uint64_t offset,
                                std::optional<std::uint64_t> size) {
  buffers_.push_back({GL_SHADER_STORAGE_BUFFER, index, &buffer, offset, size});
  return *this;
}

BindingSet& BindingSet::uniform(std::uint32_t index, Buffer const& buffer, std::uint64_t offset,
                                std::optional<std::uint64_t> size) {
  buffers_.push_back({GL_UNIFORM_BUFFER, index, &buffer, offset, size});
  return *this;
}

BindingSet& BindingSet::texture(std::uint32_t unit, Texture const& texture, Sampler const* sampler) {
  textures_.push_back({unit, &texture, sampler});
  return *this;
}

// bind applies entries in order, so where both sets use the same target and index, the one from
// other wins.
BindingSet& BindingSet::merge(BindingSet const& other) {
  buffers_.insert(buffers_.end(), other.buffers_.begin(), other.buffers_.end());
  textures_.insert(textures_.end(), other.textures_.begin(), other.textures_.end());
  return *this;
}

core::Status BindingSet::bind(GpuThreadContext const& tc) const {
  GpuLimitsSummary const& g = tc.info().granted_limits;
  // These values stand if a query writes nothing: alignment 1 accepts any offset, while the zero
  // limits refuse every uniform buffer and texture.
  GLint uniform_alignment = 1;
  GLint uniform_block = 0;
  GLint uniform_points = 0;
  GLint texture_units = 0;
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &uniform_alignment);
  glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &uniform_block);
  glGetIntegerv(GL_MAX_UNIFORM_BUFFER_BINDINGS, &uniform_points);
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &texture_units);
  for (BufferEntry const& e : buffers_) {
    Buffer const& b = *e.buffer;
    b.check_thread();
    bool const storage = e.target == GL_SHADER_STORAGE_BUFFER;
    char const* kind = storage ? "storage" : "uniform";
    // Must precede the size computation, where b.size() - e.offset would wrap around in unsigned
    // arithmetic. An offset equal to the buffer size passes here and is refused below as an empty
    // range.
    if (e.offset > b.size())
      return std::unexpected(core::CoreError::validation(fmt::format(
          "{} binding {}: offset {} lies past the end of GPU buffer \"{}\" ({} bytes)", kind, e.index, e.offset,
          b.label(), b.size())));
    std::uint64_t const size = e.size.value_or(b.size() - e.offset);
    if (size == 0 || size > b.size() - e.offset)
      return std::unexpected(core::CoreError::validation(fmt::format(
          "{} binding {}: bytes {}..{} do not fit GPU buffer \"{}\" ({} bytes)", kind, e.index, e.offset,
          e.offset + size, b.label(), b.size())));
    // Raised to at least 1 so the modulo below never divides by zero.
    std::uint64_t const alignment = storage ? std::max<std::uint64_t>(g.min_storage_buffer_offset_alignment, 1)
                                            : static_cast<std::uint64_t>(std::max(uniform_alignment, 1));
    if (e.offset % alignment != 0)
      return std::unexpected(core::CoreError::validation(fmt::format(
          "{} binding {}: offset {} is not a multiple of {}", kind, e.index, e.offset, alignment)));
    std::uint64_t const max_size =
        storage ? g.max_storage_buffer_binding_size : static_cast<std::uint64_t>(std::max(uniform_block, 0));
    if (size > max_size)
      return std::unexpected(core::CoreError::limit(fmt::format(
          "{} binding {} of {} bytes is larger than this GPU allows ({} bytes)", kind, e.index, size, max_size)));
    // Storage binding points are counted per stage; the smallest stage's
    // count bounds the points any program may use.
    std::uint64_t const points = storage ? g.max_storage_buffers_per_shader_stage
                                         : static_cast<std::uint64_t>(std::max(uniform_points, 0));
    // Indices count from 0, so 8 points allow 0 to 7.
    if (e.index >= points)
      return std::unexpected(core::CoreError::limit(
          fmt::format("{} binding {} is beyond the {} binding points this GPU grants", kind, e.index, points)));
    glBindBufferRange(e.target, e.index, b.name(), static_cast<GLintptr>(e.offset), static_cast<GLsizeiptr>(size));
  }
  for (TextureEntry const& e : textures_) {
    e.texture->check_thread();
    if (e.unit >= static_cast<std::uint32_t>(std::max(texture_units, 0)))
      return std::unexpected(core::CoreError::limit(
          fmt::format("texture unit {} is beyond the {} units this GPU has", e.unit, texture_units)));
    // glBindTexture acts on the active unit, so the unit is selected first; glBindSampler takes
    // the unit number directly.
    glActiveTexture(GL_TEXTURE0 + e.unit);
    glBindTexture(GL_TEXTURE_2D, e.texture->name());
    if (e.sampler) e.sampler->check_thread();
    // Binding sampler 0 clears one left on the unit by earlier work, which would otherwise
    // override the texture's own state.
    glBindSampler(e.unit, e.sampler ? e.sampler->name() : 0);
  }
  // Leaves unit 0 active after success, even for an empty set; an error return skips this.
  glActiveTexture(GL_TEXTURE0);
  return {};
}

}  // namespace orbel::gpu
