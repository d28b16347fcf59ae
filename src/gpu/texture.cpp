#include "gpu/texture.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/try.hpp"

namespace orbel::gpu {

std::uint32_t texel_bytes(TextureFormat format) { return format == TextureFormat::Rgba8 ? 4 : 8; }

core::Result<Texture> Texture::create(GpuThreadContext const& tc, TextureFormat format, std::uint32_t width,
                                      std::uint32_t height, std::string_view label) {
  std::uint32_t const limit = tc.info().granted_limits.max_texture_dimension_2d;
  if (width == 0 || height == 0 || width > limit || height > limit)
    return std::unexpected(core::CoreError::limit(fmt::format(
        "GPU texture \"{}\" of {}x{} pixels: each side must be between 1 and {}", label, width, height, limit)));
  GpuErrorWatch const watch(tc.sink());
  Texture t;
  glGenTextures(1, &t.name_);
  glBindTexture(GL_TEXTURE_2D, t.name_);
  glTexStorage2D(GL_TEXTURE_2D, 1, format == TextureFormat::Rgba8 ? GL_RGBA8 : GL_RGBA16F,
                 static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  label_object(GL_TEXTURE, t.name_, label);
  t.format_ = format;
  t.width_ = width;
  t.height_ = height;
  t.label_ = std::string(label);
  t.owner_ = GlOwner(tc);
  ORBEL_TRY_VOID(watch.check(fmt::format("creating GPU texture \"{}\"", label)));
  return t;
}

Texture::Texture(Texture&& o) noexcept
    : name_(std::exchange(o.name_, 0)), format_(o.format_), width_(o.width_), height_(o.height_),
      label_(std::move(o.label_)), owner_(o.owner_) {}

Texture& Texture::operator=(Texture&& o) noexcept {
  if (this != &o) {
    if (name_ != 0 && eglGetCurrentContext() != EGL_NO_CONTEXT) glDeleteTextures(1, &name_);
    name_ = std::exchange(o.name_, 0);
    format_ = o.format_;
    width_ = o.width_;
    height_ = o.height_;
    label_ = std::move(o.label_);
    owner_ = o.owner_;
  }
  return *this;
}

Texture::~Texture() {
  if (name_ != 0 && eglGetCurrentContext() != EGL_NO_CONTEXT) glDeleteTextures(1, &name_);
}

void Texture::take_over(GpuThreadContext const& tc, Fence const& sent) {
  sent.wait_gpu(tc);
  owner_.take_over();
}

core::Result<OffscreenTarget> OffscreenTarget::create(GpuThreadContext const& tc, std::uint32_t width,
                                                      std::uint32_t height, std::span<TextureFormat const> formats,
                                                      std::string_view label) {
  GLint max_attachments = 0;
  glGetIntegerv(GL_MAX_DRAW_BUFFERS, &max_attachments);
  if (formats.empty() || formats.size() > static_cast<std::size_t>(max_attachments))
    return std::unexpected(core::CoreError::limit(fmt::format(
        "offscreen target \"{}\" asks for {} colour attachments; this GPU takes 1 to {}", label, formats.size(),
        max_attachments)));
  OffscreenTarget t;
  t.width_ = width;
  t.height_ = height;
  t.owner_ = GlOwner(tc);
  t.made_in_ = tc.egl_context();
  for (std::size_t i = 0; i < formats.size(); ++i) {
    ORBEL_TRY(Texture colour, Texture::create(tc, formats[i], width, height, fmt::format("{} colour {}", label, i)));
    t.colors_.push_back(std::move(colour));
  }
  GpuErrorWatch const watch(tc.sink());
  glGenFramebuffers(1, &t.framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer_);
  std::vector<GLenum> buffers;
  for (std::size_t i = 0; i < t.colors_.size(); ++i) {
    auto const attachment = static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i);
    glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, t.colors_[i].name(), 0);
    buffers.push_back(attachment);
  }
  glDrawBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
  GLenum const status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  label_object(GL_FRAMEBUFFER, t.framebuffer_, label);
  if (status != GL_FRAMEBUFFER_COMPLETE)
    return std::unexpected(core::CoreError::unsupported(
        fmt::format("offscreen target \"{}\" is not complete (GL status 0x{:x})", label, status)));
  ORBEL_TRY_VOID(watch.check(fmt::format("creating offscreen target \"{}\"", label)));
  return t;
}

OffscreenTarget::OffscreenTarget(OffscreenTarget&& o) noexcept
    : framebuffer_(std::exchange(o.framebuffer_, 0)), made_in_(o.made_in_), width_(o.width_), height_(o.height_),
      colors_(std::move(o.colors_)), owner_(o.owner_) {}

OffscreenTarget::~OffscreenTarget() {
  // A framebuffer name means something only in the context that made it.
  if (framebuffer_ != 0 && eglGetCurrentContext() == made_in_) glDeleteFramebuffers(1, &framebuffer_);
}

core::Status read_back_texture_into(GpuThreadContext const& tc, OffscreenTarget const& target,
                                   std::span<std::uint8_t> out, std::size_t row_stride, std::size_t attachment) {
  target.check_thread();
  if (attachment >= target.color_count())
    return std::unexpected(core::CoreError::validation(fmt::format(
        "offscreen target has {} colour attachments, not {}", target.color_count(), attachment + 1)));
  TextureFormat const format = target.color(attachment).format();
  std::size_t const texel = texel_bytes(format);
  std::size_t const row = std::size_t{target.width()} * texel;
  std::size_t const rows = target.height();
  if (rows == 0 || row == 0) return {};
  if (row_stride < row || row_stride % texel != 0 || out.size() < (rows - 1) * row_stride + row)
    return std::unexpected(core::CoreError::validation(fmt::format(
        "reading back {}x{} pixels into {} bytes with rows {} bytes apart", target.width(), target.height(),
        out.size(), row_stride)));
  GpuErrorWatch const watch(tc.sink());
  ORBEL_TRY_VOID(wait_idle(tc));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
  glReadBuffer(static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + attachment));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(row_stride / texel));
  glReadPixels(0, 0, static_cast<GLsizei>(target.width()), static_cast<GLsizei>(target.height()), GL_RGBA,
               format == TextureFormat::Rgba8 ? GL_UNSIGNED_BYTE : GL_HALF_FLOAT, out.data());
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  ORBEL_TRY_VOID(watch.check("reading back an offscreen target"));
  // GL's first row is the bottom one.
  for (std::size_t y = 0; y < rows / 2; ++y)
    std::swap_ranges(out.begin() + static_cast<std::ptrdiff_t>(y * row_stride),
                     out.begin() + static_cast<std::ptrdiff_t>(y * row_stride + row),
                     out.begin() + static_cast<std::ptrdiff_t>((rows - 1 - y) * row_stride));
  return {};
}

core::Result<std::vector<std::uint8_t>> read_back_texture(GpuThreadContext const& tc, OffscreenTarget const& target,
                                                          std::size_t attachment) {
  std::size_t const row =
      attachment < target.color_count() ? std::size_t{target.width()} * texel_bytes(target.color(attachment).format()) : 0;
  std::vector<std::uint8_t> pixels(row * target.height());
  ORBEL_TRY_VOID(read_back_texture_into(tc, target, pixels, row, attachment));
  return pixels;
}

}  // namespace orbel::gpu
