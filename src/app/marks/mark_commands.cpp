/*
 * Draws the controls that add nodes to marks or take them out, and turns each click into a script
 * command appended to the caller's list. The menu resolves a node to its ID text, opens a popup
 * and fills it from the marks. With a node, the commands carry explicit member lists; without one,
 * they carry only a set operation or a name and leave the nodes to the current target. Nothing
 * here changes a mark directly, so the marks stay valid to read for the whole frame.
 */
#include "app/marks/mark_commands.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/kit/widgets.hpp"
#include "app/marks/mark_members.hpp"
#include "app/marks/marks_panel.hpp"
#include "app/state/app_state.hpp"
#include "control/view_origins.hpp"
#include "store/dataset.hpp"

namespace orbel::app::marks {
namespace {

constexpr float kMenuWidth = 180.0f;

KitButton item_button(std::string text) {
  return KitButton{.text = std::move(text), .compact = true, .fill_width = true, .style = ButtonStyle::Quiet};
}

// A compact quiet button that can be disabled; its hover text shows either way.
bool row_button(std::string_view text, bool enabled, std::string_view hover, std::string_view disabled_hover) {
  ImGui::BeginDisabled(!enabled);
  Response r = kit_button(KitButton{.text = std::string(text), .compact = true, .style = ButtonStyle::Quiet});
  // Ordinary hover queries report false for a disabled item, so hover is asked again with the flag
  // that allows it. The call refers to the last item and must directly follow the button.
  r.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  ImGui::EndDisabled();
  on_hover_text(r, enabled ? hover : disabled_hover);
  return enabled && r.clicked;
}

// Returns a copy, because the mark's own list is shared and must not be edited; a mark without a
// list counts as empty.
std::vector<std::string> members_of(render::Mark const& mark) {
  if (!mark.nodes) return {};
  return *mark.nodes;
}

}  // namespace

void mark_menu(AppState const& state, std::optional<std::uint32_t> node, std::vector<script::ScriptCommand>& commands) {
  if (!state.workspace || !state.workspace->dataset) return;
  Workspace const& ws = *state.workspace;
  std::optional<std::string> id;
  if (node) {
    // An index past the dataset's nodes draws no menu at all, rather than falling back to the menu
    // for the current target.
    if (*node >= ws.dataset->node_count()) return;
    id = store::node_id_text(*ws.dataset, *node);
  }
  mark_menu(ws.style.marks, id, commands);
}

void mark_menu(std::span<render::Mark const> marks, std::optional<std::string> const& node_id,
               std::vector<script::ScriptCommand>& commands) {
  // The node's menu and the target's may share a window: each keeps its own popup.
  ImGui::PushID(node_id ? "mark-menu-node" : "mark-menu-target");
  Response const button = kit_button(KitButton{.text = "Mark\u2026", .compact = true, .style = ButtonStyle::Secondary,
                                               .icon = IconKind::ChevronDown});
  if (button.clicked) ImGui::OpenPopup("##mark-menu");
  // Both settings apply to the next window begun, so they must come right before BeginPopup. The
  // position is set only when the popup appears, 2 units below the button's left edge.
  ImGui::SetNextWindowPos(ImVec2(button.rect.Min.x, button.rect.Max.y + 2.0f), ImGuiCond_Appearing);
  ImGui::SetNextWindowSizeConstraints(ImVec2(kMenuWidth, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
  if (ImGui::BeginPopup("##mark-menu")) {
    std::optional<std::string_view> id;
    if (node_id) id = *node_id;
    if (mark_menu_items(marks, id, commands)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::PopID();
}

bool mark_menu_items(std::span<render::Mark const> marks, std::optional<std::string_view> node_id,
                     std::vector<script::ScriptCommand>& commands) {
  // An invisible item gives the popup its content width, the menu width less the padding on both
  // sides, for the buttons to fill.
  ImGui::Dummy(ImVec2(kMenuWidth - ImGui::GetStyle().WindowPadding.x * 2.0f, 0.0f));
  bool clicked = false;
  if (kit_button(item_button("New mark")).clicked) {
    std::string name = next_mark_name(marks);
    if (node_id) {
      commands.emplace_back(script::MarkNodesCommand{.name = std::move(name), .nodes = {std::string(*node_id)}});
    } else {
      commands.emplace_back(script::MarkCommand{.name = std::move(name)});
    }
    clicked = true;
  }
  // Without a node nothing is looked up, so every mark is offered as "Add to".
  std::vector<std::size_t> const holding = node_id ? marks_holding(marks, *node_id) : std::vector<std::size_t>{};
  for (std::size_t i = 0; i < marks.size(); ++i) {
    render::Mark const& mark = marks[i];
    bool const holds = std::find(holding.begin(), holding.end(), i) != holding.end();
    // The index keeps the items' identities apart; PopID has to run before the continue below, or
    // the ID stack would stay unbalanced.
    ImGui::PushID(static_cast<int>(i));
    std::string const label = holds ? fmt::format("Remove from \u201c{}\u201d", mark.name)
                                    : fmt::format("Add to \u201c{}\u201d", mark.name);
    bool const hit = kit_button(item_button(label)).clicked;
    ImGui::PopID();
    if (!hit) continue;
    clicked = true;
    if (!node_id) {
      commands.emplace_back(script::MarkCommand{.name = mark.name, .op = script::SetOp::Add});
      continue;
    }
    // The command carries the whole new member list, not the difference: removing "b" from {"a",
    // "b"} sends {"a"}, and adding "c" sends {"a", "b", "c"}.
    std::vector<std::string> nodes = members_of(mark);
    if (holds) {
      std::erase(nodes, *node_id);
    } else {
      nodes.emplace_back(*node_id);
    }
    commands.emplace_back(script::MarkNodesCommand{.name = mark.name, .nodes = std::move(nodes)});
  }
  return clicked;
}

void mark_members_row(bool has_target, std::string_view name, std::span<std::string const> members,
                      std::vector<script::ScriptCommand>& commands) {
  constexpr std::string_view kNoTarget = "select a node or build a node set first";
  ImGui::PushID("mark-members");
  if (row_button("Add selection", has_target, "add the node set (or the selected node)", kNoTarget))
    commands.emplace_back(script::MarkCommand{.name = std::string(name), .op = script::SetOp::Add});
  ImGui::SameLine(0.0f, 4.0f);
  if (row_button("Remove selection", has_target, "remove the node set (or the selected node)", kNoTarget))
    commands.emplace_back(script::MarkCommand{.name = std::string(name), .op = script::SetOp::Sub});
  ImGui::SameLine(0.0f, 4.0f);
  if (row_button("Select members", true, "make the members the node set (to inspect, export or edit)", {})) {
    // The IDs are copied out of the span, so the command can be applied after drawing, and the set
    // records the mark as its origin.
    commands.emplace_back(script::SetCommand{
        .op = script::SetOp::Replace,
        .source = script::NodesSource{.nodes = {members.begin(), members.end()},
                                      .made_from = {control::mark_origin(name)}}});
  }
  ImGui::PopID();
}

}  // namespace orbel::app::marks
