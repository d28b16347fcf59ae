// Directed (k,l)-core peeling.
//
// Counts of alive in- and out-neighbours start from the start set; every node
// that breaks a bound is marked dead when it is pushed, so it is pushed once
// and the stack work is linear in the rows. A dead node lowers the in-counts
// of its out-neighbours and the out-counts of its in-neighbours. The frontier
// reuses the candidate subgraph (nodes with at least one distinct in- and
// out-neighbour), outside which no core with k, l >= 1 has members.

#include "analysis/klcore.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "core/pool.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

constexpr std::uint32_t kNotKept = std::numeric_limits<std::uint32_t>::max();

DistinctAdjacency induced_side(DistinctAdjacency const& full, std::vector<std::uint32_t> const& nodes,
                               std::vector<std::uint32_t> const& sub) {
  DistinctAdjacency out;
  out.off.assign(nodes.size() + 1, 0);
  core::parallel_for(0, nodes.size(), 1 << 12, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      std::uint64_t c = 0;
      for (auto w : full.row(nodes[i])) c += sub[w] != kNotKept;
      out.off[i + 1] = c;
    }
  });
  for (std::size_t i = 0; i < nodes.size(); ++i) out.off[i + 1] += out.off[i];
  out.nbr.resize(out.off.back());
  core::parallel_for(0, nodes.size(), 1 << 12, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      auto p = out.off[i];
      for (auto w : full.row(nodes[i])) {
        if (sub[w] != kNotKept) out.nbr[p++] = sub[w];
      }
    }
  });
  return out;
}

bool any_member(std::vector<std::uint8_t> const& members) {
  return std::find(members.begin(), members.end(), std::uint8_t{1}) != members.end();
}

}  // namespace

InducedRows induced_distinct_rows(DistinctAdjacencyPair const& pair, std::span<const std::uint8_t> flags) {
  InducedRows out;
  std::vector<std::uint32_t> sub(flags.size(), kNotKept);
  for (std::uint32_t v = 0; v < flags.size(); ++v) {
    if (!flags[v]) continue;
    sub[v] = static_cast<std::uint32_t>(out.nodes.size());
    out.nodes.push_back(v);
  }
  out.rows.out = induced_side(pair.out, out.nodes, sub);
  out.rows.in = induced_side(pair.in, out.nodes, sub);
  return out;
}

std::vector<std::uint8_t> kl_core_peel(DistinctAdjacencyPair const& pair, std::span<const std::uint8_t> start,
                                       std::uint32_t k, std::uint32_t l) {
  auto const n = pair.out.node_count();
  std::vector<std::uint8_t> alive(start.begin(), start.end());
  for (auto& a : alive) a = a ? 1 : 0;
  std::vector<std::uint32_t> cnt_in(n), cnt_out(n);
  for (std::uint32_t v = 0; v < n; ++v) {
    for (auto u : pair.in.row(v)) cnt_in[v] += alive[u];
    for (auto u : pair.out.row(v)) cnt_out[v] += alive[u];
  }
  std::vector<std::uint32_t> stack;
  for (std::uint32_t v = 0; v < n; ++v) {
    if (alive[v] && (cnt_in[v] < k || cnt_out[v] < l)) stack.push_back(v);
  }
  for (auto v : stack) alive[v] = 0;
  while (!stack.empty()) {
    auto const j = stack.back();
    stack.pop_back();
    for (auto c : pair.out.row(j)) {
      if (alive[c] && --cnt_in[c] < k) {
        alive[c] = 0;
        stack.push_back(c);
      }
    }
    for (auto c : pair.in.row(j)) {
      if (alive[c] && --cnt_out[c] < l) {
        alive[c] = 0;
        stack.push_back(c);
      }
    }
  }
  return alive;
}

core::Result<std::vector<KlFrontierRow>> kl_core_frontier(DistinctAdjacencyPair const& rows, std::uint32_t max_k,
                                                          core::JobHandle const& job) {
  std::vector<std::uint8_t> const all(rows.out.node_count(), 1);
  auto non_empty = [&](std::uint32_t k, std::uint64_t l) {
    return any_member(kl_core_peel(rows, all, k, static_cast<std::uint32_t>(std::min<std::uint64_t>(l, kNotKept))));
  };
  std::vector<KlFrontierRow> frontier;
  for (std::uint64_t kk = 1; kk <= max_k; ++kk) {
    auto const k = static_cast<std::uint32_t>(kk);
    ORBEL_TRY_VOID(core::check_cancelled(job));
    core::set_progress_stage(job.progress, fmt::format("frontier k = {}", k), max_k, "levels");
    core::set_progress_done(job.progress, k);
    if (!non_empty(k, 1)) break;
    // lo is known non-empty, hi known empty (or still to be found by doubling).
    std::uint64_t lo = 1;
    std::uint64_t hi = frontier.empty() ? 2 : std::uint64_t{frontier.back().max_l} + 1;
    if (frontier.empty()) {
      while (non_empty(k, hi)) {
        lo = hi;
        hi *= 2;
      }
    }
    while (hi - lo >= 2) {
      auto const mid = (lo + hi) / 2;
      (non_empty(k, mid) ? lo : hi) = mid;
    }
    auto const max_l = static_cast<std::uint32_t>(lo);
    auto members = kl_core_peel(rows, all, k, max_l);
    auto const size = static_cast<std::uint64_t>(std::count(members.begin(), members.end(), std::uint8_t{1}));
    frontier.push_back({k, max_l, size});
  }
  return frontier;
}

}  // namespace orbel::analysis
