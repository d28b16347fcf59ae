#pragma once
// Opening a dataset: the request that starts the "open dataset" job, and the
// procedure that installs an opened dataset as the new workspace.
#include <cstdint>
#include <filesystem>

#include "app/state/app_state.hpp"
#include "gpu/budget.hpp"
#include "gpu/info.hpp"

namespace orbel::app {

// Bins of the edge-time histogram of a fresh workspace.
inline constexpr std::uint32_t kTimeHistogramBins = 240;

// What drawing n nodes asks of the GPU, with P(x) the smallest power of two
// not below max(x, 16): total 2·P(25n) + 192 MiB, largest buffer and binding
// P(8n).
gpu::GpuFitRequest open_fit_request(std::uint64_t node_count);

// Starts "open dataset" for a bundle folder; works without an open dataset.
core::JobHandle request_open_dataset(AppState& state, std::filesystem::path path);

// Installs an opened dataset: the GPU fit check (with `gpu`; none skips it),
// degrees, stored results, the default style, the time histogram, the
// notice, a new session, the bundle's default view queued first, the recent
// list, then the new workspace, and the slot to show (or `LayoutMissing`).
// A refused dataset leaves the previous workspace as it was.
void apply_dataset_opened(AppState& state, store::DatasetHandle dataset, gpu::GpuInfo const* gpu);

// The procedure with the state's own GPU context.
void apply_dataset_opened(AppState& state, store::DatasetHandle dataset);

// The window's report after each frame: whether it drew the open workspace's
// map in full (positions, style and visible edges; still fading in or not).
// Releases the open that waits for it once that map is drawn, once the
// dataset turns out to have no stored layout (its layout job has a row of its
// own), once its positions cannot be shown (the canvas says why), or once
// that workspace is gone.
void note_map_frame(AppState& state, bool map_drawn);

// The default action for a path given on the command line: a folder is
// opened as a bundle; anything else gets an error notice.
void open_start_path(AppState& state, std::filesystem::path const& path);

}  // namespace orbel::app
