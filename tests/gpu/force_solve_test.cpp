// GpuBarnesHutSolver::solve: the loop, its reports, its failures and the
// levels it leaves to the CPU.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gpu/force_solver.hpp"
#include "gpu/layout_engines.hpp"
#include "gpu_support.hpp"
#include "level_fixtures.hpp"
#include "layout/force.hpp"

namespace orbel::gpu {
namespace {

using layout::Point;

// A symmetric unweighted level: a ring with random chords, unit masses.
layout::LayoutGraph ring_level(std::uint32_t n, std::uint32_t chords, std::uint32_t seed) {
  // The engine is seeded from the argument, so one build gets the same level for the same
  // arguments. n must be at least 1, since n - 1 wraps around for an unsigned 0.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::uint32_t> node(0, n - 1);
  std::vector<layout::NeighbourList> lists(n);
  auto link = [&](std::uint32_t a, std::uint32_t b) {
    // A random chord can draw the same node twice. It is dropped rather than drawn again, so a
    // level may hold fewer chords than asked for.
    if (a == b) return;
    lists[a].push_back({b, 1.0f});
    lists[b].push_back({a, 1.0f});
  };
  // The ring alone gives each node the neighbours v - 1 and v + 1 modulo n, so a ring of three or
  // more nodes has 2n entries and is connected without chords.
  for (std::uint32_t v = 0; v < n; ++v) link(v, (v + 1) % n);
  for (std::uint32_t c = 0; c < chords; ++c) link(node(rng), node(rng));
  for (auto& l : lists) {
    // A chord may repeat a ring edge or another chord. Sorting puts equal ids side by side, which
    // unique needs. Each repeat sits in both end nodes' lists, so removing it from both keeps the
    // level symmetric.
    std::ranges::sort(l);
    auto const dup = std::ranges::unique(l, [](auto const& x, auto const& y) { return x.first == y.first; });
    l.erase(dup.begin(), dup.end());
  }
  return layout::unweighted_graph_from_lists(lists, std::vector<float>(n, 1.0f));
}

// Compares bits, not values: 0.0 and -0.0 count as different, and a NaN equals a NaN with the same
// bits. The size test comes first so that memcmp stays inside both arrays.
bool same_bytes(std::vector<Point> const& a, std::vector<Point> const& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Point)) == 0;
}

// Keeps only the messages logged for the layout target, so other log lines cannot upset the exact
// comparisons below.
std::vector<std::string> layout_log_lines() {
  std::vector<std::string> out;
  for (auto const& l : testing::take_logs())
    if (l.target == kGpuLayoutLogTarget) out.push_back(l.message);
  return out;
}

TEST(GpuForceSolve, ConvergedRunEqualsARunWithItsIterationCountAsBudget) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto solver = GpuBarnesHutSolver::create(tc, 1);
  ASSERT_TRUE(solver.has_value()) << solver.error().display();
  layout::LayoutGraph const g = ring_level(3000, 3000, 1);
  std::vector<Point> const start = testing::random_square_positions(3000, 2, 100.0f);
  store::ForceParams p;
  p.cooling = 0.5f;  // the step falls fast ...
  p.tol = 0.2f;      // ... below a coarse tolerance
  // The run starts at half a spring length and converges below 0.2 of one, so the step has to
  // shrink to under two fifths of its start before the loop may stop.
  float const step = layout::natural_spring_length(g, p) * 0.5f;

  std::vector<Point> first = start;
  // The result has two layers: the outer one carries an error, and the inner one is empty when the
  // solver leaves the level to the CPU. A report exists only if both hold a value.
  auto a = solver->solve(g, first, p, 100, step, nullptr);
  ASSERT_TRUE(a.has_value()) << a.error().display();
  ASSERT_TRUE(a->has_value());
  layout::SolverReport const ra = **a;
  EXPECT_EQ(ra.stop, layout::kStopConverged);
  EXPECT_EQ(ra.backend, "gpu");
  ASSERT_GT(ra.iterations, 0u);
  // Strictly below the budget, so the stop came from the tolerance. The count also serves as the
  // budget of the second run.
  ASSERT_LT(ra.iterations, 100u);
  EXPECT_LT(ra.final_step, layout::natural_spring_length(g, p) * p.tol);
  EXPECT_EQ(ra.mean_displacement, ra.final_step);
  EXPECT_GE(ra.seconds, 0.0);
  EXPECT_FALSE(same_bytes(first, start));

  // The idle iterations between convergence and the read-back moved nothing.
  std::vector<Point> second = start;
  // If the first run converged at iteration 11, say, it would learn so only from the state read
  // after 16, while this run is given 11 and no more. Equal bytes then show that iterations 12 to
  // 16 left the positions alone.
  auto b = solver->solve(g, second, p, ra.iterations, step, nullptr);
  ASSERT_TRUE(b.has_value() && b->has_value());
  EXPECT_EQ((*b)->iterations, ra.iterations);
  EXPECT_EQ((*b)->final_step, ra.final_step);
  EXPECT_TRUE(same_bytes(first, second));
}

TEST(GpuForceSolve, ReadsTheStateEveryEightIterationsAndAfterTheLast) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto solver = GpuBarnesHutSolver::create(tc, 1);
  ASSERT_TRUE(solver.has_value()) << solver.error().display();
  layout::LayoutGraph const g = ring_level(800, 400, 3);
  std::vector<Point> const start = testing::random_square_positions(800, 4, 50.0f);
  store::ForceParams p;
  p.tol = 1e-9f;  // never converges
  struct Case {
    std::uint32_t budget;
    std::vector<std::uint32_t> reads;
  };
  // A read falls on each multiple of 8 and on the last iteration. For 13 that gives 8 and 13; for
  // 16 the two rules meet and 16 is listed once; 3 ends before the first multiple; 0 reads no
  // state.
  Case const cases[] = {{13, {8, 13}}, {16, {8, 16}}, {3, {3}}, {0, {}}};
  for (auto const& c : cases) {
    SCOPED_TRACE("budget " + std::to_string(c.budget));
    std::vector<Point> pos = start;
    // The cases share one solver, so its counts are reset to make the reads checked below those of
    // this solve alone.
    solver->reset_counts();
    auto r = solver->solve(g, pos, p, c.budget, 1.5f, nullptr);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ(solver->state_read_iterations(), c.reads);
    EXPECT_EQ((*r)->stop, layout::kStopBudget);
    EXPECT_EQ((*r)->iterations, c.budget);
    if (c.budget == 0) {
      // Uploaded, read back and checked: the positions come back as they were.
      EXPECT_EQ((*r)->final_step, 1.5f);
      EXPECT_EQ((*r)->mean_displacement, 1.5f);
      // The list of state reads is empty here, so this one read-back is that of the positions.
      EXPECT_EQ(solver->counts().read_backs, 1u);
      EXPECT_TRUE(same_bytes(pos, start));
    } else {
      EXPECT_FALSE(same_bytes(pos, start));
    }
  }
}

TEST(GpuForceSolve, FailuresLeaveThePositionsAsPassed) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto solver = GpuBarnesHutSolver::create(tc, 1);
  ASSERT_TRUE(solver.has_value()) << solver.error().display();
  layout::LayoutGraph const g = ring_level(600, 300, 5);
  std::vector<Point> const start = testing::random_square_positions(600, 6, 50.0f);
  store::ForceParams const p;
  float const inf = std::numeric_limits<float>::infinity();

  std::vector<Point> pos = start;
  // An infinite step drives the coordinates out of the finite range. The check has to come before
  // the result is copied to pos, or the caller would lose its layout.
  auto r = solver->solve(g, pos, p, 5, inf, nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "GPU solver produced non-finite coordinates");
  EXPECT_TRUE(same_bytes(pos, start));

  // The flag is already set on entry, so the solve has to notice it without another thread's help.
  core::CancelFlag cancel{true};
  r = solver->solve(g, pos, p, 5, 1.0f, &cancel);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(core::CoreError::Kind::Cancelled)) << r.error().display();
  EXPECT_TRUE(same_bytes(pos, start));

  // One position short of the node count. This is a caller's error that names both numbers, not a
  // level quietly declined for the CPU.
  std::vector<Point> short_pos(599);
  r = solver->solve(g, short_pos, p, 5, 1.0f, nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "GPU force solve: 599 positions for 600 nodes");
}

TEST(GpuForceSolve, GpuFailuresEndTheSolveWithTheirOwnText) {
  layout::LayoutGraph const g = ring_level(600, 300, 13);
  std::vector<Point> const start = testing::random_square_positions(600, 14, 50.0f);
  {
    SCOPED_TRACE("an error in the shared sink");
    ORBEL_GPU_THREAD_CONTEXT(tc);
    auto solver = GpuBarnesHutSolver::create(tc, 1);
    ASSERT_TRUE(solver.has_value()) << solver.error().display();
    // Raised before the solve begins, so the solve cannot run to its end before the other thread
    // has made its error.
    auto pause = std::make_shared<PauseFlag>(true);
    solver->set_pause_flag(pause);
    // While the solve waits on the pause flag, another thread of the same GPU
    // context makes an invalid GL call; its error reaches the shared sink.
    std::thread other([&] {
      auto other_tc = GpuThreadContext::make(tc.context());
      // This name was never handed out by glGenBuffers, so a core profile answers the bind with
      // GL_INVALID_OPERATION.
      if (other_tc) glBindBuffer(GL_ARRAY_BUFFER, 0xFFFFFFF0u);
      // Cleared after the bad call, so the error precedes the solve's release. It is also cleared
      // when no thread context could be made; otherwise the solve, which has no cancel flag here,
      // would wait forever.
      pause->store(false);
    });
    std::vector<Point> pos = start;
    auto r = solver->solve(g, pos, store::ForceParams{}, 12, 1.0f, nullptr);
    // Joined before the first ASSERT: a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the process.
    other.join();
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().text().starts_with("GPU error: GL_INVALID_OPERATION")) << r.error().text();
    EXPECT_TRUE(same_bytes(pos, start));
  }
  {
    SCOPED_TRACE("a lost device");
    // A context of its own: marking it lost must not spoil the shared one.
    auto ctx = create_headless_gpu_context();
    ASSERT_TRUE(ctx.has_value()) << ctx.error().display();
    auto tc = GpuThreadContext::make(*ctx);
    ASSERT_TRUE(tc.has_value());
    auto solver = GpuBarnesHutSolver::create(*tc, 1);
    ASSERT_TRUE(solver.has_value()) << solver.error().display();
    // The loss is written straight into the sink before the solve starts; the device itself keeps
    // working. The reason and the message both return in the error text.
    ctx->sink().record_loss(GpuLossReason::Unknown, "the test pulled the plug");
    std::vector<Point> pos = start;
    auto r = solver->solve(g, pos, store::ForceParams{}, 12, 1.0f, nullptr);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "GPU device lost (Unknown): the test pulled the plug");
    EXPECT_TRUE(same_bytes(pos, start));
  }
}

TEST(GpuForceSolve, CancellingWhilePausedEndsTheSolve) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto engines = new_gpu_layout_engines(tc, 1);
  ASSERT_TRUE(engines.has_value()) << engines.error().display();
  auto flag = std::make_shared<PauseFlag>(true);
  // Both engines must hold this very flag object, not a copy of its value, so that one store
  // pauses or resumes them together.
  share_pause_flag(**engines, flag);
  EXPECT_EQ((*engines)->solver().pause_flag(), flag);
  EXPECT_EQ((*engines)->snap().pause_flag(), flag);
  layout::GpuForceSolver* solver = (*engines)->force_solver();
  ASSERT_EQ(solver, &(*engines)->solver());

  layout::LayoutGraph const g = ring_level(500, 100, 7);
  std::vector<Point> const start = testing::random_square_positions(500, 8, 30.0f);
  std::vector<Point> pos = start;
  core::CancelFlag cancel{false};
  std::thread canceller([&] {
    // Nobody clears the pause flag, so only the cancel flag can end the wait. The delay gives the
    // solve time to start waiting; if it is slower than that, it still ends as cancelled.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel.store(true);
  });
  auto r = solver->solve(g, pos, store::ForceParams{}, 50, 1.0f, &cancel);
  canceller.join();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(core::CoreError::Kind::Cancelled)) << r.error().display();
  EXPECT_TRUE(same_bytes(pos, start));
}

TEST(GpuForceSolve, DeclinesLevelsItDoesNotTake) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  // Empties the log of lines from earlier work, as the last check expects none at all.
  testing::take_logs();
  auto solver = GpuBarnesHutSolver::create(tc, 20000);
  ASSERT_TRUE(solver.has_value()) << solver.error().display();
  layout::LayoutGraph const big = ring_level(20000, 0, 9);
  layout::LayoutGraph const small = ring_level(19999, 0, 9);
  // The offsets are one longer than the node count, and all zeros make each of the 20,000
  // neighbour ranges empty. The node count stays at the threshold, so only the lack of entries can
  // cause the decline.
  layout::LayoutGraph edgeless = big;
  edgeless.offsets.assign(20001, 0);
  edgeless.targets.clear();
  store::ForceParams unit, linear, fa2;
  linear.repulsion = store::Repulsion::Linear;
  fa2.repulsion = store::Repulsion::Fa2;
  struct Case {
    char const* what;
    layout::LayoutGraph const* g;
    store::ForceParams const* p;
    bool taken;
  };
  Case const cases[] = {
      {"19,999 nodes", &small, &unit, false}, {"20,000 nodes", &big, &unit, true},
      {"no entries", &edgeless, &unit, false}, {"linear repulsion", &big, &linear, false},
      {"fa2 repulsion", &big, &fa2, false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Point> const start = testing::random_square_positions(c.g->node_count(), 10, 200.0f);
    std::vector<Point> pos = start;
    // One iteration is enough to tell the cases apart: a level that is taken moves, a declined one
    // keeps its bytes.
    auto r = solver->solve(*c.g, pos, *c.p, 1, 1.0f, nullptr);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(r->has_value(), c.taken);
    EXPECT_EQ(same_bytes(pos, start), !c.taken);
  }
  // These declines need no explanation in the log.
  EXPECT_EQ(layout_log_lines(), std::vector<std::string>{});
}

TEST(GpuForceSolve, LevelsBeyondTheLimitsStayOnTheCpuWithTheReasonLogged) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  layout::LayoutGraph const g = ring_level(1000, 500, 11);
  std::vector<Point> const start = testing::random_square_positions(1000, 12, 50.0f);
  // The first two cases set a limit one byte below the 32,000 needed. In the third the binding
  // limit is exactly 32,000, which the level's own buffers still pass, so the refusal comes from
  // the larger tree.
  struct Case {
    char const* what;
    std::uint64_t max_buffer;
    std::uint64_t max_binding;
    std::string log;
  };
  // A level of 1,000 nodes: largest buffer and binding 32·n = 32,000 bytes;
  // its first tree needs 16 · (n / 2 + 4096) = 73,536 bytes of cell records.
  Case const cases[] = {
      {"buffer", 31999, 1 << 30, R"(TooLarge { what: "buffer", bytes: 32000, limit: 31999 })"},
      {"binding", 1 << 30, 31999, R"(TooLarge { what: "storage binding", bytes: 32000, limit: 31999 })"},
      {"tree past the binding", 1 << 30, 32000, R"(TooLarge { what: "storage binding", bytes: 73536, limit: 32000 })"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from what the context really grants and lowers the binding limit alone. The buffer
    // limit is set on the finished solver below.
    ComputeLimits limits = granted_compute_limits(tc);
    limits.max_binding = c.max_binding;
    auto solver = GpuBarnesHutSolver::create(tc, 1, limits);
    ASSERT_TRUE(solver.has_value()) << solver.error().display();
    solver->set_max_buffer(c.max_buffer);
    testing::take_logs();
    std::vector<Point> pos = start;
    auto r = solver->solve(g, pos, store::ForceParams{}, 10, 1.0f, nullptr);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    // A level that does not fit is a decline with a logged reason, not an error, so a caller can
    // go on with the CPU.
    EXPECT_FALSE(r->has_value());
    EXPECT_TRUE(same_bytes(pos, start));
    EXPECT_EQ(layout_log_lines(), std::vector<std::string>{"layout level of 1000 nodes stays on the CPU: " + c.log});
  }
}

// The GPU memory budget is fixed when a context is made, so the short budget
// needs a process of its own.
void solve_with_one_megabyte_budget(std::uint64_t n) {
  ::setenv("ORBEL_GPU_MEMORY_MB", "1", 1);
  testing::record_logs();
  auto ctx = create_headless_gpu_context();
  // Each failing step has its own exit code from 2 to 5, so a failed death test shows how far the
  // child came. Code 5 covers both an error and a level that was taken.
  if (!ctx) std::exit(2);
  auto tc = GpuThreadContext::make(*ctx);
  if (!tc) std::exit(3);
  auto solver = GpuBarnesHutSolver::create(*tc, 1);
  if (!solver) std::exit(4);
  layout::LayoutGraph const g = ring_level(static_cast<std::uint32_t>(n), 0, 1);
  std::vector<Point> pos = testing::random_square_positions(static_cast<std::uint32_t>(n), 1, 10.0f);
  testing::take_logs();
  auto r = solver->solve(g, pos, store::ForceParams{}, 10, 1.0f, nullptr);
  if (!r || r->has_value()) std::exit(5);
  // EXPECT_EXIT matches its pattern against the child's stderr. The brackets mark both ends of a
  // message, so extra text inside it would not match.
  for (auto const& line : layout_log_lines()) std::fprintf(stderr, "[%s]\n", line.c_str());
  std::exit(0);
}

// The need adds up to 160,000 + 16,000 + 33,554,432 = 33,730,432 bytes against a budget of
// 1,048,576. The fixed 32 MiB alone exceeds it, so the level is declined whatever its size.
TEST(GpuForceSolve, ALevelOverTheMemoryBudgetStaysOnTheCpu) {
  // In this style the child starts the test binary afresh instead of carrying on from a bare fork,
  // which matters once the parent has threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A ring of 1,000 nodes has 2,000 entries: need 160·1000 + 8·2000 + 32 MiB.
  EXPECT_EXIT(solve_with_one_megabyte_budget(1000), ::testing::ExitedWithCode(0),
              R"(\[layout level of 1000 nodes stays on the CPU: OverBudget \{ need: 33730432, budget: 1048576 \}\])");
}

}  // namespace
}  // namespace orbel::gpu
