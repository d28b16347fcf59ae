#pragma once
// The generator's parameter record and its thirteen topologies. A graph is a
// pure function of this record: the same record gives the same nodes, edges
// and attribute values for any number of worker threads.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json/value.hpp"

namespace orbel::gen {

// The ordinal is part of the record's meaning (the command line lists the
// names in this order).
enum class Topology : std::uint8_t {
  Mixed, Sbm, Hubs, Chain, Grid, Dense, Dag, SccChain, Isolates, CorePeriphery, BowTie, Bipartite, Temporal
};
inline constexpr std::size_t kTopologyCount = 13;

// "mixed", "scc-chain", ...: the command line's and the JSON record's name.
std::string_view topology_name(Topology t);
std::optional<Topology> topology_from_name(std::string_view name);
// "Mixed", "SccChain", ...: used in bundle names.
std::string_view topology_display_name(Topology t);

struct GeneratorParams {
  Topology topology = Topology::Mixed;
  std::uint64_t nodes = 0;
  std::uint64_t edges = 0;
  std::uint64_t seed = 0;
  std::uint64_t community_size = 0;  // planted block size or block-count divisor, per topology
  double mixing = 0.05;              // probability that a community edge leaves its block
  bool properties = true;            // the bundle writer declares and fills properties
  bool explicit_edge_ids = false;    // the bundle writer stores an ID per edge
  bool directed = true;
  bool operator==(GeneratorParams const&) const = default;
};

// The command line's mixing and directedness, which it has no options for.
inline constexpr double kCommandLineMixing = 0.05;

// The two large benchmark presets. A preset replaces nodes, edges, community
// size, topology and explicit edge IDs; mixing is 0.05 and directed true; seed
// and properties are kept from `base`.
enum class Profile : std::uint8_t { NodeScale, EdgeScale };
GeneratorParams apply_profile(GeneratorParams base, Profile profile);

// The record as a JSON object (keys in byte order): "topology" by name,
// mixing null when not finite. Stored as a bundle's provenance generator.
json::Value generator_params_json(GeneratorParams const& params);

}  // namespace orbel::gen
