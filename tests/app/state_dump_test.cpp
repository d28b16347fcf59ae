// The state dump's text: a golden rendering of a view with every kind of
// value, and the rules for floats and strings.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "app/state/app_state.hpp"
#include "app/state/state_dump.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "layout/test_bundle.hpp"
#include "render/canvas_fixtures.hpp"
#include "render/packet_fixtures.hpp"

namespace orbel::app {
namespace {

// Fills a view so that nearly every kind of value appears once, then checks the beginning, the end
// and selected fragments of its text. The fragments carry their indentation, four spaces a level,
// so a value at the wrong depth fails too.
TEST(StateDump, GoldenSnapshot) {
  Snapshot s;
  s.layout.emplace("graph-ne");
  s.camera.center = {1.5, -2.0};
  s.camera.zoom = 0.1;
  s.style.color.source = render::MappingSource::analysis("leiden");
  s.style.color.domain = std::pair(0.0, 3.0);
  // The quote in the category name has to come out escaped, also where the text is a key and not a
  // value.
  s.style.color.category_colors = {{"a\"b", {1, 0, 0.5f}}};
  s.style.marks = {render::Mark{"hub", std::nullopt, 2.0f, true, true, render::make_members({"n1"})}};
  s.style.label_field = "name";
  s.filters = {render::Predicate{{render::Field::Kind::InDegree, ""}, render::PredicateOp::Ge, "2"}};
  s.edges.window = std::pair<std::int64_t, std::int64_t>(-5, 10);
  // A search step has no fields and is written as a bare name. The Where step in the group below
  // has fields and is written as a record.
  s.set_ops = {NodeSetStep{NodeSetStep::Op::Add, script::SearchSource{}}};
  s.groups = {{"g", {NodeSetStep{NodeSetStep::Op::Replace, script::WhereSource{"indeg", ">", "2"}}}}};
  // Holds a real line break and a single backslash; both have to be escaped, or the string would
  // break the line structure of the dump.
  s.search = "line\nbreak \\";
  // The selection is a pair of kind code and index. Code 1 is written as Edge, so the text shows a
  // name and not the number.
  s.selection = std::pair<std::uint8_t, std::uint32_t>(1, 42);
  FocusQuery q;
  q.kind = FocusQuery::Kind::Path;
  // For a path the seed is the starting node, so it is written as "from", while the query's own
  // field name does not appear.
  q.seed = 3;
  q.to = 9;
  s.focus = q;
  std::string const text = snapshot_dump_text(s);

  // The lines that show each rule.
  EXPECT_TRUE(text.starts_with("Snapshot {\n    layout: Some(\n        \"graph-ne\",\n    ),\n    camera: Camera {\n"
                               "        center: [\n            1.5,\n            -2.0,\n        ],\n"
                               "        zoom: 0.1,\n    },\n"))
      << text;
  EXPECT_TRUE(text.ends_with("    focus: Some(\n        Path {\n            from: 3,\n            to: 9,\n        },\n"
                             "    ),\n}\n"))
      << text;
  // The last two fragments are values not set above, so they pin the defaults as well as the float
  // form: a whole number keeps its ".0", as in 4.0. A change of either default has to be made here
  // too.
  for (std::string_view line : {
           "            kind: Analysis,\n",
           "            name: \"leiden\",\n",
           "            \"a\\\"b\": [\n",
           "        label_field: Some(\n            \"name\",\n        ),\n",
           "                nodes: [\n                    \"n1\",\n                ],\n",
           "                kind: InDegree,\n",
           "            op: Ge,\n",
           "        window: Some(\n            (\n                -5,\n                10,\n            ),\n        ),\n",
           "        baseline: None,\n",
           "    set_ops: [\n        (\n            Add,\n            Search,\n        ),\n    ],\n",
           "    groups: [\n        (\n            \"g\",\n            [\n                (\n                    Replace,\n"
           "                    Where {\n                        field: \"indeg\",\n",
           "    search: \"line\\nbreak \\\\\",\n",
           "    selection: Some(\n        Edge(\n            42,\n        ),\n    ),\n",
           "        base_node_px: 4.0,\n",
           "        edge_alpha: 0.25,\n",
       }) {
    // Searches for the fragment anywhere in the text, so the order of the fragments in this list
    // does not matter.
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
  }
  // Deterministic: the same view gives the same text.
  EXPECT_EQ(snapshot_dump_text(s), text);
}

TEST(StateDump, FloatsAndEmptyView) {
  Snapshot s;
  s.camera.zoom = std::numeric_limits<double>::quiet_NaN();
  // Values at the edge of the float rules: infinity is written as "inf", and 1e21 switches to an
  // exponent with a sign and gets no ".0".
  s.camera.center = {std::numeric_limits<double>::infinity(), 1e21};
  std::string const text = snapshot_dump_text(s);
  EXPECT_NE(text.find("            inf,\n            1e+21,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("        zoom: NaN,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    layout: None,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    filters: [],\n"), std::string::npos) << text;
  // Unset options are written as None and, above, an empty list as "[]" on its own line, so a
  // field is present even when it has no value.
  EXPECT_NE(text.find("    selection: None,\n    focus: None,\n}\n"), std::string::npos) << text;
}

// The base class supplies bundle(), which gives the tests a small real dataset to build a scene
// from.
class StateDumpOfState : public layout::testing::TempBundles {};

// The view is captured only once the scene and style columns have arrived
// and the camera was fitted; only then is a file written.
TEST_F(StateDumpOfState, WrittenOnlyForACapturableView) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  auto const path = test::TestHome::get().root() / "dump.txt";
  // Removes the file of an earlier run; the check that nothing was written would otherwise fail on
  // a leftover.
  std::filesystem::remove(path);
  // Without a workspace there is no view to capture, and the call reports this by returning false.
  EXPECT_FALSE(write_state_dump(state, path));

  // Two nodes joined by one edge. The positions and the style values below also come in twos, one
  // for each node.
  auto dataset = bundle(2, {{0, 1}});
  auto scene = render::build_scene(dataset, render::testing::share({{0.0f, 0.0f}, {1.0f, 1.0f}}), 1);
  ASSERT_TRUE(scene) << scene.error().display();
  Workspace ws;
  ws.epoch = next_workspace_epoch();
  ws.dataset = dataset;
  ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
  ws.style_columns = std::make_shared<render::StyleMapping const>(render::testing::make_mapping({0.2f, 0.9f}));
  ws.layout_slot = "graph-ne";
  ws.search_text = "abc";
  ws.selection = Selection{Selection::Kind::Group, 4};
  state.workspace = std::move(ws);
  // At this point the scene and the style columns are there and just the fitted camera is missing,
  // so this one condition is tested on its own.
  EXPECT_FALSE(capture_view_snapshot(state));
  EXPECT_FALSE(write_state_dump(state, path));
  EXPECT_FALSE(std::filesystem::exists(path));

  state.workspace->camera_fitted = true;
  auto const snap = capture_view_snapshot(state);
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->layout, "graph-ne");
  EXPECT_EQ(snap->search, "abc");
  // A selected group becomes code 2 with its index. These codes are what the dump turns back into
  // names, so the two sides have to agree.
  EXPECT_EQ(snap->selection, (std::pair<std::uint8_t, std::uint32_t>(2, 4)));
  ASSERT_TRUE(write_state_dump(state, path));
  std::string const text = test::read_text(path);
  // The file holds exactly the text of the snapshot, with nothing added before or after it.
  EXPECT_EQ(text, snapshot_dump_text(*snap));
  EXPECT_NE(text.find("    layout: Some(\n        \"graph-ne\",\n"), std::string::npos) << text;
}

// The legend in the dump's value forms on one line, nested records included.
TEST(StateDump, LegendOnOneLine) {
  // Sets the optional and the list fields so that nested records, missing values and an escaped
  // quote all appear in one line.
  render::Legend legend;
  legend.title = "degree";
  legend.domain = std::pair(0.0, 7.5);
  legend.scale = "Linear";
  legend.categories = {{"a \"q\"", {1.0f, 0.0f, 0.5f, 1.0f}, 3}};
  legend.nulls = 2;
  legend.population = 10;
  legend.aggregate_rule = "mean";
  legend.notes = {"n1", "n2"};
  legend.classes = {{0.0, 1.0, {0.0f, 0.0f, 0.0f, 1.0f}, 4}};
  legend.category_codes = {5u, std::nullopt};
  // The three numbers are present, missing and drawn, in this order. Present and drawn are both 3,
  // so the line below would not show those two being swapped.
  legend.marks = {{"hubs", std::nullopt, true, 3, 1, 3}};
  legend.partition = true;
  EXPECT_EQ(legend_line(legend),
            "Legend { title: \"degree\", domain: Some((0.0, 7.5)), scale: \"Linear\", categories: [LegendCategory { "
            "label: \"a \\\"q\\\"\", color: [1.0, 0.0, 0.5, 1.0], count: 3 }], nulls: 2, population: 10, "
            "aggregate_rule: \"mean\", approximate: None, notes: [\"n1\", \"n2\"], quantiles: None, stats: None, "
            "classes: [ClassEntry { lo: 0.0, hi: 1.0, color: [0.0, 0.0, 0.0, 1.0], count: 4 }], category_codes: "
            "[Some(5), None], marks: [LegendMark { name: \"hubs\", color: None, visible: true, present: 3, missing: 1, "
            "drawn: 3 }], partition: true }");

  // Value statistics with an infinite smallest positive value; quantiles as
  // a one-line list; still no line break anywhere.
  render::Legend stats;
  stats.title = "uniform";
  // The line break in the text is written as a backslash and an n, so it cannot split the line.
  stats.approximate = "sampled \n";
  // Small numbers use an exponent of at least two digits: 1e-7 becomes 1e-07.
  stats.quantiles = std::vector<double>{0.25, 1e-7};
  render::ValueStats v;
  v.min = 1;
  v.max = 2;
  v.mean = 1.5;
  v.count = 2;
  // Marks the first and the last bin. The text below has to open the histogram with 1 and close it
  // with 1 right before hist_log, which shows that all 48 bins are written and none is shortened
  // away.
  v.hist[0] = 1;
  v.hist[47] = 1;
  v.pos_min = std::numeric_limits<double>::infinity();
  stats.stats = v;
  std::string const text = legend_line(stats);
  // The log takes a legend as a single line, so one raw line break anywhere would be a failure.
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  EXPECT_NE(text.find("approximate: Some(\"sampled \\n\"), notes: [], quantiles: Some([0.25, 1e-07]), "
                      "stats: Some(ValueStats { min: 1.0, max: 2.0, mean: 1.5, count: 2, hist: [1, 0, 0, "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(", 0, 1], hist_log: [0, 0, "), std::string::npos) << text;
  EXPECT_NE(text.find("pos_min: inf, non_positive: 0 }), classes: []"), std::string::npos) << text;
  EXPECT_TRUE(text.starts_with("Legend { title: \"uniform\", domain: None, scale: \"\", categories: []")) << text;
  EXPECT_TRUE(text.ends_with("marks: [], partition: false }")) << text;
}

}  // namespace
}  // namespace orbel::app
