// Making a composition from the view.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "compose/capture.hpp"
#include "compose/composition_io.hpp"
#include "compose/fingerprints.hpp"
#include "compose/look.hpp"
#include "compose/video_job.hpp"
#include "compose_fixture.hpp"

namespace orbel::compose {
namespace {

using testing::Bundle;

// One view and what it should become on the default 1920 by 1080 output. The zoom is multiplied by
// the smaller of 1920 / canvas width and 1080 / canvas height; the two sizes use that same factor
// times pixels_per_point, without the zoom.
struct CaptureCase {
  std::string label;
  std::array<float, 2> canvas;
  double zoom;
  float pixels_per_point;
  double expected_zoom;
  float node_scale;
  float edge_width;
};

TEST(Capture, CameraAndSizesCarryOverToA1080LinePicture) {
  Bundle b;
  const render::Style style = render::default_style();  // edge_px 1
  const render::EdgeView edges{};
  // For 1600 by 900 both ratios are 1.2: zoom 2 becomes 2.4, and two pixels a point make both
  // sizes 2.4. For 50 by 50 the factor is 21.6, which the sizes clamp to 20 and 8; at 0.048 they
  // stop at 0.05 and 0.2. The zoom itself is not clamped.
  const CaptureCase cases[] = {
      {"both candidates agree", {1600, 900}, 2.0, 2.0f, 2.4, 2.4f, 2.4f},
      {"the height limits a tall canvas", {100, 900}, 1.0, 1.0f, 1.2, 1.2f, 1.2f},
      {"the view's zoom does not change sizes", {1600, 900}, 0.5, 2.0f, 0.6, 2.4f, 2.4f},
      {"nor at a close zoom", {1600, 900}, 8.0, 2.0f, 9.6, 2.4f, 2.4f},
      {"a tiny canvas meets the upper clamps", {50, 50}, 1.0, 1.0f, 21.6, 20.0f, 8.0f},
      {"a huge canvas meets the lower clamps", {40000, 22500}, 1.0, 1.0f, 0.048, 0.05f, 0.2f},
      {"a canvas below one pixel counts as one", {0, 0}, 1.0, 1.0f, 1080.0, 20.0f, 8.0f},
      {"so does a side that is not a number", {std::nanf(""), 900}, 1.0, 1.0f, 1.2, 1.2f, 1.2f},
      {"a wide output is limited by the canvas height", {1000, 1000}, 1.0, 1.0f, 1.08, 1.08f, 1.08f},
  };
  for (CaptureCase const& c : cases) {
    SCOPED_TRACE(c.label);
    ViewCapture capture{*b.dataset, "main", style, {}, edges, {3.0, -4.0}, c.zoom, c.canvas, c.pixels_per_point};
    const Composition comp = new_composition_from_view("New", capture);
    // The tolerance grows with the expected value, since the zooms run from 0.048 to 1080.
    EXPECT_NEAR(comp.camera.zoom, c.expected_zoom, 1e-12 * c.expected_zoom);
    EXPECT_EQ(comp.camera.center, (std::array<double, 2>{3.0, -4.0}));
    EXPECT_FLOAT_EQ(comp.look.node_scale, c.node_scale);
    EXPECT_FLOAT_EQ(comp.look.edge_width, c.edge_width);
  }
}

TEST(Capture, NewCompositionStartsFromTheDefaultsAndTakesTheView) {
  Bundle b;
  // Four points and four scores, one for each node of the bundle. Both files must exist before the
  // composition is made, because its fingerprints cover the layout and the analysis that the style
  // uses.
  testing::put_array<float>(b.root() / "derived/layout/main/positions.f32", {0, 0, 1, 1, 2, 2, 3, 3});
  testing::put_array<double>(b.root() / "derived/analysis/pagerank/score.f64", {0.1, 0.2, 0.3, 0.4});
  render::Style style = render::default_style();
  style.edge_px = 0.5f;
  style.show_edges = false;
  // Sizing nodes by this column is what brings the analysis:pagerank key into the fingerprints
  // below; the key leaves out the column name.
  style.size.source = render::MappingSource::analysis("pagerank/score");
  const std::vector<render::Predicate> filters{{{render::Field::Kind::Prop, "kind"}, render::PredicateOp::Eq, "x"}};
  render::EdgeView edges;
  edges.window = render::TimeWindow{10, 20};
  ViewCapture capture{*b.dataset, "main", style, filters, edges, {1.0, 2.0}, 2.0, {1600, 900}, 2.0f};
  const Composition c = new_composition_from_view("Trip", capture);
  EXPECT_EQ(c.schema, 1u);
  EXPECT_EQ(c.name, "Trip");
  EXPECT_EQ(c.dataset_id, b.id());
  EXPECT_EQ(c.layout, "main");
  EXPECT_EQ(c.scope.filters, filters);
  EXPECT_EQ(c.scope.edges, edges);
  EXPECT_EQ(c.style, style);
  EXPECT_EQ(c.seed, 1u);
  EXPECT_EQ(c.orbel_version, "1.4.0");
  // The output defaults, but on PNG frames: the one format this build writes,
  // so that a video starts without the encoder refusal.
  Output output;
  output.format = VideoFormat::Frames;
  EXPECT_EQ(c.output, output);
  EXPECT_TRUE(check_video_settings(c)) << "a new composition's video settings are accepted as they start";
  EXPECT_EQ(c.mode, Mode::Image);
  EXPECT_EQ(c.animation, Animation{});
  // The look is the default one except for what the view decides: the factor 1.2 times 2 pixels a
  // point gives 2.4 for nodes, times edge_px 0.5 gives 1.2 for edges, and hidden edges stay
  // hidden.
  Look expected = default_look();
  expected.node_scale = 2.4f;
  expected.edge_width = 1.2f;
  expected.edges = false;
  EXPECT_EQ(c.look, expected);
  std::vector<std::string> keys;
  for (auto const& [k, v] : c.fingerprints) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"analysis:pagerank", "layout:main"}));
  // No input was rewritten since the capture, so none counts as changed.
  EXPECT_TRUE(changed_inputs(c, *b.dataset).empty());
}

TEST(Capture, CapturingIntoAnEditedCompositionKeepsItsOtherSettings) {
  Bundle b;
  const render::Style style = render::default_style();
  const render::EdgeView edges{};
  Composition c = new_composition_from_view(
      "Trip", ViewCapture{*b.dataset, "main", style, {}, edges, {0, 0}, 1.0, {1920, 1080}, 1.0f});
  // The second capture has to fit the edited output rather than the default one: the factor is the
  // smaller of 1080 / 1920 and 1080 / 1080, so 0.5625.
  c.output.width = 1080;  // square picture
  c.look.bloom = 3.0f;
  c.animation.script = "at 1s fit";
  ViewCapture again{*b.dataset, "other", style, {}, edges, {5, 5}, 1.0, {1920, 1080}, 1.0f};
  capture_view_into_composition(c, again);
  EXPECT_EQ(c.layout, "other");
  EXPECT_DOUBLE_EQ(c.camera.zoom, 1080.0 / 1920.0);  // the width limits it now
  EXPECT_EQ(c.look.bloom, 3.0f);
  EXPECT_EQ(c.animation.script, "at 1s fit");
  // A zoom of 0 describes no region: the sizes stay.
  const float before = c.look.node_scale;
  // With a usable zoom this 10 by 10 canvas would push node_scale to its upper clamp of 20, so an
  // unwanted update could not go unnoticed.
  capture_view_into_composition(c, ViewCapture{*b.dataset, "other", style, {}, edges, {0, 0}, 0.0, {10, 10}, 1.0f});
  EXPECT_EQ(c.look.node_scale, before);
}

}  // namespace
}  // namespace orbel::compose
