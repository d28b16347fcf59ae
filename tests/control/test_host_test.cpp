// The test host where the control service relies on it: a change of the view
// is reported once, edits are all or nothing, reads without a dataset answer
// nothing.

#include <gtest/gtest.h>

#include <filesystem>

#include "control/service_bundle.hpp"
#include "control/test_host.hpp"
#include "control/withheld.hpp"
#include "script/formatter.hpp"
#include "script/parser.hpp"
#include "store/writer_lock.hpp"
#include "store/bundle_fixture.hpp"

namespace orbel::test {
namespace {

struct TestHostFixture : ::testing::Test {
  store::testing::ScratchDir tmp;
  std::filesystem::path bundle;
  TestHost host;
  void SetUp() override {
    bundle = tmp / "bundle";
    auto built = build_service_bundle(bundle);
    ASSERT_TRUE(built) << built.error().display();
    ASSERT_TRUE(host.open(bundle));
  }
};

TEST_F(TestHostFixture, EditsAreAllOrNothingAndUndoable) {
  const TestView before = host.view();
  std::vector<script::ScriptCommand> commands = {script::NodePxCommand{7.0f}, script::ColorCommand{"nosuch"},
                                                 script::SizeCommand{"secret"}};
  auto failed = host.apply_commands(commands, "three");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with(script::format_script_command(commands[1]) + ": ")) << failed.error();
  EXPECT_EQ(host.view(), before);
  EXPECT_EQ(host.undo_depth(), 0u);

  commands[1] = script::ColorCommand{"secret"};
  auto done = host.apply_commands(commands, "three");
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->size(), 3u);
  EXPECT_EQ(host.view().color, "secret");
  EXPECT_EQ(host.undo_depth(), 1u);
  // Applying the same again changes nothing and says so.
  auto again = host.apply_commands(commands, "again");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
  ASSERT_TRUE(host.undo_last());
  ASSERT_TRUE(host.undo_last());
  EXPECT_EQ(host.view(), before);
  EXPECT_EQ(host.undo_last().error(), "nothing to undo");

  // A command the window refuses is refused in its words, the commands
  // before it in the same edit undone.
  const TestView now = host.view();
  auto refused = host.apply_commands({script::NodePxCommand{7}, script::GroupCommand{}}, "group");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "group: no overview group in view");
  EXPECT_EQ(host.view(), now);
}

TEST_F(TestHostFixture, AViewChangeIsReportedOnceAndNoDatasetReadsAsNothing) {
  host.take_view_change();
  EXPECT_FALSE(host.take_view_change());
  host.pan(1, 0);
  EXPECT_TRUE(host.take_view_change());
  EXPECT_FALSE(host.take_view_change());
  ASSERT_TRUE(host.frame_bounds({0, 0, 10, 10}, 0.1));
  EXPECT_TRUE(host.take_view_change());

  EXPECT_TRUE(host.holds_writer_lock());
  auto saved = host.save_view("overview");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, bundle / "views" / "overview.json");
  EXPECT_TRUE(std::filesystem::exists(*saved));
  EXPECT_EQ(host.save_view("a/b").error(), "the view was not written (see the app's messages)");

  host.close();
  EXPECT_TRUE(host.take_view_change());
  EXPECT_FALSE(host.take_view_change());
  EXPECT_EQ(host.readiness(), control_api::Readiness{});
  EXPECT_FALSE(host.view_state());
  EXPECT_FALSE(host.camera());
  EXPECT_FALSE(host.positions());
  EXPECT_FALSE(host.current_label_field());
  EXPECT_FALSE(host.holds_writer_lock());
  EXPECT_EQ(host.display_nodes().error().message, "no dataset is open");
  EXPECT_EQ(host.selection_nodes().error().code, control_api::ErrorCode::NoSession);
  EXPECT_EQ(host.frame_bounds({0, 0, 1, 1}, 0).error(), "no dataset is open");
  EXPECT_EQ(host.save_view("x").error(), "no dataset is open");
}

TEST_F(TestHostFixture, NodeSetsOfTheDisplayAndTheSelection) {
  auto every = host.display_nodes();
  ASSERT_TRUE(every);
  EXPECT_EQ(every->label, "the display (no node filters: every node)");
  EXPECT_FALSE(every->nodes);
  host.view().filters = {{"secret", ">", "2"}};
  host.mask_evaluating = true;
  auto waiting = host.display_nodes();
  ASSERT_FALSE(waiting);
  EXPECT_EQ(waiting.error().recovery, "Retry in a moment.");
  EXPECT_TRUE(waiting.error().retryable);

  EXPECT_EQ(host.selection_nodes().error().field_path, "source");
  host.view().selected = 2;
  EXPECT_EQ(host.selection_nodes()->label, "the selected node `c`");
  host.view().node_set = std::vector<std::uint32_t>{0, 1, 2, 3};
  EXPECT_EQ(host.selection_nodes()->label, "the node set (4 nodes)");
}

// Display filters change what is shown as the window's own evaluation does,
// so a display scope built through the test host holds the nodes the window
// would show (the bundle: a→b→c→a, d→e→f→d, c→d; secret = 1.5 × row).
TEST_F(TestHostFixture, DisplayFiltersAreEvaluatedAsTheWindowEvaluatesThem) {
  struct Case {
    script::FilterCommand filter;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {{"outdeg", ">=", "2"}, {"c"}},
      {{"indeg", ">=", "2"}, {"d"}},
      {{"secret", ">", "3"}, {"d", "e", "f"}},
      {{"name", "contains", "b"}, {"b"}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(script::format_script_command(c.filter));
    ASSERT_TRUE(host.apply_commands({script::ClearCommand{script::ClearTarget::Filters}, c.filter}, "filter"));
    auto nodes = host.display_nodes();
    ASSERT_TRUE(nodes) << nodes.error().message;
    ASSERT_TRUE(nodes->nodes);
    std::vector<std::string> shown;
    for (std::uint32_t v = 0; v < 6; ++v)
      if (analysis::bitset_contains(*nodes->nodes, v)) shown.push_back(store::node_id_text(*host.dataset(), v));
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(host.view_state()->display.shown_nodes, c.shown.size());
    EXPECT_TRUE(host.display_is_filtered());
  }
  auto bad = host.apply_commands({script::FilterCommand{"secret", "~", "3"}}, "filter");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("unknown operator"), std::string::npos) << bad.error();
}

// The edges the view draws follow its edge types and time window as the
// window's display filter chooses them: the state names the types and counts
// the edges, and a scope of the display's edges reads the same selection.
// While a profile withholds a role the selection reads, the count is not
// served. The service bundle's edges alternate kinds y, x, y, ... one second
// apart, of kind `kind` at time `at`.
TEST_F(TestHostFixture, TheEdgesTheViewDrawsFollowItsEdgeTypesAndTimeWindow) {
  struct Case {
    std::string script;
    std::optional<std::vector<std::string>> types;
    std::optional<std::uint64_t> shown_edges;  // none: every edge, uncounted
    bool windowed;
  };
  const std::vector<Case> cases = {
      {"edge-types x", std::vector<std::string>{"x"}, 3, false},
      {"edge-types x y", std::vector<std::string>{"x", "y"}, 7, false},
      {"edge-types y\nwindow 2023-11-14T22:13:21Z 2023-11-14T22:13:24Z", std::vector<std::string>{"y"}, 1, true},
      {"edge-types all\nwindow 2023-11-14T22:13:21Z 2023-11-14T22:13:24Z", std::nullopt, 3, true},
      {"edge-types all\nwindow off", std::nullopt, std::nullopt, false},
  };
  auto const dataset = host.dataset();
  ASSERT_TRUE(dataset);
  auto hiding = [&](std::string field) {
    auto profile = control_api::default_profile("desktop");
    profile.hidden_fields = {std::move(field)};
    return control::Withholding(*dataset, profile);
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.script);
    auto commands = script::parse_script(c.script);
    ASSERT_TRUE(commands) << c.script;
    ASSERT_TRUE(host.apply_commands(*commands, "edges"));
    auto state = host.view_state();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->display.edge_types, c.types);
    EXPECT_EQ(state->display.shown_edges, c.shown_edges);
    if (c.windowed)
      EXPECT_EQ(state->display.time_window,
                (std::array<std::string, 2>{"2023-11-14T22:13:21Z", "2023-11-14T22:13:24Z"}));
    else
      EXPECT_FALSE(state->display.time_window);
    for (auto const& [field, reads] : {std::pair{std::string("at"), c.windowed},
                                       std::pair{std::string("kind"), c.types.has_value()}}) {
      SCOPED_TRACE(field + " withheld");
      auto const masked = control::mask_view_state(*state, hiding(field), std::nullopt, host.view_origins());
      EXPECT_EQ(masked.display.shown_edges, reads ? std::nullopt : c.shown_edges);
      // The state aside, what the selection was recorded to read is enough.
      auto bare = *state;
      bare.display.time_window.reset();
      bare.display.edge_types.reset();
      EXPECT_EQ(control::mask_view_state(bare, hiding(field), std::nullopt, host.view_origins()).display.shown_edges,
                reads ? std::nullopt : c.shown_edges);
    }
    auto selection = host.view_edge_selection();
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->types, c.types);
  }
  auto refused = host.apply_commands({script::EdgeTypesCommand{std::vector<std::string>{"z"}}}, "edges");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("unknown edge type `z`"), std::string::npos) << refused.error();
}

// What an agent reads after a comparison with an earlier version or a
// meta-node, as the window shows it: a comparison makes the display a
// filtered one (every node of the service bundle passes), which waits for
// its evaluation and which an undo of the view does not take back; a
// version that cannot be opened and a meta-node of an empty set are refused
// in the window's words. Each case starts from a view with no comparison.
TEST_F(TestHostFixture, AComparisonAndAMetaNodeReadAsTheWindowShowsThem) {
  auto const earlier = tmp / "earlier";
  ASSERT_TRUE(build_service_bundle(earlier));
  auto const not_a_bundle = tmp / "not a bundle";
  std::filesystem::create_directories(not_a_bundle);
  constexpr std::string_view kEvery = "the display (no node filters: every node)";
  constexpr std::string_view kCompared = "display filters [] (6 of 6 nodes)";
  struct Case {
    std::string name;
    std::vector<script::ScriptCommand> commands;
    std::string_view display;  // the display scope's label; empty: refused
    std::string refusal = {};  // a piece of the refusal
    std::vector<std::string> groups = {};
  };
  const script::ScriptCommand compare = script::CompareCommand{earlier.string()};
  const script::ScriptCommand top_set =
      script::SetCommand{script::SetOp::Replace, script::WhereSource{"secret", ">", "3"}};
  const script::ScriptCommand gone = script::CompareCommand{(tmp / "gone").string()};
  const std::vector<Case> cases = {
      {"a comparison", {compare}, kCompared},
      {"a comparison with the filters after it", {compare, script::FilterCommand{"secret", ">", "3"}},
       "display filters [secret > 3] (3 of 6 nodes)"},
      {"a comparison ended", {compare, script::CompareCommand{std::nullopt}}, kEvery},
      {"a comparison with a missing version", {gone}, {}, (tmp / "gone").string()},
      {"a comparison with a folder that holds no dataset", {script::CompareCommand{not_a_bundle.string()}}, {},
       not_a_bundle.string()},
      {"a meta-node of the node set", {top_set, script::MetaNodeCommand{"top"}}, kEvery, {}, {"top"}},
      {"a meta-node without a node set", {script::MetaNodeCommand{"top"}}, {}, "the node set is empty: build one first"},
      {"a meta-node removed", {top_set, script::MetaNodeCommand{"top"}, script::MetaNodeRemoveCommand{"top"}}, kEvery},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(host.apply_commands(
        {script::CompareCommand{std::nullopt}, script::ClearCommand{script::ClearTarget::All}, script::SetClearCommand{}},
        "reset"));
    host.view().groups.clear();
    auto done = host.apply_commands(c.commands, c.name);
    if (c.display.empty()) {
      ASSERT_FALSE(done);
      EXPECT_NE(done.error().find(c.refusal), std::string::npos) << done.error();
      EXPECT_EQ(host.display_nodes()->label, kEvery);
      continue;
    }
    ASSERT_TRUE(done) << done.error();
    auto nodes = host.display_nodes();
    ASSERT_TRUE(nodes) << nodes.error().message;
    EXPECT_EQ(nodes->label, c.display);
    std::vector<std::string> groups;
    for (auto const& [name, members] : host.view().groups) groups.push_back(name);
    EXPECT_EQ(groups, c.groups);
    if (c.display == kCompared) {
      host.mask_evaluating = true;
      EXPECT_FALSE(host.readiness().mask_ready);
      host.mask_evaluating = false;
      ASSERT_TRUE(host.apply_commands({script::NodePxCommand{9}}, "size"));
      ASSERT_TRUE(host.undo_last());
      EXPECT_EQ(host.display_nodes()->label, kCompared);
    }
  }
}

TEST_F(TestHostFixture, FocusIsReportedAndAPathThatDoesNotExistIsRefused) {
  ASSERT_TRUE(host.apply_commands({script::PathCommand{"a", "e"}}, "path"));
  auto focus = host.view_state()->focus;
  ASSERT_TRUE(focus);
  EXPECT_EQ(focus->title, "shortest directed path (4 hops)");
  EXPECT_EQ(focus->nodes, 5u);
  EXPECT_EQ(focus->edges, 4u);

  const TestView before = host.view();
  auto none = host.apply_commands({script::PathCommand{"e", "a"}}, "path");
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().find("no path from `e` to `a`"), std::string::npos) << none.error();
  auto unknown = host.apply_commands({script::PathCommand{"a", "zz"}}, "path");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "path a zz: no node `zz`");
  EXPECT_EQ(host.view(), before);

  ASSERT_TRUE(host.apply_commands({script::FocusCommand{script::Direction::Out, 1, std::string("c")}}, "focus"));
  focus = host.view_state()->focus;
  ASSERT_TRUE(focus);
  EXPECT_EQ(focus->nodes, 3u);  // c, a, d
  EXPECT_EQ(focus->edges, 2u);
  ASSERT_TRUE(host.apply_commands({script::ClearCommand{script::ClearTarget::Focus}}, "clear"));
  EXPECT_FALSE(host.view_state()->focus);
}

// A host that lost the race for the writer lock at open takes it once the
// other writer has let go, instead of answering WRITER_BUSY for good.
TEST_F(TestHostFixture, TheWriterLockIsTakenOnceTheOtherWriterLetsGo) {
  host.close();
  {
    auto other = store::acquire_writer_lock(bundle, "another writer");
    ASSERT_TRUE(other) << other.error().display();
    ASSERT_TRUE(host.open(bundle));
    EXPECT_FALSE(host.holds_writer_lock());
  }
  EXPECT_TRUE(host.holds_writer_lock());
  // A lock the test drops stands for another process keeping it.
  host.drop_writer_lock();
  EXPECT_FALSE(host.holds_writer_lock());
  host.retake_writer_lock();
  EXPECT_TRUE(host.holds_writer_lock());
}

// The user's commands are the history, unmarked, and build the node set as
// the window's `set` steps do.
TEST_F(TestHostFixture, UserCommandsAreTheHistoryAndSetsFollowTheirSteps) {
  auto run = [&](std::string_view text) {
    auto commands = script::parse_script(text);
    ASSERT_TRUE(commands) << text;
    auto done = host.apply_user_commands(*commands);
    ASSERT_TRUE(done) << text << ": " << done.error();
  };
  run("set replace where secret > 3");  // secret is 1.5 per node index: c..f
  ASSERT_TRUE(host.view().node_set);
  EXPECT_EQ(*host.view().node_set, (std::vector<std::uint32_t>{3, 4, 5}));
  run("set sub nodes d");
  EXPECT_EQ(*host.view().node_set, (std::vector<std::uint32_t>{4, 5}));
  run("set add nodes a");
  EXPECT_EQ(*host.view().node_set, (std::vector<std::uint32_t>{0, 4, 5}));
  run("set intersect where secret < 7");
  EXPECT_EQ(*host.view().node_set, (std::vector<std::uint32_t>{0, 4}));
  std::vector<std::string> lines;
  for (auto const& line : host.history()) lines.push_back(line.command);
  EXPECT_EQ(lines, (std::vector<std::string>{"set replace where secret > 3", "set sub nodes d", "set add nodes a",
                                             "set intersect where secret < 7"}));
  EXPECT_EQ(host.undo_depth(), 0u);
  // The view's script rebuilds the set step by step.
  std::vector<std::string> script;
  for (auto const& c : host.view_script())
    if (std::holds_alternative<script::SetCommand>(c)) script.push_back(script::format_script_command(c));
  EXPECT_EQ(script, lines);
  run("set clear");
  EXPECT_FALSE(host.view().node_set);
}

}  // namespace
}  // namespace orbel::test
