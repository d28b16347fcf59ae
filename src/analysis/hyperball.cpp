// HyperBall keeps two register arrays: a round reads the current one and the
// previous round's grown flags, and writes each node's own next block and
// flag, so rounds need no locks and their results do not depend on the
// thread count. Only neighbours that grew are merged and only nodes that
// grew are estimated again, so late rounds touch little.
//
// The exact mode adds every search's per-distance counts into a per-worker
// histogram as it finishes (integer sums, so the merged histogram does not
// depend on which worker ran which source) instead of keeping one list per
// node: a long path would otherwise hold n² counts.

#include "analysis/hyperball.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <tbb/enumerable_thread_specific.h>

#include "analysis/distance_runs.hpp"
#include "analysis/id_order.hpp"
#include "analysis/maglap.hpp"
#include "analysis/params.hpp"
#include "core/numeric.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

// Number of searches handed out per chunk; a smaller value gives finer progress and quicker
// cancelling.
constexpr std::size_t kSourceChunk = 8192;
constexpr std::size_t kNodeGrain = 2048;
// Flat allowance per node on top of its two register blocks: with m = 64 a node is charged 2·64 +
// 40 = 168 bytes.
constexpr std::uint64_t kPerNodeBytes = 40;

// What one search hands back for its source node. The counts stay integers until they are copied
// into the result's doubles.
struct BallRecord {
  double harmonic = 0;
  std::uint64_t reach = 0;
  std::uint64_t hop_reach = 0;
};

// 2^-r for every rank a register can hold (at most 64 − log2 16).
constexpr auto kInversePowers = [] {
  // Entry r is 2^-r, from 1 at r = 0 (an untouched register) down to 2^-64, so the estimate needs
  // a lookup per register and no power function.
  std::array<double, 65> table{};
  double x = 1.0;
  for (auto& t : table) {
    t = x;
    x /= 2;
  }
  return table;
}();

// Turns one node's registers into a ball size. For m = 16 with a single register at rank 1, the
// sum is 15 + 0.5 = 15.5 and the raw value 172.288 / 15.5 ≈ 11.1; that is below 40 and 15
// registers are zero, so the result is 16·ln(16/15) ≈ 1.03, close to the one node counted. An
// all-zero block gives m·ln(1) = 0.
double block_estimate(std::span<const std::uint8_t> block, double alpha_m2) {
  double sum = 0;
  std::uint32_t zeros = 0;
  for (std::uint8_t r : block) {
    sum += kInversePowers[r];
    zeros += r == 0 ? 1 : 0;
  }
  double const m = static_cast<double>(block.size());
  double const e = alpha_m2 / sum;
  // The test on zeros also keeps the division defined: once every register is filled, the raw
  // value is returned however small it is.
  if (e <= 2.5 * m && zeros > 0) return m * std::log(m / static_cast<double>(zeros));
  return e;
}

// The low p bits of the hash choose the register and the bits above them give the rank, trailing
// zeros plus one. With m = 16 and x = 0x45, register 5 gets w = 4 and so rank 3. The block size
// must be a power of two, or the mask and the shift would not split the hash.
void hll_add_node(std::span<std::uint8_t> block, std::uint32_t v, std::uint64_t seed) {
  auto const m = static_cast<std::uint32_t>(block.size());
  int const p = std::countr_zero(m);
  std::uint64_t const x = core::item_seed(seed, v);
  std::uint64_t const w = x >> p;
  // With all remaining bits zero the count would be 65, so it is capped at 64 − p, the highest
  // rank that a nonzero w can reach.
  int const rank = std::min(std::countr_zero(w) + 1, 64 - p);  // countr_zero(0) is 64
  // A plain store, not a maximum, so this suits a zeroed block that receives one node; a second
  // node landing on the same register could lower it.
  block[x & (m - 1)] = static_cast<std::uint8_t>(rank);
}

// Σ values over the nodes taken in `places` (node per place), so that the
// rounding follows the nodes' IDs, not the file's numbering.
double sum_in_order(std::span<const double> values, std::span<const std::uint32_t> places) {
  double s = 0;
  for (auto v : places) s += values[v];
  return s;
}

}  // namespace

// The factor depends on m alone, so callers compute it once and pass it to each estimate. For m =
// 16 it is 0.673·256 = 172.288.
double hll_alpha_m2(std::uint32_t m) {
  double const md = m;
  double const alpha = m == 16 ? 0.673 : m == 32 ? 0.697 : m == 64 ? 0.709 : 0.7213 / (1 + 1.079 / md);
  return alpha * md * md;
}

std::vector<double> hll_estimate(GraphView const& view, std::span<const std::uint8_t> registers, std::uint32_t m,
                                 double alpha_m2, std::uint32_t lo, std::uint32_t hi) {
  std::vector<double> out(hi - lo, 0.0);
  core::parallel_for(lo, hi, kNodeGrain, [&](std::size_t a, std::size_t b) {
    for (std::size_t v = a; v < b; ++v) {
      if (!view_node_in_scope(view, static_cast<std::uint32_t>(v))) continue;
      // The output slot counts from lo but the registers are read at v·m, so a caller asking for
      // part of the nodes still passes the whole register array.
      out[v - lo] = block_estimate(registers.subspan(v * m, m), alpha_m2);
    }
  });
  return out;
}

void report_bfs_done(core::ProgressCell const& cell, std::uint64_t count) { core::set_progress_done(cell, count); }

void report_ball_round(core::ProgressCell const& cell, std::uint64_t round, std::uint64_t grown) {
  core::set_progress_stage(cell, fmt::format("round {}: {} counters grew", round, grown));
}

core::Result<BallCounts> hyperball_counters(GraphView const& view, Direction direction, std::uint32_t m,
                                            std::uint64_t h, std::uint64_t seed, std::uint64_t max_rounds,
                                            core::MemoryBudget const& budget, core::CancelFlag const* cancel,
                                            BallRoundReport const& report) {
  auto const n = view.arrays.node_count;
  // Taken before the register arrays are allocated, so a refused budget returns early, and held in
  // a local so that it lasts as long as the function runs.
  ORBEL_TRY(auto const reservation,
            core::reserve_memory(budget, n * (2 * std::uint64_t{m} + kPerNodeBytes), "HyperBall counters"));
  double const alpha_m2 = hll_alpha_m2(m);
  std::vector<std::uint8_t> current(n * m, 0);
  // A node's hash is drawn from its place in node-ID order, directed or not,
  // so that each node's estimate does not follow the file's numbering.
  auto const rank = view.arrays.directed ? node_id_order(view).rank : undirected_id_ranks(view);
  std::vector<std::uint32_t> places(n);
  // Inverts the ranks: rank {2, 0, 1} gives places {1, 2, 0}. An empty rank list, as
  // undirected_id_ranks may return, falls back to the nodes' own numbers, here and in the seeding
  // below.
  for (std::size_t v = 0; v < n; ++v) places[rank.size() == n ? rank[v] : v] = static_cast<std::uint32_t>(v);
  core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      auto const node = static_cast<std::uint32_t>(v);
      std::uint32_t const item = rank.size() == n ? rank[v] : node;
      // Nodes outside the view keep a zero block, which estimates to 0 and can never raise a
      // neighbour's register.
      if (view_node_in_scope(view, node)) hll_add_node(std::span(current).subspan(v * m, m), item, seed);
    }
  });
  std::vector<std::uint8_t> next = current;
  BallCounts out;
  // Round 0: each ball holds just its own node, but the value is already an estimate (about 1.03
  // for m = 16), so N(0) is not exactly the node count.
  out.reach = hll_estimate(view, current, m, alpha_m2, 0, static_cast<std::uint32_t>(n));
  out.harmonic.assign(n, 0.0);
  out.hop_reach = h == 0 ? out.reach : std::vector<double>(n, 0.0);
  out.neighbourhood.push_back(sum_in_order(out.reach, places));
  // All flags start set, because in round 1 no neighbour has been merged yet.
  std::vector<std::uint8_t> grew(n, 1), grew_next(n, 0);

  for (std::uint64_t t = 1; t <= max_rounds; ++t) {
    ORBEL_TRY_VOID(core::check_cancelled(cancel));
    double const td = static_cast<double>(t);
    core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t v = lo; v < hi; ++v) {
        auto const node = static_cast<std::uint32_t>(v);
        std::uint8_t* mine = next.data() + v * m;
        // The copy is needed even for a node that will not grow: after the swap, `next` holds the
        // blocks from two rounds back.
        std::copy_n(current.data() + v * m, m, mine);
        bool grown = false;
        auto merge = [&](NeighbourIter it) {
          while (auto step = it.next()) {
            // A neighbour that did not grow last round still has the block this node merged
            // earlier, so reading it again could change nothing.
            if (!grew[step->node]) continue;
            std::uint8_t const* theirs = current.data() + std::size_t{step->node} * m;
            for (std::uint32_t j = 0; j < m; ++j) {
              // The register-wise maximum is the counter of the union of both balls. Reading
              // `current`, not `next`, limits growth to one hop per round, which the division by t
              // relies on. Merging the same neighbour twice is harmless, since a maximum does not
              // count repeats.
              if (theirs[j] > mine[j]) {
                mine[j] = theirs[j];
                grown = true;
              }
            }
          }
        };
        if (direction != Direction::In) merge(view_out_neighbours(view, node));
        if (direction != Direction::Out) merge(view_in_neighbours(view, node));
        grew_next[v] = grown ? 1 : 0;
        if (grown) {
          // Each node writes only its own slots.
          double const estimate = block_estimate(std::span(next).subspan(v * m, m), alpha_m2);
          // The rise in the estimate stands for the nodes first reached at distance t, so a rise
          // from 5 to 11 in round 3 adds 6/3 = 2. It must be read before reach is overwritten. The
          // clamp is needed because the estimate can dip where the formulas change: for m = 16,
          // one zero register gives 16·ln 16 ≈ 44.4, while the raw formula takes over from 40.
          out.harmonic[v] += std::max(estimate - out.reach[v], 0.0) / td;
          out.reach[v] = estimate;
        }
      }
    });
    std::uint64_t grown_count = 0;
    for (std::uint8_t f : grew_next) grown_count += f;
    // After round h a ball spans h hops, so this is the moment to copy it; later rounds keep
    // growing reach.
    if (t == h) out.hop_reach = out.reach;
    out.neighbourhood.push_back(sum_in_order(out.reach, places));
    out.rounds = t;
    if (report) report(t, grown_count);
    // The blocks and their flags must swap together, since the flags tell which blocks of
    // `current` are new to the next round.
    current.swap(next);
    grew.swap(grew_next);
    // With no flag set the next round would merge nothing, so the balls are final. This last round
    // is already recorded, so neighbourhood ends with a repeated value.
    if (grown_count == 0) break;
  }
  // The loop ended before round h, so no copy was taken there. If growth had stopped, say at round
  // 3 with h = 5, the further hops add nothing and reach is the answer.
  if (out.rounds < h) out.hop_reach = out.reach;
  return out;
}

core::Result<BallCounts> balls_from_every_node(BfsAdjacency const& adj, std::span<const std::uint32_t> active,
                                               std::uint64_t h, core::CancelFlag const* cancel,
                                               std::function<void(std::uint64_t)> const& done) {
  auto const n = adj.node_count();
  BallCounts out;
  out.harmonic.assign(n, 0.0);
  // Nodes missing from `active` are not searched and keep 0 in all three lists.
  out.reach.assign(n, 0.0);
  out.hop_reach.assign(n, 0.0);
  tbb::enumerable_thread_specific<std::vector<std::uint64_t>> histograms;
  ORBEL_TRY_VOID(bfs_from_sources<BallRecord>(
      adj, active, kSourceChunk, cancel,
      [&](BfsScratch& s, std::uint32_t v) {
        s.search(adj, v);
        auto const& counts = s.level_counts;
        auto& histogram = histograms.local();
        if (histogram.size() < counts.size()) histogram.resize(counts.size(), 0);
        // The node itself is counted up front, because counts[d] holds the nodes at distance d +
        // 1. Counts {3, 2} with h = 1 give harmonic 3/1 + 2/2 = 4, reach 1 + 3 + 2 = 6 and
        // hop_reach 1 + 3 = 4.
        BallRecord record{0.0, 1, 1};
        for (std::size_t d = 0; d < counts.size(); ++d) {
          record.harmonic += static_cast<double>(counts[d]) / static_cast<double>(d + 1);
          record.reach += counts[d];
          // Distance is d + 1, so d < h means at most h hops; h = 0 leaves only the node itself.
          if (d < h) record.hop_reach += counts[d];
          histogram[d] += counts[d];
        }
        return record;
      },
      [&](std::size_t first, std::span<BallRecord> records) {
        for (std::size_t i = 0; i < records.size(); ++i) {
          // `first` is an offset into `active`, not a node number, so each record has to go
          // through `active` to find its slot.
          auto const v = active[first + i];
          out.harmonic[v] = records[i].harmonic;
          out.reach[v] = static_cast<double>(records[i].reach);
          out.hop_reach[v] = static_cast<double>(records[i].hop_reach);
        }
        if (done) done(first + records.size());
      }));
  std::vector<std::uint64_t> histogram;
  // Workers' histograms differ in length, as each grew only to the deepest search it ran, so the
  // merged one is widened as needed.
  for (auto const& local : histograms) {
    if (histogram.size() < local.size()) histogram.resize(local.size(), 0);
    for (std::size_t d = 0; d < local.size(); ++d) histogram[d] += local[d];
  }
  // Running totals turn counts per distance into pairs within t hops, starting from each source
  // paired with itself. The list ends up one longer than the histogram, and run_hyperball reads
  // the diameter from that.
  std::uint64_t running = active.size();
  out.neighbourhood.push_back(static_cast<double>(running));
  for (auto c : histogram) {
    running += c;
    out.neighbourhood.push_back(static_cast<double>(running));
  }
  return out;
}

// Works on cumulative pair counts and leaves out N(0), the nodes paired with themselves. For {4,
// 10, 14} the total is 10, the mean (1·6 + 2·4)/10 = 1.4 and the 90% target 9. Six pairs lie
// within one hop and ten within two, so the effective diameter is 1 + (9 − 6)/4 = 1.75. Empty
// input, or no pairs beyond N(0), leaves the remaining fields at 0.
DistanceStats distance_stats(std::span<const double> nf) {
  DistanceStats stats;
  if (nf.empty()) return stats;
  std::size_t const last = nf.size() - 1;
  double const total = nf[last] - nf[0];
  stats.connected_pairs = total;
  if (total <= 0) return stats;
  double weighted = 0;
  // Estimated counts may fall from one round to the next, and the clamp stops such a step from
  // adding negative pairs.
  for (std::size_t t = 1; t <= last; ++t) weighted += static_cast<double>(t) * std::max(nf[t] - nf[t - 1], 0.0);
  stats.mean_distance = weighted / total;
  double const target = 0.9 * total;
  stats.effective_diameter = static_cast<double>(last);
  for (std::size_t t = 0; t < last; ++t) {
    if (nf[t + 1] - nf[0] < target) continue;
    stats.effective_diameter = nf[t + 1] > nf[t]
                                   ? static_cast<double>(t) + (target - (nf[t] - nf[0])) / (nf[t + 1] - nf[t])
                                   : static_cast<double>(t + 1);
    break;
  }
  return stats;
}

core::Result<AnalysisResult> run_hyperball(RunContext const& ctx) {
  auto const& view = ctx.view;
  auto const& cell = ctx.job.progress;
  auto const registers = param_u64(ctx.params, "registers");
  // hll_add_node splits the hash by a mask of m − 1, which only works for a power of two.
  if (!registers || *registers < 16 || *registers > 256 || !std::has_single_bit(*registers))
    return std::unexpected(core::CoreError::validation("`registers` must be a power of two from 16 to 256"));
  auto const m = static_cast<std::uint32_t>(*registers);
  auto const direction_text = param_text(ctx.params, "direction").value_or("in");
  // An undirected graph takes Both whatever the parameter says, and a text other than "both" or
  // "out" reads as In.
  Direction const direction = !view.arrays.directed || direction_text == "both" ? Direction::Both
                              : direction_text == "out"                         ? Direction::Out
                                                                                : Direction::In;
  auto const h = param_u64(ctx.params, "hops").value_or(0);
  auto const max_rounds = param_u64(ctx.params, "max-rounds").value_or(0);
  auto const seed = param_u64(ctx.params, "seed").value_or(0);
  auto const method = param_text(ctx.params, "method").value_or("auto");

  bool exact = false;
  double cost = 0;
  BallCounts counts;
  // Unless HyperBall is asked for by name, the adjacency is built first, since its link count
  // prices the exact search. Method "exact" runs at whatever cost; otherwise the cost must be
  // within the limit, or control falls through to the estimate below.
  if (method != "hyperball") {
    auto adj = bfs_adjacency(view, direction);
    auto const active = active_node_ids(view);
    cost = exact_search_cost(active.size(), adj.links());
    exact = method == "exact" || cost <= kExactSearchCostLimit;
    if (exact) {
      core::set_progress_stage(cell, "breadth-first search from every node", active.size(), "nodes");
      ORBEL_TRY(counts, balls_from_every_node(adj, active, h, ctx.job.cancel.get(),
                                              [&](std::uint64_t done) { report_bfs_done(cell, done); }));
    }
  }
  if (!exact) {
    core::set_progress_stage(cell, "grow balls", std::nullopt, "rounds");
    ORBEL_TRY(counts, hyperball_counters(view, direction, m, h, seed, max_rounds, ctx.budget, ctx.job.cancel.get(),
                                         [&](std::uint64_t t, std::uint64_t c) { report_ball_round(cell, t, c); }));
  }

  auto const stats = distance_stats(counts.neighbourhood);
  std::string_view const suffix = exact ? "" : " (estimate)";
  auto result = new_analysis_result("hyperball",
                                    exact ? "exact breadth-first search from every node"
                                          : "HyperBall (HyperLogLog ball counters)",
                                    direction == Direction::In    ? "balls through incoming edges"
                                    : direction == Direction::Out ? "balls through outgoing edges"
                                                                  : "balls through edges either way");
  // The three node lists are moved out here and below; neighbourhood and rounds are left in place,
  // as the statistics and the table still read them.
  add_result_column(result, "harmonic", ColumnEntity::Node, column_kind::Numeric{},
                    fmt::format("harmonic centrality Σ 1/d over the nodes in the balls{}", suffix),
                    ColumnValues(std::move(counts.harmonic)));
  add_result_column(result, "reach", ColumnEntity::Node, column_kind::Numeric{},
                    fmt::format("nodes within any distance, including the node{}", suffix),
                    ColumnValues(std::move(counts.reach)));
  add_result_column(result, fmt::format("reach_{}", h), ColumnEntity::Node, column_kind::Numeric{},
                    fmt::format("nodes within h hops, including the node{}", suffix),
                    ColumnValues(std::move(counts.hop_reach)));
  result = with_stat(std::move(result), "effective_diameter", stats.effective_diameter);
  result = with_stat(std::move(result), "mean_distance", stats.mean_distance);
  result = with_stat(std::move(result), "connected_pairs", stats.connected_pairs);
  result = with_stat(std::move(result), "exact", exact ? 1.0 : 0.0);
  if (exact) {
    // The list runs from N(0) to the greatest distance found, so its length less one is that
    // distance.
    result = with_stat(std::move(result), "diameter", static_cast<double>(counts.neighbourhood.size() - 1));
  } else {
    result = with_stat(std::move(result), "rounds", static_cast<double>(counts.rounds));
    // The error shrinks with the square root of m: 0.13 for 64 registers, 0.065 for 256.
    result = with_stat(std::move(result), "relative_error", 1.04 / std::sqrt(static_cast<double>(m)));
  }

  Table table{"distance", {"hops", "pairs_within", "pairs_at"}, {}};
  // JSON has no infinity or NaN, so those become null. Rounding touches only the table; the
  // statistics above used the raw values.
  auto whole = [](double x) { return std::isfinite(x) ? json::Value(std::round(x)) : json::Value(nullptr); };
  auto const& nf = counts.neighbourhood;
  for (std::size_t t = 0; t < nf.size(); ++t) {
    // Row 0 has no earlier row to subtract, so its pairs_at is N(0) itself.
    double const at = t == 0 ? nf[0] : std::max(nf[t] - nf[t - 1], 0.0);
    table.rows.push_back({json::Value(std::uint64_t{t}), whole(nf[t]), whole(at)});
  }
  add_result_table(result, std::move(table));

  json::Object summary;
  summary.set("method", json::Value(exact ? "exact" : "hyperball"));
  summary.set("why", json::Value(exact_search_why(method, cost, exact)));
  result.meta.summary = json::Value(std::move(summary));
  return result;
}

}  // namespace orbel::analysis
