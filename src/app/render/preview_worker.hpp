#pragma once
// The stage's two background renderers: the live preview, redrawn at the
// stage's pixel size whenever the composition's look, size or camera
// changes, and the checked frame, one picture at the output's own size and
// quality. Each is a long-lived worker thread fed through a request channel;
// a shared counter, raised by the UI thread for every request and every
// abandonment, tells the worker which request is still wanted, so older ones
// are skipped unrendered or stopped mid-way. Nothing is written to disk and
// no job entry exists: the frames come back over the result channel.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/jobs/auxiliary.hpp"
#include "app/render/render_tab_state.hpp"
#include "compose/offline_frame.hpp"
#include "compose/offline_renderer.hpp"
#include "compose/prepare.hpp"
#include "compose/sampling.hpp"
#include "gpu/context.hpp"
#include "viewmodel/composition.hpp"

namespace orbel::app {
class AppState;

// The frame a preview worker sends over the result channel.
struct PreviewFrame : render::PreviewFrame {};
}  // namespace orbel::app

namespace orbel::app::render {

using namespace ::orbel::render;

// Instances per draw batch of a preview worker's offline renderer.
inline constexpr std::uint64_t kPreviewBatchCapacity = 1'048'576;
inline constexpr float kSpinnerSize = 10.0f;

// One picture a preview worker is asked for; moved to the worker.
struct PreviewRequest {
  std::uint8_t kind = kLivePreview;
  compose::RenderSettings settings;
  std::uint64_t preview_key = 0;
  // The 1080-line frame the composition's sizes are meant for, in the
  // output's aspect; the renderer scales every size by height ÷ 1080.
  std::array<double, 2> reference{1920.0, 1080.0};
  std::uint8_t quality = 0;  // 0 for the live preview
  // Camera and look at the composition's time, the override applied.
  compose::SampledFrame frame;
  compose::PreparedSceneHandle scene;
  std::uint64_t seq = 0;  // the counter's value after this request raised it
};

// The reference frame of an output: (max(w, 1) ÷ max(h, 1)) × 1080 by 1080.
std::array<double, 2> reference_frame(viewmodel::Output const& output);

// The composition's camera and look at its time (the override replacing the
// camera); none without a prepared scene to sample the animation against.
std::optional<compose::SampledFrame> sample_current_frame(RenderTabState const& tab);

// A frame for the request from rendered pixels and the renderer's figures.
std::shared_ptr<::orbel::app::PreviewFrame const> make_preview_frame(PreviewRequest const& request,
                                                                    std::vector<std::uint8_t> rgba,
                                                                    compose::RenderStats const& stats);
// Renders one request into memory with an offline renderer; `stop` aborts
// with the cancelled error. Other failures carry the renderer's text.
core::Result<std::shared_ptr<::orbel::app::PreviewFrame const>> render_preview_request(
    compose::OfflineRenderer& renderer, PreviewRequest const& request, std::function<bool()> const& stop);
// On the worker's thread: its own GPU context and an offline renderer on it.
PreviewRendererFactory gpu_preview_renderer(std::optional<gpu::GpuContext> gpu);

// Starts the worker "render-preview-{kind}" answering on `sender`, with the
// offline GPU renderer on `gpu` unless a factory is given. A refused thread
// gives the error "preview: spawn preview worker: {}".
std::expected<::orbel::app::PreviewWorker, std::string> spawn_preview_worker(std::optional<gpu::GpuContext> gpu,
                                                                            std::uint8_t kind, JobSender sender,
                                                                            PreviewRendererFactory factory = {});

// Raises the kind's counter, sends the request with the new value and
// records the slot as pending. Starts the worker first when there is none;
// a refused worker is reported and leaves the slot not pending. True when
// the request went out.
bool send_preview_request(AppState& state, PreviewRequest request, std::array<std::uint32_t, 2> stage_px = {});

// Drops a pending check: its worker's counter is raised, so the check is
// skipped or stopped, and "Checking…" ends.
void abandon_check(RenderTabState& tab);

// A checked frame of this moment at the output's size and quality; nothing
// without a composition or a prepared scene of its scene key.
void start_check_frame(AppState& state);
// "Check frame", or "Checking…" with a spinner while a check is pending.
void check_frame_button(AppState& state);

// The frame a worker sent, as the render tab keeps it.
PreviewFrame take_preview_frame(std::shared_ptr<::orbel::app::PreviewFrame const> const& frame);

}  // namespace orbel::app::render
