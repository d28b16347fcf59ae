// Endpoint pairs are packed into 64-bit keys (source × 2^32 + target), so the
// pair sets are plain integer arrays: sorted in parallel, deduplicated and
// searched by halving; the kept-edge bits are filled one 64-bit word per
// work item. When either revision is undirected the stored orientation of an
// edge means nothing, so keys put the smaller endpoint first and the movers
// rank degree (both rows) instead of in-degree: writing the same graph with
// its two columns swapped then compares as unchanged.

#include "analysis/version_diff.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "analysis/community_helpers.hpp"
#include "analysis/label_counts.hpp"
#include "analysis/partition_nmi.hpp"
#include "analysis/result_columns.hpp"
#include "analysis/result_store.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace orbel::analysis {

namespace {

constexpr std::uint32_t kUnmatched = 0xFFFF'FFFFu;
constexpr std::uint64_t kNoPair = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kGrain = 16'384;
constexpr std::size_t kWordGrain = 256;

std::uint64_t pair_key(std::uint32_t s, std::uint32_t d, bool unordered) {
  if (unordered && d < s) std::swap(s, d);
  return std::uint64_t{s} << 32 | d;
}

std::vector<std::uint64_t> distinct_pairs(std::vector<std::uint64_t> keys) {
  core::parallel_sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

std::vector<std::uint64_t> revision_pairs(store::Dataset const& revision, bool unordered) {
  auto const src = revision.src(), dst = revision.dst();
  std::vector<std::uint64_t> keys(src.size());
  core::parallel_for(0, keys.size(), kGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t e = lo; e < hi; ++e) keys[e] = pair_key(src[e], dst[e], unordered);
  });
  return distinct_pairs(std::move(keys));
}

// In-degree, or with `undirected` the degree (a loop counts twice, once per end).
std::uint64_t mover_degree(store::Dataset const& revision, std::uint32_t v, bool undirected) {
  auto const in = revision.in_rows().off;
  std::uint64_t d = in[v + 1] - in[v];
  if (undirected) {
    auto const out = revision.out_rows().off;
    d += out[v + 1] - out[v];
  }
  return d;
}

// The default column of the stored "leiden" result as one label per node,
// or none when this revision stores none, or it is not a node column of
// unsigned integers; a stored one that cannot be read is refused.
core::Result<std::optional<std::vector<std::uint32_t>>> stored_leiden_labels(store::Dataset const& revision) {
  using Labels = std::optional<std::vector<std::uint32_t>>;
  auto const listing = list_stored_results(revision.root(), revision.manifest().dataset_id);
  for (auto const& damaged : listing.damaged)
    if (damaged.name == "leiden") return std::unexpected(store::damaged_entry_error("result", damaged));
  if (std::none_of(listing.readable.begin(), listing.readable.end(), [](Meta const& m) { return m.name == "leiden"; }))
    return Labels{};
  ORBEL_TRY(auto loaded, load_result_column(revision, "leiden", std::nullopt));
  if (loaded.column.entity != ColumnEntity::Node) return Labels{};
  auto labels = column_values_to_u32(loaded.values);
  if (!labels || labels->size() != revision.node_count()) return Labels{};
  return Labels(std::move(*labels));
}

core::Result<std::optional<CommunityComparison>> compare_communities(store::Dataset const& older,
                                                                     store::Dataset const& newer,
                                                                     std::span<const std::uint32_t> node_map) {
  using Comparison = std::optional<CommunityComparison>;
  ORBEL_TRY(auto const before, stored_leiden_labels(older));
  ORBEL_TRY(auto const now, stored_leiden_labels(newer));
  if (!before || !now) return Comparison{};
  CommunityComparison c;
  c.older_top = top_labels_by_count(*before);
  c.newer_top = top_labels_by_count(*now);
  std::size_t const a = c.older_top.size(), b = c.newer_top.size();
  c.contingency.assign((a + 1) * (b + 1), 0);
  auto position = [](std::vector<std::uint32_t> const& top, std::uint32_t label) {
    return static_cast<std::size_t>(std::find(top.begin(), top.end(), label) - top.begin());
  };
  std::vector<std::uint32_t> paired_before, paired_now;
  for (std::size_t k = 0; k < node_map.size(); ++k) {
    if (node_map[k] == kUnmatched) continue;
    std::uint32_t const lo = (*before)[node_map[k]], ln = (*now)[k];
    paired_before.push_back(lo);
    paired_now.push_back(ln);
    ++c.contingency[position(c.older_top, lo) * (b + 1) + position(c.newer_top, ln)];
  }
  c.community_nmi = partition_nmi(paired_before, paired_now);
  return Comparison(std::move(c));
}

// The statistics of the results both revisions store; a damaged result in
// either is refused, since its figures would be missing without a word.
core::Result<std::vector<StatComparison>> compare_stats(store::Dataset const& older, store::Dataset const& newer) {
  ORBEL_TRY(auto const before, list_stored_results(older.root(), older.manifest().dataset_id).every("result"));
  ORBEL_TRY(auto const now, list_stored_results(newer.root(), newer.manifest().dataset_id).every("result"));
  std::vector<StatComparison> out;
  for (auto const& o : before) {
    auto const match = std::find_if(now.begin(), now.end(), [&](Meta const& m) { return m.name == o.name; });
    if (match == now.end() || o.stats.empty() || match->stats.empty()) continue;
    for (auto const& [name, stat] : o.stats) {
      auto const it = match->stats.find(name);
      if (it != match->stats.end()) out.push_back({fmt::format("{}/{}", o.name, name), stat.value, it->second.value});
    }
  }
  return out;
}

}  // namespace

std::vector<double> in_degree_z(store::Dataset const& revision, bool undirected) {
  std::vector<std::uint64_t> degree(revision.node_count());
  for (std::size_t v = 0; v < degree.size(); ++v)
    degree[v] = mover_degree(revision, static_cast<std::uint32_t>(v), undirected);
  std::vector<double> z;
  standardise_whole_counts(degree, z);
  return z;
}

core::Result<VersionDiff> diff_versions(store::Dataset const& older, store::Dataset const& newer,
                                        core::CancelFlag const* cancel) {
  std::uint64_t const n_old = older.node_count(), n_new = newer.node_count();
  std::vector<std::uint32_t> node_map(n_new, kUnmatched);
  core::parallel_for(0, n_new, kGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) {
      auto const found = store::find_node_by_id(older, store::node_id_text(newer, static_cast<std::uint32_t>(k)));
      if (found && *found < n_old) node_map[k] = *found;
    }
  });
  if (auto st = core::check_cancelled(cancel); !st) return std::unexpected(st.error());
  std::uint64_t matched = 0;
  for (auto i : node_map) matched += i != kUnmatched ? 1 : 0;

  VersionDiff d;
  d.undirected = !older.directed() || !newer.directed();
  bool const unordered = d.undirected;
  auto const older_pairs = revision_pairs(older, unordered);
  auto const src = newer.src(), dst = newer.dst();
  std::uint64_t const m_new = src.size();
  std::vector<std::uint64_t> translated(m_new);
  core::parallel_for(0, m_new, kGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t e = lo; e < hi; ++e) {
      std::uint32_t const s = node_map[src[e]], t = node_map[dst[e]];
      translated[e] = s == kUnmatched || t == kUnmatched ? kNoPair : pair_key(s, t, unordered);
    }
  });
  auto known = [&](std::uint64_t key) {
    return key != kNoPair && std::binary_search(older_pairs.begin(), older_pairs.end(), key);
  };
  d.kept_edges = bitset_with_len(m_new);
  core::parallel_for(0, d.kept_edges.words.size(), kWordGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t w = lo; w < hi; ++w) {
      std::uint64_t word = 0;
      std::uint64_t const end = std::min<std::uint64_t>(m_new, (w + 1) * 64);
      for (std::uint64_t e = w * 64; e < end; ++e)
        if (known(translated[e])) word |= std::uint64_t{1} << (e & 63);
      d.kept_edges.words[w] = word;
    }
  });
  if (auto st = core::check_cancelled(cancel); !st) return std::unexpected(st.error());

  std::uint64_t const newer_distinct = revision_pairs(newer, unordered).size();
  std::erase(translated, kNoPair);
  auto const common_keys = distinct_pairs(std::move(translated));
  std::uint64_t common = 0;
  for (auto key : common_keys) common += known(key) ? 1 : 0;

  auto const z_old = in_degree_z(older, unordered), z_new = in_degree_z(newer, unordered);
  std::vector<NodeChange> changes;
  changes.reserve(matched);
  // A mover's own degree changed: a node that kept its degree still shifts
  // in z when the others' mean moves, and two identical versions would list
  // such nodes "rising" at +0.00 with "degree 12 → 12". Rising ones moved up
  // in z, falling ones down.
  for (std::uint32_t k = 0; k < n_new; ++k) {
    std::uint32_t const i = node_map[k];
    if (i == kUnmatched) continue;
    std::uint64_t const before = mover_degree(older, i, unordered), now = mover_degree(newer, k, unordered);
    double const dz = z_new[k] - z_old[i];
    if (before != now && (dz > 0 || dz < 0)) changes.push_back({dz, before, now, k});
  }
  // Movers of equal change in node-ID order on undirected data, so that the
  // lists do not follow the order the newer file gave its nodes.
  std::vector<std::uint32_t> const ranks = unordered ? store::undirected_id_ranks(newer) : std::vector<std::uint32_t>{};
  auto const up = std::partition(changes.begin(), changes.end(), [](NodeChange const& c) { return c.dz > 0; });
  std::vector<NodeChange> rest(up, changes.end());
  changes.erase(up, changes.end());
  sort_change_records(changes, ChangeOrder::Rising, ranks);
  changes.resize(std::min(kDiffMovers, changes.size()));
  d.rising = std::move(changes);
  sort_change_records(rest, ChangeOrder::Falling, ranks);
  rest.resize(std::min(kDiffMovers, rest.size()));
  d.falling = std::move(rest);

  ORBEL_TRY(d.communities, compare_communities(older, newer, node_map));
  ORBEL_TRY(d.stats, compare_stats(older, newer));
  d.nodes = {n_old, n_new};
  d.nodes_added = n_new - matched;
  d.nodes_removed = n_old - matched;
  d.edge_pairs = {older_pairs.size(), newer_distinct};
  d.pairs_added = newer_distinct - common;
  d.pairs_removed = older_pairs.size() - common;
  return d;
}

}  // namespace orbel::analysis
