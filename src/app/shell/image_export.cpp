#include "app/shell/image_export.hpp"

#include <cmath>
#include <string>

#include "app/shell/frame_rules.hpp"
#include "app/state/app_state.hpp"
#include "core/numeric.hpp"
#include "core/png_writer.hpp"
#include "render/canvas.hpp"
#include "render/offscreen.hpp"
#include "render/visible_packet.hpp"

namespace orbel::app {

ExportSize image_export_size(std::array<float, 2> canvas_pixels) {
  auto side = [](float v) { return core::saturating_cast<std::uint32_t>(static_cast<double>(v) * 2.0); };
  return {side(canvas_pixels[0]), side(canvas_pixels[1])};
}

std::filesystem::path image_sidecar_path(std::filesystem::path const& png) {
  std::filesystem::path out = png;
  out.replace_extension("json");
  return out;
}

core::Status export_image(AppState& state, render::CanvasRenderer& canvas, std::filesystem::path const& path) {
  if (!state.workspace) return {};
  Workspace& ws = *state.workspace;
  if (!ws.scene || !ws.style_columns) return {};
  // Checked first: a name the file system cannot take must not cost a render.
  if (path.native().find('\0') != std::string::npos)
    return std::unexpected(core::CoreError::message("file name contained an unexpected NUL byte"));
  ExportSize const size = image_export_size(state.canvas_size);
  float const ppp = state.pixels_per_point;

  render::PacketRequest r;
  r.center = ws.camera.center;
  r.zoom = ws.camera.zoom * 2.0;
  r.viewport = {static_cast<float>(size.width), static_cast<float>(size.height)};
  r.node_budget = r.edge_budget = r.agg_budget = 1'000'000;
  r.edge_fill = 60.0;
  r.group_width = 1.0f;
  r.display_masks = ws.display_filter;
  r.label_limit = 0;
  r.node_px = ws.style.base_node_px * 2.0f;
  r.hub_collapse_px = 0.0f;
  r.show_edges = ws.style.show_edges;
  render::VisiblePacket const packet = render::build_visible_packet(*ws.scene, *ws.style_columns, r);

  // The size factor of the screen's packet, without the screen's scale.
  float const f = ppp > 0 ? node_size_factor(ws.packet_summary, ppp, ws.style.base_node_px) / ppp : 1.0f;
  bool const marked = ws.style_columns->marked_nodes && !ws.style_columns->marked_nodes->empty();
  // No focus dimming in the image: dim and edge dim 1, no crossing dim.
  render::CanvasLook const look =
      canvas_looks(ws.style, 2.0f * f, 2.0f, false, marked, ws.dataset && ws.dataset->directed()).main;
  render::Camera const camera{ws.camera.center, ws.camera.zoom * 2.0};

  static std::uint32_t const no_ends[1] = {0};
  std::span<std::uint32_t const> src = ws.dataset ? ws.dataset->src() : std::span<std::uint32_t const>(no_ends, 0);
  std::span<std::uint32_t const> dst = ws.dataset ? ws.dataset->dst() : std::span<std::uint32_t const>(no_ends, 0);
  auto uploaded = canvas.upload_visible_packet(packet, src, dst, false);
  core::Result<std::vector<std::uint8_t>> image =
      uploaded ? render::render_offscreen_image(canvas, camera, size.width, size.height, look, look, {0, 0, 0, 1})
               : core::Result<std::vector<std::uint8_t>>(std::unexpected(uploaded.error()));
  // The next frame shows the screen's packet whatever happened above.
  if (ws.packet) {
    auto back = canvas.upload_visible_packet(*ws.packet, src, dst, false);
    if (!back && image) return std::unexpected(back.error());
  }
  if (!image) return std::unexpected(image.error());
  for (std::size_t i = 3; i < image->size(); i += 4) (*image)[i] = 255;
  // The stored-file guard (an export queued from a script file must not
  // replace an existing file) and the JSON sidecar go here.
  return core::encode_png(path, size.width, size.height, core::PngColour::Rgba, *image);
}

void export_image_with_notice(AppState& state, render::CanvasRenderer& canvas, std::filesystem::path const& path) {
  if (!state.workspace || !state.workspace->scene || !state.workspace->style_columns) return;
  if (auto done = export_image(state, canvas, path); done)
    push_notice(state, "exported image " + path.string(), false);
  else
    push_notice(state, "image export: " + done.error().display(), true);
}

}  // namespace orbel::app
