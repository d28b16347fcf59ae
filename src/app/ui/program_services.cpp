/*
 * Fills one struct with the functions the window shell calls back into, which joins the shell to
 * the main window, the theme and the file dialogs.
 */
#include "app/ui/program_services.hpp"

#include "app/brand/brand.hpp"
#include "app/theme/glass.hpp"
#include "app/theme/theme.hpp"
#include "app/ui/dialogs/file_dialogs.hpp"
#include "app/ui/import/dropped_paths.hpp"
#include "app/ui/main_window.hpp"

namespace orbel::app::ui {

ShellServices program_services() {
  ShellServices services;
  services.draw_main_ui = draw_main_window;
  services.brand_mark_rgba = render_window_icon;
  services.open_path = open_dropped_path;
  services.install_theme = [] { theme::install_theme(); };
  services.refresh_fonts = theme::rebuild_fonts_if_scale_changed;
  services.replace_panel_fills = [](ImDrawData& data, std::optional<ImTextureID> texture, ImRect screen) {
    // A texture handed in by the shell wins; without one the panels use the theme's own glass
    // texture.
    theme::glassify_panel_shapes(data, texture ? texture : theme::glass_texture(), screen);
  };
  services.file_dialogs = desktop_file_dialogs();
  return services;
}

}  // namespace orbel::app::ui
