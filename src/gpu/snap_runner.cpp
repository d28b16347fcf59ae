/*
 * Runs the SNAP epochs as compute dispatches over one shared position buffer. The run refuses bad
 * input first, then uploads the entries in parts that fit a single binding, the positions as f32
 * pairs and the inverse degrees. Each epoch walks every part in chunks, with one uniform record
 * and one submission per chunk, and ends by waiting for the GPU, looking for errors and reporting
 * progress. The draw and mask helpers give each part its visiting order for that epoch. The
 * caller's positions are written only after the last epoch has been read back.
 */
#include "gpu/snap_runner.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/random.hpp"
#include "core/try.hpp"
#include "gpu/binding.hpp"
#include "gpu/buffer.hpp"
#include "gpu/compute.hpp"
#include "gpu/fence.hpp"
#include "gpu/shaders/snap_epoch.hpp"
#include "layout/snap.hpp"

namespace orbel::gpu {

namespace {

// The uniform record of one dispatch: sixteen 4-byte fields, std140 scalars.
struct SnapUniform {
  std::uint32_t n;
  // The dispatch covers the half-open range [i0, i1) of permutation indices within its part.
  std::uint32_t i0;
  std::uint32_t i1;
  std::uint32_t per;
  // Invocations in one row of the dispatch, gx * kWorkgroup, which is what turns a two-dimensional
  // invocation id into a linear one.
  std::uint32_t stride;
  std::uint32_t mul;
  std::uint32_t add;
  std::uint32_t mask;
  std::uint32_t k;
  std::uint32_t seed;
  std::uint32_t cnt;
  std::uint32_t ne;
  float step;
  float alpha;
  float beta;
  float rho;
};
// A field added here without its counterpart in the shader block would shift whatever follows it,
// so the size is pinned.
static_assert(sizeof(SnapUniform) == 64);

// Also roughly how long a cancel request can go unnoticed during a pause, since the flag is looked
// at once per sleep.
constexpr auto kPauseSleep = std::chrono::milliseconds(15);

}  // namespace

SnapPartDraw snap_part_draw(std::uint64_t seed, std::uint64_t part, std::uint64_t epoch) {
  // The part sits in the low 16 bits and the epoch above them, so part 2 of epoch 3 gives 0x30002.
  // Pairs stay distinct while part numbers are below 65536.
  core::Xoshiro256 g(core::item_seed(seed, part | (epoch << 16)));
  SnapPartDraw d;
  // An odd multiplier is invertible modulo any power of two, so multiply, add and mask map the
  // masked range onto itself without collisions. An even one would visit some indices twice and
  // miss others.
  d.mul = static_cast<std::uint32_t>(g.next()) | 1u;
  d.add = static_cast<std::uint32_t>(g.next());
  d.seed = static_cast<std::uint32_t>(g.next());
  return d;
}

std::uint32_t snap_part_mask(std::uint64_t cnt) {
  // Stops cnt - 1 from wrapping around for an empty part.
  if (cnt < 2) return 0;
  // For cnt = 5, bit_width(4) is 3 and the mask is 7; for cnt = 4, bit_width(3) is 2 and the mask
  // is 3. An exact power of two therefore gets no spare indices.
  int const bits = std::bit_width(cnt - 1);
  return bits >= 32 ? 0xFFFFFFFFu : static_cast<std::uint32_t>((std::uint64_t{1} << bits) - 1);
}

std::string snap_backend_text(std::uint64_t parts) {
  return fmt::format("gpu (lock-free, {} part{})", parts, parts == 1 ? "" : "s");
}

core::Result<SnapEpochRunner> SnapEpochRunner::create(GpuThreadContext const& tc,
                                                      std::optional<SnapRunnerLimits> limits) {
  // The runner keeps a pointer to `tc`, so the context has to outlive it.
  ORBEL_TRY(ComputeKernel kernel, create_compute_kernel(tc, "snap_epoch", shaders::snap_epoch));
  SnapRunnerLimits const l = limits.value_or(granted_compute_limits(tc));
  return SnapEpochRunner(tc, std::move(kernel), l);
}

core::Status wait_while_paused(PauseFlag const* pause, core::CancelFlag const* cancel) {
  ORBEL_TRY_VOID(core::check_cancelled(cancel));
  // A null `pause` skips the loop, leaving just the cancel checks. The check after the loop
  // catches a cancel that arrived during the last sleep.
  while (pause && pause->load(std::memory_order_acquire)) {
    ORBEL_TRY_VOID(core::check_cancelled(cancel));
    std::this_thread::sleep_for(kPauseSleep);
  }
  return core::check_cancelled(cancel);
}

core::Result<layout::GpuSnapOutcome> SnapEpochRunner::run_epochs(std::size_t n,
                                                                 std::span<std::uint64_t const> entries,
                                                                 std::span<layout::DPoint> positions,
                                                                 store::SnapParams const& params, std::uint64_t seed,
                                                                 core::CancelFlag const* cancel,
                                                                 core::ProgressCell const* progress) {
  using Clock = std::chrono::steady_clock;
  assert(tc_->thread() == std::this_thread::get_id() && "SNAP runner used off its thread");
  GpuThreadContext const& tc = *tc_;
  // Too small a graph is declined, not failed, and this comes before validation, so such input is
  // never reported as an error.
  if (n < 3 || entries.empty()) return layout::GpuSnapOutcome{layout::GpuSnapDeclined{}};
  auto const start = Clock::now();
  std::uint64_t const b_limit = limits_.max_binding;
  std::uint32_t const m_limit = std::max<std::uint32_t>(limits_.max_groups, 1);
  // A position takes two floats, 8 bytes, and all of them must fit one binding because they are
  // not split as the entries are. The 2^32 bound keeps the later cast of n to 32 bits lossless.
  if (n >= (std::uint64_t{1} << 32) || std::uint64_t{n} > b_limit / 8)
    return std::unexpected(
        core::CoreError::unsupported(fmt::format("{} positions exceed the GPU binding limit", n)));
  if (positions.size() != n)
    return std::unexpected(core::CoreError::validation(
        fmt::format("SNAP epochs: {} positions for {} nodes", positions.size(), n)));
  ORBEL_TRY_VOID(layout::check_snap_params(params));
  // GLSL reads outside a buffer are undefined, so bad entries never reach it.
  ORBEL_TRY_VOID(layout::check_snap_entries(n, entries));
  ORBEL_TRY_VOID(core::check_cancelled(cancel));

  GpuErrorSink const& sink = tc.sink();
  // Later checks compare against this count, so errors recorded before the run are not blamed on
  // it.
  std::uint64_t const errors_at_start = sink.error_count();

  // An entry is 8 bytes, so a binding limit of 134217728 bytes gives parts of 16777216 entries.
  // The lower bound of 1 keeps the loop advancing and the upper one lets each count fit 32 bits.
  // Part number and count feed the draw and the mask, so another limit can change the visiting
  // order for the same seed.
  std::uint64_t const part_size = std::min<std::uint64_t>(std::max<std::uint64_t>(b_limit / 8, 1), 0xFFFFFFFFu);
  std::vector<Buffer> parts;
  std::vector<std::uint32_t> part_counts;
  for (std::uint64_t off = 0; off < entries.size(); off += part_size) {
    std::uint64_t const cnt = std::min<std::uint64_t>(part_size, entries.size() - off);
    ORBEL_TRY(Buffer part, Buffer::create_from<std::uint64_t>(tc, BufferUsage::Storage, entries.subspan(off, cnt),
                                                              "snap entries"));
    parts.push_back(std::move(part));
    part_counts.push_back(static_cast<std::uint32_t>(cnt));
  }

  std::vector<float> flat(2 * n);
  for (std::size_t v = 0; v < n; ++v) {
    flat[2 * v] = static_cast<float>(positions[v][0]);
    flat[2 * v + 1] = static_cast<float>(positions[v][1]);
  }
  ORBEL_TRY(Buffer pos_buffer, Buffer::create_from<float>(tc, BufferUsage::Storage, flat, "snap positions"));

  double beta = params.beta;
  // The kernel's binding 3 is filled in either mode; without `ne` these four zeros stand in for
  // the degrees.
  std::vector<float> inverse(4, 0.0f);
  if (params.ne) {
    layout::InverseDegrees inv = layout::snap_inverse_degrees(n, entries);
    inverse = std::move(inv.inverse);
    // With `ne` the mean degree replaces params.beta, which is then unused.
    beta = inv.mean_degree;
  }
  ORBEL_TRY(Buffer inv_buffer, Buffer::create_from<float>(tc, BufferUsage::Storage, inverse, "snap inverse degrees"));
  inverse = {};

  std::vector<double> const steps = layout::snap_step_schedule(params.epochs, params.initial_step);
  std::uint32_t const exaggerated = params.ne ? layout::snap_exaggerated_epochs(params.epochs, params.exaggeration_share) : 0;

  std::vector<Buffer> uniforms;
  for (std::uint32_t e = 0; e < params.epochs; ++e) {
    // The first `exaggerated` epochs use the configured factor and the rest use 1.
    double const rho = e < exaggerated ? params.exaggeration : 1.0;
    for (std::size_t r = 0; r < parts.size(); ++r) {
      std::uint32_t const cnt = part_counts[r];
      SnapPartDraw const draw = snap_part_draw(seed, r, e);
      std::uint32_t const mask = snap_part_mask(cnt);
      // i0 is 64 bits wide so that adding kChunk cannot wrap when cnt is close to 2^32.
      for (std::uint64_t i0 = 0; i0 < cnt; i0 += kChunk) {
        ORBEL_TRY_VOID(wait_while_paused(pause_.get(), cancel));
        std::uint64_t const i1 = std::min<std::uint64_t>(i0 + kChunk, cnt);
        // Rounds up: a full chunk is 4194304 / 64 = 65536 invocations, and a tail of 100 entries
        // needs 2.
        std::uint64_t const invocations = (i1 - i0 + kPer - 1) / kPer;
        auto const [gx, gy] = dispatch_dims(invocations, kWorkgroup, m_limit);
        SnapUniform const u{static_cast<std::uint32_t>(n),
                            static_cast<std::uint32_t>(i0),
                            static_cast<std::uint32_t>(i1),
                            kPer,
                            gx * kWorkgroup,
                            draw.mul,
                            draw.add,
                            mask,
                            params.negatives,
                            draw.seed,
                            cnt,
                            params.ne ? 1u : 0u,
                            static_cast<float>(steps[e]),
                            static_cast<float>(params.alpha),
                            static_cast<float>(beta),
                            static_cast<float>(rho)};
        ORBEL_TRY(Buffer uniform, Buffer::create_from<SnapUniform>(tc, BufferUsage::Uniform, std::span(&u, 1),
                                                                   "snap uniform"));
        BindingSet set;
        set.uniform(0, uniform).storage(1, parts[r]).storage(2, pos_buffer).storage(3, inv_buffer);
        // A recorded GL error is returned in preference to the dispatch's own error.
        if (auto ok = dispatch(tc, kernel_, set, gx, gy); !ok) {
          ORBEL_TRY_VOID(check_errors_since(sink, errors_at_start));
          return std::unexpected(ok.error());
        }
        submit_commands(tc);
        // Each dispatch has its own record, held until the epoch's wait, because earlier
        // submissions may still be reading theirs.
        uniforms.push_back(std::move(uniform));
      }
    }
    // Bounds the queued work to one epoch and makes the progress below count finished epochs, not
    // submitted ones.
    ORBEL_TRY_VOID(wait_idle(tc));
    ORBEL_TRY_VOID(check_errors_since(sink, errors_at_start));
    // The submissions that read this epoch's records are done.
    uniforms.clear();
    if (progress) core::set_progress_done(*progress, std::uint64_t{e} + 1);
  }

  ORBEL_TRY(std::vector<float> back, read_back_as<float>(tc, pos_buffer, 2 * std::uint64_t{n}));
  ORBEL_TRY_VOID(check_errors_since(sink, errors_at_start));
  // First write to the caller's span; a return before this point leaves it as it was.
  for (std::size_t v = 0; v < n; ++v) positions[v] = {double(back[2 * v]), double(back[2 * v + 1])};
  for (auto const& p : positions)
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]))
      return std::unexpected(core::CoreError::message("GPU SNAP-tFDP produced non-finite positions"));

  layout::GpuSnapDone done;
  done.backend = snap_backend_text(parts.size());
  done.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Zero epochs may leave no last step to take, so 1.0 is reported.
  done.final_step = params.epochs > 0 ? steps.back() : 1.0;
  return layout::GpuSnapOutcome{std::move(done)};
}

}  // namespace orbel::gpu
