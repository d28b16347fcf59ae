// The slice graph is built by sorting packed 64-bit pair keys (both
// directions of every non-loop pair) and turning each run of equal keys into
// one weighted entry, so repeated contacts never grow the graph and rows come
// out ascending without per-node containers.

#include "analysis/temporal_communities.hpp"

#include <algorithm>
#include <unordered_map>

#include "analysis/community_helpers.hpp"
#include "analysis/leiden.hpp"
#include "analysis/partition_quality.hpp"
#include "core/pool.hpp"

namespace orbel::analysis {

namespace {

// Turns the edges of one time slice into a symmetric weighted graph, clusters it and summarises
// the result. Both slice_leiden and slice_metrics take the same path from edge ids to endpoint
// pairs, to compressed rows, to a mask of nodes with a non-empty row, each building its own copy,
// so nothing is shared between calls. Labels travel as one entry per node index, with kNoCommunity
// for nodes outside the clustering. Counting them into sorted compressed rows gives the
// communities that later steps look up by label.
constexpr std::size_t kGrain = 65'536;
constexpr std::uint32_t kNo = kNoCommunity;

}  // namespace

std::vector<NodePair> slice_edge_pairs(GraphArrays const& graph, std::span<const std::uint32_t> edges) {
  std::vector<NodePair> pairs(edges.size());
  // Each chunk writes only its own indices of the presized vector, so no locking is needed and the
  // input order survives.
  core::parallel_for(0, edges.size(), kGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) pairs[i] = {graph.src[edges[i]], graph.dst[edges[i]]};
  });
  return pairs;
}

// Every node id in `pairs` must be below n, since ids index `offsets` directly. For n = 3 and
// pairs (0,1), (1,0), (2,2) the loop is dropped, the neighbours are {1, 0} with weights {2, 2},
// and the offsets are {0, 1, 2, 2}.
CommunityGraph build_slice_graph(std::uint64_t n, std::span<const NodePair> pairs) {
  std::vector<std::uint64_t> keys;
  keys.reserve(2 * pairs.size());
  for (auto [u, v] : pairs) {
    if (u == v) continue;
    // The row sits in the high half and the neighbour in the low half, so one sort groups the rows
    // and orders the neighbours inside them.
    keys.push_back(std::uint64_t{u} << 32 | v);
    keys.push_back(std::uint64_t{v} << 32 | u);
  }
  core::parallel_sort(keys.begin(), keys.end());
  CommunityGraph g;
  g.offsets.assign(n + 1, 0);
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t j = i + 1;
    while (j < keys.size() && keys[j] == keys[i]) ++j;
    // The narrowing cast drops the row and keeps the neighbour half of the key.
    g.neighbours.push_back(static_cast<std::uint32_t>(keys[i]));
    g.weights.push_back(static_cast<float>(j - i));
    // Counting one slot to the right lets the running sum below turn the counts into row starts,
    // with offsets[0] staying 0.
    ++g.offsets[(keys[i] >> 32) + 1];
    i = j;
  }
  for (std::uint64_t v = 0; v < n; ++v) g.offsets[v + 1] += g.offsets[v];
  g.loops.assign(n, 0.0);
  g.node_weights.assign(n, 1.0);
  return g;
}

std::vector<bool> slice_active_mask(CommunityGraph const& graph) {
  // An empty offsets vector means no nodes; without this test the subtraction would wrap around.
  std::size_t const n = graph.offsets.empty() ? 0 : graph.offsets.size() - 1;
  std::vector<bool> active(n);
  for (std::size_t v = 0; v < n; ++v) active[v] = graph.offsets[v + 1] > graph.offsets[v];
  return active;
}

// For {5, kNo, 2, kNo} the first pass gives next = 6 and the result is {5, 6, 2, 7}. Each
// unassigned node thus starts alone instead of sharing one community with the others.
std::vector<std::uint32_t> warm_start_labels(std::span<const std::uint32_t> previous) {
  std::uint32_t next = 0;
  for (auto l : previous)
    if (l != kNo) next = std::max(next, l + 1);
  std::vector<std::uint32_t> start(previous.begin(), previous.end());
  for (auto& l : start)
    if (l == kNo) l = next++;
  return start;
}

core::Result<std::vector<std::uint32_t>> slice_leiden(GraphArrays const& graph, std::span<const std::uint32_t> edges,
                                                      std::uint64_t slice, SliceLeidenSettings const& settings,
                                                      std::optional<std::span<const std::uint32_t>> previous,
                                                      core::CancelFlag const* cancel) {
  if (auto st = core::check_cancelled(cancel); !st) return std::unexpected(st.error());
  auto const pairs = slice_edge_pairs(graph, edges);
  auto const sg = build_slice_graph(graph.node_count, pairs);
  auto const active = slice_active_mask(sg);
  std::optional<std::vector<std::uint32_t>> start;
  // `start` owns the labels that `start_span` views, so it has to stay alive until Leiden returns.
  if (settings.warm_start && previous) start = warm_start_labels(*previous);
  LeidenConfig config;
  config.resolution = 1.0;
  config.seed = settings.seed + slice;
  config.threshold = kLeidenThreshold;
  config.max_passes = kLeidenMaxPasses;
  config.max_sweeps = kLeidenMaxSweeps;
  config.cpm = false;
  config.deterministic = false;
  std::optional<std::span<const std::uint32_t>> start_span;
  if (start) start_span = std::span<const std::uint32_t>(*start);
  // Holds `active` by reference, which therefore must outlive the run.
  NodeFilter const in_view = [&active](std::uint32_t v) { return bool(active[v]); };
  auto outcome = settings.order
                     ? run_leiden_in_id_order(sg, *settings.order, config, start_span, in_view, cancel, {})
                     : run_leiden(sg, config, start_span, in_view, cancel, {});
  if (!outcome) return std::unexpected(outcome.error());
  return std::move(outcome->labels);
}

// A binary search, so `labels` must be ascending; tracked_communities ensures that on both of its
// counting paths.
std::optional<std::size_t> TrackedCommunities::find(std::uint32_t label) const {
  auto it = std::lower_bound(labels.begin(), labels.end(), label);
  if (it == labels.end() || *it != label) return std::nullopt;
  return static_cast<std::size_t>(it - labels.begin());
}

// Counts first, then fills rows of known size. With labels {3, 1, 3, kNo} and min_size 2 only
// label 3 is kept, giving offsets {0, 2} and members {0, 2}.
TrackedCommunities tracked_communities(std::span<const std::uint32_t> labels, std::uint64_t min_size) {
  TrackedCommunities t;
  std::uint64_t top = 0;
  // Tells "no label at all" apart from "the largest label is 0", which `top` alone cannot.
  bool any = false;
  for (auto l : labels)
    if (l != kNo) top = std::max<std::uint64_t>(top, l), any = true;
  if (!any) {
    t.offsets = {0};
    return t;
  }
  // Leiden's labels and warm starts stay below 2n; anything wider is counted
  // in a map rather than a dense array.
  std::vector<std::uint64_t> dense_count;
  std::unordered_map<std::uint32_t, std::uint64_t> sparse_count;
  // Bounds the table by the node count: for 10 nodes a top label of 55 is still counted densely,
  // while 56 goes to the map.
  bool const dense = top < 4 * labels.size() + 16;
  if (dense) dense_count.assign(top + 1, 0);
  for (auto l : labels) {
    if (l == kNo) continue;
    if (dense) ++dense_count[l];
    else ++sparse_count[l];
  }
  std::vector<std::pair<std::uint32_t, std::uint64_t>> kept;
  if (dense) {
    // The test for a positive count matters when min_size is 0, where unused label numbers would
    // otherwise be kept as empty communities.
    for (std::uint64_t l = 0; l <= top; ++l)
      if (dense_count[l] > 0 && dense_count[l] >= min_size) kept.emplace_back(static_cast<std::uint32_t>(l), dense_count[l]);
  } else {
    for (auto const& [l, c] : sparse_count)
      if (c >= min_size) kept.emplace_back(l, c);
    // Hash map order is arbitrary, and `find` needs ascending labels.
    std::sort(kept.begin(), kept.end());
  }
  t.labels.reserve(kept.size());
  t.offsets.assign(kept.size() + 1, 0);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    t.labels.push_back(kept[i].first);
    t.offsets[i + 1] = t.offsets[i] + kept[i].second;
  }
  t.members.resize(t.offsets.back());
  // One write cursor per row, starting at the row's offset. Visiting nodes in ascending order
  // leaves each row's members ascending.
  std::vector<std::uint64_t> fill(t.offsets.begin(), t.offsets.end() - 1);
  for (std::size_t v = 0; v < labels.size(); ++v) {
    if (labels[v] == kNo) continue;
    auto const pos = t.find(labels[v]);
    if (pos) t.members[fill[*pos]++] = static_cast<std::uint32_t>(v);
  }
  return t;
}

// Taken by value because it is sorted in place. For {1, 3} the sum is 4 and the weighted sum 7, so
// the result is 14 / 8 - 3 / 2 = 0.25.
double gini_coefficient(std::vector<double> values) {
  sort_f64_total_order(values);
  double sum = 0;
  for (double x : values) sum += x;
  // The negated comparison also returns 0 for a NaN sum, which `sum <= 0` would let through.
  if (values.empty() || !(sum > 0)) return 0.0;
  double weighted = 0;
  for (std::size_t i = 0; i < values.size(); ++i) weighted += static_cast<double>(i + 1) * values[i];
  double const m = static_cast<double>(values.size());
  return 2.0 * weighted / (m * sum) - (m + 1.0) / m;
}

SliceMetrics slice_metrics(GraphArrays const& graph, std::span<const std::uint32_t> edges,
                           std::span<const std::uint32_t> labels, std::uint64_t min_size) {
  auto const pairs = slice_edge_pairs(graph, edges);
  auto const sg = build_slice_graph(graph.node_count, pairs);
  auto const active = slice_active_mask(sg);
  SliceMetrics m;
  // Counts loops and repeated contacts too, whereas a node with nothing but loops is not active.
  m.edges = edges.size();
  for (bool a : active) m.active_nodes += a ? 1 : 0;
  // A slice without links has no partition to score, so fixed values stand in for the quality
  // call.
  if (sg.neighbours.empty()) {
    m.modularity = 0.0;
    m.inter_share = 1.0;
  } else {
    auto const q = partition_quality(sg, labels, 1.0);
    m.modularity = q.modularity;
    m.inter_share = 1.0 - q.coverage;
  }
  std::vector<double> degree(graph.node_count, 0.0);
  for (auto [u, v] : pairs) {
    // Degrees come from the raw pairs, not from the graph's rows, so loops and each repeated
    // contact count here.
    degree[v] += 1.0;
    if (!graph.directed) degree[u] += 1.0;
  }
  std::vector<double> active_degree;
  active_degree.reserve(m.active_nodes);
  // Inactive nodes are left out; their zeros would push the coefficient up.
  for (std::size_t v = 0; v < active.size(); ++v)
    if (active[v]) active_degree.push_back(degree[v]);
  m.gini = gini_coefficient(std::move(active_degree));
  m.communities = tracked_communities(labels, min_size).size();
  return m;
}

}  // namespace orbel::analysis
