#include "compose/gpu_need.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "compose/frame_renderer.hpp"
#include "compose/offline_renderer.hpp"
#include "compose/sampling.hpp"
#include "compose/timeline.hpp"
#include "compose/video_job.hpp"
#include "core/numeric.hpp"

namespace orbel::compose {

namespace {

// A film longer than this is sampled at its keyframes and this many evenly
// spaced frames: every easing is monotone between keyframes, so the look
// values that size a tile peak at keyframes, and the even frames take in
// what several tracks do between them.
constexpr std::uint64_t kEveryFrameUpTo = 1u << 16;

std::vector<double> film_times(Timeline const& timeline, viewmodel::Composition const& composition) {
  std::uint64_t const total = frame_total(composition);
  double const fps = composition.output.fps;
  std::vector<double> times;
  std::uint64_t const step = total <= kEveryFrameUpTo ? 1 : total / kEveryFrameUpTo;
  for (std::uint64_t i = 0; i < total; i += step) times.push_back(static_cast<double>(i) / fps);
  if (step > 1) {
    times.push_back(static_cast<double>(total - 1) / fps);
    for (double t : keyframe_times(timeline)) times.push_back(t);
  }
  return times;
}

}  // namespace

std::uint64_t instance_capacity(PreparedScene const& scene, std::uint64_t cap) {
  std::uint64_t const most = std::max<std::uint64_t>(scene.edges.size(), scene.draw_order.size());
  return std::clamp<std::uint64_t>(most, 1, std::max<std::uint64_t>(cap, 1));
}

Result<std::uint64_t> render_gpu_bytes(PreparedScene const& scene, viewmodel::Composition const& composition,
                                       RenderSettings const& settings, std::uint64_t capacity,
                                       std::optional<double> still_time) {
  auto timeline = parse_timeline_script(composition.animation.script);
  if (!timeline) return std::unexpected(ComposeError::format("animation: " + timeline.error().display()));
  LayoutBounds const bounds = scene_layout_bounds(scene);
  std::vector<double> const times = still_time ? std::vector<double>{*still_time} : film_times(*timeline, composition);
  std::uint64_t targets = 0;
  for (double t : times) {
    SampledFrame const frame = sample_timeline(*timeline, composition, bounds, t);
    // The GPU's side limit is not known yet; a tile past it is refused by
    // the render in its own words.
    auto geo = tile_geometry(frame_tile_input(scene, frame, settings, std::numeric_limits<std::uint32_t>::max()));
    if (!geo) continue;
    targets = std::max(targets, target_bytes(target_key(*geo), gpu::TextureFormat::Rgba32F));
  }
  return core::saturating_add(targets, instance_buffer_bytes(capacity));
}

}  // namespace orbel::compose
