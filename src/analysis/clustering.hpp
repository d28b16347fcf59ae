#pragma once
// Local clustering coefficients on the undirected simple projection of a
// view (loops, parallel edges and direction ignored), plain or in the
// weighted form of Onnela et al., where each triangle counts with the
// geometric mean of its three tie strengths over the largest one.

#include <cstdint>
#include <span>

#include "analysis/graph_view.hpp"
#include "analysis/symmetric.hpp"

namespace orbel::analysis {

// Entries of v's row whose neighbour is in the view; 0 outside the view.
std::uint64_t simple_degree(GraphView const& view, SymmetricCsr const& csr, std::uint32_t v);
// 2 T(v) / (d(v) (d(v) − 1)); NaN outside the view, 0 below two neighbours.
double local_clustering(GraphView const& view, std::span<const std::uint64_t> degree,
                        std::span<const std::uint64_t> triangles, std::uint32_t v);
// The largest entry weight among entries between two nodes of the view
// (the combined weight, or the multiplicity where there is none or it is
// NaN); 0 for a view without entries.
double max_tie_strength(GraphView const& view, SymmetricCsr const& csr);
// 2 Σ ∛(ŵ_vj ŵ_ve ŵ_je) / (d(v) (d(v) − 1)) over the triangles (v, j, e),
// ŵ = w / h (every term 0 when h = 0); NaN outside the view, 0 below two
// neighbours.
double onnela_clustering(GraphView const& view, SymmetricCsr const& csr, std::span<const std::uint64_t> degree,
                         double h, std::uint32_t v);

}  // namespace orbel::analysis
