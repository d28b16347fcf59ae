/*
 * Answers queued preview requests: each passes a chain of checks, is drawn and encoded at
 * shrinking sizes until the PNG fits, and is finished through the control service with a
 * description of the image. A request whose view is still preparing is skipped and met again on a
 * later call; its first sighting is kept in the bridge to bound the wait. Drawing borrows the
 * window's renderer, so the screen's packet is uploaded again after each attempt. The checks must
 * come first, because the drawing code dereferences the workspace, scene, style columns and
 * dataset without testing them.
 */
#include "app/agent/previews.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/agent/bridge.hpp"
#include "app/agent/host.hpp"
#include "app/shell/frame_rules.hpp"
#include "app/state/app_state.hpp"
#include "control/dispatch_preview.hpp"
#include "control/service.hpp"
#include "core/png_writer.hpp"
#include "render/canvas.hpp"
#include "render/offscreen.hpp"
#include "render/packet.hpp"
#include "render/visible_packet.hpp"
#include "store/dataset.hpp"

namespace orbel::app::agent {

namespace ca = control_api;

namespace {

std::uint32_t image_side(double v) {
  double const r = std::round(v);  // halves away from zero
  // Negated so that NaN, which fails every comparison, also becomes 1.
  if (!(r >= 1)) return 1;
  // Clamped before the cast, since converting an out-of-range double to an integer is undefined.
  if (r >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

// JSON has no NaN or infinity, so those become null.
json::Value number(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }

std::string edge_lod_text(render::EdgeRepresentation const& edges) {
  switch (edges.kind) {
    case render::EdgeRepresentation::Kind::None: return "none";
    case render::EdgeRepresentation::Kind::Original: return "original";
    case render::EdgeRepresentation::Kind::Aggregated: return fmt::format("aggregated (depth {})", edges.depth);
  }
  return "none";
}

// The camera and packet travel with the PNG so that the provenance describes what was drawn, not
// the state at some later point.
struct Rendered {
  std::string png;
  PreviewSize size;
  render::Camera camera;
  render::VisiblePacket packet;
};

// One attempt at `longest` pixels: the packet for the image's camera, drawn
// offscreen, then the screen's own packet put back into the renderer.
std::variant<Rendered, ca::ControlError> render_once(AppState& state, render::CanvasRenderer& canvas,
                                                     std::uint32_t longest, PreviewEncoder const& encode) {
  Workspace& ws = *state.workspace;
  // The canvas size is in physical pixels; a missing density counts as 1, which also avoids
  // dividing by zero.
  float const ppp = state.pixels_per_point > 0 ? state.pixels_per_point : 1.0f;
  std::array<float, 2> const canvas_pt{state.canvas_size[0] / ppp, state.canvas_size[1] / ppp};
  PreviewSize const size = preview_size(canvas_pt, longest);
  // The camera keeps its centre; its zoom in points per unit is scaled to
  // image pixels, so the image shows the window's world rectangle.
  render::Camera const camera{ws.camera.center, ws.camera.zoom / ppp * size.scale};
  // The floor of 1 keeps strokes from thinning in small images. Above it, the division by ppp in
  // the next line cancels the one multiplied in here: at scale 1.5 and ppp 2, k is 3 and k *
  // sparse is 1.5 times the size factor.
  float const k = std::max(static_cast<float>(size.scale) * ppp, 1.0f);
  float const sparse = node_size_factor(ws.packet_summary, ppp, ws.style.base_node_px) / ppp;

  render::PacketRequest r;
  r.center = camera.center;
  r.zoom = camera.zoom;
  r.viewport = {static_cast<float>(size.width), static_cast<float>(size.height)};
  r.node_budget = r.edge_budget = r.agg_budget = 1'000'000;
  r.edge_fill = 60.0;
  r.group_width = 1.0f;
  r.display_masks = ws.display_filter;
  // No labels are packed, which is why the provenance lists them as omitted.
  r.label_limit = 0;
  r.node_px = ws.style.base_node_px * k * sparse;
  r.hub_collapse_px = 0.0f;
  r.show_edges = ws.style.show_edges;
  render::VisiblePacket packet = render::build_visible_packet(*ws.scene, *ws.style_columns, r);

  bool const marked = ws.style_columns->marked_nodes && !ws.style_columns->marked_nodes->empty();
  render::CanvasLook const look =
      canvas_looks(ws.style, k * sparse, k, false, marked, ws.dataset && ws.dataset->directed()).main;
  auto const& ds = *ws.dataset;
  // A failed upload skips the draw and passes its error on as the image result, so both failures
  // leave through the same return below.
  auto uploaded = canvas.upload_visible_packet(packet, ds.src(), ds.dst(), false);
  core::Result<std::vector<std::uint8_t>> image =
      uploaded ? render::render_offscreen_image(canvas, camera, size.width, size.height, look, look, {0, 0, 0, 1})
               : core::Result<std::vector<std::uint8_t>>(std::unexpected(uploaded.error()));
  if (ws.packet) (void)canvas.upload_visible_packet(*ws.packet, ds.src(), ds.dst(), false);
  if (!image) return ca::make_control_error(ca::ErrorCode::Internal, "render: " + image.error().display(), false);
  // Every fourth byte is alpha; forcing it to 255 makes the PNG opaque whatever blending left
  // there.
  for (std::size_t i = 3; i < image->size(); i += 4) (*image)[i] = 255;
  // An empty std::function tests false and selects the built-in writer.
  auto png = encode ? encode(size.width, size.height, *image)
                    : core::encode_png_bytes(size.width, size.height, core::PngColour::Rgba, *image);
  if (!png) return ca::make_control_error(ca::ErrorCode::Internal, "png: " + png.error().display(), false);
  return Rendered{std::move(*png), size, camera, std::move(packet)};
}

// Builds the metadata from the finished attempt, so pixels, camera and counts match the image
// actually sent, even after it was shrunk. The style comes from the live view through the host.
json::Value provenance(AppState& state, control::ControlService const& service, control::PendingPreview const& request,
                       Rendered const& shot, std::uint64_t revision) {
  DesktopHost host(state);
  auto view = host.view_state();
  json::Object o;
  o.set("view_revision", json::Value(revision));
  o.set("renderer", json::Value("orbel canvas renderer, offscreen"));
  o.set("pixels", json::Value(json::Value::Array{json::Value(shot.size.width), json::Value(shot.size.height)}));
  // Half the image in world units: 800 pixels at zoom 4 reach 100 units to each side of the
  // centre.
  double const half_w = shot.size.width * 0.5 / shot.camera.zoom;
  double const half_h = shot.size.height * 0.5 / shot.camera.zoom;
  auto const& c = shot.camera.center;
  json::Object cam;
  cam.set("center", json::Value(json::Value::Array{number(c[0]), number(c[1])}));
  cam.set("zoom", number(shot.camera.zoom));
  cam.set("visible", json::Value(json::Value::Array{number(c[0] - half_w), number(c[1] - half_h),
                                                    number(c[0] + half_w), number(c[1] + half_h)}));
  o.set("camera", json::Value(std::move(cam)));
  // Masked for the requesting profile as orbel_inspect masks it.
  o.set("style", control::preview_style_value(service, host, request));
  auto const& stats = shot.packet.stats;
  o.set("nodes_drawn", json::Value(stats.nodes_drawn));
  o.set("aggregated_groups", json::Value(stats.groups_drawn));
  o.set("edges_drawn", json::Value(stats.edges_drawn));
  o.set("edge_lod", json::Value(edge_lod_text(shot.packet.edges)));
  json::Value::Array omits{json::Value("node labels (drawn by the interface, not the graph renderer)"),
                           json::Value("focus and path highlight overlays"),
                           json::Value("panels, lens and interface overlays")};
  // Whatever the view state reports as undescribed joins the fixed omissions, when there is a view
  // state.
  if (view)
    for (auto const& u : view->undescribed) omits.emplace_back(u);
  o.set("omits", json::Value(std::move(omits)));
  o.set("includes", json::Value(json::Value::Array{json::Value("nodes and edges with the view's style, mapping, filters and marks")}));
  return json::Value(std::move(o));
}

ca::ControlError not_ready(std::string text) {
  return ca::make_control_error(ca::ErrorCode::NotReady, std::move(text), true);
}

}  // namespace

// An 800 x 500 canvas with longest 1000 gives 1000 x 625 at scale 1.25. The scale is the unrounded
// ratio, so it can differ slightly from what the rounded shorter side implies.
PreviewSize preview_size(std::array<float, 2> canvas_pt, std::uint32_t longest) {
  double const w = canvas_pt[0], h = canvas_pt[1];
  double const side = std::max(w, h);
  // An empty canvas gives the default 1 x 1 size instead of a division by zero.
  if (!(side > 0)) return {};
  // Multiplied before dividing, so that exact halves stay exact.
  return {image_side(longest * w / side), image_side(longest * h / side), longest / side};
}

void answer_previews(AppState& state, gpu::GpuContext const&, render::CanvasRenderer& canvas,
                     PreviewEncoder const& encode) {
  if (!state.agent_bridge || !state.agent_bridge->service) return;
  AgentBridge& bridge = *state.agent_bridge;
  control::ControlService& service = *bridge.service;
  auto const now = state.now();
  // Forget the first sightings of requests the service no longer holds.
  std::erase_if(bridge.preview_seen, [&](auto const& entry) {
    return std::ranges::find(service.previews, entry.first, &control::PendingPreview::job_id) == service.previews.end();
  });
  // The loop runs over a copy, so changes to the service's queue while answering cannot invalidate
  // it.
  auto const requests = service.previews;
  for (auto const& request : requests) {
    // try_emplace keeps an existing entry, so the time stays that of the first sighting.
    auto const seen = bridge.preview_seen.try_emplace(request.job_id, now).first->second;
    // Every outcome, refusals included, takes this path: the job is started, then finished, then
    // its sighting is dropped.
    auto answer = [&](control::PreviewRender outcome) {
      service.jobs->start_queued_job(request.job_id);
      control::finish_preview(service, request.job_id, std::move(outcome));
      bridge.preview_seen.erase(request.job_id);
    };
    if (!state.workspace || !state.workspace->dataset) {
      answer(ca::make_control_error(ca::ErrorCode::NoSession, "no dataset is open", false));
      continue;
    }
    auto const current = service.session ? service.session->view_revision : 0;
    // The session is tested separately because a request for revision 0 would otherwise match the
    // fallback of 0.
    if (!service.session || request.view_revision != current) {
      auto error = ca::stale_revision_error("view_revision", request.view_revision, current);
      error.recovery = std::string(kStalePreviewRecovery);
      answer(std::move(error));
      continue;
    }
    // Comes before the readiness test, so a failed filter ends the request at once and does not
    // leave it waiting.
    if (auto failed = display_filter_failure(state)) {
      answer(std::move(*failed));
      continue;
    }
    auto const ready = DesktopHost(state).readiness();
    if (!(ready.packet_ready && ready.preview_ready)) {
      // Left in the queue without an answer. First seen at 5 s, a request still waits at 24 s and
      // is refused from 25 s on.
      if (now - seen < kPreviewReadyWait) continue;
      answer(not_ready("the view did not finish preparing (style, filters or layout) in time"));
      continue;
    }
    DesktopHost host(state);
    if (auto refused = control::check_preview_render(service, host, request)) {
      answer(std::move(*refused));
      continue;
    }
    if (!state.workspace->scene || !state.workspace->style_columns) {
      answer(not_ready("no layout is shown"));
      continue;
    }
    float const ppp = state.pixels_per_point > 0 ? state.pixels_per_point : 1.0f;
    // Both sides must measure at least one point; the negated form also turns NaN away.
    if (!(state.canvas_size[0] / ppp >= 1) || !(state.canvas_size[1] / ppp >= 1)) {
      answer(not_ready("the canvas has no size yet"));
      continue;
    }
    double longest = request.longest_side;
    std::optional<control::PreviewRender> outcome;
    // A longest side of 1000 is tried at 1000, 700 and 490 pixels. Only an oversized PNG leads to
    // another attempt; a render or encoding error ends the loop at once.
    for (int attempt = 0; attempt < kPreviewAttempts && !outcome; ++attempt) {
      auto shot = render_once(state, canvas, image_side(longest), encode);
      if (auto* error = std::get_if<ca::ControlError>(&shot)) {
        outcome = std::move(*error);
        break;
      }
      auto& done = std::get<Rendered>(shot);
      // The limit is inclusive and counts raw PNG bytes.
      if (done.png.size() <= kInlinePngLimit) {
        control::PreviewImage image;
        image.width = done.size.width;
        image.height = done.size.height;
        image.metadata = provenance(state, service, request, done, current);
        image.png = std::move(done.png);
        outcome = std::move(image);
        break;
      }
      // Whole pixels, so that the sides of the next attempt are exact.
      longest = std::round(image_side(longest) * kPreviewShrink);
    }
    // Still empty only when every attempt produced a PNG over the limit.
    if (!outcome)
      outcome = ca::make_control_error(ca::ErrorCode::ResourceLimit, "the preview does not fit the inline size limit",
                                       true);
    answer(std::move(*outcome));
  }
  // Counted after the loop, so it covers the previews still queued as well as the heavy jobs.
  bridge.pending = service.previews.size() + service.heavy_jobs.size();
}

}  // namespace orbel::app::agent
