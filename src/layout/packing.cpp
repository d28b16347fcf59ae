// Component packing (see packing.hpp). All arithmetic is f32 except the sum
// of squared widths that sets the row length.

#include "layout/packing.hpp"

#include <algorithm>
#include <cmath>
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


namespace {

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

bool finite_box(std::array<float, 4> const& b) {
  return std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) && std::isfinite(b[3]);
}

// The lower edge of what is placed so far, in the frame of the packing
// (x right, y down from the top edge): spans [x0, x1) whose occupied part
// reaches down to y, in x order, covering [0, width).
struct Span {
  double x0, x1, y;
};

class Skyline {
 public:
  Skyline(double width, double obstacle_w, double obstacle_h) : width_(width) {
    if (obstacle_w > 0 && obstacle_h > 0 && obstacle_w < width)
      spans_ = {{0, obstacle_w, obstacle_h}, {obstacle_w, width, 0}};
    else if (obstacle_w >= width && obstacle_h > 0)
      spans_ = {{0, width, obstacle_h}};
    else
      spans_ = {{0, width, 0}};
  }

  // The highest spot (then the leftmost) for a w × h item; it goes below
  // everything when it is wider than the skyline.
  std::pair<double, double> place(double w, double h) {
    double best_y = HUGE_VAL, best_x = 0;
    for (std::size_t i = 0; i < spans_.size(); ++i) {
      double const x = spans_[i].x0;
      if (x + w > width_ * (1 + 1e-12) && i > 0) break;
      double y = 0;
      for (std::size_t j = i; j < spans_.size() && spans_[j].x0 < x + w; ++j) {
        y = std::max(y, spans_[j].y);
        if (y >= best_y) break;
      }
      if (y < best_y) best_y = y, best_x = x;
    }
    fill(best_x, best_x + w, best_y + h);
    return {best_x, best_y};
  }

  std::vector<Span> const& spans() const { return spans_; }

  double bottom() const {
    double y = 0;
    for (auto const& s : spans_) y = std::max(y, s.y);
    return y;
  }

 private:
  void fill(double x0, double x1, double y) {
    std::vector<Span> next;
    next.reserve(spans_.size() + 2);
    bool inserted = false;
    for (auto const& s : spans_) {
      if (s.x1 <= x0 || s.x0 >= x1) {
        next.push_back(s);
        continue;
      }
      if (s.x0 < x0) next.push_back({s.x0, x0, s.y});
      if (!inserted) next.push_back({x0, x1, y}), inserted = true;
      if (s.x1 > x1) next.push_back({x1, s.x1, s.y});
    }
    // An item wider than the skyline widens it.
    width_ = std::max(width_, x1);
    spans_.clear();
    for (auto const& s : next) {
      if (!(s.x1 > s.x0)) continue;
      if (!spans_.empty() && spans_.back().y == s.y) spans_.back().x1 = s.x1;
      else spans_.push_back(s);
    }
  }

  double width_;
  std::vector<Span> spans_;
};

constexpr double kRowStep = 0.8660254037844386;

struct Trial {
  std::vector<Point> offsets;
  double unit_px = 0;
  double pitch = 0;
};

}  // namespace

TightPacking pack_components_tight(std::span<std::array<float, 4> const> boxes, ReferenceView const& view,
                                   float gap) {
  TightPacking out;
  std::size_t const count = boxes.size();
  out.offsets.assign(count, Point{0.0f, 0.0f});
  std::vector<std::size_t> shaped, points;
  for (std::size_t c = 0; c < count; ++c) {
    auto const& b = boxes[c];
    if (!finite_box(b)) continue;  // nothing to place: stays at the origin
    (b[0] == b[2] && b[1] == b[3] ? points : shaped).push_back(c);
  }
  if (shaped.size() + points.size() == 0) return out;
  double const g = std::max(double(gap), 0.0);
  auto item_w = [&](std::size_t c) { return double(boxes[c][2]) - boxes[c][0] + g; };
  auto item_h = [&](std::size_t c) { return double(boxes[c][3]) - boxes[c][1] + g; };
  double area = 0, widest = 0;
  for (auto c : shaped) area += item_w(c) * item_h(c), widest = std::max(widest, item_w(c));
  double const W = view.width_px, H = view.height_px, fill = view.fill, disc = view.node_px;
  if (!(W > 0 && H > 0 && fill > 0)) return out;
  double const aspect = W / H;
  // The fit leaves (1 - fill) / 2 of the canvas on each side; the legend
  // covers its top-left corner from there, with a disc of clearance.
  double const margin_x = (1.0 - fill) / 2.0 * W, margin_y = (1.0 - fill) / 2.0 * H;
  double const legend_w = std::max(0.0, double(view.legend_width_px) + disc - margin_x);
  double const legend_h = std::max(0.0, double(view.legend_height_px) + disc - margin_y);

  // One packing at skyline width `X`, with the legend and the isolated
  // nodes' pitch sized for `z` pixels per unit.
  auto pack = [&](double X, double z) {
    Trial t;
    t.offsets.assign(count, Point{0.0f, 0.0f});
    // Isolated nodes a node disc apart (and a little), never further than a unit.
    double const p = std::min(1.0, 1.2 * disc / z);
    t.pitch = p;
    Skyline sky(X, legend_w / z, legend_h / z);
    double x1 = 0, y1 = 0, x0 = HUGE_VAL, y0 = HUGE_VAL;
    auto widen = [&](double ax, double ay, double bx, double by) {
      x0 = std::min(x0, ax), y0 = std::min(y0, ay), x1 = std::max(x1, bx), y1 = std::max(y1, by);
    };
    for (auto c : shaped) {
      auto const& b = boxes[c];
      auto const [x, y] = sky.place(item_w(c), item_h(c));
      double const left = x + g / 2.0, top = y + g / 2.0;
      t.offsets[c] = {float(left - b[0]), float(-top - b[3])};
      widen(left, top, left + (double(b[2]) - b[0]), top + (double(b[3]) - b[1]));
    }
    // Isolated nodes last, row by row on a hexagonal lattice below what is
    // placed: in each row, the lattice points over the spans that end above
    // it, clear of the spans beside that reach lower.
    std::size_t k = 0;
    double const half = p / 2.0, clear = std::max(half, g / 2.0);
    double const right = std::max(X, x1);
    std::vector<std::pair<double, double>> open;
    double const deepest = sky.bottom();
    double shallowest = deepest;
    for (auto const& sp : sky.spans()) shallowest = std::min(shallowest, sp.y);
    auto const first_row = static_cast<std::size_t>(std::max(0.0, std::floor((shallowest + clear - half) / (p * kRowStep))));
    for (std::size_t row = first_row; k < points.size(); ++row) {
      double const y = half + double(row) * p * kRowStep;
      double const shift = row % 2 ? half : 0.0;
      open.clear();
      for (auto const& sp : sky.spans()) {
        if (sp.y + clear > y + 1e-12) continue;
        double const lo = sp.x0, hi = std::min(sp.x1, right);
        if (!open.empty() && open.back().second >= lo) open.back().second = hi;
        else open.push_back({lo, hi});
      }
      bool placed_any = false;
      for (auto [lo, hi] : open) {
        // A lower span's edge keeps the lattice `clear` away; the band's ends half a pitch.
        double const from = lo <= 0 ? half : lo + clear, to = hi >= right ? right - half : hi - clear;
        double x = half + shift + std::ceil((from - half - shift) / p - 1e-9) * p;
        for (; x <= to + 1e-12 && k < points.size(); x += p) {
          auto const c = points[k++];
          t.offsets[c] = {float(x - boxes[c][0]), float(-y - boxes[c][1])};
          widen(x, y, x, y);
          placed_any = true;
        }
      }
      if (!placed_any && y > deepest + clear + 2 * p) break;  // a band too narrow for one point
    }
    // The legend's corner is part of the box the fit shows: the render's fit
    // puts it under the legend.
    if (legend_w > 0 && legend_h > 0) x0 = std::min(x0, 0.0), y0 = std::min(y0, 0.0);
    double const bw = std::max(x1 - x0, 1e-3), bh = std::max(y1 - y0, 1e-3);
    t.unit_px = fill * std::min(W / bw, H / bh);
    return t;
  };

  double const lattice = double(points.size()) * kRowStep;  // at a pitch of one unit
  double const X0 = std::max(widest, std::sqrt((area + lattice) * aspect / 0.8));
  Trial best;
  for (int step = -6; step <= 8; ++step) {
    double const X = std::max(widest, X0 * std::pow(1.12, double(step)));
    // The legend's corner and the pitch follow the zoom the packing gets: a
    // packing counts once it was made for a zoom no more than its own (its
    // corner is then at least as large as it needs).
    double z = fill * W / X;
    for (int again = 0; again < 6; ++again) {
      Trial t = pack(X, z);
      bool const holds = t.unit_px >= z * (1 - 1e-9);
      if (holds && t.unit_px > best.unit_px) best = std::move(t);
      if (holds) break;
      z = again < 3 ? t.unit_px : 0.9 * t.unit_px;
    }
  }
  if (best.offsets.empty()) best = pack(X0, fill * W / X0);  // no zoom held: the first width as it comes
  out.offsets = std::move(best.offsets);
  out.unit_px = best.unit_px;
  out.isolated_pitch = best.pitch;
  return out;
}

}  // namespace orbel::layout
