/*
 * Draws the controls for marks from a read-only snapshot and turns each change into a command at
 * the end of the caller's list. The snapshot does not change during the call, so switches and
 * sliders work on held copies of its values. The mark rows themselves are drawn by the callback in
 * the inputs.
 */
#include "app/ui/side_tabs/marks_section_body.hpp"

#include <imgui.h>

#include "app/kit/widgets.hpp"
#include "app/kit/row_layout.hpp"
#include "app/kit/slider_row.hpp"
#include "app/kit/text_looks.hpp"
#include "app/kit/toggle_row.hpp"

namespace orbel::app::ui {
namespace {

// The strength "Dim everything else" starts at.
constexpr float kDefaultDim = 0.7f;

// Returns a pointer into the caller's span, valid only as long as that data, or null when no
// summary has the name.
render::LegendMark const* summary_of(std::span<render::LegendMark const> summaries, std::string_view name) {
  for (auto const& s : summaries)
    if (s.name == name) return &s;
  return nullptr;
}

void new_mark_button(MarksBodyInputs const& in, std::vector<script::ScriptCommand>& commands) {
  bool const enabled = in.scope.has_value();
  ImGui::BeginDisabled(!enabled);
  Response r = kit_button(KitButton{"New mark", true, false, ButtonStyle::Secondary, std::nullopt});
  // The reason shows also while the button cannot be pressed.
  r.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  ImGui::EndDisabled();
  on_hover_text(r, enabled ? "a new mark with " + *in.scope : std::string("select a node or build a node set first"));
  // Enabled is checked again, so no command is added without a scope to take nodes from.
  if (enabled && r.clicked) commands.emplace_back(script::MarkCommand{.name = std::string(in.new_mark_name)});
}

}  // namespace

void marks_section_body(MarksBodyInputs const& in, std::vector<script::ScriptCommand>& commands) {
  if (in.marks.empty()) {
    small_grey_label_wrapped(
        "Pick out nodes to present: select a node, or build a node set (Shift-drag lassoes, Shift-click adds or "
        "removes a node), then mark it. A mark's colour and size win over any mapping.");
  }
  new_mark_button(in, commands);
  for (std::size_t i = 0; i < in.marks.size(); ++i) {
    // Calling an empty std::function throws, so the rows are skipped when no drawer was given.
    if (in.draw_row) in.draw_row(i, in.marks[i], summary_of(in.summaries, in.marks[i].name), in.scope.has_value());
  }
  // The remaining controls act on existing marks and are left out without any.
  if (in.marks.empty()) return;

  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  // Copies with a lasting address: the controls take their identity from it.
  bool& dim = held_copy("dim-unmarked", in.dim_unmarked > 0.0f);
  Response const toggle = toggle_row(dim, "Dim everything else");
  on_hover_text(toggle, "fade the nodes and edges in no mark, so the marks stand out");
  // Zero means off, so switching on sends the default strength and an earlier strength is not
  // restored.
  if (toggle.changed) commands.emplace_back(script::DimUnmarkedCommand{dim ? kDefaultDim : 0.0f});
  // Tests the copy and not the input, which still has the old value in the frame of the click. The
  // slider starts at 0.1, so dragging it down cannot reach the 0 that means off.
  if (dim) {
    float& strength = held_copy("dim-strength", in.dim_unmarked);
    if (slider_row("Strength", strength, 0.1f, 1.0f, kRowPercentOfOne).changed) {
      commands.emplace_back(script::DimUnmarkedCommand{strength});
    }
  }
  Response const save = kit_button(KitButton{"Save as analysis column", true, false, ButtonStyle::Quiet, std::nullopt});
  on_hover_text(save,
                "write analysis `marks` with a categorical column `mark` (each node's highest mark): colour, filter, "
                "profile or export by it");
  if (save.clicked) commands.emplace_back(script::SaveMarksCommand{"marks"});
}

}  // namespace orbel::app::ui
