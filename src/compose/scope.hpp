#pragma once
// What a composition's scope selects and in which order it is painted: the
// nodes in scope (ascending, then put in draw order), the edges in scope
// (ascending), and the lane keys of edges that share their pair of endpoints.
//
// Every order here is total over unique ids, so the parallel sorts give the
// one result a sequential sort would, for any thread count. Collections split
// the id range into fixed pieces and concatenate them in piece order.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "render/filter.hpp"
#include "store/dataset.hpp"

namespace orbel::compose {

// The scope evaluation is a `render::DisplayMasks`; none (a null pointer)
// when the scope has no filters and its edge view sets nothing.
using ScopeMasks = render::DisplayMasks;

// Every v in 0 .. node_count - 1 whose node-mask bit is set (all of them
// without masks), ascending. Nodes beyond the mask's length are out of scope.
std::vector<std::uint32_t> collect_scope_nodes(std::uint32_t node_count, ScopeMasks const* scope);

// Both endpoints in the node mask; then in the primary edge mask, or in the
// baseline edge mask when one exists; every edge without masks or without a
// primary edge mask. Ids beyond a mask's length, or beyond the endpoint
// arrays, are out of scope.
bool edge_in_scope(std::uint32_t e, std::span<const std::uint32_t> src, std::span<const std::uint32_t> dst,
                   ScopeMasks const* scope);

// Every e in 0 .. src.size() - 1 that `edge_in_scope` keeps, ascending.
std::vector<std::uint32_t> collect_scope_edges(std::span<const std::uint32_t> src, std::span<const std::uint32_t> dst,
                                               ScopeMasks const* scope);

// The unsigned key whose ascending order is the IEEE 754 totalOrder of the
// floats: -NaN, -inf, ..., -0, +0, ..., +inf, +NaN.
constexpr std::uint32_t total_order_key(std::uint32_t float_bits) {
  return (float_bits & 0x8000'0000u) ? ~float_bits : float_bits | 0x8000'0000u;
}
std::uint32_t total_order_key(float value);

// Orders node ids by (marked, size under totalOrder, rank): unmarked nodes
// first, small before large, nodes of one size by `ranks` (a permutation of
// the node ids, such as their places in node-ID order; empty or not covering
// an id: by id). A node beyond `marks` is unmarked; every id must index
// `sizes` (ids beyond it sort as +NaN sizes).
void sort_draw_order(std::span<std::uint32_t> nodes, std::span<const std::uint8_t> marks,
                     std::span<const float> sizes, std::span<const std::uint32_t> ranks = {});

// One edge of a pair of endpoints that carries several edges.
struct LaneKey {
  std::uint64_t key = 0;     // smaller endpoint << 32 | larger endpoint
  std::uint8_t forward = 0;  // 1 when source < target
  std::uint32_t edge = 0;
  bool operator==(LaneKey const&) const = default;
};
static_assert(sizeof(LaneKey) == 16);

// The key of edge e, or none: a self-loop, or a pair the symmetric
// projection lists with one edge (or not at all).
std::optional<LaneKey> lane_key(std::uint32_t e, store::Dataset const& dataset);

// Ascending by (key, forward, edge).
void sort_lane_records(std::span<LaneKey> records);

}  // namespace orbel::compose
