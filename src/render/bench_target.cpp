/*
 * Measures how long the GPU takes for one canvas frame. The target is made once and passed to each
 * timing, whose renderer must already hold its uploads: a draw without them returns early and only
 * the fence is timed. Errors count against a timing only if they arrive after it began.
 */
#include "render/bench_target.hpp"

#include <array>
#include <chrono>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/try.hpp"
#include "gpu/fence.hpp"

namespace orbel::render {

core::Result<BenchTarget> create_bench_target(gpu::GpuThreadContext const& tc, std::uint32_t width,
                                              std::uint32_t height) {
  ORBEL_TRY(gpu::Texture texture, gpu::Texture::create(tc, gpu::TextureFormat::Rgba8, width, height, "bench-target"));
  // Moved to the heap before the target is built over it, so the address in `attachments` stays
  // right when the BenchTarget is returned.
  auto owned = std::make_unique<gpu::Texture>(std::move(texture));
  std::array<gpu::Texture const*, 1> const attachments{owned.get()};
  ORBEL_TRY(gpu::OffscreenTarget target, gpu::OffscreenTarget::over(tc, attachments, "bench-target"));
  return BenchTarget{std::move(owned), std::move(target)};
}

core::Result<double> time_gpu_draw(CanvasRenderer& renderer, Camera const& camera, CanvasLook const& look,
                                   CanvasLook const& overlay_look, BenchTarget const& target) {
  gpu::GpuThreadContext const& tc = renderer.thread_context();
  gpu::GpuErrorSink const& sink = tc.sink();
  // Taken before the first GPU step, so errors left by earlier work do not fail this measurement.
  std::uint64_t const errors_before = sink.error_count();
  // A lost device or an error the sink received explains a failure better
  // than the step that noticed it.
  auto failure = [&](core::CoreError error) { return gpu::explain_gpu_failure(sink, errors_before, std::move(error)); };

  // Earlier uploads and frames must not be counted in this one.
  if (auto idle = gpu::wait_idle(tc); !idle) return std::unexpected(failure(std::move(idle).error()));

  gpu::OffscreenTarget const& fb = target.target;
  gpu::PixelRect const whole{0, 0, fb.width(), fb.height()};
  std::optional<std::array<double, 4>> const clear{{0.0, 0.0, 0.0, 1.0}};
  auto const start = std::chrono::steady_clock::now();
  auto drawn = renderer.draw_frame(fb, whole, clear, camera, look, overlay_look);
  if (!drawn) return std::unexpected(failure(std::move(drawn).error()));
  gpu::Fence const done = gpu::Fence::insert(tc);
  if (auto waited = done.wait_host(tc); !waited) return std::unexpected(failure(std::move(waited).error()));
  auto const end = std::chrono::steady_clock::now();

  // An error can reach the sink without a step failing: a count going from 2 to 3 discards the
  // time.
  if (sink.error_count() != errors_before)
    return std::unexpected(core::CoreError::message(fmt::format("GPU error: {}", sink.last_error())));
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace orbel::render
