#pragma once
// The lens: a circle over the canvas that follows the pointer (or stays where
// "lens-at" pinned it) and shows inside it every raw edge, one category only,
// or a fisheye magnification of the middle. Nothing is cached: the nodes and
// edges under it are sampled from the scene's spatial index every frame, at
// most about 40,000 nodes and 30,000 edges, and the caption says when and at
// which stride it sampled. The geometry is plain functions.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/lists/view_lists.hpp"
#include "app/kit/option_pickers.hpp"
#include "render/columns.hpp"
#include "render/filter.hpp"
#include "render/scene.hpp"
#include "render/view.hpp"

namespace orbel::app {

class AppState;

namespace views {

inline constexpr std::uint8_t kLensOff = 0;
inline constexpr std::uint8_t kLensRawEdges = 1;
inline constexpr std::uint8_t kLensCategory = 2;
inline constexpr std::uint8_t kLensFisheye = 3;
inline constexpr std::uint64_t kLensNodeLimit = 40000;
inline constexpr std::uint64_t kLensEdgeLimit = 30000;
inline constexpr std::size_t kLensCategoryChoices = 40;

// Where the lens stands on screen: the pinned fraction of the canvas, else
// the pointer while it is inside the canvas (edges included); none hides it.
std::optional<ImVec2> lens_screen_centre(std::optional<std::array<float, 2>> pinned, ImRect canvas, ImVec2 pointer);

// The lens in world units: its centre under the screen centre and its radius
// of `radius` points at `ppp` physical pixels per point.
struct LensWorld {
  double x = 0, y = 0, radius = 1;
};
LensWorld lens_world(render::Camera const& camera, ImRect canvas, float ppp, ImVec2 centre, float radius);

// The part of the segment a..b inside the circle (a point-length segment only
// when it lies inside); none when nothing of it is inside.
std::optional<std::pair<ImVec2, ImVec2>> clip_to_circle(ImVec2 a, ImVec2 b, ImVec2 centre, float radius);

// ceil(count / limit), at least 1.
std::uint64_t lens_stride(std::uint64_t count, std::uint64_t limit);

// A node inside the fisheye: its screen position and its drawn radius,
// clamp(1.5 x sqrt(m + 1) / (m d + 1), 1.5, 6); none outside the lens.
struct FisheyeNode {
  ImVec2 at;
  float radius = 0;
};
std::optional<FisheyeNode> fisheye_node(lists::Point2 world, lists::LensView const& lens);

// The nodes and edges kept under the lens with their strides; edges only when
// asked for.
struct LensSample {
  std::vector<std::uint32_t> nodes;
  std::vector<std::uint64_t> edges;
  std::uint64_t node_stride = 1;
  std::uint64_t edge_stride = 1;
};
LensSample sample_lens(render::Scene const& scene, render::DisplayMasks const* masks, LensWorld const& lens,
                       bool with_edges);

// The lens's mark colours: node v's display colour (render::node_color_at)
// as straight 8-bit channels with the mark's alpha. The palette is converted
// once, so a node costs a table look-up; while unmarked nodes are faded every
// node goes through node_color_at. Holds the mapping by reference.
class LensColours {
 public:
  explicit LensColours(render::StyleMapping const& mapping);
  ImU32 at(std::uint32_t v, std::uint8_t alpha) const {
    return rgb_of(v) | (static_cast<ImU32>(alpha) << IM_COL32_A_SHIFT);
  }

 private:
  static ImU32 rgb(render::Rgba const& c);
  ImU32 rgb_of(std::uint32_t v) const;

  render::StyleMapping const& mapping_;
  bool faded_;
  ImU32 null_;
  std::vector<ImU32> palette_;
};

// The Category drop-down's entries: the colouring's categories by count
// (ties by label), the first 40, unnamed labels without a name.
std::vector<CommunityOption> lens_category_options(render::CategoryInfo const& info);

// Where the lens's caption of `size` goes: under the lens, or above it when
// it would leave the canvas there, and never outside the canvas. Where that
// place meets a rectangle of `keep_clear` (the cards drawn over the canvas),
// the other side of the lens, then beside the card, whichever is clear.
ImVec2 lens_caption_at(ImVec2 centre, float radius, ImVec2 size, ImRect canvas,
                       std::span<ImRect const> keep_clear = {});

// Where a caption of `size` placed at `at` may be painted: from `start`
// (past a card it would begin under) to `end` (before the next card it would
// run under, or the canvas's edge). A caption longer than that ends in "…".
struct CaptionSpan {
  float start = 0.0f, end = 0.0f;
};
CaptionSpan lens_caption_span(ImVec2 at, ImVec2 size, ImRect canvas, std::span<ImRect const> keep_clear = {});

// The captions of the three modes.
std::string raw_edges_caption(LensSample const& sample);
std::string fisheye_caption(float magnify, LensSample const& sample);

// The Style tab's "Lens" section.
void draw_lens_settings(AppState& state);
// Draws the lens over the canvas rectangle (in points).
// `keep_clear`: the cards over the canvas, which the caption avoids.
void draw_lens(AppState& state, ImRect canvas, float pixels_per_point, std::span<ImRect const> keep_clear = {});

}  // namespace views
}  // namespace orbel::app
