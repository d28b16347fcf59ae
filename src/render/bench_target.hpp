#pragma once
// Timing one canvas frame on the GPU without reading it back: a colour target
// the size of the canvas, made once and drawn into again and again, and the
// draw timed from just before it is encoded to the moment the device reports
// it finished.

#include <cstdint>
#include <memory>

#include "core/error.hpp"
#include "gpu/context.hpp"
#include "gpu/texture.hpp"
#include "render/canvas.hpp"
#include "render/view.hpp"

namespace orbel::render {

// An 8-bit RGBA texture labelled "bench-target" (one level, one sample) with
// the framebuffer that draws into it. The texture sits behind a pointer so
// that the framebuffer's reference to it survives a move.
struct BenchTarget {
  std::unique_ptr<gpu::Texture> texture;
  gpu::OffscreenTarget target;
};

// Fails as texture creation does: a side of 0 or above the GPU's largest
// texture is refused.
core::Result<BenchTarget> create_bench_target(gpu::GpuThreadContext const& tc, std::uint32_t width,
                                              std::uint32_t height);

// Finishes the GPU work already submitted, then draws one frame of the
// uploaded canvas into the whole of `target`, cleared to opaque black, flushes
// it and blocks until a fence after it has passed. Returns the milliseconds on
// the monotonic clock from just before the draw was encoded to the end of that
// wait. The target must be of the renderer's colour format. An error the GPU
// reported meanwhile fails with "GPU error: {}", a lost device with
// "GPU device lost (Unknown): {}".
core::Result<double> time_gpu_draw(CanvasRenderer& renderer, Camera const& camera, CanvasLook const& look,
                                   CanvasLook const& overlay_look, BenchTarget const& target);

}  // namespace orbel::render
