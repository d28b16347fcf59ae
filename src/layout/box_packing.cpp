// Packing components by their boxes (see `pack_components_at_one_scale` in
// packing.hpp): the padded boxes on a skyline over the reference view's
// frame, isolated nodes on a hexagonal lattice in what they leave, at the
// largest zoom that fits.
#include "layout/packing.hpp"

#include "layout/common_scale.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace orbel::layout {

namespace {

bool finite_box(std::array<float, 4> const& b) {
  return std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) && std::isfinite(b[3]) && b[2] >= b[0] &&
         b[3] >= b[1];
}

// A skyline over a frame W units wide, depth measured down from its top:
// contiguous segments, each as deep as what is placed above it reaches.
struct Skyline {
  struct Segment {
    double x0, x1, depth;
  };
  std::vector<Segment> segments;

  Skyline(double width, double corner_w, double corner_h) {
    if (corner_w > 0 && corner_h > 0 && corner_w < width) {
      segments.push_back({0, corner_w, corner_h});
      segments.push_back({corner_w, width, 0});
    } else {
      segments.push_back({0, width, corner_w >= width && corner_h > 0 ? corner_h : 0});
    }
  }

  // The top-left spot of a w × h box whose bottom ends highest (leftmost on
  // a tie) within depth `height`, as (x, depth of its top); none when no spot
  // holds it.
  std::optional<std::pair<double, double>> find(double w, double h, double height) const {
    double const width = segments.back().x1;
    std::optional<std::pair<double, double>> best;
    double best_bottom = HUGE_VAL;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      double const x = segments[i].x0;
      if (x + w > width * (1 + 1e-12)) break;
      double top = 0;
      for (std::size_t k = i; k < segments.size() && segments[k].x0 < x + w; ++k) top = std::max(top, segments[k].depth);
      double const bottom = top + h;
      if (bottom <= height && bottom < best_bottom) best_bottom = bottom, best = std::pair{x, top};
    }
    return best;
  }

  // Raises the skyline over [x, x + w) to `depth`.
  void cover(double x, double w, double depth) {
    double const x1 = x + w;
    std::vector<Segment> next;
    next.reserve(segments.size() + 2);
    for (auto const& s : segments) {
      if (s.x1 <= x || s.x0 >= x1) {
        next.push_back(s);
        continue;
      }
      if (s.x0 < x) next.push_back({s.x0, x, s.depth});
      if (next.empty() || next.back().x1 <= x) next.push_back({x, std::min(x1, segments.back().x1), depth});
      if (s.x1 > x1) next.push_back({x1, s.x1, s.depth});
    }
    // Neighbours of one depth become one segment.
    segments.clear();
    for (auto const& s : next) {
      if (!segments.empty() && segments.back().depth == s.depth) segments.back().x1 = s.x1;
      else if (s.x1 > s.x0) segments.push_back(s);
    }
  }
};

struct Placement {
  std::vector<std::pair<double, double>> spots;  // top-left corner of each shaped box, in `order`
  std::vector<std::pair<double, double>> points;  // the isolated nodes
  bool complete = false;
};

// One packing into a frame of width × height units with the corner kept
// free: the shaped boxes (each `pad` larger than its component) by the
// skyline, then the isolated nodes on a hexagonal lattice of `pitch` where
// they are at least half a pitch below and beside what is placed (rows over
// the whole frame, so that they fill the holes the boxes leave, then the
// room below). With `count_only`, the isolated nodes are counted, not kept.
Placement place(std::span<std::array<float, 4> const> boxes, std::span<double const> pads,
                std::span<std::size_t const> order, std::size_t isolated, double width, double height,
                double corner_w, double corner_h, double pitch, bool count_only) {
  Placement out;
  Skyline sky(width, corner_w, corner_h);
  out.spots.reserve(order.size());
  for (auto c : order) {
    double const w = double(boxes[c][2]) - boxes[c][0] + pads[c], h = double(boxes[c][3]) - boxes[c][1] + pads[c];
    auto const spot = sky.find(w, h, height);
    if (!spot) return out;
    out.spots.push_back(*spot);
    sky.cover(spot->first, w, spot->second + h);
  }
  std::size_t placed = 0;
  double const row_step = pitch * std::sqrt(3.0) / 2.0, margin = pitch / 2.0;
  auto const& seg = sky.segments;
  for (std::size_t k = 0; placed < isolated; ++k) {
    double const y = margin + double(k) * row_step;
    if (y > height) break;
    double const shift = (k % 2) ? pitch / 2.0 : 0.0;
    // Runs of segments shallow enough for this row, half a pitch in from a
    // deeper neighbour.
    for (std::size_t i = 0; i < seg.size() && placed < isolated;) {
      if (seg[i].depth + margin > y) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j + 1 < seg.size() && seg[j + 1].depth + margin <= y) ++j;
      double const lo = seg[i].x0 + margin;
      double const hi = seg[j].x1 - margin;
      if (hi >= lo) {
        auto const first = static_cast<long long>(std::ceil((lo - shift) / pitch));
        auto const last = static_cast<long long>(std::floor((hi - shift) / pitch));
        for (long long n = first; n <= last && placed < isolated; ++n, ++placed)
          if (!count_only) out.points.push_back({shift + double(n) * pitch, y});
      }
      i = j + 1;
    }
  }
  out.complete = placed == isolated;
  return out;
}

}  // namespace

OneScalePacking pack_components_at_one_scale(std::span<std::array<float, 4> const> boxes,
                                             std::span<std::uint64_t const> nodes, ReferenceView const& view,
                                             float gap_units, double spacing, std::span<float const> reach) {
  OneScalePacking out;
  std::size_t const count = boxes.size();
  out.offsets.assign(count, Point{0.0f, 0.0f});
  double const gap = gap_units > 0 ? double(gap_units) : 1.0;
  out.isolated_pitch = gap;
  out.gap = gap;
  // Shaped components largest box first (tallest, then widest, then in
  // component order); isolated nodes apart.
  std::vector<std::size_t> order, isolated;
  for (std::size_t c = 0; c < count; ++c) {
    if (!finite_box(boxes[c])) continue;
    bool const point = boxes[c][2] == boxes[c][0] && boxes[c][3] == boxes[c][1];
    (point && (c >= nodes.size() || nodes[c] <= 1) ? isolated : order).push_back(c);
  }
  if (order.size() + isolated.size() < 2) return out;
  auto height_of = [&](std::size_t c) { return double(boxes[c][3]) - boxes[c][1]; };
  auto width_of = [&](std::size_t c) { return double(boxes[c][2]) - boxes[c][0]; };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (height_of(a) != height_of(b)) return height_of(a) > height_of(b);
    return width_of(a) > width_of(b);
  });
  // The gap is the spacing of the largest component's nodes, and an
  // isolated node's cell as large as a node's share of its box: the
  // components beside it and the lattice are no sparser, nor denser, than it.
  if (spacing > 0 && std::isfinite(spacing)) {
    out.gap = gap * spacing;
    out.isolated_pitch = spacing * std::sqrt(2.0 / std::sqrt(3.0));
  } else if (!order.empty()) {
    std::size_t giant = order[0];
    for (auto c : order)
      if (c < nodes.size() && giant < nodes.size() && nodes[c] > nodes[giant]) giant = c;
    if (giant < nodes.size()) {
      double const s = node_spacing(boxes[giant], nodes[giant]);
      if (s > 0) {
        out.gap = gap * s;
        out.isolated_pitch = s * std::sqrt(2.0 / std::sqrt(3.0));
      }
    }
  }
  double const pitch = out.isolated_pitch;
  // Each box's pad: the gap, or 1.5 times the component's reach where that is
  // longer, up to four gaps.
  std::vector<double> pads(count, out.gap);
  for (std::size_t c = 0; c < count && c < reach.size(); ++c)
    if (reach[c] > 0 && std::isfinite(reach[c])) pads[c] = std::clamp(1.5 * reach[c], out.gap, 4.0 * out.gap);

  // The frame the fit fills, and the legend's corner within it, in pixels.
  double const fw = double(view.fill) * view.width_px, fh = double(view.fill) * view.height_px;
  double const cw = std::max(0.0, double(view.legend_width_px) - (view.width_px - fw) / 2.0 + view.node_px / 2.0);
  double const ch = std::max(0.0, double(view.legend_height_px) - (view.height_px - fh) / 2.0 + view.node_px / 2.0);
  auto attempt = [&](double z, bool count_only) {
    return place(boxes, pads, order, isolated.size(), fw / z, fh / z, cw / z, ch / z, pitch, count_only);
  };
  // The largest zoom at which everything fits: bounded by the largest box
  // and by the area of all of them; halved until a packing fits, then
  // bisected.
  double area = double(isolated.size()) * pitch * pitch * std::sqrt(3.0) / 2.0;
  double hi = HUGE_VAL;
  for (auto c : order) {
    area += (width_of(c) + pads[c]) * (height_of(c) + pads[c]);
    hi = std::min({hi, fw / (width_of(c) + pads[c]), fh / (height_of(c) + pads[c])});
  }
  hi = std::min(hi, std::sqrt((fw * fh - cw * ch) / area));
  if (!(hi > 0) || !std::isfinite(hi)) return out;
  double lo = hi;
  for (int i = 0; i < 80 && !attempt(lo, true).complete; ++i) lo /= 2.0;
  if (attempt(hi, true).complete) lo = hi;
  for (int i = 0; i < 30 && hi > lo * (1 + 1e-3); ++i) {
    double const mid = std::sqrt(lo * hi);
    (attempt(mid, true).complete ? lo : hi) = mid;
  }
  Placement const final = attempt(lo, false);
  if (!final.complete) return out;
  for (std::size_t i = 0; i < order.size(); ++i) {
    auto const c = order[i];
    auto const [x, top] = final.spots[i];
    out.offsets[c] = {static_cast<float>(x + pads[c] / 2.0 - boxes[c][0]),
                      static_cast<float>(-(top + pads[c] / 2.0) - boxes[c][3])};
  }
  for (std::size_t i = 0; i < isolated.size(); ++i) {
    auto const c = isolated[i];
    auto const [x, y] = final.points[i];
    out.offsets[c] = {static_cast<float>(x - boxes[c][0]), static_cast<float>(-y - boxes[c][1])};
  }
  out.unit_px = lo;
  return out;
}

}  // namespace orbel::layout
