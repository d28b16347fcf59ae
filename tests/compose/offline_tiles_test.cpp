// The pure parts of frame rendering: tile cutting, edge sampling and the
// settings per quality. Also built with the undefined-behaviour sanitizer,
// since look values reach the tile arithmetic unchecked.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "compose/offline_frame.hpp"

namespace orbel::compose {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each case expects either seven exact sizes or one exact refusal text, so a change in rounding,
// caps or wording shows here; zero, negative, NaN and 1e30 inputs included.
TEST(OfflineTileGeometry, CutsAnyLookIntoTilesThatFitOrRefuses) {
  struct Case {
    std::string name;
    TileGeometryInput in;
    // margin, core w, core h, tile w, internal w, across, down; or the refusal
    std::array<std::uint32_t, 7> want;
    // Empty when the input must be accepted; otherwise want is not looked at.
    std::string refusal;
  };
  auto input = [](std::uint32_t w, std::uint32_t h, std::uint32_t ss, double glow, double bloom,
                  std::uint32_t limit = 16384) {
    TileGeometryInput in;
    in.width = w;
    in.height = h;
    in.supersample = ss;
    in.glow_radius = glow;
    in.bloom = bloom;
    in.device_limit = limit;
    return in;
  };
  TileGeometryInput glowing_nodes = input(640, 480, 1, 0, 0);
  glowing_nodes.node_glow = 1;
  glowing_nodes.node_radius_scale = 10;
  glowing_nodes.last_node_size = 4;  // reach 120 px
  TileGeometryInput huge_node = glowing_nodes;
  // 1e30 does not fit an integer pixel count, so the cap has to apply before any conversion to
  // one.
  huge_node.last_node_size = 1e30f;  // reach capped at 256
  // The numbers tie together: a tile is the core plus a margin on both sides, the internal width
  // is that times the supersampling, and tile counts round up. Width 1000 at 4 gives 992 + 2 * 16
  // = 1024, times 4 = 4096, and 2 tiles across. The 1e30 refusal is the same sum beyond 32 bits:
  // (128 + 2 * 4294967312) * 2.
  std::vector<Case> const cases{
      {"1 x 1 without glow", input(1, 1, 1, 0, 0), {16, 16, 16, 48, 48, 1, 1}, ""},
      {"supersample 0 counts as 1", input(1, 1, 0, 0, 0), {16, 16, 16, 48, 48, 1, 1}, ""},
      {"width 1000 at ss 4", input(1000, 500, 4, 0, 0), {16, 992, 512, 1024, 4096, 2, 1}, ""},
      {"glowing nodes widen the margin", glowing_nodes, {128, 640, 480, 896, 896, 1, 1}, ""},
      {"a small max_tile keeps the 128 core", [] {
         TileGeometryInput in;
         in.width = 300;
         in.height = 200;
         in.supersample = 2;
         // The core stays at 128 even so: the internal width of 320 exceeds this 256 and is
         // accepted, because it is still below device_limit.
         in.max_tile = 256;
         in.device_limit = 16384;
         return in;
       }(), {16, 128, 128, 160, 320, 3, 2}, ""},
      {"node reach is capped", huge_node, {272, 640, 480, 1184, 1184, 1, 1}, ""},
      {"a huge glow radius leaves the smallest core", input(1920, 1080, 1, 1e4, 1, 32768),
       {12016, 128, 128, 24160, 24160, 15, 9}, ""},
      {"which a lower device limit refuses", input(1920, 1080, 1, 1e4, 1), {},
       "a tile of 24160×24160 px exceeds the GPU's 16384 px: lower the quality or the glow radius"},
      {"NaN glow", input(300, 200, 2, kNaN, 1), {16, 304, 208, 336, 672, 1, 1}, ""},
      {"negative glow", input(300, 200, 2, -5, 1), {16, 304, 208, 336, 672, 1, 1}, ""},
      {"1e30 glow without bloom", input(300, 200, 2, 1e30, 0), {16, 304, 208, 336, 672, 1, 1}, ""},
      {"1e30 glow with bloom", input(300, 200, 2, 1e30, 1), {},
       "a tile of 17179869504×17179869504 px exceeds the GPU's 16384 px: lower the quality or the glow radius"},
      {"an empty output", input(0, 5, 1, 0, 0), {}, "output size must be at least 1×1"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = tile_geometry(c.in);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(g.has_value());
      EXPECT_EQ(g.error().display(), c.refusal);
      continue;
    }
    ASSERT_TRUE(g.has_value()) << g.error().display();
    std::array<std::uint32_t, 7> const got{g->margin,        g->core_width,   g->core_height, g->tile_width,
                                           g->internal_width, g->tiles_across, g->tiles_down};
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(g->margin % 16, 0u);
    // The table does not list the factors, so each accepted case is only held to powers of two up
    // to 16.
    for (std::uint32_t f : g->bloom_factors) EXPECT_TRUE(f == 1 || f == 2 || f == 4 || f == 8 || f == 16) << f;
  }
}

TEST(OfflineTileGeometry, BloomFactorsFollowTheSigmas) {
  TileGeometryInput in;
  in.width = in.height = 1080;
  in.device_limit = 16384;
  struct Case {
    double glow;
    // For a radius of 120 the sigmas are 10, 24 and 48; a quarter of each floors to 2, 6 and 12,
    // and the next powers of two are 2, 8 and 16. NaN has to land on the lower end.
    std::array<std::uint32_t, 3> factors;
  };
  // sigmas glow/12, glow/5, glow/2.5; q = floor(sigma / 4) in [1, 16], then
  // the next power of two.
  for (Case const& c : {Case{24, {1, 1, 2}}, Case{120, {2, 8, 16}}, Case{1e6, {16, 16, 16}}, Case{kNaN, {1, 1, 1}}}) {
    in.glow_radius = c.glow;
    auto g = tile_geometry(in);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->bloom_factors, c.factors) << c.glow;
  }
}

// The stride is the edge count over the budget, rounded up: 7,000,000 / 1,500,000 is 4.67 and
// gives 5. Without a budget it is 1, and a budget of zero, which cannot be divided by, is refused.
TEST(OfflineEdgeSampling, StrideFromTheBudget) {
  EXPECT_EQ(edge_stride(1'500'001, 1'500'000), 2u);
  EXPECT_EQ(edge_stride(1'500'000, 1'500'000), 1u);
  EXPECT_EQ(edge_stride(10, std::nullopt), 1u);
  EXPECT_EQ(edge_stride(7'000'000, 1'500'000), 5u);
  auto zero = edge_stride(10, 0);
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().display(), "edge budget must be at least 1");
}

TEST(OfflineRenderSettings, FilledFromTheOutputQuality) {
  using viewmodel::Quality;
  struct Case {
    Quality q;
    std::uint32_t ss, segments;
    std::optional<std::uint64_t> budget;
  };
  for (Case const& c : {Case{Quality::Draft, 1, 16, 1'500'000}, Case{Quality::Standard, 2, 32, std::nullopt},
                        Case{Quality::High, 3, 32, std::nullopt}, Case{Quality::Ultra, 4, 32, std::nullopt}}) {
    viewmodel::Output o;
    o.width = 640;
    o.height = 360;
    o.quality = c.q;
    RenderSettings const s = render_settings_for(o);
    // The braces fill the settings by position, so reordering the struct's fields changes what is
    // checked here. Only Draft has an edge budget and 16 segments.
    EXPECT_EQ(s, (RenderSettings{c.budget, 640, 360, 1'048'576, c.ss, c.segments, 4096}));
  }
}

}  // namespace
}  // namespace orbel::compose
