/*
 * Tests the quadtree over node positions and the queries that run on it: counting and collecting
 * nodes and edges in a rectangle, sampling them by stride, and selecting nodes in a polygon.
 * build_spatial_index sorts nodes by Morton code, splits them into cells that own runs of that
 * order, and gives an edge to the deepest cell holding both ends. The tests first check this
 * structure from its definitions, then compare queries with plain loops over the nodes and edges
 * of seeded random graphs. Small fixtures pin the edge cases: no nodes, coincident nodes, NaN
 * coordinates, shapes touching a border, and collection limits.
 */
#include "render/spatial.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "core/pool.hpp"
#include "core/random.hpp"

namespace orbel::render {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Edge e runs from node src[e] to node dst[e], so the two lists must keep equal length; both hold
// indices into `pos`.
struct Graph {
  std::vector<Point> pos;
  std::vector<std::uint32_t> src, dst;
};

// Uniform nodes on a half-unit grid (so many sit exactly on rectangle and
// cell borders), a tight cluster, 20 coincident nodes, and random edges with
// a few self-loops.
Graph random_graph(std::uint64_t seed, std::size_t uniform, std::size_t edges) {
  core::Xoshiro256 rng(seed);
  Graph g;
  for (std::size_t i = 0; i < uniform; ++i)
    g.pos.push_back({static_cast<float>(rng.below(129)) * 0.5f, static_cast<float>(rng.below(129)) * 0.5f});
  // The dense cluster forces deep cells in one corner while the rest of the tree stays shallow.
  for (std::size_t i = 0; i < uniform / 4; ++i)
    g.pos.push_back({10.0f + static_cast<float>(rng.unit()), 10.0f + static_cast<float>(rng.unit())});
  // Twenty nodes on one point exceed a leaf's 16 and no split can part them, so their cells go
  // down to the depth limit.
  for (int i = 0; i < 20; ++i) g.pos.push_back({32.0f, 32.0f});
  auto const n = g.pos.size();
  for (std::size_t e = 0; e < edges; ++e) {
    auto const a = static_cast<std::uint32_t>(rng.below(n));
    g.src.push_back(a);
    // Every 97th edge, starting with edge 0, is a self-loop.
    g.dst.push_back(e % 97 == 0 ? a : static_cast<std::uint32_t>(rng.below(n)));
  }
  return g;
}

// Borders belong to the rectangle. A NaN coordinate fails its comparisons, so such a point is
// outside every rectangle.
bool inside(Point p, Rect const& r) { return r[0] <= p[0] && p[0] <= r[2] && r[1] <= p[1] && p[1] <= r[3]; }

// Queries may return ids in the index's own order, while the brute-force lists ascend; sorting a
// copy makes them comparable.
std::vector<std::uint32_t> sorted(std::vector<std::uint32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The structure every query relies on, checked from the definitions.
void expect_well_formed(SpatialIndex const& index, std::span<const Point> pos, std::size_t edges) {
  // An ASSERT failure leaves just this helper, so the calling test still goes on to its queries.
  std::size_t const n = pos.size();
  ASSERT_EQ(index.order.size(), n);
  ASSERT_EQ(index.codes.size(), n);
  // `codes` is indexed by node id, not by position in `order`.
  for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(index.codes[i], morton_code(pos[i], index.origin, index.side));
  for (std::size_t k = 1; k < n; ++k) {
    auto const a = index.order[k - 1], b = index.order[k];
    // Equal codes are ordered by node id. The strict order also rules out a node appearing twice.
    ASSERT_TRUE(index.codes[a] < index.codes[b] || (index.codes[a] == index.codes[b] && a < b)) << k;
  }
  // One slot for each depth from 0 to 16.
  std::array<std::uint32_t, 17> depths{}, leaves{};
  for (std::size_t c = 0; c < index.cells.size(); ++c) {
    Cell const& cell = index.cells[c];
    ++depths[cell.depth];
    if (cell.is_leaf()) {
      ++leaves[cell.depth];
      // A leaf may exceed the node limit only at the maximum depth, where cells can't be split
      // further.
      EXPECT_TRUE(cell.node_end - cell.node_start <= kLeafNodes || cell.depth == kMaxDepth) << c;
    }
    for (std::uint32_t k = cell.node_start; k < cell.node_end; ++k) {
      std::uint32_t const code = index.codes[index.order[k]];
      // A cell's code is the top 2 * depth bits of its nodes' codes: at depth 2 the shift is 28
      // and 4 bits remain. Depth 0 is handled apart because shifting a 32-bit value by 32 is
      // undefined.
      ASSERT_EQ(cell.depth == 0 ? 0u : code >> (32 - 2 * cell.depth), cell.code) << c;
    }
    // `next` is where the next child's node run must begin. The children's runs have to tile the
    // parent's run in quadrant order without gaps, so a missing child can't hide nodes.
    std::uint32_t next = cell.node_start, own = cell.edge_end - cell.edge_start;
    std::uint32_t subtree = own;
    for (std::uint32_t q = 0; q < 4; ++q) {
      if (cell.children[q] == kNoCell) continue;
      Cell const& child = index.cells[cell.children[q]];
      // Children come after their parent in `cells`.
      EXPECT_GT(cell.children[q], c);
      EXPECT_EQ(child.code, cell.code * 4 + q);
      EXPECT_EQ(child.depth, cell.depth + 1);
      EXPECT_EQ(child.node_start, next);
      EXPECT_FLOAT_EQ(child.side, cell.side / 2);
      // Bit 0 of the quadrant selects the half with larger x, bit 1 the half with larger y. This
      // matches the bit order of the Morton code.
      EXPECT_FLOAT_EQ(child.corner[0], cell.corner[0] + ((q & 1) ? cell.side / 2 : 0));
      EXPECT_FLOAT_EQ(child.corner[1], cell.corner[1] + ((q & 2) ? cell.side / 2 : 0));
      next = child.node_end;
      subtree += child.subtree_edges;
    }
    // A leaf has no children to advance `next`, so the check would fail on a leaf with nodes.
    if (!cell.is_leaf()) {
      EXPECT_EQ(next, cell.node_end) << c;
    }
    // Counts the cell's own edges plus those of its whole subtree.
    EXPECT_EQ(cell.subtree_edges, subtree) << c;
    // Mean and spread from the definition, over the cell's run.
    double sx = 0, sy = 0, sq = 0;
    for (std::uint32_t k = cell.node_start; k < cell.node_end; ++k) {
      Point const p = pos[index.order[k]];
      sx += p[0], sy += p[1], sq += double(p[0]) * p[0] + double(p[1]) * p[1];
    }
    // An empty cell divides by 1, so its mean and spread are expected to be 0.
    double const cnt = std::max<std::uint32_t>(cell.node_end - cell.node_start, 1);
    double const mx = sx / cnt, my = sy / cnt;
    EXPECT_NEAR(cell.mean[0], mx, 1e-4 * (1 + std::fabs(mx)));
    EXPECT_NEAR(cell.mean[1], my, 1e-4 * (1 + std::fabs(my)));
    // Spread is the root mean square distance from the mean. For (0, 0) and (2, 0) it is sqrt(4 /
    // 2 - 1) = 1. Rounding can push the difference slightly below zero, hence the clamp before the
    // root.
    EXPECT_NEAR(cell.spread, std::sqrt(std::max(0.0, sq / cnt - mx * mx - my * my)), 1e-2);
  }
  EXPECT_EQ(index.depth_counts, depths);
  std::uint32_t above = 0;
  for (std::size_t d = 0; d < 17; ++d) {
    // A cut at depth d consists of the cells at d plus the leaves that ended above it. A root with
    // four leaf children has cut sizes 1, 4, and then 4 at every greater depth.
    EXPECT_EQ(index.cut_sizes[d], depths[d] + above) << d;
    above += leaves[d];
  }
  ASSERT_EQ(index.edge_order.size(), edges);
  ASSERT_EQ(index.edge_cell.size(), edges);
  for (std::size_t c = 0; c < index.cells.size(); ++c) {
    Cell const& cell = index.cells[c];
    for (std::uint32_t k = cell.edge_start; k < cell.edge_end; ++k) {
      // Ties the two edge tables together: the run of a cell in `edge_order` must hold just the
      // edges that `edge_cell` assigns to it, in ascending id.
      EXPECT_EQ(index.edge_cell[index.edge_order[k]], c);
      if (k > cell.edge_start) {
        EXPECT_LT(index.edge_order[k - 1], index.edge_order[k]);
      }
    }
  }
}

// The cells a rectangle of the table is aligned with.
std::vector<std::pair<std::string, Rect>> rectangles(SpatialIndex const& index, std::span<const Point> pos) {
  // Includes rectangles of zero width or area. The one at pos[5] must still find that node, while
  // (0.25, 0.25) falls between the half-unit grid points and finds none.
  std::vector<std::pair<std::string, Rect>> out = {
      {"everything", {-10, -10, 100, 100}},
      {"the bounds", {0, 0, 64, 64}},
      {"outside", {100, 100, 200, 200}},
      {"left of all", {-5, 0, -1, 64}},
      {"vertical line on the grid", {16, 0, 16, 64}},
      {"small in the cluster", {10.2f, 10.2f, 10.6f, 10.7f}},
      {"the coincident nodes", {31.5f, 31.5f, 32.5f, 32.5f}},
      {"mid", {20, 5, 40, 30}},
      {"left half", {0, 0, 32, 64}},
      {"a point at a node", {pos[5][0], pos[5][1], pos[5][0], pos[5][1]}},
      {"a point between grid nodes", {0.25f, 0.25f, 0.25f, 0.25f}},
  };
  for (Cell const& c : index.cells) {
    // Takes the first inner cell at depth 2. Its own square, a rectangle sharing just its right
    // edge and one sharing just a corner put the inside and outside tests on exact equality.
    if (c.depth != 2 || c.is_leaf()) continue;
    float const x1 = c.corner[0] + c.side, y1 = c.corner[1] + c.side;
    out.push_back({"a depth-2 cell's square", {c.corner[0], c.corner[1], x1, y1}});
    out.push_back({"touching that cell's right edge", {x1, c.corner[1], x1 + 5, y1}});
    out.push_back({"touching its top-right corner", {x1, y1, x1 + 3, y1 + 3}});
    break;
  }
  return out;
}

TEST(SpatialIndex, QueriesMatchBruteForce) {
  Graph const g = random_graph(7, 3000, 5000);
  SpatialIndex const index = build_spatial_index(g.pos, g.src, g.dst);
  expect_well_formed(index, g.pos, g.src.size());
  // Inverse of the two orders: for a node or edge id, its position in the index. Sampling goes by
  // that position, so the brute-force side needs it too.
  std::vector<std::uint32_t> position_in_order(g.pos.size()), position_in_edges(g.src.size());
  for (std::size_t k = 0; k < index.order.size(); ++k) position_in_order[index.order[k]] = k;
  for (std::size_t k = 0; k < index.edge_order.size(); ++k) position_in_edges[index.edge_order[k]] = k;

  for (auto const& [what, r] : rectangles(index, g.pos)) {
    SCOPED_TRACE(what);
    std::vector<std::uint32_t> nodes, nodes_by_7;
    for (std::uint32_t v = 0; v < g.pos.size(); ++v) {
      if (!inside(g.pos[v], r)) continue;
      nodes.push_back(v);
      // A stride picks positions divisible by 7 in the whole order, not every seventh hit. What is
      // sampled therefore doesn't depend on the rectangle, beyond being in it.
      if (position_in_order[v] % 7 == 0) nodes_by_7.push_back(v);
    }
    std::vector<std::uint32_t> edges, edges_by_7;
    for (std::uint32_t e = 0; e < g.src.size(); ++e) {
      // An edge counts when its segment meets the rectangle, even if both ends lie outside.
      if (!segment_meets_rect(g.pos[g.src[e]], g.pos[g.dst[e]], r)) continue;
      edges.push_back(e);
      if (position_in_edges[e] % 7 == 0) edges_by_7.push_back(e);
    }

    EXPECT_EQ(count_visible_nodes(index, r, g.pos), nodes.size());
    auto const edge_estimate = count_visible_edges(index, r);
    // The edge count is an upper estimate: it may include edges that miss the rectangle but must
    // not fall short of the true number.
    EXPECT_GE(edge_estimate, edges.size());
    EXPECT_LE(edge_estimate, g.src.size());

    std::vector<std::uint32_t> all;
    EXPECT_TRUE(collect_nodes_in_rect(index, r, g.pos, all));
    EXPECT_EQ(sorted(all), nodes);
    std::vector<std::uint32_t> exact;
    // A limit equal to the number of hits must still report a complete result.
    EXPECT_TRUE(collect_nodes_in_rect(index, r, g.pos, exact, nodes.size()));
    EXPECT_EQ(exact.size(), nodes.size());
    if (nodes.size() >= 2) {
      // Stopped by the limit: a part of the nodes, never beyond the limit.
      std::vector<std::uint32_t> part{kNoCell, kNoCell};  // entries already present count
      // With 10 hits the limit is 7, and the two entries already present leave room for 5, so the
      // collection has to stop early.
      std::uint64_t const limit = 2 + nodes.size() / 2;
      EXPECT_FALSE(collect_nodes_in_rect(index, r, g.pos, part, limit));
      EXPECT_LE(part.size(), limit);
      std::set<std::uint32_t> seen(part.begin() + 2, part.end());
      // The set would be smaller than the list if a node had been added twice.
      EXPECT_EQ(seen.size(), part.size() - 2);
      for (auto v : seen) EXPECT_TRUE(std::binary_search(nodes.begin(), nodes.end(), v));
    }

    // Stride 0 must act like stride 1 and return every hit.
    for (std::uint64_t stride : {0, 1, 7}) {
      std::vector<std::uint32_t> sample;
      collect_visible_nodes(index, r, g.pos, stride, sample);
      EXPECT_EQ(sorted(sample), stride == 7 ? nodes_by_7 : nodes) << "stride " << stride;
    }
    for (std::uint64_t stride : {1, 7}) {
      std::vector<std::uint32_t> sample;
      collect_sampled_edges(index, r, g.pos, g.src, g.dst, stride, sample);
      EXPECT_EQ(sorted(sample), stride == 7 ? edges_by_7 : edges) << "stride " << stride;
    }

    // Gathering the edges in view: complete at exactly their number, cut to
    // a prefix of the same walk order one below it.
    std::vector<std::uint32_t> visible;
    EXPECT_TRUE(collect_visible_edges(index, r, g.pos, g.src, g.dst, edges.size(), visible));
    EXPECT_EQ(sorted(visible), edges);
    if (!edges.empty()) {
      std::vector<std::uint32_t> cut;
      EXPECT_FALSE(collect_visible_edges(index, r, g.pos, g.src, g.dst, edges.size() - 1, cut));
      // The comparison is unsorted on purpose: cutting off must not change the order of the edges
      // that stay.
      EXPECT_EQ(cut, std::vector<std::uint32_t>(visible.begin(), visible.end() - 1));
    }
  }
}

TEST(SpatialIndex, VisibleEdgesOfALargeBorderCellKeepTheirOrder) {
  // 60000 random edges, most across the root (more than one border cell tests serially),
  // half of them crossing a thin rectangle.
  Graph g = random_graph(13, 400, 0);
  for (std::uint32_t k = 0; k < 60000; ++k) {
    // Uses the 400 uniform nodes alone, leaving out the cluster and the coincident nodes. The ends
    // follow from k, so the edge list is fixed once the positions are.
    std::uint32_t const a = k % 400, b = (k * 7 + 3) % 400;
    g.src.push_back(a);
    g.dst.push_back(b);
  }
  SpatialIndex const index = build_spatial_index(g.pos, g.src, g.dst);
  Rect const r{30, -10, 31, 100};
  std::vector<std::uint32_t> want;
  for (std::uint32_t k = 0; k < index.edge_order.size(); ++k) {
    std::uint32_t const e = index.edge_order[k];
    // Edges owned by cell 0, the root, in index order.
    if (index.edge_cell[e] == 0 && segment_meets_rect(g.pos[g.src[e]], g.pos[g.dst[e]], r)) want.push_back(e);
  }
  // Guards the test's premise: the root's run has to be this long for the test to cover a large
  // border cell.
  ASSERT_GT(index.cells[0].edge_end - index.cells[0].edge_start, 32768u);
  std::vector<std::uint32_t> got;
  EXPECT_TRUE(collect_visible_edges(index, r, g.pos, g.src, g.dst, 1u << 30, got));
  ASSERT_GE(got.size(), want.size());
  // The walk gives the root's edges first and those of deeper cells after them, so just the front
  // of `got` is compared. A collection that split the run and joined the parts out of order would
  // fail here.
  EXPECT_EQ(std::vector<std::uint32_t>(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(want.size())), want);
}

TEST(SpatialIndex, OwningCellAndAncestors) {
  Graph const g = random_graph(11, 2000, 3000);
  SpatialIndex const index = build_spatial_index(g.pos, g.src, g.dst);
  auto holds = [&](Cell const& c, std::uint32_t v) {
    // A cell holds a node when the top 2 * depth bits of the node's code equal the cell's code;
    // the root holds all and avoids the shift by 32.
    return c.depth == 0 || (index.codes[v] >> (32 - 2 * c.depth)) == c.code;
  };
  for (std::uint32_t e = 0; e < g.src.size(); ++e) {
    std::uint32_t const a = g.src[e], b = g.dst[e];
    std::uint32_t const c = owning_cell(index, a, b);
    ASSERT_EQ(c, index.edge_cell[e]);
    Cell const& cell = index.cells[c];
    EXPECT_TRUE(holds(cell, a) && holds(cell, b)) << e;
    // No child holds both.
    for (std::uint32_t child : cell.children) {
      if (child != kNoCell) {
        EXPECT_FALSE(holds(index.cells[child], a) && holds(index.cells[child], b)) << e;
      }
    }
  }
  // A node id one past the last falls back to the root.
  EXPECT_EQ(owning_cell(index, 0, static_cast<std::uint32_t>(g.pos.size())), 0u);

  for (std::uint32_t c = 0; c < index.cells.size(); ++c) {
    Cell const& cell = index.cells[c];
    // Runs to 17, one beyond the deepest cell, because a target at or below the cell's own depth
    // must return the cell itself.
    for (std::uint8_t t = 0; t <= 17; ++t) {
      std::uint32_t const up = ancestor_at_depth(index, c, t);
      ASSERT_LT(up, index.cells.size());
      std::uint8_t const want_depth = std::min(t, cell.depth);
      EXPECT_EQ(index.cells[up].depth, want_depth);
      // Going up one level drops two bits: from depth 3 to depth 1 the shift is 4. From depth 16
      // to the root it is 32, which is why the code is widened to 64 bits first.
      EXPECT_EQ(index.cells[up].code, std::uint64_t{cell.code} >> (2 * (cell.depth - want_depth)));
    }
  }
  // A cell index past the end gives kNoCell instead of a read outside the list.
  EXPECT_EQ(ancestor_at_depth(index, static_cast<std::uint32_t>(index.cells.size()), 0), kNoCell);
}

TEST(SpatialIndex, EmptyAndSmallFixtures) {
  {
    SpatialIndex const index = build_spatial_index({}, {}, {});
    EXPECT_EQ(index.origin, (Point{0, 0}));
    EXPECT_EQ(index.side, 1.0f);
    // Without nodes there is still a root, so queries need no special case for a missing tree.
    ASSERT_EQ(index.cells.size(), 1u);
    EXPECT_TRUE(index.cells[0].is_leaf());
    EXPECT_EQ(index.cells[0].node_end, 0u);
    EXPECT_EQ(index.depth_counts[0], 1u);
    EXPECT_EQ(std::count(index.depth_counts.begin(), index.depth_counts.end(), 0u), 16);
    for (auto s : index.cut_sizes) EXPECT_EQ(s, 1u);
    Rect const r{-1, -1, 2, 2};
    std::vector<std::uint32_t> out;
    EXPECT_EQ(count_visible_nodes(index, r, {}), 0u);
    EXPECT_EQ(count_visible_edges(index, r), 0u);
    // Limit 0 still counts as complete when there is nothing to collect.
    EXPECT_TRUE(collect_nodes_in_rect(index, r, {}, out, 0));
    collect_visible_nodes(index, r, {}, 1, out);
    collect_sampled_edges(index, r, {}, {}, {}, 1, out);
    EXPECT_TRUE(out.empty());
    std::vector<Point> const tri{{-1, -1}, {3, -1}, {-1, 3}};
    EXPECT_TRUE(nodes_in_polygon(index, tri, {}).empty());
  }
  auto spread_out = [](std::size_t n) {
    std::vector<Point> pos;
    for (std::size_t i = 0; i < n; ++i) pos.push_back({static_cast<float>(i % 5), static_cast<float>(i / 5)});
    return pos;
  };
  // Sixteen distinct nodes fit in the root as a leaf; the seventeenth forces a split.
  EXPECT_EQ(build_spatial_index(spread_out(16), {}, {}).cells.size(), 1u);
  EXPECT_GT(build_spatial_index(spread_out(17), {}, {}).cells.size(), 1u);

  // 17 nodes at one point: a chain of quadrant-0 cells down to depth 16.
  std::vector<Point> const same(17, Point{3, 4});
  std::vector<std::uint32_t> const a{0, 5}, b{16, 5};
  SpatialIndex const chain = build_spatial_index(same, a, b);
  // Coincident nodes have no extent, so the side starts from a minimum of 0.001, then gets the
  // usual factor 1.0001.
  EXPECT_FLOAT_EQ(chain.side, 0.001f * 1.0001f);
  ASSERT_EQ(chain.cells.size(), 17u);
  for (std::uint32_t c = 0; c < 17; ++c) {
    EXPECT_EQ(chain.cells[c].depth, c);
    EXPECT_EQ(chain.cells[c].node_end - chain.cells[c].node_start, 17u);
    EXPECT_EQ(chain.cells[c].children[0], c < 16 ? c + 1 : kNoCell);
    EXPECT_EQ(chain.depth_counts[c], 1u);
    EXPECT_EQ(chain.cut_sizes[c], 1u);
  }
  // Both edges, 0->16 and the self-loop on 5, belong to the deepest cell, since every cell of the
  // chain holds all nodes.
  EXPECT_EQ(chain.edge_cell, (Column<std::uint32_t>{16, 16}));
  EXPECT_EQ(chain.cells[0].subtree_edges, 2u);

  // A cell of 12 nodes wholly inside with room for 10: none of them is added.
  std::vector<Point> corner;
  // The 22 nodes split the root: 12 near the origin fill one leaf, and 10 near the opposite corner
  // stay outside the query rectangle.
  for (int i = 0; i < 12; ++i) corner.push_back({0.05f * i, 0.05f * i});
  for (int i = 0; i < 10; ++i) corner.push_back({9.0f + 0.1f * i, 10.0f - 0.1f * i});
  SpatialIndex const split = build_spatial_index(corner, {}, {});
  std::vector<std::uint32_t> out;
  // A cell wholly inside is added as a block or not at all, so the result can stop below the
  // limit, here at 0 instead of 10.
  EXPECT_FALSE(collect_nodes_in_rect(split, {-1, -1, 6, 6}, corner, out, 10));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(collect_nodes_in_rect(split, {-1, -1, 6, 6}, corner, out, 12));
  EXPECT_EQ(out.size(), 12u);
}

TEST(SpatialIndex, NanCoordinates) {
  // NaN is ignored by the bounds, quantised to 0 and poisons its cells' means.
  std::vector<Point> pos{{1, 1}, {kNan, 3}, {5, kNan}, {2, 7}};
  EXPECT_EQ(position_bounds(pos), (Rect{1, 1, 5, 7}));
  SpatialIndex const index = build_spatial_index(pos, {}, {});
  EXPECT_EQ(index.origin, (Point{1, 1}));
  // The extents are 4 in x and 6 in y; the larger one sets the square's side.
  EXPECT_FLOAT_EQ(index.side, 6 * 1.0001f);
  // The x bits sit at even positions of the code, the y bits at odd ones.
  EXPECT_EQ(index.codes[1] & 0x55555555u, 0u);  // x quantised to 0
  EXPECT_EQ(index.codes[2] & 0xAAAAAAAAu, 0u);  // y quantised to 0
  EXPECT_TRUE(std::isnan(index.cells[0].mean[0]) && std::isnan(index.cells[0].spread));
  // A border leaf tests its nodes and NaN fails every test; a cell wholly
  // inside counts its whole run, NaN nodes included.
  EXPECT_EQ(count_visible_nodes(index, {0, 0, 5, 10}, pos), 2u);
  EXPECT_EQ(count_visible_nodes(index, {0, 0, 10, 10}, pos), 4u);

  std::vector<Point> const xs_nan{{kNan, 1}, {kNan, 2}};
  Rect const b = position_bounds(xs_nan);
  EXPECT_EQ(b[0], kInf);
  EXPECT_EQ(b[2], -kInf);
  EXPECT_EQ(b[1], 1.0f);
  EXPECT_EQ(b[3], 2.0f);
  // The inverted x bounds must not break the build, and even a generous rectangle then counts no
  // nodes.
  SpatialIndex const all_nan = build_spatial_index(xs_nan, {}, {});
  EXPECT_EQ(all_nan.cells.size(), 1u);
  EXPECT_EQ(count_visible_nodes(all_nan, {-100, -100, 100, 100}, xs_nan), 0u);
  // The fallback for no points is the unit square, in line with the empty index's origin (0, 0)
  // and side 1.
  EXPECT_EQ(position_bounds({}), (Rect{0, 0, 1, 1}));
}

TEST(SpatialIndex, MortonCodeQuantisation) {
  Point const origin{0, 0};
  float const side = 65535.0f;  // one unit per step
  // Expected codes interleave the quantised coordinates, x in the even bits. For (1.9, 2.9), qx =
  // 1 sets bit 0 and qy = 2 sets bit 3, giving 1001. For (-3, 5), x clamps to 0 and qy = 101 sets
  // bits 1 and 5.
  struct Case {
    Point p;
    std::uint32_t code;
  } const cases[] = {
      {{0, 0}, 0},
      {{1, 0}, 1},
      {{0, 1}, 2},
      {{1.9f, 2.9f}, 0b1001},   // truncation: qx 1, qy 2
      {{-3, 5}, 0b100010},      // below the origin: 0
      {{kNan, 1}, 2},
      {{1e30f, 0}, 0x55555555u},  // saturates to 65535
      {{65535, 65535}, 0xFFFFFFFFu},
  };
  for (auto const& c : cases) EXPECT_EQ(morton_code(c.p, origin, side), c.code) << c.p[0] << "," << c.p[1];
}

TEST(SpatialIndex, SameIndexOnOneThreadAndMany) {
  // There are 150000 nodes on 129 * 129 grid points, so many share a code. Their order has to come
  // from the id tie-break, or it could vary with the number of threads.
  Graph const g = random_graph(3, 150000, 400000);
  auto build = [&] { return build_spatial_index(g.pos, g.src, g.dst); };
  SpatialIndex const one = core::PrivatePool(1).run(build);
  SpatialIndex const many = core::PrivatePool(8).run(build);
  EXPECT_TRUE(one == many);
}

TEST(SpatialIndex, ProgressFractions) {
  Graph const g = random_graph(5, 4000, 100);
  std::vector<float> seen;
  build_spatial_index(g.pos, g.src, g.dst, [&](float f) { seen.push_back(f); });
  ASSERT_GE(seen.size(), 3u);
  EXPECT_FLOAT_EQ(seen.front(), 0.06f);
  EXPECT_FLOAT_EQ(seen.back(), 1.0f);
  EXPECT_FLOAT_EQ(seen[seen.size() - 2], 0.65f);
  // The graph has 5020 nodes, so reports must be far rarer than nodes; at most 259 calls are
  // accepted.
  EXPECT_LE(seen.size(), 256u + 3);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST(SegmentMeetsRect, Table) {
  // The rectangle is closed. The segment from (-5, 5) to (5, 15) passes through the corner (0, 10)
  // and meets it; shifted up by 1 it reaches y = 10 at x = -1 and misses.
  Rect const r{0, 0, 10, 10};
  struct Case {
    char const* what;
    Point p, q;
    bool meets;
  } const cases[] = {
      {"through, both ends outside", {-5, 5}, {15, 5}, true},
      {"diagonal through", {-5, -5}, {15, 15}, true},
      {"one end inside", {5, 5}, {50, 50}, true},
      {"vertical left of the rectangle", {-1, -5}, {-1, 15}, false},
      {"vertical along the left edge", {0, -5}, {0, 15}, true},
      {"horizontal above", {-5, 11}, {15, 11}, false},
      {"touching a corner only", {-5, 5}, {5, 15}, true},
      {"passing a corner", {-5, 6}, {5, 16}, false},
      {"ending short of the edge", {-5, 5}, {-0.001f, 5}, false},
      {"a point outside", {12, 12}, {12, 12}, false},
      {"a point on the border", {10, 3}, {10, 3}, true},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(segment_meets_rect(c.p, c.q, r), c.meets) << c.what;
    // The direction of the segment must not matter.
    EXPECT_EQ(segment_meets_rect(c.q, c.p, r), c.meets) << c.what << " (reversed)";
  }
}

// The even-odd rule, written out independently of the index.
bool in_polygon(Point p, std::span<const Point> poly) {
  // Counts the edges crossed by a ray from p towards larger x; an odd number means inside.
  int crossings = 0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    Point const a = poly[i], b = poly[(i + poly.size() - 1) % poly.size()];
    // A vertex level with p counts as below. This also skips horizontal edges, so the division
    // that follows has a nonzero divisor.
    if ((a[1] > p[1]) == (b[1] > p[1])) continue;
    // Height p.y meets the edge at this x. For the node (2, 2) below, the edge (4, 0)-(4, 4) gives
    // 4 and counts, while (4, 4)-(0, 2) gives 0 and doesn't: one crossing, inside. An edge with a
    // NaN end is skipped or yields NaN, so it adds no crossing.
    double const x = a[0] + (double(p[1]) - a[1]) * (double(b[0]) - a[0]) / (double(b[1]) - a[1]);
    if (p[0] < x) ++crossings;
  }
  return crossings % 2 == 1;
}

TEST(NodesInPolygon, MatchesEvenOddRuleAndTies) {
  Graph const g = random_graph(13, 3000, 0);
  SpatialIndex const index = build_spatial_index(g.pos, g.src, g.dst);
  std::vector<std::vector<Point>> const polygons = {
      {{5, 5}, {60, 8}, {30, 55}},
      {{0, 0}, {64, 0}, {64, 64}, {0, 64}},
      {{10, 10}, {50, 10}, {50, 50}, {30, 20}, {10, 50}},  // concave
      {{5, 5}, {60, 60}, {60, 5}, {5, 60}},                // self-crossing bow tie
      {{5, kNan}, {9, 9}, {40, 12}, {20, 40}},             // a NaN vertex is ignored by the box
  };
  for (std::size_t k = 0; k < polygons.size(); ++k) {
    std::vector<std::uint32_t> want;
    // The expected result needs both the box and the crossing rule, with the box taken from the
    // polygon's usable coordinates.
    Rect const box = position_bounds(polygons[k]);
    for (std::uint32_t v = 0; v < g.pos.size(); ++v)
      if (inside(g.pos[v], box) && in_polygon(g.pos[v], polygons[k])) want.push_back(v);
    // Compared without sorting, so the ids must come back ascending.
    EXPECT_EQ(nodes_in_polygon(index, polygons[k], g.pos), want) << "polygon " << k;
  }
  // Two corners enclose no area, although many nodes lie within their box.
  std::vector<Point> const two{{0, 0}, {64, 64}};
  EXPECT_TRUE(nodes_in_polygon(index, two, g.pos).empty());

  // A node level with a vertex: the vertex counts as below the node, so the
  // node at (2, 2) crosses the edge to (4, 4) once and lies inside, the node
  // at (2, 0) on the bottom edge lies inside, the one at (2, 4) level with the
  // top vertex lies outside.
  std::vector<Point> const pts{{2, 2}, {2, 0}, {2, 4}, {-1, 2}, {3.5f, 2}};
  std::vector<Point> const diamond_tri{{0, 0}, {4, 0}, {4, 4}, {0, 2}};
  SpatialIndex const small = build_spatial_index(pts, {}, {});
  EXPECT_EQ(nodes_in_polygon(small, diamond_tri, pts), (std::vector<std::uint32_t>{0, 1, 4}));
}

}  // namespace
}  // namespace orbel::render
