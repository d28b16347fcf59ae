// Frozen scopes: resolving edge choices and node IDs, the exact counts of a
// built scope, its registration and answer, and how work reads a scope.

#include "control/scope.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "control/scope_bundle.hpp"
#include "core/channel.hpp"
#include "core/json/json.hpp"

namespace orbel::control {
namespace {

namespace ca = orbel::control_api;
using analysis::EdgeSelector;
using testing::BundleEdge;
using testing::BundleSpec;
using testing::TempFolder;

// Both variants hold the same types, weights and times and differ only in the declared roles, so a
// refusal on the plain one comes from the missing role and not from missing data.
BundleSpec typed_spec(bool roles) {
  BundleSpec g;
  g.nodes = 3;
  g.edges = {{0, 1, "a", 1, 10}, {1, 2, "b", 2, 20}};
  g.typed = g.weighted = g.timed = roles;
  return g;
}

// One row of the table. With `selector` set the call must succeed with exactly that selection and
// the error fields are ignored; without it the code, message, path and retry flag are compared
// together as one error.
struct EdgeChoiceCase {
  std::string name;
  bool roles;  // edge types a and b, a weight and a time role; or none
  ca::EdgeChoice choice;
  // Passed in as the view's current selection; empty stands for a view that has none yet.
  std::optional<EdgeSelector> live;
  std::optional<EdgeSelector> selector;  // the expected selection, or an error:
  ca::ErrorCode code = ca::ErrorCode::InvalidArgument;
  std::string message;
  std::string path;
  bool retryable = false;
};

TEST(ResolveEdgeChoice, SelectionsAndErrors) {
  TempFolder tmp;
  auto plain = testing::build_bundle(tmp.path() / "plain", typed_spec(false));
  auto rich = testing::build_bundle(tmp.path() / "rich", typed_spec(true));
  ASSERT_TRUE(plain && rich);
  using Sel = ca::edge_choice::Selector;
  float const inf = std::numeric_limits<float>::infinity();
  // The row that copies this selection runs on the bundle without roles, so it also shows that a
  // display choice is taken over as it is, without checking its types, window or weight against
  // the dataset.
  EdgeSelector live{std::vector<std::string>{"b"}, std::pair<std::int64_t, std::int64_t>{1, 2}, 0.5f};
  // Some rows pin the order of the checks as well as their words. A lone window_from on a bundle
  // without a time role must complain about the missing bound, and an infinite weight without a
  // weight role about the number; the role is reported only once the value itself is well formed.
  // Times are read into microseconds, so the epoch in RFC 3339 with "20" gives the window 0 to 20.
  // Types keep the order they were given in: b, a stays b, a.
  std::vector<EdgeChoiceCase> cases = {
      {"all", false, ca::edge_choice::All{}, std::nullopt, EdgeSelector{}},
      {"display copies the live selection", false, ca::edge_choice::Display{}, live, live},
      {"display without a live selection", false, ca::edge_choice::Display{}, std::nullopt, std::nullopt,
       ca::ErrorCode::NotReady, "the view has no edge selection yet", "edges", true},
      {"window_from only, no time role", false, Sel{std::nullopt, "1", std::nullopt, std::nullopt}, std::nullopt,
       std::nullopt, ca::ErrorCode::InvalidArgument, "give both window_from and window_to", "edges.window_from"},
      {"window_to only", true, Sel{std::nullopt, std::nullopt, "1", std::nullopt}, std::nullopt, std::nullopt,
       ca::ErrorCode::InvalidArgument, "give both window_from and window_to", "edges.window_from"},
      {"window without a time role", false, Sel{std::nullopt, "1", "2", std::nullopt}, std::nullopt, std::nullopt,
       ca::ErrorCode::UnsupportedCapability, "this dataset declares no time role", "edges.window_from"},
      {"equal bounds", true, Sel{std::nullopt, "5", "5", std::nullopt}, std::nullopt, std::nullopt,
       ca::ErrorCode::InvalidArgument, "the window is empty: window_to must be after window_from", "edges.window_to"},
      {"a word for a time", true, Sel{std::nullopt, "yesterday", "5", std::nullopt}, std::nullopt, std::nullopt,
       ca::ErrorCode::InvalidArgument, "`yesterday` is not a time (RFC 3339 or µs)", "edges.window_from"},
      {"a bad upper bound", true, Sel{std::nullopt, "5", "soon", std::nullopt}, std::nullopt, std::nullopt,
       ca::ErrorCode::InvalidArgument, "`soon` is not a time (RFC 3339 or µs)", "edges.window_to"},
      {"RFC 3339 and microseconds", true, Sel{std::nullopt, "1970-01-01T00:00:00Z", "20", std::nullopt},
       std::nullopt, EdgeSelector{std::nullopt, std::pair<std::int64_t, std::int64_t>{0, 20}, std::nullopt}},
      {"infinite weight before the role", false, Sel{std::nullopt, std::nullopt, std::nullopt, inf}, std::nullopt,
       std::nullopt, ca::ErrorCode::InvalidArgument, "not a finite number", "edges.min_weight"},
      {"NaN weight", true, Sel{std::nullopt, std::nullopt, std::nullopt, std::nanf("")}, std::nullopt, std::nullopt,
       ca::ErrorCode::InvalidArgument, "not a finite number", "edges.min_weight"},
      {"weight without a weight role", false, Sel{std::nullopt, std::nullopt, std::nullopt, 1.0f}, std::nullopt,
       std::nullopt, ca::ErrorCode::UnsupportedCapability, "this dataset declares no weight role",
       "edges.min_weight"},
      {"negative weight accepted", true, Sel{std::nullopt, std::nullopt, std::nullopt, -1.0f}, std::nullopt,
       EdgeSelector{std::nullopt, std::nullopt, -1.0f}},
      {"types without a type role", false, Sel{std::vector<std::string>{"a"}, {}, {}, {}}, std::nullopt, std::nullopt,
       ca::ErrorCode::UnsupportedCapability, "this dataset declares no edge type role", "edges.types"},
      {"an unknown type", true, Sel{std::vector<std::string>{"a", "zz"}, {}, {}, {}}, std::nullopt, std::nullopt,
       ca::ErrorCode::InvalidArgument, "unknown edge type `zz` (known: a, b)", "edges.types"},
      {"known types", true, Sel{std::vector<std::string>{"b", "a"}, {}, {}, {}}, std::nullopt,
       EdgeSelector{std::vector<std::string>{"b", "a"}, std::nullopt, std::nullopt}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = resolve_edge_choice(c.roles ? *rich : *plain, c.choice, c.live);
    if (c.selector) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, *c.selector);
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), ca::make_control_error(c.code, c.message, c.retryable, c.path));
  }
}

TEST(ResolveNodeIds, LimitsUnknownsAndRepeats) {
  TempFolder tmp;
  BundleSpec g;
  // Seventy nodes put n64 and n65 past the first 64 bits of the set, so the checks below also
  // cover members beyond one 64-bit word.
  g.nodes = 70;
  auto ds = testing::build_bundle(tmp.path() / "b", g);
  ASSERT_TRUE(ds);

  auto none = resolve_node_ids(*ds, {}, "source.ids");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), ca::make_control_error(ca::ErrorCode::InvalidArgument, "give at least one node ID", false,
                                                 "source.ids"));

  // The limit applies to list entries, not to distinct nodes: 10000 copies of n65 are accepted and
  // collapse to one member, while the set's length is still the 70 nodes of the dataset.
  std::vector<std::string> at_limit(10000, "n65");
  auto ok = resolve_node_ids(*ds, at_limit, "source.ids");
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(analysis::bitset_count(*ok), 1u);
  EXPECT_TRUE(analysis::bitset_contains(*ok, 65));
  EXPECT_EQ(ok->len, 70u);

  // One entry more is refused, although the list names just two different nodes that both exist.
  at_limit.push_back("n1");
  auto over = resolve_node_ids(*ds, at_limit, "where");
  ASSERT_FALSE(over);
  // The same list never fits: not retryable, and the way out is named.
  EXPECT_EQ(over.error(), ca::make_control_error(ca::ErrorCode::ResourceLimit, "at most 10000 node IDs per list",
                                                 false, "where", std::string(control::kNodeListRecovery)));

  // Known IDs, repeated or not, must stay out of the error. Of the 25 unknown ones, x0 to x24, the
  // message quotes only the first 20 in list order, so the expected text ends at x19.
  std::vector<std::string> mixed{"n3", "n3", "n0"};
  std::string quoted;
  for (int i = 0; i < 25; ++i) {
    mixed.push_back("x" + std::to_string(i));
    if (i < 20) quoted += (i ? ", x" : "x") + std::to_string(i);
  }
  auto unknown = resolve_node_ids(*ds, mixed, "source.ids");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(),
            ca::make_control_error(ca::ErrorCode::InvalidArgument, "unknown node IDs: " + quoted, false, "source.ids",
                                   "IDs are exact original identifiers; use orbel_query `node` with `label` to search."));

  auto repeated = resolve_node_ids(*ds, {"n3", "N3", "n3"}, "source.ids");
  ASSERT_FALSE(repeated) << "IDs are matched exactly: N3 is not n3";
  // A repeated ID is not an error; it sets the same bit again, so three entries give two members.
  auto twice = resolve_node_ids(*ds, {"n3", "n64", "n3"}, "source.ids");
  ASSERT_TRUE(twice);
  EXPECT_EQ(analysis::bitset_count(*twice), 2u);
}

// Fills a request with fixed texts, whatever the node set holds. No node set means the whole
// graph. The scope ID is the same for every request made here, so a test that registers several
// scopes in one table must change it on the later ones.
ScopeRequest request_for(std::optional<analysis::BitSet> nodes, EdgeSelector edges, std::string source = "nodes") {
  ScopeRequest r;
  r.scope_id = "scp_0123456789ab";
  r.description = "2 listed nodes";
  r.dataset_fingerprint = "fp";
  r.node_set = std::move(nodes);
  r.edge_selection = std::move(edges);
  r.source = std::move(source);
  return r;
}

// `len` is the dataset's node count, not the number of members, and the members are node indices
// below it.
analysis::BitSet set_of(std::uint64_t len, std::vector<std::uint32_t> const& members) {
  auto s = analysis::bitset_with_len(len);
  for (auto m : members) analysis::bitset_insert(s, m);
  return s;
}

TEST(BuildScope, ParallelEdgesOneOutsideTheSelection) {
  TempFolder tmp;
  BundleSpec g;
  g.nodes = 4;
  // Edges 0 and 1 join the same two nodes and differ only in type, edge 2 leaves the node set, and
  // edge 3 is a loop on a node outside it. With nodes 0 and 1 and type a, only edge 0 counts.
  g.edges = {{0, 1, "a"}, {0, 1, "b"}, {1, 2, "a"}, {3, 3, "a"}};
  g.typed = true;
  auto ds = testing::build_bundle(tmp.path() / "b", g);
  ASSERT_TRUE(ds);
  EdgeSelector only_a{std::vector<std::string>{"a"}, std::nullopt, std::nullopt};
  auto scope = build_scope(*ds, request_for(set_of(4, {0, 1}), only_a));
  ASSERT_TRUE(scope) << scope.error().message;
  EXPECT_EQ(scope->definition.nodes, 2u);
  EXPECT_EQ(scope->definition.edges, 1u);
  EXPECT_EQ(scope->definition.edge_selection, "types a");
  EXPECT_EQ(scope->definition.edge_semantics, kScopeEdgeSemantics);
  EXPECT_EQ(scope->definition.source, "nodes");
  EXPECT_EQ(scope->definition.dataset_fingerprint, "fp");
  EXPECT_TRUE(scope->definition.directed);
  EXPECT_EQ(scope->edge_selection, only_a);

  // Edges are asked for by their row index, so parallel edges are judged one by one; an index past
  // the last edge gives false rather than an error.
  EXPECT_TRUE(edge_in_scope(*scope, *ds, 0));
  EXPECT_FALSE(edge_in_scope(*scope, *ds, 1)) << "type b is outside the selection";
  EXPECT_FALSE(edge_in_scope(*scope, *ds, 2)) << "node 2 is outside the scope";
  EXPECT_FALSE(edge_in_scope(*scope, *ds, 3));
  EXPECT_FALSE(edge_in_scope(*scope, *ds, 4)) << "past the last edge";
  EXPECT_EQ(scope_node_list(*scope, *ds), (std::vector<std::uint32_t>{0, 1}));

  auto all = build_scope(*ds, request_for(std::nullopt, EdgeSelector{}, "all"));
  ASSERT_TRUE(all);
  EXPECT_EQ(all->definition.nodes, 4u);
  EXPECT_EQ(all->definition.edges, 4u);
  EXPECT_EQ(all->definition.edge_selection, "all edges");
  // Without a node set or an edge filter the scope carries neither a set nor a mask, and their
  // absence means that everything is inside. Readers must not take an empty optional for an empty
  // scope.
  EXPECT_FALSE(all->node_set);
  EXPECT_FALSE(all->edge_mask);
  for (std::uint64_t e = 0; e < 4; ++e) EXPECT_TRUE(edge_in_scope(*all, *ds, e));
  EXPECT_EQ(scope_node_list(*all, *ds), (std::vector<std::uint32_t>{0, 1, 2, 3}));

  // This selection skips resolve_edge_choice, so the unknown type reaches the builder itself,
  // which must report it under `edges` and not under the finer `edges.types`.
  auto bad = build_scope(*ds, request_for(std::nullopt, EdgeSelector{std::vector<std::string>{"q"}, {}, {}}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, ca::ErrorCode::InvalidArgument);
  EXPECT_EQ(bad.error().field_path, "edges");
  EXPECT_FALSE(bad.error().message.empty());
}

// Random graphs, node sets and selections against a plain counting loop, on
// one thread and on the whole pool.
TEST(BuildScope, CountsMatchAPlainLoopAtAnyThreadCount) {
  TempFolder tmp;
  // The fixed seed makes the graphs the same on every run. All rounds draw from this one
  // generator, so adding or moving a draw changes everything after it.
  std::mt19937_64 rng(7);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    BundleSpec g;
    g.nodes = 50 + static_cast<std::uint32_t>(rng() % 300);
    // Between 1000 and 200999 edges over 50 to 349 nodes, so parallel edges are plentiful and must
    // be counted separately.
    std::uint32_t const m = 1000 + static_cast<std::uint32_t>(rng() % 200000);
    g.typed = g.weighted = true;
    char const* types[] = {"a", "b", "c"};
    for (std::uint32_t e = 0; e < m; ++e) {
      // Weights run from 0.0 to 9.9 in tenths. A draw of 45 gives exactly 4.5, the threshold used
      // below, so edges can lie right on the bound.
      g.edges.push_back({static_cast<std::uint32_t>(rng() % g.nodes), static_cast<std::uint32_t>(rng() % g.nodes),
                         types[rng() % 3], static_cast<float>(rng() % 100) / 10.0f, 0});
    }
    auto ds = testing::build_bundle(tmp.path() / std::to_string(round), g);
    ASSERT_TRUE(ds);
    auto nodes = analysis::bitset_with_len(g.nodes);
    for (std::uint32_t v = 0; v < g.nodes; ++v) {
      if (rng() % 2) analysis::bitset_insert(nodes, v);
    }
    EdgeSelector sel;
    // The rounds cover the four combinations of filters: types only, none, types and weight,
    // weight only.
    if (round % 2 == 0) sel.types = std::vector<std::string>{"a", "c"};
    if (round >= 2) sel.min_weight = 4.5f;
    std::uint64_t want_nodes = 0, want_edges = 0;
    for (std::uint32_t v = 0; v < g.nodes; ++v) want_nodes += analysis::bitset_contains(nodes, v);
    for (auto const& e : g.edges) {
      // The reference rule: the weight bound is inclusive, a type other than b means a or c, and
      // both endpoints must be in the node set.
      bool kept = (!sel.types || e.type != "b") && (!sel.min_weight || e.weight >= *sel.min_weight);
      want_edges += kept && analysis::bitset_contains(nodes, e.s) && analysis::bitset_contains(nodes, e.d);
    }
    // 1 runs the build inside an arena with a single slot; 0 calls it directly, free to use the
    // default pool. Both must give the same counts, so a sum that depends on how the work is split
    // shows up here.
    for (int threads : {1, 0}) {
      SCOPED_TRACE(threads);
      auto build = [&] { return build_scope(*ds, request_for(nodes, sel)); };
      auto scope = threads == 1 ? tbb::task_arena(1).execute(build) : build();
      ASSERT_TRUE(scope) << scope.error().message;
      EXPECT_EQ(scope->definition.nodes, want_nodes);
      EXPECT_EQ(scope->definition.edges, want_edges);
    }
  }
}

// An envelope that does not parse is reported here and replaced with a default one, so the caller
// can go on to its own checks.
ca::Envelope read_envelope(json::Value const& v) {
  auto env = json::from_value<ca::Envelope>(v);
  EXPECT_TRUE(env);
  return env ? *env : ca::Envelope{};
}

// Bundles what scope_thread needs to build, register and answer. The caller keeps its own share of
// the table, so it can look up what was registered afterwards. The warning is there to show that
// it reaches the envelope, and the 3 in the context comes back as the view revision.
ScopePackage package_for(store::DatasetHandle ds, ScopeRequest r, std::shared_ptr<ScopeTable> table,
                         ReplySender reply) {
  ScopePackage p;
  p.request = std::move(r);
  p.session_id = "ses_1";
  p.dataset = std::move(ds);
  p.warnings = {"scope made from a stale selection"};
  p.table = std::move(table);
  p.reply = ReplyContext{"req_1", std::move(reply), ca::EnvelopeContext{"ses_1", "fp", 3, 4}};
  return p;
}

// The three blocks share one table, so each uses its own scope ID; otherwise a lookup could find
// the scope of an earlier block.
TEST(ScopeThread, RegistersThenAnswersAndFailuresRegisterNothing) {
  TempFolder tmp;
  BundleSpec g;
  g.nodes = 3;
  g.edges = {{0, 1}, {1, 2}};
  g.directed = false;
  auto ds = testing::build_bundle(tmp.path() / "b", g);
  ASSERT_TRUE(ds);
  auto table = std::make_shared<ScopeTable>();

  {
    auto [tx, rx] = core::make_reply_channel<json::Value>();
    scope_thread(package_for(ds, request_for(set_of(3, {1, 2}), EdgeSelector{}), table, tx));
    // scope_thread is called directly on the test's own thread, so the answer must already be
    // waiting when it returns and a zero wait is enough.
    auto [value, end] = rx.receive_for(std::chrono::seconds(0));
    ASSERT_TRUE(value);
    auto env = read_envelope(*value);
    EXPECT_TRUE(env.ok);
    EXPECT_EQ(env.request_id, "req_1");
    EXPECT_EQ(env.session_id, "ses_1");
    EXPECT_EQ(env.view_revision, 3u);
    EXPECT_EQ(env.warnings, std::vector<std::string>{"scope made from a stale selection"});
    ASSERT_TRUE(env.data);
    auto data = json::from_value<ca::ScopeData>(*env.data);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->scope_id, "scp_0123456789ab");
    EXPECT_EQ(data->expires, "end of session, or 24 h unused");
    EXPECT_EQ(data->definition.nodes, 2u);
    // Of the edges 0-1 and 1-2 only the second has both ends in the set of nodes 1 and 2.
    EXPECT_EQ(data->definition.edges, 1u);
    EXPECT_FALSE(data->definition.directed);
    auto stored = table->find("scp_0123456789ab");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->definition, data->definition);
  }
  {
    auto [tx, rx] = core::make_reply_channel<json::Value>();
    // The bundle holds type a on its edges but declares no type role, so a selection by type fails
    // in the build. The failure must still be answered, and the table must stay without this ID.
    auto r = request_for(std::nullopt, EdgeSelector{std::vector<std::string>{"a"}, {}, {}});
    r.scope_id = "scp_failed000000";
    scope_thread(package_for(ds, r, table, tx));
    auto [value, end] = rx.receive_for(std::chrono::seconds(0));
    ASSERT_TRUE(value);
    auto env = read_envelope(*value);
    EXPECT_FALSE(env.ok);
    ASSERT_TRUE(env.error);
    EXPECT_EQ(env.error->field_path, "edges");
    EXPECT_FALSE(table->find("scp_failed000000"));
  }
  {
    auto [tx, rx] = core::make_reply_channel<json::Value>();
    auto r = request_for(std::nullopt, EdgeSelector{}, "all");
    r.scope_id = "scp_nobodywaits0";
    { auto gone = std::move(rx); }
    // The receiver was moved into the block above and destroyed there, so nobody can read this
    // answer. Registration must not depend on the reply being delivered.
    scope_thread(package_for(ds, r, table, tx));
    EXPECT_TRUE(table->find("scp_nobodywaits0")) << "the scope stays registered without a reader";
  }
}

TEST(ScopeView, LabelsAndMasks) {
  TempFolder tmp;
  BundleSpec g;
  g.nodes = 3;
  g.edges = {{0, 1, "a"}, {1, 2, "b"}};
  g.typed = true;
  auto ds = testing::build_bundle(tmp.path() / "b", g);
  ASSERT_TRUE(ds);
  // Type b keeps edge 1 and drops edge 0, so the scope has an edge mask but no node set.
  auto all = build_scope(*ds, request_for(std::nullopt, EdgeSelector{std::vector<std::string>{"b"}, {}, {}}, "all"));
  ASSERT_TRUE(all);
  auto full = scope_view(*all, *ds);
  ASSERT_TRUE(full) << full.error().display();
  // A filter on edges alone does not change the label or add a node mask; it shows only in the
  // edge mask.
  EXPECT_EQ(full->label, "full graph");
  EXPECT_FALSE(full->node_mask);
  ASSERT_TRUE(full->edge_mask);
  EXPECT_FALSE(analysis::bitset_contains(*full->edge_mask, 0));
  EXPECT_TRUE(analysis::bitset_contains(*full->edge_mask, 1));

  auto r = request_for(set_of(3, {0, 2}), EdgeSelector{}, "selection");
  r.description = "the selection (2 nodes)";
  auto picked = build_scope(*ds, r);
  ASSERT_TRUE(picked);
  auto view = scope_view(*picked, *ds);
  ASSERT_TRUE(view) << view.error().display();
  // With a node set the label joins the request's description and the scope ID in brackets, which
  // tells apart two scopes that share a description.
  EXPECT_EQ(view->label, "the selection (2 nodes) [scp_0123456789ab]");
  ASSERT_TRUE(view->node_mask);
  // The mask is compared by content with the scope's own set, here nodes 0 and 2.
  EXPECT_EQ(*view->node_mask, *picked->node_set);
}

}  // namespace
}  // namespace orbel::control
