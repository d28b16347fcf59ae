/*
 * Computes one frame's look and camera at a given time. sample_timeline starts from the
 * composition's own values and overwrites those that a non-empty track animates. For each track
 * ends_at finds the two surrounding keyframes and an eased fraction, and the track's kind then
 * decides whether camera, background or a look parameter is mixed. Keyframes must be sorted by
 * time, because they are found by binary search.
 */
#include "compose/sampling.hpp"

#include <algorithm>
#include <cmath>

#include "compose/look.hpp"
#include "render/palette.hpp"

namespace orbel::compose {

namespace {

// Maps 0 to 0 and 1 to 1 on each curve. At r = 0.25, In gives 0.015625, Out 0.578125 and InOut
// 0.0625; the two halves of InOut meet at 0.5.
double ease(Easing e, double r) {
  switch (e) {
    case Easing::Linear: return r;
    case Easing::In: return r * r * r;
    case Easing::Out: {
      const double s = 1.0 - r;
      return 1.0 - s * s * s;
    }
    case Easing::InOut: {
      if (r < 0.5) return 4.0 * r * r * r;
      const double s = 2.0 - 2.0 * r;
      return 1.0 - s * s * s / 2.0;
    }
  }
  return r;
}

// Points into the caller's keyframe vector, so it is valid only while that vector is unchanged.
// When one keyframe holds, a and b are the same and u is 0.
struct Ends {
  Keyframe const* a;
  Keyframe const* b;
  double u;
};

// The keyframes around t and the eased mix between them; before the first
// and after the last keyframe the nearest one holds.
Ends ends_at(std::vector<Keyframe> const& keys, double t) {
  // Finds the first keyframe strictly later than t, so a time exactly on a keyframe starts from
  // it, and of several at one time the last wins. `keys` must not be empty.
  const auto it = std::upper_bound(keys.begin(), keys.end(), t, [](double v, Keyframe const& k) { return v < k.time; });
  const std::size_t n = static_cast<std::size_t>(it - keys.begin());
  if (n == 0) return {&keys.front(), &keys.front(), 0.0};
  if (n == keys.size()) return {&keys.back(), &keys.back(), 0.0};
  Keyframe const& a = keys[n - 1];
  Keyframe const& b = keys[n];
  // The floor on the divisor avoids dividing by zero. The later keyframe's easing shapes the
  // segment: for times 2 and 4, t = 3 gives r = 0.5, which In turns into 0.125.
  const double r = std::clamp((t - a.time) / std::max(b.time - a.time, 1e-9), 0.0, 1.0);
  return {&a, &b, ease(b.easing, r)};
}

struct CameraState {
  std::array<double, 2> center;
  double zoom;
};

// A NaN in either coordinate selects the centre of the bounds for both. The key's zoom is a
// multiple of the fitting zoom.
CameraState camera_end(Keyframe const& k, std::array<double, 2> bounds_centre, double fit) {
  CameraKey const& c = std::get<CameraKey>(k.value);
  const bool fitted = std::isnan(c.x) || std::isnan(c.y);
  return {fitted ? bounds_centre : std::array<double, 2>{c.x, c.y}, c.zoom * fit};
}

// Geometric zoom; the centre keeps one layout point fixed on screen while
// the zoom changes, so the path passes through both ends.
CameraState camera_mix(CameraState const& s0, CameraState const& s1, double u) {
  if (u <= 0.0) return s0;
  if (u >= 1.0) return s1;
  const double z0 = s0.zoom, z1 = s1.zoom;
  // Interpolates the logarithm, so equal steps of u scale by equal factors: halfway from 1 to 4 is
  // 2.
  const double zoom = std::exp(std::log(z0) + (std::log(z1) - std::log(z0)) * u);
  const double g0 = 1.0 / z0, g1 = 1.0 / z1;
  CameraState out{{}, zoom};
  for (std::size_t i = 0; i < 2; ++i) {
    const double c0 = s0.center[i], c1 = s1.center[i];
    // With nearly equal zooms the fixed point's divisor g1 - g0 approaches zero, so the centre
    // moves in a straight line instead.
    if (std::max(g0, g1) * 1e-9 > std::abs(g0 - g1)) {
      out.center[i] = c0 + u * (c1 - c0);
    } else {
      // j is the fixed point. From centre 0 at zoom 1 to centre 3 at zoom 4, j is 4; at zoom 2 the
      // centre is 4 - 4 / 2 = 2, and at zoom 4 it is 3.
      const double j = (c0 * g1 - c1 * g0) / (g1 - g0);
      out.center[i] = j + (c0 - j) * z0 / zoom;
    }
  }
  return out;
}

// Mixes in OKLab rather than in sRGB values, then converts back.
render::Rgb colour_mix(render::Rgb const& a, render::Rgb const& b, float u) {
  const auto la = render::srgb_to_oklab(a);
  const auto lb = render::srgb_to_oklab(b);
  std::array<float, 3> mixed{};
  for (std::size_t i = 0; i < 3; ++i) mixed[i] = la[i] + (lb[i] - la[i]) * u;
  return render::oklab_to_srgb(mixed);
}

}  // namespace

// The tighter axis decides. A 1920 by 1080 output over bounds of 1920 by 540 compares 1 with 2 and
// returns about 0.92. A zero output side counts as 1.
double fit_zoom(viewmodel::Output const& output, LayoutBounds const& bounds) {
  const float w = static_cast<float>(std::max<std::uint32_t>(output.width, 1));
  const float h = static_cast<float>(std::max<std::uint32_t>(output.height, 1));
  const float ex = std::fmax(bounds.max[0] - bounds.min[0], 0.001f);
  const float ey = std::fmax(bounds.max[1] - bounds.min[1], 0.001f);
  const float a = 1080.0f * w / h;
  return static_cast<double>(0.92f * std::min(a / ex, 1080.0f / ey));
}

SampledFrame sample_timeline(Timeline const& timeline, viewmodel::Composition const& composition,
                             LayoutBounds const& bounds, double time) {
  // Values a document holds beyond a slider's range are drawn at its end,
  // as the timeline's are: a glow radius of 1e30 would blur without end.
  SampledFrame frame{drawn_look(composition.look), composition.camera.center, composition.camera.zoom,
                     composition.camera.zoom, time, composition.seed};
  if (timeline.empty()) return frame;
  const double fit = fit_zoom(composition.output, bounds);
  const std::array<double, 2> centre{
      (static_cast<double>(bounds.min[0]) + static_cast<double>(bounds.max[0])) / 2.0,
      (static_cast<double>(bounds.min[1]) + static_cast<double>(bounds.max[1])) / 2.0};
  for (auto const& [kind, keys] : timeline) {
    if (keys.empty()) continue;
    const Ends e = ends_at(keys, time);
    // A track holds the values of its kind when the parser built it; a
    // hand-made one that does not is passed over.
    if (e.a->value.index() != e.b->value.index()) continue;
    if (kind == kCameraTrack && std::holds_alternative<CameraKey>(e.a->value)) {
      const CameraState s = camera_mix(camera_end(*e.a, centre, fit), camera_end(*e.b, centre, fit), e.u);
      frame.center = s.center;
      frame.zoom = s.zoom;
    } else if (kind == kBackgroundTrack && std::holds_alternative<ColourKey>(e.a->value)) {
      frame.look.background =
          colour_mix(std::get<ColourKey>(e.a->value), std::get<ColourKey>(e.b->value), static_cast<float>(e.u));
    } else if (kind < kLookParamCount && std::holds_alternative<float>(e.a->value)) {
      const float va = std::get<float>(e.a->value), vb = std::get<float>(e.b->value);
      set_look_param(static_cast<LookParam>(kind), frame.look, va + (vb - va) * static_cast<float>(e.u));
    }
  }
  return frame;
}

std::vector<double> keyframe_times(Timeline const& timeline) {
  std::vector<double> all;
  for (auto const& [kind, keys] : timeline)
    for (Keyframe const& k : keys) all.push_back(k.time);
  std::ranges::sort(all);
  std::vector<double> out;
  // Compares with the last kept time, not the last seen: of 0, 0.6e-6 and 1.2e-6, the first and
  // third stay.
  for (double t : all)
    if (out.empty() || std::abs(t - out.back()) >= 1e-6) out.push_back(t);
  return out;
}

// A track without keyframes counts as absent, just as sample_timeline skips it.
bool has_track(Timeline const& timeline, TrackKind kind) {
  auto it = timeline.find(kind);
  return it != timeline.end() && !it->second.empty();
}

}  // namespace orbel::compose
