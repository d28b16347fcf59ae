// Applying view commands to the desktop state: one table of prepared states
// and commands with the change or the exact error each gives, and the
// commands whose effect is a job, a recorded line or a file.
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/state/action_parsers.hpp"
#include "app/state/actions.hpp"
#include "app/state/app_state.hpp"
#include "app/state/derived_views.hpp"
#include "app/state/layouts.hpp"
#include "app/state/node_sets.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/support/two_node_workspace.hpp"
#include "app/support/view_bundle.hpp"
#include "core/job.hpp"
#include "render/canvas_fixtures.hpp"
#include "script/formatter.hpp"
#include "script/parser.hpp"
#include "store/dataset.hpp"
#include "store/layout/params_json.hpp"
#include "store/layout/slots.hpp"
#include "store/writer_lock.hpp"

namespace orbel::app {
namespace {

using Origin = analysis::RequestOrigin;
using script::ScriptCommand;

// The one command of a script line; the test fails on a line that does not parse.
ScriptCommand line(std::string_view text) {
  auto parsed = script::parse_script(text);
  // The check is an EXPECT because gtest's ASSERT macros return without a value and cannot be used
  // in a function that returns a command. The next line hands back a harmless placeholder so that
  // the caller can go on.
  EXPECT_TRUE(parsed && parsed->size() == 1) << text;
  if (!parsed || parsed->size() != 1) return script::FitCommand{};
  return std::move((*parsed)[0]);
}

// Builds one default-constructed command per alternative of the variant, in index order. Choosing
// the alternative by position avoids any conversion between command types, but requires each of
// them to be default-constructible.
template <std::size_t... I>
std::vector<ScriptCommand> every_kind(std::index_sequence<I...>) {
  return {ScriptCommand(std::in_place_index<I>)...};
}

// Counts the jobs in the list whose current progress label is exactly this text. Most tests ask
// before draining the jobs, to see what a command has just started.
std::size_t jobs_labelled(AppState const& state, std::string_view label) {
  std::size_t n = 0;
  for (auto const& j : state.job_list.jobs()) n += core::progress_snapshot(j.progress).label == label;
  return n;
}

// The session log as script lines, oldest first, so that tests can compare text instead of command
// structures.
std::vector<std::string> recorded(AppState const& state) {
  std::vector<std::string> out;
  for (auto const& e : state.history.session_log) out.push_back(script::format_script_command(e.command));
  return out;
}

// What a failing command must leave as it was.
struct Observed {
  // Layers are reduced to their names, and jobs and recorded lines to counts, so a change inside
  // one of them goes unnoticed here.
  render::Camera camera;
  bool camera_fitted = false;
  render::Style style;
  std::optional<Selection> selection;
  std::vector<render::Predicate> predicates;
  render::EdgeView edges;
  std::vector<std::string> layers;
  std::uint64_t wait_frames = 0;
  std::uint8_t lens_kind = 0;
  std::size_t jobs = 0;
  std::size_t recorded = 0;
  // The defaulted comparison takes in each member, so a new field takes part by itself, but it has
  // to be filled in `observe` or it compares equal every time.
  bool operator==(Observed const&) const = default;
};

// Needs an open workspace, since it dereferences the optional without asking.
Observed observe(AppState const& state) {
  Observed o;
  auto const& ws = *state.workspace;
  o.camera = ws.camera;
  o.camera_fitted = ws.camera_fitted;
  o.style = ws.style;
  o.selection = ws.selection;
  o.predicates = ws.predicates_edit;
  o.edges = ws.edge_view_edit;
  for (auto const& l : ws.layers) o.layers.push_back(l.name);
  o.wait_frames = state.script_wait_frames;
  o.lens_kind = state.lens_kind;
  o.jobs = state.job_list.jobs().size();
  o.recorded = state.history.session_log.size();
  return o;
}

// The name is enough for the commands that look layers up by name; the other members keep their
// defaults.
MetaNode layer(std::string name) {
  MetaNode m;
  m.name = std::move(name);
  return m;
}

// Fixture for commands applied to a state without a window. Each test gets its own fixture, and
// within one test all states opened share a single bundle on disk.
class Actions : public testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    // Resetting the home directory keeps files left there by one test from showing up in the next.
    test::TestHome::get().reset();
  }

  // Four nodes n0 … n3 in a chain, at the corners of a 100 × 50 rectangle;
  // the canvas is 800 × 600, so the fit zoom is 8 × 0.92.
  std::unique_ptr<AppState> open(bool scene) {
    // Built on the first call and reused, so results and layouts stored through one state stay
    // visible to the next one in the same test. The chain has three edges, rows 0 to 2:
    // `select-edge 2` names the last row and `select-edge 3` is the first to fail.
    if (!dataset_) dataset_ = plain(4, {{0, 1}, {1, 2}, {2, 3}});
    auto state = std::make_unique<AppState>(no_resources());
    state->canvas_size = {800, 600};
    if (scene) {
      // The scene gives the nodes positions without running a layout. The other branch has a
      // dataset and no positions, which is what the \"no layout\" errors need.
      auto ws = test::scene_workspace(dataset_, {{0, 0}, {100, 0}, {100, 50}, {0, 50}},
                                      render::testing::make_mapping(std::vector<float>(4, 0.5f)));
      EXPECT_TRUE(ws);
      if (ws) state->workspace = std::move(*ws);
    } else {
      Workspace ws;
      ws.epoch = next_workspace_epoch();
      ws.dataset = dataset_;
      state->workspace = std::move(ws);
    }
    return state;
  }

  store::DatasetHandle dataset_;
};

// The width decides the fit: 800 / 100 = 8 is less than 600 / 50 = 12, and 8 x 0.92 = 7.36.
constexpr double kFit = 8.0 * 0.92;

TEST_F(Actions, CommandsChangeTheStateOrFailWithTheirText) {
  using Prepare = std::function<void(AppState&)>;
  using Check = std::function<void(AppState const&)>;
  // One row of the table. An empty `prepare` or `check` is skipped, so a row that expects an error
  // can leave the check out and rely on the comparison of the state before and after.
  struct Case {
    std::string name;
    bool scene;
    Prepare prepare;
    ScriptCommand command;
    std::optional<std::string> error;  // none: success
    Check check;
  };
  auto none = Prepare{};
  auto ws_of = [](AppState const& s) -> Workspace const& { return *s.workspace; };
  // A camera unlike the fitted one, so that relative commands show what they start from: `zoom 3`
  // multiplies and gives 2 x 3 = 6, while `center n2` moves to (100, 50) and leaves the zoom at 2.
  auto zoom2 = [](AppState& s) { s.workspace->camera = {{1, 1}, 2.0}; };
  auto select_n1 = [](AppState& s) { s.workspace->selection = Selection{Selection::Kind::Node, 1}; };
  // Sets a finished focus by hand, with its overlay, so the clearing commands can be tested
  // without a job that computes one.
  auto doi_focus = [](AppState& s) {
    Focus f;
    f.query.kind = FocusQuery::Kind::Doi;
    f.nodes = {{1, 0.0f}};
    s.workspace->focus = f;
    s.workspace->focus_overlay = std::make_shared<PathOverlay const>();
  };
  double const nan = std::numeric_limits<double>::quiet_NaN();

  // Out-of-range numbers are clamped: `top-k` 0 and 40 become 1 and 12, `edge-alpha` 2 and -1
  // become 1 and 0. Unknown words are refused with an error, except for `edge-norm`, where
  // `wiggly` succeeds and turns Length into None. Commands built directly instead of through
  // `line` carry values meant to reach the action without passing the parser.
  Case const cases[] = {
      // Camera.
      {"look without a scene", false, none, line("look 5 5 1"), "no layout", {}},
      {"look at the fit zoom", true, zoom2, line("look 5 6 1"), std::nullopt,
       [&](AppState const& s) {
         EXPECT_EQ(ws_of(s).camera.center, (std::array<double, 2>{5, 6}));
         // The third number of `look` is a factor on the fit zoom, not a zoom of its own: 1 gives
         // 7.36 and 2.5 gives 18.4, whatever the zoom was before.
         EXPECT_DOUBLE_EQ(ws_of(s).camera.zoom, kFit);
         EXPECT_TRUE(ws_of(s).camera_fitted);
       }},
      {"look closer", true, none, line("look 0 0 2.5"), std::nullopt,
       [&](AppState const& s) { EXPECT_DOUBLE_EQ(ws_of(s).camera.zoom, 2.5 * kFit); }},
      // The parser refuses these zooms in a script; a command built otherwise
      // (an agent's, a session's) is still refused where it is applied.
      {"look with factor 0", true, zoom2, script::LookCommand{0, 0, 0}, "zoom must be a positive number, not 0", {}},
      {"look with a NaN centre", true, zoom2, script::LookCommand{nan, 1, 1},
       "camera centre must be finite, not (NaN, 1)", {}},
      {"zoom 0", true, zoom2, script::ZoomCommand{0}, "zoom must be a positive number, not 0", {}},
      {"zoom -2", true, zoom2, script::ZoomCommand{-2}, "zoom must be a positive number, not -2", {}},
      {"zoom NaN", true, zoom2, script::ZoomCommand{nan}, "zoom must be a positive number, not NaN", {}},
      {"zoom 3", true, zoom2, line("zoom 3"), std::nullopt,
       [](AppState const& s) { EXPECT_EQ(s.workspace->camera, (render::Camera{{1, 1}, 6.0})); }},
      {"fit without a scene", false, none, line("fit"), "no layout", {}},
      {"fit keeps the fitted flag", true, zoom2, line("fit"), std::nullopt,
       [&](AppState const& s) {
         // The centre is the middle of the 100 x 50 rectangle. The command moves the camera like a
         // fit but leaves the flag as it was, unlike `look` above, which sets it.
         EXPECT_EQ(ws_of(s).camera, (render::Camera{{50, 25}, kFit}));
         EXPECT_FALSE(ws_of(s).camera_fitted);
       }},
      {"center on a node", true, zoom2, line("center n2"), std::nullopt,
       [](AppState const& s) { EXPECT_EQ(s.workspace->camera, (render::Camera{{100, 50}, 2.0})); }},
      {"center on an unknown node", true, zoom2, line("center zz"), "no node `zz`", {}},

      // Selection.
      {"select", false, [](AppState& s) { s.workspace->neighbour_page = 7; }, line("select n2"), std::nullopt,
       [](AppState const& s) {
         EXPECT_EQ(s.workspace->selection, (Selection{Selection::Kind::Node, 2}));
         // The page belongs to the neighbour list of the node selected before, so a new selection
         // has to go back to the first page.
         EXPECT_EQ(s.workspace->neighbour_page, 0u);
         EXPECT_TRUE(s.workspace->labels_dirty);
       }},
      {"select-edge at the edge count", false, none, line("select-edge 3"), "no edge row 3", {}},
      {"select-edge", false, none, line("select-edge 2"), std::nullopt,
       [](AppState const& s) { EXPECT_EQ(s.workspace->selection, (Selection{Selection::Kind::Edge, 2})); }},
      {"select-group without a scene", false, none, line("select-group 0"), "no layout", {}},
      {"select-group beyond the groups", true, none, line("select-group 4000000"), "no overview group 4000000", {}},
      {"select-group", true, none, line("select-group 0"), std::nullopt,
       [](AppState const& s) { EXPECT_EQ(s.workspace->selection, (Selection{Selection::Kind::Group, 0})); }},
      {"group without a packet", true, none, line("group"), "no overview group in view", {}},
      {"group picks the largest", true,
       [](AppState& s) {
         render::VisiblePacket p;
         // The fourth value of a group is its count and the largest is 9, in the second entry. The
         // selection stores the cell at the same position, 12, and not the index 1.
         p.groups = {{0, 0, 1, 4, 0}, {0, 0, 1, 9, 0}, {0, 0, 1, 2, 0}};
         p.group_cells = {11, 12, 13};
         s.workspace->packet = std::make_shared<render::VisiblePacket const>(std::move(p));
       },
       line("group"), std::nullopt,
       [](AppState const& s) { EXPECT_EQ(s.workspace->selection, (Selection{Selection::Kind::Group, 12})); }},

      // Clearing.
      {"clear path drops a DOI focus", false, doi_focus, line("clear path"), std::nullopt,
       [](AppState const& s) {
         // The focus and its overlay must go together, or the overlay would outlive the focus it
         // was made for.
         EXPECT_FALSE(s.workspace->focus);
         EXPECT_FALSE(s.workspace->focus_overlay);
       }},
      {"clear selection keeps the focus", false,
       [&](AppState& s) {
         // Both are set so that the check can tell which one the command drops: the selection goes
         // and the focus stays.
         doi_focus(s);
         select_n1(s);
       },
       line("clear selection"), std::nullopt,
       [](AppState const& s) {
         EXPECT_FALSE(s.workspace->selection);
         EXPECT_TRUE(s.workspace->focus);
       }},
      {"clear all", false,
       [&](AppState& s) {
         doi_focus(s);
         select_n1(s);
         auto& ws = *s.workspace;
         // Each piece of state that `clear all` resets is given a value first; otherwise the check
         // would pass on defaults. An empty mask object is enough for the filter, since the check
         // asks whether one is present.
         ws.search_edit = ws.search_text = "n";
         ws.search_hits = {0, 1};
         ws.search_fields = {"name"};
         ws.predicates_edit = {render::Predicate{{render::Field::Kind::InDegree, {}}, render::PredicateOp::Ge, "1"}};
         ws.display_filter = std::make_shared<render::DisplayMasks const>();
       },
       line("clear all"), std::nullopt,
       [](AppState const& s) {
         auto const& ws = *s.workspace;
         EXPECT_FALSE(ws.selection);
         EXPECT_FALSE(ws.focus);
         EXPECT_TRUE(ws.search_edit.empty() && ws.search_text.empty() && ws.search_hits.empty() &&
                     ws.search_fields.empty());
         EXPECT_TRUE(ws.predicates_edit.empty());
         EXPECT_FALSE(ws.display_filter);  // the filter applied: nothing filters any more
         EXPECT_TRUE(ws.labels_dirty);
       }},

      // Focus.
      {"focus without a node", false, none, line("focus out 2"), "select a node first", {}},
      {"focus on the selected node", false, select_n1, line("focus out 1"), std::nullopt,
       [](AppState const& s) {
         ASSERT_TRUE(s.workspace->focus);
         // The one edge out of n1 leads to n2, so one step outwards gives two nodes, the seed
         // included.
         EXPECT_EQ(s.workspace->focus->query.seed, 1u);
         EXPECT_EQ(s.workspace->focus->nodes.size(), 2u);
       }},
      {"path to an unknown node", false, none, line("path n0 zz"), "no node `zz`", {}},
      {"expand without a DOI focus", false, none, line("expand n1"), "expand needs a DOI focus (`doi`)", {}},
      {"reach without a time role", false, select_n1, line("reach out"), "this dataset declares no time role", {}},

      // Style fields.
      {"top-k 0", false, none, line("top-k 0"), std::nullopt,
       [](AppState const& s) { EXPECT_EQ(s.workspace->style.color.top_k, 1u); }},
      {"top-k 40", false, none, line("top-k 40"), std::nullopt,
       [](AppState const& s) { EXPECT_EQ(s.workspace->style.color.top_k, 12u); }},
      {"top-k off", false, [](AppState& s) { s.workspace->style.color.top_k = 5; }, line("top-k off"), std::nullopt,
       [](AppState const& s) { EXPECT_FALSE(s.workspace->style.color.top_k); }},
      {"edge-alpha 2", false, none, line("edge-alpha 2"), std::nullopt,
       [](AppState const& s) { EXPECT_EQ(s.workspace->style.edge_alpha, 1.0f); }},
      {"edge-alpha -1", false, none, line("edge-alpha -1"), std::nullopt,
       [](AppState const& s) { EXPECT_EQ(s.workspace->style.edge_alpha, 0.0f); }},
      {"edge-norm of an unknown mode", false,
       [](AppState& s) { s.workspace->style.edge_norm = render::EdgeNorm::Length; },
       script::EdgeNormCommand{"wiggly"}, std::nullopt,
       [](AppState const& s) { EXPECT_EQ(s.workspace->style.edge_norm, render::EdgeNorm::None); }},
      {"scale", false, none, line("scale lin"), std::nullopt,
       [](AppState const& s) { EXPECT_EQ(s.workspace->style.color.scale, render::ScaleKind::Linear); }},
      {"unknown scale", false, none, script::ScaleCommand{"cubic"}, "unknown scale", {}},
      {"unknown size scale", false, none, script::SizeScaleCommand{"cubic"}, "unknown scale", {}},
      {"unknown palette", false, none, script::PaletteCommand{"rainbow"}, "unknown palette", {}},
      {"unknown group rule", false, none, script::GroupsCommand{"median"}, "unknown group rule", {}},
      {"unknown colour vision", false, none, script::CvdSimCommand{"mono"}, "unknown colour vision", {}},
      {"cvd-sim none", false, [](AppState& s) { s.workspace->style.color.cvd_sim = render::Cvd::Tritan; },
       line("cvd-sim none"), std::nullopt,
       [](AppState const& s) { EXPECT_FALSE(s.workspace->style.color.cvd_sim); }},
      {"unknown class method", false, none, script::ClassesCommand{script::ClassMethod{"bogus", 4}},
       "unknown class method", {}},
      {"custom classes", false, none, line("classes custom 1 5 3"), std::nullopt,
       [](AppState const& s) {
         ASSERT_TRUE(s.workspace->style.color.classes);
         EXPECT_EQ(s.workspace->style.color.classes->method, render::ClassMethod::Custom);
         // The breaks are kept in the order given, 1, 5, 3, so whoever reads them cannot assume
         // that they are sorted.
         EXPECT_EQ(s.workspace->style.color.classes->breaks, (std::vector<double>{1, 5, 3}));
       }},
      {"color", false, [](AppState& s) { s.workspace->stored_results = {"pagerank"}; },
       line("color analysis:pagerank"), std::nullopt,
       [](AppState const& s) {
         // The result is accepted because `prepare` lists its name among the stored ones; the next
         // row shows the refusal without that entry.
         EXPECT_EQ(s.workspace->style.color.source, render::MappingSource::analysis("pagerank"));
       }},
      // Refused before anything changes or is recorded: its style job could
      // only fail.
      {"color by a result not stored", false, none, line("color analysis:leiden/community"),
       "this dataset has no stored result `leiden`; compute it first", nullptr},
      {"hide edges", false, none, line("hide edges"), std::nullopt,
       [](AppState const& s) {
         EXPECT_FALSE(s.workspace->style.show_edges);
         // Hiding edges changes what has to be drawn, so besides the style the packet must be
         // marked for rebuilding.
         EXPECT_TRUE(s.workspace->packet_dirty);
       }},
      {"show labels asks for a packet with label candidates", false,
       [](AppState& s) { s.workspace->packet_dirty = false; }, line("show labels"), std::nullopt,
       [](AppState const& s) {
         EXPECT_TRUE(s.workspace->style.show_labels);
         EXPECT_TRUE(s.workspace->packet_dirty);
       }},
      {"show alluvial", false, none, line("show alluvial"), std::nullopt,
       [](AppState const& s) { EXPECT_TRUE(s.show_alluvial); }},
      {"label-field forgets the labels", false,
       [](AppState& s) { s.workspace->labels[0] = "old"; }, line("label-field name"), std::nullopt,
       [](AppState const& s) {
         EXPECT_EQ(s.workspace->style.label_field, "name");
         // The cached texts were read from the field used before, so keeping them would show old
         // labels under the new field.
         EXPECT_TRUE(s.workspace->labels.empty());
       }},

      // Marks go through the style model with the current nodes as IDs.
      {"mark of the node set", false,
       [](AppState& s) {
         // Nodes 1 and 3 are in the set while node 0 is selected. The mark ends up with n1 and n3,
         // so a node set takes precedence over the selection, which serves when there is no set.
         auto set = analysis::bitset_with_len(4);
         analysis::bitset_insert(set, 1);
         analysis::bitset_insert(set, 3);
         s.workspace->node_set = std::make_shared<analysis::BitSet const>(std::move(set));
         s.workspace->node_set_count = 2;
         s.workspace->selection = Selection{Selection::Kind::Node, 0};
       },
       line("mark hot replace"), std::nullopt,
       [](AppState const& s) {
         ASSERT_EQ(s.workspace->style.marks.size(), 1u);
         // Marks hold external IDs rather than row indices.
         EXPECT_EQ(*s.workspace->style.marks[0].nodes, (std::vector<std::string>{"n1", "n3"}));
       }},
      {"mark of the selected node", false, select_n1, line("mark hot replace"), std::nullopt,
       [](AppState const& s) {
         ASSERT_EQ(s.workspace->style.marks.size(), 1u);
         EXPECT_EQ(*s.workspace->style.marks[0].nodes, (std::vector<std::string>{"n1"}));
       }},
      {"mark without nodes", false, none, line("mark hot add"), "build a node set or select a node first", {}},
      {"save-marks without marks", false, none, line("save-marks kept"), "there are no marks to save", {}},

      // Edge view and filters.
      {"filter with ==", false, none, script::FilterCommand{"rank", "==", "1"}, "unknown operator", {}},
      {"filter with ≥", false, none, script::FilterCommand{"indeg", "≥", "1"}, std::nullopt,
       [](AppState const& s) {
         // The sign ≥ stands for the same operator as the enumerator Ge, and `indeg` names the
         // in-degree field. The command also starts one filter job, which is still in the list
         // because the check runs before the jobs are drained.
         render::Predicate const at_least_one{{render::Field::Kind::InDegree, {}}, render::PredicateOp::Ge, "1"};
         EXPECT_EQ(s.workspace->predicates_edit, (std::vector<render::Predicate>{at_least_one}));
         EXPECT_EQ(jobs_labelled(s, "filter"), 1u);
       }},
      {"edge-types without the role", false, none, line("edge-types calls"),
       "this dataset declares no edge type role", {}},
      {"edge-types all", false, none, line("edge-types all"), std::nullopt,
       [](AppState const& s) { EXPECT_FALSE(s.workspace->edge_view_edit.types); }},
      {"window without a time role", false, none, script::WindowCommand{script::TimeRange{0, 10}},
       "this dataset declares no time role", {}},
      {"window off", false, none, line("window off"), std::nullopt, {}},

      // Meta-nodes and lenses.
      {"meta-node-remove of an unknown name", false,
       [](AppState& s) { s.workspace->layers = {layer("a")}; }, line("meta-node-remove x"), "no group `x`", {}},
      {"meta-node-remove removes every layer of the name", false,
       [](AppState& s) { s.workspace->layers = {layer("a"), layer("b"), layer("a")}; }, line("meta-node-remove a"),
       std::nullopt,
       [](AppState const& s) {
         // Names need not be unique among layers: both layers called a go with one command, and b
         // keeps its place.
         ASSERT_EQ(s.workspace->layers.size(), 1u);
         EXPECT_EQ(s.workspace->layers[0].name, "b");
       }},
      {"meta-node without a node set", false, none, line("meta-node a"), "the node set is empty: build one first", {}},
      {"unknown lens", false, none, script::LensCommand{"zoomy", {}}, "unknown lens", {}},
      {"lens keeps its count", false, [](AppState& s) { s.lens_count = 4; }, line("lens raw"), std::nullopt,
       [](AppState const& s) {
         // `raw` selects kind 1. The command gives no count, so the 4 set earlier is kept instead
         // of being reset to a default.
         EXPECT_EQ(s.lens_kind, 1);
         EXPECT_EQ(s.lens_count, 4u);
       }},

      {"lens-at", false, none, line("lens-at 0.25 0.5 90"), std::nullopt,
       [](AppState const& s) {
         EXPECT_EQ(s.lens_at, (std::array<float, 2>{0.25f, 0.5f}));
         EXPECT_EQ(s.lens_radius, 90.0f);
       }},
      {"lens-at off keeps the radius", false,
       [](AppState& s) {
         s.lens_at = std::array<float, 2>{0.1f, 0.1f};
         s.lens_radius = 60;
       },
       line("lens-at off"), std::nullopt,
       [](AppState const& s) {
         EXPECT_FALSE(s.lens_at);
         // Switching the lens off clears its position alone, so it can come back later at the same
         // size.
         EXPECT_EQ(s.lens_radius, 60.0f);
       }},
      {"profile", false, none, line("profile side 2"), std::nullopt,
       [](AppState const& s) { EXPECT_TRUE(s.show_profile); }},
      {"profile off", false, [](AppState& s) { s.show_profile = true; }, line("profile off"), std::nullopt,
       [](AppState const& s) { EXPECT_FALSE(s.show_profile); }},

      // Node sets, similar nodes.
      {"set from nodes", false, none, line("set replace nodes n0 n2"), std::nullopt,
       [](AppState const& s) {
         EXPECT_EQ(s.workspace->node_set_count, 2u);
         // Two nodes named in one command make one step: the steps record commands, not nodes.
         EXPECT_EQ(s.workspace->node_set_steps.size(), 1u);
       }},
      {"set of an unknown node", false, none, line("set replace nodes n0 zz"), "no node `zz`", {}},
      {"set clear", false,
       [](AppState& s) { ASSERT_TRUE(apply_node_set_step(s, script::SetOp::Replace, script::NodesSource{{"n1"}})); },
       line("set clear"), std::nullopt,
       [](AppState const& s) {
         EXPECT_FALSE(s.workspace->node_set);
         // Clearing empties the list of steps as well; it is not added as a step of its own.
         EXPECT_TRUE(s.workspace->node_set_steps.empty());
       }},
      {"similar without the embedding says what to run", false, none, line("similar n3"),
       std::string(kSimilarNeedsEmbedding), {}},
      {"suggest of an unknown node", false, none, line("suggest zz"), "no node `zz`", {}},

      // Analyses and layouts refused before anything starts.
      {"analyze k_core", false, none, line("analyze k_core"), "unknown analysis `k_core`", {}},
      {"analyze of an unknown name", false, none, line("analyze no_such_thing"),
       "unknown analysis `no_such_thing`", {}},
      {"compute of an unknown algorithm", false, none, line("compute spiral"),
       "unknown layout algorithm `spiral`", {}},
      {"compute with an unknown key", false, none, line("compute multilevel seed=5 x=1"),
       "`compute` has no parameter `x`", {}},
      {"compute with a negative seed", false, none, line("compute multilevel seed=-1"), "seed is not a number", {}},
      {"compute with an overflowing seed", false, none, line("compute multilevel seed=18446744073709551616"),
       "seed is not a number", {}},
      {"layout of a missing slot", false, none, line("layout x"), "no layout `x`", {}},

      // Waiting.
      {"wait 1", false, none, line("wait 1"), std::nullopt,
       [](AppState const& s) { EXPECT_EQ(s.script_wait_frames, 0u); }},
      {"wait 3", false, [](AppState& s) { s.script_wait_frames = 1; }, line("wait 3"), std::nullopt,
       [](AppState const& s) { EXPECT_EQ(s.script_wait_frames, 3u); }},
      {"wait 4000000000", false, none, line("wait 4000000000"), std::nullopt,
       [](AppState const& s) {
         // A wait of n adds n - 1 frames to the counter. So `wait 1` adds none, `wait 3` on a
         // counter of 1 gives 1 + 2 = 3, and 4000000000 gives 3999999999. The empty queue shows
         // that a long wait is held as a number and not as queued commands.
         EXPECT_EQ(s.script_wait_frames, 3'999'999'999u);
         EXPECT_TRUE(s.script_queue.empty());
       }},
      {"wait saturates", false,
       [](AppState& s) { s.script_wait_frames = std::numeric_limits<std::uint64_t>::max() - 5; },
       line("wait 100"), std::nullopt,
       [](AppState const& s) { EXPECT_EQ(s.script_wait_frames, std::numeric_limits<std::uint64_t>::max()); }},
  };

  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // A new state for each row keeps the rows independent, apart from the dataset that they share.
    auto state = open(c.scene);
    ASSERT_TRUE(state->workspace);
    if (c.prepare) c.prepare(*state);
    // Taken after `prepare`, so the comparison below sees the effect of the command alone.
    Observed const before = observe(*state);
    auto const applied = apply_action(*state, c.command, Origin::CommandLine);
    if (c.error) {
      // A failed ASSERT here ends the whole test and skips the remaining rows, while one inside a
      // `check` lambda returns from that lambda and the loop goes on.
      ASSERT_FALSE(applied) << "succeeded";
      EXPECT_EQ(applied.error(), *c.error);
      EXPECT_EQ(observe(*state), before) << "a failing command changed the state";
    } else {
      ASSERT_TRUE(applied) << applied.error();
    }
    // The check has to run before the drain below: it looks at what the command did at once, and
    // jobs that finish may change the state further.
    if (c.check) c.check(*state);
    // The streamed text is evaluated on failure alone, when there is at least one notice, so
    // front() is not called on an empty list.
    EXPECT_TRUE(state->notices.empty()) << state->notices.front().text;
    // Lets the jobs of this row finish before its state is destroyed and the next row opens the
    // shared dataset.
    test::drain_until_idle(*state);
  }
}

TEST_F(Actions, EveryKindNeedsAnOpenDataset) {
  // The list is derived from the variant itself, so a new command is covered without being named
  // here. The fixed count below then fails until it is raised, which makes the addition a
  // deliberate one.
  auto const kinds = every_kind(std::make_index_sequence<std::variant_size_v<ScriptCommand>>{});
  ASSERT_EQ(kinds.size(), 69u);
  AppState state(no_resources());
  for (auto const& command : kinds) {
    auto const applied = apply_action(state, command, Origin::StoredFile);
    ASSERT_FALSE(applied) << script::format_script_command(command);
    // The commands are default-constructed, with empty names and zero numbers, and all give the
    // same message. The test for an open dataset therefore has to come before any check of the
    // arguments.
    EXPECT_EQ(applied.error(), "no dataset is open") << script::format_script_command(command);
  }
  // Nothing ran, waited, recorded or was asked for.
  EXPECT_TRUE(state.job_list.jobs().empty());
  EXPECT_EQ(state.script_wait_frames, 0u);
  EXPECT_TRUE(state.history.session_log.empty());
  // An image export does not start a job at once but leaves a path in the state, so the path needs
  // a check of its own.
  EXPECT_FALSE(state.export_image_path);
  EXPECT_TRUE(state.notices.empty());
}

TEST_F(Actions, ComputeReadsSeedsAndBothParameterForms) {
  auto state = open(false);
  // Counts by the label that the multilevel algorithm gives its layout jobs.
  auto const layouts = [&] { return jobs_labelled(*state, "layout: Multilevel force-directed"); };
  // The request as the session recorded it, once the layout has been stored.
  auto const last_request = [&]() -> store::LayoutParams {
    // The drain comes first because a start is written to the log after its layout is stored;
    // reading earlier would find the previous request or none.
    test::drain_until_idle(*state);
    if (state->history.session_log.empty()) {
      // ADD_FAILURE reports the problem and goes on, since an ASSERT cannot return from a lambda
      // that yields a value. The default request then makes the comparison at the call fail too.
      ADD_FAILURE() << "nothing recorded";
      return store::LayoutParams{};
    }
    // A recorded start carries the whole request as JSON in its first parameter, whatever form the
    // command was typed in. std::get throws if the last line is not a compute command.
    auto const& cmd = std::get<script::ComputeCommand>(state->history.session_log.back().command);
    auto read = store::layout_params_from_json(cmd.params.at(0).second);
    EXPECT_TRUE(read) << read.error().display();
    return read ? *read : store::LayoutParams{};
  };

  // Bad parameter JSON: the reader's message and position; nothing starts.
  auto bad =
      apply_action(*state, script::ComputeCommand{"multilevel", {{"params", "{\"kind\":"}}}, Origin::CommandLine);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("params: ")) << bad.error();
  EXPECT_NE(bad.error().find("line 1 column"), std::string::npos) << bad.error();
  EXPECT_EQ(state->job_list.jobs().size(), 0u);
  EXPECT_TRUE(state->history.session_log.empty());

  // "+5" is a seed.
  ASSERT_TRUE(apply_action(*state, line("compute multilevel seed=+5"), Origin::CommandLine));
  // Asked before the drain, and the refused command above left no job, so this start is the only
  // one.
  EXPECT_EQ(layouts(), 1u);
  EXPECT_EQ(last_request().seed, 5u);

  // The algorithm's parameters alone replace those of the request.
  auto params = store::default_algorithm_params(store::AlgorithmId::Multilevel);
  // The edit goes through the pointer into `params` itself, so the object sent as JSON is the same
  // one that the recorded request is compared with.
  params.as_multilevel()->force.ka = 2.5f;
  auto const params_json = json::write_compact(params);
  ASSERT_TRUE(params_json);
  // The short form: `params` holds the algorithm's part alone and the seed is a key of its own.
  // Both have to arrive in the stored request.
  ScriptCommand const with_params = script::ComputeCommand{"multilevel", {{"params", *params_json}, {"seed", "9"}}};
  ASSERT_TRUE(apply_action(*state, with_params, Origin::CommandLine));
  EXPECT_EQ(last_request().algorithm, params);
  EXPECT_EQ(last_request().seed, 9u);

  // A line exactly as a layout start records it starts the same request.
  auto request = store::layout_params_for_algorithm(store::AlgorithmId::GraphNe);
  request.seed = 77;
  request.slot_name = "mine";
  // Started directly, not through a command, as the window would do it. The recorded line
  // therefore comes from the job and not from text that a user typed.
  start_layout_job(*state, request);
  // A start enters the session once its layout has been stored.
  test::drain_until_idle(*state);
  // The start adds the window's canvas to what it was given; a replay must
  // start that same request.
  auto const started = last_request();
  // Seed and slot name are compared one by one because the whole request differs from the one
  // passed in, by the canvas.
  EXPECT_EQ(started.seed, request.seed);
  EXPECT_EQ(started.slot_name, request.slot_name);
  ASSERT_FALSE(state->history.session_log.empty());
  // A copy, not a reference: the replay adds to the log, which could move its entries in memory.
  ScriptCommand const recorded_line = state->history.session_log.back().command;
  // Formatting and parsing again is the way that a line takes through a saved script, so any
  // parameter lost in the text would show up in the comparisons below.
  auto const replayed = script::parse_script(script::format_script_command(recorded_line));
  ASSERT_TRUE(replayed && replayed->size() == 1);
  ASSERT_TRUE(apply_action(*state, (*replayed)[0], Origin::StoredFile));
  test::drain_until_idle(*state);
  EXPECT_EQ(state->history.session_log.back().command, recorded_line);
  EXPECT_EQ(last_request(), started);

  // The same request under another algorithm's name is refused.
  std::size_t const jobs = state->job_list.jobs().size();
  auto const& graph_ne_line = std::get<script::ComputeCommand>(recorded_line);
  // `graph_ne_line` holds the long form, a whole request, and the case after it the short form.
  // The algorithm named in the command must agree with the one inside the parameters in both.
  auto const mismatch =
      apply_action(*state, script::ComputeCommand{"multilevel", graph_ne_line.params}, Origin::StoredFile);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error(), "params: the parameters are for `graph-ne`, not `multilevel`");
  auto const alone =
      apply_action(*state, script::ComputeCommand{"graph-ne", {{"params", *params_json}}}, Origin::StoredFile);
  ASSERT_FALSE(alone);
  EXPECT_EQ(alone.error(), "params: the parameters are for `multilevel`, not `graph-ne`");
  // Both refusals come before any job is made, so the count taken above still holds.
  EXPECT_EQ(state->job_list.jobs().size(), jobs);
  test::drain_until_idle(*state);
}

TEST_F(Actions, AnalyzeNamesAndResultNames) {
  auto state = open(false);
  // A command as typed, the line the session keeps for it, and the label of its job. Aliases such
  // as `in-degree` and `out_degree` are recorded under the name `degree`; the job is labelled with
  // the result name, which is the analysis name if none is given; and of two `name` parameters the
  // last one counts.
  struct Case {
    std::string line;
    std::string recorded;
    std::string label;
  };
  Case const cases[] = {
      {"analyze in-degree", "analyze degree", "degree"},
      {"analyze out_degree name=deg", "analyze degree name=deg", "deg"},
      {"analyze pagerank name=a name=b", "analyze pagerank name=b", "b"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(apply_action(*state, line(c.line), Origin::StoredFile));
    // The state is shared by all rows, so the labels must differ from each other: degree, deg and
    // b. A repeated label would make the count 2.
    EXPECT_EQ(jobs_labelled(*state, c.label), 1u);
    // Recorded once the run has succeeded.
    test::drain_until_idle(*state);
    ASSERT_FALSE(recorded(*state).empty());
    EXPECT_EQ(recorded(*state).back(), c.recorded);
  }
}

// Switching layouts writes to the bundle, so it can fail while another writer holds the lock. The
// command then succeeds and reports the failure as a notice, and the same command works once the
// lock is gone.
TEST_F(Actions, LayoutActivatesAStoredSlotAndReportsAFailedActivation) {
  auto state = open(false);
  auto request = store::layout_params_for_algorithm(store::AlgorithmId::GraphNe);
  request.slot_name = "a";
  // Two layouts are queued in a row from one request with its slot name changed in between. Slot b
  // is the active one after the drain, so `layout a` is a real switch.
  start_layout_job(*state, request);
  request.slot_name = "b";
  start_layout_job(*state, request);
  test::drain_until_idle(*state);
  ASSERT_EQ(store::read_active_slot(*dataset_), "b");
  // Drops what the layout runs reported, so the count below sees the failed activation alone.
  state->notices.clear();
  {
    // Another writer holds the bundle: the notice, no switch, and success.
    auto other = store::acquire_writer_lock(dataset_->root(), "someone else");
    ASSERT_TRUE(other);
    ASSERT_TRUE(apply_action(*state, line("layout a"), Origin::StoredFile));
    ASSERT_EQ(state->notices.size(), 1u);
    EXPECT_TRUE(state->notices[0].text.starts_with("activate layout: ")) << state->notices[0].text;
    EXPECT_TRUE(state->notices[0].is_error);
  }
  test::drain_until_idle(*state);
  // Checked after a drain, to make sure that no job carried out the switch later on.
  EXPECT_EQ(state->workspace->layout_slot, "b");
  ASSERT_TRUE(apply_action(*state, line("layout a"), Origin::StoredFile));
  test::drain_until_idle(*state);
  // The slot is read back from the bundle and from the workspace, because the switch must reach
  // both.
  EXPECT_EQ(store::read_active_slot(*dataset_), "a");
  EXPECT_EQ(state->workspace->layout_slot, "a");
  EXPECT_TRUE(state->workspace->camera_fitted);
}

TEST_F(Actions, ExportsCarryTheirOrigin) {
  auto state = open(false);
  auto const target = dir_ / "positions.csv";
  // The temporary stream is closed at the end of the statement, so the file exists on disk before
  // the export looks for it.
  std::ofstream(target) << "kept\n";

  // From a stored file an existing file is refused, with the guard's notice.
  ASSERT_TRUE(apply_action(*state, script::ExportPositionsCommand{target.string()}, Origin::StoredFile));
  EXPECT_EQ(jobs_labelled(*state, "export positions"), 0u);
  ASSERT_EQ(state->notices.size(), 1u);
  EXPECT_EQ(state->notices[0].text,
            fmt::format("export: `{}` exists; a script does not replace files", target.string()));
  // The user's own command may replace it.
  ASSERT_TRUE(apply_action(*state, script::ExportPositionsCommand{target.string()}, Origin::CommandLine));
  EXPECT_EQ(jobs_labelled(*state, "export positions"), 1u);
  test::drain_until_idle(*state);

  // The command leaves the path and the origin in the state and writes nothing itself. The origin
  // has to travel along so that whoever writes the file can still tell a script from a user.
  ASSERT_TRUE(apply_action(*state, line("export-image /tmp/shot.png"), Origin::StoredFile));
  EXPECT_EQ(state->export_image_path, std::filesystem::path("/tmp/shot.png"));
  EXPECT_EQ(state->export_image_origin, Origin::StoredFile);
}

TEST_F(Actions, SaveMarksAndCompareRecordThemselvesAndStartTheirJobs) {
  auto state = open(false);
  // The name is listed twice on purpose: storing marks under `kept` must drop both entries,
  // leaving `other`, and does so before the job has finished.
  state->workspace->stored_results = {"kept", "other", "kept"};
  ASSERT_TRUE(apply_action(*state, line("mark-nodes hot n1 n2"), Origin::CommandLine));
  ASSERT_TRUE(apply_action(*state, line("save-marks kept"), Origin::CommandLine));
  EXPECT_EQ(state->workspace->stored_results, (std::vector<std::string>{"other"}));
  EXPECT_EQ(jobs_labelled(*state, "save marks"), 1u);
  test::drain_until_idle(*state);  // recorded once the marks are stored
  // The `mark-nodes` command before it is not in the log, so one line is all there is.
  EXPECT_EQ(recorded(*state), (std::vector<std::string>{"save-marks kept"}));

  // The path does not exist, so the comparison cannot succeed. The line is in the log right after
  // the start, before the outcome is known, whereas `save-marks` waits for its job.
  ASSERT_TRUE(apply_action(*state, script::CompareCommand{(dir_ / "nowhere").string()}, Origin::CommandLine));
  EXPECT_EQ(jobs_labelled(*state, "compare versions"), 1u);
  EXPECT_EQ(recorded(*state).size(), 2u);
  EXPECT_TRUE(recorded(*state).back().starts_with("compare ")) << recorded(*state).back();
  test::drain_until_idle(*state);
}

// The importer reports what it did in its first notice, so the direction picked in the dialog is
// checked through that text and the written manifest.
TEST_F(Actions, ImportPassesTheDialogsChoicesThrough) {
  auto const source = dir_ / "edges.csv";
  std::ofstream(source) << "source,target\na,b\nb,c\n";
  struct Case {
    std::uint8_t direction;
    std::string_view expected;
  };
  // The expected texts keep the comma before the direction: searching for \"directed in\" alone
  // would also be found inside \"undirected in\".
  for (auto const c : {Case{0, ": 3 nodes / 2 edges, undirected in "}, Case{1, ": 3 nodes / 2 edges, directed in "}}) {
    SCOPED_TRACE(c.direction);
    AppState state(no_resources());
    // A folder for each direction, so the second import does not meet the bundle written by the
    // first.
    auto const destination = dir_ / ("imported-" + std::to_string(c.direction));
    start_import(state, import::File{source, std::nullopt}, destination, false, c.direction);
    EXPECT_EQ(jobs_labelled(state, "import"), 1u);
    test::drain_until_idle(state);
    ASSERT_FALSE(state.notices.empty());
    EXPECT_NE(state.notices[0].text.find(c.expected), std::string::npos) << state.notices[0].text;
    EXPECT_TRUE(std::filesystem::exists(destination / "manifest.json"));
  }
}

TEST(ActionParsers, WordsSeedsAndTheTopGroup) {
  EXPECT_EQ(render::parse_scale_kind("linear"), render::ScaleKind::Linear);
  // Words are matched with their case, so a capital letter makes this one unknown.
  EXPECT_EQ(render::parse_scale_kind("Log"), std::nullopt);
  EXPECT_EQ(parse_layout_algorithm("default"), store::AlgorithmId::Multilevel);
  EXPECT_EQ(parse_layout_algorithm("imported"), store::AlgorithmId::Imported);
  EXPECT_EQ(parse_lens_kind("fisheye"), 3);
  // Two levels of absence: an empty outer value would mean an unknown word, while `none` is known
  // and has an empty `simulate`, which switches the simulation off.
  ASSERT_TRUE(parse_cvd_mode("none"));
  EXPECT_FALSE(parse_cvd_mode("none")->simulate);
  EXPECT_EQ(parse_cvd_mode("deutan")->simulate, render::Cvd::Deutan);

  struct SeedCase {
    std::string_view text;
    std::optional<std::uint64_t> seed;
  };
  // One leading plus sign and leading zeros are accepted. The largest 64-bit value passes and the
  // next number is refused instead of wrapping to 0, as are signs without digits, a minus sign,
  // exponents and leading spaces.
  for (auto const c : {SeedCase{"+5", 5}, SeedCase{"007", 7}, SeedCase{"18446744073709551615", ~0ull},
                       SeedCase{"18446744073709551616", {}}, SeedCase{"-1", {}}, SeedCase{"+", {}}, SeedCase{"", {}},
                       SeedCase{"++1", {}}, SeedCase{"1e3", {}}, SeedCase{" 1", {}}})
    EXPECT_EQ(parse_seed(c.text), c.seed) << c.text;

  // The fourth value by the floats' total order: +0 above -0, NaN above all,
  // the later of equal ones.
  struct GroupCase {
    std::vector<float> counts;
    std::optional<std::uint32_t> cell;
  };
  float const nan = std::numeric_limits<float>::quiet_NaN();
  // Cells are numbered from 10, so the answer is 10 plus the position of the winner. In {3, 7, 7,
  // 1} the later 7 is at position 2, giving 12; in {5, NaN, 9} the NaN at position 1 beats 9,
  // giving 11. Without groups there is no answer, and negative counts are ranked like others, so
  // the search cannot start from zero.
  for (auto const& c : {GroupCase{{}, {}}, GroupCase{{3, 7, 7, 1}, 12}, GroupCase{{0.0f, -0.0f}, 10},
                        GroupCase{{-0.0f, 0.0f}, 11}, GroupCase{{5, nan, 9}, 11}, GroupCase{{-2, -1}, 11}}) {
    render::VisiblePacket p;
    for (std::size_t i = 0; i < c.counts.size(); ++i) {
      p.groups.push_back({0, 0, 1, c.counts[i], 0});
      // Groups and cells are parallel lists and must grow together, since the result is the cell
      // at the position of the winning group.
      p.group_cells.push_back(static_cast<std::uint32_t>(10 + i));
    }
    EXPECT_EQ(top_group_in_view(p), c.cell) << ::testing::PrintToString(c.counts);
  }
}

}  // namespace
}  // namespace orbel::app
