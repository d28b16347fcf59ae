/*
 * Turns the application state into what the canvas draws and decides when work for it has to be
 * redone. request_visible_packet sends a job when the last packet no longer covers the view, and
 * sync_renderer later uploads the finished packet together with whatever else the workspace's
 * flags report as changed. canvas_looks derives the draw parameters, which same_map compares
 * between frames. Code that changes workspace data has to raise the matching flag, because
 * sync_renderer looks at the flags and not at the data.
 */
#include "app/shell/frame_rules.hpp"

#include <algorithm>
#include <cmath>

#include "core/log.hpp"
#include "render/columns.hpp"
#include "render/visible_packet.hpp"
#include "store/dataset.hpp"
#include "app/jobs/job_list.hpp"

namespace orbel::app {

// Estimates the mean spacing of the packet's nodes in pixels and enlarges nodes when it is wide
// compared with their size. With a 2000 x 1000 region at zoom 1 and 800 nodes, sqrt(2000000 / 800)
// is 50; at ppp 1 and a base of 4 px the factor is 50 / 24, about 2.08.
float node_size_factor(std::optional<PacketSummary> const& packet, float ppp, float base_node_px) {
  // The negated comparison also turns away a NaN product, which `<= 0` would let through to the
  // division.
  if (!packet || !(ppp * base_node_px > 0) || packet->overview) return ppp;
  double const w = static_cast<double>(packet->region[2]) - packet->region[0];
  double const h = static_cast<double>(packet->region[3]) - packet->region[1];
  double const area = w * h * packet->zoom * packet->zoom;
  double const n = static_cast<double>(std::max<std::uint64_t>(packet->node_count, 1));
  double const f = std::sqrt(area / n) / (static_cast<double>(ppp) * base_node_px * 6.0);
  // std::clamp passes NaN through, so a non-finite factor falls back to 1 before it can reach the
  // node sizes.
  double const clamped = std::isfinite(f) ? std::clamp(f, 1.0, 3.5) : 1.0;
  return static_cast<float>(clamped) * ppp;
}

CanvasLooks canvas_looks(render::Style const& style, float s, float ppp, bool focus_active, bool marked_nodes,
                         bool directed) {
  CanvasLooks looks;
  render::CanvasLook& m = looks.main;
  m.edge_solid = style.edge_color;
  // `s` already contains ppp, so node sizes are multiplied by `s` alone and edge widths by ppp.
  m.node_px = style.base_node_px * s;
  m.size_min = style.size.min_px * s;
  m.size_max = style.size.max_px * s;
  m.edge_px = style.edge_px * ppp;
  m.edge_alpha = style.edge_alpha;
  m.dim = focus_active ? 0.25f : 1.0f;
  m.edge_dim = !focus_active ? 1.0f : style.crossing_dim ? 0.7f : 0.25f;
  m.cross_dim = focus_active && style.crossing_dim ? 0.9f : 0.0f;
  m.unmarked_dim = marked_nodes ? std::clamp(style.dim_unmarked, 0.0f, 1.0f) : 0.0f;
  m.arrows = style.show_arrows && directed;
  // An undirected edge has no target to taper towards: its stored end is the
  // file's column order.
  m.taper = style.taper && directed;
  m.light_background = false;
  m.edge_norm = style.edge_norm;
  m.undirected = !directed;
  render::CanvasLook& o = looks.overlay;
  // The copy has to come before the overrides below. Node sizes, arrows, taper and the dimming of
  // unmarked nodes carry over from the main look, while focus dimming is undone so that the
  // highlight stays at full strength.
  o = m;
  o.edge_px = (style.edge_px + 0.8f) * ppp;
  o.edge_alpha = 0.9f;
  o.dim = 1.0f;
  o.edge_dim = 1.0f;
  o.cross_dim = 0.0f;
  o.edge_norm = render::EdgeNorm::None;
  return looks;
}

CanvasLooks canvas_looks(AppState const& state, float ppp) {
  Workspace const& ws = *state.workspace;
  float const s = node_size_factor(ws.packet_summary, ppp, ws.style.base_node_px);
  bool const marked = ws.style_columns && ws.style_columns->marked_nodes && !ws.style_columns->marked_nodes->empty();
  return canvas_looks(ws.style, s, ppp, ws.focus.has_value(), marked, ws.dataset && ws.dataset->directed());
}

render::Camera frame_camera(AppState const& state) {
  render::Camera const& c = state.workspace->camera;
  // Dividing by zoom turns the pixel offset into world units; y has the opposite sign because the
  // offset grows downwards and world y upwards. Centre (10, 10), offset (100, 50) and zoom 2 give
  // (-40, 35).
  return render::Camera{{c.center[0] - state.canvas_offset[0] / c.zoom, c.center[1] + state.canvas_offset[1] / c.zoom},
                        c.zoom};
}

// Uses the same shifted centre as frame_camera and extends it by half the window. With centre
// (-40, 35) after the shift, zoom 2 and an 800 x 600 window, the result is (-240, -115, 160, 185).
std::array<float, 4> view_rect(render::Camera const& camera, std::array<float, 2> canvas_offset,
                               std::array<float, 2> window_size) {
  double const cx = camera.center[0] - canvas_offset[0] / camera.zoom;
  double const cy = camera.center[1] + canvas_offset[1] / camera.zoom;
  double const hx = window_size[0] * 0.5 / camera.zoom;
  double const hy = window_size[1] * 0.5 / camera.zoom;
  return {static_cast<float>(cx - hx), static_cast<float>(cy - hy), static_cast<float>(cx + hx),
          static_cast<float>(cy + hy)};
}

bool packet_request_needed(std::optional<PacketSummary> const& last, std::array<float, 4> const& view, double zoom,
                           bool dirty) {
  if (dirty || !last) return true;
  auto const& r = last->region;
  bool const inside = view[0] >= r[0] && view[1] >= r[1] && view[2] <= r[2] && view[3] <= r[3];
  double const ratio = zoom / last->zoom;
  // After a packet at zoom 2, zooms from 1.5 to 2.7 reuse it as long as the view stays inside its
  // region. The negated form makes a NaN ratio ask for a new packet.
  return !(inside && ratio >= 0.75 && ratio <= 1.35);
}

bool request_visible_packet(AppState& state) {
  if (!state.workspace) return false;
  Workspace& ws = *state.workspace;
  // Scene and style columns must be of the same generation, since the job carries both; until they
  // match, nothing is sent and packet_dirty stays raised.
  if (!ws.scene || !ws.style_columns || ws.style_columns->scene_generation != ws.scene->generation) return false;
  auto const view = view_rect(ws.camera, state.canvas_offset, state.window_size);
  if (!packet_request_needed(ws.packet_summary, view, ws.camera.zoom, ws.packet_dirty)) return false;
  ws.packet_dirty = false;
  float const ppp = state.pixels_per_point;
  PacketJob job;
  job.epoch = ws.epoch;
  job.scene = ws.scene;
  job.style_columns = ws.style_columns;
  render::PacketRequest& r = job.request;
  // The same centre as in frame_camera, so the packet is built around what the window shows.
  r.center = {ws.camera.center[0] - state.canvas_offset[0] / ws.camera.zoom,
              ws.camera.center[1] + state.canvas_offset[1] / ws.camera.zoom};
  r.zoom = ws.camera.zoom;
  r.viewport = state.window_size;
  r.node_budget = r.edge_budget = r.agg_budget = 1'000'000;
  r.edge_fill = 60.0;
  r.group_width = 1.0f;
  r.display_masks = ws.display_filter;
  r.label_limit = ws.style.show_labels ? 400 : 0;
  // Not scaled by node_size_factor, which itself depends on the node count of a packet already
  // received.
  r.node_px = ws.style.base_node_px * ppp;
  r.hub_collapse_px = 24.0f * ppp;
  if (ws.packet) r.previous_edges = ws.packet->edges;
  r.show_edges = ws.style.show_edges;
  return send_packet_request(state, std::move(job));
}

// A focus takes precedence over the selection for `nodes` and `edges`, but the selection still
// goes into `extra` in both cases. `extra` is not deduplicated: a selected node that is also a
// search hit appears twice.
OverlayLists overlay_lists(Workspace const& ws) {
  OverlayLists out;
  store::Dataset const* d = ws.dataset.get();
  if (ws.focus) {
    for (auto const& [node, value] : ws.focus->nodes) out.nodes.push_back(node);
    // Focus edges are stored as indices, so their ends can be looked up only with a dataset; the
    // focus nodes need none.
    if (d)
      for (std::uint32_t e : ws.focus->edges)
        if (e < d->src().size()) out.edges.push_back({d->src()[e], d->dst()[e]});
  } else if (ws.selection && d) {
    auto const& sel = *ws.selection;
    if (sel.kind == Selection::Kind::Node && sel.index < d->node_count()) {
      auto const v = sel.index;
      // Neighbours of v lie in nbr[off[v]] up to, but not including, nbr[off[v + 1]]. The cap
      // holds per direction, so a hub contributes at most 4000 edges. Pairs are kept as source
      // then target, hence the swap for incoming rows.
      auto take = [&](store::CompressedRows const& rows, bool outgoing) {
        std::uint64_t const begin = rows.off[v], end = rows.off[v + 1];
        std::uint64_t const n = std::min<std::uint64_t>(end - begin, kOverlayIncidentEdges);
        for (std::uint64_t i = begin; i < begin + n; ++i) {
          std::uint32_t const other = rows.nbr[i];
          out.edges.push_back(outgoing ? std::array{v, other} : std::array{other, v});
          out.nodes.push_back(other);
        }
      };
      take(d->out_rows(), true);
      take(d->in_rows(), false);
      // A neighbour can come from both directions or from parallel edges. std::unique drops only
      // adjacent repeats, so the sort has to come first.
      std::sort(out.nodes.begin(), out.nodes.end());
      out.nodes.erase(std::unique(out.nodes.begin(), out.nodes.end()), out.nodes.end());
    } else if (sel.kind == Selection::Kind::Edge && sel.index < d->src().size()) {
      std::uint32_t const s = d->src()[sel.index], t = d->dst()[sel.index];
      out.nodes = {s, t};
      out.edges.push_back({s, t});
    }
  }
  if (ws.selection && d) {
    if (ws.selection->kind == Selection::Kind::Node && ws.selection->index < d->node_count()) {
      out.extra.push_back(ws.selection->index);
    } else if (ws.selection->kind == Selection::Kind::Edge && ws.selection->index < d->src().size()) {
      out.extra.push_back(d->src()[ws.selection->index]);
      out.extra.push_back(d->dst()[ws.selection->index]);
    }
  }
  std::size_t const hits = std::min(ws.search_hits.size(), kOverlaySearchHits);
  out.extra.insert(out.extra.end(), ws.search_hits.begin(), ws.search_hits.begin() + static_cast<std::ptrdiff_t>(hits));
  if (ws.node_set && ws.packet) {
    std::size_t const n = std::min(ws.packet->node_ids.size(), kOverlayPacketNodes);
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t const v = ws.packet->node_ids[i];
      // The length test must come first, because the set may be shorter than the packet's node
      // range.
      if (v < ws.node_set->len && analysis::bitset_contains(*ws.node_set, v)) out.extra.push_back(v);
    }
  }
  return out;
}

// Keeps the input order. Without a filter or a node mask every node passes; with a mask, nodes
// beyond its length are dropped. Marked {3, 5, 1} against a mask of length 4 holding 1 and 3 gives
// {3, 1}.
std::vector<std::uint32_t> visible_marked_nodes(std::span<std::uint32_t const> marked,
                                                render::DisplayMasks const* filter) {
  std::vector<std::uint32_t> out;
  out.reserve(marked.size());
  analysis::BitSet const* mask = filter ? filter->node_mask.get() : nullptr;
  for (std::uint32_t v : marked)
    if (!mask || (v < mask->len && analysis::bitset_contains(*mask, v))) out.push_back(v);
  return out;
}

namespace {

// A failed upload becomes a notice rather than ending the sync, so the remaining uploads still
// run.
void report(AppState& state, core::Status const& status) {
  if (!status) push_notice(state, "GPU: " + failure_text(status.error()), true);
}

}  // namespace

bool sync_renderer(AppState& state, render::CanvasRenderer& canvas) {
  if (!state.workspace) return false;
  Workspace& ws = *state.workspace;
  // Evaluated before the steps below clear the flags. It repeats their conditions, so a new upload
  // step needs its condition here too, or the caller is not told that the map changed. A flag
  // whose data is absent stays raised for a later call.
  bool const uploads = (ws.positions_changed && ws.scene) || (ws.style_dirty && ws.style_columns) ||
                       (ws.node_columns_dirty && ws.style_columns) || (ws.packet_ready && ws.packet && ws.dataset) ||
                       ws.labels_dirty;
  if (ws.positions_changed && ws.scene) {
    report(state, canvas.upload_positions(*ws.scene->positions));
    if (ws.dataset) {
      report(state, canvas.upload_inverse_out_degree(render::inverse_degree_column(*ws.dataset)));
    }
    ws.positions_changed = false;
  }
  if (ws.style_dirty && ws.style_columns) {
    report(state, canvas.upload_node_columns(*ws.style_columns));
    ws.style_dirty = false;
  }
  if (ws.node_columns_dirty && ws.style_columns) {
    std::vector<std::uint32_t> none;
    auto const& marked = ws.style_columns->marked_nodes ? *ws.style_columns->marked_nodes : none;
    report(state, canvas.upload_marked_nodes(visible_marked_nodes(marked, ws.display_filter.get())));
    ws.node_columns_dirty = false;
  }
  if (ws.packet_ready && ws.packet && ws.dataset) {
    report(state, canvas.upload_visible_packet(*ws.packet, ws.dataset->src(), ws.dataset->dst(), true));
    ws.packet_ready = false;
  }
  // This flag covers the overlay lists, so changes to focus, selection, search hits or the node
  // set have to raise it to become visible.
  if (ws.labels_dirty) {
    auto lists = overlay_lists(ws);
    report(state, canvas.upload_overlay_packet(lists.nodes, lists.edges, lists.extra));
    ws.labels_dirty = false;
  }
  return uploads;
}

namespace {

bool same_look(render::CanvasLook const& a, render::CanvasLook const& b) {
  return a.edge_solid == b.edge_solid && a.node_px == b.node_px && a.size_min == b.size_min && a.size_max == b.size_max &&
         a.edge_px == b.edge_px && a.edge_alpha == b.edge_alpha && a.dim == b.dim && a.edge_dim == b.edge_dim &&
         a.cross_dim == b.cross_dim && a.unmarked_dim == b.unmarked_dim && a.arrows == b.arrows && a.taper == b.taper &&
         a.light_background == b.light_background && a.edge_norm == b.edge_norm;
}

}  // namespace

// Floats are compared exactly, which suits keys computed from unchanged inputs. Uploads are not
// part of the key, so the caller also needs sync_renderer's result.
bool same_map(MapKey const& a, MapKey const& b) {
  return a.width == b.width && a.height == b.height && a.camera == b.camera && same_look(a.looks.main, b.looks.main) &&
         same_look(a.looks.overlay, b.looks.overlay);
}

void end_interaction(AppState& state, AppClock::time_point now) {
  // The comparison is strict: at exactly settle_not_before the flag stays up. The release store
  // lets a thread that reads false with acquire order also see the writes made before it.
  if (now > state.settle_not_before) state.interacting->store(false, std::memory_order_release);
}

bool restyle_needed(std::optional<render::Camera> const& style_camera, render::Camera const& current,
                    std::array<float, 2> canvas_size) {
  if (!style_camera) return true;
  double const c = style_camera->zoom, d = current.zoom;
  double ratio = c / d;
  if (std::isnan(ratio)) ratio = d / c;
  // Taking the larger of the ratio and its inverse treats zooming in and out alike: from zoom 2,
  // both 3.1 and 1.3 ask for a restyle, while exactly 3 does not.
  if (std::max(ratio, 1.0 / ratio) > 1.5) return true;
  double const dx = current.center[0] - style_camera->center[0];
  double const dy = current.center[1] - style_camera->center[1];
  // The pan limit is in world units at the styled zoom: a 1200 x 800 canvas at zoom 2 gives 1200 /
  // 2 * 0.25 = 150.
  double const reach = std::max(canvas_size[0], canvas_size[1]) / c * 0.25;
  return std::hypot(dx, dy) > reach;
}

bool restyle_for_viewport(AppState& state, AppClock::time_point now) {
  if (!state.workspace) return false;
  Workspace const& ws = *state.workspace;
  // Only a top_k colouring depends on the view. Waiting for a pending style and for the camera to
  // settle avoids starting a job for each frame of a drag.
  if (!ws.style.color.top_k || ws.style_pending || now < state.settle_not_before) return false;
  return restyle_needed(ws.style_camera, ws.camera, state.canvas_size);
}

}  // namespace orbel::app
