#pragma once
// Header bars of the closable panels: the bottom panel (tabs, summary, an
// optional "Clear search" and the close button), the inspector and the charts
// (title, subtitle, close button, hairline under it).
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/kit/facade.hpp"

namespace orbel::app::ui {

struct PanelTab {
  std::uint8_t value = 0;
  std::string_view label;
};

// Closing sets the panel flag "table" to false. Changed in the frame in
// which the tab changed.
Response bottom_panel_header(std::uint8_t& tab, std::span<PanelTab const> tabs,
                             std::optional<std::string_view> summary);
// With "Clear search" while `show_clear`; its click sets `clear_requested`.
Response bottom_panel_header(std::uint8_t& tab, std::span<PanelTab const> tabs,
                             std::optional<std::string_view> summary, bool show_clear, bool& clear_requested);

// The inspector's header: closing sets the panel flag "inspector" to false.
void panel_title_header(std::string_view title, std::optional<std::string_view> subtitle);
// The charts' header: closing sets `close_requested`.
void panel_title_header(std::string_view title, std::optional<std::string_view> subtitle, bool& close_requested);

}  // namespace orbel::app::ui
