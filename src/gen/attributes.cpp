/*
 * Turns an index and the generation parameters into one record's properties, planted block, edge
 * time and ID. The random values come from a stream made from the seed and the index, so records
 * can be computed in any order and still agree; blocks and IDs need no stream. Within a stream the
 * order of draws is part of the result: a draw added, dropped or moved changes the values drawn
 * after it.
 */
#include "gen/attributes.hpp"

#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "gen/shapes.hpp"
#include "gen/streams.hpp"

namespace orbel::gen {

namespace {

// A presence draw p and, when p passes, one value draw.
std::optional<double> maybe(Stream& s, double absent_below, auto value_of) {
  // An absent value uses one draw and a present one two, so a missing weight shifts the draws that
  // score and the later fields receive.
  const double p = s.unit();
  if (p < absent_below) return std::nullopt;
  return value_of(s.unit());
}

// The largest 64-bit index has 20 digits, so 22 always suffice: every ID is 23 bytes long, and IDs
// with the same prefix sort as text in index order.
void append_padded_id(std::string& out, char prefix, std::uint64_t i) {
  out += prefix;
  fmt::format_to(std::back_inserter(out), "{:022}", i);
}

}  // namespace

void draw_properties(GeneratorParams const& params, std::uint64_t index, bool is_node, GeneratedProperties& out) {
  Stream s = is_node ? node_attribute_stream(params.seed, index) : edge_attribute_stream(params.seed, index);
  out.weight = maybe(s, 0.02, [](double v) { return v * 9.9 + 0.1; });
  out.score = maybe(s, 0.02, [](double v) { return v; });
  out.x2 = maybe(s, 0.02, [](double v) { return (v - 0.5) * 200; });
  // v stays below 1, so the logarithm never sees 0; v = 0.5 gives about 6.93.
  out.x3 = maybe(s, 0.02, [](double v) { return -10 * std::log(1 - v); });
  out.kind.reset();
  if (s.unit() >= 0.01) out.kind = kKindNames[skewed_below(s, kKindNames.size())];
  out.region.reset();
  if (s.unit() >= 0.01) out.region = fmt::format("region-{:03}", s.below(1000));
  // Cleared before the early return, so an edge drawn into a reused `out` does not keep a node's
  // label.
  out.label.clear();
  if (!is_node) return;
  fmt::format_to(std::back_inserter(out.label), "Entity {}", index);
  // The limit is drawn afresh at every check, so the label ends at the first
  // check whose limit its length reaches (at least 50 bytes).
  while (out.label.size() < 50 + s.below(28)) {
    out.label += ' ';
    out.label += kLabelWords[s.below(kLabelWords.size())];
  }
}

GeneratedProperties draw_properties(GeneratorParams const& params, std::uint64_t index, bool is_node) {
  GeneratedProperties out;
  draw_properties(params, index, is_node, out);
  return out;
}

std::int64_t planted_block_of(GeneratorParams const& params, std::uint64_t a) {
  const std::uint64_t n = params.nodes, cs = std::max<std::uint64_t>(params.community_size, 1);
  auto block = [](std::uint64_t v) { return static_cast<std::int64_t>(v); };
  switch (params.topology) {
    case Topology::Mixed: {
      const std::uint64_t c = mixed_community_nodes(n);
      // Blocks interleave rather than form runs: with 4 blocks, nodes 1, 5 and 9 share block 1.
      return a >= c ? -1 : block(a % residue_blocks(c, params.community_size));
    }
    case Topology::Sbm: return block(a % residue_blocks(n, params.community_size));
    case Topology::Dense:
    // Blocks are runs of consecutive nodes: with community_size 50, node 120 is in block 2. A
    // community_size of 0 counts as 1 here, which avoids a division by zero.
    case Topology::SccChain: return block(a / cs);
    case Topology::CorePeriphery: return a < core_periphery_k(n) ? 1 : 0;
    case Topology::BowTie: return bow_tie_region(bow_tie_bounds(n), a);
    case Topology::Bipartite: return a < std::max<std::uint64_t>(n / 3, 1) ? 0 : 1;
    case Topology::Temporal: return block(a / temporal_blocks(n, params.community_size).size);
    case Topology::Hubs:
    case Topology::Chain:
    case Topology::Grid:
    case Topology::Dag:
    case Topology::Isolates: return 0;
  }
  return 0;
}

std::int64_t edge_time_of(GeneratorParams const& params, std::uint64_t edge) {
  Stream s = edge_time_stream(params.seed, edge);
  if (params.topology == Topology::Temporal) {
    const auto week = static_cast<std::int64_t>(edge_week(params.seed, edge));
    // The offset is below one week, so the time cannot spill into the next: week 2 covers seconds
    // 1209600 to 1814399 after the base.
    return kEdgeTimeBase + week * kSecondsPerWeek + static_cast<std::int64_t>(s.below(kSecondsPerWeek));
  }
  return kEdgeTimeBase + static_cast<std::int64_t>(s.below(31536000));
}

void append_node_id(std::string& out, std::uint64_t i) { append_padded_id(out, 'n', i); }
void append_edge_id(std::string& out, std::uint64_t i) { append_padded_id(out, 'e', i); }

std::string node_id(std::uint64_t i) {
  std::string out;
  append_node_id(out, i);
  return out;
}

std::string edge_id(std::uint64_t i) {
  std::string out;
  append_edge_id(out, i);
  return out;
}

}  // namespace orbel::gen
