// The community-first layout (see community_first.hpp).

#include "layout/community_first.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "analysis/community_graph.hpp"
#include "analysis/graph_view.hpp"
#include "analysis/node_groups.hpp"
#include "analysis/result_columns.hpp"
#include "analysis/result_store.hpp"
#include "analysis/symmetric.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "core/try.hpp"
#include "layout/multilevel.hpp"
#include "layout/order.hpp"
#include "layout/snap_core.hpp"
#include "layout/stress_placement.hpp"

namespace orbel::layout {

namespace {

std::int64_t total_key(double d) {
  auto i = std::bit_cast<std::int64_t>(d);
  // Flips the magnitude bits of negative values so that integer comparison follows numeric order.
  // NaN gets a fixed place too, which keeps the sorts below well defined.
  return i ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(i >> 63) >> 1);
}

void stage(LayoutHooks const& hooks, std::string_view text, std::optional<std::uint64_t> total = {},
           std::string_view unit = {}) {
  if (hooks.progress) core::set_progress_stage(*hooks.progress, text, total, unit);
}

// The community's members as a graph over their positions in `members`
// (`local[v]`: v's position in its own community's list; `label`: each
// node's community), from the stored symmetric projection; each row
// ascending.
LayoutGraph member_subgraph(store::Dataset const& dataset, std::span<std::uint32_t const> members,
                            std::span<std::uint32_t const> label, std::span<std::uint32_t const> local) {
  auto const& sym = dataset.sym();
  std::vector<NeighbourList> lists(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    std::uint32_t const v = members[i];
    for (auto e = sym.off[v]; e < sym.off[v + 1]; ++e) {
      // `local[w]` is a position in the community of w, so it may be used only once the labels are
      // known to match.
      std::uint32_t const w = sym.nbr[e];
      if (w != v && w < label.size() && label[w] == label[v]) lists[i].push_back({local[w], 1.0f});
    }
    // Member positions need not follow the stored neighbour order, hence the sort. All weights are
    // 1, so repeated neighbours are equal pairs and collapse into one entry.
    std::sort(lists[i].begin(), lists[i].end());
    lists[i].erase(std::unique(lists[i].begin(), lists[i].end()), lists[i].end());
  }
  return graph_from_lists(lists, std::vector<float>(members.size(), 1.0f));
}

// Slides each node along its own ray from the origin, so the points must already be centred and
// scaled to `radius`. Role 0 aims at the centre and role 1 at the rim.
void radial_pull(std::span<Point> local, std::span<std::uint32_t const> members, std::span<float const> role,
                 std::span<std::uint32_t const> rank, float radius, float strength) {
  for (std::size_t m = 0; m < local.size(); ++m) {
    std::uint32_t const v = members[m];
    float const a = std::max(role[v], 0.0f);
    Point& p = local[m];
    float const len = std::sqrt(p[0] * p[0] + p[1] * p[1]);
    // The square root spreads evenly distributed roles evenly over the disc's area. With radius
    // 10, role 0.25, strength 0.5 and a present distance of 2, the aim is 5 and the node ends at
    // 3.5.
    float const target = std::sqrt(std::min(a, 1.0f)) * radius * strength + len * (1.0f - strength);
    float dx, dy;
    if (len > 0.000001f) {
      dx = p[0] / len, dy = p[1] / len;
    } else {
      // A node on the centre has no direction of its own, so its rank supplies one. Nodes sharing
      // that spot fan out, and the order of the node table has no influence.
      float const theta = static_cast<float>(rank[v]) * 2.399963f;
      dx = std::cos(theta), dy = std::sin(theta);
    }
    p = {dx * target, dy * target};
  }
}

}  // namespace

// Centres the points on their mean and scales them by a high rank of their distances rather than
// the largest, so a few far nodes may end up outside the disc instead of squeezing the rest.
void fit_positions_to_disc(std::span<Point> positions, float radius) {
  std::size_t const n = positions.size();
  float sx = 0, sy = 0;
  for (auto const& p : positions) sx += p[0], sy += p[1];
  float const cnt = static_cast<float>(std::max<std::size_t>(n, 1));
  for (auto& p : positions) p[0] -= sx / cnt, p[1] -= sy / cnt;
  // Leaves before `n - 1` would wrap around for an empty set.
  if (n == 0) return;
  std::vector<float> d(n);
  for (std::size_t i = 0; i < n; ++i) d[i] = std::sqrt(positions[i][0] * positions[i][0] + positions[i][1] * positions[i][1]);
  std::sort(d.begin(), d.end(), [](float a, float b) { return total_key(a) < total_key(b); });
  // For 100 nodes this is index 95, so four nodes may lie farther out; for 20 nodes it is index
  // 19, the farthest one.
  float const d95 = d[std::min(n - 1, 95 * n / 100)];
  // The floor keeps the division finite when all nodes share one spot; they then stay at the
  // centre.
  float const scale = radius / std::max(d95, 0.000001f);
  for (auto& p : positions) p[0] *= scale, p[1] *= scale;
}

// Gives the share of a node's edges that leave it, from 0 to 1: three out and one in make 0.75. A
// node without edges gets the middle value.
float node_out_share(store::Dataset const& dataset, std::uint32_t node) {
  auto const o = dataset.out_rows().off[node + 1] - dataset.out_rows().off[node];
  auto const i = dataset.in_rows().off[node + 1] - dataset.in_rows().off[node];
  if (o + i == 0) return 0.5f;
  return static_cast<float>(static_cast<double>(o) / static_cast<double>(o + i));
}

// First numbers the communities and places them as circles, piece by piece, then lays out each
// community's members about the origin, and finally adds the two positions. The resulting
// coordinates are relative to the centre of each piece, so pieces overlap until the caller packs
// them by `piece`.
core::Result<CommunityFirstResult> run_community_first(store::Dataset const& dataset, std::uint64_t seed,
                                                       store::CommunityParams const& params, LayoutHooks const& hooks) {
  std::uint64_t const n = dataset.node_count();
  stage(hooks, "community graph");
  ORBEL_TRY(auto groups, analysis::resolve_node_groups(dataset, params.partition));
  std::vector<std::uint32_t> labels = std::move(groups.group);
  // The node arrays below are indexed by node without further checks, so a shorter partition has
  // to be refused here.
  if (labels.size() != n)
    return std::unexpected(core::CoreError::message("the partition does not cover every node"));
  std::uint64_t K = groups.labels.size();
  // Each node's rank: its place in node-ID order, directed or not, so that
  // the communities' numbering, their members' order, and so every seed,
  // visiting order and tie below, are the same whatever order the node
  // table lists the nodes in.
  std::vector<std::uint32_t> const by_rank = nodes_in_id_order(dataset);
  std::vector<std::uint32_t> rank(n);
  for (std::uint64_t p = 0; p < n; ++p) rank[by_rank[p]] = static_cast<std::uint32_t>(p);
  // Communities numbered by their first member in that order; a node of
  // none is a community of its own.
  {
    std::vector<std::uint32_t> renumbered(groups.labels.size(), analysis::kNoGroup);
    std::uint64_t next = 0;
    for (std::uint64_t p = 0; p < n; ++p) {
      // Labels are rewritten in place, which works because each node is visited once. With three
      // groups, the labels 2, none, 0, 2 in rank order become 0, 1, 2, 0; group 1 has no member
      // and raises K to 4.
      std::uint32_t& l = labels[by_rank[p]];
      if (l == analysis::kNoGroup || l >= renumbered.size()) {
        l = static_cast<std::uint32_t>(next++);
        continue;
      }
      if (renumbered[l] == analysis::kNoGroup) renumbered[l] = static_cast<std::uint32_t>(next++);
      l = renumbered[l];
    }
    // Groups without a member keep a number past the others.
    K = next;
    for (auto r : renumbered)
      if (r == analysis::kNoGroup) ++K;
  }
  // Community numbers are held in 32 bits from here on.
  if (K > 0xFFFFFFFFull) return std::unexpected(core::CoreError::limit("too many communities"));

  ORBEL_TRY(auto view, analysis::build_full_view(dataset, analysis::EdgeSelector{}));
  analysis::SymmetricCsr const csr = analysis::build_symmetric_csr(view);
  analysis::CommunityGraph const node_graph = analysis::community_graph_from_csr(csr, false);
  ORBEL_TRY(auto cg, analysis::aggregate_graph(node_graph, labels, static_cast<std::uint32_t>(K)));

  // The radius of a disc whose area equals the community's weight: weight 314 gives about 10,
  // times the spread. The floor of 0.5 gives light or empty communities some room as well.
  std::vector<float> radius(K);
  for (std::uint64_t c = 0; c < K; ++c)
    radius[c] = std::max(static_cast<float>(std::sqrt(cg.node_weights[c] / M_PI)), 0.5f) * params.spread;

  // Pieces: union-find with path halving, larger root under the smaller.
  std::vector<std::uint32_t> parent(K);
  for (std::uint64_t c = 0; c < K; ++c) parent[c] = static_cast<std::uint32_t>(c);
  auto find = [&](std::uint32_t x) {
    while (parent[x] != x) {
      parent[x] = parent[parent[x]];
      x = parent[x];
    }
    return x;
  };
  for (std::uint64_t u = 0; u < K; ++u)
    for (auto e = cg.offsets[u]; e < cg.offsets[u + 1]; ++e) {
      std::uint32_t a = find(static_cast<std::uint32_t>(u)), b = find(cg.neighbours[e]);
      // Hanging the larger root under the smaller makes each root the lowest community number of
      // its piece.
      if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
  std::vector<std::vector<std::uint32_t>> pieces;
  {
    std::unordered_map<std::uint32_t, std::size_t> index;
    // Ascending order keeps every piece's list ascending, so its first entry is its smallest
    // community; the tie-break below relies on that.
    for (std::uint64_t c = 0; c < K; ++c) {
      auto [it, fresh] = index.try_emplace(find(static_cast<std::uint32_t>(c)), pieces.size());
      if (fresh) pieces.emplace_back();
      pieces[it->second].push_back(static_cast<std::uint32_t>(c));
    }
  }
  std::vector<double> piece_total(pieces.size(), 0);
  for (std::size_t p = 0; p < pieces.size(); ++p)
    for (auto c : pieces[p]) piece_total[p] += cg.node_weights[c];
  std::vector<std::size_t> porder(pieces.size());
  for (std::size_t p = 0; p < porder.size(); ++p) porder[p] = p;
  // Heaviest piece first, equal weights by smallest community. From here on j counts in this
  // order: `placed[j]` belongs to `pieces[porder[j]]`, not to `pieces[j]`.
  std::stable_sort(porder.begin(), porder.end(), [&](auto a, auto b) {
    if (total_key(piece_total[a]) != total_key(piece_total[b])) return total_key(piece_total[a]) > total_key(piece_total[b]);
    return pieces[a][0] < pieces[b][0];
  });

  stage(hooks, fmt::format("stress layout of {} community-graph pieces", pieces.size()));
  std::vector<PiecePlacement> placed(pieces.size());
  // Each task fills only its own slot of `placed`, so the pieces can run in any order.
  core::parallel_for(0, pieces.size(), 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t j = lo; j < hi; ++j)
      placed[j] = place_community_piece(j, pieces[porder[j]], cg, radius, seed, params.sgd_epochs);
  });

  for (std::size_t j = 0; j < pieces.size(); ++j) {
    auto& pp = placed[j];
    std::size_t const m = pp.positions.size();
    float sx = 0, sy = 0;
    for (auto const& p : pp.positions) sx += p[0], sy += p[1];
    if (m > 0)
      for (auto& p : pp.positions) p[0] -= sx / static_cast<float>(m), p[1] -= sy / static_cast<float>(m);
    // The farthest edge of any circle from the piece's centre; NaN distances are passed over.
    auto reach = [&] {
      float r = 0;
      bool any = false;
      for (std::size_t i = 0; i < m; ++i) {
        float const v = std::sqrt(pp.positions[i][0] * pp.positions[i][0] + pp.positions[i][1] * pp.positions[i][1]) + pp.radii[i];
        if (!std::isnan(v) && (!any || v > r)) r = v, any = true;
      }
      return r;
    };
    if (params.hyperbolic && m >= 3) {
      float const Rp = std::max(reach(), 0.000001f);
      // A distance r becomes Rp · tanh(2r / Rp): near the centre it roughly doubles, and far out
      // it flattens below Rp. With Rp 10, a centre at 5 moves to about 7.6 and one at 10 to about
      // 9.6.
      float const h = Rp / 2.0f;
      for (std::size_t i = 0; i < m; ++i) {
        Point& p = pp.positions[i];
        float const len = std::sqrt(p[0] * p[0] + p[1] * p[1]);
        float const t = std::tanh(len / h);
        // The threshold avoids dividing by a vanishing length.
        if (len > 0.000000001f) p = {p[0] * (Rp * t / len), p[1] * (Rp * t / len)};
        else p = {0.0f, 0.0f};
        pp.radii[i] *= std::max(1.0f - t * t, 0.02f);
      }
    }
  }
  std::vector<std::uint64_t> start(K + 1, 0);
  // After the renumbering every label is below K, so `l + 1` stays within the K + 1 slots.
  for (auto l : labels) ++start[l + 1];
  for (std::uint64_t c = 0; c < K; ++c) start[c + 1] += start[c];
  std::vector<std::uint32_t> members(n);
  {
    std::vector<std::uint64_t> fill(start.begin(), start.end() - 1);
    // Filling in rank order makes each community's member list follow node IDs instead of table
    // order.
    for (std::uint64_t p = 0; p < n; ++p) members[fill[labels[by_rank[p]]]++] = by_rank[p];
  }
  // Each node's place in its community's member list.
  std::vector<std::uint32_t> local_index(n);
  // The inverse of the member lists. It must be complete before any call to member_subgraph, which
  // uses it to translate neighbours.
  for (std::uint64_t c = 0; c < K; ++c)
    for (auto i = start[c]; i < start[c + 1]; ++i) local_index[members[i]] = static_cast<std::uint32_t>(i - start[c]);
  auto members_of = [&](std::uint64_t c) {
    return std::span<std::uint32_t const>(members.data() + start[c], start[c + 1] - start[c]);
  };

  // Stays empty when no radial role is chosen, and the pull is then skipped for all communities.
  std::vector<float> role;
  if (params.radial == store::RadialRole::Depth) {
    auto column = analysis::load_result_column(dataset, "condensation", std::string_view("depth"));
    if (!column)
      return std::unexpected(
          core::CoreError::validation("the depth role needs the `condensation` analysis; run it first"));
    std::vector<double> depth = analysis::column_values_to_f64(column->values);
    if (depth.size() != n)
      return std::unexpected(
          core::CoreError::validation("the depth role needs the `condensation` analysis; run it first"));
    double mx = 0;
    bool any = false;
    for (double d : depth)
      if (!std::isnan(d) && (!any || d > mx)) mx = d, any = true;
    // At least 1, so that depths that are all 0 do not divide by zero.
    double const M = std::max(any ? mx : 1.0, 1.0);
    role.resize(n);
    // Depth 0 maps to the rim and the greatest depth to the centre: with M 4, depth 1 gives 0.75.
    // A negative depth takes the middle value.
    for (std::uint64_t v = 0; v < n; ++v) role[v] = depth[v] < 0 ? 0.5f : static_cast<float>(1.0 - depth[v] / M);
  } else if (params.radial == store::RadialRole::OutShare) {
    role.resize(n);
    core::parallel_for(0, n, 4096, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t v = lo; v < hi; ++v) role[v] = node_out_share(dataset, static_cast<std::uint32_t>(v));
    });
  }

  std::vector<std::uint32_t> corder(K);
  for (std::uint64_t c = 0; c < K; ++c) corder[c] = static_cast<std::uint32_t>(c);
  // Largest community first, with ties in community order. That makes the large ones a prefix of
  // `corder`, so the single index `large` separates the two loops below.
  std::stable_sort(corder.begin(), corder.end(),
                   [&](auto a, auto b) { return start[a + 1] - start[a] > start[b + 1] - start[b]; });
  std::size_t large = 0;
  while (large < K && start[corder[large] + 1] - start[corder[large]] >= params.snap_min_nodes) ++large;

  CommunityFirstResult out;
  out.positions.assign(n, Point{0.0f, 0.0f});
  out.status.assign(n, 0);
  bool gpu_used = false;
  // Each community's members about its centre, laid out before the pieces
  // are packed so that the packing sees the nodes as they are drawn.
  std::vector<std::vector<Point>> local_of(K);

  stage(hooks, fmt::format("lay out {} large communities", large), large, "communities");
  store::AlgorithmParams const snap_defaults = store::default_algorithm_params(store::AlgorithmId::SnapTfdp);
  store::SnapParams const snap = *snap_defaults.as_snap();
  // The large communities run one after another, which lets this loop report progress, check for
  // cancellation and return errors between them.
  for (std::size_t j = 0; j < large; ++j) {
    ORBEL_TRY_VOID(core::check_cancelled(hooks.cancel));
    if (hooks.progress) core::set_progress_done(*hooks.progress, j);
    std::uint32_t const c = corder[j];
    auto mem = members_of(c);
    SnapCoreInput in;
    in.params = snap;
    // Seeded by community number, not by place in the size order, so a community's seed does not
    // depend on the sizes of the others.
    in.seed = core::item_seed(seed, c);
    in.allow_gpu = mem.size() >= kCommunityGpuNodes;
    ORBEL_TRY(auto r, run_snap_core(member_subgraph(dataset, mem, labels, local_index), std::move(in), hooks));
    if (r.gpu_used) gpu_used = true;
    if (r.positions.size() != mem.size())
      return std::unexpected(core::CoreError::message("community layout returned the wrong number of positions"));
    fit_positions_to_disc(r.positions, radius[c]);
    // Must follow the fit, because the pull measures distances from the origin against the same
    // radius.
    if (!role.empty()) radial_pull(r.positions, mem, role, rank, radius[c], params.radial_strength);
    local_of[c] = std::move(r.positions);
  }

  stage(hooks, "lay out small communities");
  store::ForceParams const force{};
  core::parallel_for(large, K, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t j = lo; j < hi; ++j) {
      std::uint32_t const c = corder[j];
      auto mem = members_of(c);
      std::vector<Point>& local = local_of[c];
      // A lone member sits on its community's centre, and the radial pull does not apply to it.
      if (mem.size() == 1) {
        local = {Point{0.0f, 0.0f}};
        continue;
      }
      std::uint64_t const cseed = core::item_seed(seed, c);
      LayoutGraph g = member_subgraph(dataset, mem, labels, local_index);
      // Up to 64 members are solved directly; larger communities go through the multilevel layout.
      if (mem.size() <= 64) {
        local = solve_exact(g, force, cseed, 200);
      } else {
        MultilevelRun run;
        run.force = force;
        run.seed = cseed;
        run.coarsen_seed = cseed;
        run.cancel = hooks.cancel;
        auto r = layout_multilevel(std::move(g), run);
        // A failed run does not end the whole job: its members start from the centre, and only a
        // radial pull can then spread them.
        local = r ? std::move(r->positions) : std::vector<Point>(mem.size(), Point{0.0f, 0.0f});
      }
      fit_positions_to_disc(local, radius[c]);
      if (!role.empty()) radial_pull(local, mem, role, rank, radius[c], params.radial_strength);
    }
  });
  // The parallel body has no way to return an error, so a cancellation during the loop is turned
  // into one here.
  ORBEL_TRY_VOID(core::check_cancelled(hooks.cancel));
  for (std::size_t j = large; j < K; ++j) {
    std::uint32_t const c = corder[j];
    if (start[c + 1] - start[c] == 1) out.status[members_of(c)[0]] = 254;
  }

  // Every node in its piece, about the piece's centre.
  out.piece.assign(n, 0);
  out.pieces = static_cast<std::uint32_t>(pieces.size());
  for (std::size_t j = 0; j < pieces.size(); ++j) {
    auto const& piece = pieces[porder[j]];
    for (std::size_t i = 0; i < piece.size(); ++i) {
      auto const mem = members_of(piece[i]);
      auto const& local = local_of[piece[i]];
      // Position i belongs to the i-th community of the piece, so the placement must keep the
      // order of the list it was given.
      Point const at = placed[j].positions[i];
      for (std::size_t m = 0; m < mem.size() && m < local.size(); ++m) {
        out.positions[mem[m]] = {at[0] + local[m][0], at[1] + local[m][1]};
        // Piece numbers follow the weight order, so piece 0 is the heaviest.
        out.piece[mem[m]] = static_cast<std::uint32_t>(j);
      }
    }
  }
  // Checked once on the sums, which catches a bad value from either the piece placement or a
  // community's own layout.
  if (has_non_finite_position(out.positions))
    return std::unexpected(core::CoreError::message("community-first layout produced non-finite coordinates"));

  // These are the renumbered communities, not the group indices of the partition. The labels can
  // be moved out because nothing below reads them.
  out.community = std::move(labels);
  out.report.set("partition", json::Value(params.partition));
  out.report.set("communities", json::Value(K));
  out.report.set("community_graph_pieces", json::Value(static_cast<std::uint64_t>(pieces.size())));
  out.report.set("large_communities", json::Value(static_cast<std::uint64_t>(large)));
  out.report.set("hyperbolic", json::Value(params.hyperbolic));
  out.report.set("radial", params.radial ? json::Value(store::radial_role_name(*params.radial)) : json::Value());
  // True as soon as one large community ran on the GPU.
  out.report.set("gpu", json::Value(gpu_used));
  return out;
}

}  // namespace orbel::layout
