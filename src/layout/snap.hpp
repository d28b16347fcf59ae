#pragma once
// SNAP-tFDP and graph neighbour-embedding epochs on the CPU.
//
// Each epoch visits every directed entry (i, j) once: i and j are pulled
// together and i is pushed away from `negatives` randomly sampled nodes.
// SNAP-tFDP uses a t-distribution-shaped attraction with a constant term;
// graph-NE a Cauchy attraction on the row-normalised adjacency with early
// exaggeration and a displacement cap. The entry list is cut into chunks,
// each with its own generator keyed by (epoch, chunk), so the draws do not
// depend on which worker runs a chunk.
//
// Sequential mode: one chunk on the calling thread; bit-reproducible.
// Parallel mode: chunks run concurrently on a shared copy of the positions
// without locks. Updates may be lost or read stale values, which the method
// tolerates; every access is a relaxed atomic so the behaviour stays defined.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/job.hpp"
#include "core/json/value.hpp"
#include "core/progress.hpp"
#include "layout/graph.hpp"
#include "store/layout/params.hpp"

namespace orbel::layout {

using DPoint = std::array<double, 2>;

struct InverseDegrees {
  std::vector<float> inverse;  // 1 / (entries starting at the node), 0 without entries
  double mean_degree = 0;      // m / max(n, 1)
};

struct SnapReport {
  std::string backend;
  std::uint64_t threads = 1;
  std::uint32_t epochs = 0;
  std::uint64_t entries = 0;
  double final_step = 0;
  double seconds = 0;
};

// {"backend", "entries", "epochs", "final_step", "seconds", "threads"}.
json::Value snap_report_value(SnapReport const& r);

// (i << 32) | j for every entry, rows in order, then shuffled from the seed.
std::vector<std::uint64_t> build_snap_entries(LayoutGraph const& g, std::uint64_t seed);

InverseDegrees snap_inverse_degrees(std::size_t n, std::span<std::uint64_t const> entries);

// step[k] decays geometrically from `initial_step` towards 0.01.
std::vector<double> snap_step_schedule(std::uint32_t epochs, double initial_step);
// round(epochs × share), halves away from zero, limited to [0, 2^32 − 1];
// a NaN share gives 0.
std::uint32_t snap_exaggerated_epochs(std::uint32_t epochs, double share);

// Refuses non-finite alpha, beta, exaggeration, exaggeration_share or
// initial_step (validation error naming the field).
core::Status check_snap_params(store::SnapParams const& p);

// Refuses an entry naming a node at or past n (validation error naming the
// entry), before anything reads positions through it.
core::Status check_snap_entries(std::size_t n, std::span<std::uint64_t const> entries);

struct SnapRun {
  bool parallel = false;
  core::CancelFlag const* cancel = nullptr;
  // Set the done counter of `progress` to k + 1 after epoch k.
  core::ProgressCell const* progress = nullptr;
};

// Runs `params.epochs` epochs (already resolved; 0 runs none) over the
// entries (reordered in place by the chunk shuffles). Entries must name
// nodes below n; a bad entry is refused before anything moves.
core::Result<SnapReport> run_snap_epochs(std::size_t n, std::span<std::uint64_t> entries, std::span<DPoint> positions,
                                         store::SnapParams const& params, std::uint64_t seed, SnapRun const& run);

// A 2-D normal start position (Box–Muller) with standard deviation sigma.
DPoint random_start_position(std::uint64_t i, std::uint64_t seed, double sigma);
std::vector<DPoint> random_initial_positions(std::size_t n, std::uint64_t seed, double sigma);

// The factor that gives the layout about one unit of area per node.
double snap_output_scale(std::span<DPoint const> positions);
double sampled_median_edge_length(std::span<std::uint64_t const> entries, std::span<DPoint const> positions);

// IEEE-754 total order of doubles (−0 before +0, NaN after every number).
bool total_less(double a, double b);

}  // namespace orbel::layout
