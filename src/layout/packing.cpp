// Component packing (see packing.hpp). All arithmetic is f32 except the sum
// of squared widths that sets the row length.

#include "layout/packing.hpp"

#include <algorithm>
#include <cmath>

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

std::vector<Point> pack_components(std::span<float const> radii, float gap, float threshold) {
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
  float const limit = std::max(static_cast<float>(std::sqrt(squares)), first_w);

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
  double const qx = w > 0 ? view.width_px / w : HUGE_VAL;
  double const qy = h > 0 ? view.height_px / h : HUGE_VAL;
  return double(view.fill) * std::min(qx, qy);
}

namespace {

// Centres of the packing at magnification g, and the bounds of the packed layout.
std::pair<std::vector<Point>, std::array<float, 4>> pack_at(std::span<float const> radii,
                                                           std::span<std::array<float, 4> const> boxes, float gap,
                                                           float threshold, float g) {
  std::vector<float> scaled(radii.begin(), radii.end());
  scaled[0] = radii[0] / g;
  std::vector<Point> centres = pack_components(scaled, gap, threshold);
  std::array<float, 4> bounds{HUGE_VALF, HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
  for (std::size_t c = 0; c < centres.size(); ++c) {
    centres[c] = {centres[c][0] * g, centres[c][1] * g};
    if (c >= boxes.size()) continue;
    auto const& b = boxes[c];
    if (!(std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) && std::isfinite(b[3]))) continue;
    float const k = c == 0 ? 1.0f : g;
    bounds[0] = std::min(bounds[0], centres[c][0] + k * b[0]);
    bounds[1] = std::min(bounds[1], centres[c][1] + k * b[1]);
    bounds[2] = std::max(bounds[2], centres[c][0] + k * b[2]);
    bounds[3] = std::max(bounds[3], centres[c][1] + k * b[3]);
  }
  return {std::move(centres), bounds};
}

}  // namespace

ReadablePacking pack_components_readable(std::span<float const> radii, std::span<std::array<float, 4> const> boxes,
                                         float gap, float threshold, ReferenceView const& view) {
  ReadablePacking out;
  if (radii.empty()) return out;
  constexpr float kMaxMagnification = 1.0e4f;
  auto [centres, bounds] = pack_at(radii, boxes, gap, threshold, 1.0f);
  out.offsets = std::move(centres);
  // A lone component, or a largest one that is not a usable size, has nothing to magnify against.
  if (radii.size() < 2 || !(radii[0] > 0.0f) || !std::isfinite(radii[0])) return out;
  double unit_px = reference_zoom(bounds, view);  // of a small component's unit at g = 1
  // Raising g to what the current extent needs widens the extent again, so
  // g is raised (aiming 5 % past the need, which ends the approach) until
  // the need is met.
  double const aim = 1.05 * double(view.node_px);
  for (int step = 0; step < 64 && unit_px < view.node_px; ++step) {
    double const zoom = unit_px / out.magnification;
    float const g = static_cast<float>(std::min<double>(aim / zoom, kMaxMagnification));
    if (!(g > out.magnification)) break;
    auto [next, next_bounds] = pack_at(radii, boxes, gap, threshold, g);
    double const next_px = reference_zoom(next_bounds, view) * g;
    if (!(next_px > unit_px * 1.01)) break;
    out.offsets = std::move(next);
    out.magnification = g;
    unit_px = next_px;
  }
  return out;
}

}  // namespace orbel::layout
