// The canvas overlays painted over a small scene: link alphas, overview
// discs with their leader lines and count labels, and node-set rings, read
// back from the vertices and texts of one frame.
#include "app/ui/canvas/canvas_overlays.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "analysis/bitset.hpp"
#include "analysis/similar_nodes.hpp"
#include "app/jobs/derived_jobs.hpp"
#include "app/kit/numbers.hpp"
#include "app/state/app_state.hpp"
#include "app/support/gui_harness.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "render/columns.hpp"
#include "render/scene.hpp"

namespace orbel::app::ui {
namespace {

constexpr float kCanvas = 200.0f;

ImU32 rgb(ImU32 c) { return c & 0x00ffffffu; }
std::uint8_t alpha(ImU32 c) { return static_cast<std::uint8_t>(c >> IM_COL32_A_SHIFT); }

// The vertices of the last frame's draw lists.
std::vector<ImDrawVert> vertices(ImDrawData const* data) {
  std::vector<ImDrawVert> out;
  for (int l = 0; l < data->CmdListsCount; ++l)
    out.insert(out.end(), data->CmdLists[l]->VtxBuffer.begin(), data->CmdLists[l]->VtxBuffer.end());
  return out;
}

class Overlays : public testing::ViewBundles {
 protected:
  // A dataset of positions.size() nodes placed there; the camera at the
  // origin with `zoom`, so world (x, y) lies at screen (100 + zoom x, 100 - zoom y).
  Workspace& open(render::Positions positions, double zoom) {
    state_ = std::make_unique<AppState>(no_resources());
    auto const n = static_cast<std::uint32_t>(positions.size());
    auto dataset = plain(n, {{0, 1}});
    auto scene = render::build_scene(dataset, std::make_shared<render::Positions const>(std::move(positions)), 1);
    EXPECT_TRUE(scene) << scene.error().display();
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = dataset;
    ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
    ws.camera = {{0, 0}, zoom};
    ws.packet = std::make_shared<render::VisiblePacket const>();
    state_->workspace = std::move(ws);
    return *state_->workspace;
  }

  void set_hub_groups(render::HubGroups groups, std::vector<std::uint32_t> drawn) {
    auto& ws = *state_->workspace;
    render::Scene scene{ws.scene->dataset, ws.scene->positions, ws.scene->spatial, ws.scene->generation,
                        ws.scene->bounds};
    scene.hub_groups = std::make_shared<render::HubGroups const>(std::move(groups));
    ws.scene = std::make_shared<render::Scene const>(std::move(scene));
    auto packet = std::make_shared<render::VisiblePacket>();
    packet->hub_ids = std::move(drawn);
    ws.packet = packet;
  }

  // Paints `paint` on the foreground list in one frame; the texts it painted.
  std::vector<PaintedText> paint(void (*painter)(AppState&, CanvasFrame const&, Painter const&)) {
    std::vector<PaintedText> texts;
    harness_.frame([&] {
      Painter const p(ImGui::GetForegroundDrawList(), ImRect(0, 0, kCanvas, kCanvas));
      painter(*state_, frame_, p);
      texts = painted_kit_texts();
    });
    return texts;
  }

  std::unique_ptr<AppState> state_;
  test::GuiHarness harness_;
  CanvasFrame const frame_{ImVec2(0, 0), {kCanvas, kCanvas}, 1.0f};
};

void links(AppState& s, CanvasFrame const& f, Painter const& p) { paint_similar_links(s, f, p); }
void discs(AppState& s, CanvasFrame const& f, Painter const& p) { paint_overview_discs(s, f, p); }
void rings(AppState& s, CanvasFrame const& f, Painter const& p) { paint_node_set_rings(s, f, p); }

TEST(OverlayArithmetic, AlphasAndScaledColours) {
  struct Link {
    double score, top;
    std::uint8_t alpha;
  };
  for (auto const& c : {Link{0.5, 1.0, 167}, Link{1.0, 1.0, 255}, Link{0.0, 1.0, 80}, Link{0.4, 0.8, 167},
                        Link{0.0, 0.0, 255}}) {
    EXPECT_EQ(similar_link_alpha(c.score, c.top), c.alpha) << c.score << " of " << c.top;
  }
  struct Ring {
    std::uint64_t in_set, size;
    std::uint8_t alpha;
  };
  for (auto const& c : {Ring{1, 100, 97}, Ring{100, 100, 255}, Ring{1, 4, 167}, Ring{1, 0, 255}})
    EXPECT_EQ(node_set_ring_alpha(c.in_set, c.size), c.alpha) << c.in_set << " of " << c.size;

  EXPECT_EQ(scaled_colour(IM_COL32(255, 255, 255, 255), 0.7f), IM_COL32(179, 179, 179, 179));
  EXPECT_EQ(scaled_colour(kNoStyleColour, 0.35f), IM_COL32(56, 56, 56, 89));
  EXPECT_EQ(scaled_colour(kNoStyleColour, 0.9f), IM_COL32(144, 144, 144, 230));

  EXPECT_EQ(count_label_size(6.9f), std::nullopt);
  EXPECT_EQ(count_label_size(7.0f), 9.0f);
  EXPECT_EQ(count_label_size(20.0f), 12.0f);
  EXPECT_EQ(count_label_size(30.0f), 13.0f);
}

TEST_F(Overlays, SimilarLinksFadeWithTheScore) {
  // The anchor at the centre; similar nodes right, up and left of it.
  auto& ws = open({{0, 0}, {4, 0}, {0, 4}, {-4, 0}}, 10.0);
  auto result = std::make_shared<analysis::SimilarResult>();
  result->hits = {{1, 0.8f}, {2, 0.4f}, {3, 0.0f}};
  auto similar = std::make_shared<SimilarNodes>();
  similar->node = 0;
  similar->result = result;
  ws.similar = similar;
  paint(links);

  // Per link, the alphas of the ink along its middle (clear of the anchor
  // and of the circle at its end).
  std::vector<std::set<std::uint8_t>> along(3);
  std::set<std::uint8_t> circles;
  for (auto const& v : vertices(harness_.draw_data())) {
    if (rgb(v.col) != rgb(IM_COL32(0xed, 0xed, 0xed, 0)) || alpha(v.col) == 0) continue;
    if (std::abs(v.pos.y - 100) < 1.5f && v.pos.x > 104 && v.pos.x < 134) along[0].insert(alpha(v.col));
    if (std::abs(v.pos.x - 100) < 1.5f && v.pos.y < 96 && v.pos.y > 66) along[1].insert(alpha(v.col));
    if (std::abs(v.pos.y - 100) < 1.5f && v.pos.x < 96 && v.pos.x > 66) along[2].insert(alpha(v.col));
    if (std::abs(std::hypot(v.pos.x - 140, v.pos.y - 100) - 4.0f) < 1.0f) circles.insert(alpha(v.col));
  }
  EXPECT_EQ(along[0], std::set<std::uint8_t>{255});
  EXPECT_EQ(along[1], std::set<std::uint8_t>{167});
  EXPECT_EQ(along[2], std::set<std::uint8_t>{80});
  EXPECT_EQ(circles, std::set<std::uint8_t>{255});
}

TEST_F(Overlays, LeaderLinesOnlyForRepresentativesOutsideTheirDisc) {
  struct Case {
    std::string name;
    float hub_x;  // world; the disc is centred on the origin with radius 1 (10 points)
    bool leader;
  };
  ImU32 const leader = scaled_colour(kNoStyleColour, 0.7f);
  for (auto const& c :
       {Case{"inside", 0.5f, false}, Case{"on the outline", 1.0f, false}, Case{"outside", 3.0f, true}}) {
    SCOPED_TRACE(c.name);
    open({{c.hub_x, 0}, {-5, -5}}, 10.0);
    set_hub_groups({.hubs = {0}, .centroids = {{0, 0}}, .radii = {1}, .member_counts = {40}, .group_of_node = {}},
                   {0});
    paint(discs);
    float left_end = 1e9f;
    std::size_t ink = 0, fill = 0;
    for (auto const& v : vertices(harness_.draw_data())) {
      if (v.col == leader) ++ink, left_end = std::min(left_end, v.pos.x);
      if (v.col == scaled_colour(kNoStyleColour, 0.35f)) ++fill;
    }
    EXPECT_GT(fill, 0u);
    if (c.leader) {
      ASSERT_GT(ink, 0u);
      // From the node at x = 130 to the outline's point facing it at x = 110.
      EXPECT_NEAR(left_end, 110.0f, 1.0f);
    } else {
      EXPECT_EQ(ink, 0u);
    }
  }
}

TEST_F(Overlays, DiscsTakeTheRepresentativesDisplayColourMadeOpaque) {
  // Node 1 represents the group: blue, while node 0 at the centre is red.
  // A translucent blue gives the same shades as an opaque one: the shades
  // scale the opaque colour, alpha included.
  for (float const blue_alpha : {1.0f, 0.5f}) {
    SCOPED_TRACE(blue_alpha);
    auto& ws = open({{0, 0}, {3, 0}}, 10.0);
    auto mapping = std::make_shared<render::StyleMapping>();
    mapping->palette.assign(256, {1.0f, 0.0f, 0.0f, 1.0f});
    mapping->palette[255] = {0.0f, 0.0f, 1.0f, blue_alpha};
    mapping->color_t = std::make_shared<std::vector<float> const>(std::vector<float>{0.0f, 1.0f});
    ws.style_columns = mapping;
    set_hub_groups({.hubs = {1}, .centroids = {{0, 0}}, .radii = {1}, .member_counts = {40}, .group_of_node = {}},
                   {0});
    paint(discs);
    std::set<ImU32> colours;
    for (auto const& v : vertices(harness_.draw_data())) colours.insert(v.col);
    EXPECT_TRUE(colours.contains(IM_COL32(0, 0, 89, 89)));    // fill, x 0.35
    EXPECT_TRUE(colours.contains(IM_COL32(0, 0, 230, 230)));  // outline, x 0.9
    EXPECT_TRUE(colours.contains(IM_COL32(0, 0, 179, 179)));  // leader line, x 0.7
    EXPECT_FALSE(colours.contains(IM_COL32(89, 0, 0, 89)));
  }
}

TEST_F(Overlays, CountLabelsBySizeLargestFirstWithoutOverlap) {
  // At zoom 1 a world radius is a screen radius. Discs of radius 6.9, 7 and
  // 30 apart from each other, then two more sharing a centre.
  open({{0, 0}, {0, 0}}, 1.0);
  set_hub_groups({.hubs = {0, 0, 0, 0, 0},
                  .centroids = {{-70, 60}, {-40, 60}, {40, 40}, {-40, -40}, {-40, -40}},
                  .radii = {6.9f, 7.0f, 30.0f, 20.0f, 10.0f},
                  .member_counts = {11, 12, 12345, 2000, 1000},
                  .group_of_node = {}},
                 {0, 1, 2, 3, 4});
  auto const texts = paint(discs);
  struct Want {
    std::string text;
    float size;
    ImVec2 centre;
  };
  std::vector<Want> const want{
      {"+12\u2009345", 13.0f, ImVec2(140, 60)},  // the largest first
      {"+2\u2009000", 12.0f, ImVec2(60, 140)},   // the 1,000 disc's box meets this one
      {"+12", 9.0f, ImVec2(60, 40)},
  };
  ASSERT_EQ(texts.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].text);
    EXPECT_EQ(texts[i].text, want[i].text);
    EXPECT_EQ(texts[i].size, want[i].size);
    EXPECT_EQ(texts[i].colour, IM_COL32_WHITE);
    EXPECT_NEAR(texts[i].rect.GetCenter().x, want[i].centre.x, 0.01f);
    EXPECT_NEAR(texts[i].rect.GetCenter().y, want[i].centre.y, 0.01f);
  }
}

TEST(OverviewDiscGroups, TheLargestFiveThousandSmallestFirst) {
  // 7,000 groups with counts in a scrambled order; counts repeat so that ties
  // keep the packet order.
  std::uint32_t const n = 7000;
  std::vector<std::uint32_t> counts(n);
  for (std::uint32_t g = 0; g < n; ++g) counts[g] = (g * 7919u) % 3500u;
  std::vector<std::uint32_t> ids(n);
  std::iota(ids.begin(), ids.end(), 0u);
  std::reverse(ids.begin(), ids.end());
  auto const drawn = overview_disc_groups(ids, counts);
  ASSERT_EQ(drawn.size(), kMaxOverviewDiscs);
  std::vector<std::uint32_t> sorted_counts(counts);
  std::sort(sorted_counts.begin(), sorted_counts.end());
  std::uint32_t const smallest_drawn = sorted_counts[n - kMaxOverviewDiscs];
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    ASSERT_GE(counts[drawn[i]], smallest_drawn);
    if (i > 0) {
      ASSERT_LE(counts[drawn[i - 1]], counts[drawn[i]]);
      if (counts[drawn[i - 1]] == counts[drawn[i]]) {
        ASSERT_GT(drawn[i - 1], drawn[i]) << "packet order on ties";
      }
    }
  }
  // Fewer than the cap: all of them; an id beyond the table counts 0.
  std::vector<std::uint32_t> const few{3, 9000, 1};
  EXPECT_EQ(overview_disc_groups(few, counts), (std::vector<std::uint32_t>{9000, 1, 3}));
}

TEST_F(Overlays, RingsBrightenWithTheNodeSetShare) {
  // 100 nodes in a 10 x 10 grid; one group instance drawn for the root cell
  // (all 100 nodes) at the origin with a spread of 1.
  render::Positions positions;
  for (int i = 0; i < 100; ++i) positions.push_back({static_cast<float>(i % 10), static_cast<float>(i / 10)});
  struct Case {
    std::string name;
    std::uint32_t members;
    std::optional<std::uint8_t> alpha;
  };
  for (auto const& c : {Case{"one of 100", 1, 97}, Case{"all", 100, 255}, Case{"none", 0, std::nullopt}}) {
    SCOPED_TRACE(c.name);
    auto& ws = open(positions, 10.0);
    ws.style.base_node_px = 4.0f;
    auto packet = std::make_shared<render::VisiblePacket>();
    packet->groups.push_back({.x = 0, .y = 0, .spread = 1, .count = 100, .color = 0});
    packet->group_cells.push_back(0);
    ws.packet = packet;
    auto bits = analysis::bitset_with_len(100);
    for (std::uint32_t v = 0; v < c.members; ++v) analysis::bitset_insert(bits, v * 7 % 100);
    ws.node_set = std::make_shared<analysis::BitSet const>(std::move(bits));
    ++ws.node_set_revision;
    paint(rings);

    // Radius max(1 x sqrt 2 x 10 + 4 / 2, 6) / 1 + 2 about (100, 100).
    float const radius = static_cast<float>(std::sqrt(2.0) * 10 + 2 + 2);
    std::set<std::uint8_t> alphas;
    for (auto const& v : vertices(harness_.draw_data())) {
      if (rgb(v.col) != rgb(IM_COL32(0xed, 0xed, 0xed, 0)) || alpha(v.col) == 0) continue;
      EXPECT_NEAR(std::hypot(v.pos.x - 100, v.pos.y - 100), radius, 1.0f);
      alphas.insert(alpha(v.col));
    }
    if (c.alpha) {
      EXPECT_EQ(alphas, std::set<std::uint8_t>{*c.alpha});
    } else {
      EXPECT_TRUE(alphas.empty());
    }
  }
}

}  // namespace
}  // namespace orbel::app::ui
