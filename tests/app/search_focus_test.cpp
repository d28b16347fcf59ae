// The search box (ID hits, fly-to, the property search job), the path
// request and the four focus queries with their summaries.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/state/app_state.hpp"
#include "analysis/bitset.hpp"
#include "analysis/result.hpp"
#include "analysis/result_store.hpp"
#include "app/state/focus.hpp"
#include "app/state/saved_views.hpp"
#include "app/state/search.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "render/scene.hpp"
#include "store/builder.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace orbel::app {
namespace {

using U32s = std::vector<std::uint32_t>;

// An empty name or title is stored as a null cell, not as an empty text. The node's index is its
// place in the list given to build().
struct Node {
  std::string id;
  std::optional<std::string> name, title;
};

// Both ends are node indices. The time is written only when build() is given a time semantics;
// otherwise it is ignored.
struct Edge {
  std::uint32_t s = 0, d = 0;
  std::int64_t at = 0;
};


class SearchFocus : public testing::ViewBundles {
 protected:
  // Text properties "name" and "title"; edge times in microseconds when a
  // time semantics is given.
  store::DatasetHandle build(std::vector<Node> const& nodes, std::vector<Edge> const& edges,
                             std::optional<store::TimeSemantics> time = std::nullopt, bool directed = true) {
    // The order of the fields fixes the order of the cells in each row pushed below: name, then
    // title. The edge field `at` exists only for a dataset with times.
    store::EntitySchema node_schema, edge_schema;
    node_schema.fields.push_back({"name", store::PropType::of(store::PropKind::Utf8), true});
    node_schema.fields.push_back({"title", store::PropType::of(store::PropKind::Utf8), true});
    if (time) edge_schema.fields.push_back({"at", store::PropType::timestamp("us"), true});
    // The counter gives each dataset its own directory, so a test can build several side by side,
    // as the reachability test does with three.
    auto b = store::new_dataset_builder(dir_ / std::to_string(next_++), "search", directed, node_schema, edge_schema, true);
    EXPECT_TRUE(b) << b.error().display();
    if (time) {
      EXPECT_TRUE(store::declare_edge_roles(*b, store::EdgeRoles{{}, {}, store::TimeDecl{"at", {}, *time}}));
    }
    auto text = [](std::optional<std::string> const& v) {
      return v ? store::PropValue(store::PropValue::Str{*v}) : store::PropValue(store::PropValue::Null{});
    };
    for (auto const& n : nodes) {
      std::vector<store::PropValue> cells{text(n.name), text(n.title)};
      auto pushed = store::push_node_row(*b, store::IdRef{std::string_view(n.id)}, cells);
      EXPECT_TRUE(pushed) << pushed.error().display();
    }
    std::vector<std::uint32_t> src, dst;
    for (auto const& e : edges) {
      std::vector<store::PropValue> cells;
      if (time) cells.push_back(store::PropValue::I64{e.at});
      // An edge row carries only properties. Its ends are collected in two separate lists, in the
      // same order as the rows, and handed over when the dataset is finished.
      EXPECT_TRUE(store::push_edge_row(*b, std::nullopt, cells));
      src.push_back(e.s);
      dst.push_back(e.d);
    }
    return finish_and_open(std::move(*b), src, dst);
  }

  static std::vector<Node> ids(std::vector<std::string> const& names) {
    std::vector<Node> nodes;
    for (auto const& id : names) nodes.push_back({id, {}, {}});
    return nodes;
  }

  static void open(AppState& state, store::DatasetHandle dataset, std::optional<render::Positions> positions = {}) {
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = dataset;
    // Without positions the workspace has no scene. That is enough for hits, jobs and focuses; the
    // fly-to test passes positions because it checks where the camera goes.
    if (positions) {
      auto scene = render::build_scene(dataset, std::make_shared<render::Positions const>(*positions), 1);
      ASSERT_TRUE(scene) << scene.error().display();
      ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
    }
    state.workspace = std::move(ws);
  }
};

// ---- Search ------------------------------------------------------------------

TEST_F(SearchFocus, ExactIdSharedAsPrefixFliesWithoutJobAndNeverZoomsOut) {
  // The IDs are deliberately out of order: "ab" is node 0, "a" node 1 and "abc" node 2. Hits in
  // byte order are then 1, 0, 2, which node order could not produce by chance.
  auto ds = build(ids({"ab", "a", "abc"}), {});
  // Extent 100: the floor is 600 / max(0.2, 30) = 20 pixels per unit.
  render::Positions const pos{{0, 0}, {100, 40}, {50, 100}};
  struct Case {
    double zoom_before, zoom_after;
  };
  // A zoom of 1 is below the floor and rises to 20. A zoom of 50 is already closer and stays, so
  // flying to a node does not zoom out.
  for (auto const c : {Case{1.0, 20.0}, Case{50.0, 50.0}}) {
    AppState state(no_resources());
    open(state, ds, pos);
    state.canvas_size = {600, 400};
    state.workspace->camera = {{7, 7}, c.zoom_before};
    // The page of neighbours belongs to the old selection. It starts at 9 so that its return to 0
    // with the new selection can be seen.
    state.workspace->neighbour_page = 9;
    state.workspace->search_edit = "a";
    run_search(state);
    auto const& ws = *state.workspace;
    EXPECT_EQ(ws.search_hits, (U32s{1, 0, 2}));  // "a", "ab", "abc" in byte order
    EXPECT_EQ(ws.search_fields, std::vector<std::string>{"id"});
    EXPECT_EQ(ws.selection, (Selection{Selection::Kind::Node, 1}));
    EXPECT_EQ(ws.neighbour_page, 0u);
    EXPECT_EQ(ws.camera.center, (std::array<double, 2>{100, 40}));
    EXPECT_DOUBLE_EQ(ws.camera.zoom, c.zoom_after);
    EXPECT_TRUE(state.job_list.jobs().empty());
  }
}

TEST_F(SearchFocus, SixHundredPrefixMatchesKeepTheFirstFiveHundredAndStartTheJob) {
  // Node i has ID "kk{599 - i}", so byte order runs against node order.
  std::vector<std::string> names;
  // Node 0 is "kk599" and node 599 is "kk000". The padding to three digits makes byte order agree
  // with the order of the numbers.
  for (int i = 599; i >= 0; --i) names.push_back(fmt::format("kk{:03}", i));
  auto nodes = ids(names);
  nodes[150].name = "kk in a name";  // "kk449", an ID hit already
  nodes[3].name = "KK in a name";    // "kk596", past the first 500
  AppState state(no_resources());
  open(state, build(nodes, {}));
  state.workspace->search_edit = "kk";
  run_search(state);
  U32s expected;
  // The first 500 IDs run from "kk000", node 599, to "kk499", node 100. Node 3, "kk596", falls
  // outside, which leaves it for the name search to find.
  for (std::uint32_t i = 599; i >= 100; --i) expected.push_back(i);
  EXPECT_EQ(state.workspace->search_hits, expected);
  EXPECT_EQ(state.workspace->search_fields, std::vector<std::string>{"id"});
  // No ID is exactly "kk", so nothing is selected, however many IDs begin with it.
  EXPECT_FALSE(state.workspace->selection);
  ASSERT_EQ(state.job_list.jobs().size(), 1u);
  EXPECT_EQ(test::started_jobs(state.job_list), std::vector<std::string>{"search"});
  // Until the job is drained the ID hits stand alone. Its result is then added after them, and the
  // list of searched fields gains "name".
  test::drain_finished_jobs(state, 1);
  // The name column adds node 3 after the ID hits; node 150 is there already.
  expected.push_back(3);
  EXPECT_EQ(state.workspace->search_hits, expected);
  EXPECT_EQ(state.workspace->search_fields, (std::vector<std::string>{"id", "name"}));
}

TEST_F(SearchFocus, BlanksAreTrimmedAndOneLetterSearchesIdsOnly) {
  auto nodes = ids({"x1", "x2", "y"});
  nodes[2].name = "x marks";
  auto ds = build(nodes, {});
  struct Case {
    std::string typed, text;
    U32s hits;
    bool job;
  };
  // Trimming covers Unicode blanks too: the no-break space, the ideographic space and the em
  // space. Searching "x" leaves out node 2, although its name begins with x, because a text of one
  // byte starts no property search.
  Case const cases[] = {
      {" \t\u00a0x2\u3000\n", "x2", {1}, false},  // exact: selected, no job
      {"x", "x", {0, 1}, false},                   // one byte: IDs only
      {"  ", "", {}, false},
      {"\u2003ma ", "ma", {}, true},  // two bytes, no ID hit: the property search
  };
  for (auto const& c : cases) {
    // A fresh state for each case, so hits and jobs of the case before cannot count towards this
    // one.
    AppState state(no_resources());
    open(state, ds);
    state.workspace->search_edit = c.typed;
    run_search(state);
    EXPECT_EQ(state.workspace->search_text, c.text) << c.typed;
    EXPECT_EQ(state.workspace->search_hits, c.hits) << c.typed;
    EXPECT_EQ(state.job_list.jobs().size(), c.job ? 1u : 0u) << c.typed;
    if (c.job) {
      test::drain_finished_jobs(state, 1);
      EXPECT_EQ(state.workspace->search_hits, U32s{2});
      EXPECT_EQ(state.workspace->search_fields, std::vector<std::string>{"name"});
    }
  }
}

TEST_F(SearchFocus, ANewSearchCancelsTheLastPropertySearch) {
  auto nodes = ids({"a", "b"});
  nodes[1].name = "zebra";
  AppState state(no_resources());
  open(state, build(nodes, {}));
  state.workspace->search_edit = "zeb";
  run_search(state);
  ASSERT_TRUE(state.workspace->search_job);
  // Copied because the next search clears the workspace's own handle, and the cancelled job has to
  // be asked about afterwards.
  auto const first = *state.workspace->search_job;
  state.workspace->search_edit = "a";
  run_search(state);
  EXPECT_TRUE(first.cancel_requested());
  EXPECT_FALSE(state.workspace->search_job);
  EXPECT_EQ(state.workspace->search_hits, U32s{0});
  // The cancelled job still has to be drained. Its text "zeb" matches node 1, so a late result
  // that was let in would change the hits from just node 0.
  test::drain_finished_jobs(state, 1);
  EXPECT_EQ(state.workspace->search_hits, U32s{0});
  EXPECT_EQ(state.workspace->search_fields, std::vector<std::string>{"id"});
}

TEST_F(SearchFocus, TheLabelColumnIsSearchedFirst) {
  // The search is for "ZEBR", which "zebu" does not contain, so node 2 must stay out. Node 0
  // matches by name and node 1 by title, so the order of the hits shows which column was searched
  // first.
  std::vector<Node> nodes{{"a", "zebra", {}}, {"b", {}, "zebra crossing"}, {"c", "zebu", "zebu"}};
  auto ds = build(nodes, {});
  struct Case {
    std::optional<std::string> label;
    U32s hits;
    std::vector<std::string> fields;
  };
  // With "title" as label, node 1 comes before node 0. No label, or one that names no column,
  // leaves the columns in the order of the schema.
  Case const cases[] = {
      {std::nullopt, {0, 1}, {"name", "title"}},
      {"title", {1, 0}, {"title", "name"}},
      {"missing", {0, 1}, {"name", "title"}},
  };
  for (auto const& c : cases) {
    AppState state(no_resources());
    open(state, ds);
    state.workspace->style.label_field = c.label;
    // Typed in capitals while the stored texts are in small letters, so the property search has to
    // ignore case.
    state.workspace->search_edit = "ZEBR";
    run_search(state);
    test::drain_finished_jobs(state, 1);
    EXPECT_EQ(state.workspace->search_hits, c.hits) << c.label.value_or("-");
    EXPECT_EQ(state.workspace->search_fields, c.fields) << c.label.value_or("-");
  }
}

TEST_F(SearchFocus, PathTargetsAreWholeIds) {
  auto ds = build(ids({"a", "b", "c"}), {{0, 1}, {1, 2}});
  AppState state(no_resources());
  open(state, ds);
  request_shortest_path(state, 0, "zz");
  // The blank after "c" counts as part of the ID. The search box would trim it, but a path target
  // is taken as it stands.
  request_shortest_path(state, 0, "c ");
  // The starting index is checked against the three nodes before any job starts, and the refusal
  // is a notice like the two above.
  request_shortest_path(state, 7, "c");
  EXPECT_TRUE(state.job_list.jobs().empty());
  ASSERT_EQ(state.notices.size(), 3u);
  EXPECT_EQ(state.notices[0].text, "node `zz` not found");
  EXPECT_TRUE(state.notices[0].is_error);
  EXPECT_EQ(state.notices[1].text, "node `c ` not found");
  EXPECT_EQ(state.notices[2].text, "node index 7 is not in the dataset (3 nodes)");

  request_shortest_path(state, 0, "c");
  EXPECT_EQ(test::started_jobs(state.job_list), std::vector<std::string>{"shortest path"});
  test::drain_finished_jobs(state, 1);
  ASSERT_TRUE(state.workspace->focus);
  EXPECT_EQ(state.workspace->focus->summary, "shortest directed path (2 hops)");
  // Edge 0 joins a to b and edge 1 joins b to c, so the focus lists edges by their index in the
  // dataset, while the overlay below holds the three nodes.
  EXPECT_EQ(state.workspace->focus->edges, (U32s{0, 1}));
  ASSERT_TRUE(state.workspace->focus_overlay);
  EXPECT_EQ(state.workspace->focus_overlay->nodes, (U32s{0, 1, 2}));
}

TEST_F(SearchFocus, AnUndirectedPathIsNotCalledDirected) {
  // Both edges are stored pointing back towards a. The path from a to c is found only if edges may
  // be walked against their stored direction.
  auto ds = build(ids({"a", "b", "c"}), {{1, 0}, {2, 1}}, std::nullopt, false);
  AppState state(no_resources());
  open(state, ds);
  request_shortest_path(state, 0, "c");
  test::drain_finished_jobs(state, 1);
  ASSERT_TRUE(state.workspace->focus);
  EXPECT_EQ(state.workspace->focus->summary, "shortest path (2 hops)");
}

// ---- Focuses -----------------------------------------------------------------

TEST_F(SearchFocus, NeighbourhoodAndDegreeOfInterestSummaries) {
  // a -> b, a -> c, b -> d
  auto ds = build(ids({"a", "b", "c", "d"}), {{0, 1}, {0, 2}, {1, 3}});
  AppState state(no_resources());
  open(state, ds);

  // One hop outwards from a reaches b and c, so there are three nodes with the seed and two edges.
  // The seed comes first, with the value 0.
  ASSERT_TRUE(focus_neighbourhood(state, 0, FocusDir::Out, 1));
  auto const* f = &*state.workspace->focus;
  EXPECT_EQ(f->summary, "1-hop Out neighborhood of a");
  EXPECT_EQ(f->query.kind, FocusQuery::Kind::Neighborhood);
  EXPECT_EQ(f->nodes.size(), 3u);
  EXPECT_EQ(f->nodes[0], (std::pair<std::uint32_t, float>{0, 0.0f}));
  EXPECT_EQ(f->edges, (U32s{0, 1}));
  EXPECT_TRUE(f->badges.empty());
  EXPECT_FALSE(f->truncated);
  ASSERT_TRUE(focus_neighbourhood(state, 3, FocusDir::In, 2));
  EXPECT_EQ(state.workspace->focus->summary, "2-hop In neighborhood of d");

  ASSERT_TRUE(focus_doi(state, 0, FocusDir::Both, 1, 10, {}));
  // The pointer leads into the workspace's focus, so it is taken again after a new focus has
  // replaced the one it was read from.
  f = &*state.workspace->focus;
  EXPECT_EQ(f->summary, "3 most interesting of 3 nodes within 1 hop (Both) of a");
  // A degree-of-interest focus has one badge for each node, where the neighbourhood above had
  // none.
  EXPECT_EQ(f->badges.size(), f->nodes.size());
  // With the second hop, d comes in through b and the count goes from 3 to 4. The budget of 10 is
  // larger than either count, so nothing is cut.
  ASSERT_TRUE(focus_doi(state, 0, FocusDir::Both, 2, 10, {}));
  EXPECT_EQ(state.workspace->focus->summary, "4 most interesting of 4 nodes within 2 hops (Both) of a");
  // The seed is kept besides the budget's two.
  ASSERT_TRUE(focus_doi(state, 0, FocusDir::Out, 2, 2, {}));
  EXPECT_EQ(state.workspace->focus->summary, "3 most interesting of 4 nodes within 2 hops (Out) of a");

  ASSERT_TRUE(expand_doi_focus(state, 1));
  f = &*state.workspace->focus;
  EXPECT_TRUE(f->summary.ends_with(" \u00b7 1 expanded")) << f->summary;
  EXPECT_EQ(f->query.expanded, U32s{1});
  // The expansion was given only a node. The budget of 2 and the direction have to be carried over
  // from the focus being expanded.
  EXPECT_EQ(f->query.keep, 2u);
  EXPECT_EQ(f->query.dir, FocusDir::Out);
  // Expanding the same node again is recorded a second time, not merged, and the summary counts
  // both.
  ASSERT_TRUE(expand_doi_focus(state, 1));
  EXPECT_EQ(state.workspace->focus->query.expanded, (U32s{1, 1}));
  EXPECT_TRUE(state.workspace->focus->summary.ends_with(" \u00b7 2 expanded"));
}

// Stores a pagerank result of these scores and lets the window see it.
bool store_pagerank(AppState& state, store::DatasetHandle const& ds, std::vector<double> scores) {
  auto result = analysis::new_analysis_result("pagerank", "power", "out");
  // The result is tied to this dataset by its ID, which is set before saving.
  result.meta.dataset_id = ds->manifest().dataset_id;
  analysis::add_result_column(result, "score", analysis::ColumnEntity::Node, analysis::column_kind::Numeric{}, "score",
                              std::move(scores));
  // Saving puts the result with the dataset on disk, and the refresh after it makes the open
  // workspace notice it. A failed save returns before the refresh.
  if (!analysis::save_result(*ds, result)) return false;
  refresh_stored_results(*state.workspace);
  return true;
}

TEST_F(SearchFocus, DegreeOfInterestPriorIsPagerankElseDegree) {
  // a -> b, a -> c, a -> d, d -> e: by degree d is the most interesting of
  // a's out-neighbours; a stored pagerank that favours c picks c instead.
  auto ds = build(ids({"a", "b", "c", "d", "e"}), {{0, 1}, {0, 2}, {0, 3}, {3, 4}});
  // With a budget of 1 the focus holds the seed and the single most interesting neighbour. The
  // nodes are sorted, so the test does not depend on the order the focus keeps them in.
  auto pick = [&](AppState& state) {
    EXPECT_TRUE(focus_doi(state, 0, FocusDir::Out, 1, 1, {}));
    std::vector<std::uint32_t> nodes;
    for (auto const& [v, value] : state.workspace->focus->nodes) nodes.push_back(v);
    std::sort(nodes.begin(), nodes.end());
    return nodes;
  };
  AppState state(no_resources());
  open(state, ds);
  // Node d has two edges, one from a and one to e, while b and c have one each, so degree picks
  // node 3.
  EXPECT_EQ(pick(state), (U32s{0, 3}));

  ASSERT_TRUE(store_pagerank(state, ds, {0.1, 0.1, 0.6, 0.1, 0.1}));
  // The same request on the same dataset now picks node 2, whose score of 0.6 outweighs the higher
  // degree of d.
  EXPECT_EQ(pick(state), (U32s{0, 2}));
}

TEST_F(SearchFocus, ExpandNeedsADoiFocus) {
  AppState empty(no_resources());
  // Both calls report the missing dataset as an error, so they can be made on a state with no
  // workspace.
  EXPECT_EQ(expand_doi_focus(empty, 0).error(), "no dataset is open");
  EXPECT_EQ(focus_reachability(empty, 0, true).error(), "no dataset is open");

  auto ds = build(ids({"a", "b"}), {{0, 1}});
  AppState state(no_resources());
  open(state, ds);
  EXPECT_EQ(expand_doi_focus(state, 1).error(), "expand needs a DOI focus (`doi`)");
  ASSERT_TRUE(focus_neighbourhood(state, 0, FocusDir::Both, 1));
  // Having a focus is not enough: a neighbourhood is refused with the same words as no focus at
  // all, and it stays in place.
  EXPECT_EQ(expand_doi_focus(state, 1).error(), "expand needs a DOI focus (`doi`)");
  EXPECT_EQ(state.workspace->focus->summary, "1-hop Both neighborhood of a");
  // The dataset has nodes 0 and 1, so index 2 is out of range. The failed request leaves the
  // earlier focus as it was.
  EXPECT_FALSE(focus_neighbourhood(state, 2, FocusDir::Both, 1));
  EXPECT_EQ(state.workspace->focus->summary, "1-hop Both neighborhood of a");
}

TEST_F(SearchFocus, ReachabilityKeepsTwentyThousandInEightBands) {
  // A star: 24,999 edges out of n0, all at time 5.
  std::uint32_t const n = 25'000;
  std::vector<Node> nodes;
  std::vector<Edge> edges;
  for (std::uint32_t i = 0; i < n; ++i) nodes.push_back({fmt::format("n{}", i), {}, {}});
  // Starts at 1 so that the centre gets no edge to itself: 25,000 nodes give 24,999 edges.
  for (std::uint32_t i = 1; i < n; ++i) edges.push_back({0, i, 5});
  AppState state(no_resources());
  open(state, build(nodes, edges, store::TimeSemantics::Event));
  ASSERT_TRUE(focus_reachability(state, 0, true));
  auto const& f = *state.workspace->focus;
  // The summary's count leaves out the seed, but the 20,000 nodes that are kept include it. That
  // is why 19,999 edges are expected below.
  EXPECT_EQ(f.summary, "24999 nodes reachable from n0 by time-respecting paths (first 20000 shown)");
  EXPECT_TRUE(f.truncated);
  ASSERT_EQ(f.nodes.size(), 20'000u);
  EXPECT_EQ(f.nodes[0].first, 0u);
  // The band is a whole-number division: indices 0 to 2,499 give 0, index 2,500 gives 1 and the
  // last one, 19,999, gives 7. Bands follow a node's place in the list, as the times here are all
  // equal.
  for (std::size_t i = 0; i < f.nodes.size(); ++i)
    ASSERT_EQ(f.nodes[i].second, static_cast<float>(8 * i / 20'000)) << i;
  EXPECT_EQ(f.edges.size(), 19'999u);  // the seed came through no edge
  EXPECT_EQ(f.query.kind, FocusQuery::Kind::Reach);
  EXPECT_TRUE(f.query.forward);
}

TEST_F(SearchFocus, ReachabilityStartTimesAndTexts) {
  // a -(5)-> b -(9)-> c
  std::vector<Edge> const edges{{0, 1, 5}, {1, 2, 9}};
  // The same edges are stored under two meanings of time, and a third dataset has no times at all,
  // so a difference in the results comes from the time role alone.
  auto event = build(ids({"a", "b", "c"}), edges, store::TimeSemantics::Event);
  auto observed = build(ids({"a", "b", "c"}), edges, store::TimeSemantics::ObservedFirst);
  auto untimed = build(ids({"a", "b", "c"}), {{0, 1, 0}});
  struct Case {
    store::DatasetHandle ds;
    std::uint32_t node;
    bool forward;
    std::optional<render::TimeWindow> window;
    std::string summary;
  };
  // A window moves the starting time. Forwards from 6, the edge at 5 has already passed; backwards
  // from 8, the edge at 9 is still to come. Both leave 0 nodes. Without a window, 5 then 9 is in
  // order and reaches two.
  Case const cases[] = {
      {event, 0, true, std::nullopt, "2 nodes reachable from a by time-respecting paths"},
      {event, 0, true, render::TimeWindow{6, 20}, "0 nodes reachable from a by time-respecting paths"},
      {event, 2, false, std::nullopt, "2 nodes that can reach c by time-respecting paths"},
      {event, 2, false, render::TimeWindow{0, 8}, "0 nodes that can reach c by time-respecting paths"},
      {observed, 0, true, std::nullopt,
       "2 nodes reachable from a by time-respecting paths \u2014 upper bound: edge times are observation times"},
  };
  for (auto const& c : cases) {
    AppState state(no_resources());
    open(state, c.ds);
    // The window is set on the workspace directly, before the focus is asked for, since the search
    // reads it from there.
    state.workspace->edge_view_edit.window = c.window;
    ASSERT_TRUE(focus_reachability(state, c.node, c.forward)) << c.summary;
    EXPECT_EQ(state.workspace->focus->summary, c.summary);
    EXPECT_FALSE(state.workspace->focus->truncated);
  }
  AppState state(no_resources());
  open(state, untimed);
  ASSERT_TRUE(focus_neighbourhood(state, 0, FocusDir::Out, 1));
  // Edges alone do not make a dataset fit for this query. The refusal also leaves the
  // neighbourhood focus set just before it in place.
  EXPECT_EQ(focus_reachability(state, 0, true).error(), "this dataset declares no time role");
  EXPECT_EQ(state.workspace->focus->query.kind, FocusQuery::Kind::Neighborhood);
}

// A focus asked outside any command, as the inspector's rows and chips and
// the canvas's keys ask it, records what it was found from: the time role
// for reachability, the stored scores and the node set a degree-of-interest
// focus ranks by (kept through an expansion), nothing for a neighbourhood.
TEST_F(SearchFocus, AFocusAskedOutsideACommandRecordsWhatItWasFoundFrom) {
  using Origins = std::set<std::string, std::less<>>;
  // The edge times matter only for reachability; the other focuses below run on the same dataset
  // and must not report the time role.
  auto ds = build(ids({"a", "b", "c", "d", "e"}), {{0, 1, 5}, {0, 2, 6}, {0, 3, 7}, {3, 4, 9}},
                  store::TimeSemantics::Event);
  AppState state(no_resources());
  open(state, ds);
  ASSERT_TRUE(store_pagerank(state, ds, {0.1, 0.1, 0.6, 0.1, 0.1}));
  Workspace& ws = *state.workspace;
  // Reads the record again on each call and returns a copy, so one check does not hold on to the
  // result of an earlier focus.
  auto const origins = [&] { return ws.origins.focus; };

  ASSERT_TRUE(focus_reachability(state, 0, true));
  EXPECT_EQ(origins(), (Origins{"role:time"}));
  ASSERT_TRUE(focus_neighbourhood(state, 0, FocusDir::Out, 1));
  // The record is replaced, not added to: the time role of the focus before it has to be gone.
  EXPECT_EQ(origins(), Origins{});
  ASSERT_TRUE(focus_doi(state, 0, FocusDir::Out, 1, 2, {}));
  EXPECT_EQ(origins(), (Origins{"analysis:pagerank"}));

  // A node set chosen by a field: the interest favours its members.
  auto set = analysis::bitset_with_len(5);
  // Bit 3 stands for node d, one of the three out-neighbours of a, so the set touches nodes that
  // the next focus ranks.
  analysis::bitset_insert(set, 3);
  ws.node_set = std::make_shared<analysis::BitSet const>(std::move(set));
  // The workspace records separately where its node set came from. A focus that ranks by the set
  // has to take this entry over beside its own.
  ws.origins.node_set = {"secret"};
  ASSERT_TRUE(focus_doi(state, 0, FocusDir::Out, 1, 2, {}));
  EXPECT_EQ(origins(), (Origins{"analysis:pagerank", "secret"}));
  // The set and its record are removed before the expansion. If "secret" is still reported
  // afterwards, it can only come from what the focus had recorded for itself.
  ws.node_set.reset();
  ws.origins.node_set.clear();
  ASSERT_TRUE(expand_doi_focus(state, 3));
  EXPECT_EQ(origins(), (Origins{"analysis:pagerank", "secret"})) << "an expansion keeps what the focus was found from";
  // A failed search leaves the focus and its record as they were.
  EXPECT_FALSE(focus_reachability(state, 9, true));
  // Index 9 is outside the five nodes. Had the record been cleared before the search was known to
  // succeed, the focus still on show would have lost its origins.
  EXPECT_EQ(origins(), (Origins{"analysis:pagerank", "secret"}));
}

}  // namespace
}  // namespace orbel::app
