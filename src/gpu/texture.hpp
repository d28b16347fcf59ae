#pragma once
// Colour textures and the offscreen targets drawn into, with read-back to
// top-down rows. Rectangles and rows use a top-left origin throughout; the
// conversion to GL's bottom-left origin happens here and in the pass only.

#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "gpu/context.hpp"
#include "gpu/fence.hpp"
#include "gpu/gl_object.hpp"

namespace orbel::gpu {

enum class TextureFormat : std::uint8_t { Rgba8, Rgba16F };

// Bytes per pixel as read back: 4 for RGBA8, 8 (four half floats) for RGBA16F.
std::uint32_t texel_bytes(TextureFormat format);

class Texture {
 public:
  // LimitExceeded when a side is 0 or above the granted largest texture.
  static core::Result<Texture> create(GpuThreadContext const& tc, TextureFormat format, std::uint32_t width,
                                      std::uint32_t height, std::string_view label);

  Texture(Texture&& o) noexcept;
  Texture& operator=(Texture&& o) noexcept;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  ~Texture();

  // See Buffer::take_over.
  void take_over(GpuThreadContext const& tc, Fence const& sent);

  GLuint name() const { return name_; }
  TextureFormat format() const { return format_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::string const& label() const { return label_; }
  void check_thread() const { owner_.check_thread(); }

 private:
  Texture() = default;
  GLuint name_ = 0;
  TextureFormat format_ = TextureFormat::Rgba8;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::string label_;
  GlOwner owner_;
};

// A framebuffer with its colour textures, all of one size. Framebuffers are
// not shared between contexts: the target is used on its thread only (its
// textures may be handed on).
class OffscreenTarget {
 public:
  static core::Result<OffscreenTarget> create(GpuThreadContext const& tc, std::uint32_t width, std::uint32_t height,
                                              std::span<TextureFormat const> formats, std::string_view label);

  OffscreenTarget(OffscreenTarget&& o) noexcept;
  OffscreenTarget& operator=(OffscreenTarget&&) = delete;
  OffscreenTarget(const OffscreenTarget&) = delete;
  OffscreenTarget& operator=(const OffscreenTarget&) = delete;
  ~OffscreenTarget();

  GLuint framebuffer() const { return framebuffer_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::size_t color_count() const { return colors_.size(); }
  Texture const& color(std::size_t i) const { return colors_.at(i); }
  void check_thread() const { owner_.check_thread(); }

 private:
  OffscreenTarget() = default;
  GLuint framebuffer_ = 0;
  EGLContext made_in_ = EGL_NO_CONTEXT;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::vector<Texture> colors_;
  GlOwner owner_;
};

// The attachment's pixels after all submitted work, rows top-down, each row
// width × texel_bytes bytes with no padding.
core::Result<std::vector<std::uint8_t>> read_back_texture(GpuThreadContext const& tc, OffscreenTarget const& target,
                                                          std::size_t attachment = 0);

// The same written into `out`, rows top-down and `row_stride` bytes apart (a
// multiple of the texel size, at least a row): a tile read straight into its
// place in a larger image.
core::Status read_back_texture_into(GpuThreadContext const& tc, OffscreenTarget const& target,
                                   std::span<std::uint8_t> out, std::size_t row_stride, std::size_t attachment = 0);

}  // namespace orbel::gpu
