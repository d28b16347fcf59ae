#include "compose/offline_frame.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "gpu/gpu_support.hpp"
#include "scene_fixture.hpp"

namespace orbel::compose {
namespace {

using testing::prepare_ok;
using testing::SceneBundle;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(OfflineTileGeometry, CutsAnyLookIntoTilesThatFitOrRefuses) {
  struct Case {
    std::string name;
    TileGeometryInput in;
    // margin, core w, core h, tile w, internal w, across, down; or the refusal
    std::array<std::uint32_t, 7> want;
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
  huge_node.last_node_size = 1e30f;  // reach capped at 256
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
    for (std::uint32_t f : g->bloom_factors) EXPECT_TRUE(f == 1 || f == 2 || f == 4 || f == 8 || f == 16) << f;
  }
}

TEST(OfflineTileGeometry, BloomFactorsFollowTheSigmas) {
  TileGeometryInput in;
  in.width = in.height = 1080;
  in.device_limit = 16384;
  struct Case {
    double glow;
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
    EXPECT_EQ(s, (RenderSettings{c.budget, 640, 360, 1'048'576, c.ss, c.segments, 4096}));
  }
}

// A small graph whose picture has edges, nodes, glow and bloom.
struct FrameFixture {
  SceneBundle bundle{testing::GraphSpec{6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {0, 3}, {1, 4}}}};
  PreparedSceneHandle scene = prepare_ok(bundle, bundle.composition());
  SampledFrame frame() const {
    SampledFrame f;
    f.look = bundle.composition().look;
    f.look.node_scale = 12;
    f.look.edge_width = 4;
    f.look.edge_opacity = 0.6f;
    f.look.background = {0.05f, 0.05f, 0.1f};
    f.center = {(scene->bounds[0] + scene->bounds[2]) / 2.0, (scene->bounds[1] + scene->bounds[3]) / 2.0};
    f.zoom = 160;
    f.reference_zoom = 160;
    f.seed = 11;
    return f;
  }
};

RenderSettings small(std::uint32_t max_tile) {
  RenderSettings s;
  s.width = 300;
  s.height = 200;
  s.supersample = 2;
  s.segments = 16;
  s.max_tile = max_tile;
  return s;
}

TEST(OfflineFrame, TilesJoinWithoutSeams) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  FrameFixture fx;
  for (bool f16 : {false, true}) {
    SCOPED_TRACE(f16 ? "f16" : "f32");
    auto r = create_offline_renderer(tc, 4, {.force_f16_accumulation = f16});  // several batches per tile
    ASSERT_TRUE(r.has_value());
    auto whole = render_offline_image(**r, *fx.scene, fx.frame(), small(4096), {});
    auto tiled = render_offline_image(**r, *fx.scene, fx.frame(), small(256), {});
    ASSERT_TRUE(whole.has_value()) << whole.error().display();
    ASSERT_TRUE(tiled.has_value()) << tiled.error().display();
    EXPECT_EQ(whole->stats.tiles, 1u);
    EXPECT_EQ(tiled->stats.tiles, 6u);
    EXPECT_GT(whole->stats.batches, 2u);
    EXPECT_EQ(whole->stats.nodes_drawn, 6u);
    ASSERT_EQ(whole->pixels.size(), tiled->pixels.size());
    int worst = 0;
    std::set<std::uint8_t> reds;
    for (std::size_t i = 0; i < whole->pixels.size(); ++i) {
      worst = std::max(worst, std::abs(int{whole->pixels[i]} - int{tiled->pixels[i]}));
      if (i % 4 == 0) reds.insert(whole->pixels[i]);
    }
    EXPECT_LE(worst, 2);
    EXPECT_GT(reds.size(), 20u) << "the picture should hold more than the background";
  }
}

TEST(OfflineFrame, CancellationSinkErrorsAndGpuErrorsHandNoFurtherTile) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  FrameFixture fx;
  auto made = create_offline_renderer(tc, 4);
  ASSERT_TRUE(made.has_value());
  OfflineRenderer& r = **made;
  struct Case {
    std::string name;
    int cancel_at_call;   // 0: never
    bool inject_error;    // a GL error recorded while the first tile draws
    bool sink_fails;
    std::string error;
  };
  std::vector<Case> const cases{
      {"cancelled before the first tile", 1, false, false, "cancelled"},
      {"cancelled in the first tile's edge batches", 3, false, false, "cancelled"},
      {"a sink error", 0, false, true, "disk full"},
      {"a GL error", 0, true, false, "GPU error: injected"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0, tiles = 0;
    RenderHooks hooks;
    hooks.is_cancelled = [&] { return ++calls == c.cancel_at_call; };
    hooks.progress = [&](float) {
      if (c.inject_error) tc.sink().record_error("injected");
    };
    auto res = render_offline_frame(r, *fx.scene, fx.frame(), small(256), hooks, [&](RenderedTile const&) -> Status {
      ++tiles;
      if (c.sink_fails) return std::unexpected(ComposeError::format("disk full"));
      return {};
    });
    ASSERT_FALSE(res.has_value());
    EXPECT_EQ(res.error().display(), c.error);
    EXPECT_EQ(tiles, c.sink_fails ? 1 : 0);
  }
}

TEST(OfflineFrame, BothSwitchesOffStillFinishesEveryTile) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  FrameFixture fx;
  auto made = create_offline_renderer(tc, 64);
  ASSERT_TRUE(made.has_value());
  SampledFrame f = fx.frame();
  f.look.nodes = false;
  f.look.edges = false;
  std::set<std::uint32_t> indices;
  std::uint64_t covered = 0;
  auto res = render_offline_frame(**made, *fx.scene, f, small(256), {}, [&](RenderedTile const& t) -> Status {
    indices.insert(t.index);
    covered += std::uint64_t{t.width} * t.height;
    EXPECT_EQ(t.pixels.size(), std::size_t{t.width} * t.height * 4);
    EXPECT_EQ(t.index, t.y / 128 * t.tiles_across + t.x / 128);
    return {};
  });
  ASSERT_TRUE(res.has_value()) << res.error().display();
  EXPECT_EQ(res->batches, 0u);
  EXPECT_EQ(res->tiles, 6u);
  EXPECT_EQ(indices, (std::set<std::uint32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(covered, 300u * 200u);
}

TEST(OfflineFrame, RefusalsComeBeforeAnyTile) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  FrameFixture fx;
  auto made = create_offline_renderer(tc, 64);
  ASSERT_TRUE(made.has_value());
  struct Case {
    std::string name;
    RenderSettings settings;
    float glow_radius;
    ComposeError::Kind kind;
  };
  RenderSettings no_budget = small(256);
  no_budget.edge_budget = 0;
  RenderSettings empty = small(256);
  empty.width = 0;
  empty.height = 5;
  std::vector<Case> const cases{
      {"edge budget 0", no_budget, 24, ComposeError::Kind::Format},
      {"0 x 5", empty, 24, ComposeError::Kind::Format},
      {"a tile beyond the device", small(256), 1e30f, ComposeError::Kind::Gpu},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    SampledFrame f = fx.frame();
    f.look.glow_radius = c.glow_radius;
    int tiles = 0;
    auto res = render_offline_frame(**made, *fx.scene, f, c.settings, {}, [&](RenderedTile const&) -> Status {
      ++tiles;
      return {};
    });
    ASSERT_FALSE(res.has_value());
    EXPECT_EQ(res.error().kind(), c.kind) << res.error().display();
    EXPECT_EQ(tiles, 0);
  }
  auto image = render_offline_image(**made, *fx.scene, fx.frame(), small(256), {}, core::MemoryBudget(1000));
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error().kind(), ComposeError::Kind::Orbel);
  EXPECT_NE(image.error().display().find("render image"), std::string::npos) << image.error().display();
}

}  // namespace
}  // namespace orbel::compose
