/*
 * Turns requests for preview pictures into work for background threads, and rendered pixels into
 * frames for the tab. On the UI thread a request finds or starts the worker of its kind, raises
 * that worker's generation counter, travels under the new number and is noted in the kind's slot.
 * On the worker's side a factory builds the GPU context and renderer, then each request is
 * unpacked, rendered into memory and wrapped with the facts the stage needs to place and label it.
 * Slots and tab state stay with the UI thread; the request crosses over as a shared constant.
 */
#include "app/render/preview_worker.hpp"

#include <algorithm>
#include <utility>

#include "app/kit/facade.hpp"
#include "app/kit/widgets.hpp"
#include "app/render/launch.hpp"
#include "app/render/workspace.hpp"
#include "app/state/app_state.hpp"
#include "compose/frame_renderer.hpp"

namespace orbel::app::render {

namespace {

// An abort stays the cancelled error, which the worker drops silently.
core::CoreError preview_error(compose::ComposeError const& error) {
  if (error.is(compose::ComposeError::Kind::Cancelled)) return core::CoreError::cancelled();
  return core::CoreError::message(error.display());
}

// The worker's GPU context and the offline renderer made on it; the
// renderer keeps a pointer to the context, so neither moves once made.
class GpuPreviewRenderer final : public ::orbel::app::PreviewRenderer {
 public:
  explicit GpuPreviewRenderer(gpu::GpuThreadContext thread) : thread_(std::move(thread)) {}
  // The renderer is made here and not in the constructor because it points at thread_: by now the
  // object sits at its final heap address, and a failure can be returned. render() dereferences
  // renderer_, so start() must have succeeded first.
  core::Status start() {
    auto made = compose::create_offline_renderer(thread_, kPreviewBatchCapacity);
    if (!made) return std::unexpected(preview_error(made.error()));
    renderer_ = std::move(*made);
    return {};
  }
  core::Result<std::shared_ptr<::orbel::app::PreviewFrame const>> render(
      ::orbel::app::PreviewRequest const& request, std::function<bool()> const& stop) override {
    // The cast is unchecked and holds because send_preview_request packs a render::PreviewRequest
    // there. Inside this namespace the bare name means that type; the queue's envelope is
    // ::orbel::app::PreviewRequest.
    auto const* wanted = static_cast<PreviewRequest const*>(request.settings.get());
    if (wanted == nullptr) return std::unexpected(core::CoreError::message("empty preview request"));
    return render_preview_request(*renderer_, *wanted, stop);
  }

 private:
  gpu::GpuThreadContext thread_;
  std::unique_ptr<compose::OfflineRenderer> renderer_;  // destroyed before the context
};

PreviewRequestSlot& slot_of(RenderTabState& tab, std::uint8_t kind) {
  return kind == kCheckedFrame ? tab.check_request : tab.live_request;
}

// The tab's worker of this kind, started when missing; none when refused
// (reported, and the kind's request is no longer pending).
::orbel::app::PreviewWorker* ensure_worker(AppState& state, std::uint8_t kind) {
  RenderTabState& tab = state.render_tab;
  // A reference into the tab's array, so the assignment below fills the tab's own entry and the
  // next call returns at once. The kind must be 0 or 1.
  auto& held = tab.preview_workers[kind];
  if (held) return held.get();
  // With a preview renderer of the tests', no GPU context is made.
  gpu::GpuContext const* const offline = state.preview_renderer ? nullptr : offline_gpu(state);
  auto started = spawn_preview_worker(offline ? std::optional<gpu::GpuContext>(*offline) : std::nullopt, kind,
                                      state.result_tx, state.preview_renderer);
  if (!started) {
    push_notice(state, started.error(), true);
    slot_of(tab, kind).pending = false;
    return nullptr;
  }
  // The deleter asks the worker to stop, where it has a stop function, before freeing it, so
  // dropping the last owner is all a caller has to do.
  held = std::shared_ptr<::orbel::app::PreviewWorker>(new ::orbel::app::PreviewWorker(std::move(*started)),
                                                      [](::orbel::app::PreviewWorker* worker) {
                                                        if (worker->stop) worker->stop();
                                                        delete worker;
                                                      });
  return held.get();
}

}  // namespace

// Raising both sides to at least 1 avoids a division by zero. An output of 1920×1200 gives 1728 by
// 1080, a portrait one of 1080×1920 gives 607.5 by 1080.
std::array<double, 2> reference_frame(viewmodel::Output const& output) {
  double const w = std::max<std::uint32_t>(output.width, 1);
  double const h = std::max<std::uint32_t>(output.height, 1);
  return {w / h * 1080.0, 1080.0};
}

std::optional<compose::SampledFrame> sample_current_frame(RenderTabState const& tab) {
  if (!tab.current || !tab.prepared || !tab.prepared->scene) return std::nullopt;
  compose::SampledFrame frame = compose::sample_timeline(
      tab.timeline, *tab.current, compose::scene_layout_bounds(*tab.prepared->scene), tab.current->time);
  // Only centre and zoom are replaced; the look still comes from the timeline at this time.
  if (tab.camera_override) {
    frame.center = {tab.camera_override->x, tab.camera_override->y};
    frame.zoom = tab.camera_override->zoom;
  }
  return frame;
}

// Kind, number, key, time and camera come from the request and not from the tab, which may have
// moved on during the render. The stage later reprojects the picture from info.camera and compares
// info.preview_key, so both must describe what was really drawn.
std::shared_ptr<::orbel::app::PreviewFrame const> make_preview_frame(PreviewRequest const& request,
                                                                    std::vector<std::uint8_t> rgba,
                                                                    compose::RenderStats const& stats) {
  auto frame = std::make_shared<::orbel::app::PreviewFrame>();
  PreviewFrameInfo& info = frame->info;
  info.width = request.settings.width;
  info.height = request.settings.height;
  info.seq = request.seq;
  info.kind = request.kind;
  info.supersample = std::max<std::uint32_t>(request.settings.supersample, 1);
  info.edges_sampled = stats.sampled;
  info.sample_stride = stats.stride;
  info.render_ms = stats.render_ms;
  info.preview_key = request.preview_key;
  info.time = request.frame.time;
  info.quality = request.quality;
  info.camera = RenderCamera{request.frame.center[0], request.frame.center[1], request.frame.zoom};
  frame->rgba = std::move(rgba);
  return frame;
}

core::Result<std::shared_ptr<::orbel::app::PreviewFrame const>> render_preview_request(
    compose::OfflineRenderer& renderer, PreviewRequest const& request, std::function<bool()> const& stop) {
  if (!request.scene) return std::unexpected(core::CoreError::message("no prepared scene"));
  compose::RenderHooks const hooks{.is_cancelled = stop, .progress = {}};
  auto image = compose::render_offline_image(renderer, *request.scene, request.frame, request.settings, hooks);
  if (!image) return std::unexpected(preview_error(image.error()));
  return make_preview_frame(request, std::move(image->pixels), image->stats);
}

PreviewRendererFactory gpu_preview_renderer(std::optional<gpu::GpuContext> gpu) {
  // The context is captured by value, so the factory does not depend on the caller's copy. The
  // object is handed over only after start() has succeeded, which is why render() can use its
  // renderer without a test.
  return [gpu = std::move(gpu)]() -> core::Result<std::unique_ptr<::orbel::app::PreviewRenderer>> {
    if (!gpu) return std::unexpected(core::CoreError::message("no GPU context"));
    auto thread = gpu::GpuThreadContext::make(*gpu);
    if (!thread) return std::unexpected(std::move(thread).error());
    auto renderer = std::make_unique<GpuPreviewRenderer>(std::move(*thread));
    if (auto started = renderer->start(); !started) return std::unexpected(std::move(started).error());
    return std::unique_ptr<::orbel::app::PreviewRenderer>(std::move(renderer));
  };
}

std::expected<::orbel::app::PreviewWorker, std::string> spawn_preview_worker(std::optional<gpu::GpuContext> gpu,
                                                                            std::uint8_t kind, JobSender sender,
                                                                            PreviewRendererFactory factory) {
  // A given factory wins and the context then goes unused. The default one fails with "no GPU
  // context" when it is called without a context.
  if (!factory) factory = gpu_preview_renderer(std::move(gpu));
  return ::orbel::app::spawn_preview_worker(std::move(sender), kind, std::move(factory));
}

bool send_preview_request(AppState& state, PreviewRequest request, std::array<std::uint32_t, 2> stage_px) {
  RenderTabState& tab = state.render_tab;
  // Every kind but the checked frame counts as live, which keeps the index into the two-entry
  // worker array in range.
  std::uint8_t const kind = request.kind == kCheckedFrame ? kCheckedFrame : kLivePreview;
  ::orbel::app::PreviewWorker* worker = ensure_worker(state, kind);
  if (worker == nullptr) return false;
  // fetch_add returns the old value, hence the + 1: a counter at 4 becomes 5 and this request
  // carries 5. From that moment request 4 is no longer the wanted one.
  std::uint64_t const seq = worker->generation->fetch_add(1, std::memory_order_acq_rel) + 1;
  request.seq = seq;
  // Read before the move below, because the slot needs the key after the request has gone into the
  // payload.
  std::uint64_t const key = request.preview_key;
  Epoch const epoch = state.workspace ? state.workspace->epoch : 0;
  auto payload = std::make_shared<PreviewRequest const>(std::move(request));
  if (!worker->requests.send(::orbel::app::PreviewRequest{seq, epoch, std::move(payload)})) {
    // The worker's channel is closed: a fresh worker takes the next request.
    tab.preview_workers[kind].reset();
    slot_of(tab, kind).pending = false;
    return false;
  }
  // Filled only once the send has succeeded; a failed send clears the pending flag but leaves
  // number, key and size as they were.
  PreviewRequestSlot& slot = slot_of(tab, kind);
  slot.pending = true;
  slot.seq = seq;
  slot.preview_key = key;
  slot.stage_px = stage_px;
  return true;
}

void abandon_check(RenderTabState& tab) {
  if (auto const& worker = tab.preview_workers[kCheckedFrame])
    worker->generation->fetch_add(1, std::memory_order_acq_rel);
  // Cleared at once, without waiting for the worker to react, so the button can be used again
  // straight away.
  tab.check_request.pending = false;
}

void start_check_frame(AppState& state) {
  RenderTabState& tab = state.render_tab;
  if (!tab.current || !tab.prepared || !tab.prepared->scene) return;
  // The prepared scene may still belong to an earlier scene key. Rendering it with the present
  // look would mix two states, so the click does nothing until the keys agree.
  if (tab.prepared->key != scene_key(*tab.current)) return;
  auto frame = sample_current_frame(tab);
  if (!frame) return;
  viewmodel::Output const& output = tab.current->output;
  PreviewRequest request{.kind = kCheckedFrame,
                         .settings = checked_frame_settings(output),
                         .preview_key = preview_key(tab, *tab.current),
                         .reference = reference_frame(output),
                         .quality = static_cast<std::uint8_t>(output.quality),
                         .frame = std::move(*frame),
                         .scene = tab.prepared->scene,
                         .seq = 0};
  // No stage size is passed, as a checked frame takes its size from the output. The result can be
  // ignored because a failed send has already cleared the pending flag.
  send_preview_request(state, std::move(request));
}

void check_frame_button(AppState& state) {
  // Kept in a local because the click below can set the flag. Label and disabling use the value
  // from before the click, while the spinner test reads the flag again and so shows in the same
  // frame as the click.
  bool const pending = state.render_tab.check_request.pending;
  KitButton const button{.text = pending ? "Checking…" : "Check frame",
                         .compact = true,
                         .style = ButtonStyle::Secondary};
  ImGui::BeginDisabled(pending);
  Response const clicked = kit_button(button);
  ImGui::EndDisabled();
  on_hover_text(clicked, "Render this moment at the output's size and quality");
  if (!pending && clicked.clicked) start_check_frame(state);
  if (state.render_tab.check_request.pending) {
    ImGui::SameLine();
    kit_spinner(kSpinnerSize);
  }
}

// Copies the base part, pixels included, out of the shared constant frame; the derived type adds
// no members, so nothing is lost. A null pointer gives a frame without pixels.
PreviewFrame take_preview_frame(std::shared_ptr<::orbel::app::PreviewFrame const> const& frame) {
  if (!frame) return {};
  return static_cast<PreviewFrame const&>(*frame);
}

}  // namespace orbel::app::render
