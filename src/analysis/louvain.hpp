#pragma once
// Sequential Louvain on the symmetric projection of a view: local moving in
// a seeded random node order, then contraction of the communities into one
// node each, level after level, maximising modularity at resolution γ.
// Moving runs on the calling thread, so a seed and a view always give the
// same partition whatever the number of pool threads.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "analysis/graph_view.hpp"
#include "analysis/symmetric.hpp"
#include "core/error.hpp"
#include "core/job.hpp"

namespace orbel::analysis {

struct LouvainConfig {
  double resolution = 1.0;  // γ
  std::uint64_t seed = 1;
  // A level's passes stop once a pass moves fewer than this share of its nodes.
  double min_moved_share = 0.001;
  std::uint32_t max_passes = 12;  // local-moving passes per level
  std::uint32_t max_levels = 12;  // levels of moving plus contraction
  bool weighted = false;
};

struct LouvainOutcome {
  // Final community per dataset node, numbered by decreasing size;
  // kNoCommunity for nodes outside the view.
  std::vector<std::uint32_t> labels;
  std::vector<std::uint64_t> sizes;   // nodes of the view per community; positive, non-increasing
  std::vector<std::uint64_t> levels;  // node count, then the community count of every contraction
  double modularity = 0;
};

using LouvainProgress = std::function<void(std::string const&)>;

// The first level: the projection's rows with node weights 1 (which Louvain
// never reads) and self weights 0.
CommunityGraph louvain_first_level(GraphView const& view, bool weighted);

// Modularity at γ of a level graph whose nodes are the communities: Σ over
// nodes of self/S − γ·(k/S)², 0 when the total strength S is not positive.
double louvain_level_modularity(CommunityGraph const& level, double resolution);

// Progress gets "building the symmetric projection", one line per pass and
// one per contraction. Errors: cancelled (read once the first level is built
// and before every 2^20 visits of each pass).
core::Result<LouvainOutcome> run_louvain(GraphView const& view, LouvainConfig const& config,
                                         core::CancelFlag const* cancel, LouvainProgress const& progress);

}  // namespace orbel::analysis
