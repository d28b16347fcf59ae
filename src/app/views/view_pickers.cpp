#include "app/views/view_pickers.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>

#include "app/kit/facade.hpp"
#include "app/kit/slider_row.hpp"

namespace orbel::app::views {
namespace {

// Selectable labels side by side; a click on one not selected stores it.
bool label_row(std::string_view id, std::span<std::string_view const> labels, std::uint8_t& value) {
  bool changed = false;
  ImGui::PushID(id.data(), id.data() + id.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    std::string const text(labels[i]);
    ImVec2 const size = ImGui::CalcTextSize(text.c_str());
    bool const selected = value == i;
    if (ImGui::Selectable(text.c_str(), selected, ImGuiSelectableFlags_None, size) && !selected) {
      value = static_cast<std::uint8_t>(i);
      changed = true;
    }
  }
  ImGui::PopID();
  return changed;
}

}  // namespace

bool matrix_mode_picker(std::uint8_t& mode) {
  static constexpr std::string_view kLabels[] = {"Matrix", "Sankey", "Inside one"};
  return label_row("matrix-mode", kLabels, mode);
}

bool arrange_style_picker(std::uint8_t& style) {
  static constexpr std::string_view kLabels[] = {"Hive", "BioFabric"};
  return label_row("arrange-style", kLabels, style);
}

bool communities_slider(std::uint64_t& count) {
  // The slider keys its drag on the bound value's address: a record in the
  // kit's memory stays put from frame to frame.
  auto& shown = kit_record<std::uint32_t>(kit_id("matrix-communities"));
  std::uint64_t const before = count;
  shown = static_cast<std::uint32_t>(std::clamp(count, kMatrixCommunitiesMin, kMatrixCommunitiesMax));
  ui::slider_row("communities", shown, static_cast<std::uint32_t>(kMatrixCommunitiesMin),
                 static_cast<std::uint32_t>(kMatrixCommunitiesMax), ui::kRowWhole);
  count = std::clamp<std::uint64_t>(shown, kMatrixCommunitiesMin, kMatrixCommunitiesMax);
  return count != before;
}

}  // namespace orbel::app::views
