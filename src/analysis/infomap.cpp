#include "analysis/infomap.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <optional>
#include <span>

#include "analysis/community_helpers.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

using Clock = std::chrono::steady_clock;

// A move has to shorten the description by more than this many bits.
constexpr double kMinImprovement = 1e-12;

class Deadline {
 public:
  Deadline(std::uint64_t seconds, std::uint32_t nanoseconds) {
    auto const now = Clock::now();
    using Ns = std::chrono::nanoseconds;
    auto const left = std::chrono::duration_cast<Ns>(Clock::time_point::max() - now).count();
    constexpr std::int64_t kNsPerSecond = 1'000'000'000;
    // The budget in nanoseconds would pass the clock's last reading: no limit.
    if (seconds >= static_cast<std::uint64_t>(left / kNsPerSecond)) return;
    std::int64_t const budget = static_cast<std::int64_t>(seconds) * kNsPerSecond + nanoseconds;
    if (budget >= left) return;
    at_ = now + std::chrono::duration_cast<Clock::duration>(Ns(budget));
  }
  // A deadline equal to the reading counts as reached, so a zero budget
  // never admits a visit.
  bool reached() const { return at_ && Clock::now() >= *at_; }

 private:
  std::optional<Clock::time_point> at_;
};

// The nodes and links of an aggregated level.
struct Level {
  std::vector<double> flow, teleport;
  std::vector<std::uint64_t> members;
  FlowLists out, in;
};

// What the moving reads of a level: the input flow graph itself on the first
// level (not copied), an aggregated Level after that.
struct LevelRef {
  std::span<const double> flow, teleport;
  std::span<const std::uint64_t> members;
  FlowLists const* out = nullptr;
  FlowLists const* in = nullptr;
  std::size_t size() const { return flow.size(); }
};

LevelRef ref_of(FlowGraph const& g) {
  return {g.node_flow, g.teleport_flow, g.node_weight, &g.out_flows, &g.in_flows};
}
LevelRef ref_of(Level const& g) { return {g.flow, g.teleport, g.members, &g.out, &g.in}; }

struct Module {
  double flow = 0;
  double teleport = 0;
  double members = 0;  // as a float: only ever divided by N
  double exit = 0;     // flow of the links that leave the module
};

// The module's exit flow: link exits plus the teleportation that lands outside.
double exit_flow(Module const& r, double total_nodes) {
  return (1 - r.members / total_nodes) * r.teleport + r.exit;
}

struct Totals {
  double q = 0;       // Σ q_i
  double s_exit = 0;  // Σ plogp(q_i)
  double s_total = 0; // Σ plogp(q_i + p_i)
  double codelength(double h) const { return plogp(q) - 2 * s_exit - h + s_total; }
};

// Back-to-back lists from (source, link) pairs already in the wanted order
// within each source: a stable counting sort by source.
FlowLists lists_from(std::size_t n, std::vector<std::pair<std::uint32_t, FlowLink>> const& pairs) {
  FlowLists lists;
  lists.offsets.assign(n + 1, 0);
  for (auto const& [s, link] : pairs) ++lists.offsets[s + 1];
  for (std::size_t v = 0; v < n; ++v) lists.offsets[v + 1] += lists.offsets[v];
  lists.links.resize(pairs.size());
  std::vector<std::uint64_t> fill(lists.offsets.begin(), lists.offsets.end() - 1);
  for (auto const& [s, link] : pairs) lists.links[fill[s]++] = link;
  return lists;
}

// The next level: one node per module (ids by first appearance in node
// order, written back into `module`), parallel links merged and ordered by
// target; in-lists ordered by source.
Level aggregate(LevelRef const& g, std::vector<std::uint32_t>& module) {
  std::size_t const m = g.size();
  std::vector<std::uint32_t> id(m, kNoCommunity);
  std::uint32_t count = 0;
  for (std::size_t u = 0; u < m; ++u)
    if (id[module[u]] == kNoCommunity) id[module[u]] = count++;
  for (auto& x : module) x = id[x];

  Level next;
  next.flow.assign(count, 0.0);
  next.teleport.assign(count, 0.0);
  next.members.assign(count, 0);
  for (std::size_t u = 0; u < m; ++u) {
    next.flow[module[u]] += g.flow[u];
    next.teleport[module[u]] += g.teleport[u];
    next.members[module[u]] += g.members[u];
  }

  std::vector<std::uint64_t> start(std::size_t{count} + 1, 0);
  for (std::size_t u = 0; u < m; ++u)
    for (auto const& link : g.out->row(static_cast<std::uint32_t>(u)))
      if (module[link.node] != module[u]) ++start[module[u] + 1];
  for (std::size_t c = 0; c < count; ++c) start[c + 1] += start[c];
  std::vector<ModuleLink> raw(start[count]);
  {
    std::vector<std::uint64_t> fill(start.begin(), start.end() - 1);
    for (std::size_t u = 0; u < m; ++u)
      for (auto const& link : g.out->row(static_cast<std::uint32_t>(u)))
        if (module[link.node] != module[u]) raw[fill[module[u]]++] = ModuleLink{module[link.node], link.flow};
  }
  std::vector<std::pair<std::uint32_t, FlowLink>> out_pairs;
  out_pairs.reserve(raw.size());
  for (std::uint32_t c = 0; c < count; ++c) {
    std::span<ModuleLink> row(raw.data() + start[c], start[c + 1] - start[c]);
    sort_entries_by_key(row);
    for (std::size_t k = 0; k < row.size();) {
      std::uint32_t const target = row[k].module;
      double sum = 0;
      for (; k < row.size() && row[k].module == target; ++k) sum += row[k].weight;
      out_pairs.push_back({c, FlowLink{target, sum}});
    }
  }
  std::vector<std::pair<std::uint32_t, FlowLink>> in_pairs;
  in_pairs.reserve(out_pairs.size());
  for (auto const& [c, link] : out_pairs) in_pairs.push_back({link.node, FlowLink{c, link.flow}});
  next.out = lists_from(count, out_pairs);
  next.in = lists_from(count, in_pairs);
  return next;
}

}  // namespace

double plogp(double x) { return x > 0 ? x * std::log2(x) : 0.0; }

namespace {

// Module records and running totals of a level whose nodes start in the
// given modules (ids below the level's size).
void start_records(LevelRef const& level, std::vector<std::uint32_t> const& module, double total_nodes,
                   std::vector<Module>& rec, Totals& t) {
  std::size_t const m = level.size();
  rec.assign(m, Module{});
  for (std::uint32_t u = 0; u < m; ++u) {
    Module& r = rec[module[u]];
    r.flow += level.flow[u];
    r.teleport += level.teleport[u];
    r.members += static_cast<double>(level.members[u]);
    for (auto const& link : level.out->row(u))
      if (link.node != u && module[link.node] != module[u]) r.exit += link.flow;
  }
  t = Totals{};
  for (std::uint32_t c = 0; c < m; ++c) {
    if (rec[c].members == 0) continue;
    double const q = exit_flow(rec[c], total_nodes);
    t.q += q;
    t.s_exit += plogp(q);
    t.s_total += plogp(q + rec[c].flow);
  }
}

struct Search {
  double h;
  double total_nodes;
  Deadline const& deadline;
  core::CancelFlag const* cancel;
  // The neighbour table of the visited node, indexed by module id; `listed`
  // keeps the order in which modules were first met.
  std::vector<double> out_to, in_from;
  std::vector<std::uint8_t> seen;
  std::vector<std::uint32_t> listed;
  bool out_of_time = false;

  // Sweeps of single-node moves in index order from the given modules, until
  // a sweep moves nothing, the sweep bound or the deadline; true when any
  // node moved.
  core::Result<bool> move_nodes(LevelRef const& level, std::vector<std::uint32_t>& module, std::vector<Module>& rec,
                                Totals& t) {
    std::size_t const m = level.size();
    out_to.assign(m, 0.0);
    in_from.assign(m, 0.0);
    seen.assign(m, 0);
    listed.clear();
    bool moved = false;
    for (std::uint32_t sweep = 0; sweep < kInfomapMaxSweeps && !out_of_time; ++sweep) {
      std::uint64_t moves = 0;
      for (std::uint32_t u = 0; u < m; ++u) {
        ORBEL_TRY_VOID(core::check_cancelled(cancel));
        if (deadline.reached()) {
          out_of_time = true;
          break;
        }
        double o = 0;
        auto note = [&](std::uint32_t c) {
          if (!seen[c]) {
            seen[c] = 1;
            listed.push_back(c);
          }
        };
        for (auto const& link : level.out->row(u)) {
          if (link.node == u) continue;
          std::uint32_t const c = module[link.node];
          note(c);
          out_to[c] += link.flow;
          o += link.flow;
        }
        for (auto const& link : level.in->row(u)) {
          if (link.node == u) continue;
          std::uint32_t const c = module[link.node];
          note(c);
          in_from[c] += link.flow;
        }

        std::uint32_t const i = module[u];
        Module const& ri = rec[i];
        Module const left{ri.flow - level.flow[u], ri.teleport - level.teleport[u],
                          ri.members - static_cast<double>(level.members[u]), ri.exit - (o - out_to[i]) + in_from[i]};
        double const qi = exit_flow(ri, total_nodes), qi_left = exit_flow(left, total_nodes);
        // The terms of module i are the same for every candidate.
        double const i_exit = plogp(qi), i_total = plogp(qi + ri.flow);
        double const i_left_exit = plogp(qi_left), i_left_total = plogp(qi_left + left.flow);
        double const current = t.codelength(h);
        double best_delta = 0;
        std::uint32_t best_module = i;
        Module best_record;
        Totals best_totals;
        for (std::uint32_t j : listed) {
          if (j == i) continue;
          Module const& rj = rec[j];
          Module const joined{rj.flow + level.flow[u], rj.teleport + level.teleport[u],
                              rj.members + static_cast<double>(level.members[u]), rj.exit + (o - out_to[j]) - in_from[j]};
          double const qj = exit_flow(rj, total_nodes), qj_joined = exit_flow(joined, total_nodes);
          Totals next;
          next.q = t.q - qi - qj + qi_left + qj_joined;
          next.s_exit = t.s_exit - i_exit - plogp(qj) + i_left_exit + plogp(qj_joined);
          next.s_total = t.s_total - i_total - plogp(qj + rj.flow) + i_left_total + plogp(qj_joined + joined.flow);
          double const delta = next.codelength(h) - current;
          if (delta < best_delta - kMinImprovement) {
            best_delta = delta;
            best_module = j;
            best_record = joined;
            best_totals = next;
          }
        }
        for (std::uint32_t c : listed) {
          out_to[c] = 0;
          in_from[c] = 0;
          seen[c] = 0;
        }
        listed.clear();
        if (best_module != i) {
          rec[i] = left;
          rec[best_module] = best_record;
          module[u] = best_module;
          t = best_totals;
          ++moves;
        }
      }
      if (moves == 0) break;
      moved = true;
    }
    return moved;
  }

  // Levels from `level` on, each starting from singleton modules: move,
  // aggregate, until a level moves nothing, one node is left or the deadline.
  // `node_of` maps the input nodes to the current level's nodes throughout.
  core::Status run_levels(LevelRef level, Level& owned, std::vector<std::uint32_t>& node_of, double& best,
                          std::uint64_t& levels) {
    std::vector<Module> rec;
    std::vector<std::uint32_t> module;
    Totals t;
    while (level.size() > 1 && !out_of_time) {
      module.resize(level.size());
      std::iota(module.begin(), module.end(), 0u);
      start_records(level, module, total_nodes, rec, t);
      ORBEL_TRY(bool const moved, move_nodes(level, module, rec, t));
      if (!moved) break;
      owned = aggregate(level, module);
      level = ref_of(owned);
      for (auto& v : node_of) v = module[v];
      best = t.codelength(h);
      ++levels;
      ORBEL_TRY_VOID(core::check_cancelled(cancel));
      if (deadline.reached()) out_of_time = true;
    }
    return {};
  }

  // Each module's members searched as a network of their own (the links
  // between members only): per input node its sub-module, numbered on
  // across the modules in module order. Once the deadline passes, the
  // modules not yet searched are one sub-module each.
  core::Result<std::vector<std::uint32_t>> submodules(LevelRef const& input, std::vector<std::uint32_t> const& module) {
    std::size_t const n = input.size();
    std::uint32_t k = 0;
    for (auto m : module) k = std::max(k, m + 1);
    std::vector<std::uint64_t> start(std::size_t{k} + 1, 0);
    for (auto m : module) ++start[m + 1];
    for (std::size_t c = 0; c < k; ++c) start[c + 1] += start[c];
    std::vector<std::uint32_t> members(n), local(n);
    {
      std::vector<std::uint64_t> fill(start.begin(), start.end() - 1);
      for (std::uint32_t v = 0; v < n; ++v) {
        local[v] = static_cast<std::uint32_t>(fill[module[v]] - start[module[v]]);
        members[fill[module[v]]++] = v;
      }
    }
    std::vector<std::uint32_t> sub(n);
    std::uint32_t next_id = 0;
    std::vector<std::pair<std::uint32_t, FlowLink>> out_pairs, in_pairs;
    for (std::uint32_t c = 0; c < k; ++c) {
      std::span<const std::uint32_t> const mem(members.data() + start[c], start[c + 1] - start[c]);
      if (mem.size() < 3 || out_of_time) {
        for (auto v : mem) sub[v] = next_id;
        ++next_id;
        continue;
      }
      Level g;
      out_pairs.clear();
      in_pairs.clear();
      for (std::uint32_t j = 0; j < mem.size(); ++j) {
        std::uint32_t const v = mem[j];
        g.flow.push_back(input.flow[v]);
        g.teleport.push_back(input.teleport[v]);
        g.members.push_back(input.members[v]);
        for (auto const& link : input.out->row(v))
          if (link.node != v && module[link.node] == c) out_pairs.push_back({j, FlowLink{local[link.node], link.flow}});
        for (auto const& link : input.in->row(v))
          if (link.node != v && module[link.node] == c) in_pairs.push_back({j, FlowLink{local[link.node], link.flow}});
      }
      g.out = lists_from(mem.size(), out_pairs);
      g.in = lists_from(mem.size(), in_pairs);
      std::vector<std::uint32_t> node_of(mem.size());
      std::iota(node_of.begin(), node_of.end(), 0u);
      double unused_best = 0;
      std::uint64_t unused_levels = 0;
      Level scratch;
      ORBEL_TRY_VOID(run_levels(ref_of(g), scratch, node_of, unused_best, unused_levels));
      std::uint32_t count = 0;
      for (std::uint32_t j = 0; j < mem.size(); ++j) {
        sub[mem[j]] = next_id + node_of[j];
        count = std::max(count, node_of[j] + 1);
      }
      next_id += count;
    }
    return sub;
  }
};

}  // namespace

core::Result<InfomapOutcome> infomap_search(FlowGraph const& graph, std::uint64_t budget_seconds,
                                            std::uint32_t budget_nanoseconds, core::CancelFlag const* cancel) {
  Deadline const deadline(budget_seconds, budget_nanoseconds);
  std::size_t const n = graph.node_flow.size();
  double h = 0;
  for (double p : graph.node_flow) h += plogp(p);
  double const one_module = 0.0 - h;
  double best = one_module;
  double const total_nodes = static_cast<double>(graph.n);

  std::vector<std::uint32_t> node_of(n);  // input node → node of the current level
  std::iota(node_of.begin(), node_of.end(), 0u);
  InfomapOutcome out;

  LevelRef const input = ref_of(graph);
  Search search{h, total_nodes, deadline, cancel};
  Level owned;
  ORBEL_TRY_VOID(search.run_levels(input, owned, node_of, best, out.levels));

  // One tuning pass. Coarse: each module's own sub-modules move between the
  // modules, so a group of nodes that fits another module better moves as
  // one. Fine: a node that joined a module on an early level may belong to
  // another once the modules are whole, so single input nodes move between
  // them. After either step moves anything, its modules are aggregated and
  // the coarser levels searched again. Every move shortens the codelength.
  // (Further passes gain less than a thousandth of a bit per pass on real
  // networks and cost as much as the first search each.)
  if (n > 1 && out.levels > 0 && !search.out_of_time) {
    std::vector<Module> rec;
    std::vector<std::uint32_t> module;
    Totals t;
    auto search_on = [&](LevelRef const& level, auto&& node_of_level) -> core::Status {
      owned = aggregate(level, module);
      for (std::size_t v = 0; v < n; ++v) node_of[v] = node_of_level(v);
      best = t.codelength(h);
      ++out.levels;
      ORBEL_TRY_VOID(core::check_cancelled(cancel));
      if (deadline.reached()) return {};
      return search.run_levels(ref_of(owned), owned, node_of, best, out.levels);
    };

    ORBEL_TRY(auto sub, search.submodules(input, node_of));
    if (!search.out_of_time) {
      Level const parts = aggregate(input, sub);
      LevelRef const parts_ref = ref_of(parts);
      module.assign(parts_ref.size(), 0);
      for (std::size_t v = 0; v < n; ++v) module[sub[v]] = node_of[v];
      start_records(parts_ref, module, total_nodes, rec, t);
      ORBEL_TRY(bool const coarse, search.move_nodes(parts_ref, module, rec, t));
      if (coarse) ORBEL_TRY_VOID(search_on(parts_ref, [&](std::size_t v) { return module[sub[v]]; }));
    }
    if (!search.out_of_time && !deadline.reached()) {
      module = node_of;
      start_records(input, module, total_nodes, rec, t);
      ORBEL_TRY(bool const fine, search.move_nodes(input, module, rec, t));
      if (fine) ORBEL_TRY_VOID(search_on(input, [&](std::size_t v) { return module[v]; }));
    }
  }

  std::uint32_t k = 0;
  for (auto v : node_of) k = std::max(k, v + 1);
  std::vector<double> flows(k, 0.0);
  for (std::size_t v = 0; v < n; ++v) flows[node_of[v]] += graph.node_flow[v];
  std::vector<std::uint32_t> order(k);
  std::iota(order.begin(), order.end(), 0u);
  sort_modules_by_flow_desc(order, flows);
  std::vector<std::uint32_t> position(k);
  for (std::uint32_t pos = 0; pos < k; ++pos) position[order[pos]] = pos;
  out.labels.resize(n);
  for (std::size_t v = 0; v < n; ++v) out.labels[v] = position[node_of[v]];
  out.codelength = std::isnan(one_module) || best < one_module ? best : one_module;
  out.one_module_codelength = one_module;
  out.budget_hit = deadline.reached();
  return out;
}

}  // namespace orbel::analysis
