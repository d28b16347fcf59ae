#pragma once
#include <string>
// The visible packet of one view: the nodes drawn one by one, the dense areas
// drawn as group density kernels, the original edges or aggregated
// connections, the collapsed hub groups and the label candidates, each within
// the request's budgets whatever the graph size.
//
// The packet covers a region larger than the view (half the view's width and
// height on every side), so that the caller keeps showing it while the user
// pans and zooms a little; level of detail switches on only when that region
// holds more than half the node budget. It records the scene generation,
// mapping revision and masks generation it was built for, so that the caller
// can tell when it is stale.
//
// A pure function of its inputs (the only lock taken is the aggregate cache's,
// for a look-up), identical for any thread count. A missing edge aggregate is
// not an error: the packet reports `agg_edges_pending` and `agg_depth_wanted`,
// and its caller builds that aggregate (cached_edge_aggregate) and builds the
// packet again, or has it built in the background.

#include "render/columns.hpp"
#include "render/packet.hpp"
#include "render/scene.hpp"

namespace orbel::render {

// The view rectangle of a camera: centre -/+ viewport / 2 / zoom.
Rect packet_view_rect(PacketRequest const& request);

// The view grown by half its width and height on every side.
Rect packet_region(Rect const& view);

// `mapping` must be a mapping of `scene` (its cell colours index the scene's
// cells), and the request's masks and label rank must cover its nodes.
VisiblePacket build_visible_packet(Scene const& scene, StyleMapping const& mapping, PacketRequest const& request);

// The level-of-detail mode as printed: "Overview" when the packet draws
// groups, else "Detail".
inline char const* packet_mode_name(VisiblePacket const& packet) { return packet.has_groups ? "Overview" : "Detail"; }

// "PacketStats { nodes_in_region: 12, …, edges_omitted_density: 0 }": every
// field in its order, floats in their shortest debug form.
std::string packet_stats_text(PacketStats const& stats);

}  // namespace orbel::render
