#pragma once
// A workspace of two nodes at (-x, 0) and (x, 0) around the camera centre,
// edges hidden and every GPU column due for upload, as the frame tests show
// it; the caller installs it in the state.
#include <memory>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "app/state/app_state.hpp"
#include "render/canvas_fixtures.hpp"
#include "render/packet_fixtures.hpp"
#include "store/dataset.hpp"

namespace orbel::test {

inline std::optional<app::Workspace> two_node_workspace(store::DatasetHandle dataset, float x) {
  auto scene = render::build_scene(dataset, render::testing::share({{-x, 0.0f}, {x, 0.0f}}), 1);
  EXPECT_TRUE(scene) << scene.error().display();
  if (!scene) return std::nullopt;
  auto mapping = render::testing::make_mapping({0.2f, 0.9f});
  mapping.scene_generation = 1;
  app::Workspace ws;
  ws.epoch = app::next_workspace_epoch();
  ws.dataset = std::move(dataset);
  ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
  ws.style_columns = std::make_shared<render::StyleMapping const>(std::move(mapping));
  ws.style.show_edges = false;
  ws.style.base_node_px = 12;
  ws.camera = render::Camera{{0, 0}, 1.0};
  ws.positions_changed = ws.style_dirty = ws.node_columns_dirty = true;
  return ws;
}

}  // namespace orbel::test
