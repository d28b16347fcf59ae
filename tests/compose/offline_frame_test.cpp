/*
 * Drives the offline renderer through its two frame-level entry points and checks the pixels, the
 * counts and the errors that come back. render_offline_frame hands finished tiles to a callback
 * and stops at the first failure; render_offline_image returns the whole picture with its
 * statistics. The tests share FrameFixture's small scene and the settings from small(), changing
 * one look field, hook or setting at a time so that a failure points at one cause. The golden test
 * builds its own scene and compares it with PNG files kept in the source tree. Each test needs the
 * GPU context tc before it can create a renderer.
 */
#include "compose/offline_frame.hpp"

#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "gpu/gpu_support.hpp"
#include "scene_fixture.hpp"
#include "test_paths.hpp"

namespace orbel::compose {
namespace {

using testing::prepare_ok;
using testing::SceneBundle;

// A small graph whose picture has edges, nodes, glow and bloom.
struct FrameFixture {
  SceneBundle bundle{testing::GraphSpec{6, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {0, 3}, {1, 4}}}};
  // Must stay below bundle: members are initialised in declaration order, and the scene is
  // prepared from the bundle.
  PreparedSceneHandle scene = prepare_ok(bundle, bundle.composition());
  // Builds a new frame at each call, so a test may alter its copy without touching the next one.
  // The centre is the midpoint of the scene's bounds, and time keeps its default.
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

// At supersample 2 the 300 × 200 picture is drawn as 600 × 400. A max_tile of 4096 holds that in
// one tile; 256 leaves 256 / 2 = 128 output pixels a side, so 300 needs 3 columns, 200 needs 2
// rows, and the frame has 6 tiles. Tests below rely on both counts.
RenderSettings small(std::uint32_t max_tile) {
  RenderSettings s;
  s.width = 300;
  s.height = 200;
  s.supersample = 2;
  s.segments = 16;
  s.max_tile = max_tile;
  return s;
}

// Draws the same frame once as a single tile and once as six, then compares them byte by byte.
// Glow and bloom reach across tile borders, so a tile that ignored what lies just outside it would
// show here as a step along the border.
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
    // With a capacity of 4, six nodes fill two batches by themselves, so a count above 2 means
    // that edges were drawn in batches of their own.
    EXPECT_GT(whole->stats.batches, 2u);
    EXPECT_EQ(whole->stats.nodes_drawn, 6u);
    ASSERT_EQ(whole->pixels.size(), tiled->pixels.size());
    int worst = 0;
    std::set<std::uint8_t> reds;
    for (std::size_t i = 0; i < whole->pixels.size(); ++i) {
      worst = std::max(worst, std::abs(int{whole->pixels[i]} - int{tiled->pixels[i]}));
      // Byte 0 of each RGBA pixel is red. Counting distinct reds keeps two equally blank pictures
      // from passing the comparison.
      if (i % 4 == 0) reds.insert(whole->pixels[i]);
    }
    EXPECT_LE(worst, 2);
    EXPECT_GT(reds.size(), 20u) << "the picture should hold more than the background";
  }
}

// Ends a frame in four ways and checks the message as well as the number of tiles handed out. A
// tile reaches the sink only when nothing went wrong while it was drawn, so the count is 0 except
// where the sink itself fails on its first tile.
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
    // Answers true for exactly one poll, so the frame has to act on that answer at once; the next
    // poll would say false again. Counting starts at 1, which is why 0 never cancels. The value 3
    // depends on how often the renderer polls within a tile and needs adjusting if that changes.
    hooks.is_cancelled = [&] { return ++calls == c.cancel_at_call; };
    // Uses the progress callback as a way into the middle of a tile: the error is recorded in the
    // context's own sink, not in the tile sink, and has to surface before the first tile is handed
    // over.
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

// With nothing to draw there are no batches, yet the background must still arrive in all six
// tiles.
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
    // The set of indices would hide a tile delivered twice; the summed area would not. Together
    // they show that the tiles fill 300 × 200 exactly once.
    covered += std::uint64_t{t.width} * t.height;
    // EXPECT rather than ASSERT, since ASSERT returns nothing and this lambda must return a
    // Status.
    EXPECT_EQ(t.pixels.size(), std::size_t{t.width} * t.height * 4);
    // Indices run row by row. The last tile starts at x 256, y 128, so with 3 tiles across its
    // index is 1 * 3 + 2 = 5.
    EXPECT_EQ(t.index, t.y / 128 * t.tiles_across + t.x / 128);
    return {};
  });
  ASSERT_TRUE(res.has_value()) << res.error().display();
  EXPECT_EQ(res->batches, 0u);
  EXPECT_EQ(res->tiles, 6u);
  EXPECT_EQ(indices, (std::set<std::uint32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(covered, 300u * 200u);
}

// An edge width past its range draws as the widest the range allows; the
// document keeps what it holds. (A width of 1e30 once took seconds for a
// thumbnail and covered the picture.)
TEST(OfflineFrame, EdgeWidthIsDrawnWithinItsRange) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  FrameFixture fx;
  auto made = create_offline_renderer(tc, 64);
  ASSERT_TRUE(made.has_value());
  RenderSettings settings = small(4096);
  settings.width = 64;
  settings.height = 48;
  SampledFrame widest = fx.frame();
  // 20 is the upper end of the range, so both frames must come out byte for byte the same.
  widest.look.edge_width = 20;
  SampledFrame huge = fx.frame();
  huge.look.edge_width = 1e30f;
  auto a = render_offline_image(**made, *fx.scene, widest, settings, {});
  auto b = render_offline_image(**made, *fx.scene, huge, settings, {});
  ASSERT_TRUE(a.has_value()) << a.error().display();
  ASSERT_TRUE(b.has_value()) << b.error().display();
  EXPECT_EQ(a->pixels, b->pixels);
}

// Checks that a bad request is refused with the right kind of error before the sink sees a tile.
// The third case uses settings that work elsewhere in this file, so its refusal comes from the
// glow radius alone.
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
  // The pixels alone take 300 × 200 × 4 = 240,000 bytes, far above the budget of 1000. The error
  // has to name what the memory was for.
  auto image = render_offline_image(**made, *fx.scene, fx.frame(), small(256), {}, core::MemoryBudget(1000));
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error().kind(), ComposeError::Kind::Orbel);
  EXPECT_NE(image.error().display().find("render image"), std::string::npos) << image.error().display();
}

// Golden pictures, one per feature, 64 × 64. When a change to the picture
// is meant, regenerate them with
//   ORBEL_REGENERATE_GOLDEN=1 build/tests/test_compose --gtest_filter='OfflineFrame.GoldenPictures'
// and look at the new files under tests/compose/golden before committing.
std::filesystem::path golden_dir() { return std::filesystem::path(ORBEL_SOURCE_DIR) / "tests" / "compose" / "golden"; }

// rgba must hold w × h × 4 bytes: the row stride of 0 tells libpng that rows are tightly packed.
// Returns false if the file can't be written, for instance when its directory is absent.
bool write_png(std::filesystem::path const& path, std::vector<std::uint8_t> const& rgba, std::uint32_t w,
               std::uint32_t h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

// Returns nothing for a file that is absent, damaged or of another size, so the caller can index
// the result as w × h × 4 bytes.
std::optional<std::vector<std::uint8_t>> read_png(std::filesystem::path const& path, std::uint32_t w,
                                                  std::uint32_t h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  // Has to follow the begin call, which fills in the file's own format, and precede
  // PNG_IMAGE_SIZE, which depends on it.
  image.format = PNG_FORMAT_RGBA;
  if (image.width != w || image.height != h) {
    // Leaving between begin and finish means freeing libpng's state by hand; png_image_finish_read
    // frees it itself, even when it fails.
    png_image_free(&image);
    return std::nullopt;
  }
  std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return std::nullopt;
  return out;
}

TEST(OfflineFrame, GoldenPictures) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  // Parallel edges with lanes, a self-loop, a long chord.
  SceneBundle bundle{testing::GraphSpec{
      5, {{0, 1}, {0, 1}, {1, 0}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {2, 2}, {0, 3}},
      {}, {}, std::vector<std::array<float, 2>>{{0, 0}, {4, 0}, {4, 3}, {1, 4}, {-1, 2}}}};
  PreparedSceneHandle scene = prepare_ok(bundle, bundle.composition());
  SampledFrame base;
  base.look = bundle.composition().look;
  base.look.background = {0.04f, 0.04f, 0.08f};
  // Glow and bloom start at zero so that each case switches on just what it is named for.
  base.look.glow_radius = 0;
  base.look.bloom = 0;
  base.look.node_glow = 0;
  base.look.edge_glow = 0;
  base.look.node_scale = 6;
  base.look.edge_width = 3;
  base.look.edge_opacity = 0.7f;
  // The middle of the node positions: x runs from -1 to 4 and y from 0 to 4.
  base.center = {1.5, 2};
  base.zoom = 180;
  base.reference_zoom = 180;
  // Time and seed are fixed so that pulses and twinkle fall in the same place on every run.
  base.time = 1.5;
  base.seed = 5;
  struct Case {
    std::string name;
    std::function<void(viewmodel::Look&)> look;
  };
  std::vector<Case> const cases{
      {"edges", [](viewmodel::Look& l) {
         l.nodes = false;
         l.curvature = 0.35f;
       }},
      {"shaded_nodes", [](viewmodel::Look& l) {
         l.edges = false;
         l.node_scale = 40;
         l.node_shading = 1;
       }},
      {"glow_bloom", [](viewmodel::Look& l) {
         l.node_glow = 1;
         l.edge_glow = 0.5f;
         l.glow_radius = 400;
         l.bloom = 1;
       }},
      {"pulses", [](viewmodel::Look& l) {
         l.nodes = false;
         l.pulses = 1;
         l.pulse_share = 1;
         l.pulse_spacing = 60;
         l.pulse_speed = 40;
       }},
      {"twinkle", [](viewmodel::Look& l) {
         l.edges = false;
         l.node_scale = 20;
         l.twinkle = 1;
         l.twinkle_rate = 0.5f;
       }},
  };
  RenderSettings settings;
  settings.width = settings.height = 64;
  settings.supersample = 2;
  settings.segments = 32;
  // Only the variable's presence counts; even an empty value or 0 regenerates.
  bool const regenerate = std::getenv("ORBEL_REGENERATE_GOLDEN") != nullptr;
  for (bool f16 : {false, true}) {
    auto r = create_offline_renderer(tc, 1024, {.force_f16_accumulation = f16});
    ASSERT_TRUE(r.has_value());
    for (Case const& c : cases) {
      SCOPED_TRACE(c.name + (f16 ? " f16" : " f32"));
      SampledFrame f = base;
      c.look(f.look);
      auto img = render_offline_image(**r, *scene, f, settings, {});
      ASSERT_TRUE(img.has_value()) << img.error().display();
      std::filesystem::path const path = golden_dir() / (c.name + ".png");
      // Only the f32 pass writes files. The f16 pass that follows still compares, so a
      // regenerating run checks both formats against the new pictures.
      if (regenerate && !f16) {
        std::filesystem::create_directories(golden_dir());
        ASSERT_TRUE(write_png(path, img->pixels, 64, 64));
        continue;
      }
      auto want = read_png(path, 64, 64);
      ASSERT_TRUE(want.has_value()) << "missing or unreadable " << path;
      int worst = 0;
      double sum = 0;
      std::set<std::uint8_t> levels;
      for (std::size_t i = 0; i < want->size(); ++i) {
        int const d = std::abs(int{(*want)[i]} - int{img->pixels[i]});
        worst = std::max(worst, d);
        sum += d;
        levels.insert(img->pixels[i]);
      }
      EXPECT_LE(worst, 3);
      // The limit of 3 catches a single wrong pixel, the mean a slight shift of the whole picture.
      // Over 64 × 64 × 4 = 16,384 bytes the differences may add up to 8192.
      EXPECT_LE(sum / static_cast<double>(want->size()), 0.5);
      EXPECT_GT(levels.size(), 10u) << "the picture should hold more than the background";
    }
  }
}

}  // namespace
}  // namespace orbel::compose
