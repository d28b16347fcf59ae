#include "compose/frame_labels.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "compose/fake_frame_renderer.hpp"
#include "compose/png_decode.hpp"
#include "compose/scene_fixture.hpp"
#include "compose/still_job.hpp"
#include "compose/timeline.hpp"
#include "compose/video_job.hpp"
#include "render/light_background.hpp"

namespace orbel::compose {
namespace {

// A star of four leaves and a path of three beside it, node k at row k, or
// at row n - 1 - k when reversed: the hub "h" is the best connected.
testing::GraphSpec labelled_graph(bool reversed) {
  std::vector<std::string> const ids{"h", "a", "b", "c", "d", "p", "q", "r"};
  std::vector<std::array<float, 2>> const at{{0, 0}, {2, 1}, {-2, 1}, {2, -1}, {-2, -1}, {0, 4}, {3, 4}, {6, 4}};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> const edges{{0, 1}, {0, 2}, {0, 3}, {0, 4}, {5, 6}, {6, 7}};
  auto const n = static_cast<std::uint32_t>(ids.size());
  auto row = [&](std::uint32_t k) { return reversed ? n - 1 - k : k; };
  testing::GraphSpec spec;
  spec.nodes = n;
  spec.ids.resize(n);
  spec.labels.resize(n);
  spec.positions = std::vector<std::array<float, 2>>(n);
  for (std::uint32_t k = 0; k < n; ++k) {
    spec.ids[row(k)] = ids[k];
    spec.labels[row(k)] = "node " + ids[k];
    (*spec.positions)[row(k)] = at[k];
  }
  // The edge table in the same order both ways: only the node table moves.
  for (auto [a, b] : edges) spec.edges.emplace_back(row(a), row(b));
  return spec;
}

Composition labelled(testing::SceneBundle const& b, std::optional<std::string> field) {
  Composition c = b.composition();
  c.style.show_labels = true;
  c.style.label_field = std::move(field);
  c.output.width = 400;
  c.output.height = 300;
  return c;
}

SampledFrame fitted_frame(PreparedScene const& scene, Composition const& c) {
  SampledFrame frame;
  frame.look = c.look;
  LayoutBounds const bounds = scene_layout_bounds(scene);
  frame.center = {(bounds.min[0] + bounds.max[0]) / 2, (bounds.min[1] + bounds.max[1]) / 2};
  frame.zoom = frame.reference_zoom = fit_zoom(c.output, bounds);
  return frame;
}

// The labels a frame gets stand right of their nodes, the best connected
// first, and are the same texts at the same places whichever order the
// node table is stored in.
TEST(FrameLabels, TheSameLabelsInEitherStoredOrder) {
  std::vector<std::string> first;
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed node table" : "node table in ID order");
    testing::SceneBundle const b(labelled_graph(reversed));
    Composition const c = labelled(b, "name");
    auto scene = testing::prepare_ok(b, c);
    ASSERT_TRUE(scene);
    auto labels = frame_node_labels(*scene, c.style, fitted_frame(*scene, c), render_settings_for(c.output));
    ASSERT_TRUE(labels) << labels.error().display();
    ASSERT_TRUE(*labels);
    // All but those the canvas's right edge would cut.
    ASSERT_GE((*labels)->placed.size(), 6u);
    EXPECT_EQ((*labels)->placed.front().text, "node h");
    std::vector<std::string> seen;
    for (render::PlacedLabel const& l : (*labels)->placed)
      seen.push_back(fmt::format("{} {:.3f} {:.3f}", l.text, l.x, l.baseline));
    if (reversed) {
      EXPECT_EQ(seen, first);
    }
    first = seen;
  }
}

// Without `show labels` there are none; a field the nodes lack places none
// and says so; with no field named, the dataset's own is read.
TEST(FrameLabels, WhatIsShownAndWhatIsSaid) {
  testing::SceneBundle const b(labelled_graph(false));
  struct Case {
    bool show;
    std::optional<std::string> field;
    bool any;
    std::optional<std::string> note;
  } const cases[] = {
      {false, "name", false, std::nullopt},
      {true, "nope", false,
       "show labels: the nodes have no field `nope`; `label-field NAME` names the field to show"},
      {true, std::nullopt, false,
       "show labels: the view names no label field; `label-field NAME` names the field to show"},
  };
  for (Case const& k : cases) {
    SCOPED_TRACE(k.field.value_or("(no field)"));
    Composition c = labelled(b, k.field);
    c.style.show_labels = k.show;
    auto scene = testing::prepare_ok(b, c);
    ASSERT_TRUE(scene);
    auto labels = frame_node_labels(*scene, c.style, fitted_frame(*scene, c), render_settings_for(c.output));
    ASSERT_TRUE(labels) << labels.error().display();
    EXPECT_EQ(*labels && !(*labels)->placed.empty(), k.any);
    EXPECT_EQ(*labels ? (*labels)->note : std::nullopt, k.note);
  }
}

// A still streamed in small tiles carries the labels as one picture painted
// whole would, and its report says nothing of labels it drew.
TEST(FrameLabels, ATiledStillCarriesThemAsOnePicturePaintedWhole) {
  testing::SceneBundle const b(labelled_graph(true));
  Composition const c = labelled(b, "name");
  auto scene = testing::prepare_ok(b, c);
  ASSERT_TRUE(scene);
  RenderSettings const settings = render_settings_for(c.output);
  // The frame the still job draws: its own camera at its time.
  auto timeline = parse_timeline_script(c.animation.script);
  ASSERT_TRUE(timeline);
  SampledFrame const frame = sample_timeline(*timeline, c, scene_layout_bounds(*scene), c.time);
  store::testing::ScratchDir dir;
  testing::FakeFrameRenderer renderer;
  renderer.tile_width = 37;
  renderer.tile_height = 23;
  auto report = render_still_job(renderer, *scene, c, settings, dir / "still.png", c.time, {});
  ASSERT_TRUE(report) << report.error().display();
  EXPECT_EQ(report->notes, scene->notes);
  auto decoded = testing::decode_png_file(dir / "still.png");
  ASSERT_TRUE(decoded);

  std::vector<std::uint8_t> whole = testing::fake_picture(settings.width, settings.height, frame.time);
  std::vector<std::uint8_t> const bare = whole;
  auto labels = frame_node_labels(*scene, c.style, frame, settings);
  ASSERT_TRUE(labels && *labels);
  render::RgbaImage image{settings.width, settings.height, whole};
  render::draw_node_labels(image, **labels, render::is_light_background(frame.look.background));
  EXPECT_NE(whole, bare) << "the labels should paint something";
  EXPECT_TRUE(decoded->rgba == whole);
}

// A film's frames each carry the labels of their own frame, as a still of
// that moment does.
TEST(FrameLabels, EveryFilmFrameCarriesItsLabels) {
  testing::SceneBundle const b(labelled_graph(false));
  Composition c = labelled(b, "name");
  c.output.format = viewmodel::VideoFormat::Frames;
  c.output.fps = 4;
  c.animation.duration = 0.5;  // frames at 0 and 0.25 s
  auto scene = testing::prepare_ok(b, c);
  ASSERT_TRUE(scene);
  RenderSettings const settings = render_settings_for(c.output);
  store::testing::ScratchDir dir;
  testing::FakeFrameRenderer renderer;
  renderer.tile_width = 64;
  renderer.tile_height = 48;
  auto report = render_video_job(renderer, *scene, c, settings, dir / "film", {});
  ASSERT_TRUE(report) << report.error().display();
  auto timeline = parse_timeline_script(c.animation.script);
  ASSERT_TRUE(timeline);
  for (std::uint64_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    SampledFrame const frame = sample_timeline(*timeline, c, scene_layout_bounds(*scene), static_cast<double>(i) / 4);
    std::vector<std::uint8_t> expected = testing::fake_picture(settings.width, settings.height, frame.time);
    auto labels = frame_node_labels(*scene, c.style, frame, settings);
    ASSERT_TRUE(labels && *labels);
    ASSERT_FALSE((*labels)->placed.empty());
    render::RgbaImage image{settings.width, settings.height, expected};
    render::draw_node_labels(image, **labels, render::is_light_background(frame.look.background));
    auto decoded = testing::decode_png_file(dir / "film" / frame_file_name(i));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->rgba == expected);
  }
}

}  // namespace
}  // namespace orbel::compose
