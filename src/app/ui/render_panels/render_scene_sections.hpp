#pragma once
// The bodies of the render workspace's Scene tab below "Composition": where
// the current composition's data comes from, its camera and what a render
// includes. Their buttons only raise requests; the tab carries them out
// after drawing all its sections, so no body changes the composition under
// a section drawn after it. UI thread only.
#include <optional>
#include <string>
#include <string_view>

#include "app/render/render_tab_state.hpp"
#include "render/view.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

struct SceneRequests {
  bool undo = false;              // put back the composition before "Use current workbench view"
  bool use_view = false;          // take the workbench's layout, scope, style and camera
  bool use_current_data = false;  // record the layout and analyses as they are now
  bool fit = false;               // frame the prepared scene
};

// "{n} filter(s)", "edge types" and the time window joined by " · ", or
// "whole graph" when the scope narrows nothing.
std::string scope_summary(render::Scope const& scope);

// Needs a current composition.
void scene_source_body(std::string_view dataset_name, render::RenderTabState& tab, SceneRequests& requests);
// The camera override when one is set, else the composition's camera;
// "Zoom" only with a fit zoom.
void scene_camera_body(render::RenderTabState const& tab, std::optional<double> fit_zoom, SceneRequests& requests);
void scene_included_body(render::RenderTabState const& tab);

// Undo, use view, use current data and fit, in this order.
void carry_out_scene_requests(AppState& state, SceneRequests const& requests, std::optional<double> fit_zoom);

}  // namespace orbel::app::ui
