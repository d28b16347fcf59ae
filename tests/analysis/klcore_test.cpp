// Directed (k,l)-cores: the worked digraphs with their frontier rows, zero
// bounds, parallel edges and loops, parameter reading, the refusal of an
// undirected dataset, cancellation, and random digraphs against a brute
// force over all node subsets.

#include "analysis/klcore.hpp"

#include <set>

#include <gtest/gtest.h>

#include "analysis/peeling_runs.hpp"
#include "run_fixture.hpp"
#include "structure_fixtures.hpp"

namespace orbel::analysis {
namespace {

using testing::make_graph;
using U8 = std::vector<std::uint8_t>;
using Rows = std::vector<std::vector<double>>;

// Each test feeds a small digraph to run_klcore through an adapter call built here and compares
// the member mask, the size stat and the frontier table with values worked out by hand. The k and
// l parameters select the mask, while frontier_k sets how many levels of k the frontier table may
// try. The last test skips the run path: it hands kl_core_peel a start mask and compares the
// result with the union of all node subsets that satisfies accepts.
testing::AdapterCall klcore_call(json::Value k, json::Value l, json::Value frontier_k) {
  testing::AdapterCall call;
  call.params["k"] = std::move(k);
  call.params["l"] = std::move(l);
  call.params["frontier_k"] = std::move(frontier_k);
  return call;
}
testing::AdapterCall klcore_call(std::uint64_t k, std::uint64_t l, std::uint64_t frontier_k) {
  return klcore_call(json::Value(k), json::Value(l), json::Value(frontier_k));
}

TEST(KlCore, WorkedDigraphsGiveMembersAndFrontier) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> complete;
  for (std::uint32_t a = 0; a < 4; ++a) {
    for (std::uint32_t b = 0; b < 4; ++b) {
      if (a != b) complete.emplace_back(a, b);
    }
  }
  struct Case {
    char const* what;
    testing::TestGraph g;
    testing::AdapterCall call;
    // One byte per node, 1 for a node left in the core; the expected size stat is the sum of these
    // bytes.
    U8 member;
    // Rows are {k, max_l, size}, starting at k = 1. A frontier_k of 0 gives no rows.
    Rows frontier;
  };
  // In the complete digraph each node has 3 in- and 3 out-neighbours, so k = 1, 2 and 3 each reach
  // l = 3 with all 4 nodes; k = 4 leaves nobody, so the table ends after three rows although 16
  // levels were allowed. In the tailed cycle node 3 has no in-neighbour and node 4 no
  // out-neighbour, so both fall out of the (1,1)-core and the cycle of 3 remains.
  Case cases[] = {
      {"directed 3-cycle, k = l = 1", make_graph(3, {{0, 1}, {1, 2}, {2, 0}}), klcore_call(1, 1, 16), {1, 1, 1},
       {{1, 1, 3}}},
      {"complete digraph on 4 nodes, defaults", make_graph(4, complete), klcore_call(2, 2, 16), {1, 1, 1, 1},
       {{1, 3, 4}, {2, 3, 4}, {3, 3, 4}}},
      {"3-cycle with a tail, (1,1)", make_graph(5, {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {2, 4}}), klcore_call(1, 1, 2),
       {1, 1, 1, 0, 0}, {{1, 1, 3}}},
      // Sinks go, then nodes whose out-neighbours all went; the loop on 3
      // gives no out-neighbour; the isolated 7 has none either.
      {"k = 0, l = 1", make_graph(8, {{0, 1}, {1, 2}, {3, 3}, {4, 5}, {5, 4}, {6, 4}}), klcore_call(0, 1, 0),
       {0, 0, 0, 0, 1, 1, 1, 0}, {}},
      {"k = l = 0 keeps every node", make_graph(8, {{0, 1}, {1, 2}, {3, 3}, {4, 5}, {5, 4}, {6, 4}}),
       klcore_call(0, 0, 0), U8(8, 1), {}},
      {"negative and fractional bounds count as 0", make_graph(3, {{0, 1}}),
       klcore_call(json::Value(std::int64_t{-1}), json::Value(1.5), json::Value(std::uint64_t{0})), U8(3, 1), {}},
      // Two arcs 0->1 are one out-neighbour: with l = 2 nobody stays.
      {"parallel edges count once", make_graph(3, {{0, 1}, {0, 1}, {1, 0}, {0, 0}, {2, 0}}), klcore_call(0, 2, 0),
       U8(3, 0), {}},
      {"low 32 bits of a huge k", make_graph(3, {{0, 1}, {1, 2}, {2, 0}}),
       klcore_call(json::Value((std::uint64_t{1} << 32) + 1), json::Value(std::uint64_t{1}),
                   json::Value(std::uint64_t{0})),
       {1, 1, 1}, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = c.call(&run_klcore, testing::full_view(c.g));
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(testing::column_of<std::uint8_t>(*r, "member"), c.member);
    double size = 0;
    for (auto b : c.member) size += b;
    EXPECT_EQ(testing::stat_of(*r, "size"), size);
    EXPECT_EQ(testing::table_numbers(*r, "frontier"), c.frontier);
  }
}

TEST(KlCore, ResultLayoutAndScope) {
  // Node 3 has only a loop and is also left out of the scope below, so the 3-cycle is the whole
  // visible graph.
  auto g = make_graph(4, {{0, 1}, {1, 2}, {2, 0}, {3, 3}});
  auto call = klcore_call(0, 0, 4);
  auto r = call(&run_klcore, testing::scoped_view(g, {0, 1, 2}));
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(r->meta.algorithm, "iterative in/out-degree peeling");
  EXPECT_EQ(r->meta.direction, "directed (distinct neighbours, loops ignored)");
  ASSERT_EQ(r->meta.columns.size(), 1u);
  EXPECT_EQ(r->meta.columns[0].kind, ColumnKind(column_kind::Mask{}));
  EXPECT_EQ(r->meta.columns[0].dtype, "u8");
  // Outside the scope a node is never a member, even with zero bounds.
  EXPECT_EQ(testing::column_of<std::uint8_t>(*r, "member"), (U8{1, 1, 1, 0}));
  EXPECT_EQ(r->tables.at(0).columns, (std::vector<std::string>{"k", "max_l", "size"}));
  // The frontier does not depend on the requested k = l = 0: it still starts at k = 1, and the
  // cycle supports no second level although 4 were allowed.
  EXPECT_EQ(testing::table_numbers(*r, "frontier"), (Rows{{1, 1, 3}}));
}

TEST(KlCore, UndirectedDatasetIsRefusedByTheRun) {
  // The final false makes the graph undirected; the parameters are valid, so the refusal can come
  // only from the direction.
  auto g = make_graph(3, {{0, 1}, {1, 2}, {2, 0}}, false);
  auto r = klcore_call(1, 1, 16)(&run_klcore, testing::full_view(g));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), core::CoreError::Kind::Unsupported);
  EXPECT_EQ(r.error().display(), "unsupported: (k,l)-cores need a directed graph; use `cores`");
}

TEST(KlCore, CancellationIsReadPerFrontierLevel) {
  auto g = make_graph(3, {{0, 1}, {1, 2}, {2, 0}});
  auto with_frontier = klcore_call(1, 1, 3);
  // The flag is raised before the run starts, so the first frontier level that reads it must stop
  // the run.
  with_frontier.cancel();
  auto r = with_frontier(&run_klcore, testing::full_view(g));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), core::CoreError::Kind::Cancelled);
  // Without a frontier the flag is never read.
  auto without = klcore_call(1, 1, 0);
  without.cancel();
  EXPECT_TRUE(without(&run_klcore, testing::full_view(g)).has_value());
}

// Whether every member of `set` has >= k distinct in- and >= l distinct
// out-neighbours inside it (loops ignored).
bool satisfies(GraphView const& view, std::uint32_t set, std::uint32_t k, std::uint32_t l) {
  auto const n = view.arrays.node_count;
  // Sets keep distinct neighbours, so parallel edges add nothing to a degree.
  std::vector<std::set<std::uint32_t>> in(n), out(n);
  for (std::uint32_t e = 0; e < view.arrays.edge_count; ++e) {
    auto s = view.arrays.src[e], t = view.arrays.dst[e];
    // An edge counts only when both ends are in the candidate set. The shift binds tighter than
    // the mask, so this tests bit s and bit t; node numbers must stay below 32.
    if (s == t || !view_edge_visible(view, e) || !(set >> s & 1) || !(set >> t & 1)) continue;
    out[s].insert(t);
    in[t].insert(s);
  }
  for (std::uint32_t v = 0; v < n; ++v) {
    // Nodes outside the set are not tested, so the empty set passes for any bounds and the union
    // below can rightly come out as 0.
    if ((set >> v & 1) && (in[v].size() < k || out[v].size() < l)) return false;
  }
  return true;
}

TEST(KlCore, RandomDigraphsMatchTheLargestQualifyingSet) {
  // Ten nodes mean 1,024 subsets for each of the 16 (k, l) pairs, few enough to try them all; each
  // added node doubles the work.
  constexpr std::uint32_t kNodes = 10;
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    auto g = testing::random_graph(kNodes, 18 + 4 * seed, seed);
    std::vector<std::uint32_t> keep;
    for (std::uint32_t v = 0; v < kNodes; ++v) {
      // Leaves one node out of the scoped view, node 1 for seed 1 up to node 6 for seed 6.
      if (v != seed % kNodes) keep.push_back(v);
    }
    for (auto const& view : {testing::full_view(g), testing::scoped_view(g, keep)}) {
      std::uint32_t scope = 0;
      // The scope as a bit mask for the brute force; start below holds the same nodes as bytes for
      // the peel, so both sides search the same candidates.
      for (std::uint32_t v = 0; v < kNodes; ++v) scope |= std::uint32_t{view_node_in_scope(view, v)} << v;
      auto const pair = distinct_adjacency_pair(view);
      std::vector<std::uint8_t> start(kNodes);
      for (std::uint32_t v = 0; v < kNodes; ++v) start[v] = scope >> v & 1;
      for (std::uint32_t k = 0; k <= 3; ++k) {
        for (std::uint32_t l = 0; l <= 3; ++l) {
          SCOPED_TRACE(::testing::Message() << "seed " << seed << " k " << k << " l " << l);
          // Qualifying sets are closed under union, so the largest one is the union of all.
          std::uint32_t largest = 0;
          for (std::uint32_t set = 0; set < (1u << kNodes); ++set) {
            // Subsets reaching outside the scope are skipped, since the peel never starts with
            // those nodes.
            if ((set & ~scope) == 0 && satisfies(view, set, k, l)) largest |= set;
          }
          auto const got = kl_core_peel(pair, start, k, l);
          for (std::uint32_t v = 0; v < kNodes; ++v) EXPECT_EQ(got[v], largest >> v & 1) << "node " << v;
        }
      }
    }
  }
}

}  // namespace
}  // namespace orbel::analysis
