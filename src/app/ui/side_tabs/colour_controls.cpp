/*
 * Turns what the user does to a swatch or the mode switch into script commands, working on copies
 * of the values passed in. The style therefore changes only once the commands have run, and the
 * values of a later call show the result.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/ui/side_tabs/colour_controls.hpp"

#include "app/kit/colour_swatches.hpp"
#include "app/kit/row_layout.hpp"
#include "app/kit/segmented_control.hpp"
#include "app/ui/side_tabs/side_rows.hpp"
#include "app/kit/text_looks.hpp"
#include "render/style_edit.hpp"

namespace orbel::app::ui {

std::string colour_text(Rgb colour) { return render::hex_color_text(render::Rgb{colour.r, colour.g, colour.b}); }

void edge_colour_control(std::uint8_t mode, Rgb single, std::vector<script::ScriptCommand>& commands) {
  ImGui::PushID("edge-colour-control");
  // The control takes its identity from this value's address: a copy at a
  // lasting address, not a local that moves with the stack between frames.
  std::uint8_t& bound = held_copy<std::uint8_t>("mode", mode);
  segmented_control<std::uint8_t>(
      bound, {{"From nodes", kEdgeColourFromNodes, "each edge in its nodes' colours"},
              {"Single colour", kEdgeColourSingle, "every edge in one colour"}});
  // The new mode shows up as a difference from the one passed in. One colour starts from the fixed
  // text, and an empty optional stands for colours taken from the nodes.
  if (bound != mode) {
    if (bound == kEdgeColourSingle) {
      commands.emplace_back(script::EdgeColorCommand{std::string(kStartingEdgeColour)});
    } else {
      commands.emplace_back(script::EdgeColorCommand{std::nullopt});
    }
  }
  // The mode passed in decides, not the one just clicked: the swatch appears once a later call
  // brings the new mode.
  if (mode == kEdgeColourSingle) {
    Rgb picked = single;
    SwatchResult const s = color_swatch("edge-color", picked);
    if (s.pick.kind == SwatchPick::Kind::Picked)
      commands.emplace_back(script::EdgeColorCommand{colour_text(s.pick.colour)});
  }
  ImGui::PopID();
}

void node_colour_control(Rgb colour, std::vector<script::ScriptCommand>& commands) {
  begin_min_row(24.0f);
  Rgb picked = colour;
  SwatchResult const s = color_swatch("node-color", picked);
  ImGui::SameLine();
  label({"Node colour", 12.0f, FontFamily::Proportional, theme::kDim});
  if (s.pick.kind == SwatchPick::Kind::Picked) commands.emplace_back(script::NodeColorCommand{colour_text(s.pick.colour)});
}

}  // namespace orbel::app::ui
