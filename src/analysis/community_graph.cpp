/*
 * Contracts the graph in three passes: a counting sort groups the nodes by label, blocks of
 * communities are aggregated in parallel, and a serial pass joins the blocks into one set of row
 * arrays. Each block writes only to its own buffers, so the workers need no locks. Labels are
 * checked first because the later passes use them as indices.
 */
#include "analysis/community_graph.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/pool.hpp"

namespace orbel::analysis {

namespace {

// Holds row lengths rather than offsets, since a block's position in the joined arrays depends on
// the blocks before it.
struct Block {
  std::vector<std::uint64_t> lengths;
  std::vector<std::uint32_t> neighbours;
  std::vector<float> weights;
  std::vector<double> loops, node_weights;
};

}  // namespace

core::Result<CommunityGraph> aggregate_graph(CommunityGraph const& graph, std::span<std::uint32_t const> labels,
                                             std::uint32_t k) {
  std::size_t const n = graph.offsets.empty() ? 0 : graph.offsets.size() - 1;
  if (labels.size() != n)
    return std::unexpected(core::CoreError::validation(fmt::format("{} labels for {} nodes", labels.size(), n)));
  for (std::size_t v = 0; v < n; ++v)
    if (labels[v] >= k)
      return std::unexpected(
          core::CoreError::validation(fmt::format("node {} has label {}, not below {}", v, labels[v], k)));

  // After the prefix sum, community c owns members[start[c]] up to members[start[c + 1]]. Labels
  // {1, 0, 1} with k = 2 give start {0, 1, 3} and members {1, 0, 2}.
  std::vector<std::uint64_t> start(std::size_t{k} + 1, 0);
  for (auto l : labels) ++start[l + 1];
  for (std::size_t c = 0; c < k; ++c) start[c + 1] += start[c];
  std::vector<std::uint32_t> members(n);
  {
    // The write cursors advance, so they are a copy: start must stay intact as the row bounds read
    // below.
    std::vector<std::uint64_t> fill(start.begin(), start.end() - 1);
    for (std::size_t v = 0; v < n; ++v) members[fill[labels[v]]++] = static_cast<std::uint32_t>(v);
  }

  constexpr std::size_t kBlock = 4096;
  std::size_t const blocks = (std::size_t{k} + kBlock - 1) / kBlock;
  std::vector<Block> out(blocks);
  core::parallel_for(0, blocks, 1, [&](std::size_t lo, std::size_t hi) {
    std::vector<std::pair<std::uint32_t, float>> scratch;
    for (std::size_t b = lo; b < hi; ++b) {
      Block& blk = out[b];
      std::size_t const c0 = b * kBlock, c1 = std::min<std::size_t>(k, c0 + kBlock);
      for (std::size_t c = c0; c < c1; ++c) {
        scratch.clear();
        double self = 0, weight = 0;
        for (auto i = start[c]; i < start[c + 1]; ++i) {
          std::uint32_t const u = members[i];
          if (u < graph.loops.size()) self += graph.loops[u];
          weight += u < graph.node_weights.size() ? graph.node_weights[u] : 1.0;
          for (auto e = graph.offsets[u]; e < graph.offsets[u + 1]; ++e) {
            std::uint32_t const v = graph.neighbours[e];
            float const w = e < graph.weights.size() ? graph.weights[e] : 1.0f;
            // Must precede the label lookup, which has only n entries.
            if (v >= n) continue;
            if (labels[v] == c) self += w;
            else scratch.push_back({labels[v], w});
          }
        }
        // Stable by label, so each community's entries are summed in row order.
        std::stable_sort(scratch.begin(), scratch.end(), [](auto a, auto b) { return a.first < b.first; });
        std::uint64_t len = 0;
        for (std::size_t i = 0; i < scratch.size();) {
          std::uint32_t const d = scratch[i].first;
          // Summed in double and narrowed once, so rounding to float does not build up over a long
          // run of entries.
          double sum = 0;
          for (; i < scratch.size() && scratch[i].first == d; ++i) sum += scratch[i].second;
          blk.neighbours.push_back(d);
          blk.weights.push_back(static_cast<float>(sum));
          ++len;
        }
        // Pushed even for a community without members or links, which keeps row c at index c.
        blk.lengths.push_back(len);
        blk.loops.push_back(self);
        blk.node_weights.push_back(weight);
      }
    }
  });

  CommunityGraph g;
  // Lengths {2, 0, 3} become offsets {0, 2, 2, 5}; with k = 0 the single 0 remains.
  g.offsets.assign(1, 0);
  for (auto& blk : out) {
    for (auto len : blk.lengths) g.offsets.push_back(g.offsets.back() + len);
    g.neighbours.insert(g.neighbours.end(), blk.neighbours.begin(), blk.neighbours.end());
    g.weights.insert(g.weights.end(), blk.weights.begin(), blk.weights.end());
    g.loops.insert(g.loops.end(), blk.loops.begin(), blk.loops.end());
    g.node_weights.insert(g.node_weights.end(), blk.node_weights.begin(), blk.node_weights.end());
  }
  return g;
}

}  // namespace orbel::analysis
