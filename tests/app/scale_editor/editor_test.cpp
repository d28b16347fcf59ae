/*
 * Drives the scale editor through painted text and clicks: a test fills in a mapping with made-up
 * statistics, draws a frame, clicks a label where it was painted and then inspects the colour map.
 * The map is what the editor edits, while the mapping stands for the result of styling and is not
 * recomputed here. A test that needs classes in effect therefore sets them in both places. View
 * settings such as the log switch live in the shared memory, which each new rig clears.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "app/scale_editor/bound_cell.hpp"
#include "app/scale_editor/breaks.hpp"
#include "app/scale_editor/editor.hpp"
#include "app/ui/ui_ids.hpp"
#include "app/ui/ui_test_support.hpp"

namespace orbel::app::scale_editor {
namespace {

using test::painted;
using test::UiRig;

render::StyleMapping mapping_with_stats(double min, double max) {
  render::StyleMapping m;
  m.legend.scale = "Linear";
  for (int i = 0; i < 256; ++i) m.palette.push_back({i / 255.0f, 0.2f, 1.0f - i / 255.0f, 1.0f});
  render::ValueStats s;
  s.min = min;
  s.max = max;
  s.mean = (min + max) / 2;
  s.count = 100;
  // Without a positive minimum, a positive maximum supplies one: -5..5000 gives 50. With no
  // positive value at all it is infinity, which rules out the log axis.
  s.pos_min = min > 0 ? min : (max > 0 ? max / 100 : std::numeric_limits<double>::infinity());
  // Counts run from 1 to 5, so no bin is empty, and both histograms are equal, so the bars do not
  // depend on the axis in use.
  for (std::size_t i = 0; i < s.hist.size(); ++i) s.hist[i] = s.hist_log[i] = 1 + i % 5;
  m.legend.stats = s;
  return m;
}

// Classes with the given inner breaks over [min, max], each counting 10 nodes.
void set_classes(render::StyleMapping& m, std::vector<double> const& inner) {
  // Needs the statistics to be set already, since the outer bounds come from them.
  double const lo = m.legend.stats->min, hi = m.legend.stats->max;
  m.legend.classes.clear();
  // One class more than breaks: {50} over 0..100 gives 0..50 and 50..100, shaded 0 and 0.5.
  for (std::size_t i = 0; i <= inner.size(); ++i) {
    float const shade = static_cast<float>(i) / static_cast<float>(inner.size() + 1);
    m.legend.classes.push_back({i == 0 ? lo : inner[i - 1], i == inner.size() ? hi : inner[i], {shade, 0.5f, 0.1f, 1}, 10});
  }
}

// If the text is missing, the test is marked as failed and the point returned lies outside the
// window, so a following click hits nothing instead of reading an empty result.
ImVec2 centre_of(std::string_view text) {
  auto const t = painted(text);
  EXPECT_TRUE(t) << text;
  return t ? t->rect.GetCenter() : ImVec2(-100, -100);
}

struct EditorRig {
  UiRig rig{ImVec2(312, 900)};
  render::ColorMap map;
  render::StyleMapping resolution;
  bool with_resolution = true;
  bool changed = false;
  EditorRig() {
    kit_memory().Clear();
    rig.body = [this] {
      // The flag is set and not reset by later frames, so an edit is still seen after a click that
      // spans several frames. A test that checks for no edit has to clear it first.
      if (colour_scale_editor(map, with_resolution ? &resolution : nullptr)) changed = true;
    };
  }
};

// A null mapping means no statistics. The method rows are still offered, but the histogram and the
// hint about cutting the ramp are left out, even though the map has no classes.
TEST(ColourScaleEditor, WithoutSummaryShowsMethodsAndHintOnly) {
  EditorRig e;
  e.with_resolution = false;
  e.rig.frame();
  for (auto t : {"Continuous", "Quantize", "Quantile", "Jenks natural breaks", "Custom breaks"}) EXPECT_TRUE(painted(t)) << t;
  EXPECT_TRUE(painted("The values appear once the colour is applied."));
  EXPECT_FALSE(painted("Histogram"));
  EXPECT_FALSE(painted("Pick a method above to cut the ramp into classes."));
}

TEST(ColourScaleEditor, SwitchingMethodsSetsTheClasses) {
  EditorRig e;
  e.resolution = mapping_with_stats(0, 60);
  e.rig.frame();
  e.rig.click(centre_of("Custom breaks"));
  ASSERT_TRUE(e.changed);
  ASSERT_TRUE(e.map.classes);
  EXPECT_EQ(e.map.classes->method, render::ClassMethod::Custom);
  EXPECT_EQ(e.map.classes->count, 6u);
  // With no classes to take over, Custom starts from six equal ones: 60 / 6 puts the breaks 10
  // apart.
  EXPECT_EQ(e.map.classes->breaks, (std::vector<double>{10, 20, 30, 40, 50}));

  // Quantile with 6 classes in effect: Custom keeps its 5 inner bounds.
  EditorRig q;
  q.resolution = mapping_with_stats(0, 60);
  q.map.classes = render::Classes{render::ClassMethod::Quantile, 6, {}};
  set_classes(q.resolution, {1, 2, 4, 8, 16});
  q.rig.frame();
  q.rig.click(centre_of("Custom breaks"));
  ASSERT_TRUE(q.map.classes);
  EXPECT_EQ(q.map.classes->breaks, (std::vector<double>{1, 2, 4, 8, 16}));

  // The active row changes nothing.
  q.changed = false;
  // A full copy, so that a changed count or break is caught as well as a changed method.
  render::ColorMap const before = q.map;
  q.rig.frame();
  q.rig.click(centre_of("Custom breaks"));
  EXPECT_FALSE(q.changed);
  EXPECT_EQ(q.map, before);

  // Continuous unsets the classes.
  q.rig.click(centre_of("Continuous"));
  EXPECT_TRUE(q.changed);
  EXPECT_FALSE(q.map.classes);
}

TEST(ColourScaleEditor, LogAxisNeedsPositiveValues) {
  EditorRig e;
  e.resolution = mapping_with_stats(-50, -5);
  // Has to follow the rig's construction, which clears this memory. Set earlier, the log switch
  // would be lost and the test would pass without trying it.
  kit_memory().SetInt(ui::global_id({"scale-editor-log"}), 1);
  e.rig.frame();
  // All values <= 0: the linear axis, and no note about the left edge.
  EXPECT_TRUE(painted("-50"));
  for (auto const& t : painted_kit_texts()) EXPECT_EQ(t.text.find("sit at the left edge"), std::string::npos);

  EditorRig p;
  p.resolution = mapping_with_stats(-5, 5000);
  p.resolution.legend.stats->non_positive = 1234;
  kit_memory().SetInt(ui::global_id({"scale-editor-log"}), 1);
  p.rig.frame();
  // The escapes are a thin space that groups the thousands and the sign for less than or equal.
  EXPECT_TRUE(painted("1\u2009234 values \u2264 0 sit at the left edge"));
}

// In a window 312 wide, 50 and 51 lie about 3 points apart, too close for two labels. The earlier
// one is kept, and 90 has room again.
TEST(ColourScaleEditor, OverlappingBreakLabelsAreSkipped) {
  EditorRig e;
  e.resolution = mapping_with_stats(0, 100);
  e.map.classes = render::Classes{render::ClassMethod::Custom, 4, {50, 51, 90}};
  set_classes(e.resolution, {50, 51, 90});
  e.rig.frame();
  EXPECT_TRUE(painted("50"));
  EXPECT_FALSE(painted("51"));
  EXPECT_TRUE(painted("90"));
}

TEST(ColourScaleEditor, BarsAndStripTakeTheClassColours) {
  EditorRig e;
  e.resolution = mapping_with_stats(0, 100);
  e.map.classes = render::Classes{render::ClassMethod::Custom, 2, {50}};
  set_classes(e.resolution, {50});
  // Pure red and green replace the shades so that each class can be found by its exact colour
  // among the pixels.
  e.resolution.legend.classes[0].color = {1, 0, 0, 1};
  e.resolution.legend.classes[1].color = {0, 1, 0, 1};
  e.rig.frame();
  // The axis labels are picked out by their font size. The lines below rely on the left end's
  // label being painted first and the right end's second.
  std::vector<app::PaintedText> axis;
  for (auto const& t : painted_kit_texts())
    if (t.size == 9.5f) axis.push_back(t);
  ASSERT_GE(axis.size(), 2u);
  // The histogram's top is measured back from the labels, 91 points below it. The middle of the
  // axis is where the break at 50 falls on 0..100.
  float const x0 = axis[0].rect.Min.x, y0 = axis[0].rect.Min.y - 91, mid = (x0 + axis[1].rect.Max.x) / 2;
  // Limits the search to the bars and the strip, so the same colours elsewhere in the editor
  // cannot count.
  ImRect const band(x0 - 1, y0, x0 + 400, y0 + 73);
  auto const red = test::colour_bounds(IM_COL32(255, 0, 0, 255), band);
  auto const green = test::colour_bounds(IM_COL32(0, 255, 0, 255), band);
  ASSERT_TRUE(red);
  ASSERT_TRUE(green);
  EXPECT_NEAR(red->Min.x, x0, 1.0f);
  EXPECT_LE(red->Max.x, mid + 0.5f);
  EXPECT_GE(green->Min.x, mid - 0.5f);
  EXPECT_NEAR(red->Max.y, y0 + 72, 0.5f) << "the strip ends 72 points down";
  EXPECT_LT(red->Min.y, y0 + 60) << "bars rise above the baseline";
}

}  // namespace
}  // namespace orbel::app::scale_editor
