#pragma once
// The small readers and camera helpers of the view commands: a node's
// external ID to its index, centring on a node, the overview group a packet
// shows most of, and the words of scales, group rules, colour-vision
// simulation, lenses and layout algorithms. Matching is exact and
// case-sensitive. The camera that fits a scene is `fitted_camera`
// (layouts.hpp).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "render/packet.hpp"
#include "render/style.hpp"
#include "store/layout/params.hpp"

namespace orbel::app {

class AppState;

// The index of the node with external ID `id` in the open dataset. Errors:
// "no dataset is open", "no node `{}`" (the ID).
std::expected<std::uint32_t, std::string> resolve_node_id(AppState const& state, std::string_view id);

// Moves the camera centre onto the node's position when a dataset and a
// scene are open and the scene places the node; the zoom is untouched.
void center_on_node(AppState& state, std::uint32_t node);

// The spatial cell of the packet's overview group that stands for the most
// members (compared by the total order of the float; on a tie the later
// group wins); none when the packet shows no group.
std::optional<std::uint32_t> top_group_in_view(render::VisiblePacket const& packet);

// "mean", "max".
std::optional<render::GroupRule> parse_group_rule(std::string_view text);

// A colour-vision setting: no simulation, or one deficiency.
struct CvdMode {
  std::optional<render::Cvd> simulate;
};
// "none", "protan", "deutan", "tritan".
std::optional<CvdMode> parse_cvd_mode(std::string_view text);

// "off" 0, "raw" 1, "category" 2, "fisheye" 3.
std::optional<std::uint8_t> parse_lens_kind(std::string_view text);

// "default" and "multilevel", "snap-tfdp", "graph-ne", "community-first",
// "imported".
std::optional<store::AlgorithmId> parse_layout_algorithm(std::string_view text);

// Decimal digits with an optional leading "+", read as an unsigned 64-bit
// number; none for anything else, an empty text or an overflow included.
std::optional<std::uint64_t> parse_seed(std::string_view text);

}  // namespace orbel::app
