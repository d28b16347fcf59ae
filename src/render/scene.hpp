#pragma once
// The drawable state of one dataset for one positions vector: the shared
// dataset and positions, the node quadtree over them, the bounds, the
// optional hub groups of the layout, and two lock-guarded caches that the
// edge aggregates fill later.
//
// A scene is built off the UI thread, completed with its hub groups, then
// shared read-only; only the two caches change afterwards, each under its own
// mutex, and the two mutexes are never held together.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/error.hpp"
#include "render/spatial.hpp"
#include "store/dataset.hpp"

namespace orbel::render {

using Positions = std::vector<std::array<float, 2>>;
using PositionsHandle = std::shared_ptr<const Positions>;

inline constexpr std::uint32_t kNoGroup = 0xFFFFFFFFu;
inline constexpr std::uint32_t kHubGroupMinMembers = 16;

// Groups of the leaves a layout placed as discs around their hub: one group
// per hub node with at least 16 members, in ascending hub id.
struct HubGroups {
  std::vector<std::uint32_t> hubs;
  std::vector<Point> centroids;
  std::vector<float> radii;  // largest member distance from the centroid
  std::vector<std::uint32_t> member_counts;
  std::vector<std::uint32_t> group_of_node;  // one per node; kNoGroup outside every group
};

// Edge counts between quadtree cells (built by the edge aggregate code).
struct EdgeAggregate;

// (cell depth, identity of the mask set the aggregate was counted under).
struct AggregateKey {
  std::uint8_t depth = 0;
  std::uint64_t masks = 0;
  bool operator==(AggregateKey const&) const = default;
};

// Keyed hash: each map draws its own key from the process's random source, so
// mask identities cannot be chosen to collide.
struct AggregateKeyHash {
  std::uint64_t key;
  AggregateKeyHash();
  std::size_t operator()(AggregateKey const& k) const;
};

struct EdgeAggregateCache {
  std::mutex mutex;
  std::unordered_map<AggregateKey, std::shared_ptr<const EdgeAggregate>, AggregateKeyHash> map;
};

struct PendingAggregates {
  std::mutex mutex;
  std::unordered_set<AggregateKey, AggregateKeyHash> keys;
};

struct Scene {
  store::DatasetHandle dataset;
  PositionsHandle positions;
  std::shared_ptr<const SpatialIndex> spatial;
  std::uint64_t generation = 0;  // chosen by the caller, carried unchanged
  Rect bounds{0, 0, 1, 1};       // of the positions, NaN ignored
  std::shared_ptr<const HubGroups> hub_groups;  // null: none
  // Held through pointers so that the scene moves; never null after build_scene.
  std::unique_ptr<EdgeAggregateCache> edge_aggregates;
  std::unique_ptr<PendingAggregates> pending_edge_aggregates;
};

// Builds the scene of `positions` (one entry per node of the dataset, else the
// validation error "positions hold {} entries, the dataset has {} nodes").
// Runs the dataset's structural check first, so that every endpoint indexes
// the positions. Progress fractions go to `progress` on this thread.
core::Result<Scene> build_scene(store::DatasetHandle dataset, PositionsHandle positions, std::uint64_t generation,
                                ProgressFn const& progress = {});

// Replaces the scene's hub groups by those of `hub` (none without a list). A
// list whose length is not the node count is dropped with a warning.
Scene with_hub_groups(Scene scene, std::optional<std::span<const std::uint32_t>> hub);

// Groups of the hubs with at least 16 members; none when no hub has. Hub
// values at or beyond the number of positions, and entries beyond them, count
// as no hub.
std::optional<HubGroups> build_hub_groups(std::span<const Point> positions, std::span<const std::uint32_t> hub);

}  // namespace orbel::render
