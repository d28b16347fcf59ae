/*
 * Renders the current view offscreen at twice the canvas's pixel size and saves it as a PNG with a
 * JSON description beside it. `export_image_with_notice` asks the destination gate first; then
 * `export_image` builds a packet from the doubled request, swaps it into the shared renderer,
 * draws, and swaps the screen's packet back before it writes a file. The sidecar comes last, made
 * from the same packet, camera and size as the picture, so its mode and statistics are those of
 * the export and not of the screen.
 */
#include "app/shell/image_export.hpp"

#include <cmath>
#include <string>

#include "app/shell/frame_rules.hpp"
#include "app/shell/version.hpp"
#include "app/state/app_state.hpp"
#include "app/state/export_gate.hpp"
#include "app/state/saved_views.hpp"
#include "app/state/state_dump.hpp"
#include "core/durable.hpp"
#include "core/json/json.hpp"
#include "core/numeric.hpp"
#include "core/png_writer.hpp"
#include "render/canvas.hpp"
#include "render/offscreen.hpp"
#include "render/source.hpp"
#include "render/visible_packet.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"
#include "viewmodel/view_json.hpp"
#include "store/failure_words.hpp"

namespace orbel::app {

ExportSize image_export_size(std::array<float, 2> canvas_pixels) {
  // Doubling as a double keeps the product finite for any finite float, so only the cast has to
  // limit the range: 800 by 600 becomes 1600 by 1200.
  auto side = [](float v) { return core::saturating_cast<std::uint32_t>(static_cast<double>(v) * 2.0); };
  return {side(canvas_pixels[0]), side(canvas_pixels[1])};
}

namespace {

constexpr char kExportNote[] =
    "dense areas are drawn as spatial-cell groups over their members' footprint, lightened by log screen density; "
    "edges are summed and shown with log opacity; aggregate connections are exact directed counts between cells, "
    "weakest omitted beyond budget";

// How the image was made, keys sorted, no newline after the closing brace.
core::Result<std::string> sidecar_text(Workspace const& ws, render::Camera const& camera, ExportSize size,
                                       render::VisiblePacket const& packet) {
  json::Object o;
  o.set("camera", json::to_value(camera));
  o.set("dataset_id", ws.dataset ? json::Value(ws.dataset->manifest().dataset_id) : json::Value(nullptr));
  o.set("edges", json::to_value(ws.edge_view));
  o.set("filters", json::to_value(ws.predicates));
  // Without a dataset this stays empty, so the sidecar still has a "fingerprints" key holding an
  // empty object, while "dataset_id" is null.
  Fingerprints prints;
  if (ws.dataset)
    prints = view_fingerprints(ws.dataset->root(), ws.layout_slot,
                               render::collect_analysis_dependencies(ws.style, ws.predicates));
  json::Object fingerprints;
  for (auto const& [key, value] : prints) fingerprints.set(key, json::Value(value));
  o.set("fingerprints", json::Value(std::move(fingerprints)));
  o.set("layout", ws.layout_slot ? json::Value(*ws.layout_slot) : json::Value(nullptr));
  // `style_columns` is dereferenced unchecked here; `export_image` has already returned if it is
  // unset.
  o.set("legend", json::Value(legend_line(ws.style_columns->legend)));
  o.set("mode", json::Value(std::string(render::packet_mode_name(packet))));
  o.set("note", json::Value(kExportNote));
  o.set("orbel_version", json::Value(kAppVersion));
  o.set("stats", json::Value(render::packet_stats_text(packet.stats)));
  o.set("size", json::to_value(std::vector<std::uint32_t>{size.width, size.height}));
  o.set("style", json::to_value(ws.style));
  auto text = json::write_pretty(json::Value(std::move(o)));
  if (!text) return std::unexpected(text.error().to_core());
  return std::move(*text);
}

}  // namespace

render::PacketRequest image_export_request(Workspace const& ws, ExportSize size) {
  render::PacketRequest r;
  r.center = ws.camera.center;
  // Zoom and viewport double together, so their ratio, and with it the area framed, stays that of
  // the canvas: 800 pixels at zoom 3 match 1600 at zoom 6.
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
  return r;
}

std::filesystem::path image_sidecar_path(std::filesystem::path const& png) {
  std::filesystem::path out = png;
  // Only the last extension goes: "a.b.png" gives "a.b.json", and a name without one gains
  // ".json".
  out.replace_extension("json");
  return out;
}

std::vector<store::Written> image_export_outputs(std::filesystem::path const& png) {
  return {{png, store::WriteKind::File, kGateFile, {}, {}},
          {image_sidecar_path(png), store::WriteKind::Description, kGateFile, png, {}}};
}

core::Status export_image(AppState& state, render::CanvasRenderer& canvas, std::filesystem::path const& path) {
  if (!state.workspace) return {};
  Workspace& ws = *state.workspace;
  if (!ws.scene || !ws.style_columns) return {};
  // Checked first: a name the file system cannot take must not cost a render.
  if (path.native().find('\0') != std::string::npos)
    return std::unexpected(core::CoreError::message("file name contained an unexpected NUL byte"));
  ExportSize const size = image_export_size(state.canvas_size);
  // Zero or below takes the factor 1 further down, which avoids the division. Otherwise a size
  // factor of 3 at 1.5 pixels per point gives f = 2, and the look is built with 2 * 2 = 4.
  float const ppp = state.pixels_per_point;
  render::VisiblePacket const packet =
      render::build_visible_packet(*ws.scene, *ws.style_columns, image_export_request(ws, size));

  // The size factor of the screen's packet, without the screen's scale.
  float const f = ppp > 0 ? node_size_factor(ws.packet_summary, ppp, ws.style.base_node_px) / ppp : 1.0f;
  bool const marked = ws.style_columns->marked_nodes && !ws.style_columns->marked_nodes->empty();
  // No focus dimming in the image: dim and edge dim 1, no crossing dim.
  render::CanvasLook const look =
      canvas_looks(ws.style, 2.0f * f, 2.0f, false, marked, ws.dataset && ws.dataset->directed()).main;
  // Must match the centre and zoom in `image_export_request`, since the packet was built for that
  // view.
  render::Camera const camera{ws.camera.center, ws.camera.zoom * 2.0};

  // An array cannot have zero elements, so one dummy entry gives the empty spans a valid address
  // when there is no dataset.
  static std::uint32_t const no_ends[1] = {0};
  std::span<std::uint32_t const> src = ws.dataset ? ws.dataset->src() : std::span<std::uint32_t const>(no_ends, 0);
  std::span<std::uint32_t const> dst = ws.dataset ? ws.dataset->dst() : std::span<std::uint32_t const>(no_ends, 0);
  // A failed upload is carried on inside `image` instead of being returned here, because an early
  // return would skip putting the screen's packet back.
  auto uploaded = canvas.upload_visible_packet(packet, src, dst, false);
  core::Result<std::vector<std::uint8_t>> image =
      uploaded ? render::render_offscreen_image(canvas, camera, size.width, size.height, look, look, {0, 0, 0, 1})
               : core::Result<std::vector<std::uint8_t>>(std::unexpected(uploaded.error()));
  // The next frame shows the screen's packet whatever happened above.
  if (ws.packet) {
    auto back = canvas.upload_visible_packet(*ws.packet, src, dst, false);
    // The first error wins: a failed restore is returned only when the drawing succeeded, and then
    // no file is written; otherwise the drawing's own error is returned below.
    if (!back && image) return std::unexpected(back.error());
  }
  if (!image) return std::unexpected(image.error());
  // Alpha is the fourth byte of each RGBA pixel, at 3, 7, 11 and so on; setting it to 255 makes
  // the PNG opaque whatever blending left there.
  for (std::size_t i = 3; i < image->size(); i += 4) (*image)[i] = 255;
  ORBEL_TRY_VOID(core::encode_png(path, size.width, size.height, core::PngColour::Rgba, *image));
  // A sidecar that fails leaves the written PNG in place.
  ORBEL_TRY(std::string sidecar, sidecar_text(ws, camera, size, packet));
  while (!sidecar.empty() && sidecar.back() == '\n') sidecar.pop_back();
  return core::write_file_durable(image_sidecar_path(path), sidecar);
}

void export_image_with_notice(AppState& state, render::CanvasRenderer& canvas, std::filesystem::path const& path,
                              std::optional<analysis::RequestOrigin> origin) {
  // Repeats the early exits of `export_image`, whose success status would otherwise announce an
  // image that was not written.
  if (!state.workspace || !state.workspace->scene || !state.workspace->style_columns) return;
  // Checked before the render: a refused export must cost nothing.
  if (refused_destinations(state, "image export", image_export_outputs(path),
                           origin.value_or(analysis::RequestOrigin::CommandLine)))
    return;
  if (auto done = export_image(state, canvas, path); done)
    push_notice(state, "exported image " + path.string(), false);
  else
    push_notice(state, "image export: " + store::failure_words(done.error()), true);
}

}  // namespace orbel::app
