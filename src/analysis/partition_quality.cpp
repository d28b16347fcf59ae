/*
 * Scores a labelling of a weighted graph's nodes and stores a selection of the scores as named
 * statistics of a result. One pass over the nodes gathers size, volume and inner weight per label;
 * a pass over the labels then turns these into the quality sums and one conductance per community.
 * Connectivity is counted last, from a forest over the same labels. Labels index the working
 * arrays directly, so memory grows with the highest label.
 */
#include "analysis/partition_quality.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "analysis/community_helpers.hpp"
#include "analysis/leiden.hpp"
#include "core/pool.hpp"

namespace orbel::analysis {

PartitionQuality partition_quality(CommunityGraph const& graph, std::span<const std::uint32_t> labels, double gamma) {
  // Empty offsets are handled apart because size() - 1 would wrap around.
  std::size_t const n = std::min(labels.size(), graph.offsets.empty() ? 0 : graph.offsets.size() - 1);
  // One past the highest label: labels 0 and 5 give 6 slots, and the four unused ones keep size 0
  // and are skipped below.
  std::uint64_t d = 0;
  for (std::size_t v = 0; v < n; ++v)
    if (labels[v] != kNoCommunity) d = std::max<std::uint64_t>(d, std::uint64_t{labels[v]} + 1);

  auto const strength = node_strengths(graph);
  double T = 0;
  for (double s : strength) T += s;

  std::vector<std::uint64_t> size(d, 0);
  std::vector<double> volume(d, 0.0), internal(d, 0.0);
  for (std::size_t v = 0; v < n; ++v) {
    std::uint32_t const c = labels[v];
    if (c == kNoCommunity) continue;
    volume[c] += strength[v];
    size[c] += 1;
    internal[c] += v < graph.loops.size() ? graph.loops[v] : 0.0;
    for (auto e = graph.offsets[v]; e < graph.offsets[v + 1]; ++e) {
      std::uint32_t const u = graph.neighbours[e];
      // A neighbour may lie beyond a short label list, so `u < n` must be tested before labels[u]
      // is read.
      if (u < n && labels[u] == c) internal[c] += static_cast<double>(graph.weights[e]);
    }
  }

  PartitionQuality q;
  q.modularity = -0.0;
  q.cpm_quality = -0.0;
  double inside = 0;
  std::uint64_t assigned = 0, largest = 0;
  std::vector<double> conductance;
  for (std::uint64_t c = 0; c < d; ++c) {
    if (size[c] == 0) continue;
    double const nc = static_cast<double>(size[c]);
    q.modularity += internal[c] / T - gamma * (volume[c] / T) * (volume[c] / T);
    q.cpm_quality += internal[c] * 0.5 - gamma * nc * (nc - 1) * 0.5;
    inside += internal[c];
    assigned += size[c];
    largest = std::max(largest, size[c]);
    if (size[c] == 1) ++q.singletons;
    double const rest = T - volume[c];
    // Weight leaving the community over the smaller side: T = 10, volume 4 and inner weight 3 give
    // (4 - 3) / min(4, 6) = 0.25. A community holding all the volume has rest 0 and scores 0.
    double const denom = std::isnan(rest) ? volume[c] : std::min(volume[c], rest);
    conductance.push_back(denom > 0 ? (volume[c] - internal[c]) / denom : 0.0);
  }
  q.coverage = T > 0 ? inside / T : 0.0;
  q.largest_share = static_cast<double>(largest) / static_cast<double>(assigned == 0 ? 1 : assigned);

  // The median and maximum below are read by position, so the sort must come first.
  sort_f64_total_order(conductance);
  if (conductance.empty()) {
    q.conductance_mean = -0.0;
  } else {
    double sum = 0;
    for (double c : conductance) sum += c;
    q.conductance_mean = sum / static_cast<double>(conductance.size());
    q.conductance_median = conductance[conductance.size() / 2];
    q.conductance_max = conductance.back();
  }

  // Communities whose members form more than one connected piece.
  auto const forest = same_label_forest(graph, labels.first(n));
  std::vector<std::uint32_t> pieces(d, 0);
  for (std::size_t v = 0; v < n; ++v) {
    if (labels[v] != kNoCommunity && forest[v] == v) ++pieces[labels[v]];
  }
  for (auto p : pieces) q.disconnected += p > 1 ? 1 : 0;
  return q;
}

// `cpm_quality` and `conductance_max` are not stored; callers read them from `quality`.
AnalysisResult add_quality_stats(AnalysisResult result, PartitionQuality const& quality, std::string_view prefix) {
  auto const name = [&](std::string_view stat) { return std::string(prefix) + std::string(stat); };
  result = with_stat(std::move(result), name("modularity"), quality.modularity);
  result = with_stat(std::move(result), name("coverage"), quality.coverage);
  result = with_stat(std::move(result), name("conductance_mean"), quality.conductance_mean);
  result = with_stat(std::move(result), name("conductance_median"), quality.conductance_median);
  result = with_stat(std::move(result), name("singletons"), static_cast<double>(quality.singletons));
  result = with_stat(std::move(result), name("largest_share"), quality.largest_share);
  result = with_stat(std::move(result), name("disconnected"), static_cast<double>(quality.disconnected));
  return result;
}

}  // namespace orbel::analysis
