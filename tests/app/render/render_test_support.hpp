#pragma once
// What the render workspace's tests share: a view of a small bundle with a
// composition made from it and installed as the current one, whether the
// last frame painted a text, and a wait that steps the window.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string_view>
#include <thread>
#include <utility>

#include "app/kit/facade.hpp"
#include "app/render/compositions.hpp"
#include "app/state/app_state.hpp"
#include "app/support/app_driver.hpp"
#include "store/dataset.hpp"

namespace orbel::app::render {

// Whether the last frame painted a text containing `needle`.
inline bool shown(std::string_view needle) {
  for (auto const& t : ::orbel::app::painted_kit_texts())
    if (t.text.find(needle) != std::string_view::npos) return true;
  return false;
}

// Opens `dataset` in `state` on the layout slot "main" and makes the
// composition of that view the current one.
inline ::testing::AssertionResult open_view_composition(AppState& state, store::DatasetHandle dataset) {
  Workspace ws;
  ws.epoch = next_workspace_epoch();
  ws.dataset = std::move(dataset);
  ws.layout_slot = "main";
  state.workspace = std::move(ws);
  auto built = build_composition_from_view(state);
  if (!built) return ::testing::AssertionFailure() << "no composition from the view";
  install_composition(state, std::move(built->first));
  if (!state.render_tab.current) return ::testing::AssertionFailure() << "no current composition";
  return ::testing::AssertionSuccess();
}

// Steps the window (10 ms apart, so the worker threads get on) until `done`,
// with the driver's limit for a hang.
inline bool redraw_until(test::AppDriver& driver, std::function<bool()> const& done) {
  return driver.run_until(
      [&] {
        driver.app().request_redraw();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return false;
      });
}

}  // namespace orbel::app::render
