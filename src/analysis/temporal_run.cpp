// The temporal run: stages in a fixed order on the calling thread, each
// kernel parallel inside (Leiden per slice, the bootstrap replicates in a
// private pool sized by the memory budget, the MIDAS-R ordering and the
// two-path counts).

#include "analysis/temporal_run.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "analysis/community_helpers.hpp"
#include "analysis/temporal_midas.hpp"
#include "analysis/top_nodes.hpp"
#include "core/pool.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"
#include "store/dataset.hpp"

namespace orbel::analysis {

namespace {

// Rough sizes of one bootstrap replicate's working set, read only by temporal_replicate_bytes. A
// slice of 2,000,000 edges over 1,000,000 nodes comes to 200 MB plus 128 MB, so 328 MB. If a
// replicate comes to hold more per node or edge, these must grow too, or the run reserves less
// than it uses.
constexpr std::uint64_t kReplicateBytesPerNode = 200;
constexpr std::uint64_t kReplicateBytesPerEdge = 64;

// JSON has no NaN or infinity, so a non-finite statistic becomes a null cell.
json::Value number_cell(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }

std::string label_list_text(std::vector<std::uint32_t> const& labels) {
  return fmt::format("{}", fmt::join(labels, " "));
}

// Sizes that overflow stick at the largest value. A wrapped product would look small and could
// pass the memory admission.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

}  // namespace

// One 32-bit label per node in each slice: 64 slices of 1,000,000 nodes take 256 MB.
std::uint64_t temporal_label_bytes(std::uint64_t slices, std::uint64_t nodes) {
  return saturating_mul(saturating_mul(slices, nodes), sizeof(std::uint32_t));
}

std::uint64_t temporal_replicate_bytes(std::uint64_t nodes, std::uint64_t longest_slice) {
  return saturating_add(saturating_mul(kReplicateBytesPerNode, nodes),
                        saturating_mul(kReplicateBytesPerEdge, longest_slice));
}

// With 100 replicates, 16 pool threads, 1,000 MB free and 328 MB per replicate this gives min(100,
// 16, 3) = 3. When not even one replicate fits, max(free, P) / P is still 1, so the count never
// drops to 0 while replicates are asked for; the reservation in run_temporal then decides whether
// the run goes ahead.
std::uint64_t temporal_replicate_threads(std::uint64_t replicates, std::uint64_t pool_threads,
                                         std::uint64_t free_bytes, std::uint64_t per_replicate) {
  if (replicates == 0) return 0;
  // Keeps the division defined when the size per replicate is 0.
  std::uint64_t const p = std::max<std::uint64_t>(per_replicate, 1);
  return std::min({replicates, std::max<std::uint64_t>(pool_threads, 1), std::max(free_bytes, p) / p});
}

// Takes the parts by value and moves the large vectors out as it goes, so whatever is derived from
// a vector has to be read before that vector is handed to a column.
AnalysisResult assemble_temporal_result(TemporalParts parts, GraphView const& view) {
  auto result = new_analysis_result(
      "temporal", "time slices; Leiden per slice; overlap matching with subsample significance; PELT; MIDAS-R",
      parts.approximate_times ? "edge times are observation times: reachability and orderings are upper bounds"
                              : "event times");
  add_result_column(result, "midas", ColumnEntity::Edge, column_kind::Numeric{},
                    "MIDAS-R anomaly score of the edge at its time (higher: burstier)",
                    ColumnValues(std::move(parts.midas)));
  result = with_stat(std::move(result), "slices", static_cast<double>(parts.slicing.count));
  // The shares are added only when set, so a result without them has no such statistic rather than
  // a zero that would read as a measurement.
  if (parts.ordered_share)
    result = with_stat(std::move(result), "ordered_two_path_share", *parts.ordered_share);
  if (parts.ordered_share_shuffled)
    result = with_stat(std::move(result), "ordered_two_path_share_shuffled", *parts.ordered_share_shuffled);
  if (!parts.directed) {
    json::Value summary;
    json_object_insert(summary, "note",
                       json::Value("undirected data: the slices give the Gini of degrees (degree_gini); the ordered "
                                   "two-path shares are left out, since pairing both ends of every edge makes them 1/2 "
                                   "whatever the times"));
    result.meta.summary = std::move(summary);
  }
  // Counts the continuations as well, which the events table leaves out, so this number can be
  // larger than that table's row count.
  result = with_stat(std::move(result), "events", static_cast<double>(parts.events.size()));
  result = with_stat(std::move(result), "approximate_times", parts.approximate_times ? 1.0 : 0.0);
  for (std::size_t i = 0; i < parts.labels.size(); ++i) {
    // The partition's group count is the highest label plus one: labels 0, 2 and kNoCommunity give
    // 3. Inactive nodes are skipped because their marker would otherwise be taken for the highest
    // label. A slice with no active node gives 0.
    std::uint64_t groups = 0;
    for (auto l : parts.labels[i])
      if (l != kNoCommunity) groups = std::max<std::uint64_t>(groups, std::uint64_t{l} + 1);
    add_result_column(result, fmt::format("slice{}", i), ColumnEntity::Node, column_kind::Partition{groups, 0},
                      "community in this slice (-1: inactive)", ColumnValues(std::move(parts.labels[i])));
  }

  // The cells pushed below must stay in the order of these column names. Only the last name
  // depends on the direction; its value comes from the same `gini` field either way.
  Table slices{"slices", {"slice", "start", "edges", "active_nodes", "communities", "modularity", "inter_share",
                          parts.directed ? "in_gini" : "degree_gini"}, {}};
  for (auto& m : parts.metrics) {
    slices.rows.push_back({json::Value(m.slice), json::Value(std::move(m.start)), json::Value(m.edges),
                           json::Value(m.active_nodes), json::Value(m.communities), number_cell(m.modularity),
                           number_cell(m.inter_share), number_cell(m.gini)});
  }
  Table events{"events", {"slice", "event", "from", "to", "significance"}, {}};
  for (auto const& e : parts.events) {
    // A continuation is counted in the statistic above but gets no row, which leaves the table to
    // the other kinds of event.
    if (e.kind == EventKind::Continuation) continue;
    events.rows.push_back({json::Value(e.slice), json::Value(event_kind_name(e.kind)),
                           json::Value(label_list_text(e.from)), json::Value(label_list_text(e.to)),
                           number_cell(e.significance)});
  }
  Table rising{"rising", {"slice", "node", "dz"}, {}};
  for (auto const& r : parts.rising)
    rising.rows.push_back({json::Value(r.slice), json::Value(view_node_id_text(view, r.node)), number_cell(r.dz)});
  Table change{"change_points", {"bucket", "time"}, {}};
  for (auto& c : parts.change_points) change.rows.push_back({json::Value(c.bucket), json::Value(std::move(c.time))});
  add_result_table(result, std::move(slices));
  add_result_table(result, std::move(events));
  add_result_table(result, std::move(rising));
  add_result_table(result, std::move(change));
  return result;
}

// Reads the spans of hidden edges too, as slice_timeline does for its bounds, so both arrive at
// the same count. Times that run over exactly 10 days with a width of `1d` give 10 + 1 = 11
// slices, the last one holding the latest instant.
core::Result<std::uint64_t> check_temporal_slicing(ParamValues const& params, GraphView const& view) {
  std::string const slice_text = param_text(params, "slice").value_or("");
  auto const width = parse_duration(slice_text);
  // A well-formed text can still come to zero: `0d` does, and so does `0.0000001s`, which is a
  // tenth of a microsecond and is truncated.
  if (!width || *width <= 0)
    return std::unexpected(core::CoreError::validation(fmt::format("`{}` is not a duration", slice_text)));
  if (!view.arrays.t0) return std::unexpected(core::CoreError::validation("this dataset declares no time role"));
  // The bounds slice_timeline takes, without building the slices' lists.
  bool any = false;
  std::int64_t t_min = 0, t_max = 0;
  for (auto const& sp : edge_time_spans(view.arrays)) {
    if (!sp.present) continue;
    // The first timed edge sets both bounds whatever its value. Comparing with the initial 0
    // instead would pull 1970 into every range.
    if (!any || sp.start < t_min) t_min = sp.start;
    if (!any || sp.end > t_max) t_max = sp.end;
    any = true;
  }
  if (!any) return std::unexpected(core::CoreError::validation("no edge has a time"));
  return slice_count(time_offset(t_max, t_min), static_cast<std::uint64_t>(*width));
}

// The comparison ends on the edge id, so no two entries are equal and the parallel sort has just
// one possible outcome, whatever the thread count.
void sort_events_by_ends(std::vector<std::uint32_t>& edges, GraphArrays const& graph, NodeIdOrder const& order) {
  auto const t0 = graph.t0;
  auto ends = [&](std::uint32_t e) {
    std::uint32_t s = order.rank[graph.src[e]], d = order.rank[graph.dst[e]];
    // An undirected edge may be listed from either end. Ranks (7, 3) and (3, 7) both become (3,
    // 7), so the listing direction does not affect its place.
    if (!graph.directed && d < s) std::swap(s, d);
    return std::pair(s, d);
  };
  // Without start times every edge counts as time 0, and the ends alone decide the order.
  auto time = [&](std::uint32_t e) { return t0 ? (*t0)[e] : std::int64_t{0}; };
  core::parallel_sort(edges.begin(), edges.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (time(a) != time(b)) return time(a) < time(b);
    auto const ea = ends(a), eb = ends(b);
    return ea != eb ? ea < eb : a < b;
  });
}

core::Result<AnalysisResult> run_temporal(RunContext const& ctx) {
  auto const& view = ctx.view;
  auto const& graph = view.arrays;
  auto const& cell = ctx.job.progress;
  auto const* cancel = ctx.job.cancel.get();

  // Has to come first: it refuses a width that is missing, malformed or not positive, which is why
  // `*width` is read below without a test and converted to unsigned.
  ORBEL_TRY_VOID(check_temporal_slicing(ctx.params, view));
  auto const width = parse_duration(param_text(ctx.params, "slice").value_or(""));

  TemporalParts parts;
  auto const spans = edge_time_spans(graph);
  auto slicing = slice_timeline(view, spans, static_cast<std::uint64_t>(*width));
  if (!slicing) return std::unexpected(slicing.error());
  parts.slicing = std::move(*slicing);
  parts.approximate_times = graph.approximate_times;
  // Each slice's events by time and then by their ends in node-ID order, not
  // in file order, and Leiden in node-ID order: the subsamples and the
  // slices' communities are then the same however the file lists them.
  // Only events of one time between the same ends (alike but for their row)
  // keep file order.
  auto const order = node_id_order(view);
  for (auto& list : parts.slicing.edges) sort_events_by_ends(list, graph, order);
  // Refers into `parts`, so it may be used only until `parts` is moved into the assembly at the
  // end.
  auto const& sl = parts.slicing;

  std::uint64_t const seed = param_u64(ctx.params, "seed").value_or(0);
  std::uint64_t const min_size = param_u64(ctx.params, "min-size").value_or(0);
  bool const warm = param_bool(ctx.params, "warm-start");
  std::uint64_t const replicates = param_u64(ctx.params, "bootstrap").value_or(0);
  // The declared clamp (0.5–0.99) was applied, with its note, before the run.
  double const keep = clamp_keep(param_f64(ctx.params, "keep"));

  // Memory admission for the slice labels and the replicates run at once.
  std::uint64_t const n = graph.node_count;
  // Replicates are sized by the longest slice, so the estimate covers whichever slice they work
  // on.
  std::uint64_t longest = 0;
  for (auto const& list : sl.edges) longest = std::max<std::uint64_t>(longest, list.size());
  std::uint64_t const label_bytes = temporal_label_bytes(sl.count, n);
  std::uint64_t const per_replicate = temporal_replicate_bytes(n, longest);
  std::uint64_t const used = saturating_add(ctx.budget.reserved(), label_bytes);
  // Compared before subtracting, since the unsigned difference would wrap to a huge amount of free
  // memory when the labels alone exceed the limit.
  std::uint64_t const free_bytes = ctx.budget.limit() > used ? ctx.budget.limit() - used : 0;
  std::uint64_t const threads = temporal_replicate_threads(replicates, core::thread_count(), free_bytes, per_replicate);
  // Covers all the labels plus the replicates that run at once, and is held in this local until
  // the function returns. It can still be refused when one replicate does not fit, because the
  // thread count does not go below 1 for a positive number of replicates. With no replicates only
  // the labels are reserved.
  auto reservation =
      ctx.budget.reserve(saturating_add(label_bytes, saturating_mul(threads, per_replicate)), "temporal labels");
  if (!reservation) return std::unexpected(reservation.error());

  set_progress_stage(cell, fmt::format("Leiden on {} slices", sl.count), sl.count, "slices");
  SliceLeidenSettings const leiden{seed, warm, &order};
  parts.labels.reserve(sl.count);
  // The slices go one after another because each is handed the labels of the slice before it;
  // slice 0 has none. The parallel work is inside each call.
  for (std::uint64_t s = 0; s < sl.count; ++s) {
    std::optional<std::span<const std::uint32_t>> previous;
    if (s > 0) previous = std::span<const std::uint32_t>(parts.labels[s - 1]);
    auto labels = slice_leiden(graph, sl.edges[s], s, leiden, previous, cancel);
    if (!labels) return std::unexpected(labels.error());
    parts.labels.push_back(std::move(*labels));
  }
  for (std::uint64_t s = 0; s < sl.count; ++s) {
    auto m = slice_metrics(graph, sl.edges[s], parts.labels[s], min_size);
    m.slice = s;
    // The product cannot overflow: `s` is at most span / width, so s * width is at most the span.
    // With a width of one hour, slice 3 starts three hours after t_min.
    m.start = format_utc_timestamp(time_at_offset(sl.t_min, s * sl.width));
    parts.metrics.push_back(std::move(m));
  }

  set_progress_stage(cell, "track communities");
  // Each step compares a slice with the one before it and is filed under the later one, so a run
  // with a single slice has no events.
  for (std::uint64_t s = 1; s < sl.count; ++s) {
    auto step = detect_events(parts.labels[s - 1], parts.labels[s], s, min_size);
    parts.events.insert(parts.events.end(), std::make_move_iterator(step.begin()), std::make_move_iterator(step.end()));
  }
  // The bootstrap gets the same Leiden settings, seed and node order included, as the slices' own
  // labels. It needs the finished event list and the labels of all slices, so it cannot move into
  // the loops above.
  BootstrapSettings const boot{replicates, keep, min_size, leiden, static_cast<std::size_t>(threads)};
  if (auto st = bootstrap_significance(graph, sl.edges, parts.labels, parts.events, boot, cancel); !st)
    return std::unexpected(st.error());
  // Equal rises go by node ID, not by the file's numbering of the nodes.
  parts.rising = rising_nodes(graph, sl.edges, order.rank);
  parts.change_points = temporal_change_points(spans, sl);

  set_progress_stage(cell, "MIDAS-R");
  auto const scored = midas_scored_edges(view);
  auto const scores = midas_r_scores(scored.edges, midas_tick(sl.width), seed, kMidasDecay, scored.directed);
  // Scores come back in the order of `scored.edges`, and `scored.ids` gives the dataset row of
  // each. With three edges, ids 0 and 2 and scores 1.5 and 3, the column is 1.5, NaN, 3. Starting
  // from NaN keeps an unscored edge apart from one that scored 0.
  parts.midas.assign(graph.edge_count, std::numeric_limits<double>::quiet_NaN());
  for (std::size_t i = 0; i < scored.ids.size(); ++i) parts.midas[scored.ids[i]] = scores[i];
  parts.directed = graph.directed;
  if (graph.directed) {
    // The real share must be taken first, because the shuffle rearranges this same vector in
    // place. The second share is the baseline for the same graph with its times mixed, and the
    // seed makes it repeatable.
    auto times = edge_start_times(graph);
    parts.ordered_share = two_path_counts(graph, times).share();
    shuffle_edge_times(times, seed);
    parts.ordered_share_shuffled = two_path_counts(graph, times).share();
  }

  return assemble_temporal_result(std::move(parts), view);
}

}  // namespace orbel::analysis
