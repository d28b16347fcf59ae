#pragma once
// How a picture's summary counts: the graph's nodes and edges as stored
// (self-loops and parallel edges each count), and what the picture drew of
// them, said apart only where the two differ. A picture may draw fewer than
// the graph holds: nodes outside the view or filtered out, nodes drawn as
// groups, edges drawn as aggregated connections, the longest edges left out
// to bound the ink, edges sampled or too short to show.

#include <cstdint>
#include <string>
#include <string_view>

#include "render/packet.hpp"
#include "render/scene.hpp"
#include "store/dataset.hpp"

namespace orbel::cli::headless {

struct GraphCounts {
  std::uint64_t nodes = 0;
  std::uint64_t edges = 0;
};

struct DrawnCounts {
  std::uint64_t nodes = 0;        // drawn one by one
  std::uint64_t groups = 0;       // density groups standing for nodes
  std::uint64_t edges = 0;        // original edges drawn
  std::uint64_t connections = 0;  // aggregated connections standing for edges
  std::uint64_t ink_omitted = 0;  // edges left out to bound the ink
};

GraphCounts graph_counts(store::Dataset const& dataset);

// What the packet of `scene` draws: its nodes and edges that have a place
// (a node at a position that is not a number is drawn nowhere, nor are its
// edges); in comparison mode its original edges, which it holds as coloured
// connections.
DrawnCounts packet_drawn_counts(render::VisiblePacket const& packet, render::Scene const& scene);

// "77 nodes, 254 edges" when the picture drew all of them as themselves;
// else "100000 nodes, 900000 edges; drawn: 100000 nodes, 392207 edges, the
// 507793 longest left out to bound the ink". `part` names the second part
// ("drawn", or "in scope" where only the scope is known).
std::string graph_counts_text(GraphCounts graph, DrawnCounts drawn, std::string_view part = "drawn");

}  // namespace orbel::cli::headless
