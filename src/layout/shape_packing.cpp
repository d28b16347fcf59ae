// Packing components by their shapes (see `pack_component_shapes` in
// packing.hpp): each component's cells and clearance on a grid, placed
// largest first at the free spot nearest the centre, in rings of the
// frame's aspect.
#include "layout/packing.hpp"

#include "layout/common_scale.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "core/pool.hpp"

namespace orbel::layout {

namespace {

// Cells x0..x1 of row y of the shape grid.
struct Run {
  std::int32_t y, x0, x1;
};

// The runs of a set of cells, given as (row, column) pairs.
std::vector<Run> runs_of(std::vector<std::array<std::int32_t, 2>>& cells) {
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
  std::vector<Run> out;
  for (auto const& [y, x] : cells) {
    if (!out.empty() && out.back().y == y && out.back().x1 + 1 == x) out.back().x1 = x;
    else out.push_back({y, x, x});
  }
  return out;
}

// Gives `sink` the runs grown by a clearance of `t` cells: every cell whose
// square lies nearer than t cells to a square of the runs.
template <class Sink>
void grow_runs_into(std::vector<Run> const& core, double t, Sink&& sink) {
  std::vector<std::int32_t> half;  // half-width per row offset
  for (std::int32_t j = 0;; ++j) {
    double const b = std::max(j - 1, 0);
    if (b >= t) break;
    double const v = t * t - b * b;
    auto u = static_cast<std::int32_t>(std::ceil(std::sqrt(v))) - 1;
    while (double(u + 1) * (u + 1) < v) ++u;
    while (u > 0 && double(u) * u >= v) --u;
    half.push_back(u + 1);
  }
  auto const reach = static_cast<std::int32_t>(half.size()) - 1;
  for (auto const& r : core)
    for (std::int32_t dy = -reach; dy <= reach; ++dy) {
      std::int32_t const w = half[std::size_t(std::abs(dy))];
      sink(Run{r.y + dy, r.x0 - w, r.x1 + w});
    }
}

// Appends the grown runs (`grow_runs_into`) to `grown`.
void grow_runs(std::vector<Run> const& core, double t, std::vector<Run>& grown) {
  grown.reserve(grown.size() + core.size() * std::size_t(2 * std::ceil(t) + 3));
  grow_runs_into(core, t, [&](Run const& r) { grown.push_back(r); });
}

// The cells of one component's box (with a margin), a byte each: marking a
// cell costs the same however often it is marked, and the runs come out row
// by row without a sort. A dense component's long edges cross each cell of
// its box many times, so that sorting the cells they step through would
// cost more than laying the component out.
struct CellRaster {
  std::int32_t x0 = 0, y0 = 0, w = 0, h = 0;
  std::vector<std::uint8_t> on;
  CellRaster(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
      : x0(left), y0(top), w(width), h(height), on(std::size_t(width) * std::size_t(height), 0) {}
  // A cell, as (row, column).
  void mark(std::array<std::int32_t, 2> const& yx) {
    std::int32_t const y = yx[0] - y0, x = yx[1] - x0;
    if (y >= 0 && x >= 0 && y < h && x < w) on[std::size_t(y) * std::size_t(w) + std::size_t(x)] = 1;
  }
  void paint(Run const& r) {
    std::int32_t const y = r.y - y0, a = std::max(r.x0 - x0, 0), b = std::min(r.x1 - x0, w - 1);
    if (y < 0 || y >= h || a > b) return;
    std::fill_n(on.begin() + std::ptrdiff_t(std::size_t(y) * std::size_t(w) + std::size_t(a)), b - a + 1, 1);
  }
  std::vector<Run> runs() const {
    std::vector<Run> out;
    for (std::int32_t y = 0; y < h; ++y) {
      std::uint8_t const* row = on.data() + std::size_t(y) * std::size_t(w);
      for (std::int32_t x = 0; x < w;) {
        if (!row[x]) {
          ++x;
          continue;
        }
        std::int32_t e = x;
        while (e + 1 < w && row[e + 1]) ++e;
        out.push_back({y + y0, x + x0, e + x0});
        x = e + 1;
      }
    }
    return out;
  }
};

// Boxes of more cells than this take the sorting path.
constexpr double kMaxRasterCells = double(1 << 24);

// Runs sorted and merged where they overlap or touch.
std::vector<Run> merge_runs(std::vector<Run>& runs) {
  std::sort(runs.begin(), runs.end(), [](Run const& a, Run const& b) { return a.y != b.y ? a.y < b.y : a.x0 < b.x0; });
  std::vector<Run> out;
  for (auto const& r : runs) {
    if (!out.empty() && out.back().y == r.y && r.x0 <= out.back().x1 + 1) out.back().x1 = std::max(out.back().x1, r.x1);
    else out.push_back(r);
  }
  return out;
}

// A component on the grid, in cells of its own coordinates.
struct Shape {
  std::vector<Run> core;   // the cells of its nodes and edges
  std::vector<Run> clear;  // those and the cells within its clearance
  std::int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // bounds of `clear`
  std::int32_t ax = 0, ay = 0;                    // its anchor: a core cell near its centre
  std::size_t area = 0;                           // cells of `clear`
};

// An edge is followed in steps of at most half a cell, up to this many.
constexpr std::int64_t kMaxEdgeSteps = 1 << 12;

// Runs in an order that samples the whole shape early (by the bit-reversed
// index), so that a test against the grid meets a conflict in a few runs.
std::vector<Run> spread(std::vector<Run> runs) {
  std::size_t const n = runs.size();
  if (n < 3) return runs;
  unsigned const bits = unsigned(std::bit_width(n - 1));
  std::vector<std::pair<std::uint64_t, std::size_t>> key(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t r = 0;
    for (unsigned b = 0; b < bits; ++b) r |= ((std::uint64_t(i) >> b) & 1u) << (bits - 1 - b);
    key[i] = {r, i};
  }
  std::sort(key.begin(), key.end());
  std::vector<Run> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = runs[key[i].second];
  return out;
}

// Clearances are rounded up to quarters of a cell, so that the nodes of a
// component are grown in a few groups.
constexpr double kClearanceSteps = 4.0;

// A component's cells; each node keeps clear `clearance(v)`, its edges `gap`.
template <class Clearance>
Shape make_shape(ComponentShape const& c, double cell, double gap, Clearance&& clearance) {
  Shape s;
  auto cell_of = [&](double x, double y) {
    return std::array<std::int32_t, 2>{static_cast<std::int32_t>(std::floor(y / cell)),
                                       static_cast<std::int32_t>(std::floor(x / cell))};
  };
  // Node cells by their clearance in cells (a hair more than the clearance,
  // so that the f32 sums of the offsets never bring two components nearer
  // than it), then the cells along the edges.
  std::map<double, std::vector<std::array<std::int32_t, 2>>> nodes_by_clearance;
  double mx = 0, my = 0;
  for (std::size_t v = 0; v < c.positions.size(); ++v) {
    auto const& p = c.positions[v];
    double const t = std::ceil(clearance(v) / cell * (1 + 1e-3) * kClearanceSteps) / kClearanceSteps;
    nodes_by_clearance[t].push_back(cell_of(p[0], p[1]));
    mx += p[0], my += p[1];
  }
  mx /= double(c.positions.size()), my /= double(c.positions.size());
  std::size_t anchor = 0;
  double best = HUGE_VAL;
  for (std::size_t i = 0; i < c.positions.size(); ++i) {
    double const d = std::hypot(c.positions[i][0] - mx, c.positions[i][1] - my);
    if (d < best) best = d, anchor = i;
  }
  auto const a = cell_of(c.positions[anchor][0], c.positions[anchor][1]);
  s.ay = a[0], s.ax = a[1];
  // Each cell an edge steps through, in half cells.
  auto each_edge_cell = [&](auto&& visit) {
    for (auto const& [u, v] : c.edges) {
      if (u >= c.positions.size() || v >= c.positions.size()) continue;
      Point const p = c.positions[u], q = c.positions[v];
      double const len = std::hypot(double(q[0]) - p[0], double(q[1]) - p[1]);
      auto const steps = std::min<std::int64_t>(kMaxEdgeSteps, static_cast<std::int64_t>(std::ceil(len / (cell / 2))));
      for (std::int64_t k = 1; k < steps; ++k) {
        double const t = double(k) / double(steps);
        visit(cell_of(p[0] + (double(q[0]) - p[0]) * t, p[1] + (double(q[1]) - p[1]) * t));
      }
    }
  };
  double const edge_t = std::ceil(gap / cell * (1 + 1e-3) * kClearanceSteps) / kClearanceSteps;
  // The box of the node cells (the edges lie within it), grown by the
  // widest clearance.
  std::array<std::int32_t, 4> box{std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(),
                                  std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min()};
  double widest = edge_t;
  for (auto const& [t, cells] : nodes_by_clearance) {
    widest = std::max(widest, t);
    for (auto const& [y, x] : cells) box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
  }
  auto const margin = static_cast<std::int32_t>(std::ceil(widest)) + 2;
  double const raster_cells = (double(box[2]) - box[0] + 1 + 2.0 * margin) * (double(box[3]) - box[1] + 1 + 2.0 * margin);
  if (raster_cells <= kMaxRasterCells) {
    std::int32_t const rx = box[0] - margin, ry = box[1] - margin;
    std::int32_t const rw = box[2] - box[0] + 1 + 2 * margin, rh = box[3] - box[1] + 1 + 2 * margin;
    CellRaster held(rx, ry, rw, rh), edges(rx, ry, rw, rh), clear(rx, ry, rw, rh);
    each_edge_cell([&](std::array<std::int32_t, 2> const& yx) { held.mark(yx), edges.mark(yx); });
    auto const paint = [&](Run const& r) { clear.paint(r); };
    for (auto& [t, cells] : nodes_by_clearance) {
      for (auto const& yx : cells) held.mark(yx);
      grow_runs_into(runs_of(cells), t, paint);
    }
    grow_runs_into(edges.runs(), edge_t, paint);
    s.core = spread(held.runs());
    s.clear = spread(clear.runs());
  } else {
    std::vector<std::array<std::int32_t, 2>> along;
    each_edge_cell([&](std::array<std::int32_t, 2> const& yx) { along.push_back(yx); });
    std::vector<Run> grown;
    std::vector<std::array<std::int32_t, 2>> all = along;
    for (auto& [t, cells] : nodes_by_clearance) {
      all.insert(all.end(), cells.begin(), cells.end());
      grow_runs(runs_of(cells), t, grown);
    }
    grow_runs(runs_of(along), edge_t, grown);
    s.core = spread(runs_of(all));
    s.clear = spread(merge_runs(grown));
  }
  s.x0 = s.y0 = std::numeric_limits<std::int32_t>::max();
  s.x1 = s.y1 = std::numeric_limits<std::int32_t>::min();
  for (auto const& r : s.clear) {
    s.x0 = std::min(s.x0, r.x0), s.x1 = std::max(s.x1, r.x1);
    s.y0 = std::min(s.y0, r.y), s.y1 = std::max(s.y1, r.y);
    s.area += std::size_t(r.x1 - r.x0 + 1);
  }
  return s;
}

// Components that take at least this many cells have their holes kept clear.
constexpr std::size_t kFilledArea = 1024;

// Two bitmaps over W × H cells: the cells components hold and the cells
// they keep clear.
struct ShapeGrid {
  std::int32_t w = 0, h = 0;
  std::size_t words = 0;
  std::vector<std::uint64_t> held, kept;

  ShapeGrid(std::int32_t width, std::int32_t height)
      : w(width), h(height), words((std::size_t(width) + 63) / 64),
        held(words * std::size_t(height), 0), kept(words * std::size_t(height), 0) {}

  static std::uint64_t mask(std::int32_t lo, std::int32_t hi) {  // bits lo..hi of one word
    std::uint64_t const upper = hi >= 63 ? ~std::uint64_t(0) : (std::uint64_t(1) << (hi + 1)) - 1;
    return upper & ~((std::uint64_t(1) << lo) - 1);
  }
  bool any(std::vector<std::uint64_t> const& bits, std::int32_t y, std::int32_t x0, std::int32_t x1) const {
    std::uint64_t const* row = bits.data() + std::size_t(y) * words;
    std::int32_t const a = x0 >> 6, b = x1 >> 6;
    if (a == b) return row[a] & mask(x0 & 63, x1 & 63);
    if (row[a] & mask(x0 & 63, 63)) return true;
    for (std::int32_t k = a + 1; k < b; ++k)
      if (row[k]) return true;
    return row[b] & mask(0, x1 & 63);
  }
  void set(std::vector<std::uint64_t>& bits, std::int32_t y, std::int32_t x0, std::int32_t x1) {
    std::uint64_t* row = bits.data() + std::size_t(y) * words;
    std::int32_t const a = x0 >> 6, b = x1 >> 6;
    if (a == b) {
      row[a] |= mask(x0 & 63, x1 & 63);
      return;
    }
    row[a] |= mask(x0 & 63, 63);
    for (std::int32_t k = a + 1; k < b; ++k) row[k] = ~std::uint64_t(0);
    row[b] |= mask(0, x1 & 63);
  }
  bool kept_at(std::int32_t x, std::int32_t y) const {
    return (kept[std::size_t(y) * words + std::size_t(x >> 6)] >> (x & 63)) & 1u;
  }
  // Whether the shape fits with its cells moved by (dx, dy): within the
  // grid, its cells clear of what others keep clear, its clearance clear of
  // their cells.
  bool fits(Shape const& s, std::int32_t dx, std::int32_t dy) const {
    if (s.x0 + dx < 0 || s.y0 + dy < 0 || s.x1 + dx >= w || s.y1 + dy >= h) return false;
    for (auto const& r : s.core)
      if (any(kept, r.y + dy, r.x0 + dx, r.x1 + dx)) return false;
    for (auto const& r : s.clear)
      if (any(held, r.y + dy, r.x0 + dx, r.x1 + dx)) return false;
    return true;
  }
  void place(Shape const& s, std::int32_t dx, std::int32_t dy) {
    for (auto const& r : s.core) set(held, r.y + dy, r.x0 + dx, r.x1 + dx);
    for (auto const& r : s.clear) set(kept, r.y + dy, r.x0 + dx, r.x1 + dx);
    if (s.area >= kFilledArea) fill_holes(s.x0 + dx, s.y0 + dy, s.x1 + dx, s.y1 + dy);
  }
  // Keeps clear the free cells of the box x0..x1 × y0..y1 that no path of
  // free cells joins to its border: holes inside a large component, where
  // a small one would read as part of it.
  void fill_holes(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    std::int32_t const bw = x1 - x0 + 1, bh = y1 - y0 + 1;
    std::vector<std::uint8_t> reached(std::size_t(bw) * std::size_t(bh), 0);
    std::vector<std::array<std::int32_t, 2>> stack;
    auto visit = [&](std::int32_t x, std::int32_t y) {
      if (x < x0 || y < y0 || x > x1 || y > y1) return;
      auto& r = reached[std::size_t(y - y0) * std::size_t(bw) + std::size_t(x - x0)];
      if (r || kept_at(x, y)) return;
      r = 1;
      stack.push_back({x, y});
    };
    for (std::int32_t x = x0; x <= x1; ++x) visit(x, y0), visit(x, y1);
    for (std::int32_t y = y0; y <= y1; ++y) visit(x0, y), visit(x1, y);
    while (!stack.empty()) {
      auto const [x, y] = stack.back();
      stack.pop_back();
      visit(x + 1, y), visit(x - 1, y), visit(x, y + 1), visit(x, y - 1);
    }
    for (std::int32_t y = y0; y <= y1; ++y)
      for (std::int32_t x = x0; x <= x1; ++x)
        if (!reached[std::size_t(y - y0) * std::size_t(bw) + std::size_t(x - x0)] && !kept_at(x, y)) set(kept, y, x, x);
  }
};

// Rings of cells about a centre: ring k is the cells of the rectangle of
// half-sides (hw(k), hh(k)), of the frame's aspect, that the rectangle of
// ring k - 1 does not hold. A ring is walked nearest the centre first (in
// the frame's aspect) without being stored: its two columns and two rows
// are each walked from their middle outwards, merged by distance. A cursor
// is where a walk stands: the ring, and the next step of its columns and of
// its rows.
struct RingCursor {
  std::int32_t k = 0, jc = 0, jr = 0;
};

struct Rings {
  double a;
  std::int32_t hw(std::int32_t k) const { return a >= 1 ? k : static_cast<std::int32_t>(std::floor(double(k) * a)); }
  std::int32_t hh(std::int32_t k) const { return a >= 1 ? static_cast<std::int32_t>(std::floor(double(k) / a)) : k; }
  // Calls f(dx, dy) for the cells of ring at.k from `at` on until f returns
  // true; `at` is then the step of that cell (true), else the ring's end.
  template <class F>
  bool walk(RingCursor& at, F&& f) const {
    std::int32_t const k = at.k;
    if (k == 0) return at.jc == 0 && f(0, 0);
    std::int32_t const x = hw(k), y = hh(k);
    bool const cols = x > hw(k - 1), rows = y > hh(k - 1);
    std::int32_t const last_c = cols ? y : -1, last_r = rows ? (cols ? x - 1 : x) : -1;
    while (at.jc <= last_c || at.jr <= last_r) {
      double const dc = at.jc <= last_c ? double(x) * x + a * a * double(at.jc) * at.jc : HUGE_VAL;
      double const dr = at.jr <= last_r ? double(at.jr) * at.jr + a * a * double(y) * y : HUGE_VAL;
      if (dc <= dr) {
        std::int32_t const j = at.jc;
        if (f(x, j) || f(-x, j) || (j > 0 && (f(x, -j) || f(-x, -j)))) return true;
        ++at.jc;
      } else {
        std::int32_t const j = at.jr;
        if (f(j, y) || f(j, -y) || (j > 0 && (f(-j, y) || f(-j, -y)))) return true;
        ++at.jr;
      }
    }
    return false;
  }
};

// A size class of shapes for resuming a search: the cells a shape takes,
// in half octaves.
std::int32_t size_class(std::size_t cells) {
  return static_cast<std::int32_t>(std::floor(2.0 * std::log2(double(std::max<std::size_t>(cells, 1)))));
}

// The side of the blocks the search for a spot walks over, in cells (a
// block's row is a byte of a bitmap word).
constexpr std::int32_t kBlock = 8;

// A lattice point for an isolated node: its ring about the grid's centre,
// its distance (the frame's aspect taken out), and where it is in grid units.
struct LatticePoint {
  double ring, dist;
  double x, y;
  // Left unset, so that a vector of millions of them is written once, by
  // the pieces that fill it in parallel.
  LatticePoint() {}
  LatticePoint(double r, double d, double px, double py) : ring(r), dist(d), x(px), y(py) {}
};
// Nearest the centre first (by ring, then by distance); a total order, as no
// two points coincide.
bool nearer(LatticePoint const& a, LatticePoint const& b) {
  if (a.ring != b.ring) return a.ring < b.ring;
  if (a.dist != b.dist) return a.dist < b.dist;
  return a.y != b.y ? a.y < b.y : a.x < b.x;
}

struct ShapePass {
  bool complete = false;
  std::vector<std::array<std::int32_t, 2>> moves;  // per shaped component in `order`: cells moved by
  // The isolated nodes' points, the nearest of all; in no order until
  // `order_points` (a pass whose legend corner is missed needs only their set).
  std::vector<LatticePoint> points;
};

// Rings are whole numbers of cells: the points go to their rings by a
// count, and each ring is sorted on its own, in parallel over the rings.
void order_points(ShapePass& pass) {
  auto& points = pass.points;
  double last = 0;
  for (auto const& q : points) last = std::max(last, q.ring);
  if (points.size() < 2 || !(last < double(1 << 24))) {
    core::parallel_sort(points.begin(), points.end(), nearer);
    return;
  }
  std::size_t const rings = std::size_t(last) + 1;
  std::vector<std::size_t> start(rings + 1, 0);
  for (auto const& q : points) ++start[std::size_t(q.ring) + 1];
  for (std::size_t r = 0; r < rings; ++r) start[r + 1] += start[r];
  std::vector<LatticePoint> by_ring(points.size());
  std::vector<std::size_t> fill(start.begin(), start.end() - 1);
  for (auto const& q : points) by_ring[fill[std::size_t(q.ring)]++] = q;
  core::parallel_for(0, rings, 16, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t r = lo; r < hi; ++r)
      std::sort(by_ring.begin() + std::ptrdiff_t(start[r]), by_ring.begin() + std::ptrdiff_t(start[r + 1]), nearer);
  });
  points = std::move(by_ring);
}

// One packing of the shapes into a W × H grid with the cells of `blocked`
// (x0, y0, x1, y1, inclusive; none when x1 < x0) kept clear.
ShapePass shape_pass(std::span<Shape const> shapes, std::span<std::size_t const> order, std::size_t isolated,
                     std::int32_t w, std::int32_t h, std::array<std::int32_t, 4> blocked, double cell, double pitch,
                     double aspect, std::function<void(std::size_t)> const& placed_count) {
  ShapePass out;
  ShapeGrid grid(w, h);
  if (blocked[2] >= blocked[0] && blocked[3] >= blocked[1]) {
    std::int32_t const x0 = std::max(blocked[0], 0), x1 = std::min(blocked[2], w - 1);
    for (std::int32_t y = std::max(blocked[1], 0); y <= std::min(blocked[3], h - 1); ++y)
      if (x1 >= x0) grid.set(grid.kept, y, x0, x1);
  }
  std::int32_t const cx = w / 2, cy = h / 2;
  // The walk goes over blocks of kBlock × kBlock cells, in rings about the
  // centre's block, passing over a block whose every cell is kept clear in
  // a few reads; within a block, cells row by row.
  std::int32_t const bx0 = cx / kBlock, by0 = cy / kBlock;
  std::int32_t const bw = (w + kBlock - 1) / kBlock, bh = (h + kBlock - 1) / kBlock;
  Rings const rings{aspect};
  std::int32_t last_ring = 0;
  while (rings.hw(last_ring) <= bw / 2 + 1 || rings.hh(last_ring) <= bh / 2 + 1) ++last_ring;
  auto in_blocks = [&](std::int32_t bx, std::int32_t by) { return bx >= 0 && by >= 0 && bx < bw && by < bh; };
  auto block_kept = [&](std::int32_t bx, std::int32_t by) {
    if ((bx + 1) * kBlock > w || (by + 1) * kBlock > h) {
      for (std::int32_t y = by * kBlock; y < std::min(h, (by + 1) * kBlock); ++y)
        for (std::int32_t x = bx * kBlock; x < std::min(w, (bx + 1) * kBlock); ++x)
          if (!grid.kept_at(x, y)) return false;
      return true;
    }
    std::int32_t const x = bx * kBlock;
    for (std::int32_t y = by * kBlock; y < (by + 1) * kBlock; ++y)
      if (((grid.kept[std::size_t(y) * grid.words + std::size_t(x >> 6)] >> (x & 63)) & 0xffu) != 0xffu) return false;
    return true;
  };
  // Every block before `open` in the walk is kept clear (cells are only
  // ever kept, so it only moves on).
  RingCursor open{};
  auto move_open = [&] {
    auto const free_block = [&](std::int32_t dx, std::int32_t dy) {
      return in_blocks(bx0 + dx, by0 + dy) && !block_kept(bx0 + dx, by0 + dy);
    };
    while (open.k <= last_ring && !rings.walk(open, free_block)) open = RingCursor{open.k + 1, 0, 0};
  };
  std::map<std::int32_t, RingCursor> resume;
  out.moves.reserve(order.size());
  for (auto c : order) {
    Shape const& s = shapes[c];
    move_open();
    auto const key = size_class(s.area);
    RingCursor& from = resume.try_emplace(key).first->second;
    // Where the last of its size went, or where the first free block is if
    // that is later (both only move on, step by step in columns and rows).
    RingCursor at = from.k > open.k   ? from
                    : from.k < open.k ? open
                                      : RingCursor{open.k, std::max(from.jc, open.jc), std::max(from.jr, open.jr)};
    bool placed = false;
    for (; at.k <= last_ring; at = RingCursor{at.k + 1, 0, 0}) {
      placed = rings.walk(at, [&](std::int32_t dx, std::int32_t dy) {
        std::int32_t const bx = bx0 + dx, by = by0 + dy;
        if (!in_blocks(bx, by) || block_kept(bx, by)) return false;
        // The cell of the block nearest the centre where it fits.
        std::optional<std::array<std::int32_t, 2>> best;
        double best_d = HUGE_VAL;
        for (std::int32_t y = by * kBlock; y < std::min(h, (by + 1) * kBlock); ++y)
          for (std::int32_t x = bx * kBlock; x < std::min(w, (bx + 1) * kBlock); ++x) {
            double const d = double(x - cx) * (x - cx) + aspect * aspect * double(y - cy) * (y - cy);
            if (d >= best_d || grid.kept_at(x, y) || !grid.fits(s, x - s.ax, y - s.ay)) continue;
            best_d = d, best = std::array<std::int32_t, 2>{x, y};
          }
        if (!best) return false;
        grid.place(s, (*best)[0] - s.ax, (*best)[1] - s.ay);
        out.moves.push_back({(*best)[0] - s.ax, (*best)[1] - s.ay});
        return true;
      });
      if (placed) break;
    }
    if (!placed) return out;
    from = at;
    if (placed_count && out.moves.size() % 256 == 0) placed_count(out.moves.size());
  }
  // The isolated nodes at the lattice's points clear of everything, the
  // nearest the centre.
  if (isolated > 0) {
    double const row_step = pitch * std::sqrt(3.0) / 2.0;
    double const ux = (cx + 0.5) * cell, uy = (cy + 0.5) * cell;
    double const height = double(h) * cell, width = double(w) * cell;
    std::int64_t rows = 0;
    while (pitch / 2 + double(rows) * row_step < height &&
           static_cast<std::int32_t>(std::floor((pitch / 2 + double(rows) * row_step) / cell)) < h)
      ++rows;
    // Rows in fixed pieces, counted, then written at each piece's offset:
    // `nearer` is a total order, so the points chosen and their order are
    // those of one pass over the rows.
    constexpr std::size_t kRowPieces = 64;
    auto each_point = [&](std::size_t lo, std::size_t hi, auto&& take) {
      for (auto r = std::int64_t(lo); r < std::int64_t(hi); ++r) {
        double const y = pitch / 2 + double(r) * row_step;
        double const shift = (r % 2) ? pitch / 2.0 : 0.0;
        auto const gy = static_cast<std::int32_t>(std::floor(y / cell));
        for (std::int64_t n = 0;; ++n) {
          double const x = pitch / 2 + shift + double(n) * pitch;
          if (x >= width) break;
          auto const gx = static_cast<std::int32_t>(std::floor(x / cell));
          if (gx >= w) break;
          if (!grid.kept_at(gx, gy)) take(x, y);
        }
      }
    };
    // Every point of a ring before the one where the count reaches
    // `isolated` is taken, and none after it: the points are counted by
    // ring per piece, those of the earlier rings written at once, and only
    // the points of that ring are ordered to choose among them. The rings
    // are counted in buckets that stop at the grid's reach (ring order, so
    // the last bucket may hold several rings).
    auto const ring_of = [&](double x, double y) {
      double const dx = x - ux, dy = (y - uy) * aspect;
      return std::floor(std::max(std::abs(dx), std::abs(dy)) / cell);
    };
    std::size_t const buckets = std::size_t(std::ceil(std::max(double(w), double(h) * aspect))) + 2;
    auto const bucket_of = [&](double ring) { return std::min(std::size_t(std::max(ring, 0.0)), buckets - 1); };
    std::vector<std::uint32_t> counts(kRowPieces * buckets, 0);
    core::parallel_pieces(std::size_t(rows), kRowPieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
      std::uint32_t* const mine = counts.data() + p * buckets;
      each_point(lo, hi, [&](double x, double y) { ++mine[bucket_of(ring_of(x, y))]; });
    });
    std::vector<std::size_t> per_bucket(buckets, 0);
    for (std::size_t p = 0; p < kRowPieces; ++p)
      for (std::size_t b = 0; b < buckets; ++b) per_bucket[b] += counts[p * buckets + b];
    std::size_t last = 0, before = 0;  // the bucket where the count reaches `isolated`; points before it
    while (last < buckets && before + per_bucket[last] < isolated) before += per_bucket[last++];
    if (last == buckets) return out;
    // Where each piece writes the points before `last` and those of `last`.
    std::vector<std::size_t> early(kRowPieces + 1, 0), edge(kRowPieces + 1, before);
    for (std::size_t p = 0; p < kRowPieces; ++p) {
      std::size_t n = 0;
      for (std::size_t b = 0; b < last; ++b) n += counts[p * buckets + b];
      early[p + 1] = early[p] + n;
      edge[p + 1] = edge[p] + counts[p * buckets + last];
    }
    std::vector<LatticePoint> candidates(edge[kRowPieces]);
    core::parallel_pieces(std::size_t(rows), kRowPieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
      std::size_t near_slot = early[p], edge_slot = edge[p];
      each_point(lo, hi, [&](double x, double y) {
        double const dx = x - ux, dy = (y - uy) * aspect;
        double const ring = ring_of(x, y);
        std::size_t const b = bucket_of(ring);
        if (b > last) return;
        candidates[b < last ? near_slot++ : edge_slot++] = LatticePoint(ring, dx * dx + dy * dy, x, y);
      });
    });
    std::nth_element(candidates.begin() + std::ptrdiff_t(before), candidates.begin() + std::ptrdiff_t(isolated - 1),
                     candidates.end(), nearer);
    candidates.resize(isolated);
    out.points = std::move(candidates);
  }
  if (placed_count) placed_count(out.moves.size() + out.points.size());
  out.complete = true;
  return out;
}

// More cells than this and the shapes are packed by their boxes.
constexpr double kMaxShapeCells = double(std::int64_t(1) << 30);
// More runs than this (of 12 bytes each) and the grid is made coarser.
constexpr double kMaxShapeRuns = double(std::int64_t(1) << 28);
constexpr int kLegendPasses = 4;

}  // namespace

OneScalePacking pack_component_shapes(std::span<ComponentShape const> shapes, ReferenceView const& view,
                                      double spacing, bool zoom_only, std::function<void(std::size_t)> const& placed) {
  OneScalePacking out;
  std::size_t const count = shapes.size();
  out.offsets.assign(count, Point{0.0f, 0.0f});
  // Bounds per component; none (not finite) for one left where it is.
  std::vector<std::array<float, 4>> boxes(count, {NAN, NAN, NAN, NAN});
  std::vector<std::uint64_t> nodes(count);
  std::vector<std::size_t> shaped, isolated;
  core::parallel_for(0, count, 1024, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t c = lo; c < hi; ++c) {
      auto const& p = shapes[c].positions;
      nodes[c] = p.size();
      if (p.empty()) continue;
      bool const finite =
          std::all_of(p.begin(), p.end(), [](Point const& q) { return std::isfinite(q[0]) && std::isfinite(q[1]); });
      if (!finite) continue;
      boxes[c] = {HUGE_VALF, HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
      for (auto const& q : p)
        boxes[c] = {std::min(boxes[c][0], q[0]), std::min(boxes[c][1], q[1]), std::max(boxes[c][2], q[0]),
                    std::max(boxes[c][3], q[1])};
    }
  });
  for (std::size_t c = 0; c < count; ++c)
    if (std::isfinite(boxes[c][0])) (nodes[c] == 1 ? isolated : shaped).push_back(c);
  if (shaped.size() + isolated.size() < 2) return out;
  // The gap and the lattice as the box packing has them.
  double gap = 1.0, pitch = 1.0;
  if (spacing > 0 && std::isfinite(spacing)) {
    gap = spacing, pitch = spacing * std::sqrt(2.0 / std::sqrt(3.0));
  } else if (!shaped.empty()) {
    std::size_t giant = shaped[0];
    for (auto c : shaped)
      if (nodes[c] > nodes[giant]) giant = c;
    if (double const s = node_spacing(boxes[giant], nodes[giant]); s > 0)
      gap = s, pitch = s * std::sqrt(2.0 / std::sqrt(3.0));
  }
  out.gap = gap, out.isolated_pitch = pitch;
  auto by_boxes = [&] {
    std::vector<float> reach(count, 0.0f);
    for (std::size_t c = 0; c < count; ++c) reach[c] = static_cast<float>(shapes[c].edge);
    return pack_components_at_one_scale(boxes, nodes, view, 1.0f, spacing, reach);
  };
  // The cells the shapes take at most (their boxes grown by the widest
  // clearance): a finer grid while that fits the budget, else by the boxes.
  double cell = 0;
  for (int per_gap = kShapeCellsPerGap; per_gap >= 1 && cell == 0; per_gap /= 2) {
    double const size = gap / per_gap, margin = 2 * std::ceil(kMaxClearanceGaps * per_gap) + 3;
    double cells = double(isolated.size()) * (pitch / size + 1) * (pitch / size + 1);
    // And the runs of cells the shapes are made of: a row of runs for
    // each step along an edge, and for each node.
    double runs = 0;
    for (auto c : shaped) {
      cells += ((double(boxes[c][2]) - boxes[c][0]) / size + margin) * ((double(boxes[c][3]) - boxes[c][1]) / size + margin);
      auto const& p = shapes[c].positions;
      runs += double(p.size()) * margin;
      for (auto const& [u, v] : shapes[c].edges)
        if (u < p.size() && v < p.size())
          runs += std::min(double(kMaxEdgeSteps), std::hypot(p[v][0] - p[u][0], p[v][1] - p[u][1]) / (size / 2)) *
                  (2.0 * per_gap + 3);
    }
    if (cells <= kMaxShapeCells && runs <= kMaxShapeRuns) cell = size;
  }
  if (cell == 0) return by_boxes();
  double const fw = double(view.fill) * view.width_px, fh = double(view.fill) * view.height_px;
  double const aspect = fw / fh;
  // Every shape at once; then the largest first.
  std::vector<Shape> cells(count);
  core::parallel_for(0, shaped.size(), 16, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      auto const c = shaped[i];
      auto const& shape = shapes[c];
      cells[c] = make_shape(shape, cell, gap, [&](std::size_t v) {
        double const r = v < shape.reach.size() ? double(shape.reach[v]) : shape.edge;
        return r > 0 && std::isfinite(r) ? std::clamp(r, gap, kMaxClearanceGaps * gap) : gap;
      });
    }
  });
  std::vector<std::size_t> order = shaped;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (cells[a].area != cells[b].area) return cells[a].area > cells[b].area;
    return nodes[a] > nodes[b];
  });
  // A grid with room to spare for what the shapes and the lattice take.
  double need = double(isolated.size()) * pitch * pitch * std::sqrt(3.0) / 2.0 / (cell * cell);
  double widest = 0, tallest = 0;
  for (auto c : shaped) {
    need += double(cells[c].area);
    widest = std::max(widest, double(cells[c].x1 - cells[c].x0 + 1));
    tallest = std::max(tallest, double(cells[c].y1 - cells[c].y0 + 1));
  }
  double gh = std::max(std::ceil(std::sqrt(1.5 * need / aspect)) + 8, tallest + 8);
  double gw = std::max(std::ceil(gh * aspect), widest + 8);
  gh = std::max(gh, std::ceil(gw / aspect));
  // The legend's corner at the zoom the fit of `box` (in grid units) gives,
  // in cells; and whether a node lies under it.
  double const corner_w = double(view.legend_width_px) + view.node_px / 2.0 + 2.0;
  double const corner_h = double(view.legend_height_px) + view.node_px / 2.0 + 2.0;
  auto corner_of = [&](std::array<double, 4> const& box) {
    double const bw = std::max(box[2] - box[0], 1e-9), bh = std::max(box[3] - box[1], 1e-9);
    double const z = std::min(fw / bw, fh / bh);
    double const left = (box[0] + box[2]) / 2 - view.width_px / (2 * z);
    double const top = (box[1] + box[3]) / 2 + view.height_px / (2 * z);
    return std::array<double, 5>{left, top - corner_h / z, left + corner_w / z, top, z};
  };
  ShapePass pass;
  std::array<double, 4> box{};
  std::array<double, 5> corner{};
  for (int grow = 0; grow < 16; ++grow) {
    if (gw * gh > kMaxShapeCells) break;
    auto const w = static_cast<std::int32_t>(gw), h = static_cast<std::int32_t>(gh);
    // First guess of the whole's bounds: the frame's shape about the centre
    // with the area the shapes need.
    double const guess_h = std::sqrt(need / aspect) * cell, guess_w = guess_h * aspect;
    double const mx = (w / 2 + 0.5) * cell, my = (h / 2 + 0.5) * cell;
    corner = corner_of({mx - guess_w / 2, my - guess_h / 2, mx + guess_w / 2, my + guess_h / 2});
    bool grown = false;
    for (int legend = 0; legend < (zoom_only ? 1 : kLegendPasses); ++legend) {
      std::array<std::int32_t, 4> const blocked{static_cast<std::int32_t>(std::floor(corner[0] / cell)),
                                                static_cast<std::int32_t>(std::floor(corner[1] / cell)),
                                                static_cast<std::int32_t>(std::floor(corner[2] / cell)),
                                                static_cast<std::int32_t>(std::floor(corner[3] / cell))};
      ShapePass next = shape_pass(cells, order, isolated.size(), w, h, blocked, cell, pitch, aspect, placed);
      if (!next.complete) {
        gw *= 1.5, gh *= 1.5, grown = true;
        break;
      }
      pass = std::move(next);
      box = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
      auto cover = [&](double x, double y) {
        box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
      };
      for (std::size_t i = 0; i < order.size(); ++i) {
        auto const& b = boxes[order[i]];
        double const dx = pass.moves[i][0] * cell, dy = pass.moves[i][1] * cell;
        cover(b[0] + dx, b[1] + dy), cover(b[2] + dx, b[3] + dy);
      }
      for (auto const& q : pass.points) cover(q.x, q.y);
      auto const seen = corner_of(box);
      bool under = false;
      auto inside = [&](double x, double y) { return x < seen[2] && y > seen[1]; };
      for (std::size_t i = 0; i < order.size() && !under; ++i) {
        auto const& b = boxes[order[i]];
        double const dx = pass.moves[i][0] * cell, dy = pass.moves[i][1] * cell;
        if (!inside(b[0] + dx, b[3] + dy)) continue;
        for (auto const& q : shapes[order[i]].positions)
          if (inside(q[0] + dx, q[1] + dy)) {
            under = true;
            break;
          }
      }
      for (std::size_t i = 0; i < pass.points.size() && !under; ++i) under = inside(pass.points[i].x, pass.points[i].y);
      corner = seen;
      if (!under) break;
    }
    if (!grown) break;
    pass = {};
  }
  if (!pass.complete) return by_boxes();  // too large a grid
  order_points(pass);
  // Offsets about the centre of the whole.
  double const ox = (box[0] + box[2]) / 2, oy = (box[1] + box[3]) / 2;
  for (std::size_t i = 0; i < order.size(); ++i)
    out.offsets[order[i]] = {static_cast<float>(pass.moves[i][0] * cell - ox), static_cast<float>(pass.moves[i][1] * cell - oy)};
  for (std::size_t i = 0; i < isolated.size(); ++i) {
    auto const c = isolated[i];
    out.offsets[c] = {static_cast<float>(pass.points[i].x - ox - boxes[c][0]), static_cast<float>(pass.points[i].y - oy - boxes[c][1])};
  }
  out.unit_px = std::min(fw / std::max(box[2] - box[0], 1e-9), fh / std::max(box[3] - box[1], 1e-9));
  return out;
}

}  // namespace orbel::layout
