#pragma once
// The marks panel: the Style tab's "Marks" section with one collapsible row
// per mark and its editor, the inspector's list of the marks holding a node,
// and the marks part of the canvas legend. Nothing here changes the state:
// every edit is one view command appended to the frame's command list, which
// its owner applies after drawing through `run_command_line`, so that each
// edit is undoable and recorded like the same typed line. UI thread only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/facade.hpp"
#include "app/kit/widgets.hpp"
#include "render/columns.hpp"
#include "render/style.hpp"
#include "script/command.hpp"

namespace orbel::app {
class AppState;
struct Workspace;
}  // namespace orbel::app

namespace orbel::app::marks {

// The section header's summary: "none", "1 mark", "{} marks".
std::string marks_summary(std::size_t count);

// What a new mark or "add" takes its nodes from: "the node set ({})" for a
// node set of at least one member, else "the selected node" while a node is
// selected, else none.
std::optional<std::string> mark_target_text(Workspace const& ws);

// "Mark {}" with the smallest n >= 1 that no mark is named (exact,
// case-sensitive).
std::string next_mark_name(std::span<render::Mark const> marks);

// The mark command a swatch pick gives: "color=#rrggbb" for a picked colour,
// "color=none" for the clear button, nothing otherwise.
std::optional<script::ScriptCommand> mark_colour_command(std::string_view name, SwatchPick const& pick);

// The row's hover text: "{}: {} nodes", then "; {} drawn as a mark above it"
// for a visible mark with members under a higher mark, then "; {} IDs not in
// this dataset".
std::string mark_row_hover_text(render::Mark const& mark, render::LegendMark const* summary);

// The Style tab's "Marks" section; draws nothing without an open dataset.
// Applies its commands after drawing.
void marks_section(AppState& state);

// One mark of the list: its header and, while open (UI memory
// ("mark-open", name)), its framed editor.
void mark_row(render::Style const& view, std::size_t index, render::Mark const& mark,
              render::LegendMark const* summary, std::span<std::string const> names, bool has_target,
              std::vector<script::ScriptCommand>& commands);

// The 24-point header: show/hide, colour swatch, chevron, name and member
// count; a click on the rest toggles `open`, kept under `open_key`.
void mark_row_header(render::Mark const& mark, render::LegendMark const* summary, bool open, ImGuiID open_key,
                     std::vector<script::ScriptCommand>& commands);

// Name, colour hint, "Size", "Always label", the missing-ID warning, the
// members row and the order row.
void mark_editor(render::Style const& view, render::Mark const& mark, render::LegendMark const* summary,
                 std::span<std::string const> names, std::size_t index, bool has_target,
                 std::vector<script::ScriptCommand>& commands);

// The two priority arrows and "Delete" at the right end.
struct MarkOrderResponses {
  Response raise, lower, remove;
};
MarkOrderResponses mark_order_row(std::span<std::string const> names, std::size_t index, std::string_view name,
                                  std::vector<script::ScriptCommand>& commands);

// The inspector's rows of the marks holding `node`, in list order, each
// saying whether it decides the node's drawing. Nothing when none holds it.
void node_marks_section(AppState const& state, std::uint32_t node);

// One mark holding the inspected node; `deciding` names the mark that draws
// it (none when no mark does).
void node_mark_row(render::Mark const& mark, std::optional<std::string_view> deciding, render::Style const& style);

// The legend's "Marks": the visible marks with their swatches (which emit
// the colour commands) and drawn counts; nothing when no mark is visible.
void legend_marks(std::span<render::LegendMark const> summaries, std::vector<script::ScriptCommand>& commands);

}  // namespace orbel::app::marks
