// Orbel, the desktop program.
#include "app/agent/bridge.hpp"
#include "app/brand/brand.hpp"
#include "app/shell/app.hpp"
#include "app/theme/glass.hpp"
#include "app/theme/theme.hpp"
#include "app/ui/import/dropped_paths.hpp"
#include "app/ui/dialogs/file_dialogs.hpp"
#include "app/ui/main_window.hpp"

int main(int argc, char** argv) {
  orbel::app::ShellServices services;
  services.draw_main_ui = orbel::app::ui::draw_main_window;
  services.brand_mark_rgba = orbel::app::render_window_icon;
  services.open_path = orbel::app::ui::open_dropped_path;
  services.install_theme = [] { orbel::app::theme::install_theme(); };
  services.refresh_fonts = orbel::app::theme::rebuild_fonts_if_scale_changed;
  services.replace_panel_fills = [](ImDrawData& data, std::optional<ImTextureID> texture, ImRect screen) {
    orbel::app::theme::glassify_panel_shapes(data, texture ? texture : orbel::app::theme::glass_texture(), screen);
  };
  services.file_dialogs = orbel::app::ui::desktop_file_dialogs();
  orbel::app::agent::install_agent_services(services);
  return orbel::app::run_main(argc, argv, std::move(services));
}
