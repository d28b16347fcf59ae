/*
 * Draws the buttons for one mark and builds the commands they stand for, leaving the list of marks
 * itself untouched. The arrow buttons only return their response; the caller turns a click into an
 * order with moved_mark_order, while the delete button appends its command directly.
 */
#include "app/ui/side_tabs/mark_priority_buttons.hpp"

#include <utility>

#include "app/kit/icons.hpp"
#include "app/kit/widgets.hpp"

namespace orbel::app::ui {
namespace {

Response arrow_button(IconKind icon, bool enabled, std::string_view tooltip) {
  ImGui::BeginDisabled(!enabled);
  Response r = icon_button(icon, false, tooltip);
  ImGui::EndDisabled();
  // A disabled button never reports a click, so callers can act on the response without checking
  // enabled again.
  if (!enabled) r.clicked = false;
  return r;
}

}  // namespace

Response mark_raise_button(bool enabled) {
  return arrow_button(IconKind::ChevronUp, enabled, "Higher priority (drawn over the marks below)");
}

Response mark_lower_button(bool enabled) { return arrow_button(IconKind::ChevronDown, enabled, "Lower priority"); }

std::optional<script::MarkOrderCommand> moved_mark_order(std::span<std::string const> names, std::size_t index,
                                                         MarkMove move) {
  if (index >= names.size()) return std::nullopt;
  std::size_t other = 0;
  if (move == MarkMove::Up) {
    if (index == 0) return std::nullopt;
    other = index - 1;
  } else {
    // Compares index + 1 with the size, so the last mark has no neighbour below.
    if (index + 1 >= names.size()) return std::nullopt;
    other = index + 1;
  }
  // The command carries the full order: for a, b, c, moving index 1 up gives b, a, c.
  script::MarkOrderCommand command{.names = {names.begin(), names.end()}};
  std::swap(command.names[index], command.names[other]);
  return command;
}

Response mark_delete_button(std::string_view name, std::vector<script::ScriptCommand>& commands) {
  Response const r = kit_button(KitButton{.text = "Delete", .compact = true, .style = ButtonStyle::Quiet});
  if (r.clicked) commands.emplace_back(script::MarkRemoveCommand{.text = std::string(name)});
  return r;
}

}  // namespace orbel::app::ui
