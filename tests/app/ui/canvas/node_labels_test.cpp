/*
 * Covers the names drawn beside nodes, from the separate steps to the painted chips.
 * label_candidates_of sorts nodes into forced and unforced ones, label_budget limits the number of
 * chips, chip_text shortens names and a ChipPlacer finds each chip a free place. The placer
 * remembers what it has placed, so the order of candidates decides who gets a label. The fixture
 * further down runs node_labels on a small scene, where a chip needs both a text in the workspace
 * and room on the canvas.
 */
#include "app/ui/canvas/node_labels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/support/two_node_workspace.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/canvas/canvas_panel.hpp"
#include "app/ui/ui_test_support.hpp"
#include "render/canvas_fixtures.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;

void expect_at(ImVec2 got, ImVec2 want) {
  EXPECT_EQ(got.x, want.x);
  EXPECT_EQ(got.y, want.y);
}

TEST(CanvasNodeLabels, BudgetFollowsTheCanvasArea) {
  struct Case {
    float w, h;
    std::uint64_t visible;
    std::size_t budget;
  };
  // 1600 x 1000 is 1,600,000: divided by 600 that is 2,666.7, the node count where dense begins,
  // and divided by 14,000 it is 114.3, cut to 114. 200 x 200 gives 2.9 and is raised to 8; 4000 x
  // 4000 gives 1,142 and is held at 1,000.
  for (Case const c : {Case{1600, 1000, 1'000, 114},    // 1,000 <= 2,666: not dense, / 14,000
                       Case{1600, 1000, 2'666, 114},    // the edge of dense
                       Case{1600, 1000, 2'667, 40},     // dense, / 40,000
                       Case{1600, 1000, 5'000, 40},
                       Case{200, 200, 0, 8},            // never below 8
                       Case{200, 200, 1'000'000, 8},
                       Case{4000, 4000, 0, 1000},       // never above 1,000
                       Case{0, 0, 0, 8}}) {
    EXPECT_EQ(label_budget(c.w, c.h, c.visible), c.budget) << c.w << " x " << c.h << ", " << c.visible;
  }
}

TEST(CanvasNodeLabels, ChipTextCountsCodePoints) {
  std::string const ellipsis = "\xE2\x80\xA6";
  std::string const forty(40, 'a');
  EXPECT_EQ(chip_text(forty), std::string(31, 'a') + ellipsis);
  EXPECT_EQ(chip_text(std::string(32, 'b')), std::string(32, 'b')) << "32 code points shown whole";
  EXPECT_EQ(chip_text(std::string(33, 'b')), std::string(31, 'b') + ellipsis);
  // "é" is two bytes, "語" three: the cut never splits one.
  std::string e32, e33, e31;
  for (int i = 0; i < 32; ++i) e32 += "\xC3\xA9";
  // 33 code points in 32 x 2 + 3 = 67 bytes. Counting bytes would shorten e32 above as well.
  e33 = e32 + "\xE8\xAA\x9E";
  for (int i = 0; i < 31; ++i) e31 += "\xC3\xA9";
  EXPECT_EQ(chip_text(e32), e32);
  EXPECT_EQ(chip_text(e33), e31 + ellipsis);
  EXPECT_EQ(chip_text(""), "");
}

TEST(CanvasNodeLabels, CandidateOrderAndTheVisibleLimit) {
  std::vector<std::pair<std::uint32_t, float>> focus;
  for (std::uint32_t v = 0; v < 400; ++v) focus.emplace_back(1000 + v, 1.0f);
  std::vector<std::uint32_t> const search{7, 8};
  std::vector<std::uint32_t> const marked{9};
  std::vector<std::uint32_t> const packet{20, 21};
  // The selected node comes first, then focus, search, marked and packet nodes, and last the
  // number of visible nodes. 60,000 is the highest number at which the packet's nodes are still
  // taken.
  LabelCandidateSources s{5u, focus, search, marked, packet, 60'000};
  auto const c = label_candidates_of(s);
  ASSERT_EQ(c.forced.size(), 1u + 300 + 2 + 1) << "the focus is cut at 300";
  EXPECT_EQ(c.forced[0], 5u);
  EXPECT_EQ(c.forced[1], 1000u);
  // Index 0 is the selected node, so the 300 focus nodes that are kept fill 1 to 300, the search
  // hits 301 and 302, and the marked node 303.
  EXPECT_EQ(c.forced[300], 1299u);
  EXPECT_EQ(c.forced[301], 7u);
  EXPECT_EQ(c.forced[303], 9u);
  EXPECT_TRUE(std::ranges::equal(c.unforced, packet));
  s.visible_nodes = 60'001;
  auto const forced_only = label_candidates_of(s);
  EXPECT_EQ(forced_only.forced.size(), 304u);
  EXPECT_TRUE(forced_only.unforced.empty());
  // One id repeated 400 times: repeats count towards the cut here, as nothing removes them at this
  // step.
  std::vector<std::uint32_t> many(400, 3);
  s.marked = many;
  EXPECT_EQ(label_candidates_of(s).forced.size(), 1u + 300 + 2 + 300) << "marked nodes cut at 300";
}

TEST(CanvasNodeLabels, PlacesRightThenLeftThenBelowThenAbove) {
  ChipPlacer placer(ImRect(0, 0, 400, 300));
  // A node at the right edge: its chip goes left.
  auto const left = placer.place(ImVec2(390, 150), 12, ImVec2(60, 10));
  // The right-hand place would end at 390 + 12 + 60 = 462, beyond 400. On the left the chip ends
  // at 390 - 12 = 378 and starts at y 150 - 10 / 2 = 145.
  ASSERT_TRUE(left);
  EXPECT_EQ(left->Max.x, 378.0f);
  EXPECT_EQ(left->Min.y, 145.0f);
  // A second node at the same place: left is taken, so below, centred.
  auto const below = placer.place(ImVec2(390, 150), 12, ImVec2(20, 20));
  // Left would span x 358 to 378 and cross the first chip. Below starts at 150 + 12 = 162, and a
  // right edge at exactly 400 still counts as inside the canvas.
  ASSERT_TRUE(below);
  expect_at(below->Min, ImVec2(380, 162));
  auto const above = placer.place(ImVec2(390, 150), 12, ImVec2(20, 20));
  ASSERT_TRUE(above);
  expect_at(above->Max, ImVec2(400, 138));
  EXPECT_FALSE(placer.place(ImVec2(390, 150), 12, ImVec2(20, 20))) << "no free place: no label";
  // Free space: right, centred vertically.
  auto const right = placer.place(ImVec2(50, 50), 4, ImVec2(30, 10));
  ASSERT_TRUE(right);
  expect_at(right->Min, ImVec2(54, 45));
  // A chip that only touches a placed one overlaps it.
  ChipPlacer touching(ImRect(0, 0, 400, 300));
  ASSERT_TRUE(touching.place(ImVec2(100, 100), 0, ImVec2(20, 20)));  // x 100..120
  auto const next = touching.place(ImVec2(80, 100), 0, ImVec2(20, 20));
  ASSERT_TRUE(next);
  EXPECT_NE(next->Min.x, 80.0f) << "right of it would touch at x 100";
  EXPECT_FALSE(touching.place(ImVec2(200, 200), 0, ImVec2(500, 20))) << "wider than the canvas";
  // A NaN position fails the comparisons with the canvas edges, so no place fits.
  EXPECT_FALSE(touching.place(ImVec2(NAN, 20), 0, ImVec2(5, 5)));
}

// The grid's answers equal a test of every placed chip, across cell borders.
TEST(CanvasNodeLabels, GridPlacementEqualsBruteForce) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> x(-20.0f, 620.0f), y(-20.0f, 420.0f), w(4.0f, 150.0f), h(4.0f, 24.0f),
      off(0.0f, 12.0f);
  ImRect const canvas(0, 0, 600, 400);
  ChipPlacer placer(canvas);
  std::vector<ImRect> brute;
  // The comparisons are inclusive: two chips that share an edge count as meeting, as they do for
  // the placer.
  auto meets = [](ImRect const& a, ImRect const& b) {
    return a.Max.y >= b.Min.y && a.Max.x >= b.Min.x && a.Min.x <= b.Max.x && a.Min.y <= b.Max.y;
  };
  for (int i = 0; i < 3000; ++i) {
    ImVec2 const p(x(rng), y(rng)), size(w(rng), h(rng));
    float const o = off(rng);
    auto const got = placer.place(p, o, size);
    std::optional<ImRect> want;
    ImVec2 const half(size.x * 0.5f, size.y * 0.5f);
    // The order right, left, below, above has to match the placer's, since the first free place
    // wins.
    for (ImRect const t : {ImRect(p.x + o, p.y - half.y, p.x + o + size.x, p.y + half.y),
                           ImRect(p.x - o - size.x, p.y - half.y, p.x - o, p.y + half.y),
                           ImRect(p.x - half.x, p.y + o, p.x + half.x, p.y + o + size.y),
                           ImRect(p.x - half.x, p.y - o - size.y, p.x + half.x, p.y - o)}) {
      if (!canvas.Contains(t)) continue;
      if (std::ranges::any_of(brute, [&](ImRect const& b) { return meets(t, b); })) continue;
      want = t;
      break;
    }
    // A wrong answer must end the test here: each placement shapes the later ones, so the two
    // lists would drift apart from then on.
    ASSERT_EQ(got.has_value(), want.has_value()) << i;
    if (got) {
      EXPECT_TRUE(got->Min.x == want->Min.x && got->Min.y == want->Min.y) << i;
      brute.push_back(*got);
    }
  }
  EXPECT_GT(brute.size(), 50u);
  EXPECT_EQ(placer.placed(), brute.size());
}

// Nodes on a small scene drawn into a 400 x 300 canvas at 1 pixel per point,
// camera at the origin with zoom 1: node (x, y) is at (200 + x, 150 - y).
class CanvasLabelsDrawn : public testing::ViewBundles {
 protected:
  // Builds a workspace of n nodes without edges, and a packet that offers each node as a label
  // candidate in id order. The label texts are left to the tests, which put them into ws.labels.
  void open(render::Positions positions) {
    auto const n = static_cast<std::uint32_t>(positions.size());
    state_ = std::make_unique<AppState>(no_resources());
    auto ws = test::scene_workspace(plain(n, {}), std::move(positions),
                                    render::testing::make_mapping(std::vector<float>(n, 0.5f)));
    ASSERT_TRUE(ws);
    ws->style.show_labels = true;
    ws->style.base_node_px = 4.0f;
    auto packet = std::make_shared<render::VisiblePacket>();
    for (std::uint32_t v = 0; v < n; ++v) packet->label_ids.push_back(v);
    ws->packet = packet;
    // The bounds are the 400 x 300 canvas in node coordinates, and n is the visible count that the
    // label limits use.
    ws->packet_summary = PacketSummary{1.0, {-200, -150, 200, 150}, n, true};
    state_->workspace = std::move(ws);
  }
  void frame() {
    rig_.frame();
  }
  std::vector<PaintedText> chips() const {
    std::vector<PaintedText> out;
    for (auto const& t : painted_kit_texts())
      if (t.text.starts_with("node ")) out.push_back(t);
    return out;
  }

  std::unique_ptr<AppState> state_;
  test::UiRig rig_{ImVec2(420, 320)};
  ImRect const canvas_{0, 0, 400, 300};

  void SetUp() override {
    ViewBundles::SetUp();
    rig_.body = [this] {
      write_canvas_viewport(*state_, canvas_, ImGui::GetIO().DisplaySize, 1.0f);
      node_labels(*state_, ImGui::GetWindowDrawList(), canvas_);
    };
  }
};

TEST_F(CanvasLabelsDrawn, LoadingLabelGetsItsChipOnALaterFrame) {
  open({{0, 0}, {-100, 60}});
  Workspace& ws = *state_->workspace;
  // A node's label has three states: no entry while the text is loading, an empty optional when it
  // is known to have none, and the text itself.
  ws.labels[0] = "node zero";
  // Node 1's text has not arrived: no chip, and no error.
  frame();
  ASSERT_EQ(chips().size(), 1u);
  EXPECT_EQ(chips()[0].text, "node zero");
  ws.labels[1] = std::nullopt;  // known to have none
  frame();
  EXPECT_EQ(chips().size(), 1u);
  ws.labels[1] = "node one";
  frame();
  auto const one = painted("node one");
  ASSERT_TRUE(one);
  // Right of the node at (100, 90): 4-point node, off 5, text 15 into the chip.
  EXPECT_FLOAT_EQ(one->rect.Min.x, 100.0f + 5.0f + 15.0f);
  EXPECT_NEAR(one->rect.GetCenter().y, 90.0f, 0.5f);
  EXPECT_EQ(one->size, 11.0f);
  EXPECT_EQ(one->family, FontFamily::Proportional);
  EXPECT_EQ(one->colour, kit_hex(0xededed));

  ws.style.show_labels = false;
  frame();
  EXPECT_TRUE(chips().empty());
}

TEST_F(CanvasLabelsDrawn, SelectedNodeChipStandsOut) {
  open({{0, 0}, {-100, 60}});
  Workspace& ws = *state_->workspace;
  ws.labels[0] = "node zero";
  ws.labels[1] = "node one";
  ws.selection = Selection{Selection::Kind::Node, 1};
  frame();
  auto const one = painted("node one");
  auto const zero = painted("node zero");
  ASSERT_TRUE(one && zero);
  EXPECT_EQ(one->family, FontFamily::Medium);
  EXPECT_EQ(one->size, 12.0f);
  EXPECT_EQ(zero->size, 11.0f);
  // The margins take in the whole chip, whose text begins 15 points from its left edge, without
  // reaching the other chip, which lies 60 points higher or lower.
  ImRect const around_one(one->rect.Min.x - 20, one->rect.Min.y - 8, one->rect.Max.x + 8, one->rect.Max.y + 8);
  ImRect const around_zero(zero->rect.Min.x - 20, zero->rect.Min.y - 8, zero->rect.Max.x + 8, zero->rect.Max.y + 8);
  ImU32 const strong_fill = straight_from_premultiplied(16, 18, 18, 236);
  ImU32 const strong_line = straight_from_premultiplied(64, 64, 64, 64);
  ImU32 const fill = straight_from_premultiplied(16, 18, 18, 200);
  EXPECT_TRUE(test::colour_bounds(strong_fill, around_one));
  EXPECT_TRUE(test::colour_bounds(strong_line, around_one));
  EXPECT_FALSE(test::colour_bounds(strong_fill, around_zero));
  EXPECT_TRUE(test::colour_bounds(fill, around_zero));
  EXPECT_TRUE(test::colour_bounds(straight_from_premultiplied(22, 22, 22, 22), around_zero));
}

TEST_F(CanvasLabelsDrawn, RepeatedCandidatePlacedOnceAndForcedPastTheBudget) {
  // Nine nodes on a 3 x 3 grid with room for every chip; the budget of a
  // 400 x 300 canvas is 8.
  render::Positions positions;
  // The nodes land at x 20, 140, 260 and y 70, 150, 230 on the canvas. Its 120,000 square points /
  // 14,000 = 8.6 give the budget of 8, one less than the nodes.
  for (int i = 0; i < 9; ++i)
    positions.push_back({-180.0f + 120.0f * static_cast<float>(i % 3), 80.0f - 80.0f * static_cast<float>(i / 3)});
  open(positions);
  Workspace& ws = *state_->workspace;
  for (std::uint32_t v = 0; v < 9; ++v) ws.labels[v] = "node " + std::to_string(v);
  // The packet names node 0 twice.
  auto packet = std::make_shared<render::VisiblePacket>(*ws.packet);
  packet->label_ids.insert(packet->label_ids.begin(), 0u);
  ws.packet = packet;
  frame();
  // The candidates are 0, 0, 1 to 8. If the repeat used up budget, 7 chips would appear; instead
  // nodes 0 to 7 get one and node 8 is left out.
  EXPECT_EQ(chips().size(), 8u) << "the budget";
  std::size_t zeros = 0;
  for (auto const& t : chips()) zeros += t.text == "node 0";
  EXPECT_EQ(zeros, 1u);
  EXPECT_FALSE(painted("node 8"));
  // A forced search hit comes first and counts against the budget.
  ws.search_hits = {8};
  // The hit takes one of the 8 places, nodes 0 to 6 fill the rest and node 7 drops out.
  frame();
  EXPECT_EQ(chips().size(), 8u);
  EXPECT_TRUE(painted("node 8"));
  EXPECT_FALSE(painted("node 7"));
  // Forced candidates go past the budget.
  ws.search_hits = {7, 8};
  ws.focus = Focus{};
  // Seven focus nodes and two search hits make 9 forced candidates, one above the budget. Their
  // focus value of 0 does not keep them from being labelled.
  ws.focus->nodes = {{6, 0.0f}, {5, 0.0f}, {4, 0.0f}, {3, 0.0f}, {2, 0.0f}, {1, 0.0f}, {0, 0.0f}};
  frame();
  EXPECT_EQ(chips().size(), 9u);
  ws.focus.reset();
  ws.search_hits = {8};
  // With more than 60,000 visible nodes only the forced are labelled.
  ws.packet_summary->node_count = 60'001;
  frame();
  ASSERT_EQ(chips().size(), 1u);
  EXPECT_EQ(chips()[0].text, "node 8");
}

TEST_F(CanvasLabelsDrawn, NodesOutOfViewAndAtTheEdge) {
  // Node 0 at the canvas's right edge, node 1 just left of it, node 2 outside.
  open({{195, 0}, {120, 0}, {260, 0}});
  // On the canvas the nodes are at x 395, 320 and 460. Right of 395 a chip would cross the edge at
  // 400, and its place on the left covers the space right of 320, so both labels end up left of
  // their nodes.
  Workspace& ws = *state_->workspace;
  ws.labels[0] = "node zero";
  ws.labels[1] = "node one";
  ws.labels[2] = "node two";
  frame();
  EXPECT_FALSE(painted("node two"));
  auto const zero = painted("node zero");
  ASSERT_TRUE(zero);
  EXPECT_LT(zero->rect.Max.x, 395.0f) << "labelled on the left";
  // Node 1 is tried later and its right-hand place is taken: left again.
  auto const one = painted("node one");
  ASSERT_TRUE(one);
  EXPECT_LT(one->rect.Max.x, 320.0f);
}

}  // namespace
}  // namespace orbel::app::ui
