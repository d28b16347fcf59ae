#pragma once
// Community overlays and matrix orders over any categorical labelling of the
// nodes (a stored partition or the codes of a categorical column):
// - the region grid of the view with its tint and OKLab blend images, and the
//   outline and label anchor of the largest communities in view;
// - the meta-graph that contracts communities into meta-nodes and meta-edges,
//   its super-communities by label propagation and their centroids;
// - the member order (reverse Cuthill-McKee) and community order (spectral
//   seriation) of the matrix view, and the edge flow tables between value
//   buckets and community buckets.
//
// Labels are u32 with kNoCommunity for "no community". A label list shorter
// than the node count counts the missing nodes as no community everywhere
// here. Every function is pure and never fails; results are identical for any
// thread count.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>
#include <vector>

#include "render/spatial.hpp"
#include "render/style.hpp"
#include "store/dataset.hpp"

namespace orbel::render {

inline constexpr std::uint32_t kNoCommunity = 0xFFFFFFFFu;

// Colour of a community label (sRGB floats; alpha is not read). Called on the
// builder's thread only.
using LabelColourFn = std::function<Rgba(std::uint32_t)>;

// OKLab mixture of a cell's community colours, gamma-encoded sRGB; weight 1
// when some sampled node of the cell has a community, else 0 with r = g = b = 0.
struct RegionBlend {
  float r = 0, g = 0, b = 0, weight = 0;
  bool operator==(RegionBlend const&) const = default;
};

// Cell (col, row) covers col <= (x - x0) * cols / (x1 - x0) < col + 1 and
// likewise for y; row 0 is at y0; cell index = col + cols * row.
struct RegionGrid {
  std::vector<std::uint32_t> labels;  // dominant community per cell, kNoCommunity when none
  std::vector<float> shares;          // dominant's sampled nodes / all sampled nodes of the cell
  std::vector<float> densities;       // sampled nodes x stride
  std::vector<RegionBlend> blends;
  Rect view{};
  std::uint64_t cols = 0, rows = 0;
  std::uint64_t stride = 1;  // every stride-th visible node was sampled
};

// A segment (x0, y0, x1, y1) in layout units.
using Segment = std::array<float, 4>;

struct RegionLabel {
  std::vector<Segment> outline;  // unjoined segments along the region's boundary
  std::uint64_t cells = 0;       // non-empty cells the community dominates
  Point anchor{};                // centre of the region's cell nearest its mean cell
  std::uint32_t label = kNoCommunity;
};

// Both images are RGBA8, cols x rows, top row first (image row r is grid row
// rows - 1 - r); unwritten pixels are transparent black.
struct CommunityRegions {
  RegionGrid grid;
  std::vector<std::uint8_t> fill;   // tint: the dominant community's colour
  std::vector<std::uint8_t> blend;  // the OKLab mixture
  std::vector<RegionLabel> regions;  // by cells descending, ties by label
};

// Samples every stride-th node (in the index's traversal order) of the view,
// stride = ceil(visible / budget), into the grid. Positions are those the
// index was built over. cols and rows are each capped at 65535 so that a cell
// index fits in 32 bits.
RegionGrid sample_region_grid(SpatialIndex const& index, std::span<const Point> positions,
                              std::span<const std::uint32_t> node_labels, Rect const& view, std::uint64_t cols,
                              std::uint64_t rows, std::uint64_t budget, LabelColourFn const& colour);

// The grid, its two images, and an outline and anchor for each of the first
// max_regions communities (by cells, ties by label) dominating at least
// min_cells non-empty cells.
CommunityRegions build_community_regions(SpatialIndex const& index, std::span<const Point> positions,
                                         std::span<const std::uint32_t> node_labels, Rect const& view,
                                         std::uint64_t cols, std::uint64_t rows, std::uint64_t budget,
                                         LabelColourFn const& colour, std::uint64_t max_regions,
                                         std::uint64_t min_cells);

// 1 where the cell is the community's and was sampled (density >= threshold).
std::vector<float> region_mask(RegionGrid const& grid, float threshold, std::uint32_t community);

// Mean of each cell's 3 x 3 block, counting only cells inside the grid.
std::vector<float> smooth_box3x3(std::span<const float> values, std::uint64_t cols, std::uint64_t rows);

// Marching squares at level 0.5 in grid units (the centre of cell (c, r) at
// (c + 0.5, r + 0.5)); saddles are split by the mean of the four corners.
// Nothing for fewer than two columns or rows.
std::vector<Segment> trace_iso_segments(std::span<const float> values, std::uint64_t cols, std::uint64_t rows);

// The community's cells (same test as region_mask) as ascending cell indexes.
std::vector<std::uint64_t> region_cells(RegionGrid const& grid, float threshold, std::uint32_t community);

// Outline (mask, smoothing, tracing, mapped into layout units) and anchor of
// one community; `cells` is carried into the result.
RegionLabel build_region_label(RegionGrid const& grid, float threshold, std::array<float, 2> cell_size,
                               std::uint32_t community, std::uint64_t cells);

struct MetaNode {
  std::uint64_t members = 0;  // labelled nodes with a position
  Point centroid{};
  std::uint64_t internal_edges = 0;  // both ends inside; also counted in out and in
  std::uint64_t out_edges = 0;
  std::uint64_t in_edges = 0;
  std::uint32_t label = kNoCommunity;
  float spread = 0;  // root mean square distance of the members from the centroid
  bool operator==(MetaNode const&) const = default;
};

// a < b are indexes into MetaGraph::nodes.
struct MetaEdge {
  std::uint64_t a = 0, b = 0;
  std::uint64_t a_to_b = 0, b_to_a = 0;
  std::uint64_t total() const { return a_to_b + b_to_a; }
  bool operator==(MetaEdge const&) const = default;
};

struct MetaGraph {
  std::vector<MetaNode> nodes;  // members descending, ties by label
  std::vector<MetaEdge> edges;  // total descending, ties by (a, b)
  std::uint64_t edge_count = 0;
  std::uint64_t unrepresented = 0;  // labelled nodes outside every meta-node
  // Whether a_to_b and b_to_a are directions; for an undirected dataset they
  // only say which end the file listed first, and a pair's count is total().
  bool directed = true;
  bool operator==(MetaGraph const&) const = default;
};

// One meta-node for each of the max_nodes largest communities with at least
// max(1, min_members) members (nodes below both the positions and the labels
// count), and one meta-edge per joined pair, over every edge of the dataset.
MetaGraph build_meta_graph(store::Dataset const& dataset, std::span<const Point> positions,
                           std::span<const std::uint32_t> node_labels, std::uint64_t min_members,
                           std::uint64_t max_nodes);

// The same over explicit endpoint arrays; edges at or beyond either array are
// not read, though `edge_count` is reported as given.
MetaGraph build_meta_graph(std::span<const std::uint32_t> src, std::span<const std::uint32_t> dst,
                           std::uint64_t edge_count, std::span<const Point> positions,
                           std::span<const std::uint32_t> node_labels, std::uint64_t min_members,
                           std::uint64_t max_nodes);

// Super-community id per meta-node by label propagation over the meta-edges
// (at most max_passes passes), renumbered by first appearance.
std::vector<std::uint64_t> find_super_communities(MetaGraph const& graph, std::uint64_t max_passes);

// Member-weighted centroid of every super-community id 0 ... max id.
std::vector<Point> super_community_centroids(MetaGraph const& graph, std::span<const std::uint64_t> ids);

// Member order of a community from symmetric adjacency lists (repeats and
// self-loops allowed): breadth-first from the lowest-degree start, neighbours
// by (degree, index), reversed. Entries at or beyond the list count are
// ignored.
std::vector<std::uint64_t> reverse_cuthill_mckee_order(std::vector<std::vector<std::uint64_t>> const& adjacency);

// Community order from the row-major k x k matrix (entry (a, b): edges from a
// to b; the diagonal is ignored): 500 power iterations of the degree-normalised
// symmetric weights with the trivial direction removed, sorted by score. k < 3,
// or a matrix shorter than k x k, gives the identity.
std::vector<std::uint64_t> spectral_seriation(std::span<const double> matrix, std::uint64_t k);

// Per-node bucket ids for the flow tables: a node's code found in `kept` gives
// that bucket; otherwise (code not kept, node beyond `codes`, or a kept bucket
// at or beyond `other`) it falls into `other`, the last bucket.
struct BucketMap {
  std::span<const std::uint32_t> codes;
  std::unordered_map<std::uint32_t, std::uint32_t> kept;
  std::uint32_t other = 0;
};

struct EdgeFlows {
  std::uint64_t values = 0;       // V + 1 value buckets
  std::uint64_t communities = 0;  // C + 1 community buckets
  std::vector<std::uint64_t> left;   // [value(source)][community(target)], row-major
  std::vector<std::uint64_t> right;  // [community(source)][value(target)], row-major
  bool operator==(EdgeFlows const&) const = default;
};

EdgeFlows count_edge_flows(store::Dataset const& dataset, BucketMap const& values, BucketMap const& communities);
EdgeFlows count_edge_flows(std::span<const std::uint32_t> src, std::span<const std::uint32_t> dst,
                           BucketMap const& values, BucketMap const& communities);

}  // namespace orbel::render
