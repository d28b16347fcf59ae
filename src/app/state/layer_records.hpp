#pragma once
// What the community and meta-node layers keep in the workspace between
// frames: the GUI textures made from the region grid, the bundling hubs of
// the meta-graph and the node-set counts over the scene's node order.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/spatial.hpp"

namespace orbel::app {

// A texture the GUI can draw; its GPU object is freed when the last holder
// drops `storage`.
struct GuiTexture {
  std::uintptr_t id = 0;  // the GUI's texture id
  std::uint32_t width = 0, height = 0;
  std::shared_ptr<void> storage;
};

// Makes a GUI texture named `name` from rows of RGBA8 pixels (linear
// filtering, clamped at the edges, no mipmaps); none when the GPU refuses.
using GuiTextureMaker = std::function<std::optional<GuiTexture>(
    std::span<std::uint8_t const> rgba, std::uint32_t width, std::uint32_t height, std::string_view name)>;

// The fill and mix images of one region grid, with the key of that grid.
struct RegionTextures {
  std::string key;
  GuiTexture fill, mix;
};

// The hub of each meta-graph community and the hub positions, for the
// meta-graph key they were computed from.
struct BundleCache {
  std::string key;
  std::vector<std::uint64_t> hub_of;
  std::vector<render::Point> hubs;
};

// Running count of node-set members along the scene's node order, with a
// leading 0: the members among entries [a, b) are table[b] - table[a].
struct NodeSetRanks {
  std::uint64_t scene_generation = 0;
  std::uint64_t node_set_revision = 0;
  std::shared_ptr<std::vector<std::uint32_t> const> table;
};

}  // namespace orbel::app
