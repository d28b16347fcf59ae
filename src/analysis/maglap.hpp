#pragma once
// The magnetic Laplacian L_q = D − H of a directed view: the symmetrised
// graph whose linked pairs carry a phase that turns by 2πq per surplus arc in
// one direction, so edge direction survives in the eigenvectors; and its
// lowest eigenpairs by Lanczos on c·I − L_q.

#include <complex>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "analysis/graph_view.hpp"
#include "core/error.hpp"
#include "core/job.hpp"
#include "core/random.hpp"

namespace orbel::analysis {

inline constexpr std::uint64_t kMaglapMaxNodes = 100'000;
// The default number of Lanczos steps.
inline constexpr std::uint64_t kMaglapDefaultSteps = 120;

using ComplexVector = std::vector<std::complex<double>>;

// Rows of the Hermitian adjacency H over n local nodes, each row ascending by
// column, no diagonal entries; degree[i] = Σ of the pair weights s at i.
struct MagneticLaplacian {
  std::uint64_t n = 0;
  std::vector<std::uint64_t> offsets;  // n + 1
  std::vector<std::uint32_t> column;
  std::vector<std::complex<double>> value;
  std::vector<double> degree;
};

using Arc = std::pair<std::uint32_t, std::uint32_t>;  // local source, local target

// The ids of the view's nodes, ascending.
std::vector<std::uint32_t> active_node_ids(GraphView const& view);
// Every visible out-edge between two active nodes, by source then row order;
// loops and parallel arcs kept. `local` maps dataset ids to local indices (−1 outside).
std::vector<Arc> collect_arcs(GraphView const& view, std::span<const std::uint32_t> active,
                              std::span<const std::int32_t> local);
// For a pair with m_uv arcs u → v and m_vu back: s = (m_uv + m_vu)/2 and
// H_uv = s·e^{iφ}, φ = (m_uv − m_vu)·2πq; H_vu its conjugate. Loops are skipped.
MagneticLaplacian build_magnetic_laplacian(std::uint64_t n, std::span<const Arc> arcs, double q);

// Entry i of (c·I − L_q)·v.
std::complex<double> magnetic_shifted_row(MagneticLaplacian const& l, double c, std::span<const std::complex<double>> v,
                                          std::uint64_t i);

// n entries (x + iy), x and y uniform in [−0.5, 0.5) from consecutive draws, scaled to unit norm.
ComplexVector random_complex_start(core::Xoshiro256& generator, std::uint64_t n);

struct Eigenpair {
  double lambda = 0;
  ComplexVector vector;
};

// The min(k, J) lowest eigenpairs found by min(n, steps) Lanczos steps with
// full reorthogonalisation (J ≤ steps when the Krylov space is exhausted
// early), λ ascending. Cancelled when the flag is set before a step.
// Identical for any thread count.
core::Result<std::vector<Eigenpair>> complex_lanczos_lowest(MagneticLaplacian const& l, std::uint64_t k,
                                                            std::uint64_t steps, std::uint64_t seed,
                                                            core::CancelFlag const* cancel);

// Bytes of the basis, the eigenvectors, the dense T and Q and the result
// columns over `dataset_nodes` nodes; saturates at the largest count.
std::uint64_t maglap_reservation_bytes(std::uint64_t n, std::uint64_t k, std::uint64_t steps,
                                       std::uint64_t dataset_nodes);

}  // namespace orbel::analysis
