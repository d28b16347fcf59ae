#pragma once
// The glass look: panels painted in the theme's translucent panel colour show
// a blurred copy of the canvas behind them. The blurred texture is registered
// by the renderer under the id "glass-texture" in the kit's memory; without it
// both functions paint opaque dark fills instead, and no frame ever fails.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>

#include "app/theme/theme.hpp"

namespace orbel::app {
class Painter;
}

namespace orbel::app::theme {

// The glass texture of the current GUI context, when one is registered.
std::optional<ImTextureID> glass_texture();
void set_glass_texture(std::optional<ImTextureID> texture);

// A filled rectangle of the frame as the glass rewrite sees it.
struct GlassRect {
  ImRect rect;
  float radius_top_left = 0.0f;
  float radius_top_right = 0.0f;
  Premultiplied fill;
  bool stroked = false;
  bool textured = false;
};

// The opacity factor k (alpha ÷ 189) of a panel fill faded by an opacity,
// or none when the rectangle is not a plain panel fill.
std::optional<double> glass_fade(GlassRect const& shape);

struct GlassUnder {  // the textured copy drawn below the rectangle
  ImVec2 uv_min, uv_max;
  std::uint8_t tint = 0;  // the premultiplied tint (w, w, w, w)
};
struct GlassLine {  // the 1-point highlight drawn above it
  ImVec2 from, to;
  Premultiplied colour;
};
struct GlassRewrite {
  Premultiplied fill;  // the rectangle's own fill afterwards
  std::optional<GlassUnder> under;
  std::optional<GlassLine> top_line;
};
// The rewrite of a qualifying rectangle (none for others): recoloured to
// (20, 20, 22) at opacity k without the texture; with it, the textured copy
// below and the highlight line above, the rectangle unchanged.
std::optional<GlassRewrite> rewrite_glass(GlassRect const& shape, bool with_texture, ImRect screen);

// Rewrites the frame's draw data after ImGui::Render(), before the renderer
// draws it: every filled convex primitive on the atlas's white texel whose
// fill qualifies. Other primitives keep their vertices and order.
void glassify_panel_shapes(ImDrawData& draw_data, std::optional<ImTextureID> texture, ImRect screen);

struct Shadow {
  float spread = 8.0f;    // points the shadow reaches beyond the rectangle
  std::uint8_t alpha = 60;  // straight alpha of the innermost ring
  ImVec2 offset{0.0f, 0.0f};  // points the shadow is moved from the rectangle
};
// A panel's own backdrop, in order: the shadow when given; the glass texture
// (tinted opaque white) and the (12, 12, 13, 136) tint, or #0d0d0e without the
// texture; with `outline`, the 1-point outline and the highlight line.
void paint_glass_backdrop(Painter const& painter, ImRect rect, float radius, std::optional<Shadow> shadow,
                          bool outline);

}  // namespace orbel::app::theme
