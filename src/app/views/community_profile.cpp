// The community profile.
//
// Only the members' edges are visited, so the cost follows the group's edge
// volume, not the graph's size. Members are collected and folded in fixed
// pieces (the split depends on the sizes alone, never on the thread count);
// each piece keeps its own counters and label maps, and the pieces are merged
// in piece order, so any thread count gives the same profile.
#include "app/views/community_profile.hpp"
#include "app/kit/numbers.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>
#include <imgui.h>

#include "analysis/result_columns.hpp"
#include "analysis/result_store.hpp"
#include "app/kit/facade.hpp"
#include "app/kit/widgets.hpp"
#include "app/jobs/derived_jobs.hpp"
#include "app/lists/panel_orders.hpp"
#include "app/state/app_state.hpp"
#include "app/state/node_sets.hpp"
#include "app/ui/side_tabs/field_keys.hpp"
#include "app/kit/list_rows.hpp"
#include "app/ui/inspector/neighbour_actions.hpp"
#include "app/ui/side_tabs/stat_rows.hpp"
#include "app/kit/text_looks.hpp"
#include "core/log.hpp"
#include "core/pool.hpp"
#include "render/source.hpp"
#include "store/manifest.hpp"
#include "store/props.hpp"
#include "store/failure_words.hpp"
#include "viewmodel/field_label.hpp"

namespace orbel::app::views {
namespace {

constexpr std::string_view kLogTarget = "orbel_app::profile";
// The product of two 64-bit counts can need up to 128 bits, so ratios are compared in this type
// without overflow or rounding.
__extension__ using Wide = unsigned __int128;
// An edge without a time holds the smallest 64-bit value. `Fold::last` starts at the same value,
// so it reads as "nothing seen yet" there too.
constexpr std::int64_t kNullTime = std::numeric_limits<std::int64_t>::min();

// Both ways a key can fail to name a usable group column in resolve_group_column share this text.
std::string not_a_group_column(std::string_view key) {
  return fmt::format("`{}` is not a partition or categorical node column", key);
}

// A piece count that depends only on the work size.
std::size_t pieces_for(std::size_t items, std::size_t per_piece) {
  // Integer division, then a clamp: 200000 labels at 65536 per piece give 3 pieces, and zero items
  // still give one. Past 256 full pieces the pieces grow larger instead of more numerous, which
  // bounds the per-piece counters that have to be allocated and merged.
  return std::clamp<std::size_t>(items / per_piece, 1, 256);
}

// A node beyond the end of the column counts as having no group, so callers need no bounds check
// of their own.
std::uint32_t label_of(std::span<std::uint32_t const> labels, std::uint32_t v) {
  return v < labels.size() ? labels[v] : kNoGroup;
}

// The counters of one piece of members, and after merging those of the whole group. `out` is the
// sum of `out_map`'s counts and `in` that of `in_map`; neighbours without a group are counted too,
// under the key kNoGroup. Internal edges appear in neither map.
struct Fold {
  std::uint64_t internal = 0, out = 0, in = 0;
  std::unordered_map<std::uint32_t, std::uint64_t> out_map, in_map;
  std::int64_t first = std::numeric_limits<std::int64_t>::max();
  std::int64_t last = std::numeric_limits<std::int64_t>::min();
  // Set once a start time was seen. `first` and `last` may be read as a time range only when this
  // is set.
  bool timed = false;

  void merge(Fold const& o) {
    internal += o.internal;
    out += o.out;
    in += o.in;
    for (auto const& [k, c] : o.out_map) out_map[k] += c;
    for (auto const& [k, c] : o.in_map) in_map[k] += c;
    // An untimed fold has no start to offer, so its `first` is left out.
    if (o.timed) {
      timed = true;
      first = std::min(first, o.first);
    }
    // Taken even from an untimed fold: an edge with an end but no start moves `last` without
    // setting `timed`. Where nothing was seen, `last` is still the smallest value and the maximum
    // changes nothing.
    last = std::max(last, o.last);
  }
};

// The optional start and end columns, looked up by edge id rather than by position in a row.
struct EdgeTimes {
  core::TimeValues start, end;

  // Widens the fold's range by one edge. An edge with start 100 and no end counts as ending at
  // 100; one with no start but end 250 only raises `last`. Without a start column nothing is
  // recorded, even if there is an end column.
  void fold(Fold& f, std::uint32_t edge) const {
    if (!start || edge >= start->size()) return;
    std::int64_t const s = (*start)[edge];
    // The end falls back to the start where the end column is absent, too short or null for this
    // edge.
    std::int64_t e = s;
    if (end && edge < end->size() && (*end)[edge] != kNullTime) e = (*end)[edge];
    if (s != kNullTime) {
      f.timed = true;
      f.first = std::min(f.first, s);
    }
    if (e != kNullTime) f.last = std::max(f.last, e);
  }
};

// The nodes carrying label `group`, in ascending order, because the pieces are joined in piece
// order. Passing kNoGroup would collect the nodes without a value, so the caller rules that out
// first.
std::vector<std::uint32_t> collect_members(std::span<std::uint32_t const> labels, std::uint32_t group) {
  std::size_t const pieces = pieces_for(labels.size(), 1 << 16);
  std::vector<std::vector<std::uint32_t>> parts(pieces);
  // Each piece appends only to its own `parts[p]`, so the workers need no lock.
  core::parallel_pieces(labels.size(), pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v)
      if (labels[v] == group) parts[p].push_back(static_cast<std::uint32_t>(v));
  });
  std::vector<std::uint32_t> members;
  for (auto const& part : parts) members.insert(members.end(), part.begin(), part.end());
  return members;
}

// A piece that starts after a cancel leaves its fold empty; the caller looks
// at the flag again before using the total.
Fold fold_members(store::Dataset const& dataset, std::span<std::uint32_t const> labels, std::uint32_t group,
                  std::span<std::uint32_t const> members, core::CancelFlag const* cancel) {
  // Both directions are walked: the out rows give the internal edges and those leaving the group,
  // the in rows add those arriving from outside.
  auto const& out = dataset.out_rows();
  auto const& in = dataset.in_rows();
  EdgeTimes const times{dataset.t0(), dataset.t1()};
  // The half-open range of `v`'s entries in `nbr`. A node without a closing offset gets an empty
  // range, and both ends are cut to the size of `nbr`, so the loops below never index past it.
  auto row = [](store::CompressedRows const& rows, std::uint32_t v) {
    if (std::size_t{v} + 1 >= rows.off.size()) return std::pair<std::uint64_t, std::uint64_t>{0, 0};
    std::uint64_t const end = std::min<std::uint64_t>(rows.off[v + 1], rows.nbr.size());
    return std::pair<std::uint64_t, std::uint64_t>{std::min(rows.off[v], end), end};
  };
  std::size_t const pieces = pieces_for(members.size(), 1 << 12);
  std::vector<Fold> folds(pieces);
  core::parallel_pieces(members.size(), pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    if (core::cancel_requested(cancel)) return;
    // The piece's own fold, written by no other worker; the totals are formed only after all
    // pieces have finished.
    Fold& f = folds[p];
    for (std::size_t i = lo; i < hi; ++i) {
      std::uint32_t const v = members[i];
      auto const [o0, o1] = row(out, v);
      for (std::uint64_t e = o0; e < o1; ++e) {
        // The neighbour's group decides the case: the same group makes the edge internal, anything
        // else, kNoGroup included, puts it on the boundary.
        std::uint32_t const l = label_of(labels, out.nbr[e]);
        if (l == group) {
          ++f.internal;
        } else {
          ++f.out;
          ++f.out_map[l];
        }
        // Internal and leaving edges both count towards the active time. An entry without an edge
        // id is still counted as an edge but adds no time.
        if (e < out.eid.size()) times.fold(f, out.eid[e]);
      }
      auto const [i0, i1] = row(in, v);
      for (std::uint64_t e = i0; e < i1; ++e) {
        std::uint32_t const l = label_of(labels, in.nbr[e]);
        // An edge between two members was already counted and timed from its source's out row.
        // Counting it here as well would double `internal_edges`.
        if (l == group) continue;
        ++f.in;
        ++f.in_map[l];
        if (e < in.eid.size()) times.fold(f, in.eid[e]);
      }
    }
  });
  Fold total;
  // Sums, minima and maxima do not depend on how the members were split, so the total is the same
  // for any piece size.
  for (auto const& f : folds) total.merge(f);
  return total;
}

// Turns a label-to-count map into the named rows shown in the panel. An unordered_map has no
// dependable order, so the pairs are ordered before the cut; profile_summary also relies on this
// by taking the first row as the leading group.
std::vector<lists::ProfileRow> group_rows(GroupColumn const& column,
                                          std::unordered_map<std::uint32_t, std::uint64_t> const& counts) {
  std::vector<lists::CodeCount> pairs;
  pairs.reserve(counts.size());
  for (auto const& [code, count] : counts) pairs.push_back({code, count});
  lists::order_code_counts(pairs);
  if (pairs.size() > kProfileGroupRows) pairs.resize(kProfileGroupRows);
  std::vector<lists::ProfileRow> rows;
  rows.reserve(pairs.size());
  // Names are looked up after the cut, so only the rows that are kept cost a string.
  for (auto const& p : pairs) rows.push_back({group_name(column, p.code), p.count});
  return rows;
}

// The best value of one categorical property among the members: the
// greatest member count / overall count, compared exactly as cross-products;
// on equal ratios the smaller label.
std::optional<lists::ProfileEntry> overrepresented_value(std::string const& property, GroupColumn const& column,
                                                         std::span<std::uint32_t const> members) {
  // Members without a value are not counted here, but they stay in the divisor of the member share
  // below.
  std::unordered_map<std::uint32_t, std::uint64_t> here;
  for (std::uint32_t v : members) {
    std::uint32_t const l = label_of(column.labels, v);
    if (l != kNoGroup) ++here[l];
  }
  if (here.empty()) return std::nullopt;
  // Overall counts of the labels present among the members only.
  std::vector<std::uint32_t> present;
  present.reserve(here.size());
  for (auto const& [l, c] : here) present.push_back(l);
  // Ascending labels make the choice repeatable: the scan for the best value meets smaller labels
  // first and replaces its choice only on a strictly greater ratio, so a tie keeps the smaller
  // label.
  std::sort(present.begin(), present.end());
  // Maps a label to its index in `present`, so each piece can count into a short dense vector and
  // skip labels that no member carries.
  std::unordered_map<std::uint32_t, std::uint32_t> slot;
  for (std::size_t i = 0; i < present.size(); ++i) slot.emplace(present[i], static_cast<std::uint32_t>(i));
  std::span<std::uint32_t const> const labels = column.labels;
  std::size_t const pieces = pieces_for(labels.size(), 1 << 16);
  std::vector<std::vector<std::uint64_t>> parts(pieces, std::vector<std::uint64_t>(present.size(), 0));
  core::parallel_pieces(labels.size(), pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    auto& counts = parts[p];
    for (std::size_t v = lo; v < hi; ++v) {
      if (labels[v] == kNoGroup) continue;
      if (auto it = slot.find(labels[v]); it != slot.end()) ++counts[it->second];
    }
  });
  std::vector<std::uint64_t> overall(present.size(), 0);
  for (auto const& part : parts)
    for (std::size_t i = 0; i < part.size(); ++i) overall[i] += part[i];

  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < present.size(); ++i) {
    if (overall[i] == 0) continue;
    if (!best) {
      best = i;
      continue;
    }
    // Tests here[i] / overall[i] > here[best] / overall[best] without dividing. With 3 of 4
    // against 5 of 10 the products are 3 * 10 = 30 and 5 * 4 = 20, so the first value wins.
    Wide const lhs = static_cast<Wide>(here[present[i]]) * overall[*best];
    Wide const rhs = static_cast<Wide>(here[present[*best]]) * overall[i];
    if (lhs > rhs) best = i;
  }
  if (!best) return std::nullopt;
  std::uint32_t const l = present[*best];
  // Shares are taken over all members and over the whole column, nodes without a value included.
  // If 10 of 40 members and 50 of 1000 nodes carry the value, the shares are 0.25 and 0.05.
  double const m = static_cast<double>(members.size());
  double const n = static_cast<double>(std::max<std::size_t>(labels.size(), 1));
  // A code with no name in the column is reported with an empty value text.
  return lists::ProfileEntry{property, l < column.names.size() ? column.names[l] : std::string(),
                             static_cast<double>(here[l]) / m, static_cast<double>(overall[*best]) / n};
}

// At most one entry per categorical property. A cancel between properties ends the loop early with
// a partial list, so the caller has to look at the flag before using it.
std::vector<lists::ProfileEntry> overrepresented_values(store::Dataset const& dataset,
                                                        std::span<std::uint32_t const> members,
                                                        core::CancelFlag const* cancel) {
  std::vector<lists::ProfileEntry> entries;
  auto const& fields = dataset.node_props().fields();
  // The limit counts fields by position, not categorical ones: a categorical property beyond the
  // first kProfileProperties fields is not considered.
  for (std::size_t i = 0; i < fields.size() && i < kProfileProperties && !core::cancel_requested(cancel); ++i) {
    if (fields[i].type.kind != store::PropKind::Categorical) continue;
    auto column = resolve_group_column(dataset, "prop:" + fields[i].name);
    // A property that cannot be read as a group column is left out rather than failing the whole
    // profile.
    if (!column) continue;
    if (auto entry = overrepresented_value(fields[i].name, *column, members)) entries.push_back(std::move(*entry));
  }
  lists::order_profile_entries(entries);
  return entries;
}

// The mean over the members with a finite value; missing, NaN and infinite values reduce the
// divisor as well. With no finite value at all the result is 0, not NaN.
double finite_mean(std::span<double const> values, std::span<std::uint32_t const> members) {
  double sum = 0;
  std::uint64_t count = 0;
  for (std::uint32_t v : members) {
    if (v < values.size() && std::isfinite(values[v])) {
      sum += values[v];
      ++count;
    }
  }
  return sum / static_cast<double>(std::max<std::uint64_t>(count, 1));
}

// The mean stability of the members, then that of the whole graph, from the first readable stored
// result with a "stability" column. If that column cannot be loaded or has the wrong length, the
// answer is empty and later results are not tried.
std::optional<std::pair<double, double>> stability_means(store::Dataset const& dataset,
                                                         std::span<std::uint32_t const> members) {
  for (auto const& meta : analysis::list_stored_results(dataset.root(), dataset.manifest().dataset_id).readable) {
    bool const has = std::any_of(meta.columns.begin(), meta.columns.end(),
                                 [](analysis::ColumnMeta const& c) { return c.name == "stability"; });
    if (!has) continue;
    auto column = analysis::load_result_column(dataset, meta.name, "stability");
    if (!column) {
      core::log_warn(kLogTarget, "stability of `{}`: {}", meta.name, column.error().display());
      return std::nullopt;
    }
    std::vector<double> const values = analysis::column_values_to_f64(column->values);
    // Values are matched to nodes by index, so a column of another length cannot be used for this
    // dataset.
    if (values.size() != dataset.node_count()) {
      core::log_warn(kLogTarget, "`{}/stability` holds {} values, the dataset has {} nodes; no stability shown",
                     meta.name, values.size(), dataset.node_count());
      return std::nullopt;
    }
    double sum = 0;
    std::uint64_t count = 0;
    // The same rule as finite_mean, applied to every node instead of a list of members.
    for (double x : values) {
      if (std::isfinite(x)) {
        sum += x;
        ++count;
      }
    }
    return std::pair{finite_mean(values, members), sum / static_cast<double>(std::max<std::uint64_t>(count, 1))};
  }
  return std::nullopt;
}

// The box as smallest x, smallest y, largest x, largest y. Empty when no member has a position
// with both coordinates.
std::optional<std::array<float, 4>> member_bounds(std::span<render::Point const> positions,
                                                  std::span<std::uint32_t const> members) {
  // Starting from inverted infinities, the first coordinate seen sets both ends of its axis.
  std::array<float, 4> box{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  bool any = false;
  for (std::uint32_t v : members) {
    if (v >= positions.size()) continue;
    auto const [x, y] = positions[v];
    // Each axis is handled by itself: a member with a NaN x still widens the box in y.
    if (!std::isnan(x)) {
      box[0] = std::min(box[0], x);
      box[2] = std::max(box[2], x);
    }
    if (!std::isnan(y)) {
      box[1] = std::min(box[1], y);
      box[3] = std::max(box[3], y);
    }
    // One member with both coordinates is enough to give both axes a value, so the untouched
    // starting box is never returned.
    any = any || (!std::isnan(x) && !std::isnan(y));
  }
  if (!any) return std::nullopt;
  return box;
}

}  // namespace

// The text for a label: "(none)" for no group, the category's name for a property, and a number
// such as "#7" for analysis results or for a code without a name.
std::string group_name(GroupColumn const& column, std::uint32_t label) {
  if (label == kNoGroup) return "(none)";
  // Keys starting with "analysis:" show the number even where the column has names.
  if (!column.key.starts_with("analysis:") && label < column.names.size()) return column.names[label];
  return fmt::format("#{}", label);
}

// Loads `key` as one code per node plus the names of the codes. A load failure keeps its own
// words; a source with no values, one that is not categorical, or one without categories gets the
// common "not a partition" text.
std::expected<GroupColumn, std::string> resolve_group_column(store::Dataset const& dataset, std::string_view key) {
  auto values = render::load_source_values(dataset, render::parse_mapping_source(key));
  if (!values) return std::unexpected(store::failure_words(values.error()));
  if (!*values) return std::unexpected(not_a_group_column(key));
  auto* categorical = std::get_if<render::CategoricalValues>(&(*values)->data);
  if (!categorical || categorical->labels.empty()) return std::unexpected(not_a_group_column(key));
  // The words shift here: the source's codes become the column's labels, and its labels become the
  // names.
  return GroupColumn{std::string(key), std::move(categorical->codes), std::move(categorical->labels)};
}

// Resolves the column, finds the group and its members, then folds their edges and derives every
// figure from that fold. The cancel flag is looked at again between the long steps, since the
// helpers may return early with partial data that must not reach the result.
std::expected<CommunityProfile, std::string> compute_community_profile(
    store::Dataset const& dataset, std::string_view key, std::uint32_t mode, std::uint32_t value,
    std::optional<std::span<render::Point const>> positions, core::CancelFlag const* cancel) {
  auto const stopped = [cancel] { return core::cancel_requested(cancel); };
  if (stopped()) return std::unexpected(std::string(kProfileCancelled));
  auto column = resolve_group_column(dataset, key);
  if (!column) return std::unexpected(std::move(column).error());
  if (stopped()) return std::unexpected(std::string(kProfileCancelled));
  // `value` is a label, except in kProfileByNode mode, where it is a node whose own label is
  // looked up.
  std::uint32_t group = value;
  if (mode == kProfileByNode) {
    group = label_of(column->labels, value);
    if (group == kNoGroup) return std::unexpected(fmt::format("the node has no value in `{}`", key));
  }
  // kNoGroup is also what nodes without a value hold, so it must not reach collect_members. It
  // yields an empty list and fails below as an unknown group.
  std::vector<std::uint32_t> members = group == kNoGroup ? std::vector<std::uint32_t>()
                                                         : collect_members(column->labels, group);
  if (members.empty()) return std::unexpected(fmt::format("`{}` has no group {}", key, group));
  if (stopped()) return std::unexpected(std::string(kProfileCancelled));

  Fold const fold = fold_members(dataset, column->labels, group, members, cancel);
  // Pieces skipped by a cancel left empty folds, so the totals may be too small to use.
  if (stopped()) return std::unexpected(std::string(kProfileCancelled));
  CommunityProfile p;
  p.key = std::string(key);
  p.title = group_name(*column, group);
  p.label = group;
  p.member_count = members.size();
  p.internal_edges = fold.internal;
  p.directed = dataset.directed();
  // Without direction, the side an edge is stored on means nothing. Both counts go into
  // `edges_out` and `edges_in` stays 0, so their sum is the boundary in either case.
  p.edges_out = p.directed ? fold.out : fold.out + fold.in;
  p.edges_in = p.directed ? fold.in : 0;
  double const m = static_cast<double>(p.member_count);
  double const n = static_cast<double>(dataset.node_count());
  double const e = static_cast<double>(dataset.edge_count());
  // Possible edges: ordered pairs when directed, unordered ones otherwise.
  double const pairs_per_two = p.directed ? 1.0 : 0.5;
  // Five members with 8 internal edges have density 8 / 20 = 0.4 when directed and 8 / 10 = 0.8
  // otherwise. A single member has no possible pair, and the floor of 1 keeps the division
  // defined.
  p.internal_density = static_cast<double>(p.internal_edges) / std::max(m * (m - 1.0) * pairs_per_two, 1.0);
  p.graph_density = e / std::max(n * (n - 1.0) * pairs_per_two, 1.0);
  std::uint64_t const cut = p.edges_out + p.edges_in;
  // The sum of the members' degrees: an internal edge has both ends inside and counts twice, a
  // boundary edge once.
  std::uint64_t const volume = cut + 2 * p.internal_edges;
  std::uint64_t const twice = 2 * dataset.edge_count();
  // The edge volume of the rest of the graph. The test comes first because an unsigned subtraction
  // below zero would wrap to a huge number.
  std::uint64_t const rest = twice > volume ? twice - volume : 0;
  // The cut relative to the smaller side. With 100 edges, 8 internal and 4 crossing, the volume is
  // 20 and the rest 180, giving 4 / 20 = 0.2. A group covering the whole graph has rest 0 and cut
  // 0, and the floor of 1 makes that 0.
  p.conductance = static_cast<double>(cut) / static_cast<double>(std::max<std::uint64_t>(std::min(volume, rest), 1));
  if (p.directed) {
    p.out_to = group_rows(*column, fold.out_map);
    p.in_from = group_rows(*column, fold.in_map);
  } else {
    // Joins the two stored directions per neighbour group: 3 edges stored one way and 2 the other
    // show as one row of 5. `in_from` stays empty for undirected graphs.
    auto joined = fold.out_map;
    for (auto const& [label, count] : fold.in_map) joined[label] += count;
    p.out_to = group_rows(*column, joined);
  }
  p.overrepresented = overrepresented_values(dataset, members, cancel);
  if (stopped()) return std::unexpected(std::string(kProfileCancelled));
  p.stability = stability_means(dataset, members);
  // Left empty when no edge gave a start time, as `first` would then still hold its starting
  // value.
  if (fold.timed) p.active = std::pair{fold.first, fold.last};
  if (positions) p.bounds = member_bounds(*positions, members);

  // Only this listed copy is ordered and cut to kProfileMemberLimit; `member_count` and the shares
  // keep using the full group.
  std::vector<std::uint32_t> by_degree = members;
  order_by_degree(dataset, by_degree);
  if (by_degree.size() > kProfileMemberLimit) by_degree.resize(kProfileMemberLimit);
  p.members = std::move(by_degree);
  // Comes last, because the summary reads the fields filled in above.
  p.summary = profile_summary(p, dataset.node_count());
  return p;
}

// Plain sentences for the figures that stand out. Apart from the size, which is always given, each
// sentence has a threshold, and a figure in the middle range says nothing.
std::vector<std::string> profile_summary(CommunityProfile const& p, std::uint64_t node_count) {
  std::vector<std::string> lines;
  double const m = static_cast<double>(p.member_count);
  lines.push_back(fmt::format("{}, {:.2f}% of the graph.", format_count(p.member_count, "node", "nodes"),
                              m * 100.0 / static_cast<double>(std::max<std::uint64_t>(node_count, 1))));
  // The tiny floor avoids a division by zero for a graph without edges, where the ratio becomes 0.
  double const ratio = p.internal_density / std::max(p.graph_density, 1e-300);
  if (ratio >= 5.0)
    lines.push_back(fmt::format("Internal density is {:.0f}\u00d7 the graph's ({:.2f} vs {:.2f}).", ratio,
                                p.internal_density, p.graph_density));
  // A conductance of 0.15 reads as well separated with 15% crossing; from 0.2 to 0.6 neither
  // sentence is written.
  if (p.conductance < 0.2)
    lines.push_back(fmt::format("Well separated: {:.0f}% of its edge volume crosses its boundary.", p.conductance * 100));
  else if (p.conductance > 0.6)
    lines.push_back(
        fmt::format("Weakly separated: {:.0f}% of its edge volume crosses its boundary.", p.conductance * 100));
  // For undirected graphs only the leading neighbour is named; the source and sink sentences need
  // a direction. 40 edges leaving against 10 arriving make a source (40 > 30), 40 against 14 do
  // not (40 < 42). Fewer than 30 edges are too few for any of these sentences.
  if (!p.directed) {
    if (!p.out_to.empty() && p.edges_out >= 30 &&
        static_cast<double>(p.out_to.front().count) > 0.3 * static_cast<double>(p.edges_out))
      lines.push_back(fmt::format("{:.0f}% of its boundary edges join {}.",
                                  static_cast<double>(p.out_to.front().count) * 100.0 /
                                      static_cast<double>(p.edges_out),
                                  p.out_to.front().label));
  } else if (p.edges_out >= 30 && p.edges_out > 3 * std::max<std::uint64_t>(p.edges_in, 1))
    lines.push_back(fmt::format("Mostly a source: {} leave, {} arrive.", format_count(p.edges_out, "edge", "edges"),
                                format_grouped_u64(p.edges_in)));
  else if (p.edges_in >= 30 && p.edges_in > 3 * std::max<std::uint64_t>(p.edges_out, 1))
    lines.push_back(fmt::format("Mostly a sink: {} arrive, {} leave.", format_count(p.edges_in, "edge", "edges"),
                                format_grouped_u64(p.edges_out)));
  // Tested apart from the source and sink sentences, so a directed group can get both. With 50
  // outgoing edges and 20 of them to the leading group, it reads 40%.
  if (p.directed && !p.out_to.empty() && p.edges_out >= 30 &&
      static_cast<double>(p.out_to.front().count) > 0.3 * static_cast<double>(p.edges_out))
    lines.push_back(fmt::format("{:.0f}% of outgoing edges go to {}.",
                                static_cast<double>(p.out_to.front().count) * 100.0 / static_cast<double>(p.edges_out),
                                p.out_to.front().label));
  if (p.directed && !p.in_from.empty() && p.edges_in >= 30 &&
      static_cast<double>(p.in_from.front().count) > 0.3 * static_cast<double>(p.edges_in))
    lines.push_back(fmt::format("{:.0f}% of incoming edges come from {}.",
                                static_cast<double>(p.in_from.front().count) * 100.0 / static_cast<double>(p.edges_in),
                                p.in_from.front().label));
  if (p.member_count >= 20) {
    // Only the first two entries are looked at; a third is not moved up when one of them misses
    // the thresholds.
    for (std::size_t i = 0; i < p.overrepresented.size() && i < 2; ++i) {
      auto const& o = p.overrepresented[i];
      // Shares of 0.25 here and 0.05 overall pass with a ratio of 5. The minimum share keeps out
      // values that are rare in the group as well. The divisor is not 0, since every entry's value
      // occurs on at least one member.
      if (o.member_share >= 0.2 && o.member_share / o.overall_share >= 2.0)
        lines.push_back(fmt::format("{} = {}: {:.0f}% here vs {:.1f}% overall.",
                                    viewmodel::field_label({viewmodel::FieldKey::Kind::Property, o.column}), o.value,
                                    o.member_share * 100, o.overall_share * 100));
    }
  }
  // A gap of 0.1 or less is not mentioned.
  if (p.stability && p.stability->first < p.stability->second - 0.1)
    lines.push_back(fmt::format("Less stable than average ({:.2f} vs {:.2f}): its membership changes between runs.",
                                p.stability->first, p.stability->second));
  return lines;
}

// Division rounded up: if a page held 20 members, 45 listed ones would make 3 pages. An empty list
// has 0 pages.
std::uint64_t profile_page_count(std::size_t listed) {
  return (listed + kProfileMembersPerPage - 1) / kProfileMembersPerPage;
}

// Brings a zero-based page number back into range; an empty list gives page 0, so callers never
// subtract from a page count of 0.
std::uint64_t clamp_profile_page(std::uint64_t page, std::size_t listed) {
  std::uint64_t const pages = profile_page_count(listed);
  return pages == 0 ? 0 : std::min(page, pages - 1);
}

// Centres the camera on the box and picks the zoom at which the padded box fits both canvas sides.
// A box of 100 by 40 gets a pad of 5 and becomes 110 by 50; on a canvas of 1100 by 1000 the zoom
// is min(10, 20) * 0.92 = 9.2.
render::Camera zoom_to_bounds(std::array<float, 4> const& b, std::array<float, 2> canvas_px) {
  double const w = static_cast<double>(b[2]) - b[0];
  double const h = static_cast<double>(b[3]) - b[1];
  // The pad is 5% of the longer side, used on both axes.
  double const pad = std::max({w, h, 1e-6}) * 0.05;
  double const pw = w + 2 * pad;
  double const ph = h + 2 * pad;
  render::Camera camera;
  camera.center = {b[0] - pad + pw / 2, b[1] - pad + ph / 2};
  // The floor of 0.001 keeps the zoom finite when all members share one point.
  camera.zoom = std::min(canvas_px[0] / std::max(pw, 0.001), canvas_px[1] / std::max(ph, 0.001)) * 0.92;
  return camera;
}

// Replaces the node set with the condition "column = group". The value starts as the label's
// number, which is what analysis columns are compared with, and the outcome is passed back for the
// caller to show.
std::expected<void, std::string> make_profile_node_set(AppState& state, CommunityProfile const& profile) {
  std::string const field = chart_field_key(profile.key);
  std::string value = fmt::format("{}", profile.label);
  // A categorical property's condition names the category, not its code.
  render::MappingSource const source = render::parse_mapping_source(profile.key);
  if (source.kind == render::MappingSource::Kind::NodeProperty && state.workspace && state.workspace->dataset) {
    auto const& props = state.workspace->dataset->node_props();
    auto const& fields = props.fields();
    for (std::size_t c = 0; c < fields.size(); ++c) {
      if (fields[c].name != source.name) continue;
      // The number stays in place when the property has no category list or the label lies outside
      // it.
      if (auto const* names = props.categories(c); names && profile.label < names->size()) value = (*names)[profile.label];
      break;
    }
  }
  return apply_node_set_step(state, NodeSetStep::Op::Replace, script::WhereSource{field, "=", std::move(value)});
}

void draw_community_profile(AppState& state) {
  Workspace* ws = state.workspace && state.workspace->dataset ? &*state.workspace : nullptr;
  // Holding a shared pointer of its own keeps the profile alive for the whole call, even if an
  // action below replaces the one in the workspace.
  std::shared_ptr<CommunityProfile const> const profile = ws ? ws->profile : nullptr;
  if (!profile) {
    ui::small_grey_label_wrapped(ws && ws->profile_pending
                                     ? "computing\u2026"
                                     : "Select a node while colouring by a partition or category, then Profile.");
    return;
  }
  CommunityProfile const& p = *profile;
  ui::label(ui::medium_text(p.title, 13.0f));
  ImGui::SameLine();
  std::span<std::string const> const results = ws->stored_results;
  ui::small_grey_label(viewmodel::field_label(viewmodel::field_key(p.key), results));
  for (auto const& line : p.summary)
    ui::styled_label(fmt::format("\u00b7  {}", line), ImGui::GetFontSize(), IM_COL32(158, 158, 158, 255),
                     FontFamily::Proportional, 0.0f);

  // The click is only noted here and acted on after both buttons are drawn, so changing the state
  // cannot disturb the row.
  bool const make_set =
      kit_button(KitButton{"Make members the node set", true, false, ButtonStyle::Secondary, std::nullopt}).clicked;
  bool zoom = false;
  if (p.bounds) {
    ImGui::SameLine();
    zoom = kit_button(KitButton{"Zoom to it", true, false, ButtonStyle::Secondary, std::nullopt}).clicked;
  }
  if (make_set) {
    if (auto made = make_profile_node_set(state, p); !made) push_notice(state, fmt::format("profile: {}", made.error()), true);
  }
  // The node-set step may have changed the state, so the workspace is tested again before its
  // camera is written.
  if (zoom && p.bounds && state.workspace && state.workspace->dataset)
    state.workspace->camera = zoom_to_bounds(*p.bounds, state.canvas_size);

  ui::GroupStatistics const stats{p.member_count,    p.internal_edges, p.edges_out, p.edges_in,
                                  p.internal_density, p.graph_density, p.conductance, p.stability, p.active,
                                  p.directed};
  // The grid takes the window's width with the names' column as wide as its
  // longest name: fitted to last frame's contents it could open a few pixels
  // wide and cut every number.
  if (ImGui::BeginTable("profile-stats", 2, ImGuiTableFlags_SizingStretchProp,
                        ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), 0.0f))) {
    // The rows are formed once just to measure the first column, because its width has to be set
    // before any row is drawn.
    float names = 0.0f;
    for (auto const& row : ui::group_statistics_cells(stats))
      if (!row.empty()) names = std::max(names, ImGui::CalcTextSize(row.front().text.c_str()).x);
    ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthFixed, names + 8.0f);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
    ui::group_statistics_rows(stats);
    ImGui::EndTable();
  }

  // Percentages are shares of the whole boundary count, not of the rows shown, so they can add up
  // to less than 100 when the list was cut. An empty list draws no heading, which is how
  // undirected profiles omit "Edges in from".
  auto group_list = [](std::string_view heading, std::span<lists::ProfileRow const> rows, std::uint64_t total) {
    if (rows.empty()) return;
    ui::label(ui::medium_text(heading, 12.0f));
    for (auto const& r : rows)
      ui::small_grey_label(fmt::format("{}: {} ({:.0f}%)", r.label, r.count,
                                       static_cast<double>(r.count) * 100.0 /
                                           static_cast<double>(std::max<std::uint64_t>(total, 1))));
  };
  group_list(p.directed ? "Edges out to" : "Edges to", p.out_to, p.edges_out);
  group_list("Edges in from", p.in_from, p.edges_in);
  if (!p.overrepresented.empty()) {
    ui::label(ui::medium_text("Most over-represented values", 12.0f));
    for (auto const& o : p.overrepresented)
      ui::small_grey_label(fmt::format("{} = {}: {:.1f}% here, {:.1f}% overall",
                                       viewmodel::field_label({viewmodel::FieldKey::Kind::Property, o.column}, results),
                                       o.value,
                                       o.member_share * 100, o.overall_share * 100));
  }

  ui::label(ui::medium_text("Members by degree", 12.0f));
  std::uint64_t const pages = profile_page_count(p.members.size());
  // The state may be gone after the node-set step above; read it afresh.
  if (!state.workspace) return;
  std::uint64_t& page = state.workspace->profile_page;
  // The page number outlives the profile it was chosen for, so it is clamped on each draw in case
  // the present list is shorter.
  page = clamp_profile_page(page, p.members.size());
  if (icon_button(IconKind::ChevronLeft, false, "Previous page").clicked && page > 0) --page;
  ImGui::SameLine();
  ui::small_grey_label(fmt::format("page {} of {}", page + 1, std::max<std::uint64_t>(pages, 1)));
  ImGui::SameLine();
  // Written as `page + 1 < pages` so that a count of 0 pages needs no subtraction. The label was
  // drawn before this button, so after a click it shows the new number from the next frame, while
  // the rows below change at once.
  if (icon_button(IconKind::ChevronRight, false, "Next page").clicked && page + 1 < pages) ++page;
  if (!state.workspace->dataset) return;
  store::Dataset const& dataset = *state.workspace->dataset;
  auto const& out = dataset.out_rows().off;
  auto const& in = dataset.in_rows().off;
  // The out and in row lengths together, read from the offsets because the profile stores only
  // node ids. A node without a closing offset adds 0 for that side.
  auto degree = [&](std::uint32_t v) -> std::uint64_t {
    std::uint64_t d = 0;
    if (std::size_t{v} + 1 < out.size()) d += out[v + 1] - out[v];
    if (std::size_t{v} + 1 < in.size()) d += in[v + 1] - in[v];
    return d;
  };
  // Remembered and handled after the loop, because the loop holds references into the workspace
  // that selecting a node could change.
  std::optional<std::uint32_t> clicked;
  auto const& selection = state.workspace->selection;
  for (std::size_t i = page * kProfileMembersPerPage;
       i < p.members.size() && i < (page + 1) * kProfileMembersPerPage; ++i) {
    std::uint32_t const v = p.members[i];
    // Skips a stored id that the present dataset does not have.
    if (v >= dataset.node_count()) continue;
    bool const selected = selection && selection->kind == Selection::Kind::Node && selection->index == v;
    // The position in the list, not on the page, gives each row its own widget id.
    ImGui::PushID(static_cast<int>(i));
    if (ui::node_degree_row(selected, dataset, v, degree(v)).clicked) clicked = v;
    ImGui::PopID();
  }
  if (clicked) ui::select_node(state, *clicked);
}

}  // namespace orbel::app::views
