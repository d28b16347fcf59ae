#pragma once
// Agents' previews of the live view: once the view a request names is ready,
// it is drawn offscreen on the window's own renderer at the requested size,
// encoded as PNG and handed to the control service with its provenance.
// Unprepared requests stay queued (nothing blocks the frame) for at most 20 s
// of the state's clock.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/error.hpp"

namespace orbel::gpu {
class GpuContext;
}
namespace orbel::render {
class CanvasRenderer;
}
namespace orbel::app {
class AppState;
}

namespace orbel::app::agent {

inline constexpr std::uint64_t kInlinePngLimit = 2'097'152;
inline constexpr int kPreviewAttempts = 3;
inline constexpr double kPreviewShrink = 0.7;
inline constexpr auto kPreviewReadyWait = std::chrono::seconds(20);
inline constexpr std::string_view kStalePreviewRecovery =
    "The view changed before the preview rendered; inspect and preview the current revision.";

struct PreviewSize {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  double scale = 1;  // image pixels per canvas point
  bool operator==(PreviewSize const&) const = default;
};

// The image for a canvas of `canvas_pt` points whose larger side becomes
// `longest` pixels: each side rounded half away from zero, at least 1.
PreviewSize preview_size(std::array<float, 2> canvas_pt, std::uint32_t longest);

// RGBA rows top down to PNG bytes; the default is the PNG writer.
using PreviewEncoder =
    std::function<core::Result<std::string>(std::uint32_t width, std::uint32_t height, std::span<std::uint8_t const>)>;

// Answers the service's pending previews that can be answered now, in queue
// order; does nothing without a control service.
void answer_previews(AppState& state, gpu::GpuContext const& gpu, render::CanvasRenderer& canvas,
                     PreviewEncoder const& encode = {});

}  // namespace orbel::app::agent
