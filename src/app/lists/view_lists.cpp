/*
 * Computes the geometry, tick positions and choices that the views draw or offer, as functions of
 * their arguments with no state kept between calls. Plot code maps values through axis_fraction to
 * a 0..1 position, and counts are drawn at square-root height so that small bins stay visible
 * beside large ones. For the lens, candidates are first filtered in place by position and masks,
 * and edges are then sampled and magnified inside the circle. The two lens_edge_points overloads
 * repeat the same arithmetic, so a change to one must be made in the other.
 */
#include "app/lists/view_lists.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/unicode_space.hpp"

namespace orbel::app::lists {

namespace {

// A bit outside the set's length counts as clear.
bool passes(analysis::BitSet const& mask, std::uint64_t i) { return i < mask.len && analysis::bitset_contains(mask, i); }

}  // namespace

std::vector<PixelSize> glass_level_sizes(PixelSize base, std::uint32_t first_level, std::uint32_t last_level) {
  std::vector<PixelSize> sizes;
  // Shifting a 32-bit size by 32 or more is undefined, so levels stop at 31 whatever last_level
  // says. A 1000 x 500 base gives 500 x 250, 250 x 125 and 125 x 62 for levels 1 to 3; the floor
  // of 1 keeps deep levels from vanishing.
  for (std::uint32_t level = first_level; level <= last_level && level < 32; ++level) {
    sizes.push_back({std::max<std::uint32_t>(base.width >> level, 1), std::max<std::uint32_t>(base.height >> level, 1)});
  }
  return sizes;
}

IconGrid icon_grid(PlotRect rect) {
  // The shorter side sets the unit, so the 24 x 24 grid stays square and is centred along the
  // longer side. A rectangle 100 wide and 48 high from (0, 0) has unit 2 and origin (26, 0).
  float const unit = std::min(rect.right - rect.left, rect.bottom - rect.top) / 24.0f;
  Point2 const centre{(rect.left + rect.right) * 0.5f, (rect.top + rect.bottom) * 0.5f};
  return {unit, {centre.x - 12.0f * unit, centre.y - 12.0f * unit}};
}

std::vector<Point2> icon_arc_points(IconGrid grid, Point2 centre, Point2 radii, float a0_degrees, float a1_degrees,
                                    std::uint32_t steps) {
  std::vector<Point2> points;
  points.reserve(std::size_t{steps} + 1);
  // Zero steps would divide by zero; with 1 instead, the loop gives the single point at
  // a0_degrees.
  float const n = static_cast<float>(std::max<std::uint32_t>(steps, 1));
  for (std::uint32_t k = 0; k <= steps; ++k) {
    // The factor turns degrees into radians. Both ends are included, so 4 steps from 0 to 90
    // degrees give 5 points, 22.5 degrees apart.
    float const theta = (a0_degrees + (a1_degrees - a0_degrees) * static_cast<float>(k) / n) * 0.017453292f;
    points.push_back({(radii.x * std::cos(theta) + centre.x) * grid.unit + grid.origin.x,
                      (radii.y * std::sin(theta) + centre.y) * grid.unit + grid.origin.y});
  }
  return points;
}

std::vector<Point2> icon_curve_points(IconGrid grid, Point2 p0, Point2 p1, Point2 p2, Point2 p3) {
  std::vector<Point2> points;
  points.reserve(12);
  // A cubic Bézier curve in 12 equal steps of t. k starts at 1, so p0 is left out and the caller
  // must already have it as the current point; at k = 12 only w3 is non-zero and the curve ends on
  // p3.
  for (int k = 1; k <= 12; ++k) {
    float const t = static_cast<float>(k) / 12.0f;
    float const s = 1.0f - t;
    float const w0 = s * s * s, w1 = 3.0f * s * s * t, w2 = 3.0f * s * t * t, w3 = t * t * t;
    float const x = w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x;
    float const y = w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y;
    points.push_back({x * grid.unit + grid.origin.x, y * grid.unit + grid.origin.y});
  }
  return points;
}

std::vector<std::string> null_tokens(std::string_view text) {
  std::vector<std::string> tokens;
  std::size_t start = 0;
  // The <= lets an empty piece after a final comma through one last round, where it is dropped.
  // Setting start past the end then stops the loop. "NA, ,null" gives "NA" and "null".
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    auto const piece = core::trim_unicode_white_space(text.substr(start, comma - start));
    if (!piece.empty()) tokens.emplace_back(piece);
    start = comma + 1;
  }
  return tokens;
}

std::optional<std::vector<std::string>> chosen_edge_types(std::span<std::string const> names,
                                                          std::span<bool const> ticked) {
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // A name without a tick entry counts as ticked.
    if (i >= ticked.size() || ticked[i]) kept.push_back(names[i]);
  }
  // No value means no restriction, which also covers an empty name list. It differs from an empty
  // vector, which means that every type was unticked.
  if (kept.size() == names.size()) return std::nullopt;
  return kept;
}

std::vector<FlowChoice> flow_choices(bool directed) {
  std::vector<FlowChoice> choices{
      {"Where it flows", "forward", "personalised PageRank from this node along edges"}};
  if (directed) choices.push_back({"What feeds it", "reverse", "personalised PageRank from this node against edges"});
  return choices;
}

std::vector<std::pair<double, double>> tail_fit_points(std::span<std::vector<json::Value> const> rows) {
  auto positive = [](json::Value const& v) -> std::optional<double> {
    double x = 0.0;
    if (auto const* u = v.as_unsigned()) x = static_cast<double>(*u);
    else if (auto const* i = v.as_signed()) x = static_cast<double>(*i);
    else if (auto const* f = v.as_float()) x = *f;
    else return std::nullopt;
    // Written as a negation so that NaN is rejected along with zero and negative numbers.
    if (!(x > 0.0)) return std::nullopt;
    return x;
  };
  std::vector<std::pair<double, double>> points;
  for (auto const& row : rows) {
    if (row.size() < 2) continue;
    auto const x = positive(row[0]);
    auto const y = positive(row[1]);
    // One unusable coordinate drops the whole point, so the result can be shorter than the rows.
    if (x && y) points.emplace_back(*x, *y);
  }
  return points;
}

float axis_fraction(double v, double lower, double upper) {
  // The floor keeps an empty range from dividing by zero: v equal to both bounds gives 0. Values
  // outside the bounds are not clamped and land outside 0..1. The difference is taken in double,
  // so narrow ranges at large values keep their detail.
  return static_cast<float>((v - lower) / std::max(upper - lower, 1e-300));
}

double histogram_peak(std::span<std::uint64_t const> counts) {
  std::uint64_t peak = 0;
  for (auto c : counts) peak = std::max(peak, c);
  return static_cast<double>(peak);
}

std::vector<Point2> histogram_outline(std::span<std::uint64_t const> counts, std::span<double const> edges,
                                      double lower, double upper, PlotRect rect) {
  double const peak = histogram_peak(counts);
  std::vector<Point2> points;
  // n bins need n + 1 edges; when the arrays disagree, the shorter one decides how many points
  // there are.
  for (std::size_t i = 0; i < counts.size() && i + 1 < edges.size(); ++i) {
    float const e0 = axis_fraction(edges[i], lower, upper);
    float const e1 = axis_fraction(edges[i + 1], lower, upper);
    // A bin with 25 of a peak of 100 reaches half the height. The floor of 1 avoids 0 / 0 when all
    // bins are empty.
    float const s = static_cast<float>(std::sqrt(static_cast<double>(counts[i]) / std::max(peak, 1.0)));
    points.push_back({rect.left + (rect.right - rect.left) * ((e0 + e1) * 0.5f), rect.bottom - s * (rect.bottom - rect.top)});
  }
  return points;
}

std::vector<double> sqrt_axis_values(double peak) {
  peak = std::max(peak, 1.0);
  std::vector<double> values;
  for (double const f : {0.3, 0.6, 1.0}) {
    // Squaring f undoes the square-root axis, so the ticks sit near 0.3, 0.6 and the full height.
    // Each value is rounded down to 1, 2 or 5 times a power of ten: a peak of 100 gives 9, 36 and
    // 100, hence 5, 20 and 100.
    double const x = peak * f * f;
    double const p = std::pow(10.0, std::floor(std::log10(x)));
    double const m = x / p;
    double const v = m >= 5.0 ? 5.0 * p : m >= 2.0 ? 2.0 * p : p;
    // Counts are whole, so ticks below 1 are dropped; a peak of 1 keeps only the tick at 1.
    if (v >= 1.0) values.push_back(v);
  }
  return values;
}

std::vector<double> linear_tick_values(double lower, double upper, double step) {
  std::vector<double> values;
  double const first = std::ceil(lower / step);
  double const slack = step * 1e-9;
  for (int k = 0; k < 64; ++k) {
    // Multiplying from the first index avoids the error that repeated adding would build up. Range
    // 3 to 11 with step 5 starts at index 1 and gives 5 and 10. At most 64 ticks are made.
    double v = (first + k) * step;
    // The slack admits a last tick that rounding pushed just above upper. The negated test also
    // ends the loop on NaN, as a step of 0 produces.
    if (!(v <= upper + slack)) break;
    // Snaps rounding residue, and negative zero, to a plain 0 so that the label reads as zero.
    if (std::abs(v) < slack) v = 0.0;
    values.push_back(v);
  }
  return values;
}

std::vector<Tick> log_axis_ticks(std::span<double const> values, double lower, double upper, TickLabel label) {
  std::vector<Tick> ticks;
  for (double const v : values) {
    if (!(v > 0.0)) continue;
    // lower and upper are already base-10 exponents: on an axis from 0 to 4, the value 100 sits at
    // 0.5.
    ticks.push_back({label(v), axis_fraction(std::log10(v), lower, upper), true});
  }
  return ticks;
}

float over_time_scale(float plot_height, std::optional<std::uint64_t> largest_slice_sum) {
  if (!largest_slice_sum) return 1.0f;
  // A height of 266 and a largest sum of 100 give 2 units of length per count.
  return (plot_height - 66.0f) / static_cast<float>(*largest_slice_sum);
}

std::vector<std::vector<Segment>> over_time_segments(std::span<std::vector<std::uint64_t> const> slice_counts,
                                                     float top, float scale, float gap) {
  std::vector<std::vector<Segment>> slices;
  slices.reserve(slice_counts.size());
  for (auto const& counts : slice_counts) {
    auto& segments = slices.emplace_back();
    float s = top + 4.0f;
    for (auto const c : counts) {
      float const len = static_cast<float>(c) * scale;
      // A count of 0 still gets a zero-length segment and its gap, so segment i belongs to count i
      // in every slice. With top 10, scale 2 and gap 3, counts 5, 0, 2 give 14..24, 27..27 and
      // 30..34.
      segments.push_back({s, s + len});
      s = s + len + gap;
    }
  }
  return slices;
}

std::vector<std::string> categorical_property_names(std::span<PropDecl const> decls) {
  std::vector<std::string> names;
  for (auto const& d : decls) {
    if (d.type.kind == store::PropKind::Categorical) names.push_back(d.name);
  }
  return names;
}

std::optional<std::string> grouping_choice(std::span<std::string const> offered, std::string_view chosen) {
  if (offered.empty()) return std::nullopt;
  // An earlier choice survives only while it is still offered; otherwise the first offered name
  // takes over.
  if (std::find(offered.begin(), offered.end(), chosen) != offered.end()) return std::string(chosen);
  return offered.front();
}

void keep_lens_nodes(std::vector<std::uint32_t>& candidates, std::span<Point2 const> positions, double cx,
                     double cy, double r, analysis::BitSet const* node_mask) {
  std::erase_if(candidates, [&](std::uint32_t n) {
    // The bounds test comes first because the distance below reads positions[n]. Survivors keep
    // their order.
    if (n >= positions.size()) return true;
    if (node_mask && !passes(*node_mask, n)) return true;
    double const dx = static_cast<double>(positions[n].x) - cx;
    double const dy = static_cast<double>(positions[n].y) - cy;
    // Nodes exactly on the circle stay, and the negated test drops those with NaN positions.
    return !(dx * dx + dy * dy <= r * r);
  });
}

void keep_lens_edges(std::vector<std::uint64_t>& candidates, std::span<std::uint32_t const> sources,
                     std::span<std::uint32_t const> targets, analysis::BitSet const* node_mask,
                     analysis::BitSet const* first_edge_mask, analysis::BitSet const* second_edge_mask) {
  std::erase_if(candidates, [&](std::uint64_t e) {
    if (e >= sources.size() || e >= targets.size()) return true;
    // Both ends must pass the node mask, otherwise the edge would lead to a hidden node.
    if (node_mask && !(passes(*node_mask, sources[e]) && passes(*node_mask, targets[e]))) return true;
    // The second mask only readmits edges that the first one rejects. Without a first mask, the
    // second is not consulted and the edge stays.
    if (first_edge_mask && !passes(*first_edge_mask, e)) {
      return !(second_edge_mask && passes(*second_edge_mask, e));
    }
    return false;
  });
}

namespace {

// Sample k (t = k/8) of the edge a..b through the lens, `inverse` being
// 1 / lens.radius; false once it lies outside the circle.
bool lens_edge_sample(Point2 a, Point2 b, LensView const& lens, double inverse, std::uint32_t k, Point2& out) {
  float const t = static_cast<float>(k) * 0.125f;
  Point2 const p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
  double const dx = (static_cast<double>(p.x) - lens.cx) * inverse;
  double const dy = (static_cast<double>(p.y) - lens.cy) * inverse;
  // Offsets of a few lens radii at most: no overflow for hypot to guard against.
  double const rho = std::sqrt(dx * dx + dy * dy);
  // The distance is narrowed to float before the test, so a value just above 1 that rounds to 1
  // still counts as inside.
  if (static_cast<float>(rho) > 1.0f) return false;
  float const f = lens.strength;
  // Magnification falls from 1 + f at the centre to 1 at the rim, so points on the circle do not
  // move. With f = 3, a point at 0.5 gets g = 1.6 and is drawn at 0.8.
  float const g = rho <= 1e-9 ? 1.0f + f : (1.0f + f) / (f * static_cast<float>(rho) + 1.0f);
  // x is added and y subtracted, so a larger world y gives a smaller screen y.
  out = {lens.screen_centre.x + static_cast<float>(dx) * g * lens.screen_radius,
         lens.screen_centre.y - static_cast<float>(dy) * g * lens.screen_radius};
  return true;
}

}  // namespace

std::vector<Point2> lens_edge_points(Point2 a, Point2 b, LensView const& lens, std::uint32_t first, std::uint32_t last) {
  std::vector<Point2> points;
  double const inverse = 1.0 / lens.radius;
  for (std::uint32_t k = first; k <= last; ++k) {
    Point2 p;
    // Stops at the first sample outside, so the points are an unbroken run from `first`; an edge
    // that enters the lens later yields nothing when its first sample is outside.
    if (!lens_edge_sample(a, b, lens, inverse, k, p)) break;
    points.push_back(p);
    // Leaving before ++k keeps the loop finite when last is the largest 32-bit value.
    if (k == last) break;
  }
  return points;
}

std::size_t lens_edge_points(Point2 a, Point2 b, LensView const& lens, std::span<Point2, kLensEdgeSamples> out) {
  // lens_edge_sample's arithmetic in passes without an early exit, so that
  // the samples' roots and divisions overlap (and vectorise).
  double const inverse = 1.0 / lens.radius;
  std::array<double, kLensEdgeSamples> dx, dy, rho;
  for (std::uint32_t k = 0; k < kLensEdgeSamples; ++k) {
    float const t = static_cast<float>(k) * 0.125f;
    Point2 const p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
    dx[k] = (static_cast<double>(p.x) - lens.cx) * inverse;
    dy[k] = (static_cast<double>(p.y) - lens.cy) * inverse;
    rho[k] = std::sqrt(dx[k] * dx[k] + dy[k] * dy[k]);
  }
  float const f = lens.strength;
  std::array<float, kLensEdgeSamples> g;
  for (std::size_t k = 0; k < kLensEdgeSamples; ++k)
    g[k] = rho[k] <= 1e-9 ? 1.0f + f : (1.0f + f) / (f * static_cast<float>(rho[k]) + 1.0f);
  std::size_t n = 0;
  // Only the leading run of inside samples is written, and its length returned; entries of `out`
  // from n on keep their old contents. The test is the exact negation of the one in
  // lens_edge_sample, so NaN distances are treated alike.
  for (; n < kLensEdgeSamples && !(static_cast<float>(rho[n]) > 1.0f); ++n)
    out[n] = {lens.screen_centre.x + static_cast<float>(dx[n]) * g[n] * lens.screen_radius,
              lens.screen_centre.y - static_cast<float>(dy[n]) * g[n] * lens.screen_radius};
  return n;
}

}  // namespace orbel::app::lists
