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

}  // namespace orbel::layout
