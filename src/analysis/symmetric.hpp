#pragma once
// The undirected simple graph behind a view: per node its distinct neighbours
// in ascending order, how many edges join each pair (either direction,
// parallel edges included) and, with a weight role, their merged weight.
// Self loops never appear. An unfiltered view lends out the projection the
// dataset stores; a masked view gets one built from its visible edges.

#include <cassert>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/graph_view.hpp"

namespace orbel::analysis {

class SymmetricCsr {
 public:
  // Borrows a stored projection; valid while its dataset lives.
  static SymmetricCsr borrowed(store::SymmetricProjection const& sym);
  // Takes owned arrays (the spans keep pointing at the moved vectors' data).
  static SymmetricCsr owned(std::vector<std::uint64_t> off, std::vector<std::uint32_t> nbr,
                            std::vector<std::uint32_t> mult, std::optional<std::vector<float>> w);

  SymmetricCsr(SymmetricCsr&&) noexcept = default;
  SymmetricCsr& operator=(SymmetricCsr&&) noexcept = default;
  SymmetricCsr(SymmetricCsr const&) = delete;
  SymmetricCsr& operator=(SymmetricCsr const&) = delete;

  std::uint64_t node_count() const { return off.empty() ? 0 : off.size() - 1; }
  bool is_borrowed() const { return borrowed_; }

  std::span<const std::uint64_t> off;   // node_count + 1
  std::span<const std::uint32_t> nbr;   // per entry, ascending within a row
  std::span<const std::uint32_t> mult;  // per entry
  core::WeightValues w;                 // merged weights, read as the weight role

 private:
  SymmetricCsr() = default;
  bool borrowed_ = false;
  std::vector<std::uint64_t> owned_off_;
  std::vector<std::uint32_t> owned_nbr_, owned_mult_;
  std::vector<float> owned_w_;
};

// Row accessors; v must be below node_count (checked in debug builds only:
// the dataset's structural check vouches for stored rows).
inline std::span<const std::uint32_t> symmetric_row(SymmetricCsr const& csr, std::uint32_t v) {
  assert(v < csr.node_count());
  return csr.nbr.subspan(csr.off[v], csr.off[v + 1] - csr.off[v]);
}
inline std::uint64_t symmetric_degree(SymmetricCsr const& csr, std::uint32_t v) {
  assert(v < csr.node_count());
  return csr.off[v + 1] - csr.off[v];
}
inline std::span<const std::uint32_t> symmetric_multiplicities(SymmetricCsr const& csr, std::uint32_t v) {
  assert(v < csr.node_count());
  return csr.mult.subspan(csr.off[v], csr.off[v + 1] - csr.off[v]);
}
inline std::optional<std::span<const float>> symmetric_weights(SymmetricCsr const& csr, std::uint32_t v) {
  assert(v < csr.node_count());
  if (!csr.w) return std::nullopt;
  return csr.w->subspan(csr.off[v], csr.off[v + 1] - csr.off[v]);
}

// The projection of a view. Weights merge by minimum for distance and cost
// weights and by sum otherwise, in 32-bit floats, in ascending edge order,
// skipping NaN; a pair whose weights are all NaN keeps NaN. So a view whose
// masks keep every edge yields the stored projection bit for bit, and the
// result is the same for any number of threads.
SymmetricCsr build_symmetric_csr(GraphView const& view);

// Owned weighted form for community detection and the community-first layout.
struct CommunityGraph {
  std::vector<std::uint64_t> offsets;
  std::vector<std::uint32_t> neighbours;
  std::vector<float> weights;
  std::vector<double> loops;         // all 0 from a projection
  std::vector<double> node_weights;  // all 1 from a projection
};

// Owned weighted form for sequential Louvain.
struct WeightedGraph {
  std::vector<std::uint64_t> offsets;
  std::vector<std::uint32_t> neighbours;
  std::vector<float> weights;
  std::vector<double> loops;  // all 0
};

// Entry weight: w when `weighted`, the projection has weights and w is a
// number; otherwise the multiplicity.
CommunityGraph community_graph_from_csr(SymmetricCsr const& csr, bool weighted);
WeightedGraph view_owned_weighted_graph(GraphView const& view, bool weighted);

}  // namespace orbel::analysis
