/*
 * Builds the small callables through which long operations report progress, poll for cancellation
 * or notice a newer preview request. They capture the progress cell, job handle or counter by
 * reference, so they are cheap to make but valid only while those objects live.
 */
#include "app/jobs/progress_hooks.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "app/kit/numbers.hpp"
#include "app/render/animation_panel.hpp"

namespace orbel::app {

std::function<void(float)> fraction_progress_hook(core::ProgressCell const& cell) {
  return [&cell](float fraction) { core::set_progress_fraction(cell, fraction); };
}

std::function<bool()> cancel_requested_hook(core::JobHandle const& job) {
  return [&job] { return job.cancel_requested(); };
}

std::string video_progress_text(RenderProgress const& progress) {
  if (progress.finishing) return "finishing the video";
  // Frames count from zero, so frame 0 of 240 reads as 1 of 240, and a frame value of 240 stays at
  // 240. The largest value is not incremented, since it would wrap to 0.
  std::uint64_t const shown = std::min(progress.frame == UINT64_MAX ? progress.frame : progress.frame + 1,
                                       progress.frames);
  std::string const left = progress.eta_seconds
                               ? fmt::format(" · {} left", render::format_duration_short(*progress.eta_seconds))
                               : std::string();
  return fmt::format("frame {} of {}{}", format_grouped_u64(shown), format_grouped_u64(progress.frames), left);
}

std::function<void(RenderProgress const&)> video_progress_hook(core::ProgressCell const& cell) {
  return [&cell](RenderProgress const& progress) {
    core::set_progress_fraction(cell, progress.fraction);
    std::string text = video_progress_text(progress);
    core::set_progress_message(cell, std::move(text));
  };
}

std::function<void(std::string_view)> stage_progress_hook(core::ProgressCell const& cell) {
  return [&cell](std::string_view stage) { core::set_progress_stage(cell, stage, std::nullopt, {}); };
}

std::function<bool()> preview_stale_hook(std::atomic<std::uint64_t> const& counter, std::uint64_t request) {
  // The counter is read afresh on each call while the request number is a copy. Relaxed order is
  // enough because only the number is compared and no other data is read on the strength of it.
  return [&counter, request] { return counter.load(std::memory_order_relaxed) != request; };
}

std::function<void(float)> no_progress_hook() {
  // A callable that does nothing can be invoked without a check, whereas calling an empty
  // std::function throws.
  return [](float) {};
}

}  // namespace orbel::app
