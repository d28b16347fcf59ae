/*
 * Exercises the legend and the zoom, fit and toggle controls that float over the canvas: where
 * they sit, when they show, and what a click on them changes. Placement is checked as plain
 * arithmetic on rectangles. The other tests share a fixture holding a two-node workspace with a
 * hand-made legend. They either draw both cards in GUI frames and click at computed positions, or
 * pass requests straight to the function that applies them. Effects are read back from the camera,
 * the style, the dirty marks and the panel flags.
 */
#include "app/ui/canvas/canvas_cards.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/support/two_node_workspace.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/canvas/camera.hpp"
#include "app/ui/canvas/canvas_panel.hpp"
#include "app/ui/canvas/legend_pieces.hpp"
#include "app/kit/panel_flags.hpp"
#include "app/ui/ui_ids.hpp"
#include "app/ui/ui_test_support.hpp"
#include "render/canvas_fixtures.hpp"
#include "render/style_edit.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;

// The corner margin is 12 points, so a 200 x 100 card at bottom left lands at x = 100 + 12 and y =
// 650 - 12 - 100 = 538. A card that does not fit gives up its margin first: at width 790, 112 +
// 790 would pass the right edge at 900, so x drops to 110. Past that, the top or left edge wins
// and the card overflows on the far side.
TEST(CanvasCards, CardPositionStaysInsideTheCanvas) {
  ImRect const canvas(100, 50, 900, 650);
  struct Case {
    ImVec2 size;
    CardCorner corner;
    ImVec2 at;
  };
  for (Case const c : {Case{{200, 100}, CardCorner::BottomLeft, {112, 538}},
                       Case{{30, 150}, CardCorner::BottomRight, {858, 488}},
                       Case{{200, 700}, CardCorner::BottomLeft, {112, 50}},    // too tall: top edge kept
                       Case{{900, 100}, CardCorner::BottomRight, {100, 538}},  // too wide: left edge kept
                       Case{{790, 100}, CardCorner::BottomLeft, {110, 538}}}) {
    ImVec2 const at = card_position(canvas, c.size, c.corner);
    EXPECT_EQ(at.x, c.at.x) << c.size.x << " x " << c.size.y;
    EXPECT_EQ(at.y, c.at.y) << c.size.x << " x " << c.size.y;
  }
}

// Two nodes at (-50, 0) and (50, 0), drawn into a 600 x 400 canvas.
class CanvasCardsRig : public testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    // Starts from empty kit memory, which also holds the legend's open state, so the tests see the
    // default look whatever was stored before.
    kit_memory().Clear();
    state_ = std::make_unique<AppState>(no_resources());
    auto ws = test::two_node_workspace(plain(2, {}), 50.0f);
    ASSERT_TRUE(ws);
    state_->workspace = std::move(ws);
    state_->workspace->style.color.source = render::MappingSource::in_degree();
    // The resolved style is copied, edited and swapped in as a new object rather than changed in
    // place. The legend is then known exactly, whatever the two nodes would have produced.
    auto mapping = std::make_shared<render::StyleMapping>(*state_->workspace->style_columns);
    mapping->legend.title = "in-degree";
    mapping->legend.classes = {{0, 1, {1, 0, 0, 1}, 1}, {1, 2, {0, 1, 0, 1}, 1}};
    state_->workspace->style_columns = mapping;
    rig_.body = [this] {
      // The viewport is written before the cards in each frame, in the same order for every test
      // that draws.
      write_canvas_viewport(*state_, canvas_, ImGui::GetIO().DisplaySize, 1.0f);
      legend_card(*state_, canvas_);
      canvas_controls_card(*state_, canvas_);
    };
  }
  // ImGui keeps a window object after the window stops being drawn, so finding it by name does not
  // prove it is visible. Active tells whether it was submitted in the latest frame.
  static ImGuiWindow const* card(char const* name) {
    ImGuiWindow const* w = ImGui::FindWindowByName(name);
    return w != nullptr && w->Active ? w : nullptr;
  }
  // The controls' buttons top to bottom: 0 zoom in ... 5 labels.
  ImVec2 button(int i) const {
    ImGuiWindow const* w = card("canvas-controls");
    EXPECT_TRUE(w);
    if (w == nullptr) return {};
    // Each step is a 22-point button plus a 2-point gap, after 4 points of padding, and 11 reaches
    // the button's centre. Button 3 is thus 4 + 72 + 11 + 13 = 100 points below the card's top,
    // the 13 being the separator.
    float y = w->Pos.y + 4.0f + static_cast<float>(i) * 24.0f + 11.0f;
    if (i >= 3) y += 13.0f;
    return ImVec2(w->Pos.x + 4.0f + 11.0f, y);
  }

  std::unique_ptr<AppState> state_;
  test::UiRig rig_{ImVec2(700, 500)};
  // Smaller than the 700 x 500 display, which leaves room beside it to park the pointer away from
  // both cards.
  ImRect const canvas_{20, 20, 620, 420};
};

TEST_F(CanvasCardsRig, BothCardsShowInTheirCornersWithNoFlagsStored) {
  rig_.frame();
  rig_.frame();  // shown from the second frame on, in place
  ImGuiWindow const* legend = card("legend-card");
  ImGuiWindow const* controls = card("canvas-controls");
  ASSERT_TRUE(legend && controls);
  EXPECT_EQ(legend->Pos.x, canvas_.Min.x + 12.0f);
  EXPECT_EQ(legend->Pos.y + legend->Size.y, canvas_.Max.y - 12.0f);
  EXPECT_EQ(controls->Pos.x + controls->Size.x, canvas_.Max.x - 12.0f);
  EXPECT_EQ(controls->Pos.y + controls->Size.y, canvas_.Max.y - 12.0f);
  // 232 points of body in margins of 12 and 8; 22-point buttons in 4.
  EXPECT_FLOAT_EQ(legend->Size.x, 12.0f + 232.0f + 8.0f);
  EXPECT_FLOAT_EQ(controls->Size.x, 4.0f + 22.0f + 4.0f);
  EXPECT_TRUE(legend_expanded());
  EXPECT_TRUE(painted("Equal interval \u00b7 2 classes") || painted("Continuous \u00b7 2 classes"));

  // Collapsed: the bottom margin shrinks from 10 to 4 and the rows go.
  float const expanded_height = legend->Size.y;
  kit_memory().SetInt(legend_open_key(), 0);
  rig_.frame();
  rig_.frame();
  // The pointer taken before collapsing still refers to the same window, so it reads the new
  // height.
  EXPECT_LT(legend->Size.y, expanded_height);
  EXPECT_FLOAT_EQ(legend->Size.y, 4.0f + 24.0f + 4.0f);
  EXPECT_EQ(legend->Pos.y + legend->Size.y, canvas_.Max.y - 12.0f);

  set_panel_flag("legend", false);
  set_panel_flag("canvas-controls", false);
  rig_.frame();
  EXPECT_FALSE(card("legend-card"));
  EXPECT_FALSE(card("canvas-controls"));
}

TEST_F(CanvasCardsRig, LegendNeedsAColourSourceOrMarks) {
  EXPECT_TRUE(legend_card_shown(*state_));
  // The legend classes are still in the resolved style here; without a colour source they are not
  // enough to show the card.
  state_->workspace->style.color.source = render::MappingSource::none();
  EXPECT_FALSE(legend_card_shown(*state_));
  rig_.frame();
  EXPECT_FALSE(card("legend-card"));
  EXPECT_TRUE(card("canvas-controls"));
  // Marks alone bring the legend back while the colour source is still none.
  auto marked = std::make_shared<render::StyleMapping>(*state_->workspace->style_columns);
  marked->legend.marks.push_back({"hubs", std::nullopt, true, 1, 0, 1});
  state_->workspace->style_columns = marked;
  EXPECT_TRUE(legend_card_shown(*state_));
  state_->workspace->style_columns.reset();
  EXPECT_FALSE(legend_card_shown(*state_)) << "no resolved style";
}

TEST_F(CanvasCardsRig, ClassColourEditRunsAsAViewCommand) {
  rig_.frame();
  rig_.frame();
  auto const row = painted("1 \u2013 2");
  ASSERT_TRUE(row);
  // The colour swatch sits left of the row's label, so the click goes 14 points before the text
  // begins, at its middle height.
  rig_.click(ImVec2(row->rect.Min.x - 14.0f, row->rect.GetCenter().y));
  rig_.frame();
  // Found from the painted caption of the colour popup. If that caption is missing, the target
  // stays at (0, 0), outside the canvas, and the size check below fails.
  ImVec2 target;
  for (auto const& t : painted_kit_texts())
    if (t.text == "Highlight") target = ImVec2(t.rect.Min.x + 26 + 10, t.rect.Max.y + 6 + 10);
  rig_.click(target);
  auto const& colours = state_->workspace->style.color.class_colors;
  // Only the edited class gets an entry, keyed by its zero-based position in the legend; checking
  // this first keeps the lookup by key valid.
  ASSERT_EQ(colours.size(), 1u);
  ASSERT_TRUE(colours.contains(1)) << "the second class";
  EXPECT_EQ(orbel::render::hex_color_text(colours.at(1)), "#ffb020");
  EXPECT_TRUE(state_->notices.empty());
}

TEST_F(CanvasCardsRig, ZoomRequestsStayWithinTheLimit) {
  Workspace& ws = *state_->workspace;
  // An off-origin centre makes any drift during zooming visible, and gives the later fit request
  // something to undo.
  ws.camera = render::Camera{{3.0, -2.0}, 1.0};
  for (int i = 0; i < 5; ++i) apply_canvas_control_requests(*state_, {.zoom_request = kZoomStep});
  // Five steps of 1.4 from zoom 1: 1.4 to the fifth power is 5.37824.
  EXPECT_NEAR(ws.camera.zoom, 5.37824, 1e-9);
  EXPECT_EQ(ws.camera.center[0], 3.0) << "about the canvas centre";
  EXPECT_EQ(ws.camera.center[1], -2.0);
  EXPECT_GT(state_->settle_not_before, state_->now());

  double const limit = max_zoom(*state_);
  // One step from here would reach 1.4 / 1.2, about 1.17 times the limit, so the result must be
  // cut to exactly the limit.
  ws.camera.zoom = limit / 1.2;
  apply_canvas_control_requests(*state_, {.zoom_request = kZoomStep});
  EXPECT_EQ(ws.camera.zoom, limit);
  apply_canvas_control_requests(*state_, {.zoom_request = kZoomStep});
  EXPECT_EQ(ws.camera.zoom, limit);

  apply_canvas_control_requests(*state_, {.fit_request = true});
  EXPECT_EQ(ws.camera.center[0], 0.0);
  EXPECT_LT(ws.camera.zoom, limit);
}

TEST_F(CanvasCardsRig, ButtonsActLikeTheirKeys) {
  Workspace& ws = *state_->workspace;
  ws.style.show_edges = true;
  ws.style.show_labels = false;
  ws.style_dirty = false;
  rig_.frame();
  rig_.frame();
  double const zoom = ws.camera.zoom;
  rig_.click(button(0));
  EXPECT_NEAR(ws.camera.zoom, zoom * 1.4, 1e-12);
  rig_.click(button(1));
  EXPECT_NEAR(ws.camera.zoom, zoom, 1e-12);
  rig_.click(button(4));
  EXPECT_FALSE(ws.style.show_edges);
  EXPECT_TRUE(ws.style_dirty);
  // Cleared again so that the mark checked after the labels click can only come from that click.
  ws.packet_dirty = false;
  rig_.click(button(5));
  EXPECT_TRUE(ws.style.show_labels);
  EXPECT_TRUE(ws.packet_dirty) << "a packet with label candidates is needed";

  // The lasso tool: off while absent, on after a click, looking active.
  EXPECT_FALSE(panel_flag("lasso-tool"));
  rig_.click(button(3));
  EXPECT_EQ(panel_flag("lasso-tool"), true);
  // Moves the pointer off the button first, so the fill found there comes from the active state
  // and not from hovering.
  rig_.gui.move(ImVec2(690, 5));
  rig_.frame();
  ImVec2 const b = button(3);
  EXPECT_TRUE(test::colour_bounds(kit_hex(0xffffff1a, true), ImRect(b.x - 11, b.y - 11, b.x + 11, b.y + 11)));
  rig_.click(button(3));
  EXPECT_EQ(panel_flag("lasso-tool"), false);
}

}  // namespace
}  // namespace orbel::app::ui
