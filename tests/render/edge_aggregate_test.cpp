/*
 * Checks edge counts grouped by spatial cell against slower reference counts, then checks the
 * cache that keeps such groupings per scene. Graphs are built with a spatial index, and an
 * independent count of edges per pair of cells is compared with the library's result for plain,
 * filtered and baseline comparison builds. Further tests cover coarsening from one depth to the
 * next, 32-bit clamping, and equal results on one and eight threads. The cache tests work on a
 * scene and follow requests, builds, nearest-depth lookup and the dropping of older mask
 * generations. An edge's position in the source and destination arrays is its id, and the edge
 * bitsets use the same id.
 */
#include "render/edge_aggregate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/pool.hpp"
#include "layout/test_bundle.hpp"
#include "packet_fixtures.hpp"

namespace orbel::render {
namespace {

using testing::geometric_graph;
using testing::random_mask;

// src and dst are parallel arrays: edge e runs from src[e] to dst[e], so both must have the same
// length. The index refers to nodes by their place in positions, so it has to be rebuilt if
// positions or edges change.
struct Graph {
  Positions positions;
  std::vector<std::uint32_t> src, dst;
  SpatialIndex index;
};

// The same n, radius and seed are meant to give the same graph, so a failing depth can be run
// again. The index is built last because it reads the positions and both edge arrays from their
// final place in out.
Graph indexed_graph(std::uint32_t n, float radius, std::uint64_t seed) {
  auto g = geometric_graph(n, radius, seed);
  Graph out;
  out.positions = std::move(g.positions);
  for (auto [s, d] : g.edges) {
    out.src.push_back(s);
    out.dst.push_back(d);
  }
  out.index = build_spatial_index(out.positions, out.src, out.dst);
  return out;
}

// Returns 0 when there are no cells as well as when the root is the one cell, so callers that need
// real subdivision assert a minimum depth first.
std::uint8_t deepest(SpatialIndex const& index) {
  std::uint8_t d = 0;
  for (Cell const& c : index.cells) d = std::max(d, c.depth);
  return d;
}

// The cell of every node at depth d found without walking codes: the deepest
// cell of depth <= d whose run of the node order holds the node.
std::vector<std::uint32_t> cells_at_depth(SpatialIndex const& index, std::uint8_t depth) {
  // Inverts the node order: order maps a place to a node, rank maps a node to its place. With
  // order {2, 0, 1}, rank becomes {1, 2, 0}, and a cell covering places 0 to 2 (end exclusive)
  // holds nodes 2 and 0.
  std::vector<std::uint32_t> rank(index.order.size());
  for (std::uint32_t k = 0; k < index.order.size(); ++k) rank[index.order[k]] = k;
  std::vector<std::uint32_t> cell(index.order.size(), kNoCell);
  // Starting at -1 lets the root, at depth 0, win the strict depth comparison below. Starting at 0
  // would leave nodes held by the root alone at kNoCell.
  std::vector<int> cell_depth(index.order.size(), -1);
  for (std::uint32_t c = 0; c < index.cells.size(); ++c) {
    Cell const& x = index.cells[c];
    // Shallower cells stay in the running, so a node whose leaf sits at depth 2 is still given
    // that leaf when depth 5 is asked for.
    if (x.depth > depth) continue;
    // Tests each node against each remaining cell, which costs cells times nodes. That is
    // acceptable for graphs of a few hundred nodes and avoids relying on the order of the cells
    // array.
    for (std::uint32_t v = 0; v < rank.size(); ++v)
      if (rank[v] >= x.node_start && rank[v] < x.node_end && x.depth > cell_depth[v]) {
        cell[v] = c;
        cell_depth[v] = x.depth;
      }
  }
  return cell;
}

// Reference result keyed by cell index. links keeps the two sides apart even when there is no
// baseline, in which case the first number stays 0; the totals count each cell pair once, by the
// rule in oracle.
struct Expected {
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::pair<std::uint64_t, std::uint64_t>> links;  // baseline, current
  std::map<std::uint32_t, std::uint64_t> internal;
  std::uint64_t internal_total = 0, link_total = 0;
};

// Brute force: every passing edge counted at (cell of src, cell of dst).
Expected oracle(Graph const& g, std::uint8_t depth, std::function<bool(std::uint32_t)> const& baseline,
                std::function<bool(std::uint32_t)> const& current) {
  auto const cell = cells_at_depth(g.index, depth);
  Expected out;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::pair<std::uint64_t, std::uint64_t>> counts;
  for (std::uint32_t e = 0; e < g.src.size(); ++e) {
    // A new entry starts as {0, 0} and is created even when the edge passes neither side, which is
    // why zero entries are skipped later.
    auto& entry = counts[{cell[g.src[e]], cell[g.dst[e]]}];
    // An empty baseline function means there is no comparison. It must be tested before the call,
    // since calling an empty std::function throws.
    entry.first += baseline && baseline(e);
    entry.second += current(e);
  }
  for (auto const& [key, bc] : counts) {
    // The larger side is taken after summing over the whole cell pair, not edge by edge. A pair
    // with 3 baseline and 5 current edges counts 5, not 8, and one with 2 and 0 still counts 2, so
    // links that exist in the baseline alone are kept.
    std::uint64_t const n = baseline ? std::max(bc.first, bc.second) : bc.second;
    if (n == 0) continue;
    if (key.first == key.second) {
      out.internal[key.first] += n;
      out.internal_total += n;
    } else {
      out.links[key] = bc;
      out.link_total += n;
    }
  }
  return out;
}

// Shows that got has the same links as want without sorting either: the sizes agree, each link is
// found in want, and the strict order check rules out duplicates. The ASSERT lines leave this
// helper only, so the calling test carries on with its next case; where tells the cases apart in
// the output.
void expect_matches(EdgeAggregate const& got, Expected const& want, bool with_pairs, std::string const& where) {
  SCOPED_TRACE(where);
  EXPECT_EQ(got.internal_total, want.internal_total);
  EXPECT_EQ(got.link_total, want.link_total);
  // Copied into an ordered map so that it can be compared with the reference, which uses std::map.
  EXPECT_EQ((std::map<std::uint32_t, std::uint64_t>(got.internal.begin(), got.internal.end())), want.internal);
  ASSERT_EQ(got.links.size(), want.links.size());
  // Pairs are present only in comparison mode and only when there is at least one link. Stopping
  // here on a mismatch keeps the loop from reading an absent optional.
  ASSERT_EQ(got.pairs.has_value(), with_pairs && !got.links.empty());
  for (std::size_t k = 0; k < got.links.size(); ++k) {
    GroupLink const& l = got.links[k];
    auto it = want.links.find({l.from, l.to});
    ASSERT_NE(it, want.links.end()) << "unexpected link " << l.from << " -> " << l.to;
    auto const [b, c] = it->second;
    EXPECT_EQ(l.count, with_pairs ? std::max(b, c) : c);
    if (with_pairs) {
      // pairs runs parallel to links: entry k holds the baseline and current counts of link k, so
      // any reordering has to move both together.
      EXPECT_EQ((*got.pairs)[k], (LinkPair{static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(c)}));
    }
    if (k > 0) {
      GroupLink const& p = got.links[k - 1];
      // Links go from the largest count to the smallest, with ties ordered by rising hash of the
      // cell pair. The comparison is strict, so two equal neighbours fail, and the order is fully
      // fixed whatever order the links were produced in.
      EXPECT_TRUE(p.count > l.count || (p.count == l.count && link_tie_hash(p.from, p.to) < link_tie_hash(l.from, l.to)))
          << "link order at " << k;
    }
  }
}

TEST(EdgeAggregate, DirectBuildMatchesBruteForceAtEveryDepth) {
  Graph const g = indexed_graph(700, 7.0f, 11);
  auto const nodes = random_mask(g.positions.size(), 0.8, 3);
  auto const edges = random_mask(g.src.size(), 0.7, 4);
  auto all = [](std::uint32_t) { return true; };
  // An edge passes when both of its end nodes and its own bit are set, which is the reference
  // meaning of an EdgeFilter with both masks given.
  auto masked = [&](std::uint32_t e) {
    return analysis::bitset_contains(*nodes, g.src[e]) && analysis::bitset_contains(*nodes, g.dst[e]) &&
           analysis::bitset_contains(*edges, e);
  };
  // Makes sure the loop below covers several levels; a shallow tree would let the test pass having
  // compared little.
  ASSERT_GE(deepest(g.index), 4);
  // Goes one level past the deepest cell, where each node must stay in its leaf and the result
  // must still match.
  for (std::uint8_t d = 0; d <= deepest(g.index) + 1; ++d) {
    expect_matches(aggregate_edges(g.index, d, g.src, g.dst, std::nullopt), oracle(g, d, {}, all), false,
                   "all edges, depth " + std::to_string(d));
    expect_matches(aggregate_edges(g.index, d, g.src, g.dst, EdgeFilter{nodes.get(), edges.get()}),
                   oracle(g, d, {}, masked), false, "masked, depth " + std::to_string(d));
  }
}

TEST(EdgeAggregate, BaselineCountsTheLargerSideAndKeepsBothCounts) {
  Graph const g = indexed_graph(500, 8.0f, 21);
  auto const nodes = random_mask(g.positions.size(), 0.9, 5);
  auto const base = random_mask(g.src.size(), 0.5, 6);
  auto const current = random_mask(g.src.size(), 0.5, 7);
  // Both sides share the node mask and differ in the edge set alone, so a cell pair can have edges
  // on one side, both or neither.
  auto in = [&](analysis::BitSet const& set, std::uint32_t e) {
    return analysis::bitset_contains(*nodes, g.src[e]) && analysis::bitset_contains(*nodes, g.dst[e]) &&
           analysis::bitset_contains(set, e);
  };
  for (std::uint8_t d : {0, 2, 4}) {
    auto got = aggregate_edges_against_baseline(g.index, d, g.src, g.dst, {nodes.get(), base.get()},
                                                {nodes.get(), current.get()});
    expect_matches(got, oracle(g, d, [&](std::uint32_t e) { return in(*base, e); },
                               [&](std::uint32_t e) { return in(*current, e); }),
                   true, "depth " + std::to_string(d));
  }
  // No current selection: every edge of the node mask is current.
  auto got = aggregate_edges_against_baseline(g.index, 3, g.src, g.dst, {nodes.get(), base.get()}, {nodes.get(), nullptr});
  // A null edge set must let through all edges whose end nodes are in the node mask, so the
  // current side here has no edge bit to test.
  expect_matches(got, oracle(g, 3, [&](std::uint32_t e) { return in(*base, e); },
                             [&](std::uint32_t e) {
                               return analysis::bitset_contains(*nodes, g.src[e]) &&
                                      analysis::bitset_contains(*nodes, g.dst[e]);
                             }),
                 true, "no selection");
}

TEST(EdgeAggregate, CoarseningEqualsTheDirectBuild) {
  Graph const g = indexed_graph(800, 6.0f, 31);
  auto const nodes = random_mask(g.positions.size(), 0.85, 8);
  auto const base = random_mask(g.src.size(), 0.4, 9);
  // Stops before the deepest level so that d + 1 is a depth that exists in the tree.
  for (std::uint8_t d = 0; d < deepest(g.index); ++d) {
    SCOPED_TRACE("depth " + std::to_string(d));
    auto const finer = aggregate_edges(g.index, d + 1, g.src, g.dst, std::nullopt);
    // Without a baseline, counts simply add up when cells merge, so the whole aggregate can be
    // compared.
    EXPECT_EQ(coarsen_edge_aggregate(finer, g.index, d), aggregate_edges(g.index, d, g.src, g.dst, std::nullopt));

    EdgeFilter const b{nodes.get(), base.get()}, c{nodes.get(), nullptr};
    auto const coarse = coarsen_edge_aggregate(aggregate_edges_against_baseline(g.index, d + 1, g.src, g.dst, b, c),
                                               g.index, d);
    auto const direct = aggregate_edges_against_baseline(g.index, d, g.src, g.dst, b, c);
    // Only links, pairs and depth are compared in comparison mode. A link carries both sides, so
    // merging can sum them and take the larger afterwards, but an internal count is a single
    // number. Two child cells with sides (2, 0) and (0, 3) give 2 + 3 = 5 when merged, while a
    // direct count gives max(2, 3) = 3.
    EXPECT_EQ(coarse.links, direct.links);
    EXPECT_EQ(coarse.pairs, direct.pairs);
    EXPECT_EQ(coarse.depth, d);
  }
}

TEST(EdgeAggregate, SmallCases) {
  // Two far clusters of 20 nodes (each splits below the root), a self-loop,
  // edges inside each cluster and across.
  Positions pos;
  // Nodes 0 to 19 lie near the origin and nodes 20 to 39 near (95, 95), so an edge crosses between
  // the clusters exactly when one end is below 20 and the other is not.
  for (int i = 0; i < 20; ++i) pos.push_back({static_cast<float>(i % 5), static_cast<float>(i / 5)});
  for (int i = 0; i < 20; ++i) pos.push_back({95.0f + static_cast<float>(i % 5), 95.0f + static_cast<float>(i / 5)});
  std::vector<std::uint32_t> src{0, 3, 3, 21, 5, 5, 25}, dst{1, 3, 30, 22, 25, 25, 5};
  SpatialIndex const index = build_spatial_index(pos, src, dst);

  // At depth 0 the root holds all nodes, so the 7 edges, including the self-loop and the repeated
  // 5 -> 25, are all internal and no link remains.
  auto at0 = aggregate_edges(index, 0, src, dst, std::nullopt);
  EXPECT_TRUE(at0.links.empty());
  EXPECT_EQ(at0.internal, (std::unordered_map<std::uint32_t, std::uint64_t>{{0, 7}}));
  EXPECT_EQ(at0.internal_total, 7u);
  EXPECT_FALSE(at0.pairs);

  auto at1 = aggregate_edges(index, 1, src, dst, std::nullopt);
  // The clusters sit in opposite corners, and the expectations below rely on child 0 being the low
  // corner and child 3 the high one.
  std::uint32_t const a = index.cells[0].children[0], b = index.cells[0].children[3];
  // 0 -> 1, the self-loop 3 -> 3 and 21 -> 22 stay inside their quadrant.
  EXPECT_EQ(at1.internal, (std::unordered_map<std::uint32_t, std::uint64_t>{{a, 2}, {b, 1}}));
  ASSERT_EQ(at1.links.size(), 2u);
  EXPECT_EQ(at1.links[0], (GroupLink{a, b, 3}));  // 3 -> 30, 5 -> 25 twice
  EXPECT_EQ(at1.links[1], (GroupLink{b, a, 1}));
  // The 3 + 1 link edges and the 2 + 1 internal ones add up to the 7 edges seen at the root.
  EXPECT_EQ(at1.link_total, 4u);

  // Comparison: the pair 5 -> 25 only in the baseline, 25 -> 5 only current.
  auto base = analysis::bitset_with_len(src.size()), current = analysis::bitset_with_len(src.size());
  // Bits are edge ids, not node ids: 4 and 5 are the two copies of 5 -> 25, and 6 is 25 -> 5. The
  // null node masks in the call leave nodes unfiltered.
  analysis::bitset_insert(base, 4);
  analysis::bitset_insert(base, 5);
  analysis::bitset_insert(current, 6);
  auto cmp = aggregate_edges_against_baseline(index, 1, src, dst, {nullptr, &base}, {nullptr, &current});
  ASSERT_EQ(cmp.links.size(), 2u);
  EXPECT_EQ(cmp.links[0], (GroupLink{a, b, 2}));
  EXPECT_EQ((*cmp.pairs)[0], (LinkPair{2, 0}));
  EXPECT_EQ(cmp.links[1], (GroupLink{b, a, 1}));
  EXPECT_EQ((*cmp.pairs)[1], (LinkPair{0, 1}));

  // Nothing passes: empty, pairs absent even in comparison mode.
  auto none = analysis::bitset_with_len(src.size());
  for (auto const& empty : {aggregate_edges(index, 2, src, dst, EdgeFilter{nullptr, &none}),
                            aggregate_edges_against_baseline(index, 2, src, dst, {nullptr, &none}, {nullptr, &none}),
                            aggregate_edges(index, 2, {}, {}, std::nullopt)}) {
    EXPECT_TRUE(empty.links.empty() && empty.internal.empty() && !empty.pairs);
    EXPECT_EQ(empty.internal_total + empty.link_total, 0u);
    // The requested depth is recorded even when there is nothing to count, so an empty result can
    // still be told apart by level.
    EXPECT_EQ(empty.depth, 2);
  }
}

TEST(EdgeAggregate, CountsBeyond32BitsAreClampedButTotalsAreNot) {
  std::uint64_t const big = 5'000'000'000ull;
  // A key holds the source cell in its high 32 bits and the destination cell in its low 32 bits,
  // so the three runs are 1 -> 1, 1 -> 2 and 2 -> 1. The next number is the plain count; the last
  // two are the baseline and current counts, used when the second argument below is true.
  std::vector<detail::KeyRun> const runs{
      {(std::uint64_t{1} << 32) | 1, big, 0, 0}, {(std::uint64_t{1} << 32) | 2, big, 0, 0}, {(std::uint64_t{2} << 32) | 1, 9, 0, 0}};
  auto const plain = detail::aggregate_from_runs(runs, false, 4);
  ASSERT_EQ(plain.links.size(), 2u);
  // 5,000,000,000 does not fit in 32 bits, so the link shows 4,294,967,295. A plain cast would
  // wrap to 705,032,704 and could sort a huge link below smaller ones. The 64-bit totals below
  // keep the real sum.
  EXPECT_EQ(plain.links[0], (GroupLink{1, 2, 4294967295u}));
  EXPECT_EQ(plain.links[1], (GroupLink{2, 1, 9}));
  EXPECT_EQ(plain.link_total, big + 9);
  EXPECT_EQ(plain.internal.at(1), big);
  EXPECT_EQ(plain.internal_total, big);

  std::vector<detail::KeyRun> const paired{{(std::uint64_t{3} << 32) | 4, 0, big, 7}};
  auto const cmp = detail::aggregate_from_runs(paired, true, 4);
  ASSERT_EQ(cmp.links.size(), 1u);
  EXPECT_EQ(cmp.links[0].count, 4294967295u);
  EXPECT_EQ((*cmp.pairs)[0], (LinkPair{4294967295u, 7}));
  // The larger of 5,000,000,000 and 7 goes into the total before clamping, while the link and its
  // pair hold clamped values.
  EXPECT_EQ(cmp.link_total, big);

  // Coarsening sums clamped finer counts without wrapping.
  EdgeAggregate finer;
  finer.depth = 1;
  Positions pos;
  // Nine nodes in each of two opposite corners are there to make the root split; the assertion
  // below checks this before its children are read.
  for (int i = 0; i < 9; ++i) {
    pos.push_back({static_cast<float>(i), 0});
    pos.push_back({99, 90 + static_cast<float>(i)});
  }
  SpatialIndex const index = build_spatial_index(pos, {}, {});
  ASSERT_FALSE(index.cells[0].is_leaf());
  std::uint32_t const q0 = index.cells[0].children[0], q3 = index.cells[0].children[3];
  finer.links = {{q0, q3, 4294967295u}, {q3, q0, 4294967295u}};
  auto const root = coarsen_edge_aggregate(finer, index, 0);
  // Both links join children of the root, so at depth 0 they turn into internal edges. finer has
  // no internal counts of its own, so the sum is 2 * 4,294,967,295 = 8,589,934,590, which needs 64
  // bits.
  EXPECT_EQ(root.internal.at(0), 2 * 4294967295ull);
  EXPECT_TRUE(root.links.empty());
}

TEST(EdgeAggregate, SameForAnyThreadCount) {
  Graph const g = indexed_graph(3000, 3.0f, 41);
  auto const nodes = random_mask(g.positions.size(), 0.8, 10);
  auto build = [&] {
    std::vector<EdgeAggregate> out;
    for (std::uint8_t d : {3, 6, 9}) {
      out.push_back(aggregate_edges(g.index, d, g.src, g.dst, EdgeFilter{nodes.get(), nullptr}));
      // The coarser result is complete before push_back can grow the vector, so the reference from
      // out.back() is no longer in use when elements move.
      out.push_back(coarsen_edge_aggregate(out.back(), g.index, d - 1));
    }
    return out;
  };
  auto const one = core::PrivatePool(1).run(build);
  auto const many = core::PrivatePool(8).run(build);
  // Compares results in order, link by link, so it also catches an order of equal counts that
  // depends on how work was split.
  EXPECT_EQ(one, many);
}

TEST(EdgeAggregate, LargeInputsSplitIntoPiecesAgreeWithTheReferenceKeys) {
  // Enough keys and links for the parallel passes to cut many pieces.
  core::Xoshiro256 rng(61);
  Graph g;
  for (int i = 0; i < 20000; ++i) g.positions.push_back({static_cast<float>(rng.unit() * 100), static_cast<float>(rng.unit() * 100)});
  for (int e = 0; e < 300000; ++e) {
    auto const a = static_cast<std::uint32_t>(rng.below(20000));
    // Mostly near neighbours in id order, so that keys repeat.
    auto const b = e % 3 ? static_cast<std::uint32_t>((a + rng.below(50)) % 20000) : static_cast<std::uint32_t>(rng.below(20000));
    g.src.push_back(a);
    g.dst.push_back(b);
  }
  // Has to follow both loops, since the index is built from the finished positions and edges.
  g.index = build_spatial_index(g.positions, g.src, g.dst);
  for (std::uint8_t d : {3, 6, 9}) {
    SCOPED_TRACE("depth " + std::to_string(d));
    Expected want;
    std::unordered_map<std::uint64_t, std::uint64_t> counts;
    // Uses the library's own cell keys instead of cells_at_depth, whose cells times nodes cost
    // would be heavy with 20000 nodes. This checks the grouping and counting; the smaller tests
    // check the choice of cell.
    for (std::uint32_t e = 0; e < g.src.size(); ++e) ++counts[edge_group_key(g.index, e, d, g.src, g.dst)];
    for (auto const& [key, n] : counts) {
      auto const from = static_cast<std::uint32_t>(key >> 32), to = static_cast<std::uint32_t>(key);
      if (from == to) {
        want.internal[from] += n;
        want.internal_total += n;
      } else {
        // The count goes in the second place because expect_matches reads the current side when
        // there are no pairs.
        want.links[{from, to}] = {0, n};
        want.link_total += n;
      }
    }
    auto const many = core::PrivatePool(8).run([&] { return aggregate_edges(g.index, d, g.src, g.dst, std::nullopt); });
    ASSERT_GT(many.links.size(), d == 9 ? 131072u : 1000u);  // several pieces of runs at depth 9
    expect_matches(many, want, false, "8 threads");
    EXPECT_EQ(many, core::PrivatePool(1).run([&] { return aggregate_edges(g.index, d, g.src, g.dst, std::nullopt); }));
    auto const finer = aggregate_edges(g.index, d + 1, g.src, g.dst, std::nullopt);
    // Coarsening from one level deeper on eight threads must give the same aggregate as the direct
    // build, at the same large sizes.
    EXPECT_EQ(core::PrivatePool(8).run([&] { return coarsen_edge_aggregate(finer, g.index, d); }), many);
  }
}

// ---- the scene's cache ------------------------------------------------------

class AggregateCache : public layout::testing::TempBundles {
 protected:
  Scene scene_of(std::uint32_t n, float radius) {
    auto g = geometric_graph(n, radius, 51);
    auto ds = bundle(n, g.edges);
    auto scene = build_scene(ds, testing::share(std::move(g.positions)), 1);
    EXPECT_TRUE(scene) << scene.error().display();
    return std::move(*scene);
  }
  // Lists the depths cached under one mask identity, where 0 stands for no masks. Sorting makes
  // the result independent of the map's iteration order.
  static std::vector<std::uint8_t> cached_depths(Scene const& scene, std::uint64_t masks) {
    std::vector<std::uint8_t> out;
    for (auto const& [key, _] : scene.edge_aggregates->map)
      if (key.masks == masks) out.push_back(key.depth);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(AggregateCache, RequestBuildAndCoarserDepths) {
  Scene const scene = scene_of(400, 8.0f);
  auto const masks = testing::masks_of(random_mask(400, 0.9, 1), 3);

  // A request returns true when it adds a new key to the pending set, and false when the key is
  // already pending or cached. The key is the depth together with the mask identity, here 3.
  EXPECT_TRUE(request_edge_aggregate(scene, 5, masks.get()));
  EXPECT_FALSE(request_edge_aggregate(scene, 5, masks.get()));  // pending
  EXPECT_TRUE(request_edge_aggregate(scene, 5, nullptr));        // another identity
  EXPECT_TRUE(request_edge_aggregate(scene, 2, masks.get()));
  EXPECT_FALSE(find_edge_aggregate(scene, 5, masks.get()));

  auto const built = cached_edge_aggregate(scene, 5, masks.get());
  ASSERT_TRUE(built);
  EXPECT_EQ(built->depth, 5);
  // Building depth 5 also stores each coarser level down to the root.
  EXPECT_EQ(cached_depths(scene, 3), (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(find_edge_aggregate(scene, 5, masks.get()), built);
  EXPECT_EQ(cached_edge_aggregate(scene, 5, masks.get()), built);  // served from the cache
  // Only the built key leaves the pending set; depth 2 was filled on the way.
  auto const& pending = scene.pending_edge_aggregates->keys;
  EXPECT_FALSE(pending.contains(AggregateKey{5, 3}));
  EXPECT_TRUE(pending.contains(AggregateKey{2, 3}));
  EXPECT_TRUE(pending.contains(AggregateKey{5, 0}));
  EXPECT_FALSE(request_edge_aggregate(scene, 5, masks.get()));  // cached
  EXPECT_FALSE(request_edge_aggregate(scene, 1, masks.get()));  // cached by coarsening
  EXPECT_TRUE(request_edge_aggregate(scene, 6, masks.get()));

  // A deeper build reuses the cached depths on its way down.
  auto const at3 = find_edge_aggregate(scene, 3, masks.get());
  cached_edge_aggregate(scene, 7, masks.get());
  // Compares pointers, not contents: the depth 3 entry must be the same object as before, so
  // building depth 7 may not replace levels that are already cached.
  EXPECT_EQ(find_edge_aggregate(scene, 3, masks.get()), at3);
  auto const at6 = find_edge_aggregate(scene, 6, masks.get());
  ASSERT_TRUE(at6);
  EXPECT_EQ(*at6, coarsen_edge_aggregate(*find_edge_aggregate(scene, 7, masks.get()), *scene.spatial, 6));

  // Masks with a baseline build the comparison aggregate.
  auto const cmp = testing::masks_of(random_mask(400, 1.0, 2), 4, nullptr, random_mask(scene.dataset->edge_count(), 0.5, 3));
  // Pairs are absent when there are no links, so this also needs at least one link between cells
  // at depth 2.
  EXPECT_TRUE(cached_edge_aggregate(scene, 2, cmp.get())->pairs.has_value());
}

TEST_F(AggregateCache, NearestDepthOfTheSameMasks) {
  Scene const scene = scene_of(100, 10.0f);
  // Places entries straight into the cache with nothing but a depth set, which is all the lookup
  // below is checked on.
  auto put = [&](std::uint8_t depth, std::uint64_t masks) {
    auto agg = std::make_shared<EdgeAggregate>();
    agg->depth = depth;
    scene.edge_aggregates->map[{depth, masks}] = agg;
  };
  put(3, 9);
  put(7, 9);
  put(5, 2);
  auto const masks = testing::masks_of(random_mask(100, 1.0, 1), 9);
  struct Case {
    std::uint8_t wanted;
    std::uint8_t found;
  };
  // Depths 3 and 7 are cached for these masks. Wanting 5 is a tie, two levels either way, and goes
  // to the coarser 3; wanting 6 gives 7. Depth 5 exists under identity 2 and must be ignored, and
  // wishes outside the cached range, 0 and 16, take the nearest end.
  for (Case c : {Case{5, 3}, Case{7, 7}, Case{6, 7}, Case{4, 3}, Case{0, 3}, Case{16, 7}}) {
    auto got = nearest_edge_aggregate(scene, c.wanted, masks.get());
    ASSERT_TRUE(got) << int{c.wanted};
    EXPECT_EQ(got->depth, c.found) << int{c.wanted};
  }
  EXPECT_FALSE(nearest_edge_aggregate(scene, 5, nullptr));  // only other identities cached
}

TEST_F(AggregateCache, ANewerMaskGenerationDropsOlderOnes) {
  Scene const scene = scene_of(200, 9.0f);
  auto const nodes = random_mask(200, 0.9, 1);
  cached_edge_aggregate(scene, 2, nullptr);
  cached_edge_aggregate(scene, 2, testing::masks_of(nodes, 3).get());
  EXPECT_EQ(cached_depths(scene, 3), (std::vector<std::uint8_t>{0, 1, 2}));
  cached_edge_aggregate(scene, 1, testing::masks_of(nodes, 5).get());
  // Building for generation 5 removes the entries of generation 3, though the node mask itself is
  // the same: the generation number decides, not the contents.
  EXPECT_TRUE(cached_depths(scene, 3).empty());
  EXPECT_EQ(cached_depths(scene, 0), (std::vector<std::uint8_t>{0, 1, 2}));  // no masks: kept
  EXPECT_EQ(cached_depths(scene, 5), (std::vector<std::uint8_t>{0, 1}));
  // A late build of an older generation does not drop the newer one.
  cached_edge_aggregate(scene, 1, testing::masks_of(nodes, 4).get());
  EXPECT_EQ(cached_depths(scene, 5), (std::vector<std::uint8_t>{0, 1}));
  EXPECT_EQ(cached_depths(scene, 4), (std::vector<std::uint8_t>{0, 1}));
  // Three depths without masks, two for generation 5 and two for generation 4 make 7, so nothing
  // else is left behind.
  EXPECT_EQ(scene.edge_aggregates->map.size(), 7u);
}

}  // namespace
}  // namespace orbel::render
