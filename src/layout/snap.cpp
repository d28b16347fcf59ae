/*
 * Moves graph nodes in the plane by visiting directed entries, each packed into 64 bits with the
 * source node in the high half and the target in the low half. The builders derive a shuffled
 * entry list and random start positions from a seed. The epoch driver validates parameters, sizes
 * and entries first, because the inner loops index positions without checks. It then passes slices
 * of entries, a step size and a generator key to one kernel, whose coordinate access differs
 * between sequential and parallel runs. Slices are private to a worker, positions are shared. The
 * scale and edge-length helpers measure a layout through medians.
 */
#include "layout/snap.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "core/numeric.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "core/try.hpp"

namespace orbel::layout {

namespace {

// Changing this value changes the entry order that build_snap_entries gives for a seed, and with
// it the resulting layouts.
constexpr std::uint64_t kEntryShuffleStream = 0x8da171726c36f337ull;

// Draws run this many swaps ahead of the swaps themselves, so the random
// slot of each swap is already on its way from memory when it is needed: on
// a large entry list every swap is a cache miss otherwise. The draws and the
// swaps happen in the same order as in the plain loop, so the permutation is
// the same.
constexpr std::size_t kShuffleAhead = 16;

template <class Vec>
void shuffle(Vec& items, core::Xoshiro256& g) {
  std::size_t const len = items.size();
  if (len < 2) return;
  // Swap t (t = 0 … len − 2) exchanges items[len − 1 − t] with a draw below len − t.
  std::size_t const swaps = len - 1;
  std::size_t ahead[kShuffleAhead];
  auto draw = [&](std::size_t t) {
    std::size_t const r = g.below(len - t);
    ahead[t % kShuffleAhead] = r;
    __builtin_prefetch(&items[r], 1, 3);
  };
  for (std::size_t t = 0; t < std::min(swaps, kShuffleAhead); ++t) draw(t);
  for (std::size_t t = 0; t < swaps; ++t) {
    std::size_t const r = ahead[t % kShuffleAhead];
    // Draw t + 16 lands in the ring slot that was just read, so r has to be taken first. With len
    // = 20 there are 19 swaps: draws 0 to 15 come from the loop above, and t = 0, 1, 2 trigger
    // draws 16, 17, 18.
    if (t + kShuffleAhead < swaps) draw(t + kShuffleAhead);
    std::swap(items[len - 1 - t], items[r]);
  }
}

// Position access of the two modes: plain in the sequential mode, relaxed
// atomic in the parallel mode (lock-free on doubles, no ordering cost).
struct PlainAccess {
  static double load(double& x) { return x; }
  static void store(double& x, double v) { x = v; }
};
// Load and store are separate operations, so another worker's store between them is overwritten,
// and a reader may see the new x of a node with its old y.
struct RelaxedAccess {
  static double load(double& x) { return std::atomic_ref<double>(x).load(std::memory_order_relaxed); }
  static void store(double& x, double v) { std::atomic_ref<double>(x).store(v, std::memory_order_relaxed); }
};

// Read-only inputs common to the chunks of a run. p and inv refer to objects owned by
// run_snap_epochs, which must outlive the epochs.
struct EpochInputs {
  store::SnapParams const& p;
  std::uint64_t seed;
  std::size_t n;
  InverseDegrees const* inv;  // graph-NE only
};

// Negative samples are drawn this many slots ahead of their use (the entries
// of the next few visits), and the positions they and the next entries name
// are prefetched: a visit touches 2 + negatives random nodes, and on a large
// component each is a miss to memory that would otherwise be waited for one
// after the other. The generator is read in exactly the order of the plain
// loop (the chunk shuffle first, then the samples visit by visit), so the
// results are the same; above kMaxAheadNegatives samples per visit (small
// components, whose positions stay in cache) the samples are drawn as used.
constexpr std::size_t kAheadSlots = 64;
constexpr std::uint32_t kMaxAheadNegatives = 16;

struct EntryForces {
  bool ne;
  double alpha, beta, s, t, cap, mean_degree;
  float const* inverse;  // graph-NE only

  // Returns the fraction of the gap between i and j that each end moves towards the other. Without
  // ne the factor falls from (beta + 1) · alpha · s at distance 0 towards alpha · s far away, and
  // no cap applies.
  double attraction(std::uint32_t i, std::uint32_t j, double dx, double dy) const {
    double const q = 1.0 + dx * dx + dy * dy;
    if (!ne) return (beta / q + 1.0) * alpha * s;
    float const pair = inverse[i] + inverse[j];
    // The degree terms cancel on a regular graph: with 4 entries at both nodes and a mean of 4,
    // (0.25 + 0.25) · 0.5 · 4 = 1. The limit of 0.5 makes the two ends meet at the midpoint at
    // most, instead of passing each other.
    double h = std::min(t * alpha * s * double(pair) * 0.5 * mean_degree / q, 0.5);
    double const len = std::sqrt(dx * dx + dy * dy);
    // Keeps each end's move within cap. With s = 1 the cap is 4: a gap of 20 and h = 0.5 would
    // move 10, so h becomes 0.2 and the move 4.
    if (len * h > cap) h = cap / len;
    return h;
  }
  // Returns the fraction of the offset by which i and the sample each move apart. Only the degree
  // of i counts, not that of the sample. Two nodes at the same point have offset 0 and do not
  // separate here, whatever the factor.
  double repulsion(std::uint32_t i, double ex, double ey) const {
    double const Q = 1.0 + ex * ex + ey * ey;
    if (!ne) return s / (Q * Q);
    double f = std::min(double(inverse[i]) * mean_degree * s / (Q * Q), 0.5);
    double const len = std::sqrt(ex * ex + ey * ey);
    if (len * f > cap) f = cap / len;
    return f;
  }
};

// Runs one epoch over one slice of entries. The generator depends only on the seed and key, but
// the shuffle starts from the order the previous epoch left, so the incoming entry order also
// affects the result. Entries must already be checked against n, and n must be at least 2 for
// sampling.
template <class Access>
void epoch_chunk(EpochInputs const& in, std::span<std::uint64_t> chunk, std::span<DPoint> pos, double s, double t,
                 std::uint64_t key) {
  core::Xoshiro256 g(core::item_seed(in.seed, key));
  shuffle(chunk, g);
  EntryForces const F{in.p.ne,        in.p.alpha, in.p.beta, s, t, 4.0 * s, in.inv ? in.inv->mean_degree : 0.0,
                      in.inv ? in.inv->inverse.data() : nullptr};
  std::uint32_t const negatives = in.p.negatives;
  std::uint64_t const others = in.n - 1;
  auto sample = [&](std::uint32_t i) {
    std::uint64_t r = g.below(others);
    // Closes the hole at i, so the n − 1 draws map evenly onto the other nodes. With n = 5 and i =
    // 2, draws 0, 1, 2, 3 become 0, 1, 3, 4. The partner j and repeated nodes can still come up.
    if (r >= i) ++r;
    return static_cast<std::uint32_t>(r);
  };
  // Pulls i and j together, writing j at once; returns i's new position,
  // which the negative samples then move further.
  auto attract = [&](std::uint32_t i, std::uint32_t j, double& xi, double& yi) {
    xi = Access::load(pos[i][0]);
    yi = Access::load(pos[i][1]);
    double const xj = Access::load(pos[j][0]), yj = Access::load(pos[j][1]);
    double const dx = xj - xi, dy = yj - yi;
    double const h = F.attraction(i, j, dx, dy);
    Access::store(pos[j][0], xj - h * dx);
    Access::store(pos[j][1], yj - h * dy);
    xi += h * dx;
    yi += h * dy;
  };
  auto repel = [&](std::uint32_t i, std::uint32_t r, double& xi, double& yi) {
    double const xr = Access::load(pos[r][0]), yr = Access::load(pos[r][1]);
    double const ex = xr - xi, ey = yr - yi;
    double const f = F.repulsion(i, ex, ey);
    Access::store(pos[r][0], xr + f * ex);
    Access::store(pos[r][1], yr + f * ey);
    xi -= f * ex;
    yi -= f * ey;
  };
  auto ends = [](std::uint64_t e) {
    return std::pair{static_cast<std::uint32_t>(e >> 32), static_cast<std::uint32_t>(e & 0xFFFFFFFFu)};
  };

  // The ring needs a non-zero count to divide by, and above 64 samples not even one row would fit.
  if (negatives == 0 || negatives > kMaxAheadNegatives) {
    for (std::uint64_t e : chunk) {
      auto const [i, j] = ends(e);
      double xi, yi;
      attract(i, j, xi, yi);
      for (std::uint32_t k = 0; k < negatives; ++k) repel(i, sample(i), xi, yi);
      Access::store(pos[i][0], xi);
      Access::store(pos[i][1], yi);
    }
    return;
  }

  // Visit v uses the sample slots of ring row v % depth, filled `depth`
  // visits earlier.
  std::size_t const len = chunk.size();
  // Whole rows only: 5 negatives give 12 rows using 60 of the 64 slots, and 16 negatives give 4
  // rows.
  std::size_t const depth = kAheadSlots / negatives;
  std::uint32_t ring[kAheadSlots];
  // Samples depend on i and the generator but not on positions, so they can be drawn before
  // earlier visits have moved anything. The chunk shuffle must be finished, since this reads
  // entries of later visits.
  auto prepare = [&](std::size_t v, std::uint32_t* row) {
    auto const [i, j] = ends(chunk[v]);
    __builtin_prefetch(&pos[i], 1, 3);
    __builtin_prefetch(&pos[j], 1, 3);
    if (F.inverse) {
      __builtin_prefetch(F.inverse + i, 0, 3);
      __builtin_prefetch(F.inverse + j, 0, 3);
    }
    for (std::uint32_t k = 0; k < negatives; ++k) {
      row[k] = sample(i);
      __builtin_prefetch(&pos[row[k]], 1, 3);
    }
  };
  for (std::size_t v = 0; v < std::min(len, depth); ++v) prepare(v, ring + v * negatives);
  std::size_t slot = 0;
  for (std::size_t v = 0; v < len; ++v) {
    auto const [i, j] = ends(chunk[v]);
    double xi, yi;
    attract(i, j, xi, yi);
    std::uint32_t* row = ring + slot * negatives;
    for (std::uint32_t k = 0; k < negatives; ++k) repel(i, row[k], xi, yi);
    // Samples skip i, so no repulsion in this visit writes pos[i], and in the sequential mode this
    // late store loses nothing. In the parallel mode it can overwrite a move made by another chunk
    // meanwhile.
    Access::store(pos[i][0], xi);
    Access::store(pos[i][1], yi);
    // Visit v + depth shares this row, so it is refilled only after the repulsions have used it.
    // Calls run in visit order, which keeps the generator sequence equal to that of the plain
    // loop.
    if (v + depth < len) prepare(v + depth, row);
    slot = slot + 1 == depth ? 0 : slot + 1;
  }
}

// Reorders v and needs k below its size. The total order matters because a NaN under plain < would
// break the ordering nth_element requires. With k = size / 2 an even count yields the upper middle
// value, the third smallest of four.
double select_at(std::vector<double>& v, std::size_t k) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end(), total_less);
  return v[k];
}

}  // namespace

// Compares the bit patterns as signed integers. Negative doubles grow in magnitude as their low
// bits grow, so flipping those 63 bits reverses their order. −0 becomes −1 and sorts just below
// +0, which is 0. A NaN with its sign bit set sorts below −infinity.
bool total_less(double a, double b) {
  auto key = [](double d) {
    auto x = std::bit_cast<std::int64_t>(d);
    return x < 0 ? (x ^ 0x7FFFFFFFFFFFFFFFll) : x;
  };
  return key(a) < key(b);
}

json::Value snap_report_value(SnapReport const& r) {
  json::Object o;
  o.set("backend", json::Value(r.backend));
  o.set("entries", json::Value(r.entries));
  o.set("epochs", json::Value(r.epochs));
  o.set("final_step", json::Value(r.final_step));
  o.set("seconds", json::Value(r.seconds));
  o.set("threads", json::Value(r.threads));
  return json::Value(std::move(o));
}

// Entry k is written at the same index as its target in g.targets, so the filled list does not
// depend on how rows are split among workers. The shuffle runs afterwards on one thread. Entry (3,
// 7) is stored as 0x0000000300000007.
std::vector<std::uint64_t> build_snap_entries(LayoutGraph const& g, std::uint64_t seed) {
  std::size_t const n = g.node_count();
  std::vector<std::uint64_t> entries(g.entry_count());
  core::parallel_for(0, n, 1024, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      auto [b, e] = g.row(i);
      for (auto k = b; k < e; ++k) entries[k] = (std::uint64_t(i) << 32) | g.targets[k];
    }
  });
  if (entries.size() >= 2) {
    core::Xoshiro256 gen(core::splitmix64_finalize((seed ^ kEntryShuffleStream) + core::kSplitMixGamma));
    shuffle(entries, gen);
  }
  return entries;
}

// Counts only the source side of entries. Sources at or past n are left out of the counts but
// still enter the mean. With 4 nodes and 8 entries the mean is 2, so a node with 4 entries has
// 0.25 · 2 = 0.5 as its weight in the repulsion.
InverseDegrees snap_inverse_degrees(std::size_t n, std::span<std::uint64_t const> entries) {
  std::vector<std::uint32_t> count(n, 0);
  for (std::uint64_t e : entries) {
    auto i = static_cast<std::size_t>(e >> 32);
    if (i < n) ++count[i];
  }
  InverseDegrees d;
  d.inverse.resize(n);
  for (std::size_t v = 0; v < n; ++v) d.inverse[v] = count[v] ? 1.0f / float(count[v]) : 0.0f;
  d.mean_degree = double(entries.size()) / double(std::max<std::size_t>(n, 1));
  return d;
}

core::Status check_snap_entries(std::size_t n, std::span<std::uint64_t const> entries) {
  for (std::uint64_t e : entries) {
    if ((e >> 32) >= n || (e & 0xFFFFFFFFu) >= n) {
      return std::unexpected(core::CoreError::validation(
          fmt::format("SNAP epochs: entry ({}, {}) outside {} nodes", e >> 32, e & 0xFFFFFFFFu, n)));
    }
  }
  return {};
}

// Each epoch shrinks the distance to 0.01 by the factor 0.02^(1/e), which would leave 2 % of it
// after e epochs; the last step used is one short of that. Two epochs from 1.0 give 1.0 and 0.01 +
// 0.99 · 0.1414 ≈ 0.15. Zero epochs give an empty schedule.
std::vector<double> snap_step_schedule(std::uint32_t epochs, double initial_step) {
  double const e = epochs >= 2 ? double(epochs) : 1.0;
  double const q = 1.0 - std::pow(0.02, 1.0 / e);
  std::vector<double> step(epochs);
  double s = initial_step;
  for (std::uint32_t k = 0; k < epochs; ++k) {
    step[k] = s;
    s = s + (0.01 - s) * q;
  }
  return step;
}

// A share of 0.25 over 10 epochs gives 2.5 and so 3. A share above 1 can exceed the epoch count,
// in which case every epoch is exaggerated.
std::uint32_t snap_exaggerated_epochs(std::uint32_t epochs, double share) {
  return core::saturating_round<std::uint32_t>(double(epochs) * share);
}

// Tests finiteness only; zero and negative values pass.
core::Status check_snap_params(store::SnapParams const& p) {
  struct Field {
    char const* name;
    double value;
  };
  for (Field f : {Field{"alpha", p.alpha}, Field{"beta", p.beta}, Field{"exaggeration", p.exaggeration},
                  Field{"exaggeration_share", p.exaggeration_share}, Field{"initial_step", p.initial_step}}) {
    if (!std::isfinite(f.value)) {
      return std::unexpected(core::CoreError::validation(fmt::format("SNAP parameter `{}` is not finite", f.name)));
    }
  }
  return {};
}

// The sequential mode moves the caller's positions directly, so a cancelled run leaves them as of
// the last finished epoch. Entries stay reordered in both modes.
core::Result<SnapReport> run_snap_epochs(std::size_t n, std::span<std::uint64_t> entries, std::span<DPoint> positions,
                                         store::SnapParams const& p, std::uint64_t seed, SnapRun const& run) {
  using Clock = std::chrono::steady_clock;
  auto const start = Clock::now();
  ORBEL_TRY_VOID(check_snap_params(p));
  if (positions.size() != n) {
    return std::unexpected(
        core::CoreError::validation(fmt::format("SNAP epochs: {} positions for {} nodes", positions.size(), n)));
  }
  ORBEL_TRY_VOID(check_snap_entries(n, entries));
  std::vector<double> const step = snap_step_schedule(p.epochs, p.initial_step);
  SnapReport report;
  report.epochs = p.epochs;
  report.entries = entries.size();
  report.final_step = p.epochs > 0 ? step.back() : 1.0;
  report.backend = run.parallel ? "cpu (lock-free parallel)" : "cpu (sequential)";
  report.threads = run.parallel ? core::thread_count() : 1;
  std::size_t const m = entries.size();
  // Sampling draws below n − 1, and without entries the parallel chunk count would be 0 and divide
  // by zero. The report still carries the requested epochs, with 0 seconds.
  if (n <= 1 || m == 0) return report;

  std::uint32_t const exaggerated = p.ne ? snap_exaggerated_epochs(p.epochs, p.exaggeration_share) : 0;
  InverseDegrees inv;
  if (p.ne) inv = snap_inverse_degrees(n, entries);
  EpochInputs const in{p, seed, n, p.ne ? &inv : nullptr};

  // The cut depends on the thread count, and so do the chunk keys and draws of a parallel run.
  std::size_t const chunks = run.parallel ? std::min<std::size_t>(m, 8 * report.threads) : 1;
  std::size_t const size = (m + chunks - 1) / chunks;
  // The parallel mode works on a copy so a cancelled run leaves the caller's
  // positions untouched.
  std::vector<DPoint> shared;
  std::span<DPoint> pos = positions;
  if (run.parallel) {
    shared.assign(positions.begin(), positions.end());
    pos = shared;
  }
  for (std::uint32_t k = 0; k < p.epochs; ++k) {
    // Cancellation is seen only between epochs; one that has begun runs to its end.
    ORBEL_TRY_VOID(core::check_cancelled(run.cancel));
    double const t = k < exaggerated ? p.exaggeration : 1.0;
    if (run.parallel) {
      core::parallel_for(0, chunks, 1, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t c = lo; c < hi; ++c) {
          std::size_t const b = c * size;
          // Rounding the size up can leave chunks past the end. With m = 100 and 32 chunks the
          // size is 4, so chunks 0 to 24 cover everything and the rest are skipped.
          if (b >= m) continue;
          std::size_t const e = std::min(b + size, m);
          // The chunk number fills the low 20 bits, so keys stay distinct while there are at most
          // 2^20 chunks. Epoch 1, chunk 3 has key 1048579.
          epoch_chunk<RelaxedAccess>(in, entries.subspan(b, e - b), pos, step[k], t, (std::uint64_t(k) << 20) | c);
        }
      });
    } else {
      epoch_chunk<PlainAccess>(in, entries, pos, step[k], t, std::uint64_t(k) << 20);
    }
    if (run.progress) core::set_progress_done(*run.progress, std::uint64_t(k) + 1);
  }
  if (run.parallel) std::copy(shared.begin(), shared.end(), positions.begin());
  auto const elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  report.seconds = elapsed > 0 ? elapsed : 0.0;
  return report;
}

DPoint random_start_position(std::uint64_t i, std::uint64_t seed, double sigma) {
  core::Xoshiro256 g(core::item_seed(seed, i));
  // The floor is the smallest normal double. It keeps log(0) out and limits the radius to about
  // 37.6 sigma.
  double const u1 = std::max(g.unit(), 2.2250738585072014e-308);
  double const u2 = g.unit();
  double const rho = std::sqrt(-2.0 * std::log(u1)) * sigma;
  double const a = 2.0 * M_PI * u2;
  return {rho * std::cos(a), rho * std::sin(a)};
}

// Each position depends only on its index and the seed, so the split among workers does not change
// the result.
std::vector<DPoint> random_initial_positions(std::size_t n, std::uint64_t seed, double sigma) {
  std::vector<DPoint> out(n);
  core::parallel_for(0, n, 4096, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) out[i] = random_start_position(i, seed, sigma);
  });
  return out;
}

// A disc of area n filled evenly has median radius sqrt(n / 2π), and the factor brings the
// measured median to that value. For 628 nodes the target is about 10, so a median of 2 gives a
// factor of 5.
double snap_output_scale(std::span<DPoint const> positions) {
  std::size_t const n = positions.size();
  if (n < 2) return 1.0;
  double cx = 0, cy = 0;
  for (auto const& p : positions) {
    cx += p[0];
    cy += p[1];
  }
  cx /= double(n);
  cy /= double(n);
  std::vector<double> radii(n);
  double sq = 0;
  for (std::size_t v = 0; v < n; ++v) {
    double const dx = positions[v][0] - cx, dy = positions[v][1] - cy;
    radii[v] = std::sqrt(dx * dx + dy * dy);
    sq += radii[v] * radii[v];
  }
  double const rms = std::sqrt(sq / double(n));
  double const med = select_at(radii, n / 2);
  // The median is near 0 when over half the nodes sit at the centroid; the root mean square still
  // sees the others. If that is tiny or not finite too, the scale stays 1.
  double const r = (std::isfinite(med) && med > 1e-12) ? med : rms;
  if (!std::isfinite(r)) return 1.0;
  if (r > 1e-12) return std::sqrt(double(n) / (2.0 * M_PI)) / r;
  return 1.0;
}

double sampled_median_edge_length(std::span<std::uint64_t const> entries, std::span<DPoint const> positions) {
  std::size_t const m = entries.size();
  // Takes every entry up to 399999 and thins beyond that: 1000000 entries give a stride of 5 and
  // 200000 lengths.
  std::size_t const step = std::max<std::size_t>(1, m / 200000);
  std::vector<double> lengths;
  lengths.reserve(m / step + 1);
  for (std::size_t k = 0; k < m; k += step) {
    auto const i = static_cast<std::size_t>(entries[k] >> 32);
    auto const j = static_cast<std::size_t>(entries[k] & 0xFFFFFFFFu);
    // Entries naming a node without a position are skipped, so this also accepts lists that were
    // not checked.
    if (i >= positions.size() || j >= positions.size()) continue;
    double const dx = positions[i][0] - positions[j][0], dy = positions[i][1] - positions[j][1];
    double const len = std::sqrt(dx * dx + dy * dy);
    if (std::isfinite(len)) lengths.push_back(len);
  }
  if (lengths.empty()) return 0.0;
  return select_at(lengths, lengths.size() / 2);
}

}  // namespace orbel::layout
