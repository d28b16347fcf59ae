#pragma once
// The render tab's three jobs: "Prepare render" prepares a composition's
// scene, "Render image" renders one still PNG and "Render video" a folder
// of PNG frames, each on its own job thread with its own GPU context and
// offline renderer. Progress runs in per mille through the progress hooks;
// Cancel reaches the renderer through the job's flag and ends the job
// cancelled, leaving the frames already written for a later render to reuse.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "app/jobs/job_list.hpp"
#include "compose/offline_frame.hpp"
#include "compose/prepare.hpp"
#include "compose/still_job.hpp"
#include "compose/video_job.hpp"
#include "core/budget.hpp"
#include "gpu/context.hpp"
#include "render/scene.hpp"
#include "store/dataset.hpp"
#include "viewmodel/composition.hpp"

namespace orbel::app {

inline constexpr std::string_view kPrepareRenderLabel = "Prepare render";
inline constexpr std::string_view kRenderImageLabel = "Render image";
inline constexpr std::string_view kRenderVideoLabel = "Render video";
// Instances per draw batch of a job's offline renderer.
inline constexpr std::uint64_t kRenderBatchCapacity = 1'048'576;

// The payload of `ScenePrepared`: the prepared scene, or the text of the
// preparation's error, with the generation of the request.
struct PreparedScene {
  std::variant<compose::PreparedSceneHandle, std::string> scene;
  std::uint64_t generation = 0;
};

// The payload of `RenderFinished`: the PNG file or the frames folder, and a
// one-line summary.
struct RenderOutcome {
  std::filesystem::path output;
  std::string summary;
};

struct PrepareRenderRequest {
  Epoch epoch = 0;
  viewmodel::Composition composition;
  store::DatasetHandle dataset;
  // The view's scene of the composition's layout, when it has one: spares
  // reading and indexing the layout again.
  std::shared_ptr<render::Scene const> layout_scene;
  std::uint64_t generation = 0;
  std::shared_ptr<core::MemoryBudget> budget;  // none: the default budget
};

struct RenderImageRequest {
  Epoch epoch = 0;
  gpu::GpuContext gpu;
  viewmodel::Composition composition;  // rendered at its `time`
  std::filesystem::path output;        // the PNG file
  compose::PreparedSceneHandle scene;
  std::uint8_t quality = 0;  // 0 … 3
  std::shared_ptr<core::MemoryBudget> budget;
};

struct RenderVideoRequest {
  Epoch epoch = 0;
  gpu::GpuContext gpu;
  viewmodel::Composition composition;  // its output format decides what is written
  compose::RenderSettings settings;
  std::filesystem::path folder;
  compose::PreparedSceneHandle scene;
  std::shared_ptr<core::MemoryBudget> budget;
};

// A still at quality q (above 3 counts as 3): q + 1 samples per pixel,
// edges sampled above 1 500 000 and 16 segments per curve at the draft
// quality (else all edges and 32), batches of 1 048 576, tiles of at most
// 4096 pixels, the output's size.
compose::RenderSettings still_render_settings(viewmodel::Output const& output, std::uint8_t quality);

// "{w}×{h}, {nodes} nodes, {edges} edges, {seconds:.1f} s".
std::string still_render_summary(compose::RenderReport const& report);
// "{format}, {w}×{h}, {frames} frames{ (n reused)}, {duration}".
std::string video_render_summary(compose::VideoReport const& report);

// Always ends succeeded, with `ScenePrepared` carrying the scene or the
// error text, so that a failed preparation reaches the tab as data.
JobBody prepare_render_body(PrepareRenderRequest request);
// `RenderFinished`, cancelled, or failed with the renderer's text.
JobBody render_image_body(RenderImageRequest request);
JobBody render_video_body(RenderVideoRequest request);

}  // namespace orbel::app
