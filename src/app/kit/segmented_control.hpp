#pragma once
// A row of equal text segments bound to a small enumerated value; one of
// them is selected. At least 40 points per segment, 24 high.
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kit/facade.hpp"

namespace orbel::app::ui {

template <class V>
struct SegmentOption {
  std::string_view label;
  V value;
  std::string_view tooltip;  // empty: none
};

namespace detail {
struct SegmentText {
  std::string_view label;
  std::string_view tooltip;
};
// Draws the control; `selected` is the index whose value equals the bound
// value (or -1). Returns the response and, in `picked`, the index clicked that
// was not selected (or -1).
Response segmented_control_core(std::span<SegmentText const> segments, int selected, ImGuiID id, int& picked);
// The control's identity: its labels within the current id stack and its
// place among controls with the same labels (stable_control_id), never the
// bound value's address.
ImGuiID segmented_control_id(std::span<SegmentText const> segments);
}  // namespace detail

template <class V>
Response segmented_control(V& bound, std::span<SegmentOption<V> const> options) {
  std::vector<detail::SegmentText> texts;
  texts.reserve(options.size());
  int selected = -1;
  for (std::size_t i = 0; i < options.size(); ++i) {
    texts.push_back({options[i].label, options[i].tooltip});
    if (selected < 0 && options[i].value == bound) selected = static_cast<int>(i);
  }
  int picked = -1;
  Response r = detail::segmented_control_core(texts, selected, detail::segmented_control_id(texts), picked);
  if (picked >= 0) bound = options[static_cast<std::size_t>(picked)].value;
  return r;
}

template <class V>
Response segmented_control(V& bound, std::initializer_list<SegmentOption<V>> options) {
  return segmented_control(bound, std::span<SegmentOption<V> const>(options.begin(), options.size()));
}

// (value, label) pairs as options without tooltips.
template <class V>
Response segmented_control_pairs(V& bound, std::span<std::pair<V, std::string_view> const> pairs) {
  std::vector<SegmentOption<V>> options;
  options.reserve(pairs.size());
  for (auto const& [value, text] : pairs) options.push_back({text, value, {}});
  return segmented_control(bound, std::span<SegmentOption<V> const>(options));
}

}  // namespace orbel::app::ui
