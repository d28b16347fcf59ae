/*
 * Compares the GPU force layout with the CPU version on random graphs. One run uploads positions
 * and weighted rows, builds the quadtree and encodes the force passes; integration then moves the
 * nodes and stores partial energies, which the step update sums to adjust the step size. With
 * theta at 0 both sides compute the full sum and must agree closely, while at 0.8 only the size of
 * the approximation error is compared. The later tests write forces or energies directly into the
 * buffers, to check the integration and step rules without a tree.
 */
#include "gpu/force_passes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gpu/buffer.hpp"
#include "gpu/quadtree.hpp"
#include "gpu_support.hpp"
#include "level_fixtures.hpp"
#include "layout/force.hpp"
#include "layout/kernels.hpp"

namespace orbel::gpu {
namespace {

using layout::Point;

// A level of n nodes: each row holds a few random weighted entries, node 0
// holds `hub` entries (a row the segment and hub passes sum), masses 1 to
// 3. Entries need not be symmetric for one force evaluation.
layout::LayoutGraph random_level(std::uint32_t n, std::uint32_t hub, std::uint32_t seed) {
  // A fixed seed makes the graph the same on each run, so a failing node can be looked at again.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::uint32_t> node(0, n - 1);
  std::uniform_real_distribution<float> weight(0.5f, 2.0f);
  layout::LayoutGraph g;
  // Row v spans offsets[v] to offsets[v + 1], so the list starts with 0 and ends up with one entry
  // more than there are nodes.
  g.offsets.assign(1, 0);
  for (std::uint32_t v = 0; v < n; ++v) {
    std::vector<std::uint32_t> row;
    if (v == 0) {
      // The remainder wraps when the hub asks for more entries than there are nodes: with 500
      // nodes and 1000 entries each node appears twice, node 0 itself included. Rows may thus hold
      // repeats and self entries.
      for (std::uint32_t u = 1; u <= hub; ++u) row.push_back(u % n);
    } else {
      for (int j = 0; j < 4; ++j) row.push_back(node(rng));
    }
    for (std::uint32_t u : row) {
      g.targets.push_back(u);
      g.weights.push_back(weight(rng));
    }
    g.offsets.push_back(g.targets.size());
  }
  g.node_weights.resize(n);
  for (auto& m : g.node_weights) m = static_cast<float>(1 + node(rng) % 3);
  return g;
}

// Random positions in a square of side 100, with nodes 1 and 2 at one point.
std::vector<Point> random_positions(std::uint32_t n, std::uint32_t seed) {
  std::vector<Point> pos = testing::random_square_positions(n, seed, 100.0f);
  // Two nodes at the same point have distance zero, so a force that divided by it unguarded would
  // stop being finite.
  if (n > 2) pos[2] = pos[1];
  return pos;
}

std::span<float const> flat(std::vector<Point> const& pos) {
  // A view and not a copy: the points must outlive it and must be stored as packed pairs of
  // floats.
  return {reinterpret_cast<float const*>(pos.data()), 2 * pos.size()};
}

std::vector<Point> read_points(GpuThreadContext const& tc, Buffer const& b, std::size_t n) {
  return read_back_as<Point>(tc, b, n).value();
}

float largest_norm(std::vector<Point> const& f) {
  float m = 0;
  for (auto const& v : f) m = std::max(m, std::hypot(v[0], v[1]));
  return m;
}

// Uploads the level, builds the tree with `tree_solver` and issues the force
// passes with `pass_solver` (which the upload is planned for).
struct ForceRun {
  // Handed back to the caller, which reads the forces from here and can run further passes on the
  // same buffers.
  SolverBuffers buffers;
  LayoutCsrUpload csr;
};
ForceRun gpu_forces(GpuBarnesHutSolver const& tree_solver, GpuBarnesHutSolver const& pass_solver,
                    layout::LayoutGraph const& g, std::vector<Point> const& pos, store::ForceParams const& p,
                    std::span<std::uint8_t const> pins = {}, State state = {}) {
  GpuThreadContext const& tc = tree_solver.thread_context();
  auto b = SolverBuffers::create(tc, g.node_count(), flat(pos), pins, state);
  // The checks use EXPECT because the ASSERT macros work only in functions that return void.
  EXPECT_TRUE(b.has_value()) << b.error().display();
  // The row windows are planned for the solver that runs the passes. That may have tighter limits
  // than the one that builds the tree, and the tree needs only the masses from this upload.
  auto csr = upload_layout_csr(pass_solver, g);
  EXPECT_TRUE(csr.has_value()) << csr.error().display();
  auto tree = build_quadtree(tree_solver, *b, csr->mass, 0);
  EXPECT_TRUE(tree.has_value()) << tree.error().display();
  // The forces are only meaningful if the tree fitted its node budget, so another outcome fails
  // the test here.
  EXPECT_TRUE(std::holds_alternative<BudgetFits>(tree->check));
  ScratchArena arena;
  auto ok = encode_force_passes(pass_solver, *b, *csr, 0, p, arena);
  EXPECT_TRUE(ok.has_value()) << ok.error().display();
  // Submitted while the scratch arena used for encoding is still alive; it goes out of scope on
  // return.
  submit_commands(tc);
  return {std::move(*b), std::move(*csr)};
}

TEST(GpuForcePasses, ExactSumAtThetaZeroEqualsTheCpuForceStep) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto roomy = GpuBarnesHutSolver::create(tc, 1);
  ASSERT_TRUE(roomy.has_value()) << roomy.error().display();
  ComputeLimits narrow = granted_compute_limits(tc);
  // A window of 960 entries: the 1,000-entry row overflows its window, the
  // other rows spread over several tiles and segment groups.
  narrow.max_binding = 4096;
  auto tiled = GpuBarnesHutSolver::create(tc, 1, narrow);
  ASSERT_TRUE(tiled.has_value()) << tiled.error().display();
  struct Case {
    char const* what;
    GpuBarnesHutSolver const* passes;
    std::uint32_t n;
    std::uint32_t hub;
  };
  Case const cases[] = {
      {"one tile, a hub row of 1000 entries", &*roomy, 2000, 1000},
      {"tiled windows, a row past its window", &*tiled, 500, 1000},
      {"no row above the split", &*roomy, 300, 40},
  };
  store::ForceParams p;
  p.theta = 0.0f;
  p.ka = 0.7f;
  p.kr = 1.3f;
  p.kg = 0.05f;
  p.eps = 0.01f;
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    layout::LayoutGraph const g = random_level(c.n, c.hub, c.n + c.hub);
    std::vector<Point> const pos = random_positions(c.n, c.n);
    // The roomy solver builds the tree in all three cases, so a difference between them comes from
    // the force passes and not from the tree.
    ForceRun run = gpu_forces(*roomy, *c.passes, g, pos, p);
    std::vector<Point> const gpu = read_points(tc, run.buffers.force, c.n);
    std::vector<Point> cpu(c.n);
    layout::force_step(g, pos, p, Point{0, 0}, cpu);
    // The tolerance is relative to the largest force in the level. A node whose pulls nearly
    // cancel has a tiny sum with a large relative rounding error, which a tolerance per node would
    // reject.
    float const scale = largest_norm(cpu);
    ASSERT_GT(scale, 0.0f);
    for (std::uint32_t v = 0; v < c.n; ++v) {
      ASSERT_TRUE(std::isfinite(gpu[v][0]) && std::isfinite(gpu[v][1])) << "node " << v;
      EXPECT_LE(std::hypot(gpu[v][0] - cpu[v][0], gpu[v][1] - cpu[v][1]), 1e-4f * scale) << "node " << v;
    }
  }
}

// Takes its own copy because nth_element reorders it. For an even size the upper of the two middle
// values is returned, so 4, 1, 3, 2 gives 3. The input must not be empty.
double median(std::vector<double> v) {
  std::ranges::nth_element(v, v.begin() + v.size() / 2);
  return v[v.size() / 2];
}

TEST(GpuForcePasses, TreeApproximationIsNoWorseThanTwiceTheCpuTrees) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto solver = GpuBarnesHutSolver::create(tc, 1);
  ASSERT_TRUE(solver.has_value()) << solver.error().display();
  std::uint32_t const n = 2000;
  layout::LayoutGraph const g = random_level(n, 0, 3);
  std::vector<Point> const pos = random_positions(n, 11);
  store::ForceParams p;
  // With the other two terms off, the error measured is that of the repulsion tree and is not
  // diluted by sums that are exact on both sides.
  p.ka = 0.0f;  // repulsion alone
  p.kg = 0.0f;
  // Theta starts at 0 to get the exact forces as a reference, and is raised to 0.8 before the CPU
  // tree and the GPU run.
  p.theta = 0.0f;
  std::vector<Point> exact(n);
  layout::force_step(g, pos, p, Point{0, 0}, exact);
  p.theta = 0.8f;
  std::vector<Point> cpu(n);
  layout::force_step(g, pos, p, Point{0, 0}, cpu);
  ForceRun run = gpu_forces(*solver, *solver, g, pos, p);
  std::vector<Point> const gpu = read_points(tc, run.buffers.force, n);
  std::vector<double> gpu_err, cpu_err;
  for (std::uint32_t v = 0; v < n; ++v) {
    double const norm = std::hypot(exact[v][0], exact[v][1]);
    // The relative error is undefined for a node without force, so it is left out of both lists.
    if (norm == 0) continue;
    gpu_err.push_back(std::hypot(gpu[v][0] - exact[v][0], gpu[v][1] - exact[v][1]) / norm);
    cpu_err.push_back(std::hypot(cpu[v][0] - exact[v][0], cpu[v][1] - exact[v][1]) / norm);
  }
  double const g_med = median(gpu_err), c_med = median(cpu_err);
  EXPECT_GT(g_med, 0.0) << "θ = 0.8 should approximate";
  // The GPU tree need not match the CPU tree node by node; it is only held to twice its median
  // error.
  EXPECT_LE(g_med, 2.0 * c_med) << "gpu " << g_med << " cpu " << c_med;
}

TEST(GpuForcePasses, OneIterationMatchesTheCpuSolversFirst) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto solver = GpuBarnesHutSolver::create(tc, 1);
  ASSERT_TRUE(solver.has_value()) << solver.error().display();
  std::uint32_t const n = 1500;
  layout::LayoutGraph const g = random_level(n, 600, 5);
  std::vector<Point> const pos = random_positions(n, 6);
  store::ForceParams p;
  p.theta = 0.0f;
  float const step = 0.75f;
  for (bool pinned : {false, true}) {
    SCOPED_TRACE(pinned ? "every third node pinned" : "no pins");
    std::vector<std::uint8_t> pins;
    if (pinned) {
      pins.assign(n, 0);
      for (std::uint32_t v = 0; v < n; v += 3) pins[v] = 1;
    }
    // The starting energy is infinite, so the first finite sum counts as a fall: progress goes to
    // 1 and the step is not narrowed.
    State const start{step, std::numeric_limits<float>::infinity(), 0, 0, p.cooling, 1e-6f, 0, 0};
    // This run leaves forces for the positions in slot 0. The integration below reads that slot
    // and writes the moved points to slot 1, so the starting points stay intact for comparison.
    ForceRun run = gpu_forces(*solver, *solver, g, pos, p, pins, start);
    IP const ip = integrate_record(*solver, n, pinned);
    IP const sp = step_record(n);
    auto int_p = Buffer::create_from<IP>(tc, BufferUsage::Uniform, std::span(&ip, 1), "int-p");
    auto step_p = Buffer::create_from<IP>(tc, BufferUsage::Uniform, std::span(&sp, 1), "step-p");
    ASSERT_TRUE(int_p && step_p);
    ASSERT_TRUE(encode_integrate(*solver, run.buffers, 0, *int_p).has_value());
    // Has to follow the integration, which writes the partial energies summed here.
    ASSERT_TRUE(encode_step_update(*solver, run.buffers, *step_p).has_value());
    submit_commands(tc);
    std::vector<Point> const moved = read_points(tc, run.buffers.pos[1], n);
    State const after = read_back_as<State>(tc, run.buffers.state, 1).value()[0];

    std::vector<Point> forces(n);
    // Computed again on the CPU from the unmoved positions, as the energy belongs to the forces
    // before the move.
    layout::force_step(g, pos, p, Point{0, 0}, forces);
    double const energy = layout::force_energy(forces);
    std::vector<Point> cpu = pos;
    auto report = layout::cpu_force_solve(g, cpu, p, 1, step, pins, nullptr);
    ASSERT_TRUE(report.has_value()) << report.error().display();
    for (std::uint32_t v = 0; v < n; ++v) {
      if (pinned && pins[v]) {
        // Compared exactly: a pinned node's position has to be carried over unchanged, not moved
        // by a tiny amount.
        EXPECT_EQ(moved[v], pos[v]) << "pinned node " << v << " moved";
        continue;
      }
      // The move is the step along the force's direction: compare the moves.
      float const dx = (moved[v][0] - pos[v][0]) - (cpu[v][0] - pos[v][0]);
      float const dy = (moved[v][1] - pos[v][1]) - (cpu[v][1] - pos[v][1]);
      // The first term allows an error of 1e-4 of the step in the move. The second allows for
      // rounding when a small move is added to a coordinate and subtracted again, which grows with
      // the distance from the origin.
      EXPECT_LE(std::hypot(dx, dy), 1e-4f * step + 1e-6f * std::hypot(pos[v][0], pos[v][1])) << "node " << v;
    }
    EXPECT_NEAR(after.energy, energy, 1e-4 * energy);
    EXPECT_EQ(after.energy0, after.energy);
    // Equal without a tolerance, so the GPU must apply the same step rule as the CPU solver and
    // not just a similar one.
    EXPECT_EQ(after.step, report->final_step);
    EXPECT_EQ(after.progress, 1u);
    EXPECT_EQ(after.iter, 1u);
    EXPECT_EQ(after.converged, 0u);
  }
}

TEST(GpuForcePasses, IntegrateMovesByTheStepAlongFiniteNonZeroForcesOnly) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto solver = GpuBarnesHutSolver::create(tc, 1);
  ASSERT_TRUE(solver.has_value()) << solver.error().display();
  float const inf = std::numeric_limits<float>::infinity();
  float const nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<Point> const pos{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}};
  // One force for each branch: an ordinary one, zero, infinite, NaN, one on a pinned node and a
  // very small one.
  std::vector<Point> const force{{3, 4}, {0, 0}, {inf, 0}, {nan, 1}, {0, 2}, {-1e-3f, 0}};
  std::vector<std::uint8_t> const pins{0, 0, 0, 0, 1, 0};
  struct Case {
    char const* what;
    std::uint32_t converged;
    std::vector<Point> expected;
  };
  // Only the direction of a force counts. (3, 4) has length 5, so a step of 2 moves the node by
  // (1.2, 1.6); the force of -1e-3 still moves its node by the full 2. Zero, infinite, NaN and
  // pinned entries stay put, and once converged so does everything else.
  Case const cases[] = {
      {"moving", 0, {{1 + 1.2f, 1 + 1.6f}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6 - 2, 6}}},
      {"converged", 1, pos},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    State const s{2.0f, 10.0f, 0, 4, 0.9f, 0.1f, c.converged, 10.0f};
    auto b = SolverBuffers::create(tc, pos.size(), flat(pos), pins, s);
    ASSERT_TRUE(b.has_value()) << b.error().display();
    // Forces are written by hand, so no tree or force pass runs before the integration.
    ASSERT_TRUE(b->force.write(tc, 0, std::as_bytes(std::span(force))).has_value());
    IP const ip = integrate_record(*solver, b->n, true);
    IP const sp = step_record(b->n);
    auto int_p = Buffer::create_from<IP>(tc, BufferUsage::Uniform, std::span(&ip, 1), "int-p");
    auto step_p = Buffer::create_from<IP>(tc, BufferUsage::Uniform, std::span(&sp, 1), "step-p");
    ASSERT_TRUE(encode_integrate(*solver, *b, 0, *int_p).has_value());
    ASSERT_TRUE(encode_step_update(*solver, *b, *step_p).has_value());
    submit_commands(tc);
    std::vector<Point> const out = read_points(tc, b->pos[1], pos.size());
    for (std::size_t v = 0; v < pos.size(); ++v) {
      EXPECT_NEAR(out[v][0], c.expected[v][0], 1e-6f) << "node " << v;
      EXPECT_NEAR(out[v][1], c.expected[v][1], 1e-6f) << "node " << v;
    }
    // Squared norms of the finite forces, pinned ones included: 25 + 4 + 1e-6.
    EXPECT_NEAR(read_back_as<float>(tc, b->eparts, 1).value()[0], 29.0f, 1e-5f);
    State const after = read_back_as<State>(tc, b->state, 1).value()[0];
    if (c.converged) {
      // A byte comparison covers all fields at once, so even the iteration count and the stored
      // energy must stay as they were.
      EXPECT_EQ(std::memcmp(&after, &s, sizeof(State)), 0) << "a converged state changed";
    } else {
      EXPECT_EQ(after.iter, 5u);
      EXPECT_NEAR(after.energy, 29.0f, 1e-5f);
    }
  }
}

TEST(GpuForcePasses, StepUpdateFollowsTheAdaptiveStepRule) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto solver = GpuBarnesHutSolver::create(tc, 1);
  ASSERT_TRUE(solver.has_value()) << solver.error().display();
  std::uint32_t const n = 600;  // three energy parts
  // A cooling factor of 0.5 and a threshold of 0.3 keep the steps at powers of two, which allows
  // exact comparison below.
  State const start{1.0f, std::numeric_limits<float>::infinity(), 0, 0, 0.5f, 0.3f, 0, 0};
  // No positions or pins are passed, because only the step update runs and it works on the energy
  // parts and the state.
  auto b = SolverBuffers::create(tc, n, {}, {}, start);
  ASSERT_TRUE(b.has_value()) << b.error().display();
  IP const sp = step_record(n);
  ASSERT_EQ(sp.extra, 3u);
  auto step_p = Buffer::create_from<IP>(tc, BufferUsage::Uniform, std::span(&sp, 1), "step-p");
  ASSERT_TRUE(step_p.has_value());
  struct Row {
    float energy;  // split over the three parts
    float step;
    std::uint32_t progress;
    std::uint32_t iter;
    std::uint32_t converged;
  };
  // The fifth fall in a row divides the step by the cooling factor, 1 / 0.5 = 2, and resets the
  // count. The rise from 5 to 6 halves it to 1, and the repeated 6 halves it again to 0.5. After
  // one more fall the rise to 2 gives 0.25, which is below 0.3, so the state converges at
  // iteration 10 and the last row changes nothing.
  Row const rows[] = {
      {10, 1, 1, 1, 0},    {9, 1, 2, 2, 0},   {8, 1, 3, 3, 0},
      {7, 1, 4, 4, 0},     {6, 2, 0, 5, 0},   // the fifth fall widens the step
      {5, 2, 1, 6, 0},                        // the sixth starts a new count
      {6, 1, 0, 7, 0},     {6, 0.5f, 0, 8, 0},  // a rise (or no fall) narrows it
      {1, 0.5f, 1, 9, 0},  {2, 0.25f, 0, 10, 1},  // below 0.3: converged
      {0.5f, 0.25f, 0, 10, 1},                    // frozen
  };
  float previous = std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    Row const& r = rows[i];
    SCOPED_TRACE("row " + std::to_string(i));
    // One half and two quarters add up to the row's energy without rounding, so the sum can be
    // compared exactly whatever the order of the parts.
    std::array<float, 3> const parts{r.energy * 0.5f, r.energy * 0.25f, r.energy * 0.25f};
    ASSERT_TRUE(b->eparts.write(tc, 0, std::as_bytes(std::span(parts))).has_value());
    ASSERT_TRUE(encode_step_update(*solver, *b, *step_p).has_value());
    submit_commands(tc);
    State const s = read_back_as<State>(tc, b->state, 1).value()[0];
    EXPECT_EQ(s.step, r.step);
    EXPECT_EQ(s.progress, r.progress);
    EXPECT_EQ(s.iter, r.iter);
    EXPECT_EQ(s.converged, r.converged);
    // While the solver runs, the iteration count is one more than the row index. In the frozen
    // last row it stays at 10 instead of 11, and the stored energy must still be the 2 from the
    // row before.
    float const seen = r.iter == i + 1 ? r.energy : previous;
    EXPECT_EQ(s.energy, seen);
    EXPECT_EQ(s.energy0, seen);
    previous = seen;
  }
}

TEST(GpuForcePasses, AnEmptyWindowPastTheLastEntryStaysInsideTheBuffer) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  // 128 words are 512 bytes, so an entry index of 128 points just past the end.
  std::vector<std::uint32_t> const words(128, 7);
  auto nbr = Buffer::create_from<std::uint32_t>(tc, BufferUsage::Storage, words, "nbr");
  ASSERT_TRUE(nbr.has_value());
  struct Case {
    std::uint64_t ebase, eend, offset, size;
  };
  // An empty window is bound as one word, since GL refuses a range of size zero. For entries 128
  // to 128 the start would be byte 512, where no word is left, so the window steps back to offset
  // 256.
  Case const cases[] = {
      {0, 128, 0, 512},    // the whole buffer
      {64, 64, 256, 4},    // an empty window inside: one word
      {128, 128, 256, 4},  // trailing empty rows: the last aligned word
  };
  for (auto const& c : cases) {
    StorageRange const r = csr_window(*nbr, c.ebase, c.eend);
    EXPECT_EQ(r.offset, c.offset) << c.ebase;
    // The size is optional; a range without one would compare as 0 and fail each of these cases.
    EXPECT_EQ(r.size.value_or(0), c.size) << c.ebase;
  }
}

}  // namespace
}  // namespace orbel::gpu
