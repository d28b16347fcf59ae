// Orbel, the desktop program.
#include "app/brand/brand.hpp"
#include "app/shell/app.hpp"

int main(int argc, char** argv) {
  orbel::app::ShellServices services;
  services.brand_mark_rgba = orbel::app::render_window_icon;
  return orbel::app::run_main(argc, argv, std::move(services));
}
