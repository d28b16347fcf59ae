/*
 * Runs an iterative force simulation on the CPU that moves the nodes of a graph in place. The
 * settings are checked first, then each iteration computes repulsion through a quadtree, adds edge
 * pull and gravity, and moves the nodes along the result. The step length adapts to whether the
 * force energy falls or rises, and the run stops when the step gets small or the budget runs out.
 * Forces for one iteration are accumulated in a shared array, so the order of the passes matters.
 */
#include "layout/force.hpp"

#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/pool.hpp"
#include "core/try.hpp"
#include "layout/quadtree.hpp"

namespace orbel::layout {

namespace {
// Repulsion gets the smaller chunks because each of its items walks the tree, while an attraction
// item only scans one row.
constexpr std::size_t kRepulsionGrain = 512;
constexpr std::size_t kAttractionGrain = 1024;
}  // namespace

json::Value solver_report_value(SolverReport const& r) {
  json::Object o;
  o.set("backend", json::Value(r.backend));
  o.set("final_step", json::Value(r.final_step));
  o.set("iterations", json::Value(r.iterations));
  o.set("mean_displacement", json::Value(r.mean_displacement));
  o.set("seconds", json::Value(r.seconds));
  o.set("stop", json::Value(r.stop));
  return json::Value(std::move(o));
}

// Stored degrees count only when there is one per node; otherwise the degree is summed from the
// row on each call.
float node_degree(LayoutGraph const& g, std::size_t i) {
  if (g.degrees.size() == g.node_count()) return g.degrees[i];
  return weighted_degree(g, i);
}

// The force on a node uses its own multiplier and the charges of the others. Linear needs two
// passes because its pair factor, deg_i * w_j + w_i * deg_j, is a sum of two products.
RepulsionCharges repulsion_charges(LayoutGraph const& g, ForceParams const& p) {
  std::size_t const n = g.node_count();
  RepulsionCharges rc;
  switch (p.repulsion) {
    case Repulsion::Unit:
      rc.charges1 = g.node_weights;
      rc.multipliers1 = g.node_weights;
      break;
    case Repulsion::Linear: {
      std::vector<float> deg(n);
      double deg_sum = 0, size_sum = 0;
      for (std::size_t i = 0; i < n; ++i) {
        deg[i] = node_degree(g, i);
        deg_sum += deg[i];
        size_sum += g.node_weights[i];
      }
      rc.charges1 = g.node_weights;
      rc.multipliers1 = deg;
      rc.charges2 = deg;
      rc.multipliers2 = g.node_weights;
      // Brings the average pair back to the strength of Unit: with all weights 1 and all degrees 4
      // the factor is 0.5 / 4 = 0.125, and 0.125 * (4 + 4) = 1. The floors avoid a division by
      // zero when there are no nodes or edges.
      rc.scale = static_cast<float>(0.5 / std::max(deg_sum / std::max(size_sum, 1e-9), 1e-9));
      break;
    }
    case Repulsion::Fa2: {
      std::vector<float> q(n);
      for (std::size_t i = 0; i < n; ++i) q[i] = node_degree(g, i) + g.node_weights[i];
      // Must come before the next line, which moves q away.
      rc.charges1 = q;
      rc.multipliers1 = std::move(q);
      break;
    }
  }
  return rc;
}

// Turns the mean charge m into a length scale, sqrt(kr * m² / ka): kr = 4, ka = 1 and m = 2 give
// 4. Fa2 adds the degree to match its charges; an empty graph with nonzero ka ends at the floor of
// 0.001.
float natural_spring_length(LayoutGraph const& g, ForceParams const& p) {
  std::size_t const n = g.node_count();
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sum += g.node_weights[i];
    if (p.repulsion == Repulsion::Fa2) sum += node_degree(g, i);
  }
  double const m = sum / double(std::max<std::size_t>(n, 1));
  auto k = static_cast<float>(std::sqrt(double(p.kr) * m * m / double(p.ka)));
  return k >= 0.001f ? k : 0.001f;  // also replaces NaN
}

void repulsion_pass(std::span<Point const> positions, std::span<float const> charges,
                    std::span<float const> multipliers, ForceParams const& p, float scale, bool add,
                    std::span<Point> forces) {
  Quadtree const tree = build_quadtree(positions, charges);
  float const eps2 = p.eps * p.eps;
  float const factor = p.kr * scale;
  core::parallel_for(0, positions.size(), kRepulsionGrain, [&](std::size_t lo, std::size_t hi) {
    std::vector<std::uint32_t> stack;
    stack.reserve(64);
    for (std::size_t k = lo; k < hi; ++k) {
      // Work follows tree order, so slot k has to be mapped back to its node before the multiplier
      // is looked up.
      std::uint32_t const who = tree.index[k];
      PointForce pf = quadtree_force_at(tree, k, p.theta, eps2, multipliers[who], stack);
      Point f{factor * pf.force[0], factor * pf.force[1]};
      // Without `add` the old value is overwritten, which is why the array needs no clearing
      // between iterations.
      if (add) {
        forces[pf.index][0] += f[0];
        forces[pf.index][1] += f[1];
      } else {
        forces[pf.index] = f;
      }
    }
  });
}

// Writes only the entry of node i, so rows can run in parallel without locks. The node at the
// other end is pulled only through its own row. Missing weights count as 1, and gravity grows with
// node weight and distance from the centre.
void attraction_force_at(LayoutGraph const& g, std::span<Point const> positions, ForceParams const& p, Point centre,
                         std::size_t i, std::span<Point> forces) {
  auto [b, e] = g.row(i);
  Point const pi = positions[i];
  float ax = 0, ay = 0;
  for (auto k = b; k < e; ++k) {
    float const w = g.weights.empty() ? 1.0f : g.weights[k];
    Point const pj = positions[g.targets[k]];
    ax += w * (pj[0] - pi[0]);
    ay += w * (pj[1] - pi[1]);
  }
  float const gs = p.kg * g.node_weights[i];
  forces[i][0] += p.ka * ax - gs * (pi[0] - centre[0]);
  forces[i][1] += p.ka * ay - gs * (pi[1] - centre[1]);
}

void force_step(LayoutGraph const& g, std::span<Point const> positions, ForceParams const& p, Point centre,
                std::span<Point> forces) {
  RepulsionCharges const rc = repulsion_charges(g, p);
  // This pass has to run first because it overwrites; everything after it adds.
  repulsion_pass(positions, rc.charges1, rc.multipliers1, p, rc.scale, false, forces);
  if (!rc.charges2.empty()) repulsion_pass(positions, rc.charges2, rc.multipliers2, p, rc.scale, true, forces);
  core::parallel_for(0, g.node_count(), kAttractionGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) attraction_force_at(g, positions, p, centre, i, forces);
  });
}

// Reports the first non-finite field in list order; signs and ranges are not tested here.
core::Status check_force_params(ForceParams const& p) {
  struct Field {
    char const* name;
    float value;
  };
  for (Field f : {Field{"ka", p.ka}, Field{"kr", p.kr}, Field{"kg", p.kg}, Field{"theta", p.theta},
                  Field{"eps", p.eps}, Field{"cooling", p.cooling}, Field{"tol", p.tol}}) {
    if (!std::isfinite(f.value)) {
      return std::unexpected(core::CoreError::validation(fmt::format("force parameter `{}` is not finite", f.name)));
    }
  }
  return {};
}

// Positions are updated as the run proceeds, so a cancelled or failed run can leave them partly
// moved. An empty `pinned` is accepted in place of one flag per node.
core::Result<SolverReport> cpu_force_solve(LayoutGraph const& g, std::span<Point> positions, ForceParams const& p,
                                           std::uint32_t budget, float initial_step,
                                           std::span<std::uint8_t const> pinned, core::CancelFlag const* cancel) {
  using Clock = std::chrono::steady_clock;
  auto const start = Clock::now();
  ORBEL_TRY_VOID(check_force_params(p));
  std::size_t const n = g.node_count();
  if (positions.size() != n || (!pinned.empty() && pinned.size() != n)) {
    return std::unexpected(core::CoreError::validation(
        fmt::format("force solve: {} positions and {} pinned flags for {} nodes", positions.size(), pinned.size(), n)));
  }
  float const k = natural_spring_length(g, p);
  std::vector<Point> forces(n, Point{0, 0});

  SolverReport report;
  float step = initial_step;
  if (budget == 0) {
    report.stop = kStopBudget;
    report.final_step = initial_step;
    // Nothing was measured, and infinity keeps this from looking like a settled layout.
    report.mean_displacement = std::numeric_limits<float>::infinity();
  } else {
    double previous = std::numeric_limits<double>::infinity();
    int progress = 0;
    double moved = 0;
    float const threshold = k * p.tol;
    report.stop = kStopBudget;
    report.iterations = budget;
    for (std::uint32_t t = 1; t <= budget; ++t) {
      ORBEL_TRY_VOID(core::check_cancelled(cancel));
      force_step(g, positions, p, Point{0, 0}, forces);
      double const energy = force_energy(forces);
      moved = move_along_forces(positions, forces, step, pinned);
      // Five falls in a row lengthen the step, one rise shortens it: with cooling 0.9 a step of 1
      // becomes 1.11, then 1 again. The first iteration counts as a fall when its energy is
      // finite, and a NaN energy takes the shortening branch.
      if (previous > energy) {
        if (++progress == 5) {
          step = step / p.cooling;
          progress = 0;
        }
      } else {
        step = step * p.cooling;
        progress = 0;
      }
      // Convergence is judged by step length, not by distance moved: k = 4 and tol = 0.01 stop the
      // run below 0.04.
      if (step < threshold) {
        report.stop = kStopConverged;
        report.iterations = t;
        break;
      }
      previous = energy;
    }
    report.final_step = step;
    // Covers the last iteration only, not the whole run.
    report.mean_displacement = static_cast<float>(moved / double(std::max<std::size_t>(n, 1)));
  }
  // Checked once after the loop, so a run that diverges returns an error rather than a report.
  if (has_non_finite_position(positions)) {
    return std::unexpected(core::CoreError::message("solver produced non-finite coordinates"));
  }
  auto const elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  report.seconds = elapsed > 0 ? elapsed : 0.0;
  return report;
}

}  // namespace orbel::layout
