#include "app/kit/pickers.hpp"

#include <imgui.h>

#include <cfloat>

#include "app/kit/list_rows.hpp"

namespace orbel::app::ui {
namespace {

constexpr char const* kNone = "\u2014";

// Opens the drop-down under the hidden label "##id" with its popup capped in
// height; the popup is at least as wide as the closed box (the toolkit's rule).
bool begin_capped_combo(std::string_view id, std::string const& shown) {
  std::string const label = "##" + std::string(id);
  ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, kPickerPopupMaxHeight));
  return ImGui::BeginCombo(label.c_str(), shown.c_str());
}

// One entry of an open drop-down; the selected entry is where keyboard
// navigation starts and what a long list scrolls to when it opens.
bool entry(std::string_view text, bool selected, std::size_t index) {
  ImGui::PushID(static_cast<int>(index));
  std::string const label(text);
  bool const clicked = ImGui::Selectable(label.c_str(), selected);
  if (selected) ImGui::SetItemDefaultFocus();
  ImGui::PopID();
  return clicked;
}

}  // namespace

bool keyed_choice_combo(std::string_view id, std::span<KeyedChoice const> choices, ChoiceKey& current) {
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
  if (!begin_capped_combo(id, std::string(keyed_choice_text(choices, current)))) return false;
  bool changed = false;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (entry(choices[i].label, choices[i].key == current, i)) {
      current = choices[i].key;
      changed = true;
    }
  }
  ImGui::EndCombo();
  return changed;
}

bool labelled_text_combo(std::string_view id, std::span<std::string const> keys, std::span<std::string const> labels,
                         std::string_view current_label, std::string& current) {
  if (!begin_capped_combo(id, std::string(current_label))) return false;
  std::string const before = current;
  for (std::size_t i = 0; i < keys.size() && i < labels.size(); ++i)
    if (entry(labels[i], keys[i] == before, i)) current = keys[i];
  ImGui::EndCombo();
  return current != before;
}

namespace detail {

bool column_choice_combo(std::string_view id, std::size_t count,
                         std::function<std::string_view(std::size_t)> const& name_at, std::string& current,
                         bool allow_none) {
  if (!begin_capped_combo(id, current.empty() ? std::string(kNone) : current)) return false;
  std::string const before = current;
  std::size_t const first = allow_none ? 1 : 0;
  for (std::size_t i = 0; i < count + first; ++i) {
    std::string_view const name = i < first ? std::string_view() : name_at(i - first);
    if (entry(i < first ? std::string_view(kNone) : name, name == before, i)) current = std::string(name);
  }
  ImGui::EndCombo();
  return current != before;
}

}  // namespace detail

bool palette_picker_row(render::Palette& current, bool classed, int classes) {
  render::Palette const before = current;
  for (render::Palette const palette : kPickerPalettes) {
    bool const is_current = palette == before;
    if (palette_row(is_current, palette, is_current, classed, classes).clicked && !is_current) current = palette;
  }
  return current != before;
}

}  // namespace orbel::app::ui
