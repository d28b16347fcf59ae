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

enum class TextureFormat : std::uint8_t { Rgba8, Rgba16F, Rgba32F };

// Bytes per pixel as read back: 4 for RGBA8, 8 (four half floats) for
// RGBA16F, 16 (four floats) for RGBA32F.
std::uint32_t texel_bytes(TextureFormat format);

// Pixels, origin at the top-left corner of the target, y growing downwards.
struct PixelRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class Texture {
 public:
  // LimitExceeded when a side is 0 or above the granted largest texture.
  static core::Result<Texture> create(GpuThreadContext const& tc, TextureFormat format, std::uint32_t width,
                                      std::uint32_t height, std::string_view label);
  // As `create`, with storage that `respecify` can give a new size later
  // while the texture keeps its GL name (names handed to others stay valid).
  static core::Result<Texture> create_resizable(GpuThreadContext const& tc, TextureFormat format, std::uint32_t width,
                                                std::uint32_t height, std::string_view label);
  // New storage of the given size for a resizable texture; the contents are
  // undefined afterwards and framebuffers over it must be made again.
  core::Status respecify(GpuThreadContext const& tc, std::uint32_t width, std::uint32_t height);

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
  static core::Result<Texture> make(GpuThreadContext const& tc, TextureFormat format, std::uint32_t width,
                                    std::uint32_t height, std::string_view label, bool resizable);
  GLuint name_ = 0;
  TextureFormat format_ = TextureFormat::Rgba8;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::string label_;
  GlOwner owner_;
  bool resizable_ = false;
};

// An RGBA8 texture holding `pixels` (width x height x 4 bytes, row 0 at
// texture coordinate v = 0, the top row as the GUI samples it), filtered
// linearly, clamped, without mipmaps. a validation error when the byte count does
// not match the size.
core::Result<Texture> texture_from_rgba8(GpuThreadContext const& tc, std::uint32_t width, std::uint32_t height,
                                         std::span<std::uint8_t const> pixels, std::string_view label);

// A framebuffer with its colour textures, all of one size. Framebuffers are
// not shared between contexts: the target is used on its thread only (its
// textures may be handed on).
class OffscreenTarget {
 public:
  static core::Result<OffscreenTarget> create(GpuThreadContext const& tc, std::uint32_t width, std::uint32_t height,
                                              std::span<TextureFormat const> formats, std::string_view label);
  // A framebuffer over textures owned elsewhere (which must outlive it), in
  // attachment order, so that several passes can share one texture. All must
  // have one size.
  static core::Result<OffscreenTarget> over(GpuThreadContext const& tc, std::span<Texture const* const> textures,
                                            std::string_view label);

  OffscreenTarget(OffscreenTarget&& o) noexcept;
  OffscreenTarget& operator=(OffscreenTarget&&) = delete;
  OffscreenTarget(const OffscreenTarget&) = delete;
  OffscreenTarget& operator=(const OffscreenTarget&) = delete;
  ~OffscreenTarget();

  GLuint framebuffer() const { return framebuffer_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::size_t color_count() const { return attached_.size(); }
  Texture const& color(std::size_t i) const { return *attached_.at(i); }
  void check_thread() const { owner_.check_thread(); }

 private:
  OffscreenTarget() = default;
  core::Status attach(GpuThreadContext const& tc, std::string_view label);
  GLuint framebuffer_ = 0;
  EGLContext made_in_ = EGL_NO_CONTEXT;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::vector<Texture> colors_;            // owned attachments, if any
  std::vector<Texture const*> attached_;  // every attachment, in order
  GlOwner owner_;
};

// A sampler object filtering linearly in both directions, clamped to the
// edge, no mipmaps; bound beside a texture it overrides the texture's own
// sampling state.
class Sampler {
 public:
  static core::Result<Sampler> linear_clamp(GpuThreadContext const& tc, std::string_view label);

  Sampler(Sampler&& o) noexcept;
  Sampler& operator=(Sampler&&) = delete;
  Sampler(const Sampler&) = delete;
  Sampler& operator=(const Sampler&) = delete;
  ~Sampler();

  GLuint name() const { return name_; }
  void check_thread() const { owner_.check_thread(); }

 private:
  Sampler() = default;
  GLuint name_ = 0;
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

// The same for the rectangle `rect` (top-left origin) of the attachment,
// which must lie inside the target: row 0 of `out` is the rectangle's top row.
core::Status read_back_rect_into(GpuThreadContext const& tc, OffscreenTarget const& target, PixelRect const& rect,
                                 std::span<std::uint8_t> out, std::size_t row_stride, std::size_t attachment = 0);

}  // namespace orbel::gpu
