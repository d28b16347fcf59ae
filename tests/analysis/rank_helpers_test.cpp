// The shared pieces of the walk and spectral rankings: the edge-balanced node
// split, and the promise every ranking built on it keeps: the same bits on one
// thread and on many, and the same bits whether the rows are read directly
// (a view without masks) or through the view's walks (a mask that keeps
// everything).

#include "analysis/rank_helpers.hpp"

#include <numeric>

#include <gtest/gtest.h>

#include "analysis/eigenvector.hpp"
#include "core/pool.hpp"
#include "rank_fixture.hpp"

namespace orbel::analysis {
namespace {

using testing::column_of;
using testing::full_view;
using testing::make_graph;

// Every leaf points at node 0. In the directed star the in-rows therefore put all the edges on the
// first node, while the out-rows give one edge to each leaf and none to the hub.
testing::TestGraph star(std::uint32_t leaves, bool directed) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t v = 1; v <= leaves; ++v) edges.emplace_back(v, 0);
  return make_graph(leaves + 1, edges, directed);
}

TEST(EdgeBalancedPieces, CoverTheNodesInOrderWithBalancedWork) {
  struct Case {
    char const* name;
    testing::TestGraph graph;
    bool in_rows, out_rows;
  };
  Case cases[] = {
      {"empty", make_graph(0, {}), true, false},
      {"one node", make_graph(1, {}), true, true},
      {"hub first, in-rows", star(5000, true), true, false},
      {"hub first, out-rows", star(5000, true), false, true},
      {"random, both rows", testing::random_graph(3000, 20000, 5, false), true, true},
  };
  core::PrivatePool pool(4);
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto const arrays = c.graph.arrays();
    // The split must count the rows named by the two flags and no others; the checks below
    // recompute the work from the same flags.
    auto const bounds = pool.run([&] { return edge_balanced_pieces(arrays, c.in_rows, c.out_rows); });
    // Even the empty graph has to yield one piece, with both bounds 0. This is an ASSERT because
    // front() and back() need a non-empty vector and `pieces` below is the size less one, which
    // would wrap around at size 0.
    ASSERT_GE(bounds.size(), 2u);
    EXPECT_EQ(bounds.front(), 0u);
    EXPECT_EQ(bounds.back(), arrays.node_count);
    // Strictly rising bounds mean that no piece is empty. The empty graph is exempt, since its
    // first and last bound are both 0.
    if (arrays.node_count > 0) {
      for (std::size_t i = 1; i < bounds.size(); ++i) EXPECT_LT(bounds[i - 1], bounds[i]) << i;
    }
    // A node costs one plus the length of each row asked for, so nodes without edges still count.
    // In the star read by in-rows the hub costs 5001 and each leaf 1, 10001 in total; read by
    // out-rows the hub costs 1 and each leaf 2, again 10001.
    auto work = [&](std::size_t v) {
      std::uint64_t w = 1;
      if (c.in_rows) w += arrays.in_rows.off[v + 1] - arrays.in_rows.off[v];
      if (c.out_rows) w += arrays.out_rows.off[v + 1] - arrays.out_rows.off[v];
      return w;
    };
    std::uint64_t total = 0, heaviest = 0;
    for (std::size_t v = 0; v < arrays.node_count; ++v) {
      total += work(v);
      heaviest = std::max(heaviest, work(v));
    }
    // The limit below uses integer division, and its final + 1 makes up for the remainder lost. If
    // the in-row star were cut into 4 pieces, a piece could hold up to 2500 + 5001 + 1 = 7502.
    std::size_t const pieces = bounds.size() - 1;
    for (std::size_t p = 0; p < pieces; ++p) {
      std::uint64_t piece = 0;
      for (auto v = bounds[p]; v < bounds[p + 1]; ++v) piece += work(v);
      // A piece overshoots its share by at most the node that crosses it.
      EXPECT_LE(piece, total / pieces + heaviest + 1) << p;
    }
  }
}

// A graph with hubs (so the pieces are uneven in nodes), loops, parallel
// edges and weights.
testing::TestGraph hub_graph(bool directed) {
  auto g = testing::random_graph(30'000, 150'000, 17, directed);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::size_t e = 0; e < g.src.size(); ++e) edges.emplace_back(g.src[e], g.dst[e]);
  // Adds 10,000 edges whose sources are nodes 0 to 6, so each of these gets over 1,400 more. At v
  // = 0, 3 and 6 the edge is a loop, which the next loop adds a second time.
  for (std::uint32_t v = 0; v < 30'000; v += 3) edges.emplace_back(v % 7, v);
  for (std::uint32_t v = 0; v < 100; ++v) edges.emplace_back(v, v);
  edges.emplace_back(1, 2);
  auto h = make_graph(30'000, edges, directed);
  // Weights go by position in the stored edge list and cycle through 0.5, 1.5, 2.5, 3.5 and 4.5.
  std::vector<float> w(h.src.size());
  for (std::size_t e = 0; e < w.size(); ++e) w[e] = 0.5f + static_cast<float>(e % 5);
  h.weight = std::move(w);
  h.build();
  return h;
}

TEST(RankKernels, SameBitsOnOneThreadOnManyAndThroughAMaskThatKeepsEverything) {
  struct Case {
    char const* analysis;
    AnalysisRunFn fn;
    char const* column;
    std::vector<ParamText> params;
    bool undirected_too;
  };
  // Runs cut off at 30 or 60 iterations serve as well as converged ones, since only equality of
  // the bits is tested.
  Case const cases[] = {
      {"pagerank", &run_pagerank, "pagerank", {}, true},
      {"pagerank", &run_pagerank, "pagerank", {{"weighted", "true"}}, true},
      {"hits", &run_hits, "hub", {{"max_iterations", "30"}}, false},
      {"hits", &run_hits, "authority", {{"weighted", "true"}, {"max_iterations", "30"}}, false},
      {"katz", &run_katz, "katz", {}, true},
      {"katz", &run_katz, "katz", {{"weighted", "true"}}, true},
      {"eigenvector", &run_eigenvector, "eigenvector", {{"max_iterations", "60"}}, true},
      {"eigenvector", &run_eigenvector, "eigenvector", {{"weighted", "true"}, {"max_iterations", "60"}}, true},
  };
  for (bool directed : {true, false}) {
    auto const g = hub_graph(directed);
    std::vector<std::uint32_t> all(g.n);
    std::iota(all.begin(), all.end(), 0u);
    auto const unmasked = full_view(g);
    // `all` lists every node, so this view hides nothing and differs from the unmasked one only in
    // how its rows are reached.
    auto const masked = testing::scoped_view(g, all);
    for (auto const& c : cases) {
      if (!directed && !c.undirected_too) continue;
      SCOPED_TRACE(std::string(c.analysis) + (c.params.empty() ? "" : " weighted") +
                   (directed ? " directed" : " undirected"));
      auto run = [&](std::size_t threads, GraphView const& view) {
        core::PrivatePool pool(threads);
        return pool.run([&] { return testing::rank_call(c.analysis, c.params)(c.fn, view); });
      };
      auto one = run(1, unmasked), many = run(8, unmasked), walked = run(8, masked);
      ASSERT_TRUE(one && many && walked);
      // The vectors are compared with == and no tolerance. Floating-point addition depends on its
      // order, so a sum grouped by thread count or by scheduling could fail here, and a NaN would
      // fail even against itself.
      auto const reference = column_of<double>(*one, c.column);
      EXPECT_EQ(reference, column_of<double>(*many, c.column));
      EXPECT_EQ(reference, column_of<double>(*walked, c.column));
    }
  }
}

}  // namespace
}  // namespace orbel::analysis
