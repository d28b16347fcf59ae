/*
 * Builds the job bodies that prepare a scene, render a still image and render a video, along with
 * the settings and summary texts they use. Each body owns its request and does its work only when
 * a job thread runs it. The two render bodies check their input, create a GPU context and a
 * renderer on it, run the compose job with hooks tied to the job's handle, and return a
 * RenderFinished message with a one-line summary. Preparation is a separate job, and the render
 * bodies fail at once without its scene.
 */
#include "app/jobs/render_jobs.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "app/jobs/progress_hooks.hpp"
#include "app/kit/numbers.hpp"
#include "app/render/animation_panel.hpp"
#include "app/render/compose_words.hpp"
#include "compose/composition_io.hpp"
#include "compose/frame_renderer.hpp"
#include "compose/offline_renderer.hpp"

namespace orbel::app {
namespace {

// Cancelled stays cancelled, so the job ends without a failure message;
// everything else fails the job in the window's words for it.
core::CoreError job_error(compose::ComposeError const& error) {
  if (error.is(compose::ComposeError::Kind::Cancelled)) return core::CoreError::cancelled();
  return core::CoreError::message(render::compose_failure_words(error));
}

// Returns a reference to either the shared budget or the one placed in the caller's fallback. The
// fallback must therefore be declared outside the call and outlive the use of the result.
core::MemoryBudget const& budget_or_default(std::shared_ptr<core::MemoryBudget> const& budget,
                                            std::optional<core::MemoryBudget>& fallback) {
  if (budget) return *budget;
  fallback.emplace(core::default_memory_limit_bytes());
  return *fallback;
}

// The total of 1000 with a per mille unit fits the fraction hooks, which store 0.25 as 250.
void set_rendering_stage(core::ProgressCell const& cell) { core::set_progress_stage(cell, "rendering", 1000, "\u2030"); }

// The offline renderer of the job thread's own GPU context, which must
// outlive it (the renderer keeps a pointer to it).
core::Result<std::unique_ptr<compose::OfflineRenderer>> make_job_renderer(gpu::GpuThreadContext const& thread) {
  auto offline = compose::create_offline_renderer(thread, kRenderBatchCapacity);
  if (!offline) return std::unexpected(job_error(offline.error()));
  return std::move(*offline);
}

}  // namespace

compose::RenderSettings still_render_settings(viewmodel::Output const& output, std::uint8_t quality) {
  // Works on a copy, so the composition keeps its own quality. Values above 3 are clamped before
  // the cast: 7 becomes 3.
  viewmodel::Output at = output;
  at.quality = static_cast<viewmodel::Quality>(std::min<std::uint8_t>(quality, 3));
  return compose::render_settings_for(at);
}

std::string still_render_summary(compose::RenderReport const& report) {
  // The time is given in seconds with one decimal, so 1234 ms reads as 1.2 s.
  return fmt::format("{}×{}, {}, {}, {:.1f} s", report.size[0], report.size[1],
                     format_count(report.nodes_drawn, "node", "nodes"), format_count(report.edges_drawn, "edge", "edges"),
                     report.render_ms / 1000.0);
}

std::string video_render_summary(compose::VideoReport const& report) {
  // The reused part appears only when frames were resumed; otherwise the empty string leaves no
  // gap in the text.
  std::string const reused =
      report.resumed > 0 ? fmt::format(" ({} reused)", format_grouped_u64(report.resumed)) : std::string();
  return fmt::format("{}, {}×{}, {} frames{}, {}", compose::video_format_label(report.format), report.size[0],
                     report.size[1], format_grouped_u64(report.frames), reused,
                     render::format_duration_short(report.total_ms / 1000.0));
}

JobBody prepare_render_body(PrepareRenderRequest request) {
  return [request = std::move(request)](JobContext const& context) -> core::Result<std::optional<JobMsg>> {
    std::optional<core::MemoryBudget> fallback;
    auto prepared = compose::prepare_scene(request.dataset, request.composition, request.layout_scene,
                                           stage_progress_hook(context.handle.progress),
                                           budget_or_default(request.budget, fallback));
    auto payload = std::make_shared<PreparedScene>();
    payload->generation = request.generation;
    // A failed preparation does not fail the job: the payload holds either the scene or the
    // error's text, and the message is returned in both cases.
    if (prepared) payload->scene = std::move(*prepared);
    else payload->scene = prepared.error().display();
    return JobMsg(msg::ScenePrepared{request.epoch, std::move(payload)});
  };
}

JobBody render_image_body(RenderImageRequest request) {
  return [request = std::move(request)](JobContext const& context) -> core::Result<std::optional<JobMsg>> {
    auto const& cell = context.handle.progress;
    set_rendering_stage(cell);
    // Checked before the GPU context is created, so a missing scene costs no GPU setup.
    if (!request.scene) return std::unexpected(core::CoreError::message("no prepared scene"));
    auto thread = gpu::GpuThreadContext::make(request.gpu);
    if (!thread) return std::unexpected(std::move(thread).error());
    // The context, renderer and frame renderer are declared in order of dependence. They are
    // destroyed in reverse, so each one outlives what was built on it, on the early returns as
    // well.
    auto renderer = make_job_renderer(*thread);
    if (!renderer) return std::unexpected(std::move(renderer).error());
    compose::GpuFrameRenderer frames(**renderer);
    compose::RenderSettings const settings = still_render_settings(request.composition.output, request.quality);
    // Both hooks borrow from the job context, which is valid because the render call below
    // finishes before this body returns.
    compose::RenderHooks const hooks{.is_cancelled = cancel_requested_hook(context.handle),
                                     .progress = fraction_progress_hook(cell)};
    std::optional<core::MemoryBudget> fallback;
    // The still is taken at the composition's own current time.
    auto report = compose::render_still_job(frames, *request.scene, request.composition, settings, request.output,
                                            request.composition.time, hooks,
                                            budget_or_default(request.budget, fallback));
    if (!report) return std::unexpected(job_error(report.error()));
    auto outcome = std::make_shared<RenderOutcome>(RenderOutcome{request.output, still_render_summary(*report)});
    return JobMsg(msg::RenderFinished{request.epoch, std::move(outcome)});
  };
}

JobBody render_video_body(RenderVideoRequest request) {
  return [request = std::move(request)](JobContext const& context) -> core::Result<std::optional<JobMsg>> {
    auto const& cell = context.handle.progress;
    set_rendering_stage(cell);
    if (!request.scene) return std::unexpected(core::CoreError::message("no prepared scene"));
    // Refused before the GPU is touched; the renderer would refuse it too.
    if (auto checked = compose::check_video_settings(request.composition); !checked)
      return std::unexpected(job_error(checked.error()));
    auto thread = gpu::GpuThreadContext::make(request.gpu);
    if (!thread) return std::unexpected(std::move(thread).error());
    auto renderer = make_job_renderer(*thread);
    if (!renderer) return std::unexpected(std::move(renderer).error());
    compose::GpuFrameRenderer frames(**renderer);
    // Unlike the still's plain fraction, the video hook also writes a message with the frame
    // number and the time left.
    compose::FrameHooks const hooks{.is_cancelled = cancel_requested_hook(context.handle),
                                    .progress = video_progress_hook(cell)};
    std::optional<core::MemoryBudget> fallback;
    auto report = compose::render_video_job(frames, *request.scene, request.composition, request.settings,
                                            request.folder, hooks, budget_or_default(request.budget, fallback));
    // A cancelled render passes through job_error as well and keeps its cancelled kind, so it is
    // not reported as a failure.
    if (!report) return std::unexpected(job_error(report.error()));
    // The outcome names the folder given in the request, where a still names its output file.
    auto outcome = std::make_shared<RenderOutcome>(RenderOutcome{request.folder, video_render_summary(*report)});
    return JobMsg(msg::RenderFinished{request.epoch, std::move(outcome)});
  };
}

}  // namespace orbel::app
