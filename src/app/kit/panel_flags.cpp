/*
 * Keeps a three-state visibility flag per panel as an int in the UI memory: 1 shown, 0 hidden, and
 * -1 read back for one never written, which counts as shown.
 */
#include "app/kit/panel_flags.hpp"

#include "app/kit/facade.hpp"
#include "app/ui/ui_ids.hpp"

namespace orbel::app::ui {

namespace {
constexpr int kUnset = -1;
}

void set_panel_flag(std::string_view panel, bool shown) { kit_memory().SetInt(flag_id(panel), shown ? 1 : 0); }

std::optional<bool> panel_flag(std::string_view panel) {
  int const v = kit_memory().GetInt(flag_id(panel), kUnset);
  if (v == kUnset) return std::nullopt;
  return v != 0;
}

bool panel_shown(std::string_view panel) { return panel_flag(panel).value_or(true); }

}  // namespace orbel::app::ui
