// Fringe stripping and re-placement (see fringe.hpp).

#include "layout/fringe.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "analysis/graph_view.hpp"
#include "analysis/result_columns.hpp"
#include "analysis/result_store.hpp"
#include "analysis/symmetric.hpp"
#include "analysis/twins.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "core/try.hpp"
#include "store/dataset.hpp"
#include "store/props.hpp"

namespace orbel::layout {

namespace {

std::span<std::uint32_t const> sym_row(store::SymmetricProjection const& sym, std::uint32_t v) {
  return sym.nbr.subspan(sym.off[v], sym.off[v + 1] - sym.off[v]);
}
std::uint64_t sym_degree(store::SymmetricProjection const& sym, std::uint32_t v) { return sym.off[v + 1] - sym.off[v]; }

// In radians, about 137.5 degrees. Turning by it between successive points keeps the sunflower
// discs in place_fringe from lining up into spokes.
constexpr float kGoldenAngle = 2.399963f;

// The key holds exactly one value per node, because place_hub indexes it by dataset node. Text of
// the form `analysis:name/column` reads a stored result column, which must already have n values;
// other text names a node property, whose shorter column is padded.
core::Result<std::vector<double>> leaf_order_key(store::Dataset const& dataset, std::string const& text) {
  std::uint64_t const n = dataset.node_count();
  constexpr std::string_view kPrefix = "analysis:";
  if (text.starts_with(kPrefix)) {
    auto [name, column] = analysis::split_at_slash(std::string_view(text).substr(kPrefix.size()));
    ORBEL_TRY(auto loaded, analysis::load_result_column(dataset, name, column));
    std::vector<double> key = analysis::column_values_to_f64(loaded.values);
    if (key.size() != n)
      return std::unexpected(core::CoreError::validation(
          fmt::format("leaf order `{}` has {} values for {} nodes", text, key.size(), n)));
    return key;
  }
  auto const& fields = dataset.node_props().fields();
  auto it = std::find_if(fields.begin(), fields.end(), [&](auto const& f) { return f.name == text; });
  if (it == fields.end()) return std::unexpected(core::CoreError::validation(fmt::format("no node property `{}`", text)));
  ORBEL_TRY(auto key, store::property_column_f64(dataset.node_props(), static_cast<std::size_t>(it - fields.begin())));
  // Rows past the stored ones have no value.
  key.resize(n, std::nan(""));
  return key;
}

// IEEE total order of f64 with NaN (of either sign) after every number.
bool key_before(double a, double b) {
  bool const na = std::isnan(a), nb = std::isnan(b);
  // A number comes before every NaN, so leaves without a value land at the rim of the disc. Two
  // NaNs count as equal, which leaves the choice to the rank tie-break.
  if (na || nb) return !na && nb;
  auto ia = std::bit_cast<std::int64_t>(a), ib = std::bit_cast<std::int64_t>(b);
  // The shifts give a mask of every bit but the sign for a negative value and zero otherwise, so
  // larger negative magnitudes sort lower: -2.0 comes before -1.0, and -0.0 before +0.0.
  ia ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(ia >> 63) >> 1);
  ib ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(ib >> 63) >> 1);
  return ia < ib;
}

}  // namespace

std::vector<std::uint32_t> fringe_ranks(store::Dataset const& dataset) { return store::node_id_ranks(dataset); }

std::uint32_t leaf_hub(store::SymmetricProjection const& sym, std::uint32_t v, std::span<std::uint32_t const> rank) {
  if (sym_degree(sym, v) != 1) return kNoIndex;
  std::uint32_t const u = sym_row(sym, v)[0];
  if (sym_degree(sym, u) != 1) return u;
  // Exactly one node of the pair may become a leaf. With ranks 3 and 8, the node ranked 8 gets the
  // other as its hub, and the node ranked 3 gets kNoIndex and stays in the core.
  bool const lower = rank.empty() ? u < v : rank[u] < rank[v];
  return lower ? u : kNoIndex;
}

core::Result<FringeStrip> strip_fringe(store::Dataset const& dataset, store::FringeParams const& params) {
  std::uint64_t const n = dataset.node_count();
  store::SymmetricProjection const& sym = dataset.sym();
  FringeStrip strip;
  strip.fringe_status.assign(n, 1);
  strip.hub.assign(n, kNoIndex);
  strip.rank = fringe_ranks(dataset);
  auto const& rank = strip.rank;
  if (params.strip_leaves) {
    // Each task writes only the hub and status slots of its own nodes, so the tasks need no lock.
    core::parallel_for(0, n, 4096, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t v = lo; v < hi; ++v) {
        strip.hub[v] = leaf_hub(sym, static_cast<std::uint32_t>(v), rank);
        if (strip.hub[v] != kNoIndex) strip.fringe_status[v] = 0;
      }
    });
  }
  // Runs after the leaves, so that a leaf, already at status 0, can neither join a group nor serve
  // as a neighbour of one.
  if (params.strip_connectors) {
    ORBEL_TRY(auto view, analysis::build_full_view(dataset, analysis::EdgeSelector{}));
    analysis::SymmetricCsr const csr = analysis::build_symmetric_csr(view);
    analysis::TwinGroups const twins = analysis::group_structural_twins(csr, params.connector_max_degree);
    std::size_t const count = twins.sizes.size();
    // Members per group by rank: a counting fill visiting nodes in rank
    // order. Groups are then taken by their first member's rank.
    std::vector<std::uint32_t> by_rank(n);
    // Inverts the ranks, which must therefore be a permutation of 0 to n − 1; a repeated rank
    // would lose a node.
    for (std::uint64_t v = 0; v < n; ++v) by_rank[rank[v]] = static_cast<std::uint32_t>(v);
    // Testing group_of against `count` skips nodes that belong to no group. Group sizes 2, 0 and 3
    // give starts 0, 2, 2, 5.
    std::vector<std::uint64_t> start(count + 1, 0);
    for (std::uint64_t v = 0; v < n; ++v)
      if (twins.group_of[v] < count) ++start[twins.group_of[v] + 1];
    for (std::size_t g = 0; g < count; ++g) start[g + 1] += start[g];
    std::vector<std::uint32_t> members(start[count]);
    {
      std::vector<std::uint64_t> fill(start.begin(), start.end() - 1);
      for (auto const v : by_rank)
        if (twins.group_of[v] < count) members[fill[twins.group_of[v]]++] = v;
    }
    std::vector<std::uint32_t> taken;
    for (std::size_t g = 0; g < count; ++g)
      if (start[g + 1] > start[g]) taken.push_back(static_cast<std::uint32_t>(g));
    // Members were filled in rank order, so the first of each group has its lowest rank. Sorting
    // on it makes the outcome of conflicts independent of how the groups were numbered.
    std::sort(taken.begin(), taken.end(), [&](auto x, auto y) { return rank[members[start[x]]] < rank[members[start[y]]]; });
    // Marks the neighbours of accepted groups. They must stay in the core, since place_fringe
    // averages their positions to place the members.
    std::vector<std::uint8_t> anchor(n, 0);
    for (auto const g : taken) {
      std::span<std::uint32_t const> group(members.data() + start[g], start[g + 1] - start[g]);
      if (group.size() < 2) continue;
      auto const stored = sym_row(sym, group[0]);
      std::vector<std::uint32_t> row(stored.begin(), stored.end());
      std::sort(row.begin(), row.end(), [&](auto x, auto y) { return rank[x] < rank[y]; });
      // Neighbours must all still be core, and members neither stripped nor anchors. In a cycle
      // a-b-c-d, both a, c and b, d can be twin groups: once a, c is taken, b and d are anchors
      // and their own group is refused.
      bool ok = !row.empty();
      for (auto u : row) ok = ok && strip.fringe_status[u] != 0;
      for (auto m : group) ok = ok && strip.fringe_status[m] == 1 && anchor[m] == 0;
      if (!ok) continue;
      for (auto m : group) strip.fringe_status[m] = 0;
      for (auto u : row) anchor[u] = 1;
      strip.groups.push_back({std::vector<std::uint32_t>(group.begin(), group.end()), std::move(row)});
    }
  }
  if (params.leaf_order) {
    ORBEL_TRY(auto key, leaf_order_key(dataset, *params.leaf_order));
    strip.leaf_key = std::move(key);
  }
  return strip;
}

// Taking members out can cut their neighbours apart, as when two members were the only link
// between u and w. `labels` is indexed by dataset node, and every group needs at least one
// neighbour, which strip_fringe ensures by refusing empty rows.
std::size_t dissolve_split_connector_groups(FringeStrip& strip, std::span<std::uint32_t const> labels) {
  std::size_t const before = strip.groups.size();
  std::vector<ConnectorGroup> kept;
  kept.reserve(before);
  for (auto& g : strip.groups) {
    std::uint32_t const label = labels[g.neighbours[0]];
    bool const one = std::all_of(g.neighbours.begin(), g.neighbours.end(), [&](auto u) { return labels[u] == label; });
    if (one) {
      kept.push_back(std::move(g));
    } else {
      for (auto m : g.members) strip.fringe_status[m] = 1;
    }
  }
  strip.groups = std::move(kept);
  return before - strip.groups.size();
}

// A counting sort by hub: for hubs {1, none, 1} it gives off {0, 0, 2, 2} and leaf_ids {0, 2}.
// Visiting nodes by rank orders the leaves within each hub; a `rank` whose size is not n is
// ignored.
LeavesByHub leaves_by_hub(std::span<std::uint32_t const> hub, std::span<std::uint32_t const> rank) {
  std::size_t const n = hub.size();
  LeavesByHub out;
  out.off.assign(n + 1, 0);
  for (auto h : hub)
    if (h != kNoIndex && h < n) ++out.off[h + 1];
  for (std::size_t i = 0; i < n; ++i) out.off[i + 1] += out.off[i];
  out.leaf_ids.resize(out.off[n]);
  std::vector<std::uint64_t> fill(out.off.begin(), out.off.end() - 1);
  std::vector<std::uint32_t> visit(n);
  for (std::size_t v = 0; v < n; ++v) visit[rank.size() == n ? rank[v] : v] = static_cast<std::uint32_t>(v);
  for (auto const v : visit)
    if (hub[v] != kNoIndex && hub[v] < n) out.leaf_ids[fill[hub[v]]++] = v;
  return out;
}

std::uint64_t count_leaves(FringeStrip const& strip) {
  return static_cast<std::uint64_t>(std::count_if(strip.hub.begin(), strip.hub.end(), [](auto h) { return h != kNoIndex; }));
}

// Hashing scatters neighbouring ranks over the circle while a given rank keeps its angle from run
// to run. A remainder of 900 gives a quarter turn, about 1.5708.
float fringe_angle(std::uint32_t id) {
  std::uint64_t const z =
      core::splitmix64_finalize(((std::uint64_t{id} * core::kItemSeedMul) ^ 0xFA11u) + core::kSplitMixGamma);
  return static_cast<float>(z % 3600) / 3600.0f * 6.2831855f;
}

// The order of steps matters: the core sets the length unit, connector members are placed from
// core neighbours, and leaves come last because their hub's other neighbours may be connector
// members. Every node touched needs a non-negative entry in `local`.
void place_fringe(store::SymmetricProjection const& sym, FringeStrip const& strip, LeavesByHub const& leaves,
                  std::span<Point> positions, std::span<std::int32_t const> local, float leaf_spacing,
                  std::span<std::uint32_t const> core_nodes, std::span<std::uint32_t const> groups) {
  auto pos = [&](std::uint32_t v) -> Point& { return positions[static_cast<std::size_t>(local[v])]; };
  auto rank_of = [&](std::uint32_t v) { return strip.rank.size() > v ? strip.rank[v] : v; };

  // The typical core spacing, so that the fringe scales with the layout: a 20 × 10 box around 50
  // core nodes gives sqrt(200 / 50) = 2. A single node or a box without area keeps 1.
  float unit = 1.0f;
  if (core_nodes.size() >= 2) {
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (auto v : core_nodes) {
      Point const p = pos(v);
      if (!std::isnan(p[0])) x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]);
      if (!std::isnan(p[1])) y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
    }
    float const area = std::max((x1 - x0) * (y1 - y0), 0.0f);
    if (area > 0) unit = std::sqrt(area / static_cast<float>(core_nodes.size()));
  }

  for (auto gi : groups) {
    ConnectorGroup const& g = strip.groups[gi];
    float cx = 0, cy = 0;
    for (auto u : g.neighbours) cx += pos(u)[0], cy += pos(u)[1];
    float const cnt = static_cast<float>(g.neighbours.size());
    cx /= cnt, cy /= cnt;
    float const a = fringe_angle(rank_of(g.members[0]));
    for (std::size_t i = 0; i < g.members.size(); ++i) {
      // The square root makes the covered area grow evenly with i, which keeps the density
      // constant. Member 0 lies about 0.35 units from the barycentre and member 4 about 1.06.
      float const r = std::sqrt(static_cast<float>(i) + 0.5f) * 0.5f * unit;
      float const t = static_cast<float>(i) * kGoldenAngle + a;
      pos(g.members[i]) = {cx + r * std::cos(t), cy + r * std::sin(t)};
    }
  }

  float const s = leaf_spacing * unit;
  std::vector<std::uint32_t> scratch, others;
  auto place_hub = [&](std::uint32_t h) {
    std::uint64_t const b = leaves.off[h], e = leaves.off[h + 1];
    if (b == e) return;
    scratch.assign(leaves.leaf_ids.begin() + static_cast<std::ptrdiff_t>(b),
                   leaves.leaf_ids.begin() + static_cast<std::ptrdiff_t>(e));
    std::size_t const k = scratch.size();
    if (strip.leaf_key && k >= 2) {
      auto const& key = *strip.leaf_key;
      // Low keys go to the middle of the disc. Without a key the leaves keep the rank order given
      // by leaves_by_hub.
      std::stable_sort(scratch.begin(), scratch.end(), [&](std::uint32_t x, std::uint32_t y) {
        if (key_before(key[x], key[y])) return true;
        if (key_before(key[y], key[x])) return false;
        return rank_of(x) < rank_of(y);
      });
    }
    Point const P = pos(h);
    // The hub's other neighbours, summed by rank.
    others.clear();
    for (auto u : sym_row(sym, h))
      if (strip.hub[u] == kNoIndex) others.push_back(u);
    // A float sum depends on the order of its terms, so a fixed order keeps the mean, and with it
    // the disc's direction, the same for differently ordered input.
    std::sort(others.begin(), others.end(), [&](auto x, auto y) { return rank_of(x) < rank_of(y); });
    float mx = 0, my = 0;
    std::uint64_t const c = others.size();
    for (auto u : others) mx += pos(u)[0], my += pos(u)[1];
    float const a = fringe_angle(rank_of(h));
    Point centre = P;
    // Used when leaves surround a hub that has no other neighbours: the offset moves the first
    // leaf from about 0.71 s to 1.22 s, leaving room for the hub in the middle.
    float offset = 1.0f;
    if (c > 0) {
      mx /= static_cast<float>(c), my /= static_cast<float>(c);
      float dx = P[0] - mx, dy = P[1] - my;
      float const len = std::sqrt(dx * dx + dy * dy);
      // A hub practically on the mean of its neighbours has no outward direction, and dividing by
      // that length would be unstable, so the hashed angle stands in.
      if (len > 1e-6f) dx /= len, dy /= len;
      else dx = std::cos(a), dy = std::sin(a);
      // The outermost leaf lies sqrt(k − 0.5) × s from the disc centre, so the hub stays more than
      // s outside. For k = 4 the reach is 3 s and the disc radius about 1.87 s.
      float const reach = std::sqrt(static_cast<float>(k)) * s + s;
      centre = {P[0] + reach * dx, P[1] + reach * dy};
      offset = 0.0f;
    }
    for (std::size_t i = 0; i < k; ++i) {
      float const r = std::sqrt(static_cast<float>(i) + 0.5f + offset) * s;
      float const t = static_cast<float>(i) * kGoldenAngle + a;
      pos(scratch[i]) = {centre[0] + r * std::cos(t), centre[1] + r * std::sin(t)};
    }
  };
  for (auto h : core_nodes) place_hub(h);
  for (auto gi : groups)
    for (auto m : strip.groups[gi].members) place_hub(m);
}

// In a strip from strip_fringe, leaves, connector members and core nodes do not overlap and add up
// to n. With 3 leaves and 2 members among 10 nodes, the share is 0.5; an empty graph gives 0.
json::Value fringe_summary(FringeStrip const& strip, std::optional<std::string> const& leaf_order) {
  std::uint64_t const n = strip.fringe_status.size();
  std::uint64_t connector_nodes = 0;
  for (auto const& g : strip.groups) connector_nodes += g.members.size();
  std::uint64_t const core = static_cast<std::uint64_t>(std::count(strip.fringe_status.begin(), strip.fringe_status.end(), 1));
  json::Object o;
  o.set("leaves", json::Value(count_leaves(strip)));
  o.set("connector_nodes", json::Value(connector_nodes));
  o.set("connector_groups", json::Value(static_cast<std::uint64_t>(strip.groups.size())));
  o.set("core_nodes", json::Value(core));
  o.set("force_problem_share", json::Value(static_cast<double>(core) / static_cast<double>(std::max<std::uint64_t>(n, 1))));
  o.set("leaf_order", leaf_order ? json::Value(*leaf_order) : json::Value());
  return json::Value(std::move(o));
}

}  // namespace orbel::layout
