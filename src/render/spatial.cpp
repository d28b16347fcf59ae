// Node quadtree: Morton codes of all nodes, one parallel sort of (code, id)
// keys, then a recursive split of the sorted run into quadrants by bisection
// on the code bits of each level. Cell statistics come bottom-up from f64
// sums, so every node is read once; edges go to the deepest cell their two
// codes share, found by walking down from the root.

#include "render/spatial.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <memory>

#include "core/numeric.hpp"
#include "core/pool.hpp"

namespace orbel::render {

namespace {

constexpr std::size_t kGrain = 16384;
constexpr std::size_t kEdgeGrain = 4096;
// Cells per node come to about 1 / 5 on uniform and clustered layouts; the
// cell lists are reserved at n / 4 so that they rarely grow.
constexpr std::size_t kNodesPerCellGuess = 4;
// Each placement group reads every edge's cell once: more groups than this
// cost more in memory traffic than they gain.
constexpr std::size_t kPlacementGroups = 8;
// A border cell owning more edges than this tests their segments in parallel.
constexpr std::size_t kLargeCellEdges = 32768;
constexpr std::size_t kEdgeTestChunk = 8192;

// Spreads the 16 low bits of v to the even bit positions.
constexpr std::uint32_t spread_bits(std::uint32_t v) {
  v &= 0xFFFFu;
  v = (v | (v << 8)) & 0x00FF00FFu;
  v = (v | (v << 4)) & 0x0F0F0F0Fu;
  v = (v | (v << 2)) & 0x33333333u;
  v = (v | (v << 1)) & 0x55555555u;
  return v;
}

std::uint32_t quantise(float offset, float scale) {
  float q = offset * scale;
  if (!(q >= 0.0f)) q = 0.0f;  // below the origin, or NaN
  return std::min<std::uint32_t>(core::saturating_cast<std::uint32_t>(q), 0xFFFFu);
}

// The walk's stack of cell indices. Each level pops one cell and pushes at
// most its four children, and cells stop at depth 16, so it never holds more
// than 3 x 16 + 1 entries: it lives on the call stack, and the query of a
// small view allocates nothing.
class WalkStack {
 public:
  WalkStack() { push(0); }
  bool empty() const { return size_ == 0; }
  void push(std::uint32_t cell) { items_[size_++] = cell; }
  std::uint32_t pop() { return items_[--size_]; }

 private:
  std::array<std::uint32_t, 4 * (kMaxDepth + 1)> items_;
  std::size_t size_ = 0;
};

// Children pushed in quadrant order 0..3, so quadrant 3 is visited first.
void push_children(Cell const& c, WalkStack& stack) {
  for (std::uint32_t child : c.children)
    if (child != kNoCell) stack.push(child);
}

struct Sums {
  double x = 0, y = 0, sq = 0;
};

// The recursive tree build over keys sorted by (code, id). Large subtrees
// near the root are built in parallel, each into a list of its own with
// indices local to it, then spliced in quadrant order with their indices
// moved: the result, sums included, is what one thread would build.
class TreeBuilder {
 public:
  TreeBuilder(std::span<const std::uint64_t> keys, std::span<const Point> sorted, ProgressFn const& progress)
      : keys_(keys), sorted_(sorted), progress_(progress), n_(keys.size()) {}

  // Appends the subtree of [s, e) to `out` in pre-order. Only the caller's
  // own walk (`on_caller`) reports progress.
  Sums build(std::vector<Cell>& out, std::uint32_t s, std::uint32_t e, Point corner, float side, std::uint8_t depth,
             std::uint32_t code, bool on_caller) {
    auto const self = static_cast<std::uint32_t>(out.size());
    {
      Cell c;
      c.code = code;
      c.node_start = s;
      c.node_end = e;
      c.corner = corner;
      c.side = side;
      c.depth = depth;
      out.push_back(c);
    }
    Sums sums;
    auto add = [&](Sums const& part) {
      sums.x += part.x;
      sums.y += part.y;
      sums.sq += part.sq;
    };
    if (depth < kMaxDepth && e - s > kLeafNodes) {
      int const shift = 32 + 30 - 2 * depth;  // the level's two bits within the key
      auto quadrant_start = [&](std::uint32_t q) {
        auto it = std::partition_point(keys_.begin() + s, keys_.begin() + e,
                                       [&](std::uint64_t k) { return ((k >> shift) & 3u) < q; });
        return static_cast<std::uint32_t>(it - keys_.begin());
      };
      std::array<std::uint32_t, 5> const bounds{s, quadrant_start(1), quadrant_start(2), quadrant_start(3), e};
      float const half = side / 2;
      auto corner_of = [&](std::uint32_t q) {
        return Point{corner[0] + ((q & 1u) ? half : 0.0f), corner[1] + ((q & 2u) ? half : 0.0f)};
      };
      auto const child_depth = static_cast<std::uint8_t>(depth + 1);
      if (e - s >= kParallelNodes && depth < kParallelDepth) {
        std::array<std::vector<Cell>, 4> parts;
        std::array<Sums, 4> part_sums;
        tbb::parallel_for(0u, 4u, [&](std::uint32_t q) {
          if (bounds[q] == bounds[q + 1]) return;
          parts[q].reserve((bounds[q + 1] - bounds[q]) / kNodesPerCellGuess + 16);
          part_sums[q] = build(parts[q], bounds[q], bounds[q + 1], corner_of(q), half, child_depth, code * 4 + q, false);
        });
        for (std::uint32_t q = 0; q < 4; ++q) {
          if (bounds[q] == bounds[q + 1]) continue;
          auto const base = static_cast<std::uint32_t>(out.size());
          out[self].children[q] = base;
          out.insert(out.end(), parts[q].begin(), parts[q].end());
          parts[q] = {};
          for (std::size_t i = base; i < out.size(); ++i)
            for (std::uint32_t& child : out[i].children)
              if (child != kNoCell) child += base;
          add(part_sums[q]);
          if (on_caller && progress_) progress_(0.06f + 0.59f * static_cast<float>(bounds[q + 1]) / static_cast<float>(n_));
        }
      } else {
        for (std::uint32_t q = 0; q < 4; ++q) {
          if (bounds[q] == bounds[q + 1]) continue;
          auto const child = static_cast<std::uint32_t>(out.size());
          add(build(out, bounds[q], bounds[q + 1], corner_of(q), half, child_depth, code * 4 + q, on_caller));
          out[self].children[q] = child;
        }
      }
    } else {
      for (std::uint32_t k = s; k < e; ++k) {
        double const x = sorted_[k][0], y = sorted_[k][1];
        sums.x += x;
        sums.y += y;
        sums.sq += x * x + y * y;
      }
      std::uint64_t const nn = std::max<std::uint64_t>(n_, 1);
      if (on_caller && progress_ && (std::uint64_t{e} * 256 / nn) != (std::uint64_t{s} * 256 / nn))
        progress_(0.06f + 0.59f * static_cast<float>(e) / static_cast<float>(n_));
    }
    Cell& c = out[self];
    double const k = std::max<std::uint32_t>(e - s, 1);
    double const mx = sums.x / k, my = sums.y / k;
    double const var = sums.sq / k - mx * mx - my * my;
    c.mean = {static_cast<float>(mx), static_cast<float>(my)};
    // NaN positions make the spread NaN as well as the mean.
    c.spread = var != var ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(std::sqrt(std::max(0.0, var)));
    return sums;
  }

 private:
  // Subtrees of at least this many nodes, down to this depth, split in parallel.
  static constexpr std::uint32_t kParallelNodes = 1u << 16;
  static constexpr std::uint8_t kParallelDepth = 3;  // each level copies its cells once more
  std::span<const std::uint64_t> keys_;
  std::span<const Point> sorted_;
  ProgressFn const& progress_;
  std::size_t n_;
};

// Edge counts per cell, gathered per piece of edges in a small direct-mapped
// table and added to the shared counters when a slot is taken over or the
// piece ends: edges crowd into the top cells, whose counters would otherwise
// be fought over by every thread.
class CountBuffer {
 public:
  explicit CountBuffer(std::span<std::uint32_t> counters) : counters_(counters) { cells_.fill(kNoCell); }
  ~CountBuffer() {
    for (std::size_t i = 0; i < kSlots; ++i) flush(i);
  }
  void add(std::uint32_t cell) {
    std::size_t const slot = (cell * 0x9E3779B1u) >> (32 - kSlotBits);
    if (cells_[slot] != cell) {
      flush(slot);
      cells_[slot] = cell;
    }
    ++counts_[slot];
  }

 private:
  static constexpr int kSlotBits = 8;
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
  void flush(std::size_t slot) {
    if (counts_[slot] == 0) return;
    std::atomic_ref<std::uint32_t>(counters_[cells_[slot]]).fetch_add(counts_[slot], std::memory_order_relaxed);
    counts_[slot] = 0;
  }
  std::span<std::uint32_t> counters_;
  std::array<std::uint32_t, kSlots> cells_;
  std::array<std::uint32_t, kSlots> counts_{};
};

// The owning cell of an edge, as owning_cell finds it walking down from the
// root. Edges whose ends share more than a few levels are found faster by
// climbing from the leaf of one end: the cell on its path at depth
// min(shared levels, leaf depth) is the same cell.
struct OwnerFinder {
  SpatialIndex const& index;
  std::span<const std::uint32_t> leaf_of_node;
  std::span<const std::uint32_t> parent;

  std::uint32_t operator()(std::uint32_t a, std::uint32_t b) const {
    std::size_t const n = leaf_of_node.size();
    if (a >= n || b >= n) return 0;
    std::uint32_t const ca = index.codes[a], cb = index.codes[b];
    int const shared = ca == cb ? 16 : std::countl_zero(ca ^ cb) / 2;
    if (shared <= 3) return owning_cell(index, a, b);  // the top cells stay in cache
    std::uint32_t cell = leaf_of_node[a];
    for (int d = index.cells[cell].depth; d > shared; --d) cell = parent[cell];
    return cell;
  }
};

// Edge ids in ascending order placed at the next free slot of their cell.
void assign_edges(SpatialIndex& index, std::span<const std::uint32_t> leaf_of_node, std::span<const std::uint32_t> src,
                  std::span<const std::uint32_t> dst) {
  std::size_t const m = std::min(src.size(), dst.size());
  std::size_t const cells = index.cells.size();
  std::vector<std::uint32_t> parent(cells, 0);
  for (std::size_t c = 0; c < cells; ++c)
    for (std::uint32_t child : index.cells[c].children)
      if (child != kNoCell) parent[child] = static_cast<std::uint32_t>(c);
  OwnerFinder const owner{index, leaf_of_node, parent};
  index.edge_cell.resize(m);
  index.edge_order.resize(m);
  std::vector<std::uint32_t> offsets(cells + 1, 0);
  core::parallel_for(0, m, kEdgeGrain, [&](std::size_t lo, std::size_t hi) {
    CountBuffer counts{std::span<std::uint32_t>(offsets).subspan(1)};
    for (std::size_t e = lo; e < hi; ++e) {
      std::uint32_t const c = owner(src[e], dst[e]);
      index.edge_cell[e] = c;
      counts.add(c);
    }
  });
  for (std::size_t c = 0; c < cells; ++c) {
    Cell& cell = index.cells[c];
    cell.subtree_edges = offsets[c + 1];
    offsets[c + 1] += offsets[c];
    cell.edge_start = offsets[c];
    cell.edge_end = offsets[c + 1];
  }
  // Children have larger indices than their parent in pre-order.
  for (std::size_t c = cells; c-- > 0;) {
    Cell& cell = index.cells[c];
    for (std::uint32_t child : cell.children)
      if (child != kNoCell) cell.subtree_edges += index.cells[child].subtree_edges;
  }
  // Stable placement, in parallel over groups of consecutive cells holding
  // about equal numbers of edges: every group scans all edges in id order and
  // places those of its own cells, so each cursor has one writer and every
  // cell's run ascends. The result is the same for any number of groups.
  std::vector<std::uint32_t>& next = offsets;  // reused as the free-slot cursors
  std::size_t const groups = std::clamp<std::size_t>(core::thread_count(), 1, kPlacementGroups);
  std::vector<std::size_t> first_cell(groups + 1, cells);
  for (std::size_t g = 0; g < groups; ++g)
    first_cell[g] = static_cast<std::size_t>(
        std::lower_bound(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(cells), m * g / groups) - next.begin());
  first_cell[0] = 0;
  core::parallel_pieces(groups, groups, [&](std::size_t g, std::size_t, std::size_t) {
    std::size_t const lo = first_cell[g], hi = first_cell[g + 1];
    if (lo >= hi) return;
    for (std::size_t e = 0; e < m; ++e) {
      std::uint32_t const c = index.edge_cell[e];
      if (c >= lo && c < hi) index.edge_order[next[c]++] = static_cast<std::uint32_t>(e);
    }
  });
}

}  // namespace

Rect position_bounds(std::span<const Point> positions) {
  std::size_t const n = positions.size();
  if (n == 0) return {0, 0, 1, 1};
  constexpr float inf = std::numeric_limits<float>::infinity();
  std::size_t const pieces = std::min<std::size_t>(256, (n + kGrain - 1) / kGrain);
  std::vector<Rect> part(pieces, Rect{inf, inf, -inf, -inf});
  core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    Rect r{inf, inf, -inf, -inf};
    for (std::size_t i = lo; i < hi; ++i) {
      float const x = positions[i][0], y = positions[i][1];
      // Comparisons with NaN are false: a NaN never replaces a value.
      if (x < r[0]) r[0] = x;
      if (x > r[2]) r[2] = x;
      if (y < r[1]) r[1] = y;
      if (y > r[3]) r[3] = y;
    }
    part[p] = r;
  });
  Rect out{inf, inf, -inf, -inf};
  for (Rect const& r : part) {
    out[0] = std::min(out[0], r[0]);
    out[1] = std::min(out[1], r[1]);
    out[2] = std::max(out[2], r[2]);
    out[3] = std::max(out[3], r[3]);
  }
  return out;
}

std::uint32_t morton_code(Point p, Point origin, float side) {
  float const scale = 65535.0f / side;
  return spread_bits(quantise(p[0] - origin[0], scale)) | (spread_bits(quantise(p[1] - origin[1], scale)) << 1);
}

SpatialIndex build_spatial_index(std::span<const Point> positions, std::span<const std::uint32_t> src,
                                 std::span<const std::uint32_t> dst, ProgressFn const& progress) {
  SpatialIndex index;
  std::size_t const n = positions.size();
  if (n > 0) {
    Rect const b = position_bounds(positions);
    index.origin = {b[0], b[1]};
    float const w = b[2] - b[0], h = b[3] - b[1];
    float side = 0.001f;  // NaN extents fail both comparisons and leave it
    if (w > side) side = w;
    if (h > side) side = h;
    index.side = side * 1.0001f;
  }

  index.codes.resize(n);
  // Temporary lists are written whole before they are read: left uninitialised.
  auto keys = std::make_unique_for_overwrite<std::uint64_t[]>(n);  // code in the high half, node id in the low
  core::parallel_for(0, n, kGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      std::uint32_t const c = morton_code(positions[i], index.origin, index.side);
      index.codes[i] = c;
      keys[i] = (std::uint64_t{c} << 32) | i;
    }
  });
  core::parallel_sort(keys.get(), keys.get() + n);  // keys are unique, so any sort gives one order
  index.order.resize(n);
  auto sorted = std::make_unique_for_overwrite<Point[]>(n);  // positions in Morton order, for the cell sums
  core::parallel_for(0, n, kGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) {
      auto const id = static_cast<std::uint32_t>(keys[k]);
      index.order[k] = id;
      sorted[k] = positions[id];
    }
  });
  if (progress) progress(0.06f);

  index.cells.reserve(n / kNodesPerCellGuess + 16);
  TreeBuilder(std::span(keys.get(), n), std::span(sorted.get(), n), progress)
      .build(index.cells, 0, static_cast<std::uint32_t>(n), index.origin, index.side, 0, 0, true);
  keys.reset();
  sorted.reset();
  auto leaf_of_node = std::make_unique_for_overwrite<std::uint32_t[]>(n);
  core::parallel_for(0, index.cells.size(), 1024, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t c = lo; c < hi; ++c) {
      Cell const& cell = index.cells[c];
      if (!cell.is_leaf()) continue;
      for (std::uint32_t k = cell.node_start; k < cell.node_end; ++k)
        leaf_of_node[index.order[k]] = static_cast<std::uint32_t>(c);
    }
  });
  std::array<std::uint32_t, 17> leaves{};
  for (Cell const& c : index.cells) {
    ++index.depth_counts[c.depth];
    if (c.is_leaf()) ++leaves[c.depth];
  }
  std::uint32_t leaves_above = 0;
  for (std::size_t d = 0; d <= kMaxDepth; ++d) {
    index.cut_sizes[d] = index.depth_counts[d] + leaves_above;
    leaves_above += leaves[d];
  }
  if (progress) progress(0.65f);

  assign_edges(index, std::span(leaf_of_node.get(), n), src, dst);
  if (progress) progress(1.0f);
  return index;
}

std::uint64_t count_visible_nodes(SpatialIndex const& index, Rect const& rect, std::span<const Point> positions) {
  std::uint64_t count = 0;
  WalkStack stack;
  while (!stack.empty()) {
    Cell const& c = index.cells[stack.pop()];
    if (!cell_meets(c, rect)) continue;
    if (cell_inside(c, rect)) {
      count += c.node_end - c.node_start;
    } else if (c.is_leaf()) {
      for (std::uint32_t k = c.node_start; k < c.node_end; ++k) count += point_inside(positions[index.order[k]], rect);
    } else {
      push_children(c, stack);
    }
  }
  return count;
}

std::uint64_t count_visible_edges(SpatialIndex const& index, Rect const& rect) {
  std::uint64_t count = 0;
  WalkStack stack;
  while (!stack.empty()) {
    Cell const& c = index.cells[stack.pop()];
    if (!cell_meets(c, rect)) continue;
    if (cell_inside(c, rect)) {
      count += c.subtree_edges;
    } else {
      count += c.edge_end - c.edge_start;
      push_children(c, stack);
    }
  }
  return count;
}

bool collect_nodes_in_rect(SpatialIndex const& index, Rect const& rect, std::span<const Point> positions,
                           std::vector<std::uint32_t>& out, std::uint64_t limit) {
  WalkStack stack;
  while (!stack.empty()) {
    Cell const& c = index.cells[stack.pop()];
    if (!cell_meets(c, rect)) continue;
    if (cell_inside(c, rect)) {
      std::uint64_t const run = c.node_end - c.node_start;
      if (out.size() > limit || limit - out.size() < run) return false;
      out.insert(out.end(), index.order.begin() + c.node_start, index.order.begin() + c.node_end);
    } else if (c.is_leaf()) {
      for (std::uint32_t k = c.node_start; k < c.node_end; ++k) {
        std::uint32_t const v = index.order[k];
        if (!point_inside(positions[v], rect)) continue;
        if (out.size() >= limit) return false;
        out.push_back(v);
      }
    } else {
      push_children(c, stack);
    }
  }
  return true;
}

void collect_visible_nodes(SpatialIndex const& index, Rect const& rect, std::span<const Point> positions,
                           std::uint64_t stride, std::vector<std::uint32_t>& out) {
  stride = std::max<std::uint64_t>(stride, 1);
  // The first position of [start, ...) that is a multiple of the stride.
  auto first_sample = [&](std::uint64_t start) { return (start + stride - 1) / stride * stride; };
  WalkStack stack;
  while (!stack.empty()) {
    Cell const& c = index.cells[stack.pop()];
    if (!cell_meets(c, rect)) continue;
    bool const inside = cell_inside(c, rect);
    if (inside || c.is_leaf()) {
      for (std::uint64_t k = first_sample(c.node_start); k < c.node_end; k += stride) {
        std::uint32_t const v = index.order[k];
        if (inside || point_inside(positions[v], rect)) out.push_back(v);
      }
    } else {
      push_children(c, stack);
    }
  }
}

void collect_sampled_edges(SpatialIndex const& index, Rect const& rect, std::span<const Point> positions,
                           std::span<const std::uint32_t> src, std::span<const std::uint32_t> dst,
                           std::uint64_t stride, std::vector<std::uint32_t>& out) {
  stride = std::max<std::uint64_t>(stride, 1);
  WalkStack stack;
  while (!stack.empty()) {
    Cell const& c = index.cells[stack.pop()];
    if (!cell_meets(c, rect)) continue;
    bool const inside = cell_inside(c, rect);
    for (std::uint64_t k = (c.edge_start + stride - 1) / stride * stride; k < c.edge_end; k += stride) {
      std::uint32_t const e = index.edge_order[k];
      bool take = inside;
      if (!take && e < src.size() && e < dst.size() && src[e] < positions.size() && dst[e] < positions.size())
        take = segment_meets_rect(positions[src[e]], positions[dst[e]], rect);
      if (take) out.push_back(e);
    }
    push_children(c, stack);
  }
}

bool collect_visible_edges(SpatialIndex const& index, Rect const& rect, std::span<const Point> positions,
                           std::span<const std::uint32_t> src, std::span<const std::uint32_t> dst,
                           std::uint64_t limit, std::vector<std::uint32_t>& out) {
  auto meets = [&](std::uint32_t e) {
    return e < src.size() && e < dst.size() && src[e] < positions.size() && dst[e] < positions.size() &&
           segment_meets_rect(positions[src[e]], positions[dst[e]], rect);
  };
  // Appends one edge unless the list is full; false once it is.
  auto append = [&](std::uint32_t e) {
    if (out.size() >= limit) return false;
    out.push_back(e);
    return true;
  };
  std::vector<std::uint8_t> hit;  // per edge of a large cell on the border
  WalkStack stack;
  while (!stack.empty()) {
    Cell const& c = index.cells[stack.pop()];
    if (!cell_meets(c, rect)) continue;
    std::size_t const own = c.edge_end - c.edge_start;
    auto const first = index.edge_order.begin() + c.edge_start;
    if (cell_inside(c, rect)) {
      std::uint64_t const room = out.size() < limit ? limit - out.size() : 0;
      out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(own, room)));
      if (own > room) return false;
    } else if (own > kLargeCellEdges) {
      hit.resize(own);
      core::parallel_for(0, own, kEdgeTestChunk, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t k = lo; k < hi; ++k) hit[k] = meets(first[static_cast<std::ptrdiff_t>(k)]);
      });
      for (std::size_t k = 0; k < own; ++k)
        if (hit[k] && !append(first[static_cast<std::ptrdiff_t>(k)])) return false;
    } else {
      for (std::size_t k = 0; k < own; ++k) {
        std::uint32_t const e = first[static_cast<std::ptrdiff_t>(k)];
        if (meets(e) && !append(e)) return false;
      }
    }
    push_children(c, stack);
  }
  return true;
}

std::vector<std::uint32_t> nodes_in_polygon(SpatialIndex const& index, std::span<const Point> polygon,
                                            std::span<const Point> positions) {
  if (polygon.size() < 3) return {};
  Rect const box = position_bounds(polygon);
  if (!(box[0] <= box[2]) || !(box[1] <= box[3])) return {};  // no finite vertex on an axis
  std::vector<std::uint32_t> candidates;
  collect_nodes_in_rect(index, box, positions, candidates);
  std::vector<std::uint8_t> keep(candidates.size(), 0);
  std::size_t const nv = polygon.size();
  core::parallel_for(0, candidates.size(), kEdgeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) {
      Point const p = positions[candidates[k]];
      bool in = false;
      for (std::size_t i = 0, j = nv - 1; i < nv; j = i++) {
        double const xi = polygon[i][0], yi = polygon[i][1], xj = polygon[j][0], yj = polygon[j][1];
        // A vertex at the node's height counts as below it (yi > py is false).
        if ((yi > p[1]) != (yj > p[1]) && p[0] < (p[1] - yi) * (xj - xi) / (yj - yi) + xi) in = !in;
      }
      keep[k] = in;
    }
  });
  std::vector<std::uint32_t> out;
  for (std::size_t k = 0; k < candidates.size(); ++k)
    if (keep[k]) out.push_back(candidates[k]);
  std::sort(out.begin(), out.end());
  return out;
}

bool segment_meets_rect(Point p, Point q, Rect const& rect) {
  if (point_inside(p, rect) || point_inside(q, rect)) return true;
  double enter = 0, leave = 1;
  for (int axis = 0; axis < 2; ++axis) {
    double const a = p[axis], d = static_cast<double>(q[axis]) - a;
    double const lo = rect[axis], hi = rect[axis + 2];
    if (d == 0) {
      if (a < lo || a > hi) return false;
      continue;
    }
    double t0 = (lo - a) / d, t1 = (hi - a) / d;
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
  }
  return enter <= leave;
}

std::uint32_t owning_cell(SpatialIndex const& index, std::uint32_t a, std::uint32_t b) {
  if (a >= index.codes.size() || b >= index.codes.size()) return 0;
  std::uint32_t const ca = index.codes[a], cb = index.codes[b];
  int const shared = ca == cb ? 16 : std::countl_zero(ca ^ cb) / 2;
  std::uint32_t cell = 0;
  for (;;) {
    Cell const& c = index.cells[cell];
    if (c.depth >= shared || c.is_leaf()) break;
    std::uint32_t const child = c.children[(ca >> (30 - 2 * c.depth)) & 3u];
    if (child == kNoCell) break;
    cell = child;
  }
  return cell;
}

std::uint32_t ancestor_at_depth(SpatialIndex const& index, std::uint32_t cell, std::uint8_t depth) {
  if (cell >= index.cells.size()) return kNoCell;
  Cell const& target = index.cells[cell];
  if (depth >= target.depth) return cell;
  std::uint32_t const path = target.code << (32 - 2 * target.depth);  // depth >= 1 here
  std::uint32_t cur = 0;
  while (index.cells[cur].depth < depth && !index.cells[cur].is_leaf()) {
    Cell const& c = index.cells[cur];
    std::uint32_t const child = c.children[(path >> (30 - 2 * c.depth)) & 3u];
    if (child == kNoCell) break;
    cur = child;
  }
  return cur;
}

}  // namespace orbel::render
