// The "mixing" analysis: the group × group matrix of the largest groups
// (the rest merged as "other") against its degree-corrected expectation,
// the assortativity of the grouping and the local values per node.

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/group_runs.hpp"
#include "analysis/id_order.hpp"
#include "analysis/mixing.hpp"
#include "analysis/node_groups.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

// JSON has no NaN or infinity, so such values become null.
json::Value number_or_null(double x) { return std::isfinite(x) ? json::Value(x) : json::Value(); }

}  // namespace

// Counts pairs over all groups first and merges the small ones only for the matrix; the
// coefficient and the per-node values still use the full grouping.
core::Result<AnalysisResult> run_mixing(RunContext const& ctx) {
  auto const& view = ctx.view;
  if (!view.dataset) return std::unexpected(core::CoreError::unsupported("a grouping needs a dataset bundle"));
  ORBEL_TRY(auto const groups, resolve_node_groups(*view.dataset, param_text(ctx.params, "groups").value_or("")));
  std::size_t const L = groups.labels.size();
  auto const counts = count_group_pairs(view, groups.group, L);
  double const r = group_assortativity(counts);
  double const m = counts.total;

  std::uint64_t const top = param_u64(ctx.params, "top").value_or(0);
  // Groups of equal totals go by their first member in node-ID order on
  // undirected data, so that which of them is kept does not follow the file.
  std::vector<std::uint32_t> first_member;
  if (auto const ranks = undirected_id_ranks(view); !ranks.empty()) {
    // Starting at the maximum lets `min` find the lowest rank; a group without a ranked member
    // keeps it and goes last among equal totals.
    first_member.assign(L, std::numeric_limits<std::uint32_t>::max());
    for (std::size_t v = 0; v < groups.group.size() && v < ranks.size(); ++v)
      if (groups.group[v] < L) first_member[groups.group[v]] = std::min(first_member[groups.group[v]], ranks[v]);
  }
  auto const order = order_mixing_groups(counts.out, counts.in, first_member);
  // With 25 groups and `top` 10, kept is 10 and K is 11. Without the parameter `top` is 0, so all
  // groups fall into the single merged slot.
  std::size_t const kept = static_cast<std::size_t>(std::min<std::uint64_t>(top, L));
  bool const other = L > top;
  std::size_t const K = kept + (other ? 1 : 0);
  // Must come before the K × K allocation below, so that a matrix over budget ends in an error
  // before any of it is allocated. The reservation is held until the function returns.
  ORBEL_TRY(auto reservation, core::reserve_memory(ctx.budget, mixing_matrix_bytes(L, top), "mixing matrix"));

  // Each group starts in slot `kept`, the merged one, and the loop moves the largest groups out of
  // it. When nothing is merged, kept equals L and every entry is overwritten, so no index reaches
  // K.
  std::vector<std::uint32_t> slot_of(L, static_cast<std::uint32_t>(kept));
  std::vector<std::string> labels;
  labels.reserve(K);
  for (std::size_t i = 0; i < kept; ++i) {
    slot_of[order[i]] = static_cast<std::uint32_t>(i);
    labels.push_back(groups.labels[order[i]]);
  }
  if (other) labels.emplace_back("other");
  std::vector<double> observed(K * K, 0.0), out_slot(K, 0.0), in_slot(K, 0.0);
  // Splits the key back into source and target group. Both are below L because the counting
  // skipped all other ids, so `slot_of` needs no check here.
  for (auto const& [key, count] : counts.pairs)
    observed[slot_of[key >> 32] * K + slot_of[key & 0xffffffffu]] += count;
  for (std::size_t c = 0; c < L; ++c) {
    out_slot[slot_of[c]] += counts.out[c];
    in_slot[slot_of[c]] += counts.in[c];
  }
  std::vector<std::vector<json::Value>> rows;
  for (std::size_t i = 0; i < K; ++i) {
    for (std::size_t j = 0; j < K; ++j) {
      // Row total times column totals over m: a source total of 5 and a target total of 5 with m =
      // 10 expect 2.5 pairs, so 4 observed pairs give a ratio of 1.6.
      double const expected = out_slot[i] * in_slot[j] / std::max(m, 1.0);
      double const seen = observed[i * K + j];
      if (!(expected > 0 || seen > 0)) continue;
      rows.push_back({json::Value(labels[i]), json::Value(labels[j]), number_or_null(seen), number_or_null(expected),
                      expected > 0 ? number_or_null(seen / expected) : json::Value()});
    }
  }

  std::vector<double> shares(L);
  // A counted pair has two ends, hence 2m: the shares sum to 1 when anything was counted and are
  // all 0 otherwise. They are indexed by original group, not by matrix slot, as
  // `local_assortativity` looks them up by the node's group id.
  for (std::size_t c = 0; c < L; ++c) shares[c] = (counts.out[c] + counts.in[c]) / std::max(2 * m, 1.0);
  auto local = local_assortativity(view, groups.group, shares);
  // Has to run before `local` is moved into its result column below.
  auto smoothed = smoothed_local_assortativity(view, local);

  auto result = new_analysis_result("mixing", "observed / degree-corrected expected edge counts",
                                    view.arrays.directed ? "directed (source group × target group)"
                                                         : "undirected (both orientations)");
  result = with_stat(std::move(result), "assortativity", r);
  result = with_stat(std::move(result), "groups", static_cast<double>(L));
  add_result_column(result, "local", ColumnEntity::Node, column_kind::Numeric{},
                    "own-group share of the node's links relative to chance (1 all inside, 0 as random, negative "
                    "avoids its own group)",
                    ColumnValues(std::move(local)));
  add_result_column(result, "local_smoothed", ColumnEntity::Node, column_kind::Numeric{},
                    "local assortativity averaged over the node and its neighbours", ColumnValues(std::move(smoothed)));
  add_result_table(result, Table{"matrix", {"from", "to", "observed", "expected", "ratio"}, std::move(rows)});
  return result;
}

}  // namespace orbel::analysis
