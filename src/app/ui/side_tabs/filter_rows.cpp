/*
 * Draws the filter's condition rows and edits the caller's predicates in place. Each row lays out
 * its widgets on one line from fixed widths, with the field drop-down taking what is left. Removal
 * is only reported through an index, whereas adding changes the list at once.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/ui/side_tabs/filter_rows.hpp"

#include <algorithm>
#include <cfloat>
#include <string>

#include "app/kit/icons.hpp"
#include "app/kit/widgets.hpp"
#include "app/kit/option_pickers.hpp"

namespace orbel::app::ui {
namespace {

bool has_value_field(render::PredicateOp op) {
  return op != render::PredicateOp::IsNull && op != render::PredicateOp::NotNull;
}

}  // namespace

// For 300 available, a comparing operator leaves 300 - 56 - 64 - 22 - 12 = 146, and a null test,
// which has no value field, 210. The floor of 60 keeps the drop-down usable in a narrow panel,
// where the row may then overrun.
float condition_field_width(float available, render::PredicateOp op) {
  float const value = has_value_field(op) ? 64.0f : 0.0f;
  return std::max(60.0f, available - 56.0f - value - 22.0f - 12.0f);
}

void condition_row(render::Predicate& condition, std::span<render::Field const> fields, std::size_t index,
                   std::optional<std::size_t>& remove_request) {
  ImGui::PushID(static_cast<int>(index));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, ImGui::GetStyle().ItemSpacing.y));
  float const width = condition_field_width(ImGui::GetContentRegionAvail().x, condition.op);

  ImGui::SetNextItemWidth(width);
  ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, 360.0f));
  filter_field_combo("##ff", condition.field, fields);

  ImGui::SameLine();
  ImGui::SetNextItemWidth(52.0f);
  auto op = static_cast<std::uint8_t>(condition.op);
  if (filter_operator_combo("##fo", op).changed) condition.op = static_cast<render::PredicateOp>(op);

  // Reads the operator after the drop-down may have changed it, so the value field comes or goes
  // in the same frame. A hidden value keeps its text.
  if (has_value_field(condition.op)) {
    ImGui::SameLine();
    ImGui::SetNextItemWidth(64.0f);
    string_input("##fv", "", condition.value);
  }

  ImGui::SameLine();
  // The list is not touched here, so a caller looping over it can finish before erasing.
  if (icon_button(IconKind::Close, false, "Remove this condition").clicked) remove_request = index;
  ImGui::PopStyleVar();
  ImGui::PopID();
}

bool add_condition_row(std::vector<render::Predicate>& conditions, std::span<render::Field const> fields) {
  if (!kit_button({"Add condition", false, false, ButtonStyle::Quiet, IconKind::Plus}).clicked) return false;
  render::Field field{render::Field::Kind::OutDegree, {}};
  if (!fields.empty() && std::find(fields.begin(), fields.end(), field) == fields.end()) field = fields.front();
  conditions.push_back({std::move(field), render::PredicateOp::Ge, "1"});
  return true;
}

}  // namespace orbel::app::ui
