#pragma once
// The spectral radius ρ of a view's nonnegative adjacency M, row v holding
// v's visible in-edges (and out-edges when undirected), each by its tie
// strength or 1: the λmax that damps Katz's walks.
//
// M is block triangular in its strongly connected components, so ρ is the
// largest radius of the blocks on the diagonal: edges between components
// (however heavy) change no eigenvalue. Inside a block the matrix is
// irreducible, and for any positive x the Collatz–Wielandt ratios (Bx)ᵢ/xᵢ
// bracket ρ(B) between their least and their largest; a shifted power
// iteration (B + c·I, c a quarter of the block's upper bound, so that a periodic
// block converges too) tightens the bracket. Every bracket is a bound that
// holds, converged or not, so a caller can keep α·ρ below 1 with the upper
// one. Deterministic for any thread count.

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/graph_view.hpp"
#include "core/error.hpp"
#include "core/job.hpp"

namespace orbel::analysis {

// ρ lies in [lower, upper]; resolved when upper − lower ≤ tolerance·upper.
struct SpectralRadius {
  double lower = 0, upper = 0;
  bool resolved = false;
  std::uint32_t products = 0;  // matrix–vector products taken
};

inline constexpr std::uint32_t kSpectralRadiusProducts = 2000;
inline constexpr double kSpectralRadiusTolerance = 1e-9;

// At most `max_products` products; the bracket before the first is the
// largest within-block row sum. Cancelled when the flag is found set before
// a product.
core::Result<SpectralRadius> spectral_radius(GraphView const& view, std::optional<std::vector<double>> const& weights,
                                             double tolerance, std::uint32_t max_products,
                                             core::CancelFlag const* cancel);

}  // namespace orbel::analysis
