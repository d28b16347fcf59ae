// View differences as script commands: the commands each kind of change
// gives, their order, and the commit and settle of a changed view through
// the state.
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/state/app_state.hpp"
#include "app/state/view_diff.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "render/scene.hpp"
#include "script/formatter.hpp"

namespace orbel::app {
namespace {

using namespace std::chrono_literals;
using script::ScriptCommand;
using Op = NodeSetStep::Op;

// Compares commands by their script text, which also makes a failed check readable as script
// lines.
std::vector<std::string> texts(std::vector<ScriptCommand> const& commands) {
  std::vector<std::string> out;
  for (auto const& c : commands) out.push_back(script::format_script_command(c));
  return out;
}

// The comparison is always ">=", so the steps in these tests differ only in operation, field and
// value.
NodeSetStep where(Op op, std::string field, std::string value) {
  return NodeSetStep{op, script::WhereSource{std::move(field), ">=", std::move(value)}};
}

// Direction, hops and budget are fixed, so two of these queries differ only in seed and expanded
// nodes. That is the distinction the diff has to make: more expanded nodes need only expand
// commands, another seed needs the whole focus again.
FocusQuery doi(std::uint32_t seed, std::vector<std::uint32_t> expanded) {
  FocusQuery q;
  q.kind = FocusQuery::Kind::Doi;
  q.seed = seed;
  q.dir = FocusDir::Out;
  q.hops = 2;
  q.keep = 50;
  q.expanded = std::move(expanded);
  return q;
}

class ViewDiff : public testing::ViewBundles {};

// Each case copies the base view, applies one change and compares the commands that lead from the
// base to the changed view. The base has a set, a filter and a focus, so the cases can extend,
// replace or remove each of them.
TEST_F(ViewDiff, EachChangeGivesItsCommands) {
  // Five nodes, because the expected commands name nodes up to n4.
  auto const dataset = plain(5, {{0, 1}});
  Snapshot base;
  base.camera.center = {1, 2};
  base.camera.zoom = 3;
  base.set_ops = {where(Op::Replace, "rank", "1")};
  base.filters = {render::Predicate{{render::Field::Kind::InDegree, ""}, render::PredicateOp::Ge, "2"}};
  base.focus = doi(1, {2});

  struct Case {
    char const* what;
    std::function<void(Snapshot&)> change;
    std::vector<ScriptCommand> expected;
  };
  // An appended set step is given alone. A rewritten set needs no clear if it starts with replace,
  // which discards the old members anyway; one starting with sub would work on the old set, so a
  // clear comes first. A new layer is made from the current set, so the set is first replaced by
  // the layer's members and afterwards rebuilt as "rank >= 1".
  std::vector<Case> const cases = {
      {"equal", [](Snapshot&) {}, {}},
      {"camera only, at the fit zoom",
       [](Snapshot& s) {
         // The command gives the zoom relative to the fit zoom, which the call below passes as
         // 2.0, so a camera zoom of 2 is written as 1.
         s.camera.center = {-4, 0.5};
         s.camera.zoom = 2;
       },
       {script::LookCommand{-4, 0.5, 1}}},
      {"one added set step",
       [](Snapshot& s) { s.set_ops.push_back(where(Op::Add, "indeg", "2")); },
       {script::SetCommand{Op::Add, script::WhereSource{"indeg", ">=", "2"}}}},
      {"replacing a set built with replace needs no clear",
       [](Snapshot& s) { s.set_ops = {NodeSetStep{Op::Replace, script::SearchSource{}}}; },
       {script::SetCommand{Op::Replace, script::SearchSource{}}}},
      {"a set starting with sub is cleared first",
       [](Snapshot& s) { s.set_ops = {NodeSetStep{Op::Sub, script::FocusSource{}}}; },
       {script::SetClearCommand{}, script::SetCommand{Op::Sub, script::FocusSource{}}}},
      {"an emptied set", [](Snapshot& s) { s.set_ops.clear(); }, {script::SetClearCommand{}}},
      {"removing the last predicate", [](Snapshot& s) { s.filters.clear(); },
       {script::ClearCommand{script::ClearTarget::Filters}}},
      {"a changed predicate list is written whole",
       [](Snapshot& s) {
         // Although only one predicate is added, the expected commands clear the filters and write
         // both, the base's "indeg >= 2" first.
         s.filters.push_back(
             render::Predicate{{render::Field::Kind::Analysis, "pagerank"}, render::PredicateOp::IsNull, ""});
       },
       {script::ClearCommand{script::ClearTarget::Filters}, script::FilterCommand{"indeg", ">=", "2"},
        script::FilterCommand{"analysis:pagerank", "is-null", ""}}},
      {"a new layer",
       [](Snapshot& s) { s.groups = {{"hubs", {where(Op::Replace, "indeg", "3")}}}; },
       {script::SetCommand{Op::Replace, script::WhereSource{"indeg", ">=", "3"}}, script::MetaNodeCommand{"hubs"},
        script::SetCommand{Op::Replace, script::WhereSource{"rank", ">=", "1"}}}},
      {"doi expanded further", [](Snapshot& s) { s.focus = doi(1, {2, 4}); }, {script::ExpandCommand{"n4"}}},
      {"doi of another seed",
       [](Snapshot& s) { s.focus = doi(3, {2}); },
       {script::DoiCommand{script::Direction::Out, 2, 50, "n3"}, script::ExpandCommand{"n2"}}},
      {"focus cleared", [](Snapshot& s) { s.focus.reset(); }, {script::ClearCommand{script::ClearTarget::Focus}}},
      {"path and reach",
       [](Snapshot& s) {
         FocusQuery q;
         q.kind = FocusQuery::Kind::Reach;
         q.seed = 4;
         // The command's flag is the opposite of this one: forward = false is written as
         // ReachCommand{true, ...}.
         q.forward = false;
         s.focus = q;
       },
       {script::ReachCommand{true, "n4"}}},
      {"layout, search and selection in field order",
       [](Snapshot& s) {
         // Set in the reverse of the expected order, so the order of the commands has to come from
         // the diff and not from the changes.
         s.selection = std::pair<std::uint8_t, std::uint32_t>(0, 2);
         s.search = "abc";
         s.layout = "graph-ne";
       },
       {script::LayoutCommand{"graph-ne"}, script::SearchCommand{"abc"}, script::SelectCommand{"n2"}}},
      {"edge view",
       [](Snapshot& s) {
         s.edges.window = render::TimeWindow{10, 20};
         s.edges.types = std::vector<std::string>{"calls"};
       },
       {script::WindowCommand{script::TimeRange{10, 20}},
        script::EdgeTypesCommand{std::vector<std::string>{"calls"}}}},
      {"style fields in their fixed order",
       [](Snapshot& s) {
         // The assignments are deliberately out of order, while the commands must come as colour,
         // palette, classes, size range, edges, labels, edge norm and label field.
         s.style.show_labels = true;
         s.style.color.palette = render::Palette::Viridis;
         s.style.color.source = render::MappingSource::in_degree();
         s.style.label_field = "name";
         // Two breaks make three classes, so the command carries the breaks alone.
         s.style.color.classes = render::Classes{render::ClassMethod::Custom, 3, {1, 5}};
         s.style.edge_norm = render::EdgeNorm::OutDegree;
         s.style.show_edges = false;
         // Only the lower end changes, but the command names both ends; the 18 is the untouched
         // upper end.
         s.style.size.min_px = 2;
       },
       {script::ColorCommand{"in-degree"}, script::PaletteCommand{"viridis"},
        script::ClassesCommand{script::ClassBreaks{{1, 5}}}, script::SizeRangeCommand{2, 18},
        script::ShowCommand{false, script::ShowTarget::Edges}, script::ShowCommand{true, script::ShowTarget::Labels},
        script::EdgeNormCommand{"out-degree"}, script::LabelFieldCommand{"name"}}},
  };
  for (auto const& c : cases) {
    // A new copy for each case, so changes do not add up from one case to the next.
    Snapshot next = base;
    c.change(next);
    EXPECT_EQ(texts(view_diff_commands(base, next, *dataset, 2.0)),
              texts(c.expected))
        << c.what;
  }
}

// Layers are told apart by name, so a rename is written as making "b" and removing "a", and the
// unchanged "keep" gives no command. Making "b" uses the current set, which was empty before, so a
// clear at the end puts it back.
TEST_F(ViewDiff, LayerRenameAndRemoval) {
  auto const dataset = plain(3, {});
  Snapshot prev;
  prev.groups = {{"a", {where(Op::Replace, "rank", "1")}}, {"keep", {where(Op::Replace, "rank", "2")}}};
  Snapshot next = prev;
  next.groups[0].first = "b";
  EXPECT_EQ(texts(view_diff_commands(prev, next, *dataset, 1)),
            texts({script::SetCommand{Op::Replace, script::WhereSource{"rank", ">=", "1"}},
                   script::MetaNodeCommand{"b"}, script::MetaNodeRemoveCommand{"a"}, script::SetClearCommand{}}));
  // Camera zoom relative to a zero fit zoom stays finite.
  next = prev;
  next.camera.zoom = 2;
  auto const look = view_diff_commands(prev, next, *dataset, 0.0);
  // Only the camera differs, so one command is expected, and the get below relies on it being the
  // look.
  ASSERT_EQ(look.size(), 1u);
  EXPECT_TRUE(std::isfinite(std::get<script::LookCommand>(look[0]).zoom));
}

TEST(ViewSources, NamesAndParsing) {
  struct Case {
    std::string_view text;
    Source source;
    std::string name;
  };
  // The text and the name may differ: "in-degree" and "indeg" parse to the same source, which is
  // always named "indeg". Matching minds case, so "Indeg" is a property. "analysis:" with nothing
  // after it still counts as an analysis, and empty text is a property with an empty name.
  Case const cases[] = {
      {"indeg", {Source::Kind::InDegree, ""}, "indeg"},
      {"in-degree", {Source::Kind::InDegree, ""}, "indeg"},
      {"out-degree", {Source::Kind::OutDegree, ""}, "outdeg"},
      {"analysis:", {Source::Kind::Analysis, ""}, "analysis:"},
      {"analysis:pagerank", {Source::Kind::Analysis, "pagerank"}, "analysis:pagerank"},
      {"", {Source::Kind::Prop, ""}, ""},
      {"Indeg", {Source::Kind::Prop, "Indeg"}, "Indeg"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(parse_source(c.text), c.source) << c.text;
    // Parsing and naming again gives the short form, so a name written out by the program reads
    // back as the same source.
    EXPECT_EQ(source_name(parse_source(c.text)), c.name) << c.text;
  }
}

class ViewCommit : public testing::ViewBundles {};

// Walks one state through the stages of settling in order: nothing open, camera not fitted, first
// view recorded, change waiting, change committed. Each stage builds on the history left by the
// one before, so the steps cannot be reordered.
TEST_F(ViewCommit, SettleRecordsTheFirstViewThenCommitsAStillChange) {
  test::TestHome::get().reset();
  // Time moves only through advance(), so the waiting period is tested without sleeping. The clock
  // must be in the options before the state is built from them.
  auto clock = std::make_shared<ManualClock>();
  auto options = no_resources();
  options.clock = clock;
  AppState state(options);
  EXPECT_FALSE(settle_view(state));  // nothing open
  Workspace ws;
  ws.epoch = next_workspace_epoch();
  ws.dataset = plain(3, {{0, 1}});
  ws.scene = std::make_shared<render::Scene const>();
  ws.style_columns = std::make_shared<render::StyleMapping const>();
  // One difference from the default style, so that the first recorded view has something to show
  // as a script.
  ws.style.show_arrows = false;
  state.workspace = std::move(ws);
  EXPECT_FALSE(settle_view(state));  // the camera was never fitted
  EXPECT_FALSE(state.history.current);
  state.workspace->camera_fitted = true;
  // At exactly the fit zoom the relative zoom is 1, which is why the first script holds no look
  // line and the later one reads "look 5 0 1".
  state.workspace->camera.zoom = fit_zoom(state.workspace->scene.get(), state.canvas_size);

  // The first view becomes the current one without an undo step, as there is no earlier view to
  // return to.
  EXPECT_FALSE(settle_view(state));
  ASSERT_TRUE(state.history.current);
  EXPECT_TRUE(state.history.undo.empty());
  EXPECT_EQ(session_as_script(state.history), "hide arrows\n");

  state.workspace->camera.center = {5, 0};
  // True means a change is seen but still waits to be recorded. After 400 ms without another
  // change the next call records it and returns false.
  EXPECT_TRUE(settle_view(state));
  clock->advance(400ms);
  EXPECT_FALSE(settle_view(state));
  EXPECT_EQ(state.history.undo.size(), 1u);
  EXPECT_TRUE(session_as_script(state.history).ends_with("\nlook 5 0 1\n")) << session_as_script(state.history);

  // An explicit commit records at once and drops the pending check.
  state.workspace->selection = Selection{Selection::Kind::Node, 2};
  EXPECT_TRUE(settle_view(state));
  // The clock has not moved since the selection changed, so the second undo step comes from this
  // call and not from the waiting period.
  commit_view_change(state);
  EXPECT_FALSE(state.pending_snapshot);
  EXPECT_EQ(state.history.undo.size(), 2u);
  EXPECT_TRUE(session_as_script(state.history).ends_with("\nselect n2\n")) << session_as_script(state.history);
  // Committing a view equal to the current one adds no undo step, so callers may commit without
  // checking for a change first.
  commit_view_change(state);  // nothing changed
  EXPECT_EQ(state.history.undo.size(), 2u);
}

}  // namespace
}  // namespace orbel::app
