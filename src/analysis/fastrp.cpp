/*
 * Builds node embeddings by starting from a sparse random matrix and repeatedly replacing each row
 * with the normalized sum of its neighbours' rows. fastrp_embed works through the dimensions in
 * blocks of columns, so the working buffers stay kFastRpBlock columns wide while the accumulator
 * alone holds the full width. Within a block, each hop reads current, writes next and adds the
 * weighted result to block, which is then copied into the accumulator. Once the last block is in,
 * rows are scaled to unit length and stored as half floats.
 */
#include "analysis/fastrp.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/half_float.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

constexpr std::size_t kNodeGrain = 1024;

}  // namespace

float random_projection_entry(std::uint32_t node, std::uint32_t column, std::uint64_t seed, FastRpFilter filter) {
  return random_projection_entry(node, node, column, seed, filter);
}

// A visible node's entry is derived from seed, key and column alone, so entries can be computed in
// any order and on any thread. The key sits above the low 16 bits: key 5 with column 3 gives
// 327683. Columns must stay below 65536, or they would overlap the key's bits.
float random_projection_entry(std::uint32_t node, std::uint64_t key, std::uint32_t column, std::uint64_t seed,
                              FastRpFilter filter) {
  if (!filter.contains(node)) return 0.0f;
  switch (core::item_seed(seed, (key << 16) | column) % 6) {  // sparsity 3, doubled for the sign
    case 0: return 1.0f;
    case 1: return -1.0f;
    default: return 0.0f;
  }
}

void propagate_row(std::uint32_t node, std::span<const float> previous, std::uint32_t width,
                   SymmetricCsr const& csr, FastRpFilter filter, std::span<float> out) {
  std::fill(out.begin(), out.end(), 0.0f);
  if (!filter.contains(node)) return;
  bool summed = false;
  for (std::uint32_t j : symmetric_row(csr, node)) {
    if (!filter.contains(j)) continue;
    float const* row = previous.data() + static_cast<std::size_t>(j) * width;
    for (std::uint32_t c = 0; c < width; ++c) out[c] += row[c];
    summed = true;
  }
  if (!summed) return;
  // The length covers just this block's columns, so the choice of kFastRpBlock influences the
  // resulting values.
  float squares = 0.0f;
  for (float v : out) squares += v * v;
  // Neighbour rows can cancel out, as 1 and -1 do, and dividing by a zero length would give NaN.
  if (!(squares > 0.0f)) return;
  float const norm = std::sqrt(squares);
  for (float& v : out) v /= norm;
}

std::vector<std::uint16_t> normalize_rows_to_f16(std::span<const float> accumulator, std::uint32_t dim) {
  std::vector<std::uint16_t> out(accumulator.size());
  if (dim == 0) return out;
  std::size_t const rows = accumulator.size() / dim;
  core::parallel_for(0, rows, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    // Allocated inside the chunk so that threads do not share the scratch row.
    std::vector<float> scaled(dim);
    for (std::size_t i = lo; i < hi; ++i) {
      auto const row = accumulator.subspan(i * dim, dim);
      float squares = 0.0f;
      for (float v : row) squares += v * v;
      float const norm = std::sqrt(squares);
      if (norm > 0.0f) {
        for (std::uint32_t c = 0; c < dim; ++c) scaled[c] = row[c] / norm;
      } else {
        std::fill(scaled.begin(), scaled.end(), 0.0f);
      }
      core::f32_to_f16_vec(scaled, std::span(out).subspan(i * dim, dim));
    }
  });
  return out;
}

core::Result<std::vector<std::uint16_t>> fastrp_embed(SymmetricCsr const& csr, FastRpFilter filter, std::uint32_t dim,
                                                      std::span<const float> hop_weights, std::uint64_t seed,
                                                      core::CancelFlag const* cancel, FastRpProgress const& progress,
                                                      std::span<const std::uint64_t> node_keys) {
  std::size_t const n = csr.node_count();
  // Without exactly one key per node, the node index serves as the key.
  bool const keyed = node_keys.size() == n;
  std::vector<float> accumulator(n * dim, 0.0f);
  std::vector<float> current(n * kFastRpBlock), next(n * kFastRpBlock), block(n * kFastRpBlock);
  for (std::uint32_t w = 0; w < dim; w += kFastRpBlock) {
    ORBEL_TRY_VOID(core::check_cancelled(cancel));
    std::uint32_t const width = std::min(kFastRpBlock, dim - w);
    core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i)
        for (std::uint32_t c = 0; c < width; ++c) {
          current[i * width + c] = random_projection_entry(static_cast<std::uint32_t>(i), keyed ? node_keys[i] : i,
                                                           w + c, seed, filter);
          block[i * width + c] = 0.0f;
        }
    });
    // The random projection itself is not added to the sum: the first weight applies to the rows
    // after one propagation.
    for (float weight : hop_weights) {
      ORBEL_TRY_VOID(core::check_cancelled(cancel));
      std::span<const float> const previous(current.data(), n * width);
      core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi; ++i) {
          std::span<float> row(next.data() + i * width, width);
          propagate_row(static_cast<std::uint32_t>(i), previous, width, csr, filter, row);
          float* sum = block.data() + i * width;
          for (std::uint32_t c = 0; c < width; ++c) sum[c] += weight * row[c];
        }
      });
      // The rows just written become the next hop's input; the stale ones left in next do no harm,
      // since propagate_row zeroes its output first.
      std::swap(current, next);
    }
    core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i)
        std::copy_n(block.data() + i * width, width, accumulator.data() + i * dim + w);
    });
    if (progress) progress(w + width, dim);
  }
  return normalize_rows_to_f16(accumulator, dim);
}

void report_fastrp_progress(core::ProgressCell const& cell, std::uint64_t done, std::uint64_t dim) {
  core::set_progress_stage(cell, fmt::format("{} of {} dimensions", done, dim));
}

}  // namespace orbel::analysis
