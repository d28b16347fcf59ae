#pragma once
// What the render workspace keeps between frames: the current composition
// and its saved copy, the composition list and the pending actions of the
// Scene tab, the animation script with its last good timeline, playback,
// the prepared scene and the preview frames and images. Owned and changed by
// the UI thread only; jobs and workers get copies or shared references and
// answer over the result channel.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/jobs/auxiliary.hpp"
#include "app/state/clock.hpp"
#include "app/state/layer_records.hpp"
#include "compose/prepare.hpp"
#include "compose/timeline.hpp"
#include "core/job.hpp"
#include "viewmodel/composition.hpp"

namespace orbel::app::render {

// Code of orbel::app names the renderer's types as `render::...`; with this
// namespace nested in orbel::app those names are looked up here first, so the
// renderer's namespace is made visible through it. Nothing here may share a
// name with a renderer type.
using namespace ::orbel::render;

// The controls panel's tabs, in bar order.
enum class RenderTab : std::uint8_t { Scene = 0, Look = 1, Output = 2 };

// A camera in the composition's units: layout coordinates and pixels of a
// 1080-line frame per layout unit.
struct RenderCamera {
  double x = 0.0;
  double y = 0.0;
  double zoom = 1.0;
  bool operator==(RenderCamera const&) const = default;
};

inline constexpr std::uint8_t kLivePreview = 0;
inline constexpr std::uint8_t kCheckedFrame = 1;

// Everything a preview frame carries except its pixels.
struct PreviewFrameInfo {
  std::uint32_t width = 0, height = 0;  // as rendered
  std::uint64_t seq = 0;                // the request's sequence number
  std::uint8_t kind = kLivePreview;
  std::uint32_t supersample = 1;
  bool edges_sampled = false;
  std::uint32_t sample_stride = 1;
  double render_ms = 0.0;
  std::uint64_t preview_key = 0;
  double time = 0.0;  // composition seconds
  std::uint8_t quality = 0;
  RenderCamera camera;
};

// A frame from a preview worker: RGBA8 rows top to bottom, colour not
// multiplied by alpha, width × height × 4 bytes when the worker is right.
struct PreviewFrame {
  PreviewFrameInfo info;
  std::vector<std::uint8_t> rgba;
};

// A frame loaded as a GUI texture (possibly reduced to fit the GPU), with
// the description of the frame as rendered.
struct ShownFrame {
  GuiTexture texture;
  PreviewFrameInfo info;
};

struct RunningRender {
  std::string output_path;
  core::JobHandle job;
};

struct ScriptError {
  std::string message;
  std::uint64_t line = 1;
  bool operator==(ScriptError const&) const = default;
};

struct PlayStart {
  AppClock::time_point at;
  double from = 0.0;  // the composition time at that instant, seconds
};

struct PreparedEntry {
  std::uint64_t key = 0;
  compose::PreparedSceneHandle scene;
};

struct PreparationFailure {
  std::uint64_t key = 0;
  std::string message;
};

// The last request sent to a preview worker and whether its frame is due.
struct PreviewRequestSlot {
  bool pending = false;
  std::uint64_t seq = 0;
  std::uint64_t preview_key = 0;
  std::array<std::uint32_t, 2> stage_px{};  // live preview only
};

struct RenderTabState {
  RenderTab tab = RenderTab::Scene;

  // Compositions.
  std::optional<viewmodel::Composition> current;
  std::optional<viewmodel::Composition> saved_copy;
  // The bundle the current composition was installed from (or composed in);
  // it is never written into another.
  std::filesystem::path composition_root;
  std::optional<AppClock::time_point> last_save;
  std::vector<std::string> composition_names;
  std::optional<std::string> rename_text;
  bool delete_confirmation = false;
  std::optional<viewmodel::Composition> previous_composition;
  bool replace_confirmation = false;
  // The workspace epoch and layout slot of the last failed attempt to compose from
  // the view, so that the attempt (and its notice) is not repeated every frame.
  std::optional<std::pair<std::uint64_t, std::string>> compose_refused;

  // Animation.
  std::string script_text;
  std::optional<ScriptError> script_error;
  compose::Timeline timeline;
  bool script_editor_open = false;
  std::optional<PlayStart> play_start;
  std::optional<RenderCamera> camera_override;

  // Scene preparation and renders.
  std::optional<PreparedEntry> prepared;
  std::optional<std::uint64_t> preparation;  // scene key of the running "Prepare render"
  std::optional<PreparationFailure> preparation_failure;
  std::optional<RunningRender> running_render;
  std::optional<std::string> last_output;

  // Previews. The frame loop wakes every 30 ms while either slot is set.
  // The workers by kind, none until first needed; dropping the last owner
  // closes the worker's request channel, so its thread ends after the frame
  // in progress.
  std::array<std::shared_ptr<::orbel::app::PreviewWorker>, 2> preview_workers;
  PreviewRequestSlot live_request;
  PreviewRequestSlot check_request;
  std::vector<PreviewFrame> incoming_frames;  // oldest first
  std::optional<ShownFrame> live_image;
  std::optional<ShownFrame> checked_image;
};

// The frame loop's two request slots: a live preview or a checked frame is
// due, or a scene preparation runs.
inline bool render_request_pending(RenderTabState const& tab) {
  return tab.live_request.pending || tab.check_request.pending || tab.preparation.has_value();
}

}  // namespace orbel::app::render
