#pragma once
// OddBall egonet outliers: per node the size of its egonet (itself and its
// neighbours) and the edges in it (its own plus those among its neighbours,
// that is its degree plus the triangles through it) on the symmetric
// projection, the power law E ~ C N^beta fitted by least squares on natural
// logarithms over the nodes of degree >= 2, and each such node's departure
// from the law: ln(|E - F| + 1) x max(E, F) / min(E, F), F the fitted count.

#include <cstdint>
#include <vector>

#include "analysis/symmetric.hpp"
#include "analysis/triangles.hpp"

namespace orbel::analysis {

struct OddballScores {
  std::vector<double> ego_nodes;  // NaN where the degree is 0
  std::vector<double> ego_edges;  // NaN where the degree is 0
  std::vector<double> score;      // NaN where the degree is below 2
  double beta = 1.0;              // 1 when the egonet sizes do not vary
  double log_c = 0.0;
  std::uint64_t fitted_nodes = 0;
};

// `filter` selects the nodes in the view (empty: all).
OddballScores oddball_scores(SymmetricCsr const& csr, NodeFilter const& filter);

}  // namespace orbel::analysis
