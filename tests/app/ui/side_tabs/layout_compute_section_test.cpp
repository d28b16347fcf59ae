/*
 * Operates the layout compute section like a user, with clicks, drags and typing, and checks the
 * layout request it edits. ComputeRig owns the state the section works on: the request, the GPU
 * switch, the layout slot on screen and the schema. Controls change the request in place; the
 * compute button alone hands a copy on through pending. Tests may also set fields directly between
 * frames, which stands for values from a stored request, and the next frame draws from them.
 */
#include "app/ui/side_tabs/layout_compute_section.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

using store::AlgorithmId;
using test::painted;

// The section in a window 326 points wide: content from x 8 to 318, so a
// slider row's track runs from x 105 to 265 (160 points between the knob's
// end positions).
constexpr float kWidth = 326;
constexpr float kTrackLeft = 105, kTrackSpan = 160;

// The body captures this, so a ComputeRig must not be copied or moved once built. It starts on
// GraphNe, whose parameters the tests reach through as_snap().
struct ComputeRig {
  test::UiRig rig{ImVec2(kWidth, 1200)};
  store::LayoutParams request = store::layout_params_for_algorithm(AlgorithmId::GraphNe);
  bool gpu = false;
  std::optional<std::string> slot;
  std::vector<store::FieldDef> schema;
  std::optional<store::LayoutParams> pending;

  ComputeRig() {
    rig.body = [this] {
      // Emptied before each draw, so pending is set only when the frame just drawn saw the compute
      // button clicked.
      pending.reset();
      layout_compute_section(true, schema, slot, request, gpu, pending);
    };
    rig.frame();
  }
  ImVec2 centre_of(std::string_view text) {
    auto const t = painted(text);
    EXPECT_TRUE(t) << text;
    // A missing text is recorded as a failure, and the click then goes to a point outside the
    // window, where it can change nothing.
    return t ? t->rect.GetCenter() : ImVec2(-100, -100);
  }
  void click_text(std::string_view text) { rig.click(centre_of(text)); }
  // Drags the slider of the row labelled `label` to `fraction` of its range.
  // The press lands mid-track, then the pointer moves to the target.
  void drag(std::string_view label, double fraction) {
    // The row's label gives the height, and the fraction is turned into a position on the track:
    // 0.4 is 105 + 0.4 * 160 = 169. Fractions outside 0 to 1 are allowed and pull the pointer past
    // the track's end. Each input step gets its own frame, so the section sees press, movement and
    // release one after the other.
    float const y = centre_of(label).y;
    rig.gui.move(ImVec2(kTrackLeft + kTrackSpan / 2, y));
    rig.frame();
    rig.gui.press();
    rig.frame();
    rig.gui.move(ImVec2(kTrackLeft + static_cast<float>(fraction) * kTrackSpan, y));
    rig.frame();
    rig.gui.release();
    rig.frame();
  }
  // The control under a caption (the drop-down, a text field).
  ImVec2 below(std::string_view caption) {
    auto const t = painted(caption);
    EXPECT_TRUE(t) << caption;
    // Goes 6 points below the caption and then half a control's height further, to the middle of
    // the control.
    return ImVec2(kWidth / 2, t->rect.Max.y + 6 + ImGui::GetFrameHeight() / 2);
  }
  void pick_algorithm(int index) {
    rig.click(below("Algorithm"));
    rig.frame();
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    ASSERT_NE(popup, nullptr);
    // Options are one font height plus 6 points apart. In the tests, index 0 is Multilevel, 1 is
    // SnapTfdp and 3 is CommunityFirst.
    float const line = ImGui::GetFontSize() + 6.0f;
    rig.click(ImVec2(popup->DC.CursorStartPos.x + 4.0f,
                     popup->DC.CursorStartPos.y + static_cast<float>(index) * line + ImGui::GetFontSize() * 0.5f));
  }
  void type_into(ImVec2 field, std::string const& text) {
    rig.click(field);
    rig.gui.type_text(text);
    rig.frame();
    rig.frame();
  }
  bool shows(std::string_view text) { return painted(text).has_value(); }
};

TEST(LayoutCompute, GraphNeShowsExaggerationRowsAndSnapDoesNot) {
  ComputeRig r;
  EXPECT_TRUE(r.shows("Exaggeration"));
  EXPECT_TRUE(r.shows("Exaggerated"));
  EXPECT_TRUE(r.shows("25%")) << "a share of 0.25";
  EXPECT_TRUE(r.shows("Compute Graph neighbour embedding"));
  r.pick_algorithm(1);
  // Changing the algorithm replaces the parameters with the new one's defaults, and the rows that
  // belong to Graph neighbour embedding alone go away.
  EXPECT_EQ(r.request.algorithm, store::default_algorithm_params(AlgorithmId::SnapTfdp));
  EXPECT_FALSE(r.shows("Exaggeration"));
  EXPECT_FALSE(r.shows("Exaggerated"));
  EXPECT_TRUE(r.shows("Epochs"));
  EXPECT_TRUE(r.shows("Compute SNAP-tFDP"));
}

// No frame is drawn between the choice and the checks, so the button's text has to be made from
// the request after the drop-down has changed it.
TEST(LayoutCompute, ButtonFollowsTheAlgorithmInTheFrameItChanges) {
  ComputeRig r;
  r.rig.body = [&] {
    r.pending.reset();
    layout_compute_section(true, r.schema, r.slot, r.request, r.gpu, r.pending);
  };
  r.pick_algorithm(3);
  // The click landed in the last frame drawn: its button already reads the
  // new algorithm.
  EXPECT_EQ(r.request.algorithm.kind(), store::AlgorithmParams::Kind::CommunityFirst);
  EXPECT_TRUE(r.shows("Compute Community-first"));
  EXPECT_FALSE(r.shows("Compute Graph neighbour embedding"));
}

TEST(LayoutCompute, PickingAnotherAlgorithmDiscardsThePreviousParameters) {
  ComputeRig r;
  r.pick_algorithm(3);
  r.type_into(r.below("Communities from"), "infomap");
  // Looks for the typed text inside the field's value instead of comparing the whole, as the field
  // already holds a default.
  ASSERT_NE(r.request.algorithm.as_community()->partition.find("infomap"), std::string::npos);
  r.pick_algorithm(0);
  EXPECT_EQ(r.request.algorithm, store::default_algorithm_params(AlgorithmId::Multilevel));
  r.pick_algorithm(3);
  EXPECT_EQ(r.request.algorithm.as_community()->partition, "leiden");
  // Choosing the current algorithm again changes nothing.
  r.request.algorithm.as_community()->hyperbolic = true;
  r.pick_algorithm(3);
  EXPECT_TRUE(r.request.algorithm.as_community()->hyperbolic);
}

TEST(LayoutCompute, SliderRowsStoreTheirValues) {
  ComputeRig r;
  r.drag("Exaggerated", 0.4);
  EXPECT_DOUBLE_EQ(r.request.algorithm.as_snap()->exaggeration_share, 0.4);
  r.rig.frame();
  EXPECT_TRUE(r.shows("40%"));

  r.drag("Epochs", 0.0);
  // Zero epochs is a real stored value, shown to the user as auto and not as a number.
  EXPECT_EQ(r.request.algorithm.as_snap()->epochs, 0u);
  r.rig.frame();
  EXPECT_TRUE(r.shows("auto"));

  // At -0.2 the pointer ends 32 points left of the track, at x 73, and the value has to stop at
  // the lower end of 1 to 20.
  r.drag("Negatives", -0.2);
  EXPECT_EQ(r.request.algorithm.as_snap()->negatives, 1u);
  r.request.algorithm.as_snap()->negatives = 0;  // from a stored request
  // A stored 0 lies below the slider's range, and dragging to the left end has to raise it to 1.
  r.drag("Negatives", 0.0);
  EXPECT_EQ(r.request.algorithm.as_snap()->negatives, 1u);
  r.drag("Negatives", 1.0);
  EXPECT_EQ(r.request.algorithm.as_snap()->negatives, 20u);
}

TEST(LayoutCompute, StartFromKeepsPivotsUnlessTheKindChanges) {
  using Kind = store::SnapInit::Kind;
  struct Case {
    store::SnapInit start;
    std::vector<std::string_view> clicks;
    store::SnapInit end;
  };
  // The pivot count, 64 here, lives only as long as its kind. A click on the active kind leaves it
  // alone, but going to Random and back loses it, and the count is then unset.
  for (auto const& c : std::initializer_list<Case>{
           {{Kind::Pmds, 64}, {"Random", "PivotMDS"}, {Kind::Pmds, std::nullopt}},
           {{Kind::Pmds, 64}, {"PivotMDS"}, {Kind::Pmds, 64}},
           {{Kind::Pmds, 64}, {"Random"}, {Kind::Random, std::nullopt}},
           {{Kind::Random, std::nullopt}, {"Random"}, {Kind::Random, std::nullopt}},
       }) {
    ComputeRig r;
    r.request.algorithm.as_snap()->init = c.start;
    r.rig.frame();
    for (auto text : c.clicks) r.click_text(text);
    EXPECT_EQ(r.request.algorithm.as_snap()->init, c.end) << c.clicks.size();
  }
}

TEST(LayoutCompute, SegmentsAndSwitchesOfCommunityAndMultilevel) {
  ComputeRig r;
  r.pick_algorithm(3);
  r.click_text("Depth");
  EXPECT_EQ(r.request.algorithm.as_community()->radial, store::RadialRole::Depth);
  r.click_text("Out-share");
  EXPECT_EQ(r.request.algorithm.as_community()->radial, store::RadialRole::OutShare);
  // Off clears the optional role instead of storing a role of its own.
  r.click_text("Off");
  EXPECT_EQ(r.request.algorithm.as_community()->radial, std::nullopt);
  r.click_text("Hyperbolic focus + context");
  EXPECT_TRUE(r.request.algorithm.as_community()->hyperbolic);

  r.pick_algorithm(0);
  r.click_text("ForceAtlas2");
  EXPECT_EQ(r.request.algorithm.as_multilevel()->force.repulsion, store::Repulsion::Fa2);
  r.click_text("By degree");
  EXPECT_EQ(r.request.algorithm.as_multilevel()->force.repulsion, store::Repulsion::Linear);
  r.click_text("Quick placement");
  EXPECT_EQ(r.request.algorithm.as_multilevel()->schedule.skip_finest, 1u);
  // The switch reduces a count to on or off. Turning it off from 3 gives 0, and the 3 is not kept;
  // turning it on stores 1.
  r.request.algorithm.as_multilevel()->schedule.skip_finest = 3;  // any count above 0 shows on
  r.click_text("Quick placement");
  EXPECT_EQ(r.request.algorithm.as_multilevel()->schedule.skip_finest, 0u);
}

TEST(LayoutCompute, CategoryRegionsTakeTheFirstCategoricalField) {
  ComputeRig r;
  // age is first in the schema but holds integers, so the switch has to pass it over and take
  // party.
  r.schema = {{"age", store::PropType::of(store::PropKind::I64)},
              {"party", store::PropType::of(store::PropKind::Categorical)},
              {"region", store::PropType::of(store::PropKind::Categorical)}};
  r.click_text("Category regions");
  ASSERT_TRUE(r.request.category_anchor);
  EXPECT_EQ(*r.request.category_anchor, (store::CategoryAnchor{"party", 0.5f}));
  r.rig.frame();
  EXPECT_TRUE(r.shows("Strength"));
  EXPECT_TRUE(r.shows("0.50"));
  // Stands for a choice made by the user. Switching off discards both field and strength, so
  // switching on again gives party and 0.5, not region and 0.9.
  r.request.category_anchor = store::CategoryAnchor{"region", 0.9f};
  r.click_text("Category regions");
  EXPECT_FALSE(r.request.category_anchor);
  r.rig.frame();
  EXPECT_FALSE(r.shows("Strength"));
  r.click_text("Category regions");
  EXPECT_EQ(r.request.category_anchor, (store::CategoryAnchor{"party", 0.5f}));

  ComputeRig none;
  // Without a categorical field the switch still turns on, so the request can hold an anchor that
  // names no field yet.
  none.click_text("Category regions");
  EXPECT_EQ(none.request.category_anchor, (store::CategoryAnchor{"", 0.5f}));
}

TEST(LayoutCompute, StayCloseNeedsALayoutOnScreen) {
  ComputeRig r;
  r.click_text("Stay close to the current layout");
  EXPECT_FALSE(r.request.anchor) << "nothing on screen";
  // The section gets slot by reference from the rig, so the next frame drawn already sees it and
  // the same click now works.
  r.slot = "graph-ne";
  r.click_text("Stay close to the current layout");
  EXPECT_EQ(r.request.anchor, (store::AnchorParams{std::nullopt, "graph-ne", 0.8}));
  // A weight other than the default shows that switching off forgets it: the next anchor starts
  // again from 0.8.
  r.request.anchor->weight = 0.2;
  r.click_text("Stay close to the current layout");
  EXPECT_FALSE(r.request.anchor);
  r.click_text("Stay close to the current layout");
  EXPECT_DOUBLE_EQ(r.request.anchor->weight, 0.8);
}

// Sets values across the request, several of them untouched by any click here, so that a copy
// built field by field from the visible controls would show a difference. The GPU choice is not
// part of the request and is checked on its own.
TEST(LayoutCompute, ComputeHandsOnAFullCopy) {
  ComputeRig r;
  r.request.seed = 7;
  r.request.weight_field = "weight";
  r.request.small_component = 10;
  r.request.slot_name = "mine";
  r.request.fringe.leaf_order = "degree";
  r.request.fringe.connector_max_degree = 9;
  r.request.fringe.leaf_spacing = 0.75f;
  r.request.algorithm.as_snap()->alpha = 0.3;
  r.click_text("Leaves as discs by their hub");
  r.click_text("Use the GPU");
  EXPECT_TRUE(r.gpu);
  EXPECT_TRUE(r.request.fringe.strip_leaves);
  r.rig.frame();
  EXPECT_FALSE(r.pending) << "only a click fills it";
  r.click_text("Compute Graph neighbour embedding");
  ASSERT_TRUE(r.pending);
  // Comparing whole requests covers the fields that are not checked one by one, and it also shows
  // that the click left the edited request as it was handed on.
  EXPECT_EQ(*r.pending, r.request);
  EXPECT_EQ(r.pending->seed, 7u);
  EXPECT_EQ(r.pending->fringe.leaf_order, "degree");

  // The multilevel force values without controls are carried as well.
  ComputeRig m;
  m.pick_algorithm(0);
  m.request.algorithm.as_multilevel()->force.kr = 3.5f;
  m.request.algorithm.as_multilevel()->coarsen.coarsest = 17;
  m.click_text("Compute Multilevel force-directed");
  ASSERT_TRUE(m.pending);
  EXPECT_EQ(*m.pending, m.request);
}

}  // namespace
}  // namespace orbel::app::ui
