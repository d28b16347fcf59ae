// Component packing (see packing.hpp). All arithmetic is f32 except the sum
// of squared widths that sets the row length.

#include "layout/packing.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <utility>

#include "layout/start.hpp"

namespace orbel::layout {

RingLayout ring_layout(std::span<float const> radii, float gap) {
  RingLayout out;
  std::size_t const count = radii.size();
  out.centres.assign(count, Point{0.0f, 0.0f});
  if (count == 0) return out;
  out.outer = radii[0];
  float base = radii[0];
  std::size_t next = 1;
  while (next < count) {
    float const R = base + gap + radii[next];
    float const circumference = R * 6.2831855f;
    float total = 0;
    std::size_t i = next;
    for (; i < count; ++i) {
      float const w = 2.0f * radii[i] + gap;
      if (total > 0 && total + w > circumference) break;
      float const a = (total + w / 2.0f) / R;
      out.centres[i] = {std::cos(a) * R, std::sin(a) * R};
      total += w;
    }
    base = R + radii[next];
    out.outer = base;
    next = i;
  }
  return out;
}

std::vector<Point> pack_components(std::span<float const> radii, float gap, float threshold, float row_length) {
  std::vector<Point> out(radii.size(), Point{0.0f, 0.0f});
  if (radii.empty()) return out;
  // Component 0 always rings; a NaN radius fits neither group.
  PackingSplit split;
  for (std::size_t i = 0; i < radii.size(); ++i) {
    if (i == 0 || radii[i] > threshold) split.ring.push_back(i);
    else if (radii[i] <= threshold) split.row.push_back(i);
  }

  std::vector<float> ring_radii;
  ring_radii.reserve(split.ring.size());
  for (auto c : split.ring) ring_radii.push_back(radii[c]);
  RingLayout const rings = ring_layout(ring_radii, gap);
  float d = 0;
  for (std::size_t k = 0; k < split.ring.size(); ++k) {
    Point const p = rings.centres[k];
    out[split.ring[k]] = p;
    float const reach = std::max(std::abs(p[0]) + ring_radii[k], std::abs(p[1]) + ring_radii[k]);
    if (reach > d) d = reach;  // a NaN reach never wins
  }
  if (split.row.empty()) return out;

  double squares = 0;
  for (auto c : split.row) {
    float const w = 2.0f * radii[c] + gap;
    squares += static_cast<double>(w) * static_cast<double>(w);
  }
  float const first_w = 2.0f * radii[split.row[0]] + gap;
  float const side = row_length > 0.0f ? row_length : static_cast<float>(std::sqrt(squares));
  float const limit = std::max(side, first_w);

  // Each row is as tall as its widest member, so a wide member that joins a
  // row of narrow ones cannot reach into the neighbouring rows.
  float const x0 = 4.0f * gap + d;
  float t = 0, s = 0, h = first_w;
  std::size_t row_begin = 0;
  auto close_row = [&](std::size_t end) {
    for (std::size_t k = row_begin; k < end; ++k) out[split.row[k]][1] = -(h / 2.0f + s);
  };
  for (std::size_t k = 0; k < split.row.size(); ++k) {
    auto const c = split.row[k];
    float const w = 2.0f * radii[c] + gap;
    if (t > 0 && t + w > limit) {
      close_row(k);
      row_begin = k;
      s += h;
      t = 0;
      h = w;
    }
    h = std::max(h, w);
    out[c][0] = x0 + t + w / 2.0f;
    t += w;
  }
  close_row(split.row.size());
  float const shift = (s + h) / 2.0f;
  for (auto c : split.row) out[c][1] += shift;
  return out;
}

double reference_zoom(std::array<float, 4> const& bounds, ReferenceView const& view) {
  double const w = double(bounds[2]) - double(bounds[0]);
  double const h = double(bounds[3]) - double(bounds[1]);
  auto fit = [&](double width, double height) {
    if (!(width > 0) || !(height > 0)) return 0.0;
    double const qx = w > 0 ? width / w : HUGE_VAL;
    double const qy = h > 0 ? height / h : HUGE_VAL;
    return std::min(qx, qy);
  };
  double const lw = std::max<double>(view.legend_width_px, 0.0), lh = std::max<double>(view.legend_height_px, 0.0);
  double const whole = fit(view.width_px, view.height_px);
  double const beside = lw > 0 && lh > 0 ? fit(view.width_px - lw, view.height_px) : whole;
  double const below = lw > 0 && lh > 0 ? fit(view.width_px, view.height_px - lh) : whole;
  return double(view.fill) * std::max(beside, below);
}

double giant_area_share(double giant_node_share) {
  if (!(giant_node_share > 0.0)) return 0.0;
  return std::min(0.75, giant_node_share);
}

namespace {

// The box a strip of w × h units gives the components beside the giant: the
// strip itself, or where its area is more than `most` allows, the box of that
// area of the strip's shape, as far as the least width and height (what must
// fit in it) let it be. None when no such box lies within the strip.
std::optional<std::pair<double, double>> box_within_share(double w, double h, double most, double least_w,
                                                          double least_h) {
  double const strip_w = w, strip_h = h;
  if (w * h > most) {
    double const t = std::sqrt(most / (w * h));
    w *= t, h *= t;
    if (w < least_w) w = least_w, h = most / least_w;
    if (h < least_h) h = least_h, w = most / least_h;
    if (w < least_w * (1 - 1e-9) || w > strip_w * (1 + 1e-9) || h > strip_h * (1 + 1e-9)) return std::nullopt;
  }
  return std::pair{w, h};
}

// The rectangles, in pixels, that the fit may fill: the whole view, or with a
// legend the part beside it and the part below it.
std::vector<std::pair<double, double>> fit_regions(ReferenceView const& view) {
  double const lw = std::max<double>(view.legend_width_px, 0.0), lh = std::max<double>(view.legend_height_px, 0.0);
  if (lw > 0 && lh > 0) return {{view.width_px - lw, view.height_px}, {view.width_px, view.height_px - lh}};
  return {{view.width_px, view.height_px}};
}

// A hair past one unit, so that the f32 sums of packing leave the closest
// pair at least one unit apart.
constexpr double kSeparation = 1.0 + 1e-3;
// Above this many nodes the pushes look only at pairs in neighbouring cells.
constexpr std::size_t kMaxPushNodes = 256;
constexpr int kPushPasses = 200;
// Above this many nodes only nodes on one spot or nearly (closer than
// kNearSeparation) are parted, to kNearTarget (see separate_close_nodes).
constexpr std::size_t kMaxLatticeNodes = 4096;
constexpr double kNearSeparation = 0.01;
constexpr double kNearTarget = 0.05;
constexpr double kPushTarget = 1.05;

bool all_apart(std::span<Point const> p) {
  for (std::size_t i = 0; i < p.size(); ++i)
    for (std::size_t j = i + 1; j < p.size(); ++j)
      if (!(std::hypot(p[i][0] - p[j][0], p[i][1] - p[j][1]) >= 1.0f)) return false;
  return true;
}

using DPair = std::array<double, 2>;

// Pushes every pair closer than kSeparation apart, half each, pass after
// pass (in pair order, so the result is fixed by the input) until a pass
// moves nothing. False when the passes ran out first.
// Pushes nodes i < j of n apart along the line through them, each by half of
// what they lack of `target`, when they are closer than `separation`; true
// when they moved.
bool push_pair(std::vector<DPair>& q, std::size_t i, std::size_t j, std::size_t n, double separation, double target) {
  double dx = q[j][0] - q[i][0], dy = q[j][1] - q[i][1];
  double d = std::hypot(dx, dy);
  if (d >= separation) return false;
  if (d < 1e-9) {
    // Coincident: a direction of their own, by the golden angle.
    double const a = 2.399963229728653 * double(i * n + j);
    dx = std::cos(a), dy = std::sin(a), d = 0.0;
  } else {
    dx /= d, dy /= d;
  }
  // A little past the separation, or a crowd settles only slowly.
  double const push = (target - d) / 2.0;
  q[i] = {q[i][0] - dx * push, q[i][1] - dy * push};
  q[j] = {q[j][0] + dx * push, q[j][1] + dy * push};
  return true;
}

bool push_apart(std::vector<DPair>& q) {
  std::size_t const n = q.size();
  for (int pass = 0; pass < kPushPasses; ++pass) {
    bool moved = false;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j) moved = push_pair(q, i, j, n, kSeparation, kPushTarget) || moved;
    if (!moved) return true;
  }
  return false;
}

// The pushes of push_apart for a component too large for all pairs: the
// nodes are bucketed into cells one separation wide, so that a pass looks
// only at the pairs of neighbouring cells (O(n) for a component whose nodes
// are spread, as a laid-out one's are). Cells and pairs are visited in a
// fixed order, so the result is fixed by the input.
bool push_apart_bucketed(std::vector<DPair>& q, double separation = kSeparation, double target = kPushTarget) {
  std::size_t const n = q.size();
  std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(n);
  std::vector<std::uint32_t> order(n);
  auto cell_of = [&](double v) { return static_cast<std::int64_t>(std::floor(v / separation)); };
  // Cell coordinates folded into one sortable key; a layout spans far fewer
  // than 2^31 cells each way.
  auto key = [](std::int64_t cx, std::int64_t cy) {
    return (static_cast<std::uint64_t>(cx + (std::int64_t(1) << 31)) << 32) |
           static_cast<std::uint64_t>(cy + (std::int64_t(1) << 31));
  };
  for (int pass = 0; pass < kPushPasses; ++pass) {
    for (std::size_t i = 0; i < n; ++i) keyed[i] = {key(cell_of(q[i][0]), cell_of(q[i][1])), std::uint32_t(i)};
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t i = 0; i < n; ++i) order[i] = keyed[i].second;
    auto range = [&](std::uint64_t k) {
      auto lo = std::lower_bound(keyed.begin(), keyed.end(), std::pair<std::uint64_t, std::uint32_t>{k, 0});
      auto hi = lo;
      while (hi != keyed.end() && hi->first == k) ++hi;
      return std::pair{std::size_t(lo - keyed.begin()), std::size_t(hi - keyed.begin())};
    };
    bool moved = false;
    std::size_t begin = 0;
    while (begin < n) {
      std::size_t end = begin;
      while (end < n && keyed[end].first == keyed[begin].first) ++end;
      std::int64_t const cx = std::int64_t(keyed[begin].first >> 32) - (std::int64_t(1) << 31);
      std::int64_t const cy = std::int64_t(keyed[begin].first & 0xffffffffu) - (std::int64_t(1) << 31);
      // This cell against itself and the four neighbours after it (right,
      // and the three above), so that every close pair is seen once.
      static constexpr int kNext[5][2] = {{0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
      for (auto const& d : kNext) {
        auto const [lo, hi] = d[0] == 0 && d[1] == 0 ? std::pair{begin, end} : range(key(cx + d[0], cy + d[1]));
        for (std::size_t a = begin; a < end; ++a)
          for (std::size_t b = (d[0] == 0 && d[1] == 0) ? a + 1 : lo; b < hi; ++b) {
            std::size_t i = order[a], j = order[b];
            if (i > j) std::swap(i, j);
            moved = push_pair(q, i, j, n, separation, target) || moved;
          }
      }
      begin = end;
    }
    if (!moved) return true;
  }
  return false;
}

// Whether no two nodes are closer than a unit, through the same cells.
bool all_apart_bucketed(std::span<Point const> p) {
  std::vector<DPair> q(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) q[i] = {p[i][0], p[i][1]};
  std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(q.size());
  auto cell_of = [](double v) { return static_cast<std::int64_t>(std::floor(v)); };
  auto key = [](std::int64_t cx, std::int64_t cy) {
    return (static_cast<std::uint64_t>(cx + (std::int64_t(1) << 31)) << 32) |
           static_cast<std::uint64_t>(cy + (std::int64_t(1) << 31));
  };
  for (std::size_t i = 0; i < q.size(); ++i) keyed[i] = {key(cell_of(q[i][0]), cell_of(q[i][1])), std::uint32_t(i)};
  std::sort(keyed.begin(), keyed.end());
  for (std::size_t a = 0; a < keyed.size(); ++a) {
    std::size_t const i = keyed[a].second;
    std::int64_t const cx = cell_of(q[i][0]), cy = cell_of(q[i][1]);
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy) {
        std::uint64_t const k = key(cx + dx, cy + dy);
        auto it = std::lower_bound(keyed.begin(), keyed.end(), std::pair<std::uint64_t, std::uint32_t>{k, 0});
        for (; it != keyed.end() && it->first == k; ++it) {
          std::size_t const j = it->second;
          if (j != i && !(std::hypot(p[i][0] - p[j][0], p[i][1] - p[j][1]) >= 1.0f)) return false;
        }
      }
  }
  return true;
}

// Every node to the free lattice point nearest to it, the nodes nearest to
// the centre first; a crowd grows outwards ring by ring.
void snap_to_lattice(std::vector<DPair>& q) {
  double cx = 0, cy = 0;
  for (auto const& p : q) cx += p[0], cy += p[1];
  cx /= double(q.size()), cy /= double(q.size());
  std::vector<std::size_t> order(q.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto r2 = [&](std::size_t i) { return (q[i][0] - cx) * (q[i][0] - cx) + (q[i][1] - cy) * (q[i][1] - cy); };
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return r2(a) < r2(b); });
  std::set<std::pair<long, long>> taken;
  for (auto i : order) {
    double const x = (q[i][0] - cx) / kSeparation, y = (q[i][1] - cy) / kSeparation;
    long const ix = std::lround(x), iy = std::lround(y);
    std::pair<long, long> best{ix, iy};
    for (long ring = 0;; ++ring) {
      double best_d = HUGE_VAL;
      for (long a = ix - ring; a <= ix + ring; ++a)
        for (long b = iy - ring; b <= iy + ring; ++b) {
          if (std::max(std::labs(a - ix), std::labs(b - iy)) != ring || taken.count({a, b})) continue;
          double const d = (double(a) - x) * (double(a) - x) + (double(b) - y) * (double(b) - y);
          if (d < best_d) best_d = d, best = {a, b};
        }
      if (best_d < HUGE_VAL) break;
    }
    taken.insert(best);
    q[i] = {cx + double(best.first) * kSeparation, cy + double(best.second) * kSeparation};
  }
}

}  // namespace

bool separate_close_nodes(std::span<Point> positions) {
  if (positions.size() < 2) return false;
  bool const large = positions.size() > kMaxPushNodes;
  if (large ? all_apart_bucketed(positions) : all_apart(positions)) return false;
  std::vector<DPair> q(positions.size());
  for (std::size_t i = 0; i < q.size(); ++i) q[i] = {positions[i][0], positions[i][1]};
  if (large) {
    // A component of this size has a shape of its own worth keeping: it is
    // never grown, only its close pairs are pushed apart (where the pushes
    // do not settle, its nodes take the lattice). One of more than a few
    // thousand nodes is drawn at well under a node disc per unit beside a
    // giant whatever is done, and parting all its close pairs would only
    // reorder its neighbourhoods: only its nodes on one spot or nearly are
    // parted, by a twentieth of a unit.
    std::vector<Point> const original(positions.begin(), positions.end());
    if (q.size() > kMaxLatticeNodes) {
      bool const settled = push_apart_bucketed(q, kNearSeparation, kNearTarget);
      if (!settled) return false;
      for (std::size_t i = 0; i < q.size(); ++i) positions[i] = {float(q[i][0]), float(q[i][1])};
      return !std::equal(original.begin(), original.end(), positions.begin());
    }
    std::vector<DPair> const start = q;
    bool settled = push_apart_bucketed(q);
    for (std::size_t i = 0; i < q.size(); ++i) positions[i] = {float(q[i][0]), float(q[i][1])};
    if (settled && all_apart_bucketed(positions)) return true;
    q = start;
    snap_to_lattice(q);
    for (std::size_t i = 0; i < q.size(); ++i) positions[i] = {float(q[i][0]), float(q[i][1])};
    return true;
  }
  // Grown first, as far as its closest pair asks but never past the size
  // its node count asks (a reach of √n): a component whose nodes are all a
  // little too close keeps its shape, while one that put twins almost on one
  // spot is grown only to its size and the pushes part the twins.
  {
    double cx = 0, cy = 0;
    for (auto const& p : q) cx += p[0], cy += p[1];
    cx /= double(q.size()), cy /= double(q.size());
    double reach = 0, closest = HUGE_VAL;
    for (std::size_t i = 0; i < q.size(); ++i) {
      reach = std::max(reach, std::hypot(q[i][0] - cx, q[i][1] - cy));
      for (std::size_t j = i + 1; j < q.size(); ++j) closest = std::min(closest, std::hypot(q[i][0] - q[j][0], q[i][1] - q[j][1]));
    }
    double const k = std::min(kSeparation / std::max(closest, 1e-300), std::sqrt(double(q.size())) / reach);
    if (reach > 0 && k > 1.0)
      for (auto& p : q) p = {cx + (p[0] - cx) * k, cy + (p[1] - cy) * k};
  }
  std::vector<DPair> const start = q;
  bool settled = push_apart(q);
  auto store = [&] {
    for (std::size_t i = 0; i < q.size(); ++i) positions[i] = {float(q[i][0]), float(q[i][1])};
  };
  if (settled) {
    store();
    settled = all_apart(positions);
  }
  if (!settled) {
    q = start;
    snap_to_lattice(q);
    store();
  }
  return true;
}

namespace {

constexpr float kMaxMagnification = 1.0e4f;
constexpr float kMinRowMagnification = 1.0e-3f;

bool finite_box(std::array<float, 4> const& b) {
  return std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) && std::isfinite(b[3]);
}

double box_area(std::array<float, 4> const& b) { return (double(b[2]) - b[0]) * (double(b[3]) - b[1]); }

// The components of a readable packing: who rings and who rows, with the
// radius each is packed at (0 for an isolated node: the hexagonal block).
struct Members {
  std::span<float const> radii;
  std::span<std::array<float, 4> const> boxes;
  float gap = 1.0f;
  std::vector<std::size_t> ring, row;  // without component 0
  std::vector<float> radius;           // packing radius per component
  double giant_nodes = 0;              // share of the nodes in component 0
};

Members split_members(std::span<float const> radii, std::span<std::array<float, 4> const> boxes,
                      std::span<std::uint64_t const> nodes, float gap, float threshold,
                      std::span<float const> split_radii) {
  Members m{radii, boxes, gap, {}, {}, std::vector<float>(radii.begin(), radii.end()), 0.0};
  double total = 0;
  for (std::size_t c = 0; c < radii.size(); ++c) {
    total += c < nodes.size() ? double(nodes[c]) : 0.0;
    if (c == 0) continue;
    bool const point = c < boxes.size() && finite_box(boxes[c]) && boxes[c][0] == boxes[c][2] &&
                       boxes[c][1] == boxes[c][3];
    if (point) m.radius[c] = 0.0f;
    float const r = m.radius[c];
    float const split = !point && c < split_radii.size() && !std::isnan(r) ? split_radii[c] : r;
    if (split > threshold) {
      m.ring.push_back(c);
    } else if (split <= threshold) {  // NaN: neither, stays at the origin
      m.row.push_back(c);
    }
  }
  m.giant_nodes = total > 0 && !nodes.empty() ? double(nodes[0]) / total : 0.0;
  return m;
}

struct Arrangement {
  std::vector<Point> centres;
  std::array<float, 4> bounds{HUGE_VALF, HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
  std::array<float, 4> large{HUGE_VALF, HUGE_VALF, -HUGE_VALF, -HUGE_VALF};  // component 0 and the rings
  std::array<float, 4> giant{};  // component 0's box
};

void widen(std::array<float, 4>& bounds, std::array<float, 4> const& b) {
  bounds = {std::min(bounds[0], b[0]), std::min(bounds[1], b[1]), std::max(bounds[2], b[2]),
            std::max(bounds[3], b[3])};
}

// The packing with the large components at magnification `ring_g` and the
// small ones at `row_g`: the rings laid out in the frame where the large
// components have their own size, then the rows right of the rings' reach
// in the frame of the small ones, each scaled back.
Arrangement pack_at(Members const& m, float ring_g, float row_g, std::vector<float>& scratch) {
  std::size_t const count = m.radii.size();
  Arrangement a;
  a.centres.assign(count, Point{0.0f, 0.0f});
  scratch.assign(1, m.radii[0] / ring_g);
  for (auto c : m.ring) scratch.push_back(m.radius[c]);
  RingLayout const rings = ring_layout(scratch, m.gap);
  float reach = m.radii[0];
  for (std::size_t k = 0; k < m.ring.size(); ++k) {
    Point const p = rings.centres[k + 1];
    float const r = scratch[k + 1];
    a.centres[m.ring[k]] = {p[0] * ring_g, p[1] * ring_g};
    reach = std::max(reach, ring_g * std::max(std::abs(p[0]) + r, std::abs(p[1]) + r));
  }
  // A component's box placed at its centre and magnification.
  auto placed = [&](std::size_t c, float k) {
    auto const& b = m.boxes[c];
    Point const p = a.centres[c];
    return std::array<float, 4>{p[0] + k * b[0], p[1] + k * b[1], p[0] + k * b[2], p[1] + k * b[3]};
  };
  auto boxed = [&](std::size_t c) { return c < m.boxes.size() && finite_box(m.boxes[c]); };
  a.giant = placed(0, 1.0f);
  widen(a.large, placed(0, 1.0f));
  for (auto c : m.ring)
    if (boxed(c)) widen(a.large, placed(c, ring_g));
  if (!m.row.empty()) {
    // Components with a shape go in rows; isolated nodes (radius 0) have
    // none to show and fill a hexagonal block right of the rows, one gap
    // apart in every direction, which takes 0.87 of the area a square grid
    // would.
    std::vector<std::size_t> sized, points;
    for (auto c : m.row) (m.radius[c] > 0.0f ? sized : points).push_back(c);
    double const pitch = 0.8660254037844386 * double(m.gap);
    double sized_squares = 0;
    for (auto c : sized) sized_squares += (2.0 * m.radius[c] + m.gap) * (2.0 * m.radius[c] + m.gap);
    double const point_area = double(points.size()) * double(m.gap) * pitch;
    // The block is as tall as the large components (so that it fills the
    // view's spare width beside them) unless it holds more than a square of
    // that side.
    double const tall = (double(a.large[3]) - a.large[1]) / row_g;
    double const height = std::max(tall, std::sqrt(sized_squares + point_area));
    float const mid = (a.large[1] + a.large[3]) / 2.0f;  // level with the middle of the large components
    double right = 4.0 * m.gap + reach / row_g;          // where the isolated nodes start, in the rows' frame
    if (!sized.empty()) {
      scratch.assign(1, reach / row_g);
      for (auto c : sized) scratch.push_back(m.radius[c]);
      // Rows of mixed widths leave gaps, so the block comes out taller than
      // its squares ask: the row length grows until the block fits (to 5 %).
      double length = sized_squares / std::max(height, 1e-30);
      std::vector<Point> rows;
      for (int attempt = 0; attempt < 6; ++attempt) {
        rows = pack_components(scratch, m.gap, HUGE_VALF, static_cast<float>(length));
        double top = 0;  // the block is centred on y = 0
        for (std::size_t k = 0; k < sized.size(); ++k)
          top = std::max(top, rows[k + 1][1] + (2.0 * scratch[k + 1] + m.gap) / 2.0);
        if (!(2.0 * top > 1.05 * height)) break;
        length *= 2.0 * top / height;
      }
      for (std::size_t k = 0; k < sized.size(); ++k) {
        a.centres[sized[k]] = {rows[k + 1][0] * row_g, rows[k + 1][1] * row_g + mid};
        right = std::max(right, double(rows[k + 1][0]) + (2.0 * scratch[k + 1] + m.gap) / 2.0);
      }
    }
    if (!points.empty()) {
      // Column by column, every other row half a gap to the right.
      std::size_t const per_column = std::max<std::size_t>(1, static_cast<std::size_t>(height / pitch) + 1);
      double const x0 = right + m.gap / 2.0;
      double const y0 = -double(std::min(per_column, points.size()) - 1) * pitch / 2.0;
      for (std::size_t k = 0; k < points.size(); ++k) {
        std::size_t const col = k / per_column, row = k % per_column;
        double const x = x0 + double(col) * m.gap + (row % 2 ? m.gap / 2.0 : 0.0);
        double const y = y0 + double(row) * pitch;
        a.centres[points[k]] = {static_cast<float>(x * row_g), static_cast<float>(y * row_g) + mid};
      }
    }
  }
  widen(a.bounds, placed(0, 1.0f));
  for (auto c : m.ring)
    if (boxed(c)) widen(a.bounds, placed(c, ring_g));
  for (auto c : m.row)
    if (boxed(c)) widen(a.bounds, placed(c, row_g));
  return a;
}

// Where the isolated nodes of an arrangement end closer than a node disc
// (the giant's share holds the rows down, or the isolated nodes fill the
// view), their block leaves room unused: the strips above and below the
// giant, and whatever the box's shape leaves of the view. They are placed
// again on a hexagonal lattice over the whole box that the view and the
// share allow, around the other components (each of them a pitch clear of
// the box of the giant and the rings, and of the block of rows), at the
// widest pitch that box holds them at, or a node disc (and a little) where
// a smaller box already does that at a larger zoom. The box keeps the view's
// shape beside or below the legend (whichever gives the wider pitch in
// pixels), holds the other components, keeps the giant's share of `target`
// and is never fitted at fewer pixels per unit than `a` was. Nothing
// changes unless the isolated nodes end further apart in pixels.
double refill_isolated(Members const& m, float row_g, double target, ReferenceView const& view,
                       Arrangement& a, bool placed_yet = true) {
  std::vector<std::size_t> points;
  for (auto c : m.row)
    if (m.radius[c] == 0.0f) points.push_back(c);
  if (points.empty()) return HUGE_VAL;
  double const z0 = reference_zoom(a.bounds, view);
  // Isolated nodes not placed yet take whatever pitch the room allows.
  double const before_px = placed_yet ? double(m.gap) * row_g * z0 : 0.0;
  if (!(z0 > 0) || !std::isfinite(z0)) return before_px;
  if (before_px >= view.node_px) return before_px;
  auto placed = [&](std::size_t c, float k) {
    auto const& b = m.boxes[c];
    Point const p = a.centres[c];
    return std::array<float, 4>{p[0] + k * b[0], p[1] + k * b[1], p[0] + k * b[2], p[1] + k * b[3]};
  };
  auto boxed = [&](std::size_t c) { return c < m.boxes.size() && finite_box(m.boxes[c]); };
  std::array<float, 4> rows{HUGE_VALF, HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
  for (auto c : m.row)
    if (m.radius[c] > 0.0f && boxed(c)) widen(rows, placed(c, row_g));
  std::array<float, 4> others = a.large;
  widen(others, rows);
  std::vector<std::array<double, 4>> obstacles{{a.large[0], a.large[1], a.large[2], a.large[3]}};
  if (rows[0] <= rows[2]) obstacles.push_back({rows[0], rows[1], rows[2], rows[3]});
  double const ow = double(others[2]) - others[0], oh = double(others[3]) - others[1];
  double const giant = box_area(a.giant);
  std::size_t const count = points.size();
  constexpr double kRowStep = 0.8660254037844386;

  // The lattice of pitch p over a box, row by row from the top, left to
  // right, skipping the points within a pitch of an obstacle; `visit` sees
  // each free point and says whether to go on. Returns the points seen.
  struct Box {
    double x0, y0, x1, y1;
  };
  auto walk = [&](Box const& b, double p, auto visit) {
    std::size_t seen = 0;
    double const dy = p * kRowStep;
    for (std::size_t k = 0;; ++k) {
      double const y = b.y1 - double(k) * dy;
      if (y < b.y0) break;
      double const xs = b.x0 + (k % 2 ? p / 2.0 : 0.0);
      if (xs > b.x1) continue;
      auto const last = static_cast<std::int64_t>(std::floor((b.x1 - xs) / p));
      std::array<std::pair<std::int64_t, std::int64_t>, 2> blocked{};
      std::size_t nb = 0;
      for (auto const& o : obstacles) {
        if (!(y > o[1] - p && y < o[3] + p)) continue;
        std::int64_t const lo = static_cast<std::int64_t>(std::floor((o[0] - p - xs) / p)) + 1;
        std::int64_t const hi = static_cast<std::int64_t>(std::ceil((o[2] + p - xs) / p)) - 1;
        if (lo <= hi) blocked[nb++] = {lo, hi};
      }
      if (nb == 2 && blocked[1] < blocked[0]) std::swap(blocked[0], blocked[1]);
      std::int64_t j = 0;
      for (std::size_t q = 0; q <= nb && j <= last; ++q) {
        std::int64_t const stop = q < nb ? std::min(blocked[q].first - 1, last) : last;
        for (; j <= stop; ++j) {
          ++seen;
          if (!visit(xs + double(j) * p, y)) return seen;
        }
        if (q < nb) j = std::max(j, blocked[q].second + 1);
      }
    }
    return seen;
  };
  auto fits = [&](Box const& b, double p) {
    std::size_t n = 0;
    walk(b, p, [&](double, double) { return ++n < count; });
    return n >= count;
  };

  std::vector<std::pair<double, double>> const regions = fit_regions(view);
  double const aim = 1.05 * double(view.node_px);
  double best_px = before_px, best_z = 0, best_p = 0;
  Box best_box{};
  for (auto [rw, rh] : regions) {
    double const fw = double(view.fill) * rw, fh = double(view.fill) * rh;
    if (!(fw > 0 && fh > 0)) continue;
    // Pixels per unit: at least the arrangement's, at most what still holds
    // the other components. At z the box is the view's strip, or, where
    // that is larger than the giant's share allows, a box of the largest
    // area it allows, of the strip's shape as far as the other components
    // let it be.
    double const z_lo = z0;
    double const z_hi = std::min(ow > 0 ? fw / ow : HUGE_VAL, oh > 0 ? fh / oh : HUGE_VAL);
    if (!(z_lo <= z_hi) || !std::isfinite(z_lo)) continue;
    double const most = target > 0 && giant > 0 ? giant / target : HUGE_VAL;
    auto box_at = [&](double z) -> std::optional<Box> {
      auto const size = box_within_share(fw / z, fh / z, most, ow, oh);
      if (!size) return std::nullopt;
      auto const [w, h] = *size;
      double const cy = (double(others[1]) + others[3]) / 2.0;
      return Box{others[0], cy - h / 2.0, others[0] + w, cy + h / 2.0};
    };
    auto fits_at = [&](double z, double p) {
      auto const b = box_at(z);
      return b && fits(*b, p);
    };
    if (!box_at(z_lo)) continue;
    double z = z_lo, p = aim / z_lo;
    if (fits_at(z_lo, p)) {
      // A node disc apart already: the smallest box that still holds them so.
      double lo = z_lo, hi = std::isfinite(z_hi) ? z_hi : z_lo * 1e3;
      if (fits_at(hi, aim / hi)) lo = hi;
      for (int it = 0; it < 40 && hi > lo * (1 + 1e-4); ++it) {
        double const mid = std::sqrt(lo * hi);
        (fits_at(mid, aim / mid) ? lo : hi) = mid;
      }
      z = lo, p = aim / lo;
    } else {
      // The widest pitch the largest box holds them at.
      double lo = 0, hi = p;
      for (int it = 0; it < 50 && hi - lo > hi * 1e-5; ++it) {
        double const mid = (lo + hi) / 2.0;
        (mid > 0 && fits_at(z, mid) ? lo : hi) = mid;
      }
      p = lo;
    }
    if (p > 0 && (p * z > best_px * (1 + 1e-6) || (p * z >= best_px && z > best_z && best_z > 0))) {
      best_px = p * z, best_z = z, best_p = p, best_box = *box_at(z);
    }
  }
  if (!(best_p > 0)) return before_px;
  std::size_t k = 0;
  walk(best_box, best_p, [&](double x, double y) {
    a.centres[points[k]] = {static_cast<float>(x), static_cast<float>(y)};
    return ++k < count;
  });
  a.bounds = others;
  for (auto c : points) widen(a.bounds, placed(c, row_g));
  return best_px;
}


// Where the rows end closer than a node disc, the block right of the giant
// and its rings leaves the room above and below them unused. The row
// members are then packed again as their boxes, `spacing` gaps apart
// (isolated nodes, with no shape to tell apart, one gap), on shelves from
// the top of a box of the view's shape (beside or below the legend) that holds
// the giant and the rings at its left, vertically centred, and keeps the
// giant's share of `target`: each shelf as tall as its first member (the
// tallest left), filled left to right in what the giant's and the ring
// members' boxes (a gap and a half clear) leave of it. The box is the
// smallest that holds the members a node disc (and a little) apart, or,
// where even the largest the share allows does not, the largest, with the
// members as far apart as it holds them. Returns the members' pixels per
// unit of their own layout (`a` and `row_g` set) when that beats
// `before_px`; otherwise nothing changes and 0 is returned.
double shelve_rows(Members const& m, float ring_g, double target, ReferenceView const& view, double before_px,
                   double spacing, Arrangement& a, float& row_g) {
  if (m.row.empty()) return 0.0;
  auto boxed = [&](std::size_t c) { return c < m.boxes.size() && finite_box(m.boxes[c]); };
  for (auto c : m.row)
    if (!boxed(c)) return 0.0;
  struct Rect {
    double x0, y0, x1, y1;
  };
  auto placed = [&](std::size_t c, double k) {
    auto const& b = m.boxes[c];
    Point const p = a.centres[c];
    return Rect{p[0] + k * b[0], p[1] + k * b[1], p[0] + k * b[2], p[1] + k * b[3]};
  };
  std::vector<Rect> obstacles{placed(0, 1.0)};
  for (auto c : m.ring)
    if (boxed(c)) obstacles.push_back(placed(c, ring_g));
  Rect large = obstacles[0];
  for (auto const& o : obstacles)
    large = {std::min(large.x0, o.x0), std::min(large.y0, o.y0), std::max(large.x1, o.x1), std::max(large.y1, o.y1)};
  double const lw_ = large.x1 - large.x0, lh_ = large.y1 - large.y0;
  double const giant = box_area(a.giant);
  if (!(giant > 0) || !(target > 0)) return 0.0;
  double const most = giant / target;

  // Members in their own frame (times row_g): a box a gap wider and taller,
  // tallest first.
  double const gap = m.gap;
  std::vector<std::size_t> items(m.row.begin(), m.row.end());
  auto pad = [&](std::size_t c) { return m.radius[c] > 0.0f ? spacing * gap : gap; };
  auto item_w = [&](std::size_t c) { return double(m.boxes[c][2]) - m.boxes[c][0] + pad(c); };
  auto item_h = [&](std::size_t c) { return double(m.boxes[c][3]) - m.boxes[c][1] + pad(c); };
  std::stable_sort(items.begin(), items.end(), [&](std::size_t x, std::size_t y) { return item_h(x) > item_h(y); });
  std::vector<Point> spots(items.size());

  // Shelves over `b` at magnification k; true when every member found room.
  std::vector<std::pair<double, double>> free;
  auto shelve = [&](Rect const& b, double k) {
    double const margin = 4.0 * gap * k;
    double top = b.y1;
    std::size_t next = 0;
    while (next < items.size()) {
      double const h = k * item_h(items[next]);
      if (top - h < b.y0) return false;
      free.assign(1, {b.x0, b.x1});
      double lowest_block = -HUGE_VAL;  // the highest bottom of what blocks this shelf
      for (auto const& o : obstacles) {
        double const oy0 = o.y0 - margin, oy1 = o.y1 + margin;
        if (!(oy0 < top && oy1 > top - h)) continue;
        lowest_block = std::max(lowest_block, oy0);
        double const ox0 = o.x0 - margin, ox1 = o.x1 + margin;
        std::vector<std::pair<double, double>> cut;
        for (auto [lo, hi] : free) {
          if (ox1 <= lo || ox0 >= hi) {
            cut.push_back({lo, hi});
            continue;
          }
          if (ox0 > lo) cut.push_back({lo, ox0});
          if (ox1 < hi) cut.push_back({ox1, hi});
        }
        free = std::move(cut);
      }
      std::sort(free.begin(), free.end());
      std::size_t const first = next;
      for (auto [lo, hi] : free) {
        double x = lo;
        while (next < items.size() && x + k * item_w(items[next]) <= hi) {
          auto const c = items[next];
          spots[next] = {static_cast<float>(x + k * (pad(c) / 2.0 - m.boxes[c][0])),
                         static_cast<float>(top - k * (pad(c) / 2.0 + m.boxes[c][3]))};
          x += k * item_w(c);
          ++next;
        }
      }
      if (next > first || lowest_block == -HUGE_VAL) {
        if (next == first) return false;  // a member wider than the box
        top -= h;
      } else {
        top = lowest_block;  // past what blocks it
      }
    }
    return true;
  };

  std::vector<std::pair<double, double>> const regions = fit_regions(view);
  double const aim = 1.05 * double(view.node_px);
  double best_px = before_px, best_z = 0, best_k = 0;
  Rect best_box{};
  for (auto [rw, rh] : regions) {
    double const fw = double(view.fill) * rw, fh = double(view.fill) * rh;
    if (!(fw > 0 && fh > 0) || !(lw_ > 0 && lh_ > 0)) continue;
    // At z pixels per unit the box is the view's strip, or, where that is
    // larger than the share allows, the largest it allows, of the strip's
    // shape as far as the giant and the rings let it be.
    auto box_at = [&](double z) -> std::optional<Rect> {
      auto const size = box_within_share(fw / z, fh / z, most, lw_, lh_);
      if (!size) return std::nullopt;
      auto const [w, h] = *size;
      double const cy = (large.y0 + large.y1) / 2.0;
      return Rect{large.x0, cy - h / 2.0, large.x0 + w, cy + h / 2.0};
    };
    // The largest box: the one whose zoom is the smallest that keeps the share.
    double const z_hi = std::min(fw / lw_, fh / lh_);
    double const z_lo = std::min(z_hi, std::sqrt(fw * fh / most));
    if (!box_at(z_lo)) continue;
    auto fits_at = [&](double z, double px) {
      auto const b = box_at(z);
      return b && shelve(*b, px / z);
    };
    double z = z_lo, px = aim;
    if (fits_at(z_lo, aim)) {
      double lo = z_lo, hi = z_hi;
      if (fits_at(hi, aim)) lo = hi;
      for (int it = 0; it < 40 && hi > lo * (1 + 1e-4); ++it) {
        double const mid = std::sqrt(lo * hi);
        (fits_at(mid, aim) ? lo : hi) = mid;
      }
      z = lo;
    } else {
      double lo = 0, hi = aim;
      for (int it = 0; it < 40 && hi - lo > hi * 1e-4; ++it) {
        double const mid = (lo + hi) / 2.0;
        (fits_at(z, mid) ? lo : hi) = mid;
      }
      px = lo;
    }
    if (px > 0 && (px > best_px * (1 + 1e-6) || (px >= best_px && z > best_z && best_z > 0)))
      best_px = px, best_z = z, best_k = px / z, best_box = *box_at(z);
  }
  if (!(best_k > 0)) return 0.0;
  shelve(best_box, best_k);
  Arrangement next = a;
  for (std::size_t i = 0; i < items.size(); ++i) next.centres[items[i]] = spots[i];
  next.bounds = {static_cast<float>(large.x0), static_cast<float>(large.y0), static_cast<float>(large.x1),
                 static_cast<float>(large.y1)};
  auto const k = static_cast<float>(best_k);
  for (auto c : m.row) {
    auto const& b = m.boxes[c];
    Point const p = next.centres[c];
    widen(next.bounds, {p[0] + k * b[0], p[1] + k * b[1], p[0] + k * b[2], p[1] + k * b[3]});
  }
  double const px = best_k * reference_zoom(next.bounds, view);
  if (!(px > before_px * (1 + 1e-6)) || !(box_area(next.giant) / box_area(next.bounds) >= target * (1 - 1e-6)))
    return 0.0;
  a = std::move(next);
  row_g = k;
  return px;
}

}  // namespace

ReadablePacking pack_components_readable(std::span<float const> radii, std::span<std::array<float, 4> const> boxes,
                                         std::span<std::uint64_t const> nodes, float gap, float threshold,
                                         ReferenceView const& view, std::span<float const> split_radii) {
  ReadablePacking out;
  out.magnification.assign(radii.size(), 1.0f);
  // A lone component, or a largest one that is not a usable size, has nothing to magnify against.
  if (radii.size() < 2 || !(radii[0] > 0.0f) || !std::isfinite(radii[0]) || boxes.empty() || !finite_box(boxes[0])) {
    out.offsets = pack_components(radii, gap, threshold);
    return out;
  }
  Members const m = split_members(radii, boxes, nodes, gap, threshold, split_radii);
  // The same components with the large ones in the rows too.
  Members all_rows = m;
  if (!m.ring.empty()) {
    for (auto c : m.ring) {
      all_rows.row.push_back(c);
    }
    all_rows.ring.clear();
    std::sort(all_rows.row.begin(), all_rows.row.end());
  }
  bool rows_only = m.ring.empty();
  std::vector<float> scratch;
  float g = 1.0f, row_g = 1.0f;
  Arrangement best = pack_at(m, 1.0f, 1.0f, scratch);

  // Readable: raising g to what the current extent needs widens the extent
  // again, so g is raised (aiming 5 % past the need, which ends the
  // approach) until the need is met. When the small components themselves
  // fill most of the view, magnifying cannot help and g stops where it no
  // longer gains a percent.
  double unit_px = reference_zoom(best.bounds, view);
  double const aim = 1.05 * double(view.node_px);
  for (int step = 0; step < 64 && unit_px < view.node_px; ++step) {
    double const zoom = unit_px / g;
    float const next_g = static_cast<float>(std::min<double>(aim / zoom, kMaxMagnification));
    if (!(next_g > g)) break;
    Arrangement next = pack_at(m, next_g, next_g, scratch);
    double const next_px = reference_zoom(next.bounds, view) * next_g;
    if (!(next_px > unit_px * 1.01)) break;
    best = std::move(next);
    g = row_g = next_g;
    unit_px = next_px;
  }

  // The giant's share bounds g: all components shrink together to the
  // largest g that keeps it, and below g = 1 the rows alone, with every
  // component in them.
  double const wanted = giant_area_share(m.giant_nodes);
  auto share = [](Arrangement const& a) { return box_area(a.giant) / box_area(a.bounds); };
  // Largest g in [lo, hi] with share(make(g)) ≥ target, to 1 % in g; lo
  // keeps the share, hi does not.
  auto largest = [&](float lo, float hi, double target, auto make) {
    Arrangement kept = make(lo);
    while (hi > lo * 1.01f) {
      float const mid = std::sqrt(lo * hi);
      Arrangement a = make(mid);
      if (share(a) >= target) {
        lo = mid;
        kept = std::move(a);
      } else {
        hi = mid;
      }
    }
    return std::pair{lo, std::move(kept)};
  };
  float const readable = g;
  double kept_share = wanted;  // the share the final arrangement keeps
  if (share(best) < wanted) {
    auto both = [&](float x) { return pack_at(m, x, x, scratch); };
    Arrangement plain = both(1.0f);
    double target = wanted;
    if (share(plain) >= wanted) {
      auto [x, a] = largest(1.0f, g, wanted, both);
      g = row_g = x;
      best = std::move(a);
    } else {
      // Rings around the giant take more of the box than they show: every
      // component goes into the rows, which shrink as far as the share asks.
      g = 1.0f;
      rows_only = true;
      auto rows = [&](float x) { return pack_at(all_rows, 1.0f, x, scratch); };
      Arrangement unshrunk = rows(1.0f);
      double const limit = all_rows.row.empty() ? share(unshrunk) : share(rows(kMinRowMagnification));
      target = limit >= wanted ? wanted : 0.9 * limit;
      kept_share = target;
      if (all_rows.row.empty() || share(unshrunk) >= target) {
        row_g = 1.0f;
        best = std::move(unshrunk);
      } else {
        auto [x, a] = largest(kMinRowMagnification, 1.0f, target, rows);
        row_g = x;
        best = std::move(a);
      }
    }
    // The rings can hold g down while the rows beside them have room left
    // (a round giant with many components on its rings): the rows then grow
    // on towards the readable g, as far as the share allows.
    Members const& used = rows_only ? all_rows : m;
    if (!used.row.empty() && row_g < readable) {
      auto grow = [&](float x) { return pack_at(used, g, x, scratch); };
      Arrangement top = grow(readable);
      if (share(top) >= target) {
        row_g = readable;
        best = std::move(top);
      } else {
        auto [x, a] = largest(row_g, readable, target, grow);
        row_g = x;
        best = std::move(a);
      }
    }
  }
  Members const& used = rows_only ? all_rows : m;
  double const rows_px = row_g * reference_zoom(best.bounds, view);
  double points_px = refill_isolated(used, row_g, kept_share, view, best);
  // Where the share held the rows short of a node disc, the block of
  // isolated nodes that shrank with them may be what held them: the rows
  // then grow without it, and the isolated nodes take the room left, to
  // where the two are as far apart in pixels as each other.
  std::vector<std::size_t> sized_rows;
  for (auto c : used.row)
    if (used.radius[c] > 0.0f) sized_rows.push_back(c);
  if (points_px < HUGE_VAL && !sized_rows.empty() && rows_px < view.node_px && row_g < readable) {
    Members sized = used;
    sized.row = sized_rows;
    struct Trial {
      Arrangement a;
      float x = 1.0f;
      double rows_px = 0, points_px = 0;
      double score() const { return std::min(rows_px, points_px); }
    };
    auto trial = [&](float x) {
      Trial t{pack_at(sized, g, x, scratch), x};
      t.points_px = refill_isolated(used, x, kept_share, view, t.a, false);
      t.rows_px = x * reference_zoom(t.a.bounds, view);
      return t;
    };
    // The largest row magnification the share allows without the isolated
    // nodes, then the one where rows and isolated nodes meet.
    auto [top, kept] = largest(row_g, readable, kept_share, [&](float x) { return pack_at(sized, g, x, scratch); });
    (void)kept;
    if (share(pack_at(sized, g, readable, scratch)) >= kept_share) top = readable;
    float lo = row_g, hi = top;
    Trial chosen = trial(hi);
    if (chosen.rows_px > chosen.points_px) {
      // Never `chosen = std::move(chosen)`: a vector moved into itself is left empty.
      if (Trial low = trial(lo); low.score() > chosen.score()) chosen = std::move(low);
      while (hi > lo * 1.01f) {
        float const mid = std::sqrt(lo * hi);
        Trial t = trial(mid);
        bool const rows_ahead = t.rows_px > t.points_px;
        if (t.score() > chosen.score()) chosen = std::move(t);
        (rows_ahead ? hi : lo) = mid;
      }
    }
    if (chosen.score() > std::min(rows_px, points_px) * (1 + 1e-6) && share(chosen.a) >= kept_share * (1 - 1e-6)) {
      row_g = chosen.x;
      points_px = chosen.points_px;
      best = std::move(chosen.a);
    }
  }
  // Rows still short of a node disc are shelved over all the room the
  // giant's share leaves, where that brings them to the disc (rings held
  // short of it too go on the shelves with the rows). Where even that falls
  // short, the packing above stays: shelves that only part them a little
  // further would change a picture that stays crowded either way.
  Members const* final_members = &used;
  double const zoom_now = reference_zoom(best.bounds, view);
  double const sized_px = sized_rows.empty() ? HUGE_VAL : row_g * zoom_now;
  double const ring_px = used.ring.empty() ? HUGE_VAL : g * zoom_now;
  double const reached = std::min({sized_px, points_px, ring_px});
  if (reached < view.node_px) {
    // Components a few gaps apart keep each one's nodes nearer to each
    // other than to the next one's; closer only where that is what makes
    // them readable.
    double best_px = reached;
    Arrangement const start = best;
    float const start_g = row_g;
    for (double spacing : {3.0, 2.0}) {
      Arrangement kept_rings = start;
      float kept_g = start_g;
      double kept_px = shelve_rows(used, g, kept_share, view, best_px, spacing, kept_rings, kept_g);
      if (kept_px > 0 && !used.ring.empty()) kept_px = std::min(kept_px, g * reference_zoom(kept_rings.bounds, view));
      Arrangement shelved = start;
      float shelved_g = start_g;
      double const shelved_px =
          used.ring.empty() ? 0.0 : shelve_rows(all_rows, g, kept_share, view, best_px, spacing, shelved, shelved_g);
      if (shelved_px > best_px && shelved_px >= kept_px) {
        best = std::move(shelved);
        row_g = shelved_g;
        final_members = &all_rows;
        best_px = shelved_px;
      } else if (kept_px > best_px) {
        best = std::move(kept_rings);
        row_g = kept_g;
        final_members = &used;
        best_px = kept_px;
      }
      if (best_px >= view.node_px) break;
    }
    if (best_px < view.node_px) {
      best = start;
      row_g = start_g;
      final_members = &used;
    }
  }
  out.offsets = std::move(best.centres);
  for (auto c : final_members->ring) out.magnification[c] = g;
  for (auto c : final_members->row) out.magnification[c] = row_g;
  return out;
}

}  // namespace orbel::layout
