/*
 * Drives the colour scale editor with scripted clicks and drags and checks the classes it leaves
 * in the colour map. A rig draws the editor over a hand-made resolved style, finds the axis from
 * the labels painted in the first frame, and turns axis positions from 0 to 1 into screen points.
 * Drags are held in shared memory until the release writes them to the map. The resolved style is
 * not updated by an edit, so a test that goes on editing has to rebuild it. The merging of edited
 * rows is also tested directly, without a window.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/scale_editor/breaks.hpp"
#include "app/scale_editor/editor.hpp"
#include "app/ui/ui_test_support.hpp"

namespace orbel::app::scale_editor {
namespace {

using test::painted;
using test::UiRig;

// Builds the resolved style that the editor reads: n inner breaks give n + 1 classes that join end
// to end from min to max. Class i holds 10 + i nodes, so breaks {25, 50, 75} give the counts 10,
// 11, 12 and 13, and a test can find a row by its count.
render::StyleMapping mapping(double min, double max, std::vector<double> const& inner) {
  render::StyleMapping m;
  m.legend.scale = "Linear";
  for (int i = 0; i < 256; ++i) m.palette.push_back({i / 255.0f, 0.2f, 1.0f - i / 255.0f, 1.0f});
  render::ValueStats s;
  s.min = min;
  s.max = max;
  s.mean = (min + max) / 2;
  s.pos_min = std::numeric_limits<double>::infinity();  // linear axis by default
  for (auto& c : s.hist) c = 3;
  m.legend.stats = s;
  for (std::size_t i = 0; i <= inner.size(); ++i)
    m.legend.classes.push_back({i == 0 ? min : inner[i - 1], i == inner.size() ? max : inner[i],
                                {0.1f * static_cast<float>(i % 10), 0.5f, 0.2f, 1}, 10 + i});
  return m;
}

struct BreaksRig {
  UiRig rig{ImVec2(312, 1000)};
  render::ColorMap map;
  render::StyleMapping resolution;
  bool changed = false;
  float x0 = 0, y0 = 0, width = 0;

  BreaksRig(double min, double max, std::vector<double> inner, render::ClassMethod method) {
    // Drops drag state left by an earlier rig, since the memory is shared between them.
    kit_memory().Clear();
    resolution = mapping(min, max, inner);
    // Only a custom classification carries its own breaks. For a computed method the list is
    // empty, and the editor has to take the bounds from the resolved classes.
    map.classes = render::Classes{method, static_cast<std::uint32_t>(inner.size() + 1),
                                  method == render::ClassMethod::Custom ? inner : std::vector<double>{}};
    rig.body = [this] {
      if (colour_scale_editor(map, &resolution)) changed = true;
    };
    rig.frame();
    // The first texts at 9.5 points are the axis's min and max labels.
    std::vector<app::PaintedText> axis;
    for (auto const& t : painted_kit_texts())
      if (t.size == 9.5f) axis.push_back(t);
    EXPECT_GE(axis.size(), 2u);
    // A constructor cannot use ASSERT, so the failure is recorded above and the axis stays at zero
    // rather than being read from labels that are not there.
    if (axis.size() < 2) return;
    x0 = axis[0].rect.Min.x;
    // The offsets follow the editor's layout: the labels begin 91 below the top of the plot and
    // the handles are aimed at 80, so a handle lies 11 above the top of the labels. A change of
    // layout has to be matched here.
    y0 = axis[0].rect.Min.y - 91.0f;
    width = axis[1].rect.Max.x - x0;
  }
  ImVec2 handle(double position) const { return ImVec2(x0 + static_cast<float>(position) * width, y0 + 80.0f); }
  // Presses at `from`, moves to the axis position `to` and holds there.
  void drag_to(ImVec2 from, double to) {
    rig.gui.move(from);
    rig.frame();
    rig.gui.press();
    rig.frame();
    rig.gui.move(ImVec2(x0 + static_cast<float>(to) * width, from.y));
    rig.frame();
    rig.frame();
  }
  std::optional<BreakDrag> drag() const { return kit_record<std::optional<BreakDrag>>(break_drag_key()); }
  void release() {
    rig.gui.release();
    rig.frame();
  }
};

TEST(BreakHandles, StopShortOfTheirNeighbours) {
  BreaksRig r(0, 1, {0.25, 0.5, 0.75}, render::ClassMethod::Custom);
  r.drag_to(r.handle(0.5), 0.95);
  ASSERT_TRUE(r.drag());
  EXPECT_EQ(r.drag()->index, 1u);
  // The handle stops 0.004 of the axis before its neighbour: 0.75 - 0.004 = 0.746. On release the
  // value is rounded to steps of 0.01, which gives 0.75.
  EXPECT_NEAR(r.drag()->position, 0.746, 1e-6);
  EXPECT_EQ(r.map.classes->breaks, (std::vector<double>{0.25, 0.5, 0.75})) << "unchanged until the release";
  r.release();
  EXPECT_TRUE(r.changed);
  ASSERT_TRUE(r.map.classes);
  EXPECT_NEAR(r.map.classes->breaks[1], 0.75, 1e-12);
  EXPECT_FALSE(r.drag());

  // Neighbours 0.006 apart: the handle is held 0.004 right of the left one.
  BreaksRig tight(0, 1, {0.5, 0.9, 0.506}, render::ClassMethod::Custom);
  tight.drag_to(tight.handle(0.9), 0.2);
  ASSERT_TRUE(tight.drag());
  EXPECT_NEAR(tight.drag()->position, 0.504, 1e-6);
}

TEST(BreakHandles, ReleaseRoundsToTheData) {
  struct Case {
    double min, max;
    std::vector<double> inner;
    double step;
  } const cases[] = {{3, 250, {50, 100, 200}, 1.0}, {0, 0.5, {0.1, 0.2, 0.4}, 0.001}, {0, 1, {0.2, 0.4, 0.8}, 0.01}};
  for (auto const& c : cases) {
    BreaksRig r(c.min, c.max, c.inner, render::ClassMethod::Custom);
    double const t = (c.inner[1] - c.min) / (c.max - c.min);
    // The shift is chosen to land between steps. In the first case it adds about 13.3 to 100, so
    // the release has to round to a whole number near 113.
    r.drag_to(r.handle(t), t + 0.0537);
    r.release();
    ASSERT_TRUE(r.map.classes);
    double const b = r.map.classes->breaks[1];
    EXPECT_NE(b, c.inner[1]) << c.max;
    // Divides by the step and checks for a near-integer, because steps such as 0.001 have no exact
    // binary form.
    EXPECT_NEAR(b / c.step, std::round(b / c.step), 1e-6) << b;
    if (c.step == 1.0) {
      EXPECT_EQ(b, std::round(b));
    }
  }
}

TEST(BreakHandles, DraggingAComputedClassificationMakesItCustom) {
  BreaksRig r(0, 100, {25, 50, 75}, render::ClassMethod::EqualInterval);
  // The map holds no breaks at this point. The release has to copy all three from the resolved
  // classes and then move the middle one, or the outer two would be lost.
  r.drag_to(r.handle(0.5), 0.6);
  r.release();
  ASSERT_TRUE(r.map.classes);
  EXPECT_EQ(r.map.classes->method, render::ClassMethod::Custom);
  EXPECT_EQ(r.map.classes->count, 4u);
  ASSERT_EQ(r.map.classes->breaks.size(), 3u);
  EXPECT_EQ(r.map.classes->breaks[0], 25);
  EXPECT_EQ(r.map.classes->breaks[2], 75);
  EXPECT_NEAR(r.map.classes->breaks[1], 60, 1.0);
}

TEST(ClassRows, TypedBoundEqualToTheNextMergesClasses) {
  render::ColorMap map;
  // Rows that were neither edited nor merged must leave the map alone, and it does not even gain a
  // classification.
  EXPECT_FALSE(apply_class_rows(map, ClassRows{{1, 2, 3}, false, std::nullopt}));
  EXPECT_FALSE(map.classes);
  // Equal breaks collapse into one, so {1, 3, 3} becomes {1, 3}, and the count is the number of
  // breaks plus one.
  EXPECT_TRUE(apply_class_rows(map, ClassRows{{1, 3, 3}, true, std::nullopt}));
  EXPECT_EQ(map.classes->breaks, (std::vector<double>{1, 3}));
  EXPECT_EQ(map.classes->count, 3u);
  // The breaks are sorted before duplicates are dropped. -0.0 equals 0.0, so they merge into one,
  // and the one that came first is kept with its sign.
  EXPECT_TRUE(apply_class_rows(map, ClassRows{{4, -0.0, 0.0, 1}, true, std::nullopt}));
  EXPECT_EQ(map.classes->breaks.size(), 3u);
  EXPECT_TRUE(std::signbit(map.classes->breaks[0]));
  // The last value is the class to merge: the break at index 2 goes, even though no bound was
  // edited.
  EXPECT_TRUE(apply_class_rows(map, ClassRows{{1, 2, 3}, false, 2}));
  EXPECT_EQ(map.classes->breaks, (std::vector<double>{1, 2}));
}

TEST(ClassRows, MergeIsOfferedForCustomAboveTwoClasses) {
  BreaksRig r(0, 100, {25, 50, 75}, render::ClassMethod::Custom);
  auto const last = painted("13");  // the last class's node count
  ASSERT_TRUE(last);
  // The merge button begins 6 to the right of the node count, and 11 more reaches into it.
  r.rig.click(ImVec2(last->rect.Max.x + 6 + 11, last->rect.GetCenter().y));
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(r.map.classes->breaks, (std::vector<double>{25, 50})) << "the last class joins the one before";

  for (auto method : {render::ClassMethod::Custom, render::ClassMethod::Quantile}) {
    // Two ways in which no merge is offered: a custom scale already down to two classes, and a
    // computed scale with four. A click where the button would be must change nothing.
    std::vector<double> const inner = method == render::ClassMethod::Custom ? std::vector<double>{50}
                                                                             : std::vector<double>{25, 50, 75};
    BreaksRig none(0, 100, inner, method);
    auto const count = painted("10");
    ASSERT_TRUE(count);
    render::ColorMap const before = none.map;
    none.rig.click(ImVec2(count->rect.Max.x + 6 + 11, count->rect.GetCenter().y));
    EXPECT_FALSE(none.changed);
    EXPECT_EQ(none.map, before);
  }
}

TEST(ClassFooter, AddBreakSplitsTheWidestClassUpToTwelve) {
  BreaksRig r(0, 100, {10, 50, 60}, render::ClassMethod::Custom);
  // The class widths are 10, 40, 10 and 40. The tie goes to the last, 60 to 100, which is split at
  // its middle, 80.
  r.rig.click(painted("Add break")->rect.GetCenter());
  ASSERT_TRUE(r.changed);
  EXPECT_EQ(r.map.classes->breaks, (std::vector<double>{10, 50, 60, 80})) << "ties take the last";

  std::vector<double> eleven;
  // Ten breaks make eleven classes of width 10. The first click splits 100 to 110 at 105 and so
  // reaches the limit of twelve.
  for (int i = 1; i <= 10; ++i) eleven.push_back(i * 10);
  BreaksRig full(0, 110, eleven, render::ClassMethod::Custom);
  full.rig.click(painted("Add break")->rect.GetCenter());
  ASSERT_EQ(full.map.classes->count, 12u);
  EXPECT_EQ(full.map.classes->breaks.back(), 105);
  // The resolved classes must match the new breaks before the next frame, so that the second click
  // meets an editor that shows twelve classes.
  full.resolution = mapping(0, 110, full.map.classes->breaks);
  full.changed = false;
  full.rig.frame();
  full.rig.click(painted("Add break")->rect.GetCenter());
  EXPECT_FALSE(full.changed);
  EXPECT_EQ(full.map.classes->count, 12u);
}

TEST(ClassFooter, StepperStaysWithinTwoAndTwelve) {
  struct Case {
    std::uint32_t count;
    bool more;
    std::uint32_t expect;
  } const cases[] = {{2, false, 2}, {3, false, 2}, {12, true, 12}, {5, true, 6}};
  for (auto const& c : cases) {
    BreaksRig r(0, 100, {50}, render::ClassMethod::Quantile);
    // The count is set after the rig is built and needs one more frame to be drawn. The resolved
    // style still has two classes, so the stepper must work from the map's count.
    r.map.classes->count = c.count;
    r.rig.frame();
    auto const label = painted("Classes");
    ASSERT_TRUE(label);
    float const box = label->rect.Max.x + 6;
    // The box begins 6 after its label; 11 into it is the button for fewer and 55 the one for
    // more.
    r.rig.click(ImVec2(box + (c.more ? 55 : 11), label->rect.GetCenter().y));
    EXPECT_EQ(r.map.classes->count, c.expect) << c.count << (c.more ? " more" : " fewer");
    EXPECT_EQ(r.map.classes->method, render::ClassMethod::Quantile);
    // At a limit the click must not report a change either.
    EXPECT_EQ(r.changed, c.expect != c.count);
  }
}

TEST(ClassRows, OneClassShowsTwoReadOnlyCells) {
  BreaksRig r(0, 100, {}, render::ClassMethod::Custom);
  int boxes = 0;
  for (auto const& t : painted_kit_texts())
    if (t.size == 11.0f && t.colour == IM_COL32(127, 127, 127, 255) && (t.text == "0" || t.text == "100")) ++boxes;
  EXPECT_EQ(boxes, 2);
}

}  // namespace
}  // namespace orbel::app::scale_editor
