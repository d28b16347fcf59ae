#pragma once
// What a render job will have the GPU driver hold beside the driver's own
// start: the tile targets of its largest frame and the renderer's instance
// buffers. Counted from the prepared scene before any context exists, so a
// run is admitted with the driver (gpu::admit_gpu_driver) rather than
// refused by the driver running out of memory halfway through.

#include <cstdint>
#include <optional>

#include "compose/error.hpp"
#include "compose/offline_frame.hpp"
#include "compose/prepare.hpp"
#include "viewmodel/composition.hpp"

namespace orbel::compose {

// Instances per batch for a renderer drawing this scene: every edge or node
// of a frame in one batch, never more than `cap` nor fewer than 1. The
// picture does not depend on it; a small scene needs no buffers sized for a
// large one.
std::uint64_t instance_capacity(PreparedScene const& scene, std::uint64_t cap);

// The bytes the targets of the largest frame (a still: the frame at
// `still_time`; a film: its frames) and the instance buffers at `capacity`
// take, with the larger accumulation format assumed, as the GPU's is not
// known yet. Format "animation: {}" when the script does not parse, as the
// jobs refuse it.
Result<std::uint64_t> render_gpu_bytes(PreparedScene const& scene, viewmodel::Composition const& composition,
                                       RenderSettings const& settings, std::uint64_t capacity,
                                       std::optional<double> still_time);

}  // namespace orbel::compose
