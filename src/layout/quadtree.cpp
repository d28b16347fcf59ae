#include "layout/quadtree.hpp"

#include <algorithm>
#include <cmath>

#include "core/pool.hpp"

namespace orbel::layout {

namespace {

constexpr std::size_t kLeafSize = 8;
constexpr unsigned kMaxDepth = 16;

std::uint32_t quantise(float v) {
  // Guarded conversion: NaN and negatives give 0, large values the top cell.
  if (!(v > 0.0f)) return 0;
  if (v >= 65535.0f) return 65535;
  return static_cast<std::uint32_t>(v);
}

std::uint32_t spread_bits(std::uint32_t v) {
  v &= 0xFFFF;
  v = (v | (v << 8)) & 0x00FF00FF;
  v = (v | (v << 4)) & 0x0F0F0F0F;
  v = (v | (v << 2)) & 0x33333333;
  v = (v | (v << 1)) & 0x55555555;
  return v;
}

struct Builder {
  Quadtree& t;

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

  QuadNode build(std::size_t start, std::size_t end, float x0, float y0, float s, unsigned depth) {
    QuadNode node;
    node.x0 = x0;
    node.y0 = y0;
    node.side = s;
    if (end - start > kLeafSize && depth < kMaxDepth) {
      unsigned const shift = 30 - 2 * depth;
      auto digit = [&](std::uint32_t code) { return (code >> shift) & 3u; };
      auto first = t.codes.begin() + static_cast<std::ptrdiff_t>(start);
      auto last = t.codes.begin() + static_cast<std::ptrdiff_t>(end);
      std::size_t bound[5];
      bound[0] = start;
      for (unsigned q = 1; q < 4; ++q) {
        auto it = std::partition_point(first, last, [&](std::uint32_t c) { return digit(c) < q; });
        bound[q] = static_cast<std::size_t>(it - t.codes.begin());
      }
      bound[4] = end;
      std::uint32_t children = 0;
      for (unsigned q = 0; q < 4; ++q) children += bound[q + 1] > bound[q];
      auto const first_slot = static_cast<std::uint32_t>(t.nodes.size());
      t.nodes.resize(t.nodes.size() + children);
      node.leaf = 0;
      node.first = first_slot;
      node.count = children;
      double mx = 0, my = 0, mass = 0;
      std::uint32_t slot = first_slot;
      float const h = s / 2;
      for (unsigned q = 0; q < 4; ++q) {
        if (bound[q + 1] == bound[q]) continue;
        QuadNode child = build(bound[q], bound[q + 1], x0 + ((q & 1) ? h : 0.0f), y0 + ((q & 2) ? h : 0.0f), h, depth + 1);
        t.nodes[slot++] = child;
        mass += child.mass;
        mx += double(child.cx) * child.mass;
        my += double(child.cy) * child.mass;
      }
      set_centre(node, mx, my, mass);
      return node;
    }
    node.leaf = 1;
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

}  // namespace

std::uint32_t morton_code(Point p, float min_x, float min_y, float scale) {
  std::uint32_t qx = quantise((p[0] - min_x) * scale);
  std::uint32_t qy = quantise((p[1] - min_y) * scale);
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
  side = std::max(side, 0.000001f) * 1.0001f;
  t.min_x = b[0];
  t.min_y = b[1];
  t.side = side;
  t.scale = 65535.0f / side;

  std::vector<std::array<std::uint32_t, 2>> keyed(n);
  core::parallel_for(0, n, 4096, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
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
  for (std::size_t i = 0; i < n; ++i) t.codes[i] = keyed[i][0];
  t.xs = gather_x(t.index, positions);
  t.ys = gather_y(t.index, positions);
  t.charges = gather_weight(t.index, charges);

  t.nodes.reserve(n / 2 + 16);
  t.nodes.emplace_back();
  Builder builder{t};
  QuadNode root = builder.build(0, n, t.min_x, t.min_y, side, 0);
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
    if (node.mass == 0.0f) continue;
    bool const outside = x < node.x0 || y < node.y0 || x > node.x0 + node.side || y > node.y0 + node.side;
    float const dx = x - node.cx;
    float const dy = y - node.cy;
    float const d2 = dx * dx + dy * dy;
    if (outside && theta2 * d2 > node.side * node.side) {
      float const f = node.mass * multiplier / (d2 + eps2);
      fx += dx * f;
      fy += dy * f;
    } else if (node.leaf) {
      for (std::uint32_t k = node.first; k < node.first + node.count; ++k) {
        if (tree.index[k] == self) continue;
        float const ex = x - tree.xs[k];
        float const ey = y - tree.ys[k];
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
