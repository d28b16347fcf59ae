/*
 * Counts what a picture shows and words it next to the stored totals. `graph_counts` takes the
 * totals from the dataset, `packet_drawn_counts` takes the drawn part from a render packet and its
 * scene, and `graph_counts_text` joins the two into one line.
 */
#include "cli/headless/drawn_counts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "core/count_text.hpp"

namespace orbel::cli::headless {

GraphCounts graph_counts(store::Dataset const& dataset) { return {dataset.node_count(), dataset.edge_count()}; }

DrawnCounts packet_drawn_counts(render::VisiblePacket const& packet, render::Scene const& scene) {
  std::span<std::array<float, 2> const> positions;
  if (scene.positions) positions = *scene.positions;
  // An ID past the end of the positions counts as unplaced, so a scene without positions yields
  // zero nodes here.
  auto placed = [&](std::uint32_t v) {
    return v < positions.size() && std::isfinite(positions[v][0]) && std::isfinite(positions[v][1]);
  };
  DrawnCounts drawn{.groups = packet.groups.size()};
  drawn.nodes = static_cast<std::uint64_t>(std::count_if(packet.node_ids.begin(), packet.node_ids.end(), placed));
  // Aggregated connections replace single edges, so `edges` and `ink_omitted` stay 0 on this path.
  if (packet.edges.kind == render::EdgeRepresentation::Kind::Aggregated) {
    drawn.connections = packet.aggs.size();
    return drawn;
  }
  drawn.ink_omitted = packet.stats.edges_omitted_density;
  if (!packet.edge_ids.empty() && scene.dataset) {
    auto const src = scene.dataset->src(), dst = scene.dataset->dst();
    auto const has_place = [&](std::uint32_t e) {
      // The bounds are tested before src and dst are indexed; both ends need a place.
      return e < src.size() && e < dst.size() && placed(src[e]) && placed(dst[e]);
    };
    drawn.edges = static_cast<std::uint64_t>(std::count_if(packet.edge_ids.begin(), packet.edge_ids.end(), has_place));
  } else {
    drawn.edges = packet.stats.edges_drawn;  // comparison mode holds them as connections
  }
  return drawn;
}

std::string graph_counts_text(GraphCounts graph, DrawnCounts drawn, std::string_view part) {
  using core::count_text;
  std::string const held =
      fmt::format("{}, {}", count_text(graph.nodes, "node", "nodes"), count_text(graph.edges, "edge", "edges"));
  if (drawn.nodes == graph.nodes && drawn.edges == graph.edges && drawn.groups == 0 && drawn.connections == 0)
    return held;
  std::vector<std::string> parts{count_text(drawn.nodes, "node", "nodes")};
  if (drawn.groups > 0) parts.push_back(count_text(drawn.groups, "group", "groups"));
  // "0 edges" is said only when no connections stand in for them: 8 of 10 nodes and none of 12
  // edges gives "10 nodes, 12 edges; drawn: 8 nodes, 0 edges".
  if (drawn.edges > 0 || drawn.connections == 0) parts.push_back(count_text(drawn.edges, "edge", "edges"));
  if (drawn.connections > 0) parts.push_back(count_text(drawn.connections, "connection", "connections"));
  if (drawn.ink_omitted > 0)
    parts.push_back(fmt::format("the {} longest left out to bound the ink", drawn.ink_omitted));
  return fmt::format("{}; {}: {}", held, part, fmt::join(parts, ", "));
}

}  // namespace orbel::cli::headless
