/*
 * Checks the tile-level renderer by drawing hand-made edges and nodes into one 64 × 64 tile and
 * reading single pixels back. A test starts from base_globals, fills a TileInput, passes it to
 * draw, which takes the renderer through its steps under one lock, and picks a channel triple with
 * pixel. The expected value comes from expected_pixel, a CPU evaluation of the same finishing, or
 * from comparison with another pixel. The parameterised tests run once for each accumulation
 * format; the setup tests cover buffer sizes, the description and the target cache.
 */
#include "compose/offline_renderer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "gpu/gpu_support.hpp"
#include "gpu/pass.hpp"
#include "offline_render_support.hpp"

namespace orbel::compose {
namespace {

using testing::expected_pixel;
using testing::pack_srgb8;
using testing::PixelLayers;
using testing::to_linear;

// Has to be a constant: float{kSide} is a narrowing conversion that compiles only because the
// value is known and exact as a float.
constexpr std::uint32_t kSide = 64;

// Starts with every optional effect left at its default, so a case turns on only what it tests.
// acc_scale must come from the renderer that will draw, since it is 1 for f32 and 1/1024 for f16.
OfflineGlobals base_globals(OfflineRenderer const& r) {
  OfflineGlobals g;
  g.size = {float{kSide}, float{kSide}};
  g.segments = 16;
  g.acc_scale = r.acc_scale();
  g.min_half = 0.5f;
  g.ss = 1;
  g.exposure = 1;
  g.edge_opacity = 0.5f;
  g.pulse_spacing = 100;
  g.pulse_width = 4;
  return g;
}

// A straight edge as a cubic with its control points at thirds, so the
// curve parameter runs linearly along x.
Edge straight(std::array<float, 2> p0, std::array<float, 2> p1, std::uint32_t col0, std::uint32_t col1, float half_w,
              float weight, std::uint32_t flags = 0) {
  // From x 8 to 56 the inner control points fall at 24 and 40, which gives x = 8 + 48t. The
  // gradient cases rely on this to turn a pixel's position into t.
  auto at = [&](float t) { return std::array<float, 2>{p0[0] + (p1[0] - p0[0]) * t, p0[1] + (p1[1] - p0[1]) * t}; };
  return Edge{p0, at(1.0f / 3), at(2.0f / 3), p1, col0, col1, half_w, weight, 7, flags};
}

// The globals go to begin_tile, while bloom and sigmas go to finish_tile. An initialiser that
// stops at bloom keeps the default sigmas.
struct TileInput {
  OfflineGlobals g;
  std::vector<Edge> edges;
  std::vector<Node> nodes;
  bool bloom = false;
  std::array<float, kBloomLevels> sigmas{1, 2, 3};  // texels of each level
};

// The 64 × 64 tile at supersample 1, read whole.
std::vector<std::uint8_t> draw(OfflineRenderer& r, TileInput const& in) {
  // The lock is held until the pixels have been read, so all five steps work on the same targets.
  auto lock = r.lock_targets(TargetKey{kSide, kSide, kSide, kSide, {1, 1, 1}});
  EXPECT_TRUE(lock.has_value()) << lock.error().display();
  // The function returns a vector, so ASSERT can't be used here. An empty result stands for
  // failure, already reported by the EXPECT above.
  if (!lock) return {};
  std::vector<std::uint8_t> out(std::size_t{kSide} * kSide * 4);
  // Each step is wrapped in a lambda so that it runs only once the one before it has succeeded; a
  // plain list of calls would run them all first. The order matters: clearing, edges, nodes on top
  // of them, finishing, then reading back.
  for (auto const& step : std::initializer_list<std::function<Status()>>{
           [&] { return lock->begin_tile(in.g); }, [&] { return lock->draw_edges(in.edges); },
           [&] { return lock->draw_nodes(in.nodes); },
           [&] { return lock->finish_tile(in.bloom, in.sigmas); },
           [&] { return lock->read_final({0, 0, kSide, kSide}, out); }}) {
    auto ok = step();
    EXPECT_TRUE(ok.has_value()) << ok.error().display();
    if (!ok) return {};
  }
  return out;
}

// Rows are tightly packed RGBA and alpha is dropped: pixel (32, 36) starts at byte (36 * 64 + 32)
// * 4 = 9344. at() throws on the empty image of a failed draw instead of reading past its end.
std::array<std::uint8_t, 3> pixel(std::vector<std::uint8_t> const& img, std::uint32_t x, std::uint32_t y) {
  std::size_t const at = (std::size_t{y} * kSide + x) * 4;
  return {img.at(at), img.at(at + 1), img.at(at + 2)};
}

// Colours are packed with red in the lowest byte and alpha in the highest, as pack_srgb8 does, so
// 0xff0000ff is opaque red.
constexpr std::uint32_t kWhite = 0xffffffffu;
constexpr std::uint32_t kRed = 0xff0000ffu;
constexpr std::uint32_t kBlue = 0xffff0000u;

// The parameter is passed on as force_f16_accumulation.
class OfflineRendererTest : public ::testing::TestWithParam<bool> {};

// The sizes come from 56 bytes an edge and 24 a node, so a capacity of 1000 gives 56,000 and
// 24,000. At capacity 1 both buffers are 64 bytes, more than one element needs.
TEST(OfflineRendererSetup, AccumulationFormatBuffersAndDescription) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  struct Case {
    bool force_f16;
    std::uint64_t capacity;
    gpu::TextureFormat format;
    float scale;
    std::string accumulation;
    std::uint64_t edge_bytes, node_bytes;
  };
  // llvmpipe blends float targets, so the unforced renderer is "f32".
  Case const cases[] = {
      {false, 1000, gpu::TextureFormat::Rgba32F, 1.0f, "f32", 56000, 24000},
      {true, 1000, gpu::TextureFormat::Rgba16F, 1.0f / 1024, "f16", 56000, 24000},
      {false, 1, gpu::TextureFormat::Rgba32F, 1.0f, "f32", 64, 64},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.accumulation + " capacity " + std::to_string(c.capacity));
    auto r = create_offline_renderer(tc, c.capacity, {.force_f16_accumulation = c.force_f16});
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ((*r)->accumulation_format(), c.format);
    // Exact comparison is fine here, as 1/1024 is a power of two and has no rounding error.
    EXPECT_EQ((*r)->acc_scale(), c.scale);
    EXPECT_EQ((*r)->edge_buffer_bytes(), c.edge_bytes);
    EXPECT_EQ((*r)->node_buffer_bytes(), c.node_bytes);
    RendererInfo const info = describe_renderer(**r);
    EXPECT_EQ(info.accumulation, c.accumulation);
    auto text = json::write_compact(info);
    ASSERT_TRUE(text.has_value());
    // Adapter and driver names differ between machines, so only the text around them is checked.
    // That still fixes the order of the keys and the version string, which has to be updated here
    // along with the product's.
    EXPECT_TRUE(text->starts_with(R"({"orbel_version":"1.4.0","adapter":")")) << *text;
    EXPECT_NE(text->find(R"(","backend":"Gl","driver":")"), std::string::npos) << *text;
    EXPECT_TRUE(text->ends_with(R"(","accumulation":")" + c.accumulation + "\"}")) << *text;
  }
  auto zero = create_offline_renderer(tc, 0);
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().display(), "batch capacity must be at least 1");
}

TEST(OfflineRendererSetup, TwoRenderersKeepSeparateCaches) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto a = create_offline_renderer(tc, 16);
  auto b = create_offline_renderer(tc, 16);
  ASSERT_TRUE(a && b);
  TargetKey const ka{64, 64, 64, 64, {1, 1, 1}}, kb{128, 96, 64, 48, {1, 2, 4}};
  {
    // Both locks are held at the same time, with different keys. The inner scope releases them
    // before cached_key is read, which shows that the targets stay cached after the lock is gone.
    auto la = (*a)->lock_targets(ka);
    ASSERT_TRUE(la.has_value());
    // The other renderer's cache is neither locked nor touched.
    auto lb = (*b)->lock_targets(kb);
    ASSERT_TRUE(lb.has_value());
  }
  EXPECT_EQ((*a)->cached_key(), ka);
  EXPECT_EQ((*b)->cached_key(), kb);
}

// setup changes a fresh base tile and expected says what lies on pixel (x, y). Every layer in
// PixelLayers defaults to nothing, so a row with {} expects plain black.
struct PixelCase {
  std::string name;
  std::function<void(TileInput&)> setup;
  std::uint32_t x, y;
  PixelLayers expected;
};

using Rgb = testing::Rgb3;

// Unpacks red, green and blue from the low byte upwards into linear light, where the CPU
// evaluation mixes colours; alpha is ignored.
Rgb lin(std::uint32_t packed) {
  return {to_linear((packed & 0xff) / 255.0), to_linear(((packed >> 8) & 0xff) / 255.0),
          to_linear(((packed >> 16) & 0xff) / 255.0)};
}

TEST_P(OfflineRendererTest, PixelsMatchTheCpuEvaluation) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto made = create_offline_renderer(tc, 64, {.force_f16_accumulation = GetParam()});
  ASSERT_TRUE(made.has_value()) << made.error().display();
  OfflineRenderer& r = **made;

  // The centre line at y 32 is the border between rows 31 and 32, whose pixel centres both lie 0.5
  // away. With a half width of 3 either row is well inside the stroke, clear of its soft rim.
  auto edge_at = [](float half_w, float weight) {
    return straight({8, 32}, {56, 32}, kWhite, kWhite, half_w, weight);
  };
  Rgb const white{1, 1, 1};
  Rgb const red = lin(kRed), blue = lin(kBlue);
  // Pixel centres sit at half positions, so pixel 12 has t = 4.5 / 48, about 0.094, and pixel 52
  // has 44.5 / 48, about 0.927.
  double const t12 = (12.5 - 8) / 48, t52 = (52.5 - 8) / 48;
  auto along = [&](double t) { return Rgb{red[0] + (blue[0] - red[0]) * t, red[1], red[2] + (blue[2] - red[2]) * t}; };
  std::uint32_t const orange = pack_srgb8({200, 100, 50, 255});
  Rgb const o = lin(orange);
  // Sphere shading at the centre of a radius-4 disc: half the shading.
  double const lz = 0.7 / std::sqrt(0.45 * 0.45 + 0.55 * 0.55 + 0.7 * 0.7);
  // lz is about 0.702, so shade comes to about 0.988 and the highlight to less than 0.0001: the
  // centre of the disc is only slightly darker than its flat colour.
  double const shade = 1 + (0.45 + 0.75 * lz - 1) * 0.5, spec = std::pow(lz, 24) * 0.35 * 0.5;
  // A node of radius 0.3 is drawn at 1.4 and dimmed by the ratio of the areas, about 0.046, so it
  // gives off the same light in total. In sRGB that is a value of about 60.
  double const share = (0.3 / 1.4) * (0.3 / 1.4);

  // Overlapping edge weight saturates by its logarithm. At opacity 0.5 a weight of 1 covers 1 -
  // 0.5^1 = 0.5 of the background, and a weight of 3 covers 1 - 0.5^2 = 0.75, because log2(1 + 3)
  // = 2.
  std::vector<PixelCase> const cases{
      {"background",
       [](TileInput& in) { in.g.bg = {0.2f, 0.5f, 0.9f, 1}; },
       5, 5, {.bg = {0.2, 0.5, 0.9}}},
      {"background one stop brighter",
       [](TileInput& in) {
         in.g.bg = {0.2f, 0.5f, 0.9f, 1};
         in.g.exposure = 2;
       },
       5, 5, {.bg = {0.2, 0.5, 0.9}, .exposure = 2}},
      {"channels up to 0.8 pass the tone curve",
       [](TileInput& in) { in.g.bg = {0.8f, 0.5f, 0.1f, 1}; },
       5, 5, {.bg = {0.8, 0.5, 0.1}}},
      {"a maximum of 5 desaturates towards white",
       [](TileInput& in) {
         // Exposure 5 turns this into (5, 1, 1). The peak is pressed down to about 1 and the mix
         // with white reaches its cap of 0.7, so green and blue end at 0.2 * 0.3 + 0.7 = 0.76.
         in.g.bg = {1.0f, 0.2f, 0.2f, 1};
         in.g.exposure = 5;
       },
       5, 5, {.bg = {1, 0.2, 0.2}, .exposure = 5}},
      {"one edge of weight 1 at opacity 0.5",
       [&](TileInput& in) { in.edges = {edge_at(3, 1)}; },
       32, 32, {.edge_weight = 1, .edge_rgb = white, .opacity = 0.5}},
      {"weight 3 at opacity 0.5",
       [&](TileInput& in) { in.edges = {edge_at(3, 3)}; },
       32, 31, {.edge_weight = 3, .edge_rgb = white, .opacity = 0.5}},
      {"opacity 1 counts as 0.999",
       [&](TileInput& in) {
         in.edges = {edge_at(3, 1)};
         in.g.edge_opacity = 1;
         in.g.bg = {0, 0, 1, 1};
       },
       32, 32, {.bg = {0, 0, 1}, .edge_weight = 1, .edge_rgb = white, .opacity = 1}},
      {"gradient 0 keeps the start colour",
       [](TileInput& in) { in.edges = {straight({8, 32}, {56, 32}, kRed, kBlue, 3, 1)}; },
       52, 32, {.edge_weight = 1, .edge_rgb = red, .opacity = 0.5}},
      {"gradient 1 near the start",
       [](TileInput& in) {
         in.edges = {straight({8, 32}, {56, 32}, kRed, kBlue, 3, 1)};
         in.g.gradient = 1;
       },
       12, 32, {.edge_weight = 1, .edge_rgb = along(t12), .opacity = 0.5}},
      {"gradient 1 near the end",
       [](TileInput& in) {
         in.edges = {straight({8, 32}, {56, 32}, kRed, kBlue, 3, 1)};
         in.g.gradient = 1;
       },
       52, 32, {.edge_weight = 1, .edge_rgb = along(t52), .opacity = 0.5}},
      {"edge glow screens the strand's light over it",
       [&](TileInput& in) {
         // The strand covers 0.5 and its glow adds 0.5 * (1 - 0.65 * 0.25), about 0.419. Screened
         // over the strand, that gives 0.5 + 0.419 * (1 - 0.5), about 0.709.
         in.edges = {edge_at(3, 1)};
         in.g.edge_glow = 1;
       },
       32, 32, {.edge_weight = 1, .edge_rgb = white, .opacity = 0.5, .edge_glow = 1}},
      {"degenerate control points still draw",
       [](TileInput& in) { in.edges = {Edge{{8, 32}, {8, 32}, {8, 32}, {56, 32}, kWhite, kWhite, 3, 1, 1, 0}}; },
       32, 32, {.edge_weight = 1, .edge_rgb = white, .opacity = 0.5}},
      {"a hairline at min_half 1: inked row above the centre line",
       [&](TileInput& in) {
         // A half width of 0.1 is widened to 1 and its weight cut to 0.1 to match. Rows 31 and 32
         // lie 0.5 from the line and take the ink; rows 30 and 33 lie 1.5 away and stay empty. The
         // four hairline rows check both sides, so a stroke shifted by one row fails.
         in.edges = {edge_at(0.1f, 1)};
         in.g.min_half = 1;
       },
       32, 31, {.edge_weight = 0.1, .edge_rgb = white, .opacity = 0.5}},
      {"a hairline at min_half 1: inked row below",
       [&](TileInput& in) {
         in.edges = {edge_at(0.1f, 1)};
         in.g.min_half = 1;
       },
       32, 32, {.edge_weight = 0.1, .edge_rgb = white, .opacity = 0.5}},
      {"a hairline at min_half 1: nothing two rows up",
       [&](TileInput& in) {
         in.edges = {edge_at(0.1f, 1)};
         in.g.min_half = 1;
       },
       32, 30, {}},
      {"a hairline at min_half 1: nothing two rows down",
       [&](TileInput& in) {
         in.edges = {edge_at(0.1f, 1)};
         in.g.min_half = 1;
       },
       32, 33, {}},
      {"pulses 0 on a pulsing edge emit nothing",
       [&](TileInput& in) {
         // The centre of row 36 is 4.5 px from the line, well outside the stroke, so only a pulse
         // could light it.
         in.edges = {straight({8, 32}, {56, 32}, kWhite, kWhite, 1, 1, kEdgePulses)};
         in.g.pulses = 0;
       },
       32, 36, {}},
      {"a flat disc's centre",
       [&](TileInput& in) { in.nodes = {Node{{32.5f, 32.5f}, 10, orange, 3, 0}}; },
       32, 32, {.node = {o[0], o[1], o[2], 1}}},
      {"shading 1 at radius 4 applies half",
       [&](TileInput& in) {
         in.nodes = {Node{{32.5f, 32.5f}, 4, orange, 3, 0}};
         in.g.node_shading = 1;
       },
       32, 32, {.node = {o[0] * shade + spec, o[1] * shade + spec, o[2] * shade + spec, 1}}},
      {"a 0.3-pixel node drawn at 1.4 with its area's ink",
       [&](TileInput& in) {
         in.nodes = {Node{{32.5f, 32.5f}, 0.3f, kWhite, 3, 0}};
         in.g.min_half = 1;
       },
       32, 32, {.node = {share, share, share, share}}},
      {"twinkle 0 and glow 0 light nothing beside a node",
       [&](TileInput& in) { in.nodes = {Node{{32.5f, 32.5f}, 4, kWhite, 3, 0}}; },
       39, 32, {}},
      {"a node over an edge",
       [&](TileInput& in) {
         // The node's alpha is 128 / 255, about 0.502, so nearly half of the strand beneath shows
         // through: red is 0.5 * 0.498 + 0.578 * 0.502, about 0.539 in linear light.
         in.edges = {edge_at(3, 1)};
         in.nodes = {Node{{32.5f, 32.5f}, 10, pack_srgb8({200, 100, 50, 128}), 3, 0}};
       },
       32, 32,
       {.edge_weight = 1, .edge_rgb = white, .opacity = 0.5,
        .node = {o[0] * 128 / 255.0, o[1] * 128 / 255.0, o[2] * 128 / 255.0, 128 / 255.0}}},
  };
  for (PixelCase const& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so no setting carries over from the row before.
    TileInput in{base_globals(r), {}, {}, false};
    c.setup(in);
    auto const img = draw(r, in);
    ASSERT_FALSE(img.empty());
    auto const got = pixel(img, c.x, c.y);
    auto const want = expected_pixel(c.expected);
    // One step for rounding, one for the dither.
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[ch], want[ch], 2.0) << "channel " << ch;
  }
}

TEST_P(OfflineRendererTest, PulsesAndHalosLightTheirSurroundings) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto made = create_offline_renderer(tc, 64, {.force_f16_accumulation = GetParam()});
  ASSERT_TRUE(made.has_value());
  OfflineRenderer& r = **made;
  // The counterparts of the "emit nothing" rows above, so those rows show a
  // switch at work rather than a pixel nothing could reach.
  TileInput pulse{base_globals(r), {straight({8, 32}, {56, 32}, kWhite, kWhite, 1, 1, kEdgePulses)}, {}, false};
  pulse.g.pulses = 1;
  pulse.g.pulse_spacing = 8;  // a head every 8 px along the edge
  EXPECT_GT(pixel(draw(r, pulse), 32, 36)[0], 20);
  TileInput halo{base_globals(r), {}, {Node{{32.5f, 32.5f}, 4, kWhite, 3, 0}}, false};
  // Pixel 39 is 7 px from the node's centre, outside its radius of 4 but within the reach of its
  // halo.
  halo.g.node_glow = 1;
  EXPECT_GT(pixel(draw(r, halo), 39, 32)[0], 20);
}

TEST_P(OfflineRendererTest, BloomRunsOnlyWhenAskedAndBrightensTheRing) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto made = create_offline_renderer(tc, 64, {.force_f16_accumulation = GetParam()});
  ASSERT_TRUE(made.has_value());
  OfflineRenderer& r = **made;
  TileInput in{base_globals(r), {}, {Node{{32.5f, 32.5f}, 3, kWhite, 3, 0}}, false};
  in.g.node_glow = 1;
  // The counter keeps running across tests, so only differences between two readings mean
  // anything.
  std::uint64_t const before = gpu::render_passes_begun();
  // draw also calls draw_edges, here with an empty list; that must begin no pass, or the count
  // below would not be 4.
  auto const plain = draw(r, in);
  // Clearing, one node batch, finishing and the final pass.
  EXPECT_EQ(gpu::render_passes_begun() - before, 4u);
  // Bloom needs both: the strength travels in the globals, and the flag makes finish_tile run the
  // extra passes.
  in.g.bloom = 2;
  in.bloom = true;
  in.sigmas = {3, 6, 9};
  std::uint64_t const mid = gpu::render_passes_begun();
  auto const bloomed = draw(r, in);
  EXPECT_EQ(gpu::render_passes_begun() - mid, 4u + 9u);
  // Beyond the halo (3r + 1 = 10 px) only bloom reaches.
  EXPECT_EQ(pixel(plain, 32 + 14, 32)[0], pixel(plain, 2, 2)[0]);
  // Pixel 46 is 14 px from the node's centre. The margin of 3 is wider than the 2 steps that
  // rounding and dithering may account for.
  EXPECT_GT(pixel(bloomed, 32 + 14, 32)[0], pixel(plain, 32 + 14, 32)[0] + 3);
}

// The names replace the default /0 and /1, so a failing run says which accumulation format it
// used.
INSTANTIATE_TEST_SUITE_P(Accumulation, OfflineRendererTest, ::testing::Values(false, true),
                         [](auto const& info) { return info.param ? std::string("f16") : std::string("f32"); });

}  // namespace
}  // namespace orbel::compose
