#pragma once
// The program's own services with each main-window frame watched: the kit
// texts it painted and its canvas are copied out, and a hook runs after the
// frame when set (a test's stand-in for a slow frame).

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/kit/facade.hpp"
#include "app/ui/main_window.hpp"
#include "app/ui/program_services.hpp"

namespace orbel::test {

struct WatchedFrame {
  std::vector<std::pair<std::string, ImRect>> texts;
  ImRect canvas;
  std::function<void()> after;
};

inline app::ShellServices watched_program_services(std::shared_ptr<WatchedFrame> const& seen) {
  app::ShellServices services = app::ui::program_services();
  services.draw_main_ui = [seen](app::AppState& state) {
    ImRect const canvas = app::ui::draw_main_window(state);
    seen->texts.clear();
    for (auto const& t : app::painted_kit_texts()) seen->texts.emplace_back(t.text, t.rect);
    seen->canvas = canvas;
    if (seen->after) seen->after();
    return canvas;
  };
  return services;
}

}  // namespace orbel::test
