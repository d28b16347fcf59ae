/*
 * Fills the Open recent submenu from one reading of the recent list. open_recent_menu fetches the
 * source and passes open_recent_items as the submenu's body; a click on a bundle acts on the state
 * through choose_recent_entry, while "Clear menu" only stores a command in `chosen`.
 */
#include "app/menus/open_recent.hpp"

#include <imgui.h>

#include <string>

#include <fmt/format.h>

#include "app/state/app_state.hpp"
#include "app/state/open.hpp"
#include "app/state/welcome.hpp"
#include "app/kit/small_controls.hpp"

namespace orbel::app::menus {

void open_recent_menu(AppState& state, std::optional<ui::MenuCommand>& chosen) {
  ui::RecentSource const source = ui::open_recent_source(state);
  ui::open_recent_menu_button(source.any, [&] { open_recent_items(state, source, chosen); });
}

void open_recent_items(AppState& state, ui::RecentSource const& source, std::optional<ui::MenuCommand>& chosen) {
  for (std::size_t i = 0; i < source.paths.size(); ++i) {
    std::filesystem::path const& path = source.paths[i];
    std::string const whole = path.string();
    std::string name = path.filename().string();
    // A path ending in a separator, such as "/data/set/", has an empty filename and would give an
    // item without text.
    if (name.empty()) name = whole;
    bool const missing = recent_bundle_missing(path);
    if (missing) name += " (missing)";
    // Two bundles may share a folder name: the entry's identity is its place.
    ImGui::PushID(static_cast<int>(i));
    bool const clicked = ImGui::MenuItem(name.c_str());
    // "%s" keeps a percent sign in a path from being read as a format, and the joined text is a
    // temporary that lives until the SetTooltip call has ended.
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", missing ? (whole + "\nnot found there any more: click to remove it from Recent").c_str()
                                      : whole.c_str());
    ImGui::PopID();
    if (clicked) choose_recent_entry(state, path);
  }
  if (source.missing > 0) {
    std::string const left_out = source.missing == 1 ? std::string("1 bundle no longer there is left out")
                                                     : fmt::format("{} bundles no longer there are left out", source.missing);
    // Drawn disabled, so it serves as a line of text that cannot be chosen.
    ImGui::MenuItem(left_out.c_str(), nullptr, false, false);
  }
  ImGui::Separator();
  if (ImGui::MenuItem("Clear menu")) chosen = ui::kClearRecentCommand;
}

}  // namespace orbel::app::menus
