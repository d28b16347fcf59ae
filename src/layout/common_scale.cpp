// Common scale (see common_scale.hpp): the spacing of a component's drawn
// area and the similarity that brings it to another.

#include "layout/common_scale.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orbel::layout {

double median_edge_length(std::vector<float> lengths) {
  std::erase_if(lengths, [](float l) { return !std::isfinite(l); });
  if (lengths.empty()) return 0.0;
  auto const mid = lengths.begin() + std::ptrdiff_t(lengths.size() / 2);
  std::nth_element(lengths.begin(), mid, lengths.end());
  return double(*mid);
}

double node_spacing(std::array<float, 4> const& box, std::uint64_t nodes) {
  double const w = double(box[2]) - box[0], h = double(box[3]) - box[1];
  if (nodes < 2 || !std::isfinite(w) || !std::isfinite(h) || w < 0 || h < 0 || w + h <= 0) return 0.0;
  // The positive root of (n - 1) s² - (w + h) s - w h = 0.
  double const m = double(nodes - 1);
  return ((w + h) + std::sqrt((w + h) * (w + h) + 4.0 * m * w * h)) / (2.0 * m);
}

namespace {

using DPair = std::array<double, 2>;

double cross(DPair const& o, DPair const& a, DPair const& b) {
  return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// The convex hull's area and perimeter. Nodes strictly inside the octagon of
// the eight extreme nodes (along x, y and both diagonals) cannot be on the
// hull and are dropped before the sort, so that a laid-out component, whose
// nodes mostly lie inside, costs a pass over its nodes and a sort of its rim.
std::array<double, 2> hull_area_perimeter(std::span<Point const> positions) {
  std::array<DPair, 8> ext;
  std::array<double, 8> best;
  best.fill(-HUGE_VAL);
  // Directions in counter-clockwise order, so that the extremes are the
  // octagon's corners in order.
  constexpr std::array<DPair, 8> dir{{{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}}};
  for (auto const& p : positions)
    for (std::size_t k = 0; k < 8; ++k) {
      double const s = dir[k][0] * p[0] + dir[k][1] * p[1];
      if (s > best[k]) best[k] = s, ext[k] = {p[0], p[1]};
    }
  auto inside = [&](DPair const& q) {
    for (std::size_t k = 0; k < 8; ++k) {
      DPair const& a = ext[k];
      DPair const& b = ext[(k + 1) % 8];
      if (a == b) continue;
      if (!(cross(a, b, q) > 0)) return false;
    }
    return true;
  };
  std::vector<DPair> rim;
  for (auto const& p : positions)
    if (DPair const q{p[0], p[1]}; !inside(q)) rim.push_back(q);
  std::sort(rim.begin(), rim.end());
  rim.erase(std::unique(rim.begin(), rim.end()), rim.end());
  if (rim.size() < 2) return {0.0, 0.0};
  // Andrew's monotone chain.
  std::vector<DPair> h(2 * rim.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < rim.size(); ++i) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], rim[i]) <= 0) --k;
    h[k++] = rim[i];
  }
  for (std::size_t i = rim.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && cross(h[k - 2], h[k - 1], rim[i]) <= 0) --k;
    h[k++] = rim[i];
  }
  h.resize(k - 1);
  double area = 0, perimeter = 0;
  for (std::size_t i = 0; i < h.size(); ++i) {
    DPair const& a = h[i];
    DPair const& b = h[(i + 1) % h.size()];
    area += a[0] * b[1] - b[0] * a[1];
    perimeter += std::hypot(b[0] - a[0], b[1] - a[1]);
  }
  return {std::abs(area) / 2.0, perimeter};
}

DPair centre_of(std::span<Point const> positions) {
  double cx = 0, cy = 0;
  for (auto const& q : positions) cx += q[0], cy += q[1];
  return {cx / double(positions.size()), cy / double(positions.size())};
}

}  // namespace

double hull_spacing(std::span<Point const> positions) {
  std::size_t const n = positions.size();
  if (n < 2) return 0.0;
  for (auto const& p : positions)
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return 0.0;
  auto const [area, perimeter] = hull_area_perimeter(positions);
  if (!(perimeter > 0)) return 0.0;
  // The positive root of (n - π/4) s² - (P/2) s - A = 0.
  double const m = double(n) - std::numbers::pi / 4.0;
  double const b = perimeter / 2.0;
  return (b + std::sqrt(b * b + 4.0 * m * area)) / (2.0 * m);
}

bool lay_flat(std::span<Point> positions, bool upright) {
  if (positions.size() < 2) return false;
  auto const [cx, cy] = centre_of(positions);
  // The angle of the leading eigenvector of the spread.
  double sxx = 0, syy = 0, sxy = 0;
  for (auto const& q : positions) {
    double const x = q[0] - cx, y = q[1] - cy;
    sxx += x * x, syy += y * y, sxy += x * y;
  }
  double const a = -0.5 * std::atan2(2 * sxy, sxx - syy) + (upright ? std::numbers::pi / 2 : 0.0);
  if (!std::isfinite(a) || a == 0.0) return false;
  double const c = std::cos(a), s = std::sin(a);
  for (auto& q : positions) {
    double const x = q[0] - cx, y = q[1] - cy;
    q = {static_cast<float>(cx + x * c - y * s), static_cast<float>(cy + x * s + y * c)};
  }
  return true;
}

bool fit_to_spacing(std::span<Point> positions, double spacing, bool flat, bool upright) {
  if (positions.size() < 2) return false;
  bool const turned = flat && lay_flat(positions, upright);
  double const own = hull_spacing(positions);
  if (!(own > 0) || !std::isfinite(own) || !(spacing > 0) || !std::isfinite(spacing) || own == spacing) return turned;
  double const k = spacing / own;
  auto const [cx, cy] = centre_of(positions);
  for (auto& q : positions)
    q = {static_cast<float>(cx + (q[0] - cx) * k), static_cast<float>(cy + (q[1] - cy) * k)};
  return true;
}

}  // namespace orbel::layout
