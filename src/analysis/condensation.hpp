#pragma once
// The directed structure around strong components: the layering of the
// condensation (the DAG of strong components) and the bow-tie classes
// relative to the giant strong component.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/components.hpp"
#include "analysis/graph_view.hpp"
#include "core/error.hpp"
#include "core/job.hpp"

namespace orbel::analysis {

// ---- Condensation layering -------------------------------------------------

// Appends the packed pairs of `node`'s visible out-edges between different
// components (both labelled): c << 32 | e when `upward`, else e << 32 | c,
// with c the node's label and e the target's. Repeats are kept. `labels` has
// one entry per dataset node; `node` is below the node count.
void component_edge_pairs(GraphView const& view, std::span<const std::uint32_t> labels, std::uint32_t node,
                          bool upward, std::vector<std::uint64_t>& out);

// Successor rows of the condensation: the successors of component c are
// succ[off[c] .. off[c + 1]).
struct ComponentRows {
  std::vector<std::uint64_t> off;  // k + 1
  std::vector<std::uint32_t> succ;
};

// One Kahn pass: decrements the remaining in-degree of every successor of the
// frontier; successors reaching 0 form the next frontier (in frontier order).
std::vector<std::uint32_t> release_successors(std::span<const std::uint32_t> frontier, ComponentRows const& rows,
                                              std::span<std::uint32_t> remaining);

// Level of every component: the number of component edges on the longest
// chain ending at it from a component without predecessors (forward: along
// the edges, so sources are 0; reversed: against them, so sinks are 0).
// `labels` must hold one entry per dataset node, each below k or
// kNoComponent; otherwise a validation error.
core::Result<std::vector<std::uint32_t>> condensation_layers(GraphView const& view,
                                                             std::span<const std::uint32_t> labels,
                                                             std::uint64_t k, bool forward);

// ---- Bow-tie ----------------------------------------------------------------

enum BowtieClass : std::uint8_t {
  kBowtieScc = 0,
  kBowtieIn = 1,
  kBowtieOut = 2,
  kBowtieInTendril = 3,
  kBowtieOutTendril = 4,
  kBowtieTube = 5,
  kBowtieDisconnected = 6,
  kBowtieOutsideView = 7,
};

// Names of the codes 0-6, in code order (code 7 has none).
inline constexpr std::array<std::string_view, 7> kBowtieClassNames = {
    "scc", "in", "out", "in-tendril", "out-tendril", "tube", "disconnected"};

struct Bowtie {
  std::vector<std::uint8_t> classes;     // one code per dataset node
  std::vector<double> core_distance;     // 0, -hops (IN), +hops (OUT), NaN otherwise
  std::uint64_t giant_size = 0;          // nodes of the giant component (0 on an empty view)
  std::uint64_t largest_components = 0;  // components of that size, the giant among them
  std::uint32_t giant_first = 0;         // its node of least ID
};

// Turns class-6 nodes into tubes (reached by both searches), in-tendrils
// (forward only) or out-tendrils (backward only); other codes are kept.
// Reach lists hold hop counts, -1 for unreached; all three lists have the
// same length (else a validation error).
core::Status mark_tendrils_and_tubes(std::span<std::uint8_t> classes, std::span<const std::int32_t> forward_reach,
                                     std::span<const std::int32_t> backward_reach);

// Strong components, searches from the giant component both ways, then
// searches from IN forward and from OUT backward through unclassified nodes
// only. The giant is a largest strong component; where several share that
// size, the one holding the node of least ID, so that the classes do not
// follow the file's order of nodes or edges.
core::Result<Bowtie> bowtie_classes(GraphView const& view, core::CancelFlag const* cancel);

}  // namespace orbel::analysis
