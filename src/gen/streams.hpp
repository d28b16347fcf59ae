#pragma once
// The generator's random streams. Every draw comes from an xoshiro256**
// stream seeded through SplitMix64 from the seed and an index, so each chunk
// of edges and each node's or edge's attributes have a stream of their own and
// the output never depends on scheduling. Every draw consumes exactly one
// 64-bit output; the order and number of draws are part of the output.

#include <cstdint>

#include "core/numeric.hpp"
#include "core/random.hpp"

namespace orbel::gen {

using Stream = core::Xoshiro256;

// The index multiplier of every per-index stream.
inline constexpr std::uint64_t kIndexMul = core::kItemSeedMul;

// Tags that keep the attribute and time streams apart from the chunk streams.
inline constexpr std::uint64_t kNodeAttributeTag = 0xA11CE;
inline constexpr std::uint64_t kEdgeAttributeTag = 0xED6E;
inline constexpr std::uint64_t kEdgeTimeTag = 0x71AE;
inline constexpr std::uint64_t kEdgeWeekTag = 0x511CE;

// One SplitMix64 step from state x.
constexpr std::uint64_t mix64(std::uint64_t x) { return core::SplitMix64(x).next(); }

// A stream whose four state words are the SplitMix64 outputs that follow
// state mix64(x).
constexpr Stream stream_for(std::uint64_t x) { return Stream(mix64(x)); }

constexpr Stream chunk_stream(std::uint64_t seed, std::uint64_t chunk) { return stream_for(seed ^ (chunk * kIndexMul)); }
constexpr Stream node_attribute_stream(std::uint64_t seed, std::uint64_t node) {
  return stream_for(seed ^ kNodeAttributeTag ^ (node * kIndexMul));
}
constexpr Stream edge_attribute_stream(std::uint64_t seed, std::uint64_t edge) {
  return stream_for(seed ^ kEdgeAttributeTag ^ (edge * kIndexMul));
}
constexpr Stream edge_time_stream(std::uint64_t seed, std::uint64_t edge) {
  return stream_for(seed ^ (edge * kIndexMul) ^ kEdgeTimeTag);
}

// The week (0..7) of edge i: the temporal rule and the edge time share it.
constexpr std::uint64_t edge_week(std::uint64_t seed, std::uint64_t edge) {
  return mix64(seed ^ (edge * kIndexMul) ^ kEdgeWeekTag) & 7u;
}

// Below k, strongly favouring low values: k u^3 (u uniform in [0, 1)) in
// doubles, saturated to an integer, modulo k. Callers pass k >= 1.
inline std::uint64_t skewed_below(Stream& s, std::uint64_t k) {
  const double u = s.unit();
  const double w = static_cast<double>(k) * u * u * u;
  return core::saturating_cast<std::uint64_t>(w) % k;
}

// The target of a community edge from `source` among n nodes (n >= 1). With
// probability `mixing` anywhere (half of those skewed to low indices),
// otherwise inside the source's block: the residue class of source modulo
// B = max(n / max(community_size, 1), 1). The source itself may be drawn.
inline std::uint64_t pick_partner(Stream& s, std::uint64_t source, std::uint64_t n, std::uint64_t community_size,
                                  double mixing) {
  const double u = s.unit();
  if (mixing > u) {
    const double v = s.unit();
    return v >= 0.5 ? skewed_below(s, n) : s.below(n);
  }
  std::uint64_t blocks = n / (community_size > 0 ? community_size : 1);
  if (blocks == 0) blocks = 1;
  const std::uint64_t r = source % blocks;
  const std::uint64_t members = (n - r + blocks - 1) / blocks;
  return r + blocks * s.below(members);
}

}  // namespace orbel::gen
