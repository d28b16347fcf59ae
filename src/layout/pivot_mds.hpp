#pragma once
// PivotMDS: a deterministic 2-D start layout from hop distances to k pivots.
//
// Classical multidimensional scaling restricted to pivot columns: squared hop
// distances from every node to the pivots (chosen farthest-first) are
// double-centred into an n × k matrix C, the two leading eigenvectors of the
// k × k matrix CᵀC come from cyclic Jacobi sweeps, and each node's coordinates
// are its row of C projected on them. C is never stored whole: it is rebuilt
// per block of 4,096 nodes, once for CᵀC and once for the projection. The
// distance rows take one byte per node and pivot when the graph is shallow,
// two otherwise. CᵀC is summed over fixed blocks in block order, so the result
// is identical for any thread count.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/budget.hpp"
#include "core/error.hpp"
#include "core/job.hpp"
#include "core/json/value.hpp"
#include "layout/graph.hpp"
#include "layout/snap.hpp"

namespace orbel::layout {

struct PmdsReport {
  std::uint64_t pivots = 0;
  std::uint32_t distance_bits = 8;
  bool one_dimensional = false;
  bool saturated = false;
  double seconds = 0;
};

struct PmdsOutcome {
  std::vector<DPoint> positions;  // fit into the unit square, aspect kept
  PmdsReport report;
};

// {"distance_bits", "one_dimensional", "pivots", "saturated", "seconds"}.
json::Value write_pmds_report(PmdsReport const& r);

// The outcome, none for the degenerate answer (k ≤ 2 or no positive leading
// eigenvalue: the caller falls back to random starts), or an error
// (cancelled, memory admission refused for "PivotMDS distance rows").
core::Result<std::optional<PmdsOutcome>> pivot_mds(LayoutGraph const& g, std::uint64_t pivots, std::uint64_t seed,
                                                   core::CancelFlag const* cancel, core::MemoryBudget const& budget);

// Eigen-decomposition of a symmetric k × k matrix (row-major, destroyed) by
// cyclic Jacobi sweeps: the eigenvalues (diagonal) and V (columns are the
// eigenvectors, row-major).
struct Eigen {
  std::vector<double> values;
  std::vector<double> vectors;
};
Eigen jacobi_eigen(std::vector<double> m, std::size_t k);

}  // namespace orbel::layout
