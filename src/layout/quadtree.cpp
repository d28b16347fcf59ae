/*
 * The build turns each point into an interleaved grid code, sorts by it and gathers coordinates
 * and charges into that order, so that a cell is just a range of sorted points. The recursive
 * builders read those arrays, which is why they must be filled before the first node is made.
 * Inputs of up to 32,768 points are built depth first by one Builder; larger ones are cut into
 * subtrees that run in parallel and are then joined into one node array. The force walk only reads
 * the finished tree and keeps its state in a stack owned by the caller.
 */
#include "layout/quadtree.hpp"

#include <algorithm>
#include <cmath>

#include "core/pool.hpp"

namespace orbel::layout {

namespace {

constexpr std::size_t kLeafSize = 8;
// A 32-bit code holds 16 two-bit digits, so depth 15 uses the last one and a cell at depth 16 has
// nothing left to split on. Such a leaf may hold more than kLeafSize points, for example many
// duplicates.
constexpr unsigned kMaxDepth = 16;

std::uint32_t quantise(float v) {
  // Guarded conversion: NaN and negatives give 0, large values the top cell.
  if (!(v > 0.0f)) return 0;
  if (v >= 65535.0f) return 65535;
  // Converting a float outside the target range is undefined in C++, so both tests above must come
  // before this cast. It truncates: 2.9 gives cell 2.
  return static_cast<std::uint32_t>(v);
}

// Moves bit k to bit 2k by halving the group size at each step, leaving the odd bits free for the
// other coordinate. For example 5 (binary 101) becomes 17 (binary 10001).
std::uint32_t spread_bits(std::uint32_t v) {
  v &= 0xFFFF;
  v = (v | (v << 8)) & 0x00FF00FF;
  v = (v | (v << 4)) & 0x0F0F0F0F;
  v = (v | (v << 2)) & 0x33333333;
  v = (v | (v << 1)) & 0x55555555;
  return v;
}

// The boundaries of the four quadrants of the sorted range [start, end) at
// `depth`: consecutive sub-ranges, found by binary search.
void quadrant_bounds(std::vector<std::uint32_t> const& codes, std::size_t start, std::size_t end, unsigned depth,
                     std::size_t (&bound)[5]) {
  // Depth 0 reads bits 31 and 30, depth 15 bits 1 and 0. All codes of the range share the higher
  // digits, so their digits at this depth are sorted too and the binary search is valid.
  unsigned const shift = 30 - 2 * depth;
  auto digit = [&](std::uint32_t code) { return (code >> shift) & 3u; };
  auto first = codes.begin() + static_cast<std::ptrdiff_t>(start);
  auto last = codes.begin() + static_cast<std::ptrdiff_t>(end);
  bound[0] = start;
  for (unsigned q = 1; q < 4; ++q) {
    // An empty quadrant yields two equal bounds. Digits 0, 0, 2, 3 from start 10 give the bounds
    // 10, 12, 12, 13, 14.
    auto it = std::partition_point(first, last, [&](std::uint32_t c) { return digit(c) < q; });
    bound[q] = static_cast<std::size_t>(it - codes.begin());
  }
  bound[4] = end;
}

// Both the depth-first and the parallel build ask this one test, which keeps their cells
// identical.
bool splits(std::size_t start, std::size_t end, unsigned depth) { return end - start > kLeafSize && depth < kMaxDepth; }

// Expects mx and my as mass-weighted coordinate sums. A cell without mass gets its geometric
// centre, which avoids 0/0.
void set_centre(QuadNode& node, double mx, double my, double mass) {
  node.mass = static_cast<float>(mass);
  if (mass > 0.0) {
    node.cx = static_cast<float>(mx / mass);
    node.cy = static_cast<float>(my / mass);
  } else {
    node.cx = node.x0 + node.side / 2;
    node.cy = node.y0 + node.side / 2;
  }
}

// Builds a subtree depth first; its nodes below the returned root are
// appended to `nodes`, whose indices their `first` fields name.
struct Builder {
  Quadtree const& t;
  std::vector<QuadNode>& nodes;

  QuadNode build(std::size_t start, std::size_t end, float x0, float y0, float s, unsigned depth) {
    QuadNode node;
    node.x0 = x0;
    node.y0 = y0;
    node.side = s;
    if (splits(start, end, depth)) {
      std::size_t bound[5];
      quadrant_bounds(t.codes, start, end, depth, bound);
      std::uint32_t children = 0;
      for (unsigned q = 0; q < 4; ++q) children += bound[q + 1] > bound[q];
      // The slots of all children are claimed before any recursion, so siblings stay adjacent
      // while deeper nodes are appended behind them.
      auto const first_slot = static_cast<std::uint32_t>(nodes.size());
      nodes.resize(nodes.size() + children);
      node.leaf = 0;
      node.first = first_slot;
      node.count = children;
      double mx = 0, my = 0, mass = 0;
      std::uint32_t slot = first_slot;
      float const h = s / 2;
      for (unsigned q = 0; q < 4; ++q) {
        if (bound[q + 1] == bound[q]) continue;
        // The child is returned by value and stored by index afterwards, since the recursion may
        // grow `nodes` and invalidate references into it. Bit 0 of q selects the right half and
        // bit 1 the upper half, matching the bit order of morton_code.
        QuadNode child = build(bound[q], bound[q + 1], x0 + ((q & 1) ? h : 0.0f), y0 + ((q & 2) ? h : 0.0f), h, depth + 1);
        nodes[slot++] = child;
        mass += child.mass;
        mx += double(child.cx) * child.mass;
        my += double(child.cy) * child.mass;
      }
      set_centre(node, mx, my, mass);
      return node;
    }
    node.leaf = 1;
    // In a leaf, `first` counts sorted points, not nodes. An empty input ends here as a root with
    // count 0 and mass 0.
    node.first = static_cast<std::uint32_t>(start);
    node.count = static_cast<std::uint32_t>(end - start);
    double mx = 0, my = 0, mass = 0;
    for (std::size_t i = start; i < end; ++i) {
      mass += t.charges[i];
      mx += double(t.xs[i]) * t.charges[i];
      my += double(t.ys[i]) * t.charges[i];
    }
    set_centre(node, mx, my, mass);
    return node;
  }
};

// Large trees are built in parallel: the cells of more than
// kParallelBuildPoints points are split first (structure only), the
// subtrees below them are built side by side, each into a node list of its
// own, and then moved behind the split cells, whose masses and centres are
// finished last, children before parents. Every cell is split and summed
// exactly as in the depth-first build (the same children in the same
// order, the same sums), so every force walk gives the same result; only
// the numbering of the nodes differs.
constexpr std::size_t kParallelBuildPoints = 32768;

struct Subtree {
  std::size_t start, end;
  float x0, y0, s;
  unsigned depth;
  std::uint32_t slot;  // where its root goes
  QuadNode root;
  std::vector<QuadNode> nodes;
};

void split_cell(Quadtree& t, std::size_t start, std::size_t end, float x0, float y0, float s, unsigned depth,
                std::uint32_t slot, std::vector<std::uint8_t>& split, std::vector<Subtree>& subtrees) {
  // A range also ends up here when it is large but cannot be split further, as with many equal
  // codes at the maximum depth.
  if (end - start <= kParallelBuildPoints || !splits(start, end, depth)) {
    subtrees.push_back({start, end, x0, y0, s, depth, slot, {}, {}});
    return;
  }
  std::size_t bound[5];
  quadrant_bounds(t.codes, start, end, depth, bound);
  std::uint32_t children = 0;
  for (unsigned q = 0; q < 4; ++q) children += bound[q + 1] > bound[q];
  auto const first_slot = static_cast<std::uint32_t>(t.nodes.size());
  t.nodes.resize(t.nodes.size() + children);
  split.resize(t.nodes.size(), 0);
  // `split` is kept as long as `t.nodes`; a 1 marks a cell whose mass finish_cell still has to
  // compute.
  split[slot] = 1;
  // This reference is taken after the resize and must not be used once the recursion below starts,
  // because that may reallocate `t.nodes`.
  QuadNode& node = t.nodes[slot];
  node.x0 = x0;
  node.y0 = y0;
  node.side = s;
  node.leaf = 0;
  node.first = first_slot;
  node.count = children;
  std::uint32_t child = first_slot;
  float const h = s / 2;
  for (unsigned q = 0; q < 4; ++q) {
    if (bound[q + 1] == bound[q]) continue;
    split_cell(t, bound[q], bound[q + 1], x0 + ((q & 1) ? h : 0.0f), y0 + ((q & 2) ? h : 0.0f), h, depth + 1, child++,
               split, subtrees);
  }
}

// Sums in the same child order and precision as Builder::build. Roots of subtrees are unmarked and
// return at once, as their mass is already set.
void finish_cell(Quadtree& t, std::uint32_t slot, std::vector<std::uint8_t> const& split) {
  if (!split[slot]) return;
  QuadNode const node = t.nodes[slot];
  double mx = 0, my = 0, mass = 0;
  for (std::uint32_t c = node.first; c < node.first + node.count; ++c) {
    finish_cell(t, c, split);
    QuadNode const& child = t.nodes[c];
    mass += child.mass;
    mx += double(child.cx) * child.mass;
    my += double(child.cy) * child.mass;
  }
  set_centre(t.nodes[slot], mx, my, mass);
}

// Needs the root slot to exist in `t.nodes` already, which the single entry of `split` mirrors.
void build_parallel(Quadtree& t, std::size_t n, float side) {
  std::vector<std::uint8_t> split(1, 0);
  std::vector<Subtree> subtrees;
  split_cell(t, 0, n, t.min_x, t.min_y, side, 0, 0, split, subtrees);
  core::parallel_for(0, subtrees.size(), 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) {
      Subtree& sub = subtrees[k];
      sub.nodes.reserve((sub.end - sub.start) / 2 + 16);
      Builder builder{t, sub.nodes};
      sub.root = builder.build(sub.start, sub.end, sub.x0, sub.y0, sub.s, sub.depth);
    }
  });
  std::vector<std::size_t> offset(subtrees.size());
  std::size_t total = t.nodes.size();
  for (std::size_t k = 0; k < subtrees.size(); ++k) {
    // Running totals place the lists one after another: 5 split-phase nodes and lists of 10 and 7
    // give offsets 5 and 15 and a total of 22.
    offset[k] = total;
    total += subtrees[k].nodes.size();
  }
  t.nodes.resize(total);
  core::parallel_for(0, subtrees.size(), 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) {
      Subtree& sub = subtrees[k];
      auto const shift = static_cast<std::uint32_t>(offset[k]);
      auto moved = [&](QuadNode q) {
        // Child indices were relative to the subtree's own list, so index 3 at offset 15 becomes
        // 18. A leaf refers to sorted points and must stay unchanged.
        if (!q.leaf) q.first += shift;
        return q;
      };
      for (std::size_t x = 0; x < sub.nodes.size(); ++x) t.nodes[offset[k] + x] = moved(sub.nodes[x]);
      t.nodes[sub.slot] = moved(sub.root);
      std::vector<QuadNode>().swap(sub.nodes);
    }
  });
  // Must run after the copy, since it reads the subtree roots from their slots.
  finish_cell(t, 0, split);
}

}  // namespace

std::uint32_t morton_code(Point p, float min_x, float min_y, float scale) {
  std::uint32_t qx = quantise((p[0] - min_x) * scale);
  std::uint32_t qy = quantise((p[1] - min_y) * scale);
  // x takes the even bits and y the odd ones: cells 5 and 1 give 17 | 2 = 19.
  return spread_bits(qx) | (spread_bits(qy) << 1);
}

Quadtree build_quadtree(std::span<Point const> positions, std::span<float const> charges) {
  Quadtree t;
  std::size_t const n = positions.size();
  auto b = point_bounds(positions);
  if (n == 0 || !(b[0] <= b[2]) || !(b[1] <= b[3])) {
    // No usable coordinate: the unit box.
    b = {0.0f, 0.0f, 1.0f, 1.0f};
  }
  float const width = b[2] - b[0];
  float const height = b[3] - b[1];
  float side = std::isnan(height) ? width : std::max(width, height);
  // The lower limit prevents a division by zero when all points coincide. The slight widening
  // keeps the largest coordinate inside the grid: an extent of 10 maps it to about cell 65,528.
  side = std::max(side, 0.000001f) * 1.0001f;
  t.min_x = b[0];
  t.min_y = b[1];
  t.side = side;
  t.scale = 65535.0f / side;

  std::vector<std::array<std::uint32_t, 2>> keyed(n);
  core::parallel_for(0, n, 4096, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      // The input index breaks ties between equal codes, so no two keys are equal and both sorts
      // below give the same order.
      keyed[i] = {morton_code(positions[i], t.min_x, t.min_y, t.scale), static_cast<std::uint32_t>(i)};
    }
  });
  if (n > 65536) {
    core::parallel_sort(keyed.begin(), keyed.end());
  } else {
    std::sort(keyed.begin(), keyed.end());
  }
  t.index = order_from_key_pairs(keyed);
  t.codes.resize(n);
  core::parallel_for(0, n, 4096, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) t.codes[i] = keyed[i][0];
  });
  t.xs = gather_x(t.index, positions);
  t.ys = gather_y(t.index, positions);
  t.charges = gather_weight(t.index, charges);

  if (n > kParallelBuildPoints) {
    t.nodes.emplace_back();
    build_parallel(t, n, side);
    return t;
  }
  t.nodes.reserve(n / 2 + 16);
  t.nodes.emplace_back();
  Builder builder{t, t.nodes};
  QuadNode root = builder.build(0, n, t.min_x, t.min_y, side, 0);
  // The root is assigned only now because the build may have reallocated the array.
  t.nodes[0] = root;
  return t;
}

PointForce quadtree_force_at(Quadtree const& tree, std::size_t i, float theta, float eps2, float multiplier,
                             std::vector<std::uint32_t>& stack) {
  float const x = tree.xs[i];
  float const y = tree.ys[i];
  std::uint32_t const self = tree.index[i];
  float const theta2 = theta * theta;
  float fx = 0, fy = 0;
  stack.clear();
  stack.push_back(0);
  while (!stack.empty()) {
    QuadNode const& node = tree.nodes[stack.back()];
    stack.pop_back();
    // Charges are non-negative, so zero mass means nothing below can contribute; this also covers
    // an empty root.
    if (node.mass == 0.0f) continue;
    bool const outside = x < node.x0 || y < node.y0 || x > node.x0 + node.side || y > node.y0 + node.side;
    float const dx = x - node.cx;
    float const dy = y - node.cy;
    float const d2 = dx * dx + dy * dy;
    // Compares squares to avoid a root and a division. With theta 0.5 and side 2, an outside cell
    // is taken whole once its centre of mass is more than 4 away.
    if (outside && theta2 * d2 > node.side * node.side) {
      float const f = node.mass * multiplier / (d2 + eps2);
      fx += dx * f;
      fy += dy * f;
    } else if (node.leaf) {
      for (std::uint32_t k = node.first; k < node.first + node.count; ++k) {
        if (tree.index[k] == self) continue;
        float const ex = x - tree.xs[k];
        float const ey = y - tree.ys[k];
        // Another point at the same position adds zero force only if eps2 is positive; with 0 this
        // would be infinite and the product NaN.
        float const f = tree.charges[k] * multiplier / (ex * ex + ey * ey + eps2);
        fx += ex * f;
        fy += ey * f;
      }
    } else {
      for (std::uint32_t c = node.first; c < node.first + node.count; ++c) stack.push_back(c);
    }
  }
  return {self, {fx, fy}};
}

}  // namespace orbel::layout
