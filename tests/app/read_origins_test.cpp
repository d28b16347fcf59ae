// What the window records a command's work as made from, against what the
// work actually depends on. Every command the window knows, with arguments
// drawn from a small dataset's fields, stored result, marks and nodes, runs
// on the dataset and again on a copy that differs in one thing only: a node
// field's values, an edge role, the stored result, the node set, the focus,
// the search, a mark, the display filters or the shown positions. Wherever
// what the command made (the node set, the focus, the search hits, the nodes
// the filters pass, a mark's members) differs between the two, the record of
// what it was made from must name the thing that differed. The data's
// accessors must also tell nothing the rules for lines judged without
// running (old histories, replays) would not name.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "analysis/bitset.hpp"
#include "analysis/result.hpp"
#include "analysis/result_store.hpp"
#include "app/state/actions.hpp"
#include "app/state/app_state.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/support/two_node_workspace.hpp"
#include "control/recorded_reads.hpp"
#include "control/view_origins.hpp"
#include "core/budget.hpp"
#include "core/reads.hpp"
#include "render/canvas_fixtures.hpp"
#include "render/filter.hpp"
#include "script/command.hpp"
#include "script/formatter.hpp"
#include "script/parser.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;
using control::Origins;

// The one thing a copy differs in, with the token that names it in a record.
enum class Vary : std::uint8_t {
  None, Name, Secret, Seen, Types, Weight, Time, Result, NodeSet, Focus, Search, Mark, Positions, Filters
};
constexpr std::array kDataVaried{Vary::Name, Vary::Secret, Vary::Seen, Vary::Types, Vary::Weight, Vary::Time, Vary::Result};
constexpr std::array kViewVaried{Vary::NodeSet, Vary::Focus,     Vary::Search,
                                 Vary::Mark,    Vary::Positions, Vary::Filters};

std::string_view token(Vary v) {
  switch (v) {
    case Vary::Name: return "name";
    case Vary::Secret: return "secret";
    case Vary::Seen: return "seen";
    case Vary::Types: return control::kTypeRole;
    case Vary::Weight: return control::kWeightRole;
    case Vary::Time: return control::kTimeRole;
    // A part is closed over the stored results it read when it is made: it
    // names what the result recorded it was made from, here a thing of its own.
    case Vary::Result: return "#pagerank";
    // The view's own things carry what they were made from; here each is
    // made from a thing of its own name.
    case Vary::NodeSet: return "#node-set";
    case Vary::Focus: return "#focus";
    case Vary::Search: return "#search";
    case Vary::Mark: return "#mark";
    case Vary::Positions: return "#positions";
    case Vary::Filters: return "#filters";
    case Vary::None: break;
  }
  return "";
}

constexpr std::size_t kNodes = 6;
const std::array<std::string, kNodes> kIds{"a", "b", "c", "d", "e", "f"};

// Two triangles joined by one edge, with a label field, a numeric field, a
// timestamp field, typed, weighted and timed edges and a stored pagerank;
// `vary` reverses the values of one of them.
store::DatasetHandle build(fs::path const& dest, Vary vary) {
  using namespace store;
  auto field = [](std::string name, PropType type) { return FieldDef{std::move(name), std::move(type), true}; };
  EntitySchema nodes;
  nodes.fields = {field("name", PropType::of(PropKind::Utf8)), field("secret", PropType::of(PropKind::F64)),
                  field("seen", PropType::timestamp("ms", "UTC"))};
  nodes.label_field = "name";
  EntitySchema edges;
  edges.fields = {field("kind", PropType::of(PropKind::Utf8)), field("w", PropType::of(PropKind::F64)),
                  field("at", PropType::timestamp("us"))};
  auto b = new_dataset_builder(dest, "reads", true, nodes, edges, true);
  EXPECT_TRUE(b) << b.error().display();
  EXPECT_TRUE(declare_edge_roles(*b, EdgeRoles{"kind", WeightDecl{"w", WeightKind::Similarity},
                                               TimeDecl{"at", {}, TimeSemantics::ValidInterval}}));
  auto at = [&](Vary v, std::size_t i) { return vary == v ? kNodes - 1 - i : i; };
  for (std::size_t i = 0; i < kNodes; ++i) {
    std::vector<PropValue> cells{PropValue::Str{"node " + kIds[at(Vary::Name, i)]},
                                 PropValue::F64{double(at(Vary::Secret, i)) * 1.5},
                                 PropValue::I64{std::int64_t(at(Vary::Seen, i)) * 1000}};
    EXPECT_TRUE(push_node_row(*b, IdRef{std::string_view(kIds[i])}, cells));
  }
  const std::vector<std::array<std::uint32_t, 2>> pairs = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {2, 3}};
  std::vector<std::uint32_t> src, dst;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    std::size_t const last = pairs.size() - 1;
    auto edge_at = [&](Vary v) { return vary == v ? last - i : i; };
    std::vector<PropValue> cells{PropValue::Str{edge_at(Vary::Types) % 2 ? "x" : "y"},
                                 PropValue::F64{1.0 + double(edge_at(Vary::Weight))},
                                 PropValue::I64{1'700'000'000'000'000 + std::int64_t(edge_at(Vary::Time)) * 1'000'000}};
    EXPECT_TRUE(push_edge_row(*b, std::nullopt, cells));
    src.push_back(pairs[i][0]);
    dst.push_back(pairs[i][1]);
  }
  auto root = finish_dataset_build(std::move(*b), src, dst, Provenance{}, core::MemoryBudget(1ull << 32));
  EXPECT_TRUE(root) << root.error().display();
  auto ds = open_dataset(dest);
  EXPECT_TRUE(ds) << ds.error().display();
  if (!ds) return nullptr;
  auto r = analysis::new_analysis_result("pagerank", "power", "out");
  r.meta.name = "pagerank";
  r.meta.dataset_id = (*ds)->manifest().dataset_id;
  r.meta.status = analysis::result_status::Completed{};
  r.meta.parameters = json::Value(json::Object{});
  r.meta.made_from = std::vector<std::string>{std::string(token(Vary::Result))};
  std::vector<double> scores(kNodes);
  for (std::size_t i = 0; i < kNodes; ++i) scores[i] = 0.05 + 0.05 * double(at(Vary::Result, i));
  analysis::add_result_column(r, "pagerank", analysis::ColumnEntity::Node, analysis::column_kind::Numeric{},
                              "pagerank", std::move(scores));
  EXPECT_TRUE(analysis::save_result(**ds, r));
  return *ds;
}

// What a command made, by part: "node set", "focus", "search", "filters"
// (the nodes the display filters pass), "mark:<name>".
using Made = std::map<std::string, std::string>;

Made made(AppState const& state) {
  Made out;
  if (!state.workspace) return out;
  Workspace const& ws = *state.workspace;
  std::string set;
  if (ws.node_set)
    for (std::uint64_t v = 0; v < ws.node_set->len; ++v)
      if (analysis::bitset_contains(*ws.node_set, v)) set += fmt::format("{} ", v);
  out["node set"] = set;
  std::string focus;
  if (ws.focus)
    for (auto const& [v, value] : ws.focus->nodes) focus += fmt::format("{}={} ", v, value);
  out["focus"] = focus;
  std::string search;
  for (auto v : ws.search_hits) search += fmt::format("{} ", v);
  out["search"] = search;
  std::string passed;
  if (ws.display_filter && ws.display_filter->node_mask)
    for (std::uint64_t v = 0; v < ws.display_filter->node_mask->len; ++v)
      if (analysis::bitset_contains(*ws.display_filter->node_mask, v)) passed += fmt::format("{} ", v);
  out["filters"] = passed;
  for (auto const& mark : ws.style.marks)
    out[control::mark_origin(mark.name)] = mark.nodes ? fmt::format("{}", fmt::join(*mark.nodes, " ")) : "";
  return out;
}

Origins part_origins(control::ViewOrigins const& o, std::string const& part) {
  if (part == "node set") return o.node_set;
  if (part == "focus") return o.focus;
  if (part == "search") return o.search;
  if (part == "filters") return o.filters;
  auto const prefix = control::mark_origin("");
  if (part.starts_with(prefix))
    if (auto it = o.marks.find(std::string_view(part).substr(prefix.size())); it != o.marks.end()) return it->second;
  return {};
}

// The command lines: each command word with every argument text below, the
// placeholders filled in from the dataset's things, kept where the line
// reads as one command of that word's kind.
std::vector<script::ScriptCommand> generated_commands() {
  std::vector<std::pair<std::string, std::vector<std::string>>> const fill{
      {"{S}", {"name", "secret", "seen", "analysis:pagerank"}},
      {"{OP}", {"replace", "add", "sub", "intersect"}},
      {"{M}", {"m1", "m9"}},
      {"{N}", {"a", "f"}},
      {"{D}", {"both"}},
  };
  std::vector<std::string> const phrases{
      "", "{S}", "{S} > 2", "{S} contains c", "{S} 0", "{OP} where {S} > 2", "{OP} where {S} contains c",
      "{OP} range {S} 1 4", "{OP} filter", "{OP} search", "{OP} focus", "{OP} lasso -1 -1 12 -1 12 10 -1 10",
      "{OP} nodes a b", "{OP} nodes a b from mark:m1", "{OP} nodes a b from analysis:pagerank", "{M}", "{M} {OP}",
      "{M} a b", "{M} m8", "{M} color=red", "{N}", "{N} {N}", "{D} 1 {N}", "{D} 2 300 {N}", "{D} {N}", "{D}", "out {N}", "in {N}", "c",
      "node", "x", "all", "off", "0 5", "jenks 3", "custom 1 2", "x #ff0000", "1 #ff0000", "2"};
  std::vector<std::string> lines_of_phrase;
  for (auto const& phrase : phrases) {
    std::vector<std::string> open{phrase}, done;
    while (!open.empty()) {
      std::string text = std::move(open.back());
      open.pop_back();
      bool filled = false;
      for (auto const& [hole, values] : fill)
        if (auto at = text.find(hole); at != std::string::npos) {
          for (auto const& value : values) open.push_back(std::string(text).replace(at, hole.size(), value));
          filled = true;
          break;
        }
      if (!filled) done.push_back(std::move(text));
    }
    lines_of_phrase.insert(lines_of_phrase.end(), done.begin(), done.end());
  }
  std::vector<script::ScriptCommand> out;
  std::set<std::string> seen;
  auto each_kind = [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          script::ScriptCommand const kind(std::in_place_index<I>);
          std::string const word(script::command_word(kind));
          if (seen.insert(script::format_script_command(kind)).second) out.push_back(kind);
          for (auto const& args : lines_of_phrase) {
            auto parsed = script::parse_script(args.empty() ? word : word + " " + args);
            if (!parsed || parsed->size() != 1 || (*parsed)[0].index() != I) continue;
            if (seen.insert(script::format_script_command((*parsed)[0])).second) out.push_back(std::move((*parsed)[0]));
          }
        }(),
        ...);
  };
  each_kind(std::make_index_sequence<std::variant_size_v<script::ScriptCommand>>{});
  return out;
}

class ReadOrigins : public ::testing::Test {
 protected:
  void SetUp() override {
    test::TestHome::get().reset();
    std::string tmpl = (fs::temp_directory_path() / "orbel-reads-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // Exports named by a generated line land here.
    previous_ = fs::current_path();
    fs::current_path(dir_);
    datasets_[Vary::None] = build(dir_ / "none", Vary::None);
    for (Vary v : kDataVaried) datasets_[v] = build(dir_ / std::string(token(v)).replace(0, 0, "v-"), v);
    for (auto const& [v, ds] : datasets_) ASSERT_TRUE(ds) << token(v);
  }
  void TearDown() override {
    fs::current_path(previous_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A window on the dataset with a node set, a degree-of-interest focus, a
  // search, a mark, display filters and positions, each made from a thing of
// its own.
  std::unique_ptr<AppState> window(Vary vary) {
    auto const& ds = datasets_.contains(vary) ? datasets_.at(vary) : datasets_.at(Vary::None);
    bool const moved = vary == Vary::Positions;
    render::Positions positions;
    for (std::size_t i = 0; i < kNodes; ++i)
      positions.push_back({moved ? 30.0f - 5.0f * float(i) : 5.0f * float(i), moved ? 20.0f : float(i % 3)});
    auto ws = test::scene_workspace(ds, std::move(positions), render::testing::make_mapping(std::vector<float>(kNodes, 0.5f)));
    EXPECT_TRUE(ws);
    if (!ws) return nullptr;
    auto state = std::make_unique<AppState>(no_resources());
    state->canvas_size = {800, 600};
    auto set = analysis::bitset_with_len(kNodes);
    for (std::uint32_t v : vary == Vary::NodeSet ? std::vector<std::uint32_t>{3, 4} : std::vector<std::uint32_t>{0, 1, 2})
      analysis::bitset_insert(set, v);
    ws->node_set_count = analysis::bitset_count(set);
    ws->node_set = std::make_shared<analysis::BitSet const>(std::move(set));
    ws->origins.node_set = {std::string(token(Vary::NodeSet))};
    Focus focus;
    focus.query.kind = FocusQuery::Kind::Doi;
    focus.query.seed = vary == Vary::Focus ? 5 : 0;
    focus.query.hops = 1;
    focus.query.keep = 300;
    focus.nodes = vary == Vary::Focus ? std::vector<std::pair<std::uint32_t, float>>{{5, 1.0f}, {4, 0.5f}}
                                      : std::vector<std::pair<std::uint32_t, float>>{{0, 1.0f}, {1, 0.5f}};
    ws->focus = std::move(focus);
    ws->origins.focus = {std::string(token(Vary::Focus))};
    ws->search_text = ws->search_edit = "node";
    ws->search_hits = vary == Vary::Search ? std::vector<std::uint32_t>{4, 5} : std::vector<std::uint32_t>{0, 1};
    ws->origins.search = {std::string(token(Vary::Search))};
    render::Mark mark;
    mark.name = "m1";
    mark.nodes = render::make_members(vary == Vary::Mark ? std::vector<std::string>{"e", "f"}
                                                         : std::vector<std::string>{"a", "b"});
    ws->style.marks.push_back(std::move(mark));
    ws->origins.marks["m1"] = {std::string(token(Vary::Mark))};
    ws->origins.positions = {std::string(token(Vary::Positions))};
    auto passed = analysis::bitset_with_len(kNodes);
    for (std::uint32_t v : vary == Vary::Filters ? std::vector<std::uint32_t>{4, 5} : std::vector<std::uint32_t>{0, 2})
      analysis::bitset_insert(passed, v);
    auto masks = std::make_shared<render::DisplayMasks>();
    masks->node_mask = std::make_shared<analysis::BitSet const>(std::move(passed));
    masks->shown = 2;
    ws->display_filter = std::move(masks);
    ws->origins.filters = {std::string(token(Vary::Filters))};
    ws->stored_results = {"pagerank"};
    state->workspace = std::move(*ws);
    return state;
  }

  struct Run {
    Made made_before, made;
    control::ViewOrigins before, after;
    Origins recorded;
  };
  // The user's command; with `withheld_fields`, an agent's whose profile withholds them.
  Run run(Vary vary, script::ScriptCommand const& command, std::span<std::string const> withheld_fields = {}) {
    Run out;
    auto state = window(vary);
    if (!state) return out;
    out.before = state->workspace->origins;
    out.made_before = made(*state);
    auto const log = std::make_shared<core::ReadLog>();
    {
      core::ReadScope scope(log);
      (void)apply_action(*state, command,
                         withheld_fields.empty() ? analysis::RequestOrigin::CommandLine : analysis::RequestOrigin::Agent,
                         withheld_fields);
    }
    if (!state->job_list.jobs().empty()) test::drain_until_idle(*state);
    out.recorded = log->tokens();
    out.made = made(*state);
    if (state->workspace) out.after = state->workspace->origins;
    return out;
  }

  fs::path dir_, previous_;
  std::map<Vary, store::DatasetHandle> datasets_;
};

TEST_F(ReadOrigins, WhatACommandMadeNamesEveryThingItDependsOn) {
  auto const commands = generated_commands();
  std::set<std::size_t> kinds;
  for (auto const& c : commands) kinds.insert(c.index());
  ASSERT_EQ(kinds.size(), std::variant_size_v<script::ScriptCommand>) << "every kind of command is generated";

  // Per kind of thing: commands whose work depended on it, and those whose
  // record failed to name it.
  std::map<std::string, std::pair<int, int>> tally;
  int beyond_rules = 0;
  for (auto const& command : commands) {
    std::string const line = script::format_script_command(command);
    SCOPED_TRACE(line);
    Run const base = run(Vary::None, command);
    // What the accessors told, the command and its jobs, is what the rules
    // say the command reads, wherever the reads go into a part of the view
    // (a file written or a layout computed is judged by its own record).
    auto const searched = control::search_origins(*datasets_.at(Vary::None));
    auto const rules = control::command_reads(base.before, command, searched);
    bool const makes_a_part = !control::parts_noted(base.before, command, searched).empty();
    for (auto const& t : base.recorded)
      if (makes_a_part && !rules.contains(t)) {
        ++beyond_rules;
        ADD_FAILURE() << "read " << t << ", which the rules for unrun lines do not name";
      }
    auto check = [&](Vary vary) {
      Run const other = run(vary, command);
      std::set<std::string> parts;
      for (auto const& [part, value] : base.made) parts.insert(part);
      for (auto const& [part, value] : other.made) parts.insert(part);
      auto left = [&](Run const& r, std::string const& part) {
        auto a = r.made_before.find(part), b = r.made.find(part);
        return a == r.made_before.end() ? b == r.made.end() : b != r.made.end() && a->second == b->second;
      };
      for (auto const& part : parts) {
        // A part the command left as it was in both windows is what it was.
        if (left(base, part) && left(other, part)) continue;
        auto const mine = base.made.find(part);
        std::string const value = mine == base.made.end() ? "nothing" : mine->second;
        auto it = other.made.find(part);
        if (it != other.made.end() && mine != base.made.end() && it->second == value) continue;
        auto& [depended, unnamed] = tally[std::string(token(vary))];
        ++depended;
        if (!part_origins(base.after, part).contains(token(vary))) {
          ++unnamed;
          ADD_FAILURE() << part << " depends on " << token(vary) << " (" << value << " against "
                        << (it == other.made.end() ? std::string("nothing") : it->second) << ") but is recorded as made from "
                        << fmt::format("{}", fmt::join(part_origins(base.after, part), ", "));
        }
      }
    };
    for (Vary v : kDataVaried) check(v);
    for (Vary v : kViewVaried) check(v);
  }
  for (auto const& [thing, counts] : tally)
    std::printf("  %-18s work depending on it: %d, record not naming it: %d\n", thing.c_str(), counts.first,
                counts.second);
  std::printf("  %zu commands, reads the rules do not name: %d\n", commands.size(), beyond_rules);
}

// An agent's search whose profile withholds the label compares the IDs
// alone: its hits are the same whatever the labels say, it reads nothing of
// them (the search job included), and its record and the rules name only
// what it compared. The user's search compares the label, as the same
// lines without anything withheld show.
TEST_F(ReadOrigins, AnAgentsSearchComparesAndRecordsNoFieldItsProfileWithholds) {
  std::vector<std::string> const label{"name"};
  struct Case {
    char const* line;
    bool label_decides;  // whether the user's hits change with the labels
  };
  Case const cases[] = {{"search node c", true}, {"search node", false}, {"search ode f", true},
                        {"search b", false}, {"search zz", false}};
  for (auto const& c : cases) {
    auto parsed = script::parse_script(c.line);
    ASSERT_TRUE(parsed && parsed->size() == 1) << c.line;
    auto const& command = parsed->front();
    for (bool withhold : {true, false}) {
      SCOPED_TRACE(fmt::format("{}, {}", c.line, withhold ? "the label withheld" : "nothing withheld"));
      std::span<std::string const> const withheld = withhold ? std::span(label) : std::span<std::string const>{};
      Run const base = run(Vary::None, command, withheld);
      Run const relabelled = run(Vary::Name, command, withheld);
      auto const searched = control::search_origins(*datasets_.at(Vary::None), withheld);
      EXPECT_EQ(searched.contains("name"), !withhold);
      EXPECT_EQ(control::command_reads(base.before, command, searched), searched);
      EXPECT_EQ(base.after.search, searched);
      if (withhold) {
        EXPECT_EQ(base.made.at("search"), relabelled.made.at("search"));
        EXPECT_FALSE(base.recorded.contains("name")) << fmt::format("{}", fmt::join(base.recorded, ", "));
      } else {
        EXPECT_EQ(base.made.at("search") != relabelled.made.at("search"), c.label_decides);
      }
      for (auto const& t : base.recorded) EXPECT_TRUE(searched.contains(t)) << "read " << t;
    }
  }
}

}  // namespace
}  // namespace orbel::app
