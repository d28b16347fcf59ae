#pragma once
// The level-of-detail report of a prepared view, printed when a render is
// given a budget option: the spatial index's size, the packet's mode and
// statistics, the median of five packet builds, the groups in view with
// their on-screen diameters, and one timed GPU draw of the packet.

#include <ostream>
#include <span>
#include <string>

#include "cli/command_error.hpp"
#include "cli/headless/prepare.hpp"
#include "render/packet.hpp"
#include "render/visible_packet.hpp"

namespace orbel::cli::headless {

using render::packet_stats_text;

// The diameters in pixels, ascending, of the packet's groups whose centroid
// lies in `view` (borders included): 2 × (spread × √2 × zoom + node_px / 2).
std::vector<float> group_diameters_in_view(render::VisiblePacket const& packet, render::Rect const& view, float zoom,
                                           float node_px);

// The first three lines (no GPU needed).
std::string lod_packet_lines(PreparedView const& prepared, CanvasSize canvas);

// Prints the report to `err`; a GPU failure of the timed draw is returned.
std::expected<void, CommandError> print_lod_diagnostics(PreparedView const& prepared, CanvasSize canvas,
                                                        render::Rgb background, std::ostream& err);

}  // namespace orbel::cli::headless
