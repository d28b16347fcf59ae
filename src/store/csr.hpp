#pragma once
// The topology of a bundle: endpoint arrays, compressed rows in both
// directions and the symmetric projection, with the topology statistics they
// yield.
//
// The kernels below work on plain spans and vectors; the file functions at the
// end run them into typed array files of a staging folder. Every result is the
// same byte for byte whatever the number of threads.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "store/edge_semantics.hpp"

namespace orbel::store {

using core::CoreError;
using core::Result;
using core::Status;

struct TopologyStats;
class StagingDir;

// ---- Compressed rows ---------------------------------------------------------

// Fails with the validation kind, "endpoint {} out of range for {} nodes", when
// an endpoint is not below node_count; a bad source is named before a bad
// target.
Status check_endpoint_range(std::uint64_t node_count, std::span<const std::uint32_t> src,
                            std::span<const std::uint32_t> dst);

// Working memory the topology stages can share: the rows' regrouping buffer,
// then the projection's half-edge entries, 16 bytes per edge, so that its
// pages are first touched once. Made where it is first needed when absent.
class TopologyScratch {
 public:
  TopologyScratch() = default;
  explicit TopologyScratch(std::uint64_t edge_count);
  std::span<std::uint64_t> words() const { return {words_.get(), size_}; }

 private:
  std::unique_ptr<std::uint64_t[]> words_;
  std::uint64_t size_ = 0;
};

// Upper bound of the working memory fill_compressed_rows takes besides its
// outputs (the edges regrouped by node bucket), for reserving it first.
std::uint64_t compressed_rows_peak_bytes(std::uint64_t node_count, std::uint64_t edge_count);

// Fills the rows keyed by `from`: the row of v lists every edge e with
// from[e] == v, in ascending e, with to[e] as neighbour. `off` has node_count
// + 1 elements, `eid` and `nbr` one per edge; all three start zero (they are
// usually the mappings of the files being written). Endpoints must be in range.
// Returns the length of the longest row; a row longer than the 32-bit counters
// hold fails with a limit error.
Result<std::uint64_t> fill_compressed_rows(std::span<const std::uint32_t> from, std::span<const std::uint32_t> to,
                                           std::span<std::uint64_t> off, std::span<std::uint32_t> eid,
                                           std::span<std::uint32_t> nbr);

std::uint64_t count_self_loops(std::span<const std::uint32_t> src, std::span<const std::uint32_t> dst);

// Nodes that are the source or the target of no edge (a node with only
// self-loops is not isolated). Endpoints must be in range.
std::uint64_t count_isolated_nodes(std::uint64_t node_count, std::span<const std::uint32_t> src,
                                   std::span<const std::uint32_t> dst);

// ---- Symmetric projection ----------------------------------------------------

enum class WeightMerge : std::uint8_t { Sum, Min };

// Distances and costs merge by minimum, everything else by sum.
WeightMerge weight_merge_for(WeightKind kind);

struct EdgeWeights {
  std::span<const float> values;  // one per edge; NaN is skipped by the merge
  WeightMerge merge = WeightMerge::Sum;
};

struct SymmetricArrays {
  std::vector<std::uint64_t> off;  // node_count + 1
  std::vector<std::uint32_t> nbr;
  std::vector<std::uint32_t> mult;
  std::optional<std::vector<float>> w;  // present exactly when weights were given
  std::uint64_t max_degree = 0;
  std::uint64_t arcs() const { return off.empty() ? 0 : off.back(); }
};

// Upper bound of the memory the projection of a graph of this size takes while
// it is built, for reserving it from a budget first.
std::uint64_t symmetric_projection_peak_bytes(std::uint64_t node_count, std::uint64_t edge_count, bool weighted);

// The distinct other nodes each node shares an edge with, in ascending order,
// with the number of such edges and their merged weight. Self-loops take no
// part. Endpoints must be in range; a node in more edges than the 32-bit
// counters hold fails with a limit error. Both row directions are built in
// memory first (more than symmetric_projection_peak_bytes, which bounds the
// projection built from rows already written).
Result<SymmetricArrays> compute_symmetric_projection(std::uint64_t node_count, std::span<const std::uint32_t> src,
                                                     std::span<const std::uint32_t> dst,
                                                     std::optional<EdgeWeights> weights);

// One direction's compressed rows, as fill_compressed_rows leaves them.
struct CompressedRowsView {
  std::span<const std::uint64_t> off;
  std::span<const std::uint32_t> nbr;
  std::span<const std::uint32_t> eid;
};

// The projection from both row directions of one graph (out-rows keyed by
// source, in-rows keyed by target), as build_symmetric_projection makes it
// from the rows it finds written; within the projection's peak bytes.
Result<SymmetricArrays> project_symmetric_rows(CompressedRowsView const& out_rows, CompressedRowsView const& in_rows,
                                               std::optional<EdgeWeights> weights);

// ---- Topology files ----------------------------------------------------------

// Builds and records "{base}.off.u64", "{base}.nbr.u32" and "{base}.eid.u32"
// in the staging folder, filled in place through writable mappings. Returns
// the length of the longest row.
Result<std::uint64_t> build_compressed_rows(StagingDir& staging, std::string_view base, std::uint64_t node_count,
                                            std::span<const std::uint32_t> from, std::span<const std::uint32_t> to);

// Writes and records the endpoint arrays and both row directions; returns
// self_loops, max_out_degree, max_in_degree and isolated_nodes (sym_arcs and
// max_sym_degree are 0). No file is written when an endpoint is out of range.
Result<TopologyStats> write_topology(StagingDir& staging, std::uint64_t node_count,
                                     std::span<const std::uint32_t> src, std::span<const std::uint32_t> dst,
                                     TopologyScratch* scratch = nullptr);

struct SymmetricSummary {
  std::uint64_t sym_arcs = 0;
  std::uint64_t max_sym_degree = 0;
};

// Writes and records "topology/sym.off.u64", "topology/sym.nbr.u32",
// "topology/sym.mult.u32" and, with weights, "topology/sym.w.f32". Endpoints
// must already have passed write_topology; the projection is built from the
// rows it recorded (no copy of them is made), or from the endpoints, through
// rows of its own, when the staging folder holds none. From recorded rows the
// merged rows are written in place through the files' mappings.
Result<SymmetricSummary> build_symmetric_projection(StagingDir& staging, std::uint64_t node_count,
                                                    std::span<const std::uint32_t> src,
                                                    std::span<const std::uint32_t> dst,
                                                    std::optional<EdgeWeights> weights,
                                                    TopologyScratch* scratch = nullptr);

}  // namespace orbel::store
