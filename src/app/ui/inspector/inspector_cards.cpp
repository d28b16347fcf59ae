/*
 * Draws the cards for meta-nodes, the node set and the focus, and builds the operations their
 * buttons store. Each card function passes its contents to card(), which lays them out first and
 * then paints the frame behind them at the measured height. The operations run after drawing, so
 * they own the names they need and look up the workspace again. The recipe lines go through the
 * script formatter, so a set is described by the commands of its steps. The define must come
 * before ImGui is first included, because card() adds ImVec2 values.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/ui/inspector/inspector_cards.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "app/kit/facade.hpp"
#include "app/kit/icons.hpp"
#include "app/kit/numbers.hpp"
#include "app/kit/widgets.hpp"
#include "app/marks/mark_commands.hpp"
#include "app/state/app_state.hpp"
#include "app/state/meta_nodes.hpp"
#include "app/state/view_diff.hpp"
#include "app/ui/menus/shortcut_rows.hpp"
#include "app/kit/small_controls.hpp"
#include "app/kit/text_looks.hpp"
#include "core/grapheme.hpp"
#include "script/formatter.hpp"

namespace orbel::app::ui {

namespace {

constexpr float kCardMargin = 10.0f;
constexpr float kCardRadius = 3.0f;
constexpr float kRowGap = 6.0f;
constexpr ImU32 kCardFill = kit_hex(0xffffff09, true);
constexpr ImU32 kCardStroke = kit_hex(0xffffff0d, true);
constexpr std::string_view kLassoHint =
    "Shift-drag on the canvas lassoes (\u2318 adds, \u2325 subtracts); Shift-click adds or removes a node. Exports "
    "take the set as their scope.";

// std::isspace depends on the locale and is undefined for negative char values, which the bytes of
// UTF-8 text can be; this test accepts six ASCII blanks and nothing else.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A card over the full width: the contents are laid out first inside the
// margins, then the fill and stroke are painted behind them. `body` gets the
// right edge of the inner area.
template <class Body>
void card(char const* id, Body&& body) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList* list = window->DrawList;
  ImGui::PushID(id);
  ImDrawListSplitter splitter;
  // The height is known only after the contents are laid out. They go to channel 1 and the frame
  // later to channel 0, and merging puts channel 0 first, so the frame lies behind.
  splitter.Split(list, 2);
  splitter.SetCurrentChannel(list, 1);
  ImVec2 const start = ImGui::GetCursorScreenPos();
  // The floor of 21 leaves the inner area at least one pixel wide. With 300 available from x = 100
  // the card ends at 400 and the contents at 390.
  float const width = std::max(ImGui::GetContentRegionAvail().x, 2.0f * kCardMargin + 1.0f);
  float const inner_right = start.x + width - kCardMargin;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, kRowGap));
  ImGui::BeginGroup();
  ImGui::SetCursorScreenPos(start + ImVec2(kCardMargin, kCardMargin));
  ImGui::BeginGroup();
  // The wrap position is relative to the window's content, so the screen coordinate is shifted by
  // the window position and the scroll.
  ImGui::PushTextWrapPos(inner_right - window->Pos.x + window->Scroll.x);
  body(inner_right);
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  // Reads the rectangle of the inner group just closed; another item drawn in between would
  // replace it.
  float const bottom = ImGui::GetItemRectMax().y + kCardMargin;
  ImRect const frame(start, ImVec2(start.x + width, bottom));
  // One item as large as the frame makes the layout count the margins, so the next widget starts
  // below the card and not below its text.
  ImGui::SetCursorScreenPos(frame.Min);
  ImGui::Dummy(frame.GetSize());
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  splitter.SetCurrentChannel(list, 0);
  Painter const painter(list, ImRect(list->GetClipRectMin(), list->GetClipRectMax()));
  painter.rect_filled(frame, kCardRadius, kCardFill);
  painter.rect_stroke(frame, kCardRadius, 1.0f, kCardStroke, StrokeSide::Inside);
  splitter.Merge(list);
  ImGui::PopID();
}

// Places the next item so that it ends at `right` on the current line.
void same_line_ending_at(float right, float width) {
  ImGui::SameLine();
  // With right = 390 and width 22 the item starts at 368. If the line already reaches 380 it
  // starts there, running past the edge instead of covering the text.
  float const x = std::max(ImGui::GetCursorScreenPos().x, right - width);
  ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
}

void header_icon(IconKind icon) {
  // The ID is the same for every header icon; the ID that card() pushes makes it distinct.
  Response const r = allocate(ImVec2(13.0f, 13.0f), Sense::Hover, ImGui::GetID("##card-icon"));
  paint_icon(Painter::current(), r.rect, icon, theme::kText);
  ImGui::SameLine();
}

}  // namespace

// Cuts at character ends, so no character is split. The ellipsis is not counted: "abcdef" with 4
// gives "abcd…". A count of 0 gives a lone ellipsis, except for empty text, which is returned as
// it is.
std::string cut_with_ellipsis(std::string_view text, std::size_t count) {
  std::vector<std::size_t> const ends = core::cut_points(text);
  if (ends.size() <= count) return std::string(text);
  return std::string(text.substr(0, count == 0 ? 0 : ends[count - 1])) + "\u2026";
}

std::vector<std::string> node_set_recipe_lines(std::span<NodeSetStep const> recipe) {
  // The rounding below writes through the steps, so it works on a copy.
  std::vector<NodeSetStep> shown(recipe.begin(), recipe.end());
  // A brushed range's bounds come from single-precision chart positions
  // ("2.500000015312961"); the card reads them to six significant digits.
  // The set itself keeps the exact bounds.
  for (NodeSetStep& step : shown)
    if (auto* range = std::get_if<script::RangeSource>(&step.source))
      for (script::RangeTerm& term : range->terms)
        for (double* bound : {&term.lo, &term.hi})
          if (std::isfinite(*bound)) {
            std::string const text = fmt::format("{:.6g}", *bound);
            std::from_chars(text.data(), text.data() + text.size(), *bound);
          }
  std::vector<script::ScriptCommand> commands;
  node_set_step_commands(commands, {}, shown);
  std::vector<std::string> lines;
  lines.reserve(commands.size());
  for (auto const& command : commands)
    lines.push_back(cut_with_ellipsis(script::format_script_command(command), kRecipeLineCharacters));
  return lines;
}

// Trims blanks at both ends and keeps those inside. A name of blanks alone counts as empty: with
// two meta-nodes it becomes "group 3".
std::string meta_node_name_for(std::string_view buffer, std::size_t meta_nodes) {
  while (!buffer.empty() && is_blank(buffer.front())) buffer.remove_prefix(1);
  while (!buffer.empty() && is_blank(buffer.back())) buffer.remove_suffix(1);
  if (!buffer.empty()) return std::string(buffer);
  return fmt::format("group {}", meta_nodes + 1);
}

// Finds the layer by name when it runs, since an index could be out of date by then. Layers that
// share the name all go, and the edges job starts only if something was removed.
DeferredOp::Op remove_meta_node_op(std::string name) {
  return [name = std::move(name)](AppState& state) {
    if (!state.workspace) return;
    auto const removed =
        std::erase_if(state.workspace->layers, [&](MetaNode const& layer) { return layer.name == name; });
    if (removed > 0) start_meta_edges_job(state);
  };
}

DeferredOp::Op make_meta_node_op(std::string name) {
  return [name = std::move(name)](AppState& state) {
    if (auto made = add_node_set_layer(state, name); !made) push_notice(state, std::move(made).error(), true);
  };
}

DeferredOp::Op clear_focus_op() {
  return [](AppState& state) {
    if (!state.workspace || !state.workspace->dataset) return;
    Workspace& ws = *state.workspace;
    ws.focus.reset();
    // The overlay goes together with the focus: the Explore section is given it separately and
    // would otherwise still see the old one.
    ws.focus_overlay.reset();
    ws.labels_dirty = true;
  };
}

void meta_node_card(std::span<MetaNode const> layers, DeferredOp& op) {
  std::optional<std::string> remove;
  card("meta-node-card", [&](float right) {
    label(medium_text("Meta-nodes", 12.0f));
    ImGui::SameLine();
    small_grey_label(format_grouped_usize(layers.size()));
    for (std::size_t i = 0; i < layers.size(); ++i) {
      // The row number keeps the remove buttons of equally named meta-nodes apart.
      ImGui::PushID(static_cast<int>(i));
      label(StyledText{layers[i].name});
      ImGui::SameLine();
      small_grey_label(format_count(layers[i].count, "node", "nodes"));
      same_line_ending_at(right, 22.0f);
      meta_node_remove_button(layers[i].name, remove);
      ImGui::PopID();
    }
  });
  // The name is collected during the loop and stored once the card is complete; the layers
  // themselves stay unchanged while they are drawn.
  if (remove) op.store(remove_meta_node_op(std::move(*remove)));
}

void node_set_card(NodeSetCardInputs const& in, std::string& name_buffer, DeferredOp& op,
                   std::vector<script::ScriptCommand>& commands) {
  card("node-set-card", [&](float right) {
    header_icon(IconKind::Lasso);
    label(medium_text("Node set", 12.0f));
    ImGui::SameLine();
    small_grey_label(format_count(in.size, "node", "nodes"));
    same_line_ending_at(right, kit_button_width(KitButton{"Clear", true, false, ButtonStyle::Quiet, std::nullopt}));
    node_set_clear_button(op);

    for (auto const& line : node_set_recipe_lines(in.recipe)) styled_label(line, 11.0f, theme::kDim, FontFamily::Proportional, 0.0f);
    small_grey_label_wrapped(format_shortcut(kLassoHint).view());

    marks::mark_menu(in.marks, std::nullopt, commands);
    small_grey_label("highlight the set with a colour and size of its own");

    KitButton const make{"Make meta-node", true, false, ButtonStyle::Secondary, std::nullopt};
    // Leaves 110 pixels for the button, with a floor of 1 because ImGui gives zero and negative
    // widths other meanings.
    float const field_width = std::max(right - ImGui::GetCursorScreenPos().x - 110.0f, 1.0f);
    ImGui::SetNextItemWidth(field_width);
    string_input("##meta-node-name", "name", name_buffer);
    same_line_ending_at(right, kit_button_width(make));
    Response const r = kit_button(make);
    on_hover_text(r, "keep this set as a named disc on the canvas, with its connections to other meta-nodes");
    if (r.clicked) op.store(make_meta_node_op(meta_node_name_for(name_buffer, in.meta_nodes)));
  });
}

// A loop is an edge whose source equals its target. Edges beyond the endpoint columns stay in the
// total but are not tested, and without a dataset the loop count is 0. Five edges, two of them
// from a node to itself, are passed on as 5 and 2.
std::string focus_counts_text(Focus const& focus, store::Dataset const* dataset) {
  std::uint64_t loops = 0;
  if (dataset) {
    auto const src = dataset->src();
    auto const dst = dataset->dst();
    for (std::uint32_t const e : focus.edges)
      if (e < src.size() && e < dst.size() && src[e] == dst[e]) ++loops;
  }
  return fmt::format("{}, {}{}", format_count(focus.nodes.size(), "node", "nodes"),
                     edge_count_text(focus.edges.size(), loops),
                     focus.truncated ? " (truncated by work or record limits)" : "");
}

void focus_card(Focus const& focus, store::Dataset const* dataset, DeferredOp& op) {
  card("focus-card", [&](float) {
    header_icon(IconKind::Target);
    label(medium_text(focus.summary, 12.0f));
    small_grey_label(focus_counts_text(focus, dataset));
    if (kit_button(KitButton{"Clear focus", true, false, ButtonStyle::Secondary, std::nullopt}).clicked)
      op.store(clear_focus_op());
  });
}

}  // namespace orbel::app::ui
