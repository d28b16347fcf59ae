#pragma once
// The small callbacks a job hands a long operation of another subsystem:
// through them the operation reports into the job's progress cell, asks the
// job's cancellation flag whether to stop, or asks a preview worker whether a
// newer request has been posted. Each hook borrows what it reads or writes
// from the body that makes it and must not outlive that body's call.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "compose/tile_sinks.hpp"
#include "core/job.hpp"
#include "core/progress.hpp"

namespace orbel::app {

// What a film render reports after each step.
using RenderProgress = compose::FrameProgress;

// done := fraction × 1000, truncated toward zero; NaN and negative fractions
// give 0, fractions above 1 a count above 1000.
std::function<void(float)> fraction_progress_hook(core::ProgressCell const& cell);

// Whether the job's cancellation flag is set; reads it without a lock.
std::function<bool()> cancel_requested_hook(core::JobHandle const& job);

// "finishing the video", or "frame {} of {}" with the frame shown as current
// (never past the count), both grouped by thin spaces, and " · {} left" when
// an estimate exists.
std::string video_progress_text(RenderProgress const& progress);

// Stores the done count from the fraction, then the message. The count and
// the message are written under two short locks with the formatting between
// them, so a reader may see the new count beside the previous message.
std::function<void(RenderProgress const&)> video_progress_hook(core::ProgressCell const& cell);

// A new stage without total or unit; resets the done count.
std::function<void(std::string_view)> stage_progress_hook(core::ProgressCell const& cell);

// True once the worker's request counter has moved on from `request`, the
// request whose frame is being rendered.
std::function<bool()> preview_stale_hook(std::atomic<std::uint64_t> const& counter, std::uint64_t request);

// Preview frames report no progress.
std::function<void(float)> no_progress_hook();

}  // namespace orbel::app
