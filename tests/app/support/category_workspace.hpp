#pragma once
// A workspace over given node positions coloured by category codes (0
// "alpha" red, 1 "beta" green; counts from the codes), or by a continuous
// colouring without codes; scene generation 1, classes generation 3, camera
// at the origin with zoom 1.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/support/two_node_workspace.hpp"
#include "render/canvas_fixtures.hpp"

namespace orbel::test {

inline std::optional<app::Workspace> category_workspace(store::DatasetHandle dataset,
                                                        std::vector<render::Point> const& positions,
                                                        std::optional<std::vector<std::uint32_t>> codes) {
  auto mapping = render::testing::make_mapping(std::vector<float>(positions.size(), 0.5f));
  if (codes) {
    auto classes = std::make_shared<render::CategoryInfo>();
    classes->codes = *codes;
    classes->labels = {"alpha", "beta"};
    classes->color_of_code = {{0, 0xff0000ffu}, {1, 0xff00ff00u}};
    for (auto c : *codes) ++classes->count_of_code[c];
    mapping.category_info = classes;
    mapping.categorical = true;
  }
  mapping.revision = 3;
  return scene_workspace(std::move(dataset), render::Positions(positions.begin(), positions.end()), std::move(mapping));
}

}  // namespace orbel::test
