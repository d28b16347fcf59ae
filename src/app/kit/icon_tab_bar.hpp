#pragma once
// The 38-point strip of equal icon tabs with tooltips and count badges ("9+"
// from 10), bound to a small enumerated value.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/facade.hpp"
#include "app/kit/icons.hpp"

namespace orbel::app::ui {

template <class V>
struct IconTab {
  std::optional<std::uint64_t> count;  // none or 0: no badge
  std::string_view label;              // the tooltip
  V value;
  IconKind icon;
};

// The tooltip: "{label}  ·  {count}" with a non-zero count, else the label.
std::string icon_tab_tooltip(std::string_view label, std::optional<std::uint64_t> count);
// The badge text: "1" ... "9", "9+" from 10; empty for none or 0.
std::string icon_tab_badge(std::optional<std::uint64_t> count);

namespace detail {
struct TabLook {
  std::optional<std::uint64_t> count;
  std::string_view label;
  IconKind icon;
};
Response icon_tab_bar_core(std::span<TabLook const> tabs, int selected, ImGuiID id, int& picked);
// The bar's identity: its labels within the current id stack and its place
// among bars with the same labels (stable_control_id), never an address.
ImGuiID icon_tab_bar_id(std::span<TabLook const> tabs);
}  // namespace detail

template <class V>
Response icon_tab_bar(V& bound, std::span<IconTab<V> const> tabs) {
  std::vector<detail::TabLook> looks;
  looks.reserve(tabs.size());
  int selected = -1;
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    looks.push_back({tabs[i].count, tabs[i].label, tabs[i].icon});
    if (selected < 0 && tabs[i].value == bound) selected = static_cast<int>(i);
  }
  int picked = -1;
  Response r = detail::icon_tab_bar_core(looks, selected, detail::icon_tab_bar_id(looks), picked);
  if (picked >= 0) bound = tabs[static_cast<std::size_t>(picked)].value;
  return r;
}

}  // namespace orbel::app::ui
