#pragma once
// SNAP-tFDP and graph-NE epochs on the GPU: the same entries, step schedule,
// exaggeration schedule and per-entry update as the CPU epochs, with the
// positions held as f32 in one storage buffer and updated lock-free by many
// invocations at once. Only the sampling of negatives and the visiting order
// differ from the CPU path.
//
// A runner belongs to the thread context it was made with: it is built and
// run on that thread (checked in debug builds).

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/error.hpp"
#include "gpu/compute.hpp"
#include "gpu/context.hpp"
#include "gpu/program.hpp"
#include "layout/hooks.hpp"

namespace orbel::gpu {

// Set while the user navigates; GPU layout work sleeps in 15 ms steps
// between dispatches while it is set.
using PauseFlag = std::atomic<bool>;

// Returns once `pause` (may be null) is clear, sleeping 15 ms at a time;
// "cancelled" when `cancel` is set before or while it waits.
core::Status wait_while_paused(PauseFlag const* pause, core::CancelFlag const* cancel);

// The granted limits the runner plans with (lowered by tests).
using SnapRunnerLimits = ComputeLimits;

// The permutation and sampler of one part in one epoch.
struct SnapPartDraw {
  std::uint32_t mul = 1;  // odd
  std::uint32_t add = 0;
  std::uint32_t seed = 0;
  bool operator==(SnapPartDraw const&) const = default;
};
// From item_seed(seed, part | (epoch << 16)) through xoshiro256**: the low
// words of its first three outputs, the first with bit 0 set.
SnapPartDraw snap_part_draw(std::uint64_t seed, std::uint64_t part, std::uint64_t epoch);
// 0 for fewer than 2 entries, else the smallest 2^b − 1 ≥ cnt − 1.
std::uint32_t snap_part_mask(std::uint64_t cnt);
// "gpu (lock-free, 1 part)", "gpu (lock-free, 2 parts)".
std::string snap_backend_text(std::uint64_t parts);

class SnapEpochRunner final : public layout::GpuSnapRunner {
 public:
  static constexpr std::uint32_t kPer = 64;          // entries per invocation
  static constexpr std::uint32_t kChunk = 4194304;   // permutation indices per dispatch
  static constexpr std::uint32_t kWorkgroup = 256;   // the kernel's local_size_x

  // Compiles the "snap_epoch" kernel on the calling thread's context. Without
  // `limits` the granted limits of the context are used.
  static core::Result<SnapEpochRunner> create(GpuThreadContext const& tc,
                                              std::optional<SnapRunnerLimits> limits = std::nullopt);

  // Not applicable for n < 3 or no entries. Refuses positions that do not
  // match n and entries naming nodes at or past n before anything is
  // uploaded. Cancelled before any dispatch leaves the positions untouched;
  // a GL error recorded while the run works fails it with "GPU error: {}".
  core::Result<layout::GpuSnapOutcome> run_epochs(std::size_t n, std::span<std::uint64_t const> entries,
                                                  std::span<layout::DPoint> positions,
                                                  store::SnapParams const& params, std::uint64_t seed,
                                                  core::CancelFlag const* cancel,
                                                  core::ProgressCell const* progress) override;

  void set_pause_flag(std::shared_ptr<PauseFlag> flag) { pause_ = std::move(flag); }
  std::shared_ptr<PauseFlag> const& pause_flag() const { return pause_; }
  SnapRunnerLimits const& limits() const { return limits_; }

 private:
  SnapEpochRunner(GpuThreadContext const& tc, ComputeKernel kernel, SnapRunnerLimits limits)
      : tc_(&tc), kernel_(std::move(kernel)), limits_(limits), pause_(std::make_shared<PauseFlag>(false)) {}

  GpuThreadContext const* tc_;
  ComputeKernel kernel_;
  SnapRunnerLimits limits_;
  std::shared_ptr<PauseFlag> pause_;
};

}  // namespace orbel::gpu
