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

TEST(StateDump, GoldenSnapshot) {
  Snapshot s;
  s.layout = "graph-ne";
  s.camera.center = {1.5, -2.0};
  s.camera.zoom = 0.1;
  s.style.color.source = render::MappingSource::analysis("leiden");
  s.style.color.domain = std::pair(0.0, 3.0);
  s.style.color.category_colors = {{"a\"b", {1, 0, 0.5f}}};
  s.style.marks = {render::Mark{"hub", std::nullopt, 2.0f, true, true, render::make_members({"n1"})}};
  s.style.label_field = "name";
  s.filters = {render::Predicate{{render::Field::Kind::InDegree, ""}, render::PredicateOp::Ge, "2"}};
  s.edges.window = std::pair<std::int64_t, std::int64_t>(-5, 10);
  s.set_ops = {NodeSetStep{NodeSetStep::Op::Add, script::SearchSource{}}};
  s.groups = {{"g", {NodeSetStep{NodeSetStep::Op::Replace, script::WhereSource{"indeg", ">", "2"}}}}};
  s.search = "line\nbreak \\";
  s.selection = std::pair<std::uint8_t, std::uint32_t>(1, 42);
  FocusQuery q;
  q.kind = FocusQuery::Kind::Path;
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
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
  }
  // Deterministic: the same view gives the same text.
  EXPECT_EQ(snapshot_dump_text(s), text);
}

TEST(StateDump, FloatsAndEmptyView) {
  Snapshot s;
  s.camera.zoom = std::numeric_limits<double>::quiet_NaN();
  s.camera.center = {std::numeric_limits<double>::infinity(), 1e21};
  std::string const text = snapshot_dump_text(s);
  EXPECT_NE(text.find("            inf,\n            1e+21,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("        zoom: NaN,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    layout: None,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    filters: [],\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    selection: None,\n    focus: None,\n}\n"), std::string::npos) << text;
}

class StateDumpOfState : public layout::testing::TempBundles {};

// The view is captured only once the scene and style columns have arrived
// and the camera was fitted; only then is a file written.
TEST_F(StateDumpOfState, WrittenOnlyForACapturableView) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  auto const path = test::TestHome::get().root() / "dump.txt";
  std::filesystem::remove(path);
  EXPECT_FALSE(write_state_dump(state, path));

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
  EXPECT_FALSE(capture_view_snapshot(state));
  EXPECT_FALSE(write_state_dump(state, path));
  EXPECT_FALSE(std::filesystem::exists(path));

  state.workspace->camera_fitted = true;
  auto const snap = capture_view_snapshot(state);
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->layout, "graph-ne");
  EXPECT_EQ(snap->search, "abc");
  EXPECT_EQ(snap->selection, (std::pair<std::uint8_t, std::uint32_t>(2, 4)));
  ASSERT_TRUE(write_state_dump(state, path));
  std::string const text = test::read_text(path);
  EXPECT_EQ(text, snapshot_dump_text(*snap));
  EXPECT_NE(text.find("    layout: Some(\n        \"graph-ne\",\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace orbel::app
