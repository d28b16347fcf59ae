// The degree-of-interest chips over a small scene: their texts and
// tooltips, which candidates get a chip, and a click that expands the focus
// through the canvas panel.
#include "app/ui/inspector/interest_chips.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/state/app_state.hpp"
#include "app/shell/painted_text.hpp"
#include "app/support/gui_harness.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/canvas/canvas_panel.hpp"
#include "render/scene.hpp"

namespace orbel::app::ui {
namespace {

constexpr float kCanvas = 1000.0f;

class InterestChips : public testing::ViewBundles {
 protected:
  // Nodes at the given world points on a 1000-point canvas at zoom 1 centred
  // on the origin (world (x, y) at screen (500 + x, 500 - y)); the nodes form
  // a path 0 - 1 - 2 - …
  Workspace& open(render::Positions positions) {
    state_ = std::make_unique<AppState>(no_resources());
    auto const n = static_cast<std::uint32_t>(positions.size());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t v = 0; v + 1 < n; ++v) edges.push_back({v, v + 1});
    auto dataset = plain(n, edges);
    auto scene = render::build_scene(dataset, std::make_shared<render::Positions const>(std::move(positions)), 1);
    EXPECT_TRUE(scene) << scene.error().display();
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = dataset;
    ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
    ws.camera = {{0, 0}, 1.0};
    ws.packet = std::make_shared<render::VisiblePacket const>();
    state_->canvas_size = {kCanvas, kCanvas};
    state_->workspace = std::move(ws);
    return *state_->workspace;
  }

  // A degree-of-interest focus of (member, hidden count) pairs.
  void focus(std::vector<std::pair<std::uint32_t, std::uint64_t>> const& members, std::uint32_t seed = 0) {
    Focus f;
    f.query.kind = FocusQuery::Kind::Doi;
    f.query.seed = seed;
    f.query.keep = 5;
    for (auto const& [v, hidden] : members) {
      f.nodes.push_back({v, 0.0f});
      f.badges.push_back(hidden);
    }
    state_->workspace->focus = std::move(f);
  }

  // The chips' texts of one frame drawn in a window over the canvas.
  std::vector<PaintedText> chips() {
    std::vector<PaintedText> texts;
    harness_.frame([&] {
      begin_window();
      interest_chips(*state_, frame_, ImRect(0, 0, kCanvas, kCanvas), Painter::current());
      texts = painted_kit_texts();
      end_window();
    });
    return texts;
  }
  static std::vector<std::string> texts_of(std::vector<PaintedText> const& painted) {
    std::vector<std::string> out;
    for (auto const& t : painted) out.push_back(t.text);
    return out;
  }

  static void begin_window() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kCanvas, kCanvas));
    ImGui::Begin("canvas", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
  }

  std::unique_ptr<AppState> state_;
  test::GuiHarness harness_{ImVec2(kCanvas, kCanvas)};
  CanvasFrame const frame_{ImVec2(0, 0), {kCanvas, kCanvas}, 1.0f};
};

// Whether the last frame showed a tooltip.
bool tooltip_shown() {
  ImGuiWindow const* w = ImGui::FindWindowByName("##Tooltip_00");
  return w != nullptr && w->Active;
}

TEST_F(InterestChips, TextBesideTheNodeAndTheTooltip) {
  open({{0, 0}, {100, 0}});
  focus({{0, 12345}, {1, 0}});
  auto const painted = chips();
  // No chip for the member without hidden neighbours.
  ASSERT_EQ(painted.size(), 1u);
  auto const& chip = painted[0];
  EXPECT_EQ(chip.text, "+12\u2009345");
  EXPECT_EQ(chip.rect.Min.x, 507.0f);
  EXPECT_EQ(chip.rect.Min.y, 493.0f);
  EXPECT_EQ(chip.size, 10.0f);
  EXPECT_EQ(chip.family, FontFamily::Medium);
  EXPECT_EQ(chip.colour, IM_COL32_BLACK);
  EXPECT_FALSE(tooltip_shown());

  // Hovering the chip explains it, with the plain count.
  harness_.move(chip.rect.GetCenter());
  chips();
  EXPECT_TRUE(tooltip_shown());
  EXPECT_EQ(interest_chip_tooltip(12345, "n0"), "12345 more neighbours of n0: click to show the 20 most interesting");
  harness_.move(ImVec2(chip.rect.Min.x - 20, chip.rect.Min.y));
  chips();
  EXPECT_FALSE(tooltip_shown());
}

TEST_F(InterestChips, CandidatesAreCappedEvenOffScreenAndOverlapsSkipped) {
  // 100 members on a 10 x 10 grid 60 points apart, member i hiding 100 - i
  // neighbours; member 0 lies far off the canvas.
  render::Positions positions;
  for (int i = 0; i < 100; ++i)
    positions.push_back({static_cast<float>(-300 + 60 * (i % 10)), static_cast<float>(300 - 60 * (i / 10))});
  positions[0] = {5000, 5000};
  open(positions);
  std::vector<std::pair<std::uint32_t, std::uint64_t>> members;
  for (std::uint32_t i = 0; i < 100; ++i) members.push_back({i, 100 - i});
  // Reversed, so that the order comes from the counts.
  std::reverse(members.begin(), members.end());
  focus(members);
  std::vector<std::string> want;
  for (int c = 99; c > 40; --c) want.push_back("+" + std::to_string(c));
  EXPECT_EQ(texts_of(chips()), want);

  // Two members at one spot: the one hiding more keeps its chip; a tie keeps
  // the focus's order.
  open({{0, 0}, {0, 0}, {2, 1}, {200, 0}});
  focus({{0, 3}, {1, 7}, {2, 7}, {3, 1}});
  EXPECT_EQ(texts_of(chips()), (std::vector<std::string>{"+7", "+1"}));
}

TEST_F(InterestChips, OnlyForADegreeOfInterestFocus) {
  open({{0, 0}, {100, 0}});
  focus({{0, 4}, {1, 2}});
  state_->workspace->focus->query.kind = FocusQuery::Kind::Neighborhood;
  EXPECT_TRUE(chips().empty());
  state_->workspace->focus->query.kind = FocusQuery::Kind::Doi;
  EXPECT_EQ(chips().size(), 2u);
  state_->workspace->scene.reset();
  EXPECT_TRUE(chips().empty());
}

TEST_F(InterestChips, AClickThroughTheCanvasExpandsTheFocus) {
  open({{0, 0}, {100, 0}, {200, 0}, {300, 0}});
  auto& ws = *state_->workspace;
  ws.selection = Selection{Selection::Kind::Node, 3};
  focus({{0, 4}, {1, 2}});
  auto const frame = [&] {
    harness_.frame([&] {
      begin_window();
      draw_canvas_panel(*state_, ImRect(0, 0, kCanvas, kCanvas));
      ImGui::End();
    });
  };
  // Node 1's chip starts 7 points right of and 7 above its node at (600, 500).
  harness_.move(ImVec2(610, 495));
  frame();
  frame();
  harness_.press();
  frame();
  harness_.release();
  frame();
  ASSERT_TRUE(ws.focus);
  EXPECT_EQ(ws.focus->query.kind, FocusQuery::Kind::Doi);
  EXPECT_EQ(ws.focus->query.expanded, std::vector<std::uint32_t>{1});
  EXPECT_EQ(ws.focus->query.keep, 5u);
  EXPECT_TRUE(state_->notices.empty());
  // The canvas under the chip took no click: the selection stays.
  EXPECT_EQ(ws.selection, (Selection{Selection::Kind::Node, 3}));
}

TEST_F(InterestChips, TheLaterOfTwoClicksInAFrameWins) {
  // The mouse clicks node 0's chip (looked at first: it hides more) while
  // the keyboard activates node 1's chip in the release frame.
  open({{0, 0}, {100, 0}, {200, 0}});
  focus({{0, 4}, {1, 2}});
  std::vector<PaintedText> const painted = chips();
  ASSERT_EQ(texts_of(painted), (std::vector<std::string>{"+4", "+2"}));
  harness_.move(painted[0].rect.GetCenter());
  chips();
  harness_.press();
  harness_.frame([&] {
    begin_window();
    interest_chips(*state_, frame_, ImRect(0, 0, kCanvas, kCanvas), Painter::current());
    ImGui::ActivateItem(kit_id("doi", 1));  // taken up in the next frame
    end_window();
  });
  ASSERT_TRUE(state_->workspace->focus->query.expanded.empty());
  harness_.release();
  chips();
  ASSERT_TRUE(state_->workspace->focus);
  EXPECT_EQ(state_->workspace->focus->query.expanded, std::vector<std::uint32_t>{1});
  EXPECT_TRUE(state_->notices.empty());
}

TEST_F(InterestChips, AFailedExpansionBecomesAnErrorNotice) {
  open({{0, 0}, {100, 0}});
  // A focus whose seed is no node of the dataset cannot be recomputed.
  focus({{0, 4}}, 77);
  std::vector<PaintedText> painted = chips();
  ASSERT_EQ(painted.size(), 1u);
  harness_.move(painted[0].rect.GetCenter());
  chips();
  harness_.press();
  chips();
  harness_.release();
  chips();
  ASSERT_EQ(state_->notices.size(), 1u);
  EXPECT_TRUE(state_->notices[0].is_error);
  EXPECT_FALSE(state_->notices[0].text.empty());
  ASSERT_TRUE(state_->workspace->focus);
  EXPECT_TRUE(state_->workspace->focus->query.expanded.empty());
}

}  // namespace
}  // namespace orbel::app::ui
