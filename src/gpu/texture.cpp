/*
 * Creates colour textures, framebuffers over them and samplers, and copies rendered pixels back to
 * the CPU as top-down rows. One format table supplies the GL storage format, the read-back type
 * and the texel size, so allocation and reading agree. Targets either own their textures or borrow
 * them, and both kinds are completed by the same attach step. The read-back functions all end in
 * the rectangle version, which checks its arguments, waits for the GPU, reads and then flips the
 * rows in place. A GL name of 0 marks a moved-from object, which its destructor skips.
 */
#include "gpu/texture.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/try.hpp"

namespace orbel::gpu {

namespace {

// One row of the format table.
struct GlFormat {
  GLenum internal;
  GLenum read_type;  // the type rows are read back as
  // Size of a texel in `read_type`, four channels each: 4 x 1, 4 x 2 or 4 x 4 bytes.
  std::uint32_t bytes;
};

// The switch has no default label, so compilers that warn about unhandled enumerators can point
// here when a format is added.
GlFormat gl_format(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8: return {GL_RGBA8, GL_UNSIGNED_BYTE, 4};
    case TextureFormat::Rgba16F: return {GL_RGBA16F, GL_HALF_FLOAT, 8};
    case TextureFormat::Rgba32F: return {GL_RGBA32F, GL_FLOAT, 16};
  }
  // Reached only by a value that is none of the enumerators; it is treated as Rgba8.
  return {GL_RGBA8, GL_UNSIGNED_BYTE, 4};
}

// Refuses an empty list as well as one that is too long. `over` depends on this, since it reads
// textures[0] right after. The draw-buffer limit applies because `attach` makes every attachment a
// draw buffer.
core::Status check_attachment_count(std::size_t count, std::string_view label) {
  GLint max_attachments = 0;
  glGetIntegerv(GL_MAX_DRAW_BUFFERS, &max_attachments);
  if (count == 0 || count > static_cast<std::size_t>(max_attachments))
    return std::unexpected(core::CoreError::limit(fmt::format(
        "offscreen target \"{}\" asks for {} colour attachments; this GPU takes 1 to {}", label, count,
        max_attachments)));
  return {};
}

}  // namespace

std::uint32_t texel_bytes(TextureFormat format) { return gl_format(format).bytes; }

namespace {

// Called before any GL call that allocates, so a refused size leaves no object behind and, in
// `respecify`, keeps the old storage. Zero needs its own test because glTexImage2D accepts a side
// of 0.
core::Status check_texture_size(GpuThreadContext const& tc, std::uint32_t width, std::uint32_t height,
                                std::string_view label) {
  std::uint32_t const limit = tc.info().granted_limits.max_texture_dimension_2d;
  if (width == 0 || height == 0 || width > limit || height > limit)
    return std::unexpected(core::CoreError::limit(fmt::format(
        "GPU texture \"{}\" of {}x{} pixels: each side must be between 1 and {}", label, width, height, limit)));
  return {};
}

// One mip level of mutable storage; the texture must be bound.
void specify_mutable(TextureFormat format, std::uint32_t width, std::uint32_t height) {
  auto const f = gl_format(format);
  // The null pointer allocates without uploading, so the contents are undefined. The format and
  // type arguments still have to be a legal pair for the internal format, and GL_FLOAT is one for
  // both float formats.
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(f.internal), static_cast<GLsizei>(width),
               static_cast<GLsizei>(height), 0, GL_RGBA, format == TextureFormat::Rgba8 ? GL_UNSIGNED_BYTE : GL_FLOAT,
               nullptr);
}

}  // namespace

core::Result<Texture> Texture::create(GpuThreadContext const& tc, TextureFormat format, std::uint32_t width,
                                      std::uint32_t height, std::string_view label) {
  // Fixed storage: glTexStorage2D settles size and format for the life of the GL name.
  return make(tc, format, width, height, label, false);
}

core::Result<Texture> Texture::create_resizable(GpuThreadContext const& tc, TextureFormat format, std::uint32_t width,
                                                std::uint32_t height, std::string_view label) {
  return make(tc, format, width, height, label, true);
}

// Shared by both public creators; `resizable` picks mutable or immutable storage and everything
// after that is common.
core::Result<Texture> Texture::make(GpuThreadContext const& tc, TextureFormat format, std::uint32_t width,
                                    std::uint32_t height, std::string_view label, bool resizable) {
  ORBEL_TRY_VOID(check_texture_size(tc, width, height, label));
  GpuErrorWatch const watch(tc.sink());
  Texture t;
  // The name goes straight into `t`, so if the error check at the end fails, the destructor of `t`
  // deletes the texture.
  glGenTextures(1, &t.name_);
  glBindTexture(GL_TEXTURE_2D, t.name_);
  if (resizable) {
    specify_mutable(format, width, height);
    // Mutable storage does not tell GL how many levels exist. Limiting the range to level 0 keeps
    // the texture complete even under a mipmapping filter; immutable storage records its single
    // level itself.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  } else {
    glTexStorage2D(GL_TEXTURE_2D, 1, gl_format(format).internal, static_cast<GLsizei>(width),
                   static_cast<GLsizei>(height));
  }
  // GL's default minifying filter uses mipmaps, and there are none here.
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
  t.resizable_ = resizable;
  ORBEL_TRY_VOID(watch.check(fmt::format("creating GPU texture \"{}\"", label)));
  return t;
}

// Keeps the GL name and the filter and wrap settings, and replaces only the storage. An
// OffscreenTarget copies its size when it is made, so one over this texture would go on reporting
// the old size.
core::Status Texture::respecify(GpuThreadContext const& tc, std::uint32_t width, std::uint32_t height) {
  check_thread();
  // Storage from glTexStorage2D is immutable, and GL would reject glTexImage2D on it.
  if (!resizable_)
    return std::unexpected(core::CoreError::validation(
        fmt::format("GPU texture \"{}\" has fixed storage and cannot change its size", label_)));
  ORBEL_TRY_VOID(check_texture_size(tc, width, height, label_));
  GpuErrorWatch const watch(tc.sink());
  glBindTexture(GL_TEXTURE_2D, name_);
  specify_mutable(format_, width, height);
  glBindTexture(GL_TEXTURE_2D, 0);
  width_ = width;
  height_ = height;
  return watch.check(fmt::format("resizing GPU texture \"{}\"", label_));
}

// Taking the name and leaving 0 behind means just one of the two objects deletes the texture.
Texture::Texture(Texture&& o) noexcept
    : name_(std::exchange(o.name_, 0)), format_(o.format_), width_(o.width_), height_(o.height_),
      label_(std::move(o.label_)), owner_(o.owner_), resizable_(o.resizable_) {}

Texture& Texture::operator=(Texture&& o) noexcept {
  // Without this test a self-move would delete the texture it is meant to keep.
  if (this != &o) {
    // The texture held so far is released before its name is overwritten. GL calls need a current
    // context, so without one the delete is skipped.
    if (name_ != 0 && eglGetCurrentContext() != EGL_NO_CONTEXT) glDeleteTextures(1, &name_);
    name_ = std::exchange(o.name_, 0);
    format_ = o.format_;
    width_ = o.width_;
    height_ = o.height_;
    label_ = std::move(o.label_);
    owner_ = o.owner_;
    resizable_ = o.resizable_;
  }
  return *this;
}

Texture::~Texture() {
  // Any current context is accepted, not just the creating one, because texture names can be
  // shared between contexts, unlike framebuffer names.
  if (name_ != 0 && eglGetCurrentContext() != EGL_NO_CONTEXT) glDeleteTextures(1, &name_);
}

core::Result<Texture> texture_from_rgba8(GpuThreadContext const& tc, std::uint32_t width, std::uint32_t height,
                                         std::span<std::uint8_t const> pixels, std::string_view label) {
  // The product is formed in size_t, not 32 bits. A 3 x 2 image needs exactly 24 bytes; a mismatch
  // is refused before a texture is made, as GL would read past a short span.
  if (pixels.size() != std::size_t{width} * height * 4)
    return std::unexpected(core::CoreError::validation(
        fmt::format("texture \"{}\": {} bytes for {} x {} RGBA8 pixels", label, pixels.size(), width, height)));
  ORBEL_TRY(auto texture, Texture::create(tc, TextureFormat::Rgba8, width, height, label));
  GpuErrorWatch const watch(tc.sink());
  glBindTexture(GL_TEXTURE_2D, texture.name());
  // The rows in `pixels` have no padding. The setting belongs to the context, not the texture, so
  // it goes back to GL's default of 4 after the upload.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                  GL_UNSIGNED_BYTE, pixels.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  ORBEL_TRY_VOID(watch.check(fmt::format("filling GPU texture \"{}\"", label)));
  return texture;
}

// The wait on `sent` comes before the owner changes.
void Texture::take_over(GpuThreadContext const& tc, Fence const& sent) {
  sent.wait_gpu(tc);
  owner_.take_over();
}

// Makes a target that owns its textures, one per format, in attachment order. If any step fails,
// the destructor of `t` releases what was already made.
core::Result<OffscreenTarget> OffscreenTarget::create(GpuThreadContext const& tc, std::uint32_t width,
                                                      std::uint32_t height, std::span<TextureFormat const> formats,
                                                      std::string_view label) {
  ORBEL_TRY_VOID(check_attachment_count(formats.size(), label));
  OffscreenTarget t;
  t.width_ = width;
  t.height_ = height;
  t.owner_ = GlOwner(tc);
  // Remembered for the destructor, which deletes the framebuffer only in this context.
  t.made_in_ = tc.egl_context();
  t.colors_.reserve(formats.size());
  for (std::size_t i = 0; i < formats.size(); ++i) {
    ORBEL_TRY(Texture colour, Texture::create(tc, formats[i], width, height, fmt::format("{} colour {}", label, i)));
    t.colors_.push_back(std::move(colour));
  }
  // The pointers are taken once `colors_` is full; growing the vector afterwards could move the
  // textures and leave them dangling.
  for (Texture const& c : t.colors_) t.attached_.push_back(&c);
  ORBEL_TRY_VOID(t.attach(tc, label));
  return t;
}

// Borrows the textures: `colors_` stays empty and only pointers are stored, so nothing but the
// framebuffer is deleted with the target.
core::Result<OffscreenTarget> OffscreenTarget::over(GpuThreadContext const& tc,
                                                    std::span<Texture const* const> textures, std::string_view label) {
  ORBEL_TRY_VOID(check_attachment_count(textures.size(), label));
  // The null test comes first, so a null textures[0] is refused in the first round, before its
  // size is read.
  for (Texture const* c : textures)
    if (c == nullptr || c->width() != textures[0]->width() || c->height() != textures[0]->height())
      return std::unexpected(core::CoreError::validation(
          fmt::format("offscreen target \"{}\": every attachment must be a texture of one size", label)));
  OffscreenTarget t;
  t.width_ = textures[0]->width();
  t.height_ = textures[0]->height();
  t.owner_ = GlOwner(tc);
  t.made_in_ = tc.egl_context();
  t.attached_.assign(textures.begin(), textures.end());
  ORBEL_TRY_VOID(t.attach(tc, label));
  return t;
}

// Needs `attached_` to be filled. It makes the framebuffer, binds texture i to colour attachment i
// and leaves framebuffer 0 bound, on failure too.
core::Status OffscreenTarget::attach(GpuThreadContext const& tc, std::string_view label) {
  GpuErrorWatch const watch(tc.sink());
  glGenFramebuffers(1, &framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  std::vector<GLenum> buffers;
  for (std::size_t i = 0; i < attached_.size(); ++i) {
    auto const attachment = static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i);
    glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, attached_[i]->name(), 0);
    buffers.push_back(attachment);
  }
  // A new framebuffer draws to attachment 0 only; this list sends fragment output i to attachment
  // i.
  glDrawBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
  // Queried while the framebuffer is bound but acted on after unbinding. Incompleteness is a
  // status and not a GL error, so the error watch alone would miss it.
  GLenum const status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  label_object(GL_FRAMEBUFFER, framebuffer_, label);
  if (status != GL_FRAMEBUFFER_COMPLETE)
    return std::unexpected(core::CoreError::unsupported(
        fmt::format("offscreen target \"{}\" is not complete (GL status 0x{:x})", label, status)));
  return watch.check(fmt::format("creating offscreen target \"{}\"", label));
}

// Moving a vector hands over its heap block, so the textures in `colors_` keep their addresses and
// the pointers in `attached_` remain valid.
OffscreenTarget::OffscreenTarget(OffscreenTarget&& o) noexcept
    : framebuffer_(std::exchange(o.framebuffer_, 0)), made_in_(o.made_in_), width_(o.width_), height_(o.height_),
      colors_(std::move(o.colors_)), attached_(std::move(o.attached_)), owner_(o.owner_) {}

OffscreenTarget::~OffscreenTarget() {
  // A framebuffer name means something only in the context that made it.
  if (framebuffer_ != 0 && eglGetCurrentContext() == made_in_) glDeleteFramebuffers(1, &framebuffer_);
}

// Reads the whole target as one rectangle; all argument checks are left to the rectangle version.
core::Status read_back_texture_into(GpuThreadContext const& tc, OffscreenTarget const& target,
                                   std::span<std::uint8_t> out, std::size_t row_stride, std::size_t attachment) {
  return read_back_rect_into(tc, target, {0, 0, target.width(), target.height()}, out, row_stride, attachment);
}

// All arguments are checked before the first GL call. The pixels land in `out` bottom row first
// and are then reversed in place, so no second buffer is needed.
core::Status read_back_rect_into(GpuThreadContext const& tc, OffscreenTarget const& target, PixelRect const& rect,
                                 std::span<std::uint8_t> out, std::size_t row_stride, std::size_t attachment) {
  target.check_thread();
  if (attachment >= target.color_count())
    return std::unexpected(core::CoreError::validation(fmt::format(
        "offscreen target has {} colour attachments, not {}", target.color_count(), attachment + 1)));
  // The sums are 64-bit because 32 bits could wrap: x = 4 with width 4294967295 would give 3 and
  // pass. The sign tests come first, which makes the casts to unsigned exact.
  if (rect.x < 0 || rect.y < 0 || std::uint64_t{static_cast<std::uint32_t>(rect.x)} + rect.width > target.width() ||
      std::uint64_t{static_cast<std::uint32_t>(rect.y)} + rect.height > target.height())
    return std::unexpected(core::CoreError::validation(
        fmt::format("reading back {}x{} pixels at ({}, {}) of a {}x{} target", rect.width, rect.height, rect.x, rect.y,
                    target.width(), target.height())));
  GlFormat const format = gl_format(target.color(attachment).format());
  std::size_t const texel = format.bytes;
  std::size_t const row = std::size_t{rect.width} * texel;
  std::size_t const rows = rect.height;
  // An empty rectangle succeeds whatever the stride or buffer size, and returning here keeps rows
  // - 1 below from wrapping.
  if (rows == 0 || row == 0) return {};
  // The last row needs no padding after it: 3 rows of 40 bytes placed 64 apart need 2 * 64 + 40 =
  // 168 bytes. The stride must be a whole number of texels because GL takes it in pixels.
  if (row_stride < row || row_stride % texel != 0 || out.size() < (rows - 1) * row_stride + row)
    return std::unexpected(core::CoreError::validation(fmt::format(
        "reading back {}x{} pixels into {} bytes with rows {} bytes apart", rect.width, rect.height, out.size(),
        row_stride)));
  GpuErrorWatch const watch(tc.sink());
  ORBEL_TRY_VOID(wait_idle(tc));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer());
  glReadBuffer(static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + attachment));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // A stride of 64 bytes with 4-byte texels becomes a row length of 16 pixels. GL skips the bytes
  // between rows without writing them.
  glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(row_stride / texel));
  // GL counts rows from the bottom.
  auto const gl_y = static_cast<GLint>(target.height() - static_cast<std::uint32_t>(rect.y) - rect.height);
  // For 30 rows from y = 10 in a target 100 high, gl_y is 60. That is top-down row 39, the
  // rectangle's bottom row, and it arrives first in `out`.
  glReadPixels(rect.x, gl_y, static_cast<GLsizei>(rect.width), static_cast<GLsizei>(rect.height), GL_RGBA,
               format.read_type, out.data());
  // Back to the default of 0, or later reads in this context would inherit this stride.
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  ORBEL_TRY_VOID(watch.check("reading back an offscreen target"));
  // Swaps rows from the outside in: of 5 rows, 0 with 4 and 1 with 3, while row 2 stays. Only
  // `row` bytes are exchanged, so what lies between the rows, such as neighbouring tiles of a
  // larger image, is left alone.
  for (std::size_t y = 0; y < rows / 2; ++y)
    std::swap_ranges(out.begin() + static_cast<std::ptrdiff_t>(y * row_stride),
                     out.begin() + static_cast<std::ptrdiff_t>(y * row_stride + row),
                     out.begin() + static_cast<std::ptrdiff_t>((rows - 1 - y) * row_stride));
  return {};
}

// Sets the same filtering and clamping that `Texture::make` gives a texture. The name is stored in
// `s` at once, so a failed check deletes it through the destructor.
core::Result<Sampler> Sampler::linear_clamp(GpuThreadContext const& tc, std::string_view label) {
  GpuErrorWatch const watch(tc.sink());
  Sampler s;
  glGenSamplers(1, &s.name_);
  glSamplerParameteri(s.name_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glSamplerParameteri(s.name_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(s.name_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(s.name_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  label_object(GL_SAMPLER, s.name_, label);
  s.owner_ = GlOwner(tc);
  ORBEL_TRY_VOID(watch.check(fmt::format("creating GPU sampler \"{}\"", label)));
  return s;
}

// The source keeps name 0, so its destructor deletes nothing.
Sampler::Sampler(Sampler&& o) noexcept : name_(std::exchange(o.name_, 0)), owner_(o.owner_) {}

Sampler::~Sampler() {
  // Sampler names can be shared between contexts as textures can, so having some context current
  // is enough.
  if (name_ != 0 && eglGetCurrentContext() != EGL_NO_CONTEXT) glDeleteSamplers(1, &name_);
}

// Allocates a tightly packed buffer, its stride equal to one row, and reads the whole attachment
// into it.
core::Result<std::vector<std::uint8_t>> read_back_texture(GpuThreadContext const& tc, OffscreenTarget const& target,
                                                          std::size_t attachment) {
  // An attachment out of range gives a row of 0 and an empty buffer instead of a call to color();
  // the read below then reports it as a validation error.
  std::size_t const row =
      attachment < target.color_count() ? std::size_t{target.width()} * texel_bytes(target.color(attachment).format()) : 0;
  std::vector<std::uint8_t> pixels(row * target.height());
  ORBEL_TRY_VOID(read_back_texture_into(tc, target, pixels, row, attachment));
  return pixels;
}

}  // namespace orbel::gpu
