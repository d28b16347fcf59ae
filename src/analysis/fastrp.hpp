#pragma once
// Fast random projection: each node's embedding is the unit-length direction
// of the sum of its hop-weighted, row-normalised propagated projections
// X1 + ... + Xhops over a symmetric projection (X0, the sparse random start,
// is not added). Columns run in blocks of 16 so the working set per node is
// three blocks plus the accumulator; each block's projection is regenerated
// from a hash of (node key, column, seed), never stored, and every value depends
// only on its inputs, so the output is the same for any number of threads.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "analysis/bitset.hpp"
#include "analysis/symmetric.hpp"
#include "core/error.hpp"
#include "core/job.hpp"

namespace orbel::analysis {

inline constexpr std::uint32_t kFastRpBlock = 16;

// Nodes outside `mask` (when given) have zero projections and zero rows.
struct FastRpFilter {
  BitSet const* mask = nullptr;
  bool contains(std::uint32_t node) const { return !mask || bitset_contains(*mask, node); }
};

// -1, 0 or +1: non-zero with probability 1/3; 0 for a node outside the filter.
// Drawn from the hash of (`key`, column, seed); the first form keys a node by
// its index.
float random_projection_entry(std::uint32_t node, std::uint32_t column, std::uint64_t seed, FastRpFilter filter);
float random_projection_entry(std::uint32_t node, std::uint64_t key, std::uint32_t column, std::uint64_t seed,
                              FastRpFilter filter);

// Row `node` of the next block: the sum of the previous rows of its distinct
// in-filter neighbours (width `width`), scaled to unit length when non-zero.
void propagate_row(std::uint32_t node, std::span<const float> previous, std::uint32_t width,
                   SymmetricCsr const& csr, FastRpFilter filter, std::span<float> out);

// Every row of the N x dim accumulator scaled to unit length (zero rows stay
// zero), as binary16 bit patterns in row order.
std::vector<std::uint16_t> normalize_rows_to_f16(std::span<const float> accumulator, std::uint32_t dim);

// Called after each column block with (columns done, dim).
using FastRpProgress = std::function<void(std::uint64_t, std::uint64_t)>;

// N x dim binary16 values (N = the projection's node count), or cancelled
// (the flag is read before every block and every hop). `node_keys`, when it
// covers the nodes, keys each node's projection (a hash of its ID, so that
// the embedding does not follow the file's numbering); else the index does.
// Rows are summed in the order `csr` lists them.
core::Result<std::vector<std::uint16_t>> fastrp_embed(SymmetricCsr const& csr, FastRpFilter filter, std::uint32_t dim,
                                                      std::span<const float> hop_weights, std::uint64_t seed,
                                                      core::CancelFlag const* cancel, FastRpProgress const& progress,
                                                      std::span<const std::uint64_t> node_keys = {});

// The run's progress text "{done} of {dim} dimensions" as the stage, with no
// total and no unit (done reset).
void report_fastrp_progress(core::ProgressCell const& cell, std::uint64_t done, std::uint64_t dim);

}  // namespace orbel::analysis
