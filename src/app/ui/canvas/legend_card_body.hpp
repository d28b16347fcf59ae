#pragma once
// The body of the canvas's legend card: the header row, the marks block and
// the legend of the colouring, as class rows, a continuous ramp with three
// ticks or category rows, then the approximation note. Recolouring never
// touches the style: the body appends view commands ("class-color",
// "category-color") that the card runs afterwards, so edits are undoable and
// recorded. UI thread only.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/widgets.hpp"
#include "render/columns.hpp"
#include "render/style.hpp"
#include "script/command.hpp"

namespace orbel::app {
struct Workspace;
}

namespace orbel::app::ui {

inline constexpr float kLegendCardWidth = 232.0f;

// "Equal interval", "Quantile", "Jenks natural breaks", "Custom breaks";
// "Continuous" without class settings.
std::string_view class_method_name(std::optional<render::ClassMethod> method);

// The command a class row's swatch asks for: "class-color {i + 1} #rrggbb"
// for a picked colour, "class-color {i + 1} auto" for a reset, none else.
std::optional<script::ScriptCommand> class_colour_command(std::uint32_t index, SwatchPick const& pick);

struct LegendCardFlags {
  bool expanded = true;       // the card is not collapsed
  bool colour_legend = false;  // the colouring has a source to explain
  bool marks = false;          // a mark entry is flagged for the legend
};

// Draws the body at the layout cursor, 232 points wide. `resolved` is the
// view's resolved style; `view` carries its class settings and overrides;
// `canvas` bounds the height of the category rows.
void legend_card_body(LegendCardFlags flags, render::StyleMapping const& resolved, Workspace const& view, ImRect canvas,
                      std::vector<script::ScriptCommand>& commands);

}  // namespace orbel::app::ui
