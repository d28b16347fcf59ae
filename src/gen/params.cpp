/*
 * Translates topologies to and from their two spellings, fills in the two benchmark presets and
 * turns the record into JSON. The enum's ordinal is the index into both name tables, so a topology
 * added or moved in the header must be added or moved at the same place in both. Lookup by name
 * searches the table that topology_name reads, which keeps the two directions in step.
 */
#include "gen/params.hpp"

#include <cmath>

namespace orbel::gen {

namespace {

constexpr std::array<std::string_view, kTopologyCount> kNames = {
    "mixed", "sbm",      "hubs",     "chain",          "grid",   "dense",    "dag",
    "scc-chain", "isolates", "core-periphery", "bow-tie", "bipartite", "temporal"};
constexpr std::array<std::string_view, kTopologyCount> kDisplayNames = {
    "Mixed", "Sbm",      "Hubs",          "Chain",  "Grid",      "Dense",   "Dag",
    "SccChain", "Isolates", "CorePeriphery", "BowTie", "Bipartite", "Temporal"};

}  // namespace

// The ordinal indexes the table with no range check, so t must be a declared enumerator.
std::string_view topology_name(Topology t) { return kNames[static_cast<std::size_t>(t)]; }
std::string_view topology_display_name(Topology t) { return kDisplayNames[static_cast<std::size_t>(t)]; }

// The match is exact, case included: "dag" gives Topology::Dag, "Dag" gives nullopt.
std::optional<Topology> topology_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<Topology>(i);
  return std::nullopt;
}

GeneratorParams apply_profile(GeneratorParams base, Profile profile) {
  base.topology = Topology::Mixed;
  base.mixing = kCommandLineMixing;
  base.directed = true;
  // This preset has 3 edges a node, the other one 100.
  if (profile == Profile::NodeScale) {
    base.nodes = 10'000'000;
    base.edges = 30'000'000;
    base.community_size = 1000;
    base.explicit_edge_ids = true;
  } else {
    base.nodes = 1'000'000;
    base.edges = 100'000'000;
    base.community_size = 5000;
    base.explicit_edge_ids = false;
  }
  return base;
}

json::Value generator_params_json(GeneratorParams const& p) {
  json::Object o;
  o.set("topology", json::Value(topology_name(p.topology)));
  o.set("nodes", json::Value(p.nodes));
  o.set("edges", json::Value(p.edges));
  o.set("seed", json::Value(p.seed));
  o.set("community_size", json::Value(p.community_size));
  // The value tree turns a non-finite float into null.
  o.set("mixing", json::Value(p.mixing));
  o.set("properties", json::Value(p.properties));
  o.set("explicit_edge_ids", json::Value(p.explicit_edge_ids));
  o.set("directed", json::Value(p.directed));
  return json::Value(std::move(o));
}

}  // namespace orbel::gen
