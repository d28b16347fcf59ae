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

// A workspace over `positions` (scene generation 1) with `mapping`, camera
// at the origin with zoom 1.
inline std::optional<app::Workspace> scene_workspace(store::DatasetHandle dataset, render::Positions positions,
                                                     render::StyleMapping mapping) {
  auto scene = render::build_scene(dataset, render::testing::share(std::move(positions)), 1);
  EXPECT_TRUE(scene) << scene.error().display();
  if (!scene) return std::nullopt;
  mapping.scene_generation = 1;
  app::Workspace ws;
  ws.epoch = app::next_workspace_epoch();
  ws.dataset = std::move(dataset);
  ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
  ws.style_columns = std::make_shared<render::StyleMapping const>(std::move(mapping));
  ws.camera = render::Camera{{0, 0}, 1.0};
  return ws;
}

inline std::optional<app::Workspace> two_node_workspace(store::DatasetHandle dataset, float x) {
  auto ws = scene_workspace(std::move(dataset), {{-x, 0.0f}, {x, 0.0f}}, render::testing::make_mapping({0.2f, 0.9f}));
  if (!ws) return std::nullopt;
  ws->style.show_edges = false;
  ws->style.base_node_px = 12;
  ws->positions_changed = ws->style_dirty = ws->node_columns_dirty = true;
  return ws;
}

}  // namespace orbel::test
