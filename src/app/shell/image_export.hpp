#pragma once
// "Export image (PNG, 2x view)": the canvas drawn once more offscreen at
// twice its pixel size, without focus dimming, and written as a PNG. Runs in
// the frame, on the UI thread's context.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "analysis/registry.hpp"
#include "core/error.hpp"
#include "store/destination_gate.hpp"

namespace orbel::render {
class CanvasRenderer;
struct PacketRequest;
}

namespace orbel::app {

class AppState;
struct Workspace;

struct ExportSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(ExportSize const&) const = default;
};
// The canvas's pixel size times two, each side saturated into 32 bits.
ExportSize image_export_size(std::array<float, 2> canvas_pixels);

// The export's packet request: centred on the camera (not the canvas
// offset), zoom and node size doubled, the screen's budgets, no labels, no
// degree column and no edge representation carried over.
render::PacketRequest image_export_request(Workspace const& ws, ExportSize size);

// The PNG path with its extension replaced by "json".
std::filesystem::path image_sidecar_path(std::filesystem::path const& png);

// The destination gate's rows of an image export: the PNG and its sidecar.
std::vector<store::Written> image_export_outputs(std::filesystem::path const& png);

// Builds the export packet, draws it, puts the on-screen packet back into
// the renderer and writes the PNG. Nothing is written when any step before
// the file fails. No workspace, scene or style columns: nothing to do.
core::Status export_image(AppState& state, render::CanvasRenderer& canvas, std::filesystem::path const& path);

// Runs the export and reports it: "exported image {path}", or the error
// notice "image export: {error}". The PNG and its sidecar pass the window's
// destination gate first (a refusal writes nothing); no origin counts as the
// user's own request.
void export_image_with_notice(AppState& state, render::CanvasRenderer& canvas, std::filesystem::path const& path,
                              std::optional<analysis::RequestOrigin> origin = std::nullopt);

}  // namespace orbel::app
