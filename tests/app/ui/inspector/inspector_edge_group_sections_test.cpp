/*
 * Checks what the inspector shows for a selected edge or overview group: the edge's ends and
 * properties, the group's figures and its highest-degree members, and the zoom onto a group's
 * cell. The fixture writes a small bundle, builds a scene from positions on a grid and puts both
 * into a new workspace. A test sets the rig's body to draw one section and changes the variables
 * it captured between frames, then reads the painted texts back in order. Clicks on rows store an
 * operation that the test runs itself, while the zoom button changes the camera it was given at
 * once.
 */
#include "app/ui/inspector/inspector_edge_group_sections.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "analysis/bitset.hpp"
#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "app/theme/theme.hpp"
#include "app/ui/ui_test_support.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"

namespace orbel::app::ui {
namespace {

// The UTF-8 bytes of U+2009, the thin space that groups thousands, as in 1 200.
constexpr std::string_view kThin = "\xE2\x80\x89";

// Relies on paint order: a section paints a label and then its value, so the value is the text
// after the first match. A label that is absent or painted last gives no value, and a comparison
// with the expected text then fails without reading past the end.
std::optional<std::string> value_after(std::string_view key) {
  auto const& texts = painted_kit_texts();
  for (std::size_t i = 0; i + 1 < texts.size(); ++i)
    if (texts[i].text == key) return texts[i + 1].text;
  return std::nullopt;
}

// Holds the state that the sections read. Calling open again replaces the whole workspace, so a
// reference taken earlier from dataset() or scene() must not be used afterwards.
class InspectorEdgeGroup : public app::testing::ViewBundles {
 protected:
  // Nodes n0 … n{n-1} on a grid, edges with an optional text "kind".
  void open(std::uint32_t n, std::vector<std::pair<std::uint32_t, std::uint32_t>> const& edges,
            std::vector<std::optional<std::string>> const& kinds = {}, bool directed = true) {
    store::EntitySchema node_schema, edge_schema;
    // The column exists only if `kinds` is given, and then `kinds` needs an entry for each edge,
    // with nullopt for a null.
    if (!kinds.empty()) edge_schema.fields.push_back({"kind", store::PropType::of(store::PropKind::Utf8), true});
    auto b = store::new_dataset_builder(dir_ / std::to_string(next_++), "edges", directed, node_schema, edge_schema, true);
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_TRUE(b) << b.error().display();
    for (std::uint32_t i = 0; i < n; ++i) {
      std::string const id = "n" + std::to_string(i);
      ASSERT_TRUE(store::push_node_row(*b, store::IdRef{std::string_view(id)}, {}));
    }
    std::vector<std::uint32_t> src, dst;
    for (std::size_t e = 0; e < edges.size(); ++e) {
      std::vector<store::PropValue> cells;
      // The cells must match the schema: none without the column, otherwise exactly one, a text or
      // an explicit null.
      if (!kinds.empty() && kinds[e]) cells.emplace_back(store::PropValue::Str{*kinds[e]});
      if (!kinds.empty() && !kinds[e]) cells.emplace_back(store::PropValue::Null{});
      ASSERT_TRUE(store::push_edge_row(*b, std::nullopt, cells));
      src.push_back(edges[e].first);
      dst.push_back(edges[e].second);
    }
    auto ds = finish_and_open(std::move(*b), src, dst);
    render::Positions positions;
    // Rows of 40 nodes, 3 apart, in node order: node 41 lies at (3, 3).
    for (std::uint32_t i = 0; i < n; ++i)
      positions.push_back({static_cast<float>(i % 40) * 3.0f, static_cast<float>(i / 40) * 3.0f});
    auto scene = render::build_scene(ds, std::make_shared<render::Positions const>(std::move(positions)), 1);
    ASSERT_TRUE(scene) << scene.error().display();
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = ds;
    ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
    state.workspace = std::move(ws);
  }
  store::Dataset const& dataset() const { return *state.workspace->dataset; }
  render::Scene const& scene() const { return *state.workspace->scene; }

  AppState state{no_resources()};
  DeferredOp op;
  test::UiRig rig{ImVec2(320, 600)};
};

TEST_F(InspectorEdgeGroup, ASourceClickSelectsWithoutMovingTheCamera) {
  open(3, {{2, 1}});
  rig.body = [&] { edge_endpoints_section(true, 2, 1, state.workspace, op); };
  rig.frame();
  auto const source = test::painted("Source"), target = test::painted("Target");
  ASSERT_TRUE(source && target);
  EXPECT_EQ(source->colour, theme::kHint);
  EXPECT_FLOAT_EQ(target->rect.Min.y - source->rect.Min.y, 24.0f);
  EXPECT_EQ(test::painted("n2")->colour, theme::kText);
  // Set after the frame to values that no code here would arrive at by chance, so that any move of
  // the camera shows.
  state.workspace->camera = {{7.0, 8.0}, 3.0};
  rig.click(source->rect.GetCenter());
  ASSERT_TRUE(op.pending());
  op.run(state);
  EXPECT_EQ(state.workspace->selection, (Selection{Selection::Kind::Node, 2}));
  EXPECT_EQ(state.workspace->camera, (render::Camera{{7.0, 8.0}, 3.0}));
}

// Undirected, the two rows name the ends in node-ID order ("n10" before
// "n2") under one word, whichever column the file gave each end; a click on
// a row still selects the end it names.
TEST_F(InspectorEdgeGroup, UndirectedEndsAreShownInIdOrderWithoutSourceOrTarget) {
  for (auto [source, target] : {std::pair<std::uint32_t, std::uint32_t>{2, 10}, {10, 2}}) {
    SCOPED_TRACE(source);
    // Each call writes to a directory with a new number, so the second bundle does not touch the
    // first.
    open(11, {{source, target}}, {}, false);
    // Captures this round's ends by reference, so the body has to be set again in each round.
    rig.body = [&] { edge_endpoints_section(true, source, target, state.workspace, op); };
    rig.frame();
    EXPECT_FALSE(test::painted("Source"));
    EXPECT_FALSE(test::painted("Target"));
    std::vector<std::string> shown;
    // Keeps the labels and node names in paint order, which checks the pairing of label and name
    // along with the order of the ends.
    for (auto const& t : painted_kit_texts())
      if (t.text == "End" || t.text.starts_with("n")) shown.push_back(t.text);
    EXPECT_EQ(shown, (std::vector<std::string>{"End", "n10", "End", "n2"}));
    auto const first = test::painted("n10");
    ASSERT_TRUE(first);
    rig.click(first->rect.GetCenter());
    ASSERT_TRUE(op.pending());
    op.run(state);
    EXPECT_EQ(state.workspace->selection, (Selection{Selection::Kind::Node, 10}));
  }
}

TEST_F(InspectorEdgeGroup, EdgePropertiesNullsNoneAndAFailedRead) {
  // The second edge's null must still show as a row of its own, unlike an edge of a bundle that
  // has no property columns.
  open(3, {{0, 1}, {1, 2}}, {"friend", std::nullopt});
  std::uint32_t edge = 0;
  rig.body = [&] { edge_properties_section(true, dataset(), edge); };
  rig.frame();
  EXPECT_EQ(value_after("kind"), "friend");
  edge = 1;
  rig.frame();
  EXPECT_EQ(value_after("kind"), "∅ null");
  EXPECT_FALSE(test::painted("No properties."));

  next_ = 0;  // build again where the open bundle lies
  store::EntitySchema none;
  auto b = store::new_dataset_builder(dir_ / "0", "again", true, none, none, true);
  ASSERT_TRUE(b);
  for (std::string_view id : {"a", "b"}) ASSERT_TRUE(store::push_node_row(*b, store::IdRef{id}, {}));
  finish_and_open(std::move(*b), {}, {});
  rig.size = ImVec2(1600, 400);  // room for the whole error text
  // The open dataset still refers to the bundle that has just been overwritten. Reading the edge's
  // properties must now report this and not show values from the new files.
  rig.frame();
  // The error is painted in place of the rows, right after the section's heading.
  auto const error = value_after("Properties");
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("the bundle was replaced since it was opened; reopen it"), std::string::npos) << *error;

  open(3, {{0, 1}});
  edge = 0;
  rig.frame();
  EXPECT_TRUE(test::painted("No properties."));
}

// An edge without an ID is named by its values as the file gave them: the
// weight role's column once, not a second time as the role's number.
TEST_F(InspectorEdgeGroup, AParallelEdgeWithoutAnIdNamesItsWeightOnce) {
  store::EntitySchema node_schema, edge_schema;
  edge_schema.fields.push_back({"weight", store::PropType::of(store::PropKind::F64), true});
  edge_schema.fields.push_back({"kind", store::PropType::of(store::PropKind::Utf8), true});
  auto b = store::new_dataset_builder(dir_ / "weighted", "weighted", true, node_schema, edge_schema, true);
  ASSERT_TRUE(b) << b.error().display();
  // Gives the column "weight" a second part as the edge weight, which is how the same number could
  // come to be named twice.
  ASSERT_TRUE(store::declare_edge_roles(*b, store::EdgeRoles{{}, store::WeightDecl{"weight"}, {}}));
  for (std::string_view id : {"a", "b"}) ASSERT_TRUE(store::push_node_row(*b, store::IdRef{id}, {}));
  // Both edges run from a to b and have no ID, so only their values tell them apart.
  for (double w : {0.18, 2.5}) {
    std::vector<store::PropValue> cells{store::PropValue::F64{w}, store::PropValue::Str{"tie"}};
    ASSERT_TRUE(store::push_edge_row(*b, std::nullopt, cells));
  }
  auto ds = finish_and_open(std::move(*b), {0, 0}, {1, 1});
  ASSERT_TRUE(ds);
  // Without the role in place the texts below would prove nothing.
  ASSERT_TRUE(ds->weight());
  EXPECT_EQ(parallel_edge_text(*ds, 0), "weight 0.18 \u00b7 kind tie");
  EXPECT_EQ(parallel_edge_text(*ds, 1), "weight 2.5 \u00b7 kind tie");
}

TEST_F(InspectorEdgeGroup, GroupFiguresFollowTheFilterAndTheCachedAggregate) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  // Gives 398 edges whose targets are spread over the grid (0 → 11, 3 → 122), so that many can
  // cross from one group to another. None is a self-loop, since 36i + 11 is odd and so no multiple
  // of 1200.
  for (std::uint32_t i = 0; i + 7 < 1200; i += 3) edges.emplace_back(i, (i * 37 + 11) % 1200);
  open(1200, edges);
  render::SpatialIndex const& index = *scene().spatial;
  // Looks for a well-filled cell of depth 1; the last match wins. Cell 0 is the root, so 0 can
  // stand for not found.
  std::uint32_t group = 0;
  for (std::uint32_t c = 0; c < index.cells.size(); ++c)
    if (index.cells[c].depth == 1 && index.cells[c].node_end - index.cells[c].node_start > 100) group = c;
  ASSERT_NE(group, 0u);
  render::Cell const& cell = index.cells[group];

  GroupEdgeMemo memo;
  render::DisplayMasks const* filter = nullptr;
  std::optional<std::span<float const>> shares;
  std::uint32_t shown_group = 0;
  // The body captures everything by reference: the test switches group and filter by assigning the
  // variables between frames.
  rig.body = [&] { group_summary_section(true, scene(), shown_group, shares, filter, memo); };
  rig.frame();
  EXPECT_EQ(value_after("Members"), "1" + std::string(kThin) + "200");
  EXPECT_EQ(value_after("Depth"), "0");
  // The edge rows need an aggregate that is already cached, and nothing has built one yet. The
  // other two rows need a filter and the shares, which are both still absent.
  for (std::string_view absent : {"Shown by filter", "Internal edges", "To other groups", "From other groups",
                                  "Dominant category share"})
    EXPECT_FALSE(test::painted(absent)) << absent;

  auto mask = std::make_shared<analysis::BitSet>(analysis::bitset_with_len(1200));
  // The even nodes pass the filter, 600 of 1200.
  for (std::uint32_t i = 0; i < 1200; i += 2) analysis::bitset_insert(*mask, i);
  render::DisplayMasks masks;
  masks.node_mask = mask;
  masks.generation = 7;
  filter = &masks;
  rig.frame();
  EXPECT_EQ(value_after("Shown by filter"), "600");

  filter = nullptr;
  shown_group = group;
  // This call builds the aggregate and leaves it in the cache, from which the section then takes
  // its edge rows.
  auto const aggregate = render::cached_edge_aggregate(scene(), cell.depth, nullptr);
  ASSERT_TRUE(aggregate);
  std::uint64_t to = 0, from = 0;
  for (auto const& link : aggregate->links) {
    if (link.from == group) to += link.count;
    if (link.to == group) from += link.count;
  }
  // A group without internal edges has no entry, which counts as 0.
  auto const inside = aggregate->internal.contains(group) ? aggregate->internal.at(group) : 0;
  // The count of passes shows when the memo summed the group again. Three frames of an unchanged
  // group and filter must cost one pass.
  std::uint64_t const passes = memo.passes;
  for (int i = 0; i < 3; ++i) rig.frame();
  EXPECT_EQ(memo.passes, passes + 1) << "one pass while the group stays selected";
  EXPECT_EQ(value_after("Depth"), "1");
  EXPECT_EQ(value_after("Members"), std::to_string(cell.node_end - cell.node_start));
  EXPECT_EQ(value_after("Internal edges"), std::to_string(inside));
  EXPECT_EQ(value_after("To other groups"), std::to_string(to));
  EXPECT_EQ(value_after("From other groups"), std::to_string(from));
  // Guards against a group without links, for which the comparisons above would hold as 0 equals
  // 0.
  EXPECT_GT(to + from, 0u);
  EXPECT_FALSE(test::painted("Shown by filter")) << "no filter, no row";

  shown_group = 0;  // building depth 1 cached depth 0 too
  rig.frame();
  EXPECT_EQ(memo.passes, passes + 2);
  auto const root = render::find_edge_aggregate(scene(), 0, nullptr);
  ASSERT_TRUE(root);
  EXPECT_EQ(value_after("Internal edges"), std::to_string(root->internal_total));
  shown_group = group;
  rig.frame();
  EXPECT_EQ(memo.passes, passes + 3) << "another group was summed in between";

  // The filter's bits change under the same generation: not counted again,
  // until a new scene (whose group ids are other cells) is shown.
  filter = &masks;
  shown_group = 0;
  rig.frame();
  // Adds the odd nodes to the very set the filter points to, so all 1200 now pass while the
  // generation is still 7 and the shown figure stays at 600.
  for (std::uint32_t i = 1; i < 1200; i += 2) analysis::bitset_insert(*mask, i);
  rig.frame();
  EXPECT_EQ(value_after("Shown by filter"), "600");
  auto const counted = memo.passes;
  // The new scene has the same nodes, and the group number and filter generation are unchanged
  // too, so only the change of scene can cause the new count.
  open(1200, edges);
  rig.frame();
  EXPECT_EQ(memo.passes, counted + 1);
  EXPECT_EQ(value_after("Shown by filter"), "1" + std::string(kThin) + "200");
}

TEST_F(InspectorEdgeGroup, TheDominantShareIsAPercentOrNaN) {
  open(20, {});
  // Holds a share for cell 0 alone: 0.634 is shown as 63%, and cell 1 lies past the end and must
  // read NaN% without an access out of range.
  std::vector<float> const values{0.634f};
  GroupEdgeMemo memo;
  std::uint32_t group = 0;
  rig.body = [&] { group_summary_section(true, scene(), group, std::span<float const>(values), nullptr, memo); };
  rig.frame();
  EXPECT_EQ(value_after("Dominant category share"), "63%");
  ASSERT_GT(scene().spatial->cells.size(), 1u);
  group = 1;
  rig.frame();
  EXPECT_EQ(value_after("Dominant category share"), "NaN%");
}

TEST(HighestDegreeMembers, TakesTheFirst200000StablyByDegree) {
  render::SpatialIndex index;
  index.order.resize(250'000);
  for (std::uint32_t i = 0; i < 250'000; ++i) index.order[i] = i;
  index.cells.push_back(render::Cell{});
  index.cells[0].node_start = 0;
  index.cells[0].node_end = 250'000;
  std::vector<float> degrees(250'000);
  // Degrees run from 0 to 999 over and over, so each occurs 200 times in the first 200 000
  // members. Those after the limit get a far higher degree, which would put them at the top if
  // they were looked at.
  for (std::uint32_t i = 0; i < 250'000; ++i) degrees[i] = i < 200'000 ? static_cast<float>(i % 1000) : 1e6f;
  auto const members = highest_degree_members(index, 0, degrees);
  ASSERT_EQ(members.size(), 200'000u);
  // The highest degree, 999, is held by nodes 999, 1999, 2999 and so on; a sort that is not stable
  // could mix them.
  for (std::uint32_t k = 0; k < 12; ++k) EXPECT_EQ(members[k], 999 + 1000 * k) << "equal degrees keep member order";
  // The index has one cell, so group 1 does not exist and gives an empty list.
  EXPECT_TRUE(highest_degree_members(index, 1, degrees).empty());

  test::UiRig rig(ImVec2(300, 600));
  DeferredOp op;
  render::Camera camera;
  // With no workspace there are no labels, so a row shows the bare node number. Only twelve rows
  // are drawn: 11999 is the last and 12999 is absent.
  std::optional<Workspace> none;
  rig.body = [&] { group_members_section(true, members, none, op, {800, 600}, index.cells[0], camera); };
  rig.frame();
  EXPECT_TRUE(test::painted(std::to_string(members[11])));
  EXPECT_FALSE(test::painted(std::to_string(members[12])));
}

TEST(ZoomIntoGroup, TheCellFillsNineTenthsOfTheShorterSide) {
  render::Cell cell;
  cell.corner = {20.0f, -10.0f};
  cell.side = 10.0f;
  float const nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::array<float, 2> canvas;
    double zoom;  // 0: camera unchanged
  };
  // At 2 pixels per point a 800 x 600 point canvas is 1600 x 1200 pixels: the
  // cell spans 10 x 108 = 1080 = 0.9 x 1200 pixels.
  for (auto const& c : {Case{{800, 600}, 54.0}, Case{{1600, 1200}, 108.0}, Case{{nan, 600}, 54.0},
                        Case{{800, nan}, 72.0}, Case{{nan, nan}, 0.0}, Case{{0, 600}, 0.0}}) {
    render::Camera camera{{1.0, 2.0}, 3.0};
    zoom_camera_to_cell(camera, c.canvas, cell);
    if (c.zoom == 0.0) {
      EXPECT_EQ(camera, (render::Camera{{1.0, 2.0}, 3.0}));
    } else {
      EXPECT_DOUBLE_EQ(camera.zoom, c.zoom);
      // The centre is the corner plus half the side: 20 + 5 and -10 + 5.
      EXPECT_DOUBLE_EQ(camera.center[0], 25.0);
      EXPECT_DOUBLE_EQ(camera.center[1], -5.0);
    }
  }
  // A cell without extent would mean dividing by zero, so it must leave the camera alone.
  cell.side = 0.0f;
  render::Camera camera{{1.0, 2.0}, 3.0};
  zoom_camera_to_cell(camera, {800, 600}, cell);
  EXPECT_EQ(camera, (render::Camera{{1.0, 2.0}, 3.0}));
}

TEST_F(InspectorEdgeGroup, MemberRowsSelectCentreAndZoomInAndTheButtonFitsTheCell) {
  open(200, {});
  state.canvas_size = {800, 600};
  render::Cell const& cell = scene().spatial->cells[0];
  std::vector<std::uint32_t> members{5, 9, 3};
  // Far closer than the cell's fit, so it shows which of the two actions may zoom out.
  render::Camera camera{{0.0, 0.0}, 1e6};
  rig.body = [&] { group_members_section(true, members, state.workspace, op, {800, 600}, cell, camera); };
  rig.frame();
  auto const row = test::painted("n9");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->colour, theme::kText);
  rig.click(row->rect.GetCenter());
  // Set between the click and the run, because the operation works on the camera it finds when it
  // runs.
  state.workspace->camera = {{0.0, 0.0}, 1e6};
  op.run(state);
  EXPECT_EQ(state.workspace->selection, (Selection{Selection::Kind::Node, 9}));
  // Positions are floats, which convert to double exactly, so the centre can be compared without a
  // tolerance.
  auto const [x, y] = (*scene().positions)[9];
  EXPECT_DOUBLE_EQ(state.workspace->camera.center[0], x);
  EXPECT_DOUBLE_EQ(state.workspace->camera.center[1], y);
  EXPECT_DOUBLE_EQ(state.workspace->camera.zoom, 1e6) << "never zooms out";

  auto const button = test::painted("Zoom into group");
  ASSERT_TRUE(button);
  rig.click(button->rect.GetCenter());
  // Unlike a member row, the button does zoom out, from 1e6 to the fit for the shorter side of
  // 600. No operation is run for it: it writes to the local camera during the click.
  EXPECT_DOUBLE_EQ(camera.zoom, 600.0 / cell.side * 0.9);
  EXPECT_DOUBLE_EQ(camera.center[0], cell.corner[0] + cell.side / 2.0);
}

}  // namespace
}  // namespace orbel::app::ui
