#pragma once
// The directed triad census: how many unordered triples of nodes fall into
// each of the 16 isomorphism classes of directed triads. Exact by the
// Batagelj–Mrvar algorithm (cost grows with the pairs' neighbourhoods, not
// with the cube of the node count), or estimated by sampling wedges for the
// connected classes with the one-pair classes counted exactly from triangle
// supports; and the exact census of a degree-preserving replica.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "analysis/distinct_adjacency.hpp"
#include "analysis/edge_swaps.hpp"
#include "analysis/symmetric.hpp"
#include "core/error.hpp"
#include "core/job.hpp"

namespace orbel::analysis {

inline constexpr std::size_t kTriadClasses = 16;
// Class names in class order; the digits count mutual, asymmetric and empty dyads.
inline constexpr std::array<std::string_view, kTriadClasses> kTriadClassNames = {
    "003", "012", "102", "021D", "021U", "021C", "111D", "111U",
    "030T", "030C", "201", "120D", "120U", "120C", "210", "300"};

// Distinct out- and in-rows and their sorted union per node (the merged row).
struct TriadGraph {
  DistinctAdjacency out;
  DistinctAdjacency in;
  DistinctAdjacency merged;
};
TriadGraph triad_graph(DistinctAdjacencyPair rows);

// The class index of the triad of three distinct nodes, from their
// out-rows' memberships.
std::size_t triad_type(DistinctAdjacency const& out, std::uint32_t a, std::uint32_t b, std::uint32_t c);

struct TriadCensus {
  std::array<double, kTriadClasses> counts{};
  std::array<double, kTriadClasses> std_errors{};  // all 0 for an exact census
};

// Over the nodes whose `active` byte is set. Reads the cancellation flag per
// chunk of nodes.
core::Result<TriadCensus> exact_triad_census(TriadGraph const& graph, std::span<const std::uint8_t> active,
                                             core::CancelFlag const* cancel);

// `samples` wedges drawn uniformly (each from the stream of (seed, sample
// index), so the estimate does not depend on the thread count); `csr` is the
// view's symmetric projection. Reads the cancellation flag per chunk of samples.
core::Result<TriadCensus> sampled_triad_census(TriadGraph const& graph, SymmetricCsr const& csr,
                                               std::span<const std::uint8_t> active, std::uint64_t samples,
                                               std::uint64_t seed, core::CancelFlag const* cancel);

// Exact census of replica r: a copy of the list randomised by 10 swap
// attempts per pair with the seed of (seed, r). An undirected list's pairs
// enter the rows both ways.
core::Result<TriadCensus> replica_triad_census(SimpleEdgeList const& list, std::span<const std::uint8_t> active,
                                               std::uint64_t seed, std::uint32_t r, core::CancelFlag const* cancel);

}  // namespace orbel::analysis
