/*
 * Draws the Scene tab's sections and carries out what their buttons ask for. The drawing functions
 * read the tab state and record clicks in SceneRequests; carry_out_scene_requests then changes the
 * composition, so it has to run after the sections that fill the requests. Copying the workbench
 * view can take two rounds: a view that differs raises a confirmation flag, the source section
 * shows a prompt in place of its button, and "Replace" sends the same request again. The
 * composition before a copy is kept in the tab for one step of undo.
 */
#include "app/ui/render_panels/render_scene_sections.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <imgui.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "app/kit/numbers.hpp"
#include "app/kit/widgets.hpp"
#include "app/render/compositions.hpp"
#include "app/render/workspace.hpp"
#include "app/state/app_state.hpp"
#include "app/theme/theme.hpp"
#include "app/ui/side_tabs/label_rows.hpp"
#include "app/ui/render_panels/render_controls.hpp"
#include "app/kit/text_looks.hpp"
#include "compose/fingerprints.hpp"
#include "compose/sampling.hpp"
#include "compose/timeline.hpp"
#include "script/time_text.hpp"
#include "store/failure_words.hpp"

namespace orbel::app::ui {
namespace {

// The key comparison rejects a scene prepared for earlier settings, whose counts would no longer
// fit the composition. The tests run in this order so that nothing empty is dereferenced.
bool has_scene_of(render::RenderTabState const& tab, viewmodel::Composition const& composition) {
  return tab.prepared && tab.prepared->scene && tab.prepared->key == render::scene_key(composition);
}

void warning_text(std::string_view text) {
  // The wrap width is kept at 1 or more even when the panel has no room left.
  styled_label(text, 11.0f, theme::kWarning, FontFamily::Proportional, std::max(ImGui::GetContentRegionAvail().x, 1.0f));
}

// The workbench's layout, scope, style, camera and fingerprints into the
// current composition, which keeps its name, look, output, animation, mode,
// time and seed. The composition before is kept for Undo.
void apply_view(render::RenderTabState& tab, viewmodel::Composition&& view) {
  // Needs tab.current to be set, which use_view checks. Lowering the flag here closes the prompt.
  tab.replace_confirmation = false;
  // Has to be a full copy taken before the first assignment below. There is one slot, so a second
  // copy of the view replaces the state that Undo would return to.
  tab.previous_composition = *tab.current;
  viewmodel::Composition& c = *tab.current;
  c.dataset_id = std::move(view.dataset_id);
  c.layout = std::move(view.layout);
  c.scope = std::move(view.scope);
  c.style = std::move(view.style);
  c.camera = view.camera;
  c.fingerprints = std::move(view.fingerprints);
  // The override takes precedence over the stored camera in scene_camera_body, so leaving it would
  // hide the framing just copied.
  tab.camera_override.reset();
}

void use_view(AppState& state) {
  render::RenderTabState& tab = state.render_tab;
  // Built anew on each call, so a confirmed replacement copies the workbench as it is at the
  // confirmation, not as it was when the prompt appeared.
  auto built = render::build_composition_from_view(state);
  if (!built || !tab.current) return;
  auto& [view, layout] = *built;
  // Compared before apply_view moves the view's parts away. The camera is not compared: a view
  // that differs in framing alone is copied without asking.
  bool const same = view.style == tab.current->style && view.scope == tab.current->scope &&
                    layout == tab.current->layout;
  // The first request with a differing view just raises the flag; the second finds it raised and
  // applies. A view with the same style, scope and layout goes through at once.
  if (tab.replace_confirmation || same) apply_view(tab, std::move(view));
  else tab.replace_confirmation = true;
}

}  // namespace

std::string scope_summary(render::Scope const& scope) {
  // Collects the parts in a fixed order and joins them at the end, so no separator is left
  // dangling. Two filters with an edge type selection read "2 filters · edge types"; a single
  // filter drops the plural s.
  std::vector<std::string> parts;
  if (std::size_t const n = scope.filters.size(); n > 0) parts.push_back(fmt::format("{} filter{}", n, n == 1 ? "" : "s"));
  if (scope.edges.types) parts.emplace_back("edge types");
  if (auto const& w = scope.edges.window)
    parts.push_back(fmt::format("{} \u2013 {}", script::format_timestamp_micros(w->first),
                                script::format_timestamp_micros(w->second)));
  if (parts.empty()) return "whole graph";
  return fmt::format("{}", fmt::join(parts, " \u00b7 "));
}

void scene_source_body(std::string_view dataset_name, render::RenderTabState& tab, SceneRequests& requests) {
  if (!tab.current) return;
  viewmodel::Composition const& c = *tab.current;
  key_value_row("Dataset", dataset_name);
  key_value_row("Layout", c.layout);
  key_value_row("Scope", scope_summary(c.scope));

  std::uint64_t const key = render::scene_key(c);
  // Work in progress hides the counts of an earlier scene. When nothing is running and no scene
  // matches, neither row appears.
  if (tab.preparation) {
    source_preparing_row();
  } else if (has_scene_of(tab, c)) {
    compose::PreparedScene const& scene = *tab.prepared->scene;
    key_value_row("In scope", fmt::format("{} \u00b7 {}", format_count(scene.draw_order.size(), "node", "nodes"),
                                          format_count(scene.edges.size(), "edge", "edges")));
  }
  // A failure belongs to the settings it was recorded for; once an edit changes the key, the
  // message and its button disappear.
  if (tab.preparation_failure && tab.preparation_failure->key == key) {
    warning_text(store::screen_words(tab.preparation_failure->message));
    Response const r = kit_button({.text = "Use current data", .fill_width = true, .style = ButtonStyle::Secondary});
    on_hover_text(r, "Record the layout and analyses as they are now and render with them");
    if (r.clicked) requests.use_current_data = true;
  }
  ImGui::Dummy(ImVec2(1.0f, 2.0f));

  // While the question is open it takes the place of both the copy button and the Undo row, hence
  // the early return.
  if (tab.replace_confirmation) {
    small_grey_label_wrapped(
        "The workbench maps colour and size differently or shows other records. Replace this composition's layout, "
        "scope, colours, sizes and camera with the workbench's? The look, output and animation stay.");
    // "Replace" sets the same request as the ordinary button, and use_view tells them apart by the
    // raised flag. "Keep" lowers that flag directly, without going through the requests.
    source_replace_prompt(requests.use_view, tab.replace_confirmation);
    return;
  }
  Response const r =
      kit_button({.text = "Use current workbench view", .fill_width = true, .style = ButtonStyle::Secondary});
  on_hover_text(r,
                "Copy the workbench's layout, filters, edge selection, colour and size mappings and framing. The "
                "look, output and animation stay.");
  if (r.clicked) requests.use_view = true;
  if (tab.previous_composition) source_copied_row(requests.undo);
}

void scene_camera_body(render::RenderTabState const& tab, std::optional<double> fit_zoom, SceneRequests& requests) {
  if (!tab.current) return;
  render::RenderCamera camera{tab.current->camera.center[0], tab.current->camera.center[1], tab.current->camera.zoom};
  // Shows the camera in effect: a temporary override wins over the one stored in the composition.
  if (tab.camera_override) camera = *tab.camera_override;
  key_value_row("Centre", fmt::format("{:.2f}, {:.2f}", camera.x, camera.y));
  // Relative to the zoom that fits the graph: a zoom of 3 with a fit of 1.5 reads "2.00× fit".
  // With no fit known there is nothing to divide by, so the row is left out.
  if (fit_zoom) key_value_row("Zoom", fmt::format("{:.2f}\u00d7 fit", camera.zoom / *fit_zoom));
  small_grey_label_wrapped(compose::has_track(tab.timeline, compose::kCameraTrack)
                               ? "The animation moves the camera. Dragging the preview changes the view only; "
                                 "Capture camera keeps it."
                               : "Drag the preview to pan; scroll to zoom.");
  if (kit_button({.text = "Fit graph", .fill_width = true, .style = ButtonStyle::Secondary}).clicked)
    requests.fit = true;
}

void scene_included_body(render::RenderTabState const& tab) {
  small_grey_label_wrapped(
      "Nodes and edges with their colour and size mappings, and the look's light. Labels, community regions, the "
      "meta-graph, arrows and other workbench overlays are not included in this version.");
  // The fixed text needs no scene, but the notes come from a prepared one.
  if (!tab.prepared || !tab.prepared->scene) return;
  for (std::string const& note : tab.prepared->scene->notes) small_grey_label_wrapped(note);
}

void carry_out_scene_requests(AppState& state, SceneRequests const& requests, std::optional<double> fit_zoom) {
  // The requests run in a fixed order, undo first and fit last, so a fit in the same frame acts on
  // the composition the earlier steps leave behind.
  render::RenderTabState& tab = state.render_tab;
  if (requests.undo && tab.previous_composition) {
    // Restores the entire earlier composition, so look or output edits made since the copy go back
    // with it.
    tab.current = std::move(*tab.previous_composition);
    // Moving out of an optional does not empty it; without the reset the Undo row would stay and
    // offer a moved-from composition.
    tab.previous_composition.reset();
    tab.camera_override.reset();
  }
  if (requests.use_view) use_view(state);
  // Records the dataset's present state in the composition, which needs both an open workspace and
  // a loaded dataset.
  if (requests.use_current_data && tab.current && state.workspace && state.workspace->dataset)
    compose::refresh_fingerprints(*tab.current, *state.workspace->dataset);
  if (requests.fit && tab.current && fit_zoom && tab.prepared && tab.prepared->scene) {
    auto const& b = tab.prepared->scene->bounds;
    // The centre is the midpoint of the bounds, stored as low x, low y, high x, high y: (-10, 0,
    // 30, 20) gives (10, 10). Widening before the addition keeps the sum in double precision.
    double const x = (static_cast<double>(b[0]) + static_cast<double>(b[2])) * 0.5;
    double const y = (static_cast<double>(b[1]) + static_cast<double>(b[3])) * 0.5;
    // When keyframes drive the camera, the fit changes just the temporary view; otherwise it is
    // written into the composition's own camera.
    if (compose::has_track(tab.timeline, compose::kCameraTrack)) {
      tab.camera_override = render::RenderCamera{x, y, *fit_zoom};
    } else {
      tab.current->camera.center = {x, y};
      tab.current->camera.zoom = *fit_zoom;
    }
  }
}

}  // namespace orbel::app::ui
