// The reading operations of the window's agent host: what agents see of the
// open dataset and its view.
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "analysis/bitset.hpp"
#include "app/agent/bridge.hpp"
#include "app/agent/host.hpp"
#include "app/lists/state_lists.hpp"
#include "app/state/app_state.hpp"
#include "app/state/history.hpp"
#include "app/state/state_dump.hpp"
#include "app/state/view_diff.hpp"
#include "control/camera.hpp"
#include "control/fingerprint.hpp"
#include "control/service.hpp"
#include "render/palette.hpp"
#include "render/source.hpp"
#include "script/formatter.hpp"
#include "script/time_text.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"
#include "store/manifest.hpp"

namespace orbel::app::agent {

namespace ca = control_api;

namespace {

// Null unless a workspace exists and its dataset is open, so a caller that gets a pointer may
// dereference `ws->dataset` unchecked. The pointer looks into the state's own workspace and must
// not be kept once that workspace can be replaced.
Workspace const* open_workspace(AppState const& state) {
  return state.workspace && state.workspace->dataset ? &*state.workspace : nullptr;
}

ca::ControlError no_session() {
  return ca::make_control_error(ca::ErrorCode::NoSession, "no dataset is open", false);
}

// Whether the view restricts what it shows at all: any filter predicate,
// time window, edge-type choice or comparison shown.
bool view_restricts(Workspace const& ws) {
  // Readiness uses this to decide whether a mask has to be waited for: with none of these set, the
  // mask counts as ready without ever having been computed.
  return !ws.predicates.empty() || ws.edge_view.window || ws.edge_view.types || ws.edge_view.baseline ||
         ws.version_comparison;
}

// Masks are matched to filters by generation: one computed for generation 4 is stale once
// `filter_generation` is 5. True also proves that `display_filter` is present, which callers rely
// on before reading through it.
bool mask_current(Workspace const& ws) {
  return ws.display_filter && ws.display_filter->generation == ws.filter_generation;
}

}  // namespace

std::optional<ca::ControlError> display_filter_failure(AppState const& state) {
  auto const* ws = open_workspace(state);
  // A failure counts only for the generation it was recorded under, so changing the filters clears
  // the error at once, before the new ones are evaluated. No open dataset also gives none, so
  // callers test for that separately.
  if (!ws || !ws->filter_failure || ws->filter_failure->first != ws->filter_generation) return std::nullopt;
  return ca::make_control_error(
      ca::ErrorCode::InvalidArgument,
      fmt::format("the display filters cannot be evaluated: {}", ws->filter_failure->second), false, std::nullopt,
      "Ask the user to correct or remove the display filter, then ask again.");
}

namespace {

// `source` is filled for every kind, while `column` stays empty for no mapping and for an analysis
// whose result has no published id.
ca::MappingState mapping_state(store::Dataset const& dataset, render::MappingSource const& source) {
  ca::MappingState out;
  out.source = render::mapping_source_spec(source);
  using Kind = render::MappingSource::Kind;
  switch (source.kind) {
    case Kind::None: break;
    case Kind::NodeProperty: out.column = ca::column_ref::Property{source.name}; break;
    case Kind::InDegree: out.column = ca::column_ref::Degree{ca::DegreeDirection::In}; break;
    case Kind::OutDegree: out.column = ca::column_ref::Degree{ca::DegreeDirection::Out}; break;
    case Kind::Degree: out.column = ca::column_ref::Degree{ca::DegreeDirection::Total}; break;
    case Kind::Analysis: {
      // The name splits at its first slash: "a/b/c" gives result "a" and column "b/c". Without a
      // slash `find` returns npos, so `substr` takes the whole name as the result and the column
      // stays empty.
      auto const slash = source.name.find('/');
      std::string const result = source.name.substr(0, slash);
      std::optional<std::string> column;
      if (slash != std::string::npos) column = source.name.substr(slash + 1);
      if (auto id = control::published_result_id(dataset, result))
        out.column = ca::column_ref::Result{std::move(*id), std::move(column)};
      break;
    }
  }
  return out;
}

// The colour line is always present, as a mapping or as one fixed colour. Size and marks add lines
// only when they are in use, so a plain style gives a single line.
std::vector<std::string> legend_lines(render::Style const& style) {
  std::vector<std::string> out;
  auto const& c = style.color;
  if (c.source.kind != render::MappingSource::Kind::None) {
    std::string domain;
    if (c.domain) domain = fmt::format(", domain {} to {}", c.domain->first, c.domain->second);
    out.push_back(fmt::format("colour: {} ({} palette, {} scale{})", render::mapping_source_spec(c.source),
                              render::palette_name(c.palette), scale_word(c.scale), domain));
  } else {
    out.push_back(fmt::format("colour: every node {}", colour_text(style.node_color)));
  }
  auto const& s = style.size;
  if (s.source.kind != render::MappingSource::Kind::None)
    out.push_back(fmt::format("size: {} ({} scale, {}–{} pt)", render::mapping_source_spec(s.source),
                              scale_word(s.scale), s.min_px, s.max_px));
  if (!style.marks.empty()) out.push_back(fmt::format("{} marks", style.marks.size()));
  return out;
}

// The label field is passed in because the style may not name one; `current_label_field` has by
// then applied the manifest's fallback. The dataset must be open, since both mappings look up
// results in it.
ca::StyleState style_state(Workspace const& ws, std::optional<std::string> label_field) {
  auto const& style = ws.style;
  ca::StyleState out;
  out.color = mapping_state(*ws.dataset, style.color.source);
  out.size = mapping_state(*ws.dataset, style.size.source);
  out.node_color = colour_text(style.node_color);
  out.palette = std::string(render::palette_name(style.color.palette));
  out.color_scale = scale_word(style.color.scale);
  out.size_scale = scale_word(style.size.scale);
  // Left unset when the style fixes no domain, so a reader can tell that apart from a domain that
  // was chosen.
  if (style.color.domain) out.color_domain = std::array{style.color.domain->first, style.color.domain->second};
  out.size_px = {style.size.min_px, style.size.max_px};
  out.node_px = style.base_node_px;
  out.labels = style.show_labels;
  out.label_field = std::move(label_field);
  out.edges_shown = style.show_edges;
  out.edge_px = style.edge_px;
  out.edge_alpha = style.edge_alpha;
  if (style.edge_color) out.edge_color = colour_text(*style.edge_color);
  for (auto const& mark : style.marks) out.marks.push_back(mark.name);
  out.legend = legend_lines(style);
  return out;
}

ca::DisplayState display_state(Workspace const& ws) {
  ca::DisplayState out;
  for (auto& c : lists::filter_conditions(ws.predicates))
    out.filters.push_back(ca::FilterPredicate{std::move(c.field), std::move(c.op), std::move(c.value)});
  // The filters listed above are the applied ones. This flag says that the filters being edited
  // differ from them, so the list may not match what the user has typed.
  out.unapplied_edits = ws.predicates_edit != ws.predicates;
  if (auto const& w = ws.edge_view.window)
    out.time_window = std::array{script::format_timestamp_micros(w->first), script::format_timestamp_micros(w->second)};
  out.edge_types = ws.edge_view.types;
  // Counts from a stale mask are never reported. With 100 nodes and a filter that passes 30,
  // `shown_nodes` is 100 until the mask is current and 30 afterwards; the readiness flags tell the
  // two apart.
  bool const evaluated = mask_current(ws);
  out.shown_nodes = evaluated ? ws.display_filter->shown : ws.dataset->node_count();
  // Stays unset when the mask holds no edge selection, which means that no count was made, not
  // that zero edges are shown.
  if (evaluated && ws.display_filter->edge_selection)
    out.shown_edges = analysis::bitset_count(*ws.display_filter->edge_selection);
  if (ws.node_set) out.node_set = ws.node_set_count;
  if (!ws.search_text.empty()) out.search = ws.search_text;
  return out;
}

std::optional<ca::SelectionState> selection_state(Workspace const& ws) {
  if (!ws.selection) return std::nullopt;
  auto const& ds = *ws.dataset;
  auto const index = ws.selection->index;
  switch (ws.selection->kind) {
    case Selection::Kind::Node: {
      // The selection holds a bare index, so it is checked against the dataset before the id is
      // looked up. An index past the end reads as nothing selected.
      if (index >= ds.node_count()) return std::nullopt;
      ca::selection_state::Node node{store::node_id_text(ds, index), std::nullopt};
      // Only labels already held in the workspace are used; a node without one is still reported,
      // with its id alone.
      if (auto it = ws.labels.find(index); it != ws.labels.end()) node.label = it->second;
      return node;
    }
    case Selection::Kind::Edge: {
      // This check also guards the `src()` and `dst()` lookups below, which index by the same
      // number.
      if (index >= ds.edge_count()) return std::nullopt;
      return ca::selection_state::Edge{std::to_string(index), store::node_id_text(ds, ds.src()[index]),
                                       store::node_id_text(ds, ds.dst()[index])};
    }
    case Selection::Kind::Group: return ca::selection_state::Group{index};
  }
  return std::nullopt;
}

}  // namespace

std::string colour_text(std::array<float, 3> rgb) {
  // The alpha of 1 only completes the four channels that `color_bytes` takes and is left out of
  // the text. For example, {1, 0.5, 0} becomes 255, 128, 0 and so "#ff8000".
  auto const bytes = lists::color_bytes({rgb[0], rgb[1], rgb[2], 1.0f});
  return fmt::format("#{:02x}{:02x}{:02x}", bytes[0], bytes[1], bytes[2]);
}

double view_fit_zoom(AppState const& state) {
  auto const* ws = open_workspace(state);
  return fit_zoom(ws ? ws->scene.get() : nullptr, state.canvas_size);
}

std::string DesktopHost::host_kind() { return std::string(control::kServiceHost); }

store::DatasetHandle DesktopHost::dataset() {
  auto const* ws = open_workspace(state_);
  return ws ? ws->dataset : nullptr;
}

// Asking consumes the change: a second call with no edit in between returns false. A view
// appearing where there was none, or going away, counts as a change too.
bool DesktopHost::take_view_change() {
  // The remembered view must outlast this host, which lives for one pass, so a missing bridge is
  // created here to hold it.
  if (!state_.agent_bridge) state_.agent_bridge = std::make_unique<AgentBridge>();
  auto& seen = state_.agent_bridge->seen_view;
  auto now = capture_view_snapshot(state_);
  if (!now && !seen) return false;
  if (now && seen && *now == *seen) return false;
  seen = std::move(now);
  return true;
}

// Any one of three signs is enough: the settle time is still ahead, a changed view has not yet
// been committed as an undo step, or a lasso is being drawn.
bool DesktopHost::user_is_editing() {
  return state_.now() < state_.settle_not_before || state_.pending_snapshot.has_value() ||
         state_.active_lasso.has_value();
}

ca::Readiness DesktopHost::readiness() {
  ca::Readiness r;
  auto const* ws = open_workspace(state_);
  if (!ws) return r;
  r.state_committed = true;
  // A scene alone is not enough: while a slot is pending, the scene on hand is not yet the layout
  // that was asked for.
  r.scene_ready = ws->scene && !ws->pending_slot;
  r.mapping_ready = ws->style_columns && !ws->style_pending;
  r.mask_ready = !view_restricts(*ws) || mask_current(*ws);
  r.packet_ready = ws->packet && !ws->packet_dirty;
  // Built from the three flags above it, so it must come after them. The packet is left out on
  // purpose of the condition: a dirty packet does not hold back a preview.
  r.preview_ready = r.mask_ready && r.scene_ready && r.mapping_ready;
  auto const& bridge = state_.agent_bridge;
  // During a servicing pass the hook has moved the service out of the bridge, so the bridge's own
  // pointer is null then. The lent pointer therefore comes first, and the bridge is read only when
  // none was lent.
  auto const* service = service_ ? service_ : bridge ? bridge->service.get() : nullptr;
  // The bridge's record is refreshed after a presented frame. If that frame showed revision 7 and
  // the session is now at 8, this is false until a later frame has been presented and synced.
  if (bridge && service && service->session)
    r.window_presented = bridge->presented.session && bridge->presented.view_revision == service->session->view_revision;
  return r;
}

std::optional<ca::CameraState> DesktopHost::camera() {
  auto const* ws = open_workspace(state_);
  if (!ws || !ws->scene) return std::nullopt;
  return control::camera_state(ws->camera.center, ws->camera.zoom, state_.canvas_size, ws->scene->bounds);
}

// A field chosen in the style wins over the manifest's. The answer can still be empty when neither
// names one.
std::optional<std::string> DesktopHost::current_label_field() {
  auto const* ws = open_workspace(state_);
  if (!ws) return std::nullopt;
  if (ws->style.label_field) return ws->style.label_field;
  return ws->dataset->manifest().nodes.label_field;
}

// An open dataset without a scene gives no view at all, not a partial one, because the camera is
// described relative to the scene's bounds.
std::optional<ca::ViewState> DesktopHost::view_state() {
  auto const* ws = open_workspace(state_);
  if (!ws || !ws->scene) return std::nullopt;
  ca::ViewState view;
  if (ws->layout_slot) view.layout = control::layout_ref(*ws->dataset, *ws->layout_slot);
  view.camera = camera();
  view.style = style_state(*ws, current_label_field());
  view.display = display_state(*ws);
  view.selection = selection_state(*ws);
  if (ws->focus)
    view.focus = ca::FocusState{ws->focus->summary, ws->focus->nodes.size(), ws->focus->edges.size(),
                                ws->focus->truncated};
  view.readiness = readiness();
  // Names the panels and overlays that are switched on but have no settings in this answer, so an
  // agent knows that the window shows more than is described. A new one of that sort needs its
  // line here.
  auto& u = view.undescribed;
  if (state_.show_charts) u.emplace_back("charts");
  if (ws->show_communities) u.emplace_back("community matrix");
  if (ws->show_arrangement) u.emplace_back("arrangement");
  if (state_.show_alluvial) u.emplace_back("communities over time");
  if (state_.show_profile) u.emplace_back("group profile");
  if (ws->style.contours) u.emplace_back("contours");
  if (ws->style.meta_graph) u.emplace_back("meta-graph");
  if (ws->style.bundle) u.emplace_back("edge bundling");
  if (state_.lens_kind != 0) u.emplace_back("lens");
  return view;
}

// Compares node counts only, so a time window that hides edges but no nodes gives false. A mask
// still being evaluated gives false as well.
bool DesktopHost::display_is_filtered() {
  auto const* ws = open_workspace(state_);
  if (!ws || !mask_current(*ws)) return false;
  return ws->display_filter->shown < ws->dataset->node_count();
}

std::expected<control::NodeSetAnswer, ca::ControlError> DesktopHost::display_nodes() {
  auto const* ws = open_workspace(state_);
  if (!ws) return std::unexpected(no_session());
  // Edge types and time windows do not count here, as only predicates or a comparison call for a
  // node mask. The empty mask in the answer stands for every node and spares the caller a wait.
  if (ws->predicates.empty() && !ws->version_comparison)
    return control::NodeSetAnswer{"the display (no node filters: every node)", std::nullopt};
  // Has to come before the mask check: filters that cannot be evaluated would otherwise be
  // answered with advice to retry.
  if (auto failed = display_filter_failure(state_)) return std::unexpected(std::move(*failed));
  if (!mask_current(*ws) || !ws->display_filter->node_mask)
    return std::unexpected(ca::make_control_error(ca::ErrorCode::NotReady,
                                                  "the display filters are still being evaluated", true,
                                                  std::nullopt, std::string(kRetryShortly)));
  std::vector<std::string> lines;
  for (auto const& c : lists::filter_conditions(ws->predicates)) lines.push_back(lists::condition_line(c));
  return control::NodeSetAnswer{fmt::format("display filters [{}] ({} of {} nodes)", fmt::join(lines, ", "),
                                            ws->display_filter->shown, ws->dataset->node_count()),
                                *ws->display_filter->node_mask};
}

// None means that no dataset is open. A view that does not limit its edges gives a selector with
// both fields unset instead.
std::optional<analysis::EdgeSelector> DesktopHost::view_edge_selection() {
  auto const* ws = open_workspace(state_);
  if (!ws) return std::nullopt;
  analysis::EdgeSelector out;
  out.types = ws->edge_view.types;
  out.window = ws->edge_view.window;
  return out;
}

std::expected<control::NodeSetAnswer, ca::ControlError> DesktopHost::selection_nodes() {
  auto const* ws = open_workspace(state_);
  if (!ws) return std::unexpected(no_session());
  // The node set takes precedence: when there is one, a node selected at the same time is ignored.
  if (ws->node_set) return control::NodeSetAnswer{fmt::format("the node set ({} nodes)", ws->node_set_count), *ws->node_set};
  auto const n = ws->dataset->node_count();
  // A selected edge or group, or an index past the last node, falls through to the error below.
  // The range check also keeps the insert within the bitset, which has one bit per node.
  if (ws->selection && ws->selection->kind == Selection::Kind::Node && ws->selection->index < n) {
    auto bits = analysis::bitset_with_len(n);
    analysis::bitset_insert(bits, ws->selection->index);
    return control::NodeSetAnswer{
        fmt::format("the selected node `{}`", store::node_id_text(*ws->dataset, ws->selection->index)),
        std::move(bits)};
  }
  return std::unexpected(ca::make_control_error(ca::ErrorCode::InvalidArgument,
                                                "no node is selected and there is no node set", false, "source",
                                                "Ask the user to select a node, or use a `nodes` scope."));
}

control::HostPositions DesktopHost::positions() {
  auto const* ws = open_workspace(state_);
  if (!ws || !ws->scene) return nullptr;
  return ws->scene->positions;
}

std::vector<control::HostLayoutEntry> DesktopHost::layouts() {
  std::vector<control::HostLayoutEntry> out;
  auto const* ws = open_workspace(state_);
  if (!ws) return out;
  // Active and shown are separate facts: the active slot is read from the dataset, the shown one
  // is the workspace's own. One layout can be active while another is on screen.
  auto const active = store::read_active_slot(*ws->dataset);
  for (auto const& meta : ws->layout_slots) {
    auto const flags = lists::layout_flags(meta.slot, active, ws->layout_slot);
    out.push_back({meta.slot, meta.algorithm, lists::layout_seed(meta.params), meta.wall_seconds, flags.active,
                   flags.shown, meta.params, meta.lineage});
  }
  return out;
}

std::vector<control::HistoryLine> DesktopHost::history() {
  std::vector<control::HistoryLine> out;
  // Entries keep the order of the session log, and one with no recorded origins gets an empty set.
  // `history_size` counts the same log without formatting its commands, so the two agree.
  for (auto const& entry : state_.history.session_log)
    out.push_back({entry.elapsed, script::format_script_command(entry.command), entry.made_from.value_or(control::Origins{})});
  return out;
}

std::size_t DesktopHost::history_size() { return state_.history.session_log.size(); }

control::ViewOrigins DesktopHost::view_origins() {
  auto const* ws = open_workspace(state_);
  return ws ? ws->origins : control::ViewOrigins{};
}

std::vector<script::ScriptCommand> DesktopHost::view_script() {
  auto const* ws = open_workspace(state_);
  auto current = capture_view_snapshot(state_);
  if (!ws || !current) return {};
  // Every setting at its default; the camera and the shown layout stay, so
  // the script rebuilds this view on these positions.
  Snapshot blank;
  blank.layout = current->layout;
  blank.camera = current->camera;
  blank.style = render::default_style();
  // The difference runs from the blank view to the current one; swapping the two would give the
  // commands that clear the view. Layout and camera are equal on both sides and so add nothing.
  return view_diff_commands(blank, *current, *ws->dataset, view_fit_zoom(state_));
}

}  // namespace orbel::app::agent
