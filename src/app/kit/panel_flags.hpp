#pragma once
// Panel-visibility flags in the application window's UI memory, under
// ("flag", panel name): "table" for the bottom panel, "inspector" for the
// inspector. They live for the run and are never saved.
#include <optional>
#include <string_view>

namespace orbel::app::ui {

void set_panel_flag(std::string_view panel, bool shown);
// The stored flag; none while it was never written.
std::optional<bool> panel_flag(std::string_view panel);
// Whether the panel is shown: only an explicit false hides it.
bool panel_shown(std::string_view panel);

}  // namespace orbel::app::ui
