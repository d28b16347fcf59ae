#pragma once
// The outcome of one evaluation of a view's filters: which nodes pass, and
// which edges the time window and the baseline window keep. Copies share the
// masks, which never change once built.
//
// Predicates only ever clear a node's keep flag, so their order does not
// change the outcome and an empty list keeps every node. Every per-node list
// a predicate reads (a property column, a result column, a degree list) is
// cut at the node count: rows beyond it are ignored, and nodes beyond a
// shorter list keep their flags.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "analysis/bitset.hpp"
#include "core/error.hpp"
#include "render/view.hpp"
#include "store/dataset.hpp"

namespace orbel::render {

using MaskHandle = std::shared_ptr<const analysis::BitSet>;

struct DisplayMasks {
  MaskHandle node_mask;           // one bit per node of the dataset
  std::uint64_t generation = 0;   // identifies this evaluation; given by the caller
  std::uint64_t shown = 0;        // nodes that pass
  MaskHandle edge_selection;      // edges kept by the window and types; null: every edge
  MaskHandle baseline;            // edges kept by the baseline window; non-null: comparison mode
};

// Evaluates the predicates in order (the first error ends it), then the edge
// view's window and types, then its baseline window with the same types;
// `baseline_given`, when not null, stands in for the baseline window.
// `generation` is returned unchanged.
core::Result<DisplayMasks> evaluate_filter_mask(store::Dataset const& dataset, std::span<Predicate const> predicates,
                                                EdgeView const& edges, MaskHandle baseline_given,
                                                std::uint64_t generation);

// The node mask of the predicates alone, node_count bits long.
core::Result<analysis::BitSet> evaluate_predicate_bitset(store::Dataset const& dataset,
                                                         std::span<Predicate const> predicates);

// Whether the operator applies to a property of that kind: ordering and
// `contains` are refused on booleans and categories, `contains` on anything
// but text. The evaluation refuses the same, so a caller can refuse early.
core::Status check_predicate_operator(store::PropKind kind, PredicateOp op);

// Clears keep[v] (one byte per node, 1 = still passes) for every node v that
// fails the predicate. Reads property shards and stored results.
core::Status apply_predicate(store::Dataset const& dataset, Predicate const& predicate,
                             std::span<std::uint8_t> keep);

// Edges active per time bin: bin b covers [origin + b * width, origin + (b + 1) * width)
// microseconds, and an edge counts in every bin from its start's to its end's.
struct EdgeActivityHistogram {
  std::vector<std::uint64_t> counts;
  std::int64_t origin = 0;  // the time role's minimum
  std::int64_t width = 0;
  std::uint64_t null_starts = 0;  // edges without a start time, not binned
  bool operator==(EdgeActivityHistogram const&) const = default;
};

// None without start times, without both time bounds in the manifest's time
// role, when its maximum lies below its minimum, or for zero bins.
std::optional<EdgeActivityHistogram> edge_activity_histogram(store::Dataset const& dataset, std::uint32_t bins);

}  // namespace orbel::render
