#pragma once
// Figures of a partition of a community graph: modularity and constant-Potts
// quality at a resolution γ, the share of weight inside communities, the
// conductance of the communities, and the counts of singleton and
// disconnected communities. Sums run on the calling thread in fixed orders,
// so the figures do not depend on the number of threads.

#include <cstdint>
#include <span>
#include <string_view>

#include "analysis/result.hpp"
#include "analysis/symmetric.hpp"

namespace orbel::analysis {

struct PartitionQuality {
  double modularity = 0;  // Σ_c I_c/T − γ (V_c/T)²
  double cpm_quality = 0;  // Σ_c I_c/2 − γ n_c (n_c − 1)/2
  double coverage = 0;     // Σ I_c / T, 0 when T is 0
  double conductance_mean = 0;
  double conductance_median = 0;  // element ⌊m/2⌋ of the m sorted values
  double conductance_max = 0;
  std::uint64_t singletons = 0;
  double largest_share = 0;  // of the assigned nodes
  std::uint64_t disconnected = 0;
};

// Labels one per node (kNoCommunity skipped, and so are edges to such
// nodes). T is the strength of all nodes, unassigned ones included. With no
// assigned node modularity, cpm_quality and conductance_mean are −0.0.
PartitionQuality partition_quality(CommunityGraph const& graph, std::span<const std::uint32_t> labels, double gamma);

// Adds "{prefix}modularity", "{prefix}coverage", "{prefix}conductance_mean",
// "{prefix}conductance_median", "{prefix}singletons", "{prefix}largest_share"
// and "{prefix}disconnected".
AnalysisResult add_quality_stats(AnalysisResult result, PartitionQuality const& quality, std::string_view prefix);

}  // namespace orbel::analysis
