#pragma once
// The frosted-glass backdrop: each frame the map behind the panels is
// copied, halved three times, blurred at an eighth of the frame's size and
// lifted in saturation. The result is the GUI texture the theme's panel
// painter maps under every panel.
#include <imgui.h>

#include <array>
#include <cstdint>
#include <memory>

#include "app/lists/view_lists.hpp"
#include "core/error.hpp"
#include "gpu/context.hpp"
#include "gpu/texture.hpp"

namespace orbel::app {

// The uniform record of every pass, std140: 32 bytes.
struct GlassParams {
  float dir[2] = {0.0f, 0.0f};  // blur direction in texels
  float sigma = 4.0f;           // Gaussian standard deviation in source texels
  float saturation = 1.0f;
  float ceiling = 1.0f;  // the brightest channel a texel keeps; brighter ones are scaled down to it
  float pad[3] = {};
};
static_assert(sizeof(GlassParams) == 32);
inline constexpr std::uint64_t kGlassSigmaOffset = 8;

// The ceiling of the last pass. A panel's fill (15, 15, 16 at 189 of 255)
// lets 66/255 of the backdrop through, so behind a panel's text there is at
// most (21, 21, 22): the dimmest text panels use (#7f7f7f) keeps a contrast
// of 4.5:1 against it however bright the map is. A dark map keeps its
// colours; a bright one is seen through a darker glass, its hue kept.
inline constexpr float kGlassCeiling = 0.09f;

// 3.5 texels of the eighth-size image per point, between 1 and 7.
float glass_sigma(float pixels_per_point);

struct GlassSizes {
  std::array<lists::PixelSize, 3> levels;  // 1/2, 1/4, 1/8; each side at least 1
  lists::PixelSize blur;                   // the two blur textures
};
GlassSizes glass_sizes(lists::PixelSize frame);

// Textures, buffers, programs and the sampler are all labelled "glass".
class GlassPass {
 public:
  // Everything for a frame of `size` in `frame_format`; the output's id is
  // `gui_texture()` for the whole life of the pass.
  static core::Result<GlassPass> create(gpu::GpuThreadContext const& tc, gpu::TextureFormat frame_format,
                                        lists::PixelSize size);
  GlassPass(GlassPass&&) noexcept;
  GlassPass& operator=(GlassPass&&) noexcept;
  ~GlassPass();

  // New storage for every texture at a new frame size, under the same GL
  // names, so the GUI texture id keeps showing the current blur.
  core::Status rebuild(gpu::GpuThreadContext const& tc, lists::PixelSize size);
  // The copy and the five passes from the frame's framebuffer (of `size()`).
  core::Status run(gpu::GpuThreadContext const& tc, GLuint frame_framebuffer, float pixels_per_point);

  ImTextureID gui_texture() const;
  lists::PixelSize size() const;
  gpu::Texture const& copy() const;
  gpu::Texture const& level(std::size_t i) const;  // 0..2
  gpu::Texture const& blur_a() const;
  gpu::Texture const& blur_b() const;

  struct Parts;

 private:
  explicit GlassPass(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace orbel::app
