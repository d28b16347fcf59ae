// The GPU SNAP-tFDP / graph-NE runner: its epoch kernel against a CPU
// transcription, its bookkeeping (parts, masks, schedules, refusals),
// cancellation and pausing, and the errors of a failing device.

#include "gpu/snap_runner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "core/progress.hpp"
#include "core/random.hpp"
#include "gpu/compute.hpp"
#include "gpu/layout_engines.hpp"
#include "gpu_support.hpp"
#include "layout/snap.hpp"

namespace orbel::gpu {
namespace {

using layout::DPoint;

// The first node sits in the high 32 bits and the second in the low 32, so entry(1, 4) is
// 0x0000000100000004. The model unpacks it with a shift by 32 and a truncating cast.
std::uint64_t entry(std::uint32_t u, std::uint32_t v) { return (std::uint64_t{u} << 32) | v; }

// Every edge of `edges` in both directions.
std::vector<std::uint64_t> both_ways(std::vector<std::pair<std::uint32_t, std::uint32_t>> const& edges) {
  // The two directions of an edge stay next to each other, and edges keep their order. That order
  // matters because a part is a run of consecutive entries.
  std::vector<std::uint64_t> out;
  for (auto [a, b] : edges) {
    out.push_back(entry(a, b));
    out.push_back(entry(b, a));
  }
  return out;
}

std::vector<DPoint> spread_positions(std::size_t n, std::uint64_t seed) {
  core::Xoshiro256 g(seed);
  std::vector<DPoint> p(n);
  // Braced initialisation evaluates left to right, so x takes the earlier draw and y the later
  // one. The same seed therefore gives the same layout, which lets a test rebuild its start
  // positions.
  for (auto& q : p) q = {g.unit() * 10.0 - 5.0, g.unit() * 10.0 - 5.0};
  return p;
}

// Only these three settings change. Everything else, such as alpha, beta and the exaggeration,
// keeps its SnapParams default, and the expected values read it back from the same struct.
store::SnapParams snap_params(bool ne, std::uint32_t epochs, std::uint32_t negatives) {
  store::SnapParams p;
  p.ne = ne;
  p.epochs = epochs;
  p.negatives = negatives;
  return p;
}

// The kernel transcribed for the CPU: exact when one invocation holds a
// whole part (at most 64 entries), since the kernel then runs sequentially.
std::uint32_t pcg(std::uint32_t v) {
  // The arithmetic relies on unsigned wrap-around modulo 2^32. The variable shift below is (s >>
  // 28) + 4, which lies between 4 and 19 and so never reaches the word width.
  std::uint32_t const s = v * 747796405u + 2891336453u;
  std::uint32_t const w = ((s >> ((s >> 28u) + 4u)) ^ s) * 277803737u;
  return (w >> 22u) ^ w;
}

// Single precision on purpose: the reference values must round as 32-bit shader arithmetic does,
// so no step of the model may slip into double.
struct Vec2 {
  float x, y;
};
Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 operator*(float s, Vec2 a) { return {s * a.x, s * a.y}; }
float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }

// Replays the run one entry at a time: for each epoch, for each part, it walks the part in its
// drawn order, attracts the pair and then repels u from its negatives. Every update is visible to
// the next entry, so the order of reads and writes is part of the result. Needs n of at least 2
// when negatives are drawn, since the draw divides by n - 1.
std::vector<DPoint> model_epochs(std::size_t n, std::vector<std::uint64_t> const& entries, std::vector<DPoint> start,
                                 store::SnapParams const& p, std::uint64_t seed, std::uint64_t part_size) {
  std::vector<Vec2> pos(n);
  for (std::size_t v = 0; v < n; ++v) pos[v] = {float(start[v][0]), float(start[v][1])};
  std::vector<float> inv(n, 0.0f);
  float beta = float(p.beta);
  if (p.ne) {
    // For graph-NE the configured beta is not used; the mean degree takes its place, and the
    // inverse degrees weight each pair. In the other mode inv stays zero and is never read.
    auto d = layout::snap_inverse_degrees(n, entries);
    inv = d.inverse;
    beta = float(d.mean_degree);
  }
  auto const steps = layout::snap_step_schedule(p.epochs, p.initial_step);
  std::uint32_t const exaggerated = p.ne ? layout::snap_exaggerated_epochs(p.epochs, p.exaggeration_share) : 0;
  for (std::uint32_t e = 0; e < p.epochs; ++e) {
    float const step = float(steps[e]);
    float const alpha = float(p.alpha);
    float const rho = float(e < exaggerated ? p.exaggeration : 1.0);
    // Caps the coefficient at 0.5 and then the distance moved at 4 steps. With l = 0.8, len = 20
    // and step = 1, c is 0.5 and would move the point by 10, so the result is 4 / 20 = 0.2. A zero
    // length cannot pass the comparison, so it never becomes a divisor.
    auto clip = [&](float l, float len) {
      float const c = std::min(l, 0.5f);
      return c * len > 4.0f * step ? 4.0f * step / len : c;
    };
    // The last part may be shorter than part_size: 44 entries in parts of 20 give 20, 20 and 4.
    // The index r feeds the draw, so each part gets its own order in each epoch.
    for (std::uint64_t off = 0, r = 0; off < entries.size(); off += part_size, ++r) {
      auto const cnt = static_cast<std::uint32_t>(std::min<std::uint64_t>(part_size, entries.size() - off));
      SnapPartDraw const draw = snap_part_draw(seed, r, e);
      std::uint32_t const mask = snap_part_mask(cnt);
      EXPECT_LE(cnt, 64u) << "the model holds for one invocation per part";
      // Restarted for every part and epoch, then carried on through all entries of the part.
      // Skipping or adding one negative would shift every later one in that part.
      std::uint32_t rs = pcg(draw.seed ^ pcg(0));
      for (std::uint32_t i = 0; i < cnt; ++i) {
        // An odd multiplier makes this map a permutation of 0..mask, and reapplying it until the
        // index falls below cnt visits each entry exactly once. With cnt = 5, mask = 7, mul = 3
        // and add = 1, i = 0..4 gives 1, 4, 3, 2, 0; i = 2 gets there by way of 7 and 6.
        std::uint32_t x = (draw.mul * i + draw.add) & mask;
        while (x >= cnt) x = (draw.mul * x + draw.add) & mask;
        std::uint64_t const en = entries[off + x];
        auto const u = static_cast<std::uint32_t>(en >> 32);
        auto const v = static_cast<std::uint32_t>(en);
        // A working copy: u collects the attraction and every repulsion here and is stored only
        // after the last negative.
        Vec2 pu = pos[u];
        Vec2 const pv = pos[v];
        Vec2 const d = pv - pu;
        float const q1 = 1.0f / (1.0f + dot(d, d));
        float l = 0;
        float rep = 1.0f;
        if (p.ne) {
          float const w = 0.5f * (inv[u] + inv[v]) * beta;
          // The clip sees the whole product, exaggeration included, so a large rho cannot push a
          // pair past the cap. SNAP-tFDP attraction below is not clipped.
          l = clip(step * alpha * rho * w * q1, std::sqrt(dot(d, d)));
          rep = beta * inv[u];
        } else {
          l = step * alpha * (1.0f + beta * q1);
        }
        pu = pu + l * d;
        // Stored before the negatives are drawn, because v itself may come up as a negative and
        // must then be read at its new place.
        pos[v] = pv - l * d;
        for (std::uint32_t k = 0; k < p.negatives; ++k) {
          rs = pcg(rs);
          // Draws from n - 1 values and steps over u, so a node is never its own negative. With n
          // = 12 and u = 5 the draws 0 to 4 stay, while 5 to 10 become 6 to 11.
          std::uint32_t s = rs % static_cast<std::uint32_t>(n - 1);
          if (s >= u) s += 1;
          Vec2 const ps = pos[s];
          Vec2 const ds = ps - pu;
          float const q = 1.0f + dot(ds, ds);
          float lr = -step * rep / (q * q);
          // The repulsion coefficient is negative and clip only bounds from above, so the sign is
          // turned before the call and back after it.
          if (p.ne) lr = -clip(-lr, std::sqrt(dot(ds, ds)));
          pu = pu + lr * ds;
          pos[s] = ps - lr * ds;
        }
        pos[u] = pu;
      }
    }
  }
  std::vector<DPoint> out(n);
  for (std::size_t v = 0; v < n; ++v) out[v] = {pos[v].x, pos[v].y};
  return out;
}

// The tolerance is relative for coordinates larger than 1 in size and absolute below that, so
// values near zero do not demand impossible precision. The ASSERT only leaves this helper; the
// calling test goes on.
void expect_close(std::vector<DPoint> const& got, std::vector<DPoint> const& want, double rel, std::string const& what) {
  ASSERT_EQ(got.size(), want.size());
  std::size_t wrong = 0;
  std::size_t first = got.size();
  for (std::size_t v = 0; v < got.size(); ++v)
    for (int c = 0; c < 2; ++c) {
      double const tol = rel * std::max(1.0, std::abs(want[v][c]));
      // Written as a negated "within tolerance" so that a NaN, for which every comparison is
      // false, counts as wrong.
      if (!(std::abs(got[v][c] - want[v][c]) <= tol)) {
        ++wrong;
        first = std::min(first, v);
      }
    }
  // The streamed message is evaluated only on failure. That keeps got[first] in range, because
  // first still equals the size when nothing is wrong.
  EXPECT_EQ(wrong, 0u) << what << ": first at node " << first << " got (" << got[first][0] << ", " << got[first][1]
                       << ") want (" << want[first][0] << ", " << want[first][1] << ")";
}

// Unwraps a finished run. An error and a decline both record a test failure and yield an empty
// result, since ASSERT macros cannot be used in a function that returns a value.
layout::GpuSnapDone done_of(core::Result<layout::GpuSnapOutcome> const& r) {
  if (!r) {
    ADD_FAILURE() << r.error().display();
    return {};
  }
  auto const* d = std::get_if<layout::GpuSnapDone>(&*r);
  if (!d) {
    ADD_FAILURE() << "the runner declined";
    return {};
  }
  return *d;
}

TEST(SnapEpochKernel, MatchesTheCpuTranscriptionWhenEachPartIsOneInvocation) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  // A wheel of 12 nodes (hub 0): 22 edges, 44 entries, in a fixed order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  // The spokes join hub 0 to nodes 1 to 11, and i % 11 + 1 closes the rim: 10 leads to 11 and 11
  // back to 1. The 44 entries stay under the 64 that the model allows per part.
  for (std::uint32_t i = 1; i < 12; ++i) {
    edges.push_back({0, i});
    edges.push_back({i, i % 11 + 1});
  }
  std::vector<std::uint64_t> const entries = both_ways(edges);
  std::size_t const n = 12;
  struct Case {
    char const* name;
    bool ne;
    std::uint32_t epochs;
    std::uint32_t negatives;
    std::uint64_t binding;  // 0: the device's own
  } const cases[] = {
      {"SNAP-tFDP, attraction only", false, 1, 0, 0},
      {"SNAP-tFDP with negatives", false, 3, 3, 0},
      {"graph-NE, attraction only", true, 1, 0, 0},
      // 10 epochs at share 0.25: the first 3 exaggerated.
      {"graph-NE with negatives and exaggeration", true, 10, 2, 0},
      // Parts of 20, 20 and 4 entries; the last visited once per epoch.
      {"SNAP-tFDP in three parts", false, 2, 2, 8 * 20},
      {"graph-NE in three parts", true, 2, 1, 8 * 20},
  };
  for (auto const& c : cases) {
    std::optional<SnapRunnerLimits> limits;
    // Only the binding size is lowered; the workgroup limit stays the device's. At 160 bytes the
    // 12 positions still fit at 8 bytes each, so only the entries are split.
    if (c.binding) limits = SnapRunnerLimits{c.binding, tc.info().granted_limits.max_compute_workgroups_per_dimension};
    auto runner = SnapEpochRunner::create(tc, limits);
    ASSERT_TRUE(runner.has_value()) << runner.error().display();
    store::SnapParams const p = snap_params(c.ne, c.epochs, c.negatives);
    std::vector<DPoint> const start = spread_positions(n, 3);
    std::vector<DPoint> pos = start;
    auto r = runner->run_epochs(n, entries, pos, p, 77, nullptr, nullptr);
    auto const& done = done_of(r);
    std::uint64_t const part = c.binding ? c.binding / 8 : entries.size();
    // Rounds the part count up: 44 entries in parts of 20 give (44 + 19) / 20 = 3, and an unsplit
    // run gives 1.
    EXPECT_EQ(done.backend, snap_backend_text((entries.size() + part - 1) / part)) << c.name;
    expect_close(pos, model_epochs(n, entries, start, p, 77, part), 1e-5, c.name);
  }
}

TEST(SnapEpochKernel, DisjointEntriesGiveTheClosedFormUpdateOnAnyGrid) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  // A perfect matching: no two entries share a node, so invocations never
  // race and every entry moves its pair exactly once per epoch.
  std::uint32_t const pairs = 100000;
  std::size_t const n = 2 * std::size_t{pairs};
  std::vector<std::uint64_t> entries(pairs);
  // Alternates which node of the pair comes first: i = 0 gives (0, 1) and i = 1 gives (3, 2). Both
  // roles thus fall on even and odd node numbers.
  for (std::uint32_t i = 0; i < pairs; ++i) entries[i] = entry(2 * i + (i % 2), 2 * i + 1 - (i % 2));
  std::vector<DPoint> const start = spread_positions(n, 9);
  // With two workgroups per dimension the grid is 2 x 4.
  auto runner = SnapEpochRunner::create(tc, SnapRunnerLimits{tc.info().granted_limits.max_storage_buffer_binding_size, 2});
  ASSERT_TRUE(runner.has_value()) << runner.error().display();
  for (bool ne : {false, true}) {
    // No negatives, because a random one could touch another pair's node and bring back the races
    // that the matching rules out.
    store::SnapParams const p = snap_params(ne, 1, 0);
    std::vector<DPoint> pos = start;
    done_of(runner->run_epochs(n, entries, pos, p, 5, nullptr, nullptr));
    // graph-NE: each u starts one entry and each v none, so the pair weight
    // is 0.5 (1 + 0) times the mean of 0.5 entries per node; one epoch at a
    // share of 0.25 exaggerates none.
    float const step = 1.0f;
    float const w = 0.5f * (1.0f + 0.0f) * 0.5f;
    std::vector<DPoint> want(n);
    for (std::uint64_t e : entries) {
      auto const u = static_cast<std::uint32_t>(e >> 32);
      auto const v = static_cast<std::uint32_t>(e);
      Vec2 const pu{float(start[u][0]), float(start[u][1])};
      Vec2 const pv{float(start[v][0]), float(start[v][1])};
      Vec2 const d = pv - pu;
      float const len = std::sqrt(dot(d, d));
      float const q1 = 1.0f / (1.0f + dot(d, d));
      float l = step * float(p.alpha) * (1.0f + float(p.beta) * q1);
      if (ne) {
        // The same two caps as the model's clip, written out for a step of 1: at most 0.5 as
        // coefficient and at most 4 as distance.
        l = std::min(step * float(p.alpha) * 1.0f * w * q1, 0.5f);
        if (l * len > 4.0f * step) l = 4.0f * step / len;
      }
      Vec2 const nu = pu + l * d;
      Vec2 const nv = pv - l * d;
      want[u] = {nu.x, nu.y};
      want[v] = {nv.x, nv.y};
    }
    // Tighter than the wheel test, as each node here has moved once and carries no rounding from
    // earlier updates.
    expect_close(pos, want, 1e-6, ne ? "graph-NE" : "SNAP-tFDP");
  }
}

TEST(SnapEpochRunner, Bookkeeping) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto runner = SnapEpochRunner::create(tc);
  ASSERT_TRUE(runner.has_value()) << runner.error().display();
  std::vector<std::uint64_t> const ring = both_ways({{0, 1}, {1, 2}, {2, 3}, {3, 0}});

  // Not applicable: the CPU epochs run instead.
  {
    // A decline is a successful result holding another alternative, so the test checks has_value
    // first and the alternative second. Two nodes cause it here, and an empty entry list does
    // below.
    std::vector<DPoint> two = spread_positions(2, 1);
    auto r = runner->run_epochs(2, both_ways({{0, 1}}), two, snap_params(false, 5, 1), 1, nullptr, nullptr);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(std::holds_alternative<layout::GpuSnapDeclined>(*r));
    std::vector<DPoint> four = spread_positions(4, 1);
    auto none = runner->run_epochs(4, {}, four, snap_params(false, 5, 1), 1, nullptr, nullptr);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(std::holds_alternative<layout::GpuSnapDeclined>(*none));
  }

  // No epochs: positions go through f32 and back, nothing reports progress.
  {
    std::vector<DPoint> const start = spread_positions(4, 2);
    std::vector<DPoint> pos = start;
    core::ProgressCell cell("epochs");
    auto const& done = done_of(runner->run_epochs(4, ring, pos, snap_params(false, 0, 3), 1, nullptr, &cell));
    EXPECT_EQ(done.final_step, 1.0);
    EXPECT_EQ(done.backend, "gpu (lock-free, 1 part)");
    for (std::size_t v = 0; v < 4; ++v)
      for (int c = 0; c < 2; ++c) EXPECT_EQ(pos[v][c], double(float(start[v][c])));
    EXPECT_EQ(core::progress_snapshot(cell).done, 0u);
  }

  // The last of 100 epochs steps 0.01 + 0.99 * 0.02^(99/100); progress ends at 100.
  {
    std::vector<DPoint> pos = spread_positions(4, 2);
    core::ProgressCell cell("epochs");
    auto const& done = done_of(runner->run_epochs(4, ring, pos, snap_params(true, 100, 1), 1, nullptr, &cell));
    // The exponent is 0.99, not 1, so the final step is about 0.0306 and stays above the 0.0298 a
    // full exponent would give. The next check wants the very value of the schedule, bit for bit.
    EXPECT_NEAR(done.final_step, 0.01 + 0.99 * std::pow(0.02, 0.99), 1e-12);
    EXPECT_EQ(done.final_step, layout::snap_step_schedule(100, 1.0).back());
    EXPECT_EQ(core::progress_snapshot(cell).done, 100u);
  }
  // A share of 0.25 of 10 epochs is 2.5 and comes out as 3, so the half is not cut off.
  EXPECT_EQ(layout::snap_exaggerated_epochs(10, 0.25), 3u);

  // The mask is the smallest 2^k - 1 that covers the indices 0 to cnt - 1: 64 entries need 63, one
  // more needs 127. The count is 64 bits wide so that 2^32 can be expressed.
  struct MaskCase {
    std::uint64_t cnt;
    std::uint32_t mask;
  } const masks[] = {{0, 0}, {1, 0}, {2, 1}, {4, 3}, {5, 7}, {64, 63}, {65, 127}, {0x100000000ull, 0xFFFFFFFFu}};
  for (auto const& m : masks) EXPECT_EQ(snap_part_mask(m.cnt), m.mask) << m.cnt;

  // Per-part draws are the item seed's xoshiro256** stream.
  core::Xoshiro256 g(core::item_seed(42, 3 | (std::uint64_t{7} << 16)));
  // The three draws must be taken in this order. Setting the low bit makes the multiplier odd,
  // without which the walk over a part would repeat some entries and miss others.
  std::uint32_t const mul = static_cast<std::uint32_t>(g.next()) | 1u;
  std::uint32_t const add = static_cast<std::uint32_t>(g.next());
  std::uint32_t const seed = static_cast<std::uint32_t>(g.next());
  EXPECT_EQ(snap_part_draw(42, 3, 7), (SnapPartDraw{mul, add, seed}));
}

TEST(SnapEpochRunner, RefusesWhatTheGpuCannotHoldOrReadSafely) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  std::uint32_t const m = tc.info().granted_limits.max_compute_workgroups_per_dimension;
  // A binding of 80 bytes holds 10 positions (entries in parts of 10).
  auto small = SnapEpochRunner::create(tc, SnapRunnerLimits{80, m});
  ASSERT_TRUE(small.has_value());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t i = 0; i < 11; ++i) edges.push_back({i, (i + 1) % 11});
  std::vector<std::uint64_t> const eleven = both_ways(edges);

  std::vector<DPoint> pos11 = spread_positions(11, 4);
  // Entries can be split into parts but positions cannot: 22 entries would fit in three parts of
  // 10, yet the eleventh position has no room, and the run is refused.
  auto over = small->run_epochs(11, eleven, pos11, snap_params(false, 2, 1), 1, nullptr, nullptr);
  ASSERT_FALSE(over.has_value());
  EXPECT_TRUE(over.error().is(core::CoreError::Kind::Unsupported));
  EXPECT_EQ(over.error().display(), "unsupported: 11 positions exceed the GPU binding limit");

  std::vector<std::uint64_t> ten_ring;
  for (std::uint32_t i = 0; i < 10; ++i) {
    ten_ring.push_back(entry(i, (i + 1) % 10));
    ten_ring.push_back(entry((i + 1) % 10, i));
  }
  std::vector<DPoint> pos10 = spread_positions(10, 4);
  // One node fewer fits exactly, and the ring's 20 entries go through in two parts of 10.
  EXPECT_EQ(done_of(small->run_epochs(10, ten_ring, pos10, snap_params(false, 2, 1), 1, nullptr, nullptr)).backend,
            "gpu (lock-free, 2 parts)");

  auto runner = SnapEpochRunner::create(tc);
  ASSERT_TRUE(runner.has_value());
  struct Case {
    char const* name;
    std::vector<std::uint64_t> entries;
    double alpha;
    std::size_t positions;
    std::string message;
  } const cases[] = {
      {"an entry with v = n", {entry(0, 1), entry(1, 4)}, 0.1, 4, "validation error: SNAP epochs: entry (1, 4) outside 4 nodes"},
      {"an entry with u = n", {entry(4, 1), entry(1, 0)}, 0.1, 4, "validation error: SNAP epochs: entry (4, 1) outside 4 nodes"},
      {"positions that do not match n", {entry(0, 1), entry(1, 0)}, 0.1, 3, "validation error: SNAP epochs: 3 positions for 4 nodes"},
      {"an alpha that drives positions to infinity", both_ways({{0, 1}, {1, 2}, {2, 3}}), 1e38, 4,
       "GPU SNAP-tFDP produced non-finite positions"},
  };
  for (auto const& c : cases) {
    std::vector<DPoint> const start = spread_positions(c.positions, 6);
    std::vector<DPoint> pos = start;
    store::SnapParams p = snap_params(false, 3, 1);
    // 1e38 still fits a float, whose largest value is about 3.4e38, so this case passes the input
    // checks and overflows only while positions are being updated.
    p.alpha = c.alpha;
    auto r = runner->run_epochs(4, c.entries, pos, p, 1, nullptr, nullptr);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().display(), c.message) << c.name;
    // Refusals come before anything moves.
    if (c.alpha < 1) {
      EXPECT_EQ(pos, start) << c.name;
    }
  }
}

TEST(SnapEpochRunner, CancellationLeavesThePositionsUntouched) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto engines = new_gpu_layout_engines(tc, 20000);
  ASSERT_TRUE(engines.has_value()) << engines.error().display();
  // Both accessors must lead to the same solver object, and the node threshold passed at creation
  // must reach it.
  EXPECT_EQ((*engines)->force_solver(), &(*engines)->solver());
  EXPECT_EQ((*engines)->solver().min_nodes(), 20000u);
  layout::GpuSnapRunner* runner = (*engines)->snap_runner();
  ASSERT_NE(runner, nullptr);
  std::vector<std::uint64_t> const ring = both_ways({{0, 1}, {1, 2}, {2, 3}, {3, 0}});
  std::vector<DPoint> const start = spread_positions(4, 8);

  core::CancelFlag cancelled{true};
  std::vector<DPoint> pos = start;
  auto early = runner->run_epochs(4, ring, pos, snap_params(false, 5, 1), 1, &cancelled, nullptr);
  ASSERT_FALSE(early.has_value());
  EXPECT_TRUE(early.error().is(core::CoreError::Kind::Cancelled));
  EXPECT_EQ(pos, start);

  // Paused: the run sleeps before its first dispatch until another thread
  // cancels it.
  auto pause = std::make_shared<PauseFlag>(true);
  // Set through the engines object, yet it has to take effect on the runner obtained from it
  // earlier.
  share_pause_flag(**engines, pause);
  core::CancelFlag cancel{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel.store(true);
  });
  auto paused = runner->run_epochs(4, ring, pos, snap_params(false, 5, 1), 1, &cancel, nullptr);
  // Joined before any ASSERT, since an early return that destroyed a joinable thread would
  // terminate the whole test program.
  canceller.join();
  ASSERT_FALSE(paused.has_value());
  EXPECT_TRUE(paused.error().is(core::CoreError::Kind::Cancelled));
  EXPECT_EQ(pos, start);

  // Cleared, the same runner completes.
  pause->store(false);
  EXPECT_EQ(done_of(runner->run_epochs(4, ring, pos, snap_params(false, 5, 1), 1, nullptr, nullptr)).backend,
            "gpu (lock-free, 1 part)");
}

TEST(SnapEpochRunner, AGlErrorDuringTheRunFailsIt) {
  ORBEL_GPU_THREAD_CONTEXT(tc);
  auto runner = SnapEpochRunner::create(tc);
  ASSERT_TRUE(runner.has_value());
  auto pause = std::make_shared<PauseFlag>(true);
  runner->set_pause_flag(pause);
  // Another thread of the same GPU context makes invalid GL calls while the
  // run works; their errors reach the shared sink. The run counts only errors
  // recorded after it started, and a loaded machine may start it late, so the
  // calls go on (the first ones while the run is held by the pause flag) until
  // the run has returned.
  // The pause is released only after 20 calls made once the run has been
  // asked for, so a late start cannot let it finish before any error.
  std::atomic<bool> done{false}, asked{false};
  std::thread other([&] {
    // If this thread gets no context it makes no GL calls, but the loop still lifts the pause. The
    // run then finishes and the test fails on its result instead of hanging.
    auto other_tc = GpuThreadContext::make(tc.context());
    for (int since_asked = 0; !done.load();) {
      // The name was never generated, which a core profile rejects with GL_INVALID_OPERATION, the
      // text the test looks for at the end.
      if (other_tc) glBindBuffer(GL_ARRAY_BUFFER, 0xFFFFFFF0u);
      // The counter starts only once asked is set, because && skips the increment before that.
      // Comparing with == lifts the pause a single time.
      if (asked.load() && ++since_asked == 20) pause->store(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pause->store(false);
  });
  std::vector<DPoint> pos = spread_positions(4, 8);
  asked.store(true);
  auto r = runner->run_epochs(4, both_ways({{0, 1}, {1, 2}, {2, 3}}), pos, snap_params(false, 3, 1), 1, nullptr,
                              nullptr);
  // Must come before the join, as the other thread loops until it sees this flag.
  done.store(true);
  other.join();
  ASSERT_FALSE(r.has_value());
  // Whichever step of the run sees the error first reports it: the epochs'
  // check ("GPU error: …") or the creation of one of its buffers.
  EXPECT_NE(r.error().text().find("GL_INVALID_OPERATION"), std::string::npos) << r.error().text();
}

TEST(GpuDeviceWait, ALostContextFailsTheNextWait) {
  // A context of its own: marking it lost must not spoil the shared one.
  auto ctx = create_headless_gpu_context();
  ASSERT_TRUE(ctx.has_value()) << ctx.error().display();
  auto tc = GpuThreadContext::make(*ctx);
  ASSERT_TRUE(tc.has_value());
  auto buffer = Buffer::create_zeroed(*tc, BufferUsage::Storage, 64, "lost");
  ASSERT_TRUE(buffer.has_value());
  // A wait that succeeds first shows that the later failure comes from the recorded loss and not
  // from the fresh context.
  ASSERT_TRUE(wait_idle(*tc).has_value());
  // The loss is only written to the sink; the context itself keeps working. Waits and read-backs
  // must therefore consult the sink and pass on its reason and message.
  ctx->sink().record_loss(GpuLossReason::Unknown, "the test pulled the plug");
  auto waited = wait_idle(*tc);
  ASSERT_FALSE(waited.has_value());
  EXPECT_EQ(waited.error().display(), "GPU device lost (Unknown): the test pulled the plug");
  auto read = read_back(*tc, *buffer, 16);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().display(), "GPU device lost (Unknown): the test pulled the plug");
}

}  // namespace
}  // namespace orbel::gpu
