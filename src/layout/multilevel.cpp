// Multilevel driver and exact small-graph solver (see multilevel.hpp).

#include "layout/multilevel.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/pool.hpp"
#include "core/random.hpp"
#include "layout/coarsen.hpp"
#include "layout/start.hpp"

namespace orbel::layout {

json::Value write_level_record(LevelRecord const& record) {
  json::Object o;
  o.set("level", json::Value(record.level));
  o.set("nodes", json::Value(record.nodes));
  o.set("solve", record.solve ? solver_report_value(*record.solve) : json::Value());
  return json::Value(std::move(o));
}

// Zero nodes count as one. With level_work 1000000 and a range of 10 to 200, 50000 nodes get 20
// iterations, 1000000 nodes get 1 raised to 10, and 1000 nodes get 1000 cut to 200.
std::uint32_t level_iterations(store::Schedule const& schedule, std::uint64_t n) {
  double t = schedule.level_work / static_cast<double>(std::max<std::uint64_t>(n, 1));
  // NaN falls to 0 here, like a float-to-integer cast that saturates.
  if (!(t > 0)) t = 0;
  // Capped before the cast, since converting a double beyond the range of uint32_t is undefined.
  t = std::min(t, 4294967295.0);
  auto const iters = static_cast<std::uint32_t>(t);
  // std::clamp is undefined when its bounds are reversed, so the upper bound is lifted to at least
  // min_iterations.
  return std::clamp(iters, schedule.min_iterations, std::max(schedule.min_iterations, schedule.max_iterations));
}

namespace {

// Finer level positions: parent position plus a jitter in a disc of radius
// k'/2, k' the spring length of the finer level's mean node weight.
std::vector<Point> prolong(LayoutGraph const& fine, std::span<std::uint32_t const> parent,
                           std::span<Point const> coarse, store::ForceParams const& force, std::uint64_t seed,
                           std::uint64_t level) {
  std::size_t const n = fine.node_count();
  double sum = 0;
  for (float w : fine.node_weights) sum += w;
  double const mean = sum / static_cast<double>(std::max<std::size_t>(n, 1));
  float const m = static_cast<float>(mean);
  // With mean weight 2 and kr equal to ka, k is 2 and the jitter radius 1. The constant comes
  // first on purpose: std::max returns its first argument when the second is NaN, so k is then
  // 0.001.
  float const k = std::max(0.001f, std::sqrt(m * m * force.kr / force.ka));
  float const radius = k / 2.0f;
  // The + 1 keeps level 0 from using the bare seed, which the placement of the coarsest level
  // receives.
  std::uint64_t const level_seed = seed ^ ((level + 1) * 40503ull);
  std::vector<Point> out(n);
  core::parallel_for(0, n, 4096, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      auto [r, theta] = disc_draw(v, level_seed);
      Point const p = coarse[parent[v]];
      // Nodes merged into one parent would all start on the same spot without this offset.
      out[v] = {p[0] + std::cos(theta) * r * radius, p[1] + std::sin(theta) * r * radius};
    }
  });
  return out;
}

}  // namespace

// Takes the graph by value and moves it into the hierarchy as the finest level. From then on pos
// holds the positions of the level being handled: placed at random for the coarsest, prolonged for
// each finer one, and refined in place by a solver unless the level is skipped.
core::Result<MultilevelOutcome> layout_multilevel(LayoutGraph graph, MultilevelRun const& run) {
  if (auto s = store::check_schedule(run.schedule); !s) return std::unexpected(s.error());
  if (!std::isfinite(run.schedule.level_work))
    return std::unexpected(core::CoreError::validation("schedule level_work must be a finite number"));
  if (auto s = check_force_params(run.force); !s) return std::unexpected(s.error());

  // Building the hierarchy of a giant takes as long as refining several of
  // its levels: a stage of its own, not the one before it.
  CoarsenHook on_level;
  if (run.progress)
    on_level = [&](std::size_t level, std::uint64_t nodes) {
      core::set_progress_stage(*run.progress, fmt::format("component 0: coarsen level {} ({} nodes)", level, nodes));
    };
  CoarseHierarchy h = coarsen_level(std::move(graph), run.coarsen, run.coarsen_seed, on_level);
  // When nothing was coarsened c is 0, and the input graph itself is treated as the coarsest
  // level.
  std::size_t const c = h.levels.size() - 1;

  MultilevelOutcome out;
  json::Value::Array summary;
  for (auto const& r : h.reports) summary.push_back(level_report_value(r));
  out.coarsening = json::Value(std::move(summary));
  out.coarsen_stop = h.stop;
  // Capped at 255 to fit the byte: level 300 would otherwise wrap to 44.
  out.last_solved = static_cast<std::uint8_t>(std::min<std::size_t>(c, 255));

  std::vector<Point> pos;
  {
    LayoutGraph const& top = h.levels[c];
    float const k = natural_spring_length(top, run.force);
    // Growing with the square root of the node count keeps the area per node constant: k = 1 and
    // 100 nodes give a radius of 20.
    float const radius = 2.0f * k * std::sqrt(static_cast<float>(top.node_count()));
    pos = coarsest_start_positions(0, top.node_count(), run.seed, radius);
  }

  // The test decrements l, so the body sees c down to 0 without the unsigned index wrapping.
  for (std::size_t l = c + 1; l-- > 0;) {
    LayoutGraph const& placed = h.levels[l];
    // Must run before the block below, which frees the parent map this call reads.
    if (l < c) pos = prolong(placed, h.parents[l], pos, run.force, run.seed, l);
    // The coarser level and the parent map are no longer needed.
    if (l < c) {
      h.levels[l + 1] = LayoutGraph{};
      h.packed[l + 1] = PackedRows{};
      // Swapping with an empty vector gives the memory back, whereas clear would keep the
      // capacity.
      std::vector<std::uint32_t>().swap(h.parents[l]);
    }
    // Tested after prolong, so a skipped level still hands its positions down. Levels beyond the
    // end of released count as not released.
    bool const released = l < h.released.size() && h.released[l] != 0;
    if (l < run.schedule.skip_finest || released) {
      out.levels.push_back({l, placed.node_count(), std::nullopt});
      continue;
    }
    LayoutGraph const& g = open_level(h, l);
    std::uint32_t const iters = l == c ? run.schedule.coarsest_iterations : level_iterations(run.schedule, g.node_count());
    if (run.progress)
      core::set_progress_stage(*run.progress, fmt::format("component 0: {} {} ({} iterations)", "refine level", l, iters));
    float const k = natural_spring_length(g, run.force);
    // The coarsest level starts from a random placement and gets long steps; finer ones inherit a
    // layout and only adjust it. For k = 4 the first steps are 8 and 2.
    float const step = k * (l == c ? 2.0f : 0.5f);
    std::optional<SolverReport> report;
    // An error here ends the whole run; only an empty report leads to the CPU solver, which
    // continues from whatever pos then holds.
    if (run.gpu) {
      auto r = run.gpu->solve(g, pos, run.force, iters, step, run.cancel);
      if (!r) return std::unexpected(std::move(r).error());
      report = std::move(*r);
    }
    if (!report) {
      auto r = cpu_force_solve(g, pos, run.force, iters, step, {}, run.cancel);
      if (!r) return std::unexpected(std::move(r).error());
      report = std::move(*r);
    }
    out.levels.push_back({l, g.node_count(), std::move(report)});
    // Levels run from coarse to fine, so the last write leaves the finest level solved.
    out.last_solved = static_cast<std::uint8_t>(std::min<std::size_t>(l, 255));
  }
  out.positions = std::move(pos);
  return out;
}

std::vector<Point> solve_exact(LayoutGraph const& graph, store::ForceParams const& force, std::uint64_t seed,
                               std::uint32_t iterations) {
  std::size_t const n = graph.node_count();
  if (n == 0) return {};
  if (n == 1) return {Point{0.0f, 0.0f}};
  float const k = natural_spring_length(graph, force);
  std::vector<Point> pos = single_level_start_positions(0, n, seed, k, n);
  RepulsionCharges const rc = repulsion_charges(graph, force);
  bool const two = !rc.charges2.empty();
  float const eps2 = force.eps * force.eps;
  float step = k * 0.5f;
  std::vector<Point> f(n);
  for (std::uint32_t it = 0; it < iterations; ++it) {
    // All forces are computed from the same positions before any node moves. Moving nodes inside
    // this loop would make the result depend on their order.
    for (std::size_t j = 0; j < n; ++j) {
      float fx = 0, fy = 0;
      for (std::size_t d = 0; d < n; ++d) {
        if (d == j) continue;
        float const dx = pos[j][0] - pos[d][0];
        float const dy = pos[j][1] - pos[d][1];
        float q = rc.multipliers1[j] * rc.charges1[d];
        if (two) q += rc.multipliers2[j] * rc.charges2[d];
        // The factor multiplies the offset, not a unit vector, so repulsion falls with the
        // distance itself: a product of 8 at distance 2, with eps 0, gives c = 2 and a force of 4.
        // A non-zero eps keeps the divisor positive when two nodes coincide.
        float const c = force.kr * rc.scale * q / (dx * dx + dy * dy + eps2);
        fx += c * dx;
        fy += c * dy;
      }
      // Only node j is pulled here; its neighbour is pulled when its own row is visited, so an
      // edge must be present in both rows to act on both ends.
      auto [b, e] = graph.row(j);
      for (auto x = b; x < e; ++x) {
        std::uint32_t const u = graph.targets[x];
        float const w = graph.weighted() ? graph.weights[x] : 1.0f;
        fx -= force.ka * w * (pos[j][0] - pos[u][0]);
        fy -= force.ka * w * (pos[j][1] - pos[u][1]);
      }
      // A pull towards the origin that grows with distance and node weight, which keeps parts
      // without a connecting edge from drifting apart.
      fx -= force.kg * graph.node_weights[j] * pos[j][0];
      fy -= force.kg * graph.node_weights[j] * pos[j][1];
      f[j] = {fx, fy};
    }
    move_along_forces(pos, f, step);
    // The decay bounds the path of a node: all steps together stay below 0.5k / 0.03, about 16.7k.
    step *= 0.97f;
  }
  return pos;
}

}  // namespace orbel::layout
