/*
 * Draws the node inspector's property, result and neighbour sections over small datasets and
 * checks the texts they paint. open() places the nodes, builds a scene and puts both scene and
 * dataset into state.workspace; rig.body is then set to the section under test and rig.frame()
 * draws it. value_after() takes the text painted next after a key as its value, so those checks
 * depend on paint order. Timestamp tests also hold the node table and the edge inspector to the
 * same texts.
 */
#include "app/ui/inspector/inspector_node_sections.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "analysis/result.hpp"
#include "analysis/result_store.hpp"
#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "app/theme/theme.hpp"
#include "app/ui/bottom/node_table_rows.hpp"
#include "app/ui/inspector/inspector_edge_group_sections.hpp"
#include "app/ui/ui_test_support.hpp"
#include "render/scene.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace orbel::app::ui {
namespace {

// A thin space (U+2009) in UTF-8, the separator between groups of three digits in the expected
// counts.
constexpr std::string_view kThin = "\xE2\x80\x89";

// The texts painted in the last frame, in order.
std::vector<std::string> painted_texts() {
  std::vector<std::string> out;
  for (auto const& t : painted_kit_texts()) out.push_back(t.text);
  return out;
}

// The text painted right after `key` (a key/value row's value), or none.
std::optional<std::string> value_after(std::string_view key) {
  auto const texts = painted_texts();
  // The last text has nothing after it, so the loop stops one short; writing the bound as i + 1
  // also keeps an empty list from wrapping below zero. The first match wins if a key is painted
  // twice.
  for (std::size_t i = 0; i + 1 < texts.size(); ++i)
    if (texts[i] == key) return texts[i + 1];
  return std::nullopt;
}

bool shows(std::string_view text) { return test::painted(text).has_value(); }

// Shared state and rig for the node tests. open() must run before dataset(), which dereferences
// the workspace.
class InspectorNode : public app::testing::ViewBundles {
 protected:
  void open(store::DatasetHandle ds) {
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    render::Positions positions;
    // Node i sits at (i, 2i), so every node has its own place and a test can work out where the
    // camera should go: node 5 is at (5, 10).
    for (std::uint64_t i = 0; i < ds->node_count(); ++i)
      positions.push_back({static_cast<float>(i), static_cast<float>(2 * i)});
    auto scene = render::build_scene(ds, std::make_shared<render::Positions const>(std::move(positions)), 1);
    ASSERT_TRUE(scene) << scene.error().display();
    ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
    // The handle is moved last, because the position loop and build_scene above still need it.
    ws.dataset = std::move(ds);
    state.workspace = std::move(ws);
  }
  store::Dataset const& dataset() const { return *state.workspace->dataset; }

  AppState state{no_resources()};
  test::UiRig rig{ImVec2(320, 900)};
};

TEST_F(InspectorNode, DegreesComeFromTheOffsetsAndAreGrouped) {
  // Node 0 has 1 000 outgoing edges and 5 incoming; node 1 001 one outgoing.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t k = 1; k <= 1000; ++k) edges.emplace_back(0, k);
  for (std::uint32_t k = 1001; k <= 1005; ++k) edges.emplace_back(k, 0);
  // The edges name nodes 0 to 1005, hence 1006 nodes.
  open(plain(1006, edges));
  struct Case {
    std::uint32_t node;
    std::string out, in;
  };
  // Node 3 has only the edge from node 0, so it covers a zero out-degree, as node 1001 covers a
  // zero in-degree.
  for (auto const& c : {Case{0, "1" + std::string(kThin) + "000", "5"}, Case{1001, "1", "0"}, Case{3, "0", "1"}}) {
    // A new memo for each case means no case can show what was read for the one before.
    NodePropertiesMemo memo;
    rig.body = [&] { node_properties_section(true, dataset(), {}, c.node, memo); };
    rig.frame();
    EXPECT_EQ(value_after("out-degree"), c.out) << "node " << c.node;
    EXPECT_EQ(value_after("in-degree"), c.in) << "node " << c.node;
  }
}

TEST_F(InspectorNode, PropertiesShowNullsAndAreReadOncePerNode) {
  // The cells are name, side and rank. Alice has no side and bob no rank, so a null is seen in a
  // text column and in a number column.
  open(bundle({{"alice", std::nullopt, 2.0}, {"bob", "left", std::nullopt}}, {{0, 1}}));
  NodePropertiesMemo memo;
  std::uint32_t node = 0;
  rig.body = [&] { node_properties_section(true, dataset(), {}, node, memo); };
  for (int i = 0; i < 3; ++i) rig.frame();
  // Three frames of the same node cost one read: the memo serves the second and third.
  EXPECT_EQ(memo.reads, 1u);
  EXPECT_EQ(value_after("name"), "alice");
  EXPECT_EQ(value_after("side"), "∅ null");
  // The body holds node by reference, so the next frame asks for bob. That is one more read, and
  // the frame after it adds none.
  node = 1;
  rig.frame();
  rig.frame();
  EXPECT_EQ(memo.reads, 2u);
  EXPECT_EQ(value_after("name"), "bob");
  EXPECT_EQ(value_after("rank"), "∅ null");
}

TEST_F(InspectorNode, TimestampPropertiesShowAsTimesInTheirUnitPrecisionAndZone) {
  // A profile created 2023-04-17 13:00 UTC, kept as seconds, milliseconds,
  // microseconds and nanoseconds, with and without a zone; an integer column
  // of the same value stays a number. The inspector and the node table show
  // the same texts.
  using store::PropType;
  using store::PropValue;
  store::EntitySchema nodes, edges;
  nodes.fields = {{"created", PropType::timestamp("s"), true},
                  {"seen", PropType::timestamp("ms", "UTC"), true},
                  {"tick", PropType::timestamp("ns"), true},
                  {"day", PropType::timestamp("s"), true},
                  {"count", PropType::of(store::PropKind::I64), true},
                  {"paris", PropType::timestamp("ms", "Europe/Paris"), true},
                  {"micro", PropType::timestamp("us"), true},
                  {"york", PropType::timestamp("s", "America/New_York"), true},
                  {"offset", PropType::timestamp("ns", "+05:30"), true},
                  {"nowhere", PropType::timestamp("ms", "No/Such_Zone"), true}};
  edges.fields = {{"at", PropType::timestamp("us"), true}};
  auto b = store::new_dataset_builder(dir_ / "times", "times", true, nodes, edges, true);
  ASSERT_TRUE(b) << b.error().display();
  // 2023-04-17 13:00 UTC in seconds. The cells below scale it to each column's unit and add a
  // small remainder, such as 250 ms, that must appear in the fraction.
  std::int64_t const t = 1681736400;
  // Both nodes get the same cells, in the order of nodes.fields. The day column therefore holds
  // midnight in every row and shows as a bare date.
  for (std::string_view id : {"a", "b"}) {
    std::vector<PropValue> cells{PropValue(PropValue::I64{t}),
                                 PropValue(PropValue::I64{t * 1000 + 250}),
                                 PropValue(PropValue::I64{-1}),
                                 PropValue(PropValue::I64{1681689600}),
                                 PropValue(PropValue::I64{t}),
                                 PropValue(PropValue::I64{t * 1000 + 123}),
                                 PropValue(PropValue::I64{t * 1'000'000 + 123'456}),
                                 PropValue(PropValue::I64{1673784000}),  // 2023-01-15 12:00 UTC
                                 PropValue(PropValue::I64{t * 1'000'000'000 + 7}),
                                 PropValue(PropValue::I64{t * 1000 + 5})};
    ASSERT_TRUE(store::push_node_row(*b, store::IdRef{id}, cells));
  }
  std::vector<PropValue> const edge_cells{PropValue(PropValue::I64{t * 1'000'000})};
  ASSERT_TRUE(store::push_edge_row(*b, std::nullopt, edge_cells));
  open(finish_and_open(std::move(*b), {0}, {1}));

  NodePropertiesMemo memo;
  rig.body = [&] { node_properties_section(true, dataset(), {}, 0, memo); };
  rig.frame();
  // The fraction has three, six or nine digits for ms, us and ns. Minus one nanosecond falls in
  // the last second of 1969, not in 1970. Paris is two hours ahead in April, so 13:00 reads 15:00
  // CEST; New York is five behind in January, so 12:00 reads 07:00 EST; +05:30 turns 13:00 into
  // 18:30. A column without a zone reads as UTC.
  std::vector<std::pair<std::string, std::string>> const shown{
      {"created", "2023-04-17 13:00:00 UTC"},
      {"seen", "2023-04-17 13:00:00.250 UTC"},
      {"tick", "1969-12-31 23:59:59.999999999 UTC"},
      {"day", "2023-04-17"},
      {"count", "1681736400"},
      {"paris", "2023-04-17 15:00:00.123 CEST"},
      {"micro", "2023-04-17 13:00:00.123456 UTC"},
      {"york", "2023-01-15 07:00:00 EST"},
      {"offset", "2023-04-17 18:30:00.000000007 +05:30"},
      {"nowhere", "2023-04-17 13:00:00.005 UTC"},  // a zone the system does not know
  };
  std::vector<std::string> names;
  for (auto const& [name, text] : shown) {
    EXPECT_EQ(value_after(name), text) << name;
    // The names are collected in the order of shown, so the table's values can be compared with it
    // index by index.
    names.push_back(name);
  }
  NodeTableRow const row = read_node_table_row(dataset(), names, 0);
  ASSERT_TRUE(row.values);
  ASSERT_EQ(row.values->size(), shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ((*row.values)[i], shown[i].second) << shown[i].first;

  // The edge's one value is a whole second in microseconds, so it shows no fraction.
  rig.body = [&] { edge_properties_section(true, dataset(), 0); };
  rig.frame();
  EXPECT_EQ(value_after("at"), "2023-04-17 13:00:00 UTC");
}

// A column reads in one form: where any value has a time of day, a value at
// exactly midnight shows its time too; a column of whole days (nulls aside)
// shows dates. The inspector, the node table and the edge inspector agree.
TEST_F(InspectorNode, ATimestampColumnShowsEveryValueInOneForm) {
  using store::PropType;
  using store::PropValue;
  store::EntitySchema nodes, edges;
  nodes.fields = {{"created", PropType::timestamp("s"), true},
                  {"joined", PropType::timestamp("ms"), true},
                  {"day", PropType::timestamp("s"), true}};
  edges.fields = {{"at", PropType::timestamp("us"), true}};
  auto b = store::new_dataset_builder(dir_ / "forms", "forms", true, nodes, edges, true);
  ASSERT_TRUE(b) << b.error().display();
  std::int64_t const midnight = 1681689600;  // 2023-04-17 00:00 UTC
  auto at = [](std::int64_t v) { return PropValue(PropValue::I64{v}); };
  PropValue const null{PropValue::Null{}};
  // Columns are created, joined and day. Node 1 decides the form: 13 hours or 1 ms past midnight
  // makes its column show times, while 86'400 seconds later is midnight again and leaves day as
  // dates. The row of nulls must not change any of this.
  std::vector<std::vector<PropValue>> const rows{
      {at(midnight), at(midnight * 1000), at(midnight)},
      {at(midnight + 13 * 3600), at(midnight * 1000 + 1), at(midnight + 86'400)},
      {null, null, null}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The id needs a name of its own, because IdRef is built from a view of it and a temporary
    // would be gone before the push.
    std::string const id = "n" + std::to_string(i);
    ASSERT_TRUE(store::push_node_row(*b, store::IdRef{std::string_view(id)}, rows[i]));
  }
  // The second edge is 5 µs past midnight, so the first, at exactly midnight, must show its time
  // as well.
  for (std::int64_t const micros : {midnight * 1'000'000, midnight * 1'000'000 + 5})
    ASSERT_TRUE(store::push_edge_row(*b, std::nullopt, std::vector<PropValue>{at(micros)}));
  open(finish_and_open(std::move(*b), {0, 1}, {1, 2}));

  struct Case {
    std::uint32_t node;
    char const* field;
    char const* shown;
  };
  Case const cases[] = {
      {0, "created", "2023-04-17 00:00:00 UTC"}, {1, "created", "2023-04-17 13:00:00 UTC"},
      {2, "created", "∅ null"},
      {0, "joined", "2023-04-17 00:00:00 UTC"},  {1, "joined", "2023-04-17 00:00:00.001 UTC"},
      {0, "day", "2023-04-17"},                  {1, "day", "2023-04-18"},
      {2, "day", "∅ null"},
  };
  std::vector<std::string> const names{"created", "joined", "day"};
  for (auto const& c : cases) {
    NodePropertiesMemo memo;
    rig.body = [&] { node_properties_section(true, dataset(), {}, c.node, memo); };
    rig.frame();
    EXPECT_EQ(value_after(c.field), c.shown) << c.field << " of node " << c.node;
    NodeTableRow const row = read_node_table_row(dataset(), names, c.node);
    ASSERT_TRUE(row.values);
    // The position of the field in names is also its position in row.values.
    auto const column = static_cast<std::size_t>(std::ranges::find(names, c.field) - names.begin());
    // The table leaves a null cell empty where the inspector paints a text, so the empty cell is
    // mapped to that text before comparing.
    EXPECT_EQ((*row.values)[column].value_or("∅ null"), c.shown) << "table: " << c.field << " of node " << c.node;
  }
  for (auto [edge, shown] : {std::pair{0u, "2023-04-17 00:00:00 UTC"}, {1u, "2023-04-17 00:00:00.000005 UTC"}}) {
    rig.body = [&] { edge_properties_section(true, dataset(), edge); };
    rig.frame();
    EXPECT_EQ(value_after("at"), shown) << "edge " << edge;
  }
}

TEST_F(InspectorNode, AReplacedBundleShowsOneErrorRowAndStillTheDegrees) {
  open(bundle({{"alice", std::nullopt, 2.0}, {"bob", "left", 1.0}}, {{0, 1}}));
  // Bundle directories are numbered by next_, so setting it back makes the next build land on the
  // first one's path.
  next_ = 0;  // build again at the opened bundle's place
  // The returned handle is dropped. state.workspace still holds the first bundle, while the files
  // at its path are now those of the second.
  bundle({{"x", std::nullopt, std::nullopt}, {"y", std::nullopt, std::nullopt}}, {{1, 0}});
  NodePropertiesMemo memo;
  rig.size = ImVec2(1600, 400);  // room for the whole error text
  rig.body = [&] { node_properties_section(true, dataset(), {}, 0, memo); };
  rig.frame();
  // The failed read gives a single row with the key Properties, in place of one row for each
  // field.
  auto const error = value_after("Properties");
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("the bundle was replaced since it was opened; reopen it"), std::string::npos) << *error;
  EXPECT_FALSE(shows("name"));
  // The edge is 0 → 1 in the first bundle and 1 → 0 in the second, so 1 out and 0 in show that the
  // degrees still come from the dataset that was opened.
  EXPECT_EQ(value_after("out-degree"), "1");
  EXPECT_EQ(value_after("in-degree"), "0");
}

TEST_F(InspectorNode, ResultRowsListNodeColumnsByResultAndColumn) {
  open(plain(3, {{0, 1}, {1, 2}}));
  using namespace analysis;
  auto save = [&](AnalysisResult r) {
    // The result takes the id of the open dataset before it is saved against it.
    r.meta.dataset_id = dataset().manifest().dataset_id;
    ASSERT_TRUE(save_result(dataset(), r).has_value());
  };
  auto leiden = new_analysis_result("leiden", "test", "none");
  add_result_column(leiden, "community", ColumnEntity::Node, column_kind::Partition{2, 0}, "the community",
                    ColumnValues(std::vector<std::uint32_t>{0, 1, 1}));
  save(leiden);
  auto r = new_analysis_result("R", "test", "none");
  // A mask cell reads as yes for 1 and no for 0.
  add_result_column(r, "A", ColumnEntity::Node, column_kind::Mask{}, "in A",
                    ColumnValues(std::vector<std::uint8_t>{1, 0, 1}));
  // An edge column between two node columns: it must be left out without disturbing the order of A
  // and B.
  add_result_column(r, "w", ColumnEntity::Edge, column_kind::Numeric{}, "weights",
                    ColumnValues(std::vector<double>{0.5, 1.5}));
  // The cells are indices into the labels, so 1 is blue for node 0 and 0 is red for nodes 1 and 2.
  add_result_column(r, "B", ColumnEntity::Node, column_kind::Categorical{{"red", "blue"}}, "colour",
                    ColumnValues(std::vector<std::uint32_t>{1, 0, 0}));
  save(r);
  auto edges_only = new_analysis_result("E", "test", "none");
  // With edge columns only, this result must add no row at all to a node.
  add_result_column(edges_only, "flow", ColumnEntity::Edge, column_kind::Numeric{}, "flow",
                    ColumnValues(std::vector<double>{1.0, 2.0}));
  save(edges_only);
  std::vector<LoadedColumns> results;
  // The load order is also the row order expected below: leiden first, then R's node columns.
  for (std::string_view name : {"leiden", "R", "E"}) {
    auto loaded = load_result_columns(dataset(), name);
    ASSERT_TRUE(loaded) << loaded.error().display();
    results.push_back(std::move(*loaded));
  }
  EXPECT_EQ(node_result_rows(results, 0), (std::vector<ResultValueRow>{
                                               {"leiden", "0", "the community"},
                                               {"R/A", "yes", "in A"},
                                               {"R/B", "blue", "colour"},
                                           }));
  // Leiden takes one row, so index 1 is R/A, where node 1 has a 0 in the mask.
  EXPECT_EQ(node_result_rows(results, 1)[1].value, "no");
  NodePropertiesMemo memo;
  rig.body = [&] { node_properties_section(true, dataset(), results, 2, memo); };
  rig.frame();
  EXPECT_EQ(value_after("leiden"), "1");
  EXPECT_EQ(value_after("R/B"), "red");
  EXPECT_FALSE(shows("E"));
  EXPECT_FALSE(shows("E/flow"));
  // A result row's hover text is its column's description.
  auto const key = test::painted("R/B");
  ASSERT_TRUE(key);
  std::string logged;
  // The same section is drawn again with its text captured. Since logged is overwritten at every
  // frame, the checks see only the last one, drawn with the pointer on the R/B key.
  rig.body = [&] { logged = test::logged_while([&] { node_properties_section(true, dataset(), results, 2, memo); }); };
  rig.hover(key->rect.GetCenter());
  rig.frame();
  EXPECT_NE(logged.find("colour"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("the community"), std::string::npos) << logged;
}

TEST(NeighbourRange, FirstAndLastArePlainAndTheTotalGrouped) {
  struct Case {
    std::uint64_t offset, entries, total;
    std::string text;
  };
  // The range runs from offset + 1 to offset + entries: 1225 with 25 entries gives 1226–1250, and
  // only the total is grouped. An empty page reads 0–0, not 1–0.
  for (auto const& c : {Case{0, 25, 60, "1–25 of 60"}, Case{50, 10, 60, "51–60 of 60"}, Case{0, 0, 0, "0–0 of 0"},
                        Case{1225, 25, 1234, "1226–1250 of 1" + std::string(kThin) + "234"}}) {
    analysis::NeighbourPage page;
    // Only the number of entries matters to the text, so default ones will do.
    page.entries.resize(c.entries);
    page.offset = c.offset;
    page.total = c.total;
    EXPECT_EQ(neighbour_range_text(page), c.text);
  }
}

// Adds paging to the node fixture: the tests change node, direction and offset, or click, and the
// next frame shows the page that results.
class InspectorNeighbours : public InspectorNode {
 protected:
  // n0 → n1 … n60 (edge k is n0 → n{k+1}), then n61 → n0 and n62 → n0.
  void SetUp() override {
    InspectorNode::SetUp();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t k = 1; k <= 60; ++k) edges.emplace_back(0, k);
    edges.emplace_back(61, 0);
    edges.emplace_back(62, 0);
    // Nodes run from 0 to 63, and node 63 has no edge, which gives the tests an empty page.
    open(plain(64, edges));
    // The page is fetched anew at each frame, so a click that changes direction or offset shows in
    // the next one. The body uses members only; a local of SetUp such as edges would be gone by
    // the time it runs. It does not run op, so a row click stays pending until a test runs it.
    rig.body = [&] {
      auto page = inspector_neighbour_page(dataset(), node, direction, offset);
      ASSERT_TRUE(page) << page.error().display();
      node_neighbours_section(true, state.workspace, *page, direction, offset, op);
    };
  }
  // Looks the text up among those last painted, so a frame must be drawn before the first click
  // and after any change that moves or replaces the text.
  void click_text(std::string_view text) {
    auto const t = test::painted(text);
    ASSERT_TRUE(t) << text;
    rig.click(t->rect.GetCenter());
  }

  std::uint32_t node = 0;
  // 0 lists outgoing neighbours and 1 incoming ones.
  std::uint8_t direction = 0;
  // Counts neighbours, not pages: the third page starts at 50.
  std::uint64_t offset = 0;
  DeferredOp op;
};

TEST_F(InspectorNeighbours, PagesByTwentyFiveAndStopsAtTheEnds) {
  rig.frame();
  EXPECT_TRUE(shows("1–25 of 60"));
  click_text("Next");
  rig.frame();
  click_text("Next");
  rig.frame();
  // Two clicks go from 0 to 25 to 50, and the ten neighbours left there reach the total of 60.
  EXPECT_EQ(offset, 50u);
  EXPECT_TRUE(shows("51–60 of 60"));
  click_text("Next");
  EXPECT_EQ(offset, 50u) << "Next is disabled on the last page";
  // An offset that is no multiple of 25. Previous must stop at 0, since 10 - 25 would wrap in an
  // unsigned type.
  offset = 10;
  rig.frame();
  click_text("Previous");
  EXPECT_EQ(offset, 0u);
}

TEST_F(InspectorNeighbours, IncomingStartsAtTheFirstPageWithLeftArrows) {
  // Entry 50, counted from 0, is the edge to n51, the first name on this page.
  offset = 50;
  rig.frame();
  EXPECT_TRUE(shows("→"));
  EXPECT_EQ(test::painted("→")->colour, theme::kHint);
  EXPECT_EQ(test::painted("n51")->colour, theme::kText);
  click_text("Incoming");
  EXPECT_EQ(direction, 1u);
  // Keeping 50 would point past the two incoming neighbours, so changing direction must also go
  // back to the first page.
  EXPECT_EQ(offset, 0u);
  rig.frame();
  EXPECT_TRUE(shows("1–2 of 2"));
  EXPECT_TRUE(shows("←"));
  EXPECT_FALSE(shows("→"));
  EXPECT_TRUE(shows("n61"));
  node = 63;  // no neighbours either way
  rig.frame();
  EXPECT_TRUE(shows("0–0 of 0"));
}

TEST_F(InspectorNeighbours, RowsAre24PointsApartWithTheNeighbourInTheirTooltip) {
  rig.frame();
  auto const a = test::painted("n18"), b = test::painted("n19");
  ASSERT_TRUE(a && b);
  EXPECT_FLOAT_EQ(b->rect.Min.y - a->rect.Min.y, 24.0f);
  // The point lies 20 to the right of the name, so the hover has to work on the row and not just
  // on its text.
  ImVec2 const at(a->rect.Max.x + 20.0f, a->rect.GetCenter().y);
  std::string logged;
  // A copy of the body is wrapped, because a lambda that called rig.body itself would call itself
  // without end.
  auto const draw = rig.body;
  rig.body = [&] { logged = test::logged_while(draw); };
  rig.hover(at);
  EXPECT_NE(logged.find("n18"), std::string::npos) << logged;
  // The file gave no edge IDs: the generated "e17" is its line and not shown.
  EXPECT_EQ(logged.find("edge e"), std::string::npos) << logged;
  // Only the hovered row is filled in the band around it.
  auto const fill =
      test::colour_bounds(test::white(13), ImRect(-1e6f, a->rect.Min.y - 30.0f, 1e6f, a->rect.Max.y + 30.0f));
  ASSERT_TRUE(fill);
  // The band reaches 30 points beyond the text on both sides and so takes in parts of the rows
  // next to it. A fill about 24 high therefore means that one row is filled.
  EXPECT_NEAR(fill->GetHeight(), 24.0f, 1.0f);  // less the fringe
  EXPECT_LE(fill->Min.y, at.y);
  EXPECT_GE(fill->Max.y, at.y);
}

TEST_F(InspectorNeighbours, ARowClickSelectsAndCentresOnTheNeighbour) {
  rig.frame();
  auto const row = test::painted("n5");
  ASSERT_TRUE(row);
  rig.click(row->rect.GetCenter());
  // The click only records the operation; selection and camera change when op runs below.
  ASSERT_TRUE(op.pending());
  // A page other than the first, so that the return to 0 can be seen.
  state.workspace->neighbour_page = 25;
  op.run(state);
  EXPECT_EQ(state.workspace->selection, (Selection{Selection::Kind::Node, 5}));
  EXPECT_EQ(state.workspace->neighbour_page, 0u);
  // Node 5 was placed at (5, 10) by open().
  EXPECT_DOUBLE_EQ(state.workspace->camera.center[0], 5.0);
  EXPECT_DOUBLE_EQ(state.workspace->camera.center[1], 10.0);
}

}  // namespace
}  // namespace orbel::app::ui
