// Every desktop path that names a direction, on one undirected graph stored
// twice, its file's columns swapped, each against networkx: the inspector's
// neighbourhoods and degree-of-interest focus, the two flow questions and
// the focus commands of a script, the script commands that filter, colour,
// size and pick a node set by in- or out-degree, a saved view naming them,
// and the edge ink column. Each reads the one degree and gives the same
// answer for both orders; the directed reading of the same file keeps its
// directions.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "analysis/bitset.hpp"
#include "app/lists/state_lists.hpp"
#include "app/questions/presets_panel.hpp"
#include "app/state/actions.hpp"
#include "app/state/app_state.hpp"
#include "app/state/focus.hpp"
#include "app/state/saved_views.hpp"
#include "app/support/networkx_neighbourhoods.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "peer_script.hpp"
#include "render/columns.hpp"
#include "render/filter.hpp"
#include "render/source.hpp"
#include "script/parser.hpp"
#include "script/preset.hpp"
#include "script/preset_library.hpp"
#include "store/dataset.hpp"

namespace orbel::app {
namespace {

using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
using Nodes = std::vector<std::uint32_t>;
// Each apply_action call in these tests passes this one origin, so the commands differ only in
// their text.
constexpr auto kScript = analysis::RequestOrigin::StoredFile;

// A hub (node 0, six neighbours) whose edges the file lists in both
// orientations, a tail of two hops, a self-loop at 5 and an isolated node.
Edges const kEdges{{0, 1}, {2, 0}, {0, 3}, {4, 0}, {0, 5}, {6, 0}, {1, 2},
                   {3, 7}, {8, 3}, {7, 9}, {9, 10}, {5, 5}};
// The largest node id in kEdges is 10, so node 11, the isolated one, exists only through this
// count.
constexpr std::uint32_t kNodes = 12;

// Takes the list by value, so kEdges itself stays as written. The rows keep their positions and
// only their ends change places: {2, 0} becomes {0, 2}, and the self-loop {5, 5} stays the same.
Edges swapped(Edges edges) {
  for (auto& [s, d] : edges) std::swap(s, d);
  return edges;
}

using Reference = test::NetworkxNeighbourhoods;

// Computed from the file order alone. An undirected graph does not depend on which end a row names
// first, so this one result serves as the expected answer for both column orders.
Reference networkx_reference() { return test::networkx_neighbourhoods(kNodes, kEdges); }

// Sorts the ids, so a comparison does not depend on the order in which the focus holds its nodes.
// No workspace or no focus gives an empty list, which cannot pass for a real answer, as a
// neighbourhood holds at least its own seed.
Nodes focus_nodes(AppState const& state) {
  Nodes out;
  if (!state.workspace || !state.workspace->focus) return out;
  for (auto const& [v, value] : state.workspace->focus->nodes) out.push_back(v);
  std::sort(out.begin(), out.end());
  return out;
}

// The ids come out ascending because the loop runs upward from 0, so the result compares directly
// with at_least() and needs no sort.
Nodes members(analysis::BitSet const& bits) {
  Nodes out;
  // The bound is the set's own length rather than kNodes, so a set of the wrong length is not cut
  // down to fit the expected one.
  for (std::uint32_t v = 0; v < bits.len; ++v)
    if (analysis::bitset_contains(bits, v)) out.push_back(v);
  return out;
}

// Each test gets the same rows three times: undirected in file order, undirected with the columns
// swapped, and directed. A failure in only one of the two undirected datasets points at code that
// still reads the stored columns as directions.
class UndirectedPaths : public testing::ViewBundles {
 protected:
  void SetUp() override {
    testing::ViewBundles::SetUp();
    // The skip returns from SetUp before the reference and the datasets are built, and gtest then
    // does not run the test body, so the tests may use these members unchecked.
    if (auto why = test::python_module_missing("networkx"); !why.empty()) GTEST_SKIP() << why;
    ref_ = networkx_reference();
    // at_least() and the tests index the reference by node id up to kNodes - 1, so a short result
    // has to stop here.
    ASSERT_EQ(ref_.degree.size(), kNodes);
    std::vector<testing::ViewNode> const nodes(kNodes);
    // The last argument says whether the rows are read as directed. The position in this array is
    // what order_name() turns into words, so file order must stay first.
    orders_ = {bundle(nodes, kEdges, false), bundle(nodes, swapped(kEdges), false)};
    directed_ = bundle(nodes, kEdges, true);
    ASSERT_TRUE(orders_[0] && orders_[1] && directed_);
  }
  // Sets only the epoch and the dataset and leaves everything else in the workspace at its
  // defaults. There is no scene, so the tests that use it cover state changes and evaluation, not
  // drawing.
  static void open(AppState& state, store::DatasetHandle dataset) {
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = std::move(dataset);
    state.workspace = std::move(ws);
  }
  // The expected pick for a degree threshold, ascending by id. With the self-loop at 5 counted
  // twice, 3 gives nodes 0, 3 and 5 (degrees 6, 3 and 3), and 2 gives 0, 1, 2, 3, 5, 7 and 9.
  Nodes at_least(double k) const {
    Nodes out;
    for (std::uint32_t v = 0; v < kNodes; ++v)
      if (ref_.degree[v] >= k) out.push_back(v);
    return out;
  }
  static char const* order_name(std::size_t i) { return i == 0 ? "file order" : "columns swapped"; }

  Reference ref_;
  std::array<store::DatasetHandle, 2> orders_;
  store::DatasetHandle directed_;
};

// Asks for every node, direction and hop count in both column orders and expects the same
// undirected answer from networkx each time. One state serves all the questions for an order, so
// each call also has to replace the focus left by the one before.
TEST_F(UndirectedPaths, NeighbourhoodAndInterestFocusFollowEdgesEitherWay) {
  for (std::size_t o = 0; o < 2; ++o) {
    AppState state(no_resources());
    open(state, orders_[o]);
    // Covers the special nodes too: 5, whose self-loop must not add anything to its neighbourhood,
    // and 11, which reaches only itself.
    for (std::uint32_t v = 0; v < kNodes; ++v) {
      for (FocusDir dir : {FocusDir::Out, FocusDir::In, FocusDir::Both}) {
        std::string const where = fmt::format("{}, node {}, {}", order_name(o), v, focus_dir_word(dir));
        for (std::uint32_t hops : {1u, 2u}) {
          // Fatal on failure, because the lines below dereference the focus this call is to
          // create.
          ASSERT_TRUE(focus_neighbourhood(state, v, dir, hops)) << where;
          EXPECT_EQ(focus_nodes(state), hops == 1 ? ref_.within1[v] : ref_.within2[v]) << where << ", " << hops;
          // The stored query holds Both whichever direction was asked for, so anything that later
          // reads it finds no direction that the data does not have.
          EXPECT_EQ(state.workspace->focus->query.dir, FocusDir::Both) << where;
          // The summary has no direction word here, unlike "1-hop Out neighborhood of n0" on the
          // directed reading below.
          EXPECT_EQ(state.workspace->focus->summary, fmt::format("{}-hop neighborhood of n{}", hops, v)) << where;
        }
        // The inspector's budget of 300 keeps every node of this graph.
        ASSERT_TRUE(focus_doi(state, v, dir, 2, 300, {})) << where;
        // Degree of interest would normally drop nodes to fit its budget. With 300 places for 12
        // nodes nothing is dropped, so the result must equal the plain two-hop neighbourhood.
        EXPECT_EQ(focus_nodes(state), ref_.within2[v]) << where << ", degree of interest";
        EXPECT_EQ(state.workspace->focus->summary.find("(Out)"), std::string::npos) << where;
        EXPECT_EQ(state.workspace->focus->summary.find("(In)"), std::string::npos) << where;
      }
    }
  }
  // The directed reading keeps its directions: the hub's out-edges reach the
  // nodes its rows list first.
  AppState state(no_resources());
  open(state, directed_);
  ASSERT_TRUE(focus_neighbourhood(state, 0, FocusDir::Out, 1));
  // The rows {0, 1}, {0, 3} and {0, 5} name the hub first. The seed itself belongs to the focus.
  EXPECT_EQ(focus_nodes(state), (Nodes{0, 1, 3, 5}));
  EXPECT_EQ(state.workspace->focus->summary, "1-hop Out neighborhood of n0");
  ASSERT_TRUE(focus_neighbourhood(state, 0, FocusDir::In, 1));
  // The other three neighbours come from {2, 0}, {4, 0} and {6, 0}, so Out and In split the hub's
  // six neighbours with none in common.
  EXPECT_EQ(focus_nodes(state), (Nodes{0, 2, 4, 6}));
}

// For each seed and column order, six ways of asking are gathered: two presets and four script
// lines. Each runs on a state of its own and must end in the same two-hop neighbourhood, which
// makes 36 runs over three seeds and two orders.
TEST_F(UndirectedPaths, FlowQuestionsAndFocusCommandsAskOneWalk) {
  // The two flow questions as the Questions window asks them, and the focus
  // commands a script may write, for the hub and for the end of the tail.
  std::vector<script::Preset> flows;
  for (std::string_view text : script::builtin_preset_texts()) {
    auto preset = script::parse_preset(text);
    ASSERT_TRUE(preset) << preset.error();
    if (preset->id == "feeds" || preset->id == "flows-to") flows.push_back(*preset);
  }
  // Without this count a preset whose id had changed would drop out of the loops below unnoticed.
  ASSERT_EQ(flows.size(), 2u);
  for (auto const& preset : flows) EXPECT_TRUE(questions::preset_follows_direction(preset)) << preset.id;
  for (std::string_view text : script::builtin_preset_texts()) {
    auto preset = script::parse_preset(text);
    if (preset && preset->id == "similar") {
      // The counterpart to the check above: a preset that does not walk along directions must not
      // be reported as if it did.
      EXPECT_FALSE(questions::preset_follows_direction(*preset));
    }
  }

  for (std::size_t o = 0; o < 2; ++o) {
    // Node 10 is the telling seed. Its only row is {9, 10}, so a walk along stored out-edges in
    // file order would stay at 10, while the undirected answer is 7, 9 and 10.
    for (std::uint32_t seed : {0u, 10u, 3u}) {
      std::string const id = fmt::format("n{}", seed);
      std::vector<std::pair<std::string, std::vector<script::ScriptCommand>>> asks;
      for (auto const& preset : flows) {
        auto commands = script::instantiate_preset(preset, {{"seed", id}});
        ASSERT_TRUE(commands) << commands.error();
        // Only the focus command of a preset is kept, since the focus is what gets compared.
        // Exactly one is expected, so a preset that gained or lost one fails here.
        std::vector<script::ScriptCommand> focus;
        for (auto& c : *commands)
          if (std::holds_alternative<script::DoiCommand>(c)) focus.push_back(std::move(c));
        ASSERT_EQ(focus.size(), 1u) << preset.id;
        asks.emplace_back(preset.title, std::move(focus));
      }
      for (std::string_view line : {"doi out 2 300 {}", "doi in 2 300 {}", "focus out 2 {}", "focus in 2 {}"}) {
        // The line is chosen at run time, so fmt needs fmt::runtime in place of its compile-time
        // check of the format string. The placeholder takes the seed's id.
        auto commands = script::parse_script(fmt::format(fmt::runtime(line), id));
        ASSERT_TRUE(commands) << line;
        asks.emplace_back(std::string(line), std::move(*commands));
      }
      for (auto& [name, commands] : asks) {
        // A fresh state for each way of asking, so that a focus left by an earlier one cannot
        // satisfy the check.
        AppState state(no_resources());
        open(state, orders_[o]);
        for (auto& c : commands) ASSERT_TRUE(apply_action(state, c, kScript)) << name;
        EXPECT_EQ(focus_nodes(state), ref_.within2[seed]) << order_name(o) << ", " << name << ", " << id;
      }
    }
  }
}

// Runs each command on both column orders and checks two things: the single notice that explains
// the reading, and the effect, which is looked up in a different place for filters, sets, edge ink
// and mappings. The directed dataset then shows that the rewriting depends on the data and not on
// the command.
TEST_F(UndirectedPaths, ScriptsReadTheDegreeAndSayWhy) {
  struct Case {
    std::string_view line;
    // Used by the filter and set lines only. The others are checked as whole columns, so their 0
    // is not read.
    double at_least;  // the nodes the command picks: degree at least this
  };
  // 4 picks the hub, node 3 and the self-looped node 5; the others fewer.
  Case const cases[] = {{"filter outdeg >= 3", 3}, {"filter indeg >= 3", 3},   {"filter out-degree > 1", 2},
                        {"color out-degree", 0},   {"size in-degree", 0},       {"set replace where outdeg >= 3", 3},
                        {"set replace where indeg >= 2", 2}, {"edge-norm out-degree", 0}};
  // "filter out-degree > 1" is listed with 2 because degrees are whole numbers, so more than 1 and
  // at least 2 pick the same seven nodes.
  for (Case const& c : cases) {
    std::array<std::vector<double>, 2> picked_values;
    for (std::size_t o = 0; o < 2; ++o) {
      std::string const where = fmt::format("{}: {}", order_name(o), c.line);
      AppState state(no_resources());
      open(state, orders_[o]);
      auto commands = script::parse_script(c.line);
      // Exactly one command, since only the first is applied below.
      ASSERT_TRUE(commands && commands->size() == 1) << where;
      ASSERT_TRUE(apply_action(state, (*commands)[0], kScript)) << where;
      Workspace const& ws = *state.workspace;
      // One notice for one command; a second would mean the same reading was reported twice.
      ASSERT_EQ(state.notices.size(), 1u) << where;
      EXPECT_EQ(state.notices[0].text, fmt::format("{}: the dataset is undirected, so this reads the degree", c.line))
          << where;
      // A plain notice and not an error, because the command still takes effect.
      EXPECT_FALSE(state.notices[0].is_error) << where;
      if (c.line.starts_with("filter")) {
        ASSERT_EQ(ws.predicates_edit.size(), 1u) << where;
        // The predicate is already stored as Degree with an empty name, so the direction is
        // replaced when the command is applied and not just when the filter is evaluated.
        EXPECT_EQ(ws.predicates_edit[0].field, (render::Field{render::Field::Kind::Degree, {}})) << where;
        auto kept = render::evaluate_predicate_bitset(*ws.dataset, ws.predicates_edit);
        ASSERT_TRUE(kept) << where;
        EXPECT_EQ(members(*kept), at_least(c.at_least)) << where;
      } else if (c.line.starts_with("set")) {
        ASSERT_TRUE(ws.node_set) << where;
        EXPECT_EQ(members(*ws.node_set), at_least(c.at_least)) << where;
        ASSERT_EQ(ws.node_set_steps.size(), 1u) << where;
      } else if (c.line.starts_with("edge-norm")) {
        // Unlike the filter and the mappings, the style keeps OutDegree here. The undirected
        // reading comes from the column computed from the dataset, which is checked next.
        EXPECT_EQ(ws.style.edge_norm, render::EdgeNorm::OutDegree) << where;
        std::vector<float> const inverse = render::inverse_degree_column(*ws.dataset);
        ASSERT_EQ(inverse.size(), kNodes) << where;
        // Degrees below 1 count as 1, so the isolated node gets 1 and there is no division by
        // zero. The hub gets 1/6.
        for (std::uint32_t v = 0; v < kNodes; ++v)
          EXPECT_FLOAT_EQ(inverse[v], 1.0f / static_cast<float>(std::max(1.0, ref_.degree[v]))) << where << v;
      } else {
        render::MappingSource const& source = c.line.starts_with("color") ? ws.style.color.source : ws.style.size.source;
        EXPECT_EQ(source, render::MappingSource::degree()) << where;
        auto values = render::load_source_values(*ws.dataset, source);
        // Two checks: the first for a failed load, the second for a result that holds no values.
        ASSERT_TRUE(values && *values) << where;
        picked_values[o] = std::get<render::NumericValues>((**values).data).values;
        // Compares the full column in node order for each of the two datasets, so agreement
        // between the two orders follows from agreement with the reference.
        EXPECT_EQ(picked_values[o], ref_.degree) << where;
      }
    }
  }

  // On the directed reading the same commands keep their direction and say
  // nothing.
  AppState state(no_resources());
  // All four commands share this state, so the one check for empty notices afterwards covers every
  // one of them.
  open(state, directed_);
  for (std::string_view line : {"filter outdeg >= 3", "color out-degree", "size in-degree", "edge-norm out-degree"}) {
    auto commands = script::parse_script(line);
    ASSERT_TRUE(commands) << line;
    ASSERT_TRUE(apply_action(state, (*commands)[0], kScript)) << line;
  }
  EXPECT_TRUE(state.notices.empty());
  EXPECT_EQ(state.workspace->predicates_edit.at(0).field, (render::Field{render::Field::Kind::OutDegree, {}}));
  EXPECT_EQ(state.workspace->style.color.source, render::MappingSource::out_degree());
  EXPECT_EQ(state.workspace->style.size.source, render::MappingSource::in_degree());
  // On directed data the edge ink column must equal the one computed from the out-row offsets
  // alone, so in-edges have no part in it.
  EXPECT_EQ(render::inverse_degree_column(*directed_), render::inverse_out_degree_column(directed_->out_rows().off));
}

// Builds the sources and predicates directly. By stored columns in file order node 3 has one row
// out and two in, so it would miss a threshold of 3 both ways; counted unordered its degree is 3
// and it is picked.
TEST_F(UndirectedPaths, EvaluatingADirectionOnUndirectedDataReadsTheDegree) {
  // Whatever reaches the evaluators without passing a script or a view (an
  // older state, another caller) still counts unordered.
  for (std::size_t o = 0; o < 2; ++o) {
    for (auto source : {render::MappingSource::in_degree(), render::MappingSource::out_degree()}) {
      auto values = render::load_source_values(*orders_[o], source);
      ASSERT_TRUE(values && *values);
      EXPECT_EQ(std::get<render::NumericValues>((**values).data).values, ref_.degree) << order_name(o);
    }
    for (auto kind : {render::Field::Kind::InDegree, render::Field::Kind::OutDegree}) {
      std::vector<render::Predicate> const filter{{render::Field{kind, {}}, render::PredicateOp::Ge, "3"}};
      auto kept = render::evaluate_predicate_bitset(*orders_[o], filter);
      ASSERT_TRUE(kept);
      EXPECT_EQ(members(*kept), at_least(3)) << order_name(o);
    }
  }
}

TEST_F(UndirectedPaths, ASavedViewNamingDirectionsOpensOnTheDegree) {
  for (std::size_t o = 0; o < 2; ++o) {
    AppState state(no_resources());
    open(state, orders_[o]);
    Workspace& ws = *state.workspace;
    // Written straight into the workspace, because a script command would already have replaced
    // the directions and the view would then hold none.
    ws.style.color.source = render::MappingSource::out_degree();
    ws.style.size.source = render::MappingSource::in_degree();
    ws.predicates_edit = {{render::Field{render::Field::Kind::OutDegree, {}}, render::PredicateOp::Ge, "3"}};
    ASSERT_TRUE(save_named_view(state, "directions"));
    // Style, filters and notices are all reset after saving, so whatever the checks below find can
    // only come from opening the view.
    ws.style = render::default_style();
    ws.predicates_edit.clear();
    state.notices.clear();

    open_named_view(state, "directions");
    EXPECT_EQ(ws.style.color.source, render::MappingSource::degree()) << order_name(o);
    EXPECT_EQ(ws.style.size.source, render::MappingSource::degree()) << order_name(o);
    ASSERT_EQ(ws.predicates_edit.size(), 1u);
    EXPECT_EQ(ws.predicates_edit[0].field.kind, render::Field::Kind::Degree);
    auto kept = render::evaluate_predicate_bitset(*ws.dataset, ws.predicates_edit);
    ASSERT_TRUE(kept);
    EXPECT_EQ(members(*kept), at_least(3));
    ASSERT_FALSE(state.notices.empty());
    // One notice gathers all three replacements, in the order colour, size, filter. The check
    // takes the last notice, so earlier ones would not disturb it.
    EXPECT_EQ(state.notices.back().text,
              "view: the dataset is undirected, so this reads the degree (colour: out-degree reads as degree; size: "
              "in-degree reads as degree; filter: out-degree reads as degree)");
    EXPECT_FALSE(state.notices.back().is_error);
  }
}

// A node property of the user's own named like a degree ("outdeg") is named
// in a script as "prop:outdeg" and filters and picks by its values on
// undirected data, in either column order and without a degree note; the bare
// word still reads the degree, and the filter's condition text reads back as
// the property.
TEST_F(UndirectedPaths, APropertyNamedLikeADegreeIsNamedAsAProperty) {
  // Builds an undirected dataset whose "outdeg" property holds each node's own id. The values
  // therefore differ clearly from the degrees: no node has a degree above 6, so a threshold of 9
  // picks nodes only if the property is read.
  auto own = [&](Edges const& edges) {
    store::EntitySchema node_schema, edge_schema;
    node_schema.fields.push_back({"outdeg", store::PropType::of(store::PropKind::F64), true});
    // The running number gives each dataset a folder of its own, so the two column orders do not
    // write over each other.
    auto b = store::new_dataset_builder(dir_ / std::to_string(next_++), "own", false, node_schema, edge_schema, true);
    EXPECT_TRUE(b) << b.error().display();
    for (std::uint32_t v = 0; v < kNodes; ++v) {
      std::string const id = fmt::format("n{}", v);
      std::vector<store::PropValue> const cells{store::PropValue(store::PropValue::F64{static_cast<double>(v)})};
      EXPECT_TRUE(store::push_node_row(*b, store::IdRef{std::string_view(id)}, cells));
    }
    // The edge rows carry no cells. Their ends are collected here in the order the rows are pushed
    // and handed over together at the end.
    std::vector<std::uint32_t> src, dst;
    for (auto [a, c] : edges) {
      EXPECT_TRUE(store::push_edge_row(*b, std::nullopt, {}));
      src.push_back(a);
      dst.push_back(c);
    }
    return finish_and_open(std::move(*b), src, dst);
  };
  // The nodes whose id, and so whose property value, is at least 9.
  Nodes const high{9, 10, 11};
  for (std::size_t o = 0; o < 2; ++o) {
    store::DatasetHandle const dataset = own(o == 0 ? kEdges : swapped(kEdges));
    for (std::string_view line : {"filter prop:outdeg >= 9", "set replace where prop:outdeg >= 9"}) {
      std::string const where = fmt::format("{}: {}", order_name(o), line);
      AppState state(no_resources());
      open(state, dataset);
      auto commands = script::parse_script(line);
      ASSERT_TRUE(commands && commands->size() == 1) << where;
      ASSERT_TRUE(apply_action(state, (*commands)[0], kScript)) << where;
      Workspace const& ws = *state.workspace;
      // The message is evaluated only if the check fails, which is when the list has a first entry
      // to read.
      EXPECT_TRUE(state.notices.empty()) << where << ": " << state.notices[0].text;
      if (line.starts_with("filter")) {
        ASSERT_EQ(ws.predicates_edit.size(), 1u) << where;
        EXPECT_EQ(ws.predicates_edit[0].field, (render::Field{render::Field::Kind::Prop, "outdeg"})) << where;
        // The text keeps the "prop:" prefix. Written as a bare "outdeg" it would read back as the
        // degree.
        EXPECT_EQ(lists::filter_conditions(ws.predicates_edit)[0].field, "prop:outdeg") << where;
        auto kept = render::evaluate_predicate_bitset(*ws.dataset, ws.predicates_edit);
        ASSERT_TRUE(kept) << where;
        EXPECT_EQ(members(*kept), high) << where;
      } else {
        ASSERT_TRUE(ws.node_set) << where;
        EXPECT_EQ(members(*ws.node_set), high) << where;
      }
    }
    // The same dataset with the bare word: owning a property of that name must not change what
    // "outdeg" means.
    AppState state(no_resources());
    open(state, dataset);
    auto commands = script::parse_script("filter outdeg >= 3");
    ASSERT_TRUE(commands && commands->size() == 1);
    ASSERT_TRUE(apply_action(state, (*commands)[0], kScript));
    ASSERT_EQ(state.workspace->predicates_edit.size(), 1u);
    EXPECT_EQ(state.workspace->predicates_edit[0].field, (render::Field{render::Field::Kind::Degree, {}}));
  }
}

}  // namespace
}  // namespace orbel::app
