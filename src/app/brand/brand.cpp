// ImVec2 arithmetic for this file.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/brand/brand.hpp"

#include <algorithm>
#include <cmath>

namespace orbel::app {

namespace {

// Each entry holds its grid size, five nodes from top to bottom, link width and node radius, all
// in units of that grid. Small grids have relatively heavier links: 1.5 of 16 against 5 of 200.
// The node order matters, because the link and accent tables index into it.
std::array<LogoVariant, 4> const kVariants = {{
    {16, {{{8, 2}, {4.5f, 9}, {11.5f, 9}, {2, 14}, {14, 14}}}, 1.5f, 2.0f},
    {24, {{{12, 3}, {7, 13}, {17, 13}, {3, 21}, {21, 21}}}, 1.9f, 2.75f},
    {32, {{{16, 4}, {9, 18}, {23, 18}, {4, 28}, {28, 28}}}, 2.25f, 3.5f},
    {200, {{{100, 18}, {60.56f, 113.12f}, {139.44f, 113.12f}, {32, 182}, {168, 182}}}, 5.0f, 10.0f},
}};

struct Placement {
  ImVec2 origin;
  float unit;
};
// Fits the grid into the largest centred square. A 40 x 24 rect on a grid of 24 gives unit 1 and
// an origin 8 from the left edge.
Placement place(ImRect rect, float grid) {
  float const s = std::min(rect.GetWidth(), rect.GetHeight());
  ImVec2 const c = rect.GetCenter();
  return {ImVec2(c.x - s * 0.5f, c.y - s * 0.5f), s / grid};
}

// Cubic ease in and out, clamped to 0..1: 0.25 gives 0.0625, and both halves meet at 0.5.
double in_out(double x) {
  x = std::clamp(x, 0.0, 1.0);
  return x < 0.5 ? 4.0 * x * x * x : 1.0 - std::pow(2.0 - 2.0 * x, 3.0) / 2.0;
}

// The colour with its premultiplied channels scaled by `factor`, as straight.
ImU32 scaled(ImU32 colour, float factor) {
  auto ch = [&](int shift) { return static_cast<float>((colour >> shift) & 0xff); };
  float const a = ch(IM_COL32_A_SHIFT);
  // Premultiplies, then scales: an opaque channel of 200 at factor 0.6 becomes 120, with alpha
  // 153.
  auto pm = [&](int shift) { return static_cast<std::uint8_t>(std::lround(ch(shift) * a / 255.0f * factor)); };
  return straight_from_premultiplied(pm(IM_COL32_R_SHIFT), pm(IM_COL32_G_SHIFT), pm(IM_COL32_B_SHIFT),
                                     static_cast<std::uint8_t>(std::lround(a * factor)));
}

float segment_distance(float px, float py, ImVec2 a, ImVec2 b) {
  float const dx = b.x - a.x, dy = b.y - a.y;
  float const len2 = dx * dx + dy * dy;
  // A segment of zero length is treated as the point a, avoiding a division by zero.
  float t = len2 > 0.0f ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

// A ramp one pixel wide centred on the edge: distance -0.5 or less gives 255, 0 gives 128, 0.5 or
// more gives 0.
std::uint8_t coverage(float distance) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(0.5f - distance, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

LogoVariant const& logo_variant(float px) {
  if (px <= 20.0f) return kVariants[0];
  if (px <= 28.0f) return kVariants[1];
  if (px <= 64.0f) return kVariants[2];
  return kVariants[3];
}
LogoVariant const& logo_variant_200() { return kVariants[3]; }

void paint_brand_mark(Painter const& painter, ImRect rect, ImU32 colour) {
  float const s = std::min(rect.GetWidth(), rect.GetHeight());
  // The variant is chosen by physical pixels: 16 points at density 2 use the grid of 32.
  LogoVariant const& v = logo_variant(s * painter.pixels_per_point());
  Placement const p = place(rect, v.grid);
  auto at = [&](int i) { return ImVec2(p.origin.x + v.nodes[i].x * p.unit, p.origin.y + v.nodes[i].y * p.unit); };
  for (auto [a, b] : kLogoLinks) painter.line(at(a), at(b), v.link_width * p.unit, colour);
  // Drawn after the links so that the discs cover the line ends.
  for (int i = 0; i < 5; ++i) painter.circle_filled(at(i), v.node_radius * p.unit, colour);
}

Response brand_logo_widget(ImU32 colour, float size) {
  Response const r = allocate(ImVec2(size, size), Sense::Hover, "##brand");
  paint_brand_mark(Painter::current(), r.rect, colour);
  return r;
}

// Colour and alpha are separate coverages: the mark is white on black, and alpha cuts out the
// rounded tile. Proportions are on a 120-unit tile, so at n = 120 the corner radius is 28 and the
// mark is 64 wide, starting at 28.
std::vector<std::uint8_t> render_window_icon(std::uint32_t n) {
  std::vector<std::uint8_t> out(std::size_t{n} * n * 4);
  float const fn = static_cast<float>(n);
  float const h = fn / 2.0f, k = fn * 28.0f / 120.0f;
  float const side = fn * 64.0f / 120.0f, e = side / 32.0f;
  float const left = (fn - side) / 2.0f;
  LogoVariant const& v = kVariants[2];
  std::array<ImVec2, 5> nodes;
  for (int i = 0; i < 5; ++i) nodes[i] = ImVec2(left + v.nodes[i].x * e, left + v.nodes[i].y * e);
  for (std::uint32_t r = 0; r < n; ++r) {
    float const y = static_cast<float>(r) + 0.5f;
    for (std::uint32_t c = 0; c < n; ++c) {
      float const x = static_cast<float>(c) + 0.5f;
      float const qx = std::fabs(x - h) - (h - k), qy = std::fabs(y - h) - (h - k);
      // Signed distance to the rounded square, negative inside; pixels are sampled at their
      // centres.
      float const box = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - k;
      // Taking the minimum over discs and links merges them into one shape without seams where
      // they overlap.
      float mark = FLT_MAX;
      for (ImVec2 nd : nodes) mark = std::min(mark, std::hypot(x - nd.x, y - nd.y) - 3.5f * e);
      for (auto [a, b] : kLogoLinks) mark = std::min(mark, segment_distance(x, y, nodes[a], nodes[b]) - 2.25f * e / 2.0f);
      std::uint8_t const i = coverage(mark);
      std::uint8_t* px = &out[(std::size_t{r} * n + c) * 4];
      px[0] = px[1] = px[2] = i;
      px[3] = coverage(box);
    }
  }
  return out;
}

// Breadth-first search over the links; -1 marks nodes not reached, and all five for a source
// outside 0..4.
std::array<int, 5> logo_hop_distances(int source) {
  std::array<int, 5> d{-1, -1, -1, -1, -1};
  if (source < 0 || source > 4) return d;
  d[source] = 0;
  std::array<int, 5> queue{source};
  int head = 0, tail = 1;
  while (head < tail) {
    int const u = queue[head++];
    for (auto [a, b] : kLogoLinks) {
      int const w = a == u ? b : b == u ? a : -1;
      // The distance is set on queueing, so a node enters once and five slots suffice.
      if (w >= 0 && d[w] < 0) d[w] = d[u] + 1, queue[tail++] = w;
    }
  }
  return d;
}

double logo_phase_seconds(int source) {
  auto const d = logo_hop_distances(source);
  // With E as the largest distance, the last link is gone at 1.15 * E + 6.3, leaving a pause of
  // half a second. For E = 2 that is 8.6 of 9.1 seconds.
  return 1.15 * *std::max_element(d.begin(), d.end()) + 6.8;
}

double logo_cycle_seconds() {
  double total = 0.0;
  for (int s : kLogoPhaseOrder) total += logo_phase_seconds(s);
  return total;
}

LogoPhase logo_phase_at(double time) {
  double const cycle = logo_cycle_seconds();
  double w = std::fmod(time, cycle);
  // fmod keeps the sign of a negative time; the shift matches the floor below, which puts the
  // cycle before zero at phases -5 to -1.
  if (w < 0.0) w += cycle;
  std::int64_t k = 5 * static_cast<std::int64_t>(std::floor(time / cycle));
  int phase = 0;
  while (phase < 5 && w >= logo_phase_seconds(kLogoPhaseOrder[phase])) {
    w -= logo_phase_seconds(kLogoPhaseOrder[phase]);
    ++phase, ++k;
  }
  if (phase == 5) phase = 0, w = 0.0;  // rounding at the cycle's end: k already counts the 5 phases
  return {kLogoPhaseOrder[phase], phase, w, k};
}

std::vector<LogoStroke> logo_strokes(double time) {
  LogoPhase const ph = logo_phase_at(time);
  auto const d = logo_hop_distances(ph.source);
  double const E = *std::max_element(d.begin(), d.end());
  double const w = ph.into;
  LogoVariant const& v = kVariants[3];
  std::vector<LogoStroke> out;
  for (auto [a, b] : kLogoLinks) {
    double const p = std::min(d[a], d[b]);
    bool const equal = d[a] == d[b];
    // Links grow outwards hop by hop: those at the source run from 0.35 to 1.15, just when the
    // next hop starts. Links between equally distant nodes grow from both ends at once.
    double const S = 0.8 * p + 0.35, G = equal ? 0.6 : 0.8;
    // Erasing runs the other way, farthest first: for E = 2 it starts at 7.7 for p = 1 and at 8.05
    // for p = 0.
    double const F = 0.35 * (E - p) + 0.8 * E + 5.75;
    LogoStroke s;
    int const near = d[b] < d[a] ? b : a;
    s.from = v.nodes[near];
    s.to = v.nodes[near == a ? b : a];
    s.two_halves = equal;
    s.opacity = 0.95f;
    if (w < S) continue;
    if (w < S + G) {
      s.progress = static_cast<float>(in_out((w - S) / G)), s.width = 3.4f, s.tip_radius = 3.6f;
    } else if (w < F) {
      // Once complete, the stroke thickens from 3.4 to 5.0 within 0.45 s; erasing thins it back
      // within 0.2 s.
      double const x = std::clamp((w - S - G) / 0.45, 0.0, 1.0);
      s.progress = 1.0f, s.width = static_cast<float>(3.4 + 1.6 * (1.0 - std::pow(1.0 - x, 3.0)));
    } else if (w < F + 0.55) {
      s.progress = static_cast<float>(1.0 - in_out((w - F) / 0.55));
      s.width = static_cast<float>(5.0 - 1.6 * std::clamp((w - F) / 0.2, 0.0, 1.0));
      s.tip_radius = 3.6f;
    } else {
      continue;
    }
    out.push_back(s);
  }
  constexpr std::array<std::array<int, 2>, 3> kAccents = {{{3, 4}, {1, 4}, {2, 3}}};
  for (int which = 0; which < 2; ++which) {
    // The second modulo keeps the index in 0..2 when the counter is negative; the two accents of a
    // phase always differ.
    std::int64_t const entry = ((ph.source + 2 * ph.counter + which) % 3 + 3) % 3;
    // Each accent lasts 2.3 s and the second starts 1.6 s after the first, so they overlap for 0.7
    // s.
    double const j = w - (0.8 * E + (which == 0 ? 1.75 : 3.35));
    LogoStroke s;
    s.accent = true, s.width = 2.4f, s.opacity = 0.6f;
    if (j < 0.0) continue;
    if (j < 0.8) {
      s.progress = static_cast<float>(in_out(j / 0.8)), s.tip_radius = 2.4f;
    } else if (j < 1.7) {
      s.progress = 1.0f;
    } else if (j < 2.3) {
      s.progress = static_cast<float>(1.0 - in_out((j - 1.7) / 0.6)), s.tip_radius = 2.4f;
    } else {
      continue;
    }
    // The two accents run in opposite directions, and both swap with each phase.
    bool const forward = (ph.counter % 2 == 0) == (which == 0);
    auto const [x, y] = kAccents[static_cast<std::size_t>(entry)];
    s.from = v.nodes[forward ? x : y];
    s.to = v.nodes[forward ? y : x];
    out.push_back(s);
  }
  return out;
}

void paint_brand_logo(Painter const& painter, ImRect rect, ImU32 colour, double time) {
  LogoVariant const& v = kVariants[3];
  Placement const p = place(rect, v.grid);
  auto at = [&](ImVec2 g) { return ImVec2(p.origin.x + g.x * p.unit, p.origin.y + g.y * p.unit); };
  for (LogoStroke const& s : logo_strokes(time)) {
    // Skips strokes too short to see, which would otherwise show as a dot at their tip.
    if (s.progress <= 0.002f) continue;
    ImU32 const c = scaled(colour, s.opacity);
    auto segment = [&](ImVec2 from, ImVec2 to, float progress) {
      ImVec2 const end(from.x + (to.x - from.x) * progress, from.y + (to.y - from.y) * progress);
      painter.line(at(from), at(end), s.width * p.unit, c);
      if (s.tip_radius) painter.circle_filled(at(end), *s.tip_radius * p.unit, c);
    };
    if (s.two_halves) {
      // Each half covers half the progress, so they meet in the middle at 1.
      segment(s.from, s.to, s.progress / 2.0f);
      segment(s.to, s.from, s.progress / 2.0f);
    } else {
      segment(s.from, s.to, s.progress);
    }
  }
  for (ImVec2 n : v.nodes) painter.circle_filled(at(n), 10.0f * p.unit, colour);
}

}  // namespace orbel::app
