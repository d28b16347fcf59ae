#pragma once
// Node-label chips for the canvas frame benchmarks: the label cache filled
// with one text per node, and the chips one labelled frame drew, drawn again
// with plain Dear ImGui calls (rectangle, outline, dot and text at the places
// the labels took) with no candidate, budget or overlap work.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/kit/facade.hpp"
#include "app/state/app_state.hpp"

namespace orbel::bench {

inline constexpr std::string_view kLabelTextPrefix = "node label ";

// Texts for nodes 0 … n - 1 in the workspace's label cache.
inline void cache_label_texts(app::Workspace& ws, std::uint32_t n) {
  for (std::uint32_t v = 0; v < n; ++v) ws.labels[v] = fmt::format("{}{}", kLabelTextPrefix, v);
}

// The label chips among a frame's painted texts.
inline std::vector<app::PaintedText> label_chips_of(std::span<app::PaintedText const> painted) {
  std::vector<app::PaintedText> out;
  for (auto const& t : painted)
    if (t.text.starts_with(kLabelTextPrefix)) out.push_back(t);
  return out;
}

// The chips around their texts as the labels lay them out: 15 points of
// padding on the left (the dot at 8), 5 on the right, 3 above and below.
inline void draw_plain_label_chips(ImDrawList* list, ImFont* font, std::span<app::PaintedText const> chips) {
  for (auto const& t : chips) {
    ImRect const chip(t.rect.Min.x - 15.0f, t.rect.Min.y - 3.0f, t.rect.Max.x + 5.0f, t.rect.Max.y + 3.0f);
    list->AddRectFilled(chip.Min, chip.Max, IM_COL32(20, 23, 23, 200), 3.0f);
    list->AddRect(chip.Min, chip.Max, IM_COL32(255, 255, 255, 22), 3.0f);
    list->AddCircleFilled(ImVec2(chip.Min.x + 8.0f, chip.GetCenter().y), 3.0f, IM_COL32(160, 160, 160, 255));
    list->AddText(font, t.size, t.rect.Min, IM_COL32(237, 237, 237, 255), t.text.data(),
                  t.text.data() + t.text.size());
  }
}

}  // namespace orbel::bench
