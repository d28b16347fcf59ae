/*
 * Produces a small blurred image of the frame for the GUI to draw behind its panels. run copies
 * the frame, then chains five passes in which each reads what the one before it wrote: three
 * reductions, a horizontal blur and a vertical blur that ends in blur_b. create builds the
 * programs, textures and bindings once, and rebuild only replaces the texture storage and the
 * targets. After a change of frame size, rebuild has to succeed before the next run, because the
 * copy uses the stored size.
 */
#include "app/shell/glass_pass.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "app/shell/glass_shaders.hpp"
#include "gpu/binding.hpp"
#include "gpu/buffer.hpp"
#include "gpu/error_sink.hpp"
#include "gpu/pass.hpp"
#include "gpu/program.hpp"

namespace orbel::app {

namespace {

constexpr char kLabel[] = "glass";

}  // namespace

// 28 * 0.125 is 3.5, so one pixel per point gives 3.5 and two or more give 7. The lower bound
// keeps the shader's division by sigma squared away from zero; the upper one limits each blur pass
// to 2 * 21 + 1 = 43 taps per texel.
float glass_sigma(float pixels_per_point) { return std::clamp(pixels_per_point * 28.0f * 0.125f, 1.0f, 7.0f); }

GlassSizes glass_sizes(lists::PixelSize frame) {
  // The blur textures share the size of the last level, so the blur passes neither shrink nor
  // stretch the image.
  auto const levels = lists::glass_level_sizes(frame, 1, 3);
  return {{levels[0], levels[1], levels[2]}, levels[2]};
}

// Textures and the targets over them live on the heap: targets and binding
// sets keep pointers to them.
struct GlassPass::Parts {
  // create fills this struct by position, so a member added or moved here needs the same change in
  // that initialiser. Members are destroyed in reverse order, which releases the targets and
  // bindings before the textures they point to.
  lists::PixelSize size;
  gpu::Program down;
  gpu::Program blur;
  gpu::Sampler sampler;
  gpu::Buffer params_down, params_h, params_v;
  gpu::Texture copy;
  // Optional because create fills the levels only after the struct has been allocated.
  std::array<std::optional<gpu::Texture>, 3> levels;
  gpu::Texture blur_a, blur_b;
  std::optional<gpu::OffscreenTarget> copy_target;
  std::array<std::optional<gpu::OffscreenTarget>, 5> targets;  // levels 1..3, blur_a, blur_b
  std::array<gpu::BindingSet, 5> bindings;                      // in pass order

  // Replaces all targets over the textures' current storage. The order of `outputs` is the pass
  // order that run relies on for its programs and bindings. The first failure returns early and
  // leaves the remaining targets empty.
  core::Status make_targets(gpu::GpuThreadContext const& tc) {
    copy_target.reset();
    for (auto& t : targets) t.reset();
    gpu::Texture const* copy_list[] = {&copy};
    ORBEL_TRY(gpu::OffscreenTarget c, gpu::OffscreenTarget::over(tc, copy_list, kLabel));
    copy_target.emplace(std::move(c));
    gpu::Texture const* outputs[] = {&*levels[0], &*levels[1], &*levels[2], &blur_a, &blur_b};
    for (std::size_t i = 0; i < 5; ++i) {
      gpu::Texture const* one[] = {outputs[i]};
      ORBEL_TRY(gpu::OffscreenTarget t, gpu::OffscreenTarget::over(tc, one, kLabel));
      targets[i].emplace(std::move(t));
    }
    return {};
  }
};

core::Result<GlassPass> GlassPass::create(gpu::GpuThreadContext const& tc, gpu::TextureFormat frame_format,
                                          lists::PixelSize size) {
  // A frame with a zero side, such as that of a minimised window, is treated as one pixel there,
  // so the textures always have storage.
  size = {std::max<std::uint32_t>(size.width, 1), std::max<std::uint32_t>(size.height, 1)};
  GlassSizes const sizes = glass_sizes(size);
  ORBEL_TRY(gpu::Program down, gpu::create_render_program(tc, kLabel, shaders::kGlassVs, shaders::kGlassDown));
  ORBEL_TRY(gpu::Program blur, gpu::create_render_program(tc, kLabel, shaders::kGlassVs, shaders::kGlassBlur));
  ORBEL_TRY(gpu::Sampler sampler, gpu::Sampler::linear_clamp(tc, kLabel));
  // Linear within a level, nearest between mip levels, the whole LOD range.
  glSamplerParameteri(sampler.name(), GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  glSamplerParameterf(sampler.name(), GL_TEXTURE_MIN_LOD, 0.0f);
  glSamplerParameterf(sampler.name(), GL_TEXTURE_MAX_LOD, 32.0f);
  // The reducing shader samples colour alone and ignores these values, but its uniform block still
  // needs a buffer. The sigma of 4 in the two blur records is overwritten by each run.
  GlassParams const p_down{{0.0f, 0.0f}, 4.0f, 1.0f};
  GlassParams const p_h{{1.0f, 0.0f}, 4.0f, 1.0f};
  // Saturation and ceiling act in the last pass only, on the finished blur; the horizontal
  // record's 1 and 1 leave colours between 0 and 1 as they are.
  GlassParams const p_v{{0.0f, 1.0f}, 4.0f, 1.15f, kGlassCeiling};
  auto uniform = [&](GlassParams const& p) {
    return gpu::Buffer::create_from(tc, gpu::BufferUsage::Uniform, std::span<GlassParams const>(&p, 1), kLabel);
  };
  ORBEL_TRY(gpu::Buffer params_down, uniform(p_down));
  ORBEL_TRY(gpu::Buffer params_h, uniform(p_h));
  ORBEL_TRY(gpu::Buffer params_v, uniform(p_v));
  ORBEL_TRY(gpu::Texture copy, gpu::Texture::create_resizable(tc, frame_format, size.width, size.height, kLabel));
  ORBEL_TRY(gpu::Texture blur_a, gpu::Texture::create_resizable(tc, gpu::TextureFormat::Rgba16F, sizes.blur.width,
                                                                 sizes.blur.height, kLabel));
  ORBEL_TRY(gpu::Texture blur_b, gpu::Texture::create_resizable(tc, gpu::TextureFormat::Rgba16F, sizes.blur.width,
                                                                 sizes.blur.height, kLabel));
  // The textures must reach their final heap address before targets and bindings take pointers to
  // them. Moving a GlassPass later moves only the owning pointer, so those addresses hold.
  auto parts = std::unique_ptr<Parts>(new Parts{size, std::move(down), std::move(blur), std::move(sampler),
                                                std::move(params_down), std::move(params_h), std::move(params_v),
                                                std::move(copy), {}, std::move(blur_a), std::move(blur_b), {}, {}, {}});
  for (std::size_t i = 0; i < 3; ++i) {
    ORBEL_TRY(gpu::Texture level, gpu::Texture::create_resizable(tc, gpu::TextureFormat::Rgba16F,
                                                                  sizes.levels[i].width, sizes.levels[i].height, kLabel));
    parts->levels[i].emplace(std::move(level));
  }
  ORBEL_TRY_VOID(parts->make_targets(tc));
  Parts& q = *parts;
  // Entry i is what pass i reads: the copy first, then the output of pass i - 1. Texture unit 0
  // and uniform block 2 match the shaders' declarations.
  gpu::Texture const* sources[] = {&q.copy, &*q.levels[0], &*q.levels[1], &*q.levels[2], &q.blur_a};
  gpu::Buffer const* params[] = {&q.params_down, &q.params_down, &q.params_down, &q.params_h, &q.params_v};
  for (std::size_t i = 0; i < 5; ++i) q.bindings[i].texture(0, *sources[i], &q.sampler).uniform(2, *params[i]);
  return GlassPass(std::move(parts));
}

GlassPass::GlassPass(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
// Defaulted here and not in the header, because unique_ptr needs the complete Parts to destroy it.
GlassPass::GlassPass(GlassPass&&) noexcept = default;
GlassPass& GlassPass::operator=(GlassPass&&) noexcept = default;
GlassPass::~GlassPass() = default;

core::Status GlassPass::rebuild(gpu::GpuThreadContext const& tc, lists::PixelSize size) {
  Parts& q = *parts_;
  size = {std::max<std::uint32_t>(size.width, 1), std::max<std::uint32_t>(size.height, 1)};
  GlassSizes const sizes = glass_sizes(size);
  // The targets go first, since they were built over the storage about to be replaced. The
  // bindings stay, as the texture objects keep their addresses and names.
  q.copy_target.reset();
  for (auto& t : q.targets) t.reset();
  ORBEL_TRY_VOID(q.copy.respecify(tc, size.width, size.height));
  for (std::size_t i = 0; i < 3; ++i)
    ORBEL_TRY_VOID(q.levels[i]->respecify(tc, sizes.levels[i].width, sizes.levels[i].height));
  ORBEL_TRY_VOID(q.blur_a.respecify(tc, sizes.blur.width, sizes.blur.height));
  ORBEL_TRY_VOID(q.blur_b.respecify(tc, sizes.blur.width, sizes.blur.height));
  ORBEL_TRY_VOID(q.make_targets(tc));
  // Set last, so a failed rebuild keeps reporting the old size. The targets are already gone by
  // then, and run needs them.
  q.size = size;
  return {};
}

core::Status GlassPass::run(gpu::GpuThreadContext const& tc, GLuint frame_framebuffer, float pixels_per_point) {
  Parts& q = *parts_;
  float const sigma = glass_sigma(pixels_per_point);
  auto const sigma_bytes = std::as_bytes(std::span<float const>(&sigma, 1));
  // Writes just the four bytes of sigma, which follow the two floats of `dir`; direction,
  // saturation and ceiling keep their values from create.
  ORBEL_TRY_VOID(q.params_h.write(tc, kGlassSigmaOffset, sigma_bytes));
  ORBEL_TRY_VOID(q.params_v.write(tc, kGlassSigmaOffset, sigma_bytes));
  {
    // The watch covers the raw GL calls of this block, so an error in the copy is reported as such
    // before any pass begins.
    gpu::GpuErrorWatch const watch(tc.sink());
    auto const w = static_cast<GLint>(q.size.width), h = static_cast<GLint>(q.size.height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frame_framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, q.copy_target->framebuffer());
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    ORBEL_TRY_VOID(watch.check("copying the frame for the glass"));
  }
  gpu::ColorLoad const clear[] = {std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}};
  gpu::Program const* programs[] = {&q.down, &q.down, &q.down, &q.blur, &q.blur};
  for (std::size_t i = 0; i < 5; ++i) {
    ORBEL_TRY(gpu::RenderPass pass, gpu::RenderPass::begin(tc, *q.targets[i], clear));
    gpu::DrawCall call;
    call.program = programs[i];
    call.bindings = &q.bindings[i];
    // The vertex shader builds its triangle from gl_VertexID, so three vertices are drawn without
    // a vertex buffer.
    call.vertex_count = 3;
    ORBEL_TRY_VOID(pass.draw(call));
    ORBEL_TRY_VOID(pass.finish());
  }
  // A sampler object left on unit 0 would override the filtering of whatever texture is drawn
  // there next.
  glBindSampler(0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return {};
}

ImTextureID GlassPass::gui_texture() const {
  return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(parts_->blur_b.name()));
}
lists::PixelSize GlassPass::size() const { return parts_->size; }
gpu::Texture const& GlassPass::copy() const { return parts_->copy; }
// at() throws for an index above 2; the levels themselves are filled once create has succeeded.
gpu::Texture const& GlassPass::level(std::size_t i) const { return *parts_->levels.at(i); }
gpu::Texture const& GlassPass::blur_a() const { return parts_->blur_a; }
gpu::Texture const& GlassPass::blur_b() const { return parts_->blur_b; }

}  // namespace orbel::app
