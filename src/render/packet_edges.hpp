#pragma once
// How a visible packet draws its edges: the original edges of its region when
// few enough of them lie there, else the aggregated connections between
// quadtree cells at a depth chosen from the zoom (cells of about 12 pixels).
//
// Three bounds apply: `edge_budget` caps the original edges gathered,
// `agg_budget` the connections, and `edge_fill` the summed on-screen length
// of what is drawn (edge_fill / 3 viewport areas), so that dense views do not
// drown in ink. Hysteresis on both choices (x 1.25 on the edge limit while
// original edges are shown, a factor 1.7 band around the depth in use) keeps
// the picture from flickering while the user pans and zooms.
//
// Aggregates are only looked up here (the nearest cached depth is drawn at
// once); a missing one is reported through `agg_edges_pending` and
// `agg_depth_wanted` for the caller to build.

#include <cstdint>

#include "render/columns.hpp"
#include "render/node_marks.hpp"
#include "render/packet.hpp"
#include "render/scene.hpp"

namespace orbel::render {

inline constexpr float kAggregateCellPx = 12.0f;  // on-screen side the aggregate depth aims at
inline constexpr float kAggregateDepthBand = 1.7f;

// Original edges allowed in a packet: edge_budget, x 1.25 while the packet
// shown draws original edges.
std::uint64_t original_edge_limit(std::uint64_t edge_budget, EdgeRepresentation previous);

// The aggregate depth for a root square of `root_px` pixels: log2(root_px /
// 12) to the nearest integer, within [1, 16]; the previous aggregate's depth
// instead while its cells stay within the band [12 / 1.7, 12 x 1.7] pixels.
std::uint8_t wanted_aggregate_depth(float root_px, EdgeRepresentation previous);

// Fills the packet's edge lists, edge representation and edge statistics for
// `request` over `region` (world units). `drawable` is the packet's node test.
void choose_packet_edges(Scene const& scene, StyleMapping const& mapping, PacketRequest const& request,
                         Rect const& region, DrawableNodes const& drawable, VisiblePacket& packet);

}  // namespace orbel::render
