// The inspector's content frame by frame: the title bar's subtitle, the
// node and edge titles, the overview group's sorted members kept across
// frames, and the order of the frame's deferred operation, its command lines
// and the "Similar and suggested" section.
#include "app/ui/inspector/inspector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/ui_test_support.hpp"
#include "render/scene.hpp"
#include "script/parser.hpp"
#include "store/dataset.hpp"

namespace orbel::app::ui {
namespace {

script::ScriptCommand line(std::string_view text) {
  auto parsed = script::parse_script(text);
  EXPECT_TRUE(parsed && parsed->size() == 1) << text;
  if (!parsed || parsed->size() != 1) return script::FitCommand{};
  return std::move((*parsed)[0]);
}

class Inspector : public app::testing::ViewBundles {
 protected:
  // A workspace over `dataset` with nodes on a line, scene generation `generation`.
  void open(store::DatasetHandle dataset, std::uint64_t generation = 1) {
    render::Positions positions;
    for (std::uint64_t i = 0; i < dataset->node_count(); ++i)
      positions.push_back({static_cast<float>(i % 500), static_cast<float>(i / 500)});
    auto scene = render::build_scene(dataset, std::make_shared<render::Positions const>(std::move(positions)),
                                     generation);
    ASSERT_TRUE(scene) << scene.error().display();
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = std::move(dataset);
    ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
    state.workspace = std::move(ws);
  }
  Workspace& ws() { return *state.workspace; }
  void select(Selection::Kind kind, std::uint32_t index) { ws().selection = Selection{kind, index}; }

  AppState state{no_resources()};
  test::UiRig rig{ImVec2(320, 900)};
};

TEST_F(Inspector, SubtitleFollowsTheSelectionKindAndNeedsADataset) {
  EXPECT_EQ(inspector_subtitle(state), std::nullopt);
  rig.body = [&] { draw_inspector(state, ImRect()); };
  rig.frame();
  EXPECT_TRUE(painted_kit_texts().empty());

  open(plain(3, {{0, 1}}));
  struct Case {
    std::optional<Selection> selection;
    std::string_view subtitle;
  };
  Case const cases[] = {{std::nullopt, "nothing selected"},
                        {Selection{Selection::Kind::Node, 1}, "node"},
                        {Selection{Selection::Kind::Edge, 0}, "edge"},
                        {Selection{Selection::Kind::Group, 0}, "overview group"}};
  for (auto const& c : cases) {
    ws().selection = c.selection;
    EXPECT_EQ(inspector_subtitle(state), c.subtitle);
  }
}

TEST_F(Inspector, NodeRowShowsTwelveCodePointsOfTheDatasetId) {
  struct Case {
    std::string_view id, shown;
  };
  Case const cases[] = {{"0123456789abcdef", "dataset 0123456789ab"},
                        {"0123456789ab", "dataset 0123456789ab"},
                        {"abc", "dataset abc"},
                        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
                         "dataset \u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"}};
  for (auto const& c : cases) EXPECT_EQ(node_dataset_text(c.id), c.shown) << c.id;

  open(plain(3, {{0, 1}}));
  select(Selection::Kind::Node, 1);
  rig.body = [&] { draw_inspector(state, ImRect()); };
  rig.frame();
  EXPECT_TRUE(test::painted("n1"));
  EXPECT_TRUE(test::painted(node_dataset_text(ws().dataset->manifest().dataset_id)));
  EXPECT_FALSE(test::painted("row 1")) << "the node is named by its ID, not its stored row";
  EXPECT_TRUE(test::painted("Neighbours"));
}

// A label longer than the panel is wide ends with "…" at its edge, with the
// whole label on hover, rather than cut by the panel's clip.
TEST_F(Inspector, ALongTitleEndsWithAnEllipsisAtThePanelsEdge) {
  std::string const name = "Département des Bouches-du-Rhône, Provence-Alpes-Côte d'Azur, France (préfecture)";
  open(bundle({{}, {name}}, {{0, 1}}));
  select(Selection::Kind::Node, 1);
  std::string hover;
  rig.body = [&] { hover = test::logged_while([&] { draw_inspector(state, ImRect()); }); };
  rig.frame();
  std::optional<PaintedText> title;
  for (auto const& t : painted_kit_texts())
    if (t.text.starts_with("Département")) title = t;
  ASSERT_TRUE(title) << "no title was painted";
  EXPECT_TRUE(title->text.ends_with("\u2026")) << title->text;
  EXPECT_LE(title->rect.Max.x, 320.5f);
  rig.hover(title->rect.GetCenter());
  rig.frame();
  EXPECT_NE(hover.find(name), std::string::npos) << "the whole label is not shown on hover";
}

// Without edge IDs from the file an edge's row is only its line there: the
// card names it by its ends, and its parallels are counted and listed.
TEST_F(Inspector, AnEdgeWithoutIdsIsNotNamedByItsRow) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t e = 0; e < 18; ++e) edges.push_back({e % 4, (e + 1) % 4});
  open(plain(4, edges));
  select(Selection::Kind::Edge, 17);
  rig.body = [&] { draw_inspector(state, ImRect()); };
  rig.frame();
  EXPECT_TRUE(test::painted("Edge"));
  EXPECT_FALSE(test::painted("Edge e17"));
  EXPECT_TRUE(test::painted("directed"));
  EXPECT_FALSE(test::painted("row 17 \u00b7 directed"));
  EXPECT_TRUE(test::painted("Endpoints"));
  // Edge 17 joins 1 → 2 as edges 1, 5, 9 and 13 do.
  EXPECT_TRUE(test::painted("Edges between these nodes"));
  auto const texts = painted_kit_texts();
  EXPECT_EQ(std::ranges::count_if(texts, [](auto const& t) { return t.text == "an edge with no ID and no values"; }), 5);
  // A stale edge row draws nothing for the selection.
  select(Selection::Kind::Edge, 18);
  rig.frame();
  EXPECT_FALSE(test::painted("Endpoints"));
}

TEST_F(Inspector, LargeGroupListsSortedMembersOfItsFirst200000OnceAcrossFrames) {
  constexpr std::uint32_t kNodes = 250'000;
  open(plain(kNodes, {}));
  render::SpatialIndex const& index = *ws().scene->spatial;
  ASSERT_EQ(index.cells[0].node_end - index.cells[0].node_start, kNodes);  // the root holds every node
  // Degrees with many ties; the one node past the first 200,000 of the root's
  // range with the highest degree must not be listed.
  auto degrees = std::make_shared<std::vector<float>>(kNodes);
  for (std::uint32_t v = 0; v < kNodes; ++v) (*degrees)[v] = static_cast<float>(v % 7);
  std::uint32_t const outside = index.order[230'000];
  (*degrees)[outside] = 1e9f;
  ws().degrees = degrees;
  select(Selection::Kind::Group, 0);

  rig.body = [&] { draw_inspector(state, ImRect()); };
  for (int i = 0; i < 3; ++i) rig.frame();
  GroupMembersMemo const& memo = inspector_memo().members;
  EXPECT_EQ(memo.sorts, 1u);
  ASSERT_EQ(memo.members.size(), 200'000u);
  EXPECT_EQ(std::find(memo.members.begin(), memo.members.end(), outside), memo.members.end());
  // Highest degree first; equal degrees keep the order of the range.
  std::vector<std::size_t> position(kNodes);
  for (std::size_t k = 0; k < index.order.size(); ++k) position[index.order[k]] = k;
  for (std::size_t i = 1; i < memo.members.size(); ++i) {
    float const a = (*degrees)[memo.members[i - 1]], b = (*degrees)[memo.members[i]];
    ASSERT_GE(a, b) << i;
    if (a == b) {
      ASSERT_LT(position[memo.members[i - 1]], position[memo.members[i]]) << i;
    }
  }
  EXPECT_TRUE(test::painted("Highest-degree members"));

  // A new degree column or another group sorts again, once.
  ws().degrees = std::make_shared<std::vector<float>>(*degrees);
  rig.frame();
  rig.frame();
  EXPECT_EQ(inspector_memo().members.sorts, 2u);
  select(Selection::Kind::Group, 1);
  rig.frame();
  rig.frame();
  EXPECT_EQ(inspector_memo().members.sorts, 3u);
}

TEST_F(Inspector, TheLaterOfTwoOperationsInAFrameIsTheOneThatRuns) {
  open(plain(3, {{0, 1}, {0, 2}}));
  select(Selection::Kind::Node, 0);
  int earlier_runs = 0;
  rig.body = [&] {
    InspectorSlots slots;
    slots.op.store([&](AppState&) { ++earlier_runs; });
    draw_inspector(state, slots);
  };
  rig.frame();
  ASSERT_EQ(earlier_runs, 1);
  earlier_runs = 0;
  // The first neighbour row (n1) stores its own operation over the earlier one.
  auto const row = test::painted("n1");
  ASSERT_TRUE(row);
  rig.click(row->rect.GetCenter());
  EXPECT_EQ(ws().selection, (Selection{Selection::Kind::Node, 1}));
  EXPECT_EQ(earlier_runs, 2);  // three frames, the click's frame ran only the row's operation
}

TEST_F(Inspector, OperationThenCommandLinesThenSimilarAndSuggested) {
  open(plain(4, {{0, 1}, {1, 2}, {2, 3}}));
  select(Selection::Kind::Node, 0);
  std::optional<std::optional<Selection>> seen_by_op;
  bool select_edge = true;
  std::vector<script::ScriptCommand> commands;
  rig.body = [&] {
    InspectorSlots slots;
    if (select_edge)
      slots.op.store([&](AppState& s) {
        seen_by_op = s.workspace->selection;
        s.workspace->selection = Selection{Selection::Kind::Edge, 0};
      });
    slots.commands = commands;
    draw_inspector(state, slots);
  };
  // The node's content was drawn before the operation; the section after it
  // sees the edge the operation selected, so it is not drawn.
  rig.frame();
  ASSERT_TRUE(seen_by_op);
  EXPECT_EQ(*seen_by_op, (Selection{Selection::Kind::Node, 0}));
  EXPECT_TRUE(test::painted("Explore"));
  EXPECT_FALSE(test::painted("Similar and suggested"));

  // The command lines run after the operation, and the section follows them.
  select(Selection::Kind::Node, 0);
  commands = {line("select n2")};
  rig.frame();
  EXPECT_EQ(ws().selection, (Selection{Selection::Kind::Node, 2}));
  EXPECT_TRUE(test::painted("Similar and suggested"));
  EXPECT_TRUE(state.notices.empty());

  // A refused line becomes an error notice.
  select_edge = false;
  commands = {line("center zz")};
  rig.frame();
  ASSERT_EQ(state.notices.size(), 1u);
  EXPECT_EQ(state.notices[0].text, "center zz: no node `zz`");
}

TEST_F(Inspector, ProfileRequestOnlyUnderACategoricalColouring) {
  open(plain(3, {}));
  EXPECT_FALSE(profile_group_request(state, 1));  // no computed style yet
  auto mapping = std::make_shared<render::StyleMapping>();
  ws().style.color.source = render::MappingSource::analysis("leiden");
  ws().style_columns = mapping;
  EXPECT_FALSE(profile_group_request(state, 1));
  mapping->categorical = true;
  auto const request = profile_group_request(state, 2);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->key, "analysis:leiden");
  EXPECT_EQ(request->node, 2u);
  ws().style.color.source = render::MappingSource::property("side");
  EXPECT_EQ(profile_group_request(state, 0)->key, "side");
  state.workspace.reset();
  EXPECT_FALSE(profile_group_request(state, 0));
}

}  // namespace
}  // namespace orbel::app::ui
