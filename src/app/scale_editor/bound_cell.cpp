/*
 * Draws the cell that shows one bound of a scale's classes, either as a plain box or as a field to
 * drag or type in. While a drag runs, its value lives in a record keyed by the break's index; the
 * break itself is written, and the edit flagged, when the drag ends or a number is typed.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/scale_editor/bound_cell.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "app/scale_editor/scale_format.hpp"
#include "app/ui/ui_ids.hpp"

namespace orbel::app::scale_editor {

namespace {

ImVec2 const kCell{66.0f, 22.0f};

// The field draws its text from a format without a conversion, so the shown
// number is exactly the editor's form; a typed number is still parsed as a
// double by the toolkit.
std::string literal_format(double value) {
  std::string out;
  for (char c : format_scale_value(value)) {
    // The text is used as a printf-style format, so a percent sign is doubled to be shown as one.
    out.push_back(c);
    if (c == '%') out.push_back('%');
  }
  return out;
}

void read_only_box(double shown) {
  Response const r = allocate(kCell, Sense::None, ImGui::GetID("##bound-box"));
  Painter const painter = Painter::current();
  painter.rect_filled(r.rect, 3.0f, kit_rgba(255, 255, 255, 5));
  painter.rect_stroke(r.rect, 3.0f, 1.0f, kit_rgba(255, 255, 255, 13), StrokeSide::Inside);
  std::string const text = format_scale_value(shown);
  ImVec2 const size = measure_text(text, 11.0f);
  painter.text(ImVec2(r.rect.Max.x - 6.0f - size.x, r.rect.GetCenter().y - size.y * 0.5f), text, 11.0f,
               kit_hex(0x7f7f7f));
}

}  // namespace

// The key leaves out the side, so two cells of one break share a record even though their widget
// IDs differ.
ImGuiID class_bound_key(std::size_t index) { return ui::global_id({"class-bound", std::to_string(index)}); }

void class_bound_cell(BoundEdit& edit, bool editable, std::size_t index, double shown, std::string_view side) {
  ImGui::PushID(side.data(), side.data() + side.size());
  ImGui::PushID(static_cast<int>(index));
  // An index past the last break has nothing to edit and is shown read-only; this path must pop
  // both IDs itself.
  if (!editable || index >= edit.breaks.size()) {
    read_only_box(shown);
    ImGui::PopID();
    ImGui::PopID();
    return;
  }
  auto& temp = kit_record<std::optional<double>>(class_bound_key(index));
  double value = temp.value_or(edit.breaks[index]);
  std::string const format = literal_format(value);
  float const speed = edit.speed > 0 ? static_cast<float>(edit.speed) : 1.0f;
  // Padding brings the field to the read-only box's height: a 13 point font gets 4.5 above and
  // below, 22 in total.
  float const pad_y = std::max(0.0f, (kCell.y - ImGui::GetFontSize()) * 0.5f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, pad_y));
  ImGui::SetNextItemWidth(kCell.x);
  bool const changed = ImGui::DragScalar("##bound", ImGuiDataType_Double, &value, speed, nullptr, nullptr,
                                         format.c_str(), ImGuiSliderFlags_NoRoundToFormat);
  ImGui::PopStyleVar();
  ImGuiID const item = ImGui::GetItemID();
  bool const typing = ImGui::TempInputIsActive(item);
  // An item is also active while its text is being typed, so typing is excluded here and commits
  // through the branch below.
  bool const dragging = ImGui::IsItemActive() && !typing;
  if (dragging) {
    // The classes are not recomputed during a drag; both cells of the break
    // show the value in progress.
    if (changed && std::isfinite(value)) temp = value;
  } else if (changed || (ImGui::IsItemDeactivated() && temp)) {
    double const committed = changed ? value : *temp;
    // Cleared before the finite test, so a rejected value does not linger and the cell returns to
    // the stored break.
    temp.reset();
    if (std::isfinite(committed)) {
      edit.breaks[index] = committed;
      edit.edited = true;
    }
  }
  ImGui::PopID();
  ImGui::PopID();
}

}  // namespace orbel::app::scale_editor
