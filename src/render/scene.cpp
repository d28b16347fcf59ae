/*
 * Assembles a Scene from a dataset and its positions, and derives the hub groups that are added to
 * it afterwards. Building checks the inputs first, then computes the spatial index and bounds, and
 * only then moves the handles into the scene. Grouping makes three passes over the nodes: it
 * counts members per hub, sums their positions into centroids, and measures radii from those
 * centroids.
 */
#include "render/scene.hpp"

#include <algorithm>
#include <cmath>
#include <random>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/random.hpp"
#include "core/try.hpp"

namespace orbel::render {

AggregateKeyHash::AggregateKeyHash() {
  std::random_device device;
  key = (std::uint64_t{device()} << 32) ^ device();
}

std::size_t AggregateKeyHash::operator()(AggregateKey const& k) const {
  // The depth is added between two mixing rounds, so keys that differ only in depth are still
  // scattered by the second round.
  return core::splitmix64_finalize(core::splitmix64_finalize(k.masks ^ key) + k.depth);
}

core::Result<Scene> build_scene(store::DatasetHandle dataset, PositionsHandle positions, std::uint64_t generation,
                                ProgressFn const& progress) {
  if (!dataset) return std::unexpected(core::CoreError::validation("no dataset was given for the scene"));
  // Missing positions count as an empty list, which passes the size check below only for a dataset
  // without nodes.
  if (!positions) positions = std::make_shared<const Positions>();
  if (positions->size() != dataset->node_count())
    return std::unexpected(core::CoreError::validation(
        fmt::format("positions hold {} entries, the dataset has {} nodes", positions->size(), dataset->node_count())));
  ORBEL_TRY_VOID(dataset->check_structure());

  Scene scene;
  std::span<const Point> const pos(*positions);
  // The index is built while the local handles still own their data; they are moved from further
  // down, so this step must stay above those moves.
  scene.spatial = std::make_shared<const SpatialIndex>(build_spatial_index(pos, dataset->src(), dataset->dst(), progress));
  scene.bounds = position_bounds(pos);
  scene.dataset = std::move(dataset);
  scene.positions = std::move(positions);
  scene.generation = generation;
  scene.edge_aggregates = std::make_unique<EdgeAggregateCache>();
  scene.pending_edge_aggregates = std::make_unique<PendingAggregates>();
  return scene;
}

Scene with_hub_groups(Scene scene, std::optional<std::span<const std::uint32_t>> hub) {
  // Old groups are cleared before any early return, so a missing or rejected list leaves the scene
  // with none.
  scene.hub_groups.reset();
  if (!hub) return scene;
  std::size_t const n = scene.positions ? scene.positions->size() : 0;
  if (hub->size() != n) {
    core::log_warn("render", "the hub list holds {} entries for {} nodes; no hub groups are drawn", hub->size(), n);
    return scene;
  }
  if (auto groups = build_hub_groups(*scene.positions, *hub))
    scene.hub_groups = std::make_shared<const HubGroups>(std::move(*groups));
  return scene;
}

std::optional<HubGroups> build_hub_groups(std::span<const Point> positions, std::span<const std::uint32_t> hub) {
  std::size_t const n = positions.size();
  std::size_t const len = std::min(hub.size(), n);
  // Indexed by hub node id; a node that names itself as its hub counts as a member too.
  std::vector<std::uint32_t> members(n, 0);
  for (std::size_t i = 0; i < len; ++i)
    if (hub[i] < n) ++members[hub[i]];

  HubGroups g;
  // Maps a node id to its dense group index. With 20 members on node 3 and 5 on node 7, node 3
  // becomes group 0 and node 7 keeps kNoGroup, as do its members.
  std::vector<std::uint32_t> group_of_hub(n, kNoGroup);
  for (std::size_t h = 0; h < n; ++h) {
    if (members[h] < kHubGroupMinMembers) continue;
    group_of_hub[h] = static_cast<std::uint32_t>(g.hubs.size());
    g.hubs.push_back(static_cast<std::uint32_t>(h));
    g.member_counts.push_back(members[h]);
  }
  if (g.hubs.empty()) return std::nullopt;

  std::size_t const groups = g.hubs.size();
  g.group_of_node.assign(n, kNoGroup);
  std::vector<std::array<double, 2>> sums(groups, {0.0, 0.0});
  for (std::size_t i = 0; i < len; ++i) {
    if (hub[i] >= n || group_of_hub[hub[i]] == kNoGroup) continue;
    std::uint32_t const k = group_of_hub[hub[i]];
    g.group_of_node[i] = k;
    sums[k][0] += positions[i][0];
    sums[k][1] += positions[i][1];
  }
  g.centroids.resize(groups);
  // The division needs no zero check, because a group exists only with at least
  // kHubGroupMinMembers members.
  for (std::size_t k = 0; k < groups; ++k)
    g.centroids[k] = {static_cast<float>(sums[k][0] / g.member_counts[k]),
                      static_cast<float>(sums[k][1] / g.member_counts[k])};
  g.radii.assign(groups, 0.0f);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t const k = g.group_of_node[i];
    if (k == kNoGroup) continue;
    float const dx = positions[i][0] - g.centroids[k][0], dy = positions[i][1] - g.centroids[k][1];
    float const d = std::sqrt(dx * dx + dy * dy);
    if (d > g.radii[k]) g.radii[k] = d;  // a NaN distance leaves the radius
  }
  return g;
}

}  // namespace orbel::render
