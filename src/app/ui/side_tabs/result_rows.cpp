/*
 * Formats the stored metadata of an analysis result into small rows and switches the application
 * between its two modes. The result rows only read the metadata, and their one output is the
 * column chosen for colouring. The mode switch changes the shared state, but only after checking
 * that a dataset is open.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/ui/side_tabs/result_rows.hpp"

#include <fmt/format.h>

#include "analysis/edge_selector.hpp"
#include "app/kit/widgets.hpp"
#include "app/render/compositions.hpp"
#include "app/state/app_state.hpp"
#include "app/kit/row_layout.hpp"
#include "app/kit/segmented_control.hpp"
#include "app/kit/text_looks.hpp"
#include "core/json/json.hpp"

namespace orbel::app::ui {

void result_column_row(std::optional<std::string>& colour_by, std::size_t index, analysis::Meta const& meta,
                       analysis::ColumnMeta const& column) {
  // Each row has the same "Color by" button, so the index keeps their identities apart.
  ImGui::PushID(static_cast<int>(index));
  Response const button = kit_button({"Color by", true, false, ButtonStyle::Secondary, std::nullopt});
  on_hover_text(button, "map node colour to this column");
  // With a result named "rank", column 0 gives "rank" and a later column "score" gives
  // "rank/score".
  if (button.clicked) colour_by = index == 0 ? meta.name : fmt::format("{}/{}", meta.name, column.name);
  ImGui::SameLine();
  Response const name = label({column.name, 12.0f, FontFamily::Proportional, theme::kText});
  on_hover_text(name, column.description);
  ImGui::PopID();
}

std::string result_parameters_text(json::Value const& parameters) {
  // Only an empty object counts as no parameters; any other value, including a JSON null, is
  // written out.
  if (auto const* object = parameters.as_object(); object && object->empty()) return "no parameters";
  auto const text = json::write_compact(parameters);
  // If the value cannot be written as JSON, the line reads "parameters null".
  return fmt::format("parameters {}", text ? *text : std::string("null"));
}

void result_footer(analysis::Meta const& meta) {
  // Tightens the gap between the four lines to 2 points and keeps the horizontal spacing; the pop
  // below restores it.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2.0f));
  small_grey_label(fmt::format("{} · orbel {}", meta.algorithm, meta.orbel_version));
  small_grey_label(fmt::format("scope {} · edges {} · direction {}", meta.scope,
                               analysis::describe_edge_selection(meta.edges), meta.direction));
  small_grey_label(result_parameters_text(meta.parameters));
  small_grey_label(fmt::format("wall time {:.2f} s", meta.wall_seconds));
  ImGui::PopStyleVar();
}

Response mode_switch(AppState& state) {
  // The control edits a copy, so a switch to Render can be turned down before the state changes.
  bool& shown = held_copy<bool>("workspace-mode", state.render_mode);
  Response const r = segmented_control<bool>(shown, {{"Workbench", false, "Explore and analyse the graph"},
                                                     {"Render", true, "Compose images and films of the graph"}});
  bool const open = state.workspace && state.workspace->dataset;
  // Resetting the copy makes it equal to the state again, so the block below does nothing and the
  // mode is never entered halfway.
  if (shown && !state.render_mode && !open) {
    // Render composes pictures of an open graph: without one it stays on
    // the Workbench and says why.
    shown = false;
    push_notice(state, "Render needs an open dataset: open a bundle or import data first", false);
  }
  // The new mode is stored before the enter or leave function runs, so both already see it in the
  // state.
  if (shown != state.render_mode) {
    state.render_mode = shown;
    if (shown) render::enter_render_workspace(state);
    else render::leave_render_workspace(state);
  }
  return r;
}

}  // namespace orbel::app::ui
