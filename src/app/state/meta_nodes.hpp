#pragma once
// Meta-nodes: named node sets the user keeps on the canvas as discs, with the
// edge counts between them; and the node-set counts along the scene's node
// order. UI thread only.
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "analysis/bitset.hpp"
#include "app/state/records.hpp"
#include "render/scene.hpp"

namespace orbel::app {

class AppState;

// Meta-node i takes palette entry i mod 32 (RGB bytes).
inline constexpr std::array<std::uint32_t, 32> kMetaNodePalette = {
    0x3ee8fb, 0xe8ca19, 0x827ffe, 0xf06714, 0xbce1a9, 0xb778b5, 0xed9092, 0x67b4fc, 0xd0af50, 0x8cd1c3, 0xb79ccf,
    0x4aa961, 0xfe7ef8, 0x30df6b, 0xfcbeea, 0xf04c85, 0x1fa4b3, 0xb08b5d, 0xfdb993, 0x94ba20, 0xa6ee48, 0x22f7be,
    0xc282fb, 0xb8c1fd, 0x23c4a4, 0xe258c6, 0x7392ce, 0xf99022, 0x989910, 0xfa97d1, 0x96ae7b, 0x259aff};

// The meta-node of `members`: their count, and with positions the mean of
// the members' finite positions and their root-mean-square distance from it
// (double sums, stored as f32); centre (0, 0) and radius 0 without positions
// or members.
MetaNode build_meta_node(std::string name, std::vector<NodeSetStep> steps,
                         std::shared_ptr<analysis::BitSet const> members, render::Positions const* positions);

// Keeps the node set as a meta-node named `name` and recounts the edges
// between meta-nodes. Errors: "no dataset is open", "the node set is empty:
// build one first".
std::expected<void, std::string> add_node_set_layer(AppState& state, std::string name);

// Drops the meta-node edge counts and, with at least two meta-nodes, starts
// "meta-node edges" over the first 64 of them under a new generation.
void start_meta_edges_job(AppState& state);

// The connections between the first 64 meta-nodes (when the counts match
// them), then every meta-node's disc and label, into `list` clipped to
// `canvas` (points).
void draw_meta_nodes(AppState& state, ImDrawList* list, ImRect canvas, float pixels_per_point);

// The running member count of the node set along `order` with a leading 0
// (order.size() + 1 entries), counted in parallel.
std::vector<std::uint32_t> running_member_counts(std::span<std::uint32_t const> order, analysis::BitSet const& set);

// The node-set counts over the scene's node order, cached for the scene
// generation and node-set revision; none without a dataset, scene or node set.
std::shared_ptr<std::vector<std::uint32_t> const> node_set_ranks(AppState& state);

}  // namespace orbel::app
