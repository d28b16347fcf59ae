// One view of the Les Misérables co-appearances (undirected; nodes coloured
// and sized by degree; edge ink shared by degree, and without it) drawn by
// `render`'s PNG path (the map canvas's look) and by a composition's still
// (the offline renderer's look), with the looks set where they can meet: one
// camera, straight edges (the canvas draws no curves), no shading, glow or
// bloom, node sizes and edge widths carried one to one (node scale and edge
// width 1080 ÷ height), a black background and white edges. The file is
// imported as listed and with its columns swapped and its lines reversed,
// one position per node ID. The two looks blend differently (the canvas in
// sRGB values, the offline renderer in linear light), so they are compared
// where both are defined by the view alone:
// - each node centre that no other disc can reach, by its colour: within 2
//   levels per channel (the offline renderer's sRGB round trip and its ±1
//   level dither), colours past its tone curve's knee (a channel above 231)
//   set aside;
// - each pixel away from every node, by the edges' opacity there, which both
//   compute as 1 − (1 − opacity)^log2(1 + ink) from the same per-edge ink:
//   the canvas's value ÷ 255 against the offline value taken back to linear
//   light, within 4/255 (one level of the canvas, one and a half of the
//   offline renderer at the steepest part of the sRGB curve); opacities past
//   0.8 (the knee) set aside.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cli/headless/gpu_png.hpp"
#include "cli/headless/headless_view.hpp"
#include "cli/headless/prepare.hpp"
#include "cli/run_fixture.hpp"
#include "compose/capture.hpp"
#include "compose/frame_renderer.hpp"
#include "compose/offline_frame.hpp"
#include "compose/offline_renderer.hpp"
#include "compose/prepare.hpp"
#include "compose/sampling.hpp"
#include "gpu/context.hpp"
#include "render/drawn_view.hpp"
#include "store/dataset.hpp"
#include "test_paths.hpp"
#include "two_listings.hpp"

namespace orbel::cli {
namespace {

namespace fs = std::filesystem;
using testing::run;

constexpr std::uint32_t kWidth = 480, kHeight = 360;
constexpr int kNodeLevels = 2;
constexpr double kOpacityTolerance = 4.0 / 255.0;
constexpr int kKneeLevel = 231;     // sRGB level of linear 0.8
constexpr double kKneeOpacity = 0.8;

double srgb_to_linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

struct Drawn {
  std::vector<std::uint8_t> render, compose;
  std::vector<std::array<double, 2>> centre;  // per node, canvas pixels
  std::vector<double> radius;                 // per node, canvas pixels
  std::vector<std::array<int, 3>> colour;     // per node, sRGB levels
};

struct Figures {
  std::size_t nodes = 0, nodes_apart = 0, nodes_set_aside = 0;
  std::size_t pixels = 0, pixels_apart = 0, pixels_set_aside = 0;
  double worst_opacity = 0;
};

class RenderAndComposeLooks : public ::testing::Test {
 protected:
  void SetUp() override {
    static auto const gpu = gpu::create_headless_gpu_context();
    if (!gpu) GTEST_SKIP() << "no headless GPU context: " << gpu.error().display();
    auto thread = gpu::GpuThreadContext::make(*gpu);
    ASSERT_TRUE(thread) << thread.error().display();
    thread_.emplace(std::move(*thread));
  }

  fs::path import(std::string const& text, std::string const& tag) {
    fs::create_directories(dir_ / tag);
    fs::path const file = dir_ / tag / "lesmis.csv";
    std::ofstream(file, std::ios::binary) << text;
    fs::path const bundle = dir_ / tag / "lesmis.orbel";
    auto const r = run({"import", file.string(), "--out", bundle.string(), "--undirected"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto ds = store::open_dataset(bundle);
    EXPECT_TRUE(ds) << (ds ? "" : ds.error().display());
    if (ds) {
      EXPECT_EQ(test::save_id_spiral(**ds), "");
    }
    return bundle;
  }

  Drawn draw(fs::path const& bundle, render::EdgeNorm ink) {
    Drawn out;
    auto view = headless::load_default_view(bundle);
    EXPECT_TRUE(view);
    if (!view) return out;
    view->style.color.source = render::MappingSource::degree();
    view->style.size.source = render::MappingSource::degree();
    view->style.edge_norm = ink;
    view->style.edge_color = render::Rgb{1, 1, 1};
    headless::CanvasSize const canvas{kWidth, kHeight};
    auto prepared = headless::prepare_view(bundle, std::move(*view), "", canvas, {}, false);
    EXPECT_TRUE(prepared) << (prepared ? "" : prepared.error().text());
    if (!prepared) return out;

    auto canvas_renderer = headless::load_prepared_canvas(*thread_, *prepared);
    EXPECT_TRUE(canvas_renderer) << (canvas_renderer ? "" : canvas_renderer.error().display());
    if (!canvas_renderer) return out;
    auto pixels = headless::draw_prepared_pixels(**canvas_renderer, *prepared, canvas, {0, 0, 0});
    EXPECT_TRUE(pixels) << (pixels ? "" : pixels.error().display());
    if (pixels) out.render = std::move(*pixels);

    store::DatasetHandle const& dataset = prepared->scene.dataset;
    render::Style const& style = prepared->view.style;
    auto const& camera = prepared->camera;
    compose::ViewCapture const capture{*dataset,           "spiral",       style,
                                       prepared->view.filters, prepared->view.edges, camera.center,
                                       camera.zoom,        {float(kWidth), float(kHeight)}, 1.0f};
    viewmodel::Composition c = compose::new_composition_from_view("looks", capture);
    c.style = style;
    c.camera.center = {camera.center[0], camera.center[1]};
    c.camera.zoom = camera.zoom * 1080.0 / kHeight;
    c.output.width = kWidth;
    c.output.height = kHeight;
    c.output.quality = viewmodel::Quality::Draft;
    viewmodel::Look& look = c.look;
    look.background = {0, 0, 0};
    look.node_scale = static_cast<float>(1080.0 / kHeight);
    look.edge_width = static_cast<float>(style.edge_px * 1080.0 / kHeight);
    look.edge_opacity = style.edge_alpha;
    look.zoom_scaling = 0;
    look.curvature = 0;
    look.gradient = 1;
    look.node_shading = look.node_glow = look.edge_glow = look.bloom = look.exposure = 0;
    look.twinkle = look.pulses = 0;
    auto scene = compose::prepare_scene(dataset, c, nullptr, {});
    EXPECT_TRUE(scene) << (scene ? "" : scene.error().display());
    if (!scene) return out;
    auto offline = compose::create_offline_renderer(*thread_, 1 << 16);
    EXPECT_TRUE(offline) << (offline ? "" : offline.error().display());
    if (!offline) return out;
    compose::SampledFrame const frame =
        compose::sample_timeline(compose::Timeline{}, c, compose::scene_layout_bounds(**scene), 0);
    auto image = compose::render_offline_image(**offline, **scene, frame, compose::render_settings_for(c.output), {});
    EXPECT_TRUE(image) << (image ? "" : image.error().display());
    if (image) out.compose = std::move(image->pixels);

    auto const& positions = *prepared->scene.positions;
    for (std::uint32_t v = 0; v < positions.size(); ++v) {
      out.centre.push_back({(positions[v][0] - camera.center[0]) * camera.zoom + kWidth / 2.0,
                            kHeight / 2.0 - (positions[v][1] - camera.center[1]) * camera.zoom});
      render::DrawnNode const node = render::drawn_node(prepared->columns, style, v);
      out.radius.push_back(node.diameter_px / 2.0);
      std::array<int, 3> levels{};
      for (int i = 0; i < 3; ++i) levels[i] = static_cast<int>(std::lround(std::clamp(node.color[i], 0.0f, 1.0f) * 255));
      out.colour.push_back(levels);
    }
    return out;
  }

  // How far the two drawings of one view agree where both are defined by it.
  static Figures compare(Drawn const& d) {
    Figures f;
    if (d.render.size() != std::size_t{kWidth} * kHeight * 4 || d.compose.size() != d.render.size()) {
      ADD_FAILURE() << "a drawing is missing";
      return f;
    }
    auto const px = [&](std::vector<std::uint8_t> const& img, std::uint32_t x, std::uint32_t y, int c) {
      return int{img[(std::size_t{y} * kWidth + x) * 4 + c]};
    };
    std::size_t const n = d.centre.size();
    for (std::size_t v = 0; v < n; ++v) {
      auto const [cx, cy] = d.centre[v];
      if (cx < 0 || cy < 0 || cx >= kWidth || cy >= kHeight || d.radius[v] < 3) continue;
      bool reached = false;
      for (std::size_t u = 0; u < n && !reached; ++u)
        reached = u != v && std::hypot(d.centre[u][0] - cx, d.centre[u][1] - cy) < d.radius[u] + 1.5;
      if (reached) continue;
      if (*std::max_element(d.colour[v].begin(), d.colour[v].end()) > kKneeLevel) {
        ++f.nodes_set_aside;
        continue;
      }
      ++f.nodes;
      auto const x = static_cast<std::uint32_t>(cx), y = static_cast<std::uint32_t>(cy);
      for (int c = 0; c < 3; ++c)
        if (std::abs(px(d.render, x, y, c) - d.colour[v][c]) > 1 || std::abs(px(d.compose, x, y, c) - d.colour[v][c]) > kNodeLevels) {
          ++f.nodes_apart;
          break;
        }
    }
    for (std::uint32_t y = 0; y < kHeight; ++y)
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        bool near_node = false;
        for (std::size_t u = 0; u < n && !near_node; ++u)
          near_node = std::hypot(d.centre[u][0] - (x + 0.5), d.centre[u][1] - (y + 0.5)) < d.radius[u] + 1.5;
        if (near_node) continue;
        double const a = px(d.render, x, y, 0) / 255.0;
        double const b = srgb_to_linear(px(d.compose, x, y, 0) / 255.0);
        if (a == 0 && b == 0) continue;
        if (a > kKneeOpacity || b > kKneeOpacity) {
          ++f.pixels_set_aside;
          continue;
        }
        ++f.pixels;
        f.worst_opacity = std::max(f.worst_opacity, std::abs(a - b));
        if (std::abs(a - b) > kOpacityTolerance) ++f.pixels_apart;
      }
    return f;
  }

  std::optional<gpu::GpuThreadContext> thread_;
  store::testing::ScratchDir dir_;
};

TEST_F(RenderAndComposeLooks, NodeColoursAndEdgeInkAgreeInBothColumnOrders) {
  auto const sides = test::import_two_listings(fs::path(ORBEL_TEST_DATA) / "cli" / "lesmis.csv",
                                               [&](std::string const& text, std::string const& name) { return import(text, name); });
  ASSERT_EQ(sides.size(), 2u) << "no Les Misérables file";
  std::cout << fmt::format("render's PNG against a composition's still, {}×{}: nodes compared (apart; past the knee), "
                           "edge pixels compared (apart; past the knee; largest opacity difference)\n",
                           kWidth, kHeight);
  for (test::Side const& s : sides)
    for (auto [ink, label] : {std::pair{render::EdgeNorm::OutDegree, "ink by degree"},
                              std::pair{render::EdgeNorm::None, "equal ink"}}) {
      SCOPED_TRACE(s.name + ", " + label);
      Figures const f = compare(draw(s.bundle, ink));
      std::cout << fmt::format("  {:<8} {:<14} nodes {} ({}; {}), edge pixels {} ({}; {}; {:.4f})\n", s.name, label,
                               f.nodes, f.nodes_apart, f.nodes_set_aside, f.pixels, f.pixels_apart,
                               f.pixels_set_aside, f.worst_opacity);
      EXPECT_GT(f.nodes, 20u) << "too few nodes compared to show anything";
      EXPECT_GT(f.pixels, std::size_t{kWidth} * kHeight / 20) << "too few edge pixels compared to show anything";
      EXPECT_EQ(f.nodes_apart, 0u);
      EXPECT_EQ(f.pixels_apart, 0u);
    }
}

}  // namespace
}  // namespace orbel::cli
