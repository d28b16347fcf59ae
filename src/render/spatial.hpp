#pragma once
// The node quadtree of one positions vector, stored as flat arrays: node ids
// sorted along a Morton (Z-order) curve, square cells in depth-first pre-order
// that each own a contiguous run of that order, and the edges assigned to the
// smallest cell holding both of their endpoints.
//
// Because a cell's nodes are one run of `order`, a cell that lies wholly
// inside a rectangle is counted or copied without visiting its nodes, and the
// per-cell subtree edge totals do the same for edges; only the leaves (at most
// 16 nodes, or depth 16) on a rectangle's border test node by node.
//
// The index is a pure function of the positions and the endpoint arrays:
// codes, order, cells and their statistics, edge order and the cut sizes are
// identical for any thread count. It is immutable once built and may be read
// by any number of threads at once.
//
// Rectangles are (x0, y0, x1, y1) in layout units with x0 <= x1 and y0 <= y1;
// every containment test is inclusive on all four edges.

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace orbel::render {

using Point = std::array<float, 2>;
using Rect = std::array<float, 4>;  // x0, y0, x1, y1

// Called with a fraction in [0, 1] on the building thread.
using ProgressFn = std::function<void(float)>;

// A vector of plain values whose resize leaves new elements uninitialised:
// the build writes every element itself, in parallel where it can, so memory
// is first touched by the threads that fill it rather than by a serial zero
// fill. Elements added with a value are constructed as usual.
template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(UninitAllocator<U> const&) noexcept {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0)
      ::new (static_cast<void*>(p)) U;
    else
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
template <class T>
using Column = std::vector<T, UninitAllocator<T>>;

inline constexpr std::uint32_t kNoCell = 0xFFFFFFFFu;
inline constexpr std::uint8_t kMaxDepth = 16;
inline constexpr std::uint32_t kLeafNodes = 16;  // a cell with more nodes splits (below depth 16)

struct Cell {
  std::array<std::uint32_t, 4> children{kNoCell, kNoCell, kNoCell, kNoCell};  // quadrants 0..3
  std::uint32_t code = 0;  // 0 at the root; a child's is 4 x parent's + quadrant
  std::uint32_t node_start = 0, node_end = 0;  // run of `order`
  std::uint32_t edge_start = 0, edge_end = 0;  // run of `edge_order`: the cell's own edges
  Point mean{};
  float spread = 0;  // root-mean-square distance of the nodes from their mean
  std::uint32_t subtree_edges = 0;
  Point corner{};  // lower corner of the cell's square
  float side = 0;
  std::uint8_t depth = 0;

  bool operator==(Cell const&) const = default;
  bool is_leaf() const {
    return children[0] == kNoCell && children[1] == kNoCell && children[2] == kNoCell && children[3] == kNoCell;
  }
};

// Quadrant q has its x bit at bit 0 and its y bit at bit 1: 0 = lower x lower
// y, 1 = upper x, 2 = upper y, 3 = both upper.
struct SpatialIndex {
  Column<std::uint32_t> order;       // node ids by Morton code, ties by id
  Column<std::uint32_t> codes;       // Morton code per node id
  std::vector<Cell> cells;           // pre-order; cell 0 is the root
  Column<std::uint32_t> edge_order;  // edge ids by owning cell, ascending within a cell
  Column<std::uint32_t> edge_cell;   // owning cell per edge id
  std::array<std::uint32_t, 17> depth_counts{};
  // Entry d: cells at depth d plus leaves above depth d (the tree cut at d).
  std::array<std::uint32_t, 17> cut_sizes{};
  Point origin{};  // lower corner of the root square
  float side = 1;
  bool operator==(SpatialIndex const&) const = default;
};

// Inclusive tests of a cell's square and of a point against a rectangle.
inline bool cell_meets(Cell const& c, Rect const& r) {
  return !(r[2] < c.corner[0] || r[3] < c.corner[1] || r[0] > c.corner[0] + c.side || r[1] > c.corner[1] + c.side);
}
inline bool cell_inside(Cell const& c, Rect const& r) {
  return r[0] <= c.corner[0] && r[1] <= c.corner[1] && r[2] >= c.corner[0] + c.side && r[3] >= c.corner[1] + c.side;
}
inline bool point_inside(Point p, Rect const& r) {
  return r[0] <= p[0] && p[0] <= r[2] && r[1] <= p[1] && p[1] <= r[3];
}

// Smallest and largest x and y of the positions (x0, y0, x1, y1); NaN
// coordinates are ignored, and an axis whose coordinates are all NaN keeps
// (+inf, -inf). No positions give (0, 0, 1, 1). Parallel.
Rect position_bounds(std::span<const Point> positions);

// Morton code of p in an index whose root square is (origin, side): each axis
// quantised to 0..65535 (below the origin and NaN give 0, truncation
// saturates), x in the even bits and y in the odd ones.
std::uint32_t morton_code(Point p, Point origin, float side);

// Builds the index over the positions and the edges (src[e], dst[e]) for e
// below the shorter of the two lists. Endpoints must be below the number of
// positions; an edge naming a node beyond them is owned by the root cell.
// Progress goes 0.06, then up to 0.65 during the tree build, then 1.0.
SpatialIndex build_spatial_index(std::span<const Point> positions, std::span<const std::uint32_t> src,
                                 std::span<const std::uint32_t> dst, ProgressFn const& progress = {});

// The queries take the positions the index was built over.

// Nodes inside the rectangle.
std::uint64_t count_visible_nodes(SpatialIndex const& index, Rect const& rect, std::span<const Point> positions);

// An upper estimate of the edges in view: the edges of every cell that meets
// the rectangle, whole subtrees for cells wholly inside.
std::uint64_t count_visible_edges(SpatialIndex const& index, Rect const& rect);

// Appends the nodes inside the rectangle to `out` (cell runs in walk order).
// Returns false, having appended a part of them, when `out` would grow beyond
// `limit` entries; a cell wholly inside is then either appended whole or not
// at all. `out` never holds more than max(limit, its length on entry) entries.
bool collect_nodes_in_rect(SpatialIndex const& index, Rect const& rect, std::span<const Point> positions,
                           std::vector<std::uint32_t>& out,
                           std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

// Appends the nodes inside the rectangle whose position k in `order` is a
// multiple of max(stride, 1): a uniform sample of about 1 / stride of them.
void collect_visible_nodes(SpatialIndex const& index, Rect const& rect, std::span<const Point> positions,
                           std::uint64_t stride, std::vector<std::uint32_t>& out);

// Appends the edges at the positions k of `edge_order` that are multiples of
// max(stride, 1), of every cell meeting the rectangle, whose segment meets the
// rectangle (every such edge of a cell wholly inside).
void collect_sampled_edges(SpatialIndex const& index, Rect const& rect, std::span<const Point> positions,
                           std::span<const std::uint32_t> src, std::span<const std::uint32_t> dst,
                           std::uint64_t stride, std::vector<std::uint32_t>& out);

// Appends the edges in view, cells in walk order: every edge a cell wholly
// inside the rectangle owns, and those of the other cells meeting it whose
// segment meets it, each cell's in stored order. Returns false, with `out`
// filled to exactly `limit` entries, when they do not all fit.
bool collect_visible_edges(SpatialIndex const& index, Rect const& rect, std::span<const Point> positions,
                           std::span<const std::uint32_t> src, std::span<const std::uint32_t> dst,
                           std::uint64_t limit, std::vector<std::uint32_t>& out);

// Nodes inside the polygon by the even-odd rule, ascending; fewer than three
// vertices give none.
std::vector<std::uint32_t> nodes_in_polygon(SpatialIndex const& index, std::span<const Point> polygon,
                                            std::span<const Point> positions);

// Whether the segment p..q meets the rectangle (inclusive).
bool segment_meets_rect(Point p, Point q, Rect const& rect);

// The deepest cell whose square holds both nodes a and b (for an edge, its
// `edge_cell` entry). A node beyond the index gives the root.
std::uint32_t owning_cell(SpatialIndex const& index, std::uint32_t a, std::uint32_t b);

// The ancestor of `cell` at depth `depth` (the cell itself when it is not
// deeper); stops early at a leaf or an absent child on the way down.
std::uint32_t ancestor_at_depth(SpatialIndex const& index, std::uint32_t cell, std::uint8_t depth);

}  // namespace orbel::render
