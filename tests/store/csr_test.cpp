/*
 * Tests turning an edge list into compressed rows, where row v spans off[v] to off[v + 1] of the
 * edge-id and neighbour arrays, and into a symmetric projection that merges parallel and opposite
 * edges. Small graphs worked by hand pin exact arrays, while seeded random graphs are checked
 * against slow references or across thread counts. The last part writes the same structures into a
 * staging folder and reads them back, comparing values, recorded names and checksums. It shares
 * the graph helpers and references of the earlier parts, and runs write_topology before
 * build_symmetric_projection where one folder gets both.
 */
#include "store/csr.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/pool.hpp"

namespace orbel::store {
namespace {

using U32s = std::vector<std::uint32_t>;
using U64s = std::vector<std::uint64_t>;

// One direction of adjacency. eid and nbr run in parallel: entry i holds an edge id and the node
// at that edge's other end.
struct Rows {
  U64s off;
  U32s eid;
  U32s nbr;
  // Length of the longest row; it stays 0 when the fill fails, as rows_of sets it only on success.
  std::uint64_t longest = 0;
};

// Passing (src, dst) gives the outgoing rows and (dst, src) the incoming ones.
Rows rows_of(std::uint64_t n, U32s const& from, U32s const& to) {
  // The fill writes into arrays sized by its caller: n + 1 offsets, so that the last row has an
  // end too, and one eid and one nbr entry per edge.
  Rows r{U64s(n + 1), U32s(from.size()), U32s(from.size())};
  auto got = fill_compressed_rows(from, to, r.off, r.eid, r.nbr);
  // The streamed error text is evaluated only when the expectation fails, so error() is not called
  // on a good result.
  EXPECT_TRUE(got.has_value()) << got.error().display();
  if (got) r.longest = *got;
  return r;
}

// Outgoing row lengths are 2, 1, 1 and 0, whose running sum gives the offsets 0, 2, 3, 4, 4; node
// 3 has an empty row, seen as two equal offsets.
TEST(CompressedRows, WorkedGraphBothDirections) {
  // 0: 0->1, 1: 0->1, 2: 1->0, 3: 2->2 over four nodes.
  const U32s src{0, 0, 1, 2}, dst{1, 1, 0, 2};
  Rows out = rows_of(4, src, dst);
  EXPECT_EQ(out.off, (U64s{0, 2, 3, 4, 4}));
  EXPECT_EQ(out.eid, (U32s{0, 1, 2, 3}));
  EXPECT_EQ(out.nbr, (U32s{1, 1, 0, 2}));
  EXPECT_EQ(out.longest, 2u);

  // With the endpoints swapped, node 0 is entered by edge 2, node 1 by edges 0 and 1, and node 2
  // by its loop, edge 3. The ids still refer to positions in the original edge list.
  Rows in = rows_of(4, dst, src);
  EXPECT_EQ(in.off, (U64s{0, 1, 3, 4, 4}));
  EXPECT_EQ(in.eid, (U32s{2, 0, 1, 3}));
  EXPECT_EQ(in.nbr, (U32s{1, 0, 0, 2}));
  EXPECT_EQ(in.longest, 2u);

  EXPECT_EQ(count_self_loops(src, dst), 1u);
  // Only node 3 touches no edge; node 2 counts as connected through its loop.
  EXPECT_EQ(count_isolated_nodes(4, src, dst), 1u);
}

TEST(CompressedRows, NeighboursFollowEdgeOrderNotNodeOrder) {
  Rows out = rows_of(6, U32s{5, 0, 5}, U32s{1, 1, 0});
  // Node 5 is the last row, so it runs from off[5] = 1 to the end of the arrays. Its edges 0 and 2
  // lead to nodes 1 and 0, and sorting by neighbour would wrongly give 0, 1.
  EXPECT_EQ(std::vector(out.eid.begin() + out.off[5], out.eid.end()), (U32s{0, 2}));
  EXPECT_EQ(std::vector(out.nbr.begin() + out.off[5], out.nbr.end()), (U32s{1, 0}));
}

TEST(CompressedRows, EmptyGraphs) {
  for (std::uint64_t n : {0u, 3u}) {
    Rows r = rows_of(n, {}, {});
    // The parentheses matter: this is n + 1 zeros, so even a graph without nodes has one offset.
    EXPECT_EQ(r.off, U64s(n + 1, 0));
    EXPECT_EQ(r.longest, 0u);
    EXPECT_EQ(count_isolated_nodes(n, {}, {}), n);
    EXPECT_EQ(count_self_loops({}, {}), 0u);
  }
}

TEST(CompressedRows, OnlySelfLoopsAreNotIsolated) {
  // Nodes 0 and 2 are isolated; node 1 has nothing but loops and is not counted.
  EXPECT_EQ(count_isolated_nodes(3, U32s{1, 1}, U32s{1, 1}), 2u);
}

// Valid endpoints for 4 nodes are 0 to 3. In the third case the bad target 7 stands at an earlier
// edge than the bad source 5, yet 5 is reported, so the order is by array and not by edge.
TEST(CompressedRows, EndpointRangeErrors) {
  struct Case {
    U32s src, dst;
    const char* message;
  };
  const Case cases[] = {
      {{0, 1}, {1, 4}, "endpoint 4 out of range for 4 nodes"},
      {{9, 1}, {1, 2}, "endpoint 9 out of range for 4 nodes"},
      {{0, 5}, {7, 2}, "endpoint 5 out of range for 4 nodes"},  // the source is named first
  };
  for (auto const& c : cases) {
    auto st = check_endpoint_range(4, c.src, c.dst);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().display(), std::string("validation error: ") + c.message);
  }
  // The highest valid id, 3, is accepted at either end.
  EXPECT_TRUE(check_endpoint_range(4, U32s{0, 3}, U32s{3, 0}).has_value());
}

TEST(CompressedRows, LengthMismatchIsRefused) {
  U64s off(3);
  U32s eid(2), nbr(2);
  // The output arrays fit two nodes and two edges, so only the missing second target can cause the
  // refusal.
  auto r = fill_compressed_rows(U32s{0, 1}, U32s{1}, off, eid, nbr);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "validation error: endpoint arrays differ in length");
}

// Reference: the edges stably sorted by their `from` node.
Rows reference_rows(std::uint64_t n, U32s const& from, U32s const& to) {
  U32s order(from.size());
  std::iota(order.begin(), order.end(), 0u);
  // Stability keeps edges with the same start node in ascending id order, which is the order the
  // rows must have.
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return from[a] < from[b]; });
  Rows r;
  r.off.assign(n + 1, 0);
  for (std::uint32_t e : order) {
    r.eid.push_back(e);
    r.nbr.push_back(to[e]);
    // Counts are stored one place to the right, so that the running sum below turns them into row
    // starts in place.
    ++r.off[from[e] + 1];
  }
  for (std::uint64_t v = 0; v < n; ++v) {
    // The maximum must be read before the addition, while off[v + 1] is still a row length. Counts
    // 0, 2, 1, 1, 0 become offsets 0, 2, 3, 4, 4 with a longest row of 2.
    r.longest = std::max(r.longest, r.off[v + 1]);
    r.off[v + 1] += r.off[v];
  }
  return r;
}

// src, dst and w are parallel arrays indexed by edge id.
struct RandomGraph {
  std::uint64_t n;
  U32s src, dst;
  std::vector<float> w;
};

// Needs n of at least 2, since node 1 is used as a fixed target whatever n is. The same seed gives
// the same graph within a run, so each thread count sees equal input.
RandomGraph random_graph(std::uint64_t n, std::size_t m, unsigned seed) {
  std::mt19937 rng(seed);
  // Skewed endpoints give long rows, parallel edges and loops.
  std::uniform_int_distribution<std::uint32_t> node(0, static_cast<std::uint32_t>(n - 1));
  // One draw in four picks the hub: node 0 as a source, node 1 as a target. The two ends are drawn
  // separately, so about one edge in sixteen is 0->1 by the hubs alone.
  std::uniform_int_distribution<int> hub(0, 3);
  std::uniform_real_distribution<float> weight(0.0f, 10.0f);
  RandomGraph g{n, {}, {}, {}};
  for (std::size_t e = 0; e < m; ++e) {
    g.src.push_back(hub(rng) == 0 ? 0 : node(rng));
    g.dst.push_back(hub(rng) == 0 ? 1 : node(rng));
    // Edges 0, 7, 14 and so on have no usable weight, which makes the merge rules meet NaN among
    // ordinary numbers.
    g.w.push_back(e % 7 == 0 ? std::numeric_limits<float>::quiet_NaN() : weight(rng));
  }
  return g;
}

TEST(CompressedRows, MatchesReferenceAndIsIdenticalForAnyThreadCount) {
  // Node counts below, at and past one node per bucket, the last bucket
  // partly filled; edge counts of one and of many read chunks.
  struct Case {
    std::uint64_t n;
    std::size_t m;
    unsigned seed;
  };
  for (Case c : {Case{3000, 200000, 7}, Case{4096, 5000, 8}, Case{70001, 300000, 9}, Case{2, 40000, 10}}) {
    const auto g = random_graph(c.n, c.m, c.seed);
    const Rows want = reference_rows(g.n, g.src, g.dst);
    // The reference is built once per graph, so agreeing with it at 1, 2 and 8 threads also proves
    // the results equal to each other.
    for (std::size_t threads : {1u, 2u, 8u}) {
      core::PrivatePool pool(threads);
      Rows got = pool.run([&] { return rows_of(g.n, g.src, g.dst); });
      EXPECT_EQ(got.off, want.off) << c.n << " nodes, " << threads << " threads";
      EXPECT_EQ(got.eid, want.eid) << c.n << " nodes, " << threads << " threads";
      EXPECT_EQ(got.nbr, want.nbr) << c.n << " nodes, " << threads << " threads";
      EXPECT_EQ(got.longest, want.longest) << c.n << " nodes, " << threads << " threads";
    }
  }
}

// ---- Symmetric projection -----------------------------------------------------

SymmetricArrays project(std::uint64_t n, U32s const& src, U32s const& dst, std::optional<EdgeWeights> w = {}) {
  auto r = compute_symmetric_projection(n, src, dst, w);
  EXPECT_TRUE(r.has_value()) << r.error().display();
  // A failure is already recorded above; returning empty arrays lets the calling test go on to its
  // own comparisons.
  return r ? std::move(*r) : SymmetricArrays{};
}

// Edges 0, 1 and 2 all join nodes 0 and 1, so that pair has multiplicity 3 in both rows. The loop
// at node 2 is dropped, leaving its row empty, and the degree counts distinct neighbours: 2 for
// node 0.
TEST(SymmetricProjection, WorkedGraphWithBothMergeRules) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const U32s src{0, 0, 1, 2, 3}, dst{1, 1, 0, 2, 0};
  const std::vector<float> w{2.0f, 5.0f, nan, 1.0f, 4.0f};

  auto plain = project(4, src, dst);
  EXPECT_EQ(plain.off, (U64s{0, 2, 3, 3, 4}));
  EXPECT_EQ(plain.nbr, (U32s{1, 3, 0, 0}));
  EXPECT_EQ(plain.mult, (U32s{3, 1, 3, 1}));
  EXPECT_FALSE(plain.w.has_value());
  EXPECT_EQ(plain.arcs(), 4u);
  EXPECT_EQ(plain.max_degree, 2u);

  auto sum = project(4, src, dst, EdgeWeights{w, WeightMerge::Sum});
  ASSERT_TRUE(sum.w.has_value());
  // The NaN of edge 2 is skipped rather than spread: 2 + 5 = 7 for the pair 0 and 1, and 4 for the
  // pair 0 and 3. Each value appears once per direction.
  EXPECT_EQ(*sum.w, (std::vector<float>{7.0f, 4.0f, 7.0f, 4.0f}));
  EXPECT_EQ(sum.nbr, plain.nbr);

  auto min = project(4, src, dst, EdgeWeights{w, WeightMerge::Min});
  EXPECT_EQ(*min.w, (std::vector<float>{2.0f, 4.0f, 2.0f, 4.0f}));
}

// With no number to merge, the weight stays NaN instead of becoming 0, while both edges still
// count in mult. NaN never equals itself, hence isnan.
TEST(SymmetricProjection, AllNanPairKeepsNan) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> w{nan, nan};
  auto p = project(2, U32s{0, 1}, U32s{1, 0}, EdgeWeights{w, WeightMerge::Sum});
  ASSERT_EQ(p.w->size(), 2u);
  EXPECT_TRUE(std::isnan((*p.w)[0]) && std::isnan((*p.w)[1]));
  EXPECT_EQ(p.mult, (U32s{2, 2}));
}

TEST(SymmetricProjection, NoEdgesOrOnlyLoopsGiveEmptyRows) {
  for (auto const& [src, dst] : {std::pair{U32s{}, U32s{}}, std::pair{U32s{0, 2, 2}, U32s{0, 2, 2}}}) {
    auto p = project(3, src, dst);
    EXPECT_EQ(p.off, U64s(4, 0));
    EXPECT_TRUE(p.nbr.empty() && p.mult.empty());
    EXPECT_EQ(p.max_degree, 0u);
  }
  // Without nodes a single offset of 0 remains.
  EXPECT_EQ(project(0, {}, {}).off, U64s{0});
}

TEST(SymmetricProjection, WeightsMustCoverEveryEdge) {
  const std::vector<float> w{1.0f};
  // Two edges but one weight: refused as a validation error.
  auto r = compute_symmetric_projection(2, U32s{0, 1}, U32s{1, 0}, EdgeWeights{w, WeightMerge::Sum});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), CoreError::Kind::Validation);
}

// Distances and costs keep the cheapest of the parallel edges; amounts such as counts and
// strengths add up.
TEST(SymmetricProjection, MergeRuleFollowsWeightKind) {
  EXPECT_EQ(weight_merge_for(WeightKind::Distance), WeightMerge::Min);
  EXPECT_EQ(weight_merge_for(WeightKind::Cost), WeightMerge::Min);
  EXPECT_EQ(weight_merge_for(WeightKind::Count), WeightMerge::Sum);
  EXPECT_EQ(weight_merge_for(WeightKind::Similarity), WeightMerge::Sum);
  EXPECT_EQ(weight_merge_for(WeightKind::Strength), WeightMerge::Sum);
}

// Slow reference: a sorted map per node, weights merged in edge order.
SymmetricArrays reference_projection(RandomGraph const& g, WeightMerge merge) {
  std::vector<std::map<std::uint32_t, std::pair<std::uint32_t, float>>> adj(g.n);
  auto add = [&](std::uint32_t a, std::uint32_t b, float w) {
    // A new neighbour starts at count 0 and weight NaN, where NaN means that no number has been
    // seen yet.
    auto [it, fresh] = adj[a].try_emplace(b, 0u, std::numeric_limits<float>::quiet_NaN());
    it->second.first++;
    float& acc = it->second.second;
    // The count is raised before this return, so an edge with a NaN weight still adds to the
    // multiplicity.
    if (std::isnan(w)) return;
    if (std::isnan(acc)) acc = w;
    else if (merge == WeightMerge::Sum) acc += w;
    else acc = std::min(acc, w);
  };
  for (std::size_t e = 0; e < g.src.size(); ++e) {
    // A loop would otherwise be added twice to its own node's row.
    if (g.src[e] == g.dst[e]) continue;
    add(g.src[e], g.dst[e], g.w[e]);
    add(g.dst[e], g.src[e], g.w[e]);
  }
  SymmetricArrays r;
  r.w.emplace();
  r.off.push_back(0);
  for (auto const& row : adj) {
    // The map iterates by key, which gives neighbours in ascending order, unlike the edge order of
    // the compressed rows.
    for (auto const& [u, mw] : row) {
      r.nbr.push_back(u);
      r.mult.push_back(mw.first);
      r.w->push_back(mw.second);
    }
    r.off.push_back(r.nbr.size());
    r.max_degree = std::max<std::uint64_t>(r.max_degree, row.size());
  }
  return r;
}

// Compares bytes because == would reject equal NaNs and would accept 0 and -0 as the same. The
// size check comes first so that memcmp stays within both arrays.
bool same_bits(std::vector<float> const& a, std::vector<float> const& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(SymmetricProjection, MatchesReferenceAndIsIdenticalForAnyThreadCount) {
  // Few nodes with long rows, and many nodes over several row buckets.
  for (const auto& g : {random_graph(2000, 150000, 11), random_graph(70001, 200000, 12)}) {
    for (auto merge : {WeightMerge::Sum, WeightMerge::Min}) {
      const auto want = reference_projection(g, merge);
      for (std::size_t threads : {1u, 4u}) {
        core::PrivatePool pool(threads);
        auto got = pool.run([&] { return project(g.n, g.src, g.dst, EdgeWeights{g.w, merge}); });
        EXPECT_EQ(got.off, want.off) << g.n;
        EXPECT_EQ(got.nbr, want.nbr) << g.n;
        EXPECT_EQ(got.mult, want.mult) << g.n;
        // Float addition depends on order, so matching bits under Sum requires the weights to be
        // merged with the same rounding as the reference's edge order, at both thread counts.
        EXPECT_TRUE(same_bits(*got.w, *want.w)) << g.n;
        EXPECT_EQ(got.max_degree, want.max_degree) << g.n;
      }
    }
  }
}

}  // namespace
}  // namespace orbel::store

// ---- Files ----------------------------------------------------------------------

#include "bundle_fixture.hpp"
#include "store/manifest.hpp"
#include "store/staging.hpp"

namespace orbel::store {
namespace {

using testing::read_values;
using testing::ScratchDir;

TEST(TopologyFiles, WorkedGraphGivesTheEightFilesAndStats) {
  ScratchDir tmp;
  auto staging = create_staging_dir(tmp / "g");
  ASSERT_TRUE(staging.has_value()) << staging.error().display();
  const U32s src{0, 0, 1, 2}, dst{1, 1, 0, 2};
  auto stats = write_topology(*staging, 4, src, dst);
  ASSERT_TRUE(stats.has_value()) << stats.error().display();
  // The values are positional, so this line depends on the order of the fields in TopologyStats.
  EXPECT_EQ(*stats, (TopologyStats{1, 2, 2, 1, 0, 0}));

  auto at = [&](const char* name) { return staging->root / name; };
  EXPECT_EQ(read_values<std::uint32_t>(at("topology/src.u32")), src);
  EXPECT_EQ(read_values<std::uint32_t>(at("topology/dst.u32")), dst);
  EXPECT_EQ(read_values<std::uint64_t>(at("topology/out.off.u64")), (U64s{0, 2, 3, 4, 4}));
  EXPECT_EQ(read_values<std::uint32_t>(at("topology/out.eid.u32")), (U32s{0, 1, 2, 3}));
  EXPECT_EQ(read_values<std::uint32_t>(at("topology/out.nbr.u32")), (U32s{1, 1, 0, 2}));
  EXPECT_EQ(read_values<std::uint64_t>(at("topology/in.off.u64")), (U64s{0, 1, 3, 4, 4}));
  EXPECT_EQ(read_values<std::uint32_t>(at("topology/in.eid.u32")), (U32s{2, 0, 1, 3}));
  EXPECT_EQ(read_values<std::uint32_t>(at("topology/in.nbr.u32")), (U32s{1, 0, 0, 2}));

  // The table's keys are paths relative to the staging root, and each entry's checksum must equal
  // the one in the file's own header.
  std::vector<std::string> recorded;
  for (auto const& [name, entry] : staging->file_table) {
    recorded.push_back(name);
    auto a = read_array_file_header(staging->root / name);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->checksum, entry.checksum) << name;
  }
  // Comparing the whole list catches a surplus file as well as a missing one, and requires the
  // table to iterate by name.
  EXPECT_EQ(recorded, (std::vector<std::string>{"topology/dst.u32", "topology/in.eid.u32", "topology/in.nbr.u32",
                                                "topology/in.off.u64", "topology/out.eid.u32", "topology/out.nbr.u32",
                                                "topology/out.off.u64", "topology/src.u32"}));
}

// The refusal must come before the topology folder is created or any file recorded, so a bad edge
// list leaves the staging as it was.
TEST(TopologyFiles, OutOfRangeEndpointWritesNothing) {
  ScratchDir tmp;
  auto staging = create_staging_dir(tmp / "g");
  ASSERT_TRUE(staging.has_value());
  auto stats = write_topology(*staging, 4, U32s{0, 1}, U32s{4, 0});
  ASSERT_FALSE(stats.has_value());
  EXPECT_EQ(stats.error().display(), "validation error: endpoint 4 out of range for 4 nodes");
  EXPECT_TRUE(staging->file_table.empty());
  EXPECT_FALSE(std::filesystem::exists(staging->root / "topology"));
}

TEST(TopologyFiles, SymmetricFilesWithAndWithoutWeights) {
  ScratchDir tmp;
  auto staging = create_staging_dir(tmp / "g");
  ASSERT_TRUE(staging.has_value());
  const U32s src{0, 0, 1, 2, 3}, dst{1, 1, 0, 2, 0};
  // No write_topology ran on this staging, so the projection must be computable from the endpoints
  // alone.
  auto plain = build_symmetric_projection(*staging, 4, src, dst, std::nullopt);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->sym_arcs, 4u);
  EXPECT_EQ(plain->max_sym_degree, 2u);
  EXPECT_FALSE(staging->file_table.contains("topology/sym.w.f32"));
  EXPECT_EQ(read_values<std::uint64_t>(staging->root / "topology/sym.off.u64"), (U64s{0, 2, 3, 3, 4}));
  EXPECT_EQ(read_values<std::uint32_t>(staging->root / "topology/sym.mult.u32"), (U32s{3, 1, 3, 1}));

  const std::vector<float> w{2.0f, 5.0f, 1.0f, 1.0f, 4.0f};
  // Builds again in the same staging, now with weights. The pair 0 and 1 merges 2, 5 and 1 to 1,
  // and the loop's weight is ignored.
  auto weighted = build_symmetric_projection(*staging, 4, src, dst, EdgeWeights{w, WeightMerge::Min});
  ASSERT_TRUE(weighted.has_value());
  EXPECT_TRUE(staging->file_table.contains("topology/sym.w.f32"));
  EXPECT_EQ(read_values<float>(staging->root / "topology/sym.w.f32"), (std::vector<float>{1.0f, 4.0f, 1.0f, 4.0f}));
}

// The projection's files from written rows: the reference's values (hubs,
// nodes 0 and 1, among many short rows) and a header checksum of what each
// file holds, whatever the thread count.
TEST(TopologyFiles, ProjectionFilesHoldTheReferenceAndTheirChecksums) {
  const auto g = random_graph(3000, 60000, 21);
  const auto want = reference_projection(g, WeightMerge::Min);
  ScratchDir tmp;
  for (std::size_t threads : {1u, 4u}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    core::PrivatePool pool(threads);
    // One folder per thread count, since tmp outlives the loop and both results lie in it.
    auto staging = create_staging_dir(tmp / ("g" + std::to_string(threads)));
    ASSERT_TRUE(staging.has_value());
    // ASSERT inside the lambda leaves only the lambda; the reads below still run and report their
    // own failures.
    pool.run([&] {
      ASSERT_TRUE(write_topology(*staging, g.n, g.src, g.dst).has_value());
      auto sym = build_symmetric_projection(*staging, g.n, g.src, g.dst, EdgeWeights{g.w, WeightMerge::Min});
      ASSERT_TRUE(sym.has_value()) << sym.error().display();
      EXPECT_EQ(sym->sym_arcs, want.nbr.size());
      EXPECT_EQ(sym->max_sym_degree, want.max_degree);
    });
    auto const& root = staging->root;
    EXPECT_EQ(read_values<std::uint64_t>(root / "topology/sym.off.u64"), want.off);
    EXPECT_EQ(read_values<std::uint32_t>(root / "topology/sym.nbr.u32"), want.nbr);
    EXPECT_EQ(read_values<std::uint32_t>(root / "topology/sym.mult.u32"), want.mult);
    EXPECT_TRUE(same_bits(read_values<float>(root / "topology/sym.w.f32"), *want.w));
    // The unused second argument only lets T be deduced at the call. The checksum is recomputed
    // over the values read back and does not cover the header.
    auto stored_checksum_holds = [&]<class T>(std::string const& name, T) {
      auto header = read_array_file_header(root / name);
      const auto values = read_values<T>(root / name);
      return header && header->checksum == checksum_bytes(std::as_bytes(std::span<const T>(values)));
    };
    EXPECT_TRUE(stored_checksum_holds("topology/sym.off.u64", std::uint64_t{}));
    EXPECT_TRUE(stored_checksum_holds("topology/sym.nbr.u32", std::uint32_t{}));
    EXPECT_TRUE(stored_checksum_holds("topology/sym.mult.u32", std::uint32_t{}));
    EXPECT_TRUE(stored_checksum_holds("topology/sym.w.f32", float{}));
  }
}

// Compares the recorded tables instead of file contents: names and checksums must agree between 1
// and 4 threads. Sum is the merge rule whose result depends on the order of additions.
TEST(TopologyFiles, IdenticalFilesForAnyThreadCount) {
  const auto g = random_graph(5000, 300000, 3);
  std::vector<FileTable> tables;
  ScratchDir tmp;
  for (std::size_t threads : {1u, 4u}) {
    core::PrivatePool pool(threads);
    auto staging = create_staging_dir(tmp / ("g" + std::to_string(threads)));
    ASSERT_TRUE(staging.has_value());
    pool.run([&] {
      ASSERT_TRUE(write_topology(*staging, g.n, g.src, g.dst).has_value());
      ASSERT_TRUE(build_symmetric_projection(*staging, g.n, g.src, g.dst, EdgeWeights{g.w, WeightMerge::Sum}));
    });
    tables.push_back(staging->file_table);
  }
  EXPECT_EQ(tables[0], tables[1]);
}

}  // namespace
}  // namespace orbel::store
